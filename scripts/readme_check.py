#!/usr/bin/env python3
"""Checks that the README and the folder READMEs stay true to the tree.

    readme_check.py commands --build DIR   the README's limits, its set-up
                                           commands, and its runnable code
                                           blocks run against the build DIR
    readme_check.py folders --build DIR [--ctest CTEST]
                                           every folder of Engine/ and
                                           Products/Kv/ has a README.md that
                                           names its entry points and tests
                                           (test names the build's CTest knows)
    readme_check.py prefixes               the README's module-prefix table
                                           covers every prefix used by more
                                           than five source files

Exit code 0 when the check holds, 1 with one line per fault otherwise.

Runnable blocks are fenced code blocks whose info string is "sh runnable".
Each line of one (blank lines and # comments aside) is run by bash in a
folder that stands for a fresh clone after its build: the source tree's top
entries, and build/sanitized standing for DIR. That build/sanitized is a
folder of its own holding links to DIR's entries, so a ctest run there
keeps its logs (Testing/) apart from those of the ctest run this check may
be part of. A runnable line may not run the set-up scripts (they install
and build everything) nor a ctest without -R (the whole suite, which would
also run this check again); a ctest line must run at least one test and
pass, a --gtest_filter line at least one case and pass.

A module prefix is the first capitalised word of a source file's name
(GrDev.cpp: Gr; Dx9Tex.h: Dx9), counted over the .cpp and .h files outside
the tests' folders (Tests, E2E, Bench and the folders named ...Tests or
...E2E) and the build folders. The table covers a prefix when its first
column names it, or when every file of that prefix starts with a longer
prefix it names (ChCli covers Ch when every Ch file is a ChCli one). A
prefix the table names must be used by a source file.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
README = os.path.join(ROOT, 'README.md')

README_MAX_LINES = 160
README_MAX_LINE_CHARS = 200
# The README's two set-up commands, as they must stand in a shell block.
SETUP_COMMANDS = ('scripts/run.sh', 'scripts/test.sh')
RUNNABLE_INFO = 'sh runnable'
# A runnable line's time limit: one test program, never the suite.
RUNNABLE_TIMEOUT_SECONDS = 600
# Set in the environment of the commands run: a runnable block that reached
# this check again (through a ctest run) fails instead of recursing.
NESTED_MARK = 'KV_README_CHECK_RUNNING'

# The folders whose every subfolder has a README.md; and the subfolders that
# are a folder's tests or benchmarks rather than a part of the program.
README_PARENTS = ('Engine', 'Products/Kv')
NOT_PARTS = {'Tests', 'E2E', 'Bench'}
ENTRY_POINTS_HEADING = re.compile(r'^#+\s*Entry points\b|^Entry points:', re.M)

PREFIX_MIN_FILES = 6   # "more than five source files"
PREFIX_SECTION = '## Module prefixes'
SOURCE_SUFFIXES = ('.cpp', '.h')


def fail(faults):
    for fault in faults:
        print(fault)
    print('%d fault(s)' % len(faults) if faults else 'ok')
    return 1 if faults else 0


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def code_blocks(text):
    """Yields (info string, first line number, lines) of each fenced block."""
    lines = text.split('\n')
    i = 0
    while i < len(lines):
        m = re.match(r'^(```+)(.*)$', lines[i])
        if not m:
            i += 1
            continue
        fence, info, start = m.group(1), m.group(2).strip(), i + 1
        body = []
        i += 1
        while i < len(lines) and not lines[i].startswith(fence):
            body.append(lines[i])
            i += 1
        yield info, start + 1, body
        i += 1


def source_tree_entries():
    """The top entries of the source tree a fresh clone has (no build folders)."""
    for name in sorted(os.listdir(ROOT)):
        if name == 'build' or name.startswith('build-') or name == '.git':
            continue
        yield name


def shadow_clone(build):
    """A folder standing for a fresh clone with DIR built as build/sanitized."""
    top = tempfile.mkdtemp(prefix='kv-readme-')
    for name in source_tree_entries():
        os.symlink(os.path.join(ROOT, name), os.path.join(top, name))
    shadow = os.path.join(top, 'build', 'sanitized')
    os.makedirs(shadow)
    for name in os.listdir(build):
        if name != 'Testing':
            os.symlink(os.path.join(build, name), os.path.join(shadow, name))
    return top


def check_runnable_line(line):
    """The reason a runnable line may not run, or None."""
    words = line.split()
    if any(w.startswith('scripts/run.sh') or w.startswith('scripts/test.sh') for w in words):
        return 'runs a set-up script'
    if words and words[0] == 'ctest' and '-R' not in words:
        return 'runs ctest without -R (the whole suite)'
    return None


def run_line(line, cwd):
    """Runs one runnable line; the fault, or None."""
    env = dict(os.environ)
    env[NESTED_MARK] = '1'
    try:
        done = subprocess.run(['bash', '-c', line], cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors='replace',
                              timeout=RUNNABLE_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return 'did not end within %d seconds' % RUNNABLE_TIMEOUT_SECONDS
    out = done.stdout
    tail = '\n'.join(out.rstrip().split('\n')[-15:])
    if done.returncode != 0:
        return 'exit code %d:\n%s' % (done.returncode, tail)
    if line.split()[0] == 'ctest':
        m = re.search(r'(\d+)% tests passed, (\d+) tests failed out of (\d+)', out)
        if 'No tests were found' in out or not m or int(m.group(3)) == 0:
            return 'ran no test:\n%s' % tail
        if m.group(1) != '100':
            return 'a test failed:\n%s' % tail
    if '--gtest_filter' in line:
        m = re.search(r'\[  PASSED  \] (\d+) test', out)
        if not m or int(m.group(1)) == 0:
            return 'ran no test case:\n%s' % tail
    return None


def check_commands(build):
    if os.environ.get(NESTED_MARK):
        return fail(['a runnable README block ran this check again (a ctest -R that matches it)'])
    text = read(README)
    lines = text.rstrip('\n').split('\n')
    faults = []
    if len(lines) > README_MAX_LINES:
        faults.append('README.md has %d lines (at most %d)' % (len(lines), README_MAX_LINES))
    for n, line in enumerate(lines, 1):
        if len(line) > README_MAX_LINE_CHARS:
            faults.append('README.md:%d has %d characters (at most %d)' % (n, len(line), README_MAX_LINE_CHARS))
    blocks = list(code_blocks(text))
    setup = [b for b in blocks if b[0] == 'sh'
             and all(any(l.split()[:1] == [c] for l in b[2]) for c in SETUP_COMMANDS)]
    if not setup:
        faults.append('README.md shows no sh block with the set-up commands %s' % ', '.join(SETUP_COMMANDS))
    runnable = [(start + k, l.strip()) for info, start, body in blocks if info == RUNNABLE_INFO
                for k, l in enumerate(body) if l.strip() and not l.strip().startswith('#')]
    if not any(l.startswith('ctest ') and '--test-dir build/sanitized' in l and ' -R ' in l for _, l in runnable):
        faults.append('README.md runs no one-test command (ctest --test-dir build/sanitized -R NAME)')
    if not any('--gtest_filter' in l for _, l in runnable):
        faults.append('README.md runs no single case (--gtest_filter)')
    for n, line in runnable:
        reason = check_runnable_line(line)
        if reason:
            faults.append('README.md:%d: %s: %s' % (n, reason, line))
    if faults:
        return fail(faults)
    top = shadow_clone(os.path.abspath(build))
    try:
        for n, line in runnable:
            print('README.md:%d: %s' % (n, line), flush=True)
            fault = run_line(line, top)
            if fault:
                faults.append('README.md:%d: %s: %s' % (n, line, fault))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return fail(faults)


def ctest_programs(build, ctest):
    """The CTest names of the build, shard numbers removed."""
    done = subprocess.run([ctest, '--test-dir', build, '-N'], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, check=True)
    names = re.findall(r'Test +#\d+: (\S+)', done.stdout)
    return {re.sub(r'/\d+$', '', n) for n in names}


def files_under(folder):
    """(folder, name) of every file below FOLDER, build folders left out."""
    for base, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith('.') and d != '__pycache__'
                   and d != 'build' and not d.startswith('build-')]
        for name in files:
            yield base, name


def check_folders(build, ctest):
    programs = ctest_programs(build, ctest)
    all_names = None   # every file name of the tree, read on first need
    faults = []
    folders = [os.path.join(ROOT, 'Products', 'Kv')]
    for parent in README_PARENTS:
        for name in sorted(os.listdir(os.path.join(ROOT, parent))):
            path = os.path.join(ROOT, parent, name)
            if os.path.isdir(path) and not name.startswith('.') and name not in NOT_PARTS:
                folders.append(path)
    for folder in folders:
        rel = os.path.relpath(folder, ROOT)
        readme = os.path.join(folder, 'README.md')
        if not os.path.isfile(readme):
            faults.append('%s has no README.md (what the folder is, its entry points, its tests)' % rel)
            continue
        text = read(readme)
        local = {name for _, name in files_under(folder)}
        if not ENTRY_POINTS_HEADING.search(text):
            faults.append('%s/README.md has no "Entry points" section' % rel)
        named = set(re.findall(r'`([A-Za-z0-9_./*-]+\.(?:h|cpp|py))`', text))
        if not any(n in local if '/' not in n else os.path.isfile(os.path.join(folder, n)) for n in named):
            faults.append('%s/README.md names none of its own files as an entry point' % rel)
        for n in sorted(named):
            if '*' in n:
                continue
            if '/' in n:
                if not (os.path.exists(os.path.join(folder, n)) or os.path.exists(os.path.join(ROOT, n))):
                    faults.append('%s/README.md names %s, which does not exist' % (rel, n))
            elif n not in local:
                if all_names is None:
                    all_names = {name for _, name in files_under(ROOT)}
                if n not in all_names:
                    faults.append('%s/README.md names %s, which does not exist' % (rel, n))
        section = re.split(r'^## Tests\b', text, maxsplit=1, flags=re.M)
        tests = set(re.findall(r'`([a-z][a-z0-9_*]*_[a-z0-9_*]+)`', section[1].split('\n## ')[0])) \
            if len(section) == 2 else set()
        tests = {t for t in tests if not t.endswith('_bench')}
        has_tests = any(d != 'Bench' and is_test_folder(d) for d in os.listdir(folder))
        if has_tests and not tests:
            faults.append('%s/README.md names none of its test programs in a "Tests" section' % rel)
        for t in sorted(tests):
            pattern = re.compile('^' + re.escape(t).replace(r'\*', '.*') + '$')
            if not any(pattern.match(p) for p in programs):
                faults.append('%s/README.md names the test %s, which CTest does not know' % (rel, t))
    return fail(faults)


def is_test_folder(name):
    return name in NOT_PARTS or name.endswith('Tests') or name.endswith('E2E')


def source_prefixes():
    """{prefix: [source paths]} over the program's sources."""
    found = {}
    for name in source_tree_entries():
        top = os.path.join(ROOT, name)
        if not os.path.isdir(top) or name.startswith('.') or is_test_folder(name):
            continue
        for base, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if not d.startswith('.') and not is_test_folder(d)]
            for f in files:
                if not f.endswith(SOURCE_SUFFIXES):
                    continue
                m = re.match(r'[A-Z][a-z0-9]*', f)
                if m:
                    found.setdefault(m.group(0), []).append(os.path.relpath(os.path.join(base, f), ROOT))
    return found


