// The template rules on recording fakes: capture (attribute filter, base
// skill ids, the secondary-profession rule, the code format's attribute
// limit with the code read back by the python reference codec), the skill
// and equipment checks with their refusal texts (one table each), putting
// templates on characters (the recorded requests), and the two-step
// equipment capture.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Products/Kv/Windows/Templates/Tests/TemplatesFakes.h"
#include "Products/Kv/Windows/Templates/TemplatesHelpers.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kTplPlayer = 5;
constexpr uint32_t kTplHero = 9;
// Inventory keys differ from the agent ids, so a recorded line shows whether the code passed the
// agent or its inventory.
constexpr uint32_t kTplInventory = 77;
constexpr uint32_t kTplHeroInventory = 78;

// Primary profession 1, secondary 3 (campaign 2); attribute 10 is of
// profession 1, attributes 20 and 21 of profession 3; skill 50 is of
// profession 3, skill 3068 stands for its linked skill 411.
class TemplatesTest : public ::testing::Test {
protected:
    // The reset comes first, so this can also be called in the middle of a test to return to the
    // same start, as the skill table does before each case.
    void SetUp() override
    {
        TplFakeReset();
        TplFakeState& f = TplFake();
        f.playerAgent = kTplPlayer;
        // Chapter sets are bit masks indexed by campaign, so bit 2 covers campaign 2, the one
        // given to profession 3.
        f.chapterAccess = 1u << 2;
        f.chapterSet = 1u << 2;
        f.professionCampaign[3] = 2;
        f.attributeProfession = {{10, 1}, {20, 3}, {21, 3}};
        for (uint32_t agent : {kTplPlayer, kTplHero}) {
            TplFakeCharacter& c = f.characters[agent];
            c.primary = 1;
            c.secondary = 3;
            // Professions 1 and 3 are both unlocked, giving the mask 0x0A. A test that clears bit
            // 3 locks the secondary profession.
            c.professionBits = (1u << 1) | (1u << 3);
            c.name = agent == kTplPlayer ? u"Own" : u"Hero";
        }
        f.inventories = {{kTplPlayer, kTplInventory}, {kTplHero, kTplHeroInventory}};
        Skill(50).profession = 3;
        Skill(411).profession = 1;
        // Keeping this reference while other skills are added is fine, since map entries stay
        // where they are.
        ConstSkillRecord& linked = Skill(3068);
        linked.profession = 1;
        linked.flags = CONST_SKILL_FLAG_USE_LINKED;
        linked.linked = 411;
        // The flag without a linked skill, and a linked skill without the flag.
        Skill(60).flags = CONST_SKILL_FLAG_USE_LINKED;
        Skill(61).linked = 62;
    }

    static ConstSkillRecord& Skill(uint32_t id)
    {
        ConstSkillRecord& s = TplFake().skills[id];
        // Id 0 marks a record the map has just created. It gets its id and an explicit "no link"
        // once, and later calls return the record without undoing what a test has set.
        if (s.id == 0) {
            s.id = id;
            s.linked = CONST_SKILL_NONE;
        }
        return s;
    }

    static ChCliAttribRecord Attribute(uint32_t id, int32_t level)
    {
        ChCliAttribRecord r{};
        r.attribute = id;
        r.level = level;
        return r;
    }

    // Parts not given stay zero, which matters because tests compare whole templates byte by byte.
    // Skills past the eighth are dropped, while the attribute list must fit the template's arrays.
    static SkillTemplate Build(uint32_t primary, uint32_t secondary, std::vector<std::pair<uint32_t, uint32_t>> attributes,
                               std::vector<uint32_t> bar)
    {
        SkillTemplate t{};
        t.primary = primary;
        t.secondary = secondary;
        t.attributeCount = static_cast<uint32_t>(attributes.size());
        for (size_t i = 0; i < attributes.size(); ++i) {
            t.attributes[i] = attributes[i].first;
            t.ranks[i] = attributes[i].second;
        }
        for (size_t i = 0; i < bar.size() && i < 8; ++i)
            t.skills[i] = bar[i];
        return t;
    }

