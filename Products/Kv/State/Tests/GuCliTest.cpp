// The guild client: the guild table, the own guild, members, the event log,
// the map list, requests with their rank checks, the alliance and the
// invitations.
#include "Products/Kv/Game/GuMsg.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/GuCli.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/FriendFakes.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/Tests/StateTestKit.h"
#include "Products/Kv/Text/TextApi.h"

#include "Base/rtl/Prop.h"

#include <cstring>
#include <map>
#include <random>

#include <gtest/gtest.h>

namespace {

// Feeds the guild client's handlers with messages built as raw byte records and watches what comes
// out: UI messages in CGuRecorder, outgoing requests as strings in this list, and the state behind
// the getters and the context. The GuMsgSend functions and GcAuthReconnect are defined here as
// recorders, so a request ends in a string. The fixture's helpers each build one message and pass
// it to Send, which picks the handler by the code in the first word. Order matters throughout: a
// guild has to be stored before it can be joined or allied. Take and Sent empty their lists, so
// each check covers the steps since the last.
std::vector<std::string> g_guSent;

void Rec(const std::string& call) { g_guSent.push_back(call); }

} // namespace

// The guild requests and the account connection's reconnect, recorded.
void GuMsgSend180(uint32_t t, const char16_t*) { Rec("180/" + std::to_string(t)); }
// The strings read message, t, then kind or key where there is one. Texts are left out, so these
// records show whether a request went out but not what it said.
void GuMsgSend181(uint32_t t, const char16_t*) { Rec("181/" + std::to_string(t)); }
void GuMsgSend182(uint32_t t, const char16_t*, uint32_t kind) { Rec("182/" + std::to_string(t) + "/" + std::to_string(kind)); }
// One byte stands for the whole key, which is enough because each test gives its keys different
// first bytes.
void GuMsgSend183(uint32_t t, const uint8_t* key, uint32_t kind)
{
    Rec("183/" + std::to_string(t) + "/k" + std::to_string(key[0]) + "/" + std::to_string(kind));
}
void GuMsgSend184(uint32_t t, const uint8_t* key, uint32_t kind)
{
    Rec("184/" + std::to_string(t) + "/k" + std::to_string(key[0]) + "/" + std::to_string(kind));
}
void GuMsgSend185(uint32_t t, const char16_t*) { Rec("185/" + std::to_string(t)); }
void GuMsgSend186(uint32_t t, uint32_t) { Rec("186/" + std::to_string(t)); }
void GuMsgSend187(uint32_t t, const char16_t*) { Rec("187/" + std::to_string(t)); }
void GuMsgSend188(uint32_t t) { Rec("188/" + std::to_string(t)); }
void GuMsgSend189(uint32_t t) { Rec("189/" + std::to_string(t)); }
void GuMsgSend190(uint32_t t, const char16_t*) { Rec("190/" + std::to_string(t)); }
void GuMsgSend191(uint32_t t, const char16_t*) { Rec("191/" + std::to_string(t)); }
void GuMsgSend192(uint32_t t, uint32_t kind, const char16_t*) { Rec("192/" + std::to_string(t) + "/" + std::to_string(kind)); }
uint32_t GcAuthReconnect(uint32_t mode)
{
    Rec("reconnect/" + std::to_string(mode));
    return 0;
}

