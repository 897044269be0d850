// The library driven as the game client drives it: loaded at run time, its
// exports bound by name, the whole login road run against the fake account
// service, and every notify record checked against the public header.
//
// The library starts once per process (it stays mapped after unloading), so
// every scenario runs in a child process of its own (a death test that must
// exit with 0; its failures are printed by the child).
#include "Lanthorn/Portal.h"

#include "Host/HostLibrary.h"
#include "TestSupport/KvChild.h"

#include <arpa/inet.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// ---- The exports, bound as the client binds them ----------------------------------

// The twelve exports the game client uses, in the order it binds them.
struct ClientExports {
    decltype(&PortalInitialize) initialize = nullptr;
    decltype(&PortalInitializeWithParams) initializeWithParams = nullptr;
    decltype(&PortalStartCleanup) startCleanup = nullptr;
    decltype(&PortalDestroy) destroy = nullptr;
    decltype(&PortalRegisterNotify) registerNotify = nullptr;
    decltype(&PortalLogin) login = nullptr;
    decltype(&PortalLoginSecondaryAuth) loginSecondaryAuth = nullptr;
    decltype(&PortalGetUserId) getUserId = nullptr;
    decltype(&PortalListGameAccounts) listGameAccounts = nullptr;
    decltype(&PortalRequestGameToken) requestGameToken = nullptr;
    decltype(&PortalCancelLogin) cancelLogin = nullptr;
    decltype(&PortalGetGameAccountList) getGameAccountList = nullptr;
};

// Exports beyond the client's that the scenarios use (with the client's,
// every one of the library's 25).
struct OtherExports {
    decltype(&PortalInitializeWithAddressString) initializeWithAddressString = nullptr;
    decltype(&PortalUpdateAddress) updateAddress = nullptr;
    decltype(&PortalLoginC) loginC = nullptr;
    decltype(&PortalLoginPhone) loginPhone = nullptr;
    decltype(&PortalRegisterPhoneC) registerPhoneC = nullptr;
    decltype(&PortalLoginKv1Hash) loginKv1Hash = nullptr;
    decltype(&PortalLoginKv1HashC) loginKv1HashC = nullptr;
    decltype(&PortalLoginPhoneC) loginPhoneC = nullptr;
    decltype(&PortalLinkGameAccount) linkGameAccount = nullptr;
    decltype(&PortalRegisterPhone) registerPhone = nullptr;
    decltype(&PortalGrantAuthz) grantAuthz = nullptr;
    decltype(&PortalDenyAuthz) denyAuthz = nullptr;
    decltype(&PortalWhitelistIp) whitelistIp = nullptr;
};

template <class F>
void Bind(HHostLibrary library, const char* name, F* slot)
{
    *slot = reinterpret_cast<F>(HostLibraryGetSymbol(library, name));
    if (*slot == nullptr)
        ADD_FAILURE() << "export " << name << " not found";
}

struct Library {
    HHostLibrary handle = nullptr;
    ClientExports client;
    OtherExports other;
};

Library Load()
{
    Library lib;
    lib.handle = HostLibraryLoad(LANTHORN_LIBRARY_PATH);
    if (lib.handle == nullptr) {
        ADD_FAILURE() << HostLibraryLastError();
        return lib;
    }
    ClientExports& c = lib.client;
    Bind(lib.handle, "PortalInitialize", &c.initialize);
    Bind(lib.handle, "PortalInitializeWithParams", &c.initializeWithParams);
    Bind(lib.handle, "PortalStartCleanup", &c.startCleanup);
    Bind(lib.handle, "PortalDestroy", &c.destroy);
    Bind(lib.handle, "PortalRegisterNotify", &c.registerNotify);
    Bind(lib.handle, "PortalLogin", &c.login);
    Bind(lib.handle, "PortalLoginSecondaryAuth", &c.loginSecondaryAuth);
    Bind(lib.handle, "PortalGetUserId", &c.getUserId);
    Bind(lib.handle, "PortalListGameAccounts", &c.listGameAccounts);
    Bind(lib.handle, "PortalRequestGameToken", &c.requestGameToken);
    Bind(lib.handle, "PortalCancelLogin", &c.cancelLogin);
    Bind(lib.handle, "PortalGetGameAccountList", &c.getGameAccountList);
    OtherExports& o = lib.other;
    Bind(lib.handle, "PortalInitializeWithAddressString", &o.initializeWithAddressString);
    Bind(lib.handle, "PortalUpdateAddress", &o.updateAddress);
    Bind(lib.handle, "PortalLoginC", &o.loginC);
    Bind(lib.handle, "PortalLoginPhone", &o.loginPhone);
    Bind(lib.handle, "PortalRegisterPhoneC", &o.registerPhoneC);
    Bind(lib.handle, "PortalLoginKv1Hash", &o.loginKv1Hash);
    Bind(lib.handle, "PortalLoginKv1HashC", &o.loginKv1HashC);
    Bind(lib.handle, "PortalLoginPhoneC", &o.loginPhoneC);
    Bind(lib.handle, "PortalLinkGameAccount", &o.linkGameAccount);
    Bind(lib.handle, "PortalRegisterPhone", &o.registerPhone);
    Bind(lib.handle, "PortalGrantAuthz", &o.grantAuthz);
    Bind(lib.handle, "PortalDenyAuthz", &o.denyAuthz);
    Bind(lib.handle, "PortalWhitelistIp", &o.whitelistIp);
    return lib;
}

