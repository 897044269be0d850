#!/usr/bin/env python3
"""The realm's content assembly (realm.py content) end to end:

- an assembly from an empty cache and one through the build's shared cache
  (KV_REALM_CACHE; the writers' outputs of another cold run, or cold itself
  when that cache is empty or not named) into different folders give the
  same bytes (Kv.dat and every file of the store); a third into the first folder
  with its warm cache runs no writer and leaves both unchanged, and one into
  a new folder with that cache runs no writer either and gives the same bytes;
- the archive passes the independent archive checker, which also gives every
  stream's stored bytes: each row's streams (and no others) are stored raw
  and equal its writer's cached outputs, and its download form is in the
  store with its size, checksum and a transfer that the reference decoder
  turns back into the content; kvarc
  lists and extracts rows of every writer; every id of list 0 is present,
  and the dependency list names every downloadable file;
- the map: the file the game server names holds the stored form (stage 1
  chunks) as stream 0, which the store serves, and the unpacked form (stage
  2) as stream 1; its terrain, decoded by the terrain chunk's reader, fills
  the map's rectangle, flat where agents walk, below the water under the
  pond and rising into hills; its props stand at the world's
  places and its ground cover has its zone, and every prop's and the
  cover's model (with its hull stream when it has one) and texture is stored;
- texts: kvtext decodes a string written in strings.csv, and the empty
  string for one that is not, from the assembled archive;
- the preferences profile holds LastDevice 1 and the window size, as text
  and as the client's preference store loads it from the archive
  (PrefInitialize, in the shell's test program named by KV_PREF_TEST);
- sounds: the category and reverb profiles and the login screen's music
  read back through their writer's readers (configparser; mpg123 and soxi)
  and the music through the client's own decoder (kvsnd), as long as
  mpg123 decodes it;
- fonts: glyph files read back by the image library's reader (kvimg glyphs)
  have one glyph per character of their range, with PIL's advance widths of
  DejaVu Sans at the font's line height (within 1 pixel), ink wherever the
  face draws some;
- a writer that fails, or writes nothing (as stream 0, as a further stream
  or as the download form), stops the assembly naming the row and leaves the
  folder as it was;
- with KV: the built client, started by the launcher (realm.py run) with
  the realm's host table beside a copy of Kv.dat, finds its file server
  current and the realm's transcript shows no file request, and sound
  starts with the category and reverb profiles and the music; beside an
  archive holding only file 3, its start-up update fetches every file of
  list 0, none unknown to the server, the files it stored equal Kv.dat's,
  and a capture then shows the login screen (login_pixels.py's model).

usage: content_test.py TOOLS_DIR KVTEXT CHECKER [KV]
"""
import concurrent.futures
import csv
import glob
import hashlib
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REALM = os.path.dirname(HERE)
ROOT = os.path.normpath(os.path.join(REALM, '..', '..'))
sys.path.insert(0, REALM)
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
sys.path.insert(0, os.path.join(ROOT, 'Base', 'compress', 'Tests'))
sys.dont_write_bytecode = True

import cmp_ref  # noqa: E402
import content  # noqa: E402
import FntGen  # noqa: E402
import MapWrite  # noqa: E402
import MdlWrite  # noqa: E402
import PropsChunk  # noqa: E402
import SndWrite  # noqa: E402
import TerrainChunk  # noqa: E402
import world  # noqa: E402
import world_models  # noqa: E402
import ZonesChunk  # noqa: E402
from PIL import ImageFont  # noqa: E402

TOOLS, KVTEXT, CHECKER = sys.argv[1:4]
KV = sys.argv[4] if len(sys.argv) > 4 else None
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Tests'))
import login_pixels  # noqa: E402

# Longest a client run may take; only a fault reaches it.
RUN_LIMIT = int(os.environ.get('KV_RUN_LIMIT', 300))
KVARC, KVIMG = os.path.join(TOOLS, 'kvarc'), os.path.join(TOOLS, 'kvimg')
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL', what, flush=True)


def assemble(directory, cache):
    r = subprocess.run([sys.executable, os.path.join(REALM, 'realm.py'), 'content', directory, '--tools', TOOLS,
                        '--cache', cache], capture_output=True, text=True)
    check(r.returncode == 0, 'assembly into %s: %s' % (directory, r.stderr[-2000:]))
    return r.stdout.splitlines()


