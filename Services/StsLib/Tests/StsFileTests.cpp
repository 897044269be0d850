// Whole text files: the four encodings against Python's own encoders, the
// size limit, unreadable paths, the UTF-8 form, and random bytes behind
// every byte-order mark.
#include "Services/StsLib/StsFile.h"

#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Tests/CoreTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test's files, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::path(::testing::TempDir()) /
                 ("stsfile-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

    fs::path Write(const std::string& name, const std::string& bytes) const
    {
        const fs::path path = m_path / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

std::u16string Wide(const fs::path& path)
{
    return path.u16string();
}

std::u16string Text(const TFArray<char16_t>& text)
{
    return std::u16string(text.Ptr(), text.Count());
}

// StsFileText's result and text, checking the terminator behind the text.
std::pair<bool, std::u16string> ReadText(const fs::path& path, uint32_t maxBytes = 1048576)
{
    TFArray<char16_t> out;
    out.Add(u'x');   // something to be replaced
    const bool ok = StsFileText(Wide(path).c_str(), &out, maxBytes);
    EXPECT_NE(out.Ptr(), nullptr);
    if (out.Ptr() == nullptr)
        return {ok, u""};
    EXPECT_EQ(out.Ptr()[out.Count()], u'\0');
    return {ok, Text(out)};
}

std::pair<bool, std::string> ReadUtf8(const fs::path& path, uint32_t maxBytes = 1048576)
{
    TFArray<char> out;
    out.Add('x');
    const bool ok = StsFileUtf8(Wide(path).c_str(), &out, maxBytes);
    EXPECT_NE(out.Ptr(), nullptr);
    if (out.Ptr() == nullptr)
        return {ok, ""};
    EXPECT_EQ(out.Ptr()[out.Count()], '\0');
    return {ok, std::string(out.Ptr(), out.Count())};
}

const char16_t kSample[] = u"[Net]\nName = Gr\u00FC\u00DFe \u2603 \u03A9mega\nPort = 6600\n";

TEST(StsFileText, EncodingsWrittenByPythonGiveTheSameText)
{
    TempFolder folder;
    const std::string script =
        "import sys, os\n"
        "d = sys.stdin.read().strip()\n"
        "t = '[Net]\\nName = Gr\\u00fc\\u00dfe \\u2603 \\u03a9mega\\nPort = 6600\\n'\n"
        "open(os.path.join(d, 'be.ini'), 'wb').write(b'\\xfe\\xff' + t.encode('utf-16-be'))\n"
        "open(os.path.join(d, 'le.ini'), 'wb').write(b'\\xff\\xfe' + t.encode('utf-16-le'))\n"
        "open(os.path.join(d, 'utf8.ini'), 'wb').write(t.encode('utf-8-sig'))\n"
        "print('ok')\n";
    ASSERT_EQ(KvRunPython(script, folder.Path().string()), "ok\n");

    const std::u16string expected = std::u16string(u"\uFEFF") + kSample;
    for (const char* name : {"be.ini", "le.ini", "utf8.ini"}) {
        const auto [ok, text] = ReadText(folder.Path() / name);
        EXPECT_TRUE(ok) << name;
        EXPECT_EQ(text, expected) << name;
    }
    // The UTF-8 form drops the mark: exactly Python's UTF-8 bytes.
    std::string utf8 = coretest::ScopedReportFolder::ReadFile(folder.Path() / "utf8.ini").substr(3);
    for (const char* name : {"be.ini", "le.ini", "utf8.ini"}) {
        const auto [ok, text] = ReadUtf8(folder.Path() / name);
        EXPECT_TRUE(ok) << name;
        EXPECT_EQ(text, utf8) << name;
    }
}

TEST(StsFileText, PlainBytesAndSmallFiles)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        // Bytes of 0x80 and above are dropped; the mark is put in front.
        {"latin1", "caf\xE9 = 1\n", u"\uFEFF" u"caf = 1\n"},
        // A zero byte ends the text.
        {"zero", std::string("ab\0cd", 5), u"\uFEFF" u"ab"},
        {"empty", "", u""},
        {"one byte", "A", u"\uFEFF" u"A"},
        // A lone FF or FE is no mark: dropped like any high byte.
        {"lone ff", "\xFF", u"\uFEFF"},
        // UTF-16 little-endian is copied as it is; an odd last byte is dropped.
        {"le odd", std::string("\xFF\xFE" "A\0B", 5), u"\uFEFF" u"A"},
        {"le mark only", "\xFF\xFE", u"\uFEFF"},
        {"be mark only", "\xFE\xFF", u"\uFEFF"},
        {"utf8 mark only", "\xEF\xBB\xBF", u"\uFEFF"},
        // Two bytes of a UTF-8 mark are no mark.
        {"utf8 cut mark", "\xEF\xBB", u"\uFEFF"},
    };
    for (const Case& c : cases) {
        const auto [ok, text] = ReadText(folder.Write("f.ini", c.bytes));
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // The UTF-8 form of an empty file and of a mark alone is empty.
    EXPECT_EQ(ReadUtf8(folder.Write("f.ini", "")), std::make_pair(true, std::string()));
    EXPECT_EQ(ReadUtf8(folder.Write("f.ini", "\xFE\xFF")), std::make_pair(true, std::string()));
    EXPECT_EQ(ReadUtf8(folder.Write("f.ini", "caf\xE9")), std::make_pair(true, std::string("caf")));
}

TEST(StsFileText, SizeLimitAndUnreadablePaths)
{
    TempFolder folder;
    coretest::LogCapture log;

    const fs::path exact = folder.Write("exact.ini", std::string(1048576, 'a'));
    const auto [okExact, textExact] = ReadText(exact);
    EXPECT_TRUE(okExact);
    EXPECT_EQ(textExact.size(), 1048577u);

    const fs::path large = folder.Write("large.ini", std::string(1048577, 'a'));
    EXPECT_EQ(ReadText(large), std::make_pair(false, std::u16string()));
    EXPECT_TRUE(log.Has(2, "StsFileText: file too large, {" + large.string() + "}"));
    EXPECT_EQ(ReadUtf8(large), std::make_pair(false, std::string()));
    // The limit is the caller's.
    EXPECT_EQ(ReadText(folder.Write("small.ini", "abc"), 2), std::make_pair(false, std::u16string()));

    const fs::path missing = folder.Path() / "missing.ini";
    EXPECT_EQ(ReadText(missing), std::make_pair(false, std::u16string()));
    EXPECT_TRUE(log.Has(2, "StsFileText: read error, 2, {" + missing.string() + "}"));
    EXPECT_EQ(ReadUtf8(missing), std::make_pair(false, std::string()));

    // A folder is no text file.
    EXPECT_FALSE(ReadText(folder.Path()).first);
}

// Random and mutated bytes behind each mark (and behind none) decode without
// a fault; every non-empty file gives a text that starts with the mark, and
// the UTF-8 form is the wide text's own conversion.
TEST(StsFileText, RandomBytesBehindEveryMark)
{
    TempFolder folder;
    std::mt19937 random(20261213);
    const std::string marks[] = {"", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"};
    const std::string seed = "[Systems]\nAddr = 10.0.0.1, 1, 2 ; comment\n\"quoted, text\"\n";
    for (int round = 0; round < 400; ++round) {
        std::string body;
        if (round % 2 == 0) {
            const size_t length = random() % 300;
            for (size_t i = 0; i < length; ++i)
                body += static_cast<char>(random() & 0xFF);
        } else {
            body = seed;
            for (int flips = 1 + random() % 8; flips > 0; --flips)
                body[random() % body.size()] = static_cast<char>(random() & 0xFF);
        }
        const std::string bytes = marks[round % 4] + body;
        const fs::path path = folder.Write("fuzz.ini", bytes);
        const auto [ok, text] = ReadText(path);
        ASSERT_TRUE(ok);
        if (!bytes.empty()) {
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text[0], u'\uFEFF');
        }
        const auto [okUtf8, utf8] = ReadUtf8(path);
        ASSERT_TRUE(okUtf8);
        const std::u16string rest = text.empty() ? text : text.substr(1);
        std::string expected(StrUtf8Length(rest.c_str(), rest.size()), '\0');
        expected.resize(StrToUtf8(expected.data(), expected.size(), rest.c_str(), rest.size()));
        EXPECT_EQ(utf8, expected);
    }
}

} // namespace
