// The chat log: its ring of 256 lines, the channel preferences, the
// notifications of the account session, whisper partners and the sound,
// chat dumps (numbering, safety, and the file read back by python), and the
// chat filter's word list from a real archive's file 10.
#include "Products/Kv/State/CtApi.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Host/HostClock.h"
#include "Host/HostFile.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/State/Tests/CtKit.h"
#include "Products/Kv/State/Tests/CtTestText.h"
#include "Products/Kv/State/Tests/FriendFakes.h"
#include "Products/Kv/State/Tests/StateTestKit.h"
#include "Products/Kv/State/Tests/TestUserFolder.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<uint16_t>;

Words W(EncodedText text) { return Words(text, text + TextLength(text) + 1); }

// An event-30 record: code, value, size, then the kind's data.
struct Notice {
    std::vector<uint8_t> bytes;
    explicit Notice(uint32_t code) : bytes(12, 0) { std::memcpy(bytes.data(), &code, 4); }
    Notice& U(uint32_t v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    // A text field of chars units (terminated when it fits).
    Notice& S(const std::u16string& text, uint32_t chars)
    {
        for (uint32_t i = 0; i < chars; ++i) {
            const char16_t c = i < text.size() ? text[i] : 0;
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        return *this;
    }
    Notice& Raw(const uint8_t* p, size_t n)
    {
        bytes.insert(bytes.end(), p, p + n);
        return *this;
    }
    void Send(uint32_t cut = 0) const
    {
        EvtEvent event{};
        event.type = EVT_NETWORK;
        event.size = uint32_t(bytes.size()) - cut;
        CtChatLogOnEvent(&event, bytes.data());
    }
};

// A temporary user folder given to the chat log as the user's folder.
class CUserFolder : public CTestUserFolder {
public:
    CUserFolder() : CTestUserFolder(CtChatLogSetUserDirSource, "kv-chat") {}
    fs::path Dumps() const { return fs::path(root) / "ChatDumps"; }
};

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::vector<std::string> Dumps(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t Mode(const fs::path& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFFFFFFu;
}

class CtChatLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ctKit.Reset();
        g_friendFakes.Reset();
        g_stateKit.Reset();
        m_context.Inside([] {
            CtChatLogCreate();
            CtChatEditInit();
        });
    }
    void TearDown() override
    {
        m_context.Inside([] {
            CtChatLogDestroy();
            CtChatEditShutdown();
        });
    }
    static std::vector<Words> Shown() { return g_friendFakes.chat; }
    static std::vector<std::string> ShownChannels() { return g_friendFakes.log; }

    gcnet::ManualContext m_context;
};

EncodedText Line(uint32_t n) { return TextEncodeIdArgs(10, 1, n, 0); }

} // namespace

TEST_F(CtChatLogTest, RingKeepsTheLast256LinesOldestFirst)
{
    for (uint32_t n = 1; n <= 300; ++n) {
        CtChatLogAdd(Line(n), n % 7 == 0 ? 3 : 0);
        CtChatLogAdd(Line(9999), CT_CHANNEL_UNLOGGED);   // never stored, takes no slot
    }
    uint32_t cursor = 0;
    uint32_t channel = 0;
    uint32_t expected = 45;
    while (const EncodedText line = CtChatLogNext(&cursor, &channel)) {
        ASSERT_EQ(W(line), W(Line(expected)));
        EXPECT_EQ(channel, expected % 7 == 0 ? 3u : 0u);
        ++expected;
    }
    EXPECT_EQ(expected, 301u);
    EXPECT_EQ(channel, CT_CHANNEL_END);

    // Without a log: nothing stored, null with channel 15.
    m_context.Inside([] { CtChatLogDestroy(); });
    CtChatLogAdd(Line(1), 0);
    cursor = 0;
    channel = 0;
    EXPECT_EQ(CtChatLogNext(&cursor, &channel), nullptr);
    EXPECT_EQ(channel, CT_CHANNEL_END);
    m_context.Inside([] { CtChatLogCreate(); });
    cursor = 0;
    EXPECT_EQ(CtChatLogNext(&cursor, &channel), nullptr);
}

