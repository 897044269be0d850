// Account rules: the password and challenge digests against python3's
// hashlib (in the hash call's word order), the password length rule and the
// widening of the access masks.

#include "Products/Kv/Session/Acct.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/KvTest.h"

namespace {

std::string ToHex(const uint8_t* p, size_t n) {
    std::string out;
    char text[3];
    for (size_t k = 0; k < n; ++k) {
        std::snprintf(text, sizeof(text), "%02x", p[k]);
        out += text;
    }
    return out;
}

// UTF-16LE bytes of a text, as hex.
std::string Utf16Hex(const std::u16string& s) {
    std::string out;
    char text[5];
    for (char16_t c : s) {
        std::snprintf(text, sizeof(text), "%02x%02x", unsigned(c & 0xFF), unsigned(c >> 8));
        out += text;
    }
    return out.empty() ? "-" : out;
}

std::string PasswordDigest(const std::u16string& account, const std::u16string& password) {
    uint8_t out[ACCT_DIGEST_BYTES];
    AcctPasswordDigest(account.c_str(), password.c_str(), out);
    return ToHex(out, sizeof(out));
}

TEST(AcctPasswordDigest, MatchesHashlib) {
    struct Case {
        std::u16string account, password;
    };
    const std::u16string long101 = std::u16string(100, u'p') + u'Q';
    const std::u16string name64 = std::u16string(63, u'N') + u'Z';
    const std::vector<Case> cases = {
        {u"Alice", u"secret"},
        {u"ALICE", u"secret"},
        {u"aLiCe", u"secret"},
        {u"\u00C9MILE", u"motdepasse"},           // \u00C9 is not folded
        {u"\u00E9mile", u"motdepasse"},
        {u"Zed[Az]@", u"P4ss Word"},              // the letters around A-Z stay
        {u"someone", u""},
        {u"", u"only a password"},
        {u"Bob", long101},                         // the 101st character is cut
        {name64, u"pw"},                           // the 64th character is cut
        {u"\u4E2D\u6587Name", u"\U0001F600x"},     // CJK and a surrogate pair
    };
    std::string input;
    for (const Case& c : cases)
        input += Utf16Hex(c.password) + " " + Utf16Hex(c.account) + "\n";
    // Independent of the C++ text handling: the cuts count UTF-16 units and
    // only the bytes of A-Z are folded.
    const std::string out = KvRunPython(R"PY(
import hashlib, sys
def units(h):
    b = b'' if h == '-' else bytes.fromhex(h)
    return [b[k:k + 2] for k in range(0, len(b), 2)]
for line in sys.stdin:
    pw, name = line.split()
    p = units(pw)[:100]
    n = []
    for u in units(name)[:63]:
        v = int.from_bytes(u, 'little')
        n.append((v + 32 if 0x41 <= v <= 0x5A else v).to_bytes(2, 'little'))
    d = hashlib.sha1(b''.join(p + n)).digest()
    print(b''.join(d[k:k + 4][::-1] for k in range(0, 20, 4)).hex())
)PY",
                                        input);
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    std::istringstream lines(out);
    std::vector<std::string> got;
    for (const Case& c : cases) {
        std::string expected;
        ASSERT_TRUE(lines >> expected);
        got.push_back(PasswordDigest(c.account, c.password));
        EXPECT_EQ(got.back(), expected);
    }
    // Case of A-Z does not matter; the case of \u00C9 does.
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0], got[2]);
    EXPECT_NE(got[3], got[4]);
    EXPECT_EQ(got[8], PasswordDigest(u"Bob", long101.substr(0, 100)));
    EXPECT_EQ(got[9], PasswordDigest(name64.substr(0, 63), u"pw"));
}

TEST(AcctAuthDigest, MatchesHashlib) {
    uint8_t stored[ACCT_DIGEST_BYTES];
    AcctPasswordDigest(u"Alice", u"secret", stored);
    struct Case {
        uint32_t nonce, server;
    } const cases[] = {{0, 0}, {0x12345678, 0x9ABCDEF0}, {0xFFFFFFFF, 1}};
    std::string input;
    for (const Case& c : cases)
        input += std::to_string(c.nonce) + " " + std::to_string(c.server) + " " + ToHex(stored, 20) + "\n";
    const std::string out = KvRunPython(R"PY(
import hashlib, struct, sys
for line in sys.stdin:
    n, s, d = line.split()
    std = hashlib.sha1(struct.pack('<II', int(n), int(s)) + bytes.fromhex(d)).digest()
    print(b''.join(std[k:k + 4][::-1] for k in range(0, 20, 4)).hex())
)PY",
                                        input);
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    std::istringstream lines(out);
    for (const Case& c : cases) {
        std::string expected;
        ASSERT_TRUE(lines >> expected);
        uint8_t digest[ACCT_DIGEST_BYTES];
        AcctAuthDigest(c.nonce, c.server, stored, digest);
        EXPECT_EQ(ToHex(digest, sizeof(digest)), expected) << c.nonce;
    }
}

TEST(AcctPasswordLongEnough, MoreThanSixCharacters) {
    struct Case {
        const char16_t* text;
        bool expected;
    } const cases[] = {{u"", false}, {u"abc", false}, {u"123456", false}, {u"1234567", true},
                       {u"a much longer password", true}, {u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", true}};
    for (const Case& c : cases)
        EXPECT_EQ(AcctPasswordLongEnough(c.text), c.expected);
}

TEST(AcctExpandAccessMasks, Table) {
    struct Case {
        AcctMask a, b;
        uint32_t flags;
        AcctMask expectedA, expectedB;
    } const cases[] = {
        // Bit 62 clear: both unchanged.
        {{0, 0}, {0, 0}, 0, {0, 0}, {0, 0}},
        {{0x12, 0x80000000}, {7, 9}, 10, {0x12, 0x80000000}, {7, 9}},
        // Bit 62 set, flags 10 or 12: A gains 0x2D only.
        {{0, 0x40000000}, {0, 0}, 10, {0x2D, 0x40000000}, {0, 0}},
        {{0x100, 0x40000001}, {5, 6}, 12, {0x12D, 0x40000001}, {5, 6}},
        // Any other flags: A gains 0x3F, B bits 17 and 32.
        {{0, 0x40000000}, {0, 0}, 0, {0x3F, 0x40000000}, {0x20000, 1}},
        {{0x40, 0x40000000}, {0x20000, 1}, 11, {0x7F, 0x40000000}, {0x20000, 1}},
        {{0, 0xC0000000}, {0xFFFF, 0x10}, 0xFFFFFFFF, {0x3F, 0xC0000000}, {0x2FFFF, 0x11}},
    };
    for (const Case& c : cases) {
        AcctMask a = c.a, b = c.b;
        AcctExpandAccessMasks(&a, &b, c.flags);
        EXPECT_EQ(a.low, c.expectedA.low) << c.flags;
        EXPECT_EQ(a.high, c.expectedA.high) << c.flags;
        EXPECT_EQ(b.low, c.expectedB.low) << c.flags;
        EXPECT_EQ(b.high, c.expectedB.high) << c.flags;
    }
}

}  // namespace
