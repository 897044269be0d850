// The map and mission client: the map state and its messages, the language
// report, travel types and the error redirect, travel and connection flow
// with transfers and the end-of-game order, the reconnect record (checked
// with python's struct and zlib), the clock, objectives and status texts.
#include "Products/Kv/State/MsCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/MsCliKit.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/platform/Tests/OsFsTestSupport.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Time.h"
#include "Host/HostClock.h"
#include "Host/HostPrivateFile.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Text/CharSummary.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A handler record built in layout order.
class CMsg {
public:
    explicit CMsg(uint32_t code) { U(code); }
    CMsg& U(uint32_t v)
    {
        Put(&v, 4);
        return *this;
    }
    CMsg& F(float v)
    {
        Put(&v, 4);
        return *this;
    }
    CMsg& S(const std::u16string& text, uint32_t max)
    {
        std::vector<char16_t> slot(max, 0);
        std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), max - 1), slot.begin());
        Put(slot.data(), 2 * max);
        return *this;
    }
    CMsg& B(const std::vector<uint8_t>& bytes)
    {
        Put(bytes.data(), uint32_t(bytes.size()));
        return *this;
    }
    const void* Get()
    {
        m_words.assign((m_bytes.size() + 3) / 4, 0);
        std::memcpy(m_words.data(), m_bytes.data(), m_bytes.size());
        return m_words.data();
    }

private:
    void Put(const void* p, uint32_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_words;
};

// Posts an event-30 record {kind, 0, size, data} straight to the handler.
void Event(uint32_t kind, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> record(12 + data.size(), 0);
    std::memcpy(record.data(), &kind, 4);
    const uint32_t size = uint32_t(data.size());
    std::memcpy(record.data() + 8, &size, 4);
    std::memcpy(record.data() + 12, data.data(), data.size());
    int32_t consumed = 0;
    EvtEvent event {0, EVT_NETWORK, uint32_t(record.size()), &consumed, nullptr};
    MsCliOnEvent(&event, record.data());
}

void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A travel answer: result, key, map id, value; address block at 56 (port
// bytes 2-3), connection value at 80.
std::vector<uint8_t> TravelAnswer(uint32_t result, uint32_t key, uint32_t mapId, uint16_t port, uint32_t value)
{
    std::vector<uint8_t> b(84, 0);
    Put32(b, 0, result);
    Put32(b, 4, key);
    Put32(b, 8, mapId);
    Put32(b, 12, 5);
    b[56] = 2;
    std::memcpy(b.data() + 58, &port, 2);
    Put32(b, 80, value);
    return b;
}

std::vector<uint8_t> Word(uint32_t v)
{
    std::vector<uint8_t> b(4);
    Put32(b, 0, v);
    return b;
}

std::vector<uint8_t> ConnectAnswer(uint32_t result)
{
    std::vector<uint8_t> b(48, 0);
    Put32(b, 0, result);
    return b;
}

// The first mission whose kind satisfies pred, or 877.
template <typename P>
uint32_t FindMap(P pred)
{
    for (uint32_t m = 0; m < CONST_MISSION_COUNT; ++m)
        if (pred(ConstGetMission(m)->mapType))
            return m;
    return CONST_MISSION_COUNT;
}

std::vector<std::string> Calls(const char* prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : g_msKit.calls)
        if (c.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}

class MsCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_msKit.Reset();
        g_stateKit = StateKit();
        m_config = std::make_unique<CScopedConfigHome>();
        m_root = m_config->Root();
        m_context = std::make_unique<CStateContext>();
    }
    void TearDown() override
    {
        m_context.reset();
        m_config.reset();
    }

    MsCliContext* Ctx() { return MsCliCtx(); }

    void Map395(uint32_t player, uint32_t mapId, uint32_t instanceType, uint32_t observing)
    {
        CMsg m(395);
        m.U(player).U(mapId).U(instanceType).U(3).U(4).U(observing);
        MsCliMsg395(m.Get(), nullptr);
    }

    // Travel to mapId and connect: in game afterwards.
    void EnterGame(uint32_t mapId)
    {
        MsCliRequestPlay(1);
        Event(29, TravelAnswer(0, 77, mapId, 9000, 55));
        Event(30, ConnectAnswer(0));
    }

    std::string RecordPath()
    {
        char path[4200];
        EXPECT_TRUE(HostPrivateFilePath("reconnect.dat", path, sizeof path));
        return path;
    }

    // Runs python3 with the script; its standard output.
    std::string Python(const std::string& script)
    {
        const std::string file = (m_root / "check.py").string();
        std::ofstream(file) << script;
        FILE* pipe = popen(("/usr/bin/python3 " + file).c_str(), "r");
        std::string out;
        char buffer[256];
        while (pipe && fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << out;
        return out;
    }

    std::unique_ptr<CScopedConfigHome> m_config;
    std::filesystem::path m_root;
    std::unique_ptr<CStateContext> m_context;
};