def table_prefixes(text):
    """The prefixes the first column of the README's module-prefix table names."""
    if PREFIX_SECTION not in text:
        return None
    section = text.split(PREFIX_SECTION, 1)[1].split('\n## ', 1)[0]
    named = set()
    for line in section.split('\n'):
        cells = line.split('|')
        if not line.startswith('|') or len(cells) < 3 or set(cells[1].strip()) <= set('-: '):
            continue
        named.update(re.findall(r'`([A-Z][A-Za-z0-9]*)`', cells[1]))
    return named


def check_prefixes():
    text = read(README)
    named = table_prefixes(text)
    if named is None:
        return fail(['README.md has no "%s" section' % PREFIX_SECTION[3:]])
    found = source_prefixes()
    faults = []
    for prefix, paths in sorted(found.items()):
        if len(paths) < PREFIX_MIN_FILES or prefix in named:
            continue
        longer = [n for n in named if n.startswith(prefix) and n != prefix]
        uncovered = [p for p in paths if not any(os.path.basename(p).startswith(n) for n in longer)]
        if uncovered:
            faults.append('the prefix %s (%d source files, e.g. %s) is missing from the README\'s prefix table'
                          % (prefix, len(paths), ', '.join(sorted(uncovered)[:3])))
    all_names = [os.path.basename(p) for paths in found.values() for p in paths]
    for n in sorted(named):
        if not any(name.startswith(n) for name in all_names):
            faults.append('the README\'s prefix table names %s, which no source file uses' % n)
    return fail(faults)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('check', choices=('commands', 'folders', 'prefixes'))
    parser.add_argument('--build', help='the build folder (commands, folders)')
    parser.add_argument('--ctest', default='ctest', help='the ctest program that lists the build\'s tests (folders)')
    args = parser.parse_args()
    if args.check in ('commands', 'folders') and not args.build:
        parser.error('%s needs --build' % args.check)
    if args.check == 'commands':
        return check_commands(args.build)
    if args.check == 'folders':
        return check_folders(args.build, args.ctest)
    return check_prefixes()


if __name__ == '__main__':
    sys.exit(main())
