// The binding of the authentication library, with the scripted stand-in
// library built beside the tests: what is loaded and refused (signatures made
// by python3-cryptography as an independent signer), where the copy goes,
// which exports are called with what (the library's own call log), and what
// each notify code makes of the login (the notifications posted and the
// main-context work), with the library's notifications coming from its own
// thread.
#include "Products/Kv/Session/GcPortal.h"

#include "Base/platform/OsPatch.h"
#include "Base/platform/OsReg.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Path.h"
#include "Host/HostText.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "TestSupport/KvChild.h"
#include "TestSupport/KvSign.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The loaded library's copy.
fs::path CopyPath()
{
    return fs::path(std::u16string(GcPortalTempPath()));
}

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += char(*text);
    return out;
}

// ---- Signed library images ------------------------------------------------------------------

const char kJunk[] = "not a shared library, only bytes that happen to be signed\n";

struct Images {
    std::string full;             // the library with its signature
    std::string partial;          // the library lacking two exports, signed
    std::string junk;             // signed bytes that are no library
    std::string fullOtherKey;     // the library signed by another key
    std::string plainFull;        // the library's bytes alone
    std::string asProgram;        // the library signed as the client program
    std::string older;            // the library signed for an older build
};

const Images& SignedImages()
{
    static const Images images = [] {
        Images im;
        const uint32_t build = PathGetBuildNumber();
        im.plainFull = ReadAll(KV_PORTAL_TEST_LIB);
        const std::string partial = ReadAll(KV_PORTAL_TEST_PARTIAL_LIB);
        im.full = im.plainFull + KvSignTrailer(im.plainFull, OS_SIGNED_LIBRARY, build);
        im.partial = partial + KvSignTrailer(partial, OS_SIGNED_LIBRARY, build);
        im.junk = std::string(kJunk) + KvSignTrailer(kJunk, OS_SIGNED_LIBRARY, build);
        im.fullOtherKey = im.plainFull + KvSignTrailer(im.plainFull, OS_SIGNED_LIBRARY, build, "random");
        im.asProgram = im.plainFull + KvSignTrailer(im.plainFull, OS_SIGNED_PROGRAM, build);
        im.older = im.plainFull + KvSignTrailer(im.plainFull, OS_SIGNED_LIBRARY, build - 1);
        return im;
    }();
    return images;
}

// ---- Posted notifications ----------------------------------------------------------------------

struct Posted {
    uint32_t code;
    Bytes data;
};

std::mutex g_postLock;
std::vector<Posted> g_posts;

void RecordPost(uint32_t code, const void* data, uint32_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> guard(g_postLock);
    g_posts.push_back(Posted {code, Bytes(p, p + size)});
}

std::vector<Posted> Posts()
{
    std::lock_guard<std::mutex> guard(g_postLock);
    return g_posts;
}

// A login result posted by the binding: (result, library flag), with every
// other byte of the 336-byte record zero.
struct Failure {
    uint32_t result;
    uint32_t fromLibrary;
    bool operator==(const Failure&) const = default;
};

std::vector<Failure> LoginFailures()
{
    std::vector<Failure> out;
    for (const Posted& p : Posts()) {
        if (p.code != GC_NOTIFY_LOGIN_RESULT)
            continue;
        EXPECT_EQ(p.data.size(), sizeof(GcLoginResult));
        if (p.data.size() != sizeof(GcLoginResult))
            continue;
        GcLoginResult r;
        std::memcpy(&r, p.data.data(), sizeof r);
        out.push_back(Failure {r.result, r.fromLibrary});
        // Only the two fields are set.
        r.result = 0;
        r.fromLibrary = 0;
        const GcLoginResult zero {};
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
    }
    return out;
}

void PrintTo(const Failure& f, std::ostream* os) { *os << "{" << f.result << ", " << f.fromLibrary << "}"; }

// ---- The fixture -------------------------------------------------------------------------------

