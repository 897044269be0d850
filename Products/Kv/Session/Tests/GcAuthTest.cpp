// The authentication session: against the Python test server over loopback
// (what the client puts on the wire, the proofs it computes), and with a
// socketless connection keyed by the test (message handling, the
// message-of-the-day file, the archive records, losing a session).

#include "Products/Kv/Session/GcAuth.h"

#include "Base/compress/CmpApi.h"
#include "Base/platform/ExeSocket.h"
#include "Base/platform/ExeTime.h"
#include "Base/platform/OsSystemInfo.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"
#include "Base/platform/Tests/ExeSocketQueue.h"
#include "Host/Tests/HostPyServer.h"
#include "Net/Msg/MsgConn.h"
#include "Products/Kv/Session/Acct.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcSrv.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Param.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---- Recording environment --------------------------------------------------------------

struct Posted {
    // The notification number as the session passed it; data holds a private copy of the bytes
    // that came with it, so tests can inspect them after the call has returned.
    uint32_t code;
    Bytes data;
};

// What the session asked of its environment. Posts and delays accumulate in call order, while
// timer and timerData keep the latest request, so a test can fire that timer by hand.
struct Recorder {
    std::vector<Posted> posts;
    std::vector<float> timerDelays;
    EvtHandler timer = nullptr;
    uint32_t timerData = 0;
    uint32_t kills = 0;
};

// The environment callbacks are plain functions with no context argument, so they find the running
// test's recorder here. They dereference it without a check, so it must be set for as long as they
// are installed.
Recorder* g_recorder = nullptr;

void RecPost(uint32_t code, const void* data, uint32_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    g_recorder->posts.push_back(Posted {code, Bytes(p, p + size)});
}
// Nothing is scheduled: time does not pass in these tests, and a callback runs when a test calls
// rec.timer itself.
void RecSetTimer(EvtHandler callback, uint32_t data, float delay)
{
    g_recorder->timer = callback;
    g_recorder->timerData = data;
    g_recorder->timerDelays.push_back(delay);
}
// Counts the calls and ignores which timer was meant, so kills shows that a timer was removed but
// not which one.
void RecKillTimer(EvtHandler, uint32_t) { ++g_recorder->kills; }

