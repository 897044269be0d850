#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it. Arguments are passed
# to the client as its command line. The client writes its session log to the
# standard error stream when it ends. It first checks its build with the file
# server (a window shows "Unable To Connect" and waits for OK when none can be
# reached); it then creates its interface and shows the login screen (it
# logs each area that is not built yet); closing its window, or SIGTERM,
# ends it with exit code 0.
#
# The build is optimised, with the default compiler (g++). A compiler's
# warning does not stop it unless KV_WERROR=ON is set, as continuous
# integration does when it runs this script (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Line tables only (-g1): crash reports still name files and lines.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DKV_TESTS=OFF -DKV_BENCH=OFF -DKV_SANITIZE=OFF -DKV_WERROR="${KV_WERROR:-OFF}" >/dev/null
cmake --build build/release --target Kv -j "$(nproc)"
exec build/release/Products/Kv/Kv "$@"
