// UUID text against Python's uuid module: the in-memory layout is Python's
// bytes_le, the text its upper-case str().
#include "Core/Basics/Uuid.h"

#include "Core/Basics/Str.h"
#include "Core/Basics/Tests/PythonOracle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>

namespace {

TEST(Uuid, TextAndLayoutMatchPython)
{
    // Random UUIDs from Python: its text and the bytes of its Windows layout.
    std::istringstream lines(coretest::RunPython(
        "import uuid, random\n"
        "random.seed(5)\n"
        "for i in range(20):\n"
        "    u = uuid.UUID(int=random.getrandbits(128))\n"
        "    print(str(u), u.bytes_le.hex())\n"
        "u = uuid.UUID('00112233-4455-6677-8899-aabbccddeeff')\n"
        "print(str(u), u.bytes_le.hex())\n"));
    int count = 0;
    for (std::string text, layout; lines >> text >> layout; ++count) {
        Uuid uuid;
        ASSERT_TRUE(UuidFromText(text.c_str(), &uuid)) << text;
        EXPECT_EQ(coretest::Hex(&uuid, sizeof(uuid)), layout) << text;

        std::string upper = text;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        char buffer[40];
        EXPECT_EQ(UuidToText(buffer, sizeof(buffer), uuid), 36u);
        EXPECT_EQ(std::string(buffer), upper);
        char16_t wide[40];
        EXPECT_EQ(UuidToTextW(wide, 40, uuid), 36u);
        char narrow[40];
        StrToUtf8(narrow, sizeof(narrow), wide);
        EXPECT_EQ(std::string(narrow), upper);
    }
    EXPECT_EQ(count, 21);
}

TEST(Uuid, FailuresZeroTheUuid)
{
    const char* bad[] = {
        "00112233-4455-6677-8899-aabbccddee f",   // a space among the digits
        "00112233-4455-6677-8899-aabbccddee",     // too few digits
        "{00112233-4455-6677-8899-aabbccddeeff}", // braces are not skipped
        "",
    };
    for (const char* text : bad) {
        Uuid uuid;
        std::memset(&uuid, 0xAB, sizeof(uuid));
        EXPECT_FALSE(UuidFromText(text, &uuid)) << text;
        const Uuid zero{};
        EXPECT_EQ(std::memcmp(&uuid, &zero, sizeof(uuid)), 0) << text;
    }
    // Hyphens may stand anywhere; only the 32 digits count.
    Uuid a, b;
    ASSERT_TRUE(UuidFromText("00112233445566778899AABBCCDDEEFF", &a));
    ASSERT_TRUE(UuidFromText("0011-2233-4455-6677-8899-AABB-CCDD-EEFF", &b));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    EXPECT_EQ(a.data1, 0x00112233u);
    EXPECT_EQ(a.data2, 0x4455u);
    EXPECT_EQ(a.data3, 0x6677u);
    EXPECT_EQ(a.data4[0], 0x88u);
    // UuidSwap undoes itself.
    UuidSwap(&a);
    EXPECT_EQ(a.data1, 0x33221100u);
    UuidSwap(&a);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    // A short buffer is cut like any formatted text.
    char small[9];
    EXPECT_EQ(UuidToText(small, sizeof(small), b), 8u);
    EXPECT_STREQ(small, "00112233");
}

} // namespace
