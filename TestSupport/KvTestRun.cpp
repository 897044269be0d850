// Linked into every GoogleTest executable (cmake/KvModule.cmake): what a test
// program needs when CTest runs many of its cases in one process, as one of
// a few shards.
//
// - Death tests start the program anew for their statement ("threadsafe"
//   style) unless a case asks to fork it ("fast"), which only a case whose
//   child needs what the case made before it (a folder of a random name)
//   does. A forked child has only the forking thread, but the state of
//   every service that earlier cases of the process started: the exit of
//   such a child waits for workers it does not have. A case's choice holds
//   for that case only: the style the program started with comes back at
//   the start of every case.
// - Each case keeps its own time limit: a case that runs longer than
//   KV_TEST_CASE_TIMEOUT seconds (480 unless set) is named on the standard
//   error stream the program started with, and the process aborts, so a
//   hang names its case rather than the whole shard. The limit is kept by
//   one thread that sleeps on a steady clock (never the Host's manual
//   clock); it is running before the first case starts and allocates
//   nothing afterwards, so a case that forks never finds it in the allocator.
// - The shard is chosen once, when the program starts its cases. A test that
//   starts this program again for one case (a child process, a helper case)
//   must find that case, so the sharding variables are then removed from the
//   environment that such children inherit.
// - Each program gets a temporary folder of its own: TMPDIR names a fresh
//   private folder under the one it named before (or /tmp), removed with
//   everything in it when the program ends. Two programs that run the same
//   case at once (two checkouts, or a case run many times in parallel) then
//   never share the fixed file names a case makes there. The processes the
//   program starts inherit the folder and leave it alone.
// - AddressSanitizer does not intercept __tls_get_addr (its record of
//   dynamically loaded libraries' thread-local blocks): on this glibc the
//   record can hold a bogus block for Mesa's driver, and LeakSanitizer's
//   check at the end of the program then crashes reading it. The program's
//   own option comes from __asan_default_options; the programs it starts
//   (the tools, the client) get it through ASAN_OPTIONS. Leaks are still
//   checked: the blocks stay reachable through the threads' vectors.
//   Freed memory is held back for reuse checks up to 64 MB a process instead
//   of 256: a use after free is still caught for the last 64 MB freed, and
//   the drawing tests, which free a lot, then no longer keep a quarter of a
//   gigabyte each resident (a fifth of their processor time goes to the
//   page faults).
// - A death test's child that is the program started anew for one statement
//   skips LeakSanitizer's check: it stops in the middle of its case on
//   purpose, and the check of its whole heap cost half of every such child's
//   processor time. The program itself is always checked, and so is a forked
//   child ("fast" style, which keeps the program's options): a case that
//   checks the leak report of a failing process forks its child.
// - Mesa's software rasteriser runs one thread per process (LP_NUM_THREADS,
//   unless set): CTest runs many programs at once. It compiles shaders
//   without LLVM's optimisation passes (GALLIVM_PERF=nopt, unless set): the
//   tests draw small frames, so compiling is most of a drawing test's
//   processor time and running the unoptimised code little.
// - The processes a program starts (the python3 oracles above all) keep the
//   memory they free for their next arrays: glibc's allocator otherwise
//   maps each array of more than 128 KB anew and hands it back when it is
//   freed, and the page faults of mapping it again cost a numpy oracle that
//   works on arrays of a few megabytes most of its processor time (ten
//   times its arithmetic, on a busy machine). Blocks up to 32 MB come from
//   the heap, whose top is returned only past 256 MB free. Their results do
//   not change; the sanitized programs they may be use their own allocator.
// - With KV_TEST_CPU_LOG naming a file, each case appends a line to it: its
//   name, then the user and system processor seconds it took, its own
//   process's and those of the processes it started and waited for (the
//   tools and scripts it ran), so the costly cases of a program can be
//   found. The scripts run by KvRunPython (TestSupport/KvTest.h) are not in
//   a case's line: their python3 serves the whole program and is waited for
//   when the program ends.
// - /usr/bin comes first on PATH, as CTest sets it, so the python3 oracles
//   find Debian's interpreter with its modules also when a case is run by
//   hand.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

