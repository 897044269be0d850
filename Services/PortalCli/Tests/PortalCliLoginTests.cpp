// The authentication client against the fake account service: the TLS
// login and its failures, the replies of the account list and token
// requests, the pushes, and the phone login with its enciphered finish.
#include "PortalCliTestSupport.h"

#include "Core/Basics/Uuid.h"
#include "Host/HostLookup.h"

#include <gmock/gmock.h>

#include <memory>

namespace {

using namespace portaltest;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kUserId = "01234567-89AB-CDEF-0123-456789ABCDEF";

std::string UuidText(const Uuid& id)
{
    char text[40] = {};
    UuidToText(text, sizeof text, id);
    return text;
}

class PortalCliLoginTest : public PortalCliFixture {};

TEST_F(PortalCliLoginTest, LoginListAndTokenRoad)
{
    const std::string alias70(70, 'q');
    HostPyServer service(PortalService(R"({"portal": {"aliases": [")" + alias70 +
                                       R"(", "Zweit"], "token": "FEDCBA98-7654-3210-FEDC-BA9876543210"}})"));
    Connect(service);
    PortalCliLogin("alice", "password123", nullptr, 0, "de-DE");
    ASSERT_TRUE(WaitFor(PORTAL_CLI_NOTIFY_LOGIN));
    const PortalCliResult login = Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN)[0].Result();
    EXPECT_EQ(login.code, 0);
    EXPECT_EQ(login.server, 0);
    EXPECT_EQ(login.module, 1);
    EXPECT_NE(login.line, 0);
    EXPECT_EQ(UuidText(*static_cast<const Uuid*>(PortalCliUserId())), kUserId);

    PortalCliListGameAccounts("kv1");
    ASSERT_TRUE(WaitFor(PORTAL_CLI_NOTIFY_GAME_ACCOUNTS));
    const Report accounts = Recorder::Get().Of(PORTAL_CLI_NOTIFY_GAME_ACCOUNTS)[0];
    EXPECT_EQ(accounts.size, 24);
    EXPECT_EQ(accounts.Result().code, 0);
    ASSERT_EQ(accounts.aliases.size(), 2u);
    EXPECT_EQ(accounts.aliases[0], std::u16string(63, u'q'));
    EXPECT_EQ(accounts.aliases[1], u"Zweit");
    const char16_t* const* stored = nullptr;
    uint32_t count = 0;
    PortalCliGetAccountList(&stored, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(stored[1]), u"Zweit");

    PortalCliRequestGameToken("kv1", "Zweit");
    ASSERT_TRUE(WaitFor(PORTAL_CLI_NOTIFY_GAME_TOKEN));
    const PortalCliGameToken token = Recorder::Get().Of(PORTAL_CLI_NOTIFY_GAME_TOKEN)[0].As<PortalCliGameToken>();
    EXPECT_EQ(token.result.code, 0);
    EXPECT_EQ(UuidText(token.token), "FEDCBA98-7654-3210-FEDC-BA9876543210");
    Settle();
    EXPECT_EQ(Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN).size(), 1u);

    PortalCliStopManager();
    ASSERT_TRUE(Eventually([] { return PortalCliManagerStopped(); }));
    const std::string events = service.Finish();
    // LoginFinish travelled inside TLS and carried the language; the
    // requests carried their values.
    EXPECT_THAT(events, HasSubstr(R"("kind": "tls")"));
    EXPECT_THAT(events, ContainsRegex(R"("line": "P /Auth/LoginFinish STS/1.0".*<Language>de-DE</Language>)"));
    EXPECT_THAT(events, ContainsRegex(R"(/Auth/ListMyGameAccounts.*<GameCode>kv1</GameCode>)"));
    EXPECT_THAT(events, ContainsRegex(R"(/Auth/RequestGameToken.*<AccountAlias>Zweit</AccountAlias>)"));
}

