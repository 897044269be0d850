"""The local test realm's world: accounts, the map, its agents, the items
and the chat lines the realm's servers play, and the palette the realm's
content draws with. realm.py serves it; the content writers read the same
description, so what the client shows and what the servers say agree.

Everything here is plain data plus a few geometric helpers (the walkable
area's point test and the route walker) that the servers and the tests
share.
"""

import math

import summary

# The network domain the client builds its server names in, and the server
# names the host table maps (with and without the final dot).
DOMAIN = 'veyranth.net'
AUTH_NAMES = ['Auth1', 'Auth2']
FILE_NAMES = ['File%d' % n for n in range(1, 13)]
# Every server listens on the client's default port.
PORT = 6112

# The result a login request completes with for an unknown account or a
# wrong password, and for a character request the account cannot serve.
REFUSED = 6
# The result a creation request gets for a taken name (message 381).
NAME_TAKEN = 2
# The territory the login reports and the connection value of a travel answer.
TERRITORY = 2
TRAVEL_VALUE = 55
# The version of the territory's licence agreement
# (Products/Kv/Text/ConstEula.txt). The login data carry the version an
# account accepted: another one makes the client ask before the character
# selection, and its answer (message 38) is what the account accepted.
AGREEMENT = 23

# The map's id in the mission table (the map itself is described below).
MAP_ID = 5

# Accounts: name, password, the agreement version accepted (the demo account
# logs in at once headless; the test account is asked), character slots and characters. A character's
# id is 16 bytes; its summary (summary.py's record) is what message 7 carries.
ACCOUNTS = [
    {
        'name': 'demo@realm.test',
        'password': 'demo words',
        'id': bytes(range(0xa0, 0xb0)),
        'agreed': AGREEMENT,
        'slots': 2,
        'characters': [
            {'name': 'Aria Demo', 'id': bytes([0xc1] * 16),
             'summary': summary.write(summary.appearance(1), MAP_ID, level=2), 'profession': 1},
        ],
    },
    {
        'name': 'test@realm.test',
        'password': 'test words',
        'id': bytes(range(0xb0, 0xc0)),
        'agreed': 0,
        'slots': 2,
        'characters': [
            {'name': 'Tess Runner', 'id': bytes([0xc2] * 16),
             'summary': summary.write(summary.appearance(2), MAP_ID, level=3), 'profession': 2},
        ],
    },
]

# The map: its id in the mission table (a town there: map type 0), the map
# file's id (the mission table's rule: 0x00260000 + the map id), the
# rectangle every position lies in (the terrain's: 64 x 64 samples 96 units
# apart), the spawn point and facing (heading byte: 0-255 is one turn), and
# the walkable area as polygons (an L shape: the north-east quarter is a
# pond nobody walks in).
TERRAIN_SAMPLES = 64
MAP = {
    'id': MAP_ID,
    'file': 0x00260000 + MAP_ID,
    'instance_type': 0,
    'rect': (-3072.0, -3072.0, 3072.0, 3072.0),
    'spawn': (-500.0, -500.0),
    'plane': 0,
    'heading': 64,
    'walkable': [
        [(-1800.0, -1800.0), (1800.0, -1800.0), (1800.0, 0.0), (-1800.0, 0.0)],
        [(-1800.0, 0.0), (0.0, 0.0), (0.0, 1800.0), (-1800.0, 1800.0)],
    ],
    # Props: a model name (PROP_MODELS), a position and a facing (heading
    # byte). The town stands around the walkable area, never in it: houses
    # west and north of it, the fence along the pond quarter's west edge,
    # the well, trees and a house around the pond (the north-east quarter,
    # which nobody walks in), so the view from the spawn (north) shows them
    # and no walk meets one. The crate stands south, behind the spawn.
    'props': [
        {'model': 'house', 'at': (-2150.0, 700.0), 'facing': 64},
        {'model': 'house', 'at': (-1000.0, 2150.0), 'facing': 0},
        {'model': 'house', 'at': (450.0, 1650.0), 'facing': 0},
        {'model': 'fence', 'at': (60.0, 900.0), 'facing': 0},
        {'model': 'well', 'at': (300.0, 250.0), 'facing': 0},
        {'model': 'tree', 'at': (1550.0, 350.0), 'facing': 0},
        {'model': 'tree', 'at': (1600.0, 1500.0), 'facing': 0},
        {'model': 'tree', 'at': (-2100.0, 1600.0), 'facing': 0},
        {'model': 'tree', 'at': (-250.0, 2150.0), 'facing': 0},
        {'model': 'crate', 'at': (-1000.0, -2400.0), 'facing': 64},
    ],
    # The pond: the terrain sinks under a disc of the north-east quarter and
    # the map's water fills it (its plane POND_LEVEL below the ground).
    'pond': {'at': (950.0, 900.0), 'radius': 650.0},
    # The ground cover: one zone (a square: centre, half side) of grass
    # tufts, south-east of the walkable area and behind the spawn's view.
    'cover': {'at': (1500.0, -2450.0), 'half': 400.0},
}

# The props' models (Tools/Realm/world_models.py): each made of boxes
# (PROP_SHAPES: centre and half sizes in model units, the origin on the
# ground, z down) in the textures of its parts' palette colours, with a box
# hull (PROP_HULLS: half sizes about the ground's centre); the ground
# cover's tuft, a small box without a hull in the grass colour. Files of the
# realm's own, named by the map's dependency lists: model name: (model
# file, the texture of its first part).
PROP_TEXTURES = {'well': 0x00300007, 'crate': 0x00300008, 'tree': 0x00300009, 'wall': 0x00300013,
                 'roof': 0x00300014, 'trunk': 0x00300015, 'fence': 0x00300016}
