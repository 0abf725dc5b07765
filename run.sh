#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole system as a demo on this machine:
# Server_KMX with simulated field modems (one bridged to a TCP port and a COM pair, one to a
# TCP port, one forwarding, one fronting a Modbus RTU slave), UpdServer stocked with a signed
# firmware, a signed configurator release and a configuration parked under a modem's IMEI,
# a simulated USB modem for kmxcfg, and with a display both windows. Everything listens on
# 127.0.0.1 only and lives in run/ (not tracked). Ctrl+C, kill -INT or kill -TERM of this
# script stops it all.
#
# KMX_DEMO_BIN=DIR runs the programs of DIR instead of building (the README test does);
# KMX_DEMO_RUN=DIR puts the demo's files in DIR instead of run/.
set -euo pipefail
# Started in the background by a script, the shell ignores SIGINT and could not trap it;
# run again with both signals at their defaults so that kill -INT stops the demo too.
if [ -z "${KMX_DEMO_SIGNALS:-}" ]; then
    export KMX_DEMO_SIGNALS=1
    exec env --default-signal=INT,TERM "$0" "$@"
fi
cd "$(dirname "$0")"
SOURCE="$PWD"
RUN="${KMX_DEMO_RUN:-$SOURCE/run}"
mkdir -p "$RUN"
RUN="$(cd "$RUN" && pwd)"

# One demo per folder: a second one would make the same COM pairs and take the same ports.
PIDFILE="$RUN/run.pid"
if [ -f "$PIDFILE" ]; then
    other=$(cat "$PIDFILE" 2>/dev/null || true)
    if [ -n "$other" ] && [ "$other" != "$$" ] && kill -0 "$other" 2>/dev/null &&
        tr '\0' ' ' <"/proc/$other/cmdline" 2>/dev/null | grep -q 'run\.sh'; then
        echo "./run.sh: the demo is already running (pid $other, files in $RUN)." >&2
        echo "Use it from another terminal (. $RUN/demo.env), or stop it first: kill $other" >&2
        exit 1
    fi
fi
echo $$ >"$PIDFILE"

if [ -n "${KMX_DEMO_BIN:-}" ]; then
    BIN="$(cd "$KMX_DEMO_BIN" && pwd)"
    BUILD="$(dirname "$BIN")"
else
    scripts/install-deps.sh
    BUILD="$SOURCE/build/release"
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMX_TESTS=OFF >/dev/null
    cmake --build "$BUILD" -j "$(nproc)"
    BIN="$BUILD/bin"
fi

MODEM_PORT=${KMX_MODEM_PORT:-10300}
DISP_PORT=${KMX_DISP_PORT:-10301}
UPD_PORT=${KMX_UPD_PORT:-10500}
CONF_PORT=${KMX_CONF_PORT:-10890}
DEMO_IMEI=866104058312345 # the simulated USB modem's
export KMX_COMDIR="$RUN/com"
mkdir -p "$RUN/dev" "$RUN/appdata/VELMORA/ServerKMX" "$RUN/appdata/VELMORA/VELMORA KMX232(485)"
chmod 0700 "$RUN/appdata"
mkdir -p -m 0700 "$KMX_COMDIR"
export AppData="$RUN/appdata"

