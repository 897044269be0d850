// The friend list's head on the process-wide table: each friend message
// against a table of two entries (the table after it, the UI messages and
// chat lines it raised, in order), damaged records, and the life of the
// handler on a real event context: start-up, clearing, shutdown, other
// handlers of type 30, and a process that ends with entries in the table.
#include "Products/Kv/State/FriendApi.h"

#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/FriendFakes.h"
#include "Products/Kv/State/Tests/StateTestKit.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// The account session's status message, recorded.
int32_t GcSetOnlineStatus(uint32_t status)
{
    g_friendFakes.log.push_back("GcSetOnlineStatus(" + std::to_string(status) + ")");
    g_friendFakes.onlineStatus.push_back(status);
    return 0;
}

// The account session's friend requests, recorded.
void GcSetFriend(const char16_t* name, uint32_t kind)
{
    g_friendFakes.log.push_back("GcSetFriend(" + FriendAscii(name) + "," + std::to_string(kind) + ")");
}
void GcSetFriendAlias(const char16_t* alias, const char16_t* name, uint32_t kind)
{
    g_friendFakes.log.push_back("GcSetFriendAlias(" + FriendAscii(alias) + "," + FriendAscii(name) + "," +
                                std::to_string(kind) + ")");
}

namespace {

using Bytes = std::vector<uint8_t>;

// The process-wide table, slot by slot.
std::string Dump()
{
    const FriendTable* table = FriendGetTable();
    std::string out;
    for (uint32_t slot = 1; slot < table->records.Count(); ++slot) {
        if (const FriendRecord* r = FriendTableGet(table, slot))
            out += (out.empty() ? "" : "; ") + FriendDescribe(r);
    }
    return out;
}

// Writes the friend list's UI messages into the fakes' log.
class CFriendRecorder : public IStateObserver {
public:
    CFriendRecorder() { StateMsgAddObserver(UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_CHANGED, this); }
    ~CFriendRecorder() { StateMsgRemoveObserver(this); }
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        ids.push_back(id);
        g_friendFakes.log.push_back(FriendDescribeMsg(id, arg));
    }
    std::vector<uint32_t> ids;
};

void Put32(Bytes& b, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        b.push_back(uint8_t(value >> (8 * k)));
}

// A 20-unit name field; a text of 20 characters fills it with no terminator.
void PutName(Bytes& b, const std::u16string& text)
{
    for (uint32_t k = 0; k < FRIEND_NAME_CHARS; ++k) {
        const char16_t c = k < text.size() ? text[k] : 0;
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
}

// A posted record: {code, value 0, payload size} and the payload.
Bytes Event(uint32_t code, const Bytes& payload)
{
    Bytes b;
    Put32(b, code);
    Put32(b, 0);
    Put32(b, uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Request(uint32_t result, uint32_t type, const std::u16string& character, const std::u16string& name)
{
    Bytes p;
    Put32(p, result);
    Put32(p, type);
    PutName(p, character);
    PutName(p, name);
    return p;
}

Bytes Map(const std::u16string& name, uint32_t mapId)
{
    Bytes p;
    PutName(p, name);
    Put32(p, mapId);
    Put32(p, 0x11);
    Put32(p, 0x22);
    Put32(p, 0x33);
    return p;
}

Bytes Status(const std::u16string& name, const std::u16string& character, uint32_t status)
{
    Bytes p;
    PutName(p, name);
    PutName(p, character);
    Put32(p, status);
    return p;
}

Bytes Cut(Bytes b, size_t size)
{
    b.resize(size);
    return b;
}

// Hands a record to the handler as the event dispatch does; the handler
// must never stop the dispatch.
void Deliver(const Bytes& record)
{
    int32_t consumed = 0;
    const EvtEvent event {EVT_ORIGIN_LIVE, EVT_NETWORK, uint32_t(record.size()), &consumed, nullptr};
    FriendOnEvent(&event, record.data());
    EXPECT_EQ(consumed, 0);
}

// The encoded words of readable texts (docs/text.md), from the text tests'
// own Python encoder, one text per line.
std::vector<std::vector<uint16_t>> OracleWords(const std::vector<std::string>& texts)
{
    std::string input;
    for (const std::string& t : texts)
        input += t + "\n";
    const std::string out = KvRunPython("import sys\n"
                                        "sys.path.insert(0, '" KV_SOURCE_DIR "/Products/Kv/Text/Tests')\n"
                                        "import enctext\n"
                                        "for line in sys.stdin:\n"
                                        "    print(' '.join(str(w) for w in enctext.encode(line.strip())))\n",
                                        input);
    std::vector<std::vector<uint16_t>> words;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<uint16_t> w;
        for (uint32_t v; in >> v;)
            w.push_back(uint16_t(v));
        words.push_back(w);
    }
    return words;
}

const char kSeeded[] = "1:Pal/PalHero t1 s0 m0; 2:Bob/Bob t2 s2 m5";

class FriendApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gcnet::ResetLogged();
        FriendClearTable();
        g_friendFakes.Reset();
        g_stateKit.Reset();
    }
    void TearDown() override { FriendClearTable(); }

    // Pal (slot 1, friend, offline) and Bob (slot 2, ignored, status 2, map 5).
    static void Seed()
    {
        FriendTable* table = FriendGetTable();
        FriendTableAdd(table, 1, 0, u"Pal", u"PalHero");
        FriendTableAdd(table, 2, 2, u"Bob", u"");
        FriendTableSetMapId(table, 2, 5);
    }
};

