// Child processes with piped standard handles, and the program search.
#include "Host/HostPipe.h"

#include "Host/HostFs.h"
#include "Host/HostSync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads a read end to its end.
std::string ReadAll(HHostPipe end)
{
    // Gathers the data in chunks of up to 256 bytes and appends just the n bytes each read
    // reports, so zero bytes and partial reads survive.
    std::string out;
    char buffer[256];
    uint32_t n = 0;
    while (HostPipeRead(end, buffer, sizeof buffer, &n))
        out.append(buffer, n);
    // The loop also stops on a real failure. The last error tells the two apart: a broken pipe
    // means no write end is open any more and all data was taken.
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_BROKEN_PIPE);
    return out;
}

// What one finished child left behind, filled in by RunChild.
struct ChildRun {
    std::string output;
    std::string error;
    uint32_t exitCode = 0;
};

// Runs program with argv and input, collecting both outputs.
ChildRun RunChild(const char* program, const char* const* argv, const std::string& input)
{
    // In each pair, index 0 is the read end and index 1 the write end.
    HHostPipe in[2], out[2], err[2];
    EXPECT_TRUE(HostPipeCreate(&in[0], &in[1]) && HostPipeCreate(&out[0], &out[1]) && HostPipeCreate(&err[0], &err[1]));
    const HHostObject process = HostChildStart(program, argv, in[0], out[1], err[1]);
    EXPECT_NE(process, nullptr);
    // The test must drop its own copies of the child's ends. While it still held out[1] or err[1],
    // ReadAll would wait for an end that never comes.
    HostPipeClose(in[0]);
    HostPipeClose(out[1]);
    HostPipeClose(err[1]);
    // All input is written before any output is read, so it has to be small: with cat, a large
    // input could fill both pipes and leave both sides waiting.
    EXPECT_TRUE(HostPipeWrite(in[1], input.data(), static_cast<uint32_t>(input.size())));
    // Closing the write end is what ends the child's input; cat would not exit without it.
    HostPipeClose(in[1]);
    ChildRun run;
    run.output = ReadAll(out[0]);   // small outputs: the error pipe cannot fill meanwhile
    run.error = ReadAll(err[0]);
    // Wait first, then ask: a child that still runs reports HOST_STILL_ACTIVE instead of its exit
    // code.
    EXPECT_EQ(HostWaitForSingle(process, 20000), HOST_WAIT_OBJECT_0);
    EXPECT_TRUE(HostChildGetExitCode(process, &run.exitCode));
    HostPipeClose(out[0]);
    HostPipeClose(err[0]);
    HostHandleClose(process);
    return run;
}

// The random suffix keeps runs apart. The search test cuts the 12 characters of "kv-hostpipe-" off
// this name, so the prefix and that number must change together.
fs::path MakeTempDir()
{
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("kv-hostpipe-" + std::to_string(random()));
    fs::create_directories(dir);
    return dir;
}

void WriteExecutable(const fs::path& path)
{
    // The unnamed stream is closed at the end of the statement, so the script is on disk before
    // its mode changes.
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    fs::permissions(path, fs::perms::owner_all);
}

bool ProcessGone(pid_t pid)
{
    // Gone, or a zombie waiting for whoever adopted it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No line to read means that the process has no entry in /proc any more.
    if (!std::getline(stat, line))
        return true;
    // The program name stands in parentheses and may itself hold spaces or ')', so the search runs
    // from the back. In "123 (sleep) Z 1" the last ')' is at 10 and the state letter at 12.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

} // namespace

TEST(HostPipe, ArgumentsReachTheProgramUninterpretedAndOutputsAreSeparate)
{
    // Shell characters stay literal: no shell ever sees the arguments.
    const char* const printfArgs[] = {"printf", "%s|", "a b", "$(echo x)", "*;'\"", nullptr};
    // printf repeats its format for each argument, so the bars show where each one ends: "a b"
    // arrives as one argument, not two.
    EXPECT_EQ(RunChild("/usr/bin/printf", printfArgs, "").output, "a b|$(echo x)|*;'\"|");

    const char* const catArgs[] = {"cat", nullptr};
    // The input ends without a newline, which shows that nothing is added or held back at the end.
    EXPECT_EQ(RunChild("/bin/cat", catArgs, "line one\nno end").output, "line one\nno end");

    // One script writes to both outputs and exits with a code other than 0 or 1, so swapped pipes
    // or a code reduced to success or failure would show.
    const char* const shArgs[] = {"sh", "-c", "echo out; echo err >&2; exit 7", nullptr};
    const ChildRun run = RunChild("/bin/sh", shArgs, "");
    EXPECT_EQ(run.output, "out\n");
    EXPECT_EQ(run.error, "err\n");
    EXPECT_EQ(run.exitCode, 7u);
}