// Every test gets a fresh session state, a recording environment and an
// archive of its own as the default archive.
class GcAuthTest : public ::testing::Test {
protected:
    // The session state is global to the process, so it is reset before each test. The recorder is
    // in place before the environment that writes to it.
    void SetUp() override
    {
        GcAuthReset();
        ParamReset();
        g_recorder = &rec;
        const GcAuthEnv env = {RecPost, RecSetTimer, RecKillTimer};
        GcAuthSetEnv(&env);
        std::random_device random;
        // The random suffix keeps test processes that run at the same time out of each other's
        // archives.
        dir = fs::temp_directory_path() / ("kv-gcauth-" + std::to_string(random()));
        fs::create_directories(dir);
        OpenArchive();
    }
    // Reverses SetUp: the session is shut down while the archive and the recorder still exist,
    // because that work may still post, kill timers or touch files. The directory goes last, after
    // the archive that lies in it is closed.
    void TearDown() override
    {
        GcAuthUnregister();
        GcAuthReset();
        CloseArchive();
        g_recorder = nullptr;
        // With an error code remove_all reports a failure instead of throwing, so a leftover
        // directory does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    void OpenArchive()
    {
        archive = ArchiveOpen((dir / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        // A fatal assertion leaves just this helper, not the test that called it; after a failure
        // archive stays null and the default archive is not changed.
        ASSERT_NE(archive, nullptr);
        ArchiveSetDefault(archive);
    }
    void CloseArchive()
    {
        // The default is cleared before the handle closes, so it does not refer to a closed
        // archive in between. The null check covers an archive that failed to open, and a second
        // call.
        ArchiveSetDefault(nullptr);
        if (archive != nullptr)
            HandleClose(archive);
        archive = nullptr;
    }

    // The content of (id, stream) in the archive, or nothing.
    bool ReadFile(uint32_t id, uint32_t stream, Bytes* out)
    {
        // Stream 0 is opened by its id alone; a numbered stream, such as 1 or 2 of the record
        // file, needs the call that takes a stream.
        const HFile file = stream == 0 ? FileOpenId(id, FILE_OPEN_READ, nullptr)
                                       : FileOpenInArchive(nullptr, id, stream, FILE_OPEN_READ, nullptr);
        if (file == nullptr)
            return false;
        uint32_t size = 0;
        const void* content = FileLoad(file, &size);
        // Success is judged by the pointer and not by the size. When the load fails, out keeps its
        // old content, so callers must check the result before they use it.
        const bool ok = content != nullptr;
        if (ok) {
            const auto* p = static_cast<const uint8_t*>(content);
            out->assign(p, p + size);
            // The loaded block belongs to the file, so it is copied out first and given back
            // before the handle closes.
            FileUnload(file, content);
        }
        HandleClose(file);
        return ok;
    }
    void WriteFile(uint32_t id, uint32_t stream, const Bytes& data)
    {
        const HFile file = stream == 0 ? FileOpenId(id, FILE_OPEN_WRITE, nullptr)
                                       : FileOpenInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        // Like any fatal assertion in a helper it ends WriteFile alone; the calling test goes on
        // and would then fail at what it expected to find stored.
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
    }

    // Reduces the posts to their codes in posting order, so one comparison checks number, order
    // and kind of the notifications.
    std::vector<uint32_t> PostedCodes() const
    {
        std::vector<uint32_t> codes;
        for (const Posted& p : rec.posts)
            codes.push_back(p.code);
        return codes;
    }

    Recorder rec;
    fs::path dir;
    // Null whenever no archive is open, as between CloseArchive and OpenArchive in the machine
    // identifier test.
    HArchive archive = nullptr;
};

NetAddr Loopback(uint16_t port)
{
    NetAddr address {};
    address.family = ADDR_FAMILY_INET;
    // The port is stored in network byte order by swapping its two bytes: 6112 is 0x17E0 and
    // becomes 0xE017, the value FakeServer writes directly.
    address.port = uint16_t((port >> 8) | (port << 8));
    address.address = 0x0100007Fu;
    return address;
}

// Appends the low bytes of value, least significant first, and drops the rest: 0xBEEF with 2 bytes
// gives EF BE. bytes must not exceed 4, since a shift by 32 or more is undefined for this type.
void PutLe(Bytes& out, uint32_t value, uint32_t bytes)
{
    for (uint32_t k = 0; k < bytes; ++k)
        out.push_back(uint8_t(value >> (8 * k)));
}

// A string on the wire is a 16-bit count of UTF-16 units followed by the units, without a
// terminator. "Ann" becomes 03 00 41 00 6E 00 6E 00.
void PutText(Bytes& out, const std::u16string& text)
{
    PutLe(out, uint32_t(text.size()), 2);
    for (char16_t unit : text)
        PutLe(out, unit, 2);
}

// ---- A session without a socket, keyed by the test ------------------------------------------

// Opens a session through the socket callback with a connected record and
// keys its connection with a reply the test makes; Deliver enciphers plain
// server bytes and hands them in as data.
class FakeServer {
public:
    // Plays both the socket layer and the server's half of the key agreement. Tests that open a
    // second session at once, or check the stored address, pass their own values; the rest use the
    // defaults.
    explicit FakeServer(uint32_t attemptId = 7, uint32_t address = 0x0A000001u)
    {
        GcConnectedRecord record {};
        record.address.family = ADDR_FAMILY_INET;
        record.address.port = 0xE017;
        record.address.address = address;
        record.kind = GC_KIND_AUTH;
        record.attemptId = attemptId;
        for (uint32_t k = 0; k < GC_CONN_RANDOM_BYTES; ++k)
            record.random[k] = uint8_t(k * 3 + 1);
        // The callback returns 1 and puts the new session in slot, or returns 0 to refuse the
        // socket, in which case slot stays null.
        opened = GcAuthOnSocket(GC_SOCKET_CONNECTED, nullptr, sizeof record, &record, &slot);
        // After a refusal there is no session or cipher, so such an object is good for checking
        // opened and slot but not for Deliver or Hello.
        if (!opened)
            return;
        session = static_cast<GcAuthSession*>(slot);
        // A fixed pattern, 0x51, 0x5C, 0x67 and so on, taken modulo 256, so that the enciphered
        // bytes depend on no random source of the test.
        uint8_t material[MSG_SECRET_BYTES];
        for (uint32_t k = 0; k < MSG_SECRET_BYTES; ++k)
            material[k] = uint8_t(0x51 + 11 * k);
        // The reply starts with a type byte of 1 and its own total length, which counts these two
        // bytes as well.
        uint8_t reply[2 + MSG_SECRET_BYTES] = {1, 2 + MSG_SECRET_BYTES};
        // The key material travels XORed with the secret both sides share. The client XORs with
        // the same secret again and is left with material, since x ^ s ^ s is x. The test can read
        // the secret straight from the connection because it runs in the same process.
        for (uint32_t k = 0; k < MSG_SECRET_BYTES; ++k)
            reply[2 + k] = material[k] ^ session->conn->secret[k];
        keyed = GcAuthOnSocket(GC_SOCKET_DATA, nullptr, sizeof reply, reply, &slot) == 1;
        // Initialised with the plain material, so this cipher and the session's receiving cipher
        // start at the same keystream position.
        MsgRc4Init(&cipher, material, sizeof material);
    }
    // RC4 is a stream cipher and each call advances the keystream, so everything enciphered here
    // must also reach the session, in the same order; one skipped buffer would garble all later
    // ones. The result is the callback's: 1 while the connection may go on, 0 when it is to end.
    uint32_t Deliver(const Bytes& plain)
    {
        Bytes out(plain.size());
        MsgRc4Crypt(&cipher, out.data(), plain.data(), uint32_t(plain.size()));
        return GcAuthOnSocket(GC_SOCKET_DATA, nullptr, uint32_t(out.size()), out.data(), &slot);
    }
    // Builds message 1 as a 16-bit code and four 32-bit values, 18 bytes in all. The session
    // becomes current through this message, so most tests send it before anything else.
    void Hello(uint32_t challenge, uint32_t group = 0, uint32_t extended = 0, uint32_t library = 0)
    {
        Bytes m;
        PutLe(m, 1, 2);
        for (uint32_t v : {challenge, group, extended, library})
            PutLe(m, v, 4);
        EXPECT_EQ(Deliver(m), 1u);
    }
    // Closes and destroys the session, as the server records do.
    void Close()
    {
        // Close comes before destroy, the order in which a real socket reports its end. A refused
        // session has a null slot and gets neither. The destructor calls this again after an
        // explicit Close, so the second call relies on slot being null by then.
        if (slot != nullptr) {
            GcAuthOnSocket(GC_SOCKET_CLOSED, nullptr, 0, nullptr, &slot);
            GcAuthOnSocket(GC_SOCKET_DESTROY, nullptr, 0, nullptr, &slot);
        }
    }
    // A FakeServer local to a test ends its session here, before the fixture's TearDown
    // unregisters and resets the session code.
    ~FakeServer() { Close(); }

    void* slot = nullptr;
    // The same object as slot, typed for the tests. It is owned by the session code and must not
    // be used once Close has run.
    GcAuthSession* session = nullptr;
    uint32_t opened = 0;
    bool keyed = false;
    // Holds the keystream position between calls of Deliver.
    MsgRc4State cipher {};
};

// A message-of-the-day piece (message 0x17) with the given bytes.
Bytes MotdPiece(const Bytes& bytes)
{
    // The length field has 16 bits, so a piece can carry at most 65535 bytes. A piece with length
    // 0 marks the end of the transfer.
    Bytes m;
    PutLe(m, 0x17, 2);
    PutLe(m, uint32_t(bytes.size()), 2);
    m.insert(m.end(), bytes.begin(), bytes.end());
    return m;
}

// The transfer payload of a text: stated size, CRC-32, compressed bytes.
Bytes MotdPayload(const std::string& text)
{
    // Leaves room for the 8 header bytes and for as many compressed bytes as the text has; the
    // surplus is cut off at the end, once the compressed length is known.
    Bytes out(text.size() + 8);
    uint32_t length = 0;
    // An empty text skips the compressor and yields the bare 8-byte header with a stated size of
    // 0, which is the payload that deletes the stored file.
    if (!text.empty())
        CmpCompress(out.data() + 8, &length, text.data(), uint32_t(text.size()), nullptr, 0, 0);
    const uint32_t size = uint32_t(text.size());
    // The checksum covers the text before compression, so it can be checked only after the
    // receiver has expanded the data. It is also the value the client later reports for its stored
    // file.
    const uint32_t crc = CrcCompute(0, text.data(), size);
    std::memcpy(out.data(), &size, 4);
    std::memcpy(out.data() + 4, &crc, 4);
    out.resize(8 + length);
    return out;
}

// Splits the payload into pieces of at most 4096 bytes: one of 9000 bytes would go out as 4096,
// 4096 and 808. An empty payload sends no data piece at all, just the end mark.
void SendMotd(FakeServer& server, const Bytes& payload)
{
    for (size_t k = 0; k < payload.size(); k += 4096) {
        const size_t n = std::min<size_t>(4096, payload.size() - k);
        EXPECT_EQ(server.Deliver(MotdPiece(Bytes(payload.begin() + long(k), payload.begin() + long(k + n)))), 1u);
    }
    // The empty piece makes the session judge what it has collected. The result is 1 even for a
    // payload it discards, so bad message data does not cost the connection.
    EXPECT_EQ(server.Deliver(MotdPiece({})), 1u);
}

bool LogHas(LogReader* reader, const std::u16string& line)
{
    // The loop reads on after a match so that the reader is drained; a later search with the same
    // reader sees just the lines written since.
    bool found = false;
    while (const char16_t* text = LogReaderNext(reader, nullptr))
        found = found || std::u16string(text).find(line) != std::u16string::npos;
    return found;
}

// ---- Sessions and their life ------------------------------------------------------------------

TEST_F(GcAuthTest, FirstHelloMakesTheSessionCurrentAndRefusesOthers)
{
    GcAuthRegister();
    FakeServer first(7);
    ASSERT_TRUE(first.opened && first.keyed);
    // Starts at a value no session here uses, so the 0 expected below proves that the call wrote
    // to it.
    uint32_t id = 99;
    // Being keyed is not enough: until the server's hello arrives the status is -1 and no attempt
    // id is reported.
    EXPECT_EQ(GcAuthStatus(&id), -1);   // hello pending
    EXPECT_EQ(id, 0u);
    first.Hello(0x1234, 5);
    EXPECT_EQ(GcAuthCurrent(), first.session);
    EXPECT_EQ(GcAuthStatus(&id), 0);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(first.session->challenge, 0x1234u);
    ASSERT_EQ(rec.posts.size(), 1u);
    EXPECT_EQ(rec.posts[0].code, uint32_t(GC_NOTIFY_AUTH_HELLO));
    // The notification carries the group from the hello, 5, as a 32-bit little-endian value.
    EXPECT_EQ(rec.posts[0].data, (Bytes {5, 0, 0, 0}));
    // The keep-alive runs every 120 s with the session id as timer data.
    ASSERT_EQ(rec.timerDelays, std::vector<float> {120.0f});
    EXPECT_EQ(rec.timerData, 7u);

    // While a session is current a new socket is refused.
    FakeServer second(8);
    EXPECT_EQ(second.opened, 0u);
    EXPECT_EQ(second.slot, nullptr);

    // The keep-alive timer sends again and sets itself again.
    const uint32_t data[2] = {rec.timerData, 0};
    // Fires the recorded callback by hand, in the form of an event handler: no event, and data
    // whose first word is the timer data given when the timer was set.
    rec.timer(nullptr, data);
    EXPECT_EQ(rec.timerDelays.size(), 2u);

    // Losing the current session removes its timer and frees the slot for others.
    first.Close();
    // Without this a lost session would keep the single current place, and the third connection
    // below would be refused like the second.
    EXPECT_EQ(GcAuthCurrent(), nullptr);
    // A lower bound, because the number of kill calls is not part of what is promised.
    EXPECT_GE(rec.kills, 1u);
    FakeServer third(9);
    EXPECT_EQ(third.opened, 1u);
}

TEST_F(GcAuthTest, HelloTakesTheLibraryRequestUnlessASwitchWasGiven)
{
    GcAuthRegister();
    {
        // The inner scope ends this session before the next one opens; otherwise the second socket
        // would be refused.
        FakeServer server;
        server.Hello(1, 0, 1, 1);
        EXPECT_EQ(ParamGetFlag(PARAM_NEWAUTH), 1u);
        EXPECT_EQ(GcAuthExtendedLogin(), 1u);
    }
    // Clears the flag the first half has set, so that the 0 expected below comes from the
    // old-authentication switch and not from a leftover.
    ParamReset();
    ParamSetFlag(PARAM_OLDAUTH, 1);
    FakeServer server(8);
    // The library request is the same as before, but the switch given beforehand wins. Extended is
    // 0 here, so the extended login is off as well.
    server.Hello(1, 0, 0, 1);
    EXPECT_EQ(ParamGetFlag(PARAM_NEWAUTH), 0u);
    EXPECT_EQ(GcAuthExtendedLogin(), 0u);
}

TEST_F(GcAuthTest, LosingALoggedInSessionLogsAndPostsTheLoginState)
{
    GcAuthRegister();
    // Opened before the loss so that the line it causes is still ahead of the reader.
    LogReader* reader = LogReaderOpen(0);
    FakeServer server;
    server.Hello(3);
    Bytes login;
    // A login data message with every value zero: three 32-bit words, the four fixed-size blocks
    // (8, 8, 16 and 16 bytes), then the flags, the count and the closing fields, 73 bytes with the
    // code.
    PutLe(login, 0x11, 2);
    for (int k = 0; k < 3; ++k)
        PutLe(login, 0, 4);
    login.insert(login.end(), 8 + 8 + 16 + 16, 0);
    PutLe(login, 0, 4);   // account flags
    PutLe(login, 0, 2);   // no feature entries
    PutLe(login, 0, 1);
    PutLe(login, 0, 4);
    EXPECT_EQ(server.Deliver(login), 1u);
    EXPECT_EQ(GcAuthIsLoggedIn(), 1u);
    // Handling the login data sends the system and client information at once, and each sets its
    // flag so that it is not sent again.
    EXPECT_EQ(server.session->flags & (GC_AUTH_SYSINFO_SENT | GC_AUTH_CLIENT_INFO_SENT),
              uint32_t(GC_AUTH_SYSINFO_SENT | GC_AUTH_CLIENT_INFO_SENT));
    // Drops what the hello and the login have posted, so the list below holds just what the loss
    // causes.
    rec.posts.clear();
    // Only the close is sent here, to look at the state between close and destroy. The destructor
    // of server then sends a close again, followed by the destroy.
    GcAuthOnSocket(GC_SOCKET_CLOSED, nullptr, 0, nullptr, &server.slot);
    EXPECT_EQ(GcAuthIsLoggedIn(), 0u);
    EXPECT_TRUE(LogHas(reader, u"Login server connection lost"));
    ASSERT_EQ(PostedCodes(), std::vector<uint32_t> {GC_NOTIFY_LOGIN_STATE});
    // The posted login state is a 32-bit 0, meaning no longer logged in.
    EXPECT_EQ(rec.posts[0].data, (Bytes {0, 0, 0, 0}));
    LogReaderClose(reader);
}

TEST_F(GcAuthTest, BadServerBytesEndTheConnectionWithoutAnAssertion)
{
    GcAuthRegister();
    FakeServer server;
    server.Hello(3);
    Bytes unknown;
    PutLe(unknown, 0x7F, 2);   // no such message
    // The result 0 tells the socket's owner to end the connection. The session has already stopped
    // being current, though no close has been reported yet.
    EXPECT_EQ(server.Deliver(unknown), 0u);
    EXPECT_EQ(GcAuthCurrent(), nullptr);
}

TEST_F(GcAuthTest, ServerNoticesBecomeNotifications)
{
    GcAuthRegister();
    FakeServer server;
    server.Hello(3);
    rec.posts.clear();
    // The three messages are built first and delivered one after the other, each as one buffer.
    // The checks below compare the wire layout with the fixed-size records the session posts.
    Bytes notice;
    PutLe(notice, 0xb, 2);
    PutLe(notice, 42, 4);
    PutText(notice, u"Ann");
    PutText(notice, u"Bob");
    Bytes text;
    PutLe(text, 0xc, 2);
    PutLe(text, 9, 4);
    PutText(text, u"Cy");
    PutText(text, u"hello there");
    Bytes online;
    PutLe(online, 0x20, 2);
    PutLe(online, 0x01020304, 4);
    PutLe(online, 0xBEEF, 2);
    PutLe(online, 0x11, 1);
    PutLe(online, 0x22, 1);
    PutText(online, u"Dee");
    EXPECT_EQ(server.Deliver(notice), 1u);
    EXPECT_EQ(server.Deliver(text), 1u);
    EXPECT_EQ(server.Deliver(online), 1u);
    ASSERT_EQ(PostedCodes(), (std::vector<uint32_t> {GC_NOTIFY_SERVER_NOTICE, GC_NOTIFY_SERVER_TEXT,
                                                     GC_NOTIFY_FRIEND_ONLINE}));
    // Two names of 20 UTF-16 units, 40 bytes each, and the 32-bit number make 84. The number comes
    // first on the wire but last in the record, at offset 80.
    ASSERT_EQ(rec.posts[0].data.size(), 84u);
    // Building a string from the pointer stops at a zero unit, so this also checks that the name
    // is terminated inside its field.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rec.posts[0].data.data())), u"Ann");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rec.posts[0].data.data() + 40)), u"Bob");
    EXPECT_EQ(rec.posts[0].data[80], 42);
    // {number, name (20), text}: the text's bytes plus 46.
    EXPECT_EQ(rec.posts[1].data.size(), 2 * 11 + 46u);
    // The text starts at 44, behind the 4-byte number and the 40-byte name. With 11 units and a
    // terminator of 2 bytes the record has 44 + 22 + 2 = 68 bytes.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rec.posts[1].data.data() + 44)), u"hello there");
    // {name (20), number, first 8-bit, second 8-bit, 16-bit}, each widened.
    ASSERT_EQ(rec.posts[2].data.size(), 56u);
    uint32_t words[4];
    std::memcpy(words, rec.posts[2].data.data() + 40, 16);
    EXPECT_EQ(words[0], 0x01020304u);
    EXPECT_EQ(words[1], 0x11u);
    EXPECT_EQ(words[2], 0x22u);
    // On the wire the 16-bit value comes before the two bytes; in the record it is the last word,
    // which these four checks pin down.
    EXPECT_EQ(words[3], 0xBEEFu);
}

// ---- Message of the day -------------------------------------------------------------------------

TEST_F(GcAuthTest, MessageOfTheDayTransfers)
{
    // The old and new texts differ in length and checksum, so the file's content and the reported
    // CRC each tell which of them is in force.
    const std::string oldText = "[motd]\r\ntext=old\r\n";
    const std::string newText = "[motd]\r\ntext=" + std::string(6000, 'n') + "\r\n";
    struct Case {
        const char* name;
        Bytes payload;
        bool expectFile;      // file 10 exists afterwards
        std::string content;  // its content when it does
        // True when the payload is accepted: its stated CRC becomes the session's and no line is
        // logged. "empty deletes" needs this apart from expectFile, because there the transfer is
        // taken although no file remains.
        bool crcTaken;
    };
    // Each bad payload starts as a good one and has one part spoiled, so that a single defect is
    // responsible for the refusal. Here the size field at offset 0 is one above the limit.
    Bytes tooBig = MotdPayload(newText);
    const uint32_t bigSize = GC_AUTH_MOTD_MAX + 1;
    std::memcpy(tooBig.data(), &bigSize, 4);
    Bytes badCrc = MotdPayload(newText);
    // Flips one bit of the stated CRC at offset 4, so the data still expands correctly and the
    // checksum comparison alone fails.
    badCrc[4] ^= 1;
    Bytes longer = MotdPayload(newText);   // compressed part longer than the stated size
    const uint32_t small = 16;
    std::memcpy(longer.data(), &small, 4);
    Bytes corrupt = MotdPayload(newText);
    // Leaves the 8 header bytes valid and overwrites the compressed part, so the failure can show
    // up only while expanding or checking the result.
    for (size_t k = 8; k < corrupt.size(); ++k)
        corrupt[k] = uint8_t(k * 37);
    // Any refused payload must leave the old file and the old CRC untouched. Seven bytes cannot
    // hold the 8-byte header, and the last case exceeds the bound on collected pieces rather than
    // the size stated in a header.
    const std::vector<Case> cases = {
        {"good", MotdPayload(newText), true, newText, true},
        {"empty deletes", MotdPayload(""), false, "", true},
        {"size 32769", tooBig, true, oldText, false},
        {"bad crc", badCrc, true, oldText, false},
        {"longer than stated", longer, true, oldText, false},
        {"corrupt", corrupt, true, oldText, false},
        {"header only 7 bytes", Bytes(7, 0), true, oldText, false},
        {"over the bound", Bytes(GC_AUTH_MOTD_PIECES_MAX + 100, 0), true, oldText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old file is rewritten for each case, because the cases before may have replaced or
        // deleted it, and before GcAuthRegister, which opens it.
        WriteFile(GC_AUTH_MOTD_FILE, 0, Bytes(oldText.begin(), oldText.end()));
        GcAuthReset();
        const GcAuthEnv env = {RecPost, RecSetTimer, RecKillTimer};
        GcAuthSetEnv(&env);
        GcAuthRegister();
        FakeServer server;
        server.Hello(3);
        const uint32_t oldCrc = CrcCompute(0, oldText.data(), uint32_t(oldText.size()));
        EXPECT_EQ(GcAuthMotdCrc(), oldCrc);   // computed at the hello
        rec.posts.clear();
        LogReader* reader = LogReaderOpen(0);
        SendMotd(server, c.payload);
        // Discarded data leaves a log line; a taken file none.
        EXPECT_EQ(LogHas(reader, u"Message of the day"), !c.crcTaken);
        LogReaderClose(reader);
        // Exactly one notification follows the end of a transfer, whether the data was taken or
        // discarded, so a listener is not left waiting.
        EXPECT_EQ(PostedCodes(), std::vector<uint32_t> {GC_NOTIFY_MOTD});
        Bytes content;
        EXPECT_EQ(ReadFile(GC_AUTH_MOTD_FILE, 0, &content), c.expectFile);
        if (c.expectFile) {
            EXPECT_EQ(std::string(content.begin(), content.end()), c.content);
        }
        // Reads the CRC from offset 4 of the payload. For the 7-byte payload it stays 0 and is not
        // used, because that case expects the old value.
        uint32_t stated = 0;
        if (c.payload.size() >= 8)
            std::memcpy(&stated, c.payload.data() + 4, 4);
        EXPECT_EQ(GcAuthMotdCrc(), c.crcTaken ? stated : oldCrc);
        // The collected pieces are released on success and on every kind of refusal; otherwise the
        // next transfer would be appended to stale data.
        EXPECT_EQ(server.session->pieces, nullptr);
        server.Close();
        GcAuthUnregister();
    }
}

TEST_F(GcAuthTest, RandomMessageOfTheDayDataNeverAsserts)
{
    GcAuthRegister();
    FakeServer server;
    server.Hello(3);
    // A fixed seed makes a failure repeatable: the same round damages the same bytes again.
    std::mt19937 random(15);
    const Bytes good = MotdPayload("[motd]\r\n" + std::string(3000, 'x'));
    for (int round = 0; round < 200; ++round) {
        Bytes data = good;
        // Odd rounds also cut the payload. The + 1 lets the length range from 0 up to the full
        // size, so both an empty and an uncut payload can occur.
        if (round % 2)
            data.resize(random() % (good.size() + 1));
        // Changes up to four bytes. The XOR value lies between 1 and 255, so each step alters its
        // byte; empty data is skipped because the modulo would divide by zero.
        for (int k = 0; k < 4; ++k)
            data.empty() ? void() : void(data[random() % data.size()] ^= uint8_t(1 + random() % 255));
        // Each round ends with the empty piece, so the next one starts a new transfer. The single
        // requirement per delivery is a result of 1, whatever the data has become.
        SendMotd(server, data);
    }
    EXPECT_EQ(server.session->pieces, nullptr);
}

// ---- Archive records ----------------------------------------------------------------------------

TEST_F(GcAuthTest, MachineIdentifierRecord)
{
    char16_t name[32] {};
    OsGetComputerName(32, name);
    // Computed the way the record's own hash is compared, so a case can store the hash of this
    // computer or, with hash + 1, that of another one.
    const uint32_t hash = StrHashIW(name);
    struct Case {
        const char* name;
        bool stored;
        uint32_t generation;
        uint32_t storedHash;
        bool kept;
        uint32_t newGeneration;
    };
    // The rule behind the table: a record with this computer's hash is kept. With a different hash
    // and a generation below 3 a new identifier is made, the generation rises by one and the hash
    // is replaced, so 2 becomes 3. From generation 3 on the record is kept unchanged, foreign hash
    // included. Without a record the first generation is 1.
    const std::vector<Case> cases = {
        {"none", false, 0, 0, false, 1},
        {"matching", true, 0, hash, true, 0},
        {"moved gen 0", true, 0, hash + 1, false, 1},
        {"moved gen 2", true, 2, hash + 1, false, 3},
        {"moved gen 3", true, 3, hash + 1, true, 3},
        {"moved gen 7", true, 7, hash ^ 0xFF, true, 7},
    };
    const Bytes id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset drops the identifier remembered from the case before, and the new archive
        // drops its record. The archive is closed before its file is removed.
        GcAuthReset();
        CloseArchive();
        fs::remove(dir / "Kv.dat");
        OpenArchive();
        if (c.stored) {
            // The record is 24 bytes in stream 1: the 16-byte identifier, the generation at offset
            // 16 and the name hash at offset 20.
            Bytes record = id;
            PutLe(record, c.generation, 4);
            PutLe(record, c.storedHash, 4);
            WriteFile(GC_AUTH_RECORD_FILE, 1, record);
        }
        const uint8_t* got = GcAuthMachineId();
        const Bytes machine(got, got + 16);
        // A second call returns the same pointer, so the identifier is held in memory and not made
        // anew; the copy above keeps its value for the checks below.
        EXPECT_EQ(GcAuthMachineId(), got);
        EXPECT_EQ(machine == id, c.kept);
        Bytes record;
        // The record must exist in every case, also in "none", so a newly made identifier is
        // stored at once.
        ASSERT_TRUE(ReadFile(GC_AUTH_RECORD_FILE, 1, &record));
        ASSERT_EQ(record.size(), 24u);
        EXPECT_EQ(Bytes(record.begin(), record.begin() + 16), machine);
        uint32_t generation = 0;
        uint32_t storedHash = 0;
        std::memcpy(&generation, record.data() + 16, 4);
        std::memcpy(&storedHash, record.data() + 20, 4);
        EXPECT_EQ(generation, c.newGeneration);
        // A kept record keeps its stored hash even when that belongs to another computer; a new
        // one gets the hash of this computer.
        EXPECT_EQ(storedHash, c.kept ? c.storedHash : hash);
    }
}

TEST_F(GcAuthTest, LastGoodAddressRecord)
{
    struct Case {
        // Seconds between the stored time and now. The limit is 43200, which is 12 hours: a record
        // of exactly that age is already refused, and 43140 stays a minute below it.
        uint32_t age;
        bool used;
    };
    NetAddr stored = Loopback(6112);
    // The clock may tick between writing the record and reading it, so the
    // youngest refused age is exact and the oldest kept one has a margin.
    for (const Case& c : {Case {0, true}, Case {43140, true}, Case {43200, false}, Case {100000, false}}) {
        SCOPED_TRACE(c.age);
        GcAuthReset();
        // The record in stream 2 is the 24 bytes of the address followed by the 32-bit time, 28
        // bytes together.
        Bytes record(reinterpret_cast<const uint8_t*>(&stored), reinterpret_cast<const uint8_t*>(&stored) + 24);
        PutLe(record, TimeGetSeconds() - c.age, 4);
        WriteFile(GC_AUTH_RECORD_FILE, 2, record);
        NetAddr got {};
        GcAuthLastGoodAddress(&got);
        const NetAddr zero {};
        // A record that is too old yields an all-zero address, not the stale one. Comparing whole
        // structures covers family and port too.
        EXPECT_EQ(std::memcmp(&got, c.used ? &stored : &zero, sizeof got), 0);
    }

    // Opening a session stores its server address with the time; a final
    // connection failure stores a zero address.
    GcAuthReset();
    GcAuthRegister();
    {
        // An address different from the one in the loop above, so the record found below must come
        // from opening this session.
        FakeServer server(7, 0x0B0B0B0Bu);
        Bytes record;
        ASSERT_TRUE(ReadFile(GC_AUTH_RECORD_FILE, 2, &record));
        ASSERT_EQ(record.size(), 28u);
        NetAddr address;
        std::memcpy(&address, record.data(), 24);
        EXPECT_EQ(address.address, 0x0B0B0B0Bu);
        uint32_t seconds = 0;
        std::memcpy(&seconds, record.data() + 24, 4);
        // The subtraction is unsigned, so a stored time in the future would wrap to a huge value
        // and fail as well.
        EXPECT_LE(TimeGetSeconds() - seconds, 2u);
    }
    const uint32_t kind = GC_KIND_AUTH;
    void* slot = nullptr;
    // A failed connection has no session and an empty slot; its data is just the 32-bit kind,
    // which says whose attempt it was.
    GcAuthOnSocket(GC_SOCKET_FAILED, nullptr, 4, &kind, &slot);
    Bytes record;
    ASSERT_TRUE(ReadFile(GC_AUTH_RECORD_FILE, 2, &record));
    // Checks the address part alone; the time behind it is left open.
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 24), Bytes(24, 0));
}

TEST_F(GcAuthTest, UnknownSocketCodeAsserts)
{
    void* slot = nullptr;
    KV_EXPECT_ASSERTS("GcAuth\\.cpp", ".*unknown code", GcAuthOnSocket(9, nullptr, 0, nullptr, &slot));
}

// ---- Against the Python test server -------------------------------------------------------------

// One connection to auth_server.py running a scenario; the test thread
// hands the socket's notifications to the session as the records would.
class ServerRun {
public:
    explicit ServerRun(const std::string& scenario) : server_(gcnet::ServerScript("auth_server.py", scenario)) {}