// ---- Notify records ------------------------------------------------------------------

// The record size the header gives each code that is produced.
int HeaderSize(int code)
{
    switch (code) {
    case PORTAL_NOTIFY_LOGIN:
    case PORTAL_NOTIFY_MIGRATE_ACCOUNT:
    case PORTAL_NOTIFY_REGISTER_PHONE:
    case PORTAL_NOTIFY_GRANT_AUTHZ:
    case PORTAL_NOTIFY_DENY_AUTHZ:
    case PORTAL_NOTIFY_WHITELIST_IP:
        return sizeof(PortalResult);
    case PORTAL_NOTIFY_AUTH_TYPE:
        return sizeof(uint32_t);
    case PORTAL_NOTIFY_GAME_TOKEN:
        return sizeof(PortalGameToken);
    case PORTAL_NOTIFY_GAME_ACCOUNTS:
        return sizeof(PortalGameAccountList);
    case PORTAL_NOTIFY_PRESENCE_USER_INFO:
        return sizeof(PortalUserInfo);
    case PORTAL_NOTIFY_AUTHZ_REQUEST:
        return sizeof(PortalAuthzRequest);
    case PORTAL_NOTIFY_PRESENCE_WHISPER:
        return sizeof(PortalWhisper);
    case PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK:
        return sizeof(PortalChannelTalk);
    default:
        return -1;   // never produced
    }
}

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// One report as the callback saw it, copied (records are valid only during
// the callback).
struct Report {
    int code = -1;
    int size = 0;
    int user = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::string> aliases;   // code 4: the aliases the record points at
    bool onCaller = false;              // ran on the thread that called the export

    PortalResult Result() const
    {
        PortalResult result {};
        std::memcpy(&result, bytes.data(), std::min(bytes.size(), sizeof(result)));
        return result;
    }
};

std::mutex s_lock;
std::condition_variable s_changed;
std::vector<Report> s_reports;
std::atomic<std::thread::id> s_caller;
constexpr int kUser = 0x5EED;

void OnNotify(int code, int size, const void* data, int user)
{
    Report report;
    report.code = code;
    report.size = size;
    report.user = user;
    report.onCaller = std::this_thread::get_id() == s_caller.load();
    if (data != nullptr && size > 0)
        report.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    if (code == PORTAL_NOTIFY_GAME_ACCOUNTS && size == sizeof(PortalGameAccountList)) {
        const auto* list = static_cast<const PortalGameAccountList*>(data);
        for (uint32_t i = 0; i < list->count; ++i)
            report.aliases.push_back(Narrow(list->aliases[i]));
    }
    std::lock_guard<std::mutex> hold(s_lock);
    s_reports.push_back(std::move(report));
    s_changed.notify_all();
}

// Waits (real time) until n reports of code have arrived; returns them all.
std::vector<Report> WaitFor(int code, size_t n = 1, std::chrono::milliseconds limit = 15s)
{
    std::unique_lock<std::mutex> hold(s_lock);
    std::vector<Report> found;
    s_changed.wait_for(hold, limit, [&] {
        found.clear();
        for (const Report& r : s_reports)
            if (r.code == code)
                found.push_back(r);
        return found.size() >= n;
    });
    return found;
}

std::vector<Report> Reports()
{
    std::lock_guard<std::mutex> hold(s_lock);
    return s_reports;
}

// Every report so far has its header size and the registered user value.
void ExpectReportsMatchHeader()
{
    for (const Report& r : Reports()) {
        EXPECT_EQ(r.size, HeaderSize(r.code)) << "code " << r.code;
        EXPECT_EQ(r.user, kUser) << "code " << r.code;
    }
}

PortalUuid Guid(uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4)
{
    PortalUuid id {d1, d2, d3, {}};
    std::copy(d4.begin(), d4.end(), id.data4);
    return id;
}

