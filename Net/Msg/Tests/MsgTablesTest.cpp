// Tests of the generated message tables: the data file's self-test and the
// generator's refusals, agreement of the generated arrays with the Python
// codec's reading of the data file, registration of every group, and the
// resumable parser against messages encoded by the codec.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgTables.h"
#include "Net/Msg/Tests/MsgConnTestSupport.h"

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Python prelude that makes the codec importable.
const std::string kCodecImport = std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                                 "/Net/Msg/Tests')\nimport msgcodec as mc\n";

// Protocol ids used by these tests, apart from the client's own (0 and 3).
constexpr uint32_t kTestAuthId = 0x53;
constexpr uint32_t kTestGameId = 0x50;

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

uint32_t AcceptAll(const void*, void*)
{
    return 1;
}

// Registers groups under test protocol ids, their receive layouts paired
// with one handler; the protocols are removed with the object.
class RegisteredGroups {
public:
    RegisteredGroups() = default;
    RegisteredGroups(const RegisteredGroups&) = delete;
    RegisteredGroups& operator=(const RegisteredGroups&) = delete;
    ~RegisteredGroups()
    {
        for (const uint32_t id : ids_)
            MsgUnregisterProtocol(id, MSG_SIDE_CLIENT);
    }

    void Register(uint32_t id, const MsgTableGroup* group, MsgHandler handler)
    {
        entries_.emplace_back();
        for (uint32_t i = 0; i < group->recvCount; ++i)
            entries_.back().push_back({group->recv[i].codes, group->recv[i].length, handler});
        MsgRegisterProtocol(id, MSG_SIDE_CLIENT, group->send, group->sendCount,
                            entries_.back().empty() ? nullptr : entries_.back().data(), group->recvCount);
        if (std::find(ids_.begin(), ids_.end(), id) == ids_.end())
            ids_.push_back(id);
    }
    // Every group: the authentication groups under authId, the game groups
    // together under gameId.
    void RegisterAll(uint32_t authId, uint32_t gameId, MsgHandler handler)
    {
        for (uint32_t i = 0; i < MsgTablesGroupCount(); ++i) {
            const MsgTableGroup* group = MsgTablesGroupAt(i);
            Register(group->protocol == MSG_PROTOCOL_AUTH ? authId : gameId, group, handler);
        }
    }

private:
    std::vector<std::vector<MsgHandlerEntry>> entries_;
    std::vector<uint32_t> ids_;
};

TEST(MsgTables, DataFilePassesItsSelfTest)
{
    // Counts and code ranges per group, the registration rules with the
    // client's field limits, the record bound and unique codes, checked by
    // the codec's own reading of the data file.
    EXPECT_EQ(KvRunPython(kCodecImport + "sys.exit(mc.main(['msgcodec.py', 'check']))\n"), "ok\n");

    // The same check on copies with one line dropped, one code moved out of
    // its group's range and one string maximum made odd.
    const std::string script = kCodecImport + R"(
import os, re, tempfile
base = open(mc.DEFAULT_TABLES, encoding='utf-8').read()
cases = [re.sub(r'(?m)^recv 133 .*\n', '', base), base.replace('recv 133 ', 'recv 115 '),
         base.replace('send  47 : Int(4):404 String(32):2017', 'send  47 : Int(4):404 String(31):1f17')]
with tempfile.TemporaryDirectory() as tmp:
    for text in cases:
        path = os.path.join(tmp, 'MsgTables.txt')
        open(path, 'w', encoding='utf-8').write(text)
        print(' | '.join(mc.self_test(mc.load(path))))
)";
    EXPECT_EQ(KvRunPython(script),
              "character recv: 201 entries, group line says 202 | character recv: 201 entries, expected 202 | "
              "character recv: codes differ from the group range | "
              "game protocol holds 186 send and 475 receive layouts\n"
              "character recv: codes differ from the group range\n"
              "character send 47: String maximum 31\n");
}

