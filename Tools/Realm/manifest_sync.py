#!/usr/bin/env python3
"""Puts every interface file (the form file and each picture of
Tools/UiContent/art.json) into the start-up list (list 0 of
Products/Kv/Text/ConstManifest.txt), so a fresh archive gets them with the
start-up update, keeping the list's 4,710 ids: the list's last range (ids
no track has claimed, 0x0023xxxx) is shortened by as many as are added.

usage: manifest_sync.py [--check]   (--check: exit 1 when the list lacks one)
"""
import json
import os
import re
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import content  # noqa: E402

PATH = os.path.join(content.TEXT, 'ConstManifest.txt')
LOW = 0x00210000   # the string blocks and what follows them start here


def interface_ids():
    with open(os.path.join(content.TOOLS, 'UiContent', 'art.json'), encoding='utf-8') as f:
        return {int(k) for k in json.load(f)} | {content.FORM_FILE_ID}


def sync(text, wanted):
    """The manifest text with the wanted ids added to list 0; (text, added)."""
    listed = content.manifest(0)
    low = sorted(i for i in listed if i < LOW)
    missing = sorted(wanted - set(listed))
    head = re.search(r'\n0 0x[0-9a-f]{8}.*?\n(?=\+ 0x%08x)' % LOW, text, flags=re.S)
    tail = re.search(r'\+ 0x00230000-0x([0-9a-f]{8})\n((?:\+ 0x[0-9a-f]{8}(?: 0x[0-9a-f]{8})*\n)*)', text)
    if head is None or tail is None:
        raise ValueError('list 0 is not in the expected form')
    # Pictures with ids beyond the unclaimed range follow it, after the ones listed there before.
    end = int(tail.group(1), 16)
    high_listed = [i for i in listed if i > end]
    if any(LOW <= i <= end for i in missing):
        raise ValueError('interface ids in %#x-%#x: %r' % (LOW, end, [hex(i) for i in missing if LOW <= i <= end]))
    if not missing:
        return text, []
    ids = ['0x%08x' % i for i in sorted(set(low) | {i for i in missing if i < LOW})]
    block = '\n0 ' + ' '.join(ids[:8]) + '\n' + ''.join('+ ' + ' '.join(ids[i:i + 8]) + '\n'
                                                       for i in range(8, len(ids), 8))
    high = ['0x%08x' % i for i in sorted(set(high_listed) | {i for i in missing if i > end})]
    end -= len(missing)
    rest = '+ 0x00230000-0x%08x\n' % end + ''.join('+ ' + ' '.join(high[i:i + 8]) + '\n'
                                                    for i in range(0, len(high), 8))
    text = text[:tail.start()] + rest + text[tail.end():]
    return text[:head.start()] + block + text[head.end():], missing


def main(argv):
    with open(PATH, encoding='utf-8') as f:
        text = f.read()
    updated, added = sync(text, interface_ids())
    if '--check' in argv:
        if added:
            print('list 0 lacks %s: run Tools/Realm/manifest_sync.py' % ', '.join('%#x' % i for i in added))
            return 1
        return 0
    if added:
        with open(PATH, 'w', encoding='utf-8') as f:
            f.write(updated)
        print('added to list 0: %s' % ', '.join('%#x' % i for i in added))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