// A login name longer than 63 characters reaches the TLS login cut to 63,
// and an empty language gives an empty "Request".
TEST_F(PortalCliLoginTest, LongLoginNameIsCutAndEmptyLanguageSendsEmptyRequest)
{
    const std::string name70 = std::string(60, 'n') + "0123456789";
    const std::string name63 = name70.substr(0, 63);
    HostPyServer service(PortalService(R"({"portal": {"identity": ")" + name63 + R"("}})"));
    Connect(service);
    PortalCliLogin(name70.c_str(), "password123", nullptr, 0, nullptr);
    ASSERT_TRUE(WaitFor(PORTAL_CLI_NOTIFY_LOGIN));
    EXPECT_EQ(Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN)[0].Result().code, 0);
    PortalCliStopManager();
    ASSERT_TRUE(Eventually([] { return PortalCliManagerStopped(); }));
    const std::string events = service.Finish();
    EXPECT_THAT(events, HasSubstr(R"("identity": ")" + name63 + "\""));
    EXPECT_THAT(events, ContainsRegex(R"(/Auth/LoginFinish STS/1.0".*"body": "<Request/>)"));
}

// Login failures: exactly one code 0 with the expected result code.
TEST_F(PortalCliLoginTest, LoginFailuresReportOnce)
{
    struct Case {
        const char* name;
        const char* portal;
        uint16_t code;
        uint32_t advanceMs;   // manual clock: advanced once the request is out
    };
    const Case cases[] = {
        {"wrong password: alert 20", R"({"password": "other"})", 11, 0},
        {"another fatal alert", R"({"tls": {"alerts": [{"at": "hello", "level": 2, "desc": 40}]}})", 48, 0},
        {"closed during TLS", R"({"tls": {"close_at": "client_key_exchange"}})", 7, 0},
        {"LoginFinish without body root", R"({"answers": {"Auth/LoginFinish": "no_root"}})", 4, 0},
        {"LoginFinish error reply", R"({"answers": {"Auth/LoginFinish": {"status": 400, "error": {"code": 9,
            "server": 3, "module": 5}}}})", 9, 0},
        {"StartTls error reply", R"({"answers": {"Auth/StartTls": {"status": 400, "error": {"code": 12,
            "server": 3, "module": 5}}}})", 12, 0},
        {"no StartTls reply in time", R"({"answers": {"Auth/StartTls": "none"}})", 42, 5000},
        {"dropped before StartTls completes", R"({"answers": {"Auth/StartTls": "drop"}})", 42, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::Get().Clear();
        if (c.advanceMs != 0)
            UseManualClock();
        HostPyServer service(PortalService(std::string(R"({"portal": )") + c.portal + "}"));
        Connect(service);
        PortalCliLogin("alice", "password123", nullptr, 0, "en");
        if (c.advanceMs != 0) {
            // The clock stands still: the request's time-out is armed at
            // its full length when the timer thread waits for exactly that.
            const uint32_t timerThread = coretest::ThreadIdByName("StsTimer");
            const uint64_t due = HostGetTickCount64() + c.advanceMs;
            ASSERT_TRUE(Eventually([&] { return HostClockNextDeadline(timerThread) == due; }));
            // Nothing is reported before the time is up.
            coretest::AdvanceTimerClock(c.advanceMs - 1);
            EXPECT_EQ(HostClockPendingWaits(timerThread), 1u);
            EXPECT_TRUE(Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN).empty());
            coretest::AdvanceTimerClock(2);
        }
        ASSERT_TRUE(WaitFor(PORTAL_CLI_NOTIFY_LOGIN));
        Settle();
        PortalCliStopManager();
        ASSERT_TRUE(Eventually([] { return PortalCliManagerStopped(); }));
        const std::vector<Report> logins = Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN);
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].size, 8);
        PortalCliDeleteManager();
        if (c.advanceMs != 0)
            UseSystemClock();
        const std::string events = service.Finish();
        EXPECT_EQ(logins[0].Result().code, c.code) << events;
    }
}

