// The data archive beside the executable: opening with its retries and the
// error box (manual clock), the reference count, the commit at the last
// close and the file's permissions, the repair window fed by a real repair,
// and the import of three install discs made with kvarc (prompts answered by
// posted disc arrivals and clicks, cancelling by closing the window).
#include "Products/Kv/Content/DnArchive.h"
#include "Products/Kv/Content/Tests/ContentTestSupport.h"
#include "Products/Kv/Content/Tests/DnTestSupport.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/InStep.h"
#include "Products/Kv/Shell/Tests/InTestSupport.h"

#include "Base/platform/ExeFile.h"
#include "Base/platform/ExeFileInternal.h"
#include "Base/platform/OsReg.h"
#include "Base/platform/OsWindow.h"
#include "Host/HostClock.h"
#include "Host/HostRegistry.h"
#include "Host/HostWindow.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace content;
namespace fs = std::filesystem;

namespace {

// Single quotes stop the shell from splitting or expanding a path. They work only for text that
// has no single quote of its own.
std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

// Collects standard output only. A command that cannot be started gives an empty string and the
// exit status is dropped, so callers have to judge by the text.
std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

// The ids kvarc lists for an archive (the smallest id of every stream).
std::set<uint32_t> ListedIds(const fs::path& archive)
{
    // The first word of each line is read as hexadecimal and the rest is skipped. Error output is
    // discarded, so an archive that kvarc cannot read gives an empty set, the same as an empty
    // archive.
    std::istringstream lines(Output(Quote(KV_KVARC) + " list " + Quote(archive.string()) + " 2>/dev/null"));
    std::set<uint32_t> ids;
    std::string smallest;
    std::string rest;
    while (lines >> smallest && std::getline(lines, rest)) ids.insert(uint32_t(std::stoul(smallest, nullptr, 16)));
    return ids;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The same size and seed give the same bytes on every run, because the standard fixes the sequence
// of mt19937. A test can therefore make the data again to compare, or put identical content in two
// places.
std::vector<uint8_t> Noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    return bytes;
}

// The archive must be open, since the stream goes into the file DnArchiveGetFile returns. The
// token filled by the write is passed on to the close, so the two calls belong together.
void Put(uint32_t id, const std::vector<uint8_t>& data)
{
    uint32_t token = 0;
    ExeFileWriteStream(DnArchiveGetFile(), id, 0, data.data(), uint32_t(data.size()), 0, &token);
    ExeFileCloseStream(DnArchiveGetFile(), id, 0, &token);
}

// The file layer finishes closing in the background: waits until no file is open.
void WaitClosed()
{
    while (!ExeFileTableEmpty()) std::this_thread::yield();
}

// A profile file as the file layer reads it: UTF-16 little-endian with the mark.
void WriteProfile(const fs::path& path, const std::string& text)
{
    // Starts with the byte order mark, then widens each character with a zero high byte, so D
    // becomes 44 00. That is right for plain ASCII text, which is all the tests write.
    std::vector<uint8_t> bytes {0xFF, 0xFE};
    for (char c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(0);
    }
    WriteBytes(path, bytes);
}

// Gives each test an archive path and a user configuration folder inside one temporary folder, on
// top of the setup in DnTest. The archive path is only set here; a test opens the archive itself,
// and may do so several times.
class DnArchiveTest : public DnTest {
protected:
    void SetUp() override
    {
        DnTest::SetUp();
        intest::InitOnce();
        root = fs::temp_directory_path() / ("kv-dnarc-" + std::to_string(std::random_device {}()));
        fs::create_directories(root / "config");
        env = std::make_unique<KvScopedEnv>("XDG_CONFIG_HOME", (root / "config").c_str());
        archive = root / "Kv.dat";
        DnArchiveTestSetPath(archive.u16string().c_str());
    }
    void TearDown() override
    {
        while (DnArchiveTestRefs() != 0) DnArchiveClose();
        // The references have been given back by the loop above, so the path changes only once the
        // archive is closed. The hooks are cleared as well, because they lead to data of the test
        // that is ending.
        DnArchiveTestSetPath(nullptr);
        DnArchiveTestFailOpens(0);
        DnArchiveTestOnRepair(nullptr);
        DnArchiveTestOnImport(nullptr);
        DnArchiveTestOnPrompt(nullptr);
        env.reset();
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
        // The base class was set up first and is taken down last, after the folder and the
        // environment override are gone.
        DnTest::TearDown();
    }
    void SetRegistry(const char16_t* name, const std::u16string& value)
    {
        HHostRegKey key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, InGetProductKey(), HOST_KEY_ALL_ACCESS);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(key, nullptr);
        OsRegSetString(key, name, value.c_str());
        OsRegCloseKey(key);
    }
    std::u16string Registry(const char16_t* name)
    {
        HHostRegKey key = OsRegOpenKey(HOST_HKEY_CURRENT_USER, InGetProductKey(), HOST_KEY_READ);
        // The buffer starts as zeros, so a missing key or value reads as an empty string and
        // cannot be told from a value that is empty.
        char16_t out[260] = {};
        if (key) OsRegGetString(key, name, 260, out);
        OsRegCloseKey(key);
        return out;
    }

