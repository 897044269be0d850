// The district selector on the kit's framework with the real district-count
// cache (answers posted as the session posts them): the items the list
// offers with and without counts, the district a choice sends, the counts
// fetched while the list stays closed and disabled, the travel confirmation
// of a list that travels itself, the dialog's regions and languages per
// account, out-of-range session records, and the item values against a
// Python packer. The map kind's progress rules are in the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlDropList.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/GmMapKind.h"
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/UiCtl/UiDistrictCounts.h"

// The character's progress sets the map kind reads.
namespace {
struct DistrictProgress {
    std::vector<uint32_t> tags2, tags3, quests;
    uint32_t state2 = 0;
};
DistrictProgress g_districtProgress;
} // namespace

const std::vector<uint32_t>* CharCliGetMapTagBits2() { return &g_districtProgress.tags2; }
const std::vector<uint32_t>* CharCliGetMapTagBits3() { return &g_districtProgress.tags3; }
const std::vector<uint32_t>* CharCliGetCompletedQuests() { return &g_districtProgress.quests; }
uint32_t CharCliGetMapTagState2(uint32_t) { return g_districtProgress.state2; }

namespace {

constexpr uint32_t kMap = 100;
constexpr int32_t kOwnChild = 31;

struct Noted {
    uint32_t code;
    DistrictRecord record;
};

// The district list's parent: records its notifications and the travel
// broadcast.
struct DistrictParent {
    std::vector<Noted> notes;
    std::vector<DistrictRecord> travels;
};
DistrictParent g_districtParent;

uint32_t DistrictParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Codes 6 and above: the list's own reports (the framework's
        // created and layout notices are left out).
        if (n->childId == kOwnChild && n->code >= 6) {
            DistrictRecord r{};
            if (n->arg != 0) r = *reinterpret_cast<const DistrictRecord*>(n->arg);
            g_districtParent.notes.push_back({n->code, r});
        }
        return 0;
    }
    if (record->message == UI_MSG_DISTRICT_TRAVEL && arg != 0) {
        g_districtParent.travels.push_back(*reinterpret_cast<const DistrictRecord*>(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

DistrictItem Any(int32_t t, uint32_t l) { return {t, l, DISTRICT_ITEM_ANY, 0}; }
DistrictItem One(int32_t t, uint32_t l, uint32_t n) { return {t, l, DISTRICT_ITEM_ONE, n}; }
const DistrictItem kDialogItem{DISTRICT_NO_TERRITORY, DISTRICT_NO_LANGUAGE, DISTRICT_ITEM_DIALOG, 0};

class UiCtlDistrictTest : public UiFrontTest {
protected:
    void SetUp() override
    {
        UiFrontTest::SetUp();
        g_districtParent = {};
        UiDistrictCountsCreate();
        parent = FrCreate(root, 0, 30, DistrictParentProc, 0, nullptr);
        FrRegisterMsg(parent, UI_MSG_DISTRICT_TRAVEL);
    }
    void TearDown() override
    {
        UiDistrictCountsDestroy();
        UiFrontTest::TearDown();
    }

    // A list for the current district, under the recording parent.
    HFrame MakeList(uint32_t style, const DistrictRecord& current)
    {
        const HFrame frame = FrCreate(parent, style, kOwnChild, UiCtlDistrictProc, 0, nullptr);
        FrSendMsg(frame, FR_MSG_CONTROL, reinterpret_cast<uintptr_t>(&current), nullptr);
        return frame;
    }
    static std::vector<DistrictItem> Items(HFrame list)
    {
        uint32_t count = 0;
        FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
        std::vector<DistrictItem> items;
        for (uint32_t i = 0; i < count; ++i) items.push_back(DistrictItemDecode(CtlDropListGetItemValue(list, int32_t(i))));
        return items;
    }
    static DistrictItem Selected(HFrame list)
    {
        int32_t index = -1;
        FrSendMsg(list, CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&index), nullptr);
        return index < 0 ? DistrictItem{-99, 0, 0, 0} : DistrictItemDecode(CtlDropListGetItemValue(list, index));
    }
    // The player picks the item with this value, as the drop list reports it.
    static void Pick(HFrame list, const DistrictItem& item)
    {
        const std::vector<DistrictItem> items = Items(list);
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] == item) {
                FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, uint32_t(i), nullptr);
                FrNotifyParent(list, CTL_DROP_LIST_CHANGED, uint32_t(i), 0);
                return;
            }
        }
        ADD_FAILURE() << "no item of kind " << item.kind << " territory " << item.territory;
    }
    static void PickValue(HFrame list, uint32_t value)
    {
        for (uint32_t i = 0; i < Items(list).size(); ++i) {
            if (CtlDropListGetItemValue(list, int32_t(i)) == value) {
                FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, i, nullptr);
                FrNotifyParent(list, CTL_DROP_LIST_CHANGED, i, 0);
                return;
            }
        }
        ADD_FAILURE() << "no item of value " << value;
    }
    static std::vector<uint32_t> Values(HFrame list)
    {
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < Items(list).size(); ++i) values.push_back(CtlDropListGetItemValue(list, int32_t(i)));
        return values;
    }
    // The session's district counts for (map, territory): language l has counts[l].
    void Answer(uint32_t map, int32_t territory, const std::vector<uint32_t>& counts)
    {
        GcDistrictRecord record{};
        record.b = map;
        record.c = uint32_t(territory);
        for (size_t i = 0; i < counts.size(); ++i) record.counts[i] = counts[i];
        ASSERT_EQ(EvtPost(context, 0, GC_NOTIFY_DISTRICT_COUNTS, &record, sizeof record), 1u);
        EvtContextStep(context, 0);
        PropSetContext(EvtContextProp(context));
    }
    static void Account(int32_t territory) { UiKitSetAccount(u"acct", territory, 1); }

    HFrame parent = 0;
};