bool SameId(const PortalUuid& a, const PortalUuid& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// The fake service's defaults: "UserId" and "Token" of its replies.
const PortalUuid kUserId = Guid(0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
const PortalUuid kToken = Guid(0xFEDCBA98, 0x7654, 0x3210, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10});

// ---- The fake account service -----------------------------------------------------------

// fake_account_service.py with its login side, run by Debian's python3 (it
// needs python3-cryptography); its event lines are collected as they come.
class FakeService {
public:
    explicit FakeService(const std::string& scenarioJson)
    {
        namespace fs = std::filesystem;
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("kv-lanthorn-" + std::to_string(random()));
        fs::create_directories(dir_);
        const std::string folder = KV_SOURCE_DIR "/Services/StsInetSocket/Tests";
        std::ofstream(dir_ / "service.py") << "import sys\n"
                                              "sys.path.insert(0, r'''" << folder << "''')\n"
                                              "import fake_account_service\n"
                                              "fake_account_service.main(['', r'''" << scenarioJson
                                           << "''', sys.argv[1]])\n";
        const std::string command = "/usr/bin/python3 '" + (dir_ / "service.py").string() + "' '" +
                                    (dir_ / "stop").string() + "'";
        pipe_ = popen(command.c_str(), "r");
        char line[64] = {};
        if (pipe_ != nullptr && std::fgets(line, sizeof line, pipe_) != nullptr)
            port_ = static_cast<uint16_t>(std::atoi(line));
        if (port_ != 0)
            reader_ = std::thread([this] { Read(); });
    }
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;
    ~FakeService() { Stop(); }

    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Waits (real time) for an event line holding text.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds limit = 15s)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, limit, [&] { return output_.find(text) != std::string::npos || ended_; }) &&
               output_.find(text) != std::string::npos;
    }

    // Stops the service and returns everything it printed.
    std::string Stop()
    {
        if (pipe_ != nullptr) {
            std::ofstream(dir_ / "stop") << "stop";
            if (reader_.joinable())
                reader_.join();
            pclose(pipe_);
            pipe_ = nullptr;
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
        std::lock_guard<std::mutex> hold(lock_);
        return output_;
    }

private:
    void Read()
    {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe_) != nullptr) {
            std::lock_guard<std::mutex> hold(lock_);
            output_ += buffer;
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    std::filesystem::path dir_;
    FILE* pipe_ = nullptr;
    uint16_t port_ = 0;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
};

// Runs a scenario in a child process of its own (KvChild.h), the child's
// thread recorded as the caller's.
#define RUN_IN_CHILD(statements)                         \
    KV_EXPECT_PASSES_IN_CHILD({                          \
        s_caller = std::this_thread::get_id();           \
        statements;                                      \
    })

// Starts the library on the fake service's numeric address and registers the
// recorder.
Library StartOn(const FakeService& service)
{
    Library lib = Load();
    EXPECT_NE(service.Port(), 0) << "the fake service did not start";
    if (lib.handle == nullptr || service.Port() == 0)
        std::_Exit(1);
    EXPECT_EQ(lib.other.initializeWithAddressString(0, 0, service.Address().c_str(), nullptr), 1);
    lib.client.registerNotify(OnNotify, kUser);
    return lib;
}

void Finish(const Library& lib)
{
    lib.client.startCleanup();
    lib.client.destroy();
}

// ---- The login road --------------------------------------------------------------------

void LoginRoad()
{
    FakeService service(R"({"portal": {"aliases": ["Main", "Second"]}, "connections": 1})");
    const Library lib = StartOn(service);

    PortalGameAccountList before;
    std::memset(&before, 0xEE, sizeof(before));
    lib.client.getGameAccountList(&before);
    EXPECT_EQ(before.result.code, 0);
    EXPECT_EQ(before.aliases, nullptr);
    EXPECT_EQ(before.count, 0u);

    lib.client.login(u"alice", u"password123", u"en");
    const std::vector<Report> login = WaitFor(PORTAL_NOTIFY_LOGIN);
    ASSERT_EQ(login.size(), 1u);
    const PortalResult result = login[0].Result();
    EXPECT_EQ(result.code, PORTAL_RESULT_SUCCESS);
    EXPECT_EQ(result.server, 0);
    EXPECT_EQ(result.module, 1);
    EXPECT_NE(result.line, 0);
    EXPECT_FALSE(login[0].onCaller);
    EXPECT_TRUE(SameId(*lib.client.getUserId(), kUserId));

    lib.client.listGameAccounts(u"kv1");
    const std::vector<Report> accounts = WaitFor(PORTAL_NOTIFY_GAME_ACCOUNTS);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].Result().code, 0);
    EXPECT_THAT(accounts[0].aliases, ::testing::ElementsAre("Main", "Second"));
    PortalGameAccountList stored {};
    lib.client.getGameAccountList(&stored);
    EXPECT_EQ(stored.count, 2u);
    if (stored.count == 2) {
        EXPECT_EQ(Narrow(stored.aliases[1]), "Second");
    }

    lib.client.requestGameToken(u"kv1", u"Second");
    const std::vector<Report> token = WaitFor(PORTAL_NOTIFY_GAME_TOKEN);
    ASSERT_EQ(token.size(), 1u);
    PortalGameToken record {};
    std::memcpy(&record, token[0].bytes.data(), std::min(sizeof(record), token[0].bytes.size()));
    EXPECT_EQ(record.result.code, 0);
    EXPECT_TRUE(SameId(record.token, kToken));

    Finish(lib);
    EXPECT_EQ(WaitFor(PORTAL_NOTIFY_LOGIN).size(), 1u) << "a login has one outcome";
    ExpectReportsMatchHeader();

    // What reached the service: the login's final request travelled inside
    // TLS with the language, the requests carried the caller's texts.
    const std::string seen = service.Stop();
    EXPECT_THAT(seen, ::testing::HasSubstr(R"("kind": "tls")"));
    EXPECT_THAT(seen, ::testing::ContainsRegex("LoginFinish.*<Language>en</Language>"));
    EXPECT_THAT(seen, ::testing::ContainsRegex("ListMyGameAccounts.*<GameCode>kv1</GameCode>"));
    EXPECT_THAT(seen, ::testing::ContainsRegex("RequestGameToken.*<AccountAlias>Second</AccountAlias>"));
}

