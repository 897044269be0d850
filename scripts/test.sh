#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors under
# AddressSanitizer and UndefinedBehaviorSanitizer, runs every test, then checks
# that clang builds the tree too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DKV_WERROR=ON -DKV_SANITIZE=ON -DKV_TESTS=ON -DKV_BENCH=ON
cmake --build "$build" -j "$jobs"

if [ "${KV_SKIP_CLANG:-0}" != "1" ]; then
  # The libraries, programs, tools and benchmarks (the tests were built with
  # g++ above; this keeps the time of a full run down on small machines).
  cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DKV_WERROR=ON -DKV_TESTS=OFF -DKV_BENCH=ON
  cmake --build build/clang -j "$jobs"
fi

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
