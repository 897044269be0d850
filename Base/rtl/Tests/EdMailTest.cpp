#include "Base/rtl/EdMail.h"

#include "Base/rtl/Tests/EdMailTestSupport.h"
#include "Host/HostNet.h"
#include "Host/HostProcess.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

using namespace edmail;

namespace {

class EdMailTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EdSetMailSettings(nullptr);
        EdSetReplyAddress(nullptr);
        EdMailSetPlainPort(0);
    }
};

// Waits for a mailer thread and returns its exit code (closes the handle).
uint32_t Join(HHostObject thread)
{
    EXPECT_NE(thread, nullptr);
    if (thread == nullptr)
        return 99;
    EXPECT_EQ(HostWaitForSingle(thread, 10000), HOST_WAIT_OBJECT_0);   // the relay itself gives up after 20 s
    uint32_t code = 99;
    HostThreadGetExitCode(thread, &code);
    HostHandleClose(thread);
    return code;
}

TEST_F(EdMailTest, EndpointSplitsIntoHostAndPort)
{
    struct Case {
        const char* endpoint;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"relay.example:6112", "relay.example", 6112},
        {"relay.example", "relay.example", 25},   // no port: plain SMTP port
        {"10.0.0.1:25", "10.0.0.1", 25},
        {"relay.example:", "relay.example", 0},
        {"relay.example:0", "relay.example", 0},
        {"relay.example:65536", "relay.example", 0},
        {"relay.example:61x2", "relay.example", 0},
        {"relay.example:1:2", "relay.example", 0},   // split at the first ':'
    };
    for (const Case& c : cases) {
        char host[ED_MAIL_HOST_BYTES];
        EXPECT_EQ(EdMailSplitEndpoint(c.endpoint, host, sizeof host), c.port) << c.endpoint;
        EXPECT_STREQ(host, c.host) << c.endpoint;
    }
    char host[8];
    EXPECT_EQ(EdMailSplitEndpoint("a-long-host-name:77", host, sizeof host), 25);   // the colon was cut off
    EXPECT_STREQ(host, "a-long-");
}

// The whole dialogue against an aiosmtpd relay, byte for byte, and the mail
// as the relay's own parser reads it.
TEST_F(EdMailTest, MailsTheReportThroughTheRelay)
{
    struct Case {
        const char* name;
        bool lead;              // the relay's port takes the leading byte
        const char* notes;
        const char16_t* reply;  // stored reply address (null: none)
        bool include;
        const char* subject;
        const char* mailedReply;
        const char* notesBlock;  // as sent (dots doubled at line starts)
        const char* bodyNotes;   // as the relay's parser reads the notes
    };
    const Case cases[] = {
        {"no notes, no stored reply", true, "", nullptr, true, "Error:Assertion kv.exe (Array.cpp:569)",
         "anon@crash.test", "", ""},
        {"notes and reply", true, "It broke.\r\n.hidden\r\n..two", u"player@example.org", true,
         "Error:Assertion kv.exe (Array.cpp:569) (notes)", "player@example.org",
         "User notes:\r\nIt broke.\r\n..hidden\r\n...two\r\n", "User notes:\r\nIt broke.\r\n.hidden\r\n..two\r\n"},
        {"plain port, reply left out", false, "x", u"player@example.org", false,
         "Error:Assertion kv.exe (Array.cpp:569) (notes)", "anon@crash.test", "User notes:\r\nx\r\n",
         "User notes:\r\nx\r\n"},
    };
    const std::string report = "Assertion: i < n\r\nArray.cpp(569)\r\n.leading dot line\r\nend";
    const std::string reportSent = "Assertion: i < n\r\nArray.cpp(569)\r\n..leading dot line\r\nend";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relay relay(c.lead ? "lead" : "plain", "accept");
        ASSERT_NE(relay.Port(), 0);
        EdSetMailSettings(&TestSettings(relay.Endpoint()));
        EdMailSetPlainPort(c.lead ? 0 : relay.Port());
        EdSetReplyAddress(c.reply);
        std::vector<char> buffer = ReportBuffer(report);
        EXPECT_EQ(Join(EdMailReport("kv.exe", relay.Endpoint(), "Assertion", "P:\\Code\\Base\\rtl\\Array.cpp", 569,
                                    c.notes, ED_REPORT_TEXT_SIZE, buffer.data(), false, c.include)),
                  0u);
        const RelayLog log = relay.Finish();
        ASSERT_EQ(log.raws.size(), 1u);
        EXPECT_TRUE(StreamIs(log.raws[0], ExpectedStream(c.lead, c.subject, reportSent, c.mailedReply, c.notesBlock)));
        EXPECT_EQ(log.from, "anon@crash.test");
        EXPECT_EQ(log.to, (std::vector<std::string>{"first@crash.test", "second@crash.test"}));
        EXPECT_EQ(log.subject, c.subject);
        EXPECT_EQ(log.charset, "utf-8");
        const std::string body = report + "\r\n*--> Email from <--*\r\n" + c.mailedReply + "\r\n\r\n" + c.bodyNotes;
        EXPECT_EQ(log.body.substr(0, body.size()), body);
    }
}

