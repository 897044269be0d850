// Named threads and the application folder. The folder is set once per
// process, so each of its cases runs in a freshly started copy of this
// program (the "threadsafe" death-test style re-runs the executable for the
// one test).
#include "Base/platform/ExeThread.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/OsStr.h"
#include "Base/platform/OsWatchdog.h"
#include "Base/platform/Tests/ExeTestSupport.h"
#include "Base/rtl/List.h"
#include "Host/HostExecThread.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string AppFolder()
{
    char16_t wide[EXE_APP_FOLDER_CHARS];
    ExeGetAppFolder(wide, EXE_APP_FOLDER_CHARS);
    char narrow[EXE_APP_FOLDER_CHARS * 3];
    OsStrToNarrow(narrow, wide, sizeof narrow, OS_CP_UTF8);
    return narrow;
}

// A folder name the re-started child computes the same way as the parent
// (so no random part), distinct per build tree.
fs::path TempRoot()
{
    return fs::temp_directory_path() / ("kv-appfolder-" + std::to_string(std::hash<std::string>()(KV_BINARY_DIR)));
}

// Ends the child with 0 when the check holds, printing what it saw otherwise.
void Check(bool holds, const std::string& seen)
{
    if (!holds)
        std::fprintf(stderr, "saw: %s\n", seen.c_str());
    std::fflush(stderr);
    std::_Exit(holds ? 0 : 2);
}

class ExeAppFolderTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExeAppFolderTest, DefaultsToTheExecutablesFolderAndThenStays)
{
    // The folder the kernel reports for this test program.
    const std::string expected = fs::canonical("/proc/self/exe").parent_path().string();
    EXPECT_EXIT(
        {
            const std::string before = AppFolder();
            ExeSetAppFolder(u"/nonexistent/ignored");
            const std::string after = AppFolder();
            Check(before == expected && after == expected, before + " / " + after);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExeAppFolderTest, SetCreatesTheFolderWithItsParentsOnce)
{
    const fs::path root = TempRoot();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    const fs::path wanted = root / "deep" / "er" / "Veyr\u00e4nth";
    EXPECT_EXIT(
        {
            ExeSetAppFolder(wanted.u16string().c_str());
            ExeSetAppFolder((root / "second").u16string().c_str());   // no effect
            const std::string seen = AppFolder();
            Check(seen == wanted.string() && fs::is_directory(wanted) && !fs::exists(root / "second"), seen);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(root, ignored);
}

TEST_F(ExeAppFolderTest, CopiesAreCutToTheCallersBuffer)
{
    EXPECT_EXIT(
        {
            ExeSetAppFolder(u"relative-folder-name");
            char16_t small[6];
            ExeGetAppFolder(small, 6);
            Check(std::u16string(small) == u"relat", "cut copy");
        },
        ::testing::ExitedWithCode(0), "");
    std::error_code ignored;
    fs::remove_all("relative-folder-name", ignored);
}

// ---- Named threads ------------------------------------------------------------------------------

// The record of the listed thread with this id, copied under the thread
// lock; false when none is listed.
bool FindRecord(uint32_t id, ThreadRec* out)
{
    bool found = false;
    OsThreadListLock();
    for (ThreadRec* rec = ListHeadT<ThreadRec>(OsThreadList()); rec != nullptr; rec = ListNextT(OsThreadList(), rec)) {
        if (rec->id == static_cast<int32_t>(id)) {
            *out = *rec;
            found = true;
        }
    }
    OsThreadListUnlock();
    return found;
}

// What the OS shows as the thread's name.
std::string OsThreadName(uint32_t id)
{
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

struct Parked {
    HHostObject release = HostEventCreate(true, false);
    std::atomic<void*> seenData {nullptr};
    std::atomic<uint32_t> seenId {0};
    std::atomic<bool> listedWhileRunning {false};
    ~Parked() { HostHandleClose(release); }
};

uint32_t ParkedProc(ThreadRec* rec)
{
    auto* parked = static_cast<Parked*>(rec->data);
    ThreadRec copy;
    parked->listedWhileRunning = FindRecord(HostThreadGetCurrentId(), &copy) && copy.proc == ParkedProc;
    parked->seenData = rec->data;
    parked->seenId = static_cast<uint32_t>(rec->id);
    HostWaitForSingle(parked->release, HOST_INFINITE);
    return 77;
}

TEST(ThreadCreateTest, NamesTheThreadListsItWhileItRunsAndCountsIt)
{
    const uint32_t started = ExeGetCounter(EXE_COUNTER_THREADS_STARTED);
    const uint32_t running = ExeGetCounter(EXE_COUNTER_THREADS_RUNNING);
    Parked parked;
    // 20 characters: the record keeps 15 and a terminator.
    HHostObject thread = ThreadCreate(ParkedProc, &parked, u"TwentyCharacterName!");
    ASSERT_NE(thread, nullptr);
    const uint32_t id = HostThreadGetId(thread);
    ASSERT_TRUE(WaitUntil([&] { return parked.seenId.load() != 0; }));
    EXPECT_EQ(parked.seenId.load(), id);
    EXPECT_EQ(parked.seenData.load(), &parked);
    EXPECT_TRUE(parked.listedWhileRunning.load());
    EXPECT_EQ(OsThreadName(id), "TwentyCharacter");
    ThreadRec rec;
    ASSERT_TRUE(FindRecord(id, &rec));
    EXPECT_EQ(std::u16string(rec.name), u"TwentyCharacter");
    EXPECT_EQ(HostThreadGetId(rec.handle), id);
    EXPECT_EQ(ExeGetCounter(EXE_COUNTER_THREADS_STARTED), started + 1);
    EXPECT_EQ(ExeGetCounter(EXE_COUNTER_THREADS_RUNNING), running + 1);

    // The caller may close its handle while the thread runs: the record has
    // its own.
    HHostObject own = HostHandleDuplicate(thread);
    HostHandleClose(thread);
    ASSERT_TRUE(FindRecord(id, &rec));
    EXPECT_EQ(HostThreadGetId(rec.handle), id);

    HostEventSet(parked.release);
    ASSERT_EQ(HostWaitForSingle(own, 10000), HOST_WAIT_OBJECT_0);
    uint32_t code = 0;
    EXPECT_TRUE(HostThreadGetExitCode(own, &code));
    EXPECT_EQ(code, 77u);
    HostHandleClose(own);
    EXPECT_FALSE(FindRecord(id, &rec));
    EXPECT_EQ(ExeGetCounter(EXE_COUNTER_THREADS_RUNNING), running);
    EXPECT_EQ(ExeGetCounter(EXE_COUNTER_THREADS_STARTED), started + 1);
}

uint32_t ReturnAtOnce(ThreadRec*)
{
    return 5;
}

TEST(ThreadCreateTest, AThreadThatReturnsAtOnceLeavesNoRecord)
{
    const uint32_t running = ExeGetCounter(EXE_COUNTER_THREADS_RUNNING);
    for (int i = 0; i < 20; ++i) {
        HHostObject thread = ThreadCreate(ReturnAtOnce, nullptr, u"Brief");
        const uint32_t id = HostThreadGetId(thread);
        ASSERT_EQ(HostWaitForSingle(thread, 10000), HOST_WAIT_OBJECT_0);
        HostHandleClose(thread);
        ThreadRec rec;
        EXPECT_FALSE(FindRecord(id, &rec));
    }
    EXPECT_EQ(ExeGetCounter(EXE_COUNTER_THREADS_RUNNING), running);
}

} // namespace