    // The string id of a made text and the string ids of its text parameters
    // (a plain parameter as its characters).
    static std::string Describe(EncodedText text)
    {
        if (text == nullptr)
            return "none";
        // The lookup works for texts made since the last reset only, so a text has to be described
        // before SetUp runs again.
        const TplFakeText* const made = TplFakeTextOf(text);
        if (made == nullptr)
            return "foreign";
        std::string out = std::to_string(made->id);
        for (const auto& [kind, nested] : made->params) {
            out += " " + std::to_string(kind) + "=";
            // The nested text is looked up by its own pointer. One made with a plain string shows
            // its characters, another its id, and a missing one a question mark, as in "47356
            // 10=9002 11=9001 12=Own".
            const TplFakeText* const inner = nested != nullptr ? TplFakeTextOf(nested) : nullptr;
            if (inner == nullptr)
                out += "?";
            else if (!inner->plain.empty())
                out += std::string(inner->plain.begin(), inner->plain.end());
            else
                out += std::to_string(inner->id);
        }
        return out;
    }
};

TEST_F(TemplatesTest, CaptureKeepsRankedAttributesAndBaseSkills)
{
    TplFakeCharacter& c = TplFake().characters[kTplPlayer];
    // Ranks 0 and -1 must be dropped and the others keep their order, so 10 at 9 and 20 at 4
    // remain.
    c.attributes = {Attribute(10, 9), Attribute(11, 0), Attribute(20, 4), Attribute(12, -1)};
    // Skill 3068 has both the flag and a link, so it becomes 411. Skills 60 and 61 each have one
    // of the two and must stay as they are.
    c.bar[0] = 3068;
    c.bar[1] = 60;
    c.bar[2] = 61;
    c.bar[5] = 50;
    SkillTemplate t;
    TemplatesCaptureSkills(kTplPlayer, &t);
    // The secondary profession 3 survives because attribute 20 and skill 50 belong to it. Empty
    // bar slots keep their positions, so skill 50 is still in slot 5.
    const SkillTemplate want = Build(1, 3, {{10, 9}, {20, 4}}, {411, 60, 61, 0, 0, 50, 0, 0});
    // Comparing all bytes also checks that the unused attribute entries are zero.
    EXPECT_EQ(0, std::memcmp(&want, &t, sizeof t));
}

TEST_F(TemplatesTest, CaptureWithoutRanksOrSecondaryParts)
{
    TplFakeCharacter& c = TplFake().characters[kTplPlayer];
    // Attribute 20 belongs to profession 3 but has no rank, and skill 3068 resolves to a skill of
    // profession 1, so nothing ties the template to its secondary profession.
    c.attributes = {Attribute(10, 0), Attribute(20, 0)};
    c.bar[3] = 3068;
    SkillTemplate t;
    TemplatesCaptureSkills(kTplPlayer, &t);
    EXPECT_EQ(0u, t.attributeCount);
    // Nothing of profession 3 is kept: the secondary profession goes, and the
    // secondary tests no longer apply (the bit is not unlocked, yet no flag).
    EXPECT_EQ(0u, t.secondary);
    c.professionBits = 1u << 1;
    // The odd start value shows that the check writes the flags even when it finds no problem.
    uint32_t flags = 99;
    EXPECT_EQ(1u, TemplatesCheckSkills(kTplPlayer, &t, &flags));
    EXPECT_EQ(0u, flags);
}