    // Connects and waits for the socket's answer, then opens the session with the record a real
    // connection would deliver. False means no server, no connection or a refused session; tests
    // assert on it because everything later needs the session.
    bool Connect(uint32_t attemptId = 21)
    {
        if (server_.Port() == 0)
            return false;
        const NetAddr address = Loopback(server_.Port());
        // Sixteen bytes sent as soon as the socket connects, ahead of the key exchange. The server
        // logs them as 00 04 0c00 6a8d0000 01000000 04000000, where 6a8d0000 is the build number
        // 36202 in little-endian order.
        const GcAuthPreamble preamble = {0, 4, 12, GC_BUILD_NUMBER, 1, 4};
        uint32_t id = 0;
        // QueueProc fills queue_ through the pointer passed here, so queue_ must outlive the
        // socket; Finish destroys the socket first.
        SocketConnect(&id, &address, QueueProc, reinterpret_cast<uintptr_t>(&queue_), &preamble, sizeof preamble,
                      65535, 65535);
        // Waits for either outcome, so a refused connection returns at once instead of using up
        // the time limit.
        if (!Wait([&] { return queue_.connected || queue_.failed; }) || !queue_.connected)
            return false;
        GcConnectedRecord record {};
        record.socket = queue_.socket;
        record.address = address;
        record.kind = GC_KIND_AUTH;
        record.attemptId = attemptId;
        for (uint32_t k = 0; k < GC_CONN_RANDOM_BYTES; ++k)
            record.random[k] = uint8_t(0x30 + k);
        return GcAuthOnSocket(GC_SOCKET_CONNECTED, queue_.socket, sizeof record, &record, &slot) == 1;
    }

