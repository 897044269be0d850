// The account service's TLS side (Services/StsInetSocket/Tests/
// fake_service_tls.py, an independent Python server) checked two ways:
// against GnuTLS's command-line client, so that its standard suites and its
// scripted faults are what they claim to be, and then as the peer of our
// client: every fault ends with the alert the client owes it, and every
// suite completes and carries data both ways.
#include "Services/TlsSrp/Tests/TlsTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tlssrptest::CTlsLogin;
using tlssrptest::TlsLoginOptions;

const std::string kServerScript = std::string(KV_SOURCE_DIR) + "/Services/StsInetSocket/Tests/fake_service_tls.py";
const char* const kGreeting = "hello from the service\n";

fs::path NewTempDir(const char* prefix)
{
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / (std::string(prefix) + std::to_string(random()));
    fs::create_directories(dir);
    return dir;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Python server serving one connection with one scenario (JSON). It ends
// by itself once that connection ends; Finish waits for that and returns its
// event lines.
class FakeTlsService {
public:
    explicit FakeTlsService(const std::string& scenario) : m_dir(NewTempDir("kv-fake-tls-"))
    {
        std::ofstream(m_dir / "scenario.json") << scenario;
        const std::string command = "/usr/bin/python3 '" + kServerScript + "' --timeout 15 --stop '" +
                                    (m_dir / "stop").string() + "' '" + (m_dir / "scenario.json").string() + "'";
        m_pipe = popen(command.c_str(), "r");
        char line[64] = {};
        if (m_pipe != nullptr && std::fgets(line, sizeof line, m_pipe) != nullptr)
            m_port = static_cast<uint16_t>(std::atoi(line));
    }
    FakeTlsService(const FakeTlsService&) = delete;
    FakeTlsService& operator=(const FakeTlsService&) = delete;
    ~FakeTlsService()
    {
        std::ofstream(m_dir / "stop") << "stop";
        Finish();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    uint16_t Port() const { return m_port; }

    // Waits for the server to end; its event lines, one JSON object each.
    const std::string& Finish()
    {
        if (m_pipe != nullptr) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, m_pipe)) > 0)
                m_events.append(buffer, n);
            pclose(m_pipe);
            m_pipe = nullptr;
        }
        return m_events;
    }

private:
    fs::path m_dir;
    FILE* m_pipe = nullptr;
    uint16_t m_port = 0;
    std::string m_events;
};

// The first event line containing `what`, or "".
std::string FirstLine(const std::string& events, const std::string& what)
{
    std::istringstream in(events);
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos)
            return line;
    return "";
}

std::string AlertText(int level, int description)
{
    return "\"level\": " + std::to_string(level) + ", \"desc\": " + std::to_string(description) + "}";
}

TEST(TlsFakeService, SrpArithmeticMatchesRfc5054AppendixB)
{
    // k, v, B and the premaster secret S for "alice"/"password123", and the
    // two groups being safe primes.
    const std::string command = "/usr/bin/python3 '" + kServerScript + "' --selftest";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "ok\n");
}

