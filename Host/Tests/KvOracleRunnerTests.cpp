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
