// Field codes on the wire and in records: marshalling from records and from
// argument slots, the resumable parser (split anywhere, also inside the
// message code), the limits that fail a parse, and the layout check.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"

#include "Base/rtl/Log.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends messages through a keyed connection and compares the pending bytes with hand-built ones,
// then feeds bytes back in and inspects the records the handler got. Six layouts are registered
// for sending and for receiving, so the bytes one test sends can serve as its input. Received
// records reach Record, which copies their front into the Seen passed to Deliver. The protocol has
// to be registered before a connection is opened on it, and a test that sends twice sets
// sendPosition back to 0 so that the second comparison starts clean. The last tests check layout
// sizes and the bit reader without a connection.
constexpr uint32_t kProto = 0x61;

// Layouts of the test protocol, in both directions.
const uint32_t kInt1[] = {10, MsgInt(1)};
// The maximum counts UTF-16 units including room for a terminator: 64 bytes in the record, but at
// most 31 units of text.
const uint32_t kText32[] = {11, MsgString(32)};
// The count takes two bytes on the wire and a 4-byte slot in the record. Elements are 4 bytes in
// both, and the record has room for all 16.
const uint32_t kCountArray[] = {12, MsgCount(16, 2), MsgArray()};
// The fields after the repeat form one entry, here 4 + 8 = 12 bytes in a record. The repeat count
// itself is a single byte on the wire and a 4-byte slot in the record.
const uint32_t kRepeat[] = {13, MsgInt(4), MsgRepeat(8), MsgInt(2), MsgString(4)};
// The 3-byte blob is not padded in the record, so the two integers after it lie at the unaligned
// offsets 31 and 35.
const uint32_t kMixed[] = {14, MsgWord(), MsgVec2(1), MsgVec3(), MsgBlob(3), MsgInt(2), MsgIntAlt(3)};
const uint32_t kEmpty[] = {15};

// What the handler saw.
struct Seen {
    std::vector<std::vector<uint8_t>> records;
    // At 0 each call still appends an empty vector, so records.size() counts messages even when
    // their contents do not matter. It must not exceed the size of the smallest record the test
    // delivers.
    uint32_t copyBytes = 0;    // bytes of each record to keep
    uint32_t result = 1;       // the handler's answer
};

// Reached through the handler table. The user pointer is the one given to Deliver, so it has to
// point to a Seen.
uint32_t Record(const void* record, void* user)
{
    Seen* seen = static_cast<Seen*>(user);
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    seen->records.emplace_back(bytes, bytes + seen->copyBytes);
    return seen->result;
}

// The number beside a layout is its length in codes, with the message code counted: kRepeat has
// the code and four field codes, hence 5. It has to be kept in step when a layout changes.
std::vector<MsgDef> Sends()
{
    return {{kInt1, 2}, {kText32, 2}, {kCountArray, 3}, {kRepeat, 5}, {kMixed, 7}, {kEmpty, 1}};
}

std::vector<MsgHandlerEntry> Handlers()
{
    return {{kInt1, 2, Record},   {kText32, 2, Record}, {kCountArray, 3, Record},
            {kRepeat, 5, Record}, {kMixed, 7, Record},  {kEmpty, 1, Record}};
}

// Member order matters: the protocol is registered before keyed opens a connection on it, and
// destruction runs in reverse, so the connection goes first. conn is only a shortcut to the
// connection held by keyed.
class MsgLayout : public ::testing::Test {
protected:
    ScopedProtocol protocol {kProto, Sends(), Handlers()};
    KeyedConn keyed {kProto};
    CMsgConn* conn = keyed.conn;
    Seen seen;

    // A fatal failure here keeps the test body from running on a connection that has no keys.
    void SetUp() override { ASSERT_TRUE(keyed.keyed); }
};

// Takes ints so that tests can mix numbers and character literals without narrowing errors. Only
// the low 8 bits of a value are kept.
std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(uint8_t(b));
    return out;
}

