#!/usr/bin/env python3
"""Measures and guards the processor time of continuous integration
(scripts/test.sh; scripts/ci-cost.sh prints a fresh clone's figures).

ci_cost.py phase NAME OUT -- COMMAND...
    Runs COMMAND and appends "NAME user system wall" (seconds; user and
    system of COMMAND and every descendant it waited for) to OUT. Exits
    with COMMAND's status.
ci_cost.py tests BUILD_DIR JOBS OUT_TSV [REGEX] [--budget BUDGET]
    Runs a build's CTest tests (those whose names match REGEX, when given)
    as `ctest --output-on-failure -j JOBS --timeout 600` would (the same
    commands, environment, working folders, time limits, fixtures and
    parallelism; the same result lines, failure output, summary and exit
    status) and writes one line per test to OUT_TSV: name, status, user s,
    system s, wall s. With a budget, the programs that cost the most start
    first (a short tail on few cores), and the guard below judges the run
    before ctest's summary is printed: when every test passed, the exit
    status is then the guard's. A program over its limit is first run
    again alone (its tests one after another, the caches empty), up to
    CONFIRM_RERUNS times, and fails the guard only when no rerun comes
    within its limit at the run's scale (the reruns' figures are printed,
    OUT_TSV keeps the run's). A test that uses a CTest property this
    runner does not implement makes it run the tests through ctest itself,
    unmeasured and unguarded (OUT_TSV is then not written).
ci_cost.py guard BUDGET TESTS_TSV
    Judges a run's processor time per test program (the sum over its
    shards) against the budget. The whole run is first scaled by the ratio
    of its median processor-second to the budget (the median of the
    programs' ratios, each weighing its budget: a faster or slower machine,
    or a loaded one, moves every program alike, and cheap programs added in
    numbers do not move it); a program then fails when it costs more than
    GROWTH_LIMIT times its budget, or more than its own margin where the
    budget names one (a program whose highest measured run went further
    past the others).
    Programs under FLOOR_SECONDS (scaled) are not judged; a program the
    budget does not name is reported, and fails only above
    NEW_PROGRAM_CEILING_SECONDS. Exits 1 when it fails (without running
    anything again: that is the tests command's).
ci_cost.py budget BUDGET TESTS_TSV... [--program NAME...]
    Writes the budget from runs' figures, each run scaled to the first by
    the same median ratio: each program's highest over the runs in which
    all its tests passed, and its own margin where its highest run went
    further past the others (highest over second highest) than
    GROWTH_LIMIT. With --program, only
    the programs named are set (added, or changed on purpose), each run
    scaled to the budget so that a run on a busier or quieter machine fits
    the other entries; a program keeps its margin unless the runs give a
    new one.
"""
import contextlib
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# A program fails the guard when its scaled processor time exceeds its budget
# by more than half.
GROWTH_LIMIT = 1.5
# Processor seconds (scaled) under which a program is not judged: the noise
# of a small program under load is a large part of its time.
FLOOR_SECONDS = 15.0
# A program the budget does not name fails above this many processor seconds
# (scaled): a new program that costs a minute is seen at once, one that costs
# a few seconds is only reported until the budget is refreshed.
NEW_PROGRAM_CEILING_SECONDS = 30.0
# A program over its limit is run again alone up to this many times, one
# run after another; it fails the guard only when no rerun comes within its
# limit (scaled by the run's scale).
CONFIRM_RERUNS = 2
# The caches a build folder's test programs fill (GL shaders, front-end
# packs): empty while a program runs again (see tests()).
BUILD_CACHES = ("mesa-shader-cache", "ui-pack-cache")
# The judged programs nearest their limits named in a passing report.
NEAREST_NAMED = 5
# At most this many programs of the budget that a run lacks are named.
ABSENT_NAMED = 10
# The time limit of a test that sets none (scripts/test.sh's ctest --timeout).
DEFAULT_TIMEOUT_SECONDS = 600.0
# The output of a failed test shown at most (its start and its end), as ctest
# limits it.
FAILED_OUTPUT_BYTES = 300 * 1024
# ctest's exit status when a test failed.
CTEST_TESTS_FAILED = 8
# The CTest properties this runner implements; a test with another makes it
# hand the run to ctest.
SUPPORTED_PROPERTIES = {"DEPENDS", "ENVIRONMENT", "ENVIRONMENT_MODIFICATION", "FIXTURES_SETUP",
                        "FIXTURES_REQUIRED", "TIMEOUT", "WORKING_DIRECTORY", "_BACKTRACE_TRIPLES",
                        "PASS_REGULAR_EXPRESSION", "FAIL_REGULAR_EXPRESSION"}


