"""The realm's content table and its assembly.

One row per archive file: its FileId, its BaseId, the writer job that makes
it (a writer of Tools/ and its arguments, runnable alone as
`python3 Tools/<Writer>.py ... OUT`), the name of the file in the job's
output (its stream 0), the start-up flag (the file belongs to the client's
start-up update, list 0 of Products/Kv/Text/ConstManifest.txt), and for
files of packed formats the further streams the client's unpacking writes
beside stream 0 and the download form when stream 0 is not what the file
server sends. Rows are grouped by
the track that owns the writer; each group says what on the client's road
loads its files. A track adds its rows here in the change that adds its
writer.

assemble(DIR, tools, cache) runs every job whose output is not cached yet
(in parallel; the cache is keyed by the writer's source, the input files it
declares and its arguments), then writes
  DIR/Kv.dat    the client's data archive: every row's file as the client
                stores it after a download (uncompressed; a packed file's
                stream 0 and the streams its unpacking writes), through one
                `kvarc add -l` batch, plus the dependency list;
  DIR/store/    the file server's store (store.json in content_fixture.py's
                form, content/, xfer/): every row's download form with its transfer
                (files up to RAW_LIMIT bytes, or that do not shrink, raw;
                the others made by kvcmp), the dependency list (FileId
                DEPLIST_ID) and "info", the server information the realm
                announces (the root FileId the client takes as current and
                the dependency list's FileId).
Both are written beside and renamed into place, so a failed assembly leaves
DIR as it was. Nothing in them depends on the time, the folder or the
machine: writers are seeded or draw without randomness, every list is
sorted, no path or time stamp is written.
"""

import concurrent.futures
import contextlib
import hashlib
import time
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
TOOLS = os.path.join(ROOT, 'Tools')
TEXT = os.path.join(ROOT, 'Products', 'Kv', 'Text')
for folder in (HERE, TOOLS):
    if folder not in sys.path:
        sys.path.insert(0, folder)

import SndWrite  # noqa: E402
import world  # noqa: E402
from tool_batch import BatchPool  # noqa: E402

# The dependency list's BaseId (FcDep.h) and the FileId it is published as.
DEPLIST_BASE = 4097
DEPLIST_ID = 4097
# The first FileId the dependency list may name (lower ids are the client's own files).
FIRST_DOWNLOAD_ID = 4096
# Transfers of files up to this size are the content itself (a transfer
# as long as its content is not coded); larger ones are compressed.
RAW_LIMIT = 16384
CACHE_VERSION = 1
# The interface's form file (FormPack.FORM_FILE_ID).
FORM_FILE_ID = 96337
# The glyph file of the score chart's time labels (characters 40-62).
SCORE_CHART_GLYPHS = 111770


class ContentError(Exception):
    pass


# ---- The client's own tables ----------------------------------------------------------------------------

def manifest(list_number, path=os.path.join(TEXT, 'ConstManifest.txt')):
    """The ids of a start-up/background manifest list, in order."""
    ids, current = [], None
    with open(path, encoding='utf-8') as f:
        for line in f:
            fields = line.split('#')[0].split()
            if not fields or fields[0] == 'table':
                continue
            if fields[0] != '+':
                current = int(fields[0])
                fields = fields[1:]
            else:
                fields = fields[1:]
            if current != list_number:
                continue
            for item in fields:
                lo, _, hi = item.partition('-')
                ids.extend(range(int(lo, 0), int(hi or lo, 0) + 1))
    return ids


def root_file_id(path=os.path.join(TEXT, 'ConstManifest.cpp')):
    """The root FileId the client takes as "the content is current"."""
    with open(path, encoding='utf-8') as f:
        return int(re.search(r'kRootFileId\s*=\s*(\d+)', f.read()).group(1))


def font_sizes(path=os.path.join(TEXT, 'ConstFont.txt')):
    """{font id: line height (size 2)} by the font table's rule."""
    rule = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            fields = line.split('#')[0].split()
            if fields and fields[0] in ('sets', 'steps', 'sizes', 'files'):
                rule[fields[0]] = fields[1:]
    steps = [float(s) for s in rule['steps']]
    size2 = [int(s.split('/')[1]) for s in rule['sizes']]
    out = {}
    for set_pos in range(len(rule['sets'])):
        for step, factor in enumerate(steps):
            for index, base in enumerate(size2):
                out[(set_pos * len(steps) + step) * len(size2) + index] = int(base * factor + 0.5)
    return out, int(rule['files'][0], 0)