namespace {

// Slot 15, registered as the game library registers it.
struct CGuSlotRegistrar {
    // Runs during static initialisation, before any fixture builds its CStateContext, so the
    // slot's constructor and destructor are known by then.
    CGuSlotRegistrar()
    {
        PropRegisterCtor(CLI_SLOT_GUILD, [] { return GuCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_GUILD, [](void* c) { GuCliContextDestroy(c); });
    }
};
const CGuSlotRegistrar kGuRegistrar;

using Handler = uint32_t (*)(const void*, void*);
// The codes run from 268 to 298 without a gap. The random test relies on that when it draws one of
// 31, because at() throws for a missing code.
const std::map<uint32_t, Handler> kHandlers = {
    {268, GuCliMsg268}, {269, GuCliMsg269}, {270, GuCliMsg270}, {271, GuCliMsg271}, {272, GuCliMsg272},
    {273, GuCliMsg273}, {274, GuCliMsg274}, {275, GuCliMsg275}, {276, GuCliMsg276}, {277, GuCliMsg277},
    {278, GuCliMsg278}, {279, GuCliMsg279}, {280, GuCliMsg280}, {281, GuCliMsg281}, {282, GuCliMsg282},
    {283, GuCliMsg283}, {284, GuCliMsg284}, {285, GuCliMsg285}, {286, GuCliMsg286}, {287, GuCliMsg287},
    {288, GuCliMsg288}, {289, GuCliMsg289}, {290, GuCliMsg290}, {291, GuCliMsg291}, {292, GuCliMsg292},
    {293, GuCliMsg293}, {294, GuCliMsg294}, {295, GuCliMsg295}, {296, GuCliMsg296}, {297, GuCliMsg297},
    {298, GuCliMsg298},
};

// A handler record built field by field: 4-byte ints, 16-byte keys, texts
// in slots of their maximum.
class CGuRec {
public:
    // The code is the first word of a record, and Send reads it back from there to find the
    // handler.
    explicit CGuRec(uint32_t code) { U(code); }
    CGuRec& U(uint32_t v)
    {
        Put(&v, 4);
        return *this;
    }
    CGuRec& K(uint8_t first)
    {
        // The first two bytes are set and the other fourteen are zero. The fixed 0xAB lets a test
        // see that more than the first byte was kept.
        uint8_t key[16] = {first, 0xAB};
        Put(key, 16);
        return *this;
    }
    CGuRec& S(const std::u16string& text, uint32_t max)
    {
        std::vector<char16_t> slot(max, 0);
        // At most max - 1 units are copied, so the zero-filled slot always ends in a terminator.
        // "TAG" in a slot of 6 gives three units and three zeros, 12 bytes in all. A max of 0
        // would wrap the subtraction.
        std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), max - 1), slot.begin());
        Put(slot.data(), 2 * max);
        return *this;
    }
    const void* Data()
    {
        // Pads to at least 1024 bytes, so fields a test did not fill in read as zero. Call it
        // after the last field: anything added later would land behind the padding. Calling it
        // again changes nothing, so a record can be sent twice.
        m_bytes.resize(std::max<size_t>(m_bytes.size(), 1024), 0);
        return m_bytes.data();
    }

private:
    void Put(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    std::vector<uint8_t> m_bytes;
};

using Msgs = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;

// Records the guild's UI messages: the words of the plain records, the
// pointed-at ids of the alliance records.
class CGuRecorder : public IStateObserver {
public:
    CGuRecorder() { StateMsgAddObserver(0x100000c5, 0x100000dd, this); }
    // The observer list holds a plain pointer to this object, so it must be taken out before the
    // object is gone.
    ~CGuRecorder() { StateMsgRemoveObserver(this); }
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        // Gives the number of 32-bit words to read behind arg for each id. An id that is not
        // listed is recorded without words, and too high a count would read past the end of the
        // message's record.
        static const std::map<uint32_t, size_t> kWords = {{0x100000c6, 1}, {0x100000cc, 1}, {0x100000cd, 1},
                                                          {0x100000ce, 1}, {0x100000cf, 1}, {0x100000d1, 2},
                                                          {0x100000d3, 1}, {0x100000d4, 2}, {0x100000d6, 1},
                                                          {0x100000d8, 1}, {0x100000da, 1}, {0x100000db, 1},
                                                          {0x100000dc, 2}};
        std::vector<uint32_t> words;
        if (const auto n = kWords.find(id); n != kWords.end()) {
            const auto* w = static_cast<const uint32_t*>(arg);
            words.assign(w, w + n->second);
        } else if (id == UI_MSG_GUILD_ALLIANCE_ADDED) {
            // Here arg points to a pointer to the guild record, hence the double indirection.
            words.push_back((*static_cast<const GuCliAllianceGuild* const*>(arg))->id);
        } else if (id == UI_MSG_GUILD_INVITATION_ADDED) {
            // This record starts with a pointer and the slot number follows it, so the index is 2
            // with 8-byte pointers and 1 with 4-byte ones.
            words.push_back(static_cast<const uint32_t*>(arg)[sizeof(void*) / 4]);
        }
        if (id == UI_MSG_GUILD_ANNOUNCEMENT) {
            const auto* texts = static_cast<const char16_t* const*>(arg);
            author = texts[1];
        }
        msgs.emplace_back(id, words);
    }
    Msgs Take() { return std::exchange(msgs, {}); }
    Msgs msgs;
    std::u16string author;
};

class GuCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is global and would otherwise still hold requests of the test before.
        g_guSent.clear();
        g_friendFakes.Reset();
    }
    static void Send(CGuRec& r)
    {
        uint32_t code;
        std::memcpy(&code, r.Data(), 4);
        // Handlers return 1 for refused messages too; a refusal shows in StateProtocolErrorCount
        // instead.
        EXPECT_EQ(kHandlers.at(code)(r.Data(), nullptr), 1u);
    }
    // Message 278: id, key, name, tag, status, cape, faction, points, flags.
    static void Store(uint32_t id, uint8_t key, uint32_t status, uint32_t flags = 0, uint32_t faction = 1,
                      uint32_t points = 0)
    {
        CGuRec r(278);
        // The last digit of the id goes into the name, so guild 7 is "Guild7" and guild 10 is
        // "Guild0". The cape is the seven words 1 to 7.
        r.U(id).K(key).S(u"Guild" + std::u16string(1, char16_t(u'0' + id % 10)), 32).S(u"TAG", 6).U(status);
        for (uint32_t c = 1; c <= 7; ++c)
            r.U(c);
        r.U(faction).U(points).U(flags);
        Send(r);
    }
    // The guild must have been stored already, because 270 for an unknown guild counts as a
    // protocol error.
    static void Join(uint32_t id, uint8_t key, uint32_t rank)
    {
        CGuRec r(270);
        r.U(id).K(key).U(rank);
        Send(r);
    }
    // An empty character name is allowed; the getter then shows the member's name in its place.
    static void Member(const std::u16string& name, uint32_t rank, const std::u16string& character = u"")
    {
        CGuRec r(285);
        r.S(name, 20).S(character, 20).S(u"third", 20).S(u"text", 64).U(0).U(11).U(12).U(1).U(rank);
        Send(r);
    }
    static void Simple(uint32_t code, std::initializer_list<uint32_t> words)
    {
        CGuRec r(code);
        for (uint32_t w : words)
            r.U(w);
        Send(r);
    }
    // In these tests kind 3 makes the guild the alliance's leader. An id that has not been stored
    // changes nothing.
    static void Ally(uint32_t id, uint8_t key, uint32_t kind, uint32_t value = 0)
    {
        CGuRec r(268);
        r.U(id).K(key).U(kind).U(value);
        Send(r);
    }
    static void Unally(uint8_t key)
    {
        CGuRec r(269);
        r.K(key);
        Send(r);
    }
    static void Invite(uint8_t key, uint32_t kind)
    {
        CGuRec r(281);
        r.K(key).S(u"Inviters", 32).S(u"INV", 6).S(u"Sender", 20).U(1).U(2).U(kind);
        Send(r);
    }
    std::vector<std::string> Sent() { return std::exchange(g_guSent, {}); }
    GuCliContext* Ctx() { return GuCliCtx(); }

    // Declared before m_rec, so the context is built first and destroyed last, and the recorder
    // registers and leaves while it stands.
    CStateContext m_context;
    CGuRecorder m_rec;
};

using S = std::vector<std::string>;