def as_list(value):
    """A property's value as a list (ctest's JSON gives a list or a string)."""
    return value if isinstance(value, list) else str(value).split(";")


def judged(code, output, props):
    """Whether a finished test passed, as ctest judges it: with
    PASS_REGULAR_EXPRESSION the output must match one (the exit code is not
    looked at); with FAIL_REGULAR_EXPRESSION it must match none."""
    if "PASS_REGULAR_EXPRESSION" in props:
        passed = any(re.search(p, output) for p in as_list(props["PASS_REGULAR_EXPRESSION"]) if p)
    else:
        passed = code == 0
    if passed and "FAIL_REGULAR_EXPRESSION" in props:
        passed = not any(re.search(p, output) for p in as_list(props["FAIL_REGULAR_EXPRESSION"]) if p)
    return passed


def environment(props):
    env = dict(os.environ)
    for entry in props.get("ENVIRONMENT", []):
        name, _, value = entry.partition("=")
        env[name] = value
    for entry in props.get("ENVIRONMENT_MODIFICATION", []):
        name, _, rest = entry.partition("=")
        op, _, value = rest.partition(":")
        old = env.get(name, "")
        if op == "set":
            env[name] = value
        elif op == "unset":
            env.pop(name, None)
        elif op in ("path_list_prepend", "string_prepend"):
            sep = ":" if op == "path_list_prepend" and old else ""
            env[name] = value + sep + old
        elif op in ("path_list_append", "string_append"):
            sep = ":" if op == "path_list_append" and old else ""
            env[name] = old + sep + value
        elif op == "reset":
            if name in os.environ:
                env[name] = os.environ[name]
            else:
                env.pop(name, None)
    return env