TEST_F(CtChatLogTest, ChannelHidePreferences)
{
    const uint32_t table[15] = {4, 9, 0, 8, 0, 0, 6, 0, 0, 7, 0, 9, 10, 0, 0};
    for (uint32_t pref : {4u, 6u, 7u, 8u, 9u, 10u}) {
        g_ctKit.prefFlags = {{pref, 1}};
        for (uint32_t channel = 0; channel <= 14; ++channel)
            EXPECT_EQ(CtChatLogGetChannelPref(channel), table[channel] == pref ? 1u : 0u) << channel << " " << pref;
    }
    EXPECT_DEATH(CtChatLogGetChannelPref(15), "");
}

TEST_F(CtChatLogTest, WhisperSoundOnlyForNewOrQuietPartners)
{
    HostClockUseManual(5000000);
    const auto whisper = [](const std::u16string& sender, const std::u16string& text) {
        Notice(45).U(0).S(sender, 20).S(text, uint32_t(text.size() + 1)).Send();
    };
    whisper(u"Ann", u"hi");
    HostClockAdvance(179999);
    whisper(u"Ann", u"again");
    whisper(u"Bob", u"yo");
    const std::string sound = "SndPlay(" + std::to_string(0x5624) + "," + std::to_string(0x0102) + ",64)";
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{sound, sound}));
    // Ann's last whisper was just now: still quiet for less than 180 s.
    HostClockAdvance(179999);
    whisper(u"Ann", u"third");
    EXPECT_EQ(g_stateKit.calls.size(), 2u);
    // 180 s after Ann's last whisper the sound plays again.
    HostClockAdvance(180000);
    whisper(u"Ann", u"later");
    EXPECT_EQ(g_stateKit.calls.size(), 3u);
    HostClockUseSystem();

    ASSERT_EQ(Shown().size(), 5u);
    EXPECT_EQ(Shown()[0], W(TextEncodeIdArgs(1645, 7, u"Ann", 8, u"hi", 0)));
    EXPECT_EQ(ShownChannels()[0], "CommCliShowText(14)");
    EXPECT_EQ(std::u16string(CtChatEditGetReplyName()), u"Ann");

    // A sender field without a terminator is cut at 20 characters.
    Notice(45).U(0).S(u"ABCDEFGHIJKLMNOPQRSTUVWX", 20).S(u"m", 2).Send();
    EXPECT_EQ(Shown().back(), W(TextEncodeIdArgs(1645, 7, u"ABCDEFGHIJKLMNOPQRST", 8, u"m", 0)));
}

TEST_F(CtChatLogTest, MessagingResults)
{
    const auto result = [](uint32_t code, uint32_t value, const std::u16string& name, const std::u16string& text) {
        Notice(46).U(code).U(value).S(name, 512).S(text, 512).Send();
    };
    // 118: 1917 with the name, then 1646 as for result 2; the name is kept.
    result(118, 5, u"Cy", u"msg");
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_EQ(Shown()[0], W(TextEncodeIdArgs(1917, 7, u"Cy", 0)));
    EXPECT_EQ(Shown()[1], W(TextEncodeIdArgs(1646, 1, 5u, 7, u"Cy", 8, u"msg", 0)));
    EXPECT_EQ(ShownChannels(), (std::vector<std::string>{"CommCliShowText(10)", "CommCliShowText(10)"}));
    EXPECT_EQ(std::u16string(CtChatEditGetReplyName()), u"Cy");

    // 2 adds the name; 52 does not.
    result(2, 0, u"Di", u"");
    EXPECT_EQ(std::u16string(CtChatEditGetReplyName()), u"Di");
    result(52, 0, u"Ed", u"");
    EXPECT_EQ(std::u16string(CtChatEditGetReplyName()), u"Di");
    EXPECT_EQ(Shown().back(), W(TextEncodeIdArgs(1922, 1, 0u, 7, u"Ed", 8, u"", 0)));

    // 123 logs in again with switch 31's value and shows nothing.
    const size_t shown = Shown().size();
    ParamSetFlag(PARAM_NEWAUTH, 1);
    result(123, 0, u"", u"");
    ParamSetFlag(PARAM_NEWAUTH, 0);
    EXPECT_EQ(g_ctKit.calls, (std::vector<std::string>{"GcLogin(stored,1)"}));
    EXPECT_EQ(Shown().size(), shown);

    // 231 raises 0x10000144 and shows its text; a code without text nothing.
    result(231, 0, u"", u"");
    EXPECT_EQ(g_stateKit.frameMsgs.back(), UI_MSG_CHAT_RELOGIN_NOTICE);
    EXPECT_EQ(Shown().size(), shown + 1);
    result(7, 0, u"X", u"");
    EXPECT_EQ(Shown().size(), shown + 1);

    // A record shorter than its kind's data is ignored.
    Notice short46(46);
    short46.U(2).U(0).S(u"Short", 512).S(u"", 100);
    short46.Send();
    EXPECT_EQ(Shown().size(), shown + 1);
    EXPECT_EQ(std::u16string(CtChatEditGetReplyName()), u"Di");
}

