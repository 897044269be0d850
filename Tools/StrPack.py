#!/usr/bin/env python3
"""Writes string-block files: the display strings of each language, packed
as the client's text cache reads them.

    StrPack.py --csv STRINGS.csv --out DIR [--key KEY] [--all-blocks]
    StrPack.py --csv STRINGS.csv --archive ARCHIVE --kvarc KVARC [--key KEY] [--all-blocks]

STRINGS.csv is UTF-8 with the columns language, string id, text (a first
row whose id is not a number is a header). A language is its index (0-17)
or its tag: en ko fr de it es zh-tw zh-cn ja pl ru (0-10). Every block that
holds a string is written (--all-blocks: every block of each language in the
file), 1024 string ids a block, each missing id as the empty string. With
--out the blocks go into DIR as files named by their archive file id in hex
("00210000"); with --archive they are stored in ARCHIVE (created when
missing) with the kvarc tool under their file ids. The file ids and the
secret string ids come from the constant tables (Products/Kv/Text/ConstText.txt),
the packed records' symbol table from ConstTextPack.txt, so the blocks always
match what the client reads.

Records: size (u16, header included), base (u16), bits (u8), a reserved
byte, payload; little-endian. A record is plain UTF-16 (base 0, bits 16) or
packed: symbols of 5 to 8 bits, least significant bit first, 1-31 standing
for the symbol table's characters and m >= 32 for base + m - 32; the packer
takes the smallest form. The strings of the secret ids are enciphered: the
payload runs through RC4 under the key material of --key (a 64-bit number),
made as the client's CptKeyDerive makes it (the key's 8 bytes, little-endian,
repeated to 20 bytes, then the key mixing of Base/rtl/ProtoParams.h). A
secret string without --key is an error.

As a module: pack_record(), pack_symbols(), block_file(), key_material()
and tables() serve tests that need records of a given form.

Exit status 0 on success, 1 on bad input or a failed kvarc run, 2 on a bad
command line.
"""
import argparse
import csv
import glob
import os
import subprocess
import sys
import warnings

sys.dont_write_bytecode = True
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEXT = os.path.join(ROOT, 'Products', 'Kv', 'Text')
for folder in (TEXT, os.path.join(ROOT, 'Net', 'Msg', 'Tests')):
    if folder not in sys.path:
        sys.path.insert(0, folder)

import ConstTablesGen  # noqa: E402
import kvarc_list  # noqa: E402
import msg_conn_server  # noqa: E402  (the key mixing's model)

STRINGS_PER_BLOCK = 1024
HEADER_BYTES = 6
MAX_RECORD = 0xFFFF
DIRECT_FIRST = 32
LANGUAGE_TAGS = ['en', 'ko', 'fr', 'de', 'it', 'es', 'zh-tw', 'zh-cn', 'ja', 'pl', 'ru']


class PackError(Exception):
    pass


_tables = None


def tables():
    """(language file rule, set of secret ids, symbol table string)."""
    global _tables
    if _tables is None:
        read = ConstTablesGen.read(sorted(glob.glob(os.path.join(TEXT, 'Const*.txt'))))
        _tables = (read['langfiles'].data, set(read['secret'].data), read['packsymbols'].data)
    return _tables


# ---- Records ---------------------------------------------------------------------------------

def units(text):
    data = text.encode('utf-16-le', 'surrogatepass')
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def record(base, bits, payload):
    size = HEADER_BYTES + len(payload)
    if size > MAX_RECORD:
        raise PackError('a record of %d bytes is above %d' % (size, MAX_RECORD))
    return size.to_bytes(2, 'little') + base.to_bytes(2, 'little') + bytes([bits, 0]) + bytes(payload)


def symbol_of(unit, base, bits, symbols):
    """The symbol of a character in a packed record, or None."""
    index = symbols.find(chr(unit)) if unit < 0xD800 or unit > 0xDFFF else -1
    if index >= 0 and index + 1 < (1 << bits):
        return index + 1
    m = unit - base + DIRECT_FIRST
    if base <= unit and DIRECT_FIRST <= m < (1 << bits):
        return m
    return None


