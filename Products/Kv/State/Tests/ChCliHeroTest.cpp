// The pet table and the hero store: adds, duplicates, removals, the UI
// messages and the custom look of mercenaries.
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/Tests/ChCliKit.h"
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/rtl/Log.h"
#include "Products/Kv/Text/ConstCostume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The lines logged while a test runs (ASCII).
std::vector<std::string> g_logged;
void KeepLine(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* p = text; *p != 0; ++p)
        line += static_cast<char>(*p < 0x80 ? *p : '?');
    g_logged.push_back(line);
}
bool Logged(const std::string& text)
{
    for (const std::string& line : g_logged)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class ChCliHeroTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        g_logged.clear();
        LogAddSink(KeepLine);
    }
    void TearDown() override { LogRemoveSink(KeepLine); }
    CStateContext state;
    ChCliContext* c = ChCliGetContext();
};

TEST_F(ChCliHeroTest, PetsAddOnceAndRemoveByValue)
{
    CChCliRecorder recorder(2);
    recorder.values = {UI_MSG_PET_REMOVED, UI_MSG_PET_RENAMED};
    PetAdd(9, 21, u"Rex", 1, 2, 1);
    PetAdd(5, 21, u"Tib", 0, 0, 0);
    PetAdd(9, 22, u"Other", 7, 7, 2);
    EXPECT_TRUE(Logged("PetAdd (agent 9, aiMode 2): Pet already added"));
    ASSERT_EQ(c->pets.size(), 2u);
    EXPECT_EQ(c->pets[0].agent, 5u);
    EXPECT_EQ(c->pets[1].name, u"Rex");
    EXPECT_EQ(c->pets[1].aiMode, 1u);
    EXPECT_EQ(c->pets[1].owner, 21u);
    // 86/87 for an agent that is neither pet nor hero: nothing.
    ChCliPetSetAiMode(c, 77, 2);
    ChCliHeroSetAiMode(c, 77, 2);
    ChCliPetSetTarget(c, 9, 30);
    EXPECT_EQ(c->pets[1].target, 30u);
    ChCliPetEntry entry{};
    EXPECT_EQ(ChCliPetGet(c, 9, &entry), 1u);
    EXPECT_EQ(std::u16string(entry.name), u"Rex");
    EXPECT_EQ(ChCliPetGet(c, 8, &entry), 0u);
    ChCliPetRemove(c, 9);
    ChCliPetRemove(c, 9);
    ASSERT_EQ(recorder.msgs.size(), 4u);
    EXPECT_EQ(recorder.msgs[0].id, UI_MSG_PET_ADDED);
    EXPECT_EQ(recorder.msgs[0].words, (std::vector<uint32_t>{9, 1}));
    EXPECT_EQ(recorder.msgs[2].id, UI_MSG_PET_TARGET);
    EXPECT_EQ(recorder.msgs[2].words, (std::vector<uint32_t>{9, 30}));
    EXPECT_EQ(recorder.msgs[3].id, UI_MSG_PET_REMOVED);
    EXPECT_EQ(recorder.msgs[3].value, 9u);
    EXPECT_EQ(c->pets.size(), 1u);
}

