// The record layer: framing, protected records against python3-cryptography,
// pausing, and the writer.
#include "Services/Tls/Tests/TlsTestSupport.h"

#include "Core/Platform/Windows/Exe/ExeRandom.h"
#include "Core/Tests/CoreTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace tlstest;

// Sixteen bytes select AES-128; the MAC key below has the 20 bytes of a SHA-1 digest. The Python
// scripts get the same two keys.
const Bytes kKey = FromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kMacKey = FromHex("f0e0d0c0b0a0908070605040302010000f1e2d3c");

void Feed(CTlsRecordParser* parser, const Bytes& bytes)
{
    parser->Feed(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Joins records into one buffer, so that a single Feed call carries several of them.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(TlsRecordParserTest, AssemblesRecordsAndMessagesFromPieces)
{
    CRecordingNotify notify;
    CTlsRecordParser parser(&notify);
    // A header split over three calls.
    const Bytes record = Record(23, Text("hello"));
    parser.Feed(record.data(), 2);
    parser.Feed(record.data() + 2, 2);
    // Four of the five header bytes have arrived, so the length is still incomplete and nothing
    // can be reported.
    EXPECT_TRUE(notify.events.empty());
    parser.Feed(record.data() + 4, static_cast<uint32_t>(record.size() - 4));
    // A handshake message split over two records, and a record with two messages.
    const Bytes message = Handshake(2, Text("server hello body"));
    // The cut after 7 bytes leaves the 4-byte message header and 3 body bytes in the first record.
    // The parser has to keep them until the second record brings the rest.
    Feed(&parser, Concat({Record(22, Bytes(message.begin(), message.begin() + 7)),
                          Record(22, Bytes(message.begin() + 7, message.end()))}));
    // One record may hold several messages, and each is reported separately. The empty body of
    // type 14 is why its line ends in a space.
    Feed(&parser, Record(22, Concat({Handshake(14, {}), Handshake(12, {1, 2, 3})})));
    EXPECT_EQ(notify.events, (std::vector<std::string>{"data hello", "hs 2 " + ToHex(Text("server hello body")),
                                                       "hs 14 ", "hs 12 010203"}));
}

TEST(TlsRecordParserTest, ContentTypesAndAlertsOneByteAtATime)
{
    CRecordingNotify notify;
    CTlsRecordParser parser(&notify);
    Feed(&parser, Record(20, {1}));
    Feed(&parser, Record(21, {1}));
    EXPECT_EQ(notify.events.size(), 1u);   // half an alert waits
    Feed(&parser, Record(21, {0}));
    // Three bytes are one whole alert and the first half of the next. The 1 is kept and joins the
    // 90 of the following record to give "alert 1 90".
    Feed(&parser, Record(21, {2, 40, 1}));
    Feed(&parser, Record(21, {90}));
    EXPECT_EQ(notify.events, (std::vector<std::string>{"ccs", "alert 1 0", "alert 2 40", "alert 1 90"}));

    CRecordingNotify bad;
    CTlsRecordParser badCcs(&bad);
    // A ChangeCipherSpec body must be the single byte 1. The failure sticks: the valid data record
    // in the same call is not reported.
    Feed(&badCcs, Concat({Record(20, {1, 1}), Record(23, Text("later"))}));
    EXPECT_EQ(bad.events, (std::vector<std::string>{"error 50"}));   // nothing after the error
    EXPECT_TRUE(badCcs.HasFailed());

    CRecordingNotify unknown;
    CTlsRecordParser unknownType(&unknown);
    Feed(&unknownType, Record(99, {1}));
    EXPECT_EQ(unknown.events, (std::vector<std::string>{"error 10"}));
}

TEST(TlsRecordParserTest, LengthLimitIs18432)
{
    CRecordingNotify notify;
    CTlsRecordParser parser(&notify);
    // 18432 is 16384 + 2048, or 0x4800, and is still accepted.
    Feed(&parser, Record(23, Bytes(18432, 'z')));
    ASSERT_EQ(notify.events.size(), 1u);
    // The reported line is "data " followed by the content, which explains the extra 5.
    EXPECT_EQ(notify.events[0].size(), 5u + 18432u);

    CRecordingNotify over;
    CTlsRecordParser overflow(&over);
    const Bytes header = {23, 3, 3, 0x48, 0x01};   // 18433
    // Far fewer than 18433 body bytes follow, so the error must come from the header alone,
    // without waiting for the body. Later bytes are ignored and cause no second error.
    Feed(&overflow, Concat({header, Bytes(100, 'z'), Record(23, Text("x"))}));
    Feed(&overflow, Record(23, Text("y")));
    EXPECT_EQ(over.events, (std::vector<std::string>{"error 22"}));
}

TEST(TlsRecordParserTest, RecordsWhilePausedAreHandledInOrderAfterResume)
{
    CRecordingNotify notify;
    CTlsRecordParser parser(&notify);
    // While paused, Feed still takes the bytes but reports nothing. Resume then works through them
    // in the order of arrival, across content types.
    parser.Pause();
    Feed(&parser, Concat({Record(22, Handshake(2, {7})), Record(21, {1, 0}), Record(23, Text("a")),
                          Record(22, Handshake(14, {}))}));
    EXPECT_TRUE(notify.events.empty());
    parser.Resume();
    EXPECT_EQ(notify.events, (std::vector<std::string>{"hs 2 07", "alert 1 0", "data a", "hs 14 "}));

    // A pause inside a call stops the rest of the record and what follows
    // until Resume; a Pause and Resume inside one call lose nothing.
    CRecordingNotify inner;
    CTlsRecordParser paused(&inner);
    // The hook runs inside the parser's own notification, so Pause and Resume re-enter the parser
    // while it is still in the middle of a record.
    inner.hook = [&](const std::string& line) {
        if (line == "hs 2 01")
            paused.Pause();
        if (line == "hs 12 02") {
            paused.Pause();
            paused.Resume();
        }
    };
    Feed(&paused, Concat({Record(22, Concat({Handshake(2, {1}), Handshake(12, {2})})), Record(23, Text("b"))}));
    EXPECT_EQ(inner.events, (std::vector<std::string>{"hs 2 01"}));
    // This record arrives during the pause and must wait behind the second message of the first
    // record and the data record "b".
    Feed(&paused, Record(22, Handshake(14, {})));
    // Resume first finishes the half-handled record. The hook then pauses and resumes at "hs 12
    // 02", and the remaining two events still come once each and in order.
    paused.Resume();
    EXPECT_EQ(inner.events, (std::vector<std::string>{"hs 2 01", "hs 12 02", "data b", "hs 14 "}));
}

// Python builds a protected record from the keys, the sequence number, the
// IV, the content and a chosen padding length (RFC 5246 section 6.2).
Bytes PythonRecord(uint64_t sequence, uint8_t type, const Bytes& iv, const Bytes& content, int padding)
{
    // The MAC covers the sequence number, type, version and the length of the content alone,
    // followed by the content. Padding is pad + 1 bytes, each of value pad, and the caller must
    // choose pad so that content, MAC and padding fill whole 16-byte blocks. The IV goes in front
    // of the ciphertext in the clear.
    const std::string script = R"(
import sys, hmac, hashlib, struct
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key, mackey, seq, typ, iv, content, pad = sys.stdin.read().split(',')
key, mackey, iv, content = (bytes.fromhex(x) for x in (key, mackey, iv, content))
seq, typ, pad = int(seq), int(typ), int(pad)
mac = hmac.new(mackey, struct.pack('>QBBBH', seq, typ, 3, 3, len(content)) + content, hashlib.sha1).digest()
plain = content + mac + bytes([pad]) * (pad + 1)
enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
body = iv + enc.update(plain) + enc.finalize()
print((struct.pack('>BBBH', typ, 3, 3, len(body)) + body).hex())
)";
    std::ostringstream input;
    input << ToHex(kKey) << "," << ToHex(kMacKey) << "," << sequence << "," << int(type) << "," << ToHex(iv) << ","
          << ToHex(content) << "," << padding;
    std::string out = KvRunPython(script, input.str());
    // print ends its output with a line break, which may be one or two characters and is no part
    // of the hex.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return FromHex(out);
}

TEST(TlsRecordParserTest, OpensRecordsMadeByPythonWithAnyPaddingLength)
{
    CRecordingNotify notify;
    CTlsRecordParser parser(&notify);
    parser.SetReadProtection(MakeProtection(kKey, kMacKey));
    EXPECT_TRUE(parser.IsSecure());
    const Bytes iv = FromHex("8899aabbccddeeff0011223344556677");
    // 11 content bytes + 20 MAC bytes + 1: padding 0 fills two blocks, 16 fills three.
    const Bytes r0 = PythonRecord(0, 23, iv, Text("eleven byte"), 0);
    const Bytes r1 = PythonRecord(1, 23, iv, Text("eleven byte"), 16);
    // The message has 4 + 12 bytes; with 20 MAC bytes and 12 padding bytes that makes 48, three
    // blocks. It takes sequence number 2 because the count runs across content types.
    const Bytes r2 = PythonRecord(2, 22, iv, Handshake(20, Bytes(12, 0x5A)), 11);
    // Each size is the header, the 16-byte IV and the ciphertext. Checking it first also stops the
    // test if Python gave no output.
    ASSERT_EQ(r0.size(), 5u + 16 + 32);
    ASSERT_EQ(r1.size(), 5u + 16 + 48);
    Feed(&parser, Concat({r0, r1, r2}));
    EXPECT_EQ(notify.events,
              (std::vector<std::string>{"data eleven byte", "data eleven byte", "hs 20 " + ToHex(Bytes(12, 0x5A))}));

    // A replayed record fails: the sequence number has moved on.
    Feed(&parser, r0);
    EXPECT_EQ(notify.events.back(), "error 20");
}

TEST(TlsRecordParserTest, BadProtectedRecordsRaiseBadRecordMac)
{
    const Bytes iv(16, 0x11);
    // 7 content bytes, 20 MAC bytes and 5 padding bytes fill two blocks.
    const Bytes good = PythonRecord(0, 23, iv, Text("content"), 4);
    ASSERT_FALSE(good.empty());
    Bytes badMac = good;
    // In CBC a flipped IV bit flips the same bit of the first plaintext block. Offset 5 skips the
    // header, so the fourth content byte turns from 't' to 'u' while the padding stays intact.
    badMac[5 + 3] ^= 1;   // the IV changes the first plaintext block: the MAC fails
    // Padding length 20 means 21 bytes, and 7 + 20 + 21 = 48 is again a whole number of blocks.
    const Bytes longPadding = PythonRecord(0, 23, iv, Text("content"), 20);
    const std::vector<Bytes> cases = {
        Record(23, Bytes(16 + 15, 0)),   // ciphertext of 15 bytes
        Record(23, Bytes(16, 0)),        // nothing after the IV
        Record(23, Bytes(10, 0)),        // not even an IV
        badMac,
    };
    for (const Bytes& record : cases) {
        CRecordingNotify notify;
        CTlsRecordParser parser(&notify);
        parser.SetReadProtection(MakeProtection(kKey, kMacKey));
        // The good record carries sequence number 0, but it comes after a failure, so it must not
        // be reported; one error is all that is seen.
        Feed(&parser, Concat({record, good}));
        EXPECT_EQ(notify.events, (std::vector<std::string>{"error 20"})) << ToHex(record);
    }
    // Padding longer than a block is accepted; padding bytes of the wrong value are not.
    CRecordingNotify notify;
    CTlsRecordParser parser(&notify);
    parser.SetReadProtection(MakeProtection(kKey, kMacKey));
    Feed(&parser, longPadding);
    EXPECT_EQ(notify.events, (std::vector<std::string>{"data content"}));

    const std::string script = R"(
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key, iv = (bytes.fromhex(x) for x in sys.stdin.read().split(','))
plain = b'content' + bytes(20) + bytes([4, 4, 3, 4, 4])   # one padding byte differs
enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
body = iv + enc.update(plain) + enc.finalize()
print((bytes([23, 3, 3, len(body) >> 8, len(body) & 255]) + body).hex())
)";
    const std::string out = KvRunPython(script, ToHex(kKey) + "," + ToHex(iv));
    ASSERT_FALSE(out.empty());
    CRecordingNotify padNotify;
    CTlsRecordParser padParser(&padNotify);
    padParser.SetReadProtection(MakeProtection(kKey, kMacKey));
    Feed(&padParser, FromHex(out));
    EXPECT_EQ(padNotify.events, (std::vector<std::string>{"error 20"}));
}