TEST_F(TemplatesTest, CaptureKeepsElevenAttributesAndTheCodeReadsBack)
{
    TplFakeCharacter& c = TplFake().characters[kTplPlayer];
    // Twelve attributes, 20 to 31 with ranks 1 to 12, are one more than a template takes. The
    // first eleven are kept, so index 10 holds attribute 30 and 31 is left out.
    for (uint32_t i = 0; i < 12; ++i)
        c.attributes.push_back(Attribute(20 + i, static_cast<int32_t>(1 + i % 12)));
    c.bar[0] = 3068;
    c.bar[7] = 50;
    SkillTemplate t;
    TemplatesCaptureSkills(kTplPlayer, &t);
    // The test stops here on a wrong count, since the entry at index 10 and the code would then
    // mean little.
    ASSERT_EQ(11u, t.attributeCount);
    EXPECT_EQ(30u, t.attributes[10]);

    TArray<char16_t> code;
    SkillTemplateToCode(&t, &code);
    std::string text;
    // The array includes a terminating zero, which must not reach the reader. Narrowing each
    // character is enough because the code is plain ASCII text.
    for (char16_t ch : code) {
        if (ch == 0)
            break;
        text += static_cast<char>(ch);
    }
    // A separate Python reader decodes the code, so an error made alike in the C++ encoder and
    // decoder could not hide. The script checks the two leading 4-bit values and that reading did
    // not run past the end, then prints the fields. Bytecode is turned off so the run leaves no
    // cache files in the source folder.
    const std::string out = KvRunPython(std::string("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '") +
                                        KV_SOURCE_DIR + "/Products/Kv/Text/Tests')\nimport templatecode as tc\n" +
                                        "r = tc.Reader(sys.stdin.read().strip())\n"
                                        "assert r.read(4) == 14 and r.read(4) == 0\n"
                                        "t = tc.read_skill_body(r)\n"
                                        "assert not r.overrun\n"
                                        "print(' '.join(str(w) for w in tc.skill_fields(t)))\n",
                                        text);
    std::ostringstream words;
    // Viewing the template as 32-bit words needs its fields to be 32 bits wide and in the same
    // order as the script prints them. A field of another size or place would need a change on
    // both sides.
    const auto* w = reinterpret_cast<const uint32_t*>(&t);
    for (size_t i = 0; i < sizeof t / 4; ++i)
        words << (i != 0 ? " " : "") << w[i];
    // Python's print ends the line, hence the added newline. The code itself is shown when the
    // comparison fails.
    EXPECT_EQ(words.str() + "\n", out) << text;
}

// Professions come from the server: one beyond 10 (what the template code
// holds) is captured as none, so the code still encodes.
TEST_F(TemplatesTest, CaptureTakesProfessionsBeyondTheCodesRangeAsNone)
{
    TplFakeCharacter& c = TplFake().characters[kTplPlayer];
    // Skill 50 belongs to profession 3, so in the first pair the secondary profession is in use
    // and is not dropped for that other reason.
    c.bar[0] = 50;
    // One side is out of range at a time: 11 and 3 are captured as 0 and 3, and 1 and 200 as 1 and
    // 0.
    for (const auto& [primary, secondary] : {std::pair{11u, 3u}, std::pair{1u, 200u}}) {
        c.primary = primary;
        c.secondary = secondary;
        SkillTemplate t;
        TemplatesCaptureSkills(kTplPlayer, &t);
        EXPECT_EQ(t.primary, primary > 10 ? 0u : primary);
        EXPECT_EQ(t.secondary, secondary > 10 ? 0u : secondary);
        TArray<char16_t> code;
        SkillTemplateToCode(&t, &code);
        // A count above 1 means there is more than a lone terminating zero.
        EXPECT_GT(code.Count(), 1u);
    }
}

// The setup may change both the template copy and the shared fakes. The expected text is a bare
// pointer, so the strings it comes from must outlive the table. The check's return value is not
// listed because it follows from the flags.
struct TplSkillCase {
    const char* name;
    std::function<void(SkillTemplate&)> setup;
    uint32_t agent;
    uint32_t flags;
    const char* text;
};