TEST_F(MsCliTest, DefaultsAndMapInformation)
{
    EXPECT_EQ(MsCliGetMapId(), 877u);
    EXPECT_EQ(MsCliGetPrevMapId(), 877u);
    EXPECT_EQ(Ctx()->instanceType, 2u);
    EXPECT_EQ(MsCliGetDistrictRegion(), -1);
    EXPECT_EQ(MsCliGetDistrictLanguage(), 18u);

    // A player map sets both; an observed one keeps the previous map.
    Map395(4, 10, 1, 0);
    EXPECT_EQ(MsCliGetMapId(), 10u);
    EXPECT_EQ(MsCliGetPrevMapId(), 10u);
    EXPECT_EQ(Ctx()->prevInstanceType, 1u);
    EXPECT_EQ(MsCliGetOwnPlayerNumber(), 4u);
    EXPECT_TRUE(Ctx()->gameFlags & MSCLI_GF_MAP_INFO);
    Map395(5, 20, 0, 1);
    EXPECT_EQ(MsCliGetMapId(), 20u);
    EXPECT_EQ(MsCliGetPrevMapId(), 10u);
    EXPECT_EQ(Ctx()->prevInstanceType, 1u);
    EXPECT_TRUE(MsCliIsObserving());

    // 405 stores the same, takes the name, and does not set game flag 7.
    Ctx()->gameFlags = 0;
    CMsg m(405);
    m.U(6).U(30).U(0).U(2).U(1).U(0).U(158346).F(1.5f).F(2.5f).U(3).U(255).U(9).S(u"Ann", 20);
    CMsCliRecorder recorder;
    MsCliMsg405(m.Get(), nullptr);
    EXPECT_EQ(MsCliGetMapId(), 30u);
    EXPECT_EQ(MsCliGetPrevMapId(), 30u);
    EXPECT_EQ(std::u16string(MsCliGetCharName()), u"Ann");
    EXPECT_FALSE(Ctx()->gameFlags & MSCLI_GF_MAP_INFO);
    ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_MAP_POSITION}));
    const auto& words = recorder.messages[0].words;
    EXPECT_EQ(words[0], 30u);
    EXPECT_EQ(words[2], 9u);
    EXPECT_EQ(words[3], 0u);
    EXPECT_NEAR(std::bit_cast<float>(words[4]), 2 * M_PI, 1e-4);  // heading 255: one full turn
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(158346, name);
    EXPECT_EQ(recorder.messages[0].text, std::u16string(name));
    EXPECT_TRUE(Calls("MsMsgSend137").empty());

    // 391 with its flag sends 137 with 16 bytes.
    CMsg p(391);
    p.U(0).F(0).F(0).U(0).U(0).U(1);
    MsCliMsg391(p.Get(), nullptr);
    ASSERT_EQ(g_msKit.sent137.size(), 1u);
    EXPECT_EQ(g_msKit.sent137[0], std::vector<uint8_t>(16, 0));
}

// The own player number is looked up in the player table and the map file
// named by its id: a number past the table's cap or an id no file can have
// refuses the message (reported; nothing stored, nothing raised).
TEST_F(MsCliTest, MapMessagesOfImpossiblePlayersOrFilesAreRefused)
{
    Map395(4, 10, 1, 0);
    CMsCliRecorder recorder;
    struct Case {
        const char* what;
        uint32_t code;
        uint32_t player, fileId;
    };
    const Case cases[] = {{"395, player 65536", 395, STATE_CAP_PLAYER, 0},
                          {"395, player 2^32-1", 395, 0xFFFFFFFFu, 0},
                          {"405, player 2^28", 405, 0x10000000u, 7},
                          {"405, file 2^32-1", 405, 6, 0xFFFFFFFFu},
                          {"391, file 65280^2 + 1", 391, 0, 4261478401u}};
    for (const Case& c : cases) {
        const uint32_t before = StateProtocolErrorCount(c.code);
        CMsg m(c.code);
        if (c.code == 395) {
            m.U(c.player).U(30).U(0).U(3).U(4).U(0);
            MsCliMsg395(m.Get(), nullptr);
        } else if (c.code == 405) {
            m.U(c.player).U(30).U(0).U(2).U(1).U(0).U(c.fileId).F(1.5f).F(2.5f).U(3).U(255).U(9).S(u"Ann", 20);
            MsCliMsg405(m.Get(), nullptr);
        } else {
            m.U(c.fileId).F(0).F(0).U(0).U(0).U(0);
            MsCliMsg391(m.Get(), nullptr);
        }
        EXPECT_EQ(StateProtocolErrorCount(c.code), before + 1) << c.what;
        EXPECT_EQ(MsCliGetOwnPlayerNumber(), 4u) << c.what;
        EXPECT_EQ(MsCliGetMapId(), 10u) << c.what;
    }
    EXPECT_TRUE(recorder.Ids().empty());
    // The largest nameable file id is taken.
    CMsg p(391);
    p.U(4261478400u).F(0).F(0).U(0).U(0).U(0);
    MsCliMsg391(p.Get(), nullptr);
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_MAP_POSITION}));
}

TEST_F(MsCliTest, LanguageReport)
{
    struct Case {
        uint32_t in;
        uint32_t text;
        uint32_t voice;
    };
    const Case cases[] = {{7, 0, 7}, {6, 6, 0}, {11, 0, 0}, {0xFFFFFFFFu, 0, 0}, {5, 5, 5}, {10, 10, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MsCliReportTextLanguage(c.in), c.text) << c.in;
        EXPECT_EQ(MsCliReportVoiceLanguage(c.in), c.voice) << c.in;
    }

    // Once per triggering message, with flags 6 and 7 both set.
    Map395(1, 10, 0, 0);
    EXPECT_TRUE(Calls("MsMsgSend13").empty());
    Ctx()->gameFlags |= MSCLI_GF_CONN_ANSWERED;
    Map395(1, 10, 0, 0);
    Map395(1, 10, 0, 0);
    EXPECT_EQ(Calls("MsMsgSend138").size(), 2u);
    // With game flag 0, request 130 instead.
    CMsg m(379);
    MsCliMsg379(m.Get(), nullptr);
    EXPECT_EQ(Calls("MsMsgSend130").size(), 1u);
    EXPECT_EQ(Calls("MsMsgSend138").size(), 2u);

    // Language requests: only in game; the cache is invalidated for 0-10.
    MsCliSetLanguage(11);
    EXPECT_FALSE(Ctx()->man.cache.loaded);
    MsCliSetLanguage(5);
    EXPECT_TRUE(Calls("MsMsgSend141").empty());
    EXPECT_TRUE(Ctx()->man.cache.loaded);
    EXPECT_NE(Ctx()->man.cache.time, 0u);
    Ctx()->mapFlags |= MSCLI_MF_IN_GAME;
    MsCliSetVoiceLanguage(3);
    EXPECT_EQ(Calls("MsMsgSend142"), std::vector<std::string>({"MsMsgSend142(3)"}));
}