class KvCaseTimeLimit : public testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const testing::UnitTest&) override
    {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        const char* text = std::getenv("KV_TEST_CASE_TIMEOUT");
        const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
        style_ = GTEST_FLAG_GET(death_test_style);
        std::unique_lock<std::mutex> lock(mutex_);
        limit_ = std::chrono::seconds(seconds > 0 ? seconds : 480);
        // Death tests capture the standard error stream while they run. (The
        // copy is numbered high, out of the way of the descriptors the cases
        // open.)
        stderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 500);
        name_.reserve(1024);
        std::thread([this] { Watch(); }).detach();
        wake_.wait(lock, [this] { return watching_; });
    }

    void OnTestStart(const testing::TestInfo& info) override
    {
        GTEST_FLAG_SET(death_test_style, style_);
        std::lock_guard<std::mutex> lock(mutex_);
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        deadline_ = std::chrono::steady_clock::now() + limit_;
        running_ = true;
        wake_.notify_all();
        if (std::getenv("KV_TEST_CPU_LOG") != nullptr)
            Usage(caseStart_);
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        wake_.notify_all();
        if (const char* log = std::getenv("KV_TEST_CPU_LOG")) {
            double end[2];
            Usage(end);
            if (FILE* file = std::fopen(log, "a")) {
                std::fprintf(file, "%s\t%.3f\t%.3f\n", name_.c_str(), end[0] - caseStart_[0], end[1] - caseStart_[1]);
                std::fclose(file);
            }
        }
    }

private:
    // User and system processor seconds of this process and of the children
    // it waited for.
    static void Usage(double out[2])
    {
        out[0] = out[1] = 0;
        for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
            rusage usage {};
            getrusage(who, &usage);
            out[0] += double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
            out[1] += double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
        }
    }

    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        watching_ = true;
        wake_.notify_all();
        for (;;) {
            if (!running_) {
                wake_.wait(lock);
                continue;
            }
            const auto deadline = deadline_;
            if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && running_ && deadline_ == deadline)
                Stop();
        }
    }

    [[noreturn]] void Stop()
    {
        char line[1200];
        const int n = std::snprintf(line, sizeof line, "\n%s did not end within %lld s: the test program stops.\n",
                                    name_.c_str(), static_cast<long long>(limit_.count()));
        const int fd = stderr_ >= 0 ? stderr_ : STDERR_FILENO;
        if (n > 0 && write(fd, line, std::strlen(line)) < 0)
            std::perror("test time limit");
        std::abort();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::string name_;
    std::string style_;
    std::chrono::seconds limit_{480};
    std::chrono::steady_clock::time_point deadline_;
    int stderr_ = -1;
    bool running_ = false;
    bool watching_ = false;
    double caseStart_[2] = {0, 0};
};

// The private temporary folder this program made (empty in the processes it
// starts, which found KV_TEST_TMPDIR set).
char kvOwnTempDir[4096];

void MakeOwnTempDir()
{
    if (std::getenv("KV_TEST_TMPDIR") != nullptr)
        return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/kv-test-XXXXXX";
    if (pattern.size() >= sizeof kvOwnTempDir || mkdtemp(pattern.data()) == nullptr) {
        std::perror("test temporary folder");
        return;
    }
    std::memcpy(kvOwnTempDir, pattern.c_str(), pattern.size() + 1);
    setenv("TMPDIR", kvOwnTempDir, 1);
    setenv("KV_TEST_TMPDIR", kvOwnTempDir, 1);
}

void RemoveOwnTempDir()
{
    if (kvOwnTempDir[0] == 0)
        return;
    std::error_code error;
    std::filesystem::remove_all(kvOwnTempDir, error);
    kvOwnTempDir[0] = 0;
}

// GoogleTest may delete its listeners when the program ends, while the
// watching thread still waits on the limit's members: the listener appended
// forwards to a limit that is never deleted.
class KvForward : public testing::EmptyTestEventListener {
public:
    explicit KvForward(KvCaseTimeLimit* limit) : limit_(limit) {}
    void OnTestProgramStart(const testing::UnitTest& test) override { limit_->OnTestProgramStart(test); }
    void OnTestStart(const testing::TestInfo& info) override { limit_->OnTestStart(info); }
    void OnTestEnd(const testing::TestInfo& info) override { limit_->OnTestEnd(info); }
    void OnTestProgramEnd(const testing::UnitTest&) override { RemoveOwnTempDir(); }

private:
    KvCaseTimeLimit* limit_;
};

KvCaseTimeLimit* const kvCaseTimeLimit = new KvCaseTimeLimit;

// Test oracles run Debian's python3 (scripts/deps.sh installs its modules).
// CTest puts /usr/bin first on PATH; a program run by hand does the same, so
// another python3 earlier on the user's PATH (one without those modules)
// does not fail the oracles.
void PreferSystemPython()
{
    const char* path = std::getenv("PATH");
    const std::string current = path != nullptr ? path : "";
    if (current.rfind("/usr/bin:", 0) == 0 || current == "/usr/bin")
        return;
    setenv("PATH", ("/usr/bin" + (current.empty() ? std::string() : ":" + current)).c_str(), 1);
}