// A newer login drops the previous one's connection: the old login's
// closing reports nothing, the new one succeeds.
TEST_F(PortalCliLoginTest, SecondLoginReplacesTheFirst)
{
    // The manager's pause between connect attempts (5 s) runs on the manual
    // clock. It passes once the first connection is up and before any login
    // has armed a time-out of its own (the first login's would end it): the
    // second login, whose StartTls (5 s) comes later, then finds the new
    // connection at once.
    UseManualClock();
    HostPyServer service(
        PortalService(R"({"connections": 2, "portal": {"answers": {"Auth/LoginFinish": {"body":
            "<Reply><UserId>01234567-89AB-CDEF-0123-456789ABCDEF</UserId></Reply>", "delay": 0.5}}}})"));
    Connect(service);
    ASSERT_TRUE(Eventually([] { return PortalCliCurrentForTests() != nullptr; }));
    coretest::AdvanceTimerClock(5001);
    PortalCliLogin("alice", "password123", nullptr, 0, nullptr);
    // Once the first login's TLS runs, a second login starts over.
    ASSERT_TRUE(Eventually([] {
        CPortalCli* client = PortalCliCurrentForTests();
        return client != nullptr && client->HasTls();
    }));
    PortalCliLogin("alice", "password123", nullptr, 0, nullptr);
    ASSERT_TRUE(WaitFor(PORTAL_CLI_NOTIFY_LOGIN));
    Settle();
    const std::vector<Report> logins = Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Result().code, 0);
    PortalCliStopManager();
    ASSERT_TRUE(Eventually([] { return PortalCliManagerStopped(); }));
    PortalCliDeleteManager();
    UseSystemClock();
    // The second login ran on a connection of its own.
    EXPECT_THAT(service.Finish(), HasSubstr(R"("event": "connect", "conn": 1)"));
}

// Cancelling: one code 1 on the calling thread and no failure of the
// cancelled login; an account list cancelled meanwhile still reports 42.
TEST_F(PortalCliLoginTest, CancelReportsOnlyTheCancellation)
{
    HostPyServer service(PortalService(R"({"portal": {"answers": {"Auth/StartTls": "none",
        "Auth/ListMyGameAccounts": "none"}}})"));
    Connect(service);
    PortalCliLogin("alice", "password123", nullptr, 0, nullptr);
    PortalCliListGameAccounts("kv1");
    ASSERT_TRUE(Eventually([] { return PortalCliCurrentForTests() != nullptr; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PortalCliCancelLogin();
    // Reported before the call returned.
    std::vector<Report> reports = Recorder::Get().Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].code, PORTAL_CLI_NOTIFY_GAME_ACCOUNTS);
    EXPECT_EQ(reports[0].Result().code, 42);
    EXPECT_EQ(reports[1].code, PORTAL_CLI_NOTIFY_LOGIN);
    const PortalCliResult cancelled = reports[1].Result();
    EXPECT_EQ(cancelled.code, 1);
    EXPECT_EQ(cancelled.module, 0);
    EXPECT_EQ(cancelled.line, 0);
    Settle();
    EXPECT_EQ(Recorder::Get().Reports().size(), 2u);
}