TEST_F(MsCliTest, TravelTypesAndTheErrorRedirect)
{
    const uint32_t kind13 = FindMap([](uint32_t k) { return k == 13; });
    ASSERT_LT(kind13, CONST_MISSION_COUNT);
    EXPECT_EQ(MsCliGetTravelType(kind13, 0), 0u);
    const uint32_t kind8 = FindMap([](uint32_t k) { return k == 8; });
    const uint32_t kind20 = FindMap([](uint32_t k) { return k == 20; });
    ASSERT_LT(kind8, CONST_MISSION_COUNT);
    ASSERT_LT(kind20, CONST_MISSION_COUNT);
    EXPECT_EQ(MsCliGetTravelType(kind8, 0), 3u);
    EXPECT_EQ(MsCliGetTravelType(kind8, 1), 4u);
    EXPECT_EQ(MsCliGetTravelType(kind20, 0), 17u);
    EXPECT_EQ(MsCliGetTravelType(kind20, 1), 16u);
    EXPECT_EQ(MsCliGetTravelType(877, 0), 17u);

    // A map with no row for its flag: logged, nothing queued.
    const uint32_t none = FindMap([](uint32_t k) {
        const uint32_t flag = (k == 2 || k == 14 || k == 18) ? 1 : 0;
        return flag == 0 && (k == 3 || k == 16 || k == 17 || k == 20 || k == 21);
    });
    ASSERT_LT(none, CONST_MISSION_COUNT);
    OsLogCapture log;
    CMsg m(387);
    m.U(none);
    MsCliMsg387(m.Get(), nullptr);
    EXPECT_TRUE(g_msKit.calls.empty());
    const std::string expected = "OnErrorRedirect: ms" + std::to_string(none) + " mp0";
    bool found = false;
    for (const std::u16string& line : log.Lines())
        found = found || std::string(line.begin(), line.end()).find(expected) != std::string::npos;
    EXPECT_TRUE(found);

    // A map with a row redirects with its travel type.
    CMsg r(387);
    r.U(kind8);
    MsCliMsg387(r.Get(), nullptr);
    EXPECT_EQ(g_msKit.calls, std::vector<std::string>({"GcTravel(3," + std::to_string(kind8) + ",0,-3,0,0,-1)"}));
}

TEST_F(MsCliTest, TravelFlowTransfersAndTheEndOfTheGame)
{
    CMsCliRecorder recorder;
    // Result 20 after a kind-2 request redirects with travel type 1 to map 0.
    const std::vector<uint8_t> key(16, 3);
    MsCliRequestTravel(2, key.data());
    EXPECT_TRUE(MsCliIsTravelPending());
    Event(29, TravelAnswer(20, 0, 0, 0, 0));
    EXPECT_EQ(g_msKit.calls, std::vector<std::string>({"GcTravel(2,0,0,-3,0,3,-1)", "GcTravel(1,0,0,-3,0,0,-1)"}));

    // After kind 1 without a map it is an error for the interface.
    g_msKit.calls.clear();
    MsCliRequestPlay(1);
    Event(29, TravelAnswer(20, 0, 0, 0, 0));
    EXPECT_EQ(g_msKit.calls, std::vector<std::string>({"GcTravelHome()"}));
    ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_TRAVEL_RESULT}));
    EXPECT_EQ(recorder.messages[0].words[0], 20u);
    EXPECT_FALSE(MsCliIsTravelPending());

    // A successful answer connects; a 406 during the request waits for the
    // answer and connects with the guild value read again.
    g_msKit.calls.clear();
    recorder.messages.clear();
    g_msKit.highMark = 11;
    MsCliRequestPlay(1);
    Event(29, TravelAnswer(0, 77, 12, 9000, 55));
    CMsg t(406);
    std::vector<uint8_t> address(24, 0);
    address[0] = 2;
    address[2] = 0x24;
    t.B(address).U(88).U(0xFD).U(13).U(1).U(66);
    MsCliMsg406(t.Get(), nullptr);
    EXPECT_EQ(Calls("GcEnterGame").size(), 1u);
    g_msKit.highMark = 12;
    Event(30, ConnectAnswer(0));
    EXPECT_EQ(Calls("GcEnterGame"),
              std::vector<std::string>({"GcEnterGame(77,12,9000,55,11,1)", "GcEnterGame(88,13,36,66,12,0)"}));
    EXPECT_EQ(Calls("GcSetTerritory"), std::vector<std::string>({"GcSetTerritory(-3)"}));
    EXPECT_TRUE(MsCliIsInGame());

    // A second successful answer while still in game ends the old game first.
    g_msKit.calls.clear();
    Event(30, ConnectAnswer(0));
    EXPECT_EQ(Calls("AcctCliResetGame").size(), 1u);
    EXPECT_TRUE(MsCliIsInGame());

    // Close 31 runs the resets in order and leaves the game; the manifest
    // work ends first, while its download mode still shows a running one.
    ChCliGetContext()->ownPlayer = 3;
    Ctx()->man.mode = 3;
    g_itKit.calls.clear();
    g_msKit.calls.clear();
    recorder.messages.clear();
    Event(31, Word(31));
    EXPECT_EQ(g_itKit.calls, std::vector<std::string>({"DnRemoveCallback()", "DnCancelAll()"}));
    EXPECT_EQ(Ctx()->man.mode, 4u);
    EXPECT_EQ(g_msKit.calls,
              std::vector<std::string>({"AcctCliResetGame()", "CiCliStopGame()",
                                        "CommCliResetGame()", "PyCliReset(1)", "ItCliReset(0)", "GuCliResetGame()",
                                        "TrdCliReset()"}));
    EXPECT_FALSE(MsCliIsInGame());
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages[0].id, UI_MSG_GAME_CLOSED);
    EXPECT_EQ(recorder.messages[0].words[0], 31u);
    // A close outside a game resets nothing.
    g_msKit.calls.clear();
    Event(31, Word(1));
    EXPECT_TRUE(g_msKit.calls.empty());

    // Short event records are refused before any offset is read.
    std::vector<uint8_t> shortRecord(83, 0);
    Event(29, shortRecord);
    EXPECT_TRUE(g_msKit.calls.empty());
}

