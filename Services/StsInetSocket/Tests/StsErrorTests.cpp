// The transport's failure record: its XML form, the error line's ring and
// minute, and the message error's dumps (names, numbers, content, repeats,
// credential bodies kept out).
#include "Services/StsInetSocket/StsError.h"

#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Services/InetMsg/Tests/InetMsgTestSupport.h"
#include "Services/RapidXml/RapidXml.h"
#include "Services/RapidXml/RapidXmlBuilder.h"
#include "Services/StsLib/StsMain.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Written(const StsError& error)
{
    TFArray<char> array;
    RapidXml::CXArrayBuilder builder(&array);
    StsErrorWrite(error, &builder);
    return std::string(array.Ptr(), array.Count());
}

// Parses text and reads the record of its root element.
struct ReadBack {
    explicit ReadBack(const std::string& xml) : text(xml.begin(), xml.end()), doc(4096, 16384)
    {
        text.push_back('\0');
        root = doc.XmlParseDoc(text.data());
    }
    std::vector<char> text;
    RapidXml::CXParser doc;
    RapidXml::CXElem* root;
};

TEST(StsErrorXml, WritesOnlyWhatIsSetAndReadsItBack)
{
    EXPECT_EQ(Written({42, 0, 9001, 0, nullptr}), "<Error code=\"42\" module=\"9001\"/>\n");
    EXPECT_EQ(Written({0, 0, 0, 0, nullptr}), "<Error/>\n");

    const std::string full = Written({0xFFFFFFFFu, 7, 9005, 1234, "a <b> & \"c\""});
    ReadBack back(full);
    ASSERT_NE(back.root, nullptr) << full;
    StsError error = StsErrorFromCode(99);
    EXPECT_TRUE(StsErrorRead(&error, back.root));
    EXPECT_EQ(error.code, 0xFFFFFFFFu);
    EXPECT_EQ(error.server, 7u);
    EXPECT_EQ(error.module, 9005u);
    EXPECT_EQ(error.line, 1234u);
    ASSERT_NE(error.text, nullptr);
    EXPECT_STREQ(error.text, "a <b> & \"c\"");
    // The text points into the document, not into a copy.
    EXPECT_GE(error.text, back.text.data());
    EXPECT_LT(error.text, back.text.data() + back.text.size());

    // Python's XML parser reads our element the same way.
    const std::string oracle = KvRunPython(
        "import sys, xml.etree.ElementTree as E\n"
        "e = E.fromstring(sys.stdin.read())\n"
        "print(e.tag, *[k + '=' + e.get(k) for k in ('code', 'server', 'module', 'line', 'text')], sep='|')\n",
        full);
    EXPECT_EQ(oracle, "Error|code=-1|server=7|module=9005|line=1234|text=a <b> & \"c\"\n");

    ReadBack empty("<Error/>");
    error = {1, 2, 3, 4, "x"};
    EXPECT_TRUE(StsErrorRead(&error, empty.root));
    EXPECT_EQ(error.code, 0u);
    EXPECT_EQ(error.server, 0u);
    EXPECT_EQ(error.module, 0u);
    EXPECT_EQ(error.line, 0u);
    EXPECT_EQ(error.text, nullptr);

    const StsError fromCode = StsErrorFromCode(48);
    EXPECT_EQ(fromCode.code, 48u);
    EXPECT_EQ(fromCode.server + fromCode.module + fromCode.line, 0u);
    EXPECT_EQ(fromCode.text, nullptr);
}

// Manual clock well past the first minute, fresh log state, captured lines.
class StsErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostClockUseManual(10'000'000);
        StsErrorResetForTests();
    }
    void TearDown() override
    {
        HostClockUseSystem();
        StsSetProgram(0);
    }
    // The lines logged since the last call.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> texts;
        for (const auto& line : m_log.Take()) {
            EXPECT_EQ(line.severity, 2) << line.text;
            texts.push_back(line.text);
        }
        return texts;
    }

    coretest::LogCapture m_log;
};

void Timeout(uint32_t txn)
{
    StsErrorLog(2, {42, 0, 9001, 17, nullptr}, "StsInetSocket: %S, transaction timeout {#%u}", u"Cli2Auth", txn);
}

void Other(const char* text)
{
    StsErrorLog(2, {48, 0, 9001, 5, text}, nullptr);
}