// Copies instead of casting because the bytes carry no alignment promise. The caller must make
// sure that offset + 4 lies within the record.
uint32_t Slot(const std::vector<uint8_t>& record, uint32_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, record.data() + offset, 4);
    return value;
}

// A record {code, String(32)} holding text.
std::vector<uint8_t> TextRecord(const std::u16string& text)
{
    // The zero fill supplies the terminator for texts shorter than 32 units and the upper three
    // bytes of the code.
    std::vector<uint8_t> record(4 + 64, 0);
    record[0] = 11;
    // A text of 32 units fills the whole slot and leaves no terminator, which is what the test of
    // the maximum relies on.
    std::memcpy(record.data() + 4, text.data(), std::min<size_t>(text.size(), 32) * 2);
    return record;
}

TEST_F(MsgLayout, IntKeepsItsLowBytesAndIsZeroExtendedOnReceipt)
{
    // 0x1FF does not fit in the one byte of Int(1): the send keeps 0xFF, and on receipt the slot
    // reads 255, not 511.
    const uint32_t record[] = {10, 0x1FF};
    MsgSend(conn, sizeof record, record);
    EXPECT_EQ(keyed.Pending(), Bytes({10, 0, 0xFF}));

    seen.copyBytes = 8;
    EXPECT_EQ(keyed.Deliver(Bytes({10, 0, 0xFF}), &seen), 1u);
    ASSERT_EQ(seen.records.size(), 1u);
    EXPECT_EQ(Slot(seen.records[0], 0), 10u);
    EXPECT_EQ(Slot(seen.records[0], 4), 255u);
}

TEST_F(MsgLayout, StringsTravelAsLengthAndUnitsBelowTheirMaximum)
{
    const std::u16string text31(31, u'x');
    std::vector<uint8_t> record = TextRecord(text31);
    MsgSend(conn, uint32_t(record.size()), record.data());
    std::vector<uint8_t> expected = Bytes({11, 0});
    PutText(expected, text31);
    EXPECT_EQ(keyed.Pending(), expected);
    // Code, length and 31 units of two bytes: 66 bytes, against 68 in the record.
    EXPECT_EQ(expected.size(), 2u + 2 + 62);

    // Empty: two zero bytes after the code.
    conn->sendPosition = 0;
    record = TextRecord(u"");
    MsgSend(conn, uint32_t(record.size()), record.data());
    EXPECT_EQ(keyed.Pending(), Bytes({11, 0, 0, 0}));

    // Received: the text, a terminator and the rest of the slot cleared.
    seen.copyBytes = 4 + 64;
    EXPECT_EQ(keyed.Deliver(expected, &seen), 1u);
    ASSERT_EQ(seen.records.size(), 1u);
    std::u16string got(32, u'?');
    std::memcpy(got.data(), seen.records[0].data() + 4, 64);
    // The expected value is 31 units plus one zero, 32 in all, so the comparison also covers the
    // last unit of the slot.
    EXPECT_EQ(got, text31 + u'\0');
}

TEST_F(MsgLayout, StringAtItsMaximumAssertsOnSend)
{
    const std::vector<uint8_t> record = TextRecord(std::u16string(32, u'x'));
    KV_EXPECT_ASSERTS("Msg\\.cpp", "MsgSend: string not shorter than its maximum",
                      MsgSend(conn, uint32_t(record.size()), record.data()));
}

TEST_F(MsgLayout, CountAndArrayTakeTheCountOnTheWireAndTheMaximumInTheRecord)
{
    // Elements without an initializer are zero. The record is 18 slots, 72 bytes, although only
    // three array elements are in use, because the send expects the full array to be reserved.
    uint32_t record[2 + 16] = {12, 3, 0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4};
    MsgSend(conn, sizeof record, record);
    const std::vector<uint8_t> expected =
        Bytes({12, 0, 3, 0, 0xA4, 0xA3, 0xA2, 0xA1, 0xB4, 0xB3, 0xB2, 0xB1, 0xC4, 0xC3, 0xC2, 0xC1});
    EXPECT_EQ(keyed.Pending(), expected);
    EXPECT_EQ(expected.size(), 2u + 2 + 12);
    EXPECT_EQ(sizeof record, 4u + 4 + 64);
    EXPECT_EQ(MsgLayoutSendSize(kCountArray, 3), 4u + 4 + 64);

    seen.copyBytes = 4 + 4 + 64;
    EXPECT_EQ(keyed.Deliver(expected, &seen), 1u);
    ASSERT_EQ(seen.records.size(), 1u);
    // Only the first 20 bytes come from the sent record. The 13 unused elements must arrive as
    // zeros, so a handler never sees leftovers there.
    std::vector<uint8_t> want(4 + 4 + 64, 0);
    std::memcpy(want.data(), record, 4 + 4 + 12);
    EXPECT_EQ(seen.records[0], want);
}

