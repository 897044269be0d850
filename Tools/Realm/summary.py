"""The character summary record the realm's character list (message 7) and
creation answer (378) carry: version 6, little-endian.

  u16 version (6), u16 map id, u32 district code, u32 appearance word,
  4 x u32 location id, u32 packed (bits 0-3 chapter, 4-8 level, 9 the
  chapter-free flag, 10-13 the secondary profession, 14 a flag; the rest
  zero), byte item count (at most 5), u32 reserved (zero), then per item
  {u16 item, u16 second, byte third}.

The appearance word packs the character's looks; the character screens
take its bits 20-23 as the profession.
"""

import struct

VERSION = 6
MAX_ITEMS = 5
# The district code the client keeps for a character with no place yet.
DISTRICT = 0x6E657762
PROFESSION_SHIFT = 20


def appearance(profession):
    """An appearance word of a profession (1-15), other looks at zero."""
    if not 0 < profession < 16:
        raise ValueError('profession %d out of 1-15' % profession)
    return profession << PROFESSION_SHIFT


def write(appearance_word, map_id, level=1, chapter=1, district=DISTRICT, location=(0, 0, 0, 0), chapter_free=0,
          secondary=0, flag14=0, items=()):
    """The record's bytes; a value beyond its field's width is refused."""
    widths = {'map id': (map_id, 16), 'chapter': (chapter, 4), 'level': (level, 5), 'chapter-free': (chapter_free, 1),
              'secondary': (secondary, 4), 'flag14': (flag14, 1), 'appearance': (appearance_word, 32),
              'district': (district, 32)}
    for name, (value, bits) in widths.items():
        if not 0 <= value < 1 << bits:
            raise ValueError('%s %r does not fit %d bits' % (name, value, bits))
    if len(location) != 4 or len(items) > MAX_ITEMS:
        raise ValueError('a location is 4 words and a summary holds at most %d items' % MAX_ITEMS)
    packed = chapter | level << 4 | chapter_free << 9 | secondary << 10 | flag14 << 14
    out = struct.pack('<HHII4IIBI', VERSION, map_id, district, appearance_word, *location, packed, len(items), 0)
    for item, second, third in items:
        out += struct.pack('<HHB', item, second, third)
    return out
