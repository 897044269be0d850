// Helpers shared by the tests of every folder (header only).
//
// KV_EXPECT_ASSERTS(fileRe, check, statements...): expects the statements to
//   fail an assertion whose text matches the regular expression `check`, in a
//   source file matching `fileRe` (both escaped for the expression). The
//   child prints its crash report to stderr through the crash-dialog hook, so
//   a sanitizer report (also exit code 1) cannot pass by accident.
// KvRunPython(script, input): runs a python3 script as an independent oracle
//   with `input` on its standard input and returns its standard output
//   (empty when python3 could not be run, or the script failed). The scripts
//   of one test process are run by one python3 started at the first call,
//   which has numpy and PIL imported already (KvOracleRunner below).
// KvRunCommand(command, output): std::system(command), or popen(command)
//   read to the end into output; a command that only runs a python3 script
//   file with arguments and simple redirections is run by that same python3.
// KvHex(data, size): the bytes as lower-case hexadecimal digits.
// KvScopedEnv(name, value): sets (or with null, removes) an environment
//   variable for the scope.
#pragma once

#include "Base/rtl/Ed.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

inline std::string KvHex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = static_cast<const uint8_t*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Crash-dialog hook of death tests: shows the report on stderr.
inline void KvReportOnStderr(const char*, const char*, const char*, int, uint32_t, char* report)
{
    std::fputs(report, stderr);
}

#define KV_EXPECT_ASSERTS(fileRe, check, ...)                                                  \
    EXPECT_EXIT(                                                                               \
        {                                                                                      \
            EdSetCrashDialogHook(KvReportOnStderr);                                            \
            __VA_ARGS__;                                                                       \
        },                                                                                     \
        ::testing::ExitedWithCode(1), "Assertion: " check "\r\n" fileRe "\\([0-9]+\\)")

// The real path of the program a command names (searched on PATH when the
// name has no slash, as the shell does), or empty when there is none.
inline std::string KvFindProgram(const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (name.find('/') != std::string::npos) {
        const fs::path found = fs::canonical(name, error);
        return error || access(found.c_str(), X_OK) != 0 ? std::string() : found.string();
    }
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, error))
            return fs::canonical(candidate, error).string();
    }
    return std::string();
}

// The python3 that runs a test process's oracle scripts, one after the other
// in its own interpreter: starting python3 and importing numpy costs more
// processor time than most oracles' own work, and on this kind of machine
// even forking a python3 that has numpy loaded costs about as much. Each
// script runs as python3 would run the file itself: as __main__, with its
// folder first on sys.path, the caller's working folder and environment at
// the time of the call, the input file on its standard input and the output
// file on its standard output. After each script the modules it imported
// from outside the interpreter's own folders are dropped, and sys.path, the
// warning filters, the recursion limit and numpy's error and print settings
// are put back, so no script finds another's modules or settings. A request
// is a length line and the NUL-separated script, input file (empty: none),
// output file, error file (empty: the test's own; "&1": the output file),
// working folder, arguments (a count, then each) and environment, each file
// after "w" (truncated) or "a" (appended to); the answer is the script's exit
// status, or -1 when the runner could not run it (the caller then starts
// python3 itself, as it also does when the runner ends: a script that ends
// the interpreter, or a crash; the next script starts a new runner). The
// runner ends when the test process closes its socket, and the process waits
// for it when it exits, so the oracles' processor time is counted with the
// test's.
inline constexpr char kvOracleRunnerCode[] = R"PY(
import builtins, io, os, runpy, sys, traceback, types, warnings
for name in ("numpy", "PIL.Image"):
    try:
        __import__(name)
    except Exception:
        pass