TEST_F(GuCliTest, GuildTableCapeHallAndKeys)
{
    // Status 19 and 20 sit on either side of the limit from which a guild's cape is given out.
    Store(5, 1, 19);
    EXPECT_EQ(GuCliGetGuildCape(5), nullptr);
    Store(6, 2, 20);
    ASSERT_NE(GuCliGetGuildCape(6), nullptr);
    EXPECT_EQ(GuCliGetGuildCape(6)[6], 7u);
    EXPECT_EQ(std::u16string(GuCliGetGuildTag(6)), u"TAG");
    // The hall map needs an own guild of status 40 or more.
    Simple(292, {12});
    EXPECT_EQ(GuCliGetGuildHallMap(), GUILD_NO_MAP);
    Store(7, 3, 39);
    // The map number 12 is kept although it cannot be read yet. With the own guild at 39 the
    // getter still gives no map, and message 284 lifting it to 40 brings the 12 out.
    Join(7, 3, 5);
    EXPECT_EQ(GuCliGetGuildHallMap(), GUILD_NO_MAP);
    Simple(284, {7, 40});
    EXPECT_EQ(GuCliGetGuildHallMap(), 12u);
    // The hall's guild: the own guild while the current map is its hall.
    ASSERT_NE(MsCliCtx(), nullptr);
    MsCliCtx()->mapId = 13;
    EXPECT_EQ(GuCliGetHallGuildId(), 0u);
    MsCliCtx()->mapId = 12;
    EXPECT_EQ(GuCliGetHallGuildId(), 7u);
    Simple(284, {7, 39});
    EXPECT_EQ(GuCliGetHallGuildId(), 0u) << "below status 40 the hall is not reported";
    Simple(284, {7, 40});
    // Id 0 stands for the own guild, here 7.
    EXPECT_EQ(GuCliGetGuildStatus(0), 40u);

    // Same key: the flags accumulate; another key: value 4 back to 7, flags cleared first.
    Store(5, 1, 19, 1);
    Store(5, 1, 19, 2);
    // The message's flag 1 is stored as 4 and its flag 2 as 8, and the second store adds to the
    // first: 4 | 8 = 12.
    EXPECT_EQ(Ctx()->guilds[5]->flags, 4u | 8u);
    EXPECT_EQ(GuCliGetFlaggedGuild(), 5u);
    Ctx()->guilds[5]->value4 = 3;
    Store(5, 9, 19, 1);
    EXPECT_EQ(Ctx()->guilds[5]->flags, 4u);
    EXPECT_EQ(GuCliGetGuildValue4(5), 7u);
    // Both start at values other than the expected ones, so the checks prove that an unknown guild
    // writes 4 and 0.
    uint32_t faction = 0, points = 1;
    GuCliGetGuildFaction(99, &faction, &points);
    EXPECT_EQ(faction, 4u);
    EXPECT_EQ(points, 0u);
}

TEST_F(GuCliTest, MembersPendingUpdatesAndHighMark)
{
    Member(u"Ann", 3);
    Member(u"Bob", 5, u"BobHero");
    // Ranks 3 and 5 both count as senior. Cy joins with 1 and does not count until his rank rises
    // to 4.
    EXPECT_EQ(GuCliCountSeniorMembers(), 2u);
    Simple(286, {});  // an empty name removes nobody
    CGuRec gone(286);
    gone.S(u"Ann", 20);
    Send(gone);
    Member(u"Cy", 1);
    // Cy takes index 1, which Ann's removal freed, while Bob keeps index 2. Indexes start at 1.
    EXPECT_EQ(GuCliGetMemberByIndex(1)->name, std::u16string(u"Cy"));
    EXPECT_EQ(std::u16string(GuCliGetMemberByIndex(2)->characterName), u"BobHero");
    EXPECT_EQ(std::u16string(GuCliGetMemberByIndex(1)->characterName), u"Cy");

    // 288 for an unknown name keeps the pending update for the next one.
    Simple(291, {4});
    // 291 and 290 name no member: they fill one pending update, rank 4 and value 99, which waits
    // for 288 to say whose it is.
    Simple(290, {99, 0});
    CGuRec unknown(288);
    unknown.S(u"Nobody", 20);
    Send(unknown);
    ASSERT_NE(Ctx()->pending, nullptr);
    CGuRec known(288);
    known.S(u"Cy", 20);
    Send(known);
    EXPECT_EQ(Ctx()->pending, nullptr);
    EXPECT_EQ(GuCliGetMemberByIndex(1)->rank, 4u);
    EXPECT_EQ(GuCliGetMemberByIndex(1)->valueA, 99u);
    EXPECT_EQ(GuCliCountSeniorMembers(), 2u);  // Cy rose to 4, Ann (3) left
    // A known member without a pending update is refused.
    const uint32_t refused = StateProtocolErrorCount(288);
    // The same record again, but the first sending used up the pending update.
    Send(known);
    EXPECT_EQ(StateProtocolErrorCount(288), refused + 1);

    std::vector<uint32_t> marks;
    // 5 sets the mark, 3 is lower and leaves it, 0 puts it back to 0.
    for (uint32_t v : {5u, 3u, 0u}) {
        Simple(297, {v});
        marks.push_back(Ctx()->highMark);
    }
    EXPECT_EQ(marks, (std::vector<uint32_t>{5, 5, 0}));
    const Msgs msgs = m_rec.Take();
    EXPECT_EQ(msgs.size(), 5u);  // three added, one removed, the change; the empty 286 raises nothing
}