    fs::path root;
    fs::path archive;
    std::unique_ptr<KvScopedEnv> env;
};

// A second thread plays the clock while the test thread is blocked in DnArchiveOpen. It releases
// the ten waits one after another, then keeps time moving so that the error box can handle the
// scripted Return key.
TEST_F(DnArchiveTest, OpeningRetriesTenTimesThenShowsTheErrorBox)
{
    struct Case {
        const char* name;
        bool readOnlyFolder;   // a real failure; else an injected one (the superuser may write anywhere)
    };
    for (const Case& c : {Case {"injected", false}, Case {"read-only folder", true}}) {
        // The superuser may write in a read-only folder, so the open would succeed there; that
        // case is left to ordinary users.
        if (c.readOnlyFolder && geteuid() == 0) continue;
        fs::path folder = root / c.name;
        fs::create_directories(folder);
        const fs::path path = folder / "Kv.dat";
        DnArchiveTestSetPath(path.u16string().c_str());
        // Twelve failures are prepared but only ten should be used, so the two left over show that
        // there was no eleventh attempt.
        if (c.readOnlyFolder)
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        else
            DnArchiveTestFailOpens(12);

        HostClockUseManual(1000000);
        std::vector<uint64_t> sleeps;
        std::atomic<bool> finished {false};
        std::thread clock([&] {
            for (int i = 0; i < 10; ++i) {
                // Time moves only once the opening thread is really waiting; moving it earlier
                // could skip a wait. If no wait appears in time the thread ends, and the check for
                // ten sleeps fails.
                if (!HostClockAwaitPendingWaits(0, 1, 20000)) return;
                sleeps.push_back(HostClockNextDeadline(0));
                HostClockAdvance(500);
            }
            // Then the error box's message loop waits on the clock: let it run.
            while (!finished) {
                if (HostClockPendingWaits(0) != 0)
                    HostClockAdvance(5);
                else
                    std::this_thread::yield();
            }
        });
        LogCapture log;
        // Queued before the open, because DnArchiveOpen does not return until the error box has
        // been answered.
        ScriptedUser user({ScriptedUser::Key(kVkReturn)});
        EXPECT_EQ(DnArchiveOpen(1), 0u) << c.name;
        // Must come before the join, since the clock thread loops until it sees this flag. The
        // sleeps are read only after the join, so they need no lock.
        finished = true;
        clock.join();
        HostClockUseSystem();
        EXPECT_EQ(user.done, 1u) << c.name;   // the error box was shown and read
        EXPECT_EQ(log.Count("DnArchive: cannot open " + path.string()), 1) << c.name;
        ASSERT_EQ(sleeps.size(), 10u) << c.name;
        // The waits are 500 apart from the start at 1000000: the first ends at 1000500 and the
        // tenth at 1005000.
        for (size_t i = 0; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], 1000000 + 500 * (i + 1)) << c.name;
        if (!c.readOnlyFolder) {
            EXPECT_EQ(DnArchiveTestFailOpens(0), 2u) << c.name;   // exactly 10 attempts
        }
        EXPECT_FALSE(fs::exists(path)) << c.name;
        // The failed open is still paired with a close, and the reference count is 0 afterwards.
        DnArchiveClose();
        EXPECT_EQ(DnArchiveTestRefs(), 0u);
        // Write permission comes back so that the teardown can delete the folder.
        fs::permissions(folder, fs::perms::owner_all);
    }
}