TEST(TlsRecordWriterTest, ProtectedRecordsOpenInPythonAndInTheParser)
{
    CRecordingSocket socket;
    // PatternRandom gives known bytes, so the IV in the record can be compared below as a0 to af.
    CTlsRecordWriter writer(PatternRandom);
    writer.SetSocket(&socket);
    writer.SetWriteProtection(MakeProtection(kKey, kMacKey));
    // 27 content bytes + 20 MAC bytes + 1 is a multiple of 16: 16 padding bytes.
    const Bytes content = Text("twenty-seven bytes of text!");
    ASSERT_EQ(content.size(), 27u);
    ASSERT_TRUE(writer.WriteRecord(23, content.data(), 27));
    ASSERT_EQ(socket.writes.size(), 1u);
    const Bytes record = socket.writes[0].bytes;
    // The padding length is 16, not 0, so 17 padding bytes are added: 27 + 20 + 17 = 64 bytes of
    // ciphertext.
    ASSERT_EQ(record.size(), 5u + 16 + 64);

    const std::string script = R"(
import sys, hmac, hashlib, struct
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key, mackey, rec = (bytes.fromhex(x) for x in sys.stdin.read().split(','))
typ, major, minor, length = struct.unpack('>BBBH', rec[:5])
iv, ct = rec[5:21], rec[21:]
dec = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
plain = dec.update(ct) + dec.finalize()
pad = plain[-1]
assert plain[-1 - pad:] == bytes([pad]) * (pad + 1)
content, mac = plain[:-1 - pad - 20], plain[-1 - pad - 20:-1 - pad]
expect = hmac.new(mackey, struct.pack('>QBBBH', 0, typ, major, minor, len(content)) + content, hashlib.sha1).digest()
print(typ, length, pad, hmac.compare_digest(mac, expect), iv.hex(), content.decode())
)";
    const std::string answer = KvRunPython(script, ToHex(kKey) + "," + ToHex(kMacKey) + "," + ToHex(record));
    // The fields are type, record length (16 for the IV + 64), padding length, MAC result, IV and
    // content.
    EXPECT_EQ(answer, "23 80 16 True a0a1a2a3a4a5a6a7a8a9aaabacadaeaf twenty-seven bytes of text!\n");

    // Every length the parser opens again, with the sequence numbers in step.
    CRecordingNotify notify;
    CTlsRecordParser parser(&notify);
    parser.SetReadProtection(MakeProtection(kKey, kMacKey));
    Feed(&parser, record);
    EXPECT_EQ(notify.events, (std::vector<std::string>{"data twenty-seven bytes of text!"}));
    notify.events.clear();
    // The second parser starts at sequence number 0, so it must see only records of the new
    // writer, which also starts at 0. The first writer's record has to go from the buffer.
    socket.sent.clear();
    CTlsRecordWriter random(CoreRandomFill);
    random.SetSocket(&socket);
    random.SetWriteProtection(MakeProtection(kKey, kMacKey));
    CTlsRecordParser second(&notify);
    second.SetReadProtection(MakeProtection(kKey, kMacKey));
    std::vector<std::string> expected;
    // Length 0 still makes a full record of MAC and padding, reported as "data " with nothing
    // after it. 17408 is the most WriteRecord takes; with IV, MAC and padding it stays under the
    // parser's 18432.
    for (uint32_t length : {0u, 1u, 15u, 16u, 31u, 100u, 17408u}) {
        // The fill letter depends on the length, so mixed-up records would show in the comparison.
        const Bytes data(length, static_cast<uint8_t>('a' + length % 26));
        ASSERT_TRUE(random.WriteRecord(23, data.data(), length));
        expected.push_back("data " + std::string(data.begin(), data.end()));
    }
    Feed(&second, socket.sent);
    EXPECT_EQ(notify.events, expected);
}

