// Socket addresses, their text, getaddrinfo and the machine's own addresses.
#include "Host/HostNetAddr.h"
#include "Host/HostSocket.h"
#include "Host/HostSystem.h"
#include "Host/Tests/HostTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Widens each byte on its own with no UTF-8 decoding, so the callers pass ASCII only; a byte above
// 0x7F would not become the character it stands for.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The reverse of Wide: it stops at the terminating zero, which the text must have, and keeps the
// low byte of each unit. That is enough for digits, hex letters and punctuation.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += static_cast<char>(*text);
    return out;
}

// A Windows socket address parsed from text (family 2 or 23).
std::vector<uint8_t> WinAddr(const std::string& text, int32_t family)
{
    // Room for the larger IPv6 form, filled with 0xCD so that a byte the conversion fails to write
    // shows up when the result is compared.
    std::vector<uint8_t> addr(HOST_SOCKADDR_IN6_BYTES, 0xCD);
    // Goes in as the capacity and comes back as the size used, 16 for IPv4 and 28 for IPv6; the
    // resize below cuts the vector to it.
    int32_t length = static_cast<int32_t>(addr.size());
    EXPECT_EQ(HostWsaStringToAddress(Wide(text).c_str(), family, addr.data(), &length), 0) << text;
    addr.resize(static_cast<size_t>(length));
    return addr;
}

std::string ToText(const std::vector<uint8_t>& addr)
{
    char16_t text[HOST_ADDRESS_TEXT_CHARS];
    uint32_t chars = HOST_ADDRESS_TEXT_CHARS;
    // A failure becomes a text that no address can have, so the caller's comparison fails and
    // shows it.
    if (HostWsaAddressToString(addr.data(), static_cast<int32_t>(addr.size()), text, &chars) != 0)
        return "error";
    EXPECT_EQ(chars, std::char_traits<char16_t>::length(text) + 1);
    return Narrow(text);
}