PROP_SHAPES = {
    'crate': [('crate', (0.0, 0.0, -60.0), (60.0, 60.0, 60.0))],
    'house': [('wall', (0.0, 0.0, -140.0), (220.0, 180.0, 140.0)),
              ('roof', (0.0, 0.0, -305.0), (240.0, 200.0, 25.0)),
              ('roof', (0.0, 0.0, -350.0), (170.0, 200.0, 20.0)),
              ('roof', (0.0, 0.0, -385.0), (90.0, 200.0, 15.0))],
    'tree': [('trunk', (0.0, 0.0, -100.0), (18.0, 18.0, 100.0)),
             ('tree', (0.0, 0.0, -260.0), (110.0, 110.0, 80.0)),
             ('tree', (0.0, 0.0, -370.0), (70.0, 70.0, 40.0))],
    'fence': [('fence', (0.0, 0.0, -65.0), (5.0, 800.0, 6.0)), ('fence', (0.0, 0.0, -35.0), (5.0, 800.0, 6.0))] +
             [('fence', (0.0, y, -40.0), (10.0, 10.0, 40.0)) for y in (-800.0, -600.0, -400.0, -200.0, 0.0, 200.0,
                                                                      400.0, 600.0, 800.0)],
    'well': [('well', (0.0, 0.0, -35.0), (70.0, 70.0, 35.0)),
             ('trunk', (-60.0, 0.0, -110.0), (6.0, 6.0, 40.0)), ('trunk', (60.0, 0.0, -110.0), (6.0, 6.0, 40.0)),
             ('roof', (0.0, 0.0, -160.0), (90.0, 60.0, 10.0))],
}
PROP_HULLS = {'crate': (60.0, 60.0, 60.0), 'house': (220.0, 180.0, 200.0), 'tree': (30.0, 30.0, 200.0),
              'fence': (12.0, 800.0, 50.0), 'well': (70.0, 70.0, 90.0)}
PROP_MODELS = {'well': (0x00330001, PROP_TEXTURES['well']), 'crate': (0x00330002, PROP_TEXTURES['crate']),
               'tree': (0x00330003, PROP_TEXTURES['trunk']), 'house': (0x00330004, PROP_TEXTURES['wall']),
               'fence': (0x00330005, PROP_TEXTURES['fence'])}
PROP_HALF = 120.0
PROP_KEY_BASE = 100
COVER_MODEL = (0x00330010, 0x0030000A)
COVER_HALF = 12.0

# The NPCs' models (Tools/Realm/world_models.py): the characters' skeleton
# and body in one file, worn in a texture of the palette's colour of the
# NPC's model; an NPC's definition (message 74) names the file. Files of the
# realm's own: model name: (model file, texture file).
NPC_MODELS = {'merchant': (0x00330020, 0x0030000B), 'guard': (0x00330021, 0x0030000C)}

# The own player's number in the game and the own character's agent id;
# the allegiance every friendly agent has (message 230 reports it).
OWN_PLAYER = 1
OWN_AGENT = 10
ALLEGIANCE = 1
# The own character's walking speed (units a second) and its radius.
WALK_SPEED = 288.0
RADIUS = 20.0

# The profession of the world's other player (its name report, 77, carries
# it in its appearance word): the composite dresses it in the wanderer's
# body, drawn in the palette's player colour; no account's character and
# no profession of the creation has it.
WANDERER_PROFESSION = 4

# Agents besides the own character: NPCs (with their definition number,
# the name of message 74 of at most 7 characters) and players (with their
# player number), each with a route it walks in a loop at its speed (one
# point: it stands).
AGENTS = [
    {'agent': 20, 'kind': 'npc', 'npc': 0, 'name': 'Mira', 'model': 'merchant', 'speed': 0.0,
     'route': [(-640.0, 560.0)]},
    {'agent': 21, 'kind': 'npc', 'npc': 1, 'name': 'Tobin', 'model': 'guard', 'speed': 200.0,
     'route': [(-1500.0, -1500.0), (1500.0, -1500.0), (1500.0, -200.0), (-1500.0, -200.0)]},
    {'agent': 30, 'kind': 'player', 'player': 2, 'name': 'Wren Walker', 'model': 'player', 'speed': 288.0,
     'profession': WANDERER_PROFESSION,
     'route': [(-1600.0, 200.0), (-200.0, 200.0), (-200.0, 1600.0), (-1600.0, 1600.0)]},
]
# Agent ids and player numbers of the walkers --busy adds start here: other
# players, named (77) in the busy profession, whose body wears the palette's
# busy colour. Their numbers lie past every number the busy stream speaks
# with or puts in the party (1-399), so its chat lines stay without a name.
BUSY_AGENT_FIRST = 2000
BUSY_PLAYER_FIRST = 1000
BUSY_PROFESSION = 5

# The inventory: its key, its bags (bag id: type, number, slots) and the
# items in them (item id, quantity, name string id, bag, slot). The names
# are string ids of the realm's own (99101 and up, which no screen of the
# client names), worded in Tools/UiContent/strings.csv.
INVENTORY = 1
BAGS = {10: (1, 0, 20), 11: (1, 1, 5)}
# Each bag is itself an item (item type 3), carried as the bag's item: a bag
# without one is not shown by the inventory window. Bag id: (item id, name
# string id).
BAG_ITEMS = {10: (90, 99104), 11: (91, 99105)}
BAG_ITEM_TYPE = 3
ITEMS = [
    {'item': 100, 'quantity': 1, 'name': 99101, 'bag': 10, 'slot': 0, 'icon': 'sword'},
    {'item': 101, 'quantity': 5, 'name': 99102, 'bag': 10, 'slot': 1, 'icon': 'potion'},
    {'item': 102, 'quantity': 1, 'name': 99103, 'bag': 11, 'slot': 0, 'icon': 'shield'},
]