numpy = sys.modules.get("numpy")
encodings = (sys.stdin.encoding, sys.stdin.errors, sys.stdout.encoding, sys.stdout.errors)
startup = dict(os.environb)
control = os.dup(0)
answer = os.dup(1)
error = os.dup(2)
stderr = sys.stderr
modules = set(sys.modules)
# The interpreter's own folders (its library and installed packages): modules
# from there stay loaded after a script, as they would be the same in a new
# python3 (some cannot be imported twice in one process); the others (the
# scripts' own models, whose names may repeat from folder to folder) are
# dropped.
system = tuple(os.path.realpath(p) + os.sep for p in sys.path if p and os.path.isdir(p))
path = list(sys.path)
filters = list(warnings.filters)
recursion = sys.getrecursionlimit()
if numpy is not None:
    numpy_errors = numpy.geterr()
    numpy_print = numpy.get_printoptions()

def read_exact(n):
    data = b""
    while len(data) < n:
        part = os.read(control, n - len(data))
        if not part:
            return None
        data += part
    return data

def read_line():
    line = b""
    while not line.endswith(b"\n"):
        part = os.read(control, 1)
        if not part:
            return None
        line += part
    return line

def restore():
    try:
        sys.stderr.flush()
    except BaseException:
        pass
    os.dup2(error, 2)
    sys.stderr = sys.__stderr__ = stderr
    for name in set(sys.modules) - modules:
        where = getattr(sys.modules[name], "__file__", None)
        if not where or not os.path.realpath(where).startswith(system):
            del sys.modules[name]
    sys.path[:] = path
    warnings.filters[:] = filters
    sys.setrecursionlimit(recursion)
    if numpy is not None:
        numpy.seterr(**numpy_errors)
        numpy.set_printoptions(**numpy_print)

def open_target(redirect, cwd):
    # "w<path>" truncates, "a<path>" appends, as the shell's > and >> do.
    mode = os.O_WRONLY | os.O_CREAT | (os.O_APPEND if redirect[:1] == b"a" else os.O_TRUNC)
    return os.open(os.path.join(cwd, os.fsdecode(redirect[1:])), mode, 0o666)

def run(fields):
    script, source, cwd = os.fsdecode(fields[0]), os.fsdecode(fields[1]), os.fsdecode(fields[4])
    target, errors = fields[2], fields[3]
    count = int(fields[5])
    args = [os.fsdecode(f) for f in fields[6:6 + count]]
    env = {}
    for entry in fields[6 + count:]:
        key, _, value = entry.partition(b"=")
        if key:
            env[key] = value
    keys = {key for key in set(startup) | set(env) if key.startswith(b"PYTHON")}
    if any(startup.get(key) != env.get(key) for key in keys):
        # The interpreter's own settings differ from the runner's: a new
        # python3 reads them.
        return -1
    os.chdir(cwd)
    os.environ.clear()
    for key, value in env.items():
        os.environb[key] = value
    # The files are opened before the script starts, as the shell opens a
    # command's redirections: one that cannot be opened leaves the script to
    # a new python3 (and the shell's own report).
    fd = os.open(source or os.devnull, os.O_RDONLY)
    os.dup2(fd, 0)
    os.close(fd)
    fd = open_target(target, cwd)
    os.dup2(fd, 1)
    os.close(fd)
    if errors == b"&1":
        os.dup2(1, 2)
    elif errors:
        fd = open_target(errors, cwd)
        os.dup2(fd, 2)
        os.close(fd)
    sys.stdin = sys.__stdin__ = io.TextIOWrapper(io.BufferedReader(io.FileIO(0, "rb", closefd=False)),
                                                 encoding=encodings[0], errors=encodings[1], newline="\n")
    sys.stdout = sys.__stdout__ = io.TextIOWrapper(io.BufferedWriter(io.FileIO(1, "wb", closefd=False)),
                                                   encoding=encodings[2], errors=encodings[3],
                                                   newline="\n", write_through=True)
    # A script given by its path is __main__ with that path as sys.argv[0],
    # its absolute path as __file__ and its folder first on sys.path; one
    # given by "-c" and its text is __main__ without a file, with "-c" as
    # sys.argv[0] and the working folder ("") first on sys.path.
    if script == "-c":
        sys.argv = ["-c"] + args[1:]
        sys.path[0] = ""
    else:
        whole = os.path.abspath(script)
        sys.argv = [script] + args
        sys.path[0] = os.path.dirname(whole)
    code = 0
    main = sys.modules["__main__"]
    try:
        if script == "-c":
            module = types.ModuleType("__main__")
            module.__dict__["__builtins__"] = builtins
            sys.modules["__main__"] = module
            exec(compile(args[0], "<string>", "exec"), module.__dict__)
        else:
            runpy.run_path(whole, run_name="__main__")
    except SystemExit as e:
        if e.code is None:
            code = 0
        elif isinstance(e.code, int):
            code = e.code & 0xFF
        else:
            print(e.code, file=sys.stderr)
            code = 1
    except BaseException as e:
        # The report starts at the script's own frames, as python3's does.
        tb = e.__traceback__
        while tb is not None and (tb.tb_frame.f_globals is globals() or
                                  tb.tb_frame.f_globals.get("__name__") == "runpy"):
            tb = tb.tb_next
        traceback.print_exception(type(e), e, tb)
        code = 1
    sys.modules["__main__"] = main
    try:
        sys.stdout.flush()
    except BaseException:
        traceback.print_exc()
        code = code or 1
    try:
        sys.stderr.flush()
    except BaseException:
        pass
    return code