TEST_F(GuCliTest, AnnouncementLineAndEventsAndMapList)
{
    CGuRec r(293);
    r.S(u"Meet at noon", 256).S(u"Bob", 20);
    Send(r);
    ASSERT_EQ(g_friendFakes.log, S{"CommCliShowText(10)"});
    // The line is text 532 with two arguments, the author after 7 and the message after 8; the
    // last 0 ends the argument list.
    const EncodedText expected = TextEncodeIdArgs(532, 7, u"Bob", 8, u"Meet at noon", 0);
    // The + 1 takes the terminator into the comparison as well.
    EXPECT_EQ(g_friendFakes.chat[0], std::vector<uint16_t>(expected, expected + TextLength(expected) + 1));
    EXPECT_EQ(m_rec.author, u"Bob");
    EXPECT_EQ(std::u16string(GuCliGetAnnouncementAuthor()), u"Bob");
    CGuRec empty(293);
    empty.S(u"", 256).S(u"Bob", 20);
    Send(empty);
    // An empty announcement adds no chat line, so the log keeps its single entry, but the UI is
    // still told, with an empty author.
    EXPECT_EQ(g_friendFakes.log.size(), 1u);
    EXPECT_EQ(m_rec.author, u"");

    CGuRec e(277);
    e.U(3).S(u"joined", 64);
    Send(e);
    EXPECT_EQ(GuCliGetEvent(0)->value, 3u);
    EXPECT_EQ(GuCliGetEvent(1), nullptr);

    // The ids come out of order on purpose, as the entries are looked up by id once the list is
    // complete. The cape words are left to the record's zero padding.
    for (uint32_t id : {9u, 2u, 5u}) {
        CGuRec m(272);
        m.U(id).U(1).U(id % 2).U(0).S(u"G", 32).S(u"T", 6);
        Send(m);
    }
    EXPECT_EQ(GuCliGetBalanceValue(), 0u);
    // 273 completes the list and carries its values. 70000 does not fit in 16 bits: cut to that
    // size it would read 4464.
    Simple(273, {70000, 8});
    EXPECT_NE(GuCliFindMapGuild(5), nullptr);
    EXPECT_EQ(GuCliFindMapGuild(4), nullptr);
    EXPECT_EQ(GuCliGetMapGuildValue(), 8u);
    // The world map's balance value is the message's 32-bit value.
    EXPECT_EQ(GuCliGetBalanceValue(), 70000u);
    // The next entry after a complete list starts a new list.
    CGuRec m(272);
    m.U(4).U(1).U(0).U(0).S(u"G", 32).S(u"T", 6);
    Send(m);
    // One entry and not four: the three earlier ones went when the new list began.
    EXPECT_EQ(Ctx()->mapGuilds.size(), 1u);

    // 274 asks for the account connection once.
    Simple(274, {});
    Simple(274, {});
    EXPECT_EQ(Sent(), S{"reconnect/0"});
}

// The world map's owner of a location is the map guild entry keyed by the
// location's id: its kind is the side, its 32-bit value the count, cape word
// 5 the emblem; a location without an entry has no owner.
TEST_F(GuCliTest, LocationOwnerIsTheMapGuildEntryOfTheLocation)
{
    struct Entry {
        uint32_t location, kind, count, emblem;
        const char16_t* name;
    };
    // The two entries differ in every field, including both kinds, so a mixed-up field or entry
    // shows.
    const Entry entries[] = {{412, 1, 37, 12, u"Holders"}, {96, 0, 5, 173, u"Keepers"}};
    for (const Entry& e : entries) {
        CGuRec m(272);
        m.U(e.location).U(2).U(e.kind).U(e.count).S(e.name, 32).S(u"HT", 6);
        // Cape words run from 10 to 16 except for word 5, which carries the emblem. That is why
        // cape[0] is 10 below.
        for (uint32_t w = 0; w < 7; ++w) m.U(w == 5 ? e.emblem : 10 + w);
        Send(m);
    }
    GuCliLocationOwner owner;
    EXPECT_FALSE(GuCliFindLocationOwner(412, &owner)) << "the list is not complete yet";
    Simple(273, {1, 1});
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.location);
        ASSERT_TRUE(GuCliFindLocationOwner(e.location, &owner));
        EXPECT_EQ(owner.side, e.kind);
        EXPECT_EQ(owner.count, e.count);
        EXPECT_EQ(owner.emblem, e.emblem);
        EXPECT_EQ(std::u16string(owner.name), e.name);
        EXPECT_EQ(std::u16string(owner.tag), u"HT");
        EXPECT_EQ(owner.cape[0], 10u);
    }
    // 97 lies right next to the known location 96, so a lookup that settled for the nearest id
    // would fail here.
    EXPECT_FALSE(GuCliFindLocationOwner(97, &owner));
}