TEST(LanthornDriver, LoginRoadReportsEachStepWithTheHeadersRecords)
{
    RUN_IN_CHILD(LoginRoad());
}

// PortalInitialize alone: the service is found by its host name (mapped by
// the hosts table to the fake service on loopback, default port 6600), and
// the connection announces program 1 and build 1002.
void InitializeByHostName()
{
    ASSERT_EQ(setenv("KV_HOSTS", "account1.veyranth.net.=127.0.0.1", 1), 0);
    // Other tests may hold the fixed port for a moment.
    std::unique_ptr<FakeService> started;
    for (int attempt = 0; attempt < 40 && (started == nullptr || started->Port() != 6600); ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(250ms);
        started = std::make_unique<FakeService>(R"({"portal": {}, "port": 6600, "connections": 1})");
    }
    FakeService& service = *started;
    ASSERT_EQ(service.Port(), 6600) << "port 6600 stayed taken";
    Library lib = Load();
    ASSERT_NE(lib.handle, nullptr);
    lib.client.initialize();
    lib.client.registerNotify(OnNotify, kUser);
    lib.client.login(u"alice", u"password123", nullptr);
    const std::vector<Report> login = WaitFor(PORTAL_NOTIFY_LOGIN);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].Result().code, 0);
    Finish(lib);
    const std::string seen = service.Stop();
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"("event": "connect".*\["Program", "1"\])"));
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"("event": "connect".*\["Build", "1002"\])"));
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"(LoginFinish.*<Request ?/>)")) << "no language, no child";
}

TEST(LanthornDriver, InitializeFindsTheServiceByItsHostName)
{
    RUN_IN_CHILD(InitializeByHostName());
}

// Address texts: a text that parses as neither form starts nothing (a later
// start still works); a host name with a port is looked up (hosts table).
void AddressTexts()
{
    ASSERT_EQ(setenv("KV_HOSTS", "auth.example.test=127.0.0.1", 1), 0);
    FakeService service(R"({"portal": {}})");
    Library lib = Load();
    ASSERT_NE(lib.handle, nullptr);
    for (const char* bad : {"300.1.2.3", "127.0.0.1:65536", "[::1", "::1", "host name", "host:", "host:12a",
                            ".host", "1.2.3.4.5"}) {
        EXPECT_EQ(lib.other.initializeWithAddressString(0, 0, bad, nullptr), 0) << bad;
    }
    const std::string named = "auth.example.test:" + std::to_string(service.Port());
    ASSERT_EQ(lib.other.initializeWithAddressString(0, 0, named.c_str(), nullptr), 1);
    lib.client.registerNotify(OnNotify, kUser);
    lib.client.login(u"alice", u"password123", nullptr);
    const std::vector<Report> login = WaitFor(PORTAL_NOTIFY_LOGIN);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].Result().code, 0);
    Finish(lib);
}

TEST(LanthornDriver, AddressTextsParseOrStartNothing)
{
    RUN_IN_CHILD(AddressTexts());
}

// Host names go through the library's own look-ups: a name that does not
// resolve (the hosts table marks it missing) reaches the caller as a failed
// login (code 42) instead of a wait; "localhost" with the service's port
// then connects and logs in.
void HostNameAddresses()
{
    ASSERT_EQ(setenv("KV_HOSTS", "nowhere.test=none", 1), 0);
    FakeService service(R"({"portal": {}})");
    ASSERT_NE(service.Port(), 0);
    Library lib = Load();
    ASSERT_NE(lib.handle, nullptr);
    ASSERT_EQ(lib.other.initializeWithAddressString(0, 0, "nowhere.test", nullptr), 1);
    lib.client.registerNotify(OnNotify, kUser);
    lib.client.login(u"alice", u"password123", nullptr);
    const std::vector<Report> failed = WaitFor(PORTAL_NOTIFY_LOGIN);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Result().code, PORTAL_RESULT_NO_REPLY);

    const std::string local = "localhost:" + std::to_string(service.Port());
    ASSERT_EQ(lib.other.updateAddress(local.c_str()), 1);
    // A login made while the new name is looked up waits for it.
    lib.client.login(u"alice", u"password123", nullptr);
    const std::vector<Report> login = WaitFor(PORTAL_NOTIFY_LOGIN, 2);
    ASSERT_EQ(login.size(), 2u);
    EXPECT_EQ(login[1].Result().code, PORTAL_RESULT_SUCCESS);
    Finish(lib);
}

