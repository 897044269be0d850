// Handle: key checks, record blocks and the alternating free lists, reference
// counting with duplicates and callbacks, and concurrent use.

#include "Base/rtl/Handle.h"
#include "Base/rtl/Ed.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>
#include <vector>

namespace {

// The source file of the checks, as a regular expression.
#define SOURCE_FILE_RE "Handle\\.cpp"

#define EXPECT_ASSERTS(check, ...) KV_EXPECT_ASSERTS(SOURCE_FILE_RE, check, __VA_ARGS__)

constexpr uint32_t kFileKey = HandleKey("file");
constexpr uint32_t kTextureKey = HandleKey("grtx");

class CTestObject : public CRefCounted {
public:
    explicit CTestObject(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CTestObject() override {
        if (m_destroyed)
            ++*m_destroyed;
    }

private:
    int* m_destroyed;
};

HHandle NewFile(int* destroyed = nullptr) {
    return HandleCreate(new CTestObject(destroyed), u"HFile", kFileKey, nullptr, nullptr);
}

// Every test starts and ends with an empty table (the table is process-wide).
class HandleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(HandleLiveCount(), 0u); }
    void TearDown() override {
        EXPECT_EQ(HandleLiveCount(), 0u);
        EXPECT_EQ(HandleBlockCount(), 0u);
    }
};

TEST(HandleKey, PacksFirstCharacterHighest) {
    EXPECT_EQ(HandleKey("file"), 0x66696C65u);
    EXPECT_EQ(HandleKey("cmd"), 0x00636D64u);
    EXPECT_EQ(HandleKey("mdl "), 0x6D646C20u);
}

TEST_F(HandleTest, ResolvesByKey) {
    EXPECT_EQ(HandleGet(nullptr, kFileKey), nullptr);
    auto* const file = new CTestObject;
    const HHandle h = HandleCreate(file, u"HFile", kFileKey, nullptr, nullptr);
    EXPECT_EQ(HandleGet(h, kFileKey), file);
    EXPECT_EQ(file->RefCount(), 1u);  // resolving adds no reference
    EXPECT_EQ(std::u16string(HandleGetTypeName(h)), u"HFile");

    // A record without a key resolves with any key.
    auto* const profile = new CTestObject;
    const HHandle p = HandleCreate(profile, u"HProfile", HANDLE_KEY_NONE, nullptr, nullptr);
    EXPECT_EQ(HandleGet(p, kTextureKey), profile);
    EXPECT_EQ(HandleGet(p, 0), profile);
    HandleClose(p);
    HandleCloseSafe(h);
    HandleCloseSafe(nullptr);
}

TEST_F(HandleTest, WrongKeyAssertsNamingBothKeys) {
    EXPECT_ASSERTS("accessKey \\(0x67727478\\) != rec->accessKey \\(0x66696c65\\),  recObject \\(0x[0-9a-f]+\\)",
                   HandleGet(NewFile(), kTextureKey));
}

TEST_F(HandleTest, MisuseAsserts) {
    EXPECT_ASSERTS("object != nullptr", HandleCreate(nullptr, u"HFile", kFileKey, nullptr, nullptr));
    EXPECT_ASSERTS("handle != nullptr", HandleClose(nullptr));
    EXPECT_ASSERTS("handle != nullptr", HandleDuplicate(nullptr));
    // A closed handle (another handle keeps its block alive).
    EXPECT_ASSERTS("rec->object != nullptr", {
        NewFile();
        const HHandle h = NewFile();
        HandleClose(h);
        HandleGet(h, kFileKey);
    });
    EXPECT_ASSERTS("rec->object != nullptr", {
        NewFile();
        const HHandle h = NewFile();
        HandleClose(h);
        HandleClose(h);
    });
    // Destroying an object that still has references, and releasing one
    // whose count is already 0.
    EXPECT_ASSERTS("m_refCount == 0", {
        CRefCounted* const obj = new CTestObject;
        obj->RefAdd();
        delete obj;
    });
    EXPECT_ASSERTS("m_refCount != 0", {
        CTestObject obj;
        obj.RefRelease();
    });
}

TEST_F(HandleTest, SecondBlockAndFreeingBoth) {
    std::vector<HHandle> handles;
    for (int i = 0; i < 256; ++i)
        handles.push_back(NewFile());
    EXPECT_EQ(HandleBlockCount(), 1u);
    handles.push_back(NewFile());
    EXPECT_EQ(HandleBlockCount(), 2u);
    EXPECT_EQ(HandleLiveCount(), 257u);
    EXPECT_EQ(std::set<HHandle>(handles.begin(), handles.end()).size(), 257u);
    for (size_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(HandleBlockCount(), 2u);
        HandleClose(handles[i]);
    }
    EXPECT_EQ(HandleBlockCount(), 0u);
}

