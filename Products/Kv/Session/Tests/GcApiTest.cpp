// The game-client API on the real start-up path (GcInitialize on a context
// stepped by the test, the connection layer connecting to the Python test
// server on 127.0.0.1): the login's messages, the proof the server checks,
// the login record of notification 14 and the account data it leaves;
// every account request's message and notification; and the account
// queries that need no server.
#include "Products/Kv/Session/Gc.h"

#include "Base/platform/ExeAddr.h"
#include "Net/Msg/MsgConn.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Param.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One posted notification. The bytes are an owned copy, so checks can run after the posting call
// has returned.
struct Note {
    uint32_t code;
    Bytes data;
};
// Shared by the post hook and the fixture's lookups. WaitFor counts from the start of this list,
// so a test that waits for a code it has already seen clears the list first.
std::vector<Note> g_notes;

// Installed as the post hook by SetUp. Notifications are appended in posting order, which Codes
// and the order checks of the login test rely on; a size of 0 gives an empty record.
void RecordPost(uint32_t code, const void* data, uint32_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    g_notes.push_back(Note {code, Bytes(p, p + size)});
}

using gcnet::Hex;

// Reads a value in the host's byte order. A read past the end gives 0, the same as a zero field,
// so the login and request tests check the record's size as well.
uint32_t U32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    // Copied byte by byte because the offset need not be aligned for a uint32_t.
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The UTF-16 text of at most chars characters at byte offset at, as ASCII.
std::string Text(const Bytes& b, size_t at, size_t chars)
{
    // Stops at the first zero character, at chars characters or at the end of the record,
    // whichever comes first. Text(r, 4, 64) covers bytes 4 to 131, just short of the field at 132.
    std::string out;
    for (size_t k = 0; k < chars && at + 2 * k + 1 < b.size(); ++k) {
        // Low byte first, so the bytes 41 00 give 0x0041, 'A'.
        const uint16_t c = uint16_t(b[at + 2 * k] | (b[at + 2 * k + 1] << 8));
        if (c == 0)
            break;
        out += char(c);
    }
    return out;
}

// A range that leaves the record gives an empty string, which cannot equal an expected hex string,
// so a short record fails the comparison.
std::string HexAt(const Bytes& b, size_t at, size_t n) { return at + n <= b.size() ? Hex(b.data() + at, n) : ""; }

// Needs a non-null, terminated text, which is why the callers test an optional character name
// before passing it. The cast keeps the low byte, enough for the ASCII names used here.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

// The stored password digest computed by Python's hashlib: SHA-1 over the
// UTF-16LE password and account (A-Z folded), each 4-byte word reversed.
std::string DigestHex(const std::string& account, const std::string& password)
{
    // Only the account is folded; the password keeps its case. Both are pasted into a
    // single-quoted Python literal, so neither may hold a quote or a backslash.
    std::string folded;
    for (char c : account)
        folded += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    // The slice steps through the 20-byte digest in five words, and [::-1] turns the bytes 00 01
    // 02 03 of a word into 03 02 01 00.
    const std::string out = KvRunPython("import hashlib\n"
                                        "d = hashlib.sha1('" + password + "'.encode('utf-16-le') + '" + folded +
                                        "'.encode('utf-16-le')).digest()\n"
                                        "print(b''.join(d[k:k + 4][::-1] for k in range(0, 20, 4)).hex())\n");
    // 20 digest bytes are 40 hex digits; the cut drops the line end that print adds.
    return out.substr(0, 40);
}

// 127.0.0.5:6112 as the 24-byte address record (never connected to).
const char kAddressHex[] = "020017e07f000005" "00000000000000000000000000000000";
// The account and character ids use different byte ranges, so a record that swapped the two fields
// would not match.
const char kAccountIdHex[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
const char kCharacterIdHex[] = "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
// Mask A with bit 62 (widened by 0x2D for account flags 12) and mask B.
constexpr uint64_t kMaskA = 0x4000000000000007ull;
// Sent as "0900000001000000", lowest byte first: the low word is 9 and the high word is 1.
constexpr uint64_t kMaskB = 0x0000000100000009ull;
// Features {7: 3}, {2: 5}, {300: 1}, as u32 entries (id low, count high).
const char kFeaturesHex[] = "07000300" "02000500" "2c010100";

// The server's reply steps of a login: login kind 3, two character
// summaries, a preference record, the login data and the 12-byte value.
std::string LoginReplies()
{
    // The steps are joined by commas with none at either end, so the caller adds its own. They do
    // not finish the login: a caller appends message 8, 27 or 3 for that. The second summary has
    // empty data, and the feature entries arrive out of id order.
    return std::string(R"({"send": 20, "values": ["$txn", 3]},)"
                       R"( {"send": 7, "values": ["$txn", "11111111111111111111111111111111", 5, "Alpha", null, "0a0b0c"]},)"
                       R"( {"send": 7, "values": ["$txn", "22222222222222222222222222222222", 6, "Beta", null, ""]},)"
                       R"( {"send": 22, "values": ["$txn", null, "aabb"]},)"
                       R"( {"send": 17, "values": ["$txn", 4, 77, "0700000000000040", "0900000001000000", ")") +
           kAccountIdHex + R"(", ")" + kCharacterIdHex + R"(", 12, null, ")" + kFeaturesHex +
           R"(", 9, 1234]}, {"send": 34, "values": ["$txn", "c0c1c2c3c4c5c6c7c8c9cacb"]})";
}

// Fixture that runs the client's session code in this process against a scripted server. The
// session state is global, so it is reset both before and after a test. A test calls Start with a
// script, issues requests through Call, steps with WaitFor, and reads the server's log with
// Finish.
class GcApiTest : public ::testing::Test {
protected:
    // Besides gtest's own call, LoginAgainstTheServer calls this once per case, so it must work
    // more than once within one test.
    void SetUp() override
    {
        gcnet::ResetLogged();
        ParamReset();
        GcTestReset();
        GcAuthReset();
        GcGameReset();
        GcConnTestReset();
        g_notes.clear();
        // Set last, on an emptied list, so what the tests read starts with the first notification
        // after the resets.
        GcRequestSetPostHook(RecordPost);
    }
    // Can run twice for one test, since LoginAgainstTheServer calls it per case and gtest calls it
    // again, and it also runs for tests that never called Start. The null checks cover both.
    void TearDown() override
    {
        // GcShutdown runs inside the context, so the context must still exist here and is
        // destroyed only afterwards. The server is still up at this point unless the test has
        // already finished it.
        if (context != nullptr) {
            context->Inside([] { GcShutdown(); });
            context.reset();
        }
        // Also reached after a test that has already called Finish for its log lines; it matters
        // most when a failed ASSERT left the test before that call.
        if (server != nullptr)
            server->Finish();
        server.reset();
        GcConnTestReset();
        GcAuthReset();
        GcGameReset();
        GcTestReset();
        // Removed after the shutdown, so a notification posted while shutting down would still go
        // to g_notes.
        GcRequestSetPostHook(nullptr);
        ParamReset();
    }