// A LoginFinish success that arrives after the cancellation is not reported.
TEST_F(PortalCliLoginTest, LateSuccessAfterCancelIsNotReported)
{
    HostPyServer service(
        PortalService(R"({"portal": {"answers": {"Auth/LoginFinish": {"body":
            "<Reply><UserId>01234567-89AB-CDEF-0123-456789ABCDEF</UserId></Reply>", "delay": 0.3}}}})"));
    Connect(service);
    PortalCliLogin("alice", "password123", nullptr, 0, nullptr);
    // The handshake is done once LoginFinish is on its way.
    ASSERT_TRUE(Eventually([] {
        CPortalCli* client = PortalCliCurrentForTests();
        return client != nullptr && client->HasTls();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    PortalCliCancelLogin();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::vector<Report> logins = Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Result().code, 1);
}

// Account list and token replies of the wrong shape.
TEST_F(PortalCliLoginTest, RepliesOfTheWrongShape)
{
    struct Case {
        const char* name;
        const char* portal;
        int code;
        uint16_t result;
    };
    const Case cases[] = {
        {"no children", R"({"aliases": []})", PORTAL_CLI_NOTIFY_GAME_ACCOUNTS, 0},
        {"child without Alias", R"({"aliases": ["A", null, "C"]})", PORTAL_CLI_NOTIFY_GAME_ACCOUNTS, 63},
        {"list without body root", R"({"answers": {"Auth/ListMyGameAccounts": "no_root"}})",
         PORTAL_CLI_NOTIFY_GAME_ACCOUNTS, 63},
        {"token not GUID text", R"({"token": "nonsense"})", PORTAL_CLI_NOTIFY_GAME_TOKEN, 63},
        {"token missing", R"({"token": null})", PORTAL_CLI_NOTIFY_GAME_TOKEN, 63},
        {"token error reply", R"({"answers": {"Auth/RequestGameToken": {"status": 400, "error": {"code": 21,
            "server": 2, "module": 5}}}})", PORTAL_CLI_NOTIFY_GAME_TOKEN, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::Get().Clear();
        HostPyServer service(PortalService(std::string(R"({"portal": )") + c.portal + "}"));
        Connect(service);
        if (c.code == PORTAL_CLI_NOTIFY_GAME_ACCOUNTS)
            PortalCliListGameAccounts("kv1");
        else
            PortalCliRequestGameToken("kv1", "A");
        ASSERT_TRUE(WaitFor(c.code));
        const Report report = Recorder::Get().Of(c.code)[0];
        EXPECT_EQ(report.Result().code, c.result);
        if (c.code == PORTAL_CLI_NOTIFY_GAME_ACCOUNTS) {
            const PortalCliAccountList list = report.As<PortalCliAccountList>();
            EXPECT_EQ(list.count, 0u);
            EXPECT_EQ(list.aliases, nullptr);
        } else {
            const PortalCliGameToken token = report.As<PortalCliGameToken>();
            const Uuid zero{};
            EXPECT_EQ(std::memcmp(&token.token, &zero, sizeof zero), 0);
        }
        PortalCliStopManager();
        ASSERT_TRUE(Eventually([] { return PortalCliManagerStopped(); }));
        PortalCliDeleteManager();
        service.Finish();
    }
}

