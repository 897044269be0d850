// Self-patch: command-line tails and arguments, the signature check (keys
// and signatures made by python3-cryptography as an independent oracle), the
// refusals, the write and start failures, and the whole hand-over chain run
// with a small helper program in a fresh folder.
#include "Base/platform/OsPatch.h"

#include "Base/platform/OsReg.h"
#include "Base/platform/Tests/OsFsTestSupport.h"
#include "Base/rtl/Path.h"
#include "Host/HostLaunch.h"
#include "Host/HostMutex.h"
#include "TestSupport/KvSign.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string kHelper = KV_BINARY_DIR "/Base/platform/os_patch_helper";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A signed program file: the bytes with the trailer the test key signs.
std::string SignedProgram(const std::string& bytes, uint32_t purpose = OS_SIGNED_PROGRAM,
                          uint32_t version = PathGetBuildNumber(), const std::string& seed = kKvTestSignSeed) {
    return bytes + KvSignTrailer(bytes, purpose, version, seed);
}

// Stores a key in the registry value that once held the update key; the
// program must not trust it.
void PlantRegistryKey(const std::string& hex) {
    const std::u16string subkey = std::u16string(u"Software\\") + PathGetProductName();
    HHostRegKey key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, subkey.c_str(), HOST_KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    const std::u16string wide(hex.begin(), hex.end());
    OsRegSetString(key, u"PatchKey", wide.c_str());
    OsRegCloseKey(key);
}

// A fresh folder with its own registry, runtime folder (the patch mutex)
// and helper log.
class OsPatchTest : public OsFsTest {
protected:
    void SetUp() override {
        OsFsTest::SetUp();
        fs::create_directories(root_ / "config");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        config_ = std::make_unique<OsScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
        runtime_ = std::make_unique<OsScopedEnv>("XDG_RUNTIME_DIR", Path("run").c_str());
        log_ = std::make_unique<OsScopedEnv>("KV_PATCH_LOG", Path("log").c_str());
        update_ = std::make_unique<OsScopedEnv>("KV_PATCH_UPDATE", Path("update.bin").c_str());
    }
    void TearDown() override {
        OsPatchCloseMutex();
        update_.reset();
        log_.reset();
        runtime_.reset();
        config_.reset();
        OsFsTest::TearDown();
    }

    // Copies the helper in as the program "Kv" and writes the signed update
    // (the helper's bytes with their trailer, the last byte flipped when bad).
    void Prepare(bool badSignature) {
        fs::copy_file(kHelper, root_ / "Kv");
        signedHelper_ = SignedProgram(ReadAll(kHelper));
        ASSERT_EQ(signedHelper_.size(), fs::file_size(kHelper) + OS_PATCH_TRAILER_BYTES);
        std::string data = signedHelper_;
        if (badSignature)
            data.back() = char(data.back() ^ 1);
        WriteAll(root_ / "update.bin", data);
    }
    std::string signedHelper_;