TEST_F(TemplatesTest, SkillCheckTable)
{
    // A template that uses its secondary profession (attribute 20).
    const SkillTemplate base = Build(1, 3, {{10, 8}, {20, 6}}, {411, 50});
    // The texts are built from the same id functions the fakes use. Here the template's profession
    // 2 and the character's profession 1 give "47356 10=9002 11=9001 12=Own".
    const std::string wrongPrimary = "47356 10=" + std::to_string(TplFakeProfessionNameId(2)) + " 11=" +
                                     std::to_string(TplFakeProfessionNameId(1)) + " 12=Own";
    // The three campaign texts share these parameters, " 10=9003 11=9502", and differ only in
    // their leading string id.
    const std::string campaign = " 10=" + std::to_string(TplFakeProfessionNameId(3)) + " 11=" +
                                 std::to_string(TplFakeChapterNameId(2));
    const std::string missingBoth = "47353" + campaign;
    const std::string missingAccess = "47354" + campaign;
    const std::string missingSet = "47355" + campaign;
    const std::string locked = "47352 10=" + std::to_string(TplFakeProfessionNameId(3));
    const std::vector<TplSkillCase> cases = {
        {"usable", [](SkillTemplate&) {}, kTplPlayer, 0, "none"},
        {"observing answers at once",
         [](SkillTemplate& t) {
             // The primary profession and the campaign access are made wrong as well, yet only
             // 0x01 is expected, which shows that the check stops before it reaches them.
             TplFake().observing = true;
             TplFake().instanceType = 1;
             TplFake().chapterAccess = 0;
             t.primary = 2;
         },
         kTplPlayer, 0x01, "none"},
        {"instance type 1", [](SkillTemplate&) { TplFake().instanceType = 1; }, kTplPlayer, 0x01, "none"},
        {"instance type 2", [](SkillTemplate&) { TplFake().instanceType = 2; }, kTplPlayer, 0x01, "none"},
        {"another primary", [](SkillTemplate& t) { t.primary = 2; }, kTplPlayer, 0x10, wrongPrimary.c_str()},
        {"campaign in neither set",
         [](SkillTemplate&) {
             // Access is given to campaign 1 instead of 2 and the other set is empty, so both bits
             // are reported: 0x04 and 0x08 make 0x0C, with a text of its own.
             TplFake().chapterAccess = 1u << 1;
             TplFake().chapterSet = 0;
         },
         kTplPlayer, 0x0C, missingBoth.c_str()},
        {"campaign only missing from access", [](SkillTemplate&) { TplFake().chapterAccess = 0; }, kTplPlayer, 0x04,
         missingAccess.c_str()},
        {"flag 11: the second set decides (missing)",
         [](SkillTemplate&) {
             // Access to campaign 2 is still there, but with this flag set it does not help: the
             // empty second set alone gives 0x08.
             TplFake().flag11 = 1;
             TplFake().chapterSet = 0;
         },
         kTplPlayer, 0x08, missingSet.c_str()},
        {"flag 11: the second set decides (present)",
         [](SkillTemplate&) {
             // The reverse of the case before: access is empty, the second set has campaign 2, and
             // the template is accepted.
             TplFake().flag11 = 1;
             TplFake().chapterAccess = 0;
         },
         kTplPlayer, 0, "none"},
        {"without flag 11 the access set decides",
         [](SkillTemplate&) { TplFake().chapterSet = 0; }, kTplPlayer, 0, "none"},
        {"profession not unlocked",
         [](SkillTemplate&) { TplFake().characters[kTplPlayer].professionBits = 1u << 1; }, kTplPlayer, 0x02,
         locked.c_str()},
        {"a hero skips the secondary tests",
         [](SkillTemplate&) {
             // Each condition that would refuse the player's secondary profession is set at once,
             // and the hero still gets no flag.
             TplFake().chapterAccess = 0;
             TplFake().chapterSet = 0;
             TplFake().characters[kTplHero].professionBits = 0;
         },
         kTplHero, 0, "none"},
        {"an unused secondary skips them",
         [](SkillTemplate& t) {
             // The template still names profession 3, but attribute 20 is replaced by 10 and skill
             // 50 is removed. With nothing left that uses it, the missing campaign and the locked
             // profession do not count.
             t.attributes[1] = 10;
             t.skills[1] = 0;
             TplFake().chapterAccess = 0;
             TplFake().characters[kTplPlayer].professionBits = 0;
         },
         kTplPlayer, 0, "none"},
    };
    for (const TplSkillCase& c : cases) {
        // The fakes must be restored before the case's own setup runs. Otherwise one case's
        // changes, such as observing, would decide the next one.
        SetUp();
        SkillTemplate t = base;
        c.setup(t);
        // All low bits are set beforehand, so a check that failed to write the flags would be
        // noticed.
        uint32_t flags = 0xFFFF;
        const uint32_t ok = TemplatesCheckSkills(c.agent, &t, &flags);
        EXPECT_EQ(c.flags, flags) << c.name;
        EXPECT_EQ(c.flags == 0 ? 1u : 0u, ok) << c.name;
        // The problem text is made from the flags just returned and the template as the case
        // changed it, so this covers the path from check to message.
        EXPECT_EQ(c.text, Describe(TemplatesGetProblemText(c.agent, flags, t.primary, t.secondary))) << c.name;
    }
}

