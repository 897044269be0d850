// Asynchronous host lookups: the reply message, the host entry in the
// caller's buffer, cancelling, the hosts table and the system resolver
// (checked against python3's getaddrinfo).
#include "Host/HostLookup.h"

#include "Host/HostSocket.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs asynchronous host lookups end to end: each test starts a lookup for a message-only window,
// pulls the reply from that window's queue and reads the host entry in place from its own buffer.
// A reply carries the task handle in wParam, an error code in the high word of lParam and a size
// in the low word. The hosts table, the resolver switch and the hold switch outlive a single test,
// so the fixture resets them each time. The environment check needs a process that has made no
// lookup yet and therefore runs in a child.
constexpr uint32_t kReply = HOST_WM_APP + 7;

// The entry is read in place as a HostHostEnt, which holds pointers, so the bytes need matching
// alignment; a misaligned buffer is refused at the call.
struct alignas(8) Buffer {
    char bytes[HOST_MAXGETHOSTSTRUCT];
};

std::string Dotted(const char* address)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// The entry's addresses as text, checking that every pointer lies in the buffer.
std::vector<std::string> Addresses(const Buffer& buffer)
{
    const HostHostEnt* e = reinterpret_cast<const HostHostEnt*>(buffer.bytes);
    const char* begin = buffer.bytes;
    const char* end = buffer.bytes + sizeof buffer.bytes;
    std::vector<std::string> out;
    // These checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value; after a mismatch the walk goes on.
    EXPECT_EQ(e->addrType, HOST_AF_INET);
    EXPECT_EQ(e->length, 4);
    // The list has no count and ends at a null pointer. Each address is four bytes, so one may end
    // exactly at the end of the buffer.
    for (char** p = e->addrList; *p != nullptr; ++p) {
        EXPECT_TRUE(*p >= begin && *p + 4 <= end);
        out.push_back(Dotted(*p));
    }
    return out;
}

class HostLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostWndClass cls {"HostLookupTestWnd", HostDefWindowProc, 0, 0};
        HostRegisterClass(&cls);   // registered by an earlier test: fine
        // A message-only window is enough: it can receive posted replies and is not shown.
        wnd = HostCreateWindow(0, "HostLookupTestWnd", "", 0, 0, 0, 0, 0, HOST_HWND_MESSAGE, nullptr);
        ASSERT_NE(wnd, nullptr);
        // With the resolver off, a name missing from the table fails without depending on the
        // machine's network or hosts file.
        HostLookupUseResolver(false);
        HostLookupClearHosts();
        HostLookupHold(false);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so a test that stopped while holding lookups
        // does not leave them held for the next one.
        HostLookupHold(false);
        HostLookupUseResolver(true);
        HostDestroyWindow(wnd);
    }

    // The next reply (real time limit); false when none came.
    bool NextReply(HostMsg* msg, uint32_t limitMs = 5000)
    {
        const uint64_t end = RealMs() + limitMs;
        for (;;) {
            // The queue is looked at before the clock, so a reply that is already waiting is taken
            // even when the limit is very short.
            if (HostPeekMessage(msg, wnd, 0, 0, HOST_PM_REMOVE)) {
                EXPECT_EQ(msg->message, kReply);
                return true;
            }
            if (RealMs() > end)
                return false;
            // Waits for input for at most 10 ms at a time, so the deadline is checked again even
            // when nothing arrives.
            HostMsgWaitForMultiple(0, nullptr, false, 10, HOST_QS_ALLINPUT, 0);
        }
    }

    // The buffer must outlive the lookup, since the entry is written there after this call has
    // returned.
    HHostAsyncTask Start(const char* name, Buffer* buffer, uint32_t size = HOST_MAXGETHOSTSTRUCT)
    {
        const HHostAsyncTask task = HostWsaAsyncGetHostByName(wnd, kReply, name, buffer->bytes, size);
        EXPECT_NE(task, 0u);
        return task;
    }

    HHostWnd wnd = nullptr;
};

} // namespace

TEST_F(HostLookupTest, ATableNameGivesAWindowsHostEntryInTheBuffer)
{
    // Registered, asked for and returned spellings differ on purpose: the table ignores case, and
    // the entry carries the name as the caller spelled it.
    ASSERT_TRUE(HostLookupSetHost("Game.Test", "192.0.2.1,192.0.2.2"));
    Buffer buffer;
    const HHostAsyncTask task = Start("game.TEST", &buffer);
    HostMsg msg;
    ASSERT_TRUE(NextReply(&msg));
    EXPECT_EQ(msg.wParam, task);
    EXPECT_EQ(HostHiWord(uintptr_t(msg.lParam)), 0);
    const uint32_t length = HostLoWord(uintptr_t(msg.lParam));
    EXPECT_GT(length, sizeof(HostHostEnt));
    EXPECT_LE(length, HOST_MAXGETHOSTSTRUCT);
    EXPECT_EQ(Addresses(buffer), (std::vector<std::string> {"192.0.2.1", "192.0.2.2"}));
    const HostHostEnt* e = reinterpret_cast<const HostHostEnt*>(buffer.bytes);
    EXPECT_STREQ(e->name, "game.TEST");
    EXPECT_EQ(e->aliases[0], nullptr);
    EXPECT_EQ(e->port, 0);
    // Everything the entry uses lies within the length the reply gives.
    EXPECT_LE(e->name + std::strlen(e->name) + 1, buffer.bytes + length);
}