while True:
    line = read_line()
    if line is None:
        break
    payload = read_exact(int(line))
    if payload is None:
        break
    try:
        code = run(payload.split(b"\0"))
    except BaseException:
        traceback.print_exc()
        code = -1
    restore()
    os.write(answer, b"%d\n" % code)
)PY";

class KvOracleRunner {
public:
    // The runner of this process, or null when python3 could not be started
    // (the caller then starts python3 itself).
    static KvOracleRunner* Get()
    {
        static KvOracleRunner* runner = [] {
            auto* made = new KvOracleRunner;
            if (!made->Start()) {
                delete made;
                return static_cast<KvOracleRunner*>(nullptr);
            }
            started_ = made;
            std::atexit([] { started_->Stop(); });
            return made;
        }();
        // A child forked by this process (a death test's) starts python3
        // itself rather than share the parent's runner.
        return runner != nullptr && runner->owner_ == getpid() ? runner : nullptr;
    }

    // The python3 the runner is (the real path of the one found on PATH when
    // it started).
    const std::string& Executable() const { return executable_; }

    // The script's exit status, or -1 when the runner failed. The files are
    // as the request's (see above); paths relative to the working folder.
    int Run(const std::string& script, const std::string& input, const std::string& output,
            const std::string& errors = "", const std::vector<std::string>& args = {})
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A script that ended the runner (or crashed it) ended it for that
        // script only: the next one starts another.
        if (socket_ < 0 && !Start())
            return -1;
        std::error_code error;
        const std::filesystem::path cwd = std::filesystem::current_path(error);
        std::string payload = script + '\0' + input + '\0' + output + '\0' + errors + '\0' +
                              (error ? "/" : cwd.string()) + '\0' + std::to_string(args.size());
        for (const std::string& arg : args)
            payload.append(1, '\0').append(arg);
        for (char** entry = environ; *entry != nullptr; ++entry)
            payload.append(1, '\0').append(*entry);
        const std::string request = std::to_string(payload.size()) + "\n" + payload;
        for (size_t sent = 0; sent < request.size();) {
            const ssize_t n = send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Fail();
            sent += size_t(n);
        }
        std::string answer;
        char c = 0;
        while (c != '\n') {
            const ssize_t n = recv(socket_, &c, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Fail();
            answer += c;
        }
        return std::atoi(answer.c_str());
    }

private:
    bool Start()
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        // Only the standard streams: a descriptor the caller has open for
        // writing (a file it is writing while it asks an oracle for the
        // contents) would otherwise stay open in the runner for the rest of
        // the program, and a program written there could not be started.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        char python[] = "python3";
        char flag[] = "-c";
        char* code = const_cast<char*>(kvOracleRunnerCode);
        char* argv[] = {python, flag, code, nullptr};
        const int failed = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (failed != 0) {
            close(ends[0]);
            return false;
        }
        socket_ = ends[0];
        owner_ = getpid();
        executable_ = KvFindProgram("python3");
        return true;
    }

    int Fail()
    {
        Stop();
        return -1;
    }

    void Stop()
    {
        if (socket_ < 0 || owner_ != getpid())
            return;
        close(socket_);
        socket_ = -1;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }

    static inline KvOracleRunner* started_ = nullptr;
    std::mutex mutex_;
    pid_t pid_ = -1;
    pid_t owner_ = -1;
    int socket_ = -1;
    std::string executable_;
};