// Unused upgrade places stay zero, so entries can be compared byte by byte. The upgrades given
// must fit the entry's array.
EquipTemplateItem TplEntry(uint32_t slot, uint32_t item, std::vector<uint32_t> upgrades, uint32_t dye)
{
    EquipTemplateItem e{};
    e.slot = slot;
    e.item = item;
    e.modifierCount = static_cast<uint32_t>(upgrades.size());
    for (size_t i = 0; i < upgrades.size(); ++i)
        e.modifiers[i] = upgrades[i];
    e.color = dye;
    return e;
}

// Entry order is kept, which the equipment check and the recorded requests depend on. Entries past
// the count are zero.
EquipTemplate TplEquip(std::vector<EquipTemplateItem> entries)
{
    EquipTemplate t{};
    t.itemCount = static_cast<uint32_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        t.items[i] = entries[i];
    return t;
}

// The profession is the one the check reports back, with 11 when no particular profession was
// found. The answer has a column of its own because a refusal can come without a flag, as in the
// first case.
struct TplEquipCase {
    const char* name;
    uint32_t agent;
    uint32_t flag11;
    uint32_t instanceType;
    EquipTemplate equip;
    uint32_t answer;
    uint32_t flags;
    uint32_t profession;
};

TEST_F(TemplatesTest, EquipmentCheckTable)
{
    TplFakeState& f = TplFake();
    // PvP items 1 (profession 1), 2 (profession 4), 3 (any); upgrades 10
    // (profession 4), 11 (profession 1), 12 (any).
    f.pvpItems[1].w[4] = 1;
    // Word 4 of an item and word 6 of an upgrade hold the profession, and 11 there fits every
    // character.
    f.pvpItems[2].w[4] = 4;
    f.pvpItems[3].w[4] = 11;
    f.pvpEntries[10].w[6] = 4;
    f.pvpEntries[11].w[6] = 1;
    f.pvpEntries[12].w[6] = 11;
    // The reported profession is the last particular one met, and the refusal stays once raised.
    // With upgrades 10, 11 and 12 read backwards, 12 is passed over, 11 gives 1 and 10 gives 4.
    // With items of professions 4, 1 and 11, the result is 1 although the 4 caused the refusal.
    const std::vector<TplEquipCase> cases = {
        {"own character without flag 11", kTplPlayer, 0, 1, TplEquip({TplEntry(2, 2, {}, 0)}), 0, 0, 11},
        {"own character with flag 11", kTplPlayer, 1, 0, TplEquip({TplEntry(2, 1, {}, 0)}), 1, 0, 1},
        {"slots 0 and 1 are not tested", kTplHero, 0, 0,
         TplEquip({TplEntry(0, 2, {}, 0), TplEntry(1, 0, {10}, 0)}), 1, 0, 11},
        {"an item of another profession", kTplHero, 0, 0, TplEquip({TplEntry(4, 2, {}, 0)}), 0, 0x10, 4},
        {"upgrades from the last to the first", kTplHero, 0, 0,
         TplEquip({TplEntry(2, 1, {}, 0), TplEntry(3, 0, {10, 11, 12}, 0)}), 0, 0x10, 4},
        {"the last profession other than 11", kTplHero, 0, 0,
         TplEquip({TplEntry(2, 2, {}, 0), TplEntry(8, 1, {}, 0), TplEntry(5, 3, {}, 0)}), 0, 0x10, 1},
        {"instance type 1", kTplHero, 0, 1, TplEquip({TplEntry(2, 1, {}, 0)}), 0, 0x01, 1},
    };
    for (const TplEquipCase& c : cases) {
        // Only these two values differ between cases, so they are set each time and the scripted
        // items can stay.
        f.flag11 = c.flag11;
        f.instanceType = c.instanceType;
        uint32_t flags = 0xFFFF;
        uint32_t profession = 0xFFFF;
        EXPECT_EQ(c.answer, TemplatesCheckEquipment(c.agent, &c.equip, &flags, &profession)) << c.name;
        EXPECT_EQ(c.flags, flags) << c.name;
        EXPECT_EQ(c.profession, profession) << c.name;
        // Flag 0x10 alone produces a text here, and the cases that raise it are all for the hero,
        // hence the fixed name. The first profession is the reported one, so it can equal the
        // character's own: "47356 10=9001 11=9001 12=Hero".
        const std::string text = c.flags == 0x10 ? "47356 10=" + std::to_string(TplFakeProfessionNameId(c.profession)) +
                                                       " 11=" + std::to_string(TplFakeProfessionNameId(1)) + " 12=Hero"
                                                 : "none";
        EXPECT_EQ(text, Describe(TemplatesGetProblemText(c.agent, flags, profession, 0))) << c.name;
    }
    // While observing, an item of the wrong profession adds no 0x10. The call also passes null for
    // the profession, which the check has to accept.
    f.observing = true;
    uint32_t flags = 0;
    const EquipTemplate equip = TplEquip({TplEntry(2, 2, {}, 0)});
    EXPECT_EQ(0u, TemplatesCheckEquipment(kTplHero, &equip, &flags, nullptr));
    EXPECT_EQ(0x01u, flags);
}

