// The connect-request listener: the connection type and identity read from
// each form of first request, requests that arrive in pieces, unregistered
// types, the shared registrations of several listening managers and the
// connection-type byte's check.
#include "Services/StsInetSocket/StsInetListen.h"

#include "Core/Platform/Common/Address.h"
#include "Services/StsInetSocket/Tests/StsInetTestSupport.h"
#include "Services/VeyrSocket/Standalone/VsStandalone.h"
#include "Services/VeyrSocket/Tests/VeyrSocketFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace inettest;

// Stands for a listening manager: takes the connection and keeps what the
// listener handed over.
class CRecordingManager final : public IVeyrSocketNotify {
public:
    bool OnConnect(IVeyrSocket*, const VeyrConnectInfo*) override { return true; }
    void OnConnectFailed(const VeyrConnectInfo*) override {}
    bool OnAccept(IVeyrSocket* socket, const VeyrAcceptInfo* info) override
    {
        // The listener passes its own struct through info->data, not the raw bytes of the
        // connection, so the size is checked before the cast.
        EXPECT_EQ(info->bytes, sizeof(StsInetDispatchData));
        const auto* data = reinterpret_cast<const StsInetDispatchData*>(info->data);
        identity = data->identity;
        type = info->type;
        qualifier1 = info->qualifier1;
        qualifier2 = info->qualifier2;
        port = info->port;
        // Protocol and command are joined into one string so that a test can check both at once.
        // "GET /index.html" gives "index.html/": the protocol is "index.html" and the command is
        // empty.
        path = std::string(data->msg->GetProtocol()) + "/" + data->msg->GetCommand();
        // consumed counts the bytes the request itself took. What follows it in the same delivery
        // belongs to the manager and is copied here, because the buffer is only the caller's.
        rest = std::string(reinterpret_cast<const char*>(data->data) + *data->consumed, data->bytes - *data->consumed);
        ++accepts;
        // From here on the manager receives the connection's events in place of the listener.
        // Deliver compares the socket's notify with the two managers to see whether this happened.
        socket->SetNotify(this);
        return true;
    }
    void OnListenStopped() override {}
    void OnDisconnect(IVeyrSocket*) override {}
    bool OnData(IVeyrSocket*, uint32_t, uint8_t*, uint32_t*) override { return true; }

    StsInetIdentity identity{};
    uint32_t type = 0, qualifier1 = 0, qualifier2 = 0;
    int32_t port = 0;
    std::string path, rest;
    int accepts = 0;
};

class StsInetListenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformInit();
        StartIdentity();
        StsSetProgram(0);
        // Both registrations leave the flags at 0, so they share the listener's text route.
        // TearDown has to repeat the same arguments to undo them.
        StsInetListen(&m_manager300, 300, 0, 0, nullptr, 0);
        StsInetListen(&m_manager400, 400, 0, 0, nullptr, 0);
    }
    void TearDown() override
    {
        StsInetStopListen(&m_manager300, 300, 0, 0, nullptr, 0);
        StsInetStopListen(&m_manager400, 400, 0, 0, nullptr, 0);
        // The program number is process-wide: later cases of the process
        // find the default again.
        StsSetProgram(0);
    }

    // A connection that opens with text: the routing took its first byte
    // as the type; the pieces arrive one after the other. The result of
    // each delivery.
    std::vector<bool> Deliver(const std::vector<std::string>& pieces)
    {
        veyrtest::CFakePlatformSocket platform;
        NetAddress addresses[2];
        AddressFromIPv4(0x0A000001, 50000, &addresses[0]);
        AddressFromIPv4(0x7F000001, 7000, &addresses[1]);
        VeyrSocket::CVeyrSocket* socket = VeyrSocket::CVeyrSocket::CreateAccepted(&platform, addresses);
        std::vector<bool> results;
        // The first byte travels in info.type and is missing from the data: "GET /" becomes type
        // 71 ('G') with "ET /" as its bytes. The first piece must not be empty, since substr(1)
        // would throw.
        std::string first = pieces[0].substr(1);
        uint32_t consumed = 0;
        VeyrAcceptInfo info{};
        info.addresses[0] = addresses[0];
        info.addresses[1] = addresses[1];
        info.type = static_cast<uint8_t>(pieces[0][0]);
        info.bytes = static_cast<uint32_t>(first.size());
        info.data = reinterpret_cast<uint8_t*>(first.data());
        info.consumed = &consumed;
        // The listener is called directly, without a route lookup, so the type byte given here
        // does not have to be registered.
        results.push_back(StsInetListenNotify()->OnAccept(socket, &info));
        // A refusal ends the delivery, so the result can be shorter than pieces, and a false can
        // only be its last element.
        for (size_t i = 1; i < pieces.size() && results.back(); ++i) {
            std::string piece = pieces[i];
            consumed = 0;
            // Read again for each piece, because the previous delivery may have handed the socket
            // to a manager. Later pieces then go to that manager's OnData.
            IVeyrSocketNotify* notify = socket->GetNotify();
            results.push_back(notify->OnData(socket, static_cast<uint32_t>(piece.size()),
                                             reinterpret_cast<uint8_t*>(piece.data()), &consumed));
        }
        // The listener's notify, when the connection ends with it.
        if (socket->GetNotify() != &m_manager300 && socket->GetNotify() != &m_manager400)
            socket->GetNotify()->OnDisconnect(socket);
        socket->Release();
        return results;
    }

    // Members of the fixture, so they outlive their registrations, which TearDown removes first.
    // Each test gets a new fixture, and its accept counts start at 0.
    CRecordingManager m_manager300, m_manager400;
};