TEST_F(ChCliHeroTest, ActivationAndDeactivation)
{
    const uint32_t items[5] = {1, 2, 3, 4, 5};
    HeroDataAdd(4, 10, 1, 2, 3, 4, 5, 0, 0, nullptr, nullptr, nullptr);
    HeroDataAdd(2, 3, 0, 0, 0, 0, 0, 1, 7, items, items, u"A name much longer than nineteen");
    HeroDataAdd(4, 99, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(c->heroPool.size(), 2u);
    EXPECT_EQ(c->heroPool[1].level, 10u);
    EXPECT_EQ(c->heroPool[1].name[0], u'\0');
    EXPECT_EQ(std::u16string(c->heroPool[0].name), u"A name much longer ");
    EXPECT_EQ(CharCliIsHeroDisabled(2), 1u);

    HeroActivate(4, 50, 600, 1);
    HeroActivate(2, 50, 601, 2);  // the agent is already activated
    HeroActivate(9, 51, 602, 0);  // not in the pool: ignored
    EXPECT_TRUE(Logged("HeroActivate (hero 2, agent 50, inventoryId 601, aiMode 2): Hero already activated"));
    ASSERT_EQ(c->activeHeroes.size(), 1u);
    EXPECT_EQ(c->heroPool[1].agentId, 50u);
    EXPECT_EQ(c->heroPool[0].agentId, 0u);
    EXPECT_TRUE(std::isinf(c->activeHeroes[0].commandX));

    ChCliHeroSetLevel(c, 50, 12);
    EXPECT_EQ(c->heroPool[1].level, 12u);
    const ChCliPos point{3, 4, 1, 0};
    CommandMoveToPoint(50, &point);
    EXPECT_EQ(c->activeHeroes[0].commandX, 3.0f);

    // The deactivation message carries a copy readable after the removal.
    std::vector<ChCliActiveHero> seen;
    CChCliRecorder recorder(0);
    recorder.inspect = [&](uint32_t id, const void* arg) {
        if (id == UI_MSG_HERO_DEACTIVATED)
            seen.push_back(*static_cast<const ChCliActiveHero*>(arg));
    };
    HeroDeactivate(50);
    HeroDeactivate(50);
    EXPECT_TRUE(Logged("HeroDeactivate (agent 50): Hero not activated"));
    ChCliHeroRemoveAgent(c, 50);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].agent, 50u);
    EXPECT_EQ(seen[0].inventory, 600u);
    EXPECT_EQ(seen[0].commandY, 4.0f);
    EXPECT_TRUE(c->activeHeroes.empty());
    EXPECT_EQ(c->heroPool[1].agentId, 0u);

    // A pool entry gone while its hero was active: the removal still ends the
    // activation.
    HeroActivate(2, 52, 603, 0);
    c->heroPool.erase(c->heroPool.begin());
    ChCliHeroSetLevel(c, 52, 40);
    ChCliHeroRemoveAgent(c, 52);
    EXPECT_TRUE(c->activeHeroes.empty());
}

TEST_F(ChCliHeroTest, TheHeroLimitStartsAtTheSevenSlotsAndFollowsItsSetter)
{
    EXPECT_EQ(CharCliGetHeroLimit(), 7u);
    HeroSetLimit(3);
    EXPECT_EQ(CharCliGetHeroLimit(), 3u);
}

TEST_F(ChCliHeroTest, CustomLookZeroKeepsTheName)
{
    const uint32_t items[5] = {1, 2, 3, 4, 5};
    HeroDataAdd(3, 1, 0, 0, 0, 0, 0, 0, 2, items, items, u"Kept");
    HeroSetCustomLook(3, 0);
    const ChCliHeroPoolEntry* entry = CharCliFindHeroData(3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entry->lookItems[i], 0u);
        EXPECT_EQ(entry->lookValues[i], 0u);
    }
    EXPECT_EQ(entry->customLook, 0u);
    EXPECT_EQ(std::u16string(entry->name), u"Kept");
}

TEST_F(ChCliHeroTest, AssignMercenaryTakesTheOwnAppearanceAndName)
{
    // The look is the local composite's appearance word, else the own
    // player's record word; with neither the hero keeps its look. Either way
    // the kick (23) and 78 {hero, chatter + 1} go out.
    struct Case {
        uint32_t composite;
        uint32_t record;
        uint32_t look;
    };
    for (const Case& k : {Case{0x1234, 0x99, 0x1234}, Case{0, 0x99, 0x99}, Case{0, 0, 0}}) {
        SCOPED_TRACE(k.composite);
        g_stateKit.Reset();
        g_itKit.Reset();
        c->heroPool.clear();
        g_stateKit.instanceType = 0;
        g_itKit.ownAppearance = k.composite;
        HeroDataAdd(6, 1, 0, 0, 0, 0, 0, 1, 0, nullptr, nullptr, nullptr);
        c->ownPlayer = 2;
        ChCliPlayer* const own = ChCliPlayerGrow(c, 2);
        own->name = u"Twenty-two characters";
        own->appearance = k.record;
        CharCliAssignMercenary(6, 3);
        const ChCliHeroPoolEntry* entry = CharCliFindHeroData(6);
        EXPECT_EQ(entry->customLook, k.look);
        EXPECT_EQ(std::u16string(entry->name), k.look != 0 ? u"Twenty-two characte" : u"");
        std::vector<std::string> sent;
        for (const std::string& call : g_stateKit.calls)
            if (call.rfind("CharMsgSend", 0) == 0)
                sent.push_back(call);
        EXPECT_EQ(sent, (std::vector<std::string>{"CharMsgSend23(6)", "CharMsgSend78(6,4)"}));
    }
    g_itKit.ownAppearance = 0x1234;
    CharCliAssignMercenary(6, 3);
    g_stateKit.calls.clear();
    CharCliReleaseMercenary(6);
    EXPECT_EQ(CharCliIsHeroDisabled(6), 1u);
    EXPECT_EQ(CharCliFindHeroData(6)->customLook, 0u);
}

