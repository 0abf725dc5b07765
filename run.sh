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
