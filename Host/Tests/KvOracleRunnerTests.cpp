// The test processes' python3 oracle runner (TestSupport/KvTest.h): a script
// run through KvRunPython sees what a new python3 started on the file sees
// (checked against one, started here with std::system), and nothing that an
// earlier script of the same runner left behind.
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The standard output of a new python3 started on the script, with the input
// on its standard input (empty when it failed).
std::string RunNewPython(const std::string& script, const std::string& input)
{
    const fs::path dir = fs::temp_directory_path() / "kv-oracle-direct";
    fs::create_directories(dir);
    std::ofstream(dir / "oracle.py") << script;
    std::ofstream(dir / "input.txt", std::ios::binary) << input;
    const std::string command = "python3 '" + (dir / "oracle.py").string() + "' < '" + (dir / "input.txt").string() +
                                "' > '" + (dir / "output.txt").string() + "'";
    std::string output;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(dir / "output.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        output = text.str();
    }
    fs::remove_all(dir);
    return output;
}

// What a script sees of its process, in words that do not depend on the
// folder it was written to.
constexpr char kProbe[] = R"(import os, sys
data = sys.stdin.read()
print(repr(data))
print(__name__, os.path.basename(sys.argv[0]), len(sys.argv))
print(sys.path[0] == os.path.dirname(os.path.abspath(__file__)))
print(os.getcwd(), os.environ.get("KV_ORACLE_PROBE"))
print(sys.stdin.encoding, sys.stdin.errors, sys.stdout.encoding, sys.stdout.errors)
print(sorted(m for m in sys.modules if m.startswith("kv_oracle")))
print("kv_oracle_dir" in "".join(sys.path))
import numpy
print(numpy.geterr()["divide"], numpy.get_printoptions()["precision"])
sys.stdout.buffer.write(b"bytes\xc3\xa9\n")
)";

// Changes to the interpreter's state that a later script must not see.
constexpr char kLitter[] = R"(import os, sys, types, numpy
sys.modules["kv_oracle_litter"] = types.ModuleType("kv_oracle_litter")
with open(os.path.join(os.path.dirname(__file__), "kv_oracle_model.py"), "w") as f:
    f.write("VALUE = 1\n")
import kv_oracle_model
sys.path.insert(0, "/kv_oracle_dir")
numpy.seterr(all="raise")
numpy.set_printoptions(precision=2)
print("littered", kv_oracle_model.VALUE)
)";

// A model of the script's own folder, named as the one kLitter left behind.
constexpr char kModel[] = R"(import os
with open(os.path.join(os.path.dirname(__file__), "kv_oracle_model.py"), "w") as f:
    f.write("VALUE = 2\n")
import kv_oracle_model
print(kv_oracle_model.VALUE)
)";

TEST(KvOracleRunnerTest, AScriptSeesWhatANewPythonSeesAndNothingAnEarlierScriptLeft)
{
    const fs::path work = fs::temp_directory_path() / "kv-oracle-cwd";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    KvScopedEnv probe("KV_ORACLE_PROBE", "first value");
    const std::string input = "line one\nline two \xc3\xa9\n";
    const std::string expected = RunNewPython(kProbe, input);
    ASSERT_NE(expected, "");
    EXPECT_NE(expected.find("__main__ oracle.py 1\nTrue\n" + work.string() + " first value\n"), std::string::npos)
        << expected;
    EXPECT_EQ(KvRunPython(kProbe, input), expected);
    EXPECT_EQ(KvRunPython(kLitter), "littered 1\n");
    EXPECT_EQ(KvRunPython(kProbe, input), expected);
    EXPECT_EQ(KvRunPython(kModel), "2\n");

    // The working folder and environment of the call, not of the runner's start.
    fs::current_path(before);
    KvScopedEnv changed("KV_ORACLE_PROBE", "second value");
    const std::string moved = RunNewPython(kProbe, input);
    EXPECT_NE(moved, expected);
    EXPECT_EQ(KvRunPython(kProbe, input), moved);
    fs::remove_all(work);
}

// Scripts that fail give no output, as a failing python3 does; a script that
// ends the interpreter itself still gives its output (python3 is started for
// it), and later scripts still run.
TEST(KvOracleRunnerTest, FailuresAndEndsOfTheInterpreter)
{
    struct Case {
        const char* script;
        const char* output;
    };
    const Case cases[] = {
        {"print('x')\n", "x\n"},
        {"import sys\nprint('x')\nsys.exit(3)\n", ""},
        {"import sys\nprint('x')\nsys.exit()\n", "x\n"},
        {"import sys\nprint('x')\nsys.exit('words')\n", ""},
        {"print('x')\nraise ValueError('no')\n", ""},
        {"print('x')\nexit(0)\n", "x\n"},
        {"import os, sys\nprint('x')\nsys.stdout.flush()\nos._exit(0)\n", "x\n"},
        {"import os\nos.kill(os.getpid(), 9)\n", ""},
        {"print('after')\n", "after\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(RunNewPython(c.script, ""), c.output);
        EXPECT_EQ(KvRunPython(c.script), c.output);
    }
}

} // namespace

namespace {

// What a script run by a command line sees and does: its arguments, its
// input, its file and working folder on the standard output, a line on its
// standard error, and the exit status an "--exit=N" argument asks for.
constexpr char kCommandProbe[] = R"(import json, os, sys
data = sys.stdin.read()
print(json.dumps(sys.argv[1:]), repr(data))
print(__name__, __file__ == os.path.abspath(sys.argv[0]), sys.path[0] == os.path.dirname(__file__))
print(os.getcwd())
sys.stdout.flush()
print("to the errors", file=sys.stderr)
def fail():
    raise KeyError("from a function")
for arg in sys.argv[1:]:
    if arg.startswith("--exit="):
        sys.exit(int(arg[7:]))
    if arg == "--raise":
        fail()
)";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything a command line leaves: status, what popen reads, the files.
struct CommandResult {
    int status = 0;
    std::string output;
    std::string out;
    std::string err;
};

