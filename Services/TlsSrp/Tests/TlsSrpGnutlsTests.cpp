// Our TLS-SRP client against GnuTLS's gnutls-serv (an echo server) on
// loopback, with an srptool verifier for "alice": both published SRP suites
// complete, data written before completion follows the Finished exchange in
// order, and a wrong password ends with the server's fatal alert 20,
// reported once.
#include "Services/TlsSrp/Tests/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tlssrptest;

class TlsSrpGnutls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartPlatform(); }
};

TEST_F(TlsSrpGnutls, PublishedSuitesCompleteAndCarryEarlyDataInOrder)
{
    const struct {
        const char* what;
        std::string priority;
        uint16_t suite;
    } cases[] = {
        {"AES-256", CGnutlsSrpServer::Aes256(), 0xC020},
        {"AES-128", CGnutlsSrpServer::Aes128(), 0xC01D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CGnutlsSrpServer server("alice", "password123", c.priority);
        ASSERT_NE(server.Port(), 0) << server.Finish();

        TlsLoginOptions options;
        options.early = "written before the handshake\n";
        CTlsLogin login(options);
        login.Connect(server.Port());
        ASSERT_TRUE(login.WaitFor("complete")) << ::testing::PrintToString(login.Events());
        EXPECT_EQ(login.CipherSuite(), c.suite);
        // The echo of the early bytes proves they went out as protected
        // application data after the Finished exchange: GnuTLS refuses any
        // other record before it.
        ASSERT_TRUE(login.WaitForData(options.early)) << login.Data() << "\n" << server.Finish();

        // Later writes: more than one record's worth in one write (the
        // echo server answers line by line).
        std::string big;
        for (int i = 0; big.size() < 20000; ++i)
            big += "line " + std::to_string(i) + " of the long write\n";
        EXPECT_TRUE(login.Send("one\n"));
        EXPECT_TRUE(login.Send(big));
        EXPECT_TRUE(login.Send("two\n"));
        EXPECT_TRUE(login.WaitForData(options.early + "one\n" + big + "two\n")) << login.Data().size();

        login.Disconnect();
        EXPECT_EQ(login.Events(), (std::vector<std::string>{"connect", "complete", "disconnect"}));
    }
}

TEST_F(TlsSrpGnutls, WrongPasswordEndsWithTheServersAlertReportedOnce)
{
    CGnutlsSrpServer server("alice", "password123", CGnutlsSrpServer::Aes256());
    ASSERT_NE(server.Port(), 0) << server.Finish();
    TlsLoginOptions options;
    options.password = "password124";
    options.early = "never sent";
    CTlsLogin login(options);
    login.Connect(server.Port());
    ASSERT_TRUE(login.WaitFor("disconnect")) << ::testing::PrintToString(login.Events());
    EXPECT_EQ(login.Events(), (std::vector<std::string>{"connect", "alert 2 20", "disconnect"}));
    EXPECT_EQ(login.Data(), "");
}

} // namespace