inline std::string KvRunPython(const std::string& script, const std::string& input = "")
{
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("kv-oracle-" + std::to_string(random()));
    fs::create_directories(dir);
    std::ofstream(dir / "oracle.py") << script;
    std::ofstream(dir / "input.txt", std::ios::binary) << input;
    const fs::path scriptPath = dir / "oracle.py";
    const fs::path inputPath = dir / "input.txt";
    const fs::path outputPath = dir / "output.txt";
    int status = -1;
    if (KvOracleRunner* runner = KvOracleRunner::Get())
        status = runner->Run(scriptPath.string(), inputPath.string(), "w" + outputPath.string());
    if (status < 0) {
        const std::string command = "python3 '" + scriptPath.string() + "' < '" + inputPath.string() + "' > '" +
                                    outputPath.string() + "'";
        status = std::system(command.c_str()) == 0 ? 0 : 1;
    }
    std::string output;
    if (status == 0) {
        std::ifstream in(outputPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        output = text.str();
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return output;
}

// A shell command line that only runs a python3 script file: the
// interpreter, the script, its arguments and the redirections of its
// standard streams, as the shell would pass and open them.
struct KvPythonCommand {
    std::string python;            // the interpreter as named
    std::string script;            // the script's path as given, or "-c"
    std::vector<std::string> args; // after the script (after "-c": the program first)
    std::string input;             // "<" file, empty for none
    std::string output;            // "w" or "a" and the ">" or ">>" file; empty for none
    std::string errors;            // as output for "2>" and "2>>", "&1" for "2>&1"; empty for none
};

// Reads a command line of the form
//   [/path/]python3 SCRIPT|-c PROGRAM [ARG...] [< FILE] [> FILE | >> FILE] [2> FILE | 2>> FILE | 2>&1]
// whose words are plain (letters, digits and - _ . / , : + @ % = ^) or
// single-quoted, or double-quoted without $, ` or \ inside. False for
// anything else the shell would expand, join or read otherwise (variables,
// patterns, pipes, lists, other options to the interpreter, a "2>&1" before
// the output's redirection): such a line is left to the shell.
inline bool KvParsePythonCommand(const std::string& line, KvPythonCommand* command)
{
    auto plain = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("-_./,:+@%=^", c) != nullptr;
    };
    std::vector<std::string> words;
    std::vector<std::string> redirections; // operator, then its file (none for 2>&1)
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        std::string op;
        if (c == '<') {
            op = "<";
        } else if (c == '>') {
            op = i + 1 < n && line[i + 1] == '>' ? ">>" : ">";
        } else if (c == '2' && i + 1 < n && line[i + 1] == '>') {
            if (line.compare(i, 4, "2>&1") == 0)
                op = "2>&1";
            else
                op = i + 2 < n && line[i + 2] == '>' ? "2>>" : "2>";
        }
        std::string word;
        bool started = false;
        if (!op.empty()) {
            i += op.size();
            redirections.push_back(op);
            if (op == "2>&1") {
                if (i < n && line[i] != ' ' && line[i] != '\t')
                    return false;
                continue;
            }
            while (i < n && (line[i] == ' ' || line[i] == '\t'))
                ++i;
        }
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '<' && line[i] != '>') {
            const char d = line[i];
            if (d == '\'' || d == '"') {
                const size_t end = line.find(d, i + 1);
                if (end == std::string::npos)
                    return false;
                const std::string quoted = line.substr(i + 1, end - i - 1);
                if (d == '"' && quoted.find_first_of("$`\\") != std::string::npos)
                    return false;
                word += quoted;
                i = end + 1;
            } else if (plain(d)) {
                word += d;
                ++i;
            } else {
                return false;
            }
            started = true;
        }
        if (!started)
            return false;
        // Digits just before < or > name the stream the shell redirects.
        if (i < n && (line[i] == '<' || line[i] == '>') && word.find_first_not_of("0123456789") == std::string::npos)
            return false;
        if (op.empty())
            words.push_back(word);
        else
            redirections.push_back(word);
    }
    if (words.size() < 2 || (words[0] != "python3" && !words[0].ends_with("/python3")))
        return false;
    if (words[1].empty() || (words[1][0] == '-' && (words[1] != "-c" || words.size() < 3)))
        return false;
    *command = KvPythonCommand{};
    command->python = words[0];
    command->script = words[1];
    command->args.assign(words.begin() + 2, words.end());
    for (size_t r = 0; r < redirections.size(); ++r) {
        const std::string& op = redirections[r];
        if (op == "2>&1") {
            if (!command->errors.empty())
                return false;
            command->errors = "&1";
            continue;
        }
        const std::string& file = redirections[++r];
        std::string* target = op == "<" ? &command->input : op[0] == '2' ? &command->errors : &command->output;
        if (!target->empty())
            return false;
        if (op == "<")
            *target = file;
        else
            *target = (op.ends_with(">>") ? "a" : "w") + file;
        if (target == &command->output && command->errors == "&1")
            return false;
    }
    return true;
}

