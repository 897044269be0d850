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
  itmspy.py show           the oracle of msgshow.py: reads "name hex" lines
      of messages the client sent and prints them decoded.
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..',
                                'Net', 'Msg', 'Tests'))
import msgcodec as mc  # noqa: E402
import msgshow  # noqa: E402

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


def main(argv):
    if len(argv) >= 2 and argv[1] == 'cases':
        for seed in argv[2:] or ['1']:
            for line in cases(int(seed)):
                print(line)
        return 0
    if len(argv) == 2 and argv[1] == 'show':
        msgshow.show(sys.stdin.read().splitlines())
        return 0
    print('usage: itmspy.py cases SEED... | show', file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
