// The gadget table on its own: entries, texts, gadget records and the
// messages that reach the gadget avatars and the map's props, against the
// recording fakes of GdCliFakes.h.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/GdCli.h"
#include "Products/Kv/State/GdCliName.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/Gadget/GdCliFakes.h"
#include "Products/Kv/Text/ConstColor.h"

namespace {

// Drives the gadget client through its registered factories and its GdCliMsg entry points, then
// compares the call strings collected in g_gdFake.calls, order included. The fixture plays the
// agent layer: Spawn builds an agent with the factory of its type, Notify hands the agent its
// notifications, and TearDown removes all agents before the context. Take empties the call list,
// so a check sees just the calls made since the one before it. Texts for the interface take
// another path, through the state message observer.
struct TextObserver : IStateObserver {
    std::vector<std::string> seen;
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        const auto* m = static_cast<const GdCliTextMsg*>(arg);
        // Narrowing each char16_t to char is enough for the ASCII texts used here. A null pointer
        // becomes "null", which keeps it apart from an empty text.
        std::string text = m->text ? std::string(m->text, m->text + std::char_traits<char16_t>::length(m->text)) : "null";
        seen.push_back(std::to_string(id) + " " + std::to_string(m->value) + " " + text);
    }
};

// Builds the expected call from the colour table itself, so a test checks which record is chosen
// and not its float values. The colour must have a record, because r is used unchecked.
std::string Dye(uint32_t key, uint32_t colour)
{
    const ConstColorRecord* r = ConstGetColorRecord(colour);
    std::string s = "MapPropSetDye(" + std::to_string(key);
    for (float v : r->dye)
        s += "," + std::to_string(v);
    return s + ")";
}

class GdCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GdFakeReset();
        // The fakes are reset first, so whatever creating the context leaves in them is still
        // there for the test. TearDown fetches the context from this slot again to destroy it.
        PropSetSlot(CLI_SLOT_GADGET, GdCliContextCreate());
        StateMsgAddObserver(GDCLI_UI_TEXT, GDCLI_UI_LONG_TEXT, &observer_);
    }
    void TearDown() override
    {
        // The agent layer removes every agent before the context goes.
        std::vector<uint32_t> ids;
        // The ids are copied first because Notify with kind 1 erases from this same map, which
        // would invalidate the iterator of a loop running over it.
        for (const auto& a : g_gdFake.agents)
            ids.push_back(a.first);
        for (uint32_t id : ids)
            Notify(id, 1);
        StateMsgRemoveObserver(&observer_);
        GdCliContextDestroy(PropGetSlot(CLI_SLOT_GADGET));
        // The slot is emptied so that it does not keep a pointer to the destroyed context.
        PropSetSlot(CLI_SLOT_GADGET, nullptr);
    }

    static void SetEntry(uint32_t index, uint32_t model, uint32_t flags, const char16_t* name)
    {
        // The third word is fixed at 100; the entry test reads it back as word2.
        const GdCliEntryWords words{model, flags, 100, {0, 0, 0}};
        GdCliSetEntry(index, &words, name);
    }
    // A new agent of type made by its registered factory, then created.
    static AgFactoryResult Spawn(uint32_t agent, uint32_t type, uint32_t typeWord)
    {
        const AgFactoryResult r = g_gdFake.factories.at(type)(agent, typeWord, 0);
        // Data and callback have to be stored before Notify, which looks both up by agent id.
        g_gdFake.agents[agent] = {type, r.data};
        Callbacks()[agent] = r.callback;
        Notify(agent, 0);
        return r;
    }
    static std::map<uint32_t, AgNotifyCallback>& Callbacks()
    {
        // The map outlives the fixture. It starts each test empty because TearDown sends kind 1 to
        // every agent left, and that erases the entry.
        static std::map<uint32_t, AgNotifyCallback> callbacks;
        return callbacks;
    }
    // Notification kind to agent's callback; removal forgets the agent.
    static void Notify(uint32_t agent, uint32_t kind)
    {
        // The result is not checked, so the agent must already be in g_gdFake.agents, put there by
        // Spawn or by hand.
        const auto it = g_gdFake.agents.find(agent);
        AgNotification n{kind, agent, it->second.first, it->second.second, 0, 0, nullptr, 0};
        const auto cb = Callbacks().find(agent);
        // An agent can lack a callback: agent 42 of the silent gadget test is entered by hand and
        // still gets kind 1 from TearDown.
        if (cb != Callbacks().end())
            cb->second(&n);
        if (kind == 1) {
            // Erased after the callback has run, so the callback can still look the agent up while
            // it handles its removal.
            g_gdFake.agents.erase(it);
            Callbacks().erase(agent);
        }
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(g_gdFake.calls);
        return out;
    }

    TextObserver observer_;
};

