#!/usr/bin/env python3
"""End-to-end test of the string-block packer and the client's decoder:
StrPack writes English, German and Korean blocks (plain and packed records,
a secret string enciphered under a key) into an archive through kvarc;
kvtext decode turns server-like texts, made by the independent encoder
enctext.py, into display strings in each language: nested segments,
numbers, a secret string with its key chain, articles, plurals and Korean
particles. The blocks written into a folder are the ones stored in the
archive; bad input fails with its exit code.

usage: strpack_test.py STRPACK KVTEXT KVARC ORACLE_DIR
"""
import os
import subprocess
import sys
import tempfile

STRPACK, KVTEXT, KVARC = sys.argv[1:4]
sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, sys.argv[4])
import enctext  # noqa: E402

KEY = 0x1122334455667788

failures = []
checks = [0]


def check(condition, what):
    checks[0] += 1
    if not condition:
        failures.append(what)
        print('FAIL', what)


STRINGS = [
    ('en', 100, 'You receive %num1% gold coin[s] and [an] %str1%.'),
    ('en', 101, 'ancient sword'),
    ('en', 102, '%str1% says: %str2%'),
    ('en', 103, '[the] Warden'),
    ('en', 104, 'Welcome, %str1%!'),
    ('en', 105, '%num1% day[s] remain'),
    ('en', 2047, 'apple'),
    ('en', 5000, 'the last %str1% of %num1%'),
    ('en', 98000, 'The vault code is %num1%.'),
    ('de', 100, '[der] [m]Händler gibt dir %num1% Schwert[er].'),
    ('de', 101, 'Du hast [ein] %num1% [pn]Schwert[er] gefunden.'),
    ('ko', 100, '%str1%[이가] %num1%개의 검[을를] 얻었습니다.'),
    ('ko', 101, '철수'),
    ('ko', 102, '골드 %num1%[으로로] 샀습니다.'),
    ('ko', 98001, '비밀 %str1%'),
]

# (language, server text in the readable form, display string)
TEXTS = [
    (0, 'id(100, num1=1500, text10=id(101))', 'You receive 1,500 gold coins and an ancient sword.'),
    (0, 'id(100, num1=1, text10=id(101))', 'You receive 1 gold coin and an ancient sword.'),
    (0, 'id(102, text10=id(103), text11=id(104, str7="Rurik"))', 'the Warden says: Welcome, Rurik!'),
    (0, 'id(102, text10=id(104, text10=id(5000, text10=id(2047), num1=7)), text11=id(105, num1=2))',
     'Welcome, the last apple of 7! says: 2 days remain'),
    (0, 'id(98000, key=0x%x, num1=1234567)' % KEY, 'The vault code is 1,234,567.'),
    (0, 'id(101) + id(105, num1=1)', 'ancient sword1 day remain'),
    (3, 'id(100, num1=3)', 'der Händler gibt dir 3 Schwerter.'),
    (3, 'id(100, num1=1)', 'der Händler gibt dir 1 Schwert.'),
    (3, 'id(101, num1=5)', 'Du hast 5 Schwerter gefunden.'),
    (1, 'id(100, num1=3, text10=id(101))', '철수가 3개의 검을 얻었습니다.'),
    (1, 'id(102, num1=1000)', '골드 1,000으로 샀습니다.'),
    (1, 'id(98001, key=0x%x, str7="열쇠")' % KEY, '비밀 열쇠'),
]


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


def hex_words(readable):
    return ' '.join('%04x' % w for w in enctext.encode(readable))