def eula_territories(path=os.path.join(TEXT, 'ConstEula.txt')):
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = re.match(r'table eula (\d+)', line)
            if m:
                return int(m.group(1))
    raise ContentError('%s has no agreement table' % path)


# ---- Jobs and rows ---------------------------------------------------------------------------------------

class Job:
    """A writer run: Tools/<writer> with its arguments; OUT is added last.
    Arguments "{kvimg}" and "{kvcmp}" name the built tools. inputs: the
    files (relative to the repository) it reads besides its own source."""

    def __init__(self, writer, args, inputs=()):
        self.writer = writer
        self.args = list(args)
        self.inputs = sorted(inputs)

    def key(self, digests):
        """The cache key; digests caches the files' hashes for one assembly."""
        h = hashlib.sha256()
        h.update(b'v%d\0' % CACHE_VERSION)
        for name in [self.writer] + self.inputs:
            if name not in digests:
                with open(os.path.join(ROOT, name), 'rb') as f:
                    digests[name] = hashlib.sha256(f.read()).digest()
            h.update(name.encode() + b'\0' + digests[name])
        h.update(json.dumps(self.args).encode())
        return h.hexdigest()[:32]


class Row:
    """streams: {stream: name in the job's output} of the streams besides 0
    the client's unpacking writes (a map's 1, a model's 1, 2, 11, 12);
    download: the name of the form the file server sends when stream 0 is
    not that form (None: stream 0 is)."""

    def __init__(self, file_id, job, name=None, startup=False, base=None, streams=None, download=None):
        self.file = file_id
        self.base = file_id if base is None else base
        self.job = job
        self.name = name          # the file in the job's output folder; None: the output is the file
        self.startup = startup
        self.streams = dict(sorted((streams or {}).items()))
        self.download = download


def _texts():
    return ['Products/Kv/Text/%s' % n for n in sorted(os.listdir(TEXT)) if n.startswith('Const') and n.endswith('.txt')]


