// The socket enciphering filter: two filters from one key and vector carry
// random data both ways however it is split, the wire bytes equal AES-256
// CFB128 of python3-cryptography, a user that takes nothing gets at most
// 1460 deciphered bytes, a partial take keeps the rest in front of new
// bytes, the filter behind a real socket of the socket service, and the
// reference count across OnData and OnDisconnect.
#include "Services/SocketCrypt/SocketCrypt.h"

#include "Core/Tests/CoreTestSupport.h"
#include "Services/VeyrSocket/Tests/VeyrSocketFakes.h"

#include <gtest/gtest.h>

#include "TestSupport/KvTest.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using veyrtest::CFakePlatformSocket;
using veyrtest::CRecorder;
using Bytes = std::vector<uint8_t>;

Bytes Random(size_t bytes, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(bytes);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

std::string Hex(const std::string& data)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

const Bytes kKey = Random(32, 1);
const Bytes kVector = Random(16, 2);

CCryptFilter* MakeFilter()
{
    return CryptFilterCreate(kKey.data(), 32, kVector.data(), 16);
}

// A user that records every offer and takes what the test tells it.
class COfferRecorder final : public IVeyrSocketNotify {
public:
    bool OnConnect(IVeyrSocket*, const VeyrConnectInfo*) override { return true; }
    void OnConnectFailed(const VeyrConnectInfo*) override {}
    bool OnAccept(IVeyrSocket*, const VeyrAcceptInfo*) override { return false; }
    void OnListenStopped() override {}
    void OnDisconnect(IVeyrSocket* socket) override { disconnected.push_back(socket); }
    bool OnData(IVeyrSocket*, uint32_t bytes, uint8_t* data, uint32_t* consumed) override
    {
        EXPECT_EQ(*consumed, 0u);
        offers.emplace_back(reinterpret_cast<char*>(data), bytes);
        *consumed = std::min(bytes, take);
        taken.append(reinterpret_cast<char*>(data), *consumed);
        return result;
    }

    uint32_t take = 0xFFFFFFFF;
    bool result = true;
    std::vector<std::string> offers;
    std::string taken;
    std::vector<IVeyrSocket*> disconnected;
};

// Offers wire bytes to the filter as the socket service does: what is not
// consumed is offered again at the front of the next call.
struct Receiver {
    CCryptFilter* filter = MakeFilter();
    COfferRecorder user;
    std::string unconsumed;

    ~Receiver() { filter->Release(); }
    bool Feed(const std::string& wire, uint32_t* consumedOut = nullptr)
    {
        unconsumed += wire;
        uint32_t consumed = 0;
        const bool ok = filter->OnData(&user, nullptr, static_cast<uint32_t>(unconsumed.size()),
                                       reinterpret_cast<uint8_t*>(unconsumed.data()), &consumed);
        EXPECT_LE(consumed, unconsumed.size());
        unconsumed.erase(0, consumed);
        if (consumedOut != nullptr)
            *consumedOut = consumed;
        return ok;
    }
};

// Sends data through a filter in random buffer groups; returns the wire bytes.
std::string SendRandomly(CCryptFilter* filter, const Bytes& data, std::mt19937& rng)
{
    CFakePlatformSocket platform;
    for (size_t at = 0; at < data.size();) {
        SocketBuffer buffers[3];
        uint32_t count = 1 + rng() % 3;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t n = std::min<size_t>(data.size() - at, rng() % 700);
            buffers[i] = {static_cast<uint32_t>(n), data.data() + at};
            at += n;
        }
        EXPECT_TRUE(filter->Send(&platform, count, buffers));
    }
    return platform.sent;
}

TEST(SocketCrypt, TwoFiltersRoundTripBothWaysHoweverSplit)
{
    std::mt19937 rng(3);
    CCryptFilter* client = MakeFilter();
    Receiver server;
    std::string clientWire;
    for (int round = 0; round < 4; ++round) {
        const Bytes data = Random(5000, 10 + round);
        const std::string wire = SendRandomly(client, data, rng);
        ASSERT_EQ(wire.size(), data.size());
        EXPECT_NE(wire, std::string(data.begin(), data.end()));
        clientWire += wire;
        for (size_t at = 0; at < wire.size();) {
            const size_t n = std::min<size_t>(wire.size() - at, rng() % 2000);
            EXPECT_TRUE(server.Feed(wire.substr(at, n)));
            at += n;
        }
        while (!server.unconsumed.empty())
            EXPECT_TRUE(server.Feed(""));
        const std::string& taken = server.user.taken;
        EXPECT_EQ(taken.substr(taken.size() - data.size()), std::string(data.begin(), data.end()));
    }

    // The other direction runs its own stream from the same key and vector.
    const Bytes reply = Random(777, 20);
    CCryptFilter* serverOut = MakeFilter();
    Receiver clientIn;
    const std::string replyWire = SendRandomly(serverOut, reply, rng);
    // Both directions start with the same keystream block E(vector): the
    // peer must run the same two streams (and nothing else may use them).
    const Bytes first = Random(5000, 10);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<uint8_t>(replyWire[i]) ^ reply[i], static_cast<uint8_t>(clientWire[i]) ^ first[i]);
    EXPECT_TRUE(clientIn.Feed(replyWire));
    EXPECT_EQ(clientIn.user.taken, std::string(reply.begin(), reply.end()));
    serverOut->Release();

    // The wire is AES-256 in CFB128 from the vector, as an independent library makes it.
    const std::string script = R"(
