#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system's main job.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMX_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

BIN="$BUILD/bin"
echo "Built: $(ls "$BIN" 2>/dev/null | tr '\n' ' ')"
if [ ! -x "$BIN/Server_KMX" ]; then
    echo "No program to start yet: the shared library builds and its tests run with ./test.sh."
    exit 0
fi

# The server in a local home folder (run/server, not tracked), its virtual COM pairs in
# run/com, and a few simulated field modems; the server's log is followed until Ctrl+C.
RUN="$PWD/run"
SERVER_HOME="$RUN/server"
export KMX_COMDIR="$RUN/com"
MODEM_PORT=${KMX_MODEM_PORT:-10300}
DISP_PORT=${KMX_DISP_PORT:-10301}
mkdir -p "$SERVER_HOME"
INI="$SERVER_HOME/Server_Velmora_KMX_232(485).ini"
if [ ! -f "$INI" ]; then
    # Modem 1 is reachable on local TCP port 30001 and through the pair COM7/COM7S; modem 2
    # on port 30002; modem 3 passes its data on to modem 1.
    printf '[Config]\r\nmodemsport=%s\r\ndispport=%s\r\n' "$MODEM_PORT" "$DISP_PORT" >"$INI"
    printf '[Modem860000000000001]\r\ntcpport=30001\r\ncomport=7\r\n' >>"$INI"
    printf '[Modem860000000000002]\r\ntcpport=30002\r\n' >>"$INI"
    printf '[Modem860000000000003]\r\ntomodem=860000000000001\r\n' >>"$INI"
fi
# Modem 4 fronts a Modbus RTU slave: local TCP port 30004 and the pair COM8/COM8S.
if ! grep -q '^\[Modem860000000000004\]' "$INI"; then
    printf '[Modem860000000000004]\r\ntcpport=30004\r\ncomport=8\r\n' >>"$INI"
fi

