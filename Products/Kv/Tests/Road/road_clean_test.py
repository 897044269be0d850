#!/usr/bin/env python3
"""The road shows no missing content: the session logs of the client's
roads through the local realm hold no line that tells of a gap in the
realm's content or a fault of the client (road_clean.py: a file that could
not be opened or was not found, a decompression or initialisation failure,
a substitution, an invalid value, a string id without text, an area not
built yet), but for the lines its allow list keeps (the environment's, and
the log-once lines of the areas docs/placeholders.md still lists).

  1. The driven road (kv_road, which this test follows as a fixture: login,
     agreement, selection, creation, the map, a key walk and a click walk,
     chat, the inventory opened and closed, log out and play again): its
     session log is clean, and the text layer logged no string id without
     text (no "#<id>" and no empty text is drawn where a wording belongs).
  2. The run command's headless road (realm.py run --headless, the demo
     account's login at once into the map) over a copy of the content that
     lacks one model of the road (the pre-game scene's stage, which the
     login screen's scene loads): the check fails, and every line it flags
     names that model's file; so the rest of that road is clean.
  3. Every entry of the allow list that names a placeholder names one
     docs/placeholders.md still lists.

usage: road_clean_test.py TOOLS_DIR KV ROAD_RECORDING_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'TestSupport'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'Realm'))
sys.path.insert(0, HERE)
from kvcheck import check, finish  # noqa: E402
import content  # noqa: E402
import road_clean  # noqa: E402
import world  # noqa: E402

TOOLS, KV, RECORDING = sys.argv[1:4]
REALM = os.path.join(ROOT, 'Tools', 'Realm', 'realm.py')
# The model the copy of the content lacks: the pre-game scene's stage.
LEFT_OUT = world.SCENE['stage'][0]
# Presented frames after the map's entry: enough for the game view's first
# frames, the HUD and the NPCs' models.
FRAMES = 60
LIMIT = 1200


def clean_road():
    """Check 1: the driven road's session log."""
    # The replay test (kv_replay, which runs before this one) keeps the live
    # road's log as live-session.log before its replays write session.log.
    path = os.path.join(RECORDING, 'road', 'live-session.log')
    if not os.path.exists(path):
        path = os.path.join(RECORDING, 'road', 'session.log')
    if not check(os.path.exists(path), 'the driven road (kv_road) left its session log: %s' % path):
        return
    lines = road_clean.read_log(path)
    check(any(line.startswith('Kavrenth') for line in lines), 'the session log is the client\'s: %r' % lines[:3])
    found = road_clean.dirty(lines)
    check(not found, 'the driven road\'s session log is clean: %s' % '\n  '.join('%s: %s' % (w, l) for l, w in found))
    missing = road_clean.missing_string_ids(lines)
    check(not missing, 'the text layer has no string id without text at the road\'s end: %r' % missing)


def without(content_dir, file_id):
    """Takes the file out of the assembled content: out of Kv.dat (every
    stream) and out of the file server's store, so no download brings it."""
    r = subprocess.run([os.path.join(TOOLS, 'kvarc'), 'delete', os.path.join(content_dir, 'Kv.dat'), '%#x' % file_id],
                       capture_output=True, text=True)
    check(r.returncode == 0, 'kvarc deletes %#x from the copy: %s' % (file_id, r.stderr.strip()))
    store = os.path.join(content_dir, 'store', 'store.json')
    with open(store) as f:
        index = json.load(f)
    entry = index['files'].pop('%#x' % file_id, None)
    check(entry is not None, 'the store served %#x' % file_id)
    with open(store, 'w') as f:
        json.dump(index, f, indent=1, sort_keys=True)


def road_without_a_model(tmp):
    """Check 2: the run command's road over content lacking one model."""
    run_dir = os.path.join(tmp, 'run')
    cache = os.environ.get('KV_REALM_CACHE') or os.path.join(tmp, 'cache')
    content_dir = os.path.join(run_dir, 'content')
    # The launcher assembles the same content and finds it current: it
    # keeps the copy that lacks the model.
    os.makedirs(content_dir)
    content.assemble(content_dir, TOOLS, cache)
    without(content_dir, LEFT_OUT)
    env = dict(os.environ)
    for k in ('DISPLAY', 'WAYLAND_DISPLAY'):
        env.pop(k, None)
    r = subprocess.run([sys.executable, REALM, 'run', '--headless', '--dir', run_dir, '--cache', cache, '--tools', TOOLS,
                        '--kv', KV, '--frames', str(FRAMES), '--capture-every', str(FRAMES), '--size', '640x480'],
                       capture_output=True, text=True, env=env, timeout=LIMIT)
    check(r.returncode == 0 and 'content: content is current' in r.stdout,
          'the launcher runs the road over the copy (exit %d): %s' % (r.returncode, (r.stdout + r.stderr)[-1500:]))
    check(' entered ' in r.stdout, 'the demo character enters the map: %s' % r.stdout[-800:])
    lines = road_clean.read_log(os.path.join(run_dir, 'session.log'))
    found = road_clean.dirty(lines)
    name = '%#08x' % LEFT_OUT
    check(any(name in line and what == 'a file or record that is missing' for line, what in found),
          'the check fails on the missing model %s: %r' % (name, found))
    others = [(line, what) for line, what in found if name not in line]
    check(not others, 'every line it flags names the missing model (the rest of the road is clean): %s'
          % '\n  '.join('%s: %s' % (w, l) for l, w in others))
    missing = road_clean.missing_string_ids(lines)
    check(not missing, 'the text layer has no string id without text on the run command\'s road: %r' % missing)


def main():
    stale = road_clean.stale()
    check(not stale, 'every allowed placeholder line belongs to a row of docs/placeholders.md (remove the '
          'entries of built areas): %r' % stale)
    clean_road()
    with tempfile.TemporaryDirectory() as tmp:
        road_without_a_model(tmp)
    finish()


if __name__ == '__main__':
    main()