TEST_F(MsgLayout, RepeatOfZeroIsOneByteAndEndsTheMessage)
{
    // Room for eight entries of {Int(2), String(4)} = 4 + 8 bytes each.
    std::vector<uint8_t> record(MsgLayoutSendSize(kRepeat, 5), 0);
    EXPECT_EQ(record.size(), 4u + 4 + 4 + 8 * 12);
    record[0] = 13;
    record[4] = 0x77;
    MsgSend(conn, uint32_t(record.size()), record.data());
    // Two bytes of code, four of the integer and one zero for the repeat count. None of the eight
    // reserved entries is sent.
    EXPECT_EQ(keyed.Pending(), Bytes({13, 0, 0x77, 0, 0, 0, 0}));

    seen.copyBytes = 12;
    EXPECT_EQ(keyed.Deliver(keyed.Pending(), &seen), 1u);
    ASSERT_EQ(seen.records.size(), 1u);
    EXPECT_EQ(Slot(seen.records[0], 4), 0x77u);
    EXPECT_EQ(Slot(seen.records[0], 8), 0u);
}

TEST_F(MsgLayout, RepeatedEntriesArePackedForTheHandlerAndReservedForTheSender)
{
    std::vector<uint8_t> record(MsgLayoutSendSize(kRepeat, 5), 0);
    // Code, the Int(4) value 5 and a repeat count of 2, which puts entry 0 at offset 12 and entry
    // 1 at 24. The string of entry 1 at offset 28 stays zero and so is empty.
    const uint32_t head[] = {13, 5, 2};
    std::memcpy(record.data(), head, sizeof head);
    // Entry 0: 0x1234, "ab"; entry 1: 0x5678, "" (entries 2-7 unused).
    const uint32_t first = 0x1234, second = 0x5678;
    std::memcpy(record.data() + 12, &first, 4);
    std::memcpy(record.data() + 16, u"ab", 4);
    std::memcpy(record.data() + 24, &second, 4);
    MsgSend(conn, uint32_t(record.size()), record.data());
    const std::vector<uint8_t> expected =
        Bytes({13, 0, 5, 0, 0, 0, 2, 0x34, 0x12, 2, 0, 'a', 0, 'b', 0, 0x78, 0x56, 0, 0});
    EXPECT_EQ(keyed.Pending(), expected);

    // The same message from argument slots.
    conn->sendPosition = 0;
    // Strings are passed as pointers, and only the entries in use get slots: 3 for the head and 2
    // for each of the two entries make 7.
    const uintptr_t slots[] = {13, 5, 2, 0x1234, reinterpret_cast<uintptr_t>(u"ab"),
                               0x5678, reinterpret_cast<uintptr_t>(u"")};
    MsgSendArgs(conn, slots, 7);
    EXPECT_EQ(keyed.Pending(), expected);

    // The handler's record is compared up to the end of the second entry, 36 bytes, while the
    // sender had to supply all 108.
    seen.copyBytes = 12 + 2 * 12;
    EXPECT_EQ(keyed.Deliver(expected, &seen), 1u);
    ASSERT_EQ(seen.records.size(), 1u);
    std::vector<uint8_t> want(record.begin(), record.begin() + 12 + 2 * 12);
    EXPECT_EQ(seen.records[0], want);
}