def rows(plain=False):
    """The content table (plain: the map without its town, which the
    benchmark sets beside it)."""
    listed = set(manifest(0))
    table = []

    def add(file_id, job, name=None, **forms):
        table.append(Row(file_id, job, name, file_id in listed, **forms))

    # -- Track E (the realm): the client's own files --------------------------------------------------
    # File 3, the local preferences: the preference store reads it at start
    # (PrefInitialize). LastDevice 1 is the Host adapter profile's device, so
    # a fresh home is not asked about an unknown graphics vendor.
    add(3, Job('Tools/TextFileWrite.py', ['profile', '[prefs]', 'LastDevice=1', 'Windowed=1', 'Language=0',
                                          'WindowSizeX=1024', 'WindowSizeY=768', 'ScreenSizeX=1024',
                                          'ScreenSizeY=768']))
    # File 10, the message of the day: the chat filter reads its word list
    # when the first chat line is shown; the login service may replace it.
    add(10, Job('Tools/TextFileWrite.py', ['profile', '[Motd]', 'Text=Welcome to the local realm.',
                                           '[ChatFilter]', 'grumblewort=1']))

    # -- Sound: the profiles and the login screen's music --------------------------------------------------
    # The client's start-up loads the category profile (175192) and the
    # reverb presets (175191) when it starts sound, right after the start-up
    # update; the pre-game scene behind the login screen plays 96693 when it
    # is created. An archive open fetches nothing, so all three are in list 0.
    add(175192, Job('Tools/SndWrite.py', ['categories'], ['Tools/TextFileWrite.py']))
    add(175191, Job('Tools/SndWrite.py', ['reverb'], ['Tools/TextFileWrite.py']))
    add(96693, Job('Tools/SndWrite.py', ['music'], ['Tools/TextFileWrite.py']))
    # The interface's sound effects (SndWrite.EFFECTS): the character
    # screens' buttons and cards and the game view's leave play them, and
    # the sound layer loads each the first time it is played.
    for name, (file_id, _, _) in sorted(SndWrite.EFFECTS.items()):
        add(file_id, Job('Tools/SndWrite.py', ['effect', name], ['Tools/TextFileWrite.py']))

    # -- Track F (front end): strings, forms and art through UiPack ---------------------------------------
    # The string blocks of every language with blocks (the text cache, at
    # start-up), the form file (the interface's creation) and the art.
    ui = Job('Tools/UiPack.py', ['--kvimg', '{kvimg}', '--out'],
             ['Tools/StrPack.py', 'Tools/FormPack.py', 'Tools/UiArtGen.py', 'Tools/WorldMapArt.py',
              'Tools/UiContent/strings.csv', 'Tools/UiContent/forms.json', 'Tools/UiContent/art.json',
              'Tools/UiContent/worldmap.json', 'Net/Msg/Tests/msg_conn_server.py',
              'Products/Kv/Text/ConstTablesGen.py'] + _texts())
    for file_id in ui_file_ids():
        add(file_id, ui, '%08x' % file_id)
    # The world map's pictures (track Y): the world map panel, the mission
    # map and the compass load the tiles, map images and fog ramp on demand.
    for file_id in world_map_ids():
        add(file_id, ui, '%08x' % file_id)
    # The agreements, one text per territory and variant: the agreement
    # dialog of the login road shows the one of the account's territory.
    territories = eula_territories()
    agreements = set()
    for t in range(territories):
        for v in range(11):
            file_id = 0x00230000 + 16 * t + v
            agreements.add(file_id)
            add(file_id, Job('Tools/TextFileWrite.py',
                             ['text', 'Agreement of the local realm (territory %d, variant %d).' % (t, v), '',
                              'This realm runs on this machine only. Play fair.']))

    # -- Track Y (fonts): the glyph files of every font and range ---------------------------------------
    # The interface's fonts load a range's file when a character of it is
    # first drawn (the login screen's labels at start).
    sizes, first = font_sizes()
    for font, size in sorted(sizes.items()):
        job = Job('Tools/FntGen.py', ['ranges', '--size', str(size)], ['Products/Kv/Text/ConstFont.txt'])
        for r in range(13):
            add(first + 16 * font + r, job, 'range%02d' % r)
    # The score chart's labels: characters 40-62 at the chart font's 7 units.
    add(SCORE_CHART_GLYPHS, Job('Tools/FntGen.py', ['range', '--size', '7', '--first', '40', '--end', '63']), 'glyphs')

    # -- Track W (the world map) and R (its terrain): the realm's map ------------------------------------
    # The game server names the map file in message 391 when a character
    # enters; the map's loading reads stream 1, the unpacked form (with the
    # terrain's heights), and unpacks the stored form of stream 0 into it
    # when stream 1 is missing or damaged. A download carries the stored form.
    # Its props' and ground cover's models (and their hulls, which the
    # unpacked form's collision data are made from) are world_models.py's.
    add(world.MAP['file'], Job('Tools/MapWorld.py', ['realm'] + (['--plain'] if plain else []),
                               ['Tools/MapWrite.py', 'Tools/MsChunk.py', 'Tools/PathChunk.py',
                                'Tools/TerrainChunk.py', 'Tools/PropsChunk.py', 'Tools/ZonesChunk.py',
                                'Tools/MdlWrite.py', 'Tools/MdlPack.py', 'Tools/CpsWrite.py', 'Tools/kvarc_list.py',
                                'Tools/Realm/world.py', 'Tools/Realm/world_models.py', 'Tools/Realm/summary.py']),
        'stored', streams={1: 'unpacked'})
    # The map's sky: its Environment chunk names the sky texture as the
    # dome's textures (its dependency list), which the environment's loading
    # reads when the map is entered; a 4 x 4 texture of the palette's sky.
    r, g, b = world.PALETTE['env']['sky']
    add(world.SKY_TEXTURE, Job('Tools/UiArtGen.py', ['--kvimg', '{kvimg}', '--art',
                                                      json.dumps({'1': {'size': [4, 4], 'kind': 'solid',
                                                                        'colour': '#%02x%02x%02xff' % (r, g, b)}}),
                                                      '--out'], ['Tools/Realm/world.py']),
        '1.dds')

    # The map's ambient sounds (world.AMBIENT_SOUNDS): the Sound chunk's
    # dependency list names them; the map's sound sources play them near
    # the listener once the map is entered.
    for name, file_id in world.AMBIENT_SOUNDS:
        add(file_id, Job('Tools/SndWrite.py', ['ambient', name], ['Tools/TextFileWrite.py']))
    # The people's footfall (world.FOOTSTEP_SOUND): the skeleton's event
    # sounds name it; the own character's steps play it.
    add(world.FOOTSTEP_SOUND[1], Job('Tools/SndWrite.py', ['step', world.FOOTSTEP_SOUND[0]],
                                     ['Tools/TextFileWrite.py']))

    # The terrain's texture layers: the Terrain chunk's dependency list names
    # them in layer order; the terrain loads each when the map is loaded
    # (and writes its bloated form back to the archive).
    for layer, file_id in world.TERRAIN_LAYERS:
        add(file_id, Job('Tools/TerrainTexture.py', ['solid'] + [str(v) for v in world.PALETTE['terrain'][layer]],
                         ['Tools/Realm/world.py']))

    # -- Models (composites): the composite data file and the characters' models --------------------------
    # The client's start-up loads file 13290 (CompositeDataLoad) right after
    # the start-up update; the composites of the characters (the selection's
    # and the creation's previews, the avatars in the map) load the skeleton
    # and body models it names, and the body's texture. Every race,
    # profession and sex is the same model (world.COMPOSITE), the wanderer's
    # profession in another texture. A model's
    # stream 0 is its packed form (the download), its further streams what
    # the unpacking writes beside it.
    models = Job('Tools/Realm/world_models.py', ['--kvimg', '{kvimg}'],
                 ['Tools/CpsWrite.py', 'Tools/MdlWrite.py', 'Tools/MdlPack.py', 'Tools/kvarc_list.py',
                  'Tools/UiArtGen.py', 'Tools/tool_batch.py', 'Tools/MapWorld.py', 'Tools/MapWrite.py',
                  'Tools/MsChunk.py', 'Tools/TerrainChunk.py', 'Tools/AmetWrite.py', 'Tools/Realm/world.py',
                  'Engine/Agent/AvSoundWeaponKeys.inc'])
    add(13290, models, 'composite')
    # The sky's clouds (the dome's texture 1) and the pond's surface, named
    # by the Environment chunk's dependency list after the sky texture.
    add(world.CLOUD_TEXTURE, models, 'clouds.dds')
    add(world.WATER_TEXTURE, models, 'water.dds')
    # The interface's model effect definitions (world.MODEL_EFFECTS): the
    # interface loads them at its start, before any model is made; an empty
    # set.
    add(world.MODEL_EFFECTS, models, 'effects')
    # The pre-game scene (world.SCENE): the pre-game frame makes its nine
    # models when it is created (behind the login screen and the character
    # selection); each in a 4 x 4 texture of its palette colour.
    scene_textures = {}
    for part, (file_id, texture, colour) in sorted(world.SCENE.items()):
        add(file_id, models, 'scene_%s.0' % part, streams={2: 'scene_%s.2' % part})
        scene_textures[texture] = world.PALETTE['scene'][colour]
    for name in ('skeleton', 'body', 'wanderer_body', 'busy_body'):
        add(world.COMPOSITE[name], models, '%s.0' % name, streams={2: '%s.2' % name})
    # The items' models (world.ITEM_MODELS), named by the item messages
    # (343): the inventory's slots draw an item's icon from its model's
    # user-interface picture (stream 1), in the palette's icon colour.
    # The composites' reflection cube (world.COMPOSITE_CUBE): the map's
    # environment names no cube maps, so a composite loads this file when it
    # is made; the sky's colour on every face.
    add(world.COMPOSITE_CUBE, Job('Tools/CubeTexture.py', ['solid'] + [str(v) for v in world.PALETTE['env']['sky']] +
                                  [str(world.COMPOSITE_CUBE_SIDE)], ['Tools/TerrainTexture.py', 'Tools/Realm/world.py']))
    # The items that show no icon of their own (the bags' items, the
    # creation preview's equipment) name world.PLAIN_ITEM_MODEL.
    for name, file_id in sorted(world.ITEM_MODELS.items()) + [('plain', world.PLAIN_ITEM_MODEL)]:
        add(file_id, models, 'item_%s.0' % name, streams={1: 'item_%s.1' % name, 2: 'item_%s.2' % name})
    # The own character's equipment (world.EQUIPMENT): the game server names
    # each piece's model in its item message (343) and the equipment message
    # (98) puts the items on the character; its composite loads the models
    # and links them at the skeleton's link points, each in a texture of its
    # palette colour.
    for e in world.EQUIPMENT:
        add(e['model'], models, 'equip_%s.0' % e['piece'], streams={2: 'equip_%s.2' % e['piece']})
    equipment_textures = [(e['texture'], world.PALETTE['equipment'][e['piece']]) for e in world.EQUIPMENT]
    # The map's props and ground cover (world.PROP_MODELS, world.COVER_MODEL):
    # the map's props chunk and zones chunk name them in their dependency
    # lists; the map's loading creates the props (which load their models and
    # the models their textures) and reads the cover model's hull stream when
    # it places the cover. A prop's model has its hull (stream 11), the
    # cover's tuft none. Each texture a 4 x 4 one of the palette's prop
    # colour, the tuft's of the grass colour.
    textures = [(world.COVER_MODEL[1], world.PALETTE['terrain']['grass'])] + sorted(scene_textures.items()) + \
        equipment_textures
    for name, (file_id, _) in sorted(world.PROP_MODELS.items()):
        add(file_id, models, 'prop_%s.0' % name, streams={2: 'prop_%s.2' % name, 11: 'prop_%s.11' % name})
    textures += [(texture, world.PALETTE['prop'][name]) for name, texture in sorted(world.PROP_TEXTURES.items())]
    add(world.COVER_MODEL[0], models, 'cover.0', streams={2: 'cover.2'})
    # The click walk's goal marker (world.WALK_MARKER): the agents' drawing
    # makes it when a click sends the character walking.
    add(world.WALK_MARKER[0], models, 'walk_marker.0', streams={2: 'walk_marker.2'})
    textures.append((world.WALK_MARKER[1], world.PALETTE['walk']))
    # The footfalls' dust (world.FOOT_DUST): the own character's footfall
    # makes the ground surface's footstep effect model, one file for all.
    for file_id in world.FOOT_DUST[0]:
        add(file_id, models, 'foot_dust.0', streams={2: 'foot_dust.2'})
    textures.append((world.FOOT_DUST[1], world.PALETTE['dust']))
    # The people's skin, every body piece's first texture.
    textures.append((world.SKIN_TEXTURE, world.PALETTE['skin']))
    # The books (world.BOOKS) the game server shows when the player uses
    # one: the cover layout's book model (its 3-D model control loads it
    # when the cover opens) in its texture; the page pictures that are
    # model files' interface pictures (stream 1, loaded when a page or the
    # page list's slot shows them); the flat page and cover pictures, one
    # writer run for all.
    add(world.BOOK_COVER_MODEL[0], models, 'book_cover.0', streams={2: 'book_cover.2'})
    textures.append((world.BOOK_COVER_MODEL[1], world.PALETTE['book']['cover']))
    for file_id in sorted(world.BOOK_PAGE_MODELS):
        add(file_id, models, 'book_page_%d.0' % file_id,
            streams={1: 'book_page_%d.1' % file_id, 2: 'book_page_%d.2' % file_id})
    pictures = Job('Tools/UiArtGen.py', ['--kvimg', '{kvimg}', '--art',
                                         json.dumps({str(k): {'size': [16, 16], 'kind': 'solid',
                                                              'colour': '#%02x%02x%02xff' % world.PALETTE['book']['picture']}
                                                     for k in sorted(world.BOOK_PICTURES)}),
                                         '--out'], ['Tools/Realm/world.py'])
    for file_id in sorted(world.BOOK_PICTURES):
        add(file_id, pictures, '%d.dds' % file_id)
    for file_id, (r, g, b) in sorted(textures):
        add(file_id, Job('Tools/UiArtGen.py', ['--kvimg', '{kvimg}', '--art',
                                               json.dumps({'1': {'size': [4, 4], 'kind': 'solid',
                                                                 'colour': '#%02x%02x%02xff' % (r, g, b)}}),
                                               '--out'], ['Tools/Realm/world.py']),
            '1.dds')
    # The bodies' textures: the own character's colour, the player colour
    # the wanderer's profession wears (the world's other player) and the
    # busy colour of the busy town's walkers.
    bodies = [(world.COMPOSITE[texture], colour)
              for texture, colour in (('texture', 'own'), ('wanderer_texture', 'player'), ('busy_texture', 'busy'))]
    # The NPCs' models (world.NPC_MODELS), which their definitions (74) name:
    # skeleton and body in one file, in a texture of the NPC's palette colour.
    for name, (file_id, texture) in sorted(world.NPC_MODELS.items()):
        add(file_id, models, 'npc_%s.0' % name, streams={2: 'npc_%s.2' % name})
        bodies.append((texture, name))
    for texture, colour in bodies:
        r, g, b = world.PALETTE['model'][colour]
        add(texture, Job('Tools/UiArtGen.py', ['--kvimg', '{kvimg}', '--art',
                                               json.dumps({'1': {'size': [4, 4], 'kind': 'solid',
                                                                 'colour': '#%02x%02x%02xff' % (r, g, b)}}),
                                               '--out'], ['Tools/Realm/world.py']),
            '1.dds')

    # -- Agents: the textures the agents' drawing loads by the engine's ids --------------------------------
    # The blob shadows, selection rings, health bars and footprints of the
    # map's agents (world.AGENT_TEXTURES), loaded when the map's agents are
    # first drawn or chosen; one writer run draws them all.
    agents = Job('Tools/UiArtGen.py', ['--kvimg', '{kvimg}', '--art',
                                       json.dumps({str(k): v for k, v in sorted(world.AGENT_TEXTURES.items())}),
                                       '--out'], ['Tools/Realm/world.py'])
    for file_id in sorted(world.AGENT_TEXTURES):
        add(file_id, agents, '%d.dds' % file_id)

    # -- Unclaimed ids of the start-up list --------------------------------------------------------------
    # Every id of list 0 that no writer above fills (the glyph slots past the
    # 13 ranges, interface files no track has claimed yet) is a 4 x 4 texture
    # in the palette's "unclaimed" colour, so the start-up update finds every
    # file it asks for and a picture drawn from one shows plainly.
    r, g, b = world.PALETTE['ui']['unclaimed']
    unclaimed = Job('Tools/UiArtGen.py', ['--kvimg', '{kvimg}', '--art',
                                          json.dumps({'1': {'size': [4, 4], 'kind': 'solid',
                                                            'colour': '#%02x%02x%02xff' % (r, g, b)}}),
                                          '--out'], ['Tools/Realm/world.py'])
    claimed = {row.file for row in table}
    for file_id in sorted(listed - claimed):
        add(file_id, unclaimed, '1.dds')
    return table