TEST_F(MsCliTest, GivingUpAndLeaving)
{
    MsCliRequestPlay(0);
    Event(29, TravelAnswer(0, 1, 12, 1, 1));
    MsCliRequestPlay(0);
    g_msKit.calls.clear();
    MsCliGiveUpRequests();
    MsCliGiveUpRequests();
    EXPECT_EQ(g_msKit.calls, std::vector<std::string>({"GcCancelRequestType(15)", "GcCancelRequestType(16)"}));
    g_msKit.calls.clear();
    MsCliLeaveGame();
    EXPECT_EQ(g_msKit.calls, std::vector<std::string>({"GcGameLeave()"}));
}

// The character-model screens' record goes through the summary codec
// unchanged: a record packed here reads back whole, and a damaged one is
// refused with the codec's status.
TEST_F(MsCliTest, CharacterRecordForwardsToTheSummaryCodec)
{
    CharSummaryFields f {};
    f.valueA = 549;
    f.valueB = 7;
    f.valueC = 0x00701234;
    f.fieldE = 2;
    f.fieldF = 20;
    f.count = 2;
    f.entryA[1] = 1001;
    f.entryC[1] = 9;
    TArray<uint8_t> packed;
    MsCliPackCharRecord(&f, &packed);
    ASSERT_EQ(packed.Count(), 37u + 2u * 5u);
    CharSummaryFields back;
    uint32_t error = 99;
    ASSERT_EQ(MsCliUnpackCharRecord(packed.Count(), packed.Data(), &back, &error), 1u);
    EXPECT_EQ(error, uint32_t(CHAR_SUMMARY_OK));
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
    EXPECT_EQ(MsCliUnpackCharRecord(packed.Count() - 1, packed.Data(), &back, &error), 0u);
    EXPECT_EQ(error, uint32_t(CHAR_SUMMARY_DAMAGED));
}

TEST_F(MsCliTest, ReconnectRecord)
{
    // On an event context (the reconnect timer is one of its timers).
    gcnet::ManualContext events;
    PropSetContext(EvtContextProp(events.Get()));
    const uint32_t kind2 = FindMap([](uint32_t k) { return k == 2; });
    ASSERT_LT(kind2, CONST_MISSION_COUNT);
    const std::vector<uint8_t> key(16, 0xAB);
    MsCliSetCharacterRecord(key.data());
    EnterGame(kind2);

    // Written as the game's map starts.
    CMsg start(384);
    MsCliMsg384(start.Get(), nullptr);
    const std::string path = RecordPath();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string check = Python(
        "import struct, zlib\n"
        "b = open('" + path + "', 'rb').read()\n"
        "assert len(b) == 73, len(b)\n"
        "v, build, key, mp, flag = struct.unpack_from('<BIIII', b, 0)\n"
        "value, play = struct.unpack_from('<II', b, 41)\n"
        "crc, = struct.unpack_from('<I', b, 69)\n"
        "assert crc == zlib.crc32(b[:69]), 'crc'\n"
        "print(v, build, key, mp, flag, value, play, b[49:65].hex(), struct.unpack_from('<H', b, 19)[0])\n");
    std::string hex;
    for (int i = 0; i < 16; ++i)
        hex += "ab";
    EXPECT_EQ(check, "1 " + std::to_string(PathGetBuildNumber()) + " 77 " + std::to_string(kind2) + " 1 55 1 " + hex +
                         " 9000\n");
    EXPECT_TRUE(MsCliIsReconnectFor(key.data()));

    // Damaged or foreign records are rejected; python writes each variant.
    const std::string original = (m_root / "original.dat").string();
    std::filesystem::copy_file(path, original);
    auto variant = [&](const std::string& change) {
        Python("import struct, zlib\n"
               "b = bytearray(open('" + original + "', 'rb').read())\n" + change +
               "open('" + path + "', 'wb').write(bytes(b))\n");
    };
    auto fix = std::string("b[69:73] = struct.pack('<I', zlib.crc32(bytes(b[:69])))\n");
    const std::string rejected[] = {
        "b = b[:72]\n",
        "b = b + b'\\0'\n",
        "b[0] = 2\n" + fix,
        "b[1:5] = struct.pack('<I', " + std::to_string(PathGetBuildNumber() + 1) + ")\n" + fix,
        "b[30] ^= 1\n",
    };
    for (const std::string& change : rejected) {
        variant(change);
        EXPECT_FALSE(MsCliIsReconnectFor(key.data())) << change;
    }

    // Minutes m..m+10 are accepted; m+11 and a clock behind m are not. The
    // check is repeated when the minute turned while it ran.
    struct Case {
        int32_t age;
        bool ok;
    };
    for (const Case c : {Case {0, true}, Case {10, true}, Case {11, false}, Case {-1, false}}) {
        for (;;) {
            const uint32_t now = TimeGetMinutes();
            variant("b[65:69] = struct.pack('<I', " + std::to_string(int64_t(now) - c.age) + ")\n" + fix);
            const bool ok = MsCliIsReconnectFor(key.data());
            if (TimeGetMinutes() != now)
                continue;
            EXPECT_EQ(ok, c.ok) << c.age;
            break;
        }
    }
}