std::string XmlConnect(const std::string& children)
{
    // The closing newline is part of the body and is counted in the length line: with no children
    // the body is 9 + 11 = 20 bytes, giving "l:20".
    const std::string body = "<Connect>" + children + "</Connect>\n";
    return "P /Sts/Connect STS/1.0\r\nl:" + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(StsInetListenTest, EachFormOfRequestNamesTheConnectionAndItsPeer)
{
    // Anything without a connect header is connection type 300.
    EXPECT_EQ(Deliver({"GET /index.html HTTP/1.1\r\nHost: x\r\n\r\nafter"}), std::vector<bool>{true});
    EXPECT_EQ(m_manager300.accepts, 1);
    EXPECT_EQ(m_manager300.type, 300u);
    EXPECT_EQ(m_manager300.path, "index.html/");
    EXPECT_EQ(m_manager300.rest, "after");
    EXPECT_EQ(m_manager300.identity.msg, nullptr);

    // The XML form, "Program" -1 meaning this service's program number.
    const std::string xml = XmlConnect(
        "<ConnType>400</ConnType><ConnProductType>3</ConnProductType><ConnAppIndex>4</ConnAppIndex>"
        "<Address>10.1.2.3:6000</Address><ProductType>7</ProductType><ProductName>Peer</ProductName>"
        "<AppIndex>2</AppIndex><Epoch>99</Epoch><Program>-1</Program><Build>4242</Build>"
        "<Process>77</Process><NotifyFlags>8</NotifyFlags>");
    // The appended text is the start of another request in the same delivery. It lies beyond the
    // stated length and must reach the manager untouched as rest.
    EXPECT_EQ(Deliver({xml + "P /Next"}), std::vector<bool>{true});
    // A reference into the manager, not a copy: the next accepted connection overwrites it, so it
    // is read only before the header form is delivered below.
    const StsInetIdentity& id = m_manager400.identity;
    EXPECT_EQ(m_manager400.type, 400u);
    EXPECT_EQ(m_manager400.qualifier1, 4242u);   // the build
    // SetUp set the program number to 0, and -1 then resolves to the default, 301.
    EXPECT_EQ(m_manager400.qualifier2, 301u);    // the program
    // The port comes from the Address element, not from the socket, whose own peer port 50000 is
    // checked separately below.
    EXPECT_EQ(m_manager400.port, 6000);
    EXPECT_EQ(m_manager400.rest, "P /Next");
    EXPECT_EQ(id.program, 301u);
    EXPECT_EQ(id.build, 4242u);
    EXPECT_EQ(id.process, 77u);
    EXPECT_EQ(id.address.productType, 7u);
    EXPECT_EQ(id.address.appIndex, 2u);
    EXPECT_EQ(id.address.epoch, 99u);
    EXPECT_EQ(AddressGetIPv4(id.address.address), 0x0A010203u);
    EXPECT_STREQ(id.peerProductName, "Peer");
    // ConnProductType and ConnAppIndex land in the identity itself, while ProductType and AppIndex
    // land in its address. The values differ (3 and 4 against 7 and 2) so that a mix-up shows.
    EXPECT_EQ(id.productType, 3u);
    EXPECT_EQ(id.appIndex, 4u);
    EXPECT_EQ(id.notifyFlags, 8u);
    EXPECT_EQ(AddressGetPort(id.netAddresses[0]), 50000);
    EXPECT_NE(id.msg, nullptr);

    // The header form; an address without a port keeps port 0.
    StsSetProgram(555);
    EXPECT_EQ(Deliver({"GET / HTTP/1.1\r\nX-Sts-Connect: 400;address=10.0.0.9;process=5;program=-1;build=9;"
                       "productName=Hdr\r\n\r\n"}),
              std::vector<bool>{true});
    EXPECT_EQ(m_manager400.identity.program, 555u);
    EXPECT_EQ(m_manager400.identity.build, 9u);
    EXPECT_EQ(m_manager400.port, 0);
    EXPECT_STREQ(m_manager400.identity.peerProductName, "Hdr");
    EXPECT_EQ(m_manager400.identity.msg, nullptr);
    EXPECT_EQ(m_manager400.accepts, 2);
}

TEST_F(StsInetListenTest, RequestsInPiecesUndecodableAndUnroutableOnes)
{
    const std::string xml = XmlConnect(
        "<ConnType>400</ConnType><Address>10.1.2.3</Address><Program>8</Program><Build>9</Build>"
        "<Process>1</Process>");
    // Answered true until the request is whole, then routed once.
    EXPECT_EQ(Deliver({xml.substr(0, 5), xml.substr(5, 30), xml.substr(35)}), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(m_manager400.accepts, 1);
    EXPECT_EQ(m_manager400.identity.program, 8u);

    struct Case {
        const char* what;
        std::string request;
    };
    const Case refused[] = {
        {"no process", XmlConnect("<ConnType>400</ConnType><Address>1.2.3.4</Address><Program>8</Program>"
                                  "<Build>9</Build>")},
        {"bad address", XmlConnect("<ConnType>400</ConnType><Address>nowhere</Address><Program>8</Program>"
                                   "<Build>9</Build><Process>1</Process>")},
        {"wrong root", "P /Sts/Connect STS/1.0\r\nl:8\r\n\r\n<Other/>\n"},
        {"header without address", "GET / HTTP/1.1\r\nX-Sts-Connect: 400;process=1;program=2;build=3\r\n\r\n"},
        {"framing", "P /Sts/Connect STS/1.0\r\nl:zz\r\n\r\n"},
    };
    // Capturing starts before the loop, so the empty log checked after it covers all the refused
    // requests.
    coretest::LogCapture log;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Deliver({c.request}), std::vector<bool>{false});
    }
    EXPECT_EQ(m_manager400.accepts, 1);
    EXPECT_TRUE(log.Take().empty());   // only unroutable types are logged

    // This request is complete and decodes, but no manager listens for 555, so it fails only at
    // routing. The log line shows the resolved program 301, not the -1 that was sent.
    EXPECT_EQ(Deliver({XmlConnect("<ConnType>555</ConnType><Address>1.2.3.4</Address><Program>-1</Program>"
                                  "<Build>9</Build><Process>1</Process>")}),
              std::vector<bool>{false});
    EXPECT_TRUE(log.Has(2, "StsInetListen: StsInetListen: no registered service, connType 555, program 301, build 9"));
}