TEST_F(GdCliTest, EntriesKeepTheirNameGrowZeroedAndRefuseHugeIndexes)
{
    ASSERT_EQ(g_gdFake.factories.count(GDCLI_AGENT_TYPE), 1u);
    ASSERT_EQ(g_gdFake.factories.count(GDCLI_SILENT_TYPE), 1u);
    SetEntry(3, 1234, 6, u"Chest");
    // The second call replaces the words but passes an empty name, which leaves "Chest" in place.
    SetEntry(3, 999, 2, u"");
    ASSERT_EQ(GdCliEntryCount(), 4u);
    const GdCliEntry* e = GdCliGetEntry(3);
    EXPECT_EQ(e->word0, 999u);
    EXPECT_EQ(e->entryFlags, 2u);
    EXPECT_EQ(e->word2, 100u);
    EXPECT_EQ(std::u16string(e->name), u"Chest");
    // Index 1 was never set. It came into being when setting index 3 grew the table to four
    // entries.
    const GdCliEntry* grown = GdCliGetEntry(1);
    EXPECT_EQ(grown->word0 | grown->entryFlags | grown->word2, 0u);
    EXPECT_EQ(grown->name, nullptr);

    // Index 5 lies beyond the four entries, so this grows the table to six, and the new entry
    // carries this one flag.
    GdCliSetNoAvatar(5);
    EXPECT_EQ(GdCliEntryCount(), 6u);
    EXPECT_EQ(GdCliGetEntry(5)->entryFlags, GDCLI_ENTRY_NO_AVATAR);

    // GDCLI_MAX_ENTRIES is itself out of range, and 0xFFFFFFFF is the index whose successor wraps
    // to 0. The count staying at 6 shows that neither grew the table.
    SetEntry(GDCLI_MAX_ENTRIES, 1, 2, u"x");
    GdCliSetNoAvatar(0xFFFFFFFF);
    EXPECT_EQ(GdCliEntryCount(), 6u);
    // The two lookups differ past the end: GdCliFindEntry returns null, GdCliGetEntry ends the
    // process.
    EXPECT_EQ(GdCliFindEntry(6), nullptr);
    EXPECT_DEATH(GdCliGetEntry(6), "");
}

TEST_F(GdCliTest, TextsReachTheInterface)
{
    GdCliMsg255(7, u"Locked");
    GdCliMsg258(9, u"abcd");
    GdCliMsg258(10, nullptr);
    EXPECT_EQ(observer_.seen, (std::vector<std::string>{std::to_string(GDCLI_UI_TEXT) + " 7 Locked",
                                                         std::to_string(GDCLI_UI_LONG_TEXT) + " 9 abcd",
                                                         std::to_string(GDCLI_UI_LONG_TEXT) + " 10 null"}));
}