def pack_symbols(text, bits, base, pad=0, symbols=None):
    """The payload of text as symbols of `bits` bits (1-16) over `base`,
    followed by `pad` zero bytes."""
    if symbols is None:
        symbols = tables()[2]
    value, shift = 0, 0
    for u in units(text):
        m = symbol_of(u, base, bits, symbols)
        if m is None:
            raise PackError('U+%04X has no %d-bit symbol over base 0x%x' % (u, bits, base))
        value |= m << shift
        shift += bits
    return value.to_bytes((shift + 7) // 8, 'little') + bytes(pad)


def choose_form(text, symbols):
    """(bits, base) of the smallest record: plain UTF-16 (16, 0) unless a
    packing of 5 to 8 bits is smaller."""
    us = units(text)
    best = (2 * len(us), 16, 0)
    direct = [u for u in us if symbols.find(chr(u)) < 0 or 0xD800 <= u <= 0xDFFF]
    for bits in range(5, 9):
        base = 0
        if direct:
            base = min(direct)
            if max(direct) - base + DIRECT_FIRST >= (1 << bits):
                continue
        size = (len(us) * bits + 7) // 8
        if size < best[0]:
            best = (size, bits, base)
    return best[1], best[2]


def rc4(key, data):
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')
        try:
            from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
        except ImportError:
            from cryptography.hazmat.primitives.ciphers.algorithms import ARC4
        from cryptography.hazmat.primitives.ciphers import Cipher
        return Cipher(ARC4(key), mode=None).encryptor().update(bytes(data))


_params = None


def key_material(key):
    """The 20 bytes of RC4 key material of a 64-bit key (CptKeyDerive)."""
    global _params
    if _params is None:
        _params = msg_conn_server.read_params(os.path.join(ROOT, 'Base', 'rtl', 'ProtoParams.h'))
    source = key.to_bytes(8, 'little')
    material = bytearray(source[k % len(source)] for k in range(20))
    for k in range(20, len(source)):
        material[k % 20] ^= source[k]
    return msg_conn_server.mix_key(_params, bytes(material))


def pack_record(text, bits=None, base=None, key=None, pad=0):
    """One record of text: the smallest form, or the given bits and base
    (bits 16 with base 0 is plain UTF-16 unless pad makes it odd);
    enciphered under key (a 64-bit number) when one is given."""
    if '\0' in text:
        raise PackError('a string holds U+0000')
    symbols = tables()[2]
    if bits is None:
        bits, base = choose_form(text, symbols)
    base = base or 0
    if bits == 16 and base == 0 and pad == 0:
        payload = text.encode('utf-16-le', 'surrogatepass')
    else:
        payload = pack_symbols(text, bits, base, pad, symbols)
    if key is not None:
        payload = rc4(key_material(key), payload)
    return record(base, bits, payload)


def block_file(strings, block, key=None, secret=None, per_block=STRINGS_PER_BLOCK):
    """The block file of block `block`: one record per id, strings[id] or
    the empty string; ids in `secret` enciphered under key."""
    secret = secret or set()
    out = bytearray()
    for i in range(block * per_block, (block + 1) * per_block):
        text = strings.get(i, '')
        if i in secret and text:
            if key is None:
                raise PackError('string %d is secret: give --key' % i)
            out += pack_record(text, key=key)
        else:
            out += pack_record(text)
    return bytes(out)


# ---- Input and output -----------------------------------------------------------------------

def parse_language(text):
    t = text.strip().lower()
    if t in LANGUAGE_TAGS:
        return LANGUAGE_TAGS.index(t)
    if t.isdigit() and int(t) < 18:
        return int(t)
    raise PackError('unknown language %r' % text)


def read_csv(path):
    """{language: {id: text}}."""
    rule = tables()[0]
    languages = {}
    with open(path, encoding='utf-8', newline='') as f:
        for n, row in enumerate(csv.reader(f), 1):
            if not row:
                continue
            if len(row) != 3:
                raise PackError('%s:%d: expected language, id, text' % (path, n))
            if n == 1 and not row[1].strip().isdigit():
                continue
            try:
                language = parse_language(row[0])
            except PackError as e:
                raise PackError('%s:%d: %s' % (path, n, e))
            if not row[1].strip().isdigit():
                raise PackError('%s:%d: the id %r is not a number' % (path, n, row[1]))
            sid = int(row[1])
            if rule.file_id(language, 0) is None:
                raise PackError('%s:%d: language %d has no string blocks' % (path, n, language))
            if sid >= rule.blocks * STRINGS_PER_BLOCK:
                raise PackError('%s:%d: string %d lies beyond the %d blocks' % (path, n, sid, rule.blocks))
            strings = languages.setdefault(language, {})
            if sid in strings:
                raise PackError('%s:%d: string %d of language %d given twice' % (path, n, sid, language))
            strings[sid] = row[2]
    return languages


def build(languages, key=None, all_blocks=False):
    """[(file id, block file bytes)] of every block to write."""
    rule, secret, _ = tables()
    files = []
    empty = None  # a block without strings: the same bytes in every language and block
    for language in sorted(languages):
        strings = languages[language]
        blocks = range(rule.blocks) if all_blocks else sorted({i // STRINGS_PER_BLOCK for i in strings})
        for b in blocks:
            if strings:
                data = block_file(strings, b, key, secret)
            else:
                empty = empty if empty is not None else block_file({}, 0, key, secret)
                data = empty
            files.append((rule.file_id(language, b), data))
    return files


def main(argv):
    parser = argparse.ArgumentParser(description='Writes string-block files from a CSV of strings.')
    parser.add_argument('--csv', required=True)
    parser.add_argument('--out')
    parser.add_argument('--archive')
    parser.add_argument('--kvarc')
    parser.add_argument('--key', type=lambda s: int(s, 0))
    parser.add_argument('--all-blocks', action='store_true')
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return 2 if e.code else 0
    if bool(args.out) == bool(args.archive) or (args.archive and not args.kvarc):
        print('StrPack: give either --out DIR or --archive ARCHIVE with --kvarc KVARC', file=sys.stderr)
        return 2
    if args.key is not None and not 0 < args.key < 1 << 64:
        print('StrPack: the key is a 64-bit number above 0', file=sys.stderr)
        return 2
    try:
        files = build(read_csv(args.csv), args.key, args.all_blocks)
    except (PackError, OSError, UnicodeDecodeError) as e:
        print('StrPack: %s' % e, file=sys.stderr)
        return 1
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        for file_id, data in files:
            with open(os.path.join(args.out, '%08x' % file_id), 'wb') as f:
                f.write(data)
        return 0
    if not os.path.exists(args.archive):
        if subprocess.run([args.kvarc, 'create', args.archive]).returncode != 0:
            return 1
    # Every block in one open of the archive: one kvarc run with a list.
    if kvarc_list.store(args.kvarc, args.archive, [(file_id, 0, data) for file_id, data in files], quiet=False) != 0:
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