TEST_F(MsgLayout, WordsVectorsBlobsAndIntsMatchPythonStructPacking)
{
    const float vec2[2] = {1.5f, -2.25f};
    const float vec3[3] = {0.125f, 1e6f, -0.0f};
    std::vector<uint8_t> record(4 + 4 + 8 + 12 + 3 + 4 + 4);
    uint8_t* p = record.data();
    // Both integers are wider than their fields on purpose or by a zero byte: Int(2) sends 0x8001
    // of 0xFFFF8001, and the three-byte field sends EF CD AB.
    const uint32_t code = 14, word = 0xDEADBEEF, int2 = 0xFFFF8001, int3 = 0x00ABCDEF;
    std::memcpy(p, &code, 4);
    std::memcpy(p + 4, &word, 4);
    std::memcpy(p + 8, vec2, 8);
    std::memcpy(p + 16, vec3, 12);
    std::memcpy(p + 28, "xyz", 3);
    std::memcpy(p + 31, &int2, 4);
    std::memcpy(p + 35, &int3, 4);
    MsgSend(conn, uint32_t(record.size()), record.data());

    // The '<' formats are little-endian without padding, so they give an independent expectation.
    // The -0.0 shows that floats travel as raw bits, since its sign would be lost in a comparison
    // by value.
    const std::string oracle = KvRunPython(
        "import struct, sys\n"
        "b = struct.pack('<HIff', 14, 0xDEADBEEF, 1.5, -2.25) + struct.pack('<fff', 0.125, 1e6, -0.0)\n"
        "b += b'xyz' + struct.pack('<H', 0x8001) + struct.pack('<I', 0xABCDEF)[:3]\n"
        "sys.stdout.write(b.hex())\n");
    // An empty result means the script gave no output to compare with, so the test stops here
    // instead of reporting a confusing mismatch.
    ASSERT_FALSE(oracle.empty());
    std::string hex;
    for (uint8_t b : keyed.Pending()) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    EXPECT_EQ(hex, oracle);

    // Argument slots: vectors take one slot per component.
    conn->sendPosition = 0;
    // Holds the bits of the five floats, so that they pass through the integer slots without being
    // converted to whole numbers.
    uint32_t v[5];
    std::memcpy(v, vec2, 8);
    std::memcpy(v + 2, vec3, 12);
    const uintptr_t slots[] = {14, word, v[0], v[1], v[2], v[3], v[4], reinterpret_cast<uintptr_t>("xyz"), int2, int3};
    MsgSendArgs(conn, slots, 10);
    std::string argsHex;
    for (uint8_t b : keyed.Pending()) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        argsHex += two;
    }
    EXPECT_EQ(argsHex, oracle);
}

TEST_F(MsgLayout, SplitDeliveriesHandOverEachMessageOnceWhenItIsWhole)
{
    // Three messages, the second without fields.
    std::vector<uint8_t> stream = Bytes({12, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 0, 11, 0});
    // Appends the length and eight units, 18 bytes, which brings the stream to 34 bytes. The loops
    // then try 35 * 36 / 2 = 630 pairs of cuts.
    PutText(stream, u"split me");
    for (size_t a = 0; a <= stream.size(); ++a) {
        // Starting at b = a makes the middle piece empty at times, and the ends of the ranges do
        // the same for the outer pieces. An empty delivery must succeed and leave the parse state
        // alone.
        for (size_t b = a; b <= stream.size(); ++b) {
            // Each round ends between messages, so one connection serves all.
            Seen s;
            s.copyBytes = 4;
            ASSERT_EQ(keyed.Deliver({stream.begin(), stream.begin() + a}, &s), 1u);
            ASSERT_EQ(keyed.Deliver({stream.begin() + a, stream.begin() + b}, &s), 1u);
            ASSERT_EQ(keyed.Deliver({stream.begin() + b, stream.end()}, &s), 1u);
            ASSERT_EQ(s.records.size(), 3u) << a << " " << b;
            EXPECT_EQ(Slot(s.records[0], 0), 12u);
            EXPECT_EQ(Slot(s.records[1], 0), 15u);
            EXPECT_EQ(Slot(s.records[2], 0), 11u);
        }
    }
}

