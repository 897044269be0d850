#!/usr/bin/env bash
# The processor time of continuous integration, per phase, and the test
# programs that cost the most.
#
#   scripts/ci-cost.sh [--jobs N] [DIR]
#       clones the current commit fresh into DIR (a new temporary folder by
#       default) and runs scripts/test.sh there without ccache, measuring
#       it; then prints the figures (DIR/cost holds them). --jobs N builds
#       and tests with N jobs instead of one a core (for a measurement on a
#       machine shared with other work; processor time moves little).
#   scripts/ci-cost.sh --report DIR
#       prints the figures of an earlier run: DIR is this script's folder
#       (the figures in DIR/cost) or a folder of scripts/test.sh's figures
#       (build/sanitized/ci-cost of any run)
#
# Figures are user and system time of each phase and its descendants:
# packages (scripts/deps.sh), run-build (scripts/run.sh's build and start,
# g++), test-build (the sanitized build, clang) and tests. The machine's load and cores are
# noted, since a loaded machine shows longer wall times (processor time
# moves much less).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

report() {
  local cost=$1
  python3 - "$cost" <<'EOF'
import os, sys
cost = sys.argv[1]
machine = os.path.join(cost, "machine.txt")
if os.path.exists(machine):
    print(open(machine).read().rstrip())
    print()
phases = os.path.join(cost, "phases.txt")
if os.path.exists(phases):
    print(f"{'phase':<16} {'user min':>9} {'system min':>11} {'processor min':>14} {'wall min':>9}")
    total_user = total_sys = 0.0
    for line in open(phases):
        name, user, system, wall = line.split()
        user, system, wall = float(user), float(system), float(wall)
        total_user += user
        total_sys += system
        print(f"{name:<16} {user / 60:9.1f} {system / 60:11.1f} {(user + system) / 60:14.1f} {wall / 60:9.1f}")
    print(f"{'total':<16} {total_user / 60:9.1f} {total_sys / 60:11.1f} {(total_user + total_sys) / 60:14.1f}")
path = os.path.join(cost, "tests.tsv")
if os.path.exists(path):
    rows = [line.rstrip("\n").split("\t") for line in open(path)]
    programs = {}
    for name, status, user, system, wall in rows:
        program = name.split("/")[0]
        entry = programs.setdefault(program, [0.0, 0.0, 0.0, 0, []])
        entry[0] += float(user)
        entry[1] += float(system)
        entry[2] = max(entry[2], float(wall))
        entry[3] += 1
        if status != "passed":
            entry[4].append(name)
    print()
    print(f"{len(rows)} CTest tests of {len(programs)} programs; the 15 that cost the most processor time:")
    print(f"{'program':<44} {'user s':>7} {'system s':>9} {'processor s':>12} {'tests':>6} {'longest wall s':>15}")
    for program, (user, system, wall, count, failed) in sorted(programs.items(),
                                                                key=lambda p: -(p[1][0] + p[1][1]))[:15]:
        print(f"{program:<44} {user:7.0f} {system:9.0f} {user + system:12.0f} {count:6} {wall:15.0f}"
              + (f"  failed: {' '.join(failed)}" if failed else ""))
EOF
}

if [ "${1:-}" = "--report" ]; then
  if [ -e "$2/cost/phases.txt" ]; then report "$2/cost"; else report "$2"; fi
  exit 0
fi
jobs=""
if [ "${1:-}" = "--jobs" ]; then
  jobs=$2
  shift 2
fi

dir="${1:-$(mktemp -d)/kv}"
git clone -q "$here" "$dir"
git -C "$dir" checkout -q "$(git -C "$here" rev-parse HEAD)"
cost="$dir/cost"
mkdir -p "$cost"
{
  echo "commit $(git -C "$dir" rev-parse --short HEAD), $(nproc) cores, ${jobs:-$(nproc)} jobs, started $(date -u '+%F %T') UTC"
  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$cost/machine.txt"
# The one-minute load average, sampled each minute of the run.
(while sleep 60; do cut -d' ' -f1 /proc/loadavg >>"$cost/load.txt"; done) &
sampler=$!
status=0
(cd "$dir" && if [ -n "$jobs" ]; then export CMAKE_BUILD_PARALLEL_LEVEL=$jobs; fi &&
  CCACHE_DISABLE=1 KV_CI_COST_DIR="$cost" scripts/test.sh) || status=$?
kill "$sampler" 2>/dev/null || true
{
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); test.sh exit status $status"
  [ ! -s "$cost/load.txt" ] || awk '{ s += $1; if ($1 > m) m = $1 } END {
    printf "one-minute load average during the run: mean %.1f, highest %.1f\n", s / NR, m }' "$cost/load.txt"
} >>"$cost/machine.txt"
report "$cost"
exit "$status"