    // Starts the server with scenario and the sessions on the test's context
    // with the server's address as the fixed authentication server.
    bool Start(const std::string& scenario)
    {
        // The server comes first because its port is known only once it runs.
        server = std::make_unique<gcnet::AuthScenario>(scenario);
        // Port 0 means there is no server to connect to. The callers wrap Start in ASSERT_TRUE, so
        // the test stops here instead of waiting for replies.
        if (server->Port() == 0)
            return false;
        context = std::make_unique<gcnet::ManualContext>();
        const NetAddr address = gcnet::Loopback(server->Port());
        // Must come before GcInitialize, so that the start-up connects to the loopback port of
        // this test's server.
        GcConnSetFixed(&address);
        context->Inside([] { GcInitialize(GC_DEFAULT_PORT); });
        return true;
    }

    // Runs f as the interface would, inside the main context.
    void Call(const std::function<void()>& f) { context->Inside(f); }

    // The count of notifications with code.
    size_t Count(uint32_t code) const
    {
        size_t n = 0;
        for (const Note& note : g_notes)
            n += note.code == code ? 1 : 0;
        return n;
    }
    // Steps the context, flushing the connections as each frame does, until
    // n notifications of code were posted.
    bool WaitFor(uint32_t code, size_t n = 1)
    {
        // Notifications already in the list count too: without a g_notes.clear(), waiting again
        // for the same code would return at once. The flush inside the condition sends what the
        // client has buffered; without it the server could wait for a message that is still held
        // back.
        return context->StepUntil([&] {
            GcFlushConnections();
            return Count(code) >= n;
        });
    }
    // The last notification with code (empty when none).
    Bytes Last(uint32_t code) const
    {
        // Searches from the end, so with several records of one code the latest wins. The result
        // is a copy and stays valid after g_notes is cleared.
        for (auto it = g_notes.rbegin(); it != g_notes.rend(); ++it) {
            if (it->code == code)
                return it->data;
        }
        return {};
    }
    // The codes posted, in order.
    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> out;
        for (const Note& note : g_notes)
            out.push_back(note.code);
        return out;
    }

    // Stops the server and returns its log, so it comes after the last exchange the test needs. It
    // requires a successful Start.
    std::vector<std::string> Finish()
    {
        std::vector<std::string> lines = server->Finish();
        return lines;
    }

    // Declared before the context, so that it is destroyed after it, the same order as in
    // TearDown.
    std::unique_ptr<gcnet::AuthScenario> server;
    std::unique_ptr<gcnet::ManualContext> context;
};

// ---- The login ----------------------------------------------------------------------