TEST_F(MsgLayout, AMessageIsHandedOverOnlyAfterItsLastByte)
{
    // Count 1 promises one 4-byte element, of which three bytes are present. The delivery still
    // returns 1, because incomplete input is not an error.
    std::vector<uint8_t> message = Bytes({12, 0, 1, 0, 9, 9, 9});
    seen.copyBytes = 12;
    EXPECT_EQ(keyed.Deliver(message, &seen), 1u);
    EXPECT_TRUE(seen.records.empty());
    EXPECT_EQ(keyed.Deliver(Bytes({9}), &seen), 1u);
    ASSERT_EQ(seen.records.size(), 1u);
    EXPECT_EQ(Slot(seen.records[0], 8), 0x09090909u);
}

// Data that breaks a layout fails the delivery and ends receiving for good.
TEST(MsgLayoutParse, BadInputDisablesReceiving)
{
    ScopedProtocol protocol {kProto, Sends(), Handlers()};
    std::vector<uint8_t> atMaximum = Bytes({11, 0});
    PutText(atMaximum, std::u16string(32, u'y'));
    // The count of 17 and the repeat of 9 come without any elements after them, so the limit has
    // to be checked as soon as the number is read, not once the data has arrived.
    const std::vector<std::vector<uint8_t>> bad = {
        Bytes({99, 0}),                     // unknown code
        Bytes({16, 0}),                     // beyond the table
        Bytes({12, 0, 17, 0}),              // count over its maximum
        Bytes({13, 0, 1, 2, 3, 4, 9}),      // repeat over its maximum
        atMaximum,                          // string at its maximum
    };
    for (const std::vector<uint8_t>& input : bad) {
        // A failed parse is final for its connection, so every input needs a fresh one.
        KeyedConn keyed(kProto);
        ASSERT_TRUE(keyed.keyed);
        Seen seen;
        EXPECT_EQ(keyed.Deliver(input, &seen), 0u);
        EXPECT_EQ(keyed.conn->receiveEnabled, 0u);
        EXPECT_TRUE(seen.records.empty());
        // A later good message is not taken.
        EXPECT_EQ(keyed.Deliver(Bytes({15, 0}), &seen), 0u);
        EXPECT_TRUE(seen.records.empty());
    }

    // A handler's refusal fails the delivery too.
    KeyedConn keyed(kProto);
    Seen refusing;
    refusing.result = 0;
    // Both messages are in one delivery, but the refusal of the first stops the parse: the second
    // never reaches the handler, and the record count stays at 1.
    EXPECT_EQ(keyed.Deliver(Bytes({15, 0, 15, 0}), &refusing), 0u);
    EXPECT_EQ(refusing.records.size(), 1u);
    EXPECT_EQ(keyed.Deliver(Bytes({15, 0}), &refusing), 0u);
}

TEST_F(MsgLayout, CodeSplitOverTwoDeliveries)
{
    seen.copyBytes = 8;
    // Half a code is kept over the call. The code is completed by the second delivery and its one
    // field byte comes with the third.
    EXPECT_EQ(keyed.Deliver(Bytes({10}), &seen), 1u);
    EXPECT_EQ(keyed.Deliver(Bytes({0}), &seen), 1u);
    EXPECT_EQ(keyed.Deliver(Bytes({0x80}), &seen), 1u);
    ASSERT_EQ(seen.records.size(), 1u);
    EXPECT_EQ(Slot(seen.records[0], 4), 0x80u);
}