TEST_F(MsCliTest, ReconnectRecordKeptOnlyWhileTheTimerRuns)
{
    const uint32_t kind2 = FindMap([](uint32_t k) { return k == 2; });
    const uint32_t kind0 = FindMap([](uint32_t k) { return k == 0; });
    gcnet::ManualContext events;
    PropSetContext(EvtContextProp(events.Get()));
    auto inside = [](auto f) { f(); };
    const std::vector<uint8_t> key(16, 1);
    MsCliSetCharacterRecord(key.data());
    // Reason 7 without message 384: deleted.
    EnterGame(kind2);
    HostPrivateFileWrite("reconnect.dat", "x", 1);
    inside([] { Event(31, Word(7)); });
    EXPECT_FALSE(std::filesystem::exists(RecordPath()));
    // After 384, reason 7 keeps it; another reason deletes it.
    EnterGame(kind2);
    inside([] {
        CMsg m(384);
        MsCliMsg384(m.Get(), nullptr);
        Event(31, Word(7));
    });
    EXPECT_TRUE(MsCliIsReconnectFor(key.data()));
    EnterGame(kind2);
    inside([] {
        CMsg m(384);
        MsCliMsg384(m.Get(), nullptr);
        Event(31, Word(2));
    });
    EXPECT_FALSE(std::filesystem::exists(RecordPath()));
    // Maps of kinds 14 and 18 are written as kind 2 is; a map of another
    // kind deletes the record at each write.
    struct KindCase {
        uint32_t map;
        bool written;
    };
    for (const KindCase c : {KindCase {kind0, false}, KindCase {FindMap([](uint32_t k) { return k == 3; }), false},
                             KindCase {FindMap([](uint32_t k) { return k == 14; }), true},
                             KindCase {FindMap([](uint32_t k) { return k == 18; }), true},
                             KindCase {FindMap([](uint32_t k) { return k == 13; }), false}}) {
        ASSERT_LT(c.map, CONST_MISSION_COUNT);
        const uint32_t kind = ConstGetMission(c.map)->mapType;
        HostPrivateFileWrite("reconnect.dat", "x", 1);
        EnterGame(c.map);
        inside([] {
            CMsg m(384);
            MsCliMsg384(m.Get(), nullptr);
        });
        EXPECT_EQ(MsCliIsReconnectFor(key.data()), c.written) << "kind " << kind;
        EXPECT_EQ(std::filesystem::exists(RecordPath()), c.written) << "kind " << kind;
        inside([] { Event(31, Word(2)); });
        EXPECT_FALSE(std::filesystem::exists(RecordPath())) << "kind " << kind;
    }

    // A valid record reconnects with its values (transfer flag 0).
    EnterGame(kind2);
    inside([] {
        CMsg m(384);
        MsCliMsg384(m.Get(), nullptr);
        Event(31, Word(7));
    });
    g_msKit.calls.clear();
    CMsCliRecorder recorder;
    EXPECT_EQ(MsCliReconnect(), 1u);
    EXPECT_EQ(g_msKit.calls, std::vector<std::string>({"GuCliBeginGame()", "GcEnterGame(77," + std::to_string(kind2) +
                                                                              ",9000,55,0,1)"}));
    ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_GAME_CONNECTING}));
    EXPECT_EQ(recorder.messages[0].words[2], 0u);
    MsCliDeleteReconnectRecord();
    EXPECT_EQ(MsCliReconnect(), 0u);
}

TEST_F(MsCliTest, ReconnectTimerRewritesTheRecordUntilTheClose)
{
    // On an event context: 384 sets the timer there.
    gcnet::ManualContext events;
    PropSetContext(EvtContextProp(events.Get()));
    const uint32_t kind2 = FindMap([](uint32_t k) { return k == 2; });
    EnterGame(kind2);
    CMsg m(384);
    MsCliMsg384(m.Get(), nullptr);
    const std::string path = RecordPath();
    ASSERT_TRUE(std::filesystem::exists(path));
    // Each run of the timer writes the record again.
    for (int round = 0; round < 2; ++round) {
        std::filesystem::remove(path);
        MsCliOnReconnectTimer(nullptr, nullptr);
        EXPECT_TRUE(std::filesystem::exists(path)) << round;
    }
    // A close for another reason deletes it; the timer then writes nothing.
    Event(31, Word(2));
    EXPECT_FALSE(std::filesystem::exists(path));
    MsCliOnReconnectTimer(nullptr, nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    PropSetContext(m_context->Get());
}

// The timer on the clock: the main context runs it on its event time, which
// the frame ticks advance from the time sync. Under the manual Host clock
// (installed before the context, so its creation and time sync read it) the
// record is written again exactly 60 s after message 384 and every 60 s
// after that, and never once the connection closed.
TEST_F(MsCliTest, ReconnectTimerRunsEverySixtySecondsOnTheClock)
{
    const uint32_t kind2 = FindMap([](uint32_t k) { return k == 2; });
    HostClockUseManual(5000000);
    {
        gcnet::ManualContext events;
        const auto enter = [&] { PropSetContext(EvtContextProp(events.Get())); };
        const auto after = [&](uint64_t ms) {
            HostClockAdvance(ms);
            events.Step();
            enter();
        };
        events.Step();   // the time sync: the event time is the clock's from here on
        enter();
        EnterGame(kind2);
        CMsg m(384);
        MsCliMsg384(m.Get(), nullptr);
        const std::string path = RecordPath();
        ASSERT_TRUE(std::filesystem::exists(path));
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            std::filesystem::remove(path);
            after(59999);
            EXPECT_FALSE(std::filesystem::exists(path));
            after(1);
            EXPECT_TRUE(std::filesystem::exists(path));
        }
        // Closed for reason 7 while it runs: the record stays, the timer stops.
        Event(31, Word(7));
        std::filesystem::remove(path);
        after(60000);
        after(60000);
        EXPECT_FALSE(std::filesystem::exists(path));
        PropSetContext(m_context->Get());
    }
    HostClockUseSystem();
}