TEST_F(FriendApiTest, EachFriendMessageAgainstTheTable)
{
    struct Case {
        const char* what;
        Bytes record;
        std::vector<std::string> log;   // UI messages and chat lines, in order
        std::string table;              // the table afterwards
        std::string chat;               // the chat line's text, readable form
    };
    const std::u16string twenty = u"ABCDEFGHIJKLMNOPQRST";
    const std::vector<Case> cases = {
        // Codes that are not the friend list's, and those it leaves alone.
        {"code 8", Event(8, Request(0, 1, u"", u"Ann")), {}, kSeeded, ""},
        {"code 37", Event(37, Request(0, 0, u"", u"Pal")), {}, kSeeded, ""},
        {"code 45", Event(45, Bytes(10, 0)), {}, kSeeded, ""},
        {"code 39", Event(39, Request(0, 0, u"", u"Pal")), {}, kSeeded, ""},
        {"code 41", Event(41, Map(u"Pal", 9)), {}, kSeeded, ""},
        {"code 42", Event(42, Status(u"Pal", u"X", 1)), {}, kSeeded, ""},
        {"code 43", Event(43, Status(u"Pal", u"X", 1)), {}, kSeeded, ""},
        // Code 38: a failed request only shows its line and says so.
        {"failed request", Event(38, Request(36, 0, u"", u"Pal")), {"CommCliShowText(7)", "failed"}, kSeeded,
         "id(499, str7=\"Pal\")"},
        {"failed request, code without a text", Event(38, Request(999, 1, u"Zed", u"Ann")),
         {"CommCliShowText(7)", "failed"}, kSeeded, "id(0, str7=\"Ann\")"},
        // Code 38 with result 0.
        {"new friend", Event(38, Request(0, 1, u"", u"Ann")), {"added 3:Ann/Ann t1 s4 m0"},
         std::string(kSeeded) + "; 3:Ann/Ann t1 s4 m0", ""},
        {"new ignored with a character name", Event(38, Request(0, 2, u"AnnHero", u"Ann")),
         {"added 3:Ann/AnnHero t2 s4 m0"}, std::string(kSeeded) + "; 3:Ann/AnnHero t2 s4 m0", ""},
        {"a name differing in case is new", Event(38, Request(0, 1, u"", u"pal")), {"added 3:pal/pal t1 s4 m0"},
         std::string(kSeeded) + "; 3:pal/pal t1 s4 m0", ""},
        {"an unterminated name is cut", Event(38, Request(0, 1, twenty, twenty)),
         {"added 3:ABCDEFGHIJKLMNOPQRS/ABCDEFGHIJKLMNOPQRS t1 s4 m0"},
         std::string(kSeeded) + "; 3:ABCDEFGHIJKLMNOPQRS/ABCDEFGHIJKLMNOPQRS t1 s4 m0", ""},
        {"removed", Event(38, Request(0, 0, u"", u"Pal")), {"removed 1"}, "2:Bob/Bob t2 s2 m5", ""},
        {"removal of an unknown name", Event(38, Request(0, 0, u"", u"Ann")), {}, kSeeded, ""},
        {"type changed", Event(38, Request(0, 2, u"", u"Pal")), {"changed 1:Pal/PalHero t2 s0 m0 from t1 s0"},
         "1:Pal/PalHero t2 s0 m0; 2:Bob/Bob t2 s2 m5", ""},
        {"no list type keeps the type, takes the name", Event(38, Request(0, 7, u"NewHero", u"Pal")),
         {"changed 1:Pal/NewHero t1 s0 m0 from t1 s0"}, "1:Pal/NewHero t1 s0 m0; 2:Bob/Bob t2 s2 m5", ""},
        {"no list type for an unknown name", Event(38, Request(0, 7, u"", u"Ann")), {}, kSeeded, ""},
        // Code 40: the map.
        {"map", Event(40, Map(u"Bob", 99)), {"changed 2:Bob/Bob t2 s2 m99 from t2 s2"},
         "1:Pal/PalHero t1 s0 m0; 2:Bob/Bob t2 s2 m99", ""},
        {"map of an unknown name", Event(40, Map(u"Ann", 99)), {}, kSeeded, ""},
        // Code 44: the status.
        {"status out of range", Event(44, Status(u"Pal", u"Hero2", 7)), {"changed 1:Pal/Hero2 t1 s4 m0 from t1 s0"},
         "1:Pal/Hero2 t1 s4 m0; 2:Bob/Bob t2 s2 m5", ""},
        {"status without a character name", Event(44, Status(u"Bob", u"", 3)),
         {"changed 2:Bob/Bob t2 s3 m5 from t2 s2"}, "1:Pal/PalHero t1 s0 m0; 2:Bob/Bob t2 s3 m5", ""},
        {"status of an unknown name", Event(44, Status(u"Ann", u"X", 1)), {}, kSeeded, ""},
        // Records too short for their code (a damaged recording).
        {"short request", Cut(Event(38, Request(0, 1, u"", u"Ann")), 12 + 87), {}, kSeeded, ""},
        {"short map", Cut(Event(40, Map(u"Bob", 99)), 12 + 55), {}, kSeeded, ""},
        {"short status", Cut(Event(44, Status(u"Bob", u"", 3)), 12 + 83), {}, kSeeded, ""},
        {"no header", Cut(Event(38, Request(0, 1, u"", u"Ann")), 11), {}, kSeeded, ""},
    };

    std::vector<std::string> texts;
    for (const Case& c : cases) {
        if (!c.chat.empty())
            texts.push_back(c.chat);
    }
    const std::vector<std::vector<uint16_t>> oracle = OracleWords(texts);
    ASSERT_EQ(oracle.size(), texts.size()) << "the text encoder could not be run";

    size_t chat = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FriendClearTable();
        Seed();
        g_friendFakes.Reset();
        g_stateKit.Reset();
        CFriendRecorder recorder;
        Deliver(c.record);
        EXPECT_EQ(g_friendFakes.log, c.log);
        EXPECT_EQ(Dump(), c.table);
        // The frames get every UI message the observers got.
        EXPECT_EQ(g_stateKit.frameMsgs, recorder.ids);
        if (!c.chat.empty()) {
            ASSERT_EQ(g_friendFakes.chat.size(), 1u);
            EXPECT_EQ(g_friendFakes.chat[0], oracle[chat]) << c.chat;
            ++chat;
        }
    }
    // Each damaged record was logged once; nothing else was.
    EXPECT_EQ(gcnet::CountLogged("Friend: event 38 of 87 bytes ignored"), 1);
    EXPECT_EQ(gcnet::CountLogged("Friend: event 40 of 55 bytes ignored"), 1);
    EXPECT_EQ(gcnet::CountLogged("Friend: event 44 of 83 bytes ignored"), 1);
    EXPECT_EQ(gcnet::CountLogged("Friend:"), 3);
}