# The items' model files, one per icon, of the realm's own: each holds its
# user-interface picture (the icon) in the palette's colour of the icon
# (Tools/Realm/world_models.py); the item messages (343) name them.
ITEM_MODELS = {'sword': 0x00320001, 'potion': 0x00320002, 'shield': 0x00320003}
# The model file of the items that show no icon of their own (the bags'
# items, the creation preview's equipment): the same kind of file, its
# picture in the palette's "plain" icon colour.
PLAIN_ITEM_MODEL = 0x00320004

# The own character's equipment: the items it wears when it enters the map
# (the game server names them by slot in the equipment message, 98, after
# their item messages, 343). Each is a piece of the realm's own model files
# (Tools/Realm/world_models.py: boxes in one texture of the piece's palette
# colour, PALETTE['equipment']), linked to the character's composite at the
# link point its item type picks: a sword (type 2) in the right hand, a
# shield (type 24) on the left forearm, a helm (type 16) on the head. Slot
# is the equipment message's: 0 the main hand, 1 the off hand, 6 the head.
# Their colour word is the item colour's none value (CONST_DYE_WORD_NONE),
# so the client draws each piece in its own texture.
EQUIPMENT = [
    {'item': 110, 'piece': 'sword', 'slot': 0, 'type': 2, 'name': 99101, 'model': 0x00320010, 'texture': 0x00300030},
    {'item': 111, 'piece': 'shield', 'slot': 1, 'type': 24, 'name': 99103, 'model': 0x00320011,
     'texture': 0x00300031},
    {'item': 112, 'piece': 'helm', 'slot': 6, 'type': 16, 'name': 99116, 'model': 0x00320012, 'texture': 0x00300032},
]
EQUIPMENT_SLOTS = 9
ITEM_COLOUR_NONE = 57400

# Books (the book window). A book is an item of type 43 that the player
# uses (request 119, its flag 0x1000000 makes the bag panel send it); the
# game server answers with the book to show (301). Each book item carries
# its book kind (attribute 647) and the mask of the pages it holds (648,
# bit n - 1 for page n); 'entries' is the kind's page count past the
# contents (the client's book kind table). The server sends the four texts
# of every page of the realm's book kinds (302), the same realm strings for
# each. They lie in the backpack's second row, so its first keeps empty
# slots (the road finds the bag panel by one).
BOOK_ITEM_TYPE = 43
BOOK_ITEM_FLAGS = 0x1000000
BOOKS = [
    # two pages, kind 0: pages 1 and 3 present; page pictures are model files' interface pictures
    {'item': 103, 'entries': 4, 'kind': 0, 'mask': 0b101, 'name': 99107, 'bag': 10, 'slot': 5},
    # two pages, kind 7: thirteen pages of flat pictures, 1, 2 and 4 present
    {'item': 104, 'entries': 13, 'kind': 7, 'mask': 0b1011, 'name': 99108, 'bag': 10, 'slot': 6},
    # two pages, kind 21: a cover picture and a title on its contents
    {'item': 105, 'entries': 6, 'kind': 21, 'mask': 0b11, 'name': 99109, 'bag': 10, 'slot': 7},
    # the cover layout, kind 3: its book model beside the page list
    {'item': 106, 'entries': 1, 'kind': 3, 'mask': 0, 'name': 99110, 'bag': 10, 'slot': 8},
]
# The item that belongs on kind 0's missing page 2 (its collect key 27,
# the item message's value field), in the backpack beside the books.
BOOK_PAGE_ITEMS = [{'item': 107, 'key': 27, 'name': 99111, 'bag': 10, 'slot': 9}]
# The page texts: title, title while missing, page text, descriptive text.
BOOK_TEXTS = (99112, 99113, 99114, 99115)
# The pictures the books show, by file id: the pages of kinds 0 and 3 (page
# bit 0) are model files holding only their interface picture; kind 7's
# and kind 21's pages (base + 2 p) and kind 21's cover are flat textures.
BOOK_PAGE_MODELS = [281705, 281702, 281699, 281696, 281760]
BOOK_PICTURES = [332817 + 2 * p for p in range(13)] + [337407 + 2 * p for p in range(6)] + [339653]
# The cover layout's book model (a box in its own texture) and the
# animation it plays when the cover closes.
BOOK_COVER_MODEL = (329762, 0x0030001A)
BOOK_COVER_SEQUENCE = 0x30502BC2

# Chat: the string that shows its first literal (a line is "Name: text"),
# the channel lines come on, NPC lines and how often one is said.
SAID = 10
CHANNEL = 0
NPC_LINES = [
    (20, 'Fresh bread and sharp blades!'),
    (21, 'Keep to the road, traveller.'),
    (20, 'Come closer, have a look.'),
]
NPC_LINE_EVERY = 5.0
# A typed line's first character names its channel (the client's line
# prefixes): "!" the local channel 3, "%" 0, "@" 9, "#" 11, "$" 12, '"' 14.
CHAT_PREFIXES = {'!': 3, '%': 0, '@': 9, '#': 11, '$': 12, '"': 14}

# Character creation: professions and the items each one re-equips
# (item ids, created in the bag 10 on the preview), all named by
# PREVIEW_ITEM_NAME.
PROFESSIONS = {1: [200, 201], 2: [210], 3: [220, 221]}
PREVIEW_ITEM_NAME = 99106

