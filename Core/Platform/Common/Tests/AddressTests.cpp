/*
 * Checks the parsing, writing, comparing, classifying and arithmetic of network addresses, mostly
 * by turning a text into a record and the record back into text. Small helpers build records from
 * text or from a 32-bit value and write them out again, and tables of cases or seeded random input
 * feed them. The record layout and the IPv6 text are compared with answers from a Python script,
 * which reads all inputs at once and prints one line for each, so inputs and answers must stay in
 * the same order. Where a function reports a problem, a log capture created before the call looks
 * for the line, and failed assertions are checked by running the call until the process exits.
 */
#include "Core/Platform/Common/Address.h"

#include "Core/Collections/Array.h"
#include "Core/Tests/CoreTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Widens byte by byte, which is right only for ASCII text such as the cases below.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The text of addr in a format, as UTF-8.
std::string Text(const NetAddress& addr, uint32_t format = ADDRESS_FORMAT_PORT)
{
    char16_t buffer[ADDRESS_STRING_CHARS];
    const uint32_t length = AddressToString(addr, ADDRESS_STRING_CHARS, buffer, format);
    // The returned length leaves out the terminator; each text written through this helper checks
    // that too.
    EXPECT_EQ(length, StrLenW(buffer));
    return coretest::ToUtf8(buffer);
}

NetAddress Parse(const std::string& text, uint32_t defaultPort = 0)
{
    NetAddress addr;
    // A failed parse is recorded but does not stop the test, so the record is still returned to
    // the caller.
    EXPECT_EQ(AddressFromStringA(&addr, text.c_str(), defaultPort), 1) << text;
    return addr;
}

// The value has the first part of the address in its top byte: 0x01020304 is 1.2.3.4.
NetAddress V4(uint32_t value, uint16_t port = 0)
{
    NetAddress addr;
    AddressFromIPv4(value, port, &addr);
    return addr;
}

TEST(AddressParse, TextsAndPorts)
{
    struct Case {
        const char* text;
        uint32_t defaultPort;
        const char* expected;   // format-1 text, or null for a failure
    };
    // Each part may be decimal, hex or octal, so "010" is 8 and "0x7f" is 127. The default port is
    // used when no port follows directly. A bare IPv6 address is refused: it needs its brackets,
    // and inside them an IPv4 address is refused.
    const Case cases[] = {
        {"1.2.3.4:80", 7, "1.2.3.4:80"},
        {"1.2.3.4 ", 7, "1.2.3.4:7"},
        {"1.2.3.4 :80", 7, "1.2.3.4:7"},   // the blank ends the address
        {" \t1.2.3.4", 7, "1.2.3.4:7"},
        {"1.2.3.4:0x50", 7, "1.2.3.4:80"},
        {"1.2.3.4:65535", 7, "1.2.3.4:65535"},
        {"1.2.3.4:65536", 7, nullptr},
        {"1.2.3.4", 65536, nullptr},   // the default port obeys the same limit
        {"256.1.1.1", 0, nullptr},
        {"1.2.3.4.5", 0, nullptr},
        {"1.2.3.256", 0, nullptr},
        {"0x7f.1", 0, "127.1.0.0:0"},
        {"10.1", 0, "10.1.0.0:0"},   // missing parts are zero, not inet_aton's rule
        {"10", 0, "10.0.0.0:0"},
        {"010.0.0.1", 0, "8.0.0.1:0"},
        {"0.0.0.0", 0, nullptr},   // the value 0 is the failure value
        {"1..2", 0, nullptr},
        {"1.2.3.x", 0, nullptr},
        {"1.2.3.4x", 0, nullptr},
        {"+1.2.3.4", 0, nullptr},
        {"1.-2.3.4", 0, nullptr},
        {"", 0, nullptr},
        {"[::1]:443", 0, "[::1]:443"},
        {"[::1]", 9, "[::1]:9"},
        {"[::1]:65536", 0, nullptr},
        {"[::1]", 65536, nullptr},
        {"::1", 0, nullptr},
        {"[::1", 0, nullptr},
        {"[1.2.3.4]", 0, nullptr},
        {"[fe80::1%3]:5", 0, "[fe80::1%3]:5"},
        {"[::ffff:1.2.3.4]:1", 0, "[::ffff:1.2.3.4]:1"},
        {"[2001:db8::1]:0x10", 0, "[2001:db8::1]:16"},
    };
    for (const Case& c : cases) {
        NetAddress addr;
        // Filling the record with a non-zero pattern first means the failure cases pass only if
        // the parser itself cleared it.
        std::memset(&addr, 0xAB, sizeof(addr));
        const int ok = AddressFromString(&addr, Wide(c.text).c_str(), c.defaultPort);
        if (c.expected == nullptr) {
            EXPECT_EQ(ok, 0) << c.text;
            const NetAddress cleared{};
            // Compares the whole record, so a stray port or scope left behind by a failed parse is
            // caught as well.
            EXPECT_EQ(std::memcmp(&addr, &cleared, sizeof(addr)), 0) << c.text;
        } else {
            EXPECT_EQ(ok, 1) << c.text;
            EXPECT_EQ(Text(addr), c.expected) << c.text;
        }
    }
}