TEST(HostPipe, TerminateEndsTheWholeGroupAndReportsTheGivenCode)
{
    HHostPipe out[2];
    ASSERT_TRUE(HostPipeCreate(&out[0], &out[1]));
    // The shell's own child holds the pipe too: only a group kill lets the reader see the end.
    const char* const argv[] = {"sh", "-c", "sleep 30 & echo $!; wait", nullptr};
    const HHostObject process = HostChildStart("/bin/sh", argv, nullptr, out[1], nullptr);
    ASSERT_NE(process, nullptr);
    // Without this the test itself would keep the pipe open and the later ReadAll could not end.
    HostPipeClose(out[1]);
    char line[32] = {};
    uint32_t n = 0;
    // One byte is left unread in the zeroed buffer, so atoi finds a terminated string.
    ASSERT_TRUE(HostPipeRead(out[0], line, sizeof line - 1, &n));
    const pid_t sleeper = static_cast<pid_t>(std::atoi(line));
    ASSERT_GT(sleeper, 0);

    uint32_t code = 0;
    ASSERT_TRUE(HostChildGetExitCode(process, &code));
    EXPECT_EQ(code, HOST_STILL_ACTIVE);
    // A timeout of 0 asks for the state without blocking.
    EXPECT_EQ(HostWaitForSingle(process, 0), HOST_WAIT_TIMEOUT);
    EXPECT_TRUE(HostChildTerminate(process, 1));
    EXPECT_EQ(HostWaitForSingle(process, 20000), HOST_WAIT_OBJECT_0);
    // After its process id the group writes nothing, so just the end of the pipe is left. Had the
    // sleeper survived, this read would hang until its 30 seconds were over.
    EXPECT_EQ(ReadAll(out[0]), "");
    ASSERT_TRUE(HostChildGetExitCode(process, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_FALSE(HostChildTerminate(process, 2));   // already ended
    bool gone = false;
    // The sleeper is not a direct child of the test, so its end cannot be waited for. It is polled
    // instead, up to 2000 times with a pause of 1 ms.
    for (int i = 0; i < 2000 && !gone; ++i) {
        gone = ProcessGone(sleeper);
        if (!gone)
            usleep(1000);
    }
    EXPECT_TRUE(gone);
    HostPipeClose(out[0]);
    HostHandleClose(process);
}

TEST(HostPipe, StartFailuresAndWrongHandles)
{
    const char* const argv[] = {"none", nullptr};
    // A program that cannot be run is reported by the start call itself, not by a child that
    // starts and then exits.
    EXPECT_EQ(HostChildStart("/nonexistent/kv-no-such-program", argv, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HostChildStart("/bin/true", nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);

    // An event is a valid handle of the wrong kind, so the child calls have to check the kind and
    // not just for null.
    const HHostObject event = HostEventCreate(true, false);
    uint32_t code = 0;
    EXPECT_FALSE(HostChildGetExitCode(event, &code));
    EXPECT_FALSE(HostChildTerminate(event, 1));
    EXPECT_EQ(HostChildId(event), 0u);
    HostHandleClose(event);
}

TEST(HostPipe, TheSearchSkipsTheCurrentAndTheOwnFolder)
{
    const fs::path dir = MakeTempDir();
    const fs::path bin = dir / "bin";
    const fs::path here = dir / "here";
    fs::create_directories(bin);
    fs::create_directories(here);
    // A folder "kv-hostpipe-123" gives the name "kvtool123". The random part makes it unlikely
    // that another program of that name lies on the machine.
    const std::string name = "kvtool" + dir.filename().string().substr(12);
    // The same name is placed in a folder the search may use and in two it must skip, so the path
    // returned tells which copy was taken.
    WriteExecutable(bin / name);
    WriteExecutable(here / name);
    std::ofstream(bin / "plainfile") << "not executable";
    char own[4096] = {};
    // readlink adds no terminating zero; the zeroed buffer with one byte kept back supplies it.
    ASSERT_GT(readlink("/proc/self/exe", own, sizeof own - 1), 0);
    const fs::path ownFolder = fs::path(own).parent_path();
    WriteExecutable(ownFolder / name);

    const fs::path oldCwd = fs::current_path();
    // From here on, an empty entry, "." or "./" in PATH would lead to the copy in "here" if the
    // search did not skip it.
    fs::current_path(here);
    const char* oldPath = std::getenv("PATH");
    // Copied now, because setenv below may invalidate the pointer getenv returned.
    const std::string savedPath = oldPath != nullptr ? oldPath : "";

    // One search: the PATH to set, the program to ask for and the full path expected back.
    struct Case {
        std::string path;     // PATH
        std::string program;  // asked for
        std::string found;    // empty: not found
    };
    const Case cases[] = {
        {":.:here:./:" + ownFolder.string(), name, ""},          // current, relative and own folders
        {":" + ownFolder.string() + "/:" + bin.string(), name, (bin / name).string()},
        {bin.string() + "//", name, (bin / name).string()},
        {bin.string(), "plainfile", ""},                          // not executable
        {bin.string(), "here/" + name, ""},                       // a relative path is refused
        {"", (here / name).string(), (here / name).string()},     // an absolute path is taken as it is
    };
    for (const Case& c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        char out[4096] = {};
        const bool found = HostFindProgram(c.program.c_str(), out, sizeof out);
        EXPECT_EQ(found, !c.found.empty()) << c.path << " " << c.program;
        if (found) {
            EXPECT_EQ(std::string(out), c.found) << c.path;
        }
    }
    // Four bytes cannot hold the path: the call has to fail rather than hand back a cut one.
    char small[4] = {};
    setenv("PATH", bin.string().c_str(), 1);
    EXPECT_FALSE(HostFindProgram(name.c_str(), small, sizeof small));

    setenv("PATH", savedPath.c_str(), 1);
    // The process leaves "here" before the folder is deleted, so later tests do not run in a
    // removed directory.
    fs::current_path(oldCwd);
    fs::remove(ownFolder / name);
    fs::remove_all(dir);
}
