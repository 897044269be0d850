// Network address records: parsing, text, ports and ordering.
#include "Base/platform/ExeAddr.h"

#include "Base/platform/Tests/ExeTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

namespace {

// Copies the record's raw memory, so comparisons cover every byte, including those no accessor
// reports. A stray value left behind by the parser therefore shows up as a mismatch.
std::string Bytes(const NetAddr& a)
{
    return std::string(reinterpret_cast<const char*>(&a), sizeof a);
}

// Builds the expected record without the parser. The address is copied byte by byte, so a, b, c, d
// lie in memory in that order on any host, and the zeroed start leaves the remaining bytes 0, as
// the byte comparisons need.
NetAddr Make(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t port)
{
    NetAddr out {};
    out.family = ADDR_FAMILY_INET;
    const uint8_t bytes[4] = {a, b, c, d};
    std::memcpy(&out.address, bytes, 4);
    AddrSetPort(port, &out);
    return out;
}

// n is the capacity told to AddrToString, not the size of the buffer, so a small n tests cutting.
// It must stay at or below 64. The result is read up to the first zero character.
std::u16string Text(const NetAddr& a, uint32_t form, uint32_t n = 32)
{
    char16_t buffer[64] = {};
    AddrToString(&a, buffer, n, form);
    return buffer;
}

// The address parts and the port are read only when ok is true. A refused text is always expected
// to leave an all-zero record.
struct ParseCase {
    const char16_t* text;
    uint32_t defaultPort;
    bool ok;
    uint8_t a, b, c, d;
    uint32_t port;
};

} // namespace

TEST(ExeAddr, RecordLayoutIsTheIpv4SocketAddress)
{
    NetAddr a {};
    ASSERT_EQ(AddrFromString(&a, u"192.168.1.20:6112", 80), 1u);
    // 6112 is 0x17E0, hence the bytes 0x17, 0xE0. The initializer fills the 16 bytes after the
    // address with zeros, so the comparison also demands a 24-byte record with a zero tail. The
    // default port 80 must not appear, because the text names its own.
    const uint8_t expected[24] = {2, 0, 0x17, 0xE0, 192, 168, 1, 20};   // family LE, port and address BE
    EXPECT_EQ(Bytes(a), std::string(reinterpret_cast<const char*>(expected), 24));
    EXPECT_EQ(AddrGetPort(&a), 6112u);
}

