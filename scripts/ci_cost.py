#!/usr/bin/env python3
"""Measures the processor time of continuous integration (scripts/test.sh run
with KV_CI_COST_DIR set; scripts/ci-cost.sh prints the figures).

ci_cost.py phase NAME OUT -- COMMAND...
    Runs COMMAND and appends "NAME user system wall" (seconds; user and
    system of COMMAND and every descendant it waited for) to OUT. Exits
    with COMMAND's status.
ci_cost.py tests BUILD_DIR JOBS OUT_TSV [REGEX]
    Runs a build's CTest tests (those whose names match REGEX, when given) as CTest would (the same commands,
    environment, working folders, time limits and parallelism) and writes
    one line per test to OUT_TSV: name, status, user s, system s, wall s.
    Prints failures with their output, like `ctest --output-on-failure`,
    and a summary. Exits 1 when a test failed or ran out of time.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time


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


def run_one(test, default_timeout):
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    timeout = float(props.get("TIMEOUT", default_timeout)) or default_timeout
    with tempfile.TemporaryFile() as out:
        start = time.monotonic()
        try:
            proc = subprocess.Popen(test["command"], cwd=props.get("WORKING_DIRECTORY"), env=environment(props),
                                    stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    start_new_session=True)
        except OSError as error:
            return "failed", 0.0, 0.0, 0.0, str(error)
        timer = threading.Timer(timeout, lambda: os.killpg(proc.pid, signal.SIGKILL))
        timer.start()
        # The test's own rusage counts every descendant it waited for; the
        # descendants it left behind are ended with its process group.
        _, status, usage = os.wait4(proc.pid, 0)
        expired = not timer.is_alive()
        timer.cancel()
        wall = time.monotonic() - start
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        code = os.waitstatus_to_exitcode(status)
        result = "timeout" if expired else ("passed" if code == 0 else "failed")
        text = ""
        if result != "passed":
            out.seek(0)
            text = out.read().decode(errors="replace")[-20000:]
        return result, usage.ru_utime, usage.ru_stime, wall, text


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
    return code if code >= 0 else 128 - code


def fixture_names(test, key):
    """The fixtures a test names under FIXTURES_SETUP or FIXTURES_REQUIRED."""
    for prop in test.get("properties", []):
        if prop["name"] == key:
            value = prop["value"]
            return set(value if isinstance(value, list) else str(value).split(";"))
    return set()


def tests(build, jobs, out_path, pattern=None):
    select = ["-R", pattern] if pattern else []
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"] + select, check=True,
                             capture_output=True, text=True).stdout
    tests = [t for t in json.loads(listing)["tests"] if "command" in t]
    lock = threading.Condition()
    results = []
    pending = list(tests)
    # CTest's fixtures: a test that requires one starts after every test that
    # sets it up has ended, and does not run when one of those failed.
    setups = {}
    for test in tests:
        for fixture in fixture_names(test, "FIXTURES_SETUP"):
            setups.setdefault(fixture, set()).add(test["name"])
    ended = {}

    def setup_tests(test):
        return {name for fixture in fixture_names(test, "FIXTURES_REQUIRED") for name in setups.get(fixture, ())}

    def worker():
        while True:
            with lock:
                while True:
                    if not pending:
                        return
                    test = next((t for t in pending if setup_tests(t) <= ended.keys()), None)
                    if test is not None:
                        break
                    lock.wait()
                pending.remove(test)
                failed_setups = sorted(n for n in setup_tests(test) if ended[n] != "passed")
            if failed_setups:
                result = ("failed", 0.0, 0.0, 0.0, "not run: its fixture's setup failed: " + " ".join(failed_setups))
            else:
                result = run_one(test, 600.0)
            with lock:
                ended[test["name"]] = result[0]
                lock.notify_all()
                results.append((test["name"],) + result)
                name, status, user, system, wall, text = results[-1]
                print(f"{len(results):4}/{len(tests)} {status:8} {name} ({wall:.1f} s wall, "
                      f"{user + system:.1f} s processor)", flush=True)
                if text:
                    print(text, flush=True)

    threads = [threading.Thread(target=worker) for _ in range(int(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    with open(out_path, "w") as out:
        for name, status, user, system, wall, _ in results:
            out.write(f"{name}\t{status}\t{user:.2f}\t{system:.2f}\t{wall:.2f}\n")
    failed = [r[0] for r in results if r[1] != "passed"]
    print(f"{len(results) - len(failed)} of {len(results)} tests passed")
    for name in failed:
        print("  failed:", name)
    return 1 if failed or len(results) != len(tests) else 0


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "phase" and sys.argv[4] == "--":
        return phase(sys.argv[2], sys.argv[3], sys.argv[5:])
    if len(sys.argv) in (5, 6) and sys.argv[1] == "tests":
        return tests(*sys.argv[2:4], sys.argv[4], *sys.argv[5:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