TEST(LanthornDriver, HostNamesAreLookedUpAndFailuresReachTheCaller)
{
    RUN_IN_CHILD(HostNameAddresses());
}

// PortalUpdateAddress moves the library from a closed port to the service;
// a text that does not parse changes nothing.
void UpdateAddress()
{
    FakeService service(R"({"portal": {}})");
    Library lib = Load();
    ASSERT_NE(lib.handle, nullptr);
    ASSERT_EQ(lib.other.initializeWithAddressString(0, 0, "127.0.0.1:1", nullptr), 1);
    lib.client.registerNotify(OnNotify, kUser);
    EXPECT_EQ(lib.other.updateAddress("127.0.0.1:99999"), 0);
    EXPECT_EQ(lib.other.updateAddress(service.Address().c_str()), 1);
    EXPECT_EQ(lib.other.updateAddress("no such host!"), 0);
    lib.client.login(u"alice", u"password123", nullptr);
    const std::vector<Report> login = WaitFor(PORTAL_NOTIFY_LOGIN);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].Result().code, 0);
    Finish(lib);
}

TEST(LanthornDriver, UpdateAddressMovesToTheNewAddress)
{
    RUN_IN_CHILD(UpdateAddress());
}

// Usage errors end the process with the library's fatal report.
TEST(LanthornDriver, UsageErrorsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Library lib = Load();
            lib.client.registerNotify(nullptr, 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Library lib = Load();
            lib.other.initializeWithAddressString(0, 0, "127.0.0.1:1", nullptr);
            lib.other.initializeWithAddressString(0, 0, "127.0.0.1:1", nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}

// The service's own messages after a login, as records of the header.
void Pushes()
{
    FakeService service(R"({"portal": {}, "steps": [
        {"wait": {"command": "Auth/LoginFinish"}}, {"delay": 0.2},
        {"push": {"kind": "talk", "from": "a;b;c", "text": "hello"}},
        {"push": {"kind": "user_info", "user_id": "01234567-89AB-CDEF-0123-456789ABCDEF", "status": "away"}},
        {"push": {"kind": "authz_request", "request_id": "FEDCBA98-7654-3210-FEDC-BA9876543210",
                  "address": "10.1.2.3", "country": "NZ"}},
        {"push": {"kind": "set_watch"}},
        {"push": {"kind": "whisper", "text": "psst"}}]})");
    const Library lib = StartOn(service);
    lib.client.login(u"alice", u"password123", nullptr);
    ASSERT_EQ(WaitFor(PORTAL_NOTIFY_PRESENCE_WHISPER).size(), 1u);

    const std::vector<Report> talk = WaitFor(PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK);
    ASSERT_EQ(talk.size(), 1u);
    PortalChannelTalk t {};
    std::memcpy(&t, talk[0].bytes.data(), std::min(sizeof(t), talk[0].bytes.size()));
    EXPECT_STREQ(t.text, "hello");
    EXPECT_STREQ(t.sender1, "a");
    EXPECT_STREQ(t.sender2, "b");

    const std::vector<Report> info = WaitFor(PORTAL_NOTIFY_PRESENCE_USER_INFO);
    ASSERT_EQ(info.size(), 1u);
    PortalUserInfo u {};
    std::memcpy(&u, info[0].bytes.data(), std::min(sizeof(u), info[0].bytes.size()));
    EXPECT_TRUE(SameId(u.userId, kUserId));
    EXPECT_EQ(u.reserved, 0u);

    const std::vector<Report> authz = WaitFor(PORTAL_NOTIFY_AUTHZ_REQUEST);
    ASSERT_EQ(authz.size(), 1u);
    PortalAuthzRequest a {};
    std::memcpy(&a, authz[0].bytes.data(), std::min(sizeof(a), authz[0].bytes.size()));
    EXPECT_TRUE(SameId(a.requestId, kToken));
    EXPECT_EQ(a.address.family, 2);
    EXPECT_EQ(a.address.port, htons(1)) << "an address without a port gets port 1";
    EXPECT_EQ(a.address.ipv4, htonl(0x0A010203));

    const std::vector<Report> whisper = WaitFor(PORTAL_NOTIFY_PRESENCE_WHISPER);
    EXPECT_EQ(whisper[0].bytes, std::vector<uint8_t>(20, 0));
    Finish(lib);
    ExpectReportsMatchHeader();
    // SetWatch reported nothing: login, talk, user info, authorisation, whisper.
    std::vector<int> codes;
    for (const Report& r : Reports())
        codes.push_back(r.code);
    EXPECT_THAT(codes, ::testing::UnorderedElementsAre(PORTAL_NOTIFY_LOGIN, PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK,
                                                       PORTAL_NOTIFY_PRESENCE_USER_INFO, PORTAL_NOTIFY_AUTHZ_REQUEST,
                                                       PORTAL_NOTIFY_PRESENCE_WHISPER));
}

