#!/usr/bin/env bash
# install_test.sh BUILD_DIR: packs the programs of BUILD_DIR as the Debian packages (cpack,
# as the package target does), unpacks each with dpkg-deb -x into a temporary root and runs
# every program from there: --help, and a short real run of each (the server with a field
# modem, the dispatcher's kmxdisp against it, kmxcfg defaults and identify against a
# simulated modem, the update server asked by kmxcfg, the pair tool). It then checks the
# packages with lintian, the desktop entries with desktop-file-validate, the units with
# systemd-analyze, the sysusers.d and tmpfiles.d files with systemd-sysusers and
# systemd-tmpfiles in a scratch root, and the udev rule's syntax; a check whose tool is not
# installed is skipped with a note.
#
# The packages are made from BUILD_DIR as it is: under ./test.sh these are the sanitizer
# build's programs, packed the way a release build is.
set -uo pipefail

BUILD=$(cd "${1:?usage: install_test.sh BUILD_DIR}" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kmx-install-test.XXXXXX")
PIDS=()
failures=0

cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
note() { echo "-- $*"; }
# expect DESCRIPTION COMMAND...: the command exits 0.
expect() {
    local what=$1
    shift
    local out
    if ! out=$("$@" 2>&1); then
        fail "$what: $* exited $?: $(printf '%s' "$out" | tail -n 5)"
        return 1
    fi
    return 0
}
free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# wait_for SECONDS COMMAND...: until the command succeeds.
wait_for() {
    local seconds=$1
    shift
    local end=$((SECONDS + seconds))
    while [ $SECONDS -lt $end ]; do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}

# --- The packages -------------------------------------------------------------------------
note "packing $BUILD (the programs as built there)"
PKGS="$WORK/packages"
demo=$(sed -n 's/^#define KMX_DEMO_PUBLISHER_KEY \([01]\)$/\1/p' "$BUILD/generated/kmx_version.h")
if [ "$demo" = 1 ]; then
    # A build with the demo key is refused unless allowed.
    if out=$(cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/refused" 2>&1); then
        fail "cpack packed a build carrying the demo publisher key without KMX_ALLOW_DEMO_KEY"
    elif ! grep -q "demo publisher key" <<<"$out"; then
        fail "cpack refused the demo key without saying so: $out"
    fi
fi
if ! out=$(cpack --config "$BUILD/CPackConfig.cmake" -B "$PKGS" -D KMX_ALLOW_DEMO_KEY=ON \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip 2>&1); then
    echo "$out" >&2
    fail "cpack failed"
    exit 1
fi
ROOT="$WORK/root"
mkdir -p "$ROOT"
for name in configurator server dispatcher updserver tools; do
    deb=$(ls "$PKGS"/kmx-"$name"_*.deb 2>/dev/null | head -n 1)
    if [ -z "$deb" ]; then
        fail "no package kmx-$name"
        continue
    fi
    dpkg-deb -x "$deb" "$ROOT" || fail "dpkg-deb -x $deb"
    depends=$(dpkg-deb -f "$deb" Depends)
    # dpkg-shlibdeps names the C library of every program.
    grep -q 'libc6' <<<"$depends" || fail "kmx-$name: Depends without dpkg-shlibdeps: $depends"
    case $name in
    configurator | dispatcher)
        grep -q 'fonts-wine' <<<"$depends" || fail "kmx-$name: Depends lacks fonts-wine" ;;
    esac
done
BIN="$ROOT/usr/bin"
for f in usr/bin/ConfiguratorTKV405 usr/bin/kmxcfg usr/share/kmx/lang_rq37.lng \
    usr/bin/Server_KMX usr/lib/kmx/ServerKMX-instance-settings usr/bin/DispServerKMX \
    usr/bin/kmxdisp usr/lib/kmx/com0com/setupc usr/bin/UpdServer usr/bin/updsign \
    usr/bin/simmodem usr/bin/fieldmodem usr/lib/systemd/system/ServerKMX.service \
    'usr/lib/systemd/system/ServerKMX@.service' usr/lib/systemd/system/UpdServer.service \
    usr/lib/sysusers.d/kmx-server.conf usr/lib/sysusers.d/kmx-updserver.conf \
    usr/lib/tmpfiles.d/kmx-server.conf usr/lib/udev/rules.d/70-kmx-modem.rules \
    usr/share/applications/kmx-configurator.desktop \
    usr/share/applications/kmx-dispatcher.desktop \
    usr/share/icons/hicolor/48x48/apps/kmx-configurator.png \
    usr/share/icons/hicolor/scalable/apps/kmx-dispatcher.svg; do
    [ -e "$ROOT/$f" ] || fail "not in the packages: /$f"
done

# --- Every program's --help ---------------------------------------------------------------
for p in ConfiguratorTKV405 kmxcfg Server_KMX DispServerKMX kmxdisp UpdServer updsign \
    simmodem fieldmodem; do
    out=$("$BIN/$p" --help 2>&1) || fail "$p --help exited $?"
    grep -qi 'usage' <<<"$out" || fail "$p --help printed no usage: $out"
    # Its manual page is its --help, set as a page.
    page="$ROOT/usr/share/man/man1/$p.1.gz"
    if [ ! -e "$page" ]; then
        fail "no manual page /usr/share/man/man1/$p.1.gz"
    elif command -v man >/dev/null; then
        text=$(MANWIDTH=100 man -l "$page" 2>&1) || fail "man -l $p.1.gz: $text"
        grep -q "^ *$p - " <<<"$text" || fail "$p.1.gz has no NAME line: $(head -n 8 <<<"$text")"
        usage=$(grep -im1 'usage' <<<"$out" | sed 's/^ *//')
        usage=${usage//"$BIN/"/}
        grep -qF -- "$usage" <<<"$text" || fail "$p.1.gz lacks its --help text ($usage)"
    fi
done
out=$("$ROOT/usr/lib/kmx/com0com/setupc" --help 2>&1)
grep -qi 'usage' <<<"$out" || fail "setupc --help printed no usage: $out"
for p in ConfiguratorTKV405 kmxcfg; do
    out=$("$BIN/$p" --version 2>&1) || fail "$p --version exited $?"
    if [ "$demo" = 1 ]; then
        grep -q 'demo publisher key' <<<"$out" || fail "$p --version hides the demo key: $out"
    else
        grep -q 'demo publisher key' <<<"$out" && fail "$p --version: $out"
    fi
done

# --- Short real runs from the unpacked tree -----------------------------------------------
export AppData="$WORK/appdata" KMX_COMDIR="$WORK/com" HOME="$WORK/home"
mkdir -p "$AppData" "$HOME"
unset KMX_HOME

# kmxcfg: the default configuration; a firmware check whose message comes from the installed
# language file (without it the message would read "Message" and its number).
expect "kmxcfg defaults" "$BIN/kmxcfg" defaults -o "$WORK/default.fcg"
[ -s "$WORK/default.fcg" ] || fail "kmxcfg defaults wrote nothing"
expect "kmxcfg show" "$BIN/kmxcfg" show "$WORK/default.fcg"
printf 'not firmware' >"$WORK/junk.bin"
out=$("$BIN/kmxcfg" fwinfo "$WORK/junk.bin" 2>&1)
if [ -z "$out" ] || grep -q 'Message[0-9]' <<<"$out"; then
    fail "kmxcfg fwinfo did not find the installed language file: $out"
fi

# simmodem on a pseudo-terminal, found by kmxcfg identify.
"$BIN/simmodem" --link "$WORK/COM7" >"$WORK/simmodem.out" 2>&1 &
PIDS+=($!)
wait_for 30 test -e "$WORK/COM7" || fail "simmodem made no port"
expect "kmxcfg identify" "$BIN/kmxcfg" identify --port "$WORK/COM7" --timeout 30

# The pair tool where the dispatcher looks for it.
SETUPC="$ROOT/usr/lib/kmx/com0com/setupc"
expect "setupc install" "$SETUPC" install PortName=COM9 PortName=COM9S
out=$("$SETUPC" updatefnames 2>&1)
grep -q 'CNCBUS.*(COM9 <-> COM9S)' <<<"$out" || fail "setupc updatefnames: $out"

# The server: a new home made the way ServerKMX@ makes one, a field modem, the dispatcher.
MODEM_PORT=$(free_port)
DISP_PORT=$(free_port)
SRV="$WORK/server"
mkdir -p "$SRV"
expect "instance settings" env KMX_MODEM_PORT="$MODEM_PORT" KMX_DISP_PORT="$DISP_PORT" \
    "$ROOT/usr/lib/kmx/ServerKMX-instance-settings" "$SRV"
"$BIN/Server_KMX" --home "$SRV" >"$WORK/server.out" 2>&1 &
PIDS+=($!)
wait_for 60 bash -c "exec 3<>/dev/tcp/127.0.0.1/$MODEM_PORT" || fail "Server_KMX: no modem port"
"$BIN/fieldmodem" --port "$MODEM_PORT" --imei 860000000000042 --rate 1 --quiet \
    >"$WORK/fieldmodem.out" 2>&1 &
PIDS+=($!)
INI="$SRV/Server_Velmora_KMX_232(485).ini"
wait_for 60 grep -q 'Modem860000000000042' "$INI" || fail "the field modem was not identified"
out=$(KMX_DISP_PASSWORD=pelun "$BIN/kmxdisp" --server "127.0.0.1:$DISP_PORT" list 2>&1) ||
    fail "kmxdisp list exited $?: $out"
grep -q '860000000000042' <<<"$out" || fail "kmxdisp list: $out"

# The update server, asked by kmxcfg; updsign makes a key pair.
UPD_PORT=$(free_port)
CONF_PORT=$(free_port)
mkdir -p "$WORK/upd"
"$BIN/UpdServer" --home "$WORK/upd" --update-port "$UPD_PORT" --config-port "$CONF_PORT" \
    >"$WORK/updserver.out" 2>&1 &
PIDS+=($!)
wait_for 60 bash -c "exec 3<>/dev/tcp/127.0.0.1/$UPD_PORT" || fail "UpdServer: no update port"
"$BIN/kmxcfg" updates --server 127.0.0.1 --upd-port "$UPD_PORT" --type 26 --fw 3.7.12 \
    >"$WORK/updates.out" 2>&1
grep -q 'firmware:' "$WORK/updates.out" || fail "kmxcfg updates: $(cat "$WORK/updates.out")"
if [ "$demo" = 1 ] && ! grep -q 'demo publisher key' "$WORK/updates.out"; then
    fail "kmxcfg updates hides the demo key: $(cat "$WORK/updates.out")"
fi
expect "updsign keygen" "$BIN/updsign" keygen "$WORK/keys"
[ -s "$WORK/keys/publisher.pub" ] || fail "updsign wrote no publisher.pub"

# The two windows, rendered offscreen: the dispatcher logs in to the server above.
export QT_QPA_PLATFORM=offscreen
mkdir -p "$AppData/VELMORA/ServerKMX"
printf '[Options]\r\nServerAddress=127.0.0.1\r\nServerPort=%s\r\nServerPass=pelun\r\n' "$DISP_PORT" \
    >"$AppData/VELMORA/ServerKMX/dispconfig.cfg"
expect "DispServerKMX --screenshots" "$BIN/DispServerKMX" --screenshots "$WORK/shots-disp"
ls "$WORK/shots-disp"/*.png >/dev/null 2>&1 || fail "DispServerKMX rendered no page"
expect "ConfiguratorTKV405 --screenshots" "$BIN/ConfiguratorTKV405" --screenshots "$WORK/shots-cfg"
ls "$WORK/shots-cfg"/*.png >/dev/null 2>&1 || fail "ConfiguratorTKV405 rendered no page"
[ -d "$AppData/VELMORA/VELMORA KMX232(485)" ] ||
    fail "the installed configurator did not take the settings folder as its home"
"$SETUPC" remove PortName=COM9 >/dev/null 2>&1

# --- The packages' files, checked by the system's tools -----------------------------------
if command -v lintian >/dev/null; then
    out=$(lintian --no-cfg "$PKGS"/*.deb 2>&1)
    if grep -q '^E:' <<<"$out"; then
        fail "lintian errors:
$(grep '^E:' <<<"$out")"
    fi
    note "lintian: $(grep -c '^E:' <<<"$out") errors, $(grep -c '^W:' <<<"$out") warnings"
else
    note "lintian not installed: packages not checked"
fi
if command -v desktop-file-validate >/dev/null; then
    for f in "$ROOT"/usr/share/applications/*.desktop; do
        expect "desktop-file-validate" desktop-file-validate "$f"
    done
else
    note "desktop-file-validate not installed: desktop entries not checked"
fi
if command -v systemd-analyze >/dev/null; then
    # verify checks that ExecStart's programs exist and run: a copy of each unit whose
    # programs are the unpacked ones, the rest of it as shipped.
    mkdir -p "$WORK/units"
    for unit in ServerKMX.service 'ServerKMX@.service' UpdServer.service; do
        sed -E "s#^(Exec[A-Za-z]*=[-@+!:]*)/usr/(bin/(Server_KMX|UpdServer)|lib/kmx/)#\\1$ROOT/usr/\\2#" \
            "$ROOT/usr/lib/systemd/system/$unit" >"$WORK/units/$unit"
        grep -q "^ExecStart=$ROOT/usr/bin/" "$WORK/units/$unit" ||
            fail "$unit: ExecStart is not a program of the packages"
        out=$(systemd-analyze verify "$WORK/units/$unit" 2>&1)
        [ -z "$out" ] || fail "systemd-analyze verify $unit: $out"
    done
    for unit in ServerKMX.service UpdServer.service; do
        out=$(systemd-analyze security --offline=yes --root="$ROOT" \
            "$ROOT/usr/lib/systemd/system/$unit" 2>&1)
        level=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$out")
        if [ -z "$level" ] || ! awk -v l="$level" 'BEGIN { exit !(l <= 4.0) }'; then
            fail "systemd-analyze security $unit: exposure ${level:-unknown} (at most 4.0)"
        fi
        note "$unit exposure $level"
    done
    # The users and folders, made in a scratch root as the packages' scripts make them.
    SYS="$WORK/sysroot"
    mkdir -p "$SYS/etc" "$SYS/var/lib" "$SYS/run"
    printf 'root:x:0:\ndialout:x:20:\n' >"$SYS/etc/group"
    printf 'root:x:0:0:root:/root:/bin/sh\n' >"$SYS/etc/passwd"
    expect "systemd-sysusers" systemd-sysusers --root="$SYS" \
        "$ROOT/usr/lib/sysusers.d/kmx-server.conf" "$ROOT/usr/lib/sysusers.d/kmx-updserver.conf"
    grep -q '^kmx:' "$SYS/etc/passwd" || fail "sysusers made no user kmx"
    grep -q '^kmx-upd:' "$SYS/etc/passwd" || fail "sysusers made no user kmx-upd"
    grep -q '^dialout:.*kmx' "$SYS/etc/group" || fail "kmx is not in group dialout"
    expect "systemd-tmpfiles" systemd-tmpfiles --root="$SYS" --create \
        "$ROOT/usr/lib/tmpfiles.d/kmx-server.conf"
    [ -d "$SYS/var/lib/ServerKMX" ] && [ -d "$SYS/run/kmx-com" ] ||
        fail "tmpfiles made no home or pair folder"
else
    note "systemd-analyze not installed: units not checked"
fi
# The udev rule: every line of assignments and matches in udev's own syntax, the port given
# to group dialout and kept from ModemManager.
RULE="$ROOT/usr/lib/udev/rules.d/70-kmx-modem.rules"
key='[A-Z_]+(\{[A-Za-z0-9_]+\})?'
if grep -vE '^(#|$)' "$RULE" | grep -vqE "^$key(==|!=|=|\+=|:=)\"[^\"]*\"(, $key(==|!=|=|\+=|:=)\"[^\"]*\")*$"; then
    fail "udev rule syntax: $RULE"
fi
grep -q 'GROUP="dialout"' "$RULE" && grep -q 'ENV{ID_MM_DEVICE_IGNORE}="1"' "$RULE" ||
    fail "udev rule lacks the group or ModemManager's ignore flag"
if udevadm verify --help >/dev/null 2>&1; then
    expect "udevadm verify" udevadm verify "$RULE"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed (work folder: $WORK; KEEP_WORK=1 keeps it)" >&2
    exit 1
fi
echo "all install checks passed"