TEST(AddressParse, IPv4PartsStopAtEndBlankOrColon)
{
    const std::u16string text = u"  192.168.1.2:99";
    const char16_t* cursor = text.c_str();
    EXPECT_EQ(AddressParseIPv4(&cursor), 0xC0A80102u);
    // The cursor must rest on the ":" and not after it, so that a caller can tell that a port
    // follows.
    EXPECT_EQ(*cursor, u':');
    const std::u16string blank = u"1.2 rest";
    cursor = blank.c_str();
    // The two missing parts are zero, and the blank that ended the address is left unread.
    EXPECT_EQ(AddressParseIPv4(&cursor), 0x01020000u);
    EXPECT_EQ(std::u16string(cursor), u" rest");
}

// The records are the Windows socket addresses, byte for byte, as Python's
// struct and socket modules lay them out.
TEST(AddressLayout, RecordsMatchPythonStructLayout)
{
    const char* texts[] = {"1.2.3.4:80", "255.0.10.1:65535", "[::1]:443", "[2001:db8:85a3::8a2e:370:7334]:6600",
                           "[fe80::1%7]:1", "[::ffff:10.0.0.1]"};
    // Both kinds fill 28 bytes: IPv6 as 2 + 2 + 4 + 16 + 4, IPv4 as 2 + 2 + 4 and 20 zero bytes.
    // The family and scope are little-endian, while the port is big-endian.
    const std::string script = R"(
import socket, struct, sys
for line in sys.stdin.read().split():
    text = line
    scope = 0
    if text.startswith('['):
        host, _, port = text[1:].partition(']')
        port = int(port[1:]) if port else 0
        if '%' in host:
            host, scope = host.split('%'); scope = int(scope)
        rec = struct.pack('<H', 23) + struct.pack('>H', port) + struct.pack('<I', 0) + \
              socket.inet_pton(socket.AF_INET6, host) + struct.pack('<I', scope)
    else:
        host, port = text.split(':')
        rec = struct.pack('<H', 2) + struct.pack('>H', int(port)) + socket.inet_aton(host) + bytes(20)
    print(rec.hex())
)";
    std::string input;
    for (const char* t : texts)
        input += std::string(t) + "\n";
    std::istringstream expected(KvRunPython(script, input));
    for (const char* t : texts) {
        std::string line;
        // Stops the test when an answer is missing; otherwise later addresses would be compared
        // with an old or empty line.
        ASSERT_TRUE(std::getline(expected, line)) << "python3 gave no answer for " << t;
        const NetAddress addr = Parse(t);
        // Compares all bytes in hex, so the zero padding after an IPv4 address counts too.
        EXPECT_EQ(KvHex(&addr, sizeof(addr)), line) << t;
    }
}