TEST_F(GuCliTest, RequestsCheckTheOwnRank)
{
    Store(7, 3, 40);
    // Rank 4 is below what some of the requests need and enough for others, so both outcomes show
    // in one pass.
    Join(7, 3, 4);
    GuCliRequest181(u"x", 25);
    GuCliRequest180(u"x", 26);
    GuCliRequest185(u"x", 27);
    GuCliRequest182(u"x", 0, 28);
    GuCliRequest182(u"x", 2, 29);
    GuCliRequest182(u"x", 3, 30);
    GuCliRequest183(1, 31);
    GuCliRequest188(32);   // no rank check
    // With rank 4, 185 and 182 of kind 2 pass, while 181, 180 and 182 of kinds 0 and 3 are held
    // back.
    EXPECT_EQ(Sent(), (S{"185/27", "182/29/2", "188/32"}));
    // The first two come from Store and Join. A request held back is answered locally with its own
    // number and a reason: 25 for the rank, and 17 for 183, where no invitation has been received.
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x100000ce, {7}},
                                  {0x100000c8, {}},
                                  {0x100000dc, {25, 25}},
                                  {0x100000dc, {26, 25}},
                                  {0x100000dc, {28, 25}},
                                  {0x100000dc, {30, 25}},
                                  {0x100000dc, {31, 17}}}));
    // Raises the own rank from 4 to 5, after which 181 passes.
    Simple(275, {5});
    GuCliRequest181(u"x", 40);
    GuCliSetAnnouncement(u"hi", 41);
    // A member of the leading guild does not ask to leave the alliance.
    GuCliRequest189(42);
    EXPECT_EQ(Sent(), (S{"181/40", "191/41"}));
    Store(8, 4, 40);
    // With guild 8 as leader the own guild no longer leads, so request 43 goes out where 42 did
    // not.
    Ally(8, 4, 3);
    GuCliRequest189(43);
    EXPECT_EQ(Sent(), (S{"189/43"}));
    Simple(296, {44, 3});
    // A result sent by the server raises the same UI message as a local refusal, with the
    // request's number first.
    EXPECT_EQ(m_rec.Take().back(), (std::pair<uint32_t, std::vector<uint32_t>>{0x100000dc, {44, 3}}));
}

TEST_F(GuCliTest, AllianceRecords)
{
    Store(7, 3, 40, 0, 1, 100);
    Join(7, 3, 5);
    m_rec.Take();
    // Unknown guild: logged and nothing changes.
    Ally(50, 9, 2);
    EXPECT_TRUE(m_rec.Take().empty());

    Store(8, 4, 40, 0, 1, 100);
    Ally(8, 4, 3);
    // The first message is Store's. Until now the own guild stood alone in the alliance view; its
    // record is reported as removed before the leader's is added.
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x100000ce, {8}}, {0x100000c6, {7}}, {0x100000c5, {8}}}));
    EXPECT_EQ(GuCliGetAllianceLeader(), 8u);
    EXPECT_TRUE(GuCliIsGuildInAlliance(8));
    EXPECT_FALSE(GuCliIsAllianceLeader());

    // The same key twice: the first record goes before the second comes.
    Store(9, 5, 40, 0, 1, 50);
    Store(10, 6, 40, 0, 2, 70);
    Store(11, 7, 40, 0, 1, 30);
    // Drops the messages of the three stores, so the next check sees alliance messages alone.
    m_rec.Take();
    Ally(9, 5, 2);
    Ally(9, 5, 2);
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x100000c5, {9}}, {0x100000c6, {9}}, {0x100000c5, {9}}}));
    Ally(10, 6, 2);
    Ally(11, 7, 1);
    // Leader faction 1 with 100, member of faction 1 with 50, member of
    // faction 2, kind 1 of faction 1: 150.
    uint32_t faction = 0, points = 0;
    GuCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 1u);
    // 100 + 50. Guild 10's 70 belongs to another faction, and guild 11's 30 does not count because
    // its kind is 1.
    EXPECT_EQ(points, 150u);

    // The own key: the list goes, the standalone record stays and is next.
    m_rec.Take();
    Unally(3);
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x100000c7, {}}, {0x100000c5, {7}}}));
    EXPECT_EQ(GuCliNextAllianceGuild(nullptr)->id, 7u);
    // With the list gone, the walk yields the own guild's record once and then ends.
    EXPECT_EQ(GuCliNextAllianceGuild(GuCliNextAllianceGuild(nullptr)), nullptr);
    EXPECT_EQ(GuCliGetAllianceLeader(), 7u);
    Unally(99);  // nothing found: nothing raised
    EXPECT_TRUE(m_rec.Take().empty());

    // The end of a game keeps the records' keys, not their ids; the guild
    // record's arrival attaches them again.
    GuCliResetGameOf(Ctx());
    EXPECT_EQ(GuCliGetAllianceLeader(), 0u);
    // The key has to be the same 3 as before, since the key is all the record still has to be
    // matched by.
    Store(7, 3, 40);
    EXPECT_EQ(Ctx()->standalone->id, 7u);
    EXPECT_TRUE(GuCliIsGuildInAlliance(7));

    // Leaving the guild clears the alliance.
    Simple(271, {});
    // The first message belongs to the Store above; leaving itself raises the other two.
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x100000ce, {7}}, {0x100000c7, {}}, {0x100000c9, {}}}));
    EXPECT_EQ(GuCliGetAllianceLeader(), 0u);
}