TEST_F(GcApiTest, LoginAgainstTheServer)
{
    // One login variant: the flag in the server's hello selects the message the client must answer
    // with, and the last field selects the reply that ends the login.
    struct Case {
        const char* name;
        uint32_t extended;              // the hello's extended-login flag
        const char16_t* character;      // null: the first summary becomes current
        const char16_t* security;
        bool endWithAddress;            // reply 8 ends the login, else reply 0x1b
    };
    const Case cases[] = {
        {"no character, plain login, login values", 0, nullptr, u"77", false},
        {"character, extended login, server address", 1, u"Hero", u"4321", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once; each case repeats it, with a TearDown at the end of
        // the loop, so no session state passes from one case to the next.
        SetUp();
        // The same GcLogin call must produce message 18 when the hello sets the extended flag and
        // message 4 when it does not.
        const uint32_t loginCode = c.extended ? 18 : 4;
        std::string steps = R"({"expect": 2}, {"hello": 305419896, "group": 7, "extended": )" +
                            std::to_string(c.extended) + R"(}, {"expect": )" + std::to_string(loginCode) + "}, " +
                            LoginReplies() + ", ";
        // Message 8 carries an address and the value 6, which replaces the territory 4 of the
        // login data. Message 27 carries 101 and 202 but no address, so the record's address stays
        // zero and its territory stays 4.
        steps += c.endWithAddress ? std::string(R"({"send": 8, "values": ["$txn", 6, ")") + kAddressHex + R"(", 0]})"
                                  : std::string(R"({"send": 27, "values": ["$txn", 101, 202, 0]})");
        if (c.character == nullptr) {
            // Online status 1, then a second login with the stored digest and names.
            // The second login reports online status 1 again: the server waits
            // for it before the test may stop it.
            steps += R"(, {"expect": 14}, {"expect": 4}, {"send": 3, "values": ["$txn", 0]}, {"expect": 14})";
        }
        // Keeps the server's script open until Finish, so the connection does not end while the
        // client's state is being checked.
        steps += R"(, {"wait_stop": true})";
        ASSERT_TRUE(Start(R"({"account": "Ann@Example.org", "password": "secret words", "steps": [)" + steps + "]}"));
        Call([&] { GcLogin(u"Ann@Example.org", u"secret words", c.character, c.security, 0); });
        ASSERT_TRUE(WaitFor(GC_NOTIFY_LOGIN_RESULT));
        const Bytes r = Last(GC_NOTIFY_LOGIN_RESULT);
        // The last field read below starts at 324 and is 12 bytes long, which gives 336.
        ASSERT_EQ(r.size(), 336u);
        EXPECT_EQ(U32(r, 0), 0u);
        EXPECT_EQ(Text(r, 4, 64), "ann@example.org");
        EXPECT_EQ(Text(r, 132, 20), c.character != nullptr ? Narrow(c.character) : "");
        EXPECT_EQ(Text(r, 172, 20), Narrow(c.security));
        // 48 zero digits stand for the 24 bytes of an address that was not sent.
        EXPECT_EQ(HexAt(r, 212, 24), c.endWithAddress ? kAddressHex : std::string(48, '0'));
        EXPECT_EQ(U32(r, 236), c.endWithAddress ? 6u : 4u);
        EXPECT_EQ(U32(r, 240), 0u);
        EXPECT_EQ(U32(r, 244), 3u);
        EXPECT_EQ(U32(r, 248), 77u);
        EXPECT_EQ(U32(r, 252), 12u);
        EXPECT_EQ(HexAt(r, 256, 16), kAccountIdHex);
        EXPECT_EQ(HexAt(r, 272, 16), kCharacterIdHex);
        EXPECT_EQ(HexAt(r, 288, 8), "0700000000000040");
        EXPECT_EQ(HexAt(r, 296, 8), "0900000001000000");
        EXPECT_EQ(U32(r, 304), 9u);
        EXPECT_EQ(U32(r, 308), 1234u);
        EXPECT_EQ(U32(r, 312), c.endWithAddress ? 0u : 101u);
        EXPECT_EQ(U32(r, 316), c.endWithAddress ? 0u : 202u);
        EXPECT_EQ(U32(r, 320), 1u);
        EXPECT_EQ(HexAt(r, 324, 12), "c0c1c2c3c4c5c6c7c8c9cacb");
        // Login kind (15) before the result, the logged-in state (43) after it.
        const std::vector<uint32_t> codes = Codes();
        // Guards the size() - 2 index below. The three codes are the login kind, the result and
        // the logged-in state.
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes[0], uint32_t(GC_NOTIFY_LOGIN_KIND));
        // WaitFor stopped at the result and nothing has been stepped since, so the logged-in
        // notification must have been posted in the same step, right after it.
        EXPECT_EQ(codes[codes.size() - 2], uint32_t(GC_NOTIFY_LOGIN_RESULT));
        EXPECT_EQ(codes.back(), uint32_t(GC_NOTIFY_LOGGED_IN));
        EXPECT_EQ(Last(GC_NOTIFY_LOGGED_IN), (Bytes {1, 0, 0, 0}));

        // The hello's message-of-the-day group, seen on the main context.
        int32_t group = -1;
        // group starts at -1, so 7 can only have come from the call.
        EXPECT_EQ(GcGetMotdGroup(&group), 0);
        EXPECT_EQ(group, 7);
        // The account data the login left.
        EXPECT_EQ(Narrow(GcGetCharacterName()), c.character != nullptr ? Narrow(c.character) : "Alpha");
        // The mixed-case name given to GcLogin comes back folded to lower case, as it does in the
        // login record.
        char16_t account[64];
        GcGetAccountName(account, 64);
        EXPECT_EQ(Narrow(account), "ann@example.org");
        EXPECT_EQ(GcGetAccountTerritory(), c.endWithAddress ? 6 : 4);
        // Argument 0 gives the mask as received and argument 1 the widened one: the low byte 0x07
        // | 0x2D is 0x2F, while bit 62 is unchanged.
        EXPECT_EQ(GcGetAccountAccess(0), kMaskA);
        EXPECT_EQ(GcGetAccountAccess(1), kMaskA | 0x2D);
        EXPECT_EQ(GcGetAccountFeatures(1), kMaskB);
        EXPECT_EQ(GcGetAccountFlags(), 12u);
        EXPECT_EQ(GcGetAccountCounter(), 1234u);
        EXPECT_EQ(Hex(GcGetAccountId(), 16), kAccountIdHex);
        // The three ids the server sent out of order are all found, and ids it did not send, 8 and
        // 0, count as 0.
        const std::pair<uint32_t, uint32_t> features[] = {{2, 5}, {7, 3}, {300, 1}, {8, 0}, {0, 0}};
        for (const auto& [id, count] : features)
            EXPECT_EQ(GcGetFeatureCount(id), count) << id;
        GcCharSummary summary;
        // A return of 1 means the index exists. serverStatus 5 and the three data bytes come from
        // the first message 7 of the replies.
        ASSERT_EQ(GcGetCharacter(0, &summary), 1u);
        EXPECT_EQ(Narrow(summary.name), "Alpha");
        EXPECT_EQ(summary.serverStatus, 5u);
        EXPECT_EQ(summary.size, 3u);
        EXPECT_EQ(Hex(summary.value, 16), std::string(32, '1'));
        EXPECT_EQ(Hex(summary.data, 3), "0a0b0c");
        // The server sent two summaries, so index 2 is one past the end. The call returns 0 and
        // clears the whole 132-byte structure (264 hex digits), which still held Alpha before it.
        EXPECT_EQ(GcGetCharacter(2, &summary), 0u);
        EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(&summary), sizeof summary), std::string(264, '0'));
        uint8_t preferences[4] = {};
        EXPECT_EQ(GcGetStoredPreferencesState(), 0);
        // The buffer has room for 4 bytes, and the return value is the 2 bytes stored.
        EXPECT_EQ(GcGetStoredPreferences(preferences, 4), 2u);
        EXPECT_EQ(Hex(preferences, 2), "aabb");

        if (c.character == nullptr) {
            // Null credentials: the stored digest, account and security code.
            g_notes.clear();
            Call([] { GcLogin(nullptr, nullptr, nullptr, nullptr, 0); });
            ASSERT_TRUE(WaitFor(GC_NOTIFY_LOGIN_RESULT));
            EXPECT_EQ(U32(Last(GC_NOTIFY_LOGIN_RESULT), 0), 0u);
        }
        const std::vector<std::string> lines = Finish();
        EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string> {});
        // The space and bracket after the number keep "msg 4" from also matching codes such as 41.
        const std::vector<std::string> logins = gcnet::LinesWith(lines, "msg " + std::to_string(loginCode) + " [");
        // Only the end of the line is compared, because the transaction id, nonce and proof in
        // front of it are not fixed values. The plain message 4 has an empty character name and no
        // password field; the extended one carries both texts.
        const std::string tail = c.extended ? R"("ann@example.org", "secret words", "Hero", "4321"])"
                                            : R"("ann@example.org", "", "77"])";
        ASSERT_EQ(logins.size(), c.character == nullptr ? 2u : 1u);
        EXPECT_EQ(logins[0].substr(logins[0].size() - tail.size()), tail) << logins[0];
        std::vector<std::string> proofs = {"proof " + std::to_string(loginCode) + " ok"};
        // The second login sends "Alpha", the character the first login made current, and the
        // stored security code "77". Its proof must pass too, which shows that the stored digest
        // was usable.
        if (c.character == nullptr) {
            const std::string again = R"("ann@example.org", "Alpha", "77"])";
            EXPECT_EQ(logins[1].substr(logins[1].size() - again.size()), again) << logins[1];
            proofs.push_back("proof 4 ok");
            // Both logins gave no character name: each reports online status 1.
            EXPECT_EQ(gcnet::LinesWith(lines, "msg 14 "), (std::vector<std::string> {"msg 14 [1]", "msg 14 [1]"}));
        } else {
            EXPECT_EQ(gcnet::LinesWith(lines, "msg 14 "), std::vector<std::string> {});
        }
        EXPECT_EQ(gcnet::LinesWith(lines, "proof"), proofs);
        // Ends this case's session and server before the next SetUp.
        TearDown();
    }
}