def ui_file_ids():
    """The ids UiPack --out writes for the interface: the string blocks (the
    0x0021xxxx ids of list 0), the form file and the art."""
    with open(os.path.join(TOOLS, 'UiContent', 'art.json'), encoding='utf-8') as f:
        art = [int(k) for k in json.load(f)]
    blocks = [i for i in manifest(0) if i >> 16 == 0x21]
    return sorted(blocks + [FORM_FILE_ID] + art)


def world_map_ids():
    """The world map's pictures UiPack --out writes besides (worldmap.json's
    selection: the tiles of the realm's world, its missions' map images and
    the fog ramp), which the world map, the mission map and the compass load
    when they open; not start-up files."""
    import WorldMapArt
    return sorted(WorldMapArt.select(WorldMapArt.load_selection(WorldMapArt.DEFAULT_SELECT)))


# ---- Assembly --------------------------------------------------------------------------------------------

def find_tools(tools=None):
    """{name: path} of kvarc, kvimg and kvcmp: in the folder given, else the
    first build folder holding all three."""
    candidates = [tools] if tools else [os.path.join(ROOT, 'build', b, 'Tools') for b in ('release', 'test')]
    for folder in candidates:
        paths = {n: os.path.abspath(os.path.join(folder, n)) for n in ('kvarc', 'kvimg', 'kvcmp')}
        if all(os.access(p, os.X_OK) for p in paths.values()):
            return paths
    raise ContentError('no folder of built tools (kvarc, kvimg, kvcmp) among %s' % ', '.join(candidates))


