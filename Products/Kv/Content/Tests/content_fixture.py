"""Builds content stores for the file server (file_server.py) and the
download tests: game files with their transfers, made with the kvcmp tool
(a few "kvcmp -" processes for all the files; delta transfers with -d
against an older version), each transfer checked with the format's
reference decoder (Base/compress/Tests/cmp_ref.py) before
it is written, and the dependency list of the files.

    python3 content_fixture.py KVCMP OUTDIR DESC

DESC: JSON text starting with '{', or a JSON file:
  {
    "seed": 1,
    "files": [
      {
        "file": FILEID,          # its FileId (decimal or "0x..." text)
        "base": BASEID,          # its BaseId
        "size": 3000,            # content bytes (ignored with "text" or "hex")
        "kind": "text",          # text (compressible) | random | zeros
        "text": "...",           # exact content (UTF-8), or
        "hex": "...",            # exact content (hex)
        "raw": false,            # the transfer is the content itself (a
                                 # transfer as long as the content is not
                                 # coded), made without kvcmp
        "deps": [BASEID, ...],   # the BaseIds it depends on (dependency list)
        "old": [FILEID, ...]     # older versions of the same BaseId: each is
                                 # stored whole, made from this content with
                                 # about one byte in eight changed (or given:
                                 # {"file": FILEID, "text"/"hex": ...}), and a
                                 # delta transfer of this file against it
      }
    ],
    "deplist": FILEID,           # optional: stores the dependency list of the
                                 # files (BaseId 4097) under this FileId
    "deprecords": [[FILEID, BASEID, [BASEID, ...]], ...]
                                 # optional: dependency-list records written
                                 # after those of the files
  }

Writes into OUTDIR:
  store.json                 {"files": {"0xFILEID": {"base": BASEID,
                              "content": "content/FILEID.bin", "full":
                              "xfer/FILEID.cmp", "deltas": {"0xOLD":
                              "xfer/FILEID-OLD.cmp"}, "size": N, "crc": C}}}
  content/, xfer/            the contents and the transfers
  deplist.bin                the dependency list (when asked for)
and prints the path of store.json. The checksum "crc" is the CRC-32 of the
content continued over the FileId's four little-endian bytes (python's
zlib). Exit code 1 when kvcmp fails or a transfer does not decode to its
content.
"""

import concurrent.futures
import json
import os
import random
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Base', 'compress', 'Tests'))

import cmp_ref  # noqa: E402
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Tools'))
import tool_batch  # noqa: E402

WORDS = [b'stone', b'river', b'lantern', b'market', b'harbour', b'ember', b'gate', b'north', b'quiet',
         b'copper', b'ridge', b'willow', b'tower', b'salt', b'meadow', b'ash', b'\n', b', ']


def number(value):
    return int(value, 0) if isinstance(value, str) else int(value)


def make_content(desc, rng):
    if 'text' in desc:
        return desc['text'].encode('utf-8')
    if 'hex' in desc:
        return bytes.fromhex(desc['hex'])
    size = int(desc.get('size', 1000))
    kind = desc.get('kind', 'text')
    if kind == 'random':
        return bytes(rng.getrandbits(8) for _ in range(size))
    if kind == 'zeros':
        return bytes(size)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS) + b' '
    return bytes(out[:size])


def older(content, rng):
    data = bytearray(content)
    for _ in range(max(1, len(data) // 8)):
        data[rng.randrange(len(data))] = rng.getrandbits(8)
    return bytes(data)


def kvcmp(tool, source, target, dictionary=None):
    """tool: a tool_batch.BatchPool of kvcmp processes."""
    args = ['compress'] + (['-d', dictionary] if dictionary else []) + [source, target]
    code, _, err = tool.run(*args)
    if code != 0:
        sys.exit('kvcmp failed: %s %s' % (' '.join(args), err))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def checked_transfer(tool, out, name, content_path, content, old_path=None, old=None):
    target = os.path.join(out, 'xfer', name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    kvcmp(tool, content_path, target, old_path)
    transfer = read(target)
    try:
        decoded = cmp_ref.decode(len(content), transfer, old)
    except cmp_ref.Corrupt as e:
        sys.exit('transfer %s does not decode: %s' % (name, e))
    if decoded != content:
        sys.exit('transfer %s decodes to other bytes' % name)
    return 'xfer/' + name


def raw_transfer(out, name, content):
    write(os.path.join(out, 'xfer', name), content)
    return 'xfer/' + name


def crc(file_id, content):
    return zlib.crc32(struct.pack('<I', file_id), zlib.crc32(content))


def dependency_list(records):
    words = [0]
    for file_id, base_id, deps in records:
        words += [file_id, base_id] + list(deps) + [0]
    return struct.pack('<%dI' % len(words), *words)


def build(tool, out, desc):
    rng = random.Random(desc.get('seed', 1))
    files = {}
    records = []

    # The transfers are made in parallel, by a few kvcmp processes that each
    # take many files.
    workers = min(4, os.cpu_count() or 2)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers)
    tool = tool_batch.BatchPool(tool, workers)
    jobs = []

    def store(file_id, base_id, content, raw=False):
        content_name = 'content/%08x.bin' % file_id
        content_path = os.path.join(out, content_name)
        write(content_path, content)
        entry = {'base': base_id, 'content': content_name, 'size': len(content), 'crc': crc(file_id, content),
                 'deltas': {}}
        name = '%08x.cmp' % file_id
        if raw:
            entry['full'] = raw_transfer(out, name, content)
        else:
            jobs.append((entry, 'full', pool.submit(checked_transfer, tool, out, name, content_path, content)))
        files['%#x' % file_id] = entry
        return entry, content_path

    for f in desc.get('files', []):
        file_id, base_id = number(f['file']), number(f['base'])
        content = make_content(f, rng)
        entry, content_path = store(file_id, base_id, content, f.get('raw', False))
        for old_spec in f.get('old', []):
            if isinstance(old_spec, dict):
                old_id, old = number(old_spec['file']), make_content(old_spec, rng)
            else:
                old_id, old = number(old_spec), older(content, rng)
            _, old_path = store(old_id, base_id, old)
            jobs.append((entry['deltas'], '%#x' % old_id,
                         pool.submit(checked_transfer, tool, out, '%08x-%08x.cmp' % (file_id, old_id), content_path,
                                     content, old_path, old)))
        records.append((file_id, base_id, [number(d) for d in f.get('deps', [])]))
    for file_id, base_id, deps in desc.get('deprecords', []):
        records.append((number(file_id), number(base_id), [number(d) for d in deps]))
    if 'deplist' in desc:
        data = dependency_list(records)
        write(os.path.join(out, 'deplist.bin'), data)
        store(number(desc['deplist']), 4097, data)
    for target, key, job in jobs:
        target[key] = job.result()
    pool.shutdown()
    tool.close()
    path = os.path.join(out, 'store.json')
    with open(path, 'w') as f:
        json.dump({'files': files}, f, indent=1)
    return path


def main():
    tool, out, desc = sys.argv[1], sys.argv[2], sys.argv[3]
    desc = json.loads(desc) if desc.lstrip().startswith('{') else json.load(open(desc))
    os.makedirs(out, exist_ok=True)
    print(build(tool, out, desc))


if __name__ == '__main__':
    main()
