#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it. Arguments are passed
# to the client as its command line. The client writes its session log to the
# standard error stream when it ends. It first checks its build with the file
# server (a window shows "Unable To Connect" and waits for OK when none can be
# reached); while the interface is not built it then starts its contexts, logs
# each area that is not built yet, finds no interface to run and ends with
# exit code 0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF -DKV_WERROR=ON >/dev/null
cmake --build build/release --target Kv -j "$(nproc)"
exec build/release/Products/Kv/Kv "$@"