def run_job(job, key, cache, tools, log):
    done = os.path.join(cache, key)
    if os.path.isdir(done):
        return done, False
    work = '%s.tmp%d' % (done, os.getpid())
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    args = [a.format(**tools) if a in ('{kvimg}', '{kvcmp}', '{kvarc}') else a for a in job.args]
    command = [sys.executable, os.path.join(ROOT, job.writer)] + args + [os.path.join(work, 'out')]
    result = subprocess.run(command, capture_output=True, text=True, cwd=work)
    if result.returncode != 0:
        shutil.rmtree(work, ignore_errors=True)
        raise ContentError('%s %s failed (exit %d): %s' % (job.writer, ' '.join(job.args), result.returncode,
                                                           result.stderr.strip()[-800:]))
    try:
        os.rename(work, done)
    except OSError:          # another assembly filled it first
        shutil.rmtree(work, ignore_errors=True)
    log('wrote %s %s' % (job.writer, key))
    return done, True


def row_path(row, outputs, name=None):
    """The path of a row's stream 0 in its job's output, or of the output
    named name."""
    out = os.path.join(outputs[id(row.job)], 'out')
    name = name or row.name
    return os.path.join(out, name) if name else out


def row_files(row):
    """[(stream, name in the job's output)] of a row's archive streams."""
    return [(0, row.name)] + list(row.streams.items())


