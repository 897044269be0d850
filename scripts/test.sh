#!/usr/bin/env bash
# Installs what is missing, then:
# - builds the client exactly as scripts/run.sh does (g++, optimised, no
#   sanitizers), with warnings as errors, and starts it with "-exit": the
#   README's run command is proved to build and start;
# - builds everything (libraries, programs, tools, benchmarks and tests)
#   with clang and warnings as errors under AddressSanitizer (LeakSanitizer
#   included) and UndefinedBehaviorSanitizer, and runs every test.
# Each compiler builds once: g++'s optimiser warnings are caught by the
# client's build, clang's by the test build.
# Each phase's processor time is recorded, and the tests are run by
# scripts/ci_cost.py, which runs them as ctest does (the same output and
# exit status) and records each test's processor time: in
# build/sanitized/ci-cost, or in KV_CI_COST_DIR when set
# (scripts/ci-cost.sh prints the figures). The run then fails when a test
# program's processor time grew past its budget (scripts/ci-budget.tsv) by
# more than half (or its own limit), measured against the run's median
# processor-second, and stays past it when the program runs again alone
# (ci_cost.py tests, with its budget).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/sanitized
cost_dir="${KV_CI_COST_DIR:-$build/ci-cost}"
mkdir -p "$cost_dir"
cost_dir=$(cd "$cost_dir" && pwd)
rm -f "$cost_dir/phases.txt" "$cost_dir/tests.tsv"
# Runs a phase, timed: "phase NAME COMMAND...".
phase() {
  local name=$1
  shift
  python3 scripts/ci_cost.py phase "$name" "$cost_dir/phases.txt" -- "$@"
}

phase packages scripts/deps.sh

# All cores, unless CMAKE_BUILD_PARALLEL_LEVEL names fewer (scripts/ci-cost.sh
# --jobs, for a measurement beside other work).
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The README's run command, as a user runs it, but with warnings as errors
# (a user's build does not stop at a compiler's warning; CI's does). The
# client ends at once with "-exit", in a private home folder.
run_home=$(mktemp -d)
phase run-build env KV_WERROR=ON HOME="$run_home" scripts/run.sh -exit
rm -rf "$run_home"

# Optimised lightly (-O1), as sanitized builds usually are; line tables only
# (-g1): sanitizer reports still name files and lines, and the build writes
# a fraction of the debug information. Its own folder: a g++ build in
# build/test stays as it is.
# The realm tests share the writers' outputs of the run command's content
# (build/realm/cache, filled above; keyed by the writers' sources, inputs and
# arguments, and the tools give the same bytes with either compiler): the
# content's writers run once for them, not once more with the sanitized
# tools. realm_content still runs every writer into a cache of its own and
# compares its bytes with the shared cache's.
phase test-build bash -c '
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DKV_WERROR=ON -DKV_SANITIZE=ON -DKV_TESTS=ON -DKV_BENCH=ON -DKV_REALM_CACHE="$3" &&
    cmake --build "$1" -j "$2"' test-build "$build" "$jobs" "$PWD/build/realm/cache"

# The sanitizer options every test program also sets for itself
# (TestSupport/KvTestRun.cpp), for the tests that are scripts running the
# programs; and one rendering thread per GL process (as the test programs
# also set for themselves).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0:quarantine_size_mb=64"
export LP_NUM_THREADS="${LP_NUM_THREADS:-1}"
# Shaders compiled without LLVM's optimisation passes, as the test programs
# also set for themselves: the tests' frames are small, so the passes cost
# far more than the unoptimised code does.
export GALLIVM_PERF="${GALLIVM_PERF:-nopt}"
# glibc's allocator keeps freed memory for the next arrays in the processes
# the tests start (the numpy oracles and the test scripts above all), as the
# test programs also set for the processes they start: mapping each array
# anew cost a numpy oracle most of its processor time in page faults.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456}"
# One shader cache of the GL driver for every test, also for the clients the
# tests start in private homes (whose own caches would start empty, so that
# each would compile every shader again).
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/mesa_shader_cache}"
# The driver makes only the last folder of the path: without the rest (a
# fresh machine's home has no cache folder) it would run without a cache.
mkdir -p "$MESA_SHADER_CACHE_DIR"
status=0
# The guard judges each program's processor time against its limit
# (docs/build.md, "The processor-time guard") and fails the run when a
# program stays over it also when run again alone; KV_CI_GUARD=report makes
# it only report.
export KV_CI_GUARD="${KV_CI_GUARD:-fail}"
phase tests python3 scripts/ci_cost.py tests "$build" "$jobs" "$cost_dir/tests.tsv" \
  --budget scripts/ci-budget.tsv || status=$?

exit "$status"