TEST_F(UiCtlDistrictTest, ItemsWithoutCountsAndTheDistrictAChoiceSends)
{
    Account(2);
    const HFrame frame = MakeList(0, {kMap, 2, 3, 1});
    const HFrame list = FrGetChildById(frame, 0);
    // Each language: its any-district item and district 1; the other
    // language offered is 0; then the international territory and the dialog.
    EXPECT_EQ(Items(list), (std::vector<DistrictItem>{Any(2, 3), One(2, 3, 1), Any(2, 0), Any(-2, 0), kDialogItem}));
    EXPECT_EQ(Selected(list), One(2, 3, 1));

    struct Case {
        const char* what;
        std::vector<uint32_t> counts;   // empty: no counts known
        int32_t sent;
    };
    const Case cases[] = {
        {"no counts", {}, 1},
        {"count 0 for the language", {4, 4, 4, 0}, 0},
        {"count 2 for the language", {4, 4, 4, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiDistrictCountsClear();
        if (!c.counts.empty()) {
            UiDistrictCountsRequest(kMap, 2);
            Answer(kMap, 2, c.counts);
        }
        g_districtParent.notes.clear();
        Pick(list, Any(2, 3));
        Pick(list, One(2, 3, 1));
        ASSERT_FALSE(g_districtParent.notes.empty());
        EXPECT_EQ(g_districtParent.notes.back().code, 6u);
        EXPECT_EQ(g_districtParent.notes.back().record, (DistrictRecord{kMap, 2, 3, c.sent}));
    }
}

TEST_F(UiCtlDistrictTest, CountsAreFetchedWhileTheListIsClosedAndDisabled)
{
    Account(0);
    UiKitSession().currentTerritory = 0;
    const HFrame frame = MakeList(0x800, {kMap, 0, 0, 1});
    const HFrame list = FrGetChildById(frame, 0);
    EXPECT_NE(FrIsEnabled(list), 0u);

    FrNotifyParent(list, CTL_DROP_LIST_OPENED, 0, 0);
    EXPECT_EQ(CallsOf("GcQueryDistrictCounts").size(), 1u);
    EXPECT_FALSE(CtlDropListIsOpen(list));
    EXPECT_EQ(FrIsEnabled(list), 0u);

    // Counts of another territory change nothing; this map's open the list.
    UiDistrictCountsRequest(kMap, 5);
    Answer(kMap, 5, {3});
    EXPECT_EQ(FrIsEnabled(list), 0u);
    Answer(kMap, 0, {3});
    EXPECT_NE(FrIsEnabled(list), 0u);
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_EQ(Items(list), (std::vector<DistrictItem>{Any(0, 0), One(0, 0, 1), One(0, 0, 2), One(0, 0, 3), Any(-2, 0),
                                                      kDialogItem}));
}

TEST_F(UiCtlDistrictTest, TravellingListConfirmsAndWaitsForTheGameFrame)
{
    Account(0);
    UiKitSession().currentTerritory = 0;
    UiKitMap().mapId = kMap;
    UiKitMap().districtLanguage = 0;
    UiKitMap().districtRegion = 1;
    UiDistrictCountsRequest(kMap, 0);
    Answer(kMap, 0, {3});
    const HFrame frame = MakeList(0x800, {kMap, 0, 0, 1});
    const HFrame list = FrGetChildById(frame, 0);

    // The present place: nothing happens.
    Pick(list, One(0, 0, 1));
    EXPECT_EQ(FrGetChildById(frame, 2), 0u);

    Pick(list, One(0, 0, 3));
    const HFrame confirm = FrGetChildById(frame, 2);
    ASSERT_NE(confirm, 0u);
    EXPECT_EQ(FrIsEnabled(list), 0u);
    FrNotifyParent(confirm, 11, 0, 0);
    FrDestroy(confirm);
    EXPECT_EQ(g_districtParent.travels, (std::vector<DistrictRecord>{{kMap, 0, 0, 3}}));
    EXPECT_TRUE(g_districtParent.notes.empty());
    EXPECT_EQ(FrIsEnabled(list), 0u);

    // The game frame closed its prompt without travelling: the current
    // district shows again and the list is usable.
    FrBroadcastMsg(UI_MSG_DISTRICT_NO_TRAVEL, nullptr, nullptr);
    EXPECT_NE(FrIsEnabled(list), 0u);
    EXPECT_EQ(Selected(list), One(0, 0, 1));

    // Declining the confirmation shows the current district again.
    Pick(list, One(0, 0, 2));
    FrNotifyParent(FrGetChildById(frame, 2), 9, 0, 0);
    EXPECT_EQ(Selected(list), One(0, 0, 1));
    EXPECT_EQ(g_districtParent.travels.size(), 1u);
}

TEST_F(UiCtlDistrictTest, DialogOffersTheAccountsRegionsAndLanguages)
{
    struct Case {
        int32_t account;
        DistrictRecord current;
        std::vector<uint32_t> regions;
    };
    const Case cases[] = {
        {5, {kMap, 5, 0, 1}, {2}},
        {6, {kMap, 6, 0, 1}, {1}},
        {0, {kMap, 0, 0, 1}, {0, 4, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        Account(c.account);
        UiKitSession().currentTerritory = c.current.territory;
        // (Accounts of territories 5 and 6 have no other choice, so their
        // list offers no dialog item: the dialog is made directly.)
        const HFrame dialog = FrCreate(parent, 16, kOwnChild + 1, UiCtlDistrictDlgProc, 0, nullptr);
        FrSendMsg(dialog, FR_MSG_CONTROL, reinterpret_cast<uintptr_t>(&c.current), nullptr);
        EXPECT_EQ(Values(FrGetChildById(dialog, 4)), c.regions);
        FrDestroy(dialog);
    }

    // Region 3 offers the languages 1, 6 and 8; a choice carries language 0
    // in territory 1, 3 or 4.
    const int32_t territories[] = {1, 3, 4};
    const uint32_t languages[] = {1, 6, 8};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(languages[i]);
        g_districtParent.notes.clear();
        const HFrame frame = MakeList(0, {kMap, 0, 0, 1});
        Pick(FrGetChildById(frame, 0), kDialogItem);
        const HFrame dialog = FrGetChildById(frame, 1);
        ASSERT_NE(dialog, 0u);
        PickValue(FrGetChildById(dialog, 4), 3);
        EXPECT_EQ(Values(FrGetChildById(dialog, 3)), (std::vector<uint32_t>{1, 6, 8}));
        PickValue(FrGetChildById(dialog, 3), languages[i]);
        FrNotifyParent(FrGetChildById(dialog, 0), 6, 0, 0);
        EXPECT_EQ(FrGetChildById(frame, 1), 0u);
        ASSERT_FALSE(g_districtParent.notes.empty());
        EXPECT_EQ(g_districtParent.notes.back().code, 6u);
        EXPECT_EQ(g_districtParent.notes.back().record, (DistrictRecord{kMap, territories[i], 0, 0}));
        EXPECT_NE(FrIsEnabled(FrGetChildById(frame, 0)), 0u);
        FrDestroy(frame);
    }
}

TEST_F(UiCtlDistrictTest, SessionRecordsOutOfRangeShowAnyDistrict)
{
    Account(0);
    const DistrictRecord bad[] = {{kMap, 0, 0, 4096}, {kMap, 9, 0, 2}, {kMap, -5, 0, 1}};
    for (const DistrictRecord& r : bad) {
        SCOPED_TRACE(r.territory);
        const HFrame frame = MakeList(0, r);
        const HFrame list = FrGetChildById(frame, 0);
        EXPECT_EQ(Selected(list), Any(0, 0));
        EXPECT_EQ(Items(list).front(), Any(0, 0));
        FrDestroy(frame);
    }
}

// Item values: the packing (territory -2 included) against the Python
// packer, and the decode back.
TEST(UiDistrictItem, ValuesMatchTheBytePacker)
{
    const DistrictItem items[] = {
        {0, 0, DISTRICT_ITEM_ANY, 0},    {-2, 0, DISTRICT_ITEM_ANY, 0}, {2, 10, DISTRICT_ITEM_ONE, 4095},
        {6, 17, DISTRICT_ITEM_ONE, 1},   {7, 18, DISTRICT_ITEM_DIALOG, 0}, {-2, 5, DISTRICT_ITEM_ONE, 300},
    };
    const std::string input = ::testing::TempDir() + "district_items.txt";
    {
        std::ofstream file(input);
        for (const DistrictItem& i : items) file << i.territory << ' ' << i.language << ' ' << i.kind << ' ' << i.district << '\n';
    }
    const std::string command = "/usr/bin/python3 '" KV_UICTL_TESTS_DIR "/district_item_model.py' < '" + input + "'";
    std::vector<uint32_t> packed;
    if (FILE* const pipe = ::popen(command.c_str(), "r")) {
        char line[64];
        while (std::fgets(line, sizeof line, pipe) != nullptr) packed.push_back(uint32_t(std::stoul(line, nullptr, 16)));
        EXPECT_EQ(::pclose(pipe), 0);
    }
    ASSERT_EQ(packed.size(), std::size(items));
    for (size_t k = 0; k < packed.size(); ++k) {
        EXPECT_EQ(DistrictItemValue(items[k]), packed[k]) << k;
        EXPECT_EQ(DistrictItemDecode(packed[k]), items[k]) << k;
    }
}

// The map kind: map 38 by its three progress bits over the two sets, and a
// locked map of type 4 or 5 by its unlock quest and progress level.
TEST(GmMapKind, ProgressRules)
{
    auto bits = [](std::initializer_list<uint32_t> set, size_t words) {
        std::vector<uint32_t> v(words, 0);
        for (const uint32_t b : set) v[b / 32] |= 1u << (b % 32);
        return v;
    };
    struct Case {
        std::vector<uint32_t> a, b;
        uint32_t kind;
    };
    const Case cases[] = {
        {bits({116, 117, 118}, 4), {}, 5},
        {bits({116}, 4), bits({117, 118}, 4), 5},
        {bits({116, 117}, 4), {}, 10},
        {{}, {}, 10},
    };
    for (const Case& c : cases) {
        g_districtProgress = {};
        g_districtProgress.tags2 = c.a;
        g_districtProgress.tags3 = c.b;
        EXPECT_EQ(GmGetMapKind(38), c.kind);
    }
    // A map of type 4 or 5 with flag 0x100 and unlock quest 70 is locked
    // at progress level 0 until the quest is completed; quest 1439 never
    // locks, nor does another type or a map without the flag.
    ConstMissionRecord r{};
    r.mapType = 2;
    r.value14 = 70;
    struct Gate {
        uint32_t type, flags, quest, state;
        bool done;
        uint32_t kind;
    };
    const Gate gates[] = {
        {4, 0x100, 70, 0, false, 10}, {5, 0x100, 70, 0, false, 10}, {5, 0x100, 70, 0, true, 2},
        {5, 0x100, 70, 1, false, 2},  {5, 0x100, 1439, 0, false, 2}, {3, 0x100, 70, 0, false, 2},
        {4, 0x200, 70, 0, false, 2},
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.type * 1000 + g.flags);
        r.value1 = g.type;
        r.flags = g.flags;
        r.value14 = g.quest;
        g_districtProgress = {};
        g_districtProgress.state2 = g.state;
        if (g.done) g_districtProgress.quests = bits({g.quest}, g.quest / 32 + 1);
        EXPECT_EQ(GmMapKindFor(12, r), g.kind);
    }
    EXPECT_EQ(GmGetMapKind(CONST_MISSION_COUNT), 0u);
}

} // namespace