TEST_F(GdCliTest, PropMessagesAsOneTable)
{
    struct Case {
        void (*send)();
        std::vector<std::string> calls;
    };
    // For 260 the second argument picks the sequence, and 9 picks none; the third turns 1 into 3,
    // 2 into 4 and 3 into both, 3 | 4 = 7. For 261, 0 restores both textures and 9 dyes with
    // record 7. For 263 the last argument is a mask of the bits to apply: with value 0b01 and mask
    // 0b11, bit 0 is set and gives block 0 with sight 2, bit 1 is clear and gives block 1 with
    // sight 1. A zero mask applies nothing, whatever the value.
    const Case cases[] = {
        {[] { GdCliMsg260(40, 1, 3); }, {"MapPropSetSequence(40,1025477234,7)"}},
        {[] { GdCliMsg260(40, 0, 1); }, {"MapPropSetSequence(40,904310313,3)"}},
        {[] { GdCliMsg260(40, 8, 2); }, {"MapPropSetSequence(40,921722417,4)"}},
        {[] { GdCliMsg260(40, 9, 3); }, {}},
        {[] { GdCliMsg261(41, 0); }, {"MapPropRestoreTexture(41,1)", "MapPropRestoreTexture(41,2)"}},
        {[] { GdCliMsg261(41, 9); }, {Dye(41, 7)}},
        {[] { GdCliMsg261(41, 3); }, {Dye(41, 3)}},
        {[] { GdCliMsg262(42, 0); }, {"MapPropSetTexturePainter(42,null,0)"}},
        {[] { GdCliMsg262(42, 77); }, {"MapPropSetTexturePainter(42,fn,77)"}},
        {[] { GdCliMsg263(43, 0b01, 0b11); },
         {"MapPropSetPathBlock(43,0,0)", "MapSightSetState(43,2)", "MapPropSetPathBlock(43,1,1)",
          "MapSightSetState(43,1)"}},
        {[] { GdCliMsg263(43, 0x80000000u, 0x80000000u); },
         {"MapPropSetPathBlock(43,31,0)", "MapSightSetState(43,2)"}},
        {[] { GdCliMsg263(43, 0xFF, 0); }, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].send();
        EXPECT_EQ(Take(), cases[i].calls) << "case " << i;
    }
    // The recorded call says just "fn" or "null", so the pointer itself is compared here to show
    // which function is installed.
    GdCliMsg262(42, 0);
    EXPECT_EQ(g_gdFake.painter, nullptr);
    GdCliMsg262(42, 5);
    EXPECT_EQ(g_gdFake.painter, reinterpret_cast<void*>(&GdCliTextureCallback));
}

TEST_F(GdCliTest, GadgetWithAvatarFollowsItsMessages)
{
    SetEntry(2, 500, 6, u"Lever");
    // Instance 88 has an entry and 89 has none, so of the two 266 messages below just the first
    // reaches the avatar.
    g_gdFake.instanceEntries[88] = 4;
    Spawn(30, GDCLI_AGENT_TYPE, 2);
    EXPECT_EQ(Take(), (std::vector<std::string>{"AvCreateGadget(30,2)"}));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(GdCliGetName(30))), u"Lever");
    GdCliMsg265(30, u"");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(GdCliGetName(30))), u"Lever");
    GdCliMsg265(30, u"Old lever");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(GdCliGetName(30))), u"Old lever");

    GdCliMsg267(30, 0x21);
    GdCliMsg259(30);
    // 0x21 was stored and 259 cleared bit 0, leaving 0x20.
    EXPECT_EQ(GdCliFindGadget(30)->gadgetFlags, 0x20u);
    GdCliMsg267(30, 0x20);
    GdCliMsg267(30, 0);
    GdCliMsg264(30, 5);
    GdCliMsg266(30, 88);
    GdCliMsg266(30, 89);
    GdCliMsg259(31);  // no such agent
    // Bit 0x20 drives SetUnselectable, which is called when the bit changes and not per message:
    // 0x21 sets it, 0x20 leaves it as it is, 0 clears it, so it appears once with 1 and once with
    // 0.
    EXPECT_EQ(Take(), (std::vector<std::string>{"AvGadgetPlayActivate(30,33)", "AvGadgetSetUnselectable(30,1)",
                                                "AvGadgetLaunch(30)", "AvGadgetPlayIdle(30,32)",
                                                "AvGadgetPlayIdle(30,0)", "AvGadgetSetUnselectable(30,0)",
                                                "AvGadgetSetColor(30,5)", "AvGadgetSetInstanceDye(30,88)"}));
    Notify(30, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"AvRemoveGadget(30)"}));
}