TEST(AddressText, FormatsAndBrackets)
{
    const NetAddress loop6 = Parse("[::1]:443");
    EXPECT_EQ(Text(loop6, ADDRESS_FORMAT_ADDRESS), "[::1]");
    EXPECT_EQ(Text(loop6, ADDRESS_FORMAT_PORT), "[::1]:443");
    EXPECT_EQ(Text(Parse("[::1]"), ADDRESS_FORMAT_PORT), "[::1]");   // IPv6 port 0 is not written
    EXPECT_EQ(Text(Parse("[fe80::1%3]:8"), ADDRESS_FORMAT_ADDRESS), "[fe80::1%3]");
    EXPECT_EQ(Text(V4(0x0A000001u), ADDRESS_FORMAT_PORT), "10.0.0.1:0");
    EXPECT_EQ(Text(V4(0x0A000001u, 5), ADDRESS_FORMAT_ADDRESS), "10.0.0.1");
    // An empty record has no port part even in the port format, whereas an IPv4 record with port 0
    // is written with ":0".
    EXPECT_EQ(Text(NetAddress{}), "0.0.0.0");
    NetAddress odd{};
    // A family that is neither IPv4 nor IPv6 gives a fixed text instead of failing.
    odd.family = 7;
    EXPECT_EQ(Text(odd), "InvalidAddr v?");

    // Short room: the port is written only while room remains, and cut.
    char16_t small[9];
    EXPECT_EQ(AddressToString(V4(0x01020304u, 80), 9, small, ADDRESS_FORMAT_PORT), 8u);
    EXPECT_EQ(std::u16string(small), u"1.2.3.4:");
    // With eight, the address and its terminator fill the buffer and the port is left out
    // altogether.
    EXPECT_EQ(AddressToString(V4(0x01020304u, 80), 8, small, ADDRESS_FORMAT_PORT), 7u);
    EXPECT_EQ(std::u16string(small), u"1.2.3.4");

    char narrow[ADDRESS_STRING_CHARS];
    EXPECT_EQ(AddressToStringA(loop6, sizeof(narrow), narrow, ADDRESS_FORMAT_PORT), 9u);
    EXPECT_STREQ(narrow, "[::1]:443");
}

// IPv6 text against Python's ipaddress module (RFC 5952 compression).
TEST(AddressText, IPv6TextMatchesPythonIpaddress)
{
    // The fixed seed gives the same addresses on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<NetAddress> addrs;
    std::string input;
    for (int i = 0; i < 60; ++i) {
        NetAddress addr{};
        addr.family = ADDRESS_FAMILY_IPV6;
        for (int g = 0; g < 8; ++g) {
            // Runs of zero groups of varied length, so compression is exercised.
            const bool zero = random() % 3 == 0;
            // About a third of the groups are zero. The rest come from the full 16-bit range or
            // from below 0x20, so that groups of one or two digits, written without leading zeros,
            // turn up often.
            const uint16_t v = zero ? 0 : static_cast<uint16_t>(random() % (random() % 2 ? 0x10000 : 0x20));
            // Groups are stored high byte first, as in network order.
            addr.ipv6[2 * g] = static_cast<uint8_t>(v >> 8);
            addr.ipv6[2 * g + 1] = static_cast<uint8_t>(v);
        }
        bool compatible = true;   // ::a.b.c.d
        for (int b = 0; b < 12; ++b)
            compatible = compatible && addr.ipv6[b] == 0;
        // Skipping comes before both appends below, so addrs and the script's input stay in step.
        if (AddressIsV4Mapped(addr) || compatible)
            continue;   // Python writes those in hex groups, Windows as a dotted quad
        addrs.push_back(addr);
        input += KvHex(addr.ipv6, 16) + "\n";
    }
    const std::string script = R"(
import ipaddress, sys
for line in sys.stdin.read().split():
    print('[' + str(ipaddress.IPv6Address(bytes.fromhex(line))) + ']')
)";
    std::istringstream expected(KvRunPython(script, input));
    for (const NetAddress& addr : addrs) {
        std::string line;
        ASSERT_TRUE(std::getline(expected, line));
        EXPECT_EQ(Text(addr, ADDRESS_FORMAT_ADDRESS), line);
        // And the text reads back as the same address.
        EXPECT_TRUE(AddressEqual(Parse(line), addr)) << line;
    }
}