def dependency_list(file_ids):
    words = [0]
    for file_id in file_ids:
        words += [file_id, file_id, 0]
    return struct.pack('<%dI' % len(words), *words)


def crc(file_id, content):
    return zlib.crc32(struct.pack('<I', file_id), zlib.crc32(content))


def transfer_path(content, cache):
    return os.path.join(cache, 'xfer', hashlib.sha256(content).hexdigest() + '.cmp')


def transfer(content, cache, kvcmp):
    """The transfer of a content (cached by its hash); None: raw. kvcmp: a
    BatchPool of the compressor (one sanitized tool start costs more than
    compressing a file, and the store has about a hundred to compress)."""
    if len(content) <= RAW_LIMIT:
        return None
    path = transfer_path(content, cache)
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        source = path + '.in%d' % os.getpid()
        with open(source, 'wb') as f:
            f.write(content)
        code, _, err = kvcmp.run('compress', source, path + '.tmp%d' % os.getpid())
        os.remove(source)
        if code != 0:
            raise ContentError('kvcmp failed: %s' % err.strip())
        os.replace(path + '.tmp%d' % os.getpid(), path)
    with open(path, 'rb') as f:
        data = f.read()
    return data if len(data) < len(content) else None


def assemble(directory, tools=None, cache=None, log=lambda line: None, plain=False):
    """Writes DIR/Kv.dat and DIR/store; returns the rows and whether a job
    ran (plain: the map without its town)."""
    tools = find_tools(tools)
    directory = os.path.abspath(directory)
    cache = os.path.abspath(cache or os.path.join(directory, 'cache'))
    os.makedirs(cache, exist_ok=True)
    table = rows(plain)
    ids = [row.file for row in table]
    if len(set(ids)) != len(ids):
        raise ContentError('a FileId has two rows')
    missing = sorted(set(manifest(0)) - set(ids))
    if missing:
        raise ContentError('list 0 ids without a row: %s' % ', '.join('%#x' % i for i in missing[:10]))

    # One run per distinct job (rows of equal writers and arguments share it).
    keys, first_row, digests = {}, {}, {}
    for row in table:
        if id(row.job) not in keys:
            keys[id(row.job)] = row.job.key(digests)
        first_row.setdefault(keys[id(row.job)], row)

    # The assembly of DIR is current when its table and every job are the same.
    stamp = os.path.join(directory, 'content.key')
    fingerprint = hashlib.sha256(json.dumps(
        [[r.file, r.base, keys[id(r.job)], r.name, r.startup, sorted(r.streams.items()), r.download]
         for r in table]).encode()).hexdigest()
    if all(os.path.isdir(os.path.join(cache, k)) for k in first_row) and current(directory, stamp, fingerprint):
        log('content is current')
        return table, False
    done, ran = {}, False
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = {key: pool.submit(run_job, row.job, key, cache, tools, log) for key, row in first_row.items()}
        for key, future in futures.items():
            try:
                done[key], wrote = future.result()
            except ContentError as e:
                raise ContentError('row %#x: %s' % (first_row[key].file, e))
            ran = ran or wrote
    outputs = {job_id: done[key] for job_id, key in keys.items()}

    # Every stream and download form must be written; the store serves the download forms.
    contents = {}
    for row in sorted(table, key=lambda r: r.file):
        for name in [n for _, n in row_files(row)] + ([row.download] if row.download else []):
            path = row_path(row, outputs, name)
            try:
                with open(path, 'rb') as f:
                    data = f.read()
            except OSError:
                data = b''
            if not data:
                raise ContentError('row %#x: %s wrote nothing as %s' % (row.file, row.job.writer, name or 'OUT'))
            if name == (row.download or row.name):
                contents[row.file] = data
    downloads = sorted(i for i in contents if i >= FIRST_DOWNLOAD_ID)
    contents[DEPLIST_ID] = dependency_list(downloads)

    if os.path.exists(stamp):
        os.remove(stamp)
    started = time.monotonic()
    write_archive(directory, table, outputs, contents[DEPLIST_ID], tools)
    log('archive %.1f s' % (time.monotonic() - started))
    started = time.monotonic()
    write_store(directory, contents, cache, tools)
    log('store %.1f s' % (time.monotonic() - started))
    with open(stamp, 'w') as f:
        f.write(fingerprint + '\n')
    return table, ran