// DnArchiveOpen(0) counts a user without creating the file, and succeeds even when there is
// nothing to open. DnArchiveOpen(1) creates it. Either way each open needs its own close, and only
// the close that brings the count to 0 ends the use of the file.
TEST_F(DnArchiveTest, ReferencesBalanceAndTheLastCloseCommits)
{
    // Without creating, nothing is opened and nothing closed.
    EXPECT_EQ(DnArchiveOpen(0), 1u);
    EXPECT_EQ(DnArchiveOpen(0), 1u);
    EXPECT_EQ(DnArchiveTestRefs(), 2u);
    DnArchiveClose();
    DnArchiveClose();
    EXPECT_EQ(DnArchiveTestRefs(), 0u);
    EXPECT_FALSE(fs::exists(archive));

    ASSERT_EQ(DnArchiveOpen(1), 1u);
    ASSERT_TRUE(fs::exists(archive));
    struct stat st {};
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);   // not writable by others
    // With automatic commits off, the stream can reach the disk only through the commit at the
    // last close, which is the step under test.
    DnArchiveSetAutoCommit(0);
    const std::vector<uint8_t> data = Noise(5000, 3);
    Put(0x4321, data);
    EXPECT_EQ(DnArchiveOpen(0), 1u);   // already open: one more user
    EXPECT_EQ(DnArchiveTestRefs(), 2u);
    DnArchiveClose();
    DnArchiveClose();
    EXPECT_EQ(DnArchiveTestRefs(), 0u);
    // Committed and closed (the file layer finishes the close in the
    // background): another program reads it.
    WaitClosed();
    EXPECT_EQ(ListedIds(archive), std::set<uint32_t>({0x4321}));
    const fs::path out = root / "out.bin";
    // 17185 is 0x4321: kvarc takes the id in decimal here but lists it in hexadecimal.
    ASSERT_EQ(std::system((Quote(KV_KVARC) + " extract " + Quote(archive.string()) + " 17185 " + Quote(out.string()) +
                           " > /dev/null 2>&1").c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), data);
}

// One progress report with the state of the window at that moment. It is recorded inside the hook
// because the window is gone again once DnArchiveOpen returns.
struct RepairReport {
    uint32_t current, total, bar;
    bool window;
};
std::vector<RepairReport> g_repairs;

