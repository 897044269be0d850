#!/usr/bin/env python3
"""Tests of scripts/ci_cost.py, the runner scripts/test.sh runs the tests with
and the guard of each test program's processor time:

- the runner against ctest itself on a small CTest project (passing,
  failing and timed-out tests, the environment and its modifications, a
  working folder, fixtures whose setup passes or fails, DEPENDS, a missing
  program): each
  test's result, a failed test's output, ctest's summary lines (the share
  that passed, the failures and their states) and the exit status are
  ctest's; the processor time of a test's descendants is recorded; a
  property the runner does not implement hands the run to ctest;
- the run's exit status with a budget: the guard's when every test passed,
  ctest's when one failed; ctest's summary stays the run's closing lines;
- the guard's judgement on a table of runs against one budget: a slower or
  faster machine passes, one program grown past half its budget fails (the
  costliest one doubled too), a program's own margin holds, programs under
  the floor and failed ones are not judged, a new program fails only above
  the ceiling; many cheap programs at a lower ratio do not move the scale;
  a missing budget file fails;
- a program over its limit run again: on a table of runs and reruns, a
  program grown for good stays over after its reruns, one a busy moment
  pushed over is cleared by the first rerun within its limit (scaled by
  the run's scale), a rerun whose test failed clears nothing, at most
  CONFIRM_RERUNS reruns; through the runner on a small project, a grown
  program fails the run and a spiked one (two shards) passes after one
  rerun, which runs with the shader caches empty and puts the build's
  back;
- the budget's refresh: the highest of several runs scaled to one machine
  (a program's failed run left out), a margin from a wide spread, and
  single programs scaled to the budget by the run's median ratio;
- this project's own tests use only the CTest properties the runner
  implements (another would silently turn CI's guard off); each program
  of the project's budget, doubled, is caught.

usage: ci_cost_test.py CTEST CMAKE BUILD_DIR
"""
import contextlib
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', 'ci_cost.py')
sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, os.path.join(HERE, '..'))
import ci_cost  # noqa: E402