TEST(LanthornDriver, ServiceMessagesArriveAsTheHeadersRecords)
{
    RUN_IN_CHILD(Pushes());
}

// The phone login, through the wide and the UTF-8 export: the SRP exchange
// in messages, the service's check of the proof, then the final request
// enciphered.
void PhoneLogin(bool wide)
{
    FakeService service(R"({"portal": {}})");
    const Library lib = StartOn(service);
    if (wide)
        lib.other.loginPhone(u"alice", u"password123");
    else
        lib.other.loginPhoneC("alice", "password123");
    const std::vector<Report> login = WaitFor(PORTAL_NOTIFY_LOGIN);
    ASSERT_EQ(login.size(), 1u);
    const PortalResult r = login[0].Result();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.module, 0);
    EXPECT_EQ(r.line, 0);
    EXPECT_TRUE(SameId(*lib.client.getUserId(), kUserId));
    Finish(lib);
    ExpectReportsMatchHeader();
    const std::string seen = service.Stop();
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"("event": "srp", .*"step": "proof", .*"ok": true)"));
    EXPECT_THAT(seen, ::testing::HasSubstr(R"("kind": "cfb")"));
    EXPECT_THAT(seen, ::testing::HasSubstr("/Auth2f/LoginSrpFinish"));
}

TEST(LanthornDriver, PhoneLoginEndsEnciphered)
{
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide export" : "UTF-8 export");
        RUN_IN_CHILD(PhoneLogin(wide));
    }
}

// The login with the earlier method's password hash: the client offers only
// the suites of that method and proves the hash the service holds; another
// hash is refused as bad credentials.
struct HashLoginCase {
    const char* name;
    bool wide;
    const char* serviceHash;   // hex of the 20 bytes the service holds
    uint16_t code;
};

const uint8_t kKv1Hash[20] = {0x6b, 0x76, 0x31, 0x2d, 0x68, 0x61, 0x73, 0x68, 0x01, 0x23,
                              0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98};

const HashLoginCase kHashLogins[] = {
    {"wide export", true, "6b76312d686173680123456789abcdeffedcba98", PORTAL_RESULT_SUCCESS},
    {"UTF-8 export", false, "6b76312d686173680123456789abcdeffedcba98", PORTAL_RESULT_SUCCESS},
    {"another hash", false, "00000000000000000000000000000000000000ff", PORTAL_RESULT_BAD_CREDENTIALS},
};

void HashLogin(const HashLoginCase& c)
{
    FakeService service(std::string(R"({"portal": {"tls": {"kv1_hash": ")") + c.serviceHash + R"("}}})");
    const Library lib = StartOn(service);
    if (c.wide)
        lib.other.loginKv1Hash(u"alice", kKv1Hash, sizeof kKv1Hash, u"en");
    else
        lib.other.loginKv1HashC("alice", kKv1Hash, sizeof kKv1Hash, "en");
    const std::vector<Report> login = WaitFor(PORTAL_NOTIFY_LOGIN);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].Result().code, c.code);
    if (c.code == PORTAL_RESULT_SUCCESS) {
        EXPECT_TRUE(SameId(*lib.client.getUserId(), kUserId));
    }
    Finish(lib);
    ExpectReportsMatchHeader();
    const std::string seen = service.Stop();
    // Only the hash method's suites (0xFF03, 0xFF04) were offered.
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"("event": "tls_client_hello".*"suites": \[65284, 65283\])"));
    if (c.code == PORTAL_RESULT_SUCCESS) {
        EXPECT_THAT(seen, ::testing::ContainsRegex("LoginFinish.*<Language>en</Language>"));
    }
}

TEST(LanthornDriver, HashLoginProvesTheEarlierMethodsHash)
{
    for (const HashLoginCase& c : kHashLogins) {
        SCOPED_TRACE(c.name);
        RUN_IN_CHILD(HashLogin(c));
    }
}