PIDS=()
cleanup() {
    trap - EXIT INT TERM
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    "$BIN/setupc" remove PortName=COM7 >/dev/null 2>&1 || true
    "$BIN/setupc" remove PortName=COM8 >/dev/null 2>&1 || true
    echo "Stopped. Log: $SERVER_HOME/Log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$BIN/setupc" install PortName=COM7 PortName=COM7S
"$BIN/Server_KMX" --home "$SERVER_HOME" &
PIDS+=($!)
sleep 1
"$BIN/fieldmodem" --port "$MODEM_PORT" --count 3 --imei 860000000000001 --name "Demo %i" \
    --rate 0.5 --size 48 --signal 10 >"$RUN/fieldmodem.out" 2>&1 &
PIDS+=($!)

# The update and configuration server in run/updserver: firmware/ and releases/ are
# offered to configurators, configs/ holds what they park there.
UPD_HOME="$RUN/updserver"
UPD_PORT=${KMX_UPD_PORT:-10500}
CONF_PORT=${KMX_CONF_PORT:-10890}
mkdir -p "$UPD_HOME"
# It offers only files signed with the publisher key ("updsign sign"): the build's demo key
# unless a real one was built in.
UPD_KEY=()
[ -f "$BUILD/publisher-demo/publisher.pub" ] && UPD_KEY=(--pubkey "$BUILD/publisher-demo/publisher.pub")
"$BIN/UpdServer" --home "$UPD_HOME" --update-port "$UPD_PORT" --config-port "$CONF_PORT" \
    "${UPD_KEY[@]}" 2>"$RUN/updserver.out" &
PIDS+=($!)

# The Modbus slave (Debian's python3-pymodbus, with the system's Python) on one end of a
# pseudo-terminal pair; modem 4 fronts the other end as a real modem fronts its RS-485 port.
"$BIN/setupc" install PortName=COM8 PortName=COM8S
mkdir -p "$RUN/dev"
rm -f "$RUN/dev/field" "$RUN/dev/plc"
socat pty,link="$RUN/dev/field" pty,link="$RUN/dev/plc" &
PIDS+=($!)
for _ in $(seq 50); do [ -e "$RUN/dev/plc" ] && break; sleep 0.1; done
/usr/bin/python3 tools/modbus/rtu_slave.py "$RUN/dev/plc" >"$RUN/modbus-slave.out" 2>&1 &
PIDS+=($!)
"$BIN/fieldmodem" --port "$MODEM_PORT" --imei 860000000000004 --name "Modbus PLC" \
    --device "$RUN/dev/field" --baud 9600 >"$RUN/fieldmodem-plc.out" 2>&1 &
PIDS+=($!)

# With a display: the configurator against a simulated USB modem on a pseudo-terminal.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$BIN/ConfiguratorTKV405" ]; then
    "$BIN/simmodem" >"$RUN/simmodem.out" 2>&1 &
    PIDS+=($!)
    for _ in $(seq 50); do
        grep -q '^KMX_PORTS=' "$RUN/simmodem.out" 2>/dev/null && break
        sleep 0.1
    done
    SIM_PORTS=$(sed -n 's/^KMX_PORTS=//p' "$RUN/simmodem.out" | head -n 1)
    KMX_PORTS="$SIM_PORTS" "$BIN/ConfiguratorTKV405" &
    PIDS+=($!)
    echo "ConfiguratorTKV405 started; simulated modem: ${SIM_PORTS%%=*}"
fi

# With a display: the dispatcher console, its settings in run/dispatcher (the address and
# port of this server until the operator changes them), its pair tool beside it.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$BIN/DispServerKMX" ]; then
    DISP_APPDATA="$RUN/dispatcher"
    mkdir -p "$DISP_APPDATA/VELMORA/ServerKMX"
    DISP_CFG="$DISP_APPDATA/VELMORA/ServerKMX/dispconfig.cfg"
    [ -f "$DISP_CFG" ] ||
        printf '[Options]\r\nServerAddress=127.0.0.1\r\nServerPort=%s\r\n' "$DISP_PORT" >"$DISP_CFG"
    AppData="$DISP_APPDATA" "$BIN/DispServerKMX" &
    PIDS+=($!)
    echo "DispServerKMX started (settings: $DISP_CFG)."
fi

echo "Server_KMX: modems on port $MODEM_PORT, dispatcher on port $DISP_PORT (login admin)."
echo "Modem 1: TCP 127.0.0.1:30001 and $KMX_COMDIR/COM7; modem 2: TCP 127.0.0.1:30002."
echo "Modem 4 fronts a Modbus RTU slave (address 1, 9600 8N1; holding registers 0-99 hold"
echo "1000-1099; what is written: $RUN/modbus-slave.out). Poll it through the COM pair:"
echo "  mbpoll -m rtu -b 9600 -P none -a 1 -r 1 -c 10 $KMX_COMDIR/COM8"
echo "  mbpoll -m rtu -b 9600 -P none -a 1 -r 4 -1 $KMX_COMDIR/COM8 4242     (writes one)"
echo "through TCP port 30004 (RTU frames over TCP; mbpoll -m tcp speaks Modbus TCP instead):"
echo "  socat pty,link=$RUN/dev/tcp30004 tcp:127.0.0.1:30004 &"
echo "  mbpoll -m rtu -b 9600 -P none -a 1 -r 1 -c 10 $RUN/dev/tcp30004"
echo "  /usr/bin/python3 tools/modbus/rtu_master.py --tcp 127.0.0.1:30004 --read 0 10"
echo "(Answers reach the TCP port and COM8 alike: poll through one of them at a time.)"
echo "UpdServer: updates on port $UPD_PORT, configurations on port $CONF_PORT (files in"
echo "$UPD_HOME); try: $BIN/kmxcfg updates --server 127.0.0.1 --upd-port $UPD_PORT"
echo "What the simulated modems receive: $RUN/fieldmodem.out. Ctrl+C stops everything."
LOG="$SERVER_HOME/Log/$(date +%F).log"
# The log is Windows-1251.
tail -n 20 -F "$LOG" 2>/dev/null | while IFS= read -r line; do
    printf '%s\n' "$line" | iconv -f CP1251 -t UTF-8 2>/dev/null || printf '%s\n' "$line"
done