// Every test gets a folder of its own holding the temporary folder, the
// registry, the archive, the library's script and call log; a hand-stepped
// main context; and a recorder of the posted notifications.
class GcPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gcnet::ResetLogged();
        root_ = fs::temp_directory_path() / ("kv-portal-" + std::to_string(std::random_device()()));
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(root_ / "config");
        tmp_ = std::make_unique<KvScopedEnv>("TMPDIR", (root_ / "tmp").c_str());
        runtime_ = std::make_unique<KvScopedEnv>("XDG_RUNTIME_DIR", (root_ / "run").c_str());
        config_ = std::make_unique<KvScopedEnv>("XDG_CONFIG_HOME", (root_ / "config").c_str());
        log_ = std::make_unique<KvScopedEnv>("KV_PORTAL_TEST_LOG", (root_ / "calls.log").c_str());
        script_ = std::make_unique<KvScopedEnv>("KV_PORTAL_TEST_SCRIPT", (root_ / "script.txt").c_str());
        archive_ = ArchiveOpen((root_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr,
                               nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
        GcTestReset();
        {
            std::lock_guard<std::mutex> guard(g_postLock);
            g_posts.clear();
        }
        GcRequestSetPostHook(RecordPost);
        ASSERT_EQ(SignedImages().full.size(), SignedImages().plainFull.size() + OS_PATCH_TRAILER_BYTES)
            << "python3-cryptography signer failed";
    }
    void TearDown() override
    {
        ctx_.Inside([] { GcPortalUnload(); });
        HostSetVersion(HOST_VERSION_DEFAULT);
        GcRequestSetPostHook(nullptr);
        GcTestReset();
        ArchiveSetDefault(nullptr);
        if (archive_ != nullptr)
            HandleClose(archive_);
        script_.reset();
        log_.reset();
        config_.reset();
        runtime_.reset();
        tmp_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Stores a key where the update key was once read from; the program
    // must not trust it.
    void PlantRegistryKey(const std::string& hex)
    {
        const std::u16string subkey = std::u16string(u"Software\\") + PathGetProductName();
        HHostRegKey key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, subkey.c_str(), HOST_KEY_ALL_ACCESS);
        ASSERT_NE(key, nullptr);
        const std::u16string wide(hex.begin(), hex.end());
        OsRegSetString(key, u"PatchKey", wide.c_str());
        OsRegCloseKey(key);
    }
    void StoreLibrary(const std::string& image)
    {
        const HFile file = FileOpenId(GC_PORTAL_FILE_ID, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, image.data(), uint32_t(image.size()));
        HandleClose(file);
    }
    void WriteScript(const std::string& text) { std::ofstream(root_ / "script.txt") << text; }
    // The signed library in the archive.
    void Install(const std::string& image) { StoreLibrary(image); }
    uint32_t Load(const char16_t* portal)
    {
        uint32_t loaded = 0;
        ctx_.Inside([&] { loaded = GcPortalLoad(portal); });
        return loaded;
    }
    std::vector<std::string> Calls() const { return Lines(ReadAll(root_ / "calls.log")); }
    // The entries of the copies' folder (the runtime folder) whose names
    // share the copies' prefix.
    std::vector<std::string> CopyEntries() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(root_ / "run"))
            if (e.path().filename().string().compare(0, 3, "KvA") == 0)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Calls GcPortalNotify from a thread of its own, as the library does.
    static void NotifyFromThread(int code, const void* data, int size)
    {
        std::thread([=] { GcPortalNotify(code, size, data, 0); }).join();
    }

    fs::path root_;
    gcnet::ManualContext ctx_;
    HArchive archive_ = nullptr;
    std::unique_ptr<KvScopedEnv> tmp_, runtime_, config_, log_, script_;
};

// ---- Loading -------------------------------------------------------------------------------------

struct InitCase {
    const char16_t* portal;
    const char* call;          // the initialising call in the library's log
    const char* usingLine;     // the end of the log line naming the address, or null
};

TEST_F(GcPortalTest, PortalTextChoosesTheInitialisationAndPort)
{
    const InitCase cases[] = {
        {u"", "PortalInitialize", nullptr},
        {u"127.0.0.1", "PortalInitializeWithParams 1 0 2:127.0.0.1:6600 kv1", "with 1, 0, 127.0.0.1"},
        {u"10.1.2.3:7001", "PortalInitializeWithParams 1 0 2:10.1.2.3:7001 kv1", "with 1, 0, 10.1.2.3:7001"},
    };
    Install(SignedImages().full);
    for (const InitCase& c : cases) {
        SCOPED_TRACE(Narrow(c.portal));
        fs::remove(root_ / "calls.log");
        gcnet::ResetLogged();
        ASSERT_EQ(Load(c.portal), 1u);
        EXPECT_EQ(GcPortalIsLoaded(), 1u);
        EXPECT_THAT(Calls(), ElementsAre(c.call));
        if (c.usingLine != nullptr) {
            EXPECT_EQ(gcnet::CountLogged("Using Portal DLL " + Narrow(GcPortalTempPath()) + " " + c.usingLine), 1);
        }
        ctx_.Inside([] { GcPortalUnload(); });
        EXPECT_THAT(Calls(), ElementsAre(c.call, "PortalDestroy"));
        EXPECT_EQ(GcPortalIsLoaded(), 0u);
    }
}

TEST_F(GcPortalTest, CopyLivesInAFreshPrivateFolderUntilUnloaded)
{
    Install(SignedImages().full);
    ASSERT_EQ(Load(u""), 1u);
    const fs::path copy = CopyPath();
    const fs::path folder = copy.parent_path();
    EXPECT_EQ(folder.parent_path(), root_ / "run");
    EXPECT_THAT(folder.filename().string(), ContainsRegex("^KvA[0-9a-f]{16}$"));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    // The copy is the library without its signature.
    EXPECT_EQ(ReadAll(copy), SignedImages().plainFull);

    ctx_.Inside([] { GcPortalUnload(); });
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(CopyEntries().empty());

    // A second load draws a new name.
    ASSERT_EQ(Load(u""), 1u);
    EXPECT_NE(CopyPath().parent_path(), folder);
}