// The requests answered with a result alone: each is reported once with its
// code and the header's record, and carries the caller's values to the
// service.
void ResultRequests()
{
    FakeService service(R"({"portal": {}})");
    const Library lib = StartOn(service);
    lib.other.registerPhone(u"alice", u"password123");
    const PortalUuid request = Guid(0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55});
    lib.other.grantAuthz(&request);
    lib.other.denyAuthz(&request);
    NetAddress address {};
    address.family = 2;
    address.port = htons(4444);
    address.ipv4 = htonl(0xC0A80001);
    lib.other.whitelistIp(&address);
    lib.other.linkGameAccount(u"kv1", u"acct", u"Alias", u"2026-12-13");
    for (int code : {PORTAL_NOTIFY_REGISTER_PHONE, PORTAL_NOTIFY_GRANT_AUTHZ, PORTAL_NOTIFY_DENY_AUTHZ,
                     PORTAL_NOTIFY_WHITELIST_IP, PORTAL_NOTIFY_MIGRATE_ACCOUNT}) {
        const std::vector<Report> reports = WaitFor(code);
        ASSERT_EQ(reports.size(), 1u) << "code " << code;
        EXPECT_EQ(reports[0].Result().code, 0) << "code " << code;
        EXPECT_FALSE(reports[0].onCaller) << "code " << code;
    }
    Finish(lib);
    ExpectReportsMatchHeader();
    EXPECT_EQ(Reports().size(), 5u);
    const std::string seen = service.Stop();
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"("event": "register".*"verifier_ok": true)"));
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"(/Auth2f/GrantAuthz.*11111111-2222-3333-4444-555555555555)"));
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"(/Auth2f/DenyAuthz.*11111111-2222-3333-4444-555555555555)"));
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"(/Auth/WhitelistIp.*<NetAddress>192.168.0.1</NetAddress>)"));
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"(/Auth/LinkGameAccount.*<GameAccount>acct</GameAccount>)"));
    EXPECT_THAT(seen, ::testing::ContainsRegex(R"(/Auth/LinkGameAccount.*<CreationTime>2026-12-13</CreationTime>)"));
}

TEST(LanthornDriver, ResultRequestsReportTheirOutcome)
{
    RUN_IN_CHILD(ResultRequests());
}

// ---- Failures of the TLS login ---------------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* scenario;
    uint16_t code;
};

const FailureCase kFailures[] = {
    {"wrong password: fatal alert 20", R"({"portal": {"password": "other"}})", PORTAL_RESULT_BAD_CREDENTIALS},
    {"another fatal alert", R"({"portal": {"tls": {"alerts": [{"at": "hello", "level": 2, "desc": 40}]}}})",
     PORTAL_RESULT_TLS_ALERT},
    {"closed during TLS", R"({"portal": {"tls": {"close_at": "client_hello"}}})", PORTAL_RESULT_CLOSED},
    {"final reply without a body root", R"({"portal": {"answers": {"Auth/LoginFinish": "no_root"}}})",
     PORTAL_RESULT_BAD_REPLY},
};

void LoginFails(const FailureCase& c)
{
    FakeService service(c.scenario);
    const Library lib = StartOn(service);
    lib.client.login(u"alice", u"password123", nullptr);
    const std::vector<Report> login = WaitFor(PORTAL_NOTIFY_LOGIN);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].Result().code, c.code);
    EXPECT_EQ(login[0].Result().module, 1);
    // The close that follows a failure adds nothing.
    std::this_thread::sleep_for(300ms);
    Finish(lib);
    EXPECT_EQ(WaitFor(PORTAL_NOTIFY_LOGIN, 2, 0ms).size(), 1u);
    ExpectReportsMatchHeader();
}

TEST(LanthornDriver, TlsLoginFailuresReportOneOutcome)
{
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        RUN_IN_CHILD(LoginFails(c));
    }
}

// The connection drops before StartTls has its reply: the TLS login never
// started, so no code 7 (the request fails through its own transaction).
void DropBeforeStartTls()
{
    FakeService service(R"({"portal": {"answers": {"Auth/StartTls": "drop"}}})");
    const Library lib = StartOn(service);
    lib.client.login(u"alice", u"password123", nullptr);
    ASSERT_TRUE(service.WaitForLine(R"("event": "closed")"));
    std::this_thread::sleep_for(500ms);
    for (const Report& r : Reports()) {
        EXPECT_FALSE(r.code == PORTAL_NOTIFY_LOGIN && r.Result().code == PORTAL_RESULT_CLOSED);
    }
    Finish(lib);
    ExpectReportsMatchHeader();
}

TEST(LanthornDriver, DropBeforeStartTlsReportsNoClose)
{
    RUN_IN_CHILD(DropBeforeStartTls());
}

// ---- Cancelling ----------------------------------------------------------------------------

