#!/usr/bin/env bash
# Installs what is missing, builds everything with g++ and warnings as errors
# under AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer,
# runs every test, and checks that clang builds the libraries, programs, tools
# and benchmarks too (not the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
build=build/test
# Line tables only (-g1): sanitizer reports still name files and lines, and
# the build writes a fraction of the debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DKV_WERROR=ON -DKV_SANITIZE=ON -DKV_TESTS=ON -DKV_BENCH=ON

# The clang check compiles unoptimised (its warnings do not depend on the
# optimisation) at the lowest priority beside the g++ build and the tests: it
# takes the processors they leave idle (the build's last links, the tests
# waiting on their servers, clocks and children). Its output is shown when
# it fails (set KV_SKIP_CLANG=1 to skip it).
clang_pid=""
if [ "${KV_SKIP_CLANG:-0}" != "1" ]; then
  mkdir -p build
  # Its own process group (to end it with), in this session: a new session
  # would be scheduled as a group of its own beside the build, whatever its
  # priority.
  set -m
  nice -n 19 bash -c '
    cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE= \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DKV_WERROR=ON -DKV_TESTS=OFF -DKV_BENCH=ON &&
      cmake --build build/clang -j "$1"' clang-check "$jobs" >build/clang.log 2>&1 &
  clang_pid=$!
  set +m
  # A failed build or test run does not leave it running.
  trap '[ -z "$clang_pid" ] || kill -- "-$clang_pid" 2>/dev/null || true' EXIT
fi

cmake --build "$build" -j "$jobs"

# The sanitizer option every test program also sets for itself
# (TestSupport/KvTestRun.cpp), for the tests that are scripts running the
# programs.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 || status=$?

if [ -n "$clang_pid" ]; then
  clang_status=0
  wait "$clang_pid" || clang_status=$?
  clang_pid=""
  if [ "$clang_status" -ne 0 ]; then
    cat build/clang.log
    echo "clang did not build the tree (build/clang.log)"
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit "$status"
