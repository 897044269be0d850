#!/usr/bin/env bash
# Installs what is missing, builds the client and the tools its content needs,
# and runs the client against the local test realm (Tools/Realm/launch.py):
# the realm's content is assembled (cached in build/realm), its login, file
# and game servers start on loopback, and a copy of the client runs beside
# the content's archive in a private home inside build/realm (nothing of your
# own home is written). On a desktop a window opens on the login screen; log
# in as the demo account the script prints at the end (demo@realm.test,
# password "demo words"). Without a desktop (no DISPLAY nor WAYLAND_DISPLAY,
# or --headless) the demo account logs in at once and plays its character
# into the map; the test driver (kv_drive, built beside the client) walks
# it along the road to the merchant and says hello in the chat, each step
# captured into build/realm/captures, and after 600 frames the client is
# closed and a summary of the steps and the road the realm saw is printed.
#
# Options starting with two dashes are the launcher's (--headless,
# --no-realm, --fresh, --size WxH, --frames N, --capture-every N, --dir DIR);
# every other argument goes to the client as its command line (for instance
# -exit, which ends it at once). When the client ends, the realm stops and the
# client's exit code and the place of its session log are printed.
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
  -DKV_TESTS=OFF -DKV_BENCH=OFF -DKV_DRIVE=ON -DKV_SANITIZE=OFF -DKV_UNITY_LIBS=ON -DKV_WERROR="${KV_WERROR:-OFF}" >/dev/null
cmake --build build/release --target Kv kv_drive kvarc kvcmp kvimg kvtext -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

own=()
client=()
while [ $# -gt 0 ]; do
  case "$1" in
    --size | --frames | --capture-every | --dir)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
      own+=("$1" "$2")
      shift 2
      ;;
    --*)
      own+=("$1")
      shift
      ;;
    *)
      client+=("$1")
      shift
      ;;
  esac
done
# Debian's interpreter: scripts/deps.sh installs the modules the writers use.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
exec "$python" Tools/Realm/realm.py run "${own[@]}" -- "${client[@]}"