TEST(TlsRecordWriterTest, FailingRandomSourceSendsNothingAndCloses)
{
    CRecordingSocket socket;
    CRecordingNotify notify;
    CTlsRecordParser parser(&notify);
    CTlsRecordWriter writer(FailingRandom);
    writer.SetSocket(&socket);
    // Tying the parser to the writer lets a write failure stop reading too, which the IsPaused
    // check below relies on.
    writer.SetParser(&parser);
    ASSERT_TRUE(writer.WritePlain(22, "hi", 2));   // plain records need no random bytes
    socket.writes.clear();
    writer.SetWriteProtection(MakeProtection(kKey, kMacKey));
    // A protected record needs a random IV. Without one the writer sends nothing, closes the
    // socket and marks itself as failed.
    EXPECT_FALSE(writer.WriteRecord(23, "secret", 6));
    EXPECT_TRUE(socket.writes.empty());
    EXPECT_EQ(socket.closes, 1);
    EXPECT_TRUE(parser.IsPaused());
    EXPECT_TRUE(writer.HasFailed());
    // The failure is permanent and covers plain records as well, though those need no random
    // bytes: not even an alert goes out.
    EXPECT_FALSE(writer.SendRecords(23, "more", 4));
    EXPECT_FALSE(writer.WritePlain(21, "\x02\x28", 2));
    EXPECT_TRUE(socket.writes.empty());
}

