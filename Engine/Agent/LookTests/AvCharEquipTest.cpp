// Character equipment: items the item client does not know are ignored,
// held items set the stance and the parts, the weapon-set states hide the
// hands' parts behind their effect models and leaving them restores the
// items, the weapon effect replaces the main hand by type.
#include <gtest/gtest.h>

#include "Base/rtl/Log.h"

#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/LookTests/AvLookKit.h"
#include "Engine/Model/ModelCharacter.h"

namespace {

std::vector<std::u16string> g_equipLog;
void EquipLogSink(int32_t, const char16_t* text)
{
    g_equipLog.emplace_back(text);
}

// A character with a body composite (a handle the test closes).
class EquipTest : public LookTest {
protected:
    // Each call makes a new agent.
    CCharAvatar* Armed(uint32_t mainType, uint32_t offType)
    {
        CCharAvatar* c = LookChar(nextId_++, 1000, 1000);
        float at[3] = {0, 0, 0};
        c->composite = CompositePlayerCreate(0, 0, 0, at, nullptr, nullptr);
        g_anim.items[100] = {5000, mainType};
        g_anim.items[200] = {5001, offType};
        AvCharEquip(c, 0, 100);
        AvCharEquip(c, 1, 200);
        g_look.calls.clear();
        g_anim.calls.clear();
        return c;
    }
    void TearDown() override
    {
        for (uint32_t id = 1; id < nextId_; ++id)
            if (CCharAvatar* c = AvCharOf(id)) {
                if (c->composite) HandleClose(c->composite);
                c->composite = nullptr;
            }
        LookTest::TearDown();
    }
    uint32_t nextId_ = 1;
    static std::vector<std::string> Parts() { return AvLookCallsOf("CompositeSetPart"); }
};

} // namespace

TEST_F(EquipTest, UnknownItemsAreIgnored)
{
    CCharAvatar* c = Armed(2, 24);
    g_equipLog.clear();
    LogAddSink(EquipLogSink);
    AvCharEquip(c, 0, 999);
    AvCharEquip(c, 4, 998);
    LogRemoveSink(EquipLogSink);
    EXPECT_TRUE(Parts().empty());
    EXPECT_EQ(c->itemId[0], 100);
    ASSERT_EQ(g_equipLog.size(), 2u);
    EXPECT_NE(g_equipLog[0].find(u"(AgentId=1) equipped unreported item #999"), std::u16string::npos);
}

// A shield with an ordinary weapon: stance 1; both parts set.
TEST_F(EquipTest, HeldItemsSetStanceAndParts)
{
    CCharAvatar* c = LookChar(nextId_++, 1000, 1000);
    float at[3] = {0, 0, 0};
    c->composite = CompositePlayerCreate(0, 0, 0, at, nullptr, nullptr);
    g_anim.items[100] = {5000, 2};
    g_anim.items[200] = {5001, 24};
    g_anim.items[300] = {5002, 5};
    AvCharEquip(c, 0, 100);
    AvCharEquip(c, 1, 200);
    AvCharEquip(c, 4, 300);
    EXPECT_EQ(c->stance, 1);
    EXPECT_EQ(Parts(), (std::vector<std::string>{"CompositeSetPart 0 100 0", "CompositeSetPart 1 200 0",
                                                 "CompositeSetPart 4 300 0"}));
    g_look.calls.clear();
    AvCharUnequip(c, 1);
    EXPECT_EQ(c->stance, 2);
    EXPECT_EQ(Parts(), (std::vector<std::string>{"CompositeSetPart 1 0 0"}));
}