TEST_F(CtChatLogTest, NoticesFriendsAndCounts)
{
    Notice(47).U(0).Send();
    Notice(47).U(1).Send();
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], W(TextEncodeId(1925)));
    EXPECT_EQ(ShownChannels()[0], "CommCliShowText(13)");

    GcFriendRecord record{};
    record.id[0] = 7;
    const char16_t name[20] = u"Pal";
    std::memcpy(record.name, name, sizeof name);
    g_ctKit.friends.push_back(record);
    uint8_t key[16] = {7};
    Notice(48).Raw(key, 16).Send();
    key[0] = 8;
    Notice(48).Raw(key, 16).Send();
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_EQ(Shown()[1], W(TextEncodeIdArgs(1891, 7, u"Pal", 0)));

    Notice(49).U(0).S(u"", 20).S(u"to Pal", 7).Send();
    Notice(49).U(23).S(u"", 20).S(u"x", 2).Send();
    Notice(49).U(7).S(u"", 20).S(u"y", 2).Send();
    ASSERT_EQ(Shown().size(), 4u);
    EXPECT_EQ(Shown()[2], W(TextEncodeIdArgs(1890, 7, u"to Pal", 0)));
    EXPECT_EQ(Shown()[3], W(TextEncodeIdArgs(501, 7, u"x", 0)));

    Notice(50).U(29).Send();
    Notice(50).U(30).Send();
    ASSERT_EQ(Shown().size(), 7u);
    EXPECT_EQ(Shown()[4], W(TextEncodeIdArgs(1892, 1, 29u, 0)));
    EXPECT_EQ(Shown()[5], W(TextEncodeIdArgs(1892, 1, 30u, 0)));
    EXPECT_EQ(Shown()[6], W(TextEncodeId(1926)));

    // Short records and unknown kinds are ignored; without a log too.
    Notice(50).Send();
    Notice(48).Raw(key, 8).Send();
    Notice(51).U(1).Send();
    Notice(45).U(0).S(u"Ann", 20).Send(2);
    m_context.Inside([] { CtChatLogDestroy(); });
    Notice(50).U(40).Send();
    m_context.Inside([] { CtChatLogCreate(); });
    EXPECT_EQ(Shown().size(), 7u);
}

TEST_F(CtChatLogTest, RandomAndCutNotificationsEndCleanly)
{
    std::mt19937 random(20261214);
    HostClockUseManual(1000);
    for (uint32_t i = 0; i < 20000; ++i) {
        Notice notice(45 + random() % 7);
        const uint32_t size = random() % 3 == 0 ? random() % 64 : random() % 2100;
        for (uint32_t k = 0; k < size; ++k)
            notice.bytes.push_back(uint8_t(random() % 4 == 0 ? 0 : random()));
        notice.Send(random() % 8 == 0 ? uint32_t(random() % notice.bytes.size()) : 0);
        HostClockAdvance(random() % 50000);
        if (i % 1000 == 0) {
            g_friendFakes.Reset();
            g_stateKit.Reset();
        }
    }
    HostClockUseSystem();
    // Whole records got through among the random ones: a partner is known.
    EXPECT_NE(CtChatEditGetReplyName(), nullptr);
}