TEST(HostNetAddr, TextRoundTripsInWindowsForms)
{
    struct Case {
        const char* text;
        int32_t family;
        const char* written;
    };
    // Text and its written form differ where there is something to normalise: brackets are kept
    // only when a port follows, so "[::1]" comes back as "::1", and a run of zero groups shrinks
    // to "::". The scope after '%' survives both ways.
    const Case cases[] = {
        {"1.2.3.4", HOST_AF_INET, "1.2.3.4"},
        {"1.2.3.4:80", HOST_AF_INET, "1.2.3.4:80"},
        {"::1", HOST_AF_INET6, "::1"},
        {"[::1]", HOST_AF_INET6, "::1"},
        {"[::1]:443", HOST_AF_INET6, "[::1]:443"},
        {"fe80::1%3", HOST_AF_INET6, "fe80::1%3"},
        {"[fe80::1%3]:5", HOST_AF_INET6, "[fe80::1%3]:5"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", HOST_AF_INET6, "2001:db8::1"},
        {"::ffff:1.2.3.4", HOST_AF_INET6, "::ffff:1.2.3.4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToText(WinAddr(c.text, c.family)), c.written) << c.text;

    // The layout: family little-endian, port big-endian, then the address.
    const std::vector<uint8_t> v4 = WinAddr("10.0.0.1:258", HOST_AF_INET);
    // Port 258 is 0x0102, so big-endian order gives 1, 2 and a swapped port would give 2, 1. The
    // last eight bytes are padding that the conversion must clear, as the buffer held 0xCD before.
    const std::vector<uint8_t> want4 = {2, 0, 1, 2, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(v4, want4);
    // In the 28 bytes the port is at 2, the address at 8 to 23 and the scope at 24, low byte
    // first. So port 1 shows in byte 3, the final 2 of the address in byte 23 and scope 5 in byte
    // 24.
    const std::vector<uint8_t> v6 = WinAddr("[::2%5]:1", HOST_AF_INET6);
    ASSERT_EQ(v6.size(), 28u);
    EXPECT_EQ(v6[0], 23);
    EXPECT_EQ(v6[3], 1);
    EXPECT_EQ(v6[23], 2);
    EXPECT_EQ(v6[24], 5);
}

TEST(HostNetAddr, BadTextAndShortBuffersFail)
{
    // Each text breaks one rule, such as an unpaired bracket, a port one above 65535 or a scope
    // that is not a number.
    const char* bad6[] = {"1.2.3.4", "::1]", "[::1", "[::1]:65536", "[::1]:x", "::g", "fe80::1%x", ""};
    for (const char* text : bad6) {
        uint8_t addr[28];
        int32_t length = sizeof(addr);
        EXPECT_EQ(HostWsaStringToAddress(Wide(text).c_str(), HOST_AF_INET6, addr, &length), HOST_SOCKET_ERROR) << text;
        EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEINVAL) << text;
    }
    const char* bad4[] = {"::1", "1.2.3", "1.2.3.4:", "256.0.0.1", "1.2.3.4:70000"};
    for (const char* text : bad4) {
        uint8_t addr[28];
        int32_t length = sizeof(addr);
        EXPECT_EQ(HostWsaStringToAddress(Wide(text).c_str(), HOST_AF_INET, addr, &length), HOST_SOCKET_ERROR) << text;
    }
    uint8_t addr[28];
    // Enough for an IPv4 address but not for IPv6: the call fails and puts the size it needs, 28,
    // into length.
    int32_t length = 16;
    EXPECT_EQ(HostWsaStringToAddress(u"::1", HOST_AF_INET6, addr, &length), HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEFAULT);
    EXPECT_EQ(length, 28);

    const std::vector<uint8_t> v6 = WinAddr("[2001:db8::1]:6600", HOST_AF_INET6);
    char16_t text[8];
    uint32_t chars = 8;
    EXPECT_EQ(HostWsaAddressToString(v6.data(), 28, text, &chars), HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEFAULT);
    // The size needed is reported here too: 18 characters and the terminator make 19.
    EXPECT_EQ(chars, std::string("[2001:db8::1]:6600").size() + 1);
    // The failed call left 19 here, more than the array holds, so the true capacity is set again.
    chars = 8;
    EXPECT_EQ(HostWsaAddressToString(v6.data(), 16, text, &chars), HOST_SOCKET_ERROR);   // too short for IPv6
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEINVAL);
}

// The conversion at the system-call boundary: a real socket bound through
// a converted address reports the same address back.
TEST(HostNetAddr, SystemConversionAgainstARealSocket)
{
    // Port 0 lets the kernel pick a free one, so the test cannot clash with a port in use.
    for (const char* text : {"127.0.0.1:0", "[::1]:0"}) {
        const bool v6 = text[0] == '[';
        const std::vector<uint8_t> win = WinAddr(text, v6 ? HOST_AF_INET6 : HOST_AF_INET);
        sockaddr_storage sys{};
        const uint32_t sysLen =
            HostSockAddrToSystem(win.data(), static_cast<int32_t>(win.size()), &sys, sizeof(sys));
        ASSERT_EQ(sysLen, v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
        const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sys), sysLen), 0) << text;
        sockaddr_storage bound{};
        socklen_t boundLen = sizeof(bound);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen), 0);
        close(fd);
        uint8_t back[28];
        const int32_t backLen = HostSockAddrFromSystem(&bound, boundLen, back, sizeof(back));
        ASSERT_EQ(backLen, static_cast<int32_t>(win.size()));
        // Only bytes 0 and 1 are compared here. The port in bytes 2 and 3 must differ from the 0
        // asked for, and everything from byte 4 on must match again.
        EXPECT_EQ(std::memcmp(back, win.data(), 4 - 2), 0);   // the family
        EXPECT_NE(back[2] | back[3], 0);                       // the port the kernel chose
        EXPECT_EQ(std::memcmp(back + 4, win.data() + 4, win.size() - 4), 0) << text;
    }
    sockaddr_in6 s6{};
    s6.sin6_family = AF_INET6;
    s6.sin6_port = htons(7);
    // The text form does not show the flow label, so only the byte comparison after the way back
    // proves that it is kept.
    s6.sin6_flowinfo = htonl(0x12345);
    s6.sin6_scope_id = 9;
    inet_pton(AF_INET6, "fe80::5", &s6.sin6_addr);
    uint8_t win[28];
    ASSERT_EQ(HostSockAddrFromSystem(&s6, sizeof(s6), win, sizeof(win)), 28);
    EXPECT_EQ(ToText(std::vector<uint8_t>(win, win + 28)), "[fe80::5%9]:7");
    sockaddr_in6 again{};
    ASSERT_EQ(HostSockAddrToSystem(win, 28, &again, sizeof(again)), sizeof(sockaddr_in6));
    EXPECT_EQ(std::memcmp(&again, &s6, sizeof(s6)), 0);

    // Family 1 is neither 2 nor 23. Refusals return a length of 0 in both directions, whether the
    // family is unknown, the input is cut short or the output is too small.
    uint8_t unknown[28] = {1, 0};
    EXPECT_EQ(HostSockAddrToSystem(unknown, 28, &again, sizeof(again)), 0u);
    EXPECT_EQ(HostSockAddrToSystem(win, 16, &again, sizeof(again)), 0u);
    EXPECT_EQ(HostSockAddrFromSystem(&s6, sizeof(s6), win, 16), 0);
}