TEST(TlsRecordWriterTest, PlainRecordsAndSplitting)
{
    CRecordingSocket socket;
    CTlsRecordWriter writer(CoreRandomFill);
    writer.SetSocket(&socket);
    // The version set here appears as the second and third header bytes of each record.
    writer.SetVersion(3, 1);
    // 49 and 50 lie on the two sides of the copy limit: up to 49 bytes are copied next to the
    // header, while 50 go out as a separate buffer.
    const Bytes small(49, 's');
    const Bytes large(50, 'l');
    ASSERT_TRUE(writer.WritePlain(22, small.data(), 49));
    ASSERT_TRUE(writer.WriteRecord(22, large.data(), 50));
    ASSERT_EQ(socket.writes.size(), 2u);
    EXPECT_EQ(socket.writes[0].buffers, 0u);   // copied behind the header, one buffer
    EXPECT_EQ(socket.writes[0].bytes, Concat({{22, 3, 1, 0, 49}, small}));
    EXPECT_EQ(socket.writes[1].buffers, 2u);   // header and the caller's bytes
    EXPECT_EQ(socket.writes[1].bytes, Concat({{22, 3, 1, 0, 50}, large}));

    socket.writes.clear();
    const Bytes data(40000, 'd');
    // SendRecords cuts at 16384 bytes, so 40000 become two full records and one of 7232, whose
    // high length byte is 7232 >> 8 = 28.
    ASSERT_TRUE(writer.SendRecords(23, data.data(), 40000));
    ASSERT_EQ(socket.writes.size(), 3u);
    EXPECT_EQ(socket.writes[0].bytes.size(), 5u + 16384);
    EXPECT_EQ(socket.writes[1].bytes.size(), 5u + 16384);
    EXPECT_EQ(socket.writes[2].bytes.size(), 5u + 40000 - 2 * 16384);
    EXPECT_EQ(socket.writes[2].bytes[3], (40000 - 2 * 16384) >> 8);
}

TEST(TlsRecordDeathTest, MisuseAsserts)
{
    // WriteRecord does not split as SendRecords does; 17409 is one byte more than it accepts.
    CORE_EXPECT_ASSERTS("dataBytes <= MAX_TLS_COMPRESSED_LENGTH", {
        CRecordingSocket socket;
        CTlsRecordWriter writer(CoreRandomFill);
        writer.SetSocket(&socket);
        const Bytes data(17409, 0);
        writer.WriteRecord(23, data.data(), 17409);
    });
    // Resume is valid only after a Pause; a new parser starts out running.
    CORE_EXPECT_ASSERTS("m_paused", {
        CRecordingNotify notify;
        CTlsRecordParser parser(&notify);
        parser.Resume();
    });
}

} // namespace
