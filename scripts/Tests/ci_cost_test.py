#!/usr/bin/env python3
"""Tests of scripts/ci_cost.py, the runner scripts/test.sh runs the tests with
and the guard of each test program's processor time:

- the runner against ctest itself on a small CTest project (passing,
  failing and timed-out tests, the environment and its modifications, a
  working folder, fixtures whose setup passes or fails): each test's
  result, ctest's summary lines (the share that passed, the failures and
  their states) and the exit status are ctest's; the processor time of a
  test's descendants is recorded; a property the runner does not implement
  hands the run to ctest;
- the guard on a table of runs against one budget: a slower or faster
  machine passes, one program grown past half its budget fails, small
  programs and failed ones are not judged, a new program fails only above
  the ceiling;
- the budget's refresh: the highest of several runs, and single programs
  scaled to the budget by the run's median ratio.

usage: ci_cost_test.py CTEST CMAKE
"""
import os
import re
import subprocess
import sys
import tempfile

CTEST, CMAKE = sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', 'ci_cost.py')
sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, os.path.join(HERE, '..'))
import ci_cost  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL', what)


# A project of tests whose results ctest decides. "burn" spends about a fifth
# of a processor-second in a grandchild the test waits for.
PROJECT = r'''
cmake_minimum_required(VERSION 3.25)
project(cost NONE)
enable_testing()
add_test(NAME pass COMMAND sh -c "exit 0")
add_test(NAME fail COMMAND sh -c "echo the-fault-text; exit 3")
add_test(NAME env COMMAND sh -c "test \"$ONE\" = one && test \"$TWO\" = 'a:b' && test -z \"$GONE\"")
set_tests_properties(env PROPERTIES ENVIRONMENT "ONE=one;GONE=x"
  ENVIRONMENT_MODIFICATION "TWO=set:b;TWO=path_list_prepend:a;GONE=unset:")
add_test(NAME folder COMMAND sh -c "test \"$(basename \"$PWD\")\" = work")
set_tests_properties(folder PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/work)
add_test(NAME slow COMMAND sh -c "exec sleep 60")
set_tests_properties(slow PROPERTIES TIMEOUT 1)
add_test(NAME burn/0 COMMAND sh -c "python3 -c 'import time; t = time.process_time(); exec(\"while time.process_time() - t < 0.2: pass\")'")
add_test(NAME burn/1 COMMAND sh -c "exit 0")
add_test(NAME setup_ok COMMAND sh -c "exit 0")
set_tests_properties(setup_ok PROPERTIES FIXTURES_SETUP good)
add_test(NAME uses_ok COMMAND sh -c "exit 0")
set_tests_properties(uses_ok PROPERTIES FIXTURES_REQUIRED good)
add_test(NAME setup_bad COMMAND sh -c "exit 1")
set_tests_properties(setup_bad PROPERTIES FIXTURES_SETUP bad)
add_test(NAME uses_bad COMMAND sh -c "exit 0")
set_tests_properties(uses_bad PROPERTIES FIXTURES_REQUIRED bad)
add_test(NAME after COMMAND sh -c "rm ${CMAKE_BINARY_DIR}/work/mark")
add_test(NAME before COMMAND sh -c "sleep 0.5; touch ${CMAKE_BINARY_DIR}/work/mark")
set_tests_properties(after PROPERTIES DEPENDS before)
'''


def configure(folder, text):
    os.makedirs(os.path.join(folder, 'src'))
    os.makedirs(os.path.join(folder, 'build', 'work'))
    with open(os.path.join(folder, 'src', 'CMakeLists.txt'), 'w') as f:
        f.write(text)
    subprocess.run([CMAKE, '-S', os.path.join(folder, 'src'), '-B', os.path.join(folder, 'build')],
                   check=True, capture_output=True)
    return os.path.join(folder, 'build')


def results_of(output):
    """{test: state} from ctest's result lines ("... Passed", "***Failed")."""
    states = {}
    for line in output.splitlines():
        found = re.match(r'\s*\d+/\d+ Test +#\d+: (\S+) .*?(Passed|\*\*\*Failed|\*\*\*Timeout|\*\*\*Not Run)', line)
        if found:
            states[found.group(1)] = found.group(2).lstrip('*')
    return states


