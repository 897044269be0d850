#!/usr/bin/env python3
"""End-to-end test of kvtext against the independent oracle of the word
format (enctext.py): texts the tool encodes are dumped back to their
readable form by the oracle and by the tool, words the oracle makes (with
the forms only servers and the decoder write) are dumped alike, and invalid
words, texts the client's encoder does not make and bad command lines fail
with their exit codes.

usage: kvtext_test.py KVTEXT ORACLE_DIR
"""
import random
import subprocess
import sys

KVTEXT = sys.argv[1]
sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, sys.argv[2])
import enctext  # noqa: E402

failures = []
checks = [0]


def check(condition, what):
    checks[0] += 1
    if not condition:
        failures.append(what)
        print('FAIL', what)


def run(*args):
    return subprocess.run([KVTEXT, *args], capture_output=True, text=True)


# A server-like text: two segments, a key chain, kinds 1, 7, 10 and 13.
SERVER_TEXT = ('id(40000, key=0x1122334455667788, num1=5, str7="Sel[f]\\\\ \\"q\\"", text10=id(77, num13=12))'
               ' + id(2652, num13=70000)')

# Texts the client's encoder makes, in the form dump prints them.
ENCODABLE = [
    SERVER_TEXT,
    'id(5) + id(6)',
    'id(0)',
    'id(4294967295, num6=4294967295, num15=0)',
    'id(1, text10=(), text11=id(2, text12=id(3, text10=id(4))) + id(5), str9="")',
    'id(1, str8="caf\\u00e9 \\ud55c [x] \\ud83d\\ude00")',
    'id(<8100 0105>, key=<8100 8100 0105>)',
    'id(32512, key=0x0, num2=32511) + id(7, key=0xffffffffffffffff)',
]

# The same for a text that is written as something else: (given, dumped).
NORMALISED = [
    ('id(1, str7="\\u0003")', 'id(1, str7="\\ufffd")'),
    ('id(0x10, num1=0x20)', 'id(16, num1=32)'),
    ('id(1,num1=2)+id(3)', 'id(1, num1=2) + id(3)'),
]


def encode_and_compare(given, dumped):
    r = run('encode', given)
    check(r.returncode == 0, 'encode %s: exit %d %s' % (given, r.returncode, r.stderr))
    if r.returncode != 0:
        return
    words = enctext.parse_hex([r.stdout])
    check(words == enctext.encode(given), 'encode %s: %s, oracle %s'
          % (given, r.stdout.strip(), enctext.hex_words(enctext.encode(given))))
    check(enctext.is_valid_encoded(words), 'encode %s: the oracle refuses the words' % given)
    check(enctext.dump(words) == dumped, 'encode %s: oracle dumps %s' % (given, enctext.dump(words)))
    d = run('dump', enctext.hex_words(enctext.encode(given)))
    check(d.returncode == 0 and d.stdout == dumped + '\n', 'dump %s: %r' % (given, d.stdout))


for text in ENCODABLE:
    encode_and_compare(text, text)
for given, dumped in NORMALISED:
    encode_and_compare(given, dumped)