TEST_F(GcApiTest, FailedLoginReportsTheServersCodeAndLeavesNoAccountData)
{
    // The script sends 213 in any case; the wrong password shows in the server's "proof 4 bad"
    // line, checked at the end.
    ASSERT_TRUE(Start(R"({"account": "ann", "password": "pw", "steps": [{"expect": 2}, {"hello": 9},)"
                      R"( {"expect": 4}, {"send": 3, "values": ["$txn", 213]}, {"wait_stop": true}]})"));
    Call([] { GcLogin(u"ann", u"wrong", u"Hero", nullptr, 0); });
    // Waits for the logged-in state rather than the result, because it is the later of the two;
    // the result is in the list by then.
    ASSERT_TRUE(WaitFor(GC_NOTIFY_LOGGED_IN));
    EXPECT_EQ(U32(Last(GC_NOTIFY_LOGIN_RESULT), 0), 213u);
    EXPECT_EQ(Last(GC_NOTIFY_LOGGED_IN), (Bytes {0, 0, 0, 0}));
    EXPECT_EQ(Narrow(GcGetCharacterName()), "");
    EXPECT_EQ(GcGetStoredPreferencesState(), -1);
    // Without a logged-in account the store is refused with 0.
    EXPECT_EQ(GcStorePreferences(2, "ab"), 0u);
    const std::vector<std::string> lines = Finish();
    EXPECT_EQ(gcnet::LinesWith(lines, "proof"), std::vector<std::string> {"proof 4 bad"});
}

// ---- Every account request ------------------------------------------------------------

struct RequestRow {
    const char* name;
    // Must leave one request at the head of the queue, already sent, because the loop reads its
    // transaction id straight after the call.
    std::function<void()> call;
    uint32_t message;             // the client's message
    // Written as the server's log prints them, without brackets; empty when the message holds
    // nothing but the transaction id.
    std::string fields;           // its values after the transaction id, as the server decoded them
    bool proofTail;               // nonce and proof first: compare the tail only
    // Script steps placed after the "expect" of this row's message. They have to end the request,
    // since the loop requires an empty queue afterwards.
    std::string replies;          // the server's reply steps
    uint32_t notify;
    uint32_t size;
    // May be null when the size and the result code are all there is to check. It gets the last
    // record of the code.
    std::function<void(const Bytes&)> check;
    // A row that causes two notifications waits for both; stopping at the first could find the
    // request still queued.
    size_t notes = 1;             // notifications of the code to wait for
};

const uint8_t kValue[16] = {0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7,
                            0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xdf};
const uint8_t kBlock[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::vector<uint8_t> Preferences()
{
    // 700 bytes do not fit into one 512-byte piece, so storing them takes two messages, of 512 and
    // 188 bytes.
    std::vector<uint8_t> data(700);
    // The low byte of k * 7 makes neighbouring bytes differ: byte 36 is 252 and byte 37 is 3.
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = uint8_t(k * 7);
    return data;
}

// Message 3 ends a request with a result code, which becomes the first u32 of the posted record:
// 213 in the failed login, 9 in the password reset.
std::string Done(uint32_t result = 0) { return R"({"send": 3, "values": ["$txn", )" + std::to_string(result) + "]}"; }

TEST_F(GcApiTest, TokenLoginAndTheFallbackToTheOwnLogin)
{
    // One connection serves both logins: message 56 first, then message 4 from the fallback.
    ASSERT_TRUE(Start(R"({"account": "Ann@Example.org", "password": "secret", "steps": [{"expect": 2},)"
                      R"( {"hello": 5}, {"expect": 56}, )" + LoginReplies() + ", " + Done() +
                      R"(, {"expect": 4}, )" + Done() + R"(, {"wait_stop": true}]})"));
    // Library mode without a loaded library only stores the login fields.
    Call([] { GcLogin(u"Ann@Example.org", u"secret", u"Hero", u"55", 1); });
    // An empty queue shows that this GcLogin sent nothing; its account, character and security
    // code turn up in the token login that follows.
    EXPECT_EQ(GcRequestHead(), nullptr);
    const uint8_t user[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                              0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
    Call([&] { GcQueueTokenLogin(user, kBlock); });
    ASSERT_TRUE(WaitFor(GC_NOTIFY_LOGIN_RESULT));
    const Bytes r = Last(GC_NOTIFY_LOGIN_RESULT);
    EXPECT_EQ(U32(r, 0), 0u);
    EXPECT_EQ(Text(r, 4, 64), "ann@example.org");
    EXPECT_EQ(Text(r, 132, 20), "Hero");
    EXPECT_EQ(Text(r, 172, 20), "55");
    // The character name stored earlier wins over the first summary, "Alpha", which becomes
    // current when no name was given.
    EXPECT_EQ(Narrow(GcGetCharacterName()), "Hero");
    // The library-mode password is held for the fallback only.
    bool held = false;
    Call([&] { held = GcTestHoldsText(u"secret"); });
    EXPECT_TRUE(held);
    // The fallback: the client's own login with the library-mode credentials.
    g_notes.clear();
    // The notes were cleared first, so the wait cannot be met by the token login's result.
    Call([] { GcRelogin(); });
    ASSERT_TRUE(WaitFor(GC_NOTIFY_LOGIN_RESULT));
    EXPECT_EQ(U32(Last(GC_NOTIFY_LOGIN_RESULT), 0), 0u);
    // After the login neither the session nor a live request holds it.
    Call([&] { held = GcTestHoldsText(u"secret"); });
    EXPECT_FALSE(held);
    const std::vector<std::string> lines = Finish();
    EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string> {});
    // The single proof belongs to the fallback's message 4; message 56 carries the two 16-byte
    // blocks instead.
    EXPECT_EQ(gcnet::LinesWith(lines, "proof"), std::vector<std::string> {"proof 4 ok"});
    const std::vector<std::string> own = gcnet::LinesWith(lines, "msg 4 ");
    ASSERT_EQ(own.size(), 1u);
    const std::string ownTail = R"("ann@example.org", "Hero", "55"])";
    EXPECT_EQ(own[0].substr(own[0].size() - ownTail.size()), ownTail) << own[0];
    const std::vector<std::string> token = gcnet::LinesWith(lines, "msg 56 ");
    ASSERT_EQ(token.size(), 1u);
    const std::string tail = "\"" + Hex(user, 16) + "\", \"" + Hex(kBlock, 16) + R"(", "Hero", "55"])";
    EXPECT_EQ(token[0].substr(token[0].size() - tail.size()), tail) << token[0];
}