TEST(MsgTables, GroupIndexBeyondTheCountAsserts)
{
    KV_EXPECT_ASSERTS("MsgTables\\.cpp", "index < kMsgTableGroupCount", MsgTablesGroupAt(MsgTablesGroupCount()));
}

TEST(MsgTables, GeneratorRefusesBrokenTables)
{
    // Each case changes one line of the real data file; the generator must
    // stop with a message naming the problem and write nothing.
    const std::string script = std::string("import os, subprocess, sys, tempfile\n"
                                           "src = '") +
                               KV_SOURCE_DIR + R"(/Net/Msg'
base = open(os.path.join(src, 'MsgTables.txt'), encoding='utf-8').read()
cases = [
    ('recv  26 : Int(4):404 Repeat(11):b0c Int(1):104 Int(1):104', 'recv  26 : Int(4):404 Repeat(11):b0c Int(1):104 Int(1):105'),
    ('send   0 : Int(4):404', 'send   0 : Int(3):404'),
    ('send   2 : Int(4):404 Blob(16):1005', 'send   2 : Int(4):404 Count(16):100b'),
    ('send   2 : Int(4):404 Blob(16):1005', 'send   2 : Int(4):404 Repeat(2):20c'),
    ('recv  26 : Int(4):404 Repeat(11):b0c Int(1):104 Int(1):104', 'recv  26 : Int(4):404 Repeat(11):b0c Int(1):104 Repeat(2):20c Int(1):104'),
    ('send   7 : Int(4):404 String(20):1417', 'send   7 : Int(4):404 String(21):1517'),
    ('send   7 : Int(4):404 String(20):1417', 'send   7 : Int(4):404 String(258):10217'),
    ('send   7 : Int(4):404 String(20):1417', 'send   6 : Int(4):404 String(20):1417'),
    ('recv  23 : Count(4096):10000b Array:6', 'recv  23 : Count(4096):10000b Array:6 Blob(4096):100005'),
    ('send  15 : Count(92):5c0b Array:6 Blob(16):1005', 'send  15 : Array:6 Count(92):5c0b Blob(16):1005'),
    ('group trade protocol 0 module TrdCli send 8 recv 10', 'group trade protocol 0 module TrdCli send 8 recv 11'),
    ('recv 480 :', 'recv 479 :'),
    ('send  13 : Int(4):404', 'send  13 : Int(4):404 -> Send13'),
]
out = []
with tempfile.TemporaryDirectory() as tmp:
    for old, new in cases:
        assert base.count(old) == 1, old
        path = os.path.join(tmp, 'MsgTables.txt')
        open(path, 'w', encoding='utf-8').write(base.replace(old, new))
        target = os.path.join(tmp, 'out.cpp')
        r = subprocess.run([sys.executable, os.path.join(src, 'MsgTablesGen.py'), path, target],
                           capture_output=True, text=True)
        out.append('%d %d %s' % (r.returncode, os.path.exists(target), r.stderr.strip()))
    r = subprocess.run([sys.executable, os.path.join(src, 'MsgTablesGen.py'), os.path.join(src, 'MsgTables.txt'),
                        os.path.join(tmp, 'good.cpp')], capture_output=True, text=True)
    out.append('%d %d' % (r.returncode, os.path.exists(os.path.join(tmp, 'good.cpp'))))
print('\n'.join(out))
)";
    std::istringstream lines(KvRunPython(script));
    const char* const expected[] = {
        "notation gives 0x104, the raw code is 0x105",
        "notation gives 0x304, the raw code is 0x404",
        "a Count ends the layout",
        "a Repeat ends the layout",
        "a second Repeat",
        "String maximum 21",
        "String maximum 258",
        "send code 6 of protocol 3 already in line",
        "record bound 8200 over 8192 bytes",
        "field 1: Array without its Count",
        "group trade has 8 send and 10 receive layouts, its line says 8 and 11",
        "recv code 479 of protocol 0 already in line",
        "a call (->) belongs on a recv line and names a function",
    };
    std::string line;
    for (const char* text : expected) {
        ASSERT_TRUE(std::getline(lines, line)) << text;
        EXPECT_EQ(line.rfind("1 0 error: MsgTables.txt:", 0), 0u) << line;
        EXPECT_NE(line.find(text), std::string::npos) << line;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "0 1");
}

