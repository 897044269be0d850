"""Model of an agent's three pools and the two bars its avatar shows.

Reads the agent values of one agent from standard input, one a line, in the
order the server sent them, all at one instant of the agent clock:

  max KIND M        message 147/148: a maximum (kinds 41, 42, 32)
  value KIND A      message 150/151: a fraction A of the maximum (33, 34,
                    43, 44)
  second F R        message 145: the second pool's fraction and rate

The pools follow the game state's rules: every pool starts at value 1,
maximum 1, rate 0; kind 41 gives the first and second pool a maximum, 42 the
third, and the value follows a change of maximum by the same amount, capped
at the new maximum; 32 fills the third pool and stops its rate; 33 and 34
set the first and third value to A times the maximum, 43 and 44 their rates;
the second pool is set to F and R times its maximum.

The avatar shows the third pool as bar 0 (energy) and the first pool
(capped by the second) as bar 1 (health), in fractions of the maximum: the
reading is the fill min(value A, value B) clamped to [0, 1], the maximum,
the rate of value B and value A, where value B is the pool's value and
value A its cap (full for bar 0, the second pool for bar 1).

Prints "pool I VALUE MAX RATE" for the three pools, then
"bar B FILL MAX RATE CAP" for the two bars (four decimals).
"""

import sys


class Pool:
    def __init__(self):
        self.value, self.max, self.rate = 1.0, 1.0, 0.0

    def set_max(self, m):
        grown = m - self.max
        self.value = min(self.value + grown, float(m))
        self.value = max(self.value, 0.0)
        self.max = float(m)


def model(lines):
    """The output lines for the agent values of lines (the input's lines)."""
    pools = [Pool(), Pool(), Pool()]
    for line in lines:
        words = line.split()
        if not words:
            continue
        if words[0] == 'max':
            kind, m = int(words[1]), int(words[2])
            if kind == 41:
                pools[0].set_max(m)
                pools[1].set_max(m)
            elif kind == 42:
                pools[2].set_max(m)
            elif kind == 32:
                pools[2].value, pools[2].rate = pools[2].max, 0.0
        elif words[0] == 'value':
            kind, a = int(words[1]), float(words[2])
            target = {33: (0, 'value'), 34: (2, 'value'), 43: (0, 'rate'), 44: (2, 'rate')}.get(kind)
            if target is not None:
                pool = pools[target[0]]
                setattr(pool, target[1], a * pool.max)
        elif words[0] == 'second':
            f, r = float(words[1]), float(words[2])
            pools[1].value = min(f * pools[1].max, pools[1].max)
            pools[1].rate = r * pools[1].max
    out = []
    for i, p in enumerate(pools):
        out.append('pool %d %.4f %.4f %.4f' % (i, p.value, p.max, p.rate))
    bars = [(pools[2], 1.0), (pools[0], pools[1].value / pools[1].max)]
    for b, (p, cap) in enumerate(bars):
        value = p.value / p.max
        fill = min(max(min(cap, value), 0.0), 1.0)
        out.append('bar %d %.4f %d %.4f %.4f' % (b, fill, int(p.max), p.rate / p.max, max(cap, 0.0)))
    return out


if __name__ == '__main__':
    print('\n'.join(model(sys.stdin)))