// A report that reaches into the mail job record's room is mailed up to it;
// run on the caller's thread.
TEST_F(EdMailTest, LongReportIsCutBeforeTheJobRecord)
{
    Relay relay("lead", "accept");
    ASSERT_NE(relay.Port(), 0);
    EdSetMailSettings(&TestSettings(relay.Endpoint()));
    std::string report;
    for (int i = 0; report.size() < ED_REPORT_TEXT_SIZE; ++i)
        report += "line " + std::to_string(i) + std::string(80, 'r') + "\r\n";
    std::vector<char> buffer = ReportBuffer(report);
    // The record takes the last 2332 bytes, aligned down to 8 bytes; the byte before it ends the text.
    const size_t kept = ((ED_REPORT_TEXT_SIZE - 2332) & ~size_t(7)) - 1;
    EXPECT_EQ(EdMailReport("kv.exe", relay.Endpoint(), "Exception", "Ed.cpp", 7, "", ED_REPORT_TEXT_SIZE,
                           buffer.data(), true, true),
              nullptr);
    const RelayLog log = relay.Finish();
    ASSERT_EQ(log.raws.size(), 1u);
    EXPECT_TRUE(StreamIs(log.raws[0], ExpectedStream(true, "Error:Exception kv.exe (Ed.cpp:7)", report.substr(0, kept),
                                                     "anon@crash.test", "")));
}

TEST_F(EdMailTest, PermanentErrorEndsTheMailAtOnce)
{
    Relay relay("lead", "reject-mail");
    ASSERT_NE(relay.Port(), 0);
    EdSetMailSettings(&TestSettings(relay.Endpoint()));
    std::vector<char> buffer = ReportBuffer("report");
    // The relay keeps the connection open after the 550: only the mailer can end it.
    EXPECT_EQ(Join(EdMailReport("kv.exe", relay.Endpoint(), "Assertion", "a.cpp", 1, "", ED_REPORT_TEXT_SIZE,
                                buffer.data(), false, true)),
              1u);
    const RelayLog log = relay.Finish();
    ASSERT_EQ(log.raws.size(), 1u);
    EXPECT_EQ(log.raws[0], "\x08" "ehlo crash.test\r\nmail from:<anon@crash.test>\r\n");
}

TEST_F(EdMailTest, FailsWithoutARelay)
{
    EdSetMailSettings(&TestSettings("127.0.0.1:1"));
    for (const char* relay : {"127.0.0.1:1", "127.0.0.1:bad", ":6112"}) {
        std::vector<char> buffer = ReportBuffer("report");
        EXPECT_EQ(Join(EdMailReport("kv.exe", relay, "Assertion", "a.cpp", 1, "", ED_REPORT_TEXT_SIZE, buffer.data(),
                                    false, true)),
                  1u)
            << relay;
    }
}

// The mailer works only with sockets version 1.1, and always releases them.
TEST_F(EdMailTest, NeedsSocketsVersion11)
{
    Relay relay("lead", "accept");
    ASSERT_NE(relay.Port(), 0);
    EdSetMailSettings(&TestSettings(relay.Endpoint()));
    const uint32_t startups = HostWsaStartupCount();
    HostNetSetStartupVersion(0x0202);
    std::vector<char> buffer = ReportBuffer("report");
    EXPECT_EQ(Join(EdMailReport("kv.exe", relay.Endpoint(), "Assertion", "a.cpp", 1, "", ED_REPORT_TEXT_SIZE,
                                buffer.data(), false, true)),
              1u);
    HostNetSetStartupVersion(0);
    EXPECT_EQ(HostWsaStartupCount(), startups);
    EXPECT_TRUE(relay.Finish().raws.empty());
}