TEST(MsgTables, GeneratedArraysMatchTheCodec)
{
    // The generator and the codec read the data file independently; both
    // must see the same groups and the same words for every layout.
    const std::string script = kCodecImport + R"(
for g in mc.load().groups:
    print('G', g.name, g.protocol, len(g.send), len(g.recv))
    for d in ('send', 'recv'):
        for lay in getattr(g, d):
            print(d, ' '.join('%x' % w for w in lay.words))
)";
    std::istringstream lines(KvRunPython(script));
    std::string line;
    uint32_t groups = 0;
    uint32_t layouts = 0;
    const MsgTableGroup* group = nullptr;
    uint32_t sendIndex = 0;
    uint32_t recvIndex = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "G") {
            std::string name;
            uint32_t protocol = 0, sendCount = 0, recvCount = 0;
            words >> name >> protocol >> sendCount >> recvCount;
            ASSERT_LT(groups, MsgTablesGroupCount());
            group = MsgTablesGroupAt(groups++);
            EXPECT_STREQ(group->name, name.c_str());
            EXPECT_EQ(MsgTablesFind(name.c_str()), group);
            EXPECT_EQ(group->protocol, protocol);
            EXPECT_EQ(group->sendCount, sendCount);
            EXPECT_EQ(group->recvCount, recvCount);
            sendIndex = recvIndex = 0;
            continue;
        }
        ASSERT_NE(group, nullptr);
        const bool send = kind == "send";
        const uint32_t index = send ? sendIndex++ : recvIndex++;
        ASSERT_LT(index, send ? group->sendCount : group->recvCount) << group->name;
        const MsgDef& def = (send ? group->send : group->recv)[index];
        std::vector<uint32_t> expected;
        std::string word;
        while (words >> word)
            expected.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        EXPECT_EQ(std::vector<uint32_t>(def.codes, def.codes + def.length), expected)
            << group->name << ' ' << kind << ' ' << index;
        EXPECT_EQ(MsgTablesFindDef(send ? group->send : group->recv, send ? group->sendCount : group->recvCount,
                                   expected[0]),
                  &def);
        ++layouts;
    }
    EXPECT_EQ(groups, MsgTablesGroupCount());
    EXPECT_EQ(layouts, 707u);
    EXPECT_EQ(MsgTablesFind("agents"), nullptr);
    EXPECT_EQ(MsgTablesFindDef(MsgTablesFind("character")->recv, MsgTablesFind("character")->recvCount, 67), nullptr);
}