# The palette: one flat colour (R, G, B) per agent model, prop, terrain
# layer and item icon the content draws, so a test can tell what covers a
# sample point.
PALETTE = {
    'model': {'own': (230, 130, 40), 'player': (200, 60, 60), 'merchant': (60, 200, 60), 'guard': (60, 60, 200),
              'busy': (200, 200, 60)},
    # The people's skin (Tools/Realm/world_models.py): their heads and
    # hands; their clothes wear their model's colour above.
    'skin': (240, 200, 165),
    'prop': {'well': (120, 120, 120), 'crate': (160, 110, 40), 'tree': (20, 120, 30), 'wall': (225, 215, 190),
             'roof': (150, 50, 40), 'trunk': (90, 60, 30), 'fence': (200, 120, 60)},
    'terrain': {'grass': (70, 150, 70), 'road': (170, 150, 110), 'water': (40, 80, 190)},
    'icon': {'sword': (220, 220, 230), 'potion': (200, 40, 160), 'shield': (150, 90, 20), 'plain': (120, 120, 140)},
    # The own character's equipment pieces on its figure (EQUIPMENT).
    'equipment': {'sword': (175, 185, 210), 'shield': (130, 40, 140), 'helm': (30, 160, 170)},
    # The pre-game scene behind the login screen and the character
    # selection (SCENE): its stage, its sky, the spot and marker under the
    # chosen character, its pillars.
    'scene': {'stage': (120, 80, 180), 'sky': (50, 150, 170), 'spot': (180, 60, 110), 'marker': (240, 220, 120),
              'pillar': (110, 100, 90)},
    # The marker of a click walk's goal on the map's ground (WALK_MARKER).
    'walk': (250, 250, 160),
    # The dust of the own character's footfalls (FOOT_DUST).
    'dust': (205, 190, 150),
    # The map's sky: the dome's texture (Tools/Realm/content.py).
    'env': {'sky': (90, 160, 235), 'cloud': (245, 245, 250)},
    # Content files no track has written yet (realm content, Tools/Realm/content.py).
    'ui': {'unclaimed': (255, 0, 255)},
    # The books (BOOKS): the cover layout's book model, the model pictures
    # of the pages and the flat page and cover pictures.
    'book': {'cover': (150, 40, 30), 'model_page': (60, 110, 170), 'picture': (90, 140, 90)},
}

# The map's sky texture: a file of the realm's own (no table names its id).
SKY_TEXTURE = 0x00300001
# The terrain's texture layers (Tools/TerrainTexture.py, one opaque colour
# each, the palette's): layer 0 the grass, layer 1 the road that covers the
# walkable area. Files of the realm's own, named by the terrain's
# dependency list in layer order.
TERRAIN_LAYERS = (('grass', 0x00300004), ('road', 0x00300005))
# The sky's cloud layer: a texture of the sky's colour with white clouds
# (Tools/Realm/world_models.py), the dome's texture 1 laid over texture 0;
# the pond's surface texture, black: the water adds it over its absorption
# colour (the palette's water), so it adds nothing.
CLOUD_TEXTURE = 0x00300018
CLOUD_SIDE = 128
WATER_TEXTURE = 0x00300017
# The pond's water plane lies this far below the flat ground (z grows
# downwards), its bottom POND_DEPTH below the ground at the disc's middle.
POND_LEVEL = 24.0
POND_DEPTH = 112
# The hills: beyond HILL_START units from the map's centre along either
# axis the ground rises (up is -z) by HILL_SLOPE a unit, up to HILL_TOP.
HILL_START, HILL_SLOPE, HILL_TOP = 2300.0, 0.3, 320.0
# The road of packed earth: a band ROAD_HALF units either side of the way
# from the spawn to the merchant.
ROAD_HALF = 170.0
# The sun: its angle byte (its elevation, 0-64 a quarter turn) and its light
# row: the sun's colour and intensity, then the ambient colour and its
# intensity (each intensity a 256th). The ambient light with the sun's on
# top of it saturates on whatever faces the sun, so lit faces and lit
# ground keep their texture's colour; where the sun does not reach (faces
# turned from it, the ground's baked shadows) the ambient light alone
# leaves AMBIENT_INTENSITY / 256 of it. The characters' shadows are soft:
# they keep 1 - (AMBIENT_INTENSITY - SUN_INTENSITY) / 256 of the ground's
# colour (60 %: they darken it by 40 %, never by more than 60 %).
SUN_ANGLE = 40
SUN_INTENSITY = 112
AMBIENT_INTENSITY = 215
# The terrain's light angle byte (a quarter turn is 254): the sun's
# elevation, so that the ground's baked light and shadows (terrain_shadows)
# fall as the sun's light on the models does.
TERRAIN_ANGLE_BYTE = int(round(SUN_ANGLE * math.pi / 128.0 * 254.0 / (math.pi / 2)))

# The characters' composite (Tools/Realm/world_models.py): every race,
# profession and sex is the same model, the people's base skeleton (eleven
# bones, its idle, walk and run sequences) and one body piece (boxes on
# the bones, height tall: the head and hands in the skin texture, the
# clothes in the texture's colour, the palette's own character), in files
# of the realm's own; the wanderer's
# profession (WANDERER_PROFESSION) wears the same body in its own texture
# (the palette's player colour), the busy walkers' profession
# (BUSY_PROFESSION) the same body in the busy colour.
# The map's ambient sounds (Tools/SndWrite.py ambient NAME, named by the
# map's Sound chunk's dependency list, in this order) and its sound
# sources: the fountain at the well, birds in the trees by the pond and
# west of the town (name, where, inner, middle and outer radius).
AMBIENT_SOUNDS = (('fountain', 0x00340001), ('birds', 0x00340002))
SOUND_SOURCES = [('fountain', (300, 250), 150, 400, 900), ('birds', (1550, 350), 200, 700, 1500),
                 ('birds', (-2100, 1600), 200, 700, 1500)]