// Weapon-set state 2 hides both hands and starts kind 9 (369359) and kind
// 10 (369356) at stance 1; leaving the state restores the items.
TEST_F(EquipTest, WeaponSetStates)
{
    struct Case {
        uint32_t status, mainType;
        std::vector<std::string> parts, effects;
        uint8_t stance;
    } cases[] = {
        {0x20000, 2, {"CompositeSetPart 0 0 0", "CompositeSetPart 1 0 0"},
         {"AvCharStartEffect 9 0 369359 3", "AvCharStartEffect 10 0 369356 3"}, 1},
        {0x10000, 2, {"CompositeSetPart 0 0 0", "CompositeSetPart 1 200 0"}, {"AvCharStartEffect 9 0 369360 3"}, 11},
        {0x30000, 27, {"CompositeSetPart 0 0 0", "CompositeSetPart 1 200 0"}, {"AvCharStartEffect 9 0 14392 3"}, 1},
        {0x30000, 5, {"CompositeSetPart 0 100 0", "CompositeSetPart 1 200 0"}, {}, 4},   // state 3 needs type 2 or 27
        {0x1010000, 2, {"CompositeSetPart 0 0 0", "CompositeSetPart 1 0 0"},
         {"AvCharStartEffect 9 0 369360 3", "AvCharStartEffect 8 0 175885 3"}, 11},
        {0x1000000, 2, {"CompositeSetPart 0 100 0", "CompositeSetPart 1 0 0"}, {"AvCharStartEffect 8 0 175885 3"}, 2},
        {0x20000, 6, {"CompositeSetPart 0 100 0", "CompositeSetPart 1 200 0"}, {}, 6},   // type 6 keeps its items
    };
    for (const Case& k : cases) {
        CCharAvatar* c = Armed(k.mainType, 46);
        c->copy.status = k.status;
        AvCharRefreshWeaponSet(c);
        EXPECT_EQ(Parts(), k.parts) << std::hex << k.status;
        EXPECT_EQ(AvAnimCallsOf("AvCharStartEffect"), k.effects) << std::hex << k.status;
        EXPECT_EQ(AvAnimCallsOf("AvCharStopEffect").size(), 4u);
        EXPECT_EQ(c->stance, k.stance) << std::hex << k.status;
        // Leaving the state shows the items again.
        g_look.calls.clear();
        g_anim.calls.clear();
        c->copy.status = 0;
        AvCharRefreshWeaponSet(c);
        EXPECT_EQ(Parts(), (std::vector<std::string>{"CompositeSetPart 0 100 0", "CompositeSetPart 1 200 0"}));
        EXPECT_TRUE(AvAnimCallsOf("AvCharStartEffect").empty());
        HandleClose(c->composite);
        c->composite = nullptr;
        AvManagerRemove(c);
    }
}

// The weapon effect (status bit 0x8000, no weapon-set state) replaces the
// main hand's part by its type's effect model; equipping or unequipping the
// main hand refreshes it.
TEST_F(EquipTest, WeaponEffect)
{
    struct Case {
        uint32_t type, kind, file;   // file 0: no effect, the part stays
    } cases[] = {{2, 9, 153621},  {5, 8, 153624},  {15, 8, 153627}, {22, 9, 153630}, {26, 9, 153633},
                 {27, 9, 153636}, {32, 7, 164529}, {35, 8, 265607}, {36, 9, 265608}, {28, 0, 0}};
    for (const Case& k : cases) {
        CCharAvatar* c = Armed(k.type, 46);
        c->copy.status = 0x8000;
        AvCharRefreshWeaponEffect(c);
        if (k.file) {
            EXPECT_EQ(Parts(), (std::vector<std::string>{"CompositeSetPart 0 0 0"})) << k.type;
            EXPECT_EQ(AvAnimCallsOf("AvCharStartEffect"),
                      (std::vector<std::string>{"AvCharStartEffect " + std::to_string(k.kind) + " 0 " +
                                                std::to_string(k.file) + " 3"}));
        } else {
            EXPECT_TRUE(Parts().empty()) << k.type;
            EXPECT_TRUE(AvAnimCallsOf("AvCharStartEffect").empty());
        }
        HandleClose(c->composite);
        c->composite = nullptr;
        AvManagerRemove(c);
    }
    // With a weapon-set state the weapon effect does nothing.
    CCharAvatar* c = Armed(2, 46);
    c->copy.status = 0x28000;
    AvCharRefreshWeaponEffect(c);
    EXPECT_TRUE(g_anim.calls.empty());
    // Unequipping the main hand under the weapon effect empties part 0.
    c->copy.status = 0x8000;
    AvCharUnequip(c, 0);
    EXPECT_EQ(c->itemId[0], 0);
    EXPECT_EQ(Parts(), (std::vector<std::string>{"CompositeSetPart 0 0 0"}));
}