TEST(ExeAddr, FromStringAcceptsTheDocumentedForms)
{
    const ParseCase cases[] = {
        {u"10.0.0.1:6112", 80, true, 10, 0, 0, 1, 6112},
        {u"10.0.0.1", 80, true, 10, 0, 0, 1, 80},
        {u"010.0.0.1", 80, true, 8, 0, 0, 1, 80},          // a leading 0 is octal
        {u"0x0A.0xff.0X1.7", 1, true, 10, 255, 1, 7, 1},  // hexadecimal parts
        {u" \t\r\n10.0.0.1:0x1F90", 1, true, 10, 0, 0, 1, 8080},
        {u"10.0.0.1 trailing words", 99, true, 10, 0, 0, 1, 99},
        {u"10.0.0.1:6112\t", 1, true, 10, 0, 0, 1, 6112},
        {u"10.0.0.1:65535", 1, true, 10, 0, 0, 1, 65535},
        {u"255.255.255.255", 1, true, 255, 255, 255, 255, 1},
        {u"0.0.0.1", 1, true, 0, 0, 0, 1, 1},
        {u"10.0.0", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1.5", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.256", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.0400", 80, false, 0, 0, 0, 0, 0},        // octal 256
        {u"10.0.0.08", 80, false, 0, 0, 0, 0, 0},          // 8 is no octal digit
        {u"10.0.0.99999999999999999999", 80, false, 0, 0, 0, 0, 0},
        {u"10..0.1", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.-1", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.+1", 80, false, 0, 0, 0, 0, 0},
        {u"0x.0.0.1", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1x", 80, false, 0, 0, 0, 0, 0},
        {u"host.example.net", 80, false, 0, 0, 0, 0, 0},
        {u"", 80, false, 0, 0, 0, 0, 0},
        {u"0.0.0.0", 80, false, 0, 0, 0, 0, 0},
        {u"0.0.0.0:6112", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1:0", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1", 0, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1", 65536, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1:65536", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1:99999999999999999999", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1:", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1:port", 80, false, 0, 0, 0, 0, 0},
        {u"10.0.0.1:80x", 80, false, 0, 0, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        NetAddr a;
        // Filling the record with 0xCC first makes any byte the parser leaves unwritten visible.
        // It also proves that a refused text clears the whole record and does not merely return 0.
        std::memset(&a, 0xCC, sizeof a);
        const std::u16string text(c.text);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        ASSERT_EQ(AddrFromString(&a, c.text, c.defaultPort), c.ok ? 1u : 0u);
        const NetAddr expected = c.ok ? Make(c.a, c.b, c.c, c.d, c.port) : NetAddr {};
        EXPECT_EQ(Bytes(a), Bytes(expected));
    }
    NetAddr a;
    std::memset(&a, 0xCC, sizeof a);
    // A null text is an ordinary refusal: it returns 0 and clears the record, just like a
    // malformed text.
    EXPECT_EQ(AddrFromString(&a, nullptr, 80), 0u);
    EXPECT_EQ(Bytes(a), Bytes(NetAddr {}));
}

// Random texts in every notation, checked against python3 reading the same
// rules with its own number parser.
TEST(ExeAddr, FromStringAgreesWithAnIndependentReader)
{
    // The fixed seed gives the same 400 texts on each run, so a reported mismatch can be
    // reproduced.
    std::mt19937 random(20240611);
    // Mostly well-formed parts, with the odd bad one.
    const char* const tokens[] = {"0",   "00", "010", "0x1f", "0XfF", "255", "0377", "7",     "99",
                                  "1",   "10", "0x0",  "6112", "0xFFFF", "65535", "12", "0x7",
                                  "0x",  "256", "0400", "08",   "1e",    "",      "-1", "0x100", "65536"};
    // The first 17 tokens are well-formed numbers, though 6112, 0xFFFF and 65535 among them are
    // too big for an address part and fit only as a port. A new token must go on the right side of
    // this boundary, and the count must follow.
    const size_t good = 17;
    const size_t all = sizeof tokens / sizeof tokens[0];
    // Seven draws in eight come from the well-formed tokens. The eighth draws from the full list,
    // which may still give a good one, so most texts are not spoiled by a bad number.
    auto token = [&] { return tokens[random() % 8 != 0 ? random() % good : random() % all]; };
    const char* const separators[] = {":", " ", ".."};
    std::ostringstream input;
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        std::string text = (random() % 5 == 0) ? " " : "";
        // Five texts in six get four parts. The others get 3 + 2 * 0 = 3 or 3 + 2 * 1 = 5, one too
        // few or one too many.
        const int parts = random() % 6 != 0 ? 4 : 3 + 2 * int(random() % 2);
        for (int p = 0; p < parts; ++p) {
            if (p > 0)
                text += random() % 16 != 0 ? "." : separators[random() % 3];
            text += token();
        }
        if (random() % 2)
            text += std::string(":") + token();
        // " tail" is legal because white space ends the address, while "x" directly after the last
        // number makes the text invalid.
        if (random() % 8 == 0)
            text += random() % 2 ? " tail" : "x";
        texts.push_back(text);
        input << text << "\n";
    }
    // The pattern tries hexadecimal before octal. For "08" it takes just the "0" and leaves "8",
    // and for "0x" it leaves "x"; the leftover then fails the check for a dot, colon, white space
    // or end. Each input line yields exactly one output line, which keeps answers and texts in
    // step.
    const std::string script = R"PY(
import sys, re
def number(s, limit):
    m = re.match(r'0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*', s)
    if not m:
        return None, s
    t = m.group(0)
    if t[:2].lower() == '0x': v = int(t[2:], 16)
    elif t.startswith('0'): v = int(t, 8)
    else: v = int(t)
    return v, s[len(t):]
def parse(s, default):
    s = s.lstrip(' \t\n\v\f\r')
    parts = []
    for i in range(4):
        if i:
            if not s.startswith('.'): return None
            s = s[1:]
        v, s = number(s, 255)
        if v is None or v > 255: return None
        parts.append(v)
    port = default
    if s.startswith(':'):
        port, s = number(s[1:], 65535)
        if port is None: return None
    if s and s[0] not in ' \t\n\v\f\r': return None
    if parts == [0, 0, 0, 0] or port == 0 or port > 65535: return None
    return '%d.%d.%d.%d:%d' % (tuple(parts) + (port,))
for line in sys.stdin.read().split('\n')[:-1]:
    print(parse(line, 6112) or 'fail')
)PY";
    const std::string output = KvRunPython(script, input.str());
    ASSERT_FALSE(output.empty());
    std::istringstream lines(output);
    int accepted = 0;
    for (const std::string& text : texts) {
        // Declared inside the loop, so if the output runs short the expected text is empty and the
        // comparison fails instead of reusing the previous line.
        std::string expected;
        std::getline(lines, expected);
        const std::u16string wide(text.begin(), text.end());
        NetAddr a {};
        const uint32_t ok = AddrFromString(&a, wide.c_str(), 6112);
        const std::u16string got = ok ? Text(a, ADDR_FORM_WITH_PORT) : u"fail";
        EXPECT_EQ(std::string(got.begin(), got.end()), expected) << "text: '" << text << "'";
        accepted += ok;
    }
    EXPECT_GT(accepted, 60);   // the generator reaches both outcomes
    EXPECT_LT(accepted, 300);
}

TEST(ExeAddr, ToStringWritesBothFormsAndCutsToTheBuffer)
{
    const NetAddr a = Make(192, 0, 2, 33, 6112);
    EXPECT_EQ(Text(a, ADDR_FORM_ADDRESS), u"192.0.2.33");
    EXPECT_EQ(Text(a, ADDR_FORM_WITH_PORT), u"192.0.2.33:6112");
    // A capacity of 8 leaves room for seven characters and the terminator, so the text stops after
    // "192.0.2".
    EXPECT_EQ(Text(a, ADDR_FORM_WITH_PORT, 8), u"192.0.2");
    const NetAddr b = Make(0, 0, 0, 0, 65535);
    EXPECT_EQ(Text(b, ADDR_FORM_WITH_PORT), u"0.0.0.0:65535");
}

TEST(ExeAddr, ToStringWithABadFormOrNoTextIsAnAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const NetAddr a = Make(10, 0, 0, 1, 1);
    char16_t text[32];
    KV_EXPECT_ASSERTS("ExeAddr\\.cpp", "form <= ADDR_FORM_WITH_PORT", UseTempAppFolder("addr");
                      AddrToString(&a, text, 32, 2));
    // Form 0 satisfies the form check, so the null text is the only thing left to assert on.
    KV_EXPECT_ASSERTS("ExeAddr\\.cpp", "text != nullptr", UseTempAppFolder("addr");
                      AddrToString(&a, nullptr, 32, 0));
}

TEST(ExeAddr, PortsAreStoredInNetworkOrder)
{
    NetAddr a {};
    AddrSetPort(0x1234, &a);
    // Looks at the stored bytes directly. The round trip below would also succeed if both
    // accessors used the host's order.
    const uint8_t* port = reinterpret_cast<const uint8_t*>(&a.port);
    EXPECT_EQ(port[0], 0x12);
    EXPECT_EQ(port[1], 0x34);
    EXPECT_EQ(AddrGetPort(&a), 0x1234u);
}

TEST(ExeAddr, CompareOrdersByAddressThenPortAndEqualIgnoresThePort)
{
    const NetAddr a = Make(10, 0, 0, 1, 80);
    const NetAddr samePortLater = Make(10, 0, 0, 1, 81);
    const NetAddr other = Make(10, 0, 0, 2, 80);
    const NetAddr high = Make(255, 255, 255, 255, 80);
    EXPECT_EQ(AddrCompare(&a, &a), 0);
    EXPECT_NE(AddrCompare(&a, &samePortLater), 0);
    // Only the symmetry is fixed: swapping the arguments must flip the sign. Which of the two
    // sorts first is left open.
    EXPECT_EQ(AddrCompare(&a, &samePortLater) < 0, AddrCompare(&samePortLater, &a) > 0);
    EXPECT_NE(AddrCompare(&a, &other), 0);
    EXPECT_EQ(AddrCompare(&a, &other) < 0, AddrCompare(&other, &a) > 0);
    // Addresses whose stored words differ by more than 2^31 still order
    // consistently (no wrapped difference).
    const NetAddr low = Make(0, 0, 0, 1, 80);
    // The product is negative only when the two results have opposite signs, so neither may be 0.
    EXPECT_LT(AddrCompare(&low, &high) * AddrCompare(&high, &low), 0);
    EXPECT_TRUE(AddrEqual(&a, &samePortLater));
    EXPECT_FALSE(AddrEqual(&a, &other));
}
