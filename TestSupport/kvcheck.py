"""Checks of the tests that run a built program from Python: a failed check
is printed at once and counted, and finish() prints the summary ("ok" or the
number of failures) and ends the script with 0 or 1.

Import it after putting this folder on sys.path (with sys.dont_write_bytecode
set, so the source tree stays clean).
"""
import sys

failures = []


def check(condition, what):
    """Counts and prints `what` when the condition is false; returns it."""
    if not condition:
        failures.append(what)
        print("FAIL", what)
    return condition


def finish():
    print("ok" if not failures else "%d failures" % len(failures))
    sys.exit(1 if failures else 0)