    // Hands received bytes to the session until done() holds or the socket closes.
    template <typename F>
    void Pump(F done)
    {
        // done is tested between buffers on the test thread, without the queue's lock, so it may
        // look at session state freely. Returning does not prove that it holds: a close or a
        // timeout also ends the loop, and callers check the state afterwards.
        while (!done()) {
            Bytes bytes;
            if (!Wait([&] { return !queue_.data.empty() || queue_.closed; }))
                return;
            {
                // The lock covers taking the buffer and no more. The session handles it unlocked,
                // because it may send on the same socket while the queue is being filled.
                std::lock_guard<std::mutex> guard(queue_.lock);
                // Reached when the socket has closed and nothing is queued; data that arrived
                // before the close is still handled first.
                if (queue_.data.empty())
                    return;
                bytes = std::move(queue_.data.front());
                queue_.data.pop_front();
            }
            // On 0 the socket is shut down but the loop goes on, so that the close notification is
            // still waited for.
            if (GcAuthOnSocket(GC_SOCKET_DATA, queue_.socket, uint32_t(bytes.size()), bytes.data(), &slot) == 0)
                SocketShutdown(queue_.socket, 1);
            else if (GcAuthConn() != nullptr)
                MsgFlushPending(GcAuthConn());   // as the frame's flush of the flush list would
        }
    }

