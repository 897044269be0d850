"""An oracle for the builders' tests: messages the client sent, decoded by
the client's send layouts of protocol 0 with the independent codec
(Net/Msg/Tests/msgcodec.py).

show(lines) reads "name hex [show]" lines and prints "name code field..."
(arrays as [a,b,...] of their elements, vectors as (x,y) floats, blocks in
hex, texts quoted); "name hex plain v1 v2 ..." instead prints "name code ok"
when the message carries exactly the values, each cut to its field's size.
A message that does not decode prints "name error TEXT".
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..',
                                'Net', 'Msg', 'Tests'))
import msgcodec as mc  # noqa: E402


def fmt(layout, values):
    out = []
    fields = layout.fields
    for i, (f, v) in enumerate(zip(fields, values)):
        if f.type in (mc.ARRAY, mc.ARRAY_ALT):
            e = fields[i - 1].elem
            out.append('[' + ','.join(str(int.from_bytes(v[k:k + e], 'little')) for k in range(0, len(v), e)) + ']')
        elif f.type in (mc.VEC1, mc.VEC2, mc.VEC3):
            out.append('(' + ','.join(repr(x) for x in mc.floats(v)) + ')')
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
        except Exception as e:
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


if __name__ == '__main__':
    show(sys.stdin.read().splitlines())