TEST_F(FriendApiTest, ChangesReportTheTypeAndStatusFromBeforeTheHandler)
{
    Seed();
    FriendTableSetStatus(FriendGetTable(), 1, 3);
    CFriendRecorder recorder;
    // The friend goes offline, then comes back with another character.
    Deliver(Event(44, Status(u"Pal", u"", 0)));
    Deliver(Event(44, Status(u"Pal", u"Other", 2)));
    Deliver(Event(40, Map(u"Pal", 12)));
    EXPECT_EQ(g_friendFakes.log, (std::vector<std::string> {"changed 1:Pal/PalHero t1 s0 m0 from t1 s3",
                                                              "changed 1:Pal/Other t1 s2 m0 from t1 s0",
                                                              "changed 1:Pal/Other t1 s2 m12 from t1 s2"}));
    EXPECT_EQ(FriendTableFindCharacter(FriendGetTable(), u"Other"), FriendFindByName(u"Pal"));
    EXPECT_EQ(FriendTableFindCharacter(FriendGetTable(), u"PalHero"), nullptr);
}

TEST_F(FriendApiTest, MappedStatusesAndTypes)
{
    const uint32_t values[] = {0, 1, 2, 3, 4, 5, 7, 0x80000000u, 0xFFFFFFFFu};
    const uint32_t statuses[] = {0, 1, 2, 3, 4, 4, 4, 4, 4};
    const uint32_t types[] = {0, 1, 2, 5, 5, 5, 5, 5, 5};
    for (size_t k = 0; k < std::size(values); ++k) {
        EXPECT_EQ(FriendMapStatus(values[k]), statuses[k]) << values[k];
        EXPECT_EQ(FriendMapType(values[k]), types[k]) << values[k];
    }
    KV_EXPECT_ASSERTS("FriendApi\\.cpp", "status <= 3", FriendSetOwnStatus(4));
}