TEST_F(MsCliTest, ClockAndObjectives)
{
    CMsCliRecorder recorder;
    uint32_t value = 1;
    EXPECT_EQ(MsCliGetClockValue(&value), 0u);
    EXPECT_EQ(value, 0u);
    // A count-down whose limit has passed reads 0.
    CMsg start(374);
    start.S(u"Clock", 122).U(1).U(5000).U(3000);
    MsCliMsg374(start.Get(), nullptr);
    EXPECT_EQ(MsCliGetClockValue(&value), 1u);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_CLOCK}));
    EXPECT_EQ(recorder.messages[0].text, u"Clock");
    EXPECT_EQ(recorder.messages[0].words, std::vector<uint32_t>({1, 0}));

    // Running: a larger elapsed value changes nothing.
    recorder.messages.clear();
    const uint32_t before = Ctx()->clock->time;
    CMsg larger(373);
    larger.U(1000000);
    MsCliMsg373(larger.Get(), nullptr);
    EXPECT_EQ(Ctx()->clock->time, before);
    EXPECT_TRUE(recorder.messages.empty());
    // 375 stops silently; the same value then broadcasts nothing, another does.
    CMsg stop(375);
    stop.U(700);
    MsCliMsg375(stop.Get(), nullptr);
    EXPECT_TRUE(recorder.messages.empty());
    CMsg same(373);
    same.U(700);
    MsCliMsg373(same.Get(), nullptr);
    EXPECT_TRUE(recorder.messages.empty());
    CMsg other(373);
    other.U(800);
    MsCliMsg373(other.Get(), nullptr);
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_CLOCK}));
    EXPECT_EQ(MsCliGetClockValue(&value), 1u);
    EXPECT_EQ(value, 2200u);
    CMsg remove(372);
    MsCliMsg372(remove.Get(), nullptr);
    MsCliMsg372(remove.Get(), nullptr);
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_CLOCK, UI_MSG_CLOCK_GONE}));

    // Objectives: NaN becomes 0, a push past 1.0 stays at 1.0.
    recorder.messages.clear();
    CMsg add(401);
    add.U(3).S(u"A", 122).S(u"", 122).U(0xFF).U(std::bit_cast<uint32_t>(0.5f)).U(0x7FC00000u).U(1).U(2);
    MsCliMsg401(add.Get(), nullptr);
    MsCliObjectiveInfo info {};
    ASSERT_EQ(MsCliGetObjective(3, &info), 1u);
    EXPECT_EQ(info.fraction, 0.0f);
    EXPECT_EQ(info.value, -1);
    EXPECT_EQ(info.text2, nullptr);
    MsCliAdvanceObjectives(1.5f);
    ASSERT_EQ(MsCliGetObjective(3, &info), 1u);
    EXPECT_EQ(info.fraction, 0.75f);
    MsCliAdvanceObjectives(10.0f);
    MsCliGetObjective(3, &info);
    EXPECT_EQ(info.fraction, 1.0f);
    EXPECT_EQ(MsCliGetObjective(4, &info), 0u);
    EXPECT_EQ(info.slot, 0u);

    // Protocol errors: slot above 31, a taken slot, empty slots for 402-404.
    const uint32_t e401 = StateProtocolErrorCount(401);
    const uint32_t e402 = StateProtocolErrorCount(402);
    const uint32_t e403 = StateProtocolErrorCount(403);
    const uint32_t e404 = StateProtocolErrorCount(404);
    MsCliMsg401(add.Get(), nullptr);
    CMsg high(401);
    high.U(32).S(u"", 122).S(u"", 122).U(0).U(0).U(0).U(0).U(0);
    MsCliMsg401(high.Get(), nullptr);
    CMsg rm(402);
    rm.U(5);
    MsCliMsg402(rm.Get(), nullptr);
    CMsg up(403);
    up.U(5).U(0).U(0).U(0).U(0).U(0);
    MsCliMsg403(up.Get(), nullptr);
    CMsg tx(404);
    tx.U(5).S(u"", 122).S(u"", 122);
    MsCliMsg404(tx.Get(), nullptr);
    EXPECT_EQ(StateProtocolErrorCount(401), e401 + 2);
    EXPECT_EQ(StateProtocolErrorCount(402), e402 + 1);
    EXPECT_EQ(StateProtocolErrorCount(403), e403 + 1);
    EXPECT_EQ(StateProtocolErrorCount(404), e404 + 1);
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_OBJECTIVE_ADDED}));
    CMsg rm3(402);
    rm3.U(3);
    MsCliMsg402(rm3.Get(), nullptr);
    EXPECT_EQ(MsCliGetObjective(3, &info), 0u);
    EXPECT_EQ(recorder.messages.back().id, UI_MSG_OBJECTIVE_REMOVING);
}

// The encoded text of id, with the name of colour index as parameter 10 when named.
std::vector<uint16_t> Expected(uint32_t id, bool named, uint32_t colourIndex)
{
    EncodedText text;
    if (named)
        text = TextEncodeIdArgs(id, 10, TextEncodeId(colourIndex != 0 ? ConstGetColorText(colourIndex) : 3), 0);
    else
        text = TextEncodeId(id);
    return std::vector<uint16_t>(text, text + TextLength(text));
}