bool operator==(const CommandResult& a, const CommandResult& b)
{
    return a.status == b.status && a.output == b.output && a.out == b.out && a.err == b.err;
}

std::ostream& operator<<(std::ostream& os, const CommandResult& r)
{
    return os << "status " << r.status << "\noutput [" << r.output << "]\nout.txt [" << r.out << "]\nerr.txt ["
              << r.err << "]";
}

// Runs the line twice (so ">>" shows it appends) in a folder holding the
// probe and in.txt, starting without out.txt and err.txt.
CommandResult RunTwice(const std::string& line, bool byRunner)
{
    fs::remove("out.txt");
    fs::remove("err.txt");
    CommandResult result;
    for (int i = 0; i < 2; ++i) {
        std::string output;
        if (byRunner) {
            result.status = KvRunCommand(line, &output);
        } else {
            FILE* pipe = popen(line.c_str(), "r");
            char buffer[4096];
            while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                output.append(buffer, n);
            result.status = pclose(pipe);
        }
        result.output += output;
    }
    result.out = ReadFile("out.txt");
    result.err = ReadFile("err.txt");
    return result;
}

} // namespace

// Command lines that run a python3 script give what the shell and a new
// python3 give them: the arguments as the shell splits and unquotes them,
// the redirected files (truncated or appended to, relative to the working
// folder), the standard error where it is sent, and the exit status.
TEST(KvOracleRunnerTest, ACommandLineGivesWhatTheShellAndANewPythonGive)
{
    const fs::path work = fs::temp_directory_path() / "kv-command-work";
    fs::create_directories(work / "sub");
    std::ofstream(work / "sub" / "probe.py") << kCommandProbe;
    std::ofstream(work / "sub" / "bad.py") << "print('x')\ndef (:\n";
    std::ofstream(work / "in.txt") << "input line\nsecond\n";
    const fs::path before = fs::current_path();
    fs::current_path(work);

    const std::string lines[] = {
        "python3 sub/probe.py",
        "python3 'sub/probe.py' plain 'two  words' \"double quoted\" mixed'quo ted'\"x\" '' --exit=0",
        "python3 sub/probe.py < in.txt > out.txt",
        "python3 sub/probe.py <in.txt >>out.txt 2>&1 --exit=4",
        "python3 sub/probe.py a 2> err.txt --exit=3",
        "python3 sub/probe.py a 2>>err.txt",
        "python3 sub/probe.py x 2>&1",
        "python3 " + (work / "sub" / "probe.py").string() + " 1 2 > out.txt 2> err.txt",
        "python3 sub/probe.py a=b,c:d@e%f+g^h",
        "python3 sub/probe.py --raise > out.txt 2>>err.txt",
        "python3 sub/bad.py 2>&1",
        "python3 -c \"import os, sys\nprint(sys.argv, repr(sys.path[0]), __name__, '__file__' in globals())\n"
        "sys.stdout.flush()\nprint('err', file=sys.stderr)\nsys.exit(len(sys.argv))\" a 'b c' 2>&1",
        "python3 -c 'import sys; print(sys.stdin.read()); raise ValueError(1)' > out.txt < in.txt 2>> err.txt",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        KvPythonCommand command;
        EXPECT_TRUE(KvParsePythonCommand(line, &command));
        const CommandResult expected = RunTwice(line, false);
        EXPECT_NE(expected.output + expected.out, "");
        EXPECT_EQ(RunTwice(line, true), expected);
    }

    // Such lines are run by one interpreter (the runner): the same process
    // answers twice.
    std::ofstream("sub/pid.py") << "import os\nprint(os.getpid())\n";
    std::string first;
    std::string second;
    EXPECT_EQ(KvRunCommand("python3 sub/pid.py", &first), 0);
    EXPECT_EQ(KvRunCommand("python3 sub/pid.py", &second), 0);
    EXPECT_NE(first, "");
    EXPECT_EQ(first, second);

    fs::current_path(before);
    fs::remove_all(work);
}

// Lines the shell would expand, join or read otherwise are left to it.
TEST(KvOracleRunnerTest, LinesTheShellWouldReadOtherwiseAreLeftToIt)
{
    const char* const lines[] = {
        "python3 x.py $HOME",       "python3 x.py *.txt",        "python3 x.py | cat",
        "python3 x.py; true",       "python3 x.py && true",      "PATH=/usr/bin python3 x.py",
        "python3 -u x.py",          "python3 -c",                "python3 x.py 2>&1 > f",
        "python3 x.py 3> f",        "python3 x.py \"a$b\"",      "python3 x.py ~/f",
        "python3 x.py 'unclosed",   "python3 x.py << EOF",       "python3 x.py >&2",
        "python3 x.py > a > b",     "python x.py",               "python3 x.py `date`",
        "python3 x.py a\\ b",       "python3 x.py (a)",          "python3 x.py 2<in",
        "python3 x.py 12>f",        "python3",                   "python3 x.py > ",
        "python3 x.py\ntrue",       "python3 x.py {a,b}",        "python3 x.py #comment",
    };
    for (const char* line : lines) {
        KvPythonCommand command;
        EXPECT_FALSE(KvParsePythonCommand(line, &command)) << line;
    }
}