def closing(output):
    """ctest's summary: the share line and the lines of the failed list."""
    lines = output.splitlines()
    share = [line for line in lines if 'tests passed,' in line]
    failed = lines[lines.index('The following tests FAILED:') + 1:] if 'The following tests FAILED:' in lines else []
    return share, [line for line in failed if line.startswith('\t')]


def run_both(build, tmp):
    env = dict(os.environ, PATH=os.path.dirname(CTEST) + os.pathsep + os.environ.get('PATH', ''))
    ctest = subprocess.run([CTEST, '--test-dir', build, '--output-on-failure', '-j', '3', '--timeout', '600'],
                           capture_output=True, text=True, env=env)
    tsv = os.path.join(tmp, 'tests.tsv')
    ours = subprocess.run([sys.executable, SCRIPT, 'tests', build, '3', tsv], capture_output=True, text=True,
                          env=env)
    return ctest, ours, tsv


with tempfile.TemporaryDirectory() as tmp:
    # ---- The runner against ctest -------------------------------------------------------------------------
    build = configure(os.path.join(tmp, 'a'), PROJECT)
    ctest, ours, tsv = run_both(build, tmp)
    expected = results_of(ctest.stdout)
    check(len(expected) == 13 and expected.get('after') == 'Passed' and expected.get('uses_bad') == 'Not Run' and expected.get('slow') == 'Timeout',
          'ctest ran the project as this test expects: %r' % expected)
    check(results_of(ours.stdout) == expected,
          'each test has ctest\'s result: %r against ctest\'s %r' % (results_of(ours.stdout), expected))
    check(ours.returncode == ctest.returncode != 0,
          'the exit status is ctest\'s: %d against %d' % (ours.returncode, ctest.returncode))
    check(closing(ours.stdout) == closing(ctest.stdout),
          'the summary is ctest\'s: %r against %r' % (closing(ours.stdout), closing(ctest.stdout)))
    check('the-fault-text' in ours.stdout, 'a failed test\'s output is shown')
    rows = {}
    with open(tsv) as f:
        for line in f:
            name, state, user, system, wall = line.rstrip('\n').split('\t')
            rows[name] = (state, float(user), float(system), float(wall))
    check(set(rows) == set(expected), 'every test has a line of figures: %r' % sorted(rows))
    burn = rows.get('burn/0', ('', 0.0, 0.0, 0.0))
    check(burn[1] + burn[2] >= 0.2, 'a grandchild\'s processor time counts: %r' % (burn,))
    cost, failed = ci_cost.read_run(tsv)
    check(abs(cost['burn'] - sum(rows['burn/%d' % i][1] + rows['burn/%d' % i][2] for i in (0, 1))) < 0.02,
          'a program\'s shards add up: %r' % cost.get('burn'))
    check(failed == {'fail', 'slow', 'setup_bad', 'uses_bad'}, 'the programs with a test not passed: %r' % failed)

    # A property the runner lacks: ctest runs the tests, unmeasured.
    build = configure(os.path.join(tmp, 'b'), 'cmake_minimum_required(VERSION 3.25)\nproject(b NONE)\n'
                      'enable_testing()\nadd_test(NAME inverted COMMAND sh -c "exit 1")\n'
                      'set_tests_properties(inverted PROPERTIES WILL_FAIL ON)\n')
    ctest, ours, tsv = run_both(build, os.path.join(tmp, 'b'))
    check(ctest.returncode == 0 and ours.returncode == 0 and 'WILL_FAIL, of inverted' in ours.stdout,
          'WILL_FAIL hands the run to ctest: %d %r' % (ours.returncode, ours.stdout[-300:]))
    check(not os.path.exists(tsv), 'a run handed to ctest writes no figures')

    # ---- The guard --------------------------------------------------------------------------------------
    budget = {'big': 100.0, 'mid': 40.0, 'gl': 60.0, 'calm': 20.0, 'tiny': 2.0, 'gone': 30.0}
    # (what, run, failed programs, passes, the program a line names OVER)
    cases = [
        ('the budget itself', dict(big=100, mid=40, gl=60, calm=20, tiny=2), set(), True, None),
        ('a machine three times slower', dict(big=300, mid=120, gl=180, calm=60, tiny=6), set(), True, None),
        ('a machine twice as fast', dict(big=50, mid=20, gl=30, calm=10, tiny=1), set(), True, None),
        ('one program grown to 1.6 times', dict(big=100, mid=64, gl=60, calm=20, tiny=2), set(), False, 'mid'),
        ('grown to 1.6 times on a slower machine', dict(big=200, mid=128, gl=120, calm=40, tiny=4), set(), False,
         'mid'),
        ('grown to 1.4 times', dict(big=100, mid=56, gl=60, calm=20, tiny=2), set(), True, None),
        ('a small program grown sevenfold, still under the floor', dict(big=100, mid=40, gl=60, calm=20, tiny=14),
         set(), True, None),
        ('a small program grown past the floor', dict(big=100, mid=40, gl=60, calm=20, tiny=16), set(), False,
         'tiny'),
        ('a failed program is not judged', dict(big=100, mid=90, gl=60, calm=20, tiny=2), {'mid'}, True, None),
        ('a new program under the ceiling', dict(big=100, mid=40, gl=60, calm=20, tiny=2, fresh=25), set(), True,
         None),
        ('a new program over the ceiling', dict(big=100, mid=40, gl=60, calm=20, tiny=2, fresh=35), set(), False,
         'fresh'),
        ('a new program scaled under the ceiling', dict(big=200, mid=80, gl=120, calm=40, tiny=4, fresh=50), set(),
         True, None),
    ]
    for what, run, failed, passes, over in cases:
        scale, lines, passed = ci_cost.judge({k: float(v) for k, v in run.items()}, failed, budget)
        named = [line.split()[1] for line in lines if line.startswith('OVER:')]
        check(passed == passes and named == ([over] if over else []),
              'guard, %s: passed %s, over %r (scale %.2f)' % (what, passed, named, scale))
    _, lines, _ = ci_cost.judge(dict(big=100.0), set(), budget)
    check('in the budget but not run: gone' in lines, 'a program the run lacks is reported: %r' % lines)

    # ---- The budget's refresh -----------------------------------------------------------------------------
    def write_run(path, figures):
        with open(path, 'w') as f:
            for name, (user, system) in figures.items():
                f.write('%s\tpassed\t%.2f\t%.2f\t1.00\n' % (name, user, system))
        return path

    first = write_run(os.path.join(tmp, 'r1.tsv'), {'big/0': (50, 10), 'big/1': (30, 10), 'mid': (30, 5),
                                                     'calm': (18, 2)})
    second = write_run(os.path.join(tmp, 'r2.tsv'), {'big/0': (40, 10), 'big/1': (30, 10), 'mid': (35, 5),
                                                      'calm': (16, 2)})
    path = os.path.join(tmp, 'budget.tsv')
    code = subprocess.run([sys.executable, SCRIPT, 'budget', path, first, second]).returncode
    check(code == 0 and ci_cost.read_budget(path) == {'big': 100.0, 'mid': 40.0, 'calm': 20.0},
          'a refresh keeps each program\'s highest: %r' % ci_cost.read_budget(path))
    # A run on a machine twice as slow, in which mid grew and a new program
    # came: only those named change, at the budget's scale.
    slow = write_run(os.path.join(tmp, 'r3.tsv'), {'big': (180, 20), 'mid': (150, 10), 'calm': (36, 4),
                                                    'fresh': (40, 10)})
    code = subprocess.run([sys.executable, SCRIPT, 'budget', path, slow, '--program', 'mid', 'fresh']).returncode
    check(code == 0 and ci_cost.read_budget(path) == {'big': 100.0, 'mid': 80.0, 'calm': 20.0, 'fresh': 25.0},
          'a refresh of named programs scales them: %r' % ci_cost.read_budget(path))
    code = subprocess.run([sys.executable, SCRIPT, 'budget', path, slow, '--program', 'nowhere'],
                          capture_output=True).returncode
    check(code != 0 and 'nowhere' not in ci_cost.read_budget(path), 'a program no run has is refused')

print('%d failed' % len(failures) if failures else 'all passed')
sys.exit(1 if failures else 0)