// GnuTLS's client against the server: the standard suites complete and
// carry data; each scripted fault is refused by GnuTLS too, with the alert
// an RFC 5246 client sends for it.
TEST(TlsFakeService, GnutlsClientAgreesWithTheScriptedServer)
{
    ASSERT_TRUE(fs::exists("/usr/bin/gnutls-cli")) << "gnutls-bin is not installed";
    struct Case {
        const char* name;
        const char* cipher;   // GnuTLS priority name of the only cipher offered
        const char* password;
        std::string scenario;
        bool completes;
        std::string serverEvent;   // a line of the server's events that must be there
    };
    const std::string ok = R"("greeting": "hello from the service\n", "close_after": 5, "close_notify": true)";
    const std::vector<Case> cases = {
        {"0xC020", "AES-256-CBC", "password123", "{" + ok + "}", true, "\"suite\", \"suite\": 49184}"},
        {"0xC01D", "AES-128-CBC", "password123", "{" + ok + "}", true, "\"suite\", \"suite\": 49181}"},
        {"wrong password", "AES-128-CBC", "password124", "{}", false,
         "\"alert_sent\", " + AlertText(2, 20)},
        {"1536-bit group", "AES-128-CBC", "password123", R"({"group": 1536, )" + ok + "}", true,
         "\"handshake_complete\""},
        {"extensions block", "AES-128-CBC", "password123", R"({"hello_extensions": "ff01000100", )" + ok + "}", true,
         "\"handshake_complete\""},
        {"byte after the extensions", "AES-128-CBC", "password123",
         R"({"hello_extensions": "ff01000100", "hello_trailing": "00"})", false, "\"alert\", " + AlertText(2, 50)},
        {"version 3,1", "AES-128-CBC", "password123", R"({"version": [3, 1]})", false,
         "\"alert\", " + AlertText(2, 70)},
        {"suite 0x002F", "AES-128-CBC", "password123", R"({"send_suite": 47})", false,
         "\"alert\", " + AlertText(2, 40)},
        {"Certificate message", "AES-128-CBC", "password123", R"({"certificate": true})", false,
         "\"alert\", " + AlertText(2, 10)},
        {"B = N", "AES-128-CBC", "password123", R"({"bad_B": "N"})", false, "\"alert\", " + AlertText(2, 47)},
        // GnuTLS answers a wrong Finished with decrypt_error.
        {"Finished differs in one byte", "AES-128-CBC", "password123", R"({"finished_flip": 11})", false,
         "\"alert\", " + AlertText(2, 51)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTlsService server(c.scenario);
        ASSERT_NE(server.Port(), 0);
        const fs::path dir = NewTempDir("kv-gnutls-cli-");
        const std::string command =
            std::string("timeout 15 gnutls-cli --srpusername=alice --srppasswd=") + c.password +
            " --priority 'NORMAL:-KX-ALL:+SRP:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+" + c.cipher + "' -p " +
            std::to_string(server.Port()) + " 127.0.0.1 > '" + (dir / "out").string() + "' 2>&1";
        FILE* client = popen(command.c_str(), "w");
        ASSERT_NE(client, nullptr);
        std::fputs("ping\n", client);
        std::fflush(client);
        const std::string events = server.Finish();
        pclose(client);
        const std::string output = ReadFile(dir / "out");
        std::error_code ignored;
        fs::remove_all(dir, ignored);

        EXPECT_NE(FirstLine(events, c.serverEvent), "") << events;
        if (c.completes) {
            EXPECT_NE(output.find("Handshake was completed"), std::string::npos) << output;
            EXPECT_NE(output.find(std::string(kGreeting) + "ping\n"), std::string::npos) << output;
            EXPECT_NE(FirstLine(events, R"("event": "data", "text": "ping\n")"), "") << events;
        } else {
            EXPECT_EQ(output.find("Handshake was completed"), std::string::npos) << output;
        }
    }
}

// Our client against the fake service.
class TlsFakeServiceClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tlssrptest::StartPlatform(); }
};

