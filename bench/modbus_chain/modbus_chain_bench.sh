#!/usr/bin/env bash
# Requests per second and round-trip p50/p99 of a 10-register read, one Modbus RTU master
# (pymodbus, tools/modbus/rtu_master.py) and one RTU slave (tools/modbus/rtu_slave.py)
# that answers at once, three ways:
#   tcp     through Server_KMX's local TCP port of a modem fronting the slave (RTU over TCP)
#   com     through the virtual COM pair of a second modem fronting a slave of its own
#   direct  over a pseudo-terminal pair straight to a third slave (the floor)
# The two modems have one bridge each: a modem's answers go to its TCP clients and to its
# COM pair alike, and answers piling up unread at the COM end would be taken for answers
# by the next master that opens it.
# Run by hand, on a quiet machine, with a release build:
#   bench/modbus_chain/modbus_chain_bench.sh [BIN_DIR] [REQUESTS] [BAUD]
# (defaults build/release/bin, 5000, 115200; BAUD sets the modem's pause of 3.5 characters
# and the serial master's own wait between frames).
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=$(realpath "${1:-build/release/bin}")
REQUESTS=${2:-5000}
BAUD=${3:-115200}
PY=/usr/bin/python3 # Debian's, with python3-pymodbus
for p in Server_KMX fieldmodem setupc; do
    [ -x "$BIN/$p" ] || { echo "no $BIN/$p: build it first" >&2; exit 2; }
done

WORK=$(mktemp -d) # 0700: also the pair folder
export KMX_COMDIR="$WORK/com"
mkdir -m 700 "$KMX_COMDIR" "$WORK/home" "$WORK/dev"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    "$BIN/setupc" remove PortName=COM8 >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT
waitfor() { # waitfor SECONDS COMMAND...: until the command succeeds
    local end=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $end ] || { echo "timed out waiting for: $*" >&2; exit 1; }
        sleep 0.1
    done
}
freeport() { $PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
slave_on() { # slave_on PTY LOG
    $PY tools/modbus/rtu_slave.py "$1" --baud "$BAUD" >"$2" 2>&1 &
    PIDS+=($!)
    waitfor 20 grep -q '^ready' "$2"
}

MODEM_PORT=$(freeport)
DISP_PORT=$(freeport)
TCP_PORT=$(freeport)
printf '[Config]\r\nmodemsport=%s\r\ndispport=%s\r\n' "$MODEM_PORT" "$DISP_PORT" \
    >"$WORK/home/Server_Velmora_KMX_232(485).ini"
printf '[Modem860000000000008]\r\ntcpport=%s\r\n[Modem860000000000009]\r\ncomport=8\r\n' \
    "$TCP_PORT" >>"$WORK/home/Server_Velmora_KMX_232(485).ini"
"$BIN/setupc" install PortName=COM8 PortName=COM8S >/dev/null
"$BIN/Server_KMX" --home "$WORK/home" >/dev/null 2>&1 &
PIDS+=($!)
for i in 1 2 3; do # device i: field$i (the modem's or the master's end) and plc$i
    socat pty,link="$WORK/dev/field$i" pty,link="$WORK/dev/plc$i" &
    PIDS+=($!)
done
waitfor 10 test -e "$WORK/dev/plc1" -a -e "$WORK/dev/plc2" -a -e "$WORK/dev/plc3"
for i in 1 2 3; do slave_on "$WORK/dev/plc$i" "$WORK/slave$i.out"; done
for i in 1 2; do
    "$BIN/fieldmodem" --port "$MODEM_PORT" --imei "86000000000000$((7 + i))" \
        --device "$WORK/dev/field$i" --baud "$BAUD" --signal 0 >"$WORK/fieldmodem$i.out" 2>&1 &
    PIDS+=($!)
done
waitfor 20 grep -aq 'COM8S' "$WORK/home/Log/$(date +%F).log"
waitfor 20 $PY tools/modbus/rtu_master.py --tcp "127.0.0.1:$TCP_PORT" --read 10 10

echo "$REQUESTS reads of 10 holding registers, $BAUD bit/s, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
run() { # run LABEL ARGS...
    printf '%-8s ' "$1"; shift
    $PY tools/modbus/rtu_master.py "$@" --read 10 10 --repeat "$REQUESTS"
}
run tcp --tcp "127.0.0.1:$TCP_PORT"
run com --serial "$KMX_COMDIR/COM8" --baud "$BAUD"
run direct --serial "$WORK/dev/field3" --baud "$BAUD"
