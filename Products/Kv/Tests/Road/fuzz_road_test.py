#!/usr/bin/env python3
"""The fuzz road: the real client in its driver (kv_drive, under the
launcher) against the realm's hostile game server (realm.py serve --fuzz),
one client process per seed.

For each seed:
  1. The demo account's switches log the client in and play its character
     into the map; the realm then sends its hostile stream (Tools/Realm/
     fuzz.py): MESSAGES messages of every receive code with random and
     hostile values, the realm's own messages with fields replaced and in
     orders it never sends them, a frame-time query after every hundred;
     last, bytes that break the layouts or a message that ends the session.
  2. The client answers every query of the stream, each after handling
     everything sent before it, and keeps presenting frames through the
     stream and after its last step.
  3. The desktop's close ends the client with exit code 0; its session log
     holds no sanitizer report; its archive passes the independent archive
     checker (Base/platform/Tests/ExeArchiveCheck.py).
Each seed's processor time (the launcher, the realm and the client) is
printed.

The waits are conditions (transcript lines through the realm's own wait,
presented frames), bounded only so that a fault cannot hang the test. On a
failure the steps of the stream after the last answered query (the realm's
DIR/realm/fuzz-stream.txt) are printed: they hold the message at fault.

usage: fuzz_road_test.py TOOLS_DIR KV_DRIVE [--seeds S,S,...] [--messages N] [--keep DIR]
(default: seeds 1,2 of 500 messages, CTest kv_fuzz_road). The long run:
    fuzz_road_test.py TOOLS_DIR KV_DRIVE --seeds 1,2,3,4,5 --messages 2000
--keep DIR puts the seeds' folders in DIR and keeps a failed seed's there
(a passed seed's folder is removed: each holds a copy of the content).
"""
import contextlib
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import road_test  # noqa: E402  (reads TOOLS_DIR and KV_DRIVE from the same command line)
from road_test import Road, check, finish  # noqa: E402
import world  # noqa: E402

ROOT = road_test.ROOT
ARCHIVE_CHECK = os.path.join(ROOT, 'Base', 'platform', 'Tests', 'ExeArchiveCheck.py')
# The interface's smallest layout: the cheapest frames.
SIZE = (640, 480)
QUERY_EVERY = 100
# Frames the client must present after the stream's last step.
AFTER = 30


def options(argv):
    seeds, messages, keep = [1, 2], 500, None
    rest = list(argv)
    while rest:
        a = rest.pop(0)
        if a == '--seeds' and rest:
            seeds = [int(s) for s in rest.pop(0).split(',')]
        elif a == '--messages' and rest:
            messages = int(rest.pop(0))
        elif a == '--keep' and rest:
            keep = rest.pop(0)
        else:
            print(__doc__, file=sys.stderr)
            sys.exit(2)
    return seeds, messages, keep


def processor_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def stream_after(directory, label):
    """The stream's steps after the query labelled label (all when None)."""
    path = os.path.join(directory, 'realm', 'fuzz-stream.txt')
    try:
        with open(path, encoding='utf-8') as f:
            steps = f.read().splitlines()
    except OSError:
        return []
    if label is not None:
        for k, line in enumerate(steps):
            if line.split()[1:3] == ['query', label]:
                return steps[k + 1:]
    return steps


def await_line(road, pattern):
    """The realm's first game line matching pattern; None when it does not
    come or the realm is gone (it stops with the client)."""
    try:
        return road.await_line('game', pattern)
    except OSError:
        return None


def transcript(road):
    try:
        return road.realm({'cmd': 'transcript'})
    except OSError:
        return []