// Cancelling a mailer blocked on a silent relay ends its thread.
TEST_F(EdMailTest, CancelEndsABlockedMailer)
{
    Relay relay("lead", "silent");
    ASSERT_NE(relay.Port(), 0);
    EdSetMailSettings(&TestSettings(relay.Endpoint()));
    std::vector<char> buffer = ReportBuffer("report");
    HHostObject thread = EdMailReport("kv.exe", relay.Endpoint(), "Assertion", "a.cpp", 1, "", ED_REPORT_TEXT_SIZE,
                                      buffer.data(), false, true);
    ASSERT_NE(thread, nullptr);
    // Wait until the leading byte arrived, so the mailer is inside the dialogue.
    EXPECT_EQ(HostWaitForSingle(thread, 300), HOST_WAIT_TIMEOUT);
    EdMailCancel(thread);
    const RelayLog log = relay.Finish();
    ASSERT_EQ(log.raws.size(), 1u);
    EXPECT_EQ(log.raws[0], "\x08");
}

// A relay offering STARTTLS gets the report inside TLS only (its
// certificate checked); a relay offering none gets nothing unless the
// settings name it as a plain relay.
TEST_F(EdMailTest, TheReportTravelsInsideStartTls)
{
    const std::string folder = ::testing::TempDir() + "kv-edmail-tls-" + std::to_string(HostGetCurrentProcessId());
    std::filesystem::create_directories(folder);
    const std::string cert = folder + "/relay.pem";
    const std::string key = folder + "/relay.key";
    const std::string other = folder + "/other.pem";
    const std::string otherKey = folder + "/other.key";
    for (const auto& [c, k] : {std::pair{cert, key}, std::pair{other, otherKey}}) {
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                                    "-addext subjectAltName=DNS:localhost -keyout '" + k + "' -out '" + c +
                                    "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const std::string report = "Assertion: i < n\r\nSECRET-stack-bytes\r\nend";
    struct Case {
        const char* name;
        const char* behaviour;
        bool plainAllowed;
        const std::string* trust;
        uint32_t exitCode;
        const char* tls;   // the session that carried the mail ("" : no mail)
    };
    const Case cases[] = {
        {"STARTTLS offered", "starttls", false, &cert, 0, "TLSv1.3"},
        {"STARTTLS offered to a plain-allowed relay", "starttls", true, &cert, 0, "TLSv1.3"},
        {"certificate of someone else", "starttls", true, &other, 1, ""},
        {"no STARTTLS, plain not allowed", "accept", false, &cert, 1, ""},
        {"no STARTTLS, plain allowed", "accept", true, &cert, 0, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relay relay("plain", c.behaviour, cert, key);
        ASSERT_NE(relay.Port(), 0);
        const std::string endpoint = "localhost:" + std::to_string(relay.Port());
        EdMailSettings settings = TestSettings(endpoint.c_str());
        settings.plainAllowed = c.plainAllowed;
        settings.trustFile = c.trust->c_str();
        EdSetMailSettings(&settings);
        EdMailSetPlainPort(relay.Port());
        std::vector<char> buffer = ReportBuffer(report);
        EXPECT_EQ(Join(EdMailReport("kv.exe", endpoint.c_str(), "Assertion", "Array.cpp", 569, "", ED_REPORT_TEXT_SIZE,
                                    buffer.data(), false, false)),
                  c.exitCode);
        const RelayLog log = relay.Finish();
        EXPECT_EQ(log.tls, c.tls);
        ASSERT_FALSE(log.raws.empty());
        const std::string& raw = log.raws[0];
        if (std::string(c.behaviour) == "starttls") {
            // In the clear only the greeting and the switch (the relay
            // records what it decrypted as a second stream).
            EXPECT_EQ(raw, "ehlo crash.test\r\nstarttls\r\n");
            EXPECT_EQ(log.raws.size(), c.exitCode == 0 ? 2u : 1u);
            if (c.exitCode == 0) {
                EXPECT_NE(log.body.find("SECRET-stack-bytes"), std::string::npos);
            }
        } else if (!c.plainAllowed) {
            EXPECT_EQ(raw.find("mail from"), std::string::npos) << raw;
            EXPECT_EQ(raw.find("SECRET"), std::string::npos);
        }
    }
    EdMailSetPlainPort(0);
    std::filesystem::remove_all(folder);
}

TEST_F(EdMailTest, BadSettingsAssert)
{
    static const EdMailSettings noRecipients = {"r:1", "a@b", "", "b", false, nullptr};
    KV_EXPECT_ASSERTS("EdMail\\.cpp", ".*recipients.*", EdSetMailSettings(&noRecipients));
}

} // namespace