// Looks up a stream address and returns the results as text in list order. A failed lookup gives
// an empty vector, so callers that care about the reason pass error.
std::vector<std::string> Resolve(const char* node, const char* service, int32_t family, int32_t flags,
                                 int32_t* error = nullptr)
{
    HostAddrInfo hints{};
    hints.family = family;
    hints.flags = flags;
    hints.sockType = HOST_SOCK_STREAM;
    HostAddrInfo* list = nullptr;
    const int32_t result = HostGetAddrInfo(node, service, &hints, &list);
    if (error != nullptr)
        *error = result;
    std::vector<std::string> texts;
    for (const HostAddrInfo* i = list; i != nullptr; i = i->next) {
        EXPECT_EQ(i->sockType, HOST_SOCK_STREAM);
        // The bytes are copied out because the list owns them and is freed before the return.
        texts.push_back(ToText(std::vector<uint8_t>(static_cast<uint8_t*>(i->addr),
                                                    static_cast<uint8_t*>(i->addr) + i->addrLen)));
    }
    HostFreeAddrInfo(list);
    return texts;
}

TEST(HostNetAddr, GetAddrInfoAnswersWithoutTheResolver)
{
    EXPECT_EQ(Resolve("1.2.3.4", "80", HOST_AF_UNSPEC, 0), std::vector<std::string>{"1.2.3.4:80"});
    EXPECT_EQ(Resolve("::1", nullptr, HOST_AF_INET6, 0), std::vector<std::string>{"::1"});
    EXPECT_TRUE(Resolve("::1", nullptr, HOST_AF_INET, 0).empty());
    EXPECT_EQ(Resolve("LocalHost", "5", HOST_AF_INET, 0), std::vector<std::string>{"127.0.0.1:5"});
    // With no node the flag decides: passive gives the wildcard address to bind to, otherwise the
    // loopback address to connect to.
    EXPECT_EQ(Resolve(nullptr, "5", HOST_AF_INET, HOST_AI_PASSIVE), std::vector<std::string>{"0.0.0.0:5"});
    EXPECT_EQ(Resolve(nullptr, "5", HOST_AF_INET6, 0), std::vector<std::string>{"[::1]:5"});

    int32_t error = 0;
    EXPECT_TRUE(Resolve("some.name", nullptr, HOST_AF_INET, HOST_AI_NUMERICHOST, &error).empty());
    EXPECT_EQ(error, HOST_EAI_NONAME);
    EXPECT_TRUE(Resolve("1.2.3.4", nullptr, 99, 0, &error).empty());
    EXPECT_EQ(error, HOST_EAI_FAMILY);
    EXPECT_TRUE(Resolve("1.2.3.4", "http", HOST_AF_INET, 0, &error).empty());
    EXPECT_EQ(error, HOST_EAI_NONAME);
}

TEST(HostNetAddr, ComputerNameGivesTheMachineAddresses)
{
    char name[256];
    ASSERT_TRUE(HostGetComputerName(name, sizeof(name)));
    // Replaces the machine's addresses for the whole process, so the results are predictable; each
    // lookup picks those of its family in the order given.
    HostNetAddrSetLocalAddresses("10.9.8.7,fe80::1%2,192.168.0.3");
    EXPECT_EQ(Resolve(name, nullptr, HOST_AF_INET, HOST_AI_PASSIVE),
              (std::vector<std::string>{"10.9.8.7", "192.168.0.3"}));
    EXPECT_EQ(Resolve(name, nullptr, HOST_AF_INET6, HOST_AI_PASSIVE), std::vector<std::string>{"fe80::1%2"});
    HostNetAddrSetLocalAddresses("");
    int32_t error = 0;
    EXPECT_TRUE(Resolve(name, nullptr, HOST_AF_INET, 0, &error).empty());
    EXPECT_EQ(error, HOST_EAI_NONAME);
    // Null goes back to the real interfaces, which also keeps the fixed list from reaching later
    // tests. The loop below passes on a machine that has no address to report.
    HostNetAddrSetLocalAddresses(nullptr);
    // The real interfaces never include loopback.
    for (const std::string& text : Resolve(name, nullptr, HOST_AF_INET, 0, &error))
        EXPECT_NE(text.rfind("127.", 0), 0u) << text;
}

} // namespace
