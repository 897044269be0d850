#!/usr/bin/python3
"""Spells the level of every log call by its name from Base/rtl/Log.h.

A call such as `LogMsg(2, "...")` says nothing of what 2 means; the log's
header names the four levels (LOG_LEVEL_INFO .. LOG_LEVEL_CRITICAL, values
0-3). This script finds the calls of LogMsg, LogMsgW, LogMsgV, LogMsgVW and
LogFormatMsg whose first argument is a bare number 0-3 in the C++ sources git
tracks, and replaces the number by its name. Running it again changes
nothing. A number outside 0-3 has no name and is left as it is (the log's own
tests pass 4 to see it refused).

    log_levels.py --write    rewrites the sources in place
    log_levels.py --check    exit status 1 (the calls printed) while a call
                             still passes a bare level
"""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAMES = {
    "0": "LOG_LEVEL_INFO",
    "1": "LOG_LEVEL_WARNING",
    "2": "LOG_LEVEL_ERROR",
    "3": "LOG_LEVEL_CRITICAL",
}
SUFFIXES = (".cpp", ".h", ".inl", ".cc", ".hpp")
# The call, its opening parenthesis and the bare level up to its comma; the
# level may stand on the next line.
CALL = re.compile(r"\b(LogMsg|LogMsgW|LogMsgV|LogMsgVW|LogFormatMsg)(\s*\(\s*)([0-3])(\s*,)")


def sources():
    out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], check=True, capture_output=True).stdout
    for name in out.decode().split("\0"):
        if name.endswith(SUFFIXES):
            path = os.path.join(ROOT, name)
            if os.path.isfile(path):
                yield name, path


def named(text):
    return CALL.sub(lambda m: m.group(1) + m.group(2) + NAMES[m.group(3)] + m.group(4), text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    args = parser.parse_args()
    changed = 0
    bare = 0
    for name, path in sources():
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            text = f.read()
        if args.check:
            for m in CALL.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                print(f"{name}:{line}: {m.group(1)} passes the bare level {m.group(3)}")
                bare += 1
            continue
        result = named(text)
        if result != text:
            with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
                f.write(result)
            changed += 1
    if args.check:
        if bare:
            print(f"{bare} log calls pass a bare level; run scripts/log_levels.py --write")
            return 1
        print("no log call passes a bare level")
        return 0
    print(f"{changed} files rewritten")
    return 0


if __name__ == "__main__":
    sys.exit(main())