def run_seed(directory, cache, seed, messages):
    """One client against the hostile stream of seed; True when it passed."""
    failures = len(road_test.kvcheck.failures)
    account = world.ACCOUNTS[0]
    switches = ['-email', account['name'], '-character', account['characters'][0]['name'],
                '-password', account['password']]
    road = Road(directory, cache, SIZE, ['--fuzz', str(messages), '--seed', str(seed)], switches)
    answered = []
    try:
        check(road.ask('present 1').startswith('presents '), 'seed %d: the client presents its first frame' % seed)
        entered = await_line(road, r'^game \d+ entered %d$' % world.MAP_ID)
        if check(entered is not None, 'seed %d: the switches play the character into the map' % seed):
            game = entered.split()[1]
            end = await_line(road, r'^game %s (barrier fuzz-end|close)$' % game)
            lines = transcript(road)
            answered = [l.split()[3] for l in lines if re.match(r'^game %s barrier fuzz-' % game, l)]
            wanted = ['fuzz-%d' % k for k in range(QUERY_EVERY, messages + 1, QUERY_EVERY)] + ['fuzz-end']
            check(end is not None and end.endswith('fuzz-end') and
                  [a for a in answered if a != 'fuzz-any'] == wanted,
                  'seed %d: the client answers every query of the stream in order (%d of %d; last %r)'
                  % (seed, len([a for a in answered if a != 'fuzz-any']), len(wanted), end))
            check(road.ask('present %d' % road_test.STEP).startswith('presents '),
                  'seed %d: the client presents frames after the stream' % seed)
            # The last step follows the answer to the last query.
            last = await_line(road, r'^game %s fuzz last ' % game) if end and end.endswith('fuzz-end') else None
            check(last is not None, 'seed %d: the stream\'s last step went out' % seed)
            check(road.ask('present %d' % AFTER).startswith('presents '),
                  'seed %d: the client presents frames after the stream\'s last step (%s)'
                  % (seed, last and last.split(' last ', 1)[1]))
    finally:
        answer, code, lines = road.close()
    check(answer == 'ok', 'seed %d: the desktop\'s close is taken: %r' % (seed, answer))
    check(code == 0 and 'client exit code 0' in lines,
          'seed %d: the client ends with exit code 0 (launcher %s): %r' % (seed, code, lines[-4:]))
    with open(os.path.join(directory, 'session.log'), 'rb') as f:
        log = f.read().decode('utf-8', 'replace').splitlines()
    reports = [n for n, l in enumerate(log) if road_test.SANITIZER.search(l)]
    if not check(not reports, 'seed %d: no sanitizer report: %r' % (seed, [log[n] for n in reports[:5]])):
        print('\n'.join(log[reports[0]:reports[0] + 80]))
    archive = subprocess.run([sys.executable, ARCHIVE_CHECK, os.path.join(directory, 'app', 'Kv.dat')],
                             capture_output=True, text=True)
    check(archive.returncode == 0 and archive.stdout.strip() == 'ok',
          'seed %d: the client\'s archive is valid: %r' % (seed, (archive.stdout + archive.stderr)[-400:]))
    if len(road_test.kvcheck.failures) > failures:
        last = next((a for a in reversed(answered) if a != 'fuzz-any'), None)
        print('seed %d: the stream after the last answered query (%s):' % (seed, last))
        print('\n'.join(l[:300] for l in stream_after(directory, last)[:QUERY_EVERY + 1]))
        print('seed %d: the session log\'s end:' % seed)
        print('\n'.join(log[-40:]))
        return False
    return True


def main():
    seeds, messages, keep = options(sys.argv[3:])
    if keep:
        shutil.rmtree(keep, ignore_errors=True)
        os.makedirs(keep)
    with (contextlib.nullcontext(keep) if keep else tempfile.TemporaryDirectory()) as tmp:
        cache = os.environ.get('KV_REALM_CACHE') or os.path.join(tmp, 'cache')
        total = 0.0
        for seed in seeds:
            before, began = processor_seconds(), time.time()
            directory = os.path.join(tmp, 'seed-%d' % seed)
            passed = run_seed(directory, cache, seed, messages)
            spent = processor_seconds() - before
            total += spent
            print('seed %d: %d hostile messages, %s, %.1f processor seconds, %.1f s'
                  % (seed, messages, 'passed' if passed else 'FAILED', spent, time.time() - began), flush=True)
            if passed:
                shutil.rmtree(directory, ignore_errors=True)
        print('%d seeds of %d messages: %.1f processor seconds' % (len(seeds), messages, total))
    finish()


if __name__ == '__main__':
    main()