TEST(AddressCompare, MatchCompareAndOrder)
{
    const NetAddress a0 = V4(0x01020304u, 0), a80 = V4(0x01020304u, 80), a81 = V4(0x01020304u, 81);
    // In a match, port 0 on either side stands for any port, while two different non-zero ports do
    // not match.
    EXPECT_TRUE(AddressMatch(a0, a80));
    EXPECT_TRUE(AddressMatch(a80, a0));
    EXPECT_FALSE(AddressMatch(a80, a81));
    // AddressCompare and AddressEqual leave the port out altogether.
    EXPECT_EQ(AddressCompare(V4(0x01020304u, 1), V4(0x01020304u, 2)), 0);
    EXPECT_TRUE(AddressEqual(a80, a81));

    const NetAddress mapped = Parse("[::ffff:1.2.3.4]:80");
    EXPECT_TRUE(AddressIsV4Mapped(mapped));
    // An IPv4 address mapped into IPv6 counts as that IPv4 address, and the port rule still
    // applies to it.
    EXPECT_TRUE(AddressMatch(mapped, a80));
    EXPECT_TRUE(AddressMatch(mapped, a0));
    EXPECT_FALSE(AddressMatch(mapped, a81));
    EXPECT_EQ(AddressCompare(mapped, a81), 0);

    EXPECT_TRUE(AddressMatch(NetAddress{}, NetAddress{}));
    // The empty record matches another empty one but not a real address, even though both ports
    // are 0 here.
    EXPECT_FALSE(AddressMatch(NetAddress{}, a0));
    // The two loopback addresses are different addresses, in spite of equal ports.
    EXPECT_FALSE(AddressMatch(Parse("[::1]:5"), V4(0x7F000001u, 5)));
    EXPECT_TRUE(AddressMatch(Parse("[::1]:0"), Parse("[::1]:5")));
    EXPECT_FALSE(AddressMatch(Parse("[::1]:4"), Parse("[::1]:5")));

    // IPv4 before IPv6; IPv4 by unsigned value (not by the bytes' order in memory).
    EXPECT_LT(AddressCompare(V4(0xFF000000u), Parse("[::]")), 0);
    EXPECT_LT(AddressCompare(V4(0x000000FFu), V4(0x01000000u)), 0);
    // Fails if the values are compared as signed, since 0x80000000 would then be negative.
    EXPECT_GT(AddressCompare(V4(0x80000000u), V4(0x7FFFFFFFu)), 0);
    EXPECT_LT(AddressCompare(Parse("[::1]"), Parse("[::2]")), 0);
    EXPECT_TRUE(AddressLess(V4(1), V4(2)));
    // The first group decides: 1 against 0, whatever the last group holds.
    EXPECT_TRUE(AddressGreater(Parse("[1::]"), Parse("[::ffff]")));
    // Addresses that differ just in port are neither less nor greater, in keeping with
    // AddressEqual.
    EXPECT_FALSE(AddressLess(a80, a81));
    EXPECT_FALSE(AddressGreater(a80, a81));
}

TEST(AddressAccess, TypesRanksAndFamilies)
{
    struct Case {
        const char* text;
        uint32_t type;
        uint32_t rank;
    };
    const Case cases[] = {
        {"8.8.8.8", 0, 0},         {"10.255.0.1", 1, 1},      {"172.16.0.1", 2, 2},   {"172.31.0.1", 2, 2},
        {"172.32.0.1", 0, 0},      {"192.168.9.9", 3, 3},     {"127.0.0.255", 4, 4},  {"127.0.1.1", 0, 0},
        {"169.254.3.4", 5, 5},     {"[fc00::1]", 3, 1},       {"[fd12::1]", 3, 1},    {"[::1]", 4, 4},
        {"[fe80::1]", 5, 5},       {"[fec0::1]", 5, 5},       {"[fe7f::1]", 0, 0},    {"[2001:db8::1]", 0, 0},
        {"[::ffff:127.0.0.1]", 0, 0},
    };
    for (const Case& c : cases) {
        const NetAddress addr = Parse(c.text);
        EXPECT_EQ(AddressGetType(addr), c.type) << c.text;
        EXPECT_EQ(AddressGetRank(addr), c.rank) << c.text;
    }

    // Created before the calls below so that it sees the lines they log.
    coretest::LogCapture log;
    NetAddress odd{};
    odd.family = 9;
    // An unknown family gives type 0, the same as an ordinary address, so the log line is what
    // tells them apart.
    EXPECT_EQ(AddressGetType(odd), 0u);
    EXPECT_TRUE(log.Has(2, "Unrecognized NetAddress in AddressGetType"));
    EXPECT_EQ(AddressGetPort(odd), 0u);
    EXPECT_EQ(AddressGetIPv4(odd), 0u);

    EXPECT_EQ(AddressGetIPv4(Parse("[::ffff:1.2.3.4]")), 0x01020304u);
    // An IPv6 address that is not mapped gives 0 and a logged line; 0 is also what an unknown
    // family gives.
    EXPECT_EQ(AddressGetIPv4(Parse("[::1]")), 0u);
    EXPECT_TRUE(log.Has(2, "Cannot convert IPv6 address to IPv4!"));

    NetAddress unmapped;
    // The mapped form becomes a plain IPv4 record and keeps its port.
    AddressUnmapV4(&unmapped, Parse("[::ffff:1.2.3.4]:99"));
    EXPECT_TRUE(AddressIsIPv4(unmapped));
    EXPECT_EQ(Text(unmapped), "1.2.3.4:99");
    // An address that is not mapped comes through as IPv6 with its port unchanged.
    AddressUnmapV4(&unmapped, Parse("[::2]:3"));
    EXPECT_EQ(Text(unmapped), "[::2]:3");
    EXPECT_TRUE(IsSockAddrV6(unmapped));
    EXPECT_TRUE(AddressIsEmpty(NetAddress{}));
}