def tree(directory):
    """{relative path: sha256} of Kv.dat and the store."""
    out = {}
    for base, _, names in os.walk(directory):
        for n in names:
            path = os.path.join(base, n)
            rel = os.path.relpath(path, directory)
            if rel == 'Kv.dat' or rel.startswith('store' + os.sep):
                with open(path, 'rb') as f:
                    out[rel] = hashlib.sha256(f.read()).hexdigest()
    return out


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def terrain_shade_misses(terrain, rect):
    """The baked shadow samples of a decoded terrain (TerrainChunk.read_stored)
    that disagree with the houses' shadows on flat ground as plain geometry
    puts them: the sun shines eastwards and down at its elevation, so a
    house shades the ground under it (its cells masked whole) and east of
    its walls as far as its roof's top reaches (top / tan(elevation)); the
    ground west of it and past that reach is lit. [(what, point)]."""
    x0, _, _, y1 = rect
    elevation = world.SUN_ANGLE * math.pi / 128.0
    walls = next(half for part, _, half in world.PROP_SHAPES['house'] if part == 'wall')
    top = max(-centre[2] + half[2] for _, centre, half in world.PROP_SHAPES['house'])
    reach = top / math.tan(elevation)

    def at(x, y):
        column, row = (x - x0) / 96.0, (y1 - y) / 96.0
        chunk = (int(row) // 32) * (terrain['width'] // 32) + int(column) // 32
        return chunk, column % 32, row % 32

    def shaded(x, y):
        chunk, column, row = at(x, y)
        image = terrain['shadow_images'][chunk]
        sx, sy = 8 + int(round(column * 8)), 8 + int(round(row * 8))
        return image is not None and bool(image[sy][sx // 8] >> (7 - sx % 8) & 1)

    def masked(x, y):
        chunk, column, row = at(x, y)
        cell = 32 * int(row) + int(column)
        return bool(terrain['shadow_masks'][chunk][cell // 8] >> (7 - cell % 8) & 1)

    if terrain['shadow_images'] is None or terrain['shadow_masks'] is None:
        return [('no shadow records', None)]
    misses = []
    for p in world.MAP['props']:
        if p['model'] != 'house':
            continue
        x, y = p['at']
        # A quarter turn swaps the walls' half sizes.
        hx, hy = (walls[1], walls[0]) if p['facing'] % 128 == 64 else (walls[0], walls[1])
        for what, point, want in (('under', (x, y), True), ('east of the walls', (x + hx + 60.0, y), True),
                                  ('west of the walls', (x - hx - 60.0, y), False),
                                  ('past the roof\'s reach', (x + hx + reach + 60.0, y + 0.5 * hy), False)):
            if shaded(*point) != want:
                misses.append((what, point))
        if not masked(x, y):
            misses.append(('the cell under the house not masked', (x, y)))
    if shaded(*world.MAP['spawn']):
        misses.append(('the spawn', world.MAP['spawn']))
    return misses


def stored_streams(archive):
    """{id: stream 0 as the checker dumps it} of an archive."""
    r = subprocess.run([sys.executable, CHECKER, archive, '--dump'], capture_output=True, text=True)
    check(r.returncode == 0, 'the archive checker accepts %s: %s' % (archive, r.stdout[:300]))
    out = {}
    for f in (json.loads(r.stdout) if r.returncode == 0 else {'files': []})['files']:
        for i in f['ids']:
            out[i] = f['streams'].get('0')
    return out


def run_client(root, name, cache, fresh=False, limit=RUN_LIMIT):
    """Runs a plain start of the client against the realm through the
    launcher (realm.py run, headless, without logging in), its content
    assembled from the cache given, beside the content's archive or, fresh,
    an archive of file 3 only; (exit code, log lines, realm transcript,
    the client's archive afterwards)."""
    base = os.path.join(root, name)
    command = [sys.executable, os.path.join(REALM, 'realm.py'), 'run', '--dir', base, '--cache', cache,
               '--tools', TOOLS, '--kv', KV, '--headless', '--no-login', '--frames', '30']
    # The fresh run's captures are compared with the login screen's model.
    extra = ['--fresh', '--size', '1024x768', '--capture-every', '10'] if fresh else []
    launcher = subprocess.Popen(command + extra, stdout=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
    try:
        code = launcher.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        # The launcher closes the client, then stops the realm.
        launcher.terminate()
        launcher.wait()
        code = None
    with open(os.path.join(base, 'session.log'), 'rb') as f:
        log = f.read().decode('utf-8', 'replace').splitlines()
    with open(os.path.join(base, 'realm', 'transcript.txt'), encoding='utf-8') as f:
        transcript = f.read().splitlines()
    return code, log, transcript, os.path.join(base, 'app', 'Kv.dat')


with tempfile.TemporaryDirectory() as tmp:
    a, b, c = (os.path.join(tmp, n) for n in 'abc')
    # The second assembly goes through the build's shared cache: the other
    # realm tests fill it from their own cold run (or this one does), so the
    # comparison is still of two independent runs of every writer, without
    # running them all a second time.
    cache_a = os.path.join(tmp, 'cache-a')
    cache_b = os.environ.get('KV_REALM_CACHE') or os.path.join(tmp, 'cache-b')

    # ---- Determinism and the cache ----------------------------------------------------------------------
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        out_a, out_b = pool.map(lambda args: assemble(*args), ((a, cache_a), (b, cache_b)))
    check(any(line.startswith('wrote ') for line in out_a), 'a cold assembly runs the writers')
    tree_a, tree_b = tree(a), tree(b)
    check('Kv.dat' in tree_a and 'store/store.json' in tree_a, 'the archive and the store are written')
    check(tree_a == tree_b, 'a cold assembly and one through the shared cache give the same bytes (%d paths differ)' %
          len(set(tree_a.items()) ^ set(tree_b.items())))
    out_again = assemble(a, cache_a)
    check(not any(line.startswith('wrote ') for line in out_again) and 'content is current' in out_again,
          'a warm assembly of the same folder rebuilds nothing: %r' % out_again[:5])
    check(tree(a) == tree_a, 'the warm assembly leaves the folder as it was')
    out_c = assemble(c, cache_a)
    check(not any(line.startswith('wrote ') for line in out_c), 'a new folder from a warm cache runs no writer')
    check(tree(c) == tree_a, 'the new folder from the warm cache has the same bytes')

    # ---- The archive and the store against the table -----------------------------------------------------
    table = content.rows()
    archive = os.path.join(a, 'Kv.dat')
    r = subprocess.run([sys.executable, CHECKER, archive, '--dump'], capture_output=True, text=True)
    check(r.returncode == 0, 'the archive checker accepts Kv.dat: %s' % r.stdout[:300])
    dump = json.loads(r.stdout) if r.returncode == 0 else {'files': []}
    stored, streams = {}, {}
    for f in dump['files']:
        check(len(f['ids']) == 1, 'file %r is stored under one id (the client finds it current)' % f['ids'])
        stored[f['ids'][0]] = f['streams'].get('0')
        streams[f['ids'][0]] = f['streams']
    store_dir = os.path.join(a, 'store')
    store = json.load(open(os.path.join(store_dir, 'store.json')))
    keys, digests = {}, {}
    for row in table:
        keys.setdefault(id(row.job), row.job.key(digests))
    wrong = []
    for row in table:
        out = os.path.join(cache_a, keys[id(row.job)], 'out')

        def written(name):
            return read(os.path.join(out, name) if name else out)
        # Every stream the row gives and no other; the store serves the download form.
        if sorted(streams.get(row.file, {})) != sorted(str(n) for n, _ in content.row_files(row)):
            wrong.append('archive %#x streams %r' % (row.file, sorted(streams.get(row.file, {}))))
        for n, name in content.row_files(row):
            s = streams.get(row.file, {}).get(str(n))
            if s is None or s['trailer'] != 0 or bytes.fromhex(s['payload']) != written(name):
                wrong.append('archive %#x stream %d' % (row.file, n))
        entry = store['files'].get('%#x' % row.file)
        if entry is None or entry['base'] != row.base or \
                read(os.path.join(store_dir, entry['content'])) != written(row.download or row.name):
            wrong.append('store %#x' % row.file)
    check(not wrong, 'every row in the archive and the store as its writer wrote it: %s' % wrong[:10])
    check(set(content.manifest(0)) <= set(stored), 'every id of list 0 is in the archive')
    # The interface's form file and pictures come with the start-up update:
    # a fresh archive has them before the login screen is drawn.
    interface = set(content.ui_file_ids()) - set(i for i in content.ui_file_ids() if i >> 16 == 0x21)
    check(interface <= set(content.manifest(0)), 'the interface\'s form and pictures are in list 0 '
          '(Tools/Realm/manifest_sync.py puts them there): %r'
          % sorted('%#x' % i for i in interface - set(content.manifest(0)))[:10])
    deplist = read(os.path.join(store_dir, store['files']['%#x' % content.DEPLIST_ID]['content']))
    words = [int.from_bytes(deplist[i:i + 4], 'little') for i in range(0, len(deplist), 4)]
    named = set(words[1::3])
    check(words[0] == 0 and named == {r.file for r in table if r.file >= 4096} and words[2::3] == words[1::3],
          'the dependency list names every downloadable file as its own BaseId')
    check(bytes.fromhex(stored[content.DEPLIST_ID]['payload']) == deplist, 'the archive holds the dependency list')
    check(store['info'] == {'root': content.root_file_id(), 'deplist': content.DEPLIST_ID},
          'the store names the server information: %r' % store['info'])
    coded, decoded_before = 0, set()
    for key, entry in store['files'].items():
        data = read(os.path.join(store_dir, entry['content']))
        full = read(os.path.join(store_dir, entry['full']))
        check(entry['size'] == len(data) and entry['crc'] == content.crc(int(key, 16), data),
              'the store records the size and checksum of %s' % key)
        if full != data:
            coded += 1
            if hashlib.sha256(full).digest() in decoded_before:   # the same transfer as an earlier file's
                continue
            decoded_before.add(hashlib.sha256(full).digest())
            try:
                decoded = cmp_ref.decode(len(data), full, None)
            except cmp_ref.Corrupt as e:
                decoded = repr(e)
            check(decoded == data and len(full) < len(data), 'the transfer of %s decodes to its content' % key)
    check(coded > 0, 'large files have compressed transfers')
    listing = subprocess.run([KVARC, 'list', archive], capture_output=True, text=True).stdout.split()
    listed = {int(x, 16) for x in listing[0::5]}
    check(listed == set(stored), 'kvarc lists what the checker finds')
    seen_jobs = set()
    for row in table:
        if row.job.writer in seen_jobs:
            continue
        seen_jobs.add(row.job.writer)
        target = os.path.join(tmp, 'extracted')
        r = subprocess.run([KVARC, 'extract', archive, '%#x' % row.file, target], capture_output=True)
        out = os.path.join(cache_a, keys[id(row.job)], 'out')
        check(r.returncode == 0 and read(target) == read(os.path.join(out, row.name) if row.name else out),
              'kvarc extract of %#x (%s) equals its writer output' % (row.file, row.job.writer))

    # ---- The map -------------------------------------------------------------------------------------------
    # The world's map file: the file the game server names, stored (stream 0,
    # what the store serves) and unpacked (stream 1, what the map's loading
    # reads); its terrain, decoded from the stored form by the terrain
    # chunk's reader, is flat and fills the map's rectangle.
    map_streams = streams.get(world.MAP['file'], {})
    check(sorted(map_streams) == ['0', '1'], 'the map file has its stored and unpacked streams: %r' %
          sorted(map_streams))
    if sorted(map_streams) == ['0', '1']:
        forms = {n: MapWrite.read(bytes.fromhex(map_streams[n]['payload'])) for n in ('0', '1')}
        check({k >> 28 for k in forms['0']} == {1} and {k >> 28 for k in forms['1']} == {2},
              'stream 0 holds stage 1 chunks, stream 1 stage 2 chunks: %r' % {n: sorted(map(hex, c))
                                                                               for n, c in forms.items()})
        terrain = TerrainChunk.read_stored(forms['0'][MapWrite.chunk_id(1, MapWrite.T_TERRAIN)])
        x0, y0, x1, y1 = struct.unpack('<4f', forms['1'][MapWrite.chunk_id(2, MapWrite.T_PARAMS)][5:21])
        # The ground is flat (z 0) wherever the servers place an agent, sinks
        # under the pond and rises into hills outside the town.
        n = terrain['width']
        points = [(c, r, world.terrain_sample_point(c, r)) for r in range(terrain['height']) for c in range(n)]
        walk = {terrain['heights'][r][c] for c, r, p in points if world.walkable(*p)}
        pond = max(terrain['heights'][r][c] for c, r, p in points
                   if math.hypot(p[0] - world.MAP['pond']['at'][0], p[1] - world.MAP['pond']['at'][1]) < 300)
        hills = min(v for row in terrain['heights'] for v in row)
        check((x1 - x0, y1 - y0) == (96.0 * n, 96.0 * terrain['height']) and walk == {0} and
              pond > world.POND_LEVEL and hills < 0,
              'the terrain (%d x %d samples) fills the map rectangle %r, flat where agents walk (%r), '
              'below the water under the pond (%d) and up into hills (%d)' %
              (n, terrain['height'], (x0, y0, x1, y1), walk, pond, hills))
        check(store['files'].get('%#x' % world.MAP['file'], {}).get('size') == len(bytes.fromhex(
            map_streams['0']['payload'])), 'the store serves the stored map')
        shade = terrain_shade_misses(terrain, (x0, y0, x1, y1))
        check(not shade, 'the terrain\'s baked shadows lie under and east of each house, not west of it nor '
              'past the reach of its roof: %r' % shade)
        # Its props stand where the world places them, over the models the
        # map names, keyed in order; its ground cover has its zone. Every
        # prop's, the cover's and each NPC's model is a row with its streams,
        # and so is each texture those models name.
        props = PropsChunk.read(forms['1'][MapWrite.chunk_id(2, MapWrite.T_PROPS)], 2)
        names = sorted(world.PROP_MODELS)
        check([(p['model'], p['pos'][:2]) for p in props['props']] ==
              [(names.index(p['model']), p['at']) for p in world.MAP['props']] and
              [k for k, _ in props['keys']] == [world.PROP_KEY_BASE + i for i in range(len(world.MAP['props']))],
              'the map\'s props stand at the world\'s places: %r' % [(p['model'], p['pos']) for p in props['props']])
        zones = ZonesChunk.read(forms['1'][MapWrite.chunk_id(2, MapWrite.T_ZONES)], 2)
        check(len(zones['zones']) == 1, 'the map has its ground cover zone: %r' % len(zones['zones']))
        for file_id, texture, want in [(m, t, ['0', '11', '2']) for m, t in world.PROP_MODELS.values()] + \
                [world.COVER_MODEL + (['0', '2'],)] + [(m, t, ['0', '2']) for m, t in world.NPC_MODELS.values()]:
            check(sorted(streams.get(file_id, {})) == want and sorted(streams.get(texture, {})) == ['0'],
                  'the model %#x has streams %r and its texture %#x is stored: %r %r' %
                  (file_id, want, texture, sorted(streams.get(file_id, {})), sorted(streams.get(texture, {}))))

    # The people's skeleton, read back by the client's model readers (kvmdl):
    # the walk and run sequences mark each foot's fall (keys 2 and 6) within
    # their span, and every footfall key of its event sounds names its first
    # sound name, the realm's footfall sound, which is stored and reads back
    # as one.
    r = subprocess.run([os.path.join(TOOLS, 'kvmdl'), 'dump', archive, hex(world.COMPOSITE['skeleton'])],
                       capture_output=True, text=True)
    check(r.returncode == 0, 'kvmdl reads the skeleton: %s' % r.stderr.strip()[-300:])
    skeleton = json.loads(r.stdout) if r.returncode == 0 else {}
    sk = skeleton.get('skeleton', {})
    keys = sk.get('event_keys', [])
    feet = {}
    late = []
    for q in sk.get('sequences', []):
        own = keys[q.get('first_event', 0):q.get('end_event', 0)]
        marks = sorted(k['value'] for k in own)
        if marks:
            feet[q.get('id')] = marks
        # The client reads each footfall's time in seconds from its
        # sequence's start: it must fall within the sequence's span, or
        # the footfall never comes while the sequence plays.
        span = (q.get('end', 0) - q.get('start', 0)) / 100000.0
        late += [(q.get('id'), k['seconds'], span) for k in own if not 0 <= k['seconds'] < span]
    check(not late, 'every footfall falls within its sequence (id, seconds, span): %r' % late)
    walking = {world_models.sequence_id(k) for k in ('walk', 'run')}
    check(set(feet) == walking and all(m == [2, 6] for m in feet.values()),
          'the walk and run sequences, and only they, mark both feet: %r' % feet)
    # Its link points, where the composite hangs the items a character holds
    # and wears: the client's reader finds each key of the composite's link
    # positions once, at its place (from its bone's pivot), and counts it on
    # the bone that carries it (bits 8-12 of the bone's flags, the bones
    # taking the links in order).
    links = sk.get('links', [])
    held = [(b.get('flags', 0) >> 8) & 0x1F for b in sk.get('bones', [])]
    owners = [i for i, n in enumerate(held) for _ in range(n)]
    got = sorted((world_models.BONES[owners[i]][0] if i < len(owners) else None, link['key'],
                  [round(v, 3) for v in link['values'][:3]]) for i, link in enumerate(links))
    pivot = {name: at for name, _, at in world_models.BONES}
    want = sorted((bone, world_models.LINK_KEYS[what], [a - p for a, p in zip(at, pivot[bone])])
                  for bone, what, at in world_models.LINKS)
    check(got == want and len(owners) == len(links),
          'the skeleton\'s link points read back on their bones: %r' % got)
    # The equipment pieces the game server puts on the own character: each
    # model's streams and texture are stored, and its item type links it at
    # one of those points (the composite's table of types to positions).
    positions = {1: 'right_hand', 2: 'right_hand', 5: 'left_hand', 16: 'head', 24: 'forearm'}
    for e in world.EQUIPMENT:
        check(sorted(streams.get(e['model'], {})) == ['0', '2'] and sorted(streams.get(e['texture'], {})) == ['0'],
              'the %s piece\'s model and texture are stored' % e['piece'])
        check(world_models.LINK_KEYS.get(positions.get(e['type'])) in {link['key'] for link in links},
              'the %s piece (item type %d) has its link point on the skeleton' % (e['piece'], e['type']))
    footfall = world.file_name(world.FOOTSTEP_SOUND[1])
    names = sk.get('sound_names', [])
    sounds = sk.get('event_sounds', [])
    check(names == [footfall] and {e[2] for e in sounds} == set(MdlWrite.weapon_sound_keys()) and
          all(e[0] == 0 for e in sounds), 'every footfall key names the footfall sound: %r, %d sounds' %
          (names, len(sounds)))
    path = os.path.join(tmp, 'sound-footstep')
    with open(path, 'wb') as f:
        f.write(bytes.fromhex(stored[world.FOOTSTEP_SOUND[1]]['payload']) if world.FOOTSTEP_SOUND[1] in stored else b'')
    r = subprocess.run([sys.executable, os.path.join(ROOT, 'Tools', 'SndWrite.py'), 'check', 'step-footstep', path],
                       capture_output=True, text=True)
    check(r.returncode == 0, 'the footfall sound reads back: %s' % r.stderr.strip())

    # ---- Texts and preferences ---------------------------------------------------------------------------
    with open(os.path.join(ROOT, 'Tools', 'UiContent', 'strings.csv'), encoding='utf-8') as f:
        written = {int(r[0]): r[1] for r in csv.reader(f) if r and r[0].isdigit() and len(r) > 1 and r[1]}
    # A plain text (one with a %-parameter decodes with its parameter empty).
    some = min(i for i, t in written.items() if '%' not in t and t.strip() == t)
    absent = next(i for i in range(50000, 60000) if i not in written)
    for string_id, text in ((some, written[some]), (absent, '')):
        r = subprocess.run([KVTEXT, 'decode', '--archive', archive, '--language', '0', 'id(%d)' % string_id],
                           capture_output=True, text=True)
        check(r.returncode == 0 and r.stdout.rstrip('\n') == text,
              'string %d decodes to %r (got %r %s)' % (string_id, text, r.stdout, r.stderr.strip()))
    prefs = bytes.fromhex(stored[3]['payload'])
    check(prefs[:2] == b'\xff\xfe', 'the preferences start with the UTF-16 byte-order mark')
    lines = prefs[2:].decode('utf-16-le').split('\r\n')
    check(lines[0] == '[prefs]' and 'LastDevice=1' in lines and 'WindowSizeX=1024' in lines and
          'WindowSizeY=768' in lines and 'Windowed=1' in lines, 'the preferences: %r' % lines)
    pref_test = os.environ.get('KV_PREF_TEST')
    if pref_test:
        env = dict(os.environ, KV_CONTENT_ARCHIVE=archive)
        r = subprocess.run([pref_test, '--gtest_filter=PrDataTest.AssembledArchiveGivesTheRealmsPreferences'],
                           capture_output=True, text=True, env=env)
        check(r.returncode == 0 and '[  PASSED  ] 1 test' in r.stdout and 'SKIPPED' not in r.stdout,
              'the preference store loads LastDevice 1 and the window size from Kv.dat: %s' % r.stdout[-1500:])

    # ---- Sounds --------------------------------------------------------------------------------------------
    # The interface's effects are fetched when first played, the others come
    # with the start-up update.
    effects = [(file_id, 'effect-' + name) for name, (file_id, _, _) in sorted(SndWrite.EFFECTS.items())]
    for file_id, kind in [(175192, 'categories'), (175191, 'reverb'), (96693, 'music')] + effects:
        path = os.path.join(tmp, 'sound-%s' % kind)
        with open(path, 'wb') as f:
            f.write(bytes.fromhex(stored[file_id]['payload']) if file_id in stored else b'')
        r = subprocess.run([sys.executable, os.path.join(ROOT, 'Tools', 'SndWrite.py'), 'check', kind, path],
                           capture_output=True, text=True)
        check(r.returncode == 0, 'file %d reads back as the %s: %s' % (file_id, kind, r.stderr.strip()))
        check(file_id in content.manifest(0) or kind.startswith('effect-'),
              'file %d comes with the start-up update' % file_id)
    # The client's decoder gives as many samples as Debian's, within a frame.
    ours = os.path.join(tmp, 'music-ours.wav')
    r = subprocess.run([os.path.join(TOOLS, 'kvsnd'), 'decode', os.path.join(tmp, 'sound-music'), ours],
                       capture_output=True, text=True)
    theirs = subprocess.run(['mpg123', '-q', '-s', os.path.join(tmp, 'sound-music')], capture_output=True).stdout
    got = len(read(ours)) - 44 if r.returncode == 0 else -1
    check(abs(got - len(theirs)) <= 1152 * 2 and len(theirs) > 0,
          'kvsnd decodes the music to %d bytes, mpg123 to %d: %s' % (got, len(theirs), r.stderr.strip()))

    # ---- Fonts -------------------------------------------------------------------------------------------
    sizes, first_file = content.font_sizes()
    ranges = FntGen.font_ranges()
    for font, r_index in ((0, 0), (0, 3), (119, 0), (60, 4), (0, 9)):
        size = sizes[font]
        path = os.path.join(tmp, 'glyphs')
        with open(path, 'wb') as f:
            f.write(bytes.fromhex(stored[first_file + 16 * font + r_index]['payload']))
        r = subprocess.run([KVIMG, 'glyphs', path], capture_output=True, text=True)
        glyphs = [tuple(int(v) for v in line.split()) for line in r.stdout.splitlines()]
        first, end = ranges[r_index]
        check(r.returncode == 0 and len(glyphs) == end - first,
              'font %d range %d: %d glyphs for %d characters' % (font, r_index, len(glyphs), end - first))
        face = ImageFont.truetype(FntGen.RANGE_FACE, size)
        present = FntGen.face_code_points(FntGen.RANGE_FACE)
        missing = face.getlength('\uffff')
        bad = []
        for code, (width, height, top, ink) in zip(range(first, end), glyphs):
            if code not in present:
                # A character the face lacks: a blank as wide as its missing-glyph advance.
                if abs(width - missing) > 1 or ink:
                    bad.append((code, width, missing, ink))
                continue
            pil = face.getlength(chr(code))
            drawn = face.getbbox(chr(code), anchor='ls')
            # Latin letters and signs draw inside the line; their ink must be there.
            inked = code < 0x250 and drawn[2] > drawn[0] and drawn[3] > drawn[1]
            if abs(width - max(1.0, pil)) > 1 or (inked and ink == 0):
                bad.append((code, width, pil, ink))
        check(not bad, 'font %d range %d: advances and ink as PIL draws them: %r' % (font, r_index, bad[:5]))

    # ---- Failures stop the assembly ----------------------------------------------------------------------
    before = tree(a)
    real_rows = content.rows
    text_job = content.Job('Tools/TextFileWrite.py', ['text', 'x'])
    for job, name, forms, what in ((content.Job('Tools/TextFileWrite.py', ['bogus']), None, {}, 'failed'),
                                   (text_job, 'missing', {}, 'wrote nothing'),
                                   (text_job, None, {'streams': {1: 'missing'}}, 'wrote nothing as missing'),
                                   (text_job, None, {'download': 'missing'}, 'wrote nothing as missing')):
        content.rows = lambda *plain: real_rows(*plain) + [content.Row(0x00ABC000, job, name, **forms)]
        try:
            content.assemble(a, TOOLS, cache_a)
            message = ''
        except content.ContentError as e:
            message = str(e)
        check('row 0xabc000' in message and what in message, 'a writer that %s stops the assembly: %r' %
              (what, message[:200]))
        check(tree(a) == before, 'a stopped assembly leaves the folder as it was')
    content.rows = real_rows
    check(not [n for n in os.listdir(a) if n.endswith('.new')], 'nothing half-written is left')

    # ---- The client against the realm ------------------------------------------------------------------------
    if KV:
        code, log, transcript, _ = run_client(tmp, 'current', cache_a)
        check(code is not None, 'the client ends by itself')
        check(any(' is current' in line and line.startswith('FcSrv: file server ') for line in log),
              'the client finds its file server current: %s' % '\n'.join(log[-30:]))
        check(any(line.startswith('file info ') for line in transcript), 'the file server sent its information')
        check(not [line for line in transcript if line.startswith(('file request', 'file unknown'))],
              'a client beside Kv.dat requests no file: %r' %
              [line for line in transcript if line.startswith('file request')][:5])
        sound = [line for line in log if 'init file' in line or ("Sound '" in line and 'not found' in line)]
        check(not sound, 'sound starts with its profiles and the music: %r' % sound[:5])

        # Over four thousand files, each stored and committed on its own: a
        # sanitized client takes minutes on a loaded machine.
        code, log, transcript, filled = run_client(tmp, 'fresh', cache_a, fresh=True, limit=4 * RUN_LIMIT)
        check(code is not None, 'the fresh client ends by itself')
        requested = {int(line.split()[4], 16) for line in transcript if line.startswith('file request')}
        unknown = [line for line in transcript if line.startswith('file unknown')]
        check(set(content.manifest(0)) <= requested, 'the fresh client requests every file of list 0 (%d missing)'
              % len(set(content.manifest(0)) - requested))
        check(not unknown, 'no request is unknown to the server: %r' % unknown[:5])
        got = stored_streams(filled)
        differ = [i for i in content.manifest(0) if got.get(i) is None or
                  (got[i]['trailer'] == 0 and got[i]['payload'] != stored[i]['payload'])]
        check(not differ, 'the filled archive holds Kv.dat\'s files: %r' % ['%#x' % i for i in differ[:10]])
        shots = sorted(glob.glob(os.path.join(tmp, 'fresh', 'captures', '*.png')))
        misses = [login_pixels.compare(path) for path in shots]
        check(any(not m for m in misses), 'the fresh client reaches the login screen (%d captures; last misses %r)'
              % (len(shots), misses[-1:] or None))
        if failures:
            print('\n'.join(log[-40:]))

if failures:
    print('%d failure(s)' % len(failures))
    sys.exit(1)
print('ok')