TEST_F(GcApiTest, EveryRequestSendsItsMessageAndPostsItsRecord)
{
    // The digest covers the account name as well as the password, so a password change and an
    // e-mail change each need a new one.
    const std::string newDigest = DigestHex("ann@example.org", "new words");
    const std::string emailDigest = DigestHex("new@example.org", "pw words");
    const char16_t* const postal[7] = {u"Ann Lee", u"1 Road", u"Town", u"Shire", u"12345", u"Land", u"555"};
    // The order of the rows matters. Gamma is stored before it is renamed, the travel rows build
    // on each other's territory, and the e-mail change comes last because it replaces the account
    // name. The script's password stays "pw words" throughout, so the e-mail row still proves
    // itself with that one.
    const std::vector<RequestRow> rows = {
        {"change password", [] { GcChangePassword(u"pw words", u"new words"); }, 25, "\"" + newDigest + "\"", true,
         Done(), GC_NOTIFY_CHANGE_PASSWORD, 132,
         [](const Bytes& r) { EXPECT_EQ(Text(r, 4, 64), "ann@example.org"); }},
        {"validation", [] { GcRequestValidation(); }, 23, "", false, Done(), GC_NOTIFY_VALIDATION, 4, nullptr},
        {"password reset", [] { GcRequestPasswordReset(u"Bob@X.Org"); }, 24, R"("bob@x.org")", false, Done(9),
         GC_NOTIFY_PASSWORD_RESET, 132,
         [](const Bytes& r) {
             // The scripted code 9 reaches the record, and the folded address is reported even
             // though the request failed.
             EXPECT_EQ(U32(r, 0), 9u);
             EXPECT_EQ(Text(r, 4, 64), "bob@x.org");
         }},
        {"store preferences",
         [] {
             const std::vector<uint8_t> data = Preferences();
             EXPECT_EQ(GcStorePreferences(uint32_t(data.size()), data.data()), 1u);
         },
         33, "700", false, R"({"expect": 32}, )" + Done(), GC_NOTIFY_STORE_PREFERENCES, 4,
         [](const Bytes&) {
             EXPECT_EQ(GcGetStoredPreferencesState(), 0);
             std::vector<uint8_t> stored(1024);
             // The call returns the stored length, so the buffer shrinks from 1024 to 700 bytes
             // before the comparison.
             stored.resize(GcGetStoredPreferences(stored.data(), 1024));
             EXPECT_EQ(stored, Preferences());
             // The same bytes again: nothing is queued.
             const std::vector<uint8_t> data = Preferences();
             // Returns 1, as for a real store, but leaves the queue empty because the bytes match
             // the stored ones.
             EXPECT_EQ(GcStorePreferences(uint32_t(data.size()), data.data()), 1u);
             EXPECT_EQ(GcRequestHead(), nullptr);
         }},
        {"set postal address", [postal] { GcSetPostalAddress(postal); }, 40,
         R"("Ann Lee", "1 Road", "Town", "Shire", "12345", "Land", "555")", false, Done(),
         GC_NOTIFY_SET_POSTAL_ADDRESS, 4, nullptr},
        {"get postal address", [] { GcGetPostalAddress(); }, 34, "", false,
         R"({"send": 5, "values": ["$txn", "A", "B", "C", "D", "E", "F", "G"]})", GC_NOTIFY_GET_POSTAL_ADDRESS, 380,
         [](const Bytes& r) {
             // The gaps between the offsets give fields of 28, 28, 32, 32, 12, 28 and 28
             // characters, ending at byte 380, the record's size. Reading 12 characters therefore
             // stays inside even the narrowest field, at 244.
             const size_t offsets[7] = {4, 60, 116, 180, 244, 268, 324};
             for (size_t k = 0; k < 7; ++k)
                 EXPECT_EQ(Text(r, offsets[k], 12), std::string(1, char('A' + k))) << k;
         }},
        {"delete character", [] { GcDeleteCharacter(u"Beta"); }, 7, R"("Beta")", false, Done(),
         GC_NOTIFY_DELETE_CHARACTER, 44,
         [](const Bytes& r) {
             EXPECT_EQ(Text(r, 4, 20), "Beta");
             GcCharSummary s;
             GcGetCharacterByName(u"Beta", &s);
             // A deleted character is still found by name; what changes is its status.
             EXPECT_EQ(s.status, 3600u);
         }},
        {"play character", [] { GcPlayCharacter(u"Alpha"); }, 10, R"("Alpha")", false,
         std::string(R"({"send": 17, "values": ["$txn", 0, 0, "0000000000000000", "0000000000000000", ")") +
             std::string(32, '0') + R"(", "e0e1e2e3e4e5e6e7e8e9eaebecedeeef", 0, null, "", 0, 0]},)" +
             R"( {"send": 8, "values": ["$txn", 5, ")" + kAddressHex + R"(", 0]})",
         GC_NOTIFY_PLAY_CHARACTER, 88,
         [](const Bytes& r) {
             EXPECT_EQ(Text(r, 4, 20), "Alpha");
             EXPECT_EQ(HexAt(r, 44, 16), "e0e1e2e3e4e5e6e7e8e9eaebecedeeef");
             EXPECT_EQ(HexAt(r, 60, 24), kAddressHex);
             EXPECT_EQ(U32(r, 84), 5u);
             // The character id of the reply also replaces the one the login left.
             EXPECT_EQ(Hex(GcGetCharacterId(), 16), "e0e1e2e3e4e5e6e7e8e9eaebecedeeef");
         }},
        {"store summary", [] { GcStoreCharacterSummary(u"Gamma", kValue, 3, "abc"); }, 9, R"("Gamma", 3, "616263")",
         false, Done(), GC_NOTIFY_STORE_SUMMARY, 112,
         [](const Bytes& r) {
             EXPECT_EQ(U32(r, 4), 3u);
             EXPECT_EQ(Text(r, 8, 20), "Gamma");
             EXPECT_EQ(HexAt(r, 48, 3), "616263");
             GcCharSummary s;
             GcGetCharacterByName(u"Gamma", &s);
             // The 16-byte value is not among the fields the server receives; it is kept in the
             // local summary together with the stored size.
             EXPECT_EQ(Hex(s.value, 16), Hex(kValue, 16));
             EXPECT_EQ(s.size, 3u);
         }},
        {"rename character", [] { GcRenameCharacter(u"Gamma", u"Delta"); }, 42, R"("Gamma", "Delta")", false, Done(),
         GC_NOTIFY_RENAME_CHARACTER, 84,
         [](const Bytes& r) {
             // The record has the new name first and the old one at 44, the reverse of the
             // message's order. The summary's value moves to the new name.
             EXPECT_EQ(Text(r, 4, 20), "Delta");
             EXPECT_EQ(Text(r, 44, 20), "Gamma");
             GcCharSummary s;
             GcGetCharacterByName(u"Delta", &s);
             EXPECT_EQ(Hex(s.value, 16), Hex(kValue, 16));
         }},
        {"district counts", [] { GcQueryDistrictCounts(1, 2, 3); }, 11, "1, 3, 2", false,
         R"({"send": 26, "values": ["$txn", [[0, 5], [3, 7], [20, 1]]]})", GC_NOTIFY_DISTRICT_COUNTS, 64,
         [](const Bytes& r) {
             // The call's second and third arguments are swapped in the message (1, 3, 2), but the
             // record keeps the call's order. The total 13 is 5 + 7 + 1, so it includes id 20.
             EXPECT_EQ((std::vector<uint32_t> {U32(r, 4), U32(r, 8), U32(r, 12), U32(r, 16)}),
                       (std::vector<uint32_t> {1, 2, 3, 13}));
             // The count for an id sits at 20 + 4 * id: id 0 at 20, id 3 at 32. The slot at 60,
             // for id 10, is the last in the 64-byte record, so id 20 has no slot of its own.
             EXPECT_EQ((std::vector<uint32_t> {U32(r, 20), U32(r, 24), U32(r, 32), U32(r, 60)}),
                       (std::vector<uint32_t> {5, 0, 7, 0}));
         }},
        {"travel home", [] { GcTravelHome(); }, 41, "11, 0, 0, 4, 0", false,
         std::string(R"({"send": 9, "values": ["$txn", 12, 13, ")") + kAddressHex + R"(", 99]})",
         GC_NOTIFY_TRAVEL, 84,
         [](const Bytes& r) {
             // The reply's 12 and 13 replace the 11 and 0 that were sent, while the territory 4
             // from the login stays.
             EXPECT_EQ((std::vector<uint32_t> {U32(r, 4), U32(r, 8), U32(r, 12), U32(r, 16), U32(r, 20)}),
                       (std::vector<uint32_t> {12, 13, 0, 4, 0}));
             EXPECT_EQ(HexAt(r, 56, 24), kAddressHex);
             EXPECT_EQ(U32(r, 80), 99u);
         }},
        {"travel with block", [] { GcTravel(2, 5, 6, -3, u"Alpha", kValue, kBlock, 8); }, 37,
         "2, 5, 6, 4, \"" + Hex(kBlock, 16) + "\"", false, Done(), GC_NOTIFY_TRAVEL, 84,
         [](const Bytes& r) {
             // The negative territory -3 is replaced by the current one, 4. With 2 as the first
             // argument the block goes out in message 37 without the final 8; with 3, in the next
             // row, message 41 carries the 8 but no block. The record keeps both.
             EXPECT_EQ(U32(r, 16), 4u);
             EXPECT_EQ(U32(r, 20), 8u);
             EXPECT_EQ(HexAt(r, 24, 16), Hex(kValue, 16));
             EXPECT_EQ(HexAt(r, 40, 16), Hex(kBlock, 16));
         }},
        {"travel", [] { GcTravel(3, 5, 6, 7, u"Alpha", kValue, kBlock, 8); }, 41, "3, 5, 6, 7, 8", false, Done(),
         GC_NOTIFY_TRAVEL, 84, [](const Bytes&) { EXPECT_EQ(GcGetTerritory(), 7); }},
        // A server-address reply ends a travel with its address and its
        // value as the territory; the travel's own values stay, and no
        // connection value comes with it.
        {"travel answered by an address", [] { GcTravel(3, 5, 6, 7, u"Alpha", kValue, kBlock, 8); }, 41,
         "3, 5, 6, 7, 8", false, std::string(R"({"send": 8, "values": ["$txn", 9, ")") + kAddressHex + R"(", 0]})",
         GC_NOTIFY_TRAVEL, 84,
         [](const Bytes& r) {
             EXPECT_EQ((std::vector<uint32_t> {U32(r, 4), U32(r, 8), U32(r, 12), U32(r, 16), U32(r, 20)}),
                       (std::vector<uint32_t> {3, 5, 6, 9, 8}));
             EXPECT_EQ(HexAt(r, 56, 24), kAddressHex);
             EXPECT_EQ(U32(r, 80), 0u);
             EXPECT_EQ(GcGetTerritory(), 9);
         }},
        {"set friend", [] { GcSetFriend(u"Pal", 1); }, 12, R"(1, "Pal")", false,
         R"({"send": 4, "values": ["$txn", "Pal Real"]}, )" + Done(), GC_NOTIFY_FRIEND, 88,
         [](const Bytes& r) {
             EXPECT_EQ(U32(r, 4), 1u);
             EXPECT_EQ(Text(r, 8, 20), "");
             // The name at 48 is the one the server answered with, not the "Pal" that was asked
             // for.
             EXPECT_EQ(Text(r, 48, 20), "Pal Real");
         }},
        {"set friend alias", [] { GcSetFriendAlias(u"Al", u"Pal", 2); }, 26, R"(2, "Al", "Pal")", false,
         R"({"send": 10, "values": ["$txn", 2, "Pal"]}, )" + Done(), GC_NOTIFY_FRIEND, 88,
         [](const Bytes& r) {
             EXPECT_EQ(Text(r, 8, 20), "Al");
             EXPECT_EQ(Text(r, 48, 20), "Pal");
         },
         2},
        {"online status", [] { GcQueryOnlineStatus(); }, 53, "", false,
         R"({"send": 38, "values": ["$txn", 4]}, )" + Done(), GC_NOTIFY_ONLINE_STATUS, 8,
         [](const Bytes& r) { EXPECT_EQ(U32(r, 4), 4u); }},
        {"matrix answer", [] { GcSendMatrixAnswer(u"A1B2"); }, 50, R"("A1B2")", false, Done(),
         GC_NOTIFY_MATRIX_ANSWER, 4, nullptr},
        {"change e-mail", [] { GcChangeEmail(u"New@Example.org", u"pw words"); }, 5,
         "\"" + emailDigest + R"(", "new@example.org")", true, Done(), GC_NOTIFY_CHANGE_EMAIL, 260,
         [](const Bytes& r) {
             // The old account name comes first and the new one at 132, and the session then goes
             // by the new name.
             EXPECT_EQ(Text(r, 4, 64), "ann@example.org");
             EXPECT_EQ(Text(r, 132, 64), "new@example.org");
             char16_t account[64];
             GcGetAccountName(account, 64);
             EXPECT_EQ(Narrow(account), "new@example.org");   // login kind 3
         }},
    };
    std::string steps = R"({"expect": 2}, {"hello": 1}, {"expect": 4}, )" + LoginReplies() + ", " + Done();
    for (const RequestRow& row : rows)
        steps += R"(, {"expect": )" + std::to_string(row.message) + "}, " + row.replies;
    // The messages without a request end with the logout's: the server has
    // them all before the test stops it.
    steps += R"(, {"expect": 13}, {"wait_stop": true})";
    ASSERT_TRUE(Start(R"({"account": "ann@example.org", "password": "pw words", "steps": [)" + steps + "]}"));
    Call([] { GcLogin(u"ann@example.org", u"pw words", u"Alpha", nullptr, 0); });
    ASSERT_TRUE(WaitFor(GC_NOTIFY_LOGIN_RESULT));
    ASSERT_EQ(U32(Last(GC_NOTIFY_LOGIN_RESULT), 0), 0u);

    std::vector<std::string> expected;
    std::vector<uint32_t> ids;
    for (const RequestRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Several rows share a notification code, such as the four travels, so an earlier row's
        // record would otherwise satisfy the wait.
        g_notes.clear();
        Call(row.call);
        CGcRequest* const head = GcRequestHead();
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->m_state, GC_REQ_STATE_SENT);
        // Copied before stepping, because the request leaves the queue once its reply arrives and
        // head must not be used after that.
        const uint32_t id = head->m_transactionId;
        ids.push_back(id);
        expected.push_back("msg " + std::to_string(row.message) + " [" + std::to_string(id) +
                           (row.fields.empty() ? "" : ", " + row.fields) + "]");
        ASSERT_TRUE(WaitFor(row.notify, row.notes));
        // The queue must be empty here, or the next row would read this request's id as its own.
        EXPECT_EQ(GcRequestHead(), nullptr);
        const Bytes record = Last(row.notify);
        EXPECT_EQ(record.size(), row.size);
        // The password reset is scripted to fail with 9, which its own check covers.
        if (row.notify != GC_NOTIFY_PASSWORD_RESET) {
            EXPECT_EQ(U32(record, 0), 0u);
        }
        // Calling an empty std::function would throw.
        if (row.check)
            row.check(record);
    }
    // Messages without a request, then the logout.
    Call([] {
        // The argument 0x101 reaches the server as 1, as the expected line "msg 38 [1]" below
        // shows.
        EXPECT_EQ(GcSendEulaAnswer(0x101), 0);
        EXPECT_EQ(GcSetOnlineStatus(2), 0);
        GcSendCannedText(u"brb");
        GcSetLanguage(3);
        // Setting the same language again sends nothing more: the log must hold exactly one "msg
        // 22 [3]".
        GcSetLanguage(3);
        GcSetLanguage(11);
        GcLogout();
    });
    // Nothing has been stepped since GcLogout, so the logged-out state is posted during the call
    // itself. The account data is gone at once as well.
    EXPECT_EQ(Last(GC_NOTIFY_LOGGED_IN), (Bytes {0, 0, 0, 0}));
    GcCharSummary summary;
    EXPECT_EQ(GcGetCharacter(0, &summary), 0u);
    EXPECT_EQ(GcGetAccountAccess(1), 0u);
    EXPECT_EQ(GcGetFeatureCount(2), 0u);
    EXPECT_EQ(GcGameEndCode(), uint32_t(GC_GAME_END_LEFT));
    ASSERT_NE(GcAuthConn(), nullptr);
    // WaitFor, which flushes on each step, is not used after the logout. Without this flush the
    // last messages could stay buffered while the server waits for message 13.
    MsgFlushPending(GcAuthConn());
    const std::vector<std::string> lines = Finish();
    EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string> {});
    // These messages have no transaction id; the brackets hold just the value.
    const std::vector<std::string> extra = {"msg 38 [1]", "msg 14 [2]", "msg 17 [\"brb\"]", "msg 22 [3]", "msg 13 [0]"};
    for (const std::string& line : extra)
        EXPECT_EQ(gcnet::LinesWith(lines, line), std::vector<std::string> {line});
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k].name);
        // For rows with a proof the line is found by its transaction id alone, since the nonce and
        // proof after the comma are not known in advance.
        const std::vector<std::string> sent = gcnet::LinesWith(lines, "msg " + std::to_string(rows[k].message) + " [" +
                                                                          std::to_string(ids[k]) + ",");
        const std::vector<std::string> bare = gcnet::LinesWith(lines, expected[k]);
        if (rows[k].proofTail) {
            ASSERT_EQ(sent.size(), 1u);
            const std::string tail = rows[k].fields + "]";
            EXPECT_EQ(sent[0].substr(sent[0].size() - tail.size()), tail) << sent[0];
        } else {
            EXPECT_EQ(bare, std::vector<std::string> {expected[k]});
        }
    }
    EXPECT_EQ(gcnet::LinesWith(lines, "proof"),
              (std::vector<std::string> {"proof 4 ok", "proof 25 ok", "proof 5 ok"}));
    // The preference record in pieces of at most 512 bytes.
    const std::vector<uint8_t> data = Preferences();
    // Index 3 is the "store preferences" row, so moving that row means changing this index. Both
    // pieces carry the transaction id of the request's message 33.
    const std::string prefix = "msg 32 [" + std::to_string(ids[3]) + ", ";
    EXPECT_EQ(gcnet::LinesWith(lines, "msg 32 "),
              (std::vector<std::string> {prefix + "512, \"" + Hex(data.data(), 512) + "\"]",
                                         prefix + "188, \"" + Hex(data.data() + 512, 188) + "\"]"}));
}