TEST(MsgTables, EveryGroupRegisters)
{
    // The authentication groups as their own protocol, every game group into
    // one protocol as the client assembles it; any broken rule, duplicate
    // code or oversized record would end the process with an assertion.
    uint32_t gameSend = 0;
    uint32_t gameRecv = 0;
    for (uint32_t i = 0; i < MsgTablesGroupCount(); ++i) {
        const MsgTableGroup* group = MsgTablesGroupAt(i);
        ASSERT_TRUE(group->protocol == MSG_PROTOCOL_GAME || group->protocol == MSG_PROTOCOL_AUTH) << group->name;
        if (group->protocol == MSG_PROTOCOL_GAME) {
            gameSend += group->sendCount;
            gameRecv += group->recvCount;
        }
    }
    RegisteredGroups registered;
    registered.RegisterAll(kTestAuthId, kTestGameId, AcceptAll);
    uint32_t sendEntries = 0;
    uint32_t handlerEntries = 0;
    MsgProtocolCountEntries(kTestAuthId, MSG_SIDE_CLIENT, &sendEntries, &handlerEntries);
    EXPECT_EQ(sendEntries, 40u);
    EXPECT_EQ(handlerEntries, 27u);
    // The session layer's and the groups' tables; the agents (2 and 18) and
    // the chat (1 and 1) add their own for 186 and 476.
    MsgProtocolCountEntries(kTestGameId, MSG_SIDE_CLIENT, &sendEntries, &handlerEntries);
    EXPECT_EQ(sendEntries, 183u);
    EXPECT_EQ(handlerEntries, 457u);
    EXPECT_EQ(gameSend, 183u);
    EXPECT_EQ(gameRecv, 457u);

    // Every code finds its own layout; the codes the game protocol leaves
    // out find nothing.
    MsgProtocol* game = MsgProtocolAcquire(kTestGameId, MSG_SIDE_CLIENT, nullptr);
    ASSERT_NE(game, nullptr);
    uint32_t sendLength = 0;
    uint32_t handlerLength = 0;
    MsgProtocolGetCounts(game, &sendLength, &handlerLength);
    EXPECT_EQ(sendLength, 193u);
    EXPECT_EQ(handlerLength, 482u);
    for (uint32_t i = 0; i < MsgTablesGroupCount(); ++i) {
        const MsgTableGroup* group = MsgTablesGroupAt(i);
        if (group->protocol != MSG_PROTOCOL_GAME)
            continue;
        for (uint32_t j = 0; j < group->recvCount; ++j) {
            const MsgHandlerEntry* entry = MsgProtocolGetHandler(game, group->recv[j].codes[0]);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->codes, group->recv[j].codes);
        }
        for (uint32_t j = 0; j < group->sendCount; ++j)
            EXPECT_EQ(MsgProtocolGetDef(game, group->send[j].codes[0])->codes, group->send[j].codes);
    }
    for (const uint32_t code : {67u, 73u, 115u, 242u, 243u, 320u})
        EXPECT_EQ(MsgProtocolGetHandler(game, code), nullptr) << code;
    MsgProtocolRelease(game);
}

TEST(MsgTables, RecordSizesOfTheLargestMessages)
{
    // The largest record a character request builds (code 62: a count and
    // 256 bytes) and the largest receive bounds of both protocols.
    const MsgTableGroup* character = MsgTablesFind("character");
    const MsgDef* def = MsgTablesFindDef(character->send, character->sendCount, 62);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(MsgLayoutSendSize(def->codes, def->length), 264u);
    const MsgTableGroup* auth = MsgTablesFind("auth");
    def = MsgTablesFindDef(auth->recv, auth->recvCount, 23);
    EXPECT_EQ(MsgLayoutSize(def->codes, def->length, MSG_FIELD_LIMIT_WIDE), 4u + 4 + 4096);
    def = MsgTablesFindDef(auth->recv, auth->recvCount, 4);
    EXPECT_EQ(MsgLayoutSize(def->codes, def->length, MSG_FIELD_LIMIT_WIDE), 4u + 4 + 4096);
    // A repeat group's bound counts maximum + 1 entries; its send record the
    // maximum.
    const MsgTableGroup* item = MsgTablesFind("item");
    def = MsgTablesFindDef(item->recv, item->recvCount, 343);
    EXPECT_EQ(MsgLayoutSize(def->codes, def->length, MSG_FIELD_LIMIT_WIDE), 4u + 11 * 4 + 128 + 4 + 65 * 4);
    EXPECT_EQ(MsgLayoutSendSize(def->codes, def->length), 4u + 11 * 4 + 128 + 4 + 64 * 4);
}

// ----------------------------------------------------------------------------
// Resumable parsing of codec-encoded messages.

struct Sample {
    uint32_t protocol;
    bool send;
    uint32_t code;
    std::vector<uint8_t> wire;
    std::vector<uint8_t> record;  // the handler's record, or the sender's
    std::vector<uint8_t> mask;    // 1 where the record's byte is defined
};

// What the handler saw.
struct Capture {
    const Sample* expected = nullptr;
    uint32_t calls = 0;
    uint32_t mismatches = 0;
};