TEST_F(GcPortalTest, StaleCopiesAreDeletedFirstAndNothingElse)
{
    // Both a successful and a refused load clear what earlier runs left.
    for (const bool signedWell : {true, false}) {
        SCOPED_TRACE(signedWell);
        fs::create_directories(root_ / "run" / "KvA0123456789abcdef");
        std::ofstream(root_ / "run" / "KvA0123456789abcdef" / "KvA.so") << "old";
        std::ofstream(root_ / "run" / "KvAfedcba9876543210") << "old";
        fs::create_directories(root_ / "run" / "KvAnother");
        std::ofstream(root_ / "run" / "KvAnother" / "keep.txt") << "keep";
        std::ofstream(root_ / "run" / "KvA0123456789abcdef.txt") << "keep";
        Install(signedWell ? SignedImages().full : SignedImages().fullOtherKey);
        ASSERT_EQ(Load(u""), signedWell ? 1u : 0u);
        std::vector<std::string> expected {"KvA0123456789abcdef.txt", "KvAnother"};
        if (signedWell)
            expected.push_back(CopyPath().parent_path().filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(CopyEntries(), expected);
        EXPECT_TRUE(fs::exists(root_ / "run" / "KvAnother" / "keep.txt"));
        ctx_.Inside([] { GcPortalUnload(); });
    }
}

// What another user could plant where the copies live: links under a
// copy's name (to a folder holding a file, to a file), a link inside a real
// stale copy, a copy folder of another user. The clean-up never follows a
// link and deletes only the user's own files and folders: every target file
// survives, the real stale copies go.
TEST_F(GcPortalTest, CleanUpNeverFollowsALinkNorTouchesOthersEntries)
{
    const fs::path run = root_ / "run";
    const fs::path home = root_ / "home";
    fs::create_directories(home / "documents");
    std::ofstream(home / "documents" / "letter.txt") << "mine";
    std::ofstream(home / "notes.txt") << "mine too";
    std::ofstream(home / "other.txt") << "and this";
    fs::create_directory_symlink(home / "documents", run / "KvA1111111111111111");
    fs::create_symlink(home / "notes.txt", run / "KvA2222222222222222");
    fs::create_directories(run / "KvA3333333333333333");
    std::ofstream(run / "KvA3333333333333333" / "KvA.so") << "old";
    fs::create_symlink(home / "other.txt", run / "KvA3333333333333333" / "linked");
    fs::create_directories(run / "KvA4444444444444444");
    std::ofstream(run / "KvA4444444444444444" / "KvA.so") << "old";
    std::ofstream(run / "KvA5555555555555555") << "old";
    // A folder of another user (only the superuser can make one).
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        fs::create_directories(run / "KvA6666666666666666");
        std::ofstream(run / "KvA6666666666666666" / "KvA.so") << "theirs";
        ASSERT_EQ(chown((run / "KvA6666666666666666" / "KvA.so").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown((run / "KvA6666666666666666").c_str(), 65534, 65534), 0);
    }

    Install(SignedImages().full);
    ASSERT_EQ(Load(u""), 1u);

    // Nothing outside the copies was touched.
    EXPECT_EQ(ReadAll(home / "documents" / "letter.txt"), "mine");
    EXPECT_EQ(ReadAll(home / "notes.txt"), "mine too");
    EXPECT_EQ(ReadAll(home / "other.txt"), "and this");
    EXPECT_TRUE(fs::is_symlink(run / "KvA1111111111111111"));
    EXPECT_TRUE(fs::is_symlink(run / "KvA2222222222222222"));
    // The real stale copies went; a copy holding a link keeps only the link.
    EXPECT_FALSE(fs::exists(run / "KvA3333333333333333" / "KvA.so"));
    EXPECT_TRUE(fs::is_symlink(run / "KvA3333333333333333" / "linked"));
    EXPECT_FALSE(fs::exists(run / "KvA4444444444444444"));
    EXPECT_FALSE(fs::exists(run / "KvA5555555555555555"));
    if (asRoot) {
        EXPECT_EQ(ReadAll(run / "KvA6666666666666666" / "KvA.so"), "theirs");
    }
    // The new copy is in a folder of its own beside them.
    EXPECT_EQ(CopyPath().parent_path().parent_path(), run);
    EXPECT_EQ(ReadAll(CopyPath()), SignedImages().plainFull);
}

// Without a runtime folder the copies live in the user's own 0700 folder of
// random name in the temporary folder; one that others can open, or (as the superuser can
// arrange) one of another user, is refused and library mode stays off.
TEST_F(GcPortalTest, CopiesFolderIsPrivateToTheUserOrRefused)
{
    const KvScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    Install(SignedImages().full);

    ASSERT_EQ(Load(u""), 1u);
    // The folder has a random name, recorded in the user's config folder.
    const fs::path own = ReadAll(root_ / "config" / "kv-runtime-folder");
    const std::string prefix = (root_ / "tmp" / ("kv-runtime-" + std::to_string(geteuid()) + "-")).string();
    ASSERT_EQ(own.string().compare(0, prefix.size(), prefix), 0) << own;
    struct stat st {};
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(CopyPath().parent_path().parent_path(), own);
    ctx_.Inside([] { GcPortalUnload(); });

    struct Case {
        const char* name;
        uint32_t mode;
        bool foreign;
    };
    for (const Case& c : {Case{"open to others", 0777, false}, Case{"readable by the group", 0750, false},
                          Case{"another user's", 0700, true}}) {
        SCOPED_TRACE(c.name);
        if (c.foreign && geteuid() != 0)
            continue;
        ASSERT_EQ(chmod(own.c_str(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
        }
        gcnet::ResetLogged();
        fs::remove(root_ / "calls.log");
        EXPECT_EQ(Load(u""), 0u);
        EXPECT_EQ(GcPortalIsLoaded(), 0u);
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(gcnet::CountLogged("Portal: no folder private to the user for the library's copy"), 1);
        if (c.foreign) {
            ASSERT_EQ(chown(own.c_str(), geteuid(), getegid()), 0);
        }
        ASSERT_EQ(chmod(own.c_str(), 0700), 0);
    }
    // A link in its place is refused as well.
    fs::remove_all(own);
    fs::create_directories(root_ / "elsewhere");
    fs::permissions(root_ / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(root_ / "elsewhere", own);
    EXPECT_EQ(Load(u""), 0u);
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(GcPortalTest, EveryRefusalLeavesLibraryModeOffAndNoCopy)
{
    const Images& im = SignedImages();
    struct Case {
        const char* name;
        std::string line;
        std::string image;     // empty: nothing stored (the archive holds none at first)
        bool plantKey;   // a key of the registry that must change nothing
        uint32_t version;
        const char16_t* portal;
        const char* absent = nullptr;   // a log text that must not appear
    };
    std::string flipped = im.full;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    const Case cases[] = {
        {"no file in the archive", "", "", true, HOST_VERSION_DEFAULT, u""},
        {"signed by another key", "library refused \\(not signed by the update key\\)", im.fullOtherKey, false,
         HOST_VERSION_DEFAULT, u""},
        {"another key in the registry", "library refused \\(not signed by the update key\\)", im.fullOtherKey, true,
         HOST_VERSION_DEFAULT, u""},
        {"a byte changed", "library refused \\(the bytes are not the signed ones\\)", flipped, false,
         HOST_VERSION_DEFAULT, u""},
        {"shorter than a trailer", "library refused \\(not a signed file\\)", im.full.substr(0, 40), false,
         HOST_VERSION_DEFAULT, u""},
        {"the unsigned library", "library refused \\(not signed by the update key\\)", im.plainFull, false, HOST_VERSION_DEFAULT,
         u""},
        {"signed as the program", "library refused \\(signed for another purpose\\)", im.asProgram, false,
         HOST_VERSION_DEFAULT, u""},
        {"an older version", "library refused \\(older than the running version\\)", im.older, false,
         HOST_VERSION_DEFAULT, u""},
        {"old system", "Portal not supported on this version of Windows \\(4\\)", im.full, true, HOST_VERSION_WIN98, u""},
        {"not a library", "Failed to load Portal .dll '.*KvA.so' err=126", im.junk, true, HOST_VERSION_DEFAULT, u""},
        // Binding stops at the first missing export: the later one is never named.
        {"a missing export", "Portal function PortalLoginSecondaryAuth not found in DLL", im.partial, true,
         HOST_VERSION_DEFAULT, u"", "PortalGetGameAccountList not found"},
        {"a bad address", "address '1.2.3' is not valid", im.full, true, HOST_VERSION_DEFAULT, u"1.2.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gcnet::ResetLogged();
        fs::remove(root_ / "calls.log");
        PlantRegistryKey(c.plantKey ? "2543b92ff1095511476adc8369db6ddc933665a11978dda1404ee1066ca95500" : "");
        if (!c.image.empty())
            StoreLibrary(c.image);
        HostSetVersion(c.version);
        EXPECT_EQ(Load(c.portal), 0u);
        HostSetVersion(HOST_VERSION_DEFAULT);
        EXPECT_EQ(GcPortalIsLoaded(), 0u);
        EXPECT_TRUE(Calls().empty());
        EXPECT_TRUE(CopyEntries().empty());
        if (!c.line.empty()) {
            std::lock_guard<std::mutex> guard(gcnet::Logged().lock);
            EXPECT_THAT(gcnet::Logged().lines, ::testing::Contains(ContainsRegex(c.line)));
        }
        if (c.absent != nullptr) {
            EXPECT_EQ(gcnet::CountLogged(c.absent), 0);
        }
    }
}

// ---- Wrappers ------------------------------------------------------------------------------------

TEST_F(GcPortalTest, LanguageCodesByInterfaceLanguage)
{
    const char16_t* const codes[] = {u"en", u"ko", u"fr", u"de", u"it", u"es", u"zh-Hant", u"zh-Hans", u"ja", u"pl", u"ru"};
    for (uint32_t language = 0; language < 11; ++language)
        EXPECT_EQ(std::u16string(GcPortalLanguageCode(language)), codes[language]) << language;
    EXPECT_EQ(GcPortalLanguageCode(11), nullptr);
    EXPECT_EQ(GcPortalLanguageCode(0xFFFFFFFFu), nullptr);

    // The login passes the session's language.
    Install(SignedImages().full);
    ASSERT_EQ(Load(u""), 1u);
    ctx_.Inside([] {
        GcSetLanguage(6);
        GcPortalLogin(u"Ann", u"secret");
    });
    EXPECT_THAT(Calls(), ElementsAre("PortalInitialize", "PortalLogin Ann secret zh-Hant"));
}

TEST_F(GcPortalTest, WrappersDoNothingWithoutTheLibrary)
{
    GcPortalStartCleanup();
    GcPortalLogin(u"a", u"b");
    GcPortalRequestGameToken(u"kv1", u"x");
    GcPortalCancelLogin();
    GcGameAccountList list {reinterpret_cast<const char16_t* const*>(this), 7};
    GcPortalGetGameAccountList(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(GcPortalGetUserId(), nullptr);
    ctx_.Inside([] { GcPortalUnload(); });
    EXPECT_TRUE(Calls().empty());
}

// ---- Notify codes --------------------------------------------------------------------------------

TEST_F(GcPortalTest, EachNotifyCodeDrivesTheLoginAsDocumented)
{
    Install(SignedImages().full);
    ASSERT_EQ(Load(u""), 1u);

    const char16_t alice[] = u"Alice";
    const char16_t bob[] = u"Bob";
    const char16_t* const one[] = {alice};
    const char16_t* const three[] = {alice, bob, alice};
    const auto result = [](uint16_t code) {
        PortalResult r {};
        r.code = code;
        r.module = 9001;
        r.line = 77;
        Bytes b(sizeof r);
        std::memcpy(b.data(), &r, sizeof r);
        return b;
    };
    const auto accounts = [](const char16_t* const* names, uint32_t count, uint16_t code = 0) {
        PortalGameAccountList l {};
        l.result.code = code;
        l.aliases = names;
        l.count = count;
        Bytes b(sizeof l);
        std::memcpy(b.data(), &l, sizeof l);
        return b;
    };
    const auto token = [](uint16_t code) {
        PortalGameToken t {};
        t.result.code = code;
        Bytes b(sizeof t);
        std::memcpy(b.data(), &t, sizeof t);
        return b;
    };
    const uint32_t seven = 7;
    Bytes authType(4);
    std::memcpy(authType.data(), &seven, 4);

    struct Case {
        const char* name;
        int code;
        Bytes record;
        std::vector<Failure> failures;       // notification 14 records posted
        std::vector<std::string> calls;      // library calls after the notification
        std::string line;                    // a log line expected ("" none)
    };
    const Case cases[] = {
        {"login success asks for the accounts", 0, result(0), {}, {"PortalListGameAccounts kv1"}, ""},
        {"login without reply", 0, result(42), {{242, 1}}, {}, ""},
        {"login refused", 0, result(11), {{11, 1}}, {}, ""},
        {"login short record", 0, Bytes(1), {{243, 1}}, {}, "short record"},
        {"one account asks for its token", 4, accounts(one, 1), {}, {"PortalRequestGameToken kv1 Alice"}, ""},
        {"no account", 4, accounts(nullptr, 0), {{244, 1}}, {}, "No Kv1 account associated with this portal account"},
        {"three accounts", 4, accounts(three, 3), {{245, 1}}, {},
         "Too many Kv1 accounts associated with this portal account (n=3)"},
        {"account list without reply", 4, accounts(nullptr, 0, 42), {{242, 1}}, {}, "game account list failed (42)"},
        {"account list refused", 4, accounts(nullptr, 0, 63), {{63, 1}}, {}, "game account list failed (63)"},
        {"one account, no names", 4, accounts(nullptr, 1), {{243, 1}}, {}, "without its account name"},
        {"token refused", 2, token(63), {{63, 1}}, {}, "Portal login failure"},
        {"token short record", 2, Bytes(8), {{243, 1}}, {}, "Portal login failure"},
        {"user info ignored", 6, Bytes(sizeof(PortalUserInfo)), {}, {}, ""},
        {"code 3", 3, Bytes(), {{243, 0}}, {}, "Unknown PortalNotify code = PORTAL_NOTIFY_UNKNOWN_CODE"},
        {"code 5", 5, result(0), {{243, 0}}, {}, "Unknown PortalNotify code = PORTAL_NOTIFY_MIGRATE_ACCOUNT"},
        {"code 9", 9, Bytes(), {{243, 0}}, {}, "Unknown PortalNotify code = PORTAL_NOTIFY_AUTH_PORTAL_ID"},
        {"code 14", 14, result(0), {{243, 0}}, {}, "Unknown PortalNotify code = PORTAL_NOTIFY_WHITELIST_IP"},
        {"code 16", 16, Bytes(512), {{243, 0}}, {}, "Unknown PortalNotify code = PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK"},
        {"code 40", 40, Bytes(), {{243, 0}}, {}, "Unknown PortalNotify code = PORTAL_NOTIFY_UNKNOWN_CODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gcnet::ResetLogged();
        fs::remove(root_ / "calls.log");
        {
            std::lock_guard<std::mutex> guard(g_postLock);
            g_posts.clear();
        }
        NotifyFromThread(c.code, c.record.empty() ? nullptr : c.record.data(), int(c.record.size()));
        // What the main context has to do happens at its next steps.
        for (int i = 0; i < 3; ++i)
            ctx_.Step();
        EXPECT_EQ(LoginFailures(), c.failures);
        EXPECT_EQ(Calls(), c.calls);
        if (!c.line.empty()) {
            EXPECT_EQ(gcnet::CountLogged(c.line), 1);
        }
    }
    // The single account became the chosen one.
    EXPECT_EQ(std::u16string(GcGetChosenGameAccount()), u"Alice");

    // Code 1 hands its value to the interface as notification 205.
    {
        std::lock_guard<std::mutex> guard(g_postLock);
        g_posts.clear();
    }
    NotifyFromThread(PORTAL_NOTIFY_AUTH_TYPE, authType.data(), 4);
    const std::vector<Posted> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].code, uint32_t(GC_NOTIFY_PORTAL_STATUS));
    EXPECT_EQ(posts[0].data, authType);
}

// The library's own thread runs the road up to the token; several accounts
// leave the choice to the interface, whose choice asks for that token.
TEST_F(GcPortalTest, SeveralAccountsWaitForTheInterfacesChoice)
{
    WriteScript("on PortalLogin 0 0\n"
                "on PortalListGameAccounts 4 0 Alice Bob\n");
    Install(SignedImages().full);
    ASSERT_EQ(Load(u""), 1u);
    ctx_.Inside([] { GcLogin(u"Ann", u"secret", u"Hero", nullptr, 1); });
    ASSERT_TRUE(ctx_.StepUntil([] { return !LoginFailures().empty(); }));
    EXPECT_THAT(LoginFailures(), ElementsAre(Failure {245, 1}));
    EXPECT_THAT(Calls(), ElementsAre("PortalInitialize", "PortalRegisterNotify 0", "PortalLogin Ann secret en",
                                     "PortalListGameAccounts kv1"));

    GcGameAccountList list {};
    ctx_.Inside([&] { GcGetGameAccountList(&list); });
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(std::u16string(list.items[0]), u"Alice");
    EXPECT_EQ(std::u16string(list.items[1]), u"Bob");

    ctx_.Inside([] { GcChooseGameAccount(u"Bob"); });
    EXPECT_EQ(Calls().back(), "PortalRequestGameToken kv1 Bob");
}

// Cancelling the library's login reports the cancellation on the calling
// thread as a library failure with result 1.
TEST_F(GcPortalTest, CancelReportsACancelledLogin)
{
    Install(SignedImages().full);
    ASSERT_EQ(Load(u""), 1u);
    ctx_.Inside([] {
        GcPortalRegisterNotify(GcPortalNotify, 0);
        GcPortalCancelLogin();
    });
    EXPECT_THAT(LoginFailures(), ElementsAre(Failure {1, 1}));
    EXPECT_EQ(Calls().back(), "PortalCancelLogin");
}

// ---- The login road against the authentication test server --------------------------------------

// The session started as the client starts it (switch newauth, the server's
// address fixed), on the hand-stepped main context, against the scripted
// authentication server.
class GcPortalRoadTest : public GcPortalTest {
protected:
    void TearDown() override
    {
        Stop();
        GcPortalTest::TearDown();
    }
    // The main context's quit handler's shutdown, then every module's state forgotten.
    void Stop()
    {
        if (!started_)
            return;
        started_ = false;
        ctx_.Inside([] { GcShutdown(); });
        GcConnWait();
        GcConnTestReset();
        GcAuthReset();
        GcGameReset();
        ParamReset();
    }
    void Start(uint16_t port)
    {
        ParamReset();
        ParamSetFlag(PARAM_NEWAUTH, 1);
        const NetAddr address = gcnet::Loopback(port);
        GcConnSetFixed(&address);
        started_ = true;
        ctx_.Inside([port] { GcInitialize(port); });
    }
    // Steps the main context, flushing the session's output as each frame does.
    template <typename F>
    bool StepUntil(F condition, int limitMs = 10000)
    {
        return ctx_.StepUntil(
            [&] {
                ctx_.Inside([] { GcFlushConnections(); });
                return condition();
            },
            limitMs);
    }
    static std::vector<GcLoginResult> LoginResults()
    {
        std::vector<GcLoginResult> out;
        for (const Posted& p : Posts()) {
            if (p.code == GC_NOTIFY_LOGIN_RESULT && p.data.size() == sizeof(GcLoginResult)) {
                out.emplace_back();
                std::memcpy(&out.back(), p.data.data(), sizeof(GcLoginResult));
            }
        }
        return out;
    }

    bool started_ = false;
};

// Codes 0, 4 and 2, each from the library's own thread, carry the login to
// the token message, and the server's answer completes it like any login.
TEST_F(GcPortalRoadTest, LibraryLoginReachesTheTokenMessage)
{
    WriteScript("userid 00112233445566778899aabbccddeeff\n"
                "on PortalLogin 0 0\n"
                "on PortalListGameAccounts 4 0 Alice\n"
                "on PortalRequestGameToken 2 0 f0e1d2c3b4a5968778695a4b3c2d1e0f\n");
    Install(SignedImages().full);
    gcnet::AuthScenario server(R"({"steps": [{"expect": 2}, {"hello": 7}, {"expect": 56},
        {"send": 3, "values": ["$txn", 0]}], "linger": 0.5})");
    ASSERT_NE(server.Port(), 0);
    Start(server.Port());
    ASSERT_EQ(GcPortalIsLoaded(), 1u);
    ASSERT_EQ(ParamGetFlag(PARAM_NEWAUTH), 1u);

    ctx_.Inside([] { GcLogin(u"Ann", u"secret", u"Hero", nullptr, ParamGetFlag(PARAM_NEWAUTH)); });
    ASSERT_TRUE(StepUntil([] { return !LoginResults().empty(); }));
    const GcLoginResult login = LoginResults()[0];
    EXPECT_EQ(login.result, 0u);
    EXPECT_EQ(login.fromLibrary, 0u);
    EXPECT_EQ(gcnet::CountLogged("Portal login success"), 1);
    EXPECT_EQ(std::u16string(GcGetChosenGameAccount()), u"Alice");
    EXPECT_THAT(Calls(), ElementsAre("PortalInitialize", "PortalRegisterNotify 0", "PortalLogin Ann secret en",
                                     "PortalListGameAccounts kv1", "PortalRequestGameToken kv1 Alice",
                                     "PortalGetUserId"));

    Stop();
    // Shutting down stops the library and removes its copy.
    EXPECT_EQ(Calls().back(), "PortalDestroy");
    EXPECT_TRUE(CopyEntries().empty());
    const std::vector<std::string> lines = server.Finish();
    EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string> {});
    const std::vector<std::string> token = gcnet::LinesWith(lines, "msg 56 ");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_THAT(token[0], ContainsRegex("^msg 56 \\[[0-9]+, \"00112233445566778899aabbccddeeff\", "
                                        "\"f0e1d2c3b4a5968778695a4b3c2d1e0f\", \"Hero\", \"\"\\]$"));
    // The client's own login message never went out.
    EXPECT_TRUE(gcnet::LinesWith(lines, "msg 4 ").empty());
}

// A library signed by another key is never loaded: library mode is forced
// off and the client's own login goes through.
TEST_F(GcPortalRoadTest, UnsignedLibraryFallsBackToTheOwnLogin)
{
    Install(SignedImages().fullOtherKey);
    gcnet::AuthScenario server(R"({"steps": [{"expect": 2}, {"hello": 7}, {"expect": 4},
        {"send": 3, "values": ["$txn", 0]}], "linger": 0.5})");
    ASSERT_NE(server.Port(), 0);
    Start(server.Port());
    EXPECT_EQ(GcPortalIsLoaded(), 0u);
    EXPECT_EQ(ParamGetFlag(PARAM_NEWAUTH), 0u);
    EXPECT_EQ(ParamGetFlag(PARAM_OLDAUTH), 1u);
    EXPECT_EQ(gcnet::CountLogged("Portal forced off due to .dll init failure."), 1);

    ctx_.Inside([] { GcLogin(u"Ann", u"secret", u"Hero", nullptr, ParamGetFlag(PARAM_NEWAUTH)); });
    ASSERT_TRUE(StepUntil([] { return !LoginResults().empty(); }));
    EXPECT_EQ(LoginResults()[0].result, 0u);
    EXPECT_EQ(LoginResults()[0].fromLibrary, 0u);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(CopyEntries().empty());

    Stop();
    const std::vector<std::string> lines = server.Finish();
    EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string> {});
    EXPECT_EQ(gcnet::LinesWith(lines, "msg 4 ").size(), 1u);
    EXPECT_TRUE(gcnet::LinesWith(lines, "msg 56 ").empty());
}

