"""Oracle of the account, cinematic, gadget, guild and trade server messages.

The independent codec (Net/Msg/Tests/msgcodec.py) fills every receive layout
of these groups with values, encodes the wire bytes and says what the client
must make of them:

  `groupstub.py direct [seed]`  account, guild and trade, whose handlers get
      the handler record itself: one line per code
      "<code> <wire hex> <record hex> <mask hex>" (mask bytes 1 where the
      record's byte is defined; text and array slots are undefined beyond
      their contents).
  `groupstub.py stubs [seed]`   cinematic and gadget, whose stubs call one
      function: one line per code "<code> <wire hex> <call>", the call in the
      notation of charstub.py (numbers decimal, texts as UTF-16 units in hex
      or null, arrays and records as [v v ...]); "-" for no call. The lines
      are in code order and must be delivered in that order on one
      connection: code 258 hands over the text that code 257 collected.
"""

import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Net', 'Msg', 'Tests'))
import charstub as cs  # noqa: E402
import msgcodec as mc  # noqa: E402

DIRECT_GROUPS = ('account', 'guild', 'trade')

# code: (function, arguments) in charstub.py's notation; @name: see special().
STUB_CALLS = {
    244: ('CiCliAbort', ''),
    245: ('CiCliUiEvent', 'F'),
    246: ('CiCliPlayScene', 'F'),
    247: ('CiCliStart', 'F'),
    248: ('CiCliBindCharacter', 'F'),
    249: ('CiCliBegin', '@one'),
    250: ('CiCliReceiveData', 'F'),
    251: ('CiCliRequestEnd', ''),
    253: ('GdCliSetEntry', '1, &{2 3 4}, &5'),
    254: ('GdCliSetNoAvatar', 'F'),
    255: ('GdCliMsg255', 'F'),
    256: ('ChCliMsg114', '@notice'),
    257: (None, ''),
    258: ('GdCliMsg258', '1, @pending'),
    259: ('GdCliMsg259', 'F'),
    260: ('GdCliMsg260', 'F'),
    261: ('GdCliMsg261', 'F'),
    262: ('GdCliMsg262', 'F'),
    263: ('GdCliMsg263', 'F'),
    264: ('GdCliMsg264', 'F'),
    265: ('GdCliMsg265', 'F'),
    266: ('GdCliMsg266', 'F'),
    267: ('GdCliMsg267', 'F'),
}


def layouts(*groups):
    tables = mc.load()
    return {lay.code: lay for g in groups for lay in tables.by_name[g].recv}


def args_of(lay, v, conv, pending):
    args = []
    for item in (s.strip() for s in conv.split(',') if s.strip()):
        if item == 'F':
            for i, f in enumerate(lay.fields):
                if f.type in (mc.STRING, mc.ARRAY, mc.ARRAY_ALT):
                    args.append(cs.field_address(lay, v, i))
                else:
                    args.append(str(cs.field_value(lay, v, i)))
        elif item == '@one':
            args.append('1')
        elif item == '@notice':
            args.append('{%d,%s,%d,%d}' % (v[0], cs.fmt_text(v[1]), v[2], v[3]))
        elif item == '@pending':
            args.append(cs.fmt_text(pending))
        elif item.startswith('&{'):
            args.append(cs.fmt_list([cs.field_value(lay, v, int(w) - 1) for w in item[2:-1].split()]))
        elif item.startswith('&'):
            args.append(cs.field_address(lay, v, int(item[1:]) - 1))
        else:
            args.append(str(cs.field_value(lay, v, int(item) - 1)))
    return args


def stub_cases(seed):
    rng = random.Random(seed)
    out, pending = [], None
    for code, lay in sorted(layouts('cinematic', 'gadget').items()):
        values = cs.distinct_values(lay, rng)
        wire = mc.encode(lay, values)
        v, end = mc.decode_body(lay, wire, 2)
        assert end == len(wire)
        name, conv = STUB_CALLS[code]
        if name is None:
            pending = (pending or '') + v[0]
            call = '-'
        else:
            call = '%s(%s)' % (name, ','.join(args_of(lay, v, conv, pending)))
            if code == 258:
                pending = None
        out.append('%d %s %s' % (code, wire.hex(), call))
    return out


def direct_cases(seed):
    rng = random.Random(seed)
    out = []
    for code, lay in sorted(layouts(*DIRECT_GROUPS).items()):
        values = mc.random_values(lay, rng)
        wire = mc.encode(lay, values)
        v, end = mc.decode_body(lay, wire, 2)
        assert end == len(wire)
        record, mask = mc.record(lay, v)
        out.append('%d %s %s %s' % (code, wire.hex(), record.hex(), mask.hex()))
    return out


def main(argv):
    if len(argv) >= 2 and argv[1] in ('direct', 'stubs'):
        seed = int(argv[2]) if len(argv) > 2 else 1
        for line in (direct_cases if argv[1] == 'direct' else stub_cases)(seed):
            print(line)
        return 0
    print('usage: groupstub.py direct|stubs [seed]', file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