// The service's own messages after a login, in order.
TEST_F(PortalCliLoginTest, PushesBecomeReports)
{
    HostPyServer service(PortalService(R"({"portal": {}, "steps": [
        {"wait": {"command": "Auth/LoginFinish"}}, {"delay": 0.2},
        {"push": {"kind": "talk", "from": "a;b;c", "text": "hello there"}},
        {"push": {"kind": "talk", "from": "solo"}},
        {"push": {"kind": "whisper", "text": "psst"}},
        {"push": {"kind": "set_watch"}},
        {"push": {"kind": "user_info", "user_id": "00112233-4455-6677-8899-AABBCCDDEEFF", "status": "away"}},
        {"push": {"kind": "user_info"}},
        {"push": {"kind": "authz_request", "request_id": "11111111-2222-3333-4444-555555555555",
                  "address": "10.1.2.3", "country": "NO", "city": "Bergen"}},
        {"wait": {"command": "Sts/Never"}}]})"));
    Connect(service);
    PortalCliLogin("alice", "password123", nullptr, 0, nullptr);
    ASSERT_TRUE(Eventually([] { return Recorder::Get().Reports().size() >= 7; }));
    Settle();
    const std::vector<Report> reports = Recorder::Get().Reports();
    ASSERT_EQ(reports.size(), 7u);
    const int codes[] = {0, 16, 16, 15, 6, 6, 11};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(reports[i].code, codes[i]) << i;

    const auto talk = reports[1].As<PortalCliChannelTalk>();
    EXPECT_STREQ(talk.text, "hello there");
    EXPECT_STREQ(talk.sender1, "a");
    EXPECT_STREQ(talk.sender2, "b");
    const auto solo = reports[2].As<PortalCliChannelTalk>();
    EXPECT_STREQ(solo.text, "");
    EXPECT_STREQ(solo.sender1, "solo");
    EXPECT_STREQ(solo.sender2, "");
    EXPECT_EQ(reports[3].bytes, std::vector<uint8_t>(20, 0));

    const auto info = reports[4].As<PortalCliUserInfo>();
    EXPECT_EQ(UuidText(info.userId), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(reports[4].texts, std::vector<std::string>{"away"});
    const auto empty = reports[5].As<PortalCliUserInfo>();
    EXPECT_EQ(UuidText(empty.userId), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(reports[5].texts, std::vector<std::string>{"<null>"});

    const auto authz = reports[6].As<PortalCliAuthzRequest>();
    EXPECT_EQ(UuidText(authz.requestId), "11111111-2222-3333-4444-555555555555");
    NetAddress expected{};
    AddressFromIPv4(0x0A010203, 1, &expected);
    EXPECT_EQ(std::memcmp(&authz.address, &expected, sizeof expected), 0);
    EXPECT_EQ(reports[6].texts, (std::vector<std::string>{"NO", "<null>", "Bergen"}));
}

// Pushes that arrive before the TLS handshake is done are the word of an
// unproven peer: they change nothing and print nothing.
TEST_F(PortalCliLoginTest, PushesBeforeTlsAreIgnored)
{
    HostPyServer service(PortalService(R"({"portal": {}, "steps": [
        {"push": {"kind": "talk", "from": "a;b;c", "text": "hello there"}},
        {"push": {"kind": "whisper", "text": "psst"}},
        {"push": {"kind": "user_info", "user_id": "00112233-4455-6677-8899-AABBCCDDEEFF", "status": "away"}},
        {"push": {"kind": "authz_request", "request_id": "11111111-2222-3333-4444-555555555555",
                  "address": "10.1.2.3"}},
        {"wait": {"command": "Sts/Never"}}]})"));
    ::testing::internal::CaptureStdout();
    Connect(service);
    const std::string ignored = "PortalCli: a push before the TLS handshake was ignored";
    size_t count = 0;
    EXPECT_TRUE(Eventually([&] {
        for (const auto& line : m_log.Take())
            count += line.text == ignored ? 1 : 0;
        return count == 4;
    })) << count;
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    EXPECT_THAT(Recorder::Get().Reports(), ::testing::IsEmpty());
}

// The phone login: the second factor announced, or success after the
// switch to the cipher.
TEST_F(PortalCliLoginTest, PhoneLogin)
{
    struct Case {
        const char* name;
        const char* portal;
        std::vector<int> codes;
        uint32_t value;   // code 1's type, or code 0's result code
    };
    const Case cases[] = {
        {"SMS", R"({"auth_type": 1})", {1}, 1},
        {"smartphone", R"({"auth_type": 2, "authz_request_id": "11111111-2222-3333-4444-555555555555"})", {1}, 2},
        {"no second factor", R"({})", {0}, 0},
        {"wrong password", R"({"phone_password": "other"})", {0}, 11},
        {"bad server proof", R"({"srp_fault": "bad_M2"})", {0}, 63},
        // A success answer without a body is a reply of the wrong shape, no login success.
        {"finish without a body", R"({"answers": {"Auth2f/LoginSrpFinish": {"status": 400, "reason": "Success",
            "error": {"code": 0}}}})", {0}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::Get().Clear();
        HostPyServer service(PortalService(std::string(R"({"portal": )") + c.portal + "}"));
        Connect(service);
        PortalCliLoginPhone("alice", "password123");
        ASSERT_TRUE(Eventually([] { return !Recorder::Get().Reports().empty(); }));
        Settle();
        const std::vector<Report> reports = Recorder::Get().Reports();
        ASSERT_EQ(reports.size(), c.codes.size());
        EXPECT_EQ(reports[0].code, c.codes[0]);
        if (reports[0].code == PORTAL_CLI_NOTIFY_AUTH_TYPE) {
            EXPECT_EQ(reports[0].As<uint32_t>(), c.value);
        } else {
            const PortalCliResult result = reports[0].Result();
            EXPECT_EQ(result.code, c.value);
            if (c.value == 0) {
                EXPECT_EQ(result.module, 0);
                EXPECT_EQ(result.line, 0);
                EXPECT_EQ(UuidText(*static_cast<const Uuid*>(PortalCliUserId())), kUserId);
            }
        }
        PortalCliStopManager();
        ASSERT_TRUE(Eventually([] { return PortalCliManagerStopped(); }));
        PortalCliDeleteManager();
        const std::string events = service.Finish();
        if (std::string(c.name) == "no second factor") {
            // The finish travelled enciphered: the service deciphered it.
            EXPECT_THAT(events, HasSubstr(R"("kind": "cfb")"));
            EXPECT_THAT(events, HasSubstr("/Auth2f/LoginSrpFinish"));
            EXPECT_THAT(events, Not(HasSubstr(R"("event": "bad")")));
        }
        if (std::string(c.name) == "smartphone") {
            EXPECT_THAT(events, ContainsRegex(
                                    R"(/Auth2f/WaitForAuthz.*<RequestId>11111111-2222-3333-4444-555555555555</RequestId>)"));
        }
    }
}