TEST_F(StsInetListenTest, SharedRegistrationsStayUntilTheLastManagerStops)
{
    // Looks up the route for type byte 80, the 'P' that opens the XML requests. The found
    // reference is released at once and the notify is only compared; it stays null when there is
    // no route.
    auto textRoute = [] {
        IVeyrSocketNotify* notify = nullptr;
        IRefCount* found = VsStandaloneFind(VEYR_FORM_SHORT_HEADER, 80, 0, 0, VS_FIND_EXACT_TYPE, &notify);
        if (found != nullptr)
            found->Release();
        return notify;
    };
    EXPECT_EQ(StsInetListenCount(), 2u);
    EXPECT_EQ(textRoute(), StsInetListenNotify());
    StsInetStopListen(&m_manager300, 300, 0, 0, nullptr, 0);
    EXPECT_EQ(textRoute(), StsInetListenNotify());
    StsInetStopListen(&m_manager400, 400, 0, 0, nullptr, 0);
    EXPECT_EQ(textRoute(), nullptr);
    EXPECT_EQ(StsInetListenCount(), 0u);

    // A type byte of its own routes to the shared listener as well.
    StsInetListen(&m_manager300, 0x1234, 0, 0, nullptr, STS_MGR_FLAG_CONNTYPE_PREFIX);
    IVeyrSocketNotify* notify = nullptr;
    IRefCount* found = VsStandaloneFind(VEYR_FORM_SHORT_HEADER, 0x34, 0, 0, VS_FIND_EXACT_TYPE, &notify);
    ASSERT_NE(found, nullptr);
    found->Release();
    EXPECT_EQ(notify, StsInetListenNotify());
    StsInetStopListen(&m_manager300, 0x1234, 0, 0, nullptr, STS_MGR_FLAG_CONNTYPE_PREFIX);
    EXPECT_EQ(VsStandaloneFind(VEYR_FORM_SHORT_HEADER, 0x34, 0, 0, VS_FIND_EXACT_TYPE, &notify), nullptr);

    // TearDown stops two managers again.
    StsInetListen(&m_manager300, 300, 0, 0, nullptr, 0);
    StsInetListen(&m_manager400, 400, 0, 0, nullptr, 0);
}

TEST(StsInetListenDeathTest, ATypeBytePrefixNeedsATypeAboveOneByte)
{
    // 255 is the largest value that fits in one byte and so the last one refused; 256 would
    // satisfy the condition.
    CORE_EXPECT_ASSERTS("connType > MAX_BYTE", {
        CRecordingManager manager;
        StsInetListen(&manager, 255, 0, 0, nullptr, STS_MGR_FLAG_CONNTYPE_PREFIX);
    });
}

} // namespace
