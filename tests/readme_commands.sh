#!/usr/bin/env bash
# The README's commands as a new user runs them: ./run.sh (with the built programs of
# BIN_DIR) starts the demo in a scratch folder, a second ./run.sh is refused, every ```sh
# block of the README runs in order in one shell (the first sources run/demo.env), and
# kill -INT of ./run.sh stops it all.
# The caller gives it a network of its own (unshare -rn), so the demo's fixed ports are free.
# usage: readme_commands.sh SOURCE_DIR BIN_DIR
set -uo pipefail
SOURCE=$(cd "$1" && pwd)
BIN=$(cd "$2" && pwd)
WORK=$(mktemp -d)
RUN="$WORK/run"
DEMO_PID=""
fail() {
    echo "FAIL: $*"
    echo "---- ./run.sh said:"
    cat "$WORK/run.out" 2>/dev/null
    for f in "$RUN"/*.out; do
        [ -f "$f" ] && { echo "---- $f"; tail -n 20 "$f"; }
    done
    [ -n "$DEMO_PID" ] && kill -TERM "$DEMO_PID" 2>/dev/null && wait "$DEMO_PID" 2>/dev/null
    rm -rf "$WORK"
    exit 1
}

# In a namespace of our own, loopback starts down.
ip link set lo up 2>/dev/null || true

# The commands run in a folder laid out as the repository's: run/ and tools/.
ln -s "$SOURCE/tools" "$WORK/tools"
env -u DISPLAY -u WAYLAND_DISPLAY KMX_DEMO_BIN="$BIN" KMX_DEMO_RUN="$RUN" \
    setsid "$SOURCE/run.sh" >"$WORK/run.out" 2>&1 </dev/null &
DEMO_PID=$!
for _ in $(seq 600); do
    grep -q '^The demo runs' "$WORK/run.out" 2>/dev/null && break
    kill -0 "$DEMO_PID" 2>/dev/null || fail "./run.sh ended before the demo ran"
    sleep 0.2
done
grep -q '^The demo runs' "$WORK/run.out" || fail "the demo did not start within 120 s"
for what in "No display" "kmxcfg monitor" "kmxdisp" "mbpoll"; do
    grep -q "$what" "$WORK/run.out" || fail "./run.sh does not say \"$what\""
done

# A second demo in the same folder is refused and leaves the first one's pairs alone.
KMX_DEMO_BIN="$BIN" KMX_DEMO_RUN="$RUN" "$SOURCE/run.sh" >"$WORK/second.out" 2>&1 </dev/null
status=$?
[ "$status" -eq 1 ] || fail "a second ./run.sh ended with $status"
grep -q "already running (pid $DEMO_PID" "$WORK/second.out" || fail "second: $(cat "$WORK/second.out")"
[ -e "$RUN/com/COM7" ] || fail "the second ./run.sh removed COM7"

# The README's ```sh blocks, in order, in one shell (```console blocks are for another
# terminal or machine).
awk '
    /^```sh$/ { inblock = 1; n++; printf "echo \"### README block %d (line %d)\"\n", n, NR; next }
    /^```/ { inblock = 0; next }
    inblock { print }
' "$SOURCE/README.md" >"$WORK/readme.sh"
[ "$(grep -c '^### \|^echo "### README block' "$WORK/readme.sh")" -ge 8 ] ||
    fail "fewer README blocks than expected: $(cat "$WORK/readme.sh")"
(
    cd "$WORK" &&
        exec setsid bash -e -o pipefail -x ./readme.sh \
            >"$WORK/readme.out" 2>&1 </dev/null
) &
READ_PID=$!
wait "$READ_PID"
status=$?
# What the blocks left in the background ends with them.
kill -TERM -- "-$READ_PID" 2>/dev/null
if [ "$status" -ne 0 ]; then
    echo "---- the README's commands:"
    tail -n 60 "$WORK/readme.out"
    fail "a README command failed (exit $status)"
fi
grep -q 'firmware: KMX_fw9_2026.1216.bin newer' "$WORK/readme.out" || fail "no firmware offer"
grep -q 'configurator: ConfiguratorKMX_v1.0.0.10.run newer' "$WORK/readme.out" ||
    fail "no configurator offer"
grep -q 'signature valid' "$WORK/readme.out" || fail "no release verified"

# kill -INT of ./run.sh (started in the background by this script, which would ignore
# SIGINT) stops the whole demo; TERM the same way.
kill -INT "$DEMO_PID"
for _ in $(seq 300); do
    kill -0 "$DEMO_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$DEMO_PID" 2>/dev/null && fail "./run.sh did not stop within 30 s of SIGINT"
wait "$DEMO_PID" 2>/dev/null
DEMO_PID=""
grep -q '^Stopped' "$WORK/run.out" || fail "./run.sh did not say Stopped"
sleep 1
left=$(pgrep -f -- "$RUN" || true)
[ -z "$left" ] || fail "left running: $(ps -o pid,args -p "$(echo $left | tr ' ' ',')")"
[ ! -e "$RUN/com/COM7" ] || fail "COM7 left behind"
[ ! -e "$RUN/run.pid" ] || fail "run.pid left behind"
echo "---- the README's commands and what they printed:"
cat "$WORK/readme.out"
echo "README commands: $(grep -c '^echo "### README block' "$WORK/readme.sh") blocks ran"
rm -rf "$WORK"
