// Record streams from outside: random and mutated streams, plain and
// protected, split at random points, must end without a crash or sanitizer
// report; intact streams give the same results however they are split.
// Handshake messages from outside: mutated ServerHello, ServerKeyExchange
// and Finished messages reach a client socket in random pieces; a changed
// Finished never completes the handshake.
#include "Services/Tls/Tests/TlsHandshakeHarness.h"
#include "Services/Tls/Tests/TlsTestSupport.h"

#include "Core/Platform/Windows/Exe/ExeRandom.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace tlstest;

const Bytes kKey = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Bytes kMacKey = FromHex("0123456789abcdef0123456789abcdef01234567");

Bytes RandomBytes(std::mt19937& rng, size_t count)
{
    Bytes out(count);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// Contents of plausible records: handshake fragments, alerts, application
// data, ChangeCipherSpec, now and then an unknown type.
std::vector<std::pair<uint8_t, Bytes>> RandomContents(std::mt19937& rng)
{
    std::vector<std::pair<uint8_t, Bytes>> out;
    const int count = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < count; ++i) {
        switch (rng() % 6) {
        case 0:
        case 1: {
            Bytes message = Handshake(static_cast<uint8_t>(rng() % 25), RandomBytes(rng, rng() % 300));
            const size_t cut = rng() % (message.size() + 1);
            out.push_back({22, Bytes(message.begin(), message.begin() + cut)});
            out.push_back({22, Bytes(message.begin() + cut, message.end())});
            break;
        }
        case 2: out.push_back({21, RandomBytes(rng, rng() % 3)}); break;
        case 3: out.push_back({23, RandomBytes(rng, rng() % 2000)}); break;
        case 4: out.push_back({20, rng() % 4 == 0 ? Bytes{1, 1} : Bytes{1}}); break;
        default: out.push_back({static_cast<uint8_t>(rng()), RandomBytes(rng, rng() % 40)}); break;
        }
    }
    return out;
}

void Mutate(std::mt19937& rng, Bytes* stream)
{
    const int edits = static_cast<int>(rng() % 6);
    for (int i = 0; i < edits && !stream->empty(); ++i) {
        const size_t at = rng() % stream->size();
        switch (rng() % 4) {
        case 0: (*stream)[at] ^= static_cast<uint8_t>(1 + rng() % 255); break;
        case 1: stream->resize(at); break;
        case 2: stream->insert(stream->begin() + at, static_cast<uint8_t>(rng())); break;
        default: (*stream)[at] = static_cast<uint8_t>(0xFF); break;   // e.g. an overlong length
        }
    }
}

// Feeds the stream in random pieces; the notify pauses now and then, and
// the parser is resumed between pieces. Returns what was reported.
std::vector<std::string> FeedInPieces(std::mt19937& rng, const Bytes& stream, bool secure, bool pauses)
{
    CRecordingNotify notify;
    CTlsRecordParser parser(&notify);
    if (secure)
        parser.SetReadProtection(MakeProtection(kKey, kMacKey));
    uint32_t seed = rng();
    notify.hook = [&](const std::string&) {
        seed = seed * 1103515245u + 12345u;
        if (pauses && (seed >> 16) % 4 == 0 && !parser.IsPaused())
            parser.Pause();
    };
    size_t at = 0;
    while (at < stream.size()) {
        const size_t piece = 1 + rng() % (rng() % 2 == 0 ? 8 : 4000);
        const size_t take = piece < stream.size() - at ? piece : stream.size() - at;
        parser.Feed(stream.data() + at, static_cast<uint32_t>(take));
        at += take;
        if (parser.IsPaused() && rng() % 2 == 0)
            parser.Resume();
    }
    while (parser.IsPaused())
        parser.Resume();
    return notify.events;
}

TEST(TlsRecordFuzzTest, PlainStreams)
{
    std::mt19937 rng(2026);
    for (int round = 0; round < 400; ++round) {
        Bytes stream;
        for (const auto& [type, body] : RandomContents(rng)) {
            const Bytes record = Record(type, body);
            stream.insert(stream.end(), record.begin(), record.end());
        }
        // Intact: the same reports whether fed at once or in pieces, paused or not.
        CRecordingNotify whole;
        CTlsRecordParser parser(&whole);
        parser.Feed(stream.data(), static_cast<uint32_t>(stream.size()));
        EXPECT_EQ(FeedInPieces(rng, stream, false, true), whole.events);

        Mutate(rng, &stream);
        FeedInPieces(rng, stream, false, true);
        const Bytes noise = RandomBytes(rng, rng() % 3000);
        FeedInPieces(rng, noise, false, rng() % 2 == 0);
    }
}