TEST_F(GuCliTest, InvitationsReuseSlotsAndAnswer)
{
    Invite(1, 0);
    Invite(2, 1);
    CGuRec gone(282);
    gone.K(1).U(0);
    Send(gone);
    Invite(3, 2);
    // Slots are numbered from 1. The third invitation gets slot 1 again, which the removal of key
    // 1 had freed.
    EXPECT_EQ(m_rec.Take(),
              (Msgs{{0x100000d2, {1}}, {0x100000d2, {2}}, {0x100000d3, {1}}, {0x100000d2, {1}}}));
    EXPECT_EQ(GuCliGetInvitationKey(1)[0], 3u);
    EXPECT_EQ(GuCliGetInvitationCount(2), 1u);
    GuCliRequest183(1, 7);
    GuCliRequest184(2, 8);
    // A request names a slot, and the invitation in it supplies the key and kind that are sent:
    // slot 1 now holds key 3 of kind 2.
    EXPECT_EQ(Sent(), (S{"183/7/k3/2", "184/8/k2/1"}));

    // Kind 3 is outside the counts.
    const uint32_t refused = StateProtocolErrorCount(281);
    Invite(4, 3);
    EXPECT_EQ(StateProtocolErrorCount(281), refused + 1);

    // Joining drops the kind-2 invitations silently; 268 of kind 2 drops kind 0 with UI.
    Invite(5, 0);
    Store(7, 3, 40);
    m_rec.Take();
    Join(7, 3, 5);
    EXPECT_EQ(GuCliGetInvitation(1), nullptr);
    Store(8, 4, 40);
    m_rec.Take();
    Ally(8, 4, 2);
    // Key 5 had gone into slot 3, as 1 and 2 were taken. Unlike the leader's record of kind 3,
    // this one of kind 2 does not report the own guild's record as removed.
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x100000d3, {3}}, {0x100000c5, {8}}}));
    EXPECT_EQ(GuCliGetInvitationCount(0), 0u);
    uint32_t cursor = 0;
    // Just slot 2, of kind 1, has outlived both removals. The cursor starts at 0 and carries the
    // position between the calls.
    EXPECT_EQ(GuCliNextInvitation(&cursor)->slot, 2u);
    EXPECT_EQ(GuCliNextInvitation(&cursor), nullptr);
    // 295 removes every invitation without UI.
    Simple(295, {});
    EXPECT_EQ(GuCliGetInvitationCount(1), 0u);
    // Index 0 is a place that is never used, so an empty table has size 1.
    EXPECT_EQ(Ctx()->invitations.size(), 1u);
}

TEST_F(GuCliTest, ProtocolErrorsForUnknownGuilds)
{
    for (uint32_t code : {270u, 276u, 280u, 283u, 284u, 294u}) {
        SCOPED_TRACE(code);
        const uint32_t before = StateProtocolErrorCount(code);
        // 33 is the first word after the code, and no guild with that id has been stored.
        Simple(code, {33, 1, 2, 3, 4, 5});
        EXPECT_EQ(StateProtocolErrorCount(code), before + 1);
    }
    // The refused 270 in particular must not leave 33 behind as the own guild.
    EXPECT_EQ(GuCliGetOwnGuildId(), 0u);
    EXPECT_TRUE(m_rec.Take().empty());
}