TEST_F(TemplatesTest, ApplySkillsSendsTheTemplatesValues)
{
    // Attribute 20 and skill 50 use profession 3, so the profession request is expected first,
    // then the attributes and the bar. Comparing the whole list fixes that order as well.
    const SkillTemplate uses = Build(1, 3, {{10, 8}, {20, 6}}, {411, 50, 0, 0, 0, 0, 0, 7});
    TemplatesApplySkills(kTplHero, &uses);
    const std::vector<std::string> want = {"58 9 3", "attributes 9 2 10:8 20:6", "bar 9 8 411 50 0 0 0 0 0 7"};
    EXPECT_EQ(want, TplFake().requests);

    TplFake().requests.clear();
    // The template names profession 3 but has nothing of it, so no profession request is sent. The
    // bar is still sent with all eight slots, zeros included.
    const SkillTemplate unused = Build(1, 3, {{10, 12}}, {411});
    TemplatesApplySkills(kTplPlayer, &unused);
    const std::vector<std::string> want2 = {"attributes 5 1 10:12", "bar 5 8 411 0 0 0 0 0 0 0"};
    EXPECT_EQ(want2, TplFake().requests);
}

TEST_F(TemplatesTest, ApplyEquipmentRequestsPvpItems)
{
    TplFakeState& f = TplFake();
    f.flag11 = 1;
    f.pvpItems[14].w[4] = 1;
    f.pvpItems[15].w[4] = 11;
    for (uint32_t upgrade : {5u, 6u, 7u, 8u})
        f.pvpEntries[upgrade].w[6] = 11;
    // Slot 0: an ordinary item; slot 2: a template-made item (PvP id 33);
    // slot 4: an item whose model is unknown; slot 5: a template-made item
    // whose PvP id is unknown.
    f.equipped = {{{kTplInventory, 0}, 500}, {{kTplInventory, 2}, 501}, {{kTplInventory, 4}, 502},
                  {{kTplInventory, 5}, 503}, {{kTplHeroInventory, 2}, 601}};
    // The bit 0x10000000 marks a template-made item. Item 500 lacks it, 502 has it but its model
    // cannot be read, and 503 has it with PvP id 0.
    f.items[500] = {true, 0x4, 0};
    f.items[501] = {true, 0x10000000, 33};
    f.items[502] = {false, 0x10000000, 34};
    f.items[503] = {true, 0x10000004, 0};
    f.items[601] = {true, 0x10000000, 35};
    // Slots 1 and 6 are empty, so their items are requested directly. The upgrades for slot 2 go
    // to the item already there, which gives id 33. Slots 0 and 4 hold items that are not known to
    // be template-made, slot 3 has nothing to upgrade, and slot 5 has no id to ask for, so none of
    // these sends a request.
    const EquipTemplate equip = TplEquip({TplEntry(0, 15, {}, 3), TplEntry(1, 15, {12}, 0), TplEntry(2, 0, {5, 6}, 13),
                                          TplEntry(3, 0, {7}, 0), TplEntry(4, 14, {}, 0), TplEntry(5, 0, {8}, 2),
                                          TplEntry(6, 14, {1, 2, 3}, 4)});
    TemplatesApplyEquipment(kTplPlayer, &equip);
    const std::vector<std::string> want = {"pvp 77 15 1 12 dye 0 slot 1 255", "pvp 77 33 2 5 6 dye 13 slot 2 255",
                                           "pvp 77 14 3 1 2 3 dye 4 slot 6 255"};
    EXPECT_EQ(want, f.requests);

    // For a hero an upgrades-only entry keeps id 0, whatever the slot holds.
    f.requests.clear();
    // Slot 2 holds item 601 with PvP id 35 and slot 3 is empty, yet both requests carry id 0, so
    // the hero's equipped items make no difference.
    const EquipTemplate hero = TplEquip({TplEntry(2, 0, {5}, 0), TplEntry(3, 0, {6}, 0)});
    TemplatesApplyEquipment(kTplHero, &hero);
    const std::vector<std::string> want2 = {"pvp 78 0 1 5 dye 0 slot 2 255", "pvp 78 0 1 6 dye 0 slot 3 255"};
    EXPECT_EQ(want2, f.requests);
}