CTEST = CMAKE = BUILD = None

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
add_test(NAME missing COMMAND ${CMAKE_BINARY_DIR}/no-such-program)
add_test(NAME regex_pass COMMAND sh -c "echo marker-ok; exit 3")
set_tests_properties(regex_pass PROPERTIES PASS_REGULAR_EXPRESSION "never;mark[e]r-ok")
add_test(NAME regex_miss COMMAND sh -c "echo other; exit 0")
set_tests_properties(regex_miss PROPERTIES PASS_REGULAR_EXPRESSION "marker-ok")
add_test(NAME regex_fail COMMAND sh -c "echo bad-word; exit 0")
set_tests_properties(regex_fail PROPERTIES FAIL_REGULAR_EXPRESSION "bad-wor.")
'''

# Only passing tests; "burn" costs about a fifth of a processor-second.
PASSING = r'''
cmake_minimum_required(VERSION 3.25)
project(passing NONE)
enable_testing()
add_test(NAME pass COMMAND sh -c "exit 0")
add_test(NAME burn COMMAND python3 -c "import time; t = time.process_time(); exec('while time.process_time() - t < 0.2: pass')")
'''


def configure(folder, text):
    os.makedirs(os.path.join(folder, 'src'))
    os.makedirs(os.path.join(folder, 'build', 'work'))
    with open(os.path.join(folder, 'src', 'CMakeLists.txt'), 'w') as f:
        f.write(text)
    subprocess.run([CMAKE, '-S', os.path.join(folder, 'src'), '-B', os.path.join(folder, 'build')],
                   check=True, capture_output=True)
    return os.path.join(folder, 'build')


def tool_environment():
    """The environment in which ci_cost.py finds this ctest, with the guard
    failing runs, whatever the caller's KV_CI_GUARD (report makes it only report)."""
    return dict(os.environ, PATH=os.path.dirname(CTEST) + os.pathsep + os.environ.get('PATH', ''),
                KV_CI_GUARD='enforce')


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


def write_budget(path, entries):
    with open(path, 'w') as f:
        f.write('# a note\n')
        for program, seconds in entries.items():
            f.write('%s\t%.1f\n' % (program, seconds))
    return path


def write_run(path, figures):
    with open(path, 'w') as f:
        for name, (user, system) in figures.items():
            f.write('%s\tpassed\t%.2f\t%.2f\t1.00\n' % (name, user, system))
    return path


class RunnerAgainstCtest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        build = configure(os.path.join(cls.tmp.name, 'a'), PROJECT)
        cls.ctest = subprocess.run([CTEST, '--test-dir', build, '--output-on-failure', '-j', '3', '--timeout', '600'],
                                   capture_output=True, text=True, env=tool_environment())
        cls.tsv = os.path.join(cls.tmp.name, 'tests.tsv')
        cls.ours = subprocess.run([sys.executable, SCRIPT, 'tests', build, '3', cls.tsv], capture_output=True,
                                  text=True, env=tool_environment())
        cls.expected = results_of(cls.ctest.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_ctest_ran_the_project_as_expected(self):
        self.assertEqual(len(self.expected), 17, self.ctest.stdout)
        self.assertEqual((self.expected['after'], self.expected['uses_bad'], self.expected['slow'],
                          self.expected['missing']), ('Passed', 'Not Run', 'Timeout', 'Not Run'))
        self.assertEqual((self.expected['regex_pass'], self.expected['regex_miss'], self.expected['regex_fail']),
                         ('Passed', 'Failed', 'Failed'))

    def test_results_summary_output_and_status_are_ctests(self):
        self.assertEqual(results_of(self.ours.stdout), self.expected)
        self.assertEqual(closing(self.ours.stdout), closing(self.ctest.stdout))
        self.assertIn('the-fault-text', self.ours.stdout)
        self.assertNotEqual(self.ctest.returncode, 0)
        self.assertEqual(self.ours.returncode, self.ctest.returncode)
        self.assertEqual(self.ours.stdout.rstrip().splitlines()[-1], 'Errors while running CTest')

    def test_figures_of_every_test_and_a_grandchilds_time(self):
        rows = {}
        with open(self.tsv) as f:
            for line in f:
                name, state, user, system, wall = line.rstrip('\n').split('\t')
                rows[name] = (state, float(user), float(system), float(wall))
        self.assertEqual(set(rows), set(self.expected))
        self.assertGreaterEqual(rows['burn/0'][1] + rows['burn/0'][2], 0.2)
        cost, failed = ci_cost.read_run(self.tsv)
        self.assertAlmostEqual(cost['burn'], sum(rows['burn/%d' % i][1] + rows['burn/%d' % i][2] for i in (0, 1)),
                               delta=0.02)
        self.assertEqual(failed, {'fail', 'slow', 'setup_bad', 'uses_bad', 'missing', 'regex_miss', 'regex_fail'})

    def test_a_property_the_runner_lacks_hands_the_run_to_ctest(self):
        with tempfile.TemporaryDirectory() as tmp:
            build = configure(tmp, 'cmake_minimum_required(VERSION 3.25)\nproject(b NONE)\n'
                              'enable_testing()\nadd_test(NAME inverted COMMAND sh -c "exit 1")\n'
                              'set_tests_properties(inverted PROPERTIES WILL_FAIL ON)\n')
            tsv = os.path.join(tmp, 'tests.tsv')
            ours = subprocess.run([sys.executable, SCRIPT, 'tests', build, '3', tsv], capture_output=True,
                                  text=True, env=tool_environment())
            self.assertEqual(ours.returncode, 0, ours.stdout[-300:])
            self.assertIn('WILL_FAIL, of inverted', ours.stdout)
            self.assertFalse(os.path.exists(tsv), 'a run handed to ctest writes no figures')


class StatusWithBudget(unittest.TestCase):
    """A run's exit status and closing lines when a budget is given. The
    guard's limits are lowered so that a fifth of a second counts."""

    def run_with(self, project, budget, ceiling):
        with tempfile.TemporaryDirectory() as tmp:
            build = configure(os.path.join(tmp, 'p'), project)
            out = io.StringIO()
            with mock.patch.object(ci_cost, 'FLOOR_SECONDS', 0.0), \
                    mock.patch.object(ci_cost, 'NEW_PROGRAM_CEILING_SECONDS', ceiling), \
                    mock.patch.dict(os.environ, {'PATH': tool_environment()['PATH']}), \
                    contextlib.redirect_stdout(out):
                code = ci_cost.tests(build, 2, os.path.join(tmp, 'tests.tsv'),
                                     budget_path=write_budget(os.path.join(tmp, 'budget.tsv'), budget)
                                     if budget is not None else os.path.join(tmp, 'none.tsv'))
            return code, out.getvalue()

    def test_cases(self):
        # (what, project, budget (None: no file), new program ceiling, exit status, guard's last line)
        cases = [
            ('passing, within the budget', PASSING, {'gone': 1.0}, 100.0, 0, 'Processor-time guard passed'),
            ('passing, a new program over the ceiling', PASSING, {'gone': 1.0}, 0.1, 1,
             'Processor-time guard FAILED'),
            ('passing, no budget file', PASSING, None, 100.0, 1, 'Processor-time guard FAILED: no budget file'),
            ('a test failed and the guard fails: ctest\'s status', PROJECT, {'gone': 1.0}, 0.1,
             ci_cost.CTEST_TESTS_FAILED, 'Processor-time guard FAILED'),
            ('a test failed and the guard passes: ctest\'s status', PROJECT, {'gone': 1.0}, 100.0,
             ci_cost.CTEST_TESTS_FAILED, 'Processor-time guard passed'),
        ]
        for what, project, budget, ceiling, status, guard_line in cases:
            with self.subTest(what):
                code, output = self.run_with(project, budget, ceiling)
                self.assertEqual(code, status, output)
                lines = output.rstrip().splitlines()
                guard_at = max(i for i, line in enumerate(lines) if line.startswith('Processor-time guard'))
                self.assertTrue(lines[guard_at].startswith(guard_line), lines[guard_at])
                # ctest's summary follows the guard's report and closes the run.
                share_at = max(i for i, line in enumerate(lines) if 'tests passed,' in line)
                self.assertGreater(share_at, guard_at)
                self.assertTrue(lines[-1].startswith('Total Test time') or lines[-1] == 'Errors while running CTest',
                                lines[-1])


class Judgement(unittest.TestCase):
    BUDGET = {'big': 100.0, 'mid': 40.0, 'gl': 60.0, 'calm': 20.0, 'ui': 30.0, 'net': 25.0, 'db': 50.0,
              'tiny': 2.0, 'small': 10.0, 'gone': 30.0}
    # Programs whose runs varied more than the common limit allows.
    MARGINS = {'net': 2.2}

    def test_cases(self):
        # (what, the machine's factor, {program: its own growth},
        #  {new program: its seconds on the budget's machine}, failed programs,
        #  passes, the programs a line names OVER); every other program costs
        # its budget times the machine's factor.
        cases = [
            ('the budget itself', 1.0, {}, {}, set(), True, []),
            ('a machine three times slower', 3.0, {}, {}, set(), True, []),
            ('a machine twice as fast', 0.5, {}, {}, set(), True, []),
            ('a loaded machine slows some programs more than others', 1.3,
             dict(gl=1.4, mid=1.3, ui=0.8, calm=1.2), {}, set(), True, []),
            ('one program grown to 1.6 times', 1.0, dict(mid=1.6), {}, set(), False, ['mid']),
            ('grown to 1.6 times on a slower machine', 2.0, dict(mid=1.6), {}, set(), False, ['mid']),
            ('grown to 1.6 times on a faster machine', 0.5, dict(mid=1.6), {}, set(), False, ['mid']),
            ('grown to 1.4 times', 1.0, dict(mid=1.4), {}, set(), True, []),
            ('the costliest program doubled', 1.0, dict(big=2.0), {}, set(), False, ['big']),
            ('two programs grown', 1.0, dict(mid=1.6, gl=1.7), {}, set(), False, ['gl', 'mid']),
            ('programs under the floor grown sevenfold and 1.4-fold', 1.0, dict(tiny=7.0, small=1.4), {}, set(),
             True, []),
            ('a small program grown past the floor and half its budget', 1.0, dict(tiny=8.0), {}, set(), False,
             ['tiny']),
            ('under the floor once scaled, on a fast machine', 0.5, dict(tiny=7.0), {}, set(), True, []),
            ('a program with its own margin, within it', 1.0, dict(net=2.0), {}, set(), True, []),
            ('a program with its own margin, past it', 1.0, dict(net=2.4), {}, set(), False, ['net']),
            ('a failed program is not judged', 1.0, dict(mid=2.5), {}, {'mid'}, True, []),
            ('a new cheap program', 1.0, {}, dict(fresh=25.0), set(), True, []),
            ('a new expensive program', 1.0, {}, dict(fresh=35.0), set(), False, ['fresh']),
            ('a new program under the ceiling on a slower machine', 2.0, {}, dict(fresh=25.0), set(), True, []),
            ('a new expensive program on a faster machine', 0.5, {}, dict(fresh=35.0), set(), False, ['fresh']),
        ]
        for what, factor, growth, new, failed, passes, over in cases:
            with self.subTest(what):
                run = {p: seconds * factor * growth.get(p, 1.0) for p, seconds in self.BUDGET.items() if p != 'gone'}
                run.update({p: seconds * factor for p, seconds in new.items()})
                scale, lines, passed = ci_cost.judge(run, failed, self.BUDGET, self.MARGINS)
                named = sorted(line.split()[1] for line in lines if line.startswith('OVER:'))
                self.assertEqual((passed, named), (passes, over), '\n'.join(lines))
                self.assertIn('in the budget but not run: gone', lines)
                for program in new:
                    if program not in over:
                        self.assertTrue(any(line.startswith('new program (not in the budget): ' + program)
                                            for line in lines), lines)

    def test_the_scale_holds_when_many_cheap_programs_join(self):
        # Fifteen programs just over the floor whose runs cost half their
        # entries (measured on a busier machine than the rest) outnumber the
        # seven costly programs: a plain median of the ratios would halve the
        # scale and show every costly program at twice its budget.
        budget = dict(self.BUDGET)
        budget.update(('cheap%d' % i, 16.0) for i in range(15))
        run = {p: seconds * (0.5 if p.startswith('cheap') else 1.0) for p, seconds in budget.items()}
        scale, lines, passed = ci_cost.judge(run, set(), budget)
        self.assertTrue(passed, '\n'.join(lines))
        self.assertEqual(scale, 1.0)
        # The same run with one costly program doubled is still caught.
        run['db'] *= 2.0
        _, lines, passed = ci_cost.judge(run, set(), budget)
        self.assertEqual([line.split()[1] for line in lines if line.startswith('OVER:')], ['db'])

    def test_programs_the_run_lacks(self):
        many = dict(('p%d' % i, 20.0) for i in range(12))
        _, lines, passed = ci_cost.judge({'p0': 20.0}, set(), many)
        self.assertTrue(passed)
        self.assertIn('11 programs of the budget not run', lines)
        self.assertFalse(any(line.startswith('in the budget but not run') for line in lines), lines)

    def test_a_missing_budget_file_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            run = write_run(os.path.join(tmp, 'run.tsv'), {'big': (90, 10)})
            guard = subprocess.run([sys.executable, SCRIPT, 'guard', os.path.join(tmp, 'none.tsv'), run],
                                   capture_output=True, text=True)
            self.assertEqual(guard.returncode, 1)
            self.assertIn('no budget file', guard.stdout)

    def test_a_margin_column_is_read_and_used(self):
        with tempfile.TemporaryDirectory() as tmp:
            budget = os.path.join(tmp, 'budget.tsv')
            with open(budget, 'w') as f:
                f.write('# a note\nbig\t100.0\nmid\t40.0\t2.5\ncalm\t20.0\n')
            self.assertEqual(ci_cost.read_budget(budget), {'big': 100.0, 'mid': 40.0, 'calm': 20.0})
            self.assertEqual(ci_cost.read_margins(budget), {'mid': 2.5})
            for mid_seconds, status in ((90.0, 0), (110.0, 1)):
                run = write_run(os.path.join(tmp, 'run.tsv'), {'big': (100, 0), 'mid': (mid_seconds, 0),
                                                                'calm': (20, 0)})
                guard = subprocess.run([sys.executable, SCRIPT, 'guard', budget, run], capture_output=True,
                                       text=True)
                self.assertEqual(guard.returncode, status, guard.stdout)


class Confirmation(unittest.TestCase):
    """A program over its limit run again alone: the figures of its reruns,
    scaled by the run's scale, decide."""
    BUDGET = Judgement.BUDGET
    MARGINS = Judgement.MARGINS

    def test_cases(self):
        # (what, the machine's factor, {program: its growth in the run},
        #  {program: its reruns, each its growth over its budget on this
        #  machine, or None for a rerun whose tests did not pass},
        #  the programs still over, {program: reruns made}); a program the
        #  budget lacks ("fresh") costs its figure in seconds on the budget's
        #  machine.
        cases = [
            ('a doubled program stays caught after both reruns', 1.0, dict(mid=2.0), dict(mid=[2.0, 1.9]),
             ['mid'], dict(mid=2)),
            ('a spike that is gone on the first rerun', 1.0, dict(mid=1.6), dict(mid=[1.05]), [], dict(mid=1)),
            ('a spike that lasts into the first rerun only', 1.0, dict(mid=1.8), dict(mid=[1.7, 1.1]), [],
             dict(mid=2)),
            ('doubled on a slower machine, rerun on it', 2.0, dict(mid=2.0), dict(mid=[2.0, 2.0]), ['mid'],
             dict(mid=2)),
            ('a spike on a faster machine', 0.5, dict(gl=1.7), dict(gl=[1.2]), [], dict(gl=1)),
            ('just past the limit on both reruns', 1.0, dict(db=1.6), dict(db=[1.52, 1.51]), ['db'], dict(db=2)),
            ('a rerun whose test failed clears nothing', 1.0, dict(mid=2.0), dict(mid=[None, 1.9]), ['mid'],
             dict(mid=2)),
            ('a failed rerun, then one within', 1.0, dict(mid=1.7), dict(mid=[None, 1.0]), [], dict(mid=2)),
            ('one program grown, one spiked', 1.0, dict(mid=2.0, gl=1.7), dict(mid=[2.1, 2.0], gl=[0.9]),
             ['mid'], dict(mid=2, gl=1)),
            ('its own margin holds on the rerun', 1.0, dict(net=2.4), dict(net=[2.1]), [], dict(net=1)),
            ('past its own margin on both reruns', 1.0, dict(net=2.5), dict(net=[2.3, 2.4]), ['net'],
             dict(net=2)),
            ('a small program under the floor once run again', 1.0, dict(tiny=8.0), dict(tiny=[7.0]), [],
             dict(tiny=1)),
            ('a new program over the ceiling on both reruns', 1.0, dict(fresh=36.0), dict(fresh=[34.0, 33.0]),
             ['fresh'], dict(fresh=2)),
            ('a new program under the ceiling on a rerun', 1.5, dict(fresh=36.0), dict(fresh=[28.0]), [],
             dict(fresh=1)),
        ]
        for what, factor, growth, reruns, still_over, made in cases:
            with self.subTest(what):
                def seconds(program, g):
                    return (self.BUDGET[program] * g if program in self.BUDGET else g) * factor

                run = {p: self.BUDGET[p] * factor for p in self.BUDGET if p != 'gone'}
                run.update({p: seconds(p, g) for p, g in growth.items()})
                scale, _, over = ci_cost.assess(run, set(), self.BUDGET, self.MARGINS)
                self.assertEqual(sorted(over), sorted(growth))
                pending = {p: list(figures) for p, figures in reruns.items()}
                calls = {}

                def rerun(program):
                    calls[program] = calls.get(program, 0) + 1
                    g = pending[program].pop(0)
                    return (seconds(program, 1.0), False) if g is None else (seconds(program, g), True)

                still, lines = ci_cost.confirm(over, scale, self.BUDGET, self.MARGINS, rerun)
                self.assertEqual((sorted(still), calls), (still_over, made), '\n'.join(lines))
                # Each rerun's figure is reported, scaled by the run's scale.
                self.assertEqual(len(lines), sum(made.values()))
                for program, figures in reruns.items():
                    for g in figures[:made[program]]:
                        if g is not None and program in self.BUDGET:
                            self.assertTrue(any(program + ' ' in line and '%.2f times its budget' % g in line
                                                for line in lines), (g, lines))

    def test_the_reruns_are_bounded(self):
        run = dict(self.BUDGET, mid=self.BUDGET['mid'] * 3.0)
        del run['gone']
        scale, _, over = ci_cost.assess(run, set(), self.BUDGET, self.MARGINS)
        calls = []
        still, _ = ci_cost.confirm(over, scale, self.BUDGET, self.MARGINS,
                                   lambda p: calls.append(p) or (self.BUDGET[p] * 3.0, True))
        self.assertEqual((still, calls), (['mid'], ['mid'] * ci_cost.CONFIRM_RERUNS))


# A test that spends a processor time of its own in a python process (the
# first argument; after its first run the second, when a third argument
# names the file that marks that first run). A later run fails when the
# build folder (a fourth argument) or the machine holds a filled GL shader
# cache: a program runs again with the caches empty.
BURN = r'''
import os, sys, time
first, later = float(sys.argv[1]), float(sys.argv[2])
mark = sys.argv[3] if len(sys.argv) > 3 else None
again = mark and os.path.exists(mark)
burn = later if again else first
if mark:
    open(mark, 'w').close()