TEST_F(ChCliHeroTest, CustomLookCopiesTheOwnEquipmentAndCostumes)
{
    // The own inventory 1 with an equipment bag of nine slots; slot n holds
    // item 70 + n of model file 5000 + n (slot 7: the first piece of costume
    // set 1, slot 8: costume 1's word, both in column 0).
    ItKitSend(314, {1, 0});
    ItKitSend(309, {1, 2, 0, 20, 9, 0});
    const uint32_t setFile = ConstGetCostumeSetEntry(1, 0, 0);
    const uint32_t costumeFile = ConstGetCostumeEntry(1, 0);
    ASSERT_EQ(ConstGetCostumeSetValue(setFile, 0), 1u);
    ASSERT_EQ(ConstGetCostumeValue(costumeFile, 0), 1u);
    for (uint32_t slot = 2; slot <= 8; ++slot) {
        const uint32_t file = slot == 7 ? setFile : slot == 8 ? costumeFile : 5000 + slot;
        ItKitInfo(343, 70 + slot, file);
        ItKitSend(308, {1, 70 + slot, 20, slot});
    }
    ASSERT_EQ(ChCliLookOfItem(72).fileId, 5002u);
    HeroDataAdd(6, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    const ChCliHeroPoolEntry* entry = CharCliFindHeroData(6);

    HeroSetCustomLook(6, 2);
    EXPECT_EQ(std::vector<uint32_t>(entry->lookItems, entry->lookItems + 5),
              (std::vector<uint32_t>{5002, 5003, 5004, 5005, 5006}));

    c->visibility = 0x10 | 0x40;
    HeroSetCustomLook(6, 2);
    EXPECT_EQ(std::vector<uint32_t>(entry->lookItems, entry->lookItems + 5),
              (std::vector<uint32_t>{ConstGetCostumeSetEntry(1, 3, 0), ConstGetCostumeSetEntry(1, 1, 0), costumeFile,
                                     ConstGetCostumeSetEntry(1, 0, 0), ConstGetCostumeSetEntry(1, 2, 0)}));
    c->visibility = 0x40;
    HeroSetCustomLook(6, 2);
    EXPECT_EQ(std::vector<uint32_t>(entry->lookItems, entry->lookItems + 5),
              (std::vector<uint32_t>{5002, 5003, costumeFile, 5005, 5006}));
}

} // namespace

// The figures of heroes and pets come from the two 32-bit values of their
// add messages (a composite's data and extra): a hero's from values 5 and 6
// of its pool entry, message 109 replacing the second and announcing the
// entry, whose second word is then the hero's agent; a pet's from values 1
// and 2 of its command record.
TEST_F(ChCliHeroTest, CompositeDataOfHeroesAndPetsReachesTheirRecords)
{
    HeroDataAdd(6, 20, 1, 2, 900, 901, 3, 0, 0, nullptr, nullptr, nullptr);
    HeroActivate(6, 44, 600, 0);
    const ChCliHeroPoolEntry* const entry = CharCliFindHeroData(6);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value5, 900u);
    EXPECT_EQ(entry->value6, 901u);
    ASSERT_NE(CharCliFindHero(44), nullptr);
    EXPECT_EQ(CharCliFindHero(44)->hero, 6u);

    std::vector<std::vector<uint32_t>> announced;
    CChCliRecorder recorder(0);
    recorder.inspect = [&](uint32_t id, const void* arg) {
        if (id != UI_MSG_HERO_VALUE6) return;
        const auto* const words = static_cast<const uint32_t*>(arg);
        announced.push_back({words[0], words[1], words[5], words[6]});
    };
    HeroSetValue6(6, 902);
    HeroSetValue6(7, 903);   // not in the pool: nothing
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], (std::vector<uint32_t>{6, 44, 900, 902}));
    EXPECT_EQ(CharCliFindHeroData(6)->value6, 902u);

    PetAdd(50, 44, u"Rex", 700, 5, 1);
    ChCliPetEntry pet{};
    ASSERT_EQ(ChCliPetGet(c, 50, &pet), 1u);
    EXPECT_EQ(pet.owner, 44u);
    EXPECT_EQ(pet.value1, 700u);
    EXPECT_EQ(pet.value2, 5u);
    EXPECT_EQ(ChCliPetGet(c, 51, &pet), 0u);
}