TEST_F(DnArchiveTest, RepairShowsItsWindowFromTheFirstReportToTheLast)
{
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    for (uint32_t i = 0; i < 3; ++i) {
        Put(100 * (i + 1), Noise(900000, i));
    }
    DnArchiveClose();
    WaitClosed();   // reopening must read the file again, not share the closing object
    // A 3 MiB file whose header points its table past the end.
    ASSERT_LT(fs::file_size(archive), 3u << 20);
    fs::resize_file(archive, 3u << 20);
    {
        std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
        // 3145728 plus 512 is 3146240, an offset beyond the end of the resized file, so the table
        // cannot be read there and the open has to repair. Opening for both reading and writing
        // keeps the rest of the file, and the block closes it before the archive is opened.
        const uint64_t past = (3u << 20) + 512;
        const uint32_t flags = 0;
        f.seekp(16);
        f.write(reinterpret_cast<const char*>(&past), 8);
        f.seekp(28);
        f.write(reinterpret_cast<const char*>(&flags), 4);
    }
    g_repairs.clear();
    DnArchiveTestOnRepair([](uint32_t current, uint32_t total, uint32_t bar) {
        g_repairs.push_back({current, total, bar, DnArchiveTestRepairWindow()});
    });
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_FALSE(DnArchiveTestRepairWindow());
    ASSERT_GE(g_repairs.size(), 2u);
    for (const RepairReport& r : g_repairs) {
        EXPECT_TRUE(r.window);
        // The bar runs from 0 to 4096, so half done is 2048. The product is taken in 64 bits
        // because it passes 32 bits once current reaches 1048576.
        EXPECT_EQ(r.bar, uint32_t(uint64_t(r.current) * 4096 / r.total));
    }
    EXPECT_EQ(g_repairs.front().current, 0u);
    EXPECT_EQ(g_repairs.back().current, g_repairs.back().total);
    EXPECT_EQ(g_repairs.back().bar, 4096u);
    DnArchiveClose();
    EXPECT_EQ(ListedIds(archive), std::set<uint32_t>({100, 200, 300}));
}

// The share is the earlier bytes plus this disc's bytes times copied over total, measured against
// all bytes. In the first case 400 plus half of 400 is 600, and 600 of 1200 is 50 percent. The
// third case shows that nothing may be rounded early: 37 hundredths of 1 byte must still give 37.
// The last would be 133 and is held at 100.
TEST(DnArchivePercent, FollowsTheDiscsShareOfAllBytes)
{
    struct Case {
        uint64_t earlier, disc, all, copied, total;
        uint32_t percent;
    };
    const Case cases[] = {
        {400, 400, 1200, 50, 100, 50},     // disc 2 of three, half copied
        {0, 400, 1200, 100, 100, 33},      // truncated toward zero
        {0, 1, 1, 37, 100, 37},            // no "Bytes": this disc alone
        {0, 1, 1, 0, 100, 0},
        {800, 400, 1200, 400, 400, 100},
        {1200, 400, 1200, 400, 400, 100},  // above 100 is held at 100
    };
    for (const Case& c : cases)
        EXPECT_EQ(DnArchiveTestPercent(c.earlier, c.disc, c.all, c.copied, c.total), c.percent)
            << c.earlier << " " << c.disc << " " << c.all << " " << c.copied << "/" << c.total;
}

// ---- Disc import ----------------------------------------------------------------------------------

struct PromptScript {
    // What happens at each prompt: the CDROM.ini text written first (empty:
    // none), then "arrive", "ok" or "close".
    std::vector<std::pair<std::string, std::string>> answers;
    // Where the answers write the CDROM.ini, which is how the tests change the disc in the drive.
    fs::path ini;
    std::vector<uint32_t> asked;
};
PromptScript* g_script = nullptr;

// Runs once for each prompt and takes the answer with the same index. The profile is written
// before the message is posted, so by the time the import reacts the new disc is already in place.
void AnswerPrompt(uint32_t disc, HHostWnd wnd)
{
    PromptScript& s = *g_script;
    s.asked.push_back(disc);
    // The prompt has been counted already, so this is true for one more than the script foresaw.
    // Closing the window then ends the import, and the test fails on its checks instead of waiting
    // forever.
    if (s.asked.size() > s.answers.size()) {
        HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0);
        return;
    }
    const auto& [ini, action] = s.answers[s.asked.size() - 1];
    if (!ini.empty()) WriteProfile(s.ini, ini);
    if (action == "arrive") {
        HostPostMessage(wnd, HOST_WM_DEVICECHANGE, 0x8000, 0);
    } else if (action == "ok") {
        // A click is a press and a release at the same point. The point has to lie on the OK
        // button, so moving the button in the prompt's layout means changing these numbers.
        HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, 400, 320, false);
        HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, 400, 320, false);
    } else {
        HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0);
    }
}

