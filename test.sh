#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, with the libFuzzer targets), and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

BUILD=build/test
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKMX_SANITIZE=ON -DKMX_FUZZ=ON -DKMX_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"

cd "$BUILD"
ctest --output-on-failure -j "$JOBS" "$@"