# The people's footfall (Tools/SndWrite.py step footstep): the skeleton's
# walk and run sequences mark each foot's fall (world_models.FOOT_EVENTS)
# and every footfall sound key of its event sounds names this file, so the
# own character's steps sound on any ground.
FOOTSTEP_SOUND = ('footstep', 0x00340003)

# The people's skin texture (every body piece's first texture, in the
# palette's skin colour).
SKIN_TEXTURE = 0x00300019
COMPOSITE = {'skeleton': 0x00310001, 'body': 0x00310002, 'texture': 0x00300002,
             'wanderer_body': 0x00310003, 'wanderer_texture': 0x00300003,
             'busy_body': 0x00310004, 'busy_texture': 0x00300006,
             'width': 50.0, 'height': 90.0}


# The pre-game scene (the client's nine scene models, by their part:
# file id, texture file and palette colour of Tools/Realm/world_models.py):
# a square stage whose top is the ground (z 0) with the character spot's
# link point (key STAGE_LINK) at its centre, a sky box drawn about the
# camera, the spot's and the marker's plates, and pillars around the stage.
# The camera looks at the spot from about 100 units, so the stage and the
# sky fill the selection's middle behind the character.
SCENE = {'stage': (301007, 0x0030000D, 'stage'), 'marker': (301072, 0x00300010, 'marker'),
         'part_plain': (300852, 0x00300011, 'pillar'), 'part_rich': (300851, 0x00300011, 'pillar'),
         'refract': (229360, 0x00300011, 'pillar'), 'spot': (164377, 0x0030000F, 'spot'),
         'sky': (301069, 0x0030000E, 'sky'), 'fixed_a': (301016, 0x00300011, 'pillar'),
         'fixed_b': (301026, 0x00300011, 'pillar')}
STAGE_LINK = 36543

# The marker of a click walk's goal (the engine's model file 9097): a flat
# plate on the ground in its texture of the palette's "walk" scene colour.
WALK_MARKER = (9097, 0x00300012)
# The dust a footfall of the own character raises (the engine's footstep
# effect model files, one a ground surface: 9167, 51367, 74041, 153614): a
# small low puff on the ground in its texture of the palette's "dust"
# colour, gone when its sequence of 0.4 seconds ends.
FOOT_DUST = ((9167, 51367, 74041, 153614), 0x0030001B)
STAGE_HALF = 1500.0
SKY_HALF = 800.0

# The textures the agents' and the map's drawing loads by the engine's own
# file ids (Tools/UiArtGen.py descriptions): the characters' blob shadow
# (white, the full shade, inside a disc; black, no shade, outside), the
# selection rings under a chosen agent (a ring of each kind), the health
# bar (four rows of 32: the bar's overlay at its own size and enlarged, the
# filled part, the empty rest) and its marker, and the footprints (a dark
# translucent print, simple and detailed).
AGENT_TEXTURES = {
    9087: {'size': [64, 64], 'kind': 'disc', 'colour': '#ffffffff', 'pad': '#000000ff', 'radius': 0.375},
    9089: {'size': [64, 64], 'kind': 'disc', 'colour': '#f0d060ff', 'pad': '#00000000', 'radius': 0.47,
           'inner': 0.38},
    9091: {'size': [64, 64], 'kind': 'disc', 'colour': '#60c0f0ff', 'pad': '#00000000', 'radius': 0.47,
           'inner': 0.38},
    95099: {'size': [256, 128], 'kind': 'cells', 'cell': [256, 32],
            'colours': ['#202020c0', '#202020c0', '#c03030ff', '#404040ff']},
    104587: {'size': [32, 32], 'kind': 'solid', 'colour': '#f0e060ff'},
    87548: {'size': [32, 32], 'kind': 'disc', 'colour': '#30201880', 'pad': '#00000000', 'radius': 0.4},
    191423: {'size': [32, 32], 'kind': 'disc', 'colour': '#30201880', 'pad': '#00000000', 'radius': 0.4},
}

# The composites' reflection cube when the map names none (its environment
# has no cube maps): a cube texture of the sky's colour
# (Tools/CubeTexture.py), which the characters' composites load when made.
COMPOSITE_CUBE = 296939
COMPOSITE_CUBE_SIDE = 16

# The model effect definitions the interface loads (its release set): an
# empty set, so every model's materials are built as their files say.
MODEL_EFFECTS = 206255