// The two byte counts are this disc's and those of all discs, so the defaults describe three discs
// of 400 bytes each. Ini(2, 4) stands for disc 2 of 3 in chapter 4.
std::string Ini(uint32_t disc, uint32_t chapter, const std::string& bytes = "400, 1200", uint32_t discs = 3)
{
    return "[CDROM]\r\nBytes = " + bytes + "\r\nDisc = " + std::to_string(disc) + ", " + std::to_string(discs) +
           "\r\nChapter = " + std::to_string(chapter) + "\r\n";
}

// Lays out a drive as a folder: CDROM.ini at the top and the disc archives in data below it. The
// archives of all discs lie there together, so it is the profile alone that says which disc is in.
class DnArchiveImportTest : public DnArchiveTest {
protected:
    void SetUp() override
    {
        DnArchiveTest::SetUp();
        media = root / "media";
        discFolder = media / "data";
        fs::create_directories(discFolder);
        script.ini = media / "CDROM.ini";
        g_script = &script;
        DnArchiveTestOnPrompt(AnswerPrompt);
    }
    void TearDown() override
    {
        g_script = nullptr;
        DnArchiveImportTest::DnArchiveTest::TearDown();
    }
    // A disc archive made by kvarc holding the ids.
    void MakeDisc(const std::string& name, const std::vector<uint32_t>& ids)
    {
        const fs::path path = discFolder / name;
        ASSERT_EQ(std::system((Quote(KV_KVARC) + " create " + Quote(path.string()) + " > /dev/null").c_str()), 0);
        for (uint32_t id : ids) {
            const fs::path file = root / ("f" + std::to_string(id));
            // Size and content depend on the id alone, so id 100 is the same 3100 bytes on every
            // disc that holds it.
            WriteBytes(file, Noise(3000 + id, id));
            ASSERT_EQ(std::system((Quote(KV_KVARC) + " add " + Quote(path.string()) + " " + std::to_string(id) + " " +
                                   Quote(file.string()) + " > /dev/null").c_str()), 0);
        }
    }
    // The CD value names the folder of the disc archives, not the one with CDROM.ini. Without that
    // value there is nothing to import, as the first test shows.
    void Register()
    {
        SetRegistry(u"Path", (root / "Kv").u16string());
        SetRegistry(u"CD", discFolder.u16string());
    }
    // The close belongs to the import, because it commits the copied streams that the tests then
    // list with kvarc. The open is checked with EXPECT since ASSERT cannot be used in a function
    // that returns a value.
    uint32_t Import()
    {
        EXPECT_EQ(DnArchiveOpen(1), 1u);
        const uint32_t result = DnArchiveImport();

        DnArchiveClose();
        return result;
    }

    fs::path media;
    fs::path discFolder;
    PromptScript script;
};

TEST_F(DnArchiveImportTest, NoDiscFolderIsNothingToImport)
{
    SetRegistry(u"Path", (root / "Kv").u16string());
    // Having nothing to import counts as success, so the result is 1 and no prompt appears.
    EXPECT_EQ(Import(), 1u);
    EXPECT_TRUE(script.asked.empty());
    EXPECT_TRUE(ListedIds(archive).empty());
}