TEST(CtChatDumpTest, NumberingFollowsTheHighestAndWrapsToTheLowestFree)
{
    struct Case {
        std::vector<std::string> present;
        std::string next;
    };
    const Case cases[] = {
        {{}, "kv001.txt"},
        {{"kv001.txt", "kv002.txt", "kv010.txt"}, "kv011.txt"},
        {{"kv999.txt", "kv002.txt"}, "kv001.txt"},
        {{"kv12.txt"}, "kv001.txt"},
        {{"kv000.txt", "kvabc.txt", "kv005.log"}, "kv001.txt"},
    };
    for (const Case& c : cases) {
        g_friendFakes.Reset();
        CUserFolder user;
        fs::create_directory(user.Dumps());
        for (const std::string& name : c.present)
            Touch(user.Dumps() / name);
        EXPECT_TRUE(CtChatLogWriteDump(u"x"));
        std::vector<std::string> expected = c.present;
        expected.push_back(c.next);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Dumps(user.Dumps()), expected) << c.next;
        const std::u16string path = std::u16string(user.root.begin(), user.root.end()) + u"/ChatDumps/" +
                                    std::u16string(c.next.begin(), c.next.end());
        ASSERT_EQ(g_friendFakes.chat.size(), 1u);
        EXPECT_EQ(g_friendFakes.chat[0], W(TextEncodeIdArgs(37650, 7, path.c_str(), 0)));
    }
}

TEST(CtChatDumpTest, FilesArePrivateExclusiveAndReadBackByPython)
{
    g_friendFakes.Reset();
    CUserFolder user;
    ASSERT_TRUE(CtChatLogWriteDump(u"first line\nsecond \u00e9\u4e2d\n\nend"));
    EXPECT_EQ(Mode(user.Dumps()), 0700u);
    EXPECT_EQ(Mode(user.Dumps() / "kv001.txt"), 0600u);
    EXPECT_EQ(CtPythonReadDump(user.Dumps() / "kv001.txt"), "first line|second \u00e9\u4e2d||end");

    // A link named like the next dump is left as it is, and so is its
    // target: the dump takes the next number.
    const fs::path target = fs::path(user.root) / "target.txt";
    Touch(target);
    fs::create_symlink(target, user.Dumps() / "kv002.txt");
    fs::create_symlink(fs::path(user.root) / "missing.txt", user.Dumps() / "kv003.txt");
    ASSERT_TRUE(CtChatLogWriteDump(u"next"));
    EXPECT_TRUE(fs::is_symlink(user.Dumps() / "kv002.txt"));
    EXPECT_TRUE(fs::is_symlink(user.Dumps() / "kv003.txt"));
    EXPECT_EQ(fs::file_size(target), 1u);
    EXPECT_FALSE(fs::exists(fs::path(user.root) / "missing.txt"));
    EXPECT_EQ(CtPythonReadDump(user.Dumps() / "kv004.txt"), "next");

    // A disk that fills up: no partial dump is left and nothing is shown.
    g_friendFakes.Reset();
    HostFileSetWriteFailure(112);
    EXPECT_FALSE(CtChatLogWriteDump(u"lost"));
    HostFileSetWriteFailure(0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(user.Dumps() / "kv005.txt")));
    EXPECT_TRUE(g_friendFakes.chat.empty());

    // Every number taken: string 37651 with the folder, no file.
    g_friendFakes.Reset();
    for (uint32_t n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "kv%03u.txt", n);
        if (!fs::exists(fs::symlink_status(user.Dumps() / name)))
            Touch(user.Dumps() / name);
    }
    EXPECT_FALSE(CtChatLogWriteDump(u"full"));
    const std::string folder = user.Dumps().string();
    ASSERT_EQ(g_friendFakes.chat.size(), 1u);
    EXPECT_EQ(g_friendFakes.chat[0],
              W(TextEncodeIdArgs(37651, 7, std::u16string(folder.begin(), folder.end()).c_str(), 0)));
}

namespace {

// The string block in the default text context, once per process.
void UseStringBlock()
{
    static const bool used = (CtUseStringBlock(), true);
    (void)used;
}

EncodedText Said(const char16_t* text) { return TextEncodeIdArgs(10, 7, text, 0); }

} // namespace

