// Record streams from outside: random and mutated streams, plain and
// protected, split at random points, must end without a crash or sanitizer
// report; intact streams give the same results however they are split.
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

} // namespace
