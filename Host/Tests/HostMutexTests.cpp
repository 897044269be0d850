// Named mutexes and the desktop's windows across real processes: the first
// creator owns, later creators open; ownership moves on release; an owner
// whose process is killed leaves the mutex abandoned to the next taker; a
// process's shown windows are listed and brought forward from another
// process and vanish with it. Lock files are private to the user.
#include "Host/HostClock.h"
#include "Host/HostDesktop.h"
#include "Host/HostMutex.h"
#include "Host/HostProcess.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostChildProcess.h"
#include "Host/Tests/HostTestSupport.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Each test gets its own private runtime folder (children inherit it).
class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-rt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        old_ = hadOld_ ? old : "";
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        if (hadOld_)
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string dir_;
    std::string old_;
    bool hadOld_ = false;
};

using HostMutexTest = RuntimeFolder;
using HostDesktopTest = RuntimeFolder;

// The child's part: "own:NAME" creates the mutex owned; "window:CLASS:TITLE"
// shows a window. Then it reports ready and holds.
TEST(HostMutexChild, DISABLED_Run)
{
    const std::string mode = HostChildMode();
    if (mode.rfind("own:", 0) == 0) {
        HHostMutex m = HostMutexCreate(mode.substr(4).c_str(), true);
        if (m == nullptr || HostGetLastError() != 0)
            _exit(2);
    } else if (mode.rfind("window:", 0) == 0) {
        const size_t colon = mode.find(':', 7);
        static std::string cls = mode.substr(7, colon - 7);
        const std::string title = mode.substr(colon + 1);
        HostWndClass wc {cls.c_str(), HostDefWindowProc, 0, 0};
        if (!HostRegisterClass(&wc) ||
            HostCreateWindow(0, cls.c_str(), title.c_str(), HOST_WS_VISIBLE, 10, 20, 300, 200, nullptr, nullptr) == nullptr)
            _exit(2);
    } else {
        GTEST_SKIP() << "runs only as a child process";
    }
    HostChildReady();
    HostChildHold();
}

TEST_F(HostMutexTest, FirstCreatorOwnsLaterCreatorsOpen)
{
    HostSetLastError(99);
    HHostMutex first = HostMutexCreate("VY-Mutex-Window-Test", true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(HostGetLastError(), 0u);
    // The lock file is the user's alone.
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/kv-mutex-VY-Mutex-Window-Test.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    HHostMutex second = HostMutexCreate("VY-Mutex-Window-Test", true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_ALREADY_EXISTS));
    // The first handle's thread owns it (recursively); the second handle cannot take it.
    EXPECT_EQ(HostMutexWait(first, 0), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(HostMutexWait(second, 0), HOST_WAIT_TIMEOUT);
    EXPECT_FALSE(HostMutexRelease(second));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_NOT_OWNER);
    EXPECT_TRUE(HostMutexRelease(first));
    EXPECT_EQ(HostMutexWait(second, 0), HOST_WAIT_TIMEOUT);   // still owned once
    EXPECT_TRUE(HostMutexRelease(first));
    EXPECT_FALSE(HostMutexRelease(first));
    // Released properly: the next taker is not told of an abandonment.
    EXPECT_EQ(HostMutexWait(second, 0), HOST_WAIT_OBJECT_0);
    EXPECT_TRUE(HostMutexRelease(second));
    HostMutexClose(first);
    HostMutexClose(second);

    // With every handle closed the mutex is gone: open fails, create makes it anew.
    EXPECT_EQ(HostMutexOpen("VY-Mutex-Window-Test"), nullptr);
    EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_FILE_NOT_FOUND));
    HHostMutex again = HostMutexCreate("VY-Mutex-Window-Test", false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(HostGetLastError(), 0u);
    HostMutexClose(again);
}

TEST_F(HostMutexTest, NamesAreEncodedAndBadNamesRefused)
{
    HHostMutex odd = HostMutexCreate("a/../b c\xC3\xA9", false);
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(fs::exists(dir_ + "/kv-mutex-a%2f..%2fb%20c%c3%a9.lock"));
    HostMutexClose(odd);
    EXPECT_EQ(HostMutexCreate("", false), nullptr);
    EXPECT_EQ(HostMutexCreate(nullptr, false), nullptr);
    EXPECT_EQ(HostMutexWait(nullptr, 0), HOST_WAIT_FAILED);
}