// Phone registration and the requests answered without a body.
TEST_F(PortalCliLoginTest, RegisterAndResultRequests)
{
    HostPyServer service(PortalService(R"({"portal": {}})"));
    Connect(service);
    PortalCliRegisterPhone("alice", "password123");
    Uuid id{};
    PortalCliParseUuid("11111111-2222-3333-4444-555555555555", &id);
    PortalCliGrantAuthz(&id);
    PortalCliDenyAuthz(&id);
    NetAddress address{};
    AddressFromIPv4(0xC0A80001, 4444, &address);
    PortalCliWhitelistIp(&address);
    PortalCliLinkGameAccount("kv1", "acct", "Alias", "2026-12-13");
    for (int code : {10, 12, 13, 14, 5}) {
        ASSERT_TRUE(WaitFor(code)) << code;
        const Report report = Recorder::Get().Of(code)[0];
        EXPECT_EQ(report.size, 8) << code;
        EXPECT_EQ(report.Result().code, 0) << code;
    }
    PortalCliStopManager();
    ASSERT_TRUE(Eventually([] { return PortalCliManagerStopped(); }));
    const std::string events = service.Finish();
    EXPECT_THAT(events, ContainsRegex(R"("event": "register".*"verifier_ok": true)"));
    EXPECT_THAT(events, ContainsRegex(R"(/Auth/WhitelistIp.*<NetAddress>192.168.0.1</NetAddress>)"));
    EXPECT_THAT(events, ContainsRegex(R"(/Auth2f/GrantAuthz.*11111111-2222-3333-4444-555555555555)"));
    EXPECT_THAT(events, ContainsRegex(R"(/Auth/LinkGameAccount.*<CreationTime>2026-12-13</CreationTime>)"));
}

} // namespace

