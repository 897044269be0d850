// Random and mutated input to message connections, keyed and keying, cut
// into random deliveries: the connection takes it or fails it, never
// crashes, never reads or writes outside its buffers (the sanitizers watch),
// and hands its handlers only records that keep their layouts' limits.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kProto = 0x64;

const uint32_t kNoFields[] = {0};
const uint32_t kScalars[] = {1, MsgInt(1), MsgInt(2), MsgIntAlt(3), MsgInt(4), MsgWord(), MsgVec1(), MsgVec2(1),
                             MsgVec3()};
const uint32_t kBytes[] = {2, MsgString(8), MsgBlob(5), MsgBlobAlt(1)};
const uint32_t kArrays[] = {3, MsgCount(10, 2), MsgArray(), MsgCount(3), MsgArrayAlt()};
// The fields after the MsgRepeat form one entry and run to the end of the layout; the entry occurs
// up to 5 times.
const uint32_t kGroup[] = {4, MsgInt(4), MsgRepeat(5), MsgString(6), MsgCount(4, 1), MsgArray(), MsgInt(1)};
const uint32_t kLongText[] = {6, MsgString(2048)};
const uint32_t kManyEntries[] = {7, MsgRepeat(128), MsgBlob(16)};
const uint32_t kRefusable[] = {10, MsgInt(2)};

const uint32_t* const kLayouts[] = {kNoFields, kScalars,    kBytes,     kArrays,
                                    kGroup,    kLongText,   kManyEntries, kRefusable};
// Runs parallel to kLayouts, so a layout added there needs its number of entries here, code
// included: kScalars has the code and 8 fields, which makes 9.
const uint32_t kLengths[] = {1, 9, 4, 5, 7, 2, 3, 2};

struct Checks {
    uint32_t handled = 0;
    uint32_t broken = 0;   // records that broke a limit of their layout
};

// Walks a received record and checks every count and string against its layout.
bool RecordKeepsLimits(const uint8_t* record, const uint32_t* codes, uint32_t n)
{
    // Starts behind the record's 4-byte code.
    uint32_t offset = 4;
    MsgFieldCode countCode = 0;
    uint32_t repeatFirst = 0, entries = 0;
    for (uint32_t i = 1; i < n; ++i) {
        const MsgFieldCode field = codes[i];
        const uint32_t type = MsgFieldCodeType(field), size = MsgFieldCodeSize(field);
        uint32_t value = 0;
        std::memcpy(&value, record + offset, 4);
        if (type == FieldCount || type == FieldRepeat) {
            if (value > size)
                return false;
            if (type == FieldRepeat) {
                // The repeated fields run to the end of the layout, so with no entries nothing is
                // left to check.
                if (value == 0)
                    return true;
                repeatFirst = i + 1;
                entries = value;
            }
            countCode = field;
        } else if (type == FieldString) {
            bool terminated = false;
            // A string must have its zero unit inside its own slot of size units; both bytes are
            // tested, since one zero byte alone can belong to a character.
            for (uint32_t k = 0; k < size && !terminated; ++k)
                terminated = record[offset + 2 * k] == 0 && record[offset + 2 * k + 1] == 0;
            if (!terminated)
                return false;
        }
        // An array's slot follows from its count's code, not from the count received, so the step
        // covers the room reserved for the maximum.
        offset += MsgFieldSlotSize(field, countCode);
        if (i + 1 == n && entries > 1) {
            --entries;
            // The loop's own increment then lands on repeatFirst. In kGroup the repeat stands at
            // index 2, so 3 entries walk the fields 3 to 6 three times, with entries going 3, 2,
            // 1.
            i = repeatFirst - 1;
        }
    }
    return true;
}

// One handler serves all layouts and finds the right one by the record's code. It counts broken
// records instead of failing, so the tests assert once at the end.
uint32_t Check(const void* record, void* user)
{
    Checks* checks = static_cast<Checks*>(user);
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    uint32_t code = 0;
    std::memcpy(&code, bytes, 4);
    for (uint32_t k = 0; k < sizeof kLayouts / sizeof kLayouts[0]; ++k) {
        if (kLayouts[k][0] == code && !RecordKeepsLimits(bytes, kLayouts[k], kLengths[k]))
            ++checks->broken;
    }
    ++checks->handled;
    if (code == 10) {
        uint32_t value = 0;
        std::memcpy(&value, bytes + 4, 4);
        // Returning 0 for this one value lets a handler turn a message down in the middle of a
        // stream.
        return value == 0xDEAD ? 0 : 1;
    }
    return 1;
}