TEST(AddressAccess, SetPortAndEmptyRecord)
{
    NetAddress addr{};
    // Setting a port on an empty record makes it the IPv6 address "::", since a record without a
    // family has no place for one.
    AddressSetPort(6600, &addr);
    EXPECT_TRUE(AddressIsIPv6(addr));
    EXPECT_EQ(AddressGetPort(addr), 6600u);
    EXPECT_EQ(Text(addr), "[::]:6600");
    NetAddress any6 = Parse("[::]:6600");
    // The record must equal the parsed one in all its bytes, not just in its text.
    EXPECT_EQ(std::memcmp(&addr, &any6, sizeof(addr)), 0);

    NetAddress v4 = V4(0x01020304u, 1);
    AddressSetPort(443, &v4);
    EXPECT_EQ(Text(v4), "1.2.3.4:443");
    // 443 is 0x01BB; its bytes 01 BB read back as 0xBB01 on a little-endian machine.
    EXPECT_EQ(v4.port, 0xBB01u);   // network byte order in memory

    coretest::LogCapture log;
    NetAddress odd{};
    odd.family = 5;
    AddressSetPort(1, &odd);
    // With an unknown family the port field stays as it was and the problem is logged.
    EXPECT_EQ(odd.port, 0u);
    EXPECT_TRUE(log.Has(2, "Failed to set port number, unrecognized NetAddress contents!"));
}

TEST(AddressAccess, NetworksAndArithmetic)
{
    NetAddress out;
    // The network of an IPv4 address is its first 24 bits, and the port is cleared.
    AddressGetNetwork(&out, V4(0x0A0B0C0Du, 80));
    EXPECT_EQ(Text(out), "10.11.12.0:0");
    // A mapped address gives the same plain IPv4 network as the address inside it.
    AddressGetNetwork(&out, Parse("[::ffff:10.11.12.13]:80"));
    EXPECT_EQ(Text(out), "10.11.12.0:0");
    // For IPv6 the first 64 bits are kept. The scope and port are dropped along with the rest.
    AddressGetNetwork(&out, Parse("[2001:db8:1:2:3:4:5:6%4]:80"));
    EXPECT_EQ(Text(out), "[2001:db8:1:2::]");
    EXPECT_EQ(out.scopeId, 0u);
    AddressGetNetwork(&out, NetAddress{});
    EXPECT_TRUE(AddressIsEmpty(out));
    coretest::LogCapture log;
    NetAddress odd{};
    odd.family = 3;
    AddressGetNetwork(&out, odd);
    // An unknown family gives an empty record, as the empty input does, but is logged as well.
    EXPECT_TRUE(AddressIsEmpty(out));
    EXPECT_TRUE(log.Has(2, "Unrecognized IP address version"));

    // IPv4 arithmetic wraps at 32 bits: 0xFFFFFFFF + 2 is 1. The port is carried over.
    AddressAdd(&out, V4(0xFFFFFFFFu, 5), 2);
    EXPECT_EQ(Text(out), "0.0.0.1:5");
    // Here the borrow does run through the whole address: 0x01000000 - 1 is 0x00FFFFFF.
    AddressSubtract(&out, V4(0x01000000u), 1);
    EXPECT_EQ(Text(out), "0.255.255.255:0");
    // IPv6: only the last 16 bits change, with no carry into byte 13.
    AddressAdd(&out, Parse("[2001::12:ffff]:7"), 1);
    EXPECT_EQ(Text(out), "[2001::12:0]:7");
    // Going below zero wraps within the same 16 bits, and the group 12 before them is left alone.
    AddressSubtract(&out, Parse("[2001::12:0]"), 1);
    EXPECT_EQ(Text(out), "[2001::12:ffff]");
    AddressAdd(&out, odd, 1);
    EXPECT_TRUE(AddressIsEmpty(out));
}

TEST(AddressLists, LoopbackPair)
{
    TFArray<NetAddress> addrs;
    // The entry put in first must be gone afterwards: the call replaces the list's content, so the
    // count is 2 and not 3.
    addrs.Add(V4(1));
    AddressListLoopback(6600, &addrs);
    ASSERT_EQ(addrs.Count(), 2u);
    EXPECT_EQ(Text(addrs[0]), "127.0.0.1:6600");
    EXPECT_EQ(Text(addrs[1]), "[::1]:6600");
    // 6600 is 0x19C8, stored as the bytes 19 C8 and read here as 0xC819.
    EXPECT_EQ(addrs[1].port, 0xC819u);
}