namespace {

// An authorisation request may name its requester by host name: the name
// is looked up with the library's own look-ups (the Host's hosts table here)
// and the request reported with the first address found, its port or port
// 1; a name that does not resolve gives the request with no address.
TEST_F(PortalCliLoginTest, AuthzRequestNamingAHostIsResolved)
{
    ASSERT_TRUE(HostLookupSetHost("requester.test", "192.0.2.7"));
    ASSERT_TRUE(HostLookupSetHost("nowhere.test", "none"));
    HostPyServer service(PortalService(R"({"portal": {}, "steps": [
        {"wait": {"command": "Auth/LoginFinish"}}, {"delay": 0.2},
        {"push": {"kind": "authz_request", "request_id": "00000000-0000-0000-0000-000000000001",
                  "address": "requester.test:5000", "country": "NO"}},
        {"push": {"kind": "authz_request", "request_id": "00000000-0000-0000-0000-000000000002",
                  "address": "requester.test", "city": "Bergen"}},
        {"push": {"kind": "authz_request", "request_id": "00000000-0000-0000-0000-000000000003",
                  "address": "nowhere.test", "region": "Vestland"}},
        {"push": {"kind": "authz_request", "request_id": "00000000-0000-0000-0000-000000000004",
                  "address": "10.1.2.3:7"}},
        {"wait": {"command": "Sts/Never"}}]})"));
    Connect(service);
    PortalCliLogin("alice", "password123", nullptr, 0, nullptr);
    ASSERT_TRUE(WaitFor(PORTAL_CLI_NOTIFY_AUTHZ_REQUEST, 4));
    Settle();
    const std::vector<Report> reports = Recorder::Get().Of(PORTAL_CLI_NOTIFY_AUTHZ_REQUEST);
    ASSERT_EQ(reports.size(), 4u);
    struct Expected {
        uint32_t ipv4;   // host order; 0: no address
        uint16_t port;
        std::vector<std::string> texts;
    };
    const Expected expected[4] = {{0xC0000207, 5000, {"NO", "<null>", "<null>"}},
                                  {0xC0000207, 1, {"<null>", "<null>", "Bergen"}},
                                  {0, 0, {"<null>", "Vestland", "<null>"}},
                                  {0x0A010203, 7, {"<null>", "<null>", "<null>"}}};
    for (const Report& report : reports) {
        const auto request = report.As<PortalCliAuthzRequest>();
        const std::string id = UuidText(request.requestId);
        const size_t which = id.back() - '1';
        ASSERT_LT(which, 4u) << id;
        NetAddress address{};
        if (expected[which].ipv4 != 0)
            AddressFromIPv4(expected[which].ipv4, expected[which].port, &address);
        EXPECT_EQ(std::memcmp(&request.address, &address, sizeof address), 0) << id;
        EXPECT_EQ(report.texts, expected[which].texts) << id;
    }
    EXPECT_TRUE(m_log.Has(2, "PortalCli: the requester's address 'nowhere.test' did not resolve"));
}

// The service's address given as a host name that does not resolve reaches
// the caller as any unreachable service does: the login waiting for a
// connection fails (code 42), and so does a request sent afterwards, at
// once; an address that resolves later makes requests go through again.
TEST_F(PortalCliLoginTest, AnUnresolvableServiceNameFailsTheRequests)
{
    HostPyServer service(PortalService(R"({"portal": {}})"));
    ASSERT_NE(service.Port(), 0);
    ASSERT_TRUE(HostLookupSetHost("nowhere.test", "none"));
    ASSERT_TRUE(HostLookupSetHost("service.test", ("127.0.0.1:" + std::to_string(service.Port())).c_str()));
    PortalCliCreateManager(1002, 1);

    {
        // Held look-ups finish only when released (also on a failed check).
        HostLookupHold(true);
        const std::unique_ptr<void, void (*)(void*)> release(reinterpret_cast<void*>(1),
                                                             [](void*) { HostLookupHold(false); });
        PortalCliLookupAddress("nowhere.test", 6600, 1);
        PortalCliLogin("alice", "password123", nullptr, 0, nullptr);
        Settle();
        EXPECT_TRUE(Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN).empty()) << "the login waits for the address";
    }
    ASSERT_TRUE(WaitFor(PORTAL_CLI_NOTIFY_LOGIN));
    EXPECT_EQ(Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN)[0].Result().code, 42);
    EXPECT_TRUE(m_log.Has(2, "PortalCli: the service's address 'nowhere.test' did not resolve"));
    EXPECT_TRUE(PortalCliAddressFailed());

    PortalCliListGameAccounts("kv1");
    const std::vector<Report> accounts = Recorder::Get().Of(PORTAL_CLI_NOTIFY_GAME_ACCOUNTS);
    ASSERT_EQ(accounts.size(), 1u) << "reported before the call returns";
    EXPECT_EQ(accounts[0].Result().code, 42);

    PortalCliLookupAddress("service.test", 6600, 1);
    EXPECT_FALSE(PortalCliAddressFailed());
    PortalCliLogin("alice", "password123", nullptr, 0, nullptr);
    ASSERT_TRUE(WaitFor(PORTAL_CLI_NOTIFY_LOGIN, 2));
    EXPECT_EQ(Recorder::Get().Of(PORTAL_CLI_NOTIFY_LOGIN)[1].Result().code, 0);
}

} // namespace