def file_name(file_id):
    """The archive name of a file id as a map's dependency list names it
    (the file module's rule: two characters from 0x100 up)."""
    return chr((file_id - 1) % 65280 + 256) + chr((file_id - 1) // 65280 + 256)


def environment_description():
    """The map's Environment chunk (MapWrite.py): one default record and no
    volumes. Its sky is the sky texture as the dome's texture 0 and the
    cloud texture (the sky's colour with white clouds), opaque, as texture
    1 laid over it, so the dome shows the sky's colour and its
    clouds from the horizon up; no sun sprite. Its light is a white ambient
    light (AMBIENT_INTENSITY) with the white sun (SUN_ANGLE, SUN_INTENSITY)
    beside it, so what faces the sun keeps its palette colour, the ground's
    baked shadows keep the ambient light's share and the characters'
    shadows are soft; its
    post-processing changes nothing (saturation 255/256, no tint, no
    bloom); its fog lies beyond the map, in the sky's colour: the view is
    cleared to the fog's colour, which shows between the ground's far edge
    and the dome's horizon. Its water is the pond's: a flat surface
    POND_LEVEL below the ground whose opaque absorption colour is the
    palette's water (the reflection under it hidden; its surface texture,
    black, and its default grey pattern frames keep the colour); names 0-2
    are the dependency list 9: the sky, the clouds, the water's surface."""
    none = 0xFFFF
    r, g, b = PALETTE['env']['sky']
    white = [255, 255, 255]
    return {'variant': 0,
            'tables': {'post': [[0, 255, 0, 255, 255, 255]],
                       'fog': [[r, g, b, 1000000, 2000000, 0, 0]],
                       'sun': [white + [SUN_INTENSITY] + white + [AMBIENT_INTENSITY]],
                       'names': [[none]],
                       'sky': [[0, 0, 1, none, none, 0, 32768, 32768, 0]],
                       'water': [[0, 0, -POND_LEVEL, 0.0, 1.0, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 1.0,
                                  0xFF000000 | (PALETTE['terrain']['water'][0] << 16) |
                                  (PALETTE['terrain']['water'][1] << 8) | PALETTE['terrain']['water'][2],
                                  0x00000000, 2, none]]},
            'default': {'refs': [0, 0, 0, 0, 0, 0, 0, 0], 'angle': SUN_ANGLE}}


def account(name):
    """The account of a login name (A-Z folded as the client folds it), or None."""
    folded = name.lower()
    for a in ACCOUNTS:
        if a['name'].lower() == folded:
            return a
    return None


def in_rect(x, y):
    x0, y0, x1, y1 = MAP['rect']
    return x0 <= x <= x1 and y0 <= y <= y1


def _in_polygon(x, y, polygon):
    """Ray casting; points on an edge count as inside."""
    inside = False
    n = len(polygon)
    for i in range(n):
        (ax, ay), (bx, by) = polygon[i], polygon[(i + 1) % n]
        # On the edge.
        cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax)
        if abs(cross) < 1e-6 and min(ax, bx) - 1e-6 <= x <= max(ax, bx) + 1e-6 \
                and min(ay, by) - 1e-6 <= y <= max(ay, by) + 1e-6:
            return True
        if (ay > y) != (by > y):
            at = ax + (y - ay) * (bx - ax) / (by - ay)
            if x < at:
                inside = not inside
    return inside


def walkable(x, y):
    """Whether a point is finite, in the map rectangle and in the walkable area."""
    if not (math.isfinite(x) and math.isfinite(y)) or not in_rect(x, y):
        return False
    return any(_in_polygon(x, y, p) for p in MAP['walkable'])


def walkable_segment(a, b, step=25.0):
    """Whether the straight way from a to b stays in the walkable area."""
    length = math.hypot(b[0] - a[0], b[1] - a[1])
    n = max(1, int(length / step))
    return all(walkable(a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n) for k in range(n + 1))


def terrain_sample_point(column, row):
    """The map point of a terrain sample: columns from the rectangle's west
    edge, rows from its north edge (the terrain keeps its rows from the top),
    96 units apart."""
    x0, _, _, y1 = MAP['rect']
    return x0 + 96.0 * column, y1 - 96.0 * row


def merchant_at():
    """Where the merchant NPC stands (the end of the road)."""
    return next(a for a in AGENTS if a['kind'] == 'npc' and a['model'] == 'merchant')['route'][0]


def on_road(x, y):
    """Whether a point lies on the road: within ROAD_HALF of the way from
    the spawn to the merchant."""
    (ax, ay), (bx, by) = MAP['spawn'], merchant_at()
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) <= ROAD_HALF


def ground_height(x, y):
    """The terrain's height at a map point (z grows downwards: hills are
    negative), a multiple of 16: flat (0) over the town, sinking under the
    pond's disc, rising into hills beyond HILL_START."""
    (px, py), radius = MAP['pond']['at'], MAP['pond']['radius']
    d = math.hypot(x - px, y - py)
    if d < radius:
        return int(16 * round(POND_DEPTH * (1.0 - (d / radius) ** 2) / 16))
    out = max(abs(x), abs(y)) - HILL_START
    if out <= 0:
        return 0
    rise = min(out * HILL_SLOPE, HILL_TOP) * (0.8 + 0.2 * math.sin(x / 700.0) * math.cos(y / 900.0))
    return -int(16 * round(rise / 16))


def terrain_surface_rows():
    """The terrain's surface index of every sample, rows from the north:
    the road's layer (1) on the road from the spawn to the merchant, the
    grass's (0) elsewhere."""
    n = TERRAIN_SAMPLES
    return [[1 if on_road(*terrain_sample_point(c, r)) else 0 for c in range(n)] for r in range(n)]


def terrain_description():
    """The map's terrain for Tools/TerrainChunk.py: the heights of
    ground_height (flat where the servers place the agents, at z 0), as
    many samples as the rectangle holds; each sample on the grass or the
    road layer, the road laid over the grass (surface priorities 0 and 1);
    its light from the sun's elevation (TERRAIN_ANGLE_BYTE) and every
    chunk's shadow image and mask baked from the sun, the heights and the
    props (terrain_shadows)."""
    n = TERRAIN_SAMPLES
    heights = [[ground_height(*terrain_sample_point(c, r)) for c in range(n)] for r in range(n)]
    images, masks = terrain_shadows()
    return {'width': n, 'height': n, 'heights': heights,
            'surface_index': terrain_surface_rows(), 'surface_bytes': [0, 1], 'surface_words': [0, 0],
            'angle_byte': TERRAIN_ANGLE_BYTE, 'shadow_images': images, 'shadow_masks': masks}


def sun_angle():
    """The sun's elevation in radians (the environment's angle byte: 256 a
    turn)."""
    return SUN_ANGLE * math.pi / 128.0