// The login waits for its final reply (delayed) and an account list waits
// for its reply (never sent) when the login is cancelled: the cancel is
// reported once, on the caller's thread, with the account list's 42; the
// login's own failures and its late success are not reported.
void CancelDuringLogin()
{
    FakeService service(R"({"portal": {"answers": {"Auth/LoginFinish": {"delay": 2.0},
                                                   "Auth/ListMyGameAccounts": "none"}}})");
    const Library lib = StartOn(service);
    lib.client.login(u"alice", u"password123", nullptr);
    ASSERT_TRUE(service.WaitForLine("/Auth/LoginFinish")) << "the login's final request was not sent";
    // (Sent once the connection runs TLS: a request sent before would
    // travel in the clear and break the handshake.)
    lib.client.listGameAccounts(u"kv1");
    ASSERT_TRUE(service.WaitForLine("/Auth/ListMyGameAccounts"));

    lib.client.cancelLogin();
    {
        // Reported before the export returned.
        const std::vector<Report> now = Reports();
        ASSERT_EQ(now.size(), 2u);
        EXPECT_EQ(now[0].code, PORTAL_NOTIFY_GAME_ACCOUNTS);
        EXPECT_EQ(now[0].Result().code, PORTAL_RESULT_NO_REPLY);
        EXPECT_TRUE(now[0].onCaller);
        EXPECT_EQ(now[1].code, PORTAL_NOTIFY_LOGIN);
        const PortalResult cancelled = now[1].Result();
        EXPECT_EQ(cancelled.code, PORTAL_RESULT_CANCELLED);
        EXPECT_EQ(cancelled.server, 0);
        EXPECT_EQ(cancelled.module, 0);
        EXPECT_EQ(cancelled.line, 0);
        EXPECT_TRUE(now[1].onCaller);
    }
    // The delayed success (had it come) and the abandoned requests stay silent.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(WaitFor(PORTAL_NOTIFY_LOGIN, 2, 0ms).size(), 1u);
    Finish(lib);
    EXPECT_EQ(Reports().size(), 2u);
    ExpectReportsMatchHeader();
}

TEST(LanthornDriver, CancelReportsOnceOnTheCallersThread)
{
    RUN_IN_CHILD(CancelDuringLogin());
}

// ---- Characters outside the Basic Multilingual Plane ---------------------------------------

struct NonBmpCase {
    const char* name;
    std::function<void(const Library&)> login;
    int code;
    uint16_t result = PORTAL_RESULT_UNSUPPORTED_CHARACTER;
};

const NonBmpCase kNonBmp[] = {
    {"wide password", [](const Library& l) { l.client.login(u"alice", u"pass\U0001F600word", nullptr); },
     PORTAL_NOTIFY_LOGIN},
    {"wide login name", [](const Library& l) { l.client.login(u"\U0001F600", u"password123", nullptr); },
     PORTAL_NOTIFY_LOGIN},
    {"UTF-8 password", [](const Library& l) { l.other.loginC("alice", "pass\xF0\x9F\x98\x80word", nullptr); },
     PORTAL_NOTIFY_LOGIN},
    {"UTF-8 password, surrogate in three bytes",
     [](const Library& l) { l.other.loginC("alice", "pass\xED\xA0\xBDword", nullptr); }, PORTAL_NOTIFY_LOGIN},
    {"wide phone password", [](const Library& l) { l.other.loginPhone(u"alice", u"\U0001F600"); },
     PORTAL_NOTIFY_LOGIN},
    {"UTF-8 phone registration",
     [](const Library& l) { l.other.registerPhoneC("alice", "\xF0\x9F\x98\x80"); }, PORTAL_NOTIFY_REGISTER_PHONE},
    // Empty input is the player's, not a usage error: refused the same way.
    {"empty UTF-8 password", [](const Library& l) { l.other.loginC("alice", "", nullptr); }, PORTAL_NOTIFY_LOGIN,
     PORTAL_RESULT_BAD_CREDENTIALS},
    {"empty phone password", [](const Library& l) { l.other.loginPhone(u"alice", u""); }, PORTAL_NOTIFY_LOGIN,
     PORTAL_RESULT_BAD_CREDENTIALS},
};

void NonBmpRefused(const NonBmpCase& c)
{
    FakeService service(R"({"portal": {}})");
    const Library lib = StartOn(service);
    c.login(lib);
    // Refused at once, on the caller's thread.
    const std::vector<Report> now = Reports();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].code, c.code);
    EXPECT_EQ(now[0].Result().code, c.result);
    EXPECT_EQ(now[0].Result().server, 0);
    EXPECT_EQ(now[0].Result().module, 1);
    EXPECT_TRUE(now[0].onCaller);
    std::this_thread::sleep_for(300ms);
    Finish(lib);
    EXPECT_EQ(Reports().size(), 1u);
    ExpectReportsMatchHeader();
    EXPECT_THAT(service.Stop(), ::testing::Not(::testing::HasSubstr("/Auth"))) << "a request was sent";
}

TEST(LanthornDriver, LoginTextsOutsideTheBmpOrEmptyAreRefusedBeforeSending)
{
    for (const NonBmpCase& c : kNonBmp) {
        SCOPED_TRACE(c.name);
        RUN_IN_CHILD(NonBmpRefused(c));
    }
}

} // namespace