def current(directory, stamp, fingerprint):
    try:
        with open(stamp) as f:
            same = f.read().strip() == fingerprint
    except OSError:
        return False
    return same and os.path.exists(os.path.join(directory, 'Kv.dat')) and \
        os.path.exists(os.path.join(directory, 'store', 'store.json'))


def write_archive(directory, table, outputs, deplist, tools):
    target = os.path.join(directory, 'Kv.dat')
    work = target + '.new'
    listing = target + '.list'
    deplist_path = target + '.deplist'
    try:
        with open(deplist_path, 'wb') as f:
            f.write(deplist)
        entries = sorted([(row.file, stream, row_path(row, outputs, name)) for row in table
                          for stream, name in row_files(row)] + [(DEPLIST_ID, 0, deplist_path)])
        # Raw: the client stores a downloaded file uncompressed.
        lines = ['%#x stream %d raw %s' % entry for entry in entries]
        with open(listing, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        if os.path.exists(work):
            os.remove(work)
        for command in ([tools['kvarc'], 'create', work], [tools['kvarc'], 'add', '-l', listing, work]):
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                raise ContentError('%s failed: %s' % (' '.join(command[:3]), result.stderr.strip()))
        os.replace(work, target)
    finally:
        for path in (work, listing, deplist_path):
            if os.path.exists(path):
                os.remove(path)


def write_store(directory, contents, cache, tools):
    target = os.path.join(directory, 'store')
    work = target + '.new'
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, 'content'))
    os.makedirs(os.path.join(work, 'xfer'))
    # One transfer per distinct content (the fonts of equal size share theirs).
    distinct = {hashlib.sha256(data).digest(): data for data in contents.values()}
    # Compressor processes only for transfers the cache lacks.
    missing = sum(1 for data in distinct.values()
                  if len(data) > RAW_LIMIT and not os.path.exists(transfer_path(data, cache)))
    workers = max(1, min(4, os.cpu_count() or 2, missing))
    with (BatchPool(tools['kvcmp'], workers) if missing else contextlib.nullcontext()) as kvcmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        made = dict(zip(distinct, pool.map(lambda data: transfer(data, cache, kvcmp), distinct.values())))
    transfers = {file_id: made[hashlib.sha256(data).digest()] for file_id, data in contents.items()}
    files = {}
    for file_id in sorted(contents):
        data = contents[file_id]
        name = 'content/%08x.bin' % file_id
        with open(os.path.join(work, name), 'wb') as f:
            f.write(data)
        full = name
        if transfers[file_id] is not None:
            full = 'xfer/%08x.cmp' % file_id
            with open(os.path.join(work, full), 'wb') as f:
                f.write(transfers[file_id])
        files['%#x' % file_id] = {'base': DEPLIST_BASE if file_id == DEPLIST_ID else file_id, 'content': name,
                                  'full': full, 'deltas': {}, 'size': len(data), 'crc': crc(file_id, data)}
    index = {'files': files, 'info': {'root': root_file_id(), 'deplist': DEPLIST_ID}}
    with open(os.path.join(work, 'store.json'), 'w') as f:
        json.dump(index, f, indent=1, sort_keys=True)
        f.write('\n')
    old = target + '.old'
    shutil.rmtree(old, ignore_errors=True)
    if os.path.exists(target):
        os.rename(target, old)
    os.rename(work, target)
    shutil.rmtree(old, ignore_errors=True)