PIDS=()
FOLLOWER=""
cleanup() {
    trap - EXIT INT TERM
    # The log's tail runs under the follower's subshell: it goes first.
    [ -n "$FOLLOWER" ] && pkill -TERM -P "$FOLLOWER" 2>/dev/null || true
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    "$BIN/setupc" remove PortName=COM7 >/dev/null 2>&1 || true
    "$BIN/setupc" remove PortName=COM8 >/dev/null 2>&1 || true
    rm -f "$PIDFILE"
    echo "Stopped. Logs: $RUN/server/Log, $RUN/updserver/Log"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until FILE exists (at most 10 s).
wait_for() {
    for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
    echo "./run.sh: $1 did not appear" >&2
    return 1
}

# Waits until something listens on 127.0.0.1:PORT (at most 10 s).
wait_port() {
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "./run.sh: nothing listens on port $1" >&2
    return 1
}

# ---- The modem server in run/server, its COM pairs in run/com.
SERVER_HOME="$RUN/server"
mkdir -p -m 0700 "$SERVER_HOME"
INI="$SERVER_HOME/Server_Velmora_KMX_232(485).ini"
if [ ! -f "$INI" ]; then
    # Modem 1 is reachable on local TCP port 30001 and through the pair COM7/COM7S; modem 2
    # on port 30002; modem 3 passes its data on to modem 1; modem 4 fronts a Modbus RTU
    # slave on port 30004 and the pair COM8/COM8S.
    {
        printf '[Config]\r\nmodemsport=%s\r\ndispport=%s\r\n' "$MODEM_PORT" "$DISP_PORT"
        printf '[Modem860000000000001]\r\ntcpport=30001\r\ncomport=7\r\n'
        printf '[Modem860000000000002]\r\ntcpport=30002\r\n'
        printf '[Modem860000000000003]\r\ntomodem=860000000000001\r\n'
        printf '[Modem860000000000004]\r\ntcpport=30004\r\ncomport=8\r\n'
    } >"$INI"
fi

# Both of the server's own ports listen on 127.0.0.1 only (added to an older file too).
for key in modemsbind dispbind; do
    grep -q "^$key=" "$INI" || sed -i "s/^\[Config\]\r\$/[Config]\r\n$key=127.0.0.1\r/" "$INI"
done

"$BIN/setupc" install PortName=COM7 PortName=COM7S >/dev/null
"$BIN/setupc" install PortName=COM8 PortName=COM8S >/dev/null
"$BIN/Server_KMX" --home "$SERVER_HOME" 2>"$RUN/server.out" &
PIDS+=($!)
wait_port "$MODEM_PORT"
"$BIN/fieldmodem" --port "$MODEM_PORT" --count 3 --imei 860000000000001 --name "Demo %i" \
    --rate 0.5 --size 48 --signal 10 >"$RUN/fieldmodem.out" 2>&1 &
PIDS+=($!)

# The Modbus slave (Debian's python3-pymodbus, with the system's Python) on one end of a
# pseudo-terminal pair; modem 4 fronts the other end as a real modem fronts its RS-485 port.
rm -f "$RUN/dev/field" "$RUN/dev/plc"
socat pty,link="$RUN/dev/field",rawer pty,link="$RUN/dev/plc",rawer &
PIDS+=($!)
wait_for "$RUN/dev/plc"
/usr/bin/python3 "$SOURCE/tools/modbus/rtu_slave.py" "$RUN/dev/plc" >"$RUN/modbus-slave.out" 2>&1 &
PIDS+=($!)
"$BIN/fieldmodem" --port "$MODEM_PORT" --imei 860000000000004 --name "Modbus PLC" \
    --device "$RUN/dev/field" --baud 9600 >"$RUN/fieldmodem-plc.out" 2>&1 &
PIDS+=($!)

# ---- The update and configuration server in run/updserver, stocked with what a publisher
# puts there: a signed firmware and a signed configurator release. They are signed with the
# build's demo key (the key built into the configurator unless -DKMX_PUBLISHER_KEY), else
# with a key pair of the demo's own in run/keys.
UPD_HOME="$RUN/updserver"
mkdir -p "$UPD_HOME/firmware" "$UPD_HOME/releases"
KEYS="$BUILD/publisher-demo"
if [ ! -f "$KEYS/publisher.key" ]; then
    KEYS="$RUN/keys"
    [ -f "$KEYS/publisher.key" ] || "$BIN/updsign" keygen "$KEYS" >/dev/null
fi
cp "$KEYS/publisher.pub" "$UPD_HOME/publisher.pub"
FIRMWARE="$UPD_HOME/firmware/KMX_fw9_2026.1216.bin" # version 9, build 2026.1216.01, 3G
if [ ! -f "$FIRMWARE.sig" ]; then
    "$BIN/simmodem" --type 0x1A --make-firmware "$FIRMWARE" >/dev/null
    "$BIN/updsign" sign "$KEYS/publisher.key" "$FIRMWARE" >/dev/null
fi
# The release starts the configurator of this build again, so that the window's update
# can be tried to its end.
RELEASE="$UPD_HOME/releases/ConfiguratorKMX_v1.0.0.10.run"
if [ ! -f "$RELEASE.sig" ]; then
    printf '#!/bin/sh\n# Demo release of the configurator: starts the built one.\nexec "%s" "$@"\n' \
        "$BIN/ConfiguratorTKV405" >"$RELEASE"
    "$BIN/updsign" sign "$KEYS/publisher.key" "$RELEASE" >/dev/null
fi
# It offers only files that verify with publisher.pub in its home.
"$BIN/UpdServer" --home "$UPD_HOME" --update-port "$UPD_PORT" --config-port "$CONF_PORT" \
    --update-bind 127.0.0.1 --config-bind 127.0.0.1 2>"$RUN/updserver.out" &
PIDS+=($!)

# ---- The configurator's settings (run/appdata): this demo's UpdServer.
CFG_INI="$AppData/VELMORA/VELMORA KMX232(485)/config.ini"
[ -f "$CFG_INI" ] ||
    printf '[Address]\r\nUpdServer=127.0.0.1\r\nUpdPort=%s\r\nConfPort=%s\r\n' \
        "$UPD_PORT" "$CONF_PORT" >"$CFG_INI"
# The dispatcher's settings: this server, until the operator changes them.
DISP_CFG="$AppData/VELMORA/ServerKMX/dispconfig.cfg"
[ -f "$DISP_CFG" ] ||
    printf '[Options]\r\nServerAddress=127.0.0.1\r\nServerPort=%s\r\n' "$DISP_PORT" >"$DISP_CFG"
# The site key of the configuration cloud: one per demo folder, made once.
[ -f "$RUN/cloud.key" ] || (umask 077 && head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$RUN/cloud.key")
export KMX_CLOUD_KEY
KMX_CLOUD_KEY=$(cat "$RUN/cloud.key")
# The configurator's window files its configurations under the same key: CloudKey in its
# settings, kept protected as its cloud page keeps it.
"$BIN/kmxcfg" cloud key >/dev/null || echo "./run.sh: the configurator has no site key" >&2

# ---- The settings a second terminal needs: ". run/demo.env".
cat >"$RUN/demo.env" <<EOF
# Sourced by a shell that uses the demo of $RUN (made by ./run.sh).
export PATH="$BIN:\$PATH"
export AppData="$AppData"
export KMX_COMDIR="$KMX_COMDIR"
export KMX_CLOUD_KEY="$KMX_CLOUD_KEY"
EOF

# ---- A simulated USB modem for kmxcfg (a pseudo-terminal reached as run/dev/modem).
rm -f "$RUN/dev/modem"
"$BIN/simmodem" --link "$RUN/dev/modem" --imei "$DEMO_IMEI" >"$RUN/simmodem.out" 2>&1 &
PIDS+=($!)
wait_for "$RUN/dev/modem"

# A configuration parked under the simulated modem's IMEI.
wait_port "$CONF_PORT"
"$BIN/kmxcfg" defaults -o "$RUN/parked.fcg" >/dev/null
"$BIN/kmxcfg" set "$RUN/parked.fcg" CON_EN1=1 CON_ADR1=127.0.0.1:"$MODEM_PORT" \
    >/dev/null
"$BIN/kmxcfg" cloud put "$RUN/parked.fcg" --imei "$DEMO_IMEI" >/dev/null

# ---- With a display: both windows. The configurator gets a simulated modem of its own,
# declared as its USB port.
WINDOWS=""
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    rm -f "$RUN/dev/modem-window"
    "$BIN/simmodem" --link "$RUN/dev/modem-window" --imei "$DEMO_IMEI" \
        >"$RUN/simmodem-window.out" 2>&1 &
    PIDS+=($!)
    wait_for "$RUN/dev/modem-window"
    KMX_PORTS="$RUN/dev/modem-window=STMicroelectronics Virtual COM Port (simulated)" \
        "$BIN/ConfiguratorTKV405" 2>"$RUN/configurator.out" &
    PIDS+=($!)
    "$BIN/DispServerKMX" --home "$BIN" 2>"$RUN/dispatcher.out" &
    PIDS+=($!)
    WINDOWS="ConfiguratorTKV405 (modem on $RUN/dev/modem-window) and DispServerKMX are open."
fi
wait_port "$DISP_PORT"
wait_port "$UPD_PORT"

cat <<EOF

The demo runs (files in $RUN). In another terminal:
  . $RUN/demo.env        # the programs on PATH and this demo's settings
then, for example:
  kmxcfg monitor --port $RUN/dev/modem --count 1   # the simulated USB modem
  kmxdisp --server 127.0.0.1:$DISP_PORT list       # the modem server's table (login admin)
  mbpoll -m rtu -b 9600 -P none -a 1 -r 1 -c 10 $KMX_COMDIR/COM8   # the Modbus slave
  kmxcfg updates --type 26                          # UpdServer offers firmware and a release
  kmxcfg cloud get --imei $DEMO_IMEI -o parked.fcg  # the configuration parked there
Server_KMX: modems on 127.0.0.1:$MODEM_PORT, dispatcher on 127.0.0.1:$DISP_PORT; modem 1 on
TCP 30001 and COM7, modem 2 on TCP 30002, modem 3 forwards to modem 1, modem 4 fronts the
Modbus slave on TCP 30004 and COM8. UpdServer: updates on 127.0.0.1:$UPD_PORT,
configurations on 127.0.0.1:$CONF_PORT. ${WINDOWS:-No display: the windows are not started.}
The README's commands run as written in that terminal. Ctrl+C here stops everything.
The server's log follows.
EOF

# The log (Windows-1251) is followed in the background, so that a signal ends the wait at
# once and the trap runs; tail ends with this script.
LOG="$SERVER_HOME/Log/$(date +%F).log"
(tail --pid=$$ -n 20 -F "$LOG" 2>/dev/null | while IFS= read -r line; do
    printf '%s\n' "$line" | iconv -f CP1251 -t UTF-8 2>/dev/null || printf '%s\n' "$line"
done) &
FOLLOWER=$!
PIDS+=($!)
wait
