#!/usr/bin/env python3
"""What a clean road's session log may hold: the lines that tell of a gap
in the realm's content or a fault of the client, and the few lines that may
remain.

A line is flagged (FLAGS) when it names a file that could not be opened or
was not found, a decompression or initialisation failure, a substitution,
an invalid value, a string id without text, or an area that is not built
yet. A flagged line may remain only when an entry of ALLOWED matches it:
the environment's lines (no sound device on a headless machine, no path
library) and the log-once lines of the areas still listed in
docs/placeholders.md, each entry naming the placeholder (a function name of
that table) it belongs to. stale() names the entries whose placeholder has
left the table: once an area is built, its entry goes too, so the list only
shrinks.

As a program: road_clean.py SESSION.LOG prints the flagged lines that no
entry allows and exits 1 when there is one.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..', '..'))
PLACEHOLDERS = os.path.join(ROOT, 'docs', 'placeholders.md')

# (pattern, what the line tells of)
FLAGS = [
    (r'could not be (opened|created|loaded)|could not open|cannot (be )?open|cannot find|not found|no such file'
     r'|\bmissing\b', 'a file or record that is missing'),
    (r'decompression|\bfail(ed|s|ure)?\b', 'a failure'),
    (r'substitut', 'a substitution'),
    (r'\binvalid\b|\bunknown\b', 'an invalid value'),
    (r'has no text|beyond the string blocks', 'a string id without text'),
    (r'\bnot (built|available|kept) yet\b', 'an area not built yet'),
]
FLAG = [(re.compile(p, re.IGNORECASE), what) for p, what in FLAGS]

# The environment: a headless machine has no sound device (the ALSA and
# OpenAL lines of the search for one, then the sound layer's own line), and
# the map runs without the path library.
ENVIRONMENT = 'the environment'
# (pattern, the placeholder of docs/placeholders.md it belongs to, or
# ENVIRONMENT)
ALLOWED = [
    (r'^ALSA lib ', ENVIRONMENT),
    (r'^AL lib: \(EE\) ', ENVIRONMENT),
    (r'^\[Audio\] no sound device ', ENVIRONMENT),
    (r'^Map: no path library; ', ENVIRONMENT),
]
ALLOW = [(re.compile(p), owner) for p, owner in ALLOWED]


def flagged(line):
    """What a log line tells of (FLAGS), or None for a plain line."""
    for pattern, what in FLAG:
        if pattern.search(line):
            return what
    return None


def allowed(line):
    """The ALLOWED entry's owner that lets the line remain, or None."""
    for pattern, owner in ALLOW:
        if pattern.search(line):
            return owner
    return None


def dirty(lines):
    """[(line, what it tells of)] of the flagged lines no entry allows."""
    out = []
    for line in lines:
        line = line.rstrip('\n')
        what = flagged(line)
        if what is not None and allowed(line) is None:
            out.append((line, what))
    return out


def missing_string_ids(lines):
    """The string ids the text layer logged as having no text."""
    ids = []
    for line in lines:
        m = re.match(r'^Text: string (\d+) of language \d+ has no text$', line.rstrip('\n'))
        if m:
            ids.append(int(m.group(1)))
    return ids


def stale(placeholders=PLACEHOLDERS):
    """The ALLOWED entries whose placeholder is no longer a function name of
    docs/placeholders.md: [(pattern, placeholder)]."""
    with open(placeholders, encoding='utf-8') as f:
        table = f.read()
    return [(p, owner) for p, owner in ALLOWED if owner != ENVIRONMENT and '`%s`' % owner not in table]


def read_log(path):
    with open(path, 'rb') as f:
        return f.read().decode('utf-8', 'replace').splitlines()


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = dirty(read_log(argv[1]))
    for line, what in found:
        print('%s: %s' % (what, line))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