// ---- Queries without a server --------------------------------------------------------------

TEST_F(GcApiTest, TerritoryPreferencesAndCharactersWithoutAServer)
{
    // Start is not called here, so there is no server, no connection and no logged-in account. The
    // negative territory is ignored and 5 stays.
    GcSetTerritory(5);
    GcSetTerritory(-3);
    EXPECT_EQ(GcGetTerritory(), 5);
    EXPECT_EQ(GcStorePreferences(3, "abc"), 0u);
    EXPECT_EQ(GcRequestHead(), nullptr);
    GcCharSummary summary;
    // Filled with a non-zero pattern so that the zeros checked below must come from the call.
    std::memset(&summary, 0x5A, sizeof summary);
    EXPECT_EQ(GcGetCharacter(0, &summary), 0u);
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(&summary), sizeof summary), std::string(264, '0'));
    uint32_t id = 0;
    EXPECT_NE(GcAuthStatus(&id), 0);
    int32_t group = 0;
    // Without a hello, the call returns the authentication status and overwrites the 0 in group
    // with -1.
    EXPECT_EQ(GcGetMotdGroup(&group), GcGetAuthStatus());
    EXPECT_EQ(group, -1);
}

// Accounts are created outside the client: the request sends nothing and is
// answered at once with code 58 and the account name it would have used.
TEST_F(GcApiTest, AccountCreationIsAnsweredAtOnceWithCode58AndTheAccountName)
{
    GcCreateAccount(u"Ann.Lee@Example.ORG", u"secret words");
    EXPECT_EQ(GcRequestHead(), nullptr);
    // The record is already there without any stepping, and it is the only notification.
    ASSERT_EQ(Codes(), std::vector<uint32_t> {GC_NOTIFY_CREATE_ACCOUNT});
    const Bytes data = Last(GC_NOTIFY_CREATE_ACCOUNT);
    ASSERT_EQ(data.size(), sizeof(GcCreateAccountRecord));
    GcCreateAccountRecord record;
    std::memcpy(&record, data.data(), sizeof record);
    EXPECT_EQ(record.result, 58u);
    EXPECT_EQ(std::u16string(record.account), u"ann.lee@example.org");
    // Collects the bytes outside the two filled fields: the result takes bytes 0 to 3, and the
    // account takes 24 to 151, which is 64 characters of 2 bytes. Everything else must be zero.
    Bytes rest(data.begin() + 4, data.begin() + 24);
    rest.insert(rest.end(), data.begin() + 152, data.end());
    EXPECT_EQ(rest, Bytes(rest.size(), 0));
    // The password must not turn up in the log output either.
    EXPECT_EQ(gcnet::CountLogged("secret"), 0);
    // A name of 64 characters or more keeps 63 and its terminator.
    g_notes.clear();
    // 80 characters are cut to 63, and folding applies to the shortened name too.
    GcCreateAccount(std::u16string(80, u'Q').c_str(), u"x");
    std::memcpy(&record, Last(GC_NOTIFY_CREATE_ACCOUNT).data(), sizeof record);
    EXPECT_EQ(std::u16string(record.account), std::u16string(63, u'q'));
}