TEST_F(MsCliTest, StatusTexts)
{
    // Team 1 (key 100, colour 2) is ours; team 2 (key 200) is not.
    g_msKit.ownParty = 1;
    CMsg t1(414);
    t1.U(1).U(100).U(0).U(2).U(0).S(u"One", 20);
    MsCliMsg414(t1.Get(), nullptr);
    CMsg t2(414);
    t2.U(2).U(200).U(0).U(0).U(0).S(u"Two", 20);
    MsCliMsg414(t2.Get(), nullptr);
    const uint32_t taken = StateProtocolErrorCount(414);
    MsCliMsg414(t2.Get(), nullptr);
    EXPECT_EQ(StateProtocolErrorCount(414), taken + 1);

    constexpr uint32_t G = 0xFF00FF00u, R = 0xFFFF0000u, W = 0xFFFFFFFFu;
    uint32_t B = 0;
    ConstGetColorB(2, &B);
    constexpr int32_t N = 0x40000000, skip = -1;
    // {observing (team 1: colour 2), ours, not ours} as {id | N, colour}.
    struct Cell {
        int32_t id;
        uint32_t colour;
    };
    struct Row {
        Cell observing, ours, notOurs;
    };
    const Row rows[18] = {
        {{skip, 0}, {2628, R}, {skip, 0}},
        {{skip, 0}, {2629, R}, {skip, 0}},
        {{2632 | N, B}, {2630, G}, {2631, R}},
        {{54520 | N, B}, {37712, G}, {54519, R}},
        {{2636, B}, {2636, G}, {2638 | N, R}},
        {{2635 | N, B}, {2633, G}, {2634, R}},
        {{2640 | N, R}, {2639, R}, {skip, 0}},
        {{2641, W}, {2641, W}, {2641, W}},
        {{2642, W}, {2642, W}, {2642, W}},
        {{2645 | N, B}, {2643, G}, {2644, R}},
        {{28139, B}, {28139, G}, {28139, R}},
        {{54747 | N, R}, {54746, R}, {54745, G}},
        {{58608, R}, {58608, R}, {58608, G}},
        {{skip, 0}, {skip, 0}, {skip, 0}},
        {{2646, W}, {2646, W}, {2646, W}},
        {{2647, W}, {2647, W}, {2647, W}},
        {{2649 | N, B}, {2648, G}, {skip, 0}},
        {{2651 | N, B}, {2650, G}, {skip, 0}},
    };
    // Observing uses team 1, whose key is also the own team's: "ours" still
    // decides status 4 and the red-when-ours colours there.
    for (uint32_t s = 0; s < 20; ++s) {
        for (int column = 0; column < 3; ++column) {
            const bool observing = column == 0;
            Ctx()->mapFlags = observing ? uint32_t(MSCLI_MF_OBSERVING) : 0u;
            CMsCliRecorder recorder;
            CMsg m(386);
            m.U(s).U(column == 2 ? 200 : 100);
            MsCliMsg386(m.Get(), nullptr);
            const Cell cell = s < 18 ? (column == 0 ? rows[s].observing : column == 1 ? rows[s].ours : rows[s].notOurs)
                                     : Cell {skip, 0};
            if (cell.id == skip) {
                EXPECT_TRUE(recorder.messages.empty()) << s << " " << column;
                continue;
            }
            ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_CENTRE_TEXT})) << s << " " << column;
            const auto& msg = recorder.messages[0];
            const uint32_t index = column == 2 ? 0 : 2;
            EXPECT_EQ(msg.encoded, Expected(uint32_t(cell.id & ~N), (cell.id & N) != 0, index)) << s << " " << column;
            EXPECT_EQ(msg.words[2], cell.colour) << s << " " << column;
            EXPECT_EQ(msg.words[0], s == 14 ? 1u : 0u) << s << " " << column;
        }
    }

    // An unknown key shows nothing; 16 on a map of kind 3 shows 2648 alone.
    Ctx()->mapFlags = 0;
    CMsCliRecorder recorder;
    CMsg unknown(386);
    unknown.U(2).U(999);
    MsCliMsg386(unknown.Get(), nullptr);
    EXPECT_TRUE(recorder.messages.empty());
    Ctx()->mapId = FindMap([](uint32_t k) { return k == 3; });
    CMsg s16(386);
    s16.U(16).U(100);
    MsCliMsg386(s16.Get(), nullptr);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].encoded, Expected(2648, false, 0));
    EXPECT_EQ(recorder.messages[0].words[0], 0u);
    // On a map of kind 2 the mission value follows as the second text.
    Ctx()->mapId = FindMap([](uint32_t k) { return k == 2; });
    Ctx()->missionValue = 42;
    MsCliMsg386(s16.Get(), nullptr);
    ASSERT_EQ(recorder.messages.size(), 2u);
    const EncodedText second = TextEncodeIdArgs(2652, 1, 42u, 0);
    EXPECT_EQ(recorder.messages[1].encoded2, std::vector<uint16_t>(second, second + TextLength(second)));
}

TEST_F(MsCliTest, MissionTeamQueries)
{
    Ctx()->instanceType = 1;
    // Team 1: a player record (flag 1); team 2: a guild record (flags 2, 4);
    // team 3: neither.
    CMsg t1(414);
    t1.U(1).U(100).U(1).U(3).U(2).S(u"One", 20);
    MsCliMsg414(t1.Get(), nullptr);
    CMsg t2(414);
    t2.U(2).U(200).U(6).U(4).U(5).S(u"Two", 20);
    MsCliMsg414(t2.Get(), nullptr);
    CMsg t3(414);
    t3.U(3).U(100).U(0).U(0).U(1).S(u"Three", 20);
    MsCliMsg414(t3.Get(), nullptr);
    CMsg p1(413);
    p1.U(1).U(11).U(12).S(u"Ann", 20);
    MsCliMsg413(p1.Get(), nullptr);
    CMsg g2(415);
    g2.U(2).U(1).U(2).U(3).U(4).U(5).U(6).U(7).U(21).U(22).S(u"Guild", 32).S(u"TAG", 6);
    MsCliMsg415(g2.Get(), nullptr);
    // 413 and 415 for a team without the record's flag are protocol errors.
    const uint32_t e413 = StateProtocolErrorCount(413);
    const uint32_t e415 = StateProtocolErrorCount(415);
    CMsg bad413(413);
    bad413.U(3).U(1).U(1).S(u"X", 20);
    MsCliMsg413(bad413.Get(), nullptr);
    CMsg bad415(415);
    bad415.U(9).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).S(u"", 32).S(u"", 6);
    MsCliMsg415(bad415.Get(), nullptr);
    EXPECT_EQ(StateProtocolErrorCount(413), e413 + 1);
    EXPECT_EQ(StateProtocolErrorCount(415), e415 + 1);

    auto words = [](EncodedText t) { return std::vector<uint16_t>(t, t + TextLength(t)); };
    EXPECT_EQ(words(MsCliGetInstanceEntryName(1)), words(TextEncodeIdArgs(8, 7, u"Ann", 0)));
    EXPECT_EQ(words(MsCliGetInstanceEntryName(2)), words(TextEncodeIdArgs(2654, 7, u"Guild", 8, u"TAG", 0)));
    EXPECT_EQ(words(MsCliGetInstanceEntryName(3)), words(TextEncodeIdArgs(2656, 7, u"Three", 0)));
    EXPECT_EQ(words(MsCliGetInstanceEntryName(4)), words(TextEncodeId(3)));
    EXPECT_EQ(MsCliGetInstanceEntryValue(1), 3u);
    EXPECT_EQ(MsCliGetInstanceEntryValue(4), 0u);
    EXPECT_EQ(MsCliGetInstanceEntryFlags(1), 11u);
    EXPECT_EQ(MsCliGetInstanceEntryValue2(1), 12u);
    EXPECT_EQ(MsCliGetInstanceEntryFlags(2), 21u);
    EXPECT_EQ(MsCliGetInstanceEntryValue2(2), 22u);
    EXPECT_EQ(MsCliGetInstanceEntryFlags(3), 0u);
    ASSERT_NE(MsCliGetInstanceEntryExtra(2), nullptr);
    EXPECT_EQ(MsCliGetInstanceEntryExtra(2)[6], 7u);
    EXPECT_EQ(MsCliGetInstanceEntryExtra(1), nullptr);
    EXPECT_EQ(MsCliGetInstanceEntryKind(2), 5u);
    EXPECT_EQ(MsCliGetInstanceEntryKind(4), 7u);
    std::vector<uint32_t> keys;
    MsCliListInstanceEntries(&keys);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, std::vector<uint32_t>({100, 100, 200}));
    EXPECT_TRUE(MsCliHasTeamKey(200));
    EXPECT_FALSE(MsCliHasTeamKey(300));
}