TEST_F(HostLookupTest, ATablePortTravelsWithTheEntry)
{
    // The port follows the colon and comes back in the entry's own port field, leaving the address
    // list as it would be without it.
    ASSERT_TRUE(HostLookupSetHost("auth.test", "127.0.0.1:40123"));
    Buffer buffer;
    Start("auth.test", &buffer);
    HostMsg msg;
    ASSERT_TRUE(NextReply(&msg));
    ASSERT_EQ(HostHiWord(uintptr_t(msg.lParam)), 0);
    EXPECT_EQ(Addresses(buffer), (std::vector<std::string> {"127.0.0.1"}));
    EXPECT_EQ(reinterpret_cast<const HostHostEnt*>(buffer.bytes)->port, 40123);
}

TEST_F(HostLookupTest, DottedTextResolvesToItselfInEveryInetAddrForm)
{
    // With fewer than four parts the last one fills the remaining bytes, so "127.1" is 127.0.0.1.
    // A 0x prefix means hexadecimal (0x7f is 127) and a leading zero means octal (010 is 8).
    const std::pair<const char*, const char*> cases[] = {
        {"10.1.2.3", "10.1.2.3"}, {"127.1", "127.0.0.1"}, {"0x7f.0.0.1", "127.0.0.1"}, {"010.0.0.1", "8.0.0.1"}};
    for (const auto& c : cases) {
        Buffer buffer;
        Start(c.first, &buffer);
        HostMsg msg;
        ASSERT_TRUE(NextReply(&msg));
        ASSERT_EQ(HostHiWord(uintptr_t(msg.lParam)), 0) << c.first;
        EXPECT_EQ(Addresses(buffer), (std::vector<std::string> {c.second}));
    }
}

TEST_F(HostLookupTest, UnknownNamesFailWithHostNotFoundOnce)
{
    Buffer buffer;
    // The fill pattern tells an untouched buffer from a written one. Both lookups can share the
    // buffer because both are expected to fail.
    std::memset(buffer.bytes, 0xAB, sizeof buffer.bytes);
    const HHostAsyncTask task = Start("nowhere.invalid", &buffer);
    // A name of 300 characters is longer than DNS allows. It still gets a task, and the failure
    // arrives in the reply, not from the call.
    const std::string longName(300, 'a');
    const HHostAsyncTask tooLong = Start(longName.c_str(), &buffer);
    HostMsg msg;
    ASSERT_TRUE(NextReply(&msg));
    EXPECT_EQ(msg.wParam, task);
    EXPECT_EQ(HostHiWord(uintptr_t(msg.lParam)), HOST_WSAHOST_NOT_FOUND);
    ASSERT_TRUE(NextReply(&msg));
    EXPECT_EQ(msg.wParam, tooLong);
    EXPECT_EQ(HostHiWord(uintptr_t(msg.lParam)), HOST_WSAHOST_NOT_FOUND);
    EXPECT_FALSE(NextReply(&msg, 50));
    EXPECT_EQ(buffer.bytes[0], char(0xAB));   // a failure writes no entry
}

TEST_F(HostLookupTest, ABufferTooSmallGetsNoBufsAndTheSizeNeeded)
{
    ASSERT_TRUE(HostLookupSetHost("big.test", "10.0.0.1,10.0.0.2,10.0.0.3"));
    Buffer full;
    Start("big.test", &full);
    HostMsg msg;
    ASSERT_TRUE(NextReply(&msg));
    // The first lookup, into a full-sized buffer, measures the entry, so the test does not depend
    // on its layout.
    const uint32_t needed = HostLoWord(uintptr_t(msg.lParam));
    Buffer small;
    std::memset(small.bytes, 0xAB, sizeof small.bytes);
    Start("big.test", &small, needed - 1);
    ASSERT_TRUE(NextReply(&msg));
    EXPECT_EQ(HostHiWord(uintptr_t(msg.lParam)), HOST_WSAENOBUFS);
    // With this error the low word holds the size required, so a caller can retry with a buffer of
    // that size.
    EXPECT_EQ(HostLoWord(uintptr_t(msg.lParam)), needed);
    EXPECT_EQ(std::string(small.bytes, needed), std::string(needed, char(0xAB)));
    Start("big.test", &small, needed);   // exactly enough
    ASSERT_TRUE(NextReply(&msg));
    EXPECT_EQ(HostHiWord(uintptr_t(msg.lParam)), 0);
    EXPECT_EQ(Addresses(small).size(), 3u);
}