std::vector<MsgHandlerEntry> Entries()
{
    std::vector<MsgHandlerEntry> out;
    for (uint32_t k = 0; k < sizeof kLayouts / sizeof kLayouts[0]; ++k)
        out.push_back({kLayouts[k], kLengths[k], Check});
    return out;
}

// Encodes a message of a layout with random values, now and then over a limit.
class Encoder {
public:
    // Shares the caller's generator rather than copying it, so one seed fixes the layouts, values,
    // edits and piece sizes of a run.
    explicit Encoder(std::mt19937& random) : random_(random) {}

    // Appends to out without clearing it, so several calls build a stream of messages back to
    // back.
    void Message(std::vector<uint8_t>& out, const uint32_t* codes, uint32_t n)
    {
        PutLe(out, codes[0], 2);
        uint32_t count = 0;
        MsgFieldCode countCode = 0;
        uint32_t repeatFirst = 0, entries = 0;
        for (uint32_t i = 1; i < n; ++i) {
            const MsgFieldCode field = codes[i];
            const uint32_t type = MsgFieldCodeType(field), size = MsgFieldCodeSize(field);
            switch (type) {
            case FieldCount:
                count = Bounded(size);
                countCode = field;
                PutLe(out, count, 2);
                break;
            case FieldArray:
            case FieldArrayAlt:
                // The shift turns elements into bytes: with a shift of 2, a count of 3 gives 12.
                // The array follows the count even when that is over its limit, so only the limit
                // is broken, not the framing.
                Random(out, count << MsgFieldCodeShift(countCode));
                break;
            case FieldString: {
                // One unit of the slot belongs to the terminator. For a String(6), lengths 0 to 5
                // fit, and 6 to 8 are the ones over the limit.
                const uint32_t length = Bounded(size - 1);
                PutLe(out, length, 2);
                Random(out, 2 * length);
                break;
            }
            case FieldRepeat:
                entries = Bounded(size);
                PutLe(out, entries, 1);
                // Without entries the message is complete. With too many the count is enough to
                // break the limit, so no entries are written.
                if (entries == 0 || entries > size)
                    return;
                repeatFirst = i + 1;
                break;
            case FieldInt:
            case FieldIntAlt:
            case FieldBlob:
            case FieldBlobAlt:
                Random(out, size);
                break;
            default:
                Random(out, MsgFieldSlotSize(field, 0));
                break;
            }
            if (i + 1 == n && entries > 1) {
                --entries;
                i = repeatFirst - 1;
            }
        }
    }

    void Random(std::vector<uint8_t>& out, uint32_t n)
    {
        for (uint32_t k = 0; k < n; ++k)
            out.push_back(uint8_t(random_()));
    }

private:
    // Mostly within 0..maximum, sometimes just over it.
    uint32_t Bounded(uint32_t maximum)
    {
        // One draw in 16 exceeds the limit by 1 to 3: for a maximum of 10 that gives 11 to 13,
        // otherwise 0 to 10.
        if (random_() % 16 == 0)
            return maximum + 1 + random_() % 3;
        return random_() % (maximum + 1);
    }

    std::mt19937& random_;
};

void Mutate(std::vector<uint8_t>& bytes, std::mt19937& random)
{
    const uint32_t edits = random() % 4;
    // Erasing or cutting can empty the buffer before the last edit; the position below would then
    // be a remainder by zero.
    for (uint32_t e = 0; e < edits && !bytes.empty(); ++e) {
        const size_t at = random() % bytes.size();
        switch (random() % 5) {
        case 0:
            bytes[at] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:
            bytes[at] = uint8_t(random());
            break;
        case 2:
            // Cuts the stream at a random place, as if the sender had stopped there.
            bytes.resize(at);
            break;
        case 3:
            bytes.insert(bytes.begin() + at, uint8_t(random()));
            break;
        default:
            bytes.erase(bytes.begin() + at);
            break;
        }
    }
}

// A connection keyed without the key agreement (an unusable parameter block
// leaves the secret zero, so the key reply carries the key material itself).
CMsgConn* OpenKeyed(const uint8_t material[MSG_SECRET_BYTES], MsgRc4State* server)
{
    // With the secret left at zero, no key agreement has to be computed in each of the thousands
    // of rounds.
    MsgDhParams none {};
    CMsgConn* conn = MsgConnOpen(nullptr, kProto, nullptr, sizeof none, &none, MSG_SECRET_BYTES, material);
    std::vector<uint8_t> reply = {1, 22};
    reply.insert(reply.end(), material, material + MSG_SECRET_BYTES);
    EXPECT_EQ(MsgOnReceive(conn, reply.data(), uint32_t(reply.size()), nullptr), 1u);
    MsgRc4Init(server, material, MSG_SECRET_BYTES);
    // The caller closes the connection. The server state has not enciphered anything yet, so it
    // fits the first byte delivered.
    return conn;
}