    // Flushes, closes the socket and the session; the server's transcript lines.
    std::vector<std::string> Finish()
    {
        // Makes a second call harmless for the socket: the destructor calls Finish again after a
        // test has done so, and finds the pointer null.
        if (queue_.socket != nullptr) {
            if (GcAuthConn() != nullptr)
                MsgFlushPending(GcAuthConn());
            Pump([] { return false; });   // until the server closes after its steps
            SocketShutdown(queue_.socket, 1);
            // The close must have been reported before the socket is destroyed, so that the
            // session sees close and destroy in the usual order, with the socket still existing.
            Wait([&] { return queue_.closed; });
            GcAuthOnSocket(GC_SOCKET_CLOSED, queue_.socket, 0, nullptr, &slot);
            GcAuthOnSocket(GC_SOCKET_DESTROY, queue_.socket, 0, nullptr, &slot);
            SocketDestroy(queue_.socket);
            queue_.socket = nullptr;
        }
        return gcnet::AuthTranscriptLines(server_.Finish());
    }
    // Runs before the members are destroyed, so the socket that writes to queue_ is gone first,
    // even if an assertion left the test early.
    ~ServerRun() { Finish(); }

    void* slot = nullptr;

private:
    // Evaluates condition with the queue's lock held, so a condition can read queue_ directly but
    // must not lock it. It gives up after 10 seconds and returns false, which keeps a silent
    // server from hanging the test.
    template <typename F>
    bool Wait(F condition)
    {
        std::unique_lock<std::mutex> guard(queue_.lock);
        return queue_.changed.wait_for(guard, std::chrono::seconds(10), [&] { return condition(); });
    }