// ---- The built library ---------------------------------------------------------------------------

// The built authentication library signed with the test key.
struct BuiltImage {
    std::string image;
};

BuiltImage SignedBuiltLibrary()
{
    const std::string bytes = ReadAll(KV_LANTHORN_LIB);
    const std::string trailer = KvSignTrailer(bytes, OS_SIGNED_LIBRARY, PathGetBuildNumber());
    return BuiltImage {trailer.empty() ? std::string() : bytes + trailer};
}

// The client as it runs with the built library: the library, signed for the
// test, is loaded from the archive into its private folder and initialised
// with the "portal" switch's address; the login goes through it to the fake
// account service (TLS with SRP), the one game account is chosen and its
// token asked for, and the client's token login completes at the
// authentication test server with the service's user id and token. The
// library starts once per process, so this runs in a child process.
TEST_F(GcPortalRoadTest, BuiltLibraryLogsInEndToEnd)
{
    KV_EXPECT_PASSES_IN_CHILD({
        const BuiltImage built = SignedBuiltLibrary();
        ASSERT_FALSE(built.image.empty()) << "python3-cryptography signer failed";
        StoreLibrary(built.image);
        HostPyServer service(gcnet::AccountService(R"({"portal": {"aliases": ["Main"]}, "connections": 1})"));
        ASSERT_NE(service.Port(), 0) << "the fake account service did not start";
        gcnet::AuthScenario server(R"({"steps": [{"expect": 2}, {"hello": 7}, {"expect": 56},
            {"send": 3, "values": ["$txn", 0]}], "linger": 0.5})");
        ASSERT_NE(server.Port(), 0);

        const std::string switches = "-newauth -portal 127.0.0.1:" + std::to_string(service.Port());
        const std::u16string line(switches.begin(), switches.end());
        ParamReset();
        ParamParseCommandLine(line.c_str());
        const NetAddr address = gcnet::Loopback(server.Port());
        GcConnSetFixed(&address);
        started_ = true;
        ctx_.Inside([&] { GcInitialize(server.Port()); });
        ASSERT_EQ(GcPortalIsLoaded(), 1u);
        const fs::path copy = CopyPath();
        EXPECT_EQ(ReadAll(copy), ReadAll(KV_LANTHORN_LIB));

        ctx_.Inside([] { GcLogin(u"alice", u"password123", u"Hero", nullptr, ParamGetFlag(PARAM_NEWAUTH)); });
        ASSERT_TRUE(StepUntil([] { return !LoginResults().empty(); }, kvtest::kWaitMs));
        EXPECT_EQ(LoginResults()[0].result, 0u);
        EXPECT_EQ(LoginResults()[0].fromLibrary, 0u);
        EXPECT_EQ(gcnet::CountLogged("Portal login success"), 1);
        EXPECT_EQ(std::u16string(GcGetChosenGameAccount()), u"Main");

        Stop();
        // Shutting down stops the library and removes its copy.
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_TRUE(CopyEntries().empty());
        const std::vector<std::string> lines = server.Finish();
        EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string> {});
        EXPECT_TRUE(gcnet::LinesWith(lines, "msg 4 ").empty()) << "the client's own login went out";
        // The service's user id and token, as the library lays them out.
        const std::vector<std::string> token = gcnet::LinesWith(lines, "msg 56 ");
        ASSERT_EQ(token.size(), 1u);
        EXPECT_THAT(token[0], ContainsRegex("^msg 56 \\[[0-9]+, \"67452301ab89efcd0123456789abcdef\", "
                                            "\"98badcfe54761032fedcba9876543210\", \"Hero\", \"\"\\]$"));
        // The login travelled inside TLS with the session's language, the
        // requests named the game and the chosen account.
        const std::string seen = service.Finish();
        EXPECT_THAT(seen, ::testing::HasSubstr(R"("kind": "tls")"));
        EXPECT_THAT(seen, ContainsRegex("LoginFinish.*<Language>en</Language>"));
        EXPECT_THAT(seen, ContainsRegex("ListMyGameAccounts.*<GameCode>kv1</GameCode>"));
        EXPECT_THAT(seen, ContainsRegex("RequestGameToken.*<AccountAlias>Main</AccountAlias>"));
    });
}

} // namespace