    // Starts the program "Kv" with args and waits for it to end.
    void StartProgram(const std::vector<std::string>& args) {
        const std::string program = Path("Kv");
        std::vector<const char*> argv{"Kv"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        uint32_t pid = 0;
        ASSERT_TRUE(HostCreateProcess(program.c_str(), argv.data(), &pid));
        uint32_t code = 99;
        ASSERT_TRUE(HostWaitProcess(pid, 30000, &code));
        EXPECT_EQ(code, 0u);
    }

    // The helper log once it has count lines (or after 30 s).
    std::vector<std::string> WaitLog(size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<std::string> lines;
        while ((lines = Lines(ReadAll(root_ / "log"))).size() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return lines;
    }

    std::unique_ptr<OsScopedEnv> config_, runtime_, log_, update_;
};

TEST(OsPatchCommandLine, TailStartsAtTheBlankAfterTheProgramName) {
    const struct {
        const char16_t* line;
        const char16_t* tail;
    } cases[] = {
        {u"\"C:\\Program Files\\Kv.exe\" -windowed", u" -windowed"},
        {u"Kv -windowed -image", u" -windowed -image"},
        {u"Kv", u""},
        {u"\"Kv\"", u""},
        {u"", u""},
        {u"\"unclosed -windowed", u""},
        {u"\"Kv\"-x y", u" y"},
        {u"Kv\t-x", u"\t-x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(OsPatchCommandTail(c.line)), std::u16string(c.tail)) << OsUtf8(c.line);
}

TEST(OsPatchCommandLine, ArgumentsSplitAsPythonQuotesThem) {
    // Python's subprocess.list2cmdline writes the Windows run-time's quoting.
    const std::vector<std::string> args = {
        "-windowed", "two words", "", "tail\\", "in\"side", "back\\\\\"quote", "a\\b\\c", "end with space ",
        "\\\\server\\share\\", "tab\there",
    };
    std::string input;
    for (const std::string& a : args)
        input += a + "\n";
    const std::string line = KvRunPython(
        "import sys, subprocess\n"
        "args = sys.stdin.read().split('\\n')[:-1]\n"
        "sys.stdout.write(subprocess.list2cmdline(args))\n",
        input);
    ASSERT_FALSE(line.empty());
    const std::u16string wide(line.begin(), line.end());
    const char16_t* cursor = wide.c_str();
    TArray<char16_t> arg;
    std::vector<std::string> got;
    while (OsPatchNextArg(&cursor, &arg))
        got.push_back(OsUtf8(arg.Data()));
    EXPECT_EQ(got, args) << line;
}

TEST(OsPatchCommandLine, DoubledQuoteInsideQuotesIsLiteral) {
    const char16_t* cursor = u"  \"say \"\"hi\"\"\" x\"y z\"  ";
    TArray<char16_t> arg;
    ASSERT_TRUE(OsPatchNextArg(&cursor, &arg));
    EXPECT_EQ(std::u16string(arg.Data()), u"say \"hi\"");
    ASSERT_TRUE(OsPatchNextArg(&cursor, &arg));
    EXPECT_EQ(std::u16string(arg.Data()), u"xy z");
    EXPECT_FALSE(OsPatchNextArg(&cursor, &arg));
}

TEST(OsPatchCopy, PatchCopiesAreTmpOrThreeDigits) {
    const struct {
        const char16_t* path;
        bool copy;
    } cases[] = {
        {u"/opt/kv/Kv.tmp", true},   {u"/opt/kv/KV.TMP", true},   {u"/opt/kv/Kv.000", true},
        {u"C:\\kv\\Kv.999", true},   {u"/opt/kv/Kv", false},      {u"/opt/kv/Kv.exe", false},
        {u"/opt/kv/Kv.00", false},   {u"/opt/kv/Kv.0000", false}, {u"/opt/kv/Kv.1a2", false},
        {u"/opt/kv.tmp/Kv", false},  {u"/opt/kv.123\\Kv", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsPatchIsCopy(c.path), c.copy) << OsUtf8(c.path);
}

// The one check of downloaded code, against files a Python signer made.
TEST_F(OsPatchTest, VerifyAcceptsOnlyTheRightPurposeVersionBytesAndKey) {
    const std::string bytes = std::string("new program bytes\x01\x02\x03", 20);
    const uint32_t build = PathGetBuildNumber();
    const std::string good = SignedProgram(bytes);
    ASSERT_EQ(good.size(), bytes.size() + OS_PATCH_TRAILER_BYTES);
    // A key in the old registry setting changes nothing.
    PlantRegistryKey(std::string(64, 'a'));
    struct Case {
        const char* name;
        std::string data;
        uint32_t purpose;
        const char* refusal;   // null: accepted
    };
    std::vector<Case> cases = {
        {"signed program", good, OS_SIGNED_PROGRAM, nullptr},
        {"a later version", SignedProgram(bytes, OS_SIGNED_PROGRAM, build + 1), OS_SIGNED_PROGRAM, nullptr},
        {"an older version", SignedProgram(bytes, OS_SIGNED_PROGRAM, build - 1), OS_SIGNED_PROGRAM,
         "older than the running version"},
        {"signed as the library", SignedProgram(bytes, OS_SIGNED_LIBRARY), OS_SIGNED_PROGRAM,
         "signed for another purpose"},
        {"the library asked for", good, OS_SIGNED_LIBRARY, "signed for another purpose"},
        {"signed by another key", SignedProgram(bytes, OS_SIGNED_PROGRAM, build, "random"), OS_SIGNED_PROGRAM,
         "not signed by the update key"},
        {"unsigned", bytes, OS_SIGNED_PROGRAM, "not a signed file"},
        {"a trailer alone", good.substr(bytes.size()), OS_SIGNED_PROGRAM, "not a signed file"},
        {"empty", "", OS_SIGNED_PROGRAM, "not a signed file"},
    };
    for (const size_t at : {size_t(0), size_t(19)})
        cases.push_back({"a byte of the program changed", good, OS_SIGNED_PROGRAM, "the bytes are not the signed ones"}),
            cases.back().data[at] = char(cases.back().data[at] ^ 0x40);
    for (const size_t at : {bytes.size(), bytes.size() + 8, bytes.size() + 47, good.size() - 1})
        cases.push_back({"a byte of the trailer changed", good, OS_SIGNED_PROGRAM, "not signed by the update key"}),
            cases.back().data[at] = char(cases.back().data[at] ^ 0x40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t body = 77;
        const char* refusal = "unset";
        const bool ok = OsPatchVerify(c.data.data(), uint32_t(c.data.size()), c.purpose, build, &body, &refusal);
        EXPECT_EQ(ok, c.refusal == nullptr);
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, nullptr);
            EXPECT_EQ(body, bytes.size());
        } else {
            EXPECT_STREQ(refusal, c.refusal);
            EXPECT_EQ(body, 0u);
        }
    }
    EXPECT_FALSE(OsPatchVerify(nullptr, 0, OS_SIGNED_PROGRAM, build, nullptr, nullptr));
}

TEST_F(OsPatchTest, TheKeyIsBuiltInNotReadFromTheRegistry) {
    uint8_t key[OS_PATCH_KEY_BYTES];
    PlantRegistryKey("00112233445566778899AaBbCcDdEeFf" + std::string(32, 'f'));
    ASSERT_TRUE(OsPatchGetKey(key));
    EXPECT_EQ(key[0], 0x25);
    EXPECT_EQ(key[31], 0x9d);
}

TEST_F(OsPatchTest, UnsignedOrWronglySignedUpdatesAreRefused) {
    WriteAll(root_ / "Kv", "old");
    const std::string good = SignedProgram("new program");
    const std::u16string target = WPath("Kv");
    for (const auto& [data, refusal] : {std::pair{std::string("new program"), u"not a signed file"},
                                         std::pair{SignedProgram("new program", OS_SIGNED_LIBRARY),
                                                   u"signed for another purpose"},
                                         std::pair{SignedProgram("new program", OS_SIGNED_PROGRAM, 1),
                                                   u"older than the running version"},
                                         std::pair{std::string(good).replace(2, 1, "X"),
                                                   u"the bytes are not the signed ones"}}) {
        OsLogCapture log;
        EXPECT_FALSE(OsPatchRun(data.data(), uint32_t(data.size()), target.c_str(), false));
        const std::vector<std::u16string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(std::u16string(u"update refused: ") + refusal), std::u16string::npos);
    }
    // Without data the file that is there is checked before it is started.
    {
        OsLogCapture log;
        EXPECT_FALSE(OsPatchRun(nullptr, 0, target.c_str(), false));
        const std::vector<std::u16string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(u"update refused: not a signed file"), std::u16string::npos);
    }
    EXPECT_FALSE(fs::exists(root_ / "Kv.tmp"));
    EXPECT_FALSE(fs::exists(root_ / "Kv.000"));
    EXPECT_EQ(ReadAll(root_ / "Kv"), "old");
    // The refusal released the mutex: another process can take it at once.
    HHostMutex other = HostMutexCreate(OS_PATCH_MUTEX_NAME, false);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(HostMutexWait(other, 0), HOST_WAIT_OBJECT_0);
    HostMutexRelease(other);
    HostMutexClose(other);
}

TEST_F(OsPatchTest, PatchWritesExactlyAndKeepsTheFilePrivate) {
    const std::u16string path = WPath("Kv");
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 300);
    WriteAll(root_ / "Kv", std::string(300000, 'z'));
    fs::permissions(root_ / "Kv", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(OsPatch(path.c_str(), big.data(), uint32_t(big.size()), 0));
    EXPECT_EQ(ReadAll(root_ / "Kv"), big);
    struct stat st;
    ASSERT_EQ(stat(Path("Kv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);   // the read-only attribute was cleared

    TArray<uint8_t> back;
    ASSERT_TRUE(OsPatchReadFile(path.c_str(), &back));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Data()), back.Count()), big);
    EXPECT_FALSE(OsPatchReadFile(WPath("missing").c_str(), &back));
    EXPECT_EQ(back.Count(), 0u);
}

TEST_F(OsPatchTest, OpenMovesAFileInTheWayAsideButNotOneHeldOpen) {
    WriteAll(root_ / "Kv.tmp", "in the way");
    // The write open fails once (a reader holds the file), is retried while
    // the reader holds it, and fails when the retry time is over.
    HHostFile held = HostFileOpen(Path("Kv.tmp").c_str(), HOST_FILE_READ);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(OsPatchOpen(WPath("Kv.tmp").c_str(), true, 120), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(fs::exists(root_ / "Kv.000"));
    HostFileClose(held);
    // A file that cannot be opened but is not held open is moved aside.
    fs::create_directories(root_ / "Kv.bin");
    EXPECT_EQ(OsPatchOpen(WPath("Kv.bin").c_str(), false, 0), nullptr);
    HHostFile file = OsPatchOpen(WPath("Kv.bin").c_str(), true, 0);
    ASSERT_NE(file, nullptr);
    HostFileClose(file);
    EXPECT_TRUE(fs::is_directory(root_ / "Kv.000"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "Kv.bin"));
}

TEST_F(OsPatchTest, UnwritablePatchCopyAssertsAfterEveryNumberedName) {
    const std::string good = SignedProgram("new program");
    WriteAll(root_ / "Kv", "old");
    const std::u16string target = WPath("Kv");
    // The assertion ends the process through its exit handlers: the child
    // must not inherit the executive's threads from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A full disk: every write fails, so ".tmp" and then ".000" to ".999"
    // are tried before the update gives up.
    KV_EXPECT_ASSERTS("OsPatch\\.cpp", "Unable to write patch file '.*Kv\\.999'",
                      HostFileSetWriteFailure(HOST_ERROR_DISK_FULL);
                      OsPatchRun(good.data(), uint32_t(good.size()), target.c_str(), false));
}

TEST_F(OsPatchTest, UnstartablePatchCopyAsserts) {
    // Without data the target itself is started; this one, signed, cannot run.
    WriteAll(root_ / "Kv", SignedProgram("not a program"));
    fs::permissions(root_ / "Kv", fs::perms::owner_read | fs::perms::owner_write);
    const std::u16string target = WPath("Kv");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KV_EXPECT_ASSERTS("OsPatch\\.cpp", "Unable to execute patch file '.*Kv'",
                      OsPatchRun(nullptr, 0, target.c_str(), false));
}

TEST_F(OsPatchTest, ChainReplacesTheProgramAndRestartsWithTheSameArguments) {
    Prepare(false);
    OsScopedEnv image("KV_PATCH_IMAGE", "1");
    StartProgram({"-windowed", "two words"});
    const std::vector<std::string> lines = WaitLog(4);
    const std::vector<std::string> expected = {
        "Kv 1|-windowed|two words",                  // A: the program, goes on starting
        "Kv run 1",                                  // A: wrote and started the patch copy
        "Kv.tmp 0|-windowed|two words|-image",       // B: the patch copy hands over
        "Kv 1|-windowed|two words|-image",           // C: the new program
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ReadAll(root_ / "Kv"), signedHelper_);
    EXPECT_TRUE(fs::exists(root_ / "Kv.tmp"));
    EXPECT_EQ(fs::file_size(root_ / "Kv.tmp"), 0u);
    EXPECT_FALSE(fs::exists(root_ / "update.bin"));
}

// The password of the command line leaves the process list at once and
// reaches the restarted programs through their inherited pipes only.
TEST_F(OsPatchTest, ThePasswordTravelsByPipeNeverOnACommandLine) {
    Prepare(false);
    StartProgram({"-windowed", "-password", "pw 1", "/PASSWORD", "x"});
    const std::vector<std::string> lines = WaitLog(4);
    const std::vector<std::string> expected = {
        "Kv 1|-windowed|-password|****|/PASSWORD|x|secret=pw 1",   // A: the value is blanked at once
        "Kv run 1",
        "Kv.tmp 0|-windowed|secret=pw 1",                          // B and C: no password switch at all
        "Kv 1|-windowed|secret=pw 1",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ReadAll(root_ / "log").find("pw 1|"), std::string::npos);
}

TEST_F(OsPatchTest, HeldPatchCopyMakesTheChainUseANumberedCopy) {
    Prepare(false);
    WriteAll(root_ / "Kv.tmp", "held by another client");
    HHostFile held = HostFileOpen(Path("Kv.tmp").c_str(), HOST_FILE_READ);
    ASSERT_NE(held, nullptr);
    StartProgram({});
    const std::vector<std::string> lines = WaitLog(4);
    HostFileClose(held);
    const std::vector<std::string> expected = {"Kv 1", "Kv run 1", "Kv.000 0", "Kv 1"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ReadAll(root_ / "Kv"), signedHelper_);
    EXPECT_EQ(ReadAll(root_ / "Kv.tmp"), "held by another client");
    EXPECT_FALSE(fs::exists(root_ / "Kv.000"));
}

TEST_F(OsPatchTest, BadlySignedProgramIsNeverStarted) {
    Prepare(true);
    StartProgram({"-x"});
    // Give a wrongly started copy time to show itself in the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::string> lines = Lines(ReadAll(root_ / "log"));
    const std::vector<std::string> expected = {"Kv 1|-x", "Kv run 0"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(fs::file_size(root_ / "Kv.tmp"), 0u);
    EXPECT_FALSE(fs::exists(root_ / "Kv.000"));
}

TEST_F(OsPatchTest, ProgramEmptiesThePatchCopyAndRemovesEveryNumberedCopy) {
    fs::copy_file(kHelper, root_ / "Kv");
    WriteAll(root_ / "Kv.tmp", "stale patch copy");
    for (const char* name : {"Kv.000", "Kv.001", "Kv.007", "Kv.099", "Kv.100", "Kv.500", "Kv.999"})
        WriteAll(root_ / name, "stale");
    WriteAll(root_ / "Kv.1000", "not a patch copy");
    WriteAll(root_ / "Kv.ini", "not a patch copy");
    StartProgram({});
    EXPECT_EQ(Lines(ReadAll(root_ / "log")), std::vector<std::string>{"Kv 1"});
    EXPECT_EQ(fs::file_size(root_ / "Kv.tmp"), 0u);
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(root_)) {
        if (e.path().filename().string().rfind("Kv", 0) == 0)
            left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Kv", "Kv.1000", "Kv.ini", "Kv.tmp"}));
}

}  // namespace