    HostPyServer server_;
    SocketQueue queue_;
};

using gcnet::Hex;
using gcnet::LinesWith;

// Keeps the low byte of each unit, which is exact for ASCII; used to compare user and computer
// names with the server's transcript.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

TEST_F(GcAuthTest, ServerSeesPreambleKeyHelloVersionAndLanguage)
{
    GcAuthRegister();
    const Bytes motd = {'[', 'm', ']', '\r', '\n'};
    WriteFile(GC_AUTH_MOTD_FILE, 0, motd);
    // The file was written after the first registration, so the session code is registered anew to
    // pick it up before the hello reports its CRC.
    GcAuthUnregister();
    GcAuthRegister();   // opens file 10 again
    char16_t user[32] {};
    char16_t computer[32] {};
    OsGetUserName(32, user);
    OsGetComputerName(32, computer);
    const std::string machine = Hex(GcAuthMachineId(), 16);
    // Language 0 stands for none chosen and sends no message; language 5 must appear as message 22
    // between the version and the keep-alive.
    for (uint32_t language : {0u, 5u}) {
        SCOPED_TRACE(language);
        GcAuthSetLanguage(language);
        // The server waits for message 2 before its hello and for message 35 before it closes, so
        // everything checked below has arrived by then.
        ServerRun run(R"({"steps": [{"expect": 2}, {"hello": 4660, "group": 3}, {"expect": 35}, {"close": true}]})");
        ASSERT_TRUE(run.Connect());
        run.Pump([] { return GcAuthCurrent() != nullptr; });
        ASSERT_NE(GcAuthCurrent(), nullptr);
        const std::vector<std::string> lines = run.Finish();
        ASSERT_EQ(LinesWith(lines, "error"), std::vector<std::string> {}) << lines.size();
        EXPECT_EQ(LinesWith(lines, "preamble"), std::vector<std::string> {"preamble 00040c006a8d00000100000004000000"});
        EXPECT_EQ(LinesWith(lines, "key"), std::vector<std::string> {"key 0 66 True"});
        const std::vector<std::string> messages = LinesWith(lines, "msg");
        std::vector<std::string> expected = {
            "msg 1 [\"" + Narrow(user) + "\", \"" + Narrow(computer) + "\"]",
            "msg 2 [36202, \"" + machine + "\"]",
        };
        if (language != 0)
            expected.push_back("msg 22 [5]");
        // The two extra messages are the keep-alive and the CRC, which are read by index below;
        // without this check a short transcript would be read past its end.
        ASSERT_GE(messages.size(), expected.size() + 2);
        EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + long(expected.size())), expected);
        // After the hello: an odd keep-alive, then the CRC of file 10.
        const std::string keepAlive = messages[expected.size()];
        ASSERT_EQ(keepAlive.compare(0, 7, "msg 0 ["), 0) << keepAlive;
        // The number starts after the 7 characters of "msg 0 [", and stoul stops at the closing
        // bracket. The value is clock based, so just its lowest bit can be checked.
        EXPECT_EQ(std::stoul(keepAlive.substr(7)) % 2, 1u);
        EXPECT_EQ(messages[expected.size() + 1], "msg 35 [" + std::to_string(CrcCompute(0, motd.data(), 5)) + "]");
    }
}

TEST_F(GcAuthTest, ServerChecksTheProofsOfLoginAndAccountMessages)
{
    GcAuthRegister();
    uint8_t digest[ACCT_DIGEST_BYTES];
    AcctPasswordDigest(u"ann@example.org", u"secret words", digest);
    uint8_t newDigest[ACCT_DIGEST_BYTES];
    AcctPasswordDigest(u"ann@example.org", u"other words", newDigest);
    // The server is given the same password digest, which lets it recompute each proof from it and
    // write "ok" to the transcript. It sends the second hello only after message 25, the last of
    // the first group.
    const std::string scenario = R"({"digest": ")" + Hex(digest, 20) +
                                 R"(", "steps": [{"expect": 2}, {"hello": 3735928559, "extended": 0},)"
                                 R"( {"expect": 35}, {"expect": 25}, {"hello": 3735928559, "extended": 1},)"
                                 R"( {"expect": 18}, {"close": true}]})";
    ServerRun run(scenario);
    ASSERT_TRUE(run.Connect());
    run.Pump([] { return GcAuthCurrent() != nullptr; });
    ASSERT_NE(GcAuthCurrent(), nullptr);
    GcAuthSendLogin(11, digest, u"ann@example.org", u"secret words", u"Hero", u"");
    // Old and new address are equal here, so the message carries the new digest but an empty
    // address; the next call has a different address, which is sent.
    GcAuthSendChangeEmail(12, digest, newDigest, u"ann@example.org", u"ann@example.org");
    GcAuthSendChangeEmail(13, digest, newDigest, u"ann@example.org", u"new@example.org");
    GcAuthSendChangePassword(14, digest, newDigest);
    // Pump flushes only after it has received something, while the server is waiting for message
    // 25. Without this flush both sides would wait until the time limit.
    MsgFlushPending(GcAuthConn());
    // The second hello switches to the extended login with the password.
    run.Pump([] { return GcAuthExtendedLogin() == 1; });
    // The same call now goes out as message 18 with address and password in it, where transaction
    // 11 went out as message 4.
    GcAuthSendLogin(15, digest, u"ann@example.org", u"secret words", u"Hero", u"123");
    const std::vector<std::string> lines = run.Finish();
    ASSERT_EQ(LinesWith(lines, "error"), std::vector<std::string> {});
    EXPECT_EQ(LinesWith(lines, "proof"),
              (std::vector<std::string> {"proof 4 ok", "proof 5 ok", "proof 5 ok", "proof 25 ok", "proof 18 ok"}));
    const std::vector<std::string> email = LinesWith(lines, "msg 5 ");
    ASSERT_EQ(email.size(), 2u);
    EXPECT_NE(email[0].find("\"" + Hex(newDigest, 20) + "\", \"\"]"), std::string::npos) << email[0];
    EXPECT_NE(email[1].find("\"new@example.org\"]"), std::string::npos) << email[1];
    const std::vector<std::string> extended = LinesWith(lines, "msg 18 ");
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_NE(extended[0].find("\"ann@example.org\", \"secret words\", \"Hero\", \"123\"]"), std::string::npos);
    EXPECT_EQ(LinesWith(lines, "msg 4 [11, ").size(), 1u);
}

}   // namespace