TEST_F(HostLookupTest, RepliesComeInTheOrderTheLookupsStarted)
{
    ASSERT_TRUE(HostLookupSetHost("a.test", "10.0.0.1"));
    // All eight buffers exist before the first lookup starts; growing the vector later would move
    // memory that a pending lookup still writes to.
    std::vector<Buffer> buffers(8);
    std::vector<HHostAsyncTask> tasks;
    // Even positions ask for the unknown name and odd ones for the known name, so failures and
    // successes alternate and neither kind may overtake the other.
    for (Buffer& b : buffers)
        tasks.push_back(Start(tasks.size() % 2 ? "a.test" : "nowhere.invalid", &b));
    EXPECT_EQ(std::set<HHostAsyncTask>(tasks.begin(), tasks.end()).size(), tasks.size());
    for (HHostAsyncTask task : tasks) {
        HostMsg msg;
        ASSERT_TRUE(NextReply(&msg));
        EXPECT_EQ(msg.wParam, task);
    }
}

TEST_F(HostLookupTest, ACancelledTaskPostsNothingAndWritesNothing)
{
    ASSERT_TRUE(HostLookupSetHost("a.test", "10.0.0.1"));
    // Holding the lookups back ensures that the cancel comes before the reply; otherwise the two
    // would race.
    HostLookupHold(true);
    Buffer first, second, third;
    std::memset(first.bytes, 0xAB, sizeof first.bytes);
    const HHostAsyncTask cancelled = Start("a.test", &first);
    const HHostAsyncTask kept = Start("a.test", &second);
    EXPECT_EQ(HostWsaCancelAsyncRequest(cancelled), 0);
    // A task that is already over gives HOST_WSAEALREADY, while zero or a handle that was not
    // issued gives HOST_WSAEINVAL.
    EXPECT_EQ(HostWsaCancelAsyncRequest(cancelled), HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEALREADY);
    EXPECT_EQ(HostWsaCancelAsyncRequest(0), HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEINVAL);
    EXPECT_EQ(HostWsaCancelAsyncRequest(kept + 1000), HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEINVAL);
    HostLookupHold(false);
    // Replies keep their starting order, so a reply from the cancelled task would show up before
    // this one. That proves its absence without waiting for a timeout.
    const HHostAsyncTask fence = Start("a.test", &third);
    HostMsg msg;
    ASSERT_TRUE(NextReply(&msg));
    EXPECT_EQ(msg.wParam, kept);
    ASSERT_TRUE(NextReply(&msg));
    EXPECT_EQ(msg.wParam, fence);
    // A task whose reply was delivered counts as over, just like a cancelled one.
    EXPECT_EQ(HostWsaCancelAsyncRequest(kept), HOST_SOCKET_ERROR);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEALREADY);
    EXPECT_EQ(first.bytes[0], char(0xAB));
}

TEST_F(HostLookupTest, BadArgumentsAreRefusedAtOnce)
{
    Buffer buffer;
    EXPECT_EQ(HostWsaAsyncGetHostByName(nullptr, kReply, "a", buffer.bytes, sizeof buffer.bytes), 0u);
    EXPECT_EQ(HostWsaGetLastError(), HOST_WSAEINVAL);
    EXPECT_EQ(HostWsaAsyncGetHostByName(wnd, kReply, nullptr, buffer.bytes, sizeof buffer.bytes), 0u);
    EXPECT_EQ(HostWsaAsyncGetHostByName(wnd, kReply, "a", nullptr, 0), 0u);
    EXPECT_EQ(HostWsaAsyncGetHostByName(wnd, kReply, "a", buffer.bytes + 1, 100), 0u);   // misaligned
    HostMsg msg;
    // A refused call returns 0 and reports through the last error, so no reply may follow.
    EXPECT_FALSE(NextReply(&msg, 20));
}