TEST_F(MsCliTest, TextsFireworksMusicAndFlags)
{
    CMsCliRecorder recorder;
    // 368: red for 0, green otherwise; 369 without 416 hands over an empty text.
    CMsg part(416);
    part.S(u"Hello ", 122);
    MsCliMsg416(part.Get(), nullptr);
    MsCliMsg416(part.Get(), nullptr);
    CMsg red(368);
    red.U(0);
    MsCliMsg368(red.Get(), nullptr);
    CMsg green(368);
    green.U(3);
    MsCliMsg368(green.Get(), nullptr);
    CMsg hand(369);
    MsCliMsg369(hand.Get(), nullptr);
    ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>({UI_MSG_CENTRE_TEXT, UI_MSG_CENTRE_TEXT, UI_MSG_ASSEMBLED_TEXT}));
    EXPECT_EQ(recorder.messages[0].words[2], 0xFFFF0000u);
    EXPECT_EQ(recorder.messages[1].words[2], 0xFF00FF00u);
    EXPECT_EQ(recorder.messages[2].text, u"");
    const std::u16string sent(reinterpret_cast<const char16_t*>(recorder.messages[0].encoded.data()),
                              recorder.messages[0].encoded.size());
    EXPECT_EQ(sent, u"Hello Hello ");

    // The accumulator stops at 8,192 characters.
    CMsg big(416);
    big.S(std::u16string(121, u'x'), 122);
    for (int i = 0; i < 80; ++i)
        MsCliMsg416(big.Get(), nullptr);
    EXPECT_LE(Ctx()->accumulator.size(), 8192u);
    EXPECT_EQ(Ctx()->accumulator.size(), 121u * 67);

    // 411: modes 0 and 1 start once with the five files and the sky; 2 stops.
    CMsg f0(411);
    f0.U(0);
    MsCliMsg411(f0.Get(), nullptr);
    MsCliMsg411(f0.Get(), nullptr);
    std::vector<std::string> names;
    for (uint32_t id : {158346u, 277110u, 33265u, 277110u, 158358u, 277110u}) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(id, name);
        std::string text;
        for (const char16_t* c = name; *c; ++c)
            text += std::to_string(unsigned(*c)) + ".";
        names.push_back(text);
    }
    EXPECT_EQ(g_msKit.fireworkNames, names);
    CMsg f2(411);
    f2.U(2);
    MsCliMsg411(f2.Get(), nullptr);
    CMsg f1(411);
    f1.U(1);
    MsCliMsg411(f1.Get(), nullptr);
    MsCliMsg411(f2.Get(), nullptr);
    EXPECT_EQ(Calls("MapEnvFireworks"),
              std::vector<std::string>({"MapEnvFireworksStart(0)", "MapEnvFireworksStop()",
                                        "MapEnvFireworksStart(1)", "MapEnvFireworksStop()"}));

    // 396 below 23 only; 385 in seconds.
    for (uint32_t n : {22u, 23u, 400u}) {
        CMsg m(396);
        m.U(n);
        MsCliMsg396(m.Get(), nullptr);
    }
    CMsg fade(385);
    fade.U(1).U(2).U(2500);
    MsCliMsg385(fade.Get(), nullptr);
    EXPECT_EQ(Calls("AvSetMusicState"), std::vector<std::string>({"AvSetMusicState(22)"}));
    EXPECT_EQ(Calls("MapEnvFade"), std::vector<std::string>({"MapEnvFade(1,2,2500)"}));

    // 356: the flags, and the out-of-sync line with its two blanks.
    g_msKit.pathingInSync = false;
    OsLogCapture log;
    CMsg flags(356);
    flags.U(6);
    MsCliMsg356(flags.Get(), nullptr);
    EXPECT_FALSE(Ctx()->mapFlags & MSCLI_MF_SERVER0);
    EXPECT_TRUE(MsCliIsMapFlag2());
    EXPECT_TRUE(MsCliIsMapFlag3());
    EXPECT_EQ(Calls("AgDisableSyncWarning").size(), 1u);
    bool found = false;
    for (const std::u16string& line : log.Lines())
        found = found || line.find(u"Client pathing data out of sync with server.  You may observe your character "
                                   u"'warping' during movement.") != std::u16string::npos;
    EXPECT_TRUE(found);

    // 417 passes the region itself; 412 enables the item notifications first.
    recorder.messages.clear();
    CMsg region(417);
    region.U(9);
    MsCliMsg417(region.Get(), nullptr);
    EXPECT_EQ(MsCliGetDistrictRegion(), 9);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].words[0], 9u);
    CMsg mv(412);
    mv.U(5);
    MsCliMsg412(mv.Get(), nullptr);
    EXPECT_EQ(MsCliGetMapValue(), 5u);
    EXPECT_EQ(Calls("ItCliEnableFileNotify").size(), 1u);
}

} // namespace