def prop_boxes():
    """The props' boxes as the map places them: per box its centre (x, y,
    elevation above the map's z 0: up is -z), its half sizes and the turn
    (radians) of its prop about the vertical. The props stand on the
    ground at their position (scale 128, one model unit a map unit)."""
    out = []
    for p in MAP['props']:
        x, y = p['at']
        base = -ground_height(x, y)
        turn = p['facing'] * math.pi / 128.0
        c, s = math.cos(turn), math.sin(turn)
        for _, (mx, my, mz), half in PROP_SHAPES[p['model']]:
            out.append(((x + mx * c - my * s, y + mx * s + my * c, base - mz), half, turn))
    return out


def shadow_sample_points(chunk_x, chunk_y):
    """The map points (x, y arrays of 272 x 272) of a chunk's shadow
    samples: sample (8 + 8 cx + i, 8 + 8 cy + j) lies i/8 and j/8 of a cell
    from vertex (cx, cy) of the chunk, eight samples of border on each side
    (they reach into the neighbouring chunks and past the map's edge)."""
    import numpy as np
    k = (np.arange(272, dtype=np.float64) - 8.0) / 8.0
    columns = chunk_x * 32 + k
    rows = chunk_y * 32 + k
    x0, _, _, y1 = MAP['rect']
    return np.meshgrid(x0 + 96.0 * columns, y1 - 96.0 * rows)


def height_field():
    """The terrain's elevation (up is -z) at map points, by bilinear
    interpolation between its samples (clamped at the edges), and its
    highest sample's."""
    import numpy as np
    n = TERRAIN_SAMPLES
    grid = -np.array([[ground_height(*terrain_sample_point(c, r)) for c in range(n)] for r in range(n)],
                     dtype=np.float64)
    x0, _, _, y1 = MAP['rect']

    def elevation(x, y):
        gx = np.clip((x - x0) / 96.0, 0.0, n - 1.0)
        gy = np.clip((y1 - y) / 96.0, 0.0, n - 1.0)
        ix = np.minimum(gx.astype(np.int64), n - 2)
        iy = np.minimum(gy.astype(np.int64), n - 2)
        fx, fy = gx - ix, gy - iy
        top = grid[iy, ix] * (1 - fx) + grid[iy, ix + 1] * fx
        bottom = grid[iy + 1, ix] * (1 - fx) + grid[iy + 1, ix + 1] * fx
        return top * (1 - fy) + bottom * fy
    return elevation, float(grid.max())


