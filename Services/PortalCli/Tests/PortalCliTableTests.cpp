// The method tables, the GUID text and the cutting of login texts.
#include "Services/PortalCli/PortalCliInt.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks method lookups by name and by id, GUID parsing, the cutting of UTF-8 text to a character
// limit, and the assertions on bad login arguments. The first four tests pass literals straight to
// the functions and start no manager or service. The last one expects its calls to die, so it sets
// up gtest's death test style first.
TEST(PortalMethodTable, NamesAndIdsBothWays)
{
    struct Case {
        PortalProtocol protocol;
        const char* name;
        int32_t id;
    };
    // Ids belong to a protocol, not to a name: Talk is 9 on the channel protocol but 27 on
    // presence, and UserInfo is 14 or 7.
    const Case cases[] = {
        {PORTAL_PROTOCOL_AUTH, "StartTls", 35},          {PORTAL_PROTOCOL_AUTH, "LoginFinish", 25},
        {PORTAL_PROTOCOL_AUTH, "ListMyGameAccounts", 20}, {PORTAL_PROTOCOL_AUTH, "RequestGameToken", 31},
        {PORTAL_PROTOCOL_AUTH, "LinkGameAccount", 18},    {PORTAL_PROTOCOL_AUTH, "WhitelistIp", 37},
        {PORTAL_PROTOCOL_AUTH2F, "Check", 1},             {PORTAL_PROTOCOL_AUTH2F, "LoginSrpFinish", 8},
        {PORTAL_PROTOCOL_AUTH2F, "AuthzRequest", 22},     {PORTAL_PROTOCOL_AUTH2F, "SendPendingAuthzRequest", 23},
        {PORTAL_PROTOCOL_CHANNEL, "Talk", 9},             {PORTAL_PROTOCOL_CHANNEL, "UserInfo", 14},
        {PORTAL_PROTOCOL_PRESENCE, "Whisper", 6},         {PORTAL_PROTOCOL_PRESENCE, "UserInfo", 7},
        {PORTAL_PROTOCOL_PRESENCE, "Talk", 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortalMethodId(c.protocol, c.name), c.id);
        EXPECT_STREQ(PortalMethodName(c.protocol, c.id), c.name);
    }
    // Unknown names and case variants are not methods; unknown ids are "Invalid".
    EXPECT_EQ(PortalMethodId(PORTAL_PROTOCOL_CHANNEL, "talk"), 0);
    EXPECT_EQ(PortalMethodId(PORTAL_PROTOCOL_PRESENCE, "Nothing"), 0);
    // A null name gives the same 0 as an unknown one.
    EXPECT_EQ(PortalMethodId(PORTAL_PROTOCOL_PRESENCE, nullptr), 0);
    EXPECT_STREQ(PortalMethodName(PORTAL_PROTOCOL_AUTH2F, 24), "Invalid");
    // 0 is what a failed name lookup returns, so it must not map back to a real method.
    EXPECT_STREQ(PortalMethodName(PORTAL_PROTOCOL_CHANNEL, 0), "Invalid");
}

TEST(PortalMethodTable, EveryAuthNameHasItsOwnId)
{
    const char* const names[] = {"BanUser", "CheckIp", "LoginSrpStart", "LoginCheck", "TouchToken", "CreateToken",
                                 "WhitelistAttemptedIp", "VerifyAccount"};
    for (const char* name : names) {
        // No id is spelled out here. If two names shared one, the reverse lookup could return only
        // one of them and the other would fail.
        const int32_t id = PortalMethodId(PORTAL_PROTOCOL_AUTH, name);
        EXPECT_NE(id, 0) << name;
        EXPECT_STREQ(PortalMethodName(PORTAL_PROTOCOL_AUTH, id), name);
    }
}

TEST(PortalCliText, GuidTextParsesOnlyInItsForm)
{
    Uuid id{};
    // Mixed case is accepted. The ASSERT stops the test here, as the fields mean nothing after a
    // failed parse.
    ASSERT_TRUE(PortalCliParseUuid("01234567-89AB-CDEF-0123-456789abcdef", &id));
    EXPECT_EQ(id.data1, 0x01234567u);
    EXPECT_EQ(id.data2, 0x89ABu);
    EXPECT_EQ(id.data3, 0xCDEFu);
    // The last two groups, 0123 and 456789abcdef, are stored byte by byte in text order.
    const uint8_t tail[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(0, std::memcmp(id.data4, tail, 8));
    // In turn: empty, no hyphens, one digit short, one digit too many, a non-hex G, and braces.
    const char* const bad[] = {"", "0123456789ABCDEF0123456789ABCDEF", "01234567-89AB-CDEF-0123-456789abcde",
                               "01234567-89AB-CDEF-0123-456789abcdefa", "0123456G-89AB-CDEF-0123-456789abcdef",
                               "{01234567-89AB-CDEF-0123-456789abcdef}"};
    for (const char* text : bad) {
        // Set to nonzero before each parse, so the 0 below proves that a failed parse clears the
        // output.
        id.data1 = 7;
        EXPECT_FALSE(PortalCliParseUuid(text, &id)) << text;
        EXPECT_EQ(id.data1, 0u) << text;
    }
    EXPECT_FALSE(PortalCliParseUuid(nullptr, &id));
}

TEST(PortalCliText, LoginTextsAreCutAtWholeCharacters)
{
    // The limit counts characters, not bytes: with a limit of 1, a six-byte text of two characters
    // keeps three bytes.
    struct Case {
        std::string text;
        size_t chars;
        std::string expected;
    };
    const std::string seventy(70, 'a');
    // The split literals keep "cd" out of the hex escape before it, since c and d are hex digits
    // too.
    const Case cases[] = {
        {seventy, 63, std::string(63, 'a')},
        {"abc", 63, "abc"},
        // Three-byte characters count as one; the cut never splits one.
        {std::string(70, 'x') + "\xE2\x82\xAC", 63, std::string(63, 'x')},
        {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
        // A four-byte sequence (outside the 16-bit range) ends the text.
        {"ab\xF0\x9F\x98\x80" "cd", 63, "ab"},
        // So does a malformed sequence.
        {"ab\xC3" "cd", 63, "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortalCliCutUtf8(c.text.c_str(), c.chars), c.expected) << c.text;
}

} // namespace

namespace {

// Usage errors of the exports' callers are fatal, before anything is sent.
TEST(PortalCliDeathTest, UsageErrorsAssert)
{
    // This style runs the test binary afresh for the dying child, which does not depend on threads
    // of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint8_t hash[20] = {1};
    // A password and a hash together break the condition; either alone would satisfy it.
    CORE_EXPECT_ASSERTS("!password[0] || !kv1PasswordHashbytes",
                        PortalCliLogin("alice", "secret", hash, sizeof hash, nullptr));
    // One argument is empty per call, so each half of the condition is tested alone.
    CORE_EXPECT_ASSERTS("*loginName && *password", PortalCliLoginPhone("alice", ""));
    CORE_EXPECT_ASSERTS("*loginName && *password", PortalCliLoginPhone("", "secret"));
}

} // namespace