TEST_F(HostLookupTest, TheTableRefusesMalformedEntries)
{
    // The table is stricter than a lookup of dotted text: it wants all four parts, a port from 1
    // to 65535, and no spaces, trailing comma or trailing characters.
    const char* const bad[] = {"", "1.2.3", "1.2.3.4:0", "1.2.3.4:65536", "1.2.3.4,", "1.2.3.4:80x",
                               "1.2.3.4:", "name", "1.2.3.4 ,5.6.7.8"};
    for (const char* entry : bad)
        EXPECT_FALSE(HostLookupSetHost("x.test", entry)) << entry;
    EXPECT_FALSE(HostLookupSetHost(nullptr, "1.2.3.4"));
    EXPECT_FALSE(HostLookupSetHost("", "1.2.3.4"));
    EXPECT_FALSE(HostLookupSetHost("x.test", nullptr));
    Buffer buffer;
    // The name must still be unknown, which shows that no refused entry was stored even in part.
    Start("x.test", &buffer);
    HostMsg msg;
    ASSERT_TRUE(NextReply(&msg));
    EXPECT_EQ(HostHiWord(uintptr_t(msg.lParam)), HOST_WSAHOST_NOT_FOUND);
    // "none" marks a name that does not exist, whatever the resolver says.
    HostLookupUseResolver(true);
    ASSERT_TRUE(HostLookupSetHost("localhost", "none"));
    Start("localhost", &buffer);
    ASSERT_TRUE(NextReply(&msg));
    EXPECT_EQ(HostHiWord(uintptr_t(msg.lParam)), HOST_WSAHOST_NOT_FOUND);
}

// The system resolver, on a name it answers from /etc/hosts without DNS.
TEST_F(HostLookupTest, TheSystemResolverAgreesWithPython)
{
    // The script drops repeated addresses but keeps their order, because the comparison below is
    // order-sensitive. When resolving fails it prints an empty line, which leaves the expected
    // list empty and skips the test.
    const std::string oracle = KvRunPython(
        "import socket\n"
        "seen = []\n"
        "try:\n"
        "    for info in socket.getaddrinfo('localhost', None, socket.AF_INET, socket.SOCK_STREAM):\n"
        "        if info[4][0] not in seen: seen.append(info[4][0])\n"
        "except OSError:\n"
        "    pass\n"
        "print(' '.join(seen))\n");
    std::istringstream words(oracle);
    std::vector<std::string> expected;
    for (std::string w; words >> w;)
        expected.push_back(w);
    if (expected.empty())
        GTEST_SKIP() << "this machine does not resolve localhost";
    HostLookupUseResolver(true);
    Buffer buffer;
    Start("localhost", &buffer);
    HostMsg msg;
    ASSERT_TRUE(NextReply(&msg, 10000));
    ASSERT_EQ(HostHiWord(uintptr_t(msg.lParam)), 0);
    EXPECT_EQ(Addresses(buffer), expected);
}

// The child of the KV_HOSTS test: 0 when the variable's entries resolve.
int LookupFromEnvironment()
{
    // The first item has no equals sign and must be passed over without losing the two after it.
    // It has to be set before the first lookup, when the variable is read.
    setenv("KV_HOSTS", "bad entry;one.test=10.9.8.7:5000;two.test=10.0.0.1,10.0.0.2", 1);
    HostLookupUseResolver(false);
    HostWndClass cls {"HostLookupEnvWnd", HostDefWindowProc, 0, 0};
    HostRegisterClass(&cls);
    HHostWnd wnd = HostCreateWindow(0, "HostLookupEnvWnd", "", 0, 0, 0, 0, 0, HOST_HWND_MESSAGE, nullptr);
    Buffer one, two;
    HostWsaAsyncGetHostByName(wnd, kReply, "ONE.test", one.bytes, sizeof one.bytes);
    HostWsaAsyncGetHostByName(wnd, kReply, "two.test", two.bytes, sizeof two.bytes);
    HostMsg msg;
    int ok = 0;
    // HostGetMessage waits without a time limit; a result of zero or less ends the loop early and
    // leaves ok below 2.
    for (int i = 0; i < 2 && HostGetMessage(&msg, wnd, 0, 0) > 0; ++i)
        ok += HostHiWord(uintptr_t(msg.lParam)) == 0;
    // Separate exit codes tell a failed lookup (2) from an entry with wrong contents (3).
    if (ok != 2)
        return 2;
    const HostHostEnt* e1 = reinterpret_cast<const HostHostEnt*>(one.bytes);
    const HostHostEnt* e2 = reinterpret_cast<const HostHostEnt*>(two.bytes);
    const bool right = e1->port == 5000 && Dotted(e1->addrList[0]) == "10.9.8.7" && e2->port == 0 &&
                       e2->addrList[2] == nullptr && Dotted(e2->addrList[1]) == "10.0.0.2";
    return right ? 0 : 3;
}

// KV_HOSTS is read at the first lookup of the process, so the check runs in
// a fresh child process.
TEST(HostLookupEnvironment, KvHostsFillsTheTable)
{
    // The threadsafe style starts the test program afresh for the child. A plain fork would
    // inherit a table already set up by earlier lookups.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit hands the result straight to the parent without running static destructors or exit
    // handlers, which could disturb the code.
    EXPECT_EXIT(std::_Exit(LookupFromEnvironment()), ::testing::ExitedWithCode(0), "");
}