TEST_F(GcApiTest, AccountUpdateFriendsAndTheirEnd)
{
    // Records as the message layer hands them to the sink.
    Bytes update(28 + 200, 0);
    // The record is built by hand: code at 0, the two masks at 8 and 16, the length of the feature
    // list in bytes at 24 and the entries from 28.
    const uint32_t code18 = 0x18;
    std::memcpy(update.data(), &code18, 4);
    const uint64_t a = 0x3, b = 0x10;
    std::memcpy(update.data() + 8, &a, 8);
    std::memcpy(update.data() + 16, &b, 8);
    // Two entries of 4 bytes each; the length is in bytes, not entries.
    const uint32_t bytes = 8;
    std::memcpy(update.data() + 24, &bytes, 4);
    // The id is in the low half and the count in the high half: id 9 with count 4, then id 1 with
    // count 6, out of id order on purpose of the lookups below.
    const uint32_t entries[2] = {9 | (4u << 16), 1 | (6u << 16)};
    std::memcpy(update.data() + 28, entries, 8);
    // Calling the sink directly takes the place of a received message, so no server or context is
    // needed.
    GcRequestAuthSink(0x18, update.data(), nullptr);
    EXPECT_EQ(GcGetAccountAccess(0), 3u);
    EXPECT_EQ(GcGetAccountFeatures(0), 0x10u);
    EXPECT_EQ(GcGetFeatureCount(1), 6u);
    EXPECT_EQ(GcGetFeatureCount(9), 4u);

    Bytes added(108 + 512, 0);
    const uint32_t code12 = 0x12, value = 2;
    std::memcpy(added.data(), &code12, 4);
    std::memcpy(added.data() + 4, &value, 4);
    // The friend's 16-byte id at offset 12, which is also the key for GcGetFriend below.
    for (int k = 0; k < 16; ++k)
        added[12 + k] = uint8_t(0x40 + k);
    // UTF-16 text: the odd bytes and the terminator are already zero from the buffer's
    // construction.
    added[28] = 'P';
    added[30] = 'a';
    added[32] = 'l';
    GcRequestAuthSink(0x12, added.data(), nullptr);
    Bytes end(8, 0);
    end[0] = 0x13;
    GcRequestAuthSink(0x13, end.data(), nullptr);
    EXPECT_EQ(Codes(), (std::vector<uint32_t> {GC_NOTIFY_ACCOUNT_UPDATE, GC_NOTIFY_FRIEND_ADDED,
                                               GC_NOTIFY_FRIENDS_COMPLETE}));
    // The posted record starts with the friend's id, whereas the incoming one has it at offset 12.
    EXPECT_EQ(HexAt(Last(GC_NOTIFY_FRIEND_ADDED), 0, 16), Hex(added.data() + 12, 16));
    EXPECT_EQ(Last(GC_NOTIFY_FRIENDS_COMPLETE), (Bytes {1, 0, 0, 0}));
    GcFriendRecord f;
    ASSERT_EQ(GcGetFriend(added.data() + 12, &f), 1u);
    EXPECT_EQ(Narrow(f.name), "Pal");
    EXPECT_EQ(f.value, 2u);
    // An id that was not added gives 0, so the lookup compares the id instead of returning the one
    // friend there is.
    const uint8_t other[16] = {};
    EXPECT_EQ(GcGetFriend(other, &f), 0u);
}

}   // namespace