namespace {

// Every request sender's message as the server's own decoder reads it.
TEST_F(GcAuthTest, ServerDecodesEveryRequestSender)
{
    GcAuthRegister();
    // Message 56, the token login, is the last one sent below, so the server keeps reading until
    // all the others have arrived.
    ServerRun run(R"({"steps": [{"expect": 2}, {"hello": 1}, {"expect": 56}, {"close": true}]})");
    ASSERT_TRUE(run.Connect());
    run.Pump([] { return GcAuthCurrent() != nullptr; });
    ASSERT_NE(GcAuthCurrent(), nullptr);
    const uint8_t summary[3] = {0xAA, 0xBB, 0xCC};
    uint8_t block[16];
    uint8_t token[16];
    // Block and token get different patterns, 01 to 10 and F0 to FF in hex, so that exchanged
    // arguments would show in the transcript.
    for (uint8_t k = 0; k < 16; ++k) {
        block[k] = uint8_t(k + 1);
        token[k] = uint8_t(0xF0 + k);
    }
    const char16_t* const postal[7] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g"};
    // Each request gets its own transaction number and distinct values, so a wrong field order or
    // a mixed-up sender shows in the decoded line.
    GcAuthSendDeleteCharacter(1, u"Old Hero");
    GcAuthSendStoreSummary(2, u"Hero", sizeof summary, summary);
    GcAuthSendPlayCharacter(3, u"Hero");
    GcAuthSendDistrictCounts(4, 5, 6, 7);
    GcAuthSendSetFriend(5, 1, u"Pal");
    GcAuthSendOnlineStatus(2);
    GcAuthSendCannedText(u"brb");
    GcAuthSendValidation(6);
    GcAuthSendPasswordReset(7, u"ann@example.org");
    GcAuthSendSetFriendAlias(8, 2, u"Al", u"Pal");
    GcAuthSendPreferencePiece(9, sizeof summary, summary);
    GcAuthSendPreferenceSize(10, 700);
    GcAuthSendGetPostalAddress(11);
    GcAuthSendTravelBlock(12, 1, 2, 3, 4, block);
    GcAuthSendAgreementAnswer(1);
    GcAuthSendSetPostalAddress(13, postal);
    GcAuthSendTravel(14, 1, 2, 3, 4, 5);
    GcAuthSendRenameCharacter(15, u"Hero", u"Heroine");
    GcAuthSendMatrixAnswer(16, u"123");
    GcAuthSendOnlineStatusQuery(17);
    GcAuthSendLanguage(3);
    GcAuthLogout();
    GcAuthSendTokenLogin(18, block, token, u"Hero", u"");
    const std::vector<std::string> lines = run.Finish();
    // Checked before the erase below, which needs at least four messages to be there.
    ASSERT_EQ(LinesWith(lines, "error"), std::vector<std::string> {});
    std::vector<std::string> messages = LinesWith(lines, "msg");
    // Drop what the session sent by itself: hello, version, keep-alive, CRC.
    messages.erase(messages.begin(), messages.begin() + 4);
    const std::string blockHex = Hex(block, 16);
    const std::vector<std::string> expected = {
        "msg 7 [1, \"Old Hero\"]",
        "msg 9 [2, \"Hero\", 3, \"aabbcc\"]",
        "msg 10 [3, \"Hero\"]",
        "msg 11 [4, 5, 6, 7]",
        "msg 12 [5, 1, \"Pal\"]",
        "msg 14 [2]",
        "msg 17 [\"brb\"]",
        "msg 23 [6]",
        "msg 24 [7, \"ann@example.org\"]",
        "msg 26 [8, 2, \"Al\", \"Pal\"]",
        "msg 32 [9, 3, \"aabbcc\"]",
        "msg 33 [10, 700]",
        "msg 34 [11]",
        "msg 37 [12, 1, 2, 3, 4, \"" + blockHex + "\"]",
        "msg 38 [1]",
        "msg 40 [13, \"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\"]",
        "msg 41 [14, 1, 2, 3, 4, 5]",
        "msg 42 [15, \"Hero\", \"Heroine\"]",
        "msg 50 [16, \"123\"]",
        "msg 53 [17]",
        "msg 22 [3]",
        "msg 13 [0]",
        "msg 56 [18, \"" + blockHex + "\", \"" + Hex(token, 16) + "\", \"Hero\", \"\"]",
    };
    EXPECT_EQ(messages, expected);
}

}   // namespace

namespace {

// A transfer made by the compressor is stored as file 10, and the next
// connection reports its CRC.
TEST_F(GcAuthTest, TransferredMessageOfTheDayIsReportedOnTheNextConnection)
{
    GcAuthRegister();
    const std::string text = "[motd]\r\ntext=" + std::string(9000, 'w') + "\r\n";
    const Bytes payload = MotdPayload(text);
    {
        ServerRun run(R"({"steps": [{"expect": 2}, {"hello": 1}, {"expect": 35}, {"motd": ")" +
                      Hex(payload.data(), payload.size()) + R"("}, {"close": true}]})");
        ASSERT_TRUE(run.Connect());
        // Stops at the notification that ends the transfer; by then the file has been stored,
        // which is checked below.
        run.Pump([&] { return !rec.posts.empty() && rec.posts.back().code == GC_NOTIFY_MOTD; });
        const std::vector<std::string> lines = run.Finish();
        ASSERT_EQ(LinesWith(lines, "error"), std::vector<std::string> {});
        // The archive is new and holds no file 10 yet, so the first connection reports 0.
        EXPECT_EQ(LinesWith(lines, "msg 35 "), std::vector<std::string> {"msg 35 [0]"});
    }
    Bytes stored;
    ASSERT_TRUE(ReadFile(GC_AUTH_MOTD_FILE, 0, &stored));
    EXPECT_EQ(std::string(stored.begin(), stored.end()), text);
    const uint32_t crc = CrcCompute(0, text.data(), uint32_t(text.size()));
    ServerRun run(R"({"steps": [{"expect": 2}, {"hello": 1}, {"expect": 35}, {"close": true}]})");
    // A new connection with another attempt id and no new registration: the CRC must come from the
    // transfer just made.
    ASSERT_TRUE(run.Connect(22));
    run.Pump([] { return GcAuthCurrent() != nullptr; });
    const std::vector<std::string> lines = run.Finish();
    EXPECT_EQ(LinesWith(lines, "msg 35 "), std::vector<std::string> {"msg 35 [" + std::to_string(crc) + "]"});
}

// A server that refuses the key agreement ends the session before its hello.
TEST_F(GcAuthTest, RefusedKeyAgreementEndsTheSession)
{
    GcAuthRegister();
    ServerRun run(R"({"refuse": 16909060})");
    ASSERT_TRUE(run.Connect());
    // The condition never holds, so this runs until the connection is closed, which the refusal
    // has to bring about.
    run.Pump([] { return false; });
    EXPECT_EQ(GcAuthCurrent(), nullptr);
    EXPECT_EQ(GcAuthHelloPending(), 0u);
    const std::vector<std::string> lines = run.Finish();
    EXPECT_EQ(LinesWith(lines, "msg"), std::vector<std::string> {});
    // The client had sent its key before it was refused, yet no message follows it.
    EXPECT_EQ(LinesWith(lines, "key"), std::vector<std::string> {"key 0 66 True"});
}

}   // namespace

namespace {

// Where RecordingSink writes. A test points it at its own vector before it installs the sink and
// clears it after the connection has finished.
std::vector<std::pair<uint32_t, uint32_t>>* g_sinkCalls = nullptr;

// Records (code, transaction id) of the replies handed to the request queue.
uint32_t RecordingSink(uint32_t code, const void* record, GcAuthSession*)
{
    // The sink reads the first two words, so a record must have at least 8 bytes; the second word
    // is the transaction number the request was sent with.
    uint32_t words[2];
    std::memcpy(words, record, sizeof words);
    g_sinkCalls->emplace_back(code, words[1]);
    return 1;
}

// Replies naming a request go to the request queue's sink; the login data
// also makes the session send its system and client information once.
TEST_F(GcAuthTest, RepliesReachTheRequestSinkAndLoginDataSendsClientInformationOnce)
{
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    g_sinkCalls = &calls;
    GcAuthRegister();
    GcAuthSetRequestSink(RecordingSink);
    // This 12 has to come back as the last value of message 19, checked at the end.
    GcAuthSetPasswordLength(12);
    // "$txn" is replaced by the server with the transaction number of the request it answers, so
    // both login messages carry 42.
    const std::string login = R"({"send": 17, "values": ["$txn", 2, 0, "0000000000000000", "0000000000000000",)"
                              R"( "00000000000000000000000000000000", "00000000000000000000000000000000", 0, null,)"
                              R"( "", 0, 0]})";
    // The server closes once the client's information (15, then 19) has
    // arrived, however long the client takes to answer the login data.
    ServerRun run(R"({"steps": [{"expect": 2}, {"hello": 1}, {"expect": 23}, {"send": 3, "values": ["$txn", 0]},)"
                  R"( {"expect": 34}, )" + login + ", " + login + R"(, {"expect": 15}, {"expect": 19}, {"close": true}]})");
    ASSERT_TRUE(run.Connect());
    run.Pump([] { return GcAuthCurrent() != nullptr; });
    ASSERT_NE(GcAuthCurrent(), nullptr);
    GcAuthSendValidation(41);
    MsgFlushPending(GcAuthConn());
    // The first request must be answered before the second is sent, so that the order of calls and
    // their numbers, 41 and then 42, are certain.
    run.Pump([&] { return !calls.empty(); });
    GcAuthSendGetPostalAddress(42);
    MsgFlushPending(GcAuthConn());
    run.Pump([&] { return calls.size() == 3; });
    EXPECT_EQ(GcAuthIsLoggedIn(), 1u);
    const std::vector<std::string> lines = run.Finish();
    // Cleared after Finish, because replies can still reach the sink while the connection is being
    // drained.
    g_sinkCalls = nullptr;
    ASSERT_EQ(LinesWith(lines, "error"), std::vector<std::string> {});
    EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, uint32_t>> {{3, 41}, {0x11, 42}, {0x11, 42}}));
    const std::vector<std::string> info = LinesWith(lines, "msg 15 ");
    // The login data arrived twice and both copies reached the sink, but the information was sent
    // the first time only.
    ASSERT_EQ(info.size(), 1u);
    EXPECT_NE(info[0].find("\"" + Hex(GcAuthMachineId(), 16) + "\"]"), std::string::npos);
    EXPECT_NE(info[0].find("[92, \""), std::string::npos) << info[0];
    const std::vector<std::string> client = LinesWith(lines, "msg 19 ");
    ASSERT_EQ(client.size(), 1u);
    EXPECT_EQ(client[0].substr(client[0].size() - 5), ", 12]");
}

}   // namespace