if again and len(sys.argv) > 4:
    for cache in (os.path.join(sys.argv[4], 'mesa-shader-cache'), os.environ['MESA_SHADER_CACHE_DIR']):
        if os.path.isdir(cache) and os.listdir(cache):
            sys.exit('a filled cache: ' + cache)
t = time.process_time()
while time.process_time() - t < burn:
    pass
'''

# Three programs that cost their budgets, one that grew to twice its budget
# for good, and one that costs twice its budget in its first run only. The
# burns are long beside an interpreter's start, which a loaded machine slows:
# the spiked program starts two interpreters where the others start one.
RERUN_PROJECT = r'''
cmake_minimum_required(VERSION 3.25)
project(rerun NONE)
enable_testing()
add_test(NAME ref1 COMMAND python3 -S @BURN@ 0.5 0.5)
add_test(NAME ref2 COMMAND python3 -S @BURN@ 0.5 0.5)
add_test(NAME ref3 COMMAND python3 -S @BURN@ 0.5 0.5)
add_test(NAME grown COMMAND python3 -S @BURN@ 1.0 1.0)
add_test(NAME spiked/0 COMMAND python3 -S @BURN@ 0.5 0.25 ${CMAKE_BINARY_DIR}/work/spiked0 ${CMAKE_BINARY_DIR})
add_test(NAME spiked/1 COMMAND python3 -S @BURN@ 0.5 0.25 ${CMAKE_BINARY_DIR}/work/spiked1 ${CMAKE_BINARY_DIR})
'''


class RerunThroughTheRunner(unittest.TestCase):
    """The runner runs a program over its limit again, alone, and fails the
    run only when it stays over."""

    def run_project(self, pattern):
        with tempfile.TemporaryDirectory() as tmp:
            burn = os.path.join(tmp, 'burn.py')
            with open(burn, 'w') as f:
                f.write(BURN)
            build = configure(os.path.join(tmp, 'p'), RERUN_PROJECT.replace('@BURN@', burn))
            budget = write_budget(os.path.join(tmp, 'budget.tsv'), dict(ref1=0.5, ref2=0.5, ref3=0.5, grown=0.5,
                                                                         spiked=0.5))
            # Filled shader caches, the build folder's and the machine's.
            caches = (os.path.join(build, 'mesa-shader-cache'), os.path.join(tmp, 'machine-shaders'))
            for cache in caches:
                os.makedirs(cache)
                open(os.path.join(cache, 'kept'), 'w').close()
            out = io.StringIO()
            with mock.patch.object(ci_cost, 'FLOOR_SECONDS', 0.0), \
                    mock.patch.dict(os.environ, {'PATH': tool_environment()['PATH'],
                                                 'MESA_SHADER_CACHE_DIR': caches[1]}), \
                    contextlib.redirect_stdout(out):
                code = ci_cost.tests(build, 3, os.path.join(tmp, 'tests.tsv'), pattern, budget_path=budget)
            with open(os.path.join(tmp, 'tests.tsv')) as f:
                recorded = [line.split('\t')[0] for line in f]
            # The build folder's cache is back as it was.
            self.assertEqual([sorted(os.listdir(cache)) for cache in caches], [['kept'], ['kept']])
            self.assertFalse([name for name in os.listdir(build) if 'kept-by' in name])
            return code, out.getvalue(), recorded

    def test_a_grown_program_fails_and_a_spike_passes(self):
        code, output, recorded = self.run_project(None)
        self.assertEqual(code, 1, output)
        over = [line for line in output.splitlines() if line.strip().startswith('OVER:')]
        self.assertEqual(sorted(line.split()[1] for line in over), ['grown', 'spiked'], output)
        self.assertIn('running spiked again alone', output)
        self.assertEqual(len(re.findall(r'run again alone \(\d of 2\): grown .*: still over', output)), 2, output)
        self.assertRegex(output, r'run again alone \(1 of 2\): spiked .*: within')
        self.assertNotIn('(2 of 2): spiked', output)
        self.assertRegex(output, r'Processor-time guard FAILED: .*: grown \(')
        # The run's figures are the first run's: the reruns are reported only.
        self.assertEqual(sorted(recorded), ['grown', 'ref1', 'ref2', 'ref3', 'spiked/0', 'spiked/1'])

    def test_a_spike_alone_passes_after_its_rerun(self):
        code, output, _ = self.run_project('ref|spiked')
        self.assertEqual(code, 0, output)
        self.assertRegex(output, r'OVER: spiked ')
        self.assertRegex(output, r'run again alone \(1 of 2\): spiked .*: within')
        self.assertIn('Processor-time guard passed', output)


class Refresh(unittest.TestCase):
    def test_whole_and_named_programs(self):
        with tempfile.TemporaryDirectory() as tmp:
            first = write_run(os.path.join(tmp, 'r1.tsv'), {'big/0': (50, 10), 'big/1': (30, 10), 'mid': (30, 5),
                                                             'calm': (18, 2), 'net': (20, 5)})
            # A machine twice as slow; mid costs a little more there, net
            # (waiting on sockets) three times as much.
            second = write_run(os.path.join(tmp, 'r2.tsv'), {'big/0': (100, 20), 'big/1': (60, 20),
                                                              'mid': (80, 8), 'calm': (36, 4), 'net': (140, 10)})
            path = os.path.join(tmp, 'budget.tsv')
            # A failed program's figures are left out: its own run's, or the
            # program when no run passed it.
            failed = os.path.join(tmp, 'r0.tsv')
            with open(failed, 'w') as f:
                f.write('mid\tfailed\t90.00\t9.00\t1.00\nbroken\ttimeout\t5.00\t1.00\t600.00\n')
            code = subprocess.run([sys.executable, SCRIPT, 'budget', path, first, second, failed],
                                  capture_output=True).returncode
            self.assertEqual(code, 0)
            # Each program's highest once the second run is scaled to the
            # first; net's limit is its spread (75 / 25), mid's (44 / 35)
            # stays under the common limit.
            self.assertEqual(ci_cost.read_budget(path), {'big': 100.0, 'mid': 44.0, 'calm': 20.0, 'net': 75.0})
            self.assertEqual(ci_cost.read_margins(path), {'net': 3.0})
            # A run on a machine twice as slow, in which mid grew and a new
            # program came: only those named change, at the budget's scale;
            # net keeps its limit.
            slow = write_run(os.path.join(tmp, 'r3.tsv'), {'big': (180, 20), 'mid': (150, 10), 'calm': (36, 4),
                                                            'net': (150, 0), 'fresh': (40, 10)})
            code = subprocess.run([sys.executable, SCRIPT, 'budget', path, slow, '--program', 'mid', 'fresh',
                                   'net']).returncode
            self.assertEqual(code, 0)
            self.assertEqual(ci_cost.read_budget(path), {'big': 100.0, 'mid': 80.0, 'calm': 20.0, 'net': 75.0,
                                                         'fresh': 25.0})
            self.assertEqual(ci_cost.read_margins(path), {'net': 3.0})
            refused = subprocess.run([sys.executable, SCRIPT, 'budget', path, slow, '--program', 'nowhere'],
                                     capture_output=True)
            self.assertNotEqual(refused.returncode, 0)
            self.assertNotIn('nowhere', ci_cost.read_budget(path))


class ThisProject(unittest.TestCase):
    def test_its_tests_use_only_properties_the_runner_implements(self):
        listing = subprocess.run([CTEST, '--test-dir', BUILD, '--show-only=json-v1'], check=True,
                                 capture_output=True, text=True).stdout
        tests = json.loads(listing)['tests']
        self.assertGreater(len(tests), 0)
        self.assertEqual(ci_cost.unsupported_properties(tests), {},
                         'scripts/test.sh would run these through ctest, without the guard: '
                         'implement the property in ci_cost.py or do without it')

    def test_the_budget_file_is_read_whole(self):
        budget = ci_cost.read_budget(os.path.join(HERE, '..', 'ci-budget.tsv'))
        self.assertGreater(len(budget), 0)
        self.assertTrue(all(seconds > 0 for seconds in budget.values()), budget)

    def test_each_program_of_the_budget_doubled_is_caught(self):
        # A run of exactly the budget on a faster machine passes; the same
        # run with any one program judged at twice its cost fails on that
        # program alone (unless its own limit allows twice): no program
        # weighs enough in the scale to hide its own growth.
        path = os.path.join(HERE, '..', 'ci-budget.tsv')
        budget, margins = ci_cost.read_budget(path), ci_cost.read_margins(path)
        run = {program: seconds * 0.7 for program, seconds in budget.items()}
        _, lines, passed = ci_cost.judge(run, set(), budget, margins)
        self.assertTrue(passed, '\n'.join(lines))
        for program, seconds in budget.items():
            if seconds * 2.0 < ci_cost.FLOOR_SECONDS or margins.get(program, ci_cost.GROWTH_LIMIT) >= 2.0:
                continue
            with self.subTest(program):
                _, lines, passed = ci_cost.judge(dict(run, **{program: run[program] * 2.0}), set(), budget, margins)
                self.assertFalse(passed)
                self.assertEqual([line.split()[1] for line in lines if line.startswith('OVER:')], [program])


if __name__ == '__main__':
    CTEST, CMAKE, BUILD = sys.argv[1:4]
    # The guard cases expect failing runs, whatever the caller's KV_CI_GUARD.
    os.environ['KV_CI_GUARD'] = 'enforce'
    unittest.main(argv=sys.argv[:1])