uint32_t CompareRecord(const void* record, void* user)
{
    Capture* capture = static_cast<Capture*>(user);
    ++capture->calls;
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    const Sample& sample = *capture->expected;
    for (size_t i = 0; i < sample.record.size(); ++i) {
        if (sample.mask[i] && bytes[i] != sample.record[i])
            ++capture->mismatches;
    }
    return 1;
}

// Messages with random values made by the codec: perLayout of every layout
// of the groups that pass the Python condition `select` (on g, a group, and
// d, 'send' or 'recv'). Counts, lengths and repetitions range over their
// limits, both ends included.
std::vector<Sample> CodecSamples(const std::string& select, uint32_t perLayout)
{
    const std::string script = kCodecImport + "import random\nrng = random.Random(1234)\nN = " +
                               std::to_string(perLayout) + R"(
for g in mc.load().groups:
    for d in ('send', 'recv'):
        if not ()" + select + R"():
            continue
        for lay in getattr(g, d):
            for _ in range(N):
                values = mc.random_values(lay, rng)
                record, mask = mc.record(lay, values, for_send=d == 'send')
                print(g.protocol, d, lay.code, mc.encode(lay, values).hex(), record.hex(), mask.hex())
)";
    std::istringstream lines(KvRunPython(script));
    std::vector<Sample> samples;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        Sample sample;
        std::string direction, wire, record, mask;
        words >> sample.protocol >> direction >> sample.code >> wire >> record >> mask;
        sample.send = direction == "send";
        sample.wire = FromHex(wire);
        sample.record = FromHex(record);
        sample.mask = FromHex(mask);
        samples.push_back(std::move(sample));
    }
    return samples;
}

class MsgTablesParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        registered_.Register(kTestAuthId, MsgTablesFind("auth"), CompareRecord);
        uint32_t size = 0;
        const void* params = MsgGetDhParams(&size);
        connection_ = MsgConnOpen(nullptr, kTestAuthId, nullptr, size, params, 0, nullptr);
        ASSERT_NE(connection_, nullptr);
    }
    void TearDown() override
    {
        if (connection_ != nullptr)
            MsgConnClose(connection_, 0, 0);
    }

    // Hands bytes to the parser as one delivery of deciphered bytes.
    uint32_t Deliver(const uint8_t* bytes, size_t length, Capture* capture)
    {
        connection_->reader.position = bytes;
        connection_->reader.end = bytes + length;
        return MsgReceive(connection_, capture);
    }

    RegisteredGroups registered_;
    CMsgConn* connection_ = nullptr;
};

TEST_F(MsgTablesParse, EveryServerLayoutParsesWhateverTheSplit)
{
    const std::vector<Sample> samples = CodecSamples("g.name == 'auth' and d == 'recv'", 3);
    ASSERT_EQ(samples.size(), 27u * 3);
    for (const Sample& sample : samples) {
        // Every split of the message into two deliveries, the empty ones at
        // either end included; the handler runs once, after the last byte.
        for (size_t split = 0; split <= sample.wire.size(); ++split) {
            std::memset(connection_->record, 0xA5, connection_->recordBytes);
            Capture capture;
            capture.expected = &sample;
            ASSERT_EQ(Deliver(sample.wire.data(), split, &capture), 1u) << sample.code << " split " << split;
            ASSERT_EQ(capture.calls, split == sample.wire.size() ? 1u : 0u) << sample.code << " split " << split;
            ASSERT_EQ(Deliver(sample.wire.data() + split, sample.wire.size() - split, &capture), 1u);
            ASSERT_EQ(capture.calls, 1u) << sample.code << " split " << split;
            ASSERT_EQ(capture.mismatches, 0u) << sample.code << " split " << split;
        }
    }
}