TEST_F(CtChatLogTest, DumpDecodesTheShownLinesOfVisibleChannels)
{
    UseStringBlock();
    CUserFolder user;
    CtChatLogAdd(Said(u"all: hello"), 0);
    CtChatLogAdd(Said(u"guild: hidden"), 9);
    CtChatLogAdd(Said(u"system"), 10);
    CtChatLogAdd(Said(u"trade: hidden"), 12);
    CtChatLogAdd(Said(u"whisper"), 14);
    g_ctKit.prefFlags = {{7, 1}, {10, 1}};
    CtChatLogDump();
    // The block file may arrive from the file layer's reader later: the
    // cache answers on a later update (the deadline only bounds a failure).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Shown().empty() && std::chrono::steady_clock::now() < deadline) {
        TextCacheUpdate(16);
        std::this_thread::yield();
    }
    EXPECT_EQ(CtPythonReadDump(user.Dumps() / "kv001.txt"), "all: hello||system||whisper||");
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(ShownChannels().back(), "CommCliShowText(10)");

    // Every channel that holds a line hidden: no file, nothing shown.
    g_friendFakes.Reset();
    m_context.Inside([] {
        CtChatLogDestroy();
        CtChatLogCreate();
    });
    CtChatLogAdd(Said(u"guild"), 9);
    CtChatLogAdd(Said(u"all"), 0);
    g_ctKit.prefFlags = {{4, 1}, {7, 1}};
    CtChatLogDump();
    for (int pass = 0; pass < 4; ++pass)
        TextCacheUpdate(16);
    EXPECT_EQ(Dumps(user.Dumps()), (std::vector<std::string>{"kv001.txt"}));
    EXPECT_TRUE(Shown().empty());
}

namespace {

// A data archive in a temporary folder, the default archive while it lives.
class CArchive {
public:
    CArchive()
    {
        char pattern[] = "/tmp/kv-chat-archive-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            m_root = pattern;
        const std::u16string path = (fs::path(m_root) / "Kv.dat").u16string();
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
    }
    ~CArchive()
    {
        ArchiveSetDefault(nullptr);
        if (m_archive != nullptr)
            HandleClose(m_archive);
        fs::remove_all(m_root);
    }
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    bool Ok() const { return m_archive != nullptr; }
    // Stores a profile text as file id (UTF-16LE with its byte-order mark).
    void Write(uint32_t id, const std::u16string& text)
    {
        std::vector<uint8_t> bytes = {0xFF, 0xFE};
        for (char16_t c : text) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        const HFile file = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }

private:
    std::string m_root;
    HArchive m_archive = nullptr;
};

std::vector<std::u16string> g_logLines;
void CollectLog(int32_t, const char16_t* text) { g_logLines.emplace_back(text); }

std::u16string Filtered(uint32_t overwrite, const std::u16string& text)
{
    std::u16string copy = text;
    CtFilterText(0, overwrite, copy.data());
    return copy;
}

} // namespace

TEST(CtFilterTest, WordsOfTheMessageOfTheDayFileOverwriteEveryOccurrence)
{
    g_ctKit.Reset();
    CtFilterReset();
    CArchive archive;
    ASSERT_TRUE(archive.Ok());
    archive.Write(10, u"[Other]\r\nnope=1\r\n[ChatFilter]\r\nbadword=\r\nRude=1\r\n");

    // While the file is pending nothing is overwritten, and loading is tried again.
    g_ctKit.motdState = -1;
    EXPECT_EQ(Filtered(1, u"a badword"), u"a badword");
    g_ctKit.motdState = 0;
    EXPECT_EQ(Filtered(0, u"a badword"), u"a badword");
    EXPECT_EQ(Filtered(1, u"BadWord, rude and badwordbadword! RUDE nope"),
              u"-------, ---- and --------------! ---- nope");
    // Loaded once: a later change of the file is not read.
    archive.Write(10, u"[ChatFilter]\r\nnope=\r\n");
    EXPECT_EQ(Filtered(1, u"nope rude"), u"nope ----");
    CtFilterReset();
}

TEST(CtFilterTest, AFailedLoadIsLoggedOnceAndOverwritesNothing)
{
    g_ctKit.Reset();
    CtFilterReset();
    CArchive archive;   // holds no file 10
    ASSERT_TRUE(archive.Ok());
    g_logLines.clear();
    LogAddSink(CollectLog);
    EXPECT_EQ(Filtered(1, u"badword"), u"badword");
    EXPECT_EQ(Filtered(1, u"badword"), u"badword");
    LogRemoveSink(CollectLog);
    EXPECT_EQ(std::count(g_logLines.begin(), g_logLines.end(), u"Failed to load message of the day file."), 1);
    CtFilterReset();
}