TEST_F(DnArchiveImportTest, ThreeDiscsAreAskedForInTurnAndCopied)
{
    MakeDisc("Kv.dat", {100, 101});
    // Id 100 is on disc 1 as well, so the import meets a stream it has already copied. The archive
    // must list it once and still pass the check at the end.
    MakeDisc("Kv2.dat", {200, 100});
    MakeDisc("Kv3.dat", {300});
    Register();
    // Disc 2 is in the drive when disc 1 is needed; then disc 1 arrives.
    WriteProfile(script.ini, Ini(2, 4));
    script.answers = {
        {Ini(3, 4), "ok"},       // disc 1 asked; OK with disc 3 in the drive: asked again
        {Ini(1, 4), "arrive"},   // disc 1 arrives: no OK needed
        {Ini(2, 5), "arrive"},   // disc 2 of another chapter: the wrong disc
        {Ini(2, 4), "ok"},
        {Ini(3, 4), "arrive"},
    };
    std::vector<uint32_t> percents;
    // The hook is a lambda without captures, which can still reach a static, so the pointer to the
    // local vector goes through one.
    static std::vector<uint32_t>* shown;
    shown = &percents;
    DnArchiveTestOnImport([](uint32_t percent) { shown->push_back(percent); });
    EXPECT_EQ(Import(), 1u);
    // Disc 1 is asked for twice because disc 3 was in the drive at the first OK, and disc 2 twice
    // because the first one belonged to chapter 5. Disc 3 is right the first time.
    EXPECT_EQ(script.asked, std::vector<uint32_t>({1, 1, 2, 2, 3}));
    EXPECT_EQ(ListedIds(archive), std::set<uint32_t>({100, 101, 200, 300}));
    EXPECT_EQ(Registry(u"Chapter 4"), u"1");
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_GE(percents[i], percents[i - 1]);
    const std::string check = Output("python3 " + Quote(KV_SOURCE_DIR "/Base/platform/Tests/ExeArchiveCheck.py") + " " +
                                  Quote(archive.string()) + " 2>&1");
    EXPECT_NE(check.find("ok"), std::string::npos) << check;
}

TEST_F(DnArchiveImportTest, ClosingTheWindowCancelsAndKeepsWhatWasCopied)
{
    MakeDisc("Kv.dat", {100, 101});
    MakeDisc("Kv2.dat", {200});
    Register();
    // Disc 1 of 2 is in the drive from the start, so it is copied without a prompt and the only
    // question is for disc 2.
    WriteProfile(script.ini, Ini(1, 4, "400, 800", 2));
    script.answers = {{"", "close"}};   // disc 2 never comes
    EXPECT_EQ(Import(), 0u);
    EXPECT_EQ(script.asked, std::vector<uint32_t>({2}));
    EXPECT_EQ(ListedIds(archive), std::set<uint32_t>({100, 101}));
    // The chapter is marked with 1 only after a complete import. A cancelled one leaves no mark,
    // although the streams of disc 1 stay in the archive.
    EXPECT_EQ(Registry(u"Chapter 4"), u"");
}

// A profile with zeros for the bytes or for the discs is read as one disc that makes up the whole.
// The import then finishes without a prompt, marks the chapter and logs the profile once.
TEST_F(DnArchiveImportTest, ZeroCountsFallBackToASingleDisc)
{
    struct Case {
        const char* name;
        std::string ini;
    };
    const Case cases[] = {
        {"no bytes", "[CDROM]\r\nBytes = 0, 0\r\nDisc = 1, 1\r\nChapter = 6\r\n"},
        {"no discs", "[CDROM]\r\nBytes = 10, 10\r\nDisc = 0, 0\r\nChapter = 6\r\n"},
    };
    MakeDisc("Kv.dat", {100});
    Register();
    for (const Case& c : cases) {
        // Each case starts without an archive, so the id found afterwards was copied in this round
        // and is not left from the one before.
        fs::remove(archive);
        WriteProfile(script.ini, c.ini);
        script.asked.clear();
        LogCapture log;
        EXPECT_EQ(Import(), 1u) << c.name;
        EXPECT_TRUE(script.asked.empty()) << c.name;
        EXPECT_EQ(ListedIds(archive), std::set<uint32_t>({100})) << c.name;
        EXPECT_EQ(Registry(u"Chapter 6"), u"1") << c.name;
        EXPECT_EQ(log.Count("DnArchive: CDROM.ini gives"), 1) << c.name;
    }
}

} // namespace