// Runs a command line: a python3 script (see KvParsePythonCommand) by the
// oracle runner, anything else by the shell. Returns the status as
// std::system gives it and, when output is not null, collects the standard
// output that is not redirected (as popen would read it, and the status as
// pclose gives it); otherwise that output goes to this process's own.
inline int KvRunCommand(const std::string& line, std::string* output = nullptr)
{
    namespace fs = std::filesystem;
    KvPythonCommand command;
    KvOracleRunner* runner = nullptr;
    std::error_code error;
    if (KvParsePythonCommand(line, &command) &&
        (command.script == "-c" || fs::is_regular_file(command.script, error))) {
        runner = KvOracleRunner::Get();
        if (runner != nullptr && KvFindProgram(command.python) != runner->Executable())
            runner = nullptr;
    }
    if (runner != nullptr) {
        std::random_device random;
        const fs::path dir = fs::temp_directory_path() / ("kv-command-" + std::to_string(random()));
        fs::create_directories(dir);
        const std::string captured = (dir / "output").string();
        const int status = runner->Run(command.script, command.input,
                                       command.output.empty() ? "w" + captured : command.output, command.errors,
                                       command.args);
        std::string text;
        if (status >= 0 && command.output.empty()) {
            std::ifstream in(captured, std::ios::binary);
            std::ostringstream read;
            read << in.rdbuf();
            text = read.str();
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        if (status >= 0) {
            if (output != nullptr) {
                *output = text;
            } else if (!text.empty()) {
                std::fflush(stdout);
                for (size_t sent = 0; sent < text.size();) {
                    const ssize_t put = write(STDOUT_FILENO, text.data() + sent, text.size() - sent);
                    if (put < 0 && errno == EINTR)
                        continue;
                    if (put <= 0)
                        break;
                    sent += size_t(put);
                }
            }
            return status << 8;
        }
    }
    if (output == nullptr) {
        std::fflush(stdout);
        return std::system(line.c_str());
    }
    output->clear();
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[65536];
    while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output->append(buffer, got);
    return pclose(pipe);
}

class KvScopedEnv {
public:
    KvScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~KvScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    KvScopedEnv(const KvScopedEnv&) = delete;
    KvScopedEnv& operator=(const KvScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};