import sys, warnings
warnings.simplefilter('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key, iv, plain = (bytes.fromhex(x) for x in sys.stdin.read().split())
e = Cipher(algorithms.AES(key), modes.CFB(iv)).encryptor()
print((e.update(plain) + e.finalize()).hex())
)";
    const std::string input = Hex(std::string(kKey.begin(), kKey.end())) + ' ' +
                              Hex(std::string(kVector.begin(), kVector.end())) + ' ' + Hex(server.user.taken);
    EXPECT_EQ(KvRunPython(script, input), Hex(clientWire) + "\n");
    client->Release();
}

TEST(SocketCrypt, AUserThatTakesNothingGetsAtMostOneBufferful)
{
    const Bytes data = Random(4000, 30);
    CCryptFilter* sender = MakeFilter();
    CFakePlatformSocket platform;
    ASSERT_TRUE(sender->Send(&platform, 1, std::vector<SocketBuffer>{{4000, data.data()}}.data()));
    sender->Release();
    const std::string plain(data.begin(), data.end());

    Receiver r;
    r.user.take = 0;
    uint32_t consumed = 0;
    EXPECT_TRUE(r.Feed(platform.sent, &consumed));
    EXPECT_EQ(consumed, CRYPT_FILTER_PENDING_BYTES);
    EXPECT_EQ(r.filter->PendingBytes(), 1460u);
    ASSERT_EQ(r.user.offers.size(), 1u);
    EXPECT_EQ(r.user.offers[0], plain.substr(0, 1460));

    // Offered again: nothing more fits, the same bytes are offered again.
    EXPECT_TRUE(r.Feed("", &consumed));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(r.user.offers.back(), plain.substr(0, 1460));
    EXPECT_EQ(r.unconsumed.size(), 4000u - 1460u);

    // Taking 100 makes room for exactly 100 more.
    r.user.take = 100;
    EXPECT_TRUE(r.Feed("", &consumed));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(r.filter->PendingBytes(), 1360u);
    EXPECT_TRUE(r.Feed("", &consumed));
    EXPECT_EQ(consumed, 100u);
    EXPECT_EQ(r.user.offers.back(), plain.substr(100, 1460));

    // Taking everything drains the rest in order.
    r.user.take = 0xFFFFFFFF;
    while (!r.unconsumed.empty() || r.filter->PendingBytes() != 0)
        EXPECT_TRUE(r.Feed(""));
    EXPECT_EQ(r.user.taken, plain);
}

TEST(SocketCrypt, APartialTakeKeepsTheRestInFrontOfNewBytes)
{
    const Bytes data = Random(80, 40);
    CCryptFilter* sender = MakeFilter();
    CFakePlatformSocket platform;
    const SocketBuffer all{80, data.data()};
    ASSERT_TRUE(sender->Send(&platform, 1, &all));
    sender->Release();
    const std::string plain(data.begin(), data.end());

    Receiver r;
    r.user.take = 10;
    EXPECT_TRUE(r.Feed(platform.sent.substr(0, 50)));
    EXPECT_EQ(r.user.offers.back(), plain.substr(0, 50));
    EXPECT_EQ(r.filter->PendingBytes(), 40u);
    r.user.take = 0xFFFFFFFF;
    EXPECT_TRUE(r.Feed(platform.sent.substr(50)));
    EXPECT_EQ(r.user.offers.back(), plain.substr(10));
    EXPECT_EQ(r.user.taken, plain);
    EXPECT_EQ(r.filter->PendingBytes(), 0u);

    // A user that ends the connection: its answer is passed on, and the
    // pending bytes are left as they were.
    r.user.result = false;
    r.user.take = 3;
    EXPECT_FALSE(r.Feed(std::string("\x01\x02\x03\x04", 4)));
    EXPECT_EQ(r.filter->PendingBytes(), 4u);
}

