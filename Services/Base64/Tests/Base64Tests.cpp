// Base64: the RFC 4648 test vectors, random data against Python's base64
// module, and the decoder's lenient rules (padding, "-", remainders,
// characters outside the alphabet).
#include "Services/Base64/Base64.h"

#include "Core/Basics/Str.h"
#include "Core/Basics/Tests/PythonOracle.h"
#include "Core/Collections/Array.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes)
{
    std::vector<char> text(Base64EncodeSize(bytes.size()), 'Z');
    const size_t result = Base64Encode(bytes.data(), bytes.size(), text.data(), text.size());
    EXPECT_EQ(result, text.size());   // the encoding always fills its size exactly
    EXPECT_EQ(text.back(), '\0');
    return text.data();
}

std::string Decode(const std::string& text)
{
    // Exactly the needed room, so an overrun shows under the sanitizer.
    std::vector<uint8_t> bytes(Base64DecodeSize(text.size()) + 1);
    const size_t length = Base64Decode(text.data(), text.size(), bytes.data(), bytes.size() - 1);
    return std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
}

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Encode(bytes), text);
        EXPECT_EQ(Decode(text), bytes) << text;
    }
    char dest[8];
    EXPECT_EQ(Base64Encode("", 0, dest, sizeof(dest)), 1u);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(Base64Encode("f", 1, dest, sizeof(dest)), 5u);
    EXPECT_STREQ(dest, "Zg==");
}

TEST(Base64, RandomDataMatchesPython)
{
    std::mt19937 random(17);
    std::vector<std::string> samples;
    std::string input;
    for (int i = 0; i < 60; ++i) {
        std::string bytes(random() % 100, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        samples.push_back(bytes);
        input += coretest::Hex(bytes.data(), bytes.size()) + "-\n";
    }
    std::istringstream expected(coretest::RunPython(
        "import sys, base64\n"
        "for line in sys.stdin.read().split():\n"
        "    print(base64.b64encode(bytes.fromhex(line[:-1])).decode() + '.')\n",
        input));
    for (const std::string& bytes : samples) {
        std::string text;
        expected >> text;
        text.pop_back();
        EXPECT_EQ(Encode(bytes), text);
        EXPECT_EQ(Decode(text), bytes);
    }
}

TEST(Base64, LenientDecoding)
{
    EXPECT_EQ(Decode("Zg==").size(), 1u);
    EXPECT_EQ(Decode("Zm8=").size(), 2u);
    // A remainder of one to three characters is ignored.
    EXPECT_EQ(Decode("Zm9vY"), "foo");
    EXPECT_EQ(Decode("Zm9vYm"), "foo");
    EXPECT_EQ(Decode("Zm9"), "");
    // "-" reads as "/" (and "+" and "/" as themselves).
    EXPECT_EQ(Decode("a-8-"), Decode("a/8/"));
    EXPECT_EQ(Decode("+/+/"), "\xFB\xFF\xBF");
    // Padding in the middle ends decoding.
    EXPECT_EQ(Decode("Zg==Zm9v"), "f");
    // Characters outside the alphabet: in the third place they end after one
    // byte, in the fourth after two; in the first two places they count 127.
    EXPECT_EQ(Decode("Zm!v"), "f");
    EXPECT_EQ(Decode("Zm9\xC3"), "fo");
    EXPECT_EQ(Decode("!AAA"), std::string("\xFC\x00\x00", 3));   // 127 << 2, kept to 8 bits
    EXPECT_EQ(Decode("A!AA"), std::string("\x03\xF0\x00", 3));   // (127 >> 4) & 3 = 3, 127 << 4
}

TEST(Base64, DecodeToArray)
{
    TFArray<uint8_t> array;
    Base64DecodeToArray("Zm9vYmE=", STR_NO_LIMIT, &array);
    EXPECT_EQ(std::string(array.Ptr(), array.Ptr() + array.Count()), "fooba");
    Base64DecodeToArray("Zm9vYmFy", 4, &array);
    EXPECT_EQ(std::string(array.Ptr(), array.Ptr() + array.Count()), "foo");
    Base64DecodeToArray("", STR_NO_LIMIT, &array);
    EXPECT_EQ(array.Count(), 0u);
}

TEST(Base64DeathTest, TooSmallDestinationsAssert)
{
    coretest::ScopedReportFolder reports;
    char text[4];
    EXPECT_EXIT(Base64Encode("f", 1, text, sizeof(text)), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): destChars >= Base64EncodeSize(count)\r\n"), std::string::npos);
    uint8_t bytes[2];
    EXPECT_EXIT(Base64Decode("Zm9v", 4, bytes, sizeof(bytes)), ::testing::ExitedWithCode(1), "");
}

} // namespace