TEST_F(MsgLayout, RecordsThatDoNotMatchTheirLayoutAssert)
{
    // Three slots, 12 bytes, where the layout of code 10 describes 8. The size passed in has to
    // match the layout exactly.
    const uint32_t longer[] = {10, 1, 0};
    KV_EXPECT_ASSERTS("Msg\\.cpp", "MsgDefErr: 10", MsgSend(conn, sizeof longer, longer));
    const uint32_t shorter[] = {12, 1};
    KV_EXPECT_ASSERTS("Msg\\.cpp", "MsgDefErr: 12", MsgSend(conn, sizeof shorter, shorter));
    // The size is right this time, 72 bytes, so it is the count of 17 against 16 that asserts.
    uint32_t overCount[2 + 16] = {12, 17};
    KV_EXPECT_ASSERTS("Msg\\.cpp", "MsgSend: count over its maximum", MsgSend(conn, sizeof overCount, overCount));
    // A repeat count of 1 calls for an integer and a string, but the slots end after the integer
    // 7.
    const uintptr_t tooFew[] = {13, 5, 1, 7};
    KV_EXPECT_ASSERTS("Msg\\.cpp", "MsgDefErr: 13", MsgSendArgs(conn, tooFew, 4));
    const uint32_t unknown[] = {40, 0};
    KV_EXPECT_ASSERTS("MsgProtocol\\.cpp", "MsgProtocolGetDef: code not registered",
                      MsgSend(conn, sizeof unknown, unknown));
}

// Sending without a keyed connection drops the message instead of asserting.
TEST(MsgLayoutSend, WithoutAKeyedConnectionTheMessageIsDropped)
{
    ScopedProtocol protocol {kProto, Sends(), Handlers()};
    LogReader* log = LogReaderOpen(0);
    // The drop is logged at most once in ten seconds per text: a code of its
    // own for every run of the test.
    static uint32_t run = 0;
    // The code is in no layout of the protocol. That does not matter here, because without a
    // connection the message is dropped before any layout is looked up.
    const uint32_t code = 1000 + run++;
    const uint32_t dropped[] = {code, 5};
    MsgSend(nullptr, sizeof dropped, dropped);
    const uintptr_t droppedSlots[] = {code, 5};
    MsgSendArgs(nullptr, droppedSlots, 2);
    const std::string digits = std::to_string(code);
    const std::u16string expected =
        u"MsgSend: no connection, message " + std::u16string(digits.begin(), digits.end()) + u" dropped";
    bool logged = false;
    // Reads on to the end of the log even after a match, since other lines may surround the
    // expected one.
    while (const char16_t* line = LogReaderNext(log, nullptr))
        logged = logged || std::u16string(line).find(expected) != std::u16string::npos;
    LogReaderClose(log);
    EXPECT_TRUE(logged);

    // Code 10 is registered and the record fits its layout, so the unfinished keying is the only
    // reason left for the drop.
    const uint32_t record[] = {10, 5};
    const uintptr_t slots[] = {10, 5};
    uint32_t size = 0;
    const void* params = MsgGetDhParams(&size);
    CMsgConn* conn = MsgConnOpen(nullptr, kProto, nullptr, size, params, 0, nullptr);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->state, MSG_CONN_KEYING);
    MsgSend(conn, sizeof record, record);
    MsgSendArgs(conn, slots, 2);
    // Neither form of send may leave bytes behind, not even part of a message.
    EXPECT_EQ(conn->sendPosition, 0u);
    MsgConnClose(conn, 0, 0);
}

TEST(MsgLayoutSize, BoundsCountTheCodeTheSlotsAndOneEntryMoreThanTheMaximum)
{
    EXPECT_EQ(MsgLayoutSize(kEmpty, 1, 512), 4u);
    EXPECT_EQ(MsgLayoutSize(kInt1, 2, 512), 8u);
    EXPECT_EQ(MsgLayoutSize(kText32, 2, 512), 4u + 64);
    EXPECT_EQ(MsgLayoutSize(kCountArray, 3, 512), 4u + 4 + 64);
    EXPECT_EQ(MsgLayoutSize(kMixed, 7, 512), 4u + 4 + 8 + 12 + 3 + 4 + 4);
    // Fixed 4 + 4 + 4, entries of 12 bytes, maximum 8: nine entries.
    EXPECT_EQ(MsgLayoutSize(kRepeat, 5, 512), 12u + 9 * 12);
    // Field limits: a 1024-byte blob fits the wide limit only.
    const uint32_t blob1k[] = {1, MsgBlob(1024)};
    EXPECT_EQ(MsgLayoutSize(blob1k, 2, 4096), 4u + 1024);
    KV_EXPECT_ASSERTS("Msg\\.cpp", "MsgLayoutSize: blob size", MsgLayoutSize(blob1k, 2, 512));
}