TEST(SocketCrypt, BehindASocketOfTheSocketService)
{
    CRecorder user;
    user.holdSockets = false;
    CFakePlatformSocket platform;
    VeyrSocket::CVeyrSocket* socket = VeyrSocket::CVeyrSocket::Create(&user, 1);
    const NetAddress pair[2] = {veyrtest::V4(0x0A000001, 4000), veyrtest::V4(0x0A000002, 6600)};
    ASSERT_TRUE(socket->OnConnect(&platform, pair));
    socket->SetFilter(MakeFilter());   // the socket takes the creation reference

    // The user's bytes leave enciphered; the peer's filter reads them back.
    EXPECT_TRUE(socket->Send(11, "hello world"));
    Receiver peer;
    EXPECT_TRUE(peer.Feed(platform.sent));
    EXPECT_EQ(peer.user.taken, "hello world");

    // The peer's enciphered bytes reach the user plain.
    CCryptFilter* peerOut = MakeFilter();
    CFakePlatformSocket peerWire;
    const SocketBuffer reply{5, "pong!"};
    ASSERT_TRUE(peerOut->Send(&peerWire, 1, &reply));
    peerOut->Release();
    uint32_t processed = 0;
    EXPECT_TRUE(socket->OnRead(&platform, 5, reinterpret_cast<uint8_t*>(peerWire.sent.data()), &processed));
    EXPECT_EQ(processed, 5u);
    EXPECT_EQ(user.Data(), "pong!");

    // Closing: the filter tells the user and drops the socket's reference
    // (the sanitizer sees the filter freed).
    socket->OnDisconnect(&platform);
    EXPECT_TRUE(user.Saw("disconnect"));
}

TEST(SocketCrypt, ReferencesAcrossDataAndDisconnect)
{
    CCryptFilter* filter = MakeFilter();
    EXPECT_EQ(filter->GetRefCount(), 1u);
    EXPECT_EQ(filter->AddRef(), 2u);

    // During OnData the filter holds a reference of its own.
    struct CountingUser final : public IVeyrSocketNotify {
        CCryptFilter* filter = nullptr;
        uint32_t seen = 0;
        bool OnConnect(IVeyrSocket*, const VeyrConnectInfo*) override { return true; }
        void OnConnectFailed(const VeyrConnectInfo*) override {}
        bool OnAccept(IVeyrSocket*, const VeyrAcceptInfo*) override { return false; }
        void OnListenStopped() override {}
        void OnDisconnect(IVeyrSocket*) override { seen = filter->GetRefCount(); }
        bool OnData(IVeyrSocket*, uint32_t bytes, uint8_t*, uint32_t* consumed) override
        {
            seen = filter->GetRefCount();
            *consumed = bytes;
            return true;
        }
    } user;
    user.filter = filter;
    uint8_t wire[3] = {1, 2, 3};
    uint32_t consumed = 0;
    EXPECT_TRUE(filter->OnData(&user, nullptr, 3, wire, &consumed));
    EXPECT_EQ(user.seen, 3u);
    EXPECT_EQ(filter->GetRefCount(), 2u);

    // OnDisconnect tells the user first, then releases.
    filter->OnDisconnect(&user, nullptr);
    EXPECT_EQ(user.seen, 2u);
    EXPECT_EQ(filter->GetRefCount(), 1u);
    EXPECT_EQ(filter->Release(), 0u);
}

// Offers two bytes to a user that claims three.
void GreedyUser()
{
    struct Greedy final : public IVeyrSocketNotify {
        bool OnConnect(IVeyrSocket*, const VeyrConnectInfo*) override { return true; }
        void OnConnectFailed(const VeyrConnectInfo*) override {}
        bool OnAccept(IVeyrSocket*, const VeyrAcceptInfo*) override { return false; }
        void OnListenStopped() override {}
        void OnDisconnect(IVeyrSocket*) override {}
        bool OnData(IVeyrSocket*, uint32_t bytes, uint8_t*, uint32_t* consumed) override
        {
            *consumed = bytes + 1;
            return true;
        }
    } greedy;
    uint8_t wire[2] = {1, 2};
    uint32_t consumed = 0;
    MakeFilter()->OnData(&greedy, nullptr, 2, wire, &consumed);
}

TEST(SocketCryptDeathTest, MisuseIsFatal)
{
    coretest::ScopedReportFolder reports;
    // A user that claims more than it was offered.
    EXPECT_EXIT(GreedyUser(), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): used <= m_pending\r\n"), std::string::npos) << reports.Report();
    std::filesystem::remove(reports.ReportPath());
    // A vector of the wrong size.
    EXPECT_EXIT(CryptFilterCreate(kKey.data(), 32, kVector.data(), 12), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): initVectorBytes == GetInitVectorBytes()\r\n"),
              std::string::npos)
        << reports.Report();
}

} // namespace
