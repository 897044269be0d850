"""The item, mission and party groups as the client must register them, and
an oracle for their tests, built on the independent codec
(Net/Msg/Tests/msgcodec.py).

HANDLERS says which function handles each server message: every code of a
group goes to <prefix><code>, except the codes listed with their own
function (None: accepted and ignored, no function is called).

Command lines (run by the tests through python3):
  itmspy.py cases SEED...  for every server code of the three groups, one line
      "<code> <wire hex> <handler or -> <record hex> <mask hex>": the message
      filled with random valid values, the function that must receive it,
      and the handler record the message layer must build from it (mask 1
      where the record's byte is defined).
  itmspy.py show           reads "name hex" lines of messages the client sent
      and prints "name code field..." decoded by the client's send layouts
      (lists as [a,b,...] of their elements, texts quoted, blocks in hex);
      "name hex plain v1 v2 ..." instead prints "name code ok" when the
      message carries exactly the values, each cut to its field's size.
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..',
                                'Net', 'Msg', 'Tests'))
import msgcodec as mc  # noqa: E402

# group: (handler prefix, {code: own handler or None})
HANDLERS = {
    'item': ('ItCliMsg', {307: None}),
    'mission': ('MsCliMsg', {383: None, 397: 'PyCliMsg453'}),
    'party': ('PyCliMsg', {}),
}


def handler(group, code):
    prefix, own = HANDLERS[group]
    return own[code] if code in own else prefix + str(code)


def cases(seed):
    rng = random.Random(seed)
    tables = mc.load()
    for group in HANDLERS:
        for layout in tables.by_name[group].recv:
            values = mc.random_values(layout, rng)
            wire = mc.encode(layout, values)
            rec, mask = mc.record(layout, values)
            yield '%d %s %s %s %s' % (layout.code, wire.hex(), handler(group, layout.code) or '-', rec.hex(),
                                      mask.hex())


def fmt(layout, values):
    out = []
    fields = layout.fields
    for i, (f, v) in enumerate(zip(fields, values)):
        if f.type in (mc.ARRAY, mc.ARRAY_ALT):
            e = fields[i - 1].elem
            out.append('[' + ','.join(str(int.from_bytes(v[k:k + e], 'little')) for k in range(0, len(v), e)) + ']')
        elif f.type in (mc.BLOB, mc.BLOB_ALT):
            out.append(v.hex())
        elif isinstance(v, str):
            out.append('"%s"' % v)
        else:
            out.append(str(v))
    return ' '.join([str(layout.code)] + out)


def show(lines):
    layouts = mc.load().layouts(0, 'send')
    for line in lines:
        words = line.split()
        name, data = words[0], bytes.fromhex(words[1])
        try:
            layout, values, end = mc.decode(layouts, data)
            if end != len(data):
                raise mc.DecodeError('%d bytes left' % (len(data) - end))
        except (mc.DecodeError, mc.NeedMore) as e:
            print(name, 'error', e)
            continue
        if len(words) > 2 and words[2] == 'plain':
            args = [int(x) for x in words[3:]]
            expect = [a & ((1 << 8 * f.size) - 1) if f.type in (mc.INT, mc.INT_ALT) else a
                      for f, a in zip(layout.fields, args)]
            ok = len(args) == len(layout.fields) and values == expect
            print(name, layout.code, 'ok' if ok else 'mismatch %s %s' % (values, expect))
        else:
            print(name, fmt(layout, values))


def main(argv):
    if len(argv) >= 2 and argv[1] == 'cases':
        for seed in argv[2:] or ['1']:
            for line in cases(int(seed)):
                print(line)
        return 0
    if len(argv) == 2 and argv[1] == 'show':
        show(sys.stdin.read().splitlines())
        return 0
    print('usage: itmspy.py cases SEED... | show', file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