constexpr char kvAsanOptions[] = "intercept_tls_get_addr=0:quarantine_size_mb=64";
constexpr char kvAsanChildOptions[] = "intercept_tls_get_addr=0:quarantine_size_mb=64:detect_leaks=0";

// Whether one of the NUL-separated entries of a /proc file of this process
// starts with `prefix`. The sanitizer asks for its options before its
// interceptors and shadow memory are ready: plain system calls and
// uninstrumented loops only.
__attribute__((no_sanitize("address", "undefined"))) bool ProcEntryStartsWith(const char* path, const char* prefix)
{
    static char buffer[1 << 16];
    const long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    long size = 0;
    for (;;) {
        const long n = syscall(SYS_read, fd, buffer + size, sizeof buffer - 1 - size);
        if (n <= 0)
            break;
        size += n;
    }
    syscall(SYS_close, fd);
    buffer[size] = 0;
    for (long start = 0; start < size;) {
        long i = 0;
        while (prefix[i] != 0 && buffer[start + i] == prefix[i])
            ++i;
        if (prefix[i] == 0)
            return true;
        while (start < size && buffer[start] != 0)
            ++start;
        ++start;
    }
    return false;
}

// The sanitizer option above for the programs this one starts, added to
// any options already asked for.
void PassAsanOptions()
{
    const char* current = std::getenv("ASAN_OPTIONS");
    std::string options = current != nullptr ? current : "";
    if (options.find(kvAsanOptions) != std::string::npos)
        return;
    setenv("ASAN_OPTIONS", (options.empty() ? std::string() : options + ":").append(kvAsanOptions).c_str(), 1);
}

// Mesa's software rasteriser starts a rendering thread per processor in
// every process that makes a GL context; CTest runs many such processes at
// once, so their threads only add processor time. One thread each, unless
// the caller asked for more (the programs this one starts inherit it).
void FewRasteriserThreads()
{
    setenv("LP_NUM_THREADS", "1", 0);
}

// Mesa's software rasteriser compiles every shader variant to machine code
// through LLVM, and its optimisation passes are about a third of a drawing
// test's processor time. The passes do not change what a shader computes,
// and tests draw small frames, so the unoptimised code costs far less than
// the passes (the caller's own GALLIVM_PERF is kept; the programs this one
// starts inherit it).
void QuickShaderCompiles()
{
    setenv("GALLIVM_PERF", "nopt", 0);
}

// glibc's allocator settings for the processes this one starts (read when a
// process starts, so this one keeps its own): see the notes at the top.
void ChildrenKeepFreedMemory()
{
    constexpr char tunables[] = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456";
    const char* current = std::getenv("GLIBC_TUNABLES");
    std::string value = current != nullptr ? current : "";
    if (value.find("glibc.malloc.mmap_threshold") != std::string::npos ||
        value.find("glibc.malloc.trim_threshold") != std::string::npos)
        return;
    setenv("GLIBC_TUNABLES", (value.empty() ? std::string() : value + ":").append(tunables).c_str(), 1);
}

// The GL driver keeps compiled shaders in the user's cache folder. Cases that
// move HOME or XDG_CACHE_HOME to a private folder (and the clients they start
// there) keep using the user's: a new folder would compile every shader
// again. The driver makes only the last folder of the path, so on a fresh
// machine without a cache folder it would run without a cache (and say so on
// the standard error of every client): the whole path is made here.
void SharedShaderCache()
{
    if (std::getenv("MESA_SHADER_CACHE_DIR") == nullptr) {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        if (cache != nullptr && cache[0] == '/')
            setenv("MESA_SHADER_CACHE_DIR", (std::string(cache) + "/mesa_shader_cache").c_str(), 1);
        else if (home != nullptr && home[0] == '/')
            setenv("MESA_SHADER_CACHE_DIR", (std::string(home) + "/.cache/mesa_shader_cache").c_str(), 1);
    }
    if (const char* dir = std::getenv("MESA_SHADER_CACHE_DIR"); dir != nullptr && dir[0] == '/') {
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
    }
}

const bool kvTestRunSetUp = [] {
    MakeOwnTempDir();
    FewRasteriserThreads();
    QuickShaderCompiles();
    SharedShaderCache();
    PassAsanOptions();
    ChildrenKeepFreedMemory();
    PreferSystemPython();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::UnitTest::GetInstance()->listeners().Append(new KvForward(kvCaseTimeLimit));
    return true;
}();

}  // namespace

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    if (ProcEntryStartsWith("/proc/self/cmdline", "--gtest_internal_run_death_test="))
        return kvAsanChildOptions;
    return kvAsanOptions;
}