// The other handler of type 30, below the friend list's priority.
std::vector<uint32_t> g_laterCodes;
void LaterHandler(const EvtEvent*, const void* data)
{
    uint32_t code;
    std::memcpy(&code, data, sizeof code);
    g_laterCodes.push_back(code);
}

TEST_F(FriendApiTest, StartupClearAndShutdownOnAnEventContext)
{
    g_laterCodes.clear();
    gcnet::ManualContext context;
    CFriendRecorder recorder;
    Seed();
    FriendSetOwnStatus(2);
    EXPECT_EQ(FriendGetOwnStatus(), 2u);

    // Start-up empties the table before any message and registers the handler.
    context.Inside([] {
        FriendStartup();
        EvtRegisterHandler(EVT_NETWORK, LaterHandler, -1);
    });
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(FriendGetOwnStatus(), FRIEND_STATUS_NONE);
    const Bytes request = Request(0, 1, u"", u"Ann");
    const uint32_t loggedIn = 1;
    EvtPost(context.Get(), 0, 38, request.data(), uint32_t(request.size()));
    EvtPost(context.Get(), 0, 43, &loggedIn, sizeof loggedIn);
    EvtPost(context.Get(), 0, 40, Map(u"Ann", 3).data(), 56);
    context.Step();
    EXPECT_EQ(g_laterCodes, (std::vector<uint32_t> {38, 43, 40}));
    EXPECT_EQ(Dump(), "1:Ann/Ann t1 s4 m3");

    // Clearing sends nothing.
    const size_t logged = g_friendFakes.log.size();
    FriendClearTable();
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(g_friendFakes.log.size(), logged);

    // Shutdown: own status 0 sent, handler gone, table empty.
    EvtPost(context.Get(), 0, 38, request.data(), uint32_t(request.size()));
    context.Step();
    EXPECT_EQ(Dump(), "1:Ann/Ann t1 s4 m0");
    context.Inside([] { FriendShutdown(); });
    EXPECT_EQ(g_friendFakes.onlineStatus, (std::vector<uint32_t> {2, 0}));
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(FriendGetOwnStatus(), FRIEND_STATUS_NONE);
    g_friendFakes.log.clear();
    EvtPost(context.Get(), 0, 38, request.data(), uint32_t(request.size()));
    context.Step();
    EXPECT_EQ(g_laterCodes, (std::vector<uint32_t> {38, 43, 40, 38, 38}));
    EXPECT_EQ(Dump(), "");
    EXPECT_TRUE(g_friendFakes.log.empty());
    context.Inside([] { EvtUnregisterHandler(EVT_NETWORK, LaterHandler); });
}

