#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, with the libFuzzer targets), and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# The tree keeps the repository's own .clang-format layout.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
else
    find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 clang-format --dry-run --Werror
fi

BUILD=build/test
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKMX_SANITIZE=ON -DKMX_FUZZ=ON -DKMX_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"

cd "$BUILD"
ctest --output-on-failure -j "$JOBS" "$@"