TEST(TlsRecordFuzzTest, ProtectedStreams)
{
    std::mt19937 rng(5246);
    for (int round = 0; round < 200; ++round) {
        CRecordingSocket socket;
        CTlsRecordWriter writer(CoreRandomFill);
        writer.SetSocket(&socket);
        writer.SetWriteProtection(MakeProtection(kKey, kMacKey));
        for (const auto& [type, body] : RandomContents(rng))
            ASSERT_TRUE(writer.WriteRecord(type, body.data(), static_cast<uint32_t>(body.size())));
        Bytes stream = socket.sent;

        CRecordingNotify whole;
        CTlsRecordParser parser(&whole);
        parser.SetReadProtection(MakeProtection(kKey, kMacKey));
        parser.Feed(stream.data(), static_cast<uint32_t>(stream.size()));
        EXPECT_EQ(FeedInPieces(rng, stream, true, true), whole.events);

        Mutate(rng, &stream);
        FeedInPieces(rng, stream, true, true);
        // Headers that frame random bodies of cipher-block sizes, so that deciphering is reached.
        Bytes framed;
        for (int i = 0; i < 4; ++i) {
            const Bytes record = Record(static_cast<uint8_t>(20 + rng() % 4), RandomBytes(rng, 16 * (rng() % 8)));
            framed.insert(framed.end(), record.begin(), record.end());
        }
        FeedInPieces(rng, framed, true, false);
    }
}

// Feeds bytes to the client in random pieces.
void ToClientInPieces(std::mt19937& rng, tlshs::CHarness* h, const Bytes& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t piece = 1 + rng() % (rng() % 2 == 0 ? 7 : 600);
        const size_t take = piece < bytes.size() - at ? piece : bytes.size() - at;
        h->ToClient(Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + take)));
        at += take;
    }
}

// Every failure the owner hears of is one fatal error, once.
void ExpectAtMostOneError(const std::vector<std::string>& events)
{
    int errors = 0;
    for (const std::string& e : events)
        errors += e.rfind("error 2 ", 0) == 0 ? 1 : 0;
    EXPECT_LE(errors, 1);
}

TEST(TlsHandshakeFuzzTest, MutatedServerHelloAndKeyExchange)
{
    std::mt19937 rng(5246);
    for (int round = 0; round < 300; ++round) {
        tlshs::CHarness h;
        h.Start();
        Bytes hello = h.ServerHelloBody(3, 3, tlshs::kSuite, rng() % 2 == 0 ? Bytes{} : Bytes{0, 4, 0, 1, 0, 0});
        Bytes keyExchange = {'K'};
        const Bytes tail = RandomBytes(rng, rng() % 300);
        keyExchange.insert(keyExchange.end(), tail.begin(), tail.end());
        Mutate(rng, rng() % 2 == 0 ? &hello : &keyExchange);
        Bytes flight = h.ServerFlight(hello, keyExchange);
        const bool framingChanged = rng() % 3 == 0;
        if (framingChanged)
            Mutate(rng, &flight);
        ToClientInPieces(rng, &h, flight);
        ExpectAtMostOneError(h.owner.events);
        if (framingChanged || h.owner.events.empty() || h.owner.events.back() != "ready")
            continue;
        // When the mutation left the messages acceptable, the rest still works.
        h.ToClient(h.ServerFinished());
        EXPECT_EQ(h.owner.events.back(), "complete");
    }
}

TEST(TlsHandshakeFuzzTest, ChangedFinishedNeverCompletes)
{
    std::mt19937 rng(2026);
    for (int round = 0; round < 150; ++round) {
        tlshs::CHarness h;
        ASSERT_TRUE(h.RunToClientFinished());
        // The plain ChangeCipherSpec record (whose version bytes nobody
        // checks) stays; the protected Finished record is changed.
        const Bytes flight = h.ServerFinished();
        const Bytes changeCipherSpec(flight.begin(), flight.begin() + 6);
        Bytes finished(flight.begin() + 6, flight.end());
        const size_t at = rng() % finished.size();
        finished[at] ^= static_cast<uint8_t>(1 + rng() % 255);
        if (rng() % 4 == 0)
            Mutate(rng, &finished);
        h.ToClient(changeCipherSpec);
        ToClientInPieces(rng, &h, finished);
        ExpectAtMostOneError(h.owner.events);
        EXPECT_NE(h.tls->GetHandshakeStep(), HANDSHAKE_STEP_COMPLETE);
        EXPECT_NE(h.owner.events.back(), "complete");
        // A verify data of random bytes in an intact record is refused as well.
        tlshs::CHarness g;
        ASSERT_TRUE(g.RunToClientFinished());
        g.ToClient(g.ServerFinished(static_cast<int>(rng() % 12)));
        EXPECT_EQ(g.owner.events, (std::vector<std::string>{"ready", "error 2 20"}));
    }
}

} // namespace