// Without a runtime folder: the user's own 0700 folder of the temporary
// folder, as long as others cannot rename it away (a temporary folder open
// to others needs the sticky bit); one that others can open is refused.
TEST_F(HostMutexTest, FallbackFolderLivesInAGuardedTemporaryFolder)
{
    const KvScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    const std::string tmp = dir_ + "/tmp";
    const std::string config = dir_ + "/config";
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    const KvScopedEnv tmpdir("TMPDIR", tmp.c_str());
    const KvScopedEnv configHome("XDG_CONFIG_HOME", config.c_str());
    // A folder of the old fixed name, made in advance by someone: not used.
    const std::string fixed = tmp + "/kv-runtime-" + std::to_string(geteuid());
    ASSERT_EQ(mkdir(fixed.c_str(), 0700), 0);
    const std::string first = HostRuntimeFolder();
    const std::string prefix = fixed + "-";
    ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
    EXPECT_EQ(first.size(), prefix.size() + 6 + 1);   // six random characters and the '/'
    struct stat st {};
    ASSERT_EQ(lstat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Every later call (and process) finds the recorded one.
    EXPECT_EQ(std::string(HostRuntimeFolder()), first);

    ASSERT_EQ(chmod(tmp.c_str(), 0777), 0);
    EXPECT_EQ(std::string(HostRuntimeFolder()), "");
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    EXPECT_EQ(std::string(HostRuntimeFolder()), first);
    // A recorded folder others can open is refused, never repaired; one
    // that is gone is made anew under a new random name.
    const std::string firstPath = first.substr(0, first.size() - 1);
    ASSERT_EQ(chmod(firstPath.c_str(), 0755), 0);
    EXPECT_EQ(std::string(HostRuntimeFolder()), "");
    ASSERT_EQ(rmdir(firstPath.c_str()), 0);
    const std::string second = HostRuntimeFolder();
    EXPECT_NE(second, first);
    EXPECT_EQ(second.compare(0, prefix.size(), prefix), 0) << second;
    ASSERT_EQ(lstat(second.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(HostMutexTest, OpenFolderOrForeignFileIsRefused)
{
    // A runtime folder that others can enter is not used.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    EXPECT_NE(std::string(HostRuntimeFolder()), dir_ + "/");
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    EXPECT_EQ(std::string(HostRuntimeFolder()), dir_ + "/");
    // A lock file readable by others is not trusted.
    const std::string path = dir_ + "/kv-mutex-Loose.lock";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(HostMutexCreate("Loose", false), nullptr);
}

TEST_F(HostMutexTest, WaitTimesOutOnTheHostClockAndWakesOnRelease)
{
    HHostMutex owner = HostMutexCreate("Timed", true);
    HHostMutex other = HostMutexCreate("Timed", false);
    HostClockUseManual(1000);
    std::atomic<uint32_t> result {0xDEAD};
    auto waiter = [&]() -> uint32_t {
        result = HostMutexWait(other, 5000);
        if (result == HOST_WAIT_OBJECT_0)
            HostMutexRelease(other);
        return 0;
    };
    HHostObject t = StartThread(&waiter);
    // Not yet: 4990 ms of the Host clock pass without the mutex, each step
    // once the waiter waits on the clock.
    for (int i = 0; i < 499; i++) {
        ASSERT_TRUE(HostClockAwaitPendingWaits(HostThreadGetId(t), 1, kvtest::kWaitMs));
        HostClockAdvance(10);
    }
    EXPECT_EQ(result.load(), 0xDEADu);
    EXPECT_TRUE(HostMutexRelease(owner));
    while (result.load() == 0xDEAD)
        HostClockAdvance(10);
    EXPECT_EQ(result.load(), HOST_WAIT_OBJECT_0);
    JoinThread(t);
    HostClockUseSystem();

    // No release: the wait ends with the time-out.
    EXPECT_EQ(HostMutexWait(owner, 0), HOST_WAIT_OBJECT_0);
    HostClockUseManual(0);
    result = 0xDEAD;
    t = StartThread(&waiter);
    while (result.load() == 0xDEAD)
        HostClockAdvance(10);
    EXPECT_EQ(result.load(), HOST_WAIT_TIMEOUT);
    JoinThread(t);
    HostClockUseSystem();
    HostMutexClose(owner);
    HostMutexClose(other);
}

TEST_F(HostMutexTest, ThreadsSharingAHandleAreToldApart)
{
    HHostMutex m = HostMutexCreate("Shared", true);
    ASSERT_NE(m, nullptr);
    std::atomic<uint32_t> waited {0xDEAD};
    std::atomic<bool> released {true};
    auto other = [&]() -> uint32_t {
        waited = HostMutexWait(m, 0);
        released = HostMutexRelease(m);
        return 0;
    };
    JoinThread(StartThread(&other));
    EXPECT_EQ(waited.load(), HOST_WAIT_TIMEOUT);
    EXPECT_FALSE(released.load());
    EXPECT_TRUE(HostMutexRelease(m));
    JoinThread(StartThread(&other));
    EXPECT_EQ(waited.load(), HOST_WAIT_OBJECT_0);   // free now: the other thread takes and releases it
    EXPECT_TRUE(released.load());
    HostMutexClose(m);
}

TEST_F(HostMutexTest, OwnerProcessKilledLeavesItAbandoned)
{
    HostChildProcess child("HostMutexChild.DISABLED_Run", "own:Crashy");
    ASSERT_TRUE(child.WaitReady());
    HHostMutex m = HostMutexOpen("Crashy");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(HostMutexWait(m, 0), HOST_WAIT_TIMEOUT);
    child.Kill();
    EXPECT_EQ(HostMutexWait(m, 2000), HOST_WAIT_ABANDONED);
    // Taken over: from now on it is an ordinary owned mutex.
    EXPECT_TRUE(HostMutexRelease(m));
    EXPECT_EQ(HostMutexWait(m, 0), HOST_WAIT_OBJECT_0);
    EXPECT_TRUE(HostMutexRelease(m));
    HostMutexClose(m);
}

TEST_F(HostMutexTest, OwnerEndingWithNoOtherHandleLeavesNoMutex)
{
    {
        HostChildProcess child("HostMutexChild.DISABLED_Run", "own:Gone");
        ASSERT_TRUE(child.WaitReady());
        child.Kill();
    }
    EXPECT_EQ(HostMutexOpen("Gone"), nullptr);
    HHostMutex m = HostMutexCreate("Gone", true);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(HostGetLastError(), 0u);
    EXPECT_EQ(HostMutexWait(m, 0), HOST_WAIT_OBJECT_0);   // made anew, owned, not abandoned
    HostMutexClose(m);
}

struct Found {
    const char* title;
    HHostWnd wnd;
    int count;
};

bool FindTitle(HHostWnd wnd, intptr_t param)
{
    auto* f = reinterpret_cast<Found*>(param);
    char text[64];
    HostDesktopGetWindowTextA(wnd, text, sizeof text);
    if (std::strcmp(text, f->title) != 0)
        return true;
    f->wnd = wnd;
    f->count++;
    return false;
}

TEST_F(HostDesktopTest, WindowsOfAnotherProcessAreListedAndBroughtForward)
{
    HostChildProcess child("HostMutexChild.DISABLED_Run", "window:Veyranth_Test_Class:Other Title");
    ASSERT_TRUE(child.WaitReady());
    Found f {"Other Title", nullptr, 0};
    EXPECT_FALSE(HostEnumWindows(FindTitle, reinterpret_cast<intptr_t>(&f)));
    ASSERT_EQ(f.count, 1);
    EXPECT_NE(reinterpret_cast<uintptr_t>(f.wnd) & HOST_FOREIGN_WND_BIT, 0u);
    char cls[16];
    EXPECT_EQ(HostGetClassNameA(f.wnd, cls, sizeof cls), 15);
    EXPECT_STREQ(cls, "Veyranth_Test_C");   // cut to the buffer
    EXPECT_TRUE(HostDesktopIsWindowVisible(f.wnd));
    EXPECT_EQ(HostDesktopWindowProcessId(f.wnd), uint32_t(child.Pid()));
    EXPECT_EQ(HostGetLastActivePopup(f.wnd), f.wnd);
    EXPECT_FALSE(HostIsWindow(f.wnd));   // not a window of this process

    EXPECT_TRUE(HostSetForegroundWindow(f.wnd));
    EXPECT_EQ(HostGetForegroundWindow(), f.wnd);

    // The process ends: its windows and its foreground record go with it.
    child.Kill();
    f = Found {"Other Title", nullptr, 0};
    EXPECT_TRUE(HostEnumWindows(FindTitle, reinterpret_cast<intptr_t>(&f)));
    EXPECT_EQ(f.count, 0);
    EXPECT_EQ(HostGetForegroundWindow(), nullptr);
    EXPECT_FALSE(HostSetForegroundWindow(f.wnd));
}

TEST_F(HostDesktopTest, OwnWindowsComeFirstAndHiddenOnesAreNotPublished)
{
    HostWndClass wc {"HostDesktopOwn", HostDefWindowProc, 0, 0};
    ASSERT_TRUE(HostRegisterClass(&wc));
    HHostWnd shown = HostCreateWindow(0, "HostDesktopOwn", "Shown\tTab", HOST_WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr);
    HHostWnd hidden = HostCreateWindow(0, "HostDesktopOwn", "Hidden", 0, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(hidden, nullptr);
    Found f {"Hidden", nullptr, 0};
    EXPECT_FALSE(HostEnumWindows(FindTitle, reinterpret_cast<intptr_t>(&f)));
    EXPECT_EQ(f.wnd, hidden);
    // The published list of this process holds the shown window only, its tab escaped.
    const std::string path = dir_ + "/kv-desktop/" + std::to_string(HostGetCurrentProcessId()) + ".win";
    FILE* file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, file), nullptr);
    EXPECT_NE(std::strstr(line, "\tHostDesktopOwn\tShown%09Tab\n"), nullptr);
    EXPECT_EQ(fgets(line, sizeof line, file), nullptr);
    fclose(file);
    EXPECT_TRUE(HostSetForegroundWindow(shown));
    EXPECT_EQ(HostGetForegroundWindow(), shown);
    HostDestroyWindow(shown);
    HostDestroyWindow(hidden);
    EXPECT_EQ(HostGetForegroundWindow(), nullptr);
    HostUnregisterClass("HostDesktopOwn");
}

} // namespace