// Each scripted fault ends the handshake with the fatal alert the client
// owes it: reported to the owner once (first "error" line) and received by
// the server as the first alert.
TEST_F(TlsFakeServiceClient, ScriptedFaultsEndWithTheirAlert)
{
    struct Case {
        const char* name;
        std::string scenario;
        int description;
    };
    const std::vector<Case> cases = {
        {"ServerHello version 3,1", R"({"version": [3, 1]})", 70},
        {"ServerHello suite 0x002F", R"({"send_suite": 47})", 40},
        {"byte after the extensions block", R"({"hello_extensions": "ff01000100", "hello_trailing": "00"})", 50},
        {"Certificate message", R"({"certificate": true})", 10},
        {"server Finished differs in one byte", R"({"finished_flip": 5})", 20},
        {"ServerKeyExchange with B = N", R"({"bad_B": "N"})", 10},
        {"ServerKeyExchange with B = 0", R"({"bad_B": "zero", "suites": [65282]})", 10},
        {"ServerKeyExchange naming the 1536-bit group", R"({"group": 1536})", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTlsService server(c.scenario);
        ASSERT_NE(server.Port(), 0);
        CTlsLogin login(TlsLoginOptions{});
        login.Connect(server.Port());
        const std::string error = "error 2 " + std::to_string(c.description);
        EXPECT_TRUE(login.WaitFor(error));
        EXPECT_TRUE(login.WaitFor("disconnect"));
        login.Disconnect();
        const std::vector<std::string> seen = login.Events();
        EXPECT_FALSE(login.Saw("complete"));
        std::vector<std::string> errors;
        for (const std::string& e : seen)
            if (e.rfind("error", 0) == 0)
                errors.push_back(e);
        EXPECT_EQ(errors, std::vector<std::string>{error});

        const std::string events = server.Finish();
        EXPECT_EQ(FirstLine(events, "\"event\": \"alert\""),
                  "{\"conn\": 0, \"event\": \"alert\", " + AlertText(2, c.description)) << events;
        // A refused ServerKeyExchange sends no ClientKeyExchange.
        if (c.description == 10 && c.scenario.find("certificate") == std::string::npos) {
            EXPECT_EQ(FirstLine(events, "client_key_exchange"), "") << events;
        }
    }
}

// A wrong password: the server cannot open the client's Finished and sends
// bad_record_mac, which the client reports as a received fatal alert.
TEST_F(TlsFakeServiceClient, WrongPasswordGetsTheServersAlert)
{
    for (const int suite : {0xFF01, 0xFF03, 0xC01D}) {
        SCOPED_TRACE(suite);
        FakeTlsService server(R"({"password": "password124", "suites": [)" + std::to_string(suite) + "]}");
        ASSERT_NE(server.Port(), 0);
        CTlsLogin login(TlsLoginOptions{});
        login.Connect(server.Port());
        EXPECT_TRUE(login.WaitFor("alert 2 20"));
        EXPECT_TRUE(login.WaitFor("disconnect"));
        EXPECT_FALSE(login.Saw("complete"));
        EXPECT_NE(FirstLine(server.Finish(), "\"alert_sent\", " + AlertText(2, 20)), "");
    }
}

// Every suite the server may choose completes, and data flows both ways:
// the server's greeting arrives, data written before completion is sent
// after it and echoed, and so is data written afterwards.
TEST_F(TlsFakeServiceClient, EverySuiteCompletesAndCarriesDataBothWays)
{
    // The earlier login method's hash of "alice"/"password123", from Python.
    const std::string hashHex = KvRunPython(
        "import hashlib\n"
        "print(hashlib.sha1(('password123' + 'alice').encode('utf-16-le')).hexdigest())\n");
    ASSERT_EQ(hashHex.size(), 41u);
    std::vector<uint8_t> hash;
    for (size_t i = 0; i + 1 < hashHex.size(); i += 2)
        hash.push_back(static_cast<uint8_t>(std::stoi(hashHex.substr(i, 2), nullptr, 16)));

    struct Case {
        const char* name;
        uint16_t suite;
        std::string extra;   // further scenario keys
        bool hashLogin;
        std::string login;
    };
    const std::vector<Case> cases = {
        {"0xFF01, the flight in one-byte records", 0xFF01, R"(, "record_size": 1)", false, "alice"},
        // The salt is hashed as its number's whole little-endian words: 8 bytes.
        {"0xFF01, a salt of 6 bytes", 0xFF01, R"(, "salt": "a1a2a3a4a5a6")", false, "alice"},
        {"0xFF02, an extensions block in the ServerHello", 0xFF02, R"(, "hello_extensions": "ff01000100")", false,
         "alice"},
        // The SHA-256 SRP hashes the name as given, RFC 5054 SRP lower-cased.
        {"0xFF02, a capital in the name", 0xFF02, R"(, "identity": "Alice")", false, "Alice"},
        {"0xFF03", 0xFF03, "", false, "alice"},
        {"0xFF04", 0xFF04, "", false, "alice"},
        {"0xFF04 by a hash login", 0xFF04, "", true, "alice"},
        {"0xC01D", 0xC01D, "", false, "alice"},
        {"0xC020, a capital in the name", 0xC020, R"(, "identity": "Alice")", false, "Alice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTlsService server(R"({"greeting": "hello from the service\n", "suites": [)" + std::to_string(c.suite) +
                              "]" + c.extra + "}");
        ASSERT_NE(server.Port(), 0);
        TlsLoginOptions options;
        options.login = c.login;
        options.early = "early bytes;";
        if (c.hashLogin)
            options.hash = hash;
        CTlsLogin login(options);
        login.Connect(server.Port());
        if (!login.WaitFor("complete")) {
            ADD_FAILURE() << "no completion";
            login.Disconnect();
            continue;
        }
        EXPECT_EQ(login.CipherSuite(), c.suite);
        EXPECT_TRUE(login.WaitForData(std::string(kGreeting) + "early bytes;"));
        EXPECT_TRUE(login.Send("later bytes"));
        EXPECT_TRUE(login.WaitForData(std::string(kGreeting) + "early bytes;later bytes"));
        login.Disconnect();
        for (const std::string& e : login.Events())
            EXPECT_TRUE(e.rfind("error", 0) != 0 && e.rfind("alert", 0) != 0) << e;

        const std::string events = server.Finish();
        EXPECT_NE(FirstLine(events, "\"handshake_complete\", \"suite\": " + std::to_string(c.suite) + "}"), "")
            << events;
        EXPECT_NE(FirstLine(events, R"("event": "data", "text": "early bytes;")"), "") << events;
        EXPECT_NE(FirstLine(events, R"("event": "data", "text": "later bytes")"), "") << events;
        const std::string offered = c.hashLogin ? "\"suites\": [65284, 65283]"
                                                : "\"suites\": [49184, 49181, 65282, 65281, 65284, 65283]";
        EXPECT_NE(FirstLine(events, offered), "") << events;
        EXPECT_NE(FirstLine(events, "\"identity\": \"" + c.login + "\""), "") << events;
    }
}

// Warning alerts, one in the clear during the handshake and one protected
// after it, are reported to the owner and change nothing else.
TEST_F(TlsFakeServiceClient, WarningAlertIsOnlyReported)
{
    FakeTlsService server(R"({"greeting": "hello from the service\n", "suites": [65282], "alerts": [)"
                          R"({"at": "done", "level": 1, "desc": 90}, {"at": "finished", "level": 1, "desc": 100}]})");
    ASSERT_NE(server.Port(), 0);
    TlsLoginOptions options;
    options.early = "early";
    CTlsLogin login(options);
    login.Connect(server.Port());
    EXPECT_TRUE(login.WaitFor("complete"));
    EXPECT_TRUE(login.WaitForData(std::string(kGreeting) + "early"));
    EXPECT_TRUE(login.Send("!"));
    EXPECT_TRUE(login.WaitForData(std::string(kGreeting) + "early!"));
    login.Disconnect();
    std::vector<std::string> reported;
    for (const std::string& e : login.Events())
        if (e.rfind("alert", 0) == 0 || e.rfind("error", 0) == 0)
            reported.push_back(e);
    EXPECT_EQ(reported, (std::vector<std::string>{"alert 1 90", "alert 1 100"}));
    const std::string events = server.Finish();
    EXPECT_EQ(FirstLine(events, "\"event\": \"alert\""), "") << events;
}

} // namespace