// Delivers the stream in random pieces; once a delivery fails, every later
// one must fail too. Returns whether the whole stream was taken.
bool DeliverInPieces(CMsgConn* conn, const std::vector<uint8_t>& stream, std::mt19937& random, Checks* checks)
{
    bool failed = false;
    size_t at = 0;
    while (at < stream.size()) {
        // Pieces of 1 to 64 bytes, so that headers, lengths and fields are cut at arbitrary
        // places.
        const size_t piece = std::min<size_t>(stream.size() - at, 1 + random() % 64);
        const uint32_t result = MsgOnReceive(conn, stream.data() + at, uint32_t(piece), checks);
        if (failed) {
            EXPECT_EQ(result, 0u);
        }
        failed = failed || result == 0;
        at += piece;
    }
    return !failed;
}

class MsgFuzz : public ::testing::Test {
protected:
    // Registers the layouts as receive entries only; nothing is sent here. Each test closes its
    // connections before this member unregisters the protocol.
    ScopedProtocol protocol {kProto, {}, Entries()};
};

TEST_F(MsgFuzz, MutatedMessagesToKeyedConnections)
{
    // A fixed seed makes every run draw the same values, so a failure can be repeated.
    std::mt19937 random(20261213);
    Encoder encoder(random);
    Checks checks;
    uint32_t taken = 0;
    for (int round = 0; round < 3000; ++round) {
        uint8_t material[MSG_SECRET_BYTES];
        for (uint8_t& b : material)
            b = uint8_t(random());
        MsgRc4State server;
        CMsgConn* conn = OpenKeyed(material, &server);
        std::vector<uint8_t> plain;
        const uint32_t messages = 1 + random() % 4;
        for (uint32_t m = 0; m < messages; ++m) {
            const uint32_t k = random() % (sizeof kLayouts / sizeof kLayouts[0]);
            encoder.Message(plain, kLayouts[k], kLengths[k]);
        }
        // Every third round stays as encoded. It can still fail, because the encoder itself goes
        // over a limit now and then.
        if (round % 3 != 0)
            Mutate(plain, random);
        std::vector<uint8_t> cipher(plain.size());
        // Enciphered after the edits, so the parser sees exactly the mutated bytes. An insertion
        // into the cipher text would instead garble everything behind it.
        if (!plain.empty())
            MsgRc4Crypt(&server, cipher.data(), plain.data(), uint32_t(plain.size()));
        taken += DeliverInPieces(conn, cipher, random, &checks) ? 1 : 0;
        MsgConnClose(conn, 0, 0);
    }
    EXPECT_EQ(checks.broken, 0u);
    // The run exercised both outcomes.
    EXPECT_GT(taken, 300u);
    // Bounds on both sides guard the test itself: if nearly all streams failed, or nearly none, it
    // would check little of the parser.
    EXPECT_LT(taken, 2900u);
    EXPECT_GT(checks.handled, 1000u);
}

TEST_F(MsgFuzz, RandomBytesToKeyedAndKeyingConnections)
{
    std::mt19937 random(7);
    Encoder encoder(random);
    Checks checks;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes;
        // Up to 299 bytes, not enciphered: a keyed connection deciphers them into other noise,
        // which its parser then has to handle.
        encoder.Random(bytes, random() % 300);
        if (round % 2 == 0) {
            uint8_t material[MSG_SECRET_BYTES] = {};
            material[0] = uint8_t(round);
            MsgRc4State server;
            CMsgConn* conn = OpenKeyed(material, &server);
            DeliverInPieces(conn, bytes, random, &checks);
            MsgConnClose(conn, 0, 0);
        } else {
            // Handshake bytes: mostly noise, sometimes a plausible header.
            MsgDhParams none {};
            CMsgConn* conn = MsgConnOpen(nullptr, kProto, nullptr, sizeof none, &none, 0, nullptr);
            // Holds only in odd rounds ending in 1, which is one keying round in five. Type 1 or 2
            // with a length of 0 to 29 gets past the type and sometimes hits the valid 22 or 6.
            if (bytes.size() >= 2 && round % 5 == 1) {
                bytes[0] = uint8_t(1 + random() % 2);
                bytes[1] = uint8_t(random() % 30);
            }
            DeliverInPieces(conn, bytes, random, &checks);
            // A key reply of the right form makes the connection keyed, since any material will
            // do; all other input must leave it keying.
            EXPECT_TRUE(conn->state == MSG_CONN_KEYING || conn->state == MSG_CONN_KEYED);
            MsgConnClose(conn, 0, 0);
        }
    }
    EXPECT_EQ(checks.broken, 0u);
}

} // namespace