TEST_F(GuCliTest, RandomAndMutatedMessagesKeepTheTables)
{
    // The seed is fixed and mt19937 is defined exactly by the standard, so a failing run can be
    // repeated.
    std::mt19937 engine(136);
    auto random = [&engine] { return static_cast<uint32_t>(engine()); };
    for (int i = 0; i < 4000; ++i) {
        const uint32_t code = 268 + random() % 31;
        std::vector<uint32_t> words(256);
        // About three words in four stay below 12, so ids, ranks and kinds often match what
        // earlier messages stored and get past the first checks; the rest cover the full 32 bits.
        // The 256 words are 1024 bytes, the size CGuRec pads to.
        for (uint32_t& w : words)
            w = random() % 4 == 0 ? random() : random() % 12;
        words[0] = code;
        // Keep the texts terminated, as the message layer delivers them.
        for (size_t k = 8; k < words.size(); k += 8)
            words[k] = 0;
        EXPECT_EQ(kHandlers.at(code)(words.data(), nullptr), 1u);
        // Slots 0 to 7 are tried whether or not an invitation is there, so requests also meet
        // empty and reused slots.
        if (random() % 16 == 0)
            GuCliRequest183(random() % 8, 1);
        const GuCliContext* ctx = Ctx();
        uint32_t members = 0, byRank = 0;
        // Members are counted afresh, because the stored total and the per-rank counts are kept
        // separately and each has to follow every add, removal and rank change.
        for (const auto& m : ctx->members)
            members += m != nullptr;
        for (uint32_t c : ctx->rankCounts)
            byRank += c;
        ASSERT_EQ(members, ctx->memberCount);
        ASSERT_EQ(byRank, ctx->memberCount);
        // Index 0 must stay empty in both tables, whatever slot or index a message names.
        ASSERT_EQ(ctx->members[0], nullptr);
        ASSERT_EQ(ctx->invitations[0], nullptr);
        ASSERT_LE(ctx->guilds.size(), GUILD_CAP_ID);
        // Emptied on each round, or the recorder would pile up the messages of all 4000.
        m_rec.Take();
    }
    Sent();
}

TEST_F(GuCliTest, ResetReturnsToTheConstructorsState)
{
    Store(7, 3, 40);
    Join(7, 3, 5);
    Member(u"Ann", 3);
    Invite(1, 0);
    // This one sets up the account link that GuCliHasAuthLink is asked about after the reset.
    Simple(274, {});
    Simple(297, {9});
    Simple(292, {12});
    m_rec.Take();
    GuCliReset();
    // Just the alliance and the own guild are reported. The member and the invitation go without a
    // UI message of their own.
    EXPECT_EQ(m_rec.Take(), (Msgs{{0x100000c7, {}}, {0x100000c9, {}}}));
    const GuCliContext* ctx = Ctx();
    EXPECT_EQ(ctx->ownId, 0u);
    EXPECT_EQ(ctx->hallMap, GUILD_NO_MAP);
    EXPECT_EQ(ctx->highMark, 0u);
    EXPECT_FALSE(GuCliHasAuthLink());
    EXPECT_EQ(ctx->memberCount, 0u);
    // Size 1 is the empty table, holding the unused index 0 alone.
    EXPECT_EQ(ctx->members.size(), 1u);
    EXPECT_EQ(ctx->invitations.size(), 1u);
    EXPECT_EQ(GuCliGetGuild(7), nullptr);
    EXPECT_EQ(GuCliNextAllianceGuild(nullptr), nullptr);
}

// The guild hall's travel record is the own guild's alliance key, and
// there is none without an own guild.
TEST_F(GuCliTest, TheHallTravelRecordIsTheOwnGuildsKey)
{
    Store(7, 3, 40);
    Join(7, 3, 5);
    const uint8_t* key = GuCliGetAlliance();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key[0], 3u);
    // 0xAB is the second byte CGuRec::K writes, so the pointer leads to the key as it was
    // received.
    EXPECT_EQ(key[1], 0xABu);
    Simple(271, {});
    EXPECT_EQ(GuCliGetAlliance(), nullptr) << "no own guild";
}

} // namespace