// Random and mutated texts: parsing never fails unsafely, a failure leaves
// the record cleared, and every accepted address reads back from its text.
TEST(AddressParse, RandomAndMutatedTexts)
{
    std::mt19937 random(3);
    // Holds the characters that mean something to the parser, with signs, blanks and "x", so
    // random texts often come close to a valid address.
    const std::string alphabet = "0123456789.:[]%xXabcdefABCDEF -+\t";
    const std::string seeds[] = {"1.2.3.4:80", "[::1]:443", "[fe80::1%3]:5", "0x7f.1", "[2001:db8::1]", "10.1"};
    uint32_t accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = seeds[random() % 6];
        // Even rounds build a text of 0 to 39 random characters; odd rounds make one to three
        // edits to a valid seed, which reaches deeper into the parser.
        if (i % 2 == 0) {
            text.clear();
            for (size_t n = random() % 40; n > 0; --n)
                text += alphabet[random() % alphabet.size()];
        } else {
            for (int m = 1 + random() % 3; m > 0; --m) {
                // A text emptied by earlier edits has no position to draw, and a remainder by zero
                // must be avoided. Inserting at 0 still works then, while the other two edits are
                // skipped.
                const size_t at = text.empty() ? 0 : random() % text.size();
                switch (random() % 3) {
                case 0:
                    text.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
                case 1:
                    if (!text.empty())
                        text.erase(at, 1);
                    break;
                default:
                    if (!text.empty())
                        text[at] = alphabet[random() % alphabet.size()];
                }
            }
        }
        NetAddress addr;
        // As in the table test, the pattern shows that a failure clears the record itself.
        std::memset(&addr, 0x5A, sizeof(addr));
        if (AddressFromStringA(&addr, text.c_str(), 1) == 0) {
            const NetAddress cleared{};
            ASSERT_EQ(std::memcmp(&addr, &cleared, sizeof(addr)), 0) << text;
            continue;
        }
        ++accepted;
        ASSERT_TRUE(AddressIsIPv4(addr) || AddressIsIPv6(addr)) << text;
        const std::string written = Text(addr);
        NetAddress back;
        // The port is passed as the default because an IPv6 address with port 0 is written without
        // one; for "[::1]:0" the text is "[::1]", and the 0 has to come from here.
        ASSERT_EQ(AddressFromStringA(&back, written.c_str(), AddressGetPort(addr)), 1) << text << " -> " << written;
        EXPECT_TRUE(AddressEqual(addr, back)) << text << " -> " << written;
        // AddressEqual says nothing about the port, so it needs its own check.
        EXPECT_EQ(AddressGetPort(addr), AddressGetPort(back)) << text;
        EXPECT_EQ(addr.scopeId, back.scopeId) << text;
    }
    // Guards the test itself: if nearly all texts were refused, the checks on reading back would
    // hardly run.
    EXPECT_GT(accepted, 1000u);
}

TEST(AddressDeathTest, NullArgumentsAndBadFormatAssert)
{
    coretest::ScopedReportFolder reports;
    const NetAddress addr = V4(1);
    // The call runs in a child process that must end with exit code 1, so the message is looked
    // for in the written report and not in this process.
    EXPECT_EXIT(AddressToString(addr, 4, nullptr, 0), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): str\r\n"), std::string::npos) << reports.Report();
    char16_t buffer[8];
    // ADDRESS_FORMATS is the first value past the valid formats, so this tests the edge of the
    // range.
    EXPECT_EXIT(AddressToString(addr, 8, buffer, ADDRESS_FORMATS), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): format < ADDRESS_FORMATS\r\n"), std::string::npos);
    EXPECT_EXIT(AddressFromString(nullptr, u"1.2.3.4", 0), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): addr\r\n"), std::string::npos);
    NetAddress out;
    EXPECT_EXIT(AddressFromStringA(&out, nullptr, 0), ::testing::ExitedWithCode(1), "");
    // For a null text it is enough that the report names a line in Address.cpp; the wording of the
    // assertion is not checked.
    EXPECT_GT(coretest::ReportFileLine(reports.Report(), "Address.cpp"), 0) << reports.Report();
}

} // namespace