def run_one(test, default_timeout, extra_env=None):
    """(status, user s, system s, wall s, output when it did not pass) of one
    test run as ctest runs it; extra_env is set over the test's own
    environment."""
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    timeout = float(props.get("TIMEOUT", default_timeout)) or default_timeout
    env = environment(props)
    env.update(extra_env or {})
    with tempfile.TemporaryFile() as out:
        start = time.monotonic()
        try:
            proc = subprocess.Popen(test["command"], cwd=props.get("WORKING_DIRECTORY"), env=env,
                                    stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    start_new_session=True)
        except OSError as error:
            # ctest's state for a command it cannot start.
            return "notrun", 0.0, 0.0, 0.0, str(error)
        timer = threading.Timer(timeout, lambda: end_group(proc.pid))
        timer.start()
        # The test's own rusage counts every descendant it waited for; the
        # descendants it left behind are ended with its process group.
        _, status, usage = os.wait4(proc.pid, 0)
        expired = not timer.is_alive()
        timer.cancel()
        wall = time.monotonic() - start
        end_group(proc.pid)
        code = os.waitstatus_to_exitcode(status)
        proc.returncode = code   # reaped here: Popen must not wait for it again
        if expired:
            result = "timeout"
        elif "PASS_REGULAR_EXPRESSION" in props or "FAIL_REGULAR_EXPRESSION" in props:
            out.seek(0)
            result = "passed" if judged(code, out.read().decode(errors="replace"), props) else "failed"
        else:
            result = "passed" if code == 0 else "failed"
        text = ""
        if result != "passed":
            out.seek(0)
            data = out.read()
            if len(data) > FAILED_OUTPUT_BYTES:
                cut = len(data) - FAILED_OUTPUT_BYTES
                data = (data[:FAILED_OUTPUT_BYTES // 3] + f"\n... {cut} bytes of the output left out ...\n".encode()
                        + data[-(FAILED_OUTPUT_BYTES - FAILED_OUTPUT_BYTES // 3):])
            text = data.decode(errors="replace")
        return result, usage.ru_utime, usage.ru_stime, wall, text


def end_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


@contextlib.contextmanager
def emptied_caches(build):
    """The build folder's caches (BUILD_CACHES) set aside while it lasts, and
    put back after, in place of what was made meanwhile."""
    kept = []
    try:
        for name in BUILD_CACHES:
            cache = os.path.join(build, name)
            aside = cache + ".kept-by-rerun"
            shutil.rmtree(aside, ignore_errors=True)   # left by an interrupted run
            if os.path.exists(cache):
                os.rename(cache, aside)
                kept.append((cache, aside))
        yield
    finally:
        for name in BUILD_CACHES:
            shutil.rmtree(os.path.join(build, name), ignore_errors=True)
        for cache, aside in kept:
            os.rename(aside, cache)


def phase(name, out_path, command):
    start = time.monotonic()
    try:
        proc = subprocess.Popen(command)
    except OSError as error:
        print(error, file=sys.stderr)
        return 127
    _, status, usage = os.wait4(proc.pid, 0)
    with open(out_path, "a") as out:
        out.write(f"{name} {usage.ru_utime:.1f} {usage.ru_stime:.1f} {time.monotonic() - start:.1f}\n")
    code = os.waitstatus_to_exitcode(status)
    proc.returncode = code   # reaped here: Popen must not wait for it again
    return code if code >= 0 else 128 - code


def fixture_names(test, key):
    """The names a test lists under a property (FIXTURES_SETUP,
    FIXTURES_REQUIRED, DEPENDS)."""
    for prop in test.get("properties", []):
        if prop["name"] == key:
            return set(as_list(prop["value"]))
    return set()


def program_of(test_name):
    """The test program a CTest test runs: a shard "<program>/<n>" is its program's."""
    return test_name.split("/")[0]


# The words of ctest's result lines.
CTEST_RESULT = {"passed": "  Passed", "failed": "***Failed", "timeout": "***Timeout", "notrun": "***Not Run"}
CTEST_SUMMARY_STATE = {"failed": "Failed", "timeout": "Timeout", "notrun": "Not Run"}


def result_line(done, total, number, name, status, wall, processor, width):
    """A test's line as ctest prints it, with its processor time after it."""
    count = len(str(total))
    head = f"{done:>{count}}/{total} Test {'#' + str(number):>{count + 1}}: {name} "
    dots = "." * max(3, width + 4 - len(name))
    return f"{head}{dots}{CTEST_RESULT[status]:>11} {wall:7.2f} sec ({processor:.1f} s processor)"


def summary_lines(results, numbers, wall):
    """ctest's summary of a run: the share that passed, the time, the failures."""
    total = len(results)
    failed = [(name, status) for name, status, *_ in results if status != "passed"]
    if total == 0:
        return ["No tests were found!!!"]
    percent = round(100.0 * (total - len(failed)) / total)
    if failed and percent > 99:
        percent = 99
    lines = ["", f"{percent}% tests passed, {len(failed)} tests failed out of {total}", "",
             f"Total Test time (real) = {wall:7.2f} sec"]
    if failed:
        lines += ["", "The following tests FAILED:"]
        for name, status in sorted(failed, key=lambda f: numbers[f[0]]):
            lines.append(f"\t{numbers[name]:3} - {name} ({CTEST_SUMMARY_STATE[status]})")
        lines.append("Errors while running CTest")
    return lines


def unsupported_properties(tests):
    """{property: first test using it} of the properties this runner lacks."""
    found = {}
    for test in tests:
        for prop in test.get("properties", []):
            if prop["name"] not in SUPPORTED_PROPERTIES:
                found.setdefault(prop["name"], test["name"])
    return found


def tests(build, jobs, out_path, pattern=None, budget_path=None):
    select = ["-R", pattern] if pattern else []
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"] + select, check=True,
                             capture_output=True, text=True).stdout
    # A test whose program CTest cannot find has no command: not run, as
    # ctest reports it.
    tests = json.loads(listing)["tests"]
    lacking = unsupported_properties(tests)
    if lacking:
        print("ci_cost.py: CTest properties this runner does not implement (" +
              ", ".join(f"{p}, of {t}" for p, t in sorted(lacking.items())) +
              "): the tests run through ctest, without their processor time", flush=True)
        if os.path.exists(out_path):
            os.remove(out_path)
        return subprocess.run(["ctest", "--test-dir", build, "--output-on-failure", "-j", str(jobs),
                               "--timeout", str(int(DEFAULT_TIMEOUT_SECONDS))] + select).returncode
    numbers = {t["name"]: i + 1 for i, t in enumerate(tests)}
    width = max((len(t["name"]) for t in tests), default=0)
    budget = read_budget(budget_path) if budget_path and os.path.exists(budget_path) else {}
    # The costliest programs first (their shards in order), the others as
    # CTest lists them.
    pending = sorted(tests, key=lambda t: (-budget.get(program_of(t["name"]), 0.0), numbers[t["name"]]))
    lock = threading.Condition()
    results = []
    # CTest's fixtures: a test that requires one starts after every test that
    # sets it up has ended, and does not run when one of those failed. A
    # test also starts after the tests it DEPENDS on (those of the run).
    setups = {}
    for test in tests:
        for fixture in fixture_names(test, "FIXTURES_SETUP"):
            setups.setdefault(fixture, set()).add(test["name"])
    ended = {}

    def setup_tests(test):
        return {name for fixture in fixture_names(test, "FIXTURES_REQUIRED") for name in setups.get(fixture, ())}

    def awaited(test):
        return setup_tests(test) | (fixture_names(test, "DEPENDS") & numbers.keys())

    def worker():
        while True:
            with lock:
                while True:
                    if not pending:
                        return
                    test = next((t for t in pending if awaited(t) <= ended.keys()), None)
                    if test is not None:
                        break
                    lock.wait()
                pending.remove(test)
                failed_setups = sorted(n for n in setup_tests(test) if ended[n] != "passed")
            if failed_setups:
                result = ("notrun", 0.0, 0.0, 0.0, "not run: its fixture's setup failed: " + " ".join(failed_setups))
            elif "command" not in test:
                result = ("notrun", 0.0, 0.0, 0.0, "Could not find the test's executable (is it built?)")
            else:
                result = run_one(test, DEFAULT_TIMEOUT_SECONDS)
            with lock:
                ended[test["name"]] = result[0]
                lock.notify_all()
                results.append((test["name"],) + result)
                name, status, user, system, wall, text = results[-1]
                print(result_line(len(results), len(tests), numbers[name], name, status, wall, user + system, width),
                      flush=True)
                if text:
                    print(text.rstrip("\n"), flush=True)

    start = time.monotonic()
    threads = [threading.Thread(target=worker) for _ in range(int(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    with open(out_path, "w") as out:
        for name, status, user, system, wall, _ in results:
            out.write(f"{name}\t{status}\t{user:.2f}\t{system:.2f}\t{wall:.2f}\n")
    wall = time.monotonic() - start
    # The guard's report comes before ctest's summary, which stays the
    # run's closing lines.
    guarded = 0
    if budget_path and results:
        print(flush=True)

        def rerun(program):
            # The program's tests of this run once more, one after another,
            # with nothing else of the run beside them, and with the caches
            # empty: the budget is measured with them empty at the start,
            # and the caches the run has filled would make a drawing program
            # two to three times cheaper than its entry, hiding its growth.
            seconds, passed = 0.0, True
            with tempfile.TemporaryDirectory(prefix="kv-rerun-shaders-") as shaders, emptied_caches(build):
                for test in (t for t in tests if program_of(t["name"]) == program):
                    if "command" not in test:
                        passed = False
                        continue
                    status, user, system, _, _ = run_one(test, DEFAULT_TIMEOUT_SECONDS,
                                                          {"MESA_SHADER_CACHE_DIR": shaders})
                    seconds += user + system
                    passed = passed and status == "passed"
            return seconds, passed

        guarded = guard(budget_path, out_path, rerun)
    print("\n".join(summary_lines(results, numbers, wall)), flush=True)
    failed = any(r[1] != "passed" for r in results) or len(results) != len(tests)
    if guarded != 0 and os.environ.get("KV_CI_GUARD") == "report":
        print("The processor-time guard only reports (KV_CI_GUARD=report): the run's status is the tests'.")
        guarded = 0
    return CTEST_TESTS_FAILED if failed else guarded


# ---- The budget and its guard ----------------------------------------------------------------------------

def read_budget(path):
    """{program: processor seconds} of a budget file ("# ..." lines are notes;
    a row is "program<TAB>seconds", with the program's own margin as a third
    column when its measured spread needs one)."""
    return {program: seconds for program, (seconds, _) in read_entries(path).items()}


def read_margins(path):
    """{program: growth limit} of the budget's rows that name their own."""
    return {program: margin for program, (_, margin) in read_entries(path).items() if margin is not None}


def read_entries(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                fields = line.rstrip("\n").split("\t")
                margin = float(fields[2]) if len(fields) > 2 and fields[2] else None
                entries[fields[0]] = (float(fields[1]), margin)
    return entries


def read_run(path):
    """({program: processor seconds}, {programs with a test that did not
    pass}) of a run's figures (ci_cost.py tests' OUT_TSV)."""
    cost, failed = {}, set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            name, status, user, system, _ = line.rstrip("\n").split("\t")
            program = program_of(name)
            cost[program] = cost.get(program, 0.0) + float(user) + float(system)
            if status != "passed":
                failed.add(program)
    return cost, failed


def weighted_median(pairs):
    """The median of (value, weight) pairs: the value at which half the
    weight lies at or below it."""
    pairs = sorted(pairs)
    half = sum(weight for _, weight in pairs) / 2.0
    below = 0.0
    for value, weight in pairs:
        below += weight
        if below >= half:
            return value
    return 1.0


def median_ratio(cost, budget):
    """The run's scale: the median of its programs' ratios of processor time
    to budget, each program weighing its budget (the ratio of the run's
    median processor-second), over the programs the budget holds at or above
    the floor (1 when there are none). Programs added cheap weigh little, so
    they do not move it; one program's growth cannot move it unless that
    program holds half the budget."""
    return weighted_median([(cost[p] / budget[p], budget[p]) for p in cost
                            if budget.get(p, 0.0) >= max(FLOOR_SECONDS, 1e-9) and cost[p] > 0])


def limit_seconds(program, scale, budget, margins):
    """The processor seconds a program may cost in a run of this scale
    (unscaled): its limit times its budget, or the ceiling of a program the
    budget does not name."""
    if program not in budget:
        return NEW_PROGRAM_CEILING_SECONDS * scale
    return margins.get(program, GROWTH_LIMIT) * budget[program] * scale


def is_over(program, seconds, scale, budget, margins):
    """Whether a program's processor seconds, scaled, are past its limit (a
    program of the budget under the floor, scaled, never is)."""
    if program in budget and seconds / scale < FLOOR_SECONDS:
        return False
    return seconds > limit_seconds(program, scale, budget, margins)


def judge(cost, failed, budget, margins=None):
    """(the run's scale, [lines], whether the run passes the guard). A
    program fails above its own margin (margins) or GROWTH_LIMIT times its
    budget."""
    scale, lines, over = assess(cost, failed, budget, margins)
    return scale, lines, not over


def assess(cost, failed, budget, margins=None):
    """(the run's scale, [lines], [programs over their limits, costliest
    first])."""
    margins = margins or {}
    scale = median_ratio({p: c for p, c in cost.items() if p not in failed}, budget)
    judged = sum(1 for p in cost if budget.get(p, 0.0) >= FLOOR_SECONDS)
    lines = [f"the run costs {scale:.2f} times the budget (the median processor-second of {judged} programs; "
             f"each program's time is divided by it)"]
    over = []
    nearest = []
    for program in sorted(cost, key=lambda p: -cost[p]):
        scaled = cost[program] / scale
        limit = margins.get(program, GROWTH_LIMIT)
        if program in failed:
            lines.append(f"not judged (a test failed): {program} {cost[program]:.1f} s")
        elif program not in budget:
            if is_over(program, cost[program], scale, budget, margins):
                over.append(program)
                lines.append(f"OVER: {program} is not in the budget and costs {scaled:.1f} processor-seconds "
                             f"(scaled), over the {NEW_PROGRAM_CEILING_SECONDS:.0f} a new program may cost")
            else:
                lines.append(f"new program (not in the budget): {program} {scaled:.1f} processor-seconds (scaled)")
        elif is_over(program, cost[program], scale, budget, margins):
            over.append(program)
            lines.append(f"OVER: {program} costs {scaled:.1f} processor-seconds (scaled), "
                         f"{scaled / budget[program]:.2f} times its budget of {budget[program]:.1f} "
                         f"(its limit: {limit:.2f} times)")
        elif scaled >= FLOOR_SECONDS:
            nearest.append((scaled / budget[program] / limit, program, scaled / budget[program], limit))
    # The headroom of the judged programs nearest their limits.
    for _, program, ratio, limit in sorted(nearest, reverse=True)[:NEAREST_NAMED]:
        lines.append(f"within: {program} {ratio:.2f} times its budget (its limit: {limit:.2f})")
    # A program gone from a whole run is named (the budget wants a refresh);
    # a run of a few tests lacks most programs, which are only counted.
    absent = sorted(set(budget) - set(cost))
    if len(absent) <= ABSENT_NAMED:
        lines += [f"in the budget but not run: {program}" for program in absent]
    else:
        lines.append(f"{len(absent)} programs of the budget not run")
    return scale, lines, over


def confirm(over, scale, budget, margins, rerun, reruns=None, emit=None):
    """([the programs still over after running again], [lines]). Each program
    over its limit in the run is run again alone (rerun(program) gives its
    processor seconds and whether its tests passed), up to reruns times, and
    stays over only when no rerun came within its limit, scaled by the run's
    scale: a program that grew stays over however often it runs, one that a
    busy moment of the machine pushed over comes back within it. A rerun
    whose tests did not pass says nothing of the program's cost and clears
    nothing. emit, when given, is called with each line as it is made."""
    reruns = CONFIRM_RERUNS if reruns is None else reruns
    margins = margins or {}
    still, lines = [], []

    def say(line):
        lines.append(line)
        if emit is not None:
            emit(line)
    for program in over:
        limit = limit_seconds(program, scale, budget, margins) / scale
        cleared = False
        for attempt in range(1, reruns + 1):
            seconds, passed = rerun(program)
            scaled = seconds / scale
            figure = (f"run again alone ({attempt} of {reruns}): {program} {seconds:.1f} processor-seconds, "
                      f"{scaled:.1f} scaled" + (f", {scaled / budget[program]:.2f} times its budget"
                                                 if program in budget else "") +
                      f" (its limit: {limit:.1f} scaled)")
            if not passed:
                say(figure + ": a test did not pass, the figure says nothing")
            elif is_over(program, seconds, scale, budget, margins):
                say(figure + ": still over")
            else:
                say(figure + ": within, the run's figure was the machine's")
                cleared = True
                break
        if not cleared:
            still.append(program)
    return still, lines


def guard(budget_path, run_path, rerun=None):
    """Judges a run (0 passes, 1 fails); with rerun (see confirm), a program
    over its limit fails the run only when its reruns stay over."""
    if not os.path.exists(budget_path):
        print(f"Processor-time guard FAILED: no budget file {budget_path}")
        return 1
    cost, failed = read_run(run_path)
    budget, margins = read_budget(budget_path), read_margins(budget_path)
    scale, lines, over = assess(cost, failed, budget, margins)
    print(f"Processor time per test program against {os.path.relpath(budget_path)}:")
    for line in lines:
        print("  " + line, flush=True)
    if over and rerun is not None:
        over, _ = confirm(over, scale, budget, margins, lambda program: printed(program, rerun),
                          emit=lambda line: print("  " + line, flush=True))
    if not over:
        print("Processor-time guard passed")
        return 0
    print(f"Processor-time guard FAILED: over the limit ({GROWTH_LIMIT} times the budget, or the program's own "
          f"margin){', also run again alone' if rerun is not None else ''}: {' '.join(over)} "
          f"(docs/build.md, \"The processor-time guard\", says how to refresh a budget that grew on purpose)")
    return 1


def printed(program, rerun):
    print(f"  running {program} again alone ...", flush=True)
    return rerun(program)


BUDGET_HEADER = """\
# Processor seconds (user + system) of each test program in a test run of a
# fresh clone's (the sum over its shards): the highest of several runs, each
# scaled to the first. A third column is the program's own growth limit,
# where its highest run went further past the others than {limit} times.
# scripts/test.sh's guard scales the whole run by its median
# processor-second's ratio to these entries, then fails a program that
# costs more than its limit ({limit} times its entry unless the row names
# another) (scripts/ci_cost.py).
# At least one run with the GL shader caches and the front-end pack cache
# empty when the tests start, as in a fresh clone (warm caches make the
# drawing and end-to-end programs cheaper).
# Refreshed whole from two or more runs:
#   MESA_SHADER_CACHE_DIR=$(mktemp -d) scripts/ci-cost.sh DIR (twice or more), then
#   python3 scripts/ci_cost.py budget scripts/ci-budget.tsv DIR1/cost/tests.tsv DIR2/cost/tests.tsv
# or for named programs from any full run (scripts/test.sh records
# build/sanitized/ci-cost/tests.tsv):
#   python3 scripts/ci_cost.py budget scripts/ci-budget.tsv build/sanitized/ci-cost/tests.tsv --program NAME
"""


def passed_figures(path):
    """{program: processor seconds} of a run's programs whose tests all
    passed: a test that failed early or timed out says nothing of its cost."""
    run, failed = read_run(path)
    return {program: seconds for program, seconds in run.items() if program not in failed}, failed


def margin_of(figures):
    """A program's growth limit from its figures in several runs (each
    scaled to one machine): GROWTH_LIMIT, or how far its highest run went
    past all the others (highest over second highest, rounded up to a
    tenth) when that is further. Runs below the others (a warm shader
    cache, a quieter machine) do not widen it. None when one figure says
    nothing of the spread."""
    if len(figures) < 2:
        return None
    second, highest = sorted(figures)[-2:]
    if second <= 0:
        return None
    spread = math.ceil(highest / second * 10.0 - 1e-6) / 10.0
    return spread if spread > GROWTH_LIMIT else None


def write_budget(budget_path, run_paths, programs):
    runs, failing = [], set()
    for path in run_paths:
        run, failed = passed_figures(path)
        runs.append(run)
        failing |= failed
    seen = set().union(*runs)
    left_out = sorted(failing - seen)
    if left_out:
        print("left out (a test did not pass in any run given): " + " ".join(left_out), file=sys.stderr)
    notes = []
    for path in run_paths:
        machine = os.path.join(os.path.dirname(os.path.abspath(path)), "machine.txt")
        if os.path.exists(machine):
            with open(machine, encoding="utf-8") as f:
                notes += ["# measured: " + line.rstrip("\n") for line in f if line.strip()]
    if programs:
        entries = read_entries(budget_path)
        unknown = sorted(set(programs) - seen)
        if unknown:
            print("not in the runs given, or not passed: " + " ".join(unknown), file=sys.stderr)
            return 2
        # Each run scaled to the budget by its own ratio, so that a run on a
        # busier or quieter machine fits the other entries.
        reference = {program: seconds for program, (seconds, _) in entries.items()}
        with open(budget_path, encoding="utf-8") as f:
            header = [line.rstrip("\n") for line in f if line.startswith("#")]
    else:
        # Each run scaled to the first: runs on machines of different speed
        # or load count alike.
        reference = runs[0]
        header = BUDGET_HEADER.format(limit=GROWTH_LIMIT).splitlines() + notes
    scaled = [{program: seconds / median_ratio(run, reference) for program, seconds in run.items()}
              for run in runs]
    refreshed = {}
    for program in (programs or seen):
        figures = [run[program] for run in scaled if program in run]
        refreshed[program] = (max(figures), margin_of(figures))
    if programs:
        for program, (seconds, margin) in refreshed.items():
            # A single run says nothing of the spread: a program's limit stays.
            old_margin = entries.get(program, (0.0, None))[1]
            entries[program] = (seconds, margin if margin is not None else old_margin)
    else:
        entries = refreshed
    with open(budget_path, "w", encoding="utf-8") as out:
        out.write("\n".join(header) + "\n")
        for program in sorted(entries):
            seconds, margin = entries[program]
            # A program of a few hundredths of a second keeps an entry the
            # file can hold (a tenth).
            out.write(f"{program}\t{max(seconds, 0.1):.1f}" + (f"\t{margin:.1f}" if margin is not None else "") + "\n")
    return 0


def main():
    args = sys.argv[1:]
    if len(args) >= 4 and args[0] == "phase" and args[3] == "--":
        return phase(args[1], args[2], args[4:])
    if args[:1] == ["tests"]:
        budget = None
        if "--budget" in args:
            at = args.index("--budget")
            budget = args[at + 1] if at + 1 < len(args) else None
            args = args[:at] + args[at + 2:]
            if budget is None:
                args = []
        if len(args) in (4, 5):
            return tests(*args[1:4], *args[4:], budget_path=budget)
    if len(args) == 3 and args[0] == "guard":
        return guard(args[1], args[2])
    if len(args) >= 3 and args[0] == "budget":
        programs = []
        if "--program" in args:
            at = args.index("--program")
            programs, args = args[at + 1:], args[:at]
        if len(args) >= 3 and ("--program" not in sys.argv or programs):
            return write_budget(args[1], args[2:], programs)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