with tempfile.TemporaryDirectory() as work:
    csv_path = os.path.join(work, 'strings.csv')
    with open(csv_path, 'w', encoding='utf-8', newline='') as f:
        f.write('language,id,text\n')
        for language, sid, text in STRINGS:
            f.write('%s,%d,"%s"\n' % (language, sid, text.replace('"', '""')))
    archive = os.path.join(work, 'strings.arc')
    r = run(sys.executable, STRPACK, '--csv', csv_path, '--archive', archive, '--kvarc', KVARC, '--key', hex(KEY))
    check(r.returncode == 0, 'StrPack into the archive: %d %s' % (r.returncode, r.stderr))

    # The texts, as the server's words in hex, and (once each) readable.
    for language, readable, expected in TEXTS:
        r = run(KVTEXT, 'decode', '--archive', archive, '--language', str(language), hex_words(readable))
        check(r.returncode == 0 and r.stdout == expected + '\n',
              'decode %s in %d: %d %r %s' % (readable, language, r.returncode, r.stdout, r.stderr))
    r = run(KVTEXT, 'decode', '--archive', archive, '--language', '0', TEXTS[0][1])
    check(r.returncode == 0 and r.stdout == TEXTS[0][2] + '\n', 'decode readable: %r %s' % (r.stdout, r.stderr))

    # The secret string without its key reads as something else.
    r = run(KVTEXT, 'decode', '--archive', archive, '--language', '0', 'id(98000, num1=5)')
    check(r.returncode == 0 and 'vault' not in r.stdout, 'secret without key: %r' % r.stdout)

    # The folder's blocks are the archive's: block b of language l is file
    # 0x00210000 + 0x100 l + b.
    folder = os.path.join(work, 'blocks')
    r = run(sys.executable, STRPACK, '--csv', csv_path, '--out', folder, '--key', hex(KEY))
    check(r.returncode == 0, 'StrPack into a folder: %s' % r.stderr)
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check(names == ['00210000', '00210001', '00210004', '0021005f', '00210100', '0021015f', '00210300'],
          'block files %s' % names)
    for name in names:
        out = os.path.join(work, 'extracted')
        r = run(KVARC, 'extract', archive, '0x' + name, out)
        with open(os.path.join(folder, name), 'rb') as f:
            written = f.read()
        with open(out, 'rb') as f:
            stored = f.read() if r.returncode == 0 else None
        check(stored == written, 'archive file %s equals the folder\'s' % name)

    # A block the archive lacks, a language without blocks, invalid words.
    r = run(KVTEXT, 'decode', '--archive', archive, '--language', '0', hex_words('id(3000)'))
    check(r.returncode == 1 and 'does not hold' in r.stderr, 'missing block: %d %s' % (r.returncode, r.stderr))
    r = run(KVTEXT, 'decode', '--archive', archive, '--language', '12', 'id(100)')
    check(r.returncode == 2, 'language 12: %d' % r.returncode)
    r = run(KVTEXT, 'decode', '--archive', archive, '--language', '0', '0105 0004 0000')
    check(r.returncode == 1, 'invalid words: %d' % r.returncode)
    r = run(KVTEXT, 'decode', '--archive', os.path.join(work, 'none.arc'), '--language', '0', 'id(100)')
    check(r.returncode == 1, 'missing archive: %d' % r.returncode)

    # Bad input of the packer.
    def pack_rows(rows, *extra):
        path = os.path.join(work, 'bad.csv')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(rows)
        return run(sys.executable, STRPACK, '--csv', path, '--out', os.path.join(work, 'bad'), *extra)

    for rows, what in [('en,98000,secret\n', 'a secret string without --key'),
                       ('xx,1,a\n', 'an unknown language'),
                       ('12,1,a\n', 'a language without blocks'),
                       ('en,101376,a\n', 'an id beyond the blocks'),
                       ('en,1,a\nen,1,b\n', 'an id given twice'),
                       ('en,1\n', 'a short row')]:
        r = pack_rows(rows)
        check(r.returncode == 1 and r.stderr.startswith('StrPack: '), '%s: %d %s' % (what, r.returncode, r.stderr))
    r = run(sys.executable, STRPACK, '--csv', csv_path)
    check(r.returncode == 2, 'no output: %d' % r.returncode)

print('%d checks, %d failures' % (checks[0], len(failures)))
sys.exit(1 if failures else 0)