// A closed record waits on the other free list: it comes back only after the
// records of the allocation list have been used up.
TEST_F(HandleTest, ClosedRecordIsNotReusedAtOnce) {
    const HHandle keep = NewFile();
    const HHandle closed = NewFile();
    HandleClose(closed);
    std::vector<HHandle> taken;
    for (int i = 0; i < 254; ++i) {  // the rest of the first block
        taken.push_back(NewFile());
        ASSERT_NE(taken.back(), closed) << i;
    }
    EXPECT_EQ(HandleBlockCount(), 1u);
    // The allocation list is empty now: the lists swap and the closed record returns.
    taken.push_back(NewFile());
    EXPECT_EQ(taken.back(), closed);
    EXPECT_EQ(HandleBlockCount(), 1u);
    // Both lists empty: the next handle needs a new block.
    taken.push_back(NewFile());
    EXPECT_EQ(HandleBlockCount(), 2u);
    for (const HHandle h : taken)
        HandleClose(h);
    HandleClose(keep);
}

struct CallbackLog {
    std::vector<HHandle> closed;
    std::vector<std::pair<HHandle, HHandle>> duplicated;
    int destroyed = 0;
    int destroyedAtClose = -1;
};
CallbackLog g_log;

void LogClose(HHandle h) {
    g_log.closed.push_back(h);
    g_log.destroyedAtClose = g_log.destroyed;
}

void LogDuplicate(HHandle oldHandle, HHandle newHandle) {
    g_log.duplicated.emplace_back(oldHandle, newHandle);
}

TEST_F(HandleTest, LastOfTwoHandlesDestroysTheObject) {
    g_log = CallbackLog{};
    auto* const obj = new CTestObject(&g_log.destroyed);
    const HHandle first = HandleCreate(obj, u"HModel", HandleKey("mdl "), LogClose, LogDuplicate);
    const HHandle second = HandleDuplicate(first);
    ASSERT_NE(second, first);
    EXPECT_EQ(obj->RefCount(), 2u);
    ASSERT_EQ(g_log.duplicated.size(), 1u);
    EXPECT_EQ(g_log.duplicated[0], std::make_pair(first, second));
    EXPECT_EQ(HandleGet(second, HandleKey("mdl ")), obj);
    EXPECT_EQ(std::u16string(HandleGetTypeName(second)), u"HModel");

    HandleClose(first);
    EXPECT_EQ(g_log.destroyed, 0);
    EXPECT_EQ(obj->RefCount(), 1u);
    EXPECT_EQ(HandleGet(second, HandleKey("mdl ")), obj);

    HandleClose(second);
    EXPECT_EQ(g_log.destroyed, 1);
    ASSERT_EQ(g_log.closed.size(), 2u);
    EXPECT_EQ(g_log.closed[0], first);
    EXPECT_EQ(g_log.closed[1], second);
    EXPECT_EQ(g_log.destroyedAtClose, 1);  // the object went before the callback
}

TEST_F(HandleTest, CreatorReferencesKeepTheObject) {
    int destroyed = 0;
    auto* const obj = new CTestObject(&destroyed);
    obj->RefAdd();  // the creator keeps a reference of its own
    HandleClose(HandleCreate(obj, u"HFile", kFileKey, nullptr, nullptr));
    EXPECT_EQ(destroyed, 0);
    obj->RefRelease();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(HandleTest, ConcurrentCreateResolveClose) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::vector<std::thread> threads;
    std::vector<int> destroyed(kThreads, 0);
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &destroyed, &failures] {
            std::vector<std::pair<HHandle, CRefCounted*>> mine;
            for (int i = 0; i < kRounds; ++i) {
                auto* const obj = new CTestObject(&destroyed[t]);
                mine.emplace_back(HandleCreate(obj, u"HFile", kFileKey, nullptr, nullptr), obj);
                if (i % 3 == 2) {
                    for (const auto& [h, o] : mine)
                        failures[t] += HandleGet(h, kFileKey) != o;
                    HandleClose(mine.front().first);
                    mine.erase(mine.begin());
                }
            }
            for (const auto& [h, o] : mine)
                HandleClose(h);
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(destroyed[t], kRounds);
        EXPECT_EQ(failures[t], 0);
    }
}

} // namespace