namespace {

// Turns two digits at a time into a byte. The test k + 1 < size ignores a single character left at
// the end, such as a carriage return in the output of Python.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(k, 2), nullptr, 16)));
    return out;
}

// Accepts each reply without looking at it; the test does its own counting of the messages
// delivered.
uint32_t CountingSink(uint32_t, const void*, GcAuthSession*) { return 1; }

// Random messages of every receive layout, made by the test server's codec,
// are handled without an assertion or a sanitizer report.
TEST_F(GcAuthTest, RandomServerMessagesOfEveryLayoutAreHandled)
{
    // The script prints one enciphered-free message per line in hex, in code order, six rounds
    // with a fixed seed. Code 1 is left out because the hello has its own delivery below and must
    // come once, first.
    const std::string out = KvRunPython(R"PY(
import random, sys
sys.path.insert(0, ')PY" KV_SOURCE_DIR R"PY(/Net/Msg/Tests')
import msgcodec
tables = msgcodec.load()
rng = random.Random(3)
layouts = sorted(tables.layouts(3, 'recv').values(), key=lambda l: l.code)
for round in range(6):
    for lay in layouts:
        if lay.code == 1:
            continue
        print(msgcodec.encode(lay, msgcodec.random_values(lay, rng)).hex())
)PY");
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    GcAuthRegister();
    GcAuthSetRequestSink(CountingSink);
    FakeServer server;
    server.Hello(3);
    std::istringstream lines(out);
    int delivered = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(server.Deliver(FromHex(line)), 1u) << line.substr(0, 8);
        ++delivered;
    }
    // Six rounds of 26 layouts, 156 messages. A receive layout added to or removed from the tables
    // changes the 26.
    EXPECT_EQ(delivered, 6 * 26);
    // None of the messages may have ended the session, so random field values in a well-formed
    // message are not a reason to disconnect.
    EXPECT_EQ(GcAuthCurrent(), server.session);
}

}   // namespace

namespace {

void NoPoolCallback(EvtPoolCallback) {}
void NoQuit() {}
// Hooks that do nothing, for an event system running without the executable around it. The object
// has static storage, so the pointer handed over stays valid.
constexpr EvtExeHooks kNoExe = {NoPoolCallback, NoPoolCallback, NoQuit};

std::vector<uint32_t>* g_networkCodes = nullptr;

// Runs as a handler of the network event, whose data begins with the notification code; what
// follows the code is ignored here.
void OnNetworkEvent(const EvtEvent*, const void* data)
{
    uint32_t code = 0;
    std::memcpy(&code, data, sizeof code);
    g_networkCodes->push_back(code);
}

// With the event system's own services: notifications reach the main
// context as event 30 and the keep-alive timer runs on the injected clock.
class GcAuthContextTest : public GcAuthTest {
protected:
    // The recorder of the base class is replaced by the event system. The manual clock is set
    // before the context exists, so that the context's times start from it, and g_networkCodes is
    // set before the handler that writes there.
    void SetUp() override
    {
        GcAuthTest::SetUp();
        GcAuthSetEnv(nullptr);
        HostClockUseManual(7000000);
        EvtSetExeHooks(&kNoExe);
        g_networkCodes = &codes;
        context = EvtCreateContext(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        Step();   // the time-sync event puts the context in frame mode
        Inside([&] { EvtRegisterHandler(EVT_NETWORK, OnNetworkEvent, 0); });
    }
    void TearDown() override
    {
        // Closing the session touches its timer, which belongs to the context, so the server is
        // destroyed inside the context and before it ends.
        Inside([&] { server.reset(); });
        EvtRequestQuit();
        // The context needs some steps to finish after the quit request. Step sets context to null
        // when it is done, and the bound of four keeps a context that does not end from looping
        // forever.
        for (int k = 0; k < 4 && context != nullptr; ++k)
            Step();
        PropSetContext(nullptr);
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        HostClockUseSystem();
        g_networkCodes = nullptr;
        GcAuthTest::TearDown();
    }
    void Step()
    {
        // A result of 0 means the context has ended, so the pointer is dropped and must not be
        // stepped again.
        if (EvtContextStep(context, ExeTimeGetMs()) == 0)
            context = nullptr;
        PropSetContext(nullptr);
    }
    // Runs f with the context's properties selected on this thread, as code called from within the
    // context would find them, and deselects them afterwards so that nothing outside depends on
    // them.
    template <typename F>
    void Inside(F f)
    {
        PropSetContext(EvtContextProp(context));
        f();
        PropSetContext(nullptr);
    }

    CEvtContext* context = nullptr;
    // Held by pointer because it has to be created and destroyed through Inside, not together with
    // the fixture.
    std::unique_ptr<FakeServer> server;
    std::vector<uint32_t> codes;
};

TEST_F(GcAuthContextTest, KeepAliveEvery120SecondsAndNotificationsOnTheMainContext)
{
    Inside([&] {
        GcAuthSetMainContext(context, nullptr);
        GcAuthRegister();
        server = std::make_unique<FakeServer>();
        server->Hello(3, 8);
    });
    ASSERT_NE(server->session, nullptr);
    // Kept for reading the send buffer. It is still read after GcAuthLost below, which is possible
    // because the session is destroyed only in TearDown.
    CMsgConn* const conn = server->session->conn;
    // Right after the hello: the keep-alive (code 0, 4 bytes) and the CRC message.
    EXPECT_EQ(conn->sendPosition, 12u);
    EXPECT_EQ(conn->sendBuffer[0], 0);
    // Byte 2 is the low byte of the keep-alive's value, behind the 16-bit code. The two messages
    // have 2 + 4 bytes each, hence the 12.
    EXPECT_EQ(conn->sendBuffer[2] & 1, 1);
    // The notification was queued as an event during the hello and reaches the handler only in
    // this step.
    Step();
    EXPECT_EQ(codes, std::vector<uint32_t> {GC_NOTIFY_AUTH_HELLO});

    // One second short of the period, so nothing may be added; the next second makes it due
    // exactly at 120.
    HostClockAdvance(119000);
    Step();
    EXPECT_EQ(conn->sendPosition, 12u);
    HostClockAdvance(1000);
    Step();
    ASSERT_EQ(conn->sendPosition, 18u);
    EXPECT_EQ(conn->sendBuffer[12], 0);
    uint32_t value = 0;
    // The second keep-alive starts at 12 and its value at 14, behind the code.
    std::memcpy(&value, conn->sendBuffer + 14, 4);
    // The clock moves only when the test advances it, so the value can be compared exactly: the
    // time in milliseconds with its lowest bit set.
    EXPECT_EQ(value, ExeTimeGetMs() | 1u);
    HostClockAdvance(120000);
    Step();
    // Another 6 bytes after another period show that the timer sets itself again when it runs.
    EXPECT_EQ(conn->sendPosition, 24u);

    // Once the session is lost its keep-alive stops.
    Inside([&] { GcAuthLost(server->session, 1); });
    // Two full periods pass, so a timer that had survived the loss would have added at least one
    // message to the buffer.
    HostClockAdvance(240000);
    Step();
    EXPECT_EQ(conn->sendPosition, 24u);
}

}   // namespace