TEST_F(GdCliTest, KindsWithoutAvatarOnlyKeepTheirState)
{
    SetEntry(4, 500, 6, u"Statue");
    // Adds the flag to an entry that already exists, and its name has to survive.
    GdCliSetNoAvatar(4);
    EXPECT_EQ(std::u16string(GdCliGetEntry(4)->name), u"Statue");
    Spawn(40, GDCLI_AGENT_TYPE, 4);
    // A table index beyond the table gets no avatar either.
    Spawn(41, GDCLI_AGENT_TYPE, 70000);
    GdCliMsg259(40);
    GdCliMsg264(40, 3);
    GdCliMsg266(40, 88);
    GdCliMsg267(40, 0x21);
    EXPECT_EQ(Take(), std::vector<std::string>{});
    // 259, which clears bit 0 in the avatar test, was sent before 267, so 0x21 is expected whole.
    EXPECT_EQ(GdCliFindGadget(40)->gadgetFlags, 0x21u);
    EXPECT_EQ(GdCliFindGadget(41)->gadgetFlags, 0u);
    GdCliMsg265(40, u"Own");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(GdCliGetName(40))), u"Own");
    // Agent 41 has neither a table entry nor a text of its own to take a name from.
    EXPECT_EQ(GdCliGetName(41), nullptr);

    // Silent gadgets: a callback that does nothing and no record.
    const AgFactoryResult silent = g_gdFake.factories.at(GDCLI_SILENT_TYPE)(42, 4, 0);
    EXPECT_NE(silent.callback, nullptr);
    EXPECT_EQ(silent.data, nullptr);
    AgNotification n{0, 42, GDCLI_SILENT_TYPE, nullptr, 0, 0, nullptr, 0};
    silent.callback(&n);
    // The factory was called directly instead of through Spawn, so the agent is entered by hand
    // for the lookups below to find.
    g_gdFake.agents[42] = {GDCLI_SILENT_TYPE, nullptr};
    EXPECT_EQ(GdCliFindGadget(42), nullptr);
    EXPECT_EQ(GdCliGetName(42), nullptr);
    GdCliMsg267(42, 1);
    EXPECT_EQ(Take(), std::vector<std::string>{});
    Notify(40, 1);
    Notify(41, 1);
    EXPECT_EQ(Take(), std::vector<std::string>{});
}

TEST_F(GdCliTest, NoMapShownMeansNoAvatar)
{
    SetEntry(2, 500, 6, u"Door");
    // Switched off before Spawn, since the avatar is made while the agent is created. The entry's
    // flags are the same as in the avatar test.
    g_gdFake.mapShown = false;
    Spawn(50, GDCLI_AGENT_TYPE, 2);
    GdCliMsg267(50, 1);
    EXPECT_EQ(Take(), std::vector<std::string>{});
}

TEST_F(GdCliTest, TextureCallbackDyesByTheInstanceEntry)
{
    // Three chains from instance to entry to colour: 7 to 3 to 9 with extra values, 8 to 4 to 2
    // without them, 9 to 5 to 0. Instance 10 has no entry.
    g_gdFake.instanceEntries[7] = 3;
    g_gdFake.entryColour[3] = 9;
    g_gdFake.entryExtra[3] = {11, 12, 13, 14, 15, 16, 17};
    g_gdFake.instanceEntries[8] = 4;
    g_gdFake.entryColour[4] = 2;
    g_gdFake.instanceEntries[9] = 5;
    g_gdFake.entryColour[5] = 0;
    // The handle is just a number for the fakes to print: 0x44 is the 68 in the expected calls.
    auto* tex = reinterpret_cast<HGrTexture>(uintptr_t(0x44));
    GdCliTextureCallback(tex, 7, 1);
    GdCliTextureCallback(tex, 7, 0);
    GdCliTextureCallback(tex, 8, 1);
    GdCliTextureCallback(tex, 9, 0);
    GdCliTextureCallback(tex, 10, 1);
    const ConstColorRecord* r7 = ConstGetColorRecord(7);
    const ConstColorRecord* r2 = ConstGetColorRecord(2);
    auto adjust = [](const ConstColorRecord* r) {
        std::string s = "GrTextureAdjust(68";
        for (float v : r->dye)
            s += "," + std::to_string(v);
        return s + ")";
    };
    // Instance 7 with 1 composes from its first extra value and colour, 11 and 9; with 0 it is
    // adjusted by record 7, the same step from 9 to 7 as in message 261. Instance 8 has no extra
    // values and is adjusted even with 1. Colour 0 and the missing entry give no call.
    EXPECT_EQ(Take(), (std::vector<std::string>{"CompositeDyeTexture(68,0,11,9)", adjust(r7), adjust(r2)}));
    // Outside a combat instance no entry exists.
    g_gdFake.instanceType = 0;
    GdCliTextureCallback(tex, 7, 1);
    EXPECT_EQ(Take(), std::vector<std::string>{});
}

} // namespace