TEST_F(MsgTablesParse, AStreamOfMessagesParsesByteByByte)
{
    // All samples back to back, one byte per delivery: each handler call
    // sees its own message's record.
    const std::vector<Sample> samples = CodecSamples("g.name == 'auth' and d == 'recv'", 2);
    std::vector<uint8_t> stream;
    std::vector<size_t> ends;
    for (const Sample& sample : samples) {
        stream.insert(stream.end(), sample.wire.begin(), sample.wire.end());
        ends.push_back(stream.size());
    }
    Capture capture;
    size_t next = 0;
    capture.expected = &samples[0];
    for (size_t i = 0; i < stream.size(); ++i) {
        ASSERT_EQ(Deliver(&stream[i], 1, &capture), 1u) << i;
        if (i + 1 == ends[next]) {
            ASSERT_EQ(capture.calls, next + 1) << "message " << next;
            if (++next < samples.size())
                capture.expected = &samples[next];
        }
    }
    EXPECT_EQ(capture.calls, samples.size());
    EXPECT_EQ(capture.mismatches, 0u);
}

TEST_F(MsgTablesParse, CodecAndParserRefuseTheSameMessages)
{
    // A string at its maximum length (code 10: String(20) with 20 units) and
    // a count over its maximum (code 23: Count(4096) with 4097): the codec
    // will not encode them and the parser fails on them, before any handler.
    const std::string script = kCodecImport + R"(
t = mc.load().by_name['auth']
codes = {l.code: l for l in t.recv}
for code, values in ((10, [1, 2, 'x' * 20]), (23, [None, bytes(4097)])):
    try:
        mc.encode(codes[code], values)
        print('encoded')
    except ValueError:
        print('refused')
)";
    EXPECT_EQ(KvRunPython(script), "refused\nrefused\n");
    std::vector<uint8_t> longString = {10, 0, 1, 0, 0, 0, 2, 0, 0, 0, 20, 0};
    longString.resize(longString.size() + 40, 'x');
    std::vector<uint8_t> longArray = {23, 0, 0x01, 0x10};
    longArray.resize(longArray.size() + 4097);
    for (const std::vector<uint8_t>* bytes : {&longString, &longArray}) {
        MsgConnClose(connection_, 0, 0);
        uint32_t size = 0;
        const void* params = MsgGetDhParams(&size);
        connection_ = MsgConnOpen(nullptr, kTestAuthId, nullptr, size, params, 0, nullptr);
        ASSERT_NE(connection_, nullptr);
        Capture capture;
        EXPECT_EQ(Deliver(bytes->data(), bytes->size(), &capture), 0u) << (*bytes)[0];
        EXPECT_EQ(capture.calls, 0u);
    }
}

TEST(MsgTablesCodec, EveryLayoutMarshalsAndParsesAsTheCodecSays)
{
    // Send layouts: the record the codec builds is marshalled by MsgSend into
    // exactly the codec's wire bytes. Receive layouts: the codec's wire bytes
    // parse into the codec's handler record. Every layout of every group.
    const std::vector<Sample> samples = CodecSamples("True", 2);
    ASSERT_EQ(samples.size(), 707u * 2);
    RegisteredGroups registered;
    registered.RegisterAll(kTestAuthId, kTestGameId, CompareRecord);
    KeyedConn auth(kTestAuthId);
    KeyedConn game(kTestGameId);
    ASSERT_TRUE(auth.keyed && game.keyed);
    for (const Sample& sample : samples) {
        KeyedConn& connection = sample.protocol == MSG_PROTOCOL_AUTH ? auth : game;
        const char* direction = sample.send ? "send " : "recv ";
        if (sample.send) {
            MsgSend(connection.conn, uint32_t(sample.record.size()), sample.record.data());
            EXPECT_EQ(connection.Pending(), sample.wire) << direction << sample.code;
            MsgFlushPending(connection.conn);
        } else {
            Capture capture;
            capture.expected = &sample;
            ASSERT_EQ(connection.Deliver(sample.wire, &capture), 1u) << direction << sample.code;
            EXPECT_EQ(capture.calls, 1u) << direction << sample.code;
            EXPECT_EQ(capture.mismatches, 0u) << direction << sample.code;
        }
    }
}

}  // namespace