TEST(FriendApiExitTest, AProcessEndingWithEntriesEndsCleanly)
{
    // The exit-time tear-down empties the table before destroying it, whose
    // assertion would end the child with code 1 (and a leak with another).
    EXPECT_EXIT(
        {
            EdSetCrashDialogHook(KvReportOnStderr);
            FriendTableAdd(FriendGetTable(), 1, 4, u"Ann", u"");
            FriendTableAdd(FriendGetTable(), 2, 1, u"Bob", u"BobHero");
            FriendTableRemove(FriendGetTable(), 1);
            FriendTableAdd(FriendGetTable(), 7, 4, u"Cy", u"");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

using Log = std::vector<std::string>;

TEST_F(FriendApiTest, ServerListsChangeByRequestClientListsAtOnce)
{
    Seed();
    CFriendRecorder recorder;
    // Server lists: the request only; the answer (38) makes the entry.
    EXPECT_EQ(FriendAdd(u"AnnHero", u"Ann", 1), nullptr);
    EXPECT_EQ(FriendAdd(u"Cy", u"Cy", 7), nullptr);  // another local type travels as 3
    FriendRemove(1);
    FriendSetType(1, 2);
    EXPECT_EQ(g_friendFakes.log, (Log{"GcSetFriendAlias(AnnHero,Ann,1)", "GcSetFriendAlias(Cy,Cy,3)",
                                      "GcSetFriend(Pal,0)", "GcSetFriend(Pal,2)"}));
    EXPECT_EQ(Dump(), kSeeded);
    g_friendFakes.log.clear();

    // Client-only lists: the first takes number 3; adding the name again
    // gives the entry back without a broadcast.
    EXPECT_EQ(FriendAdd(u"DeeHero", u"Dee", 3), nullptr);
    FriendRecord* dee = FriendFindByName(u"Dee");
    ASSERT_NE(dee, nullptr);
    EXPECT_EQ(FriendAdd(u"Other", u"Dee", 4), dee);
    EXPECT_EQ(FriendGetTypeCount(3), 1u);
    EXPECT_EQ(FriendGetTypeCount(4), 0u);
    EXPECT_EQ(g_friendFakes.log, (Log{"added 3:Dee/DeeHero t3 s1 m0"}));
    g_friendFakes.log.clear();

    // A client-only entry moved to a server list is asked of the server and
    // leaves at once; its number goes to the next new entry.
    FriendSetType(3, 1);
    EXPECT_EQ(FriendAdd(u"Eve", u"Eve", 4), nullptr);
    FriendRemove(3);
    EXPECT_EQ(g_friendFakes.log,
              (Log{"GcSetFriendAlias(DeeHero,Dee,1)", "removed 3", "added 3:Eve/Eve t4 s1 m0", "removed 3"}));
    EXPECT_EQ(Dump(), kSeeded);
    EXPECT_EQ(FriendGetTypeCount(4), 0u);
}

TEST_F(FriendApiTest, RecentNamesGoToTheClientListsOfTheirKind)
{
    CFriendRecorder recorder;
    // A trade partner (4) and a party member (3): client-only, announced; an
    // empty account name takes the name; a name already listed is not added.
    FriendAddRecentName(u"Mia", u"Mia", 4);
    FriendAddRecentName(u"Ole", u"", 3);
    FriendAddRecentName(u"Mia", u"Mia", 3);
    FriendAddRecentName(u"", u"Nobody", 4);
    FriendAddRecentName(nullptr, u"Nobody", 4);
    EXPECT_EQ(g_friendFakes.log, (Log{"added 1:Mia/Mia t4 s1 m0", "added 2:Ole/Ole t3 s1 m0"}));
    EXPECT_EQ(FriendGetTypeCount(4), 1u);
    EXPECT_EQ(FriendGetTypeCount(3), 1u);
    // Another kind goes to the server.
    g_friendFakes.log.clear();
    FriendAddRecentName(u"Pal", u"PalAccount", 1);
    EXPECT_EQ(g_friendFakes.log, (Log{"GcSetFriendAlias(Pal,PalAccount,1)"}));
}

TEST_F(FriendApiTest, NumbersWalkAndIgnoredCharacters)
{
    // The first entry of an empty table is number 1; a removed number is reused.
    FriendTable* table = FriendGetTable();
    EXPECT_EQ(FriendTableAdd(table, 1, 0, u"A", u"")->slot, 1u);
    EXPECT_EQ(FriendTableAdd(table, 2, 0, u"B", u"BobHero")->slot, 2u);
    EXPECT_EQ(FriendTableAdd(table, 3, 0, u"C", u"BobHero")->slot, 3u);
    FriendTableRemove(table, 2);
    EXPECT_EQ(FriendTableAdd(table, 2, 0, u"B", u"BobHero")->slot, 2u);
    FriendTableRemove(table, 1);

    std::vector<uint32_t> numbers;
    uint32_t cursor = 0;
    while (const FriendRecord* r = FriendNext(&cursor))
        numbers.push_back(r->slot);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(FriendNext(&cursor), nullptr);
    EXPECT_EQ(FriendGet(3)->type, 3u);

    // The ignore check goes by character name and type 2, whichever entry
    // the hash finds first.
    EXPECT_NE(FriendTableFindCharacterOfType(table, u"BobHero", 2), nullptr);
    EXPECT_EQ(FriendTableFindCharacterOfType(table, u"B", 2), nullptr);
    EXPECT_EQ(FriendTableFindCharacterOfType(table, u"BobHero", 1), nullptr);

    // A move to the ignore list forgets the map id.
    FriendTableSetMapId(table, 3, 9);
    FriendSetType(3, 2);
    FriendTableSetMapId(table, 2, 9);
    FriendSetType(2, 2);
    EXPECT_EQ(FriendGet(2)->mapId, 0u);

    // Emptying the table leaves the own status at none.
    FriendClearTable();
    EXPECT_EQ(FriendGetOwnStatus(), FRIEND_STATUS_NONE);
}

TEST_F(FriendApiTest, RandomFriendRecordsKeepTheTable)
{
    Seed();
    CFriendRecorder recorder;
    uint32_t state = 131;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    const std::u16string names[] = {u"Pal", u"Bob", u"Cy", u"PalHero", u""};
    for (int i = 0; i < 3000; ++i) {
        const uint32_t code = 38 + next() % 7;
        Bytes payload;
        Put32(payload, next() % 3 == 0 ? next() : 0);
        Put32(payload, next() % 5);
        PutName(payload, names[next() % 5]);
        PutName(payload, names[next() % 5]);
        Put32(payload, next() % 6);
        for (uint8_t& b : payload)
            if (next() % 64 == 0)
                b = uint8_t(next());
        payload.resize(next() % 4 == 0 ? next() % payload.size() : payload.size());
        Deliver(Event(code, payload));
        const FriendTable* table = FriendGetTable();
        uint32_t counted = 0;
        for (uint32_t t = 0; t < FRIEND_TYPE_COUNT; ++t)
            counted += FriendGetTypeCount(t);
        ASSERT_EQ(counted, FriendTableCount(table));
        uint32_t cursor = 0, walked = 0;
        while (FriendNext(&cursor) != nullptr)
            ++walked;
        ASSERT_EQ(walked, FriendTableCount(table));
    }
}

} // namespace