TEST_F(TemplatesTest, EquipmentCaptureWaitsForItsInventorysRecord)
{
    TplFakeState& f = TplFake();
    // Slots 7 and 8 must be left out. The rest keep the record's order, 2, 0, 3, and are not
    // sorted by slot.
    f.equipRecords[kTplInventory] =
        TplEquip({TplEntry(2, 1, {10}, 0), TplEntry(7, 4, {}, 0), TplEntry(0, 5, {}, 3), TplEntry(8, 6, {}, 0),
                  TplEntry(3, 0, {11, 12}, 13)});
    // Entries a template cannot hold are left out too.
    f.equipRecords[kTplHeroInventory] = TplEquip({TplEntry(2, 340, {}, 0), TplEntry(3, 1, {390}, 0),
                                                  TplEntry(4, 1, {}, 1), TplEntry(5, 1, {}, 14), TplEntry(6, 2, {}, 2)});
    TemplatesEquipCapture capture;
    // The first step only asks for the record. The template is filled later, when the matching
    // message arrives.
    TemplatesEquipCaptureBegin(kTplPlayer, &capture);
    EXPECT_EQ(std::vector<std::string>{"record 77"}, f.requests);
    // The right message for another inventory and another message for the right inventory are both
    // ignored, and the capture stays empty and still waiting.
    EXPECT_FALSE(TemplatesEquipCaptureReceive(&capture, TEMPLATES_MSG_EQUIP_RECORD, kTplHeroInventory));
    EXPECT_FALSE(TemplatesEquipCaptureReceive(&capture, TEMPLATES_MSG_EQUIP_RECORD - 1, kTplInventory));
    EXPECT_EQ(0u, capture.equip.itemCount);
    ASSERT_TRUE(TemplatesEquipCaptureReceive(&capture, TEMPLATES_MSG_EQUIP_RECORD, kTplInventory));
    const EquipTemplate want = TplEquip({TplEntry(2, 1, {10}, 0), TplEntry(0, 5, {}, 3), TplEntry(3, 0, {11, 12}, 13)});
    // Five entries came in and three were kept, so comparing all bytes also shows that nothing of
    // the dropped ones is left behind the count.
    EXPECT_EQ(0, std::memcmp(&want, &capture.equip, sizeof want));

    TemplatesEquipCapture hero;
    TemplatesEquipCaptureBegin(kTplHero, &hero);
    ASSERT_TRUE(TemplatesEquipCaptureReceive(&hero, TEMPLATES_MSG_EQUIP_RECORD, kTplHeroInventory));
    // Item 340, upgrade 390 and dyes 1 and 14 each remove their whole entry. Only slot 6, with dye
    // 2, remains.
    const EquipTemplate wantHero = TplEquip({TplEntry(6, 2, {}, 2)});
    EXPECT_EQ(0, std::memcmp(&wantHero, &hero.equip, sizeof wantHero));
}

TEST_F(TemplatesTest, KindTexts)
{
    // With kind 0 the second argument chooses between two texts. The value 2 and kind 1 have none
    // and must stop at an assertion in the helpers.
    EXPECT_EQ("54246", Describe(TemplatesGetKindText(0, 0)));
    EXPECT_EQ("54245", Describe(TemplatesGetKindText(0, 1)));
    KV_EXPECT_ASSERTS("TemplatesHelpers\\.cpp", ".*", TemplatesGetKindText(0, 2));
    KV_EXPECT_ASSERTS("TemplatesHelpers\\.cpp", ".*", TemplatesGetKindText(1, 0));
}

}  // namespace