TEST_F(StsErrorLogTest, ErrorLineKeepsTheLastFourDistinctLinesAndOneLineAMinute)
{
    using V = std::vector<std::string>;
    Timeout(7);
    EXPECT_EQ(Lines(), V{"42 (0:9001:17): StsInetSocket: Cli2Auth, transaction timeout {#7}"});
    HostClockAdvance(1000);
    Timeout(8);   // new, but within the minute
    HostClockAdvance(120'000);
    Timeout(7);   // a minute passed, but 7 is among the last four (7, 8)
    Other("a");
    Other("b");   // ring: 7, 8, a, b ("a" printed: the minute had passed)
    EXPECT_EQ(Lines(), V{"48 (0:9001:5): a"});
    HostClockAdvance(60'000);
    Timeout(7);   // three other distinct lines between: still silent
    Timeout(8);
    EXPECT_EQ(Lines(), V{});
    Other("c");   // the fourth other line pushes 7 out (and prints)
    EXPECT_EQ(Lines(), V{"48 (0:9001:5): c"});
    HostClockAdvance(59'999);
    Timeout(7);   // new again, but one millisecond short of the minute
    EXPECT_EQ(Lines(), V{});
    HostClockAdvance(1);
    Other("d");
    EXPECT_EQ(Lines(), V{"48 (0:9001:5): d"});

    // The four numbers take part in the key: the same text with another
    // line number is a new line; a null text prints "(null)" as formatted.
    HostClockAdvance(60'000);
    StsErrorLog(2, {48, 0, 9001, 6, "d"}, nullptr);
    HostClockAdvance(60'000);
    StsErrorLog(2, {48, 1, 9001, 6, nullptr}, nullptr);
    EXPECT_EQ(Lines(), (V{"48 (0:9001:6): d", "48 (1:9001:6): (null)"}));
}

TEST_F(StsErrorLogTest, ThreadsRaisingAtOnceGiveOneLine)
{
    // Reports raised together from several threads are dropped or kept out
    // by the minute, never waited for: exactly one line comes out.
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (uint32_t i = 0; i < 200; ++i)
                StsErrorLog(2, {48, t, 9001, i, "burst"}, nullptr);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(StsErrorLogTest, ErrorLineCutsLongTextsAtTheBuffer)
{
    const std::string longText(3000, 'x');
    StsErrorLog(2, {48, 0, 9001, 1, nullptr}, "%s", longText.c_str());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The report text stops at 1023 characters; the log line at its own size.
    EXPECT_EQ(lines[0].rfind("48 (0:9001:1): xxx", 0), 0u);
    EXPECT_LE(lines[0].size(), 1023u);
}

// Dumps into the test's own folder with the platform's files started.
class StsMsgErrorTest : public StsErrorLogTest {
protected:
    void SetUp() override
    {
        PlatformInit();
        // Taken before the manual clock starts from the system time.
        m_before = Seconds2001();
        StsErrorLogTest::SetUp();
        for (const auto& entry : fs::directory_iterator(m_folder.Folder()))
            fs::remove_all(entry.path());
    }
    std::vector<fs::path> Dumps() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_folder.Folder()))
            files.push_back(entry.path());
        return files;
    }
    static std::string Name(const std::string& key, uint64_t number)
    {
        return "StsInetSocket_" + std::to_string(HashBytes(key.data(), key.size())) + "_{" +
               std::to_string(number) + "}.log";
    }
    // The content of a dump once its write (which runs after the call
    // returns) has landed.
    static std::string ReadDump(const fs::path& path)
    {
        std::string text;
        coretest::Eventually([&] {
            text = coretest::ScopedReportFolder::ReadFile(path);
            return !text.empty();
        });
        return text;
    }
    // Seconds since 2001-01-01 UTC by the system clock, told by python3.
    static uint64_t Seconds2001()
    {
        const std::string out = KvRunPython(
            "import time, calendar\nprint(int(time.time()) - calendar.timegm((2001, 1, 1, 0, 0, 0)))\n");
        return std::strtoull(out.c_str(), nullptr, 10);
    }

    coretest::ScopedReportFolder m_folder;
    uint64_t m_before = 0;
};

TEST_F(StsMsgErrorTest, TestProgramsDumpEveryNewKeyAtOnce)
{
    StsSetProgram(302);
    inettest::Feed bogus;
    ASSERT_TRUE(bogus.Put("P /Sts/Bogus STS/1.0\r\nc:text/xml\r\nl:11\r\n\r\n<r><x/></r>\n"));
    ASSERT_TRUE(bogus.complete);

    StsMsgError(bogus.Get(), {10, 0, 9001, 77, nullptr}, "StsInetSocket: unknown internal message, '%s/%s'", "Sts",
                "Bogus");
    const uint64_t after = Seconds2001();
    const std::string line = "10 (0:9001:77): StsInetSocket: unknown internal message, 'Sts/Bogus'";
    EXPECT_EQ(Lines(), std::vector<std::string>{line});

    auto files = Dumps();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    uint64_t first = 0;
    for (uint64_t n = m_before + 1; n <= after + 1 && first == 0; ++n) {
        if (name == Name("Sts-Bogus-77", n))
            first = n;
    }
    ASSERT_NE(first, 0u) << name << " not numbered within " << m_before + 1 << ".." << after + 1;
    const std::string body = "<r>\n  <x/>\n</r>\n";
    EXPECT_EQ(ReadDump(files[0]),
              line + "\r\n" + line + "\r\n\r\nP /Sts/Bogus STS/1.0\r\nc:text/xml\r\nl:" +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    struct stat info {};
    ASSERT_EQ(stat(files[0].c_str(), &info), 0);
    // Readable by the user only, whatever the umask allows.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << info.st_mode;

    // The same key again (another text, another minute): nothing at all.
    HostClockAdvance(120'000);
    StsMsgError(bogus.Get(), {10, 0, 9001, 77, "other"}, nullptr);
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    EXPECT_EQ(Dumps().size(), 1u);

    // A new key at once (the test program skips the minute), numbered one
    // more; a record without text dumps "(null)".
    StsMsgError(bogus.Get(), {10, 0, 9001, 78, nullptr}, nullptr);
    EXPECT_EQ(Lines(), std::vector<std::string>{"10 (0:9001:78): (null)"});
    const fs::path second = m_folder.Folder() / Name("Sts-Bogus-78", first + 1);
    ASSERT_TRUE(fs::exists(second));
    EXPECT_EQ(ReadDump(second).rfind(
                  "10 (0:9001:78): (null)\r\n10 (0:9001:78): (null)\r\n\r\nP /Sts/Bogus", 0),
              0u);

    // A file of the next name already there is kept as it is; the line is
    // still logged.
    const fs::path taken = m_folder.Folder() / Name("Sts-Bogus-79", first + 2);
    std::ofstream(taken) << "keep";
    StsMsgError(bogus.Get(), {10, 0, 9001, 79, "x"}, nullptr);
    EXPECT_EQ(Lines(), std::vector<std::string>{"10 (0:9001:79): x"});
    EXPECT_EQ(coretest::ScopedReportFolder::ReadFile(taken), "keep");
}

TEST_F(StsMsgErrorTest, CredentialBodiesNeverReachTheDump)
{
    StsSetProgram(302);
    for (const char* command : {"Auth", "Auth2f"}) {
        const std::string body = "<Auth><Password>hunter2-secret</Password></Auth>\n";
        inettest::Feed auth;
        ASSERT_TRUE(auth.Put(std::string("P /Cli2Auth/") + command + " STS/1.0\r\nc:text/xml\r\nl:" +
                             std::to_string(body.size()) + "\r\n\r\n" + body));
        StsMsgError(auth.Get(), {10, 0, 9001, 3, "bad"}, nullptr);
        Lines();
        const auto files = Dumps();
        ASSERT_EQ(files.size(), 1u);
        const std::string text = ReadDump(files[0]);
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("P /Cli2Auth/") + command + " STS/1.0\r\n"), std::string::npos) << text;
        const std::string note = "\r\n\r\n(body redacted, " + std::to_string(body.size()) + " bytes)";
        ASSERT_GE(text.size(), note.size());
        EXPECT_EQ(text.substr(text.size() - note.size()), note) << text;
        fs::remove(files[0]);
    }
}

TEST_F(StsMsgErrorTest, OtherProgramsDumpAtMostOnceAMinute)
{
    StsSetProgram(301);
    inettest::Feed msg;
    ASSERT_TRUE(msg.Put("P /Sts/Odd STS/1.0\r\n\r\n"));
    StsMsgError(msg.Get(), {10, 0, 9001, 1, "one"}, nullptr);
    EXPECT_EQ(Dumps().size(), 1u);
    HostClockAdvance(60'000);   // exactly a minute: not more than one
    StsMsgError(msg.Get(), {10, 0, 9001, 2, "two"}, nullptr);
    EXPECT_EQ(Dumps().size(), 1u);
    HostClockAdvance(1);
    StsMsgError(msg.Get(), {10, 0, 9001, 3, "three"}, nullptr);
    EXPECT_EQ(Dumps().size(), 2u);
    // "two" was dropped before its key was remembered: it dumps later.
    HostClockAdvance(60'001);
    StsMsgError(msg.Get(), {10, 0, 9001, 2, "two"}, nullptr);
    EXPECT_EQ(Dumps().size(), 3u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"10 (0:9001:1): one", "10 (0:9001:3): three", "10 (0:9001:2): two"}));
}

}   // namespace
