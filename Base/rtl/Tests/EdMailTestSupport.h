// A loopback mail relay (aiosmtpd, Tests/smtp_relay.py) for the mailer and
// crash-dialog tests, and the byte stream the mailer must send it.
#pragma once

#include "Base/rtl/Ed.h"
#include "Base/rtl/EdMail.h"
#include "Host/Tests/HostPyServer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace edmail {

// What the relay saw: every connection's raw bytes, and the mails it took
// (parsed by Python's email package).
struct RelayLog {
    std::vector<std::string> raws;
    std::string from, subject, charset, body, tls;
    std::vector<std::string> to;
};

inline std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// lead: connections start with the byte 8; behaviour: "accept",
// "reject-mail", "silent" or "starttls" with the relay's certificate and
// key files (see smtp_relay.py).
class Relay {
public:
    Relay(const char* lead, const char* behaviour, const std::string& cert = "", const std::string& key = "")
        : server_(HostPyServer::Raw{std::string("import os, sys\n"
                                                "os.execv('/usr/bin/python3', ['/usr/bin/python3', '") +
                                    KV_SOURCE_DIR + "/Base/rtl/Tests/smtp_relay.py', sys.argv[1], '" + lead +
                                    "', '" + behaviour + "'" +
                                    (cert.empty() ? std::string() : ", '" + cert + "', '" + key + "'") + "])\n"})
    {
        endpoint_ = "127.0.0.1:" + std::to_string(server_.Port());
    }
    uint16_t Port() const { return server_.Port(); }
    const char* Endpoint() const { return endpoint_.c_str(); }

    RelayLog Finish()
    {
        RelayLog log;
        std::istringstream lines(server_.Finish());
        std::string line;
        while (std::getline(lines, line)) {
            const size_t space = line.find(' ');
            const std::string key = line.substr(0, space);
            const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            if (key == "raw")
                log.raws.push_back(FromHex(value));
            else if (key == "from")
                log.from = value;
            else if (key == "to")
                log.to.push_back(value);
            else if (key == "subject")
                log.subject = value;
            else if (key == "charset")
                log.charset = value;
            else if (key == "body")
                log.body = FromHex(value);
            else if (key == "tls")
                log.tls = value;
        }
        return log;
    }

private:
    HostPyServer server_;
    std::string endpoint_;
};

// The settings the tests mail with: two recipients, the second after a blank.
inline const EdMailSettings& TestSettings(const char* relay)
{
    static std::string relayText;
    static EdMailSettings settings;
    relayText = relay;
    settings = {relayText.c_str(), "anon@crash.test", "first@crash.test; second@crash.test", "crash.test", true,
                nullptr};
    return settings;
}

// The byte stream of one mail, written out from the protocol's steps.
inline std::string ExpectedStream(bool lead, const std::string& subject, const std::string& report,
                                  const std::string& reply, const std::string& notesBlock)
{
    return std::string(lead ? "\x08" : "") + "ehlo crash.test\r\n" + "mail from:<anon@crash.test>\r\n" +
           "rcpt to:<first@crash.test>\r\n" + "rcpt to:<second@crash.test>\r\n" + "data\r\n" +
           "From: anon@crash.test <anon@crash.test>\r\nTo: first@crash.test; second@crash.test" +
           "\r\nSubject: " + subject + "\r\nContent-Type: text/plain; charset=\"utf-8\"" + "\r\n\r\n" + report +
           "\r\n*--> Email from <--*\r\n" + reply + "\r\n\r\n" + notesBlock + "\r\n.\r\n" + "quit\r\n";
}

// Whether raw is expected followed only by repeated "quit" lines (the relay's
// "221" reply is answered like every other "2??" line, on a closing connection).
inline ::testing::AssertionResult StreamIs(const std::string& raw, const std::string& expected)
{
    if (raw.compare(0, expected.size(), expected) != 0 || raw.size() < expected.size())
        return ::testing::AssertionFailure() << "stream differs:\n" << raw.substr(0, 2000) << "\nexpected:\n"
                                             << expected.substr(0, 2000);
    for (size_t at = expected.size(); at < raw.size(); at += 6)
        if (raw.compare(at, 6, "quit\r\n") != 0)
            return ::testing::AssertionFailure() << "after the mail: " << raw.substr(at);
    return ::testing::AssertionSuccess();
}

// A report buffer as the crash path hands it over.
inline std::vector<char> ReportBuffer(const std::string& text)
{
    std::vector<char> buffer(ED_REPORT_TEXT_SIZE + 1, 0);
    text.copy(buffer.data(), text.size() < ED_REPORT_TEXT_SIZE ? text.size() : ED_REPORT_TEXT_SIZE);
    return buffer;
}

} // namespace edmail