# Random texts with every form the format allows, made by the oracle.
def random_text(rnd, depth):
    pieces, joins = [], []
    for i in range(rnd.randint(0 if depth else 1, 3)):
        if i > 0 and rnd.random() < 0.25:
            pieces.append(enctext.Lit([rnd.choice([0x61, 0x5B, 0x5C, 0x22, 0xE9, 0x0A]) for _ in range(rnd.randint(0, 4))]))
            joins.append(False)
            continue
        seg = enctext.Seg(rnd.choice([0, 5, 32511, 32512, 40000, 0xFFFFFFFF]))
        if rnd.random() < 0.3:
            seg.key = rnd.choice([0, 7, 1 << 40, (1 << 64) - 1])
        if rnd.random() < 0.1:
            seg.id = enctext.Chain([0x8100, 0x0105])
        for _ in range(rnd.randint(0, 3)):
            kind = rnd.randint(1, 15)
            if kind in enctext.TEXT_KINDS and depth < 3:
                seg.params.append((kind, random_text(rnd, depth + 1)))
            elif kind in enctext.LITERAL_KINDS:
                seg.params.append((kind, rnd.choice(['a[b]', '', '\\', 'x"y'])
                                   if rnd.random() < 0.8 else enctext.Raw([0x61, 0x5B])))
            else:
                seg.params.append((rnd.choice(enctext.NUMERIC_KINDS), rnd.choice([0, 9, 70000, enctext.Chain([0x8100, 0x0100])])))
        pieces.append(seg)
        after_literal = i > 0 and isinstance(pieces[-2], enctext.Lit)
        joins.append(i > 0 and (not after_literal or rnd.random() < 0.5) or (i == 0 and rnd.random() < 0.05))
    return enctext.Text(pieces, joins)


# They go through one process ("dump -", a line per text), and a few of
# them also through "dump HEX" to show that both say the same.
rnd = random.Random(51)
texts = [enctext.encode_text(random_text(rnd, 0)) for _ in range(150)]
lines = [enctext.hex_words(words) for words in texts]
d = subprocess.run([KVTEXT, 'dump', '-'], input='\n'.join(lines) + '\n', capture_output=True, text=True)
check(d.returncode == 0, 'dump -: exit %d %s' % (d.returncode, d.stderr))
answers = d.stdout.split('\n')
check(len(answers) == len(texts) + 1 and answers[-1] == '', 'dump -: %d lines for %d texts' % (len(answers) - 1, len(texts)))
for n, words in enumerate(texts):
    expected = enctext.dump(words)
    answer = answers[n] if n < len(answers) else None
    check(answer == '0 ' + expected, 'dump %s: %r, oracle %r' % (lines[n], answer, expected))
for n in range(0, len(texts), 30):
    d = run('dump', lines[n])
    check(d.returncode == 0 and d.stdout == enctext.dump(texts[n]) + '\n', 'dump %s: %r' % (lines[n], d.stdout))

# Words that are no valid text are refused; so is what the client's encoder
# does not write; bad command lines are usage errors.
for words in ['0105 0002 0000', '0105 0004 0000', '0105', '0105 0000 0105 0000', '0105 0001 0000',
              '0105 010a 0106 0000', '8101 0050 0000']:
    r = run('dump', words)
    check(r.returncode == 1 and 'not a valid encoded text' in r.stderr, 'dump %s: exit %d' % (words, r.returncode))
r = subprocess.run([KVTEXT, 'dump', '-'], input='0105 0000\n0105 0002 0000\nxyz\n\n0106 0000', capture_output=True, text=True)
check(r.returncode == 0 and r.stdout == '0 id(5)\n1 not a valid encoded text\n2 not 16-bit hex words\n'
      '1 not a valid encoded text\n0 id(6)\n', 'dump - of bad lines: %r' % r.stdout)
for readable in ['"lit" id(5)', '()', '+ id(5)', 'id(1, num1=<8100 0105>)', 'id(1, str7=raw"[")', 'id(1) + "x"']:
    r = run('encode', readable)
    check(r.returncode == 1, 'encode %s: exit %d' % (readable, r.returncode))
for args in [[], ['encode'], ['dump'], ['encode', 'id(1'], ['encode', 'id(4294967296)'], ['encode', 'id(1, num7=1)'],
             ['encode', 'id(1, key=1, key=2)'], ['encode', 'id(1, key=<0105>)'], ['dump', '0105 12345'],
             ['dump', 'xyz'], ['frob', 'x']]:
    r = run(*args)
    check(r.returncode == 2, '%s: exit %d' % (args, r.returncode))

print('%d passed, %d failed' % (checks[0] - len(failures), len(failures)))
sys.exit(1 if failures else 0)