TEST(MsgLayoutSize, BrokenLayoutsAssert)
{
    struct Case {
        std::vector<uint32_t> codes;
        const char* check;
    };
    // Sizes are checked against the limit of 512 bytes passed below: 257 units would take 514
    // bytes, and 129 array elements 516.
    const Case cases[] = {
        {{1, MsgInt(4), MsgCount(8)}, "MsgLayoutSize: count without an array"},
        {{1, MsgCount(8), MsgInt(4), MsgArray()}, "MsgLayoutSize: count not followed by an array"},
        {{1, MsgArray()}, "MsgLayoutSize: array without a count"},
        {{1, MsgRepeat(2), MsgInt(1), MsgRepeat(2), MsgInt(1)}, "MsgLayoutSize: second repeat"},
        {{1, MsgInt(1), MsgRepeat(2)}, "MsgLayoutSize: repeat without fields"},
        {{1, MsgRepeat(129), MsgInt(1)}, "MsgLayoutSize: repeat maximum"},
        {{1, MsgString(31)}, "MsgLayoutSize: string maximum"},
        {{1, MsgString(257)}, "MsgLayoutSize: string maximum"},
        {{1, MsgFieldCodeMake(FieldString, 32, 0)}, "MsgLayoutSize: string maximum"},
        {{1, MsgInt(5)}, "MsgLayoutSize: integer size"},
        {{1, MsgInt(0)}, "MsgLayoutSize: integer size"},
        {{1, MsgBlob(0)}, "MsgLayoutSize: blob size"},
        {{1, MsgCount(129, 2), MsgArray()}, "MsgLayoutSize: array size"},
        {{1, MsgFieldCodeMake(13, 4)}, "MsgLayoutSize: invalid field type"},
    };
    for (const Case& c : cases) {
        // The statement runs in a child process, so the crash hook set there does not carry over
        // to other tests. A layout that passes without asserting fails the case.
        EXPECT_EXIT(
            {
                EdSetCrashDialogHook(KvReportOnStderr);
                MsgLayoutSize(c.codes.data(), uint32_t(c.codes.size()), 512);
            },
            ::testing::ExitedWithCode(1), std::string("Assertion: ") + c.check + "\r\nMsg\\.cpp\\([0-9]+\\)")
            << c.check;
    }
}

TEST(MsgBitReader, PartialReadsKeepTheirBytesForTheRetry)
{
    const uint8_t first[] = {0x11, 0x22, 0x33};
    const uint8_t second[] = {0x44, 0x55};
    MsgBitReader reader {first, first + 3, 0, 0};
    uint32_t value = 0;
    // Three of four bytes are there, so the read returns 0 but keeps them in the reader. That is
    // why position and end can then be pointed at a different buffer.
    EXPECT_EQ(MsgBitReaderRead(&reader, 32, 0xFFFFFFFF, &value, 4), 0u);
    reader.position = second;
    reader.end = second + 2;
    EXPECT_EQ(MsgBitReaderRead(&reader, 32, 0xFFFFFFFF, &value, 4), 1u);
    // The first byte read ends up lowest: 11 22 33 from the first buffer, then 44 from the second.
    EXPECT_EQ(value, 0x44332211u);
    uint8_t small = 0;
    // The mask applies to the value, not to what is consumed: 0x55 & 0x0F gives 0x05, and the
    // whole byte is used up, so the next read finds nothing.
    EXPECT_EQ(MsgBitReaderRead(&reader, 8, 0x0F, &small, 1), 1u);
    EXPECT_EQ(small, 0x05);
    EXPECT_EQ(MsgBitReaderRead(&reader, 8, 0xFF, &small, 1), 0u);
}

} // namespace