def shadow_at(x, y):
    """Which map points (numpy arrays) lie in the sun's shadow: the way from
    the ground there towards the sun (west, at the sun's elevation; the
    environment's sun and the terrain's light shine eastwards and down)
    meets a prop's box or the terrain's heights."""
    import numpy as np
    a = sun_angle()
    dx, de = -math.cos(a), math.sin(a)
    elevation, highest = height_field()
    e = elevation(x, y)
    shade = np.zeros(x.shape, dtype=bool)
    for (cx, cy, ce), (hx, hy, hz), turn in prop_boxes():
        c, s = math.cos(turn), math.sin(turn)
        # The box's frame: the point and the way turned back by the prop's turn.
        px, py, pe = (x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c, e - ce
        ux, uy = dx * c, -dx * s
        near = np.zeros(x.shape)
        far = np.full(x.shape, np.inf)
        inside = np.ones(x.shape, dtype=bool)
        for p, u, h in ((px, ux, hx), (py, uy, hy), (pe, de, hz)):
            if abs(u) < 1e-12:
                inside &= np.abs(p) <= h
                continue
            t0, t1 = (-h - p) / u, (h - p) / u
            near = np.maximum(near, np.minimum(t0, t1))
            far = np.minimum(far, np.maximum(t0, t1))
        shade |= inside & (near <= far)
    # The terrain itself: the ground rising above the way, which leaves the
    # highest sample behind within (highest - lowest point) / tan(elevation).
    # Steps of a shadow sample's spacing westwards along the ground.
    rise = highest - (e.min() if e.size else highest)
    step = 12.0
    for k in range(1, int(rise / math.tan(a) / step) + 2):
        run = k * step
        shade |= elevation(x - run, y) > e + run * math.tan(a)
    return shade


def terrain_shadows():
    """Every chunk's shadow image (272 rows of 34 bytes, most significant
    bit first, a set bit a sample in shadow) and mask (128 bytes: bit 7 -
    (cx mod 8) of byte (32 cy + cx) / 8 set when every sample of cell (cx,
    cy), its far edges included, is in shadow), in chunk order."""
    import numpy as np
    chunks = TERRAIN_SAMPLES // 32
    images, masks = [], []
    for chunk_y in range(chunks):
        for chunk_x in range(chunks):
            x, y = shadow_sample_points(chunk_x, chunk_y)
            shade = shadow_at(x, y)
            images.append([bytes(row) for row in np.packbits(shade, axis=1)])
            cells = np.ones((32, 32), dtype=bool)
            for j in range(9):
                for i in range(9):
                    cells &= shade[8 + j:8 + j + 256:8, 8 + i:8 + i + 256:8]
            masks.append(np.packbits(cells, axis=1).tobytes())
    return images, masks


def prop_description():
    """The map's props for Tools/MapWrite.py: the props of MAP on the
    ground (their models' origins on it: z grows downwards), keyed from
    PROP_KEY_BASE in order, each with its hull's footprint, and the names
    of their models (the dependency list 4, in PROP_MODELS's order)."""
    names = sorted(PROP_MODELS)
    props, keys = [], []
    for i, p in enumerate(MAP['props']):
        x, y = p['at']
        hx, hy, _ = (int(v) for v in PROP_HULLS[p['model']])
        props.append({'model': names.index(p['model']), 'pos': (x, y, float(ground_height(x, y))),
                      'angles': (p['facing'], 0, 0), 'scale': 128, 'flags': 0,
                      'points': [(-hx, -hy), (hx, -hy), (hx, hy), (-hx, hy), (-hx, -hy)]})
        keys.append((PROP_KEY_BASE + i, i))
    return {'props': props, 'keys': keys}, [file_name(PROP_MODELS[n][0]) for n in names]


def cover_description():
    """The map's ground cover for Tools/MapWrite.py: one definition of one
    layer over the tuft model (the dependency list 3), one zone of it, its
    square wound clockwise (x right, y up)."""
    (cx, cy), s = MAP['cover']['at'], MAP['cover']['half']
    layer = {'class': 0, 'radius': 5.0, 'clearance': 10.0, 'density': 0.5, 'scale': 0.25, 'noise': 1,
             'models': [(1.0, 0)]}
    return {'defs': [{'id': 1, 'name': 'Meadow', 'layers': [layer]}],
            'models': {'indexes': [0], 'codes': [2]},
            'zones': [{'def': 1, 'value': 4, 'h': 32768,
                       'vertices': [(cx - s, cy - s), (cx - s, cy + s), (cx + s, cy + s), (cx + s, cy - s)]}]}


def map_description(plain=False):
    """The map file's description for Tools/MapWrite.py: the rectangle, the
    terrain, the environment (sky, clouds, sun, the pond's water), the
    props and their models (whose hulls the unpacked form's collision data
    come from), the ground cover, the water chunk, the ambient sound
    sources and the ground's path map of the walkable area (seeded at the
    spawn)."""
    import world_models
    if plain:
        return plain_map_description()
    spawn = list(MAP['spawn'])
    props, prop_names = prop_description()
    return {'params': {'rect': list(MAP['rect']), 'flags': 0x01000000, 'keys': [0, 0, 0, 0]},
            'terrain': terrain_description(),
            'environment': environment_description(),
            'props': props,
            'zones': cover_description(),
            'models': world_models.prop_models(),
            'water': {'version': 1, 'quality': 0},
            'sound': {'defaults': [None, None],
                      'sources': [{'n1': [n for n, _ in AMBIENT_SOUNDS].index(name), 'n2': None, 'x': x, 'y': y,
                                   'inner': inner, 'middle': middle, 'outer': outer}
                                  for name, (x, y), inner, middle, outer in SOUND_SOURCES]},
            'deps': {'2': [file_name(f) for _, f in TERRAIN_LAYERS], '3': [file_name(COVER_MODEL[0])],
                     '4': prop_names, '9': [file_name(f) for f in (SKY_TEXTURE, CLOUD_TEXTURE, WATER_TEXTURE)],
                     '18': [file_name(f) for _, f in AMBIENT_SOUNDS]},
            'path': {'seeds': [spawn],
                     'maps': [{'polygons': [[list(p) for p in poly] for poly in MAP['walkable']],
                               'seeds': [spawn]}]}}


def plain_map_description():
    """The map without the town, which the benchmark sets beside it: the
    flat ground, grass with the road layer under the walkable area, the sky
    without clouds, the same sun (the terrain's light too, with clear
    shadow images); no props, ground cover, water or sound.
    The same rectangle, spawn and walkable area."""
    n = TERRAIN_SAMPLES
    clear = [[0] * 34 for _ in range(272)]
    env = environment_description()
    tables = dict(env['tables'], sky=[[0, 0, 0, 0xFFFF, 0xFFFF, 0, 32768, 32768, 0]])
    del tables['water']
    spawn = list(MAP['spawn'])
    return {'params': {'rect': list(MAP['rect']), 'flags': 0x01000000, 'keys': [0, 0, 0, 0]},
            'terrain': {'width': n, 'height': n, 'heights': [[0] * n for _ in range(n)],
                        'surface_index': [[1 if walkable(*terrain_sample_point(c, r)) else 0 for c in range(n)]
                                          for r in range(n)],
                        'surface_bytes': [0, 1], 'surface_words': [0, 0], 'angle_byte': TERRAIN_ANGLE_BYTE,
                        'shadow_images': [clear] * ((n // 32) * (n // 32))},
            'environment': dict(env, tables=tables),
            'deps': {'2': [file_name(f) for _, f in TERRAIN_LAYERS], '9': [file_name(SKY_TEXTURE)]},
            'path': {'seeds': [spawn],
                     'maps': [{'polygons': [[list(p) for p in poly] for poly in MAP['walkable']],
                               'seeds': [spawn]}]}}


class Walker:
    """An agent walking from one point to another at its speed: where it is
    at a time, and whether it has arrived."""

    def __init__(self, at, speed):
        self.start = at
        self.target = at
        self.speed = speed
        self.began = 0.0
        self.duration = 0.0

    def go(self, now, target):
        self.start = self.position(now)
        self.target = target
        self.began = now
        d = math.hypot(target[0] - self.start[0], target[1] - self.start[1])
        self.duration = d / self.speed if self.speed > 0 else 0.0

    def arrived(self, now):
        return now - self.began >= self.duration

    def moving(self, now):
        return not self.arrived(now) and self.start != self.target

    def position(self, now):
        if self.duration <= 0 or now - self.began >= self.duration:
            return self.target
        f = max(0.0, (now - self.began) / self.duration)
        return (self.start[0] + (self.target[0] - self.start[0]) * f,
                self.start[1] + (self.target[1] - self.start[1]) * f)

    def stop(self, now):
        self.start = self.target = self.position(now)
        self.duration = 0.0
