// Item avatars: drops that wait for their dropper, the drop effect and the
// landing it ends in, pickups (at once without a picker avatar; at the
// picker's moment otherwise, with the sound and the interface message only
// for the controlled picker), the item sound table, the drawing filter of
// manager flag 1, the owner's name in the label and the pick cylinder,
// over the effect tests' fakes with this file's stand-ins of the item
// names, the composite item models and the model unlinking.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvItem.h"
#include "Engine/Agent/FxTests/AvFxKit.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "TestSupport/KvTest.h"

namespace {

std::vector<std::string> g_itemCalls;

std::vector<uint16_t> ItemWords(EncodedText t)
{
    std::vector<uint16_t> out;
    for (; t != nullptr && *t != 0; ++t) out.push_back(*t);
    return out;
}

} // namespace

// The item names: the text of string id 3000 + item (simple) and 4000 + item
// (with flags).
EncodedText ItCliGetItemNameSimple(uint32_t item, uint32_t options, uint32_t)
{
    g_itemCalls.push_back("ItCliGetItemNameSimple " + std::to_string(item) + " " + std::to_string(options));
    return TextEncodeId(3000 + item);
}
EncodedText ItCliGetItemNameFlags(uint32_t item, uint32_t, uint32_t) { return TextEncodeId(4000 + item); }
HModel CompositeCreateItemModel(uint32_t item, const float*)
{
    g_itemCalls.push_back("CompositeCreateItemModel " + std::to_string(item));
    return nullptr;
}
void ModelUnlinkModels(HModel, uint32_t key, HModel) { g_itemCalls.push_back("ModelUnlinkModels " + std::to_string(key)); }

namespace {

constexpr uint32_t kItemFile = 7100;
constexpr float kDropSeconds = 1.5f;

class ItemTest : public FxTest {
protected:
    void SetUp() override
    {
        FxTest::SetUp();
        g_itemCalls.clear();
        ModelFile(kItemFile);
        ModelFile(AV_ITEM_GLOW_FILE);
        ModelFile(AV_ITEM_DROP_FILE);
    }
    void TearDown() override
    {
        for (uint32_t id : itemIds_)
            if (CAvatar* a = AvManagerGetItem(id)) AvManagerRemove(a);
        ItemAvatarShutdown();
        FxTest::TearDown();
    }

    // An item agent at (x, y) holding item (of type) and, unless the agent
    // waits for a drop, its shown avatar.
    CItemAvatar* MakeItem(uint32_t agent, uint32_t item, uint32_t type, float x = 1000, float y = 1000)
    {
        if (View(agent) == nullptr) EXPECT_TRUE(AgCreateBoth(Record(agent, x, y)));
        g_anim.items[item] = {kItemFile, type};
        AvCreateItem(agent, item);
        itemIds_.push_back(agent);
        return static_cast<CItemAvatar*>(AvManagerGetItem(agent));
    }
    // The sound files played (SndPlay3d), in order.
    static std::vector<std::string> Sounds()
    {
        std::vector<std::string> out;
        for (const std::string& c : g_look.calls)
            if (c.rfind("SndPlay3d ", 0) == 0) out.push_back(c.substr(10, c.find(' ', 10) - 10));
        return out;
    }
    static uint32_t Created(uint32_t file)
    {
        const std::string line = "ModelCreate " + std::to_string(file);
        return static_cast<uint32_t>(std::count(g_look.calls.begin(), g_look.calls.end(), line));
    }
    static uint32_t Draws(CItemAvatar* item)
    {
        TArray<HHandle> list;
        const uint32_t drawn = item->CollectModels(0, 0.0f, &list);
        list.Free();
        return drawn;
    }

    std::vector<uint32_t> itemIds_;
};

TEST_F(ItemTest, PendingDropStaysHiddenUntilReleasedThenLandsWhenTheEffectEnds)
{
    g_look.fileSequences[AV_ITEM_DROP_FILE] = {{0, kDropSeconds, {}}};
    LookChar(41, 1200, 1000);
    EXPECT_TRUE(AgCreateBoth(Record(40, 1000, 1000)));
    AvAttachItem(40, 41);
    CItemAvatar* item = MakeItem(40, 500, 2);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->flags & AV_ITEM_SHOWN, 0u);
    EXPECT_EQ(Draws(item), 0u);
    EXPECT_EQ(Sounds(), std::vector<std::string>{});
    EXPECT_EQ(Created(AV_ITEM_GLOW_FILE), 0u);
    // The dropper's release carries the item down on the drop effect.
    AvCharReleaseItemLinks(41);
    EXPECT_NE(item->flags & AV_ITEM_SHOWN, 0u);
    ASSERT_NE(item->dropModel, nullptr);
    EXPECT_EQ(std::count(g_look.calls.begin(), g_look.calls.end(), "ModelLinkModels 36543 0"), 1);
    EXPECT_EQ(Draws(item), 1u);
    Frame(kDropSeconds * 0.9f);
    EXPECT_EQ(Sounds(), std::vector<std::string>{});
    Frame(kDropSeconds * 0.2f);
    EXPECT_EQ(item->dropModel, nullptr);
    EXPECT_EQ(g_itemCalls, std::vector<std::string>{"ModelUnlinkModels 36543"});
    EXPECT_EQ(Sounds(), std::vector<std::string>{"91612"});
    EXPECT_EQ(Created(AV_ITEM_GLOW_FILE), 1u);
    EXPECT_NE(item->glowModel, nullptr);
    // A second creation of the same agent is no longer awaited.
    AvCreateItem(40, 500);
    item = static_cast<CItemAvatar*>(AvManagerGetItem(40));
    EXPECT_NE(item->flags & AV_ITEM_SHOWN, 0u);
}

TEST_F(ItemTest, DropEffectWithoutSequenceAndItemsWithoutGlowSettleAtOnce)
{
    LookChar(43, 1200, 1000);
    EXPECT_TRUE(AgCreateBoth(Record(42, 1000, 1000)));
    AvAttachItem(42, 43);
    g_anim.itemFlags[501] = AV_ITEM_NO_GLOW;
    CItemAvatar* item = MakeItem(42, 501, 7);
    const uint32_t queued = AvTriggerQueued();
    AvCharReleaseItemLinks(43);
    EXPECT_EQ(item->dropModel, nullptr);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"91604"});
    EXPECT_EQ(item->glowModel, nullptr);
    EXPECT_EQ(AvTriggerQueued(), queued);
}

TEST_F(ItemTest, LandingSoundsOfTheItemTypes)
{
    // {item type, landing sound}: the types with sounds of their own and
    // types, within the table and beyond it, that fall back to 91607.
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {0, 91602}, {19, 91602}, {2, 91612}, {15, 91612}, {16, 91612}, {24, 91612}, {4, 91617},
        {13, 91617}, {27, 91617}, {32, 91617}, {5, 91626}, {26, 91626}, {7, 91604}, {10, 91619},
        {20, 91606}, {1, 91607}, {6, 91607}, {45, 91607}, {46, 91607}, {200, 91607}};
    uint32_t agent = 100;
    for (const auto& [type, sound] : cases) {
        g_look.calls.clear();
        MakeItem(agent++, 600 + type, type);
        EXPECT_EQ(Sounds(), std::vector<std::string>{std::to_string(sound)}) << "type " << type;
    }
}

TEST_F(ItemTest, PickupByACharacterWithoutAvatarRemovesTheItemAtOnce)
{
    MakeItem(50, 502, 2);
    AvItemSetHolder(50, 999);
    EXPECT_EQ(AvManagerGetItem(50), nullptr);
}

TEST_F(ItemTest, PickupSoundAndMessageGoOnlyToTheControlledPicker)
{
    LookChar(60, 1100, 1000);
    LookChar(61, 900, 1000);
    AvSetControlledAgent(60);
    CItemAvatar* mine = MakeItem(62, 503, 0);
    MakeItem(63, 504, 5);
    AvItemSetHolder(62, 60);
    AvItemSetHolder(63, 61);
    uint32_t penalty = 9;
    EXPECT_EQ(mine->Filter(AV_KIND_ITEM, &penalty), 0u);
    EXPECT_EQ(penalty, 0u);
    // A pending pickup keeps the item until the picker's moment.
    AvRemoveItem(62);
    ASSERT_EQ(AvManagerGetItem(62), mine);
    g_look.calls.clear();
    g_av.broadcasts.clear();
    ItemAvatarFinishPickup(61);
    EXPECT_EQ(AvManagerGetItem(63), nullptr);
    EXPECT_NE(AvManagerGetItem(62), nullptr);
    EXPECT_EQ(Sounds(), std::vector<std::string>{});
    EXPECT_TRUE(AvBroadcastsOf(AV_MSG_ITEM_PICKED).empty());
    ItemAvatarFinishPickup(60);
    EXPECT_EQ(AvManagerGetItem(62), nullptr);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"91603"});
    const std::vector<AvBroadcast> picked = AvBroadcastsOf(AV_MSG_ITEM_PICKED);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].words, (std::vector<uint32_t>{503, 60}));
}

TEST_F(ItemTest, ManagerFlagOneDrawsOnlyTypesSixAndTwentyOne)
{
    CItemAvatar* six = MakeItem(70, 505, 6);
    CItemAvatar* twentyOne = MakeItem(71, 506, 21);
    CItemAvatar* two = MakeItem(72, 507, 2);
    AvManagerSetFlags(AV_MGR_FULL_OPACITY);
    EXPECT_EQ(Draws(six), 1u);
    EXPECT_EQ(Draws(twentyOne), 1u);
    EXPECT_EQ(Draws(two), 0u);
    AvManagerClearFlags(AV_MGR_FULL_OPACITY);
    EXPECT_EQ(Draws(two), 1u);
    TArray<HHandle> list;
    EXPECT_EQ(two->CollectModels(1, 0.0f, &list), 0u);
    list.Free();
}

TEST_F(ItemTest, OwnerNameInTheLabelOnlyWhileTheOwnerIsActive)
{
    const std::vector<uint16_t> ownerWords = [] {
        std::vector<uint16_t> w = ItemWords(TextEncodeId(5080));
        w.push_back(0);
        return w;
    }();
    g_anim.agentNames[80] = ownerWords.data();
    LookChar(81, 1100, 1000);
    AvSetControlledAgent(81);
    EXPECT_TRUE(AgCreateBoth(Record(80, 900, 1000)));
    CItemAvatar* item = MakeItem(82, 508, 2);
    AvItemSetValue(82, 80);
    EXPECT_EQ(item->owner, 80u);
    // Another active agent's item: dimmed, grey, not pickable by the owner mask.
    EXPECT_NE(item->flags & AV_FLAG_LABEL_SUPPRESSED, 0u);
    uint32_t penalty = 0;
    EXPECT_EQ(item->Filter(AV_KIND_ITEM | 0x1000000, &penalty), 0u);
    EXPECT_EQ(item->Filter(AV_KIND_ITEM, &penalty), 1u);
    AvLabelInfo info{};
    AvLabelExtra extra{};
    item->GetLabelInfo(&info, &extra);
    EXPECT_EQ(info.plain, 0xFF808080u);
    EXPECT_EQ(info.always, 1u);
    EXPECT_EQ(ItemWords(info.name), ItemWords(TextEncodeId(3508)));
    const std::vector<uint16_t> bare = ItemWords(TextEncodeId(4508));
    const std::vector<uint16_t> owned = ItemWords(extra.text);
    EXPECT_GT(owned.size(), bare.size());
    EXPECT_TRUE(std::equal(bare.begin(), bare.end(), owned.begin()));
    EXPECT_NE(std::search(owned.begin(), owned.end(), ownerWords.begin(), ownerWords.end() - 1), owned.end());
    // An owner that is not active is forgotten when the label is built.
    AvItemSetValue(82, 83);
    item->GetLabelInfo(&info, &extra);
    EXPECT_EQ(info.plain, 0u);
    EXPECT_EQ(ItemWords(extra.text), bare);
    EXPECT_EQ(item->owner, 0u);
    EXPECT_EQ(item->Filter(AV_KIND_ITEM | 0x1000000, &penalty), 1u);
    // An item the module does not hold has no label.
    g_anim.items.erase(508);
    item->GetLabelInfo(&info, &extra);
    EXPECT_EQ(info.name, nullptr);
    EXPECT_EQ(extra.text, nullptr);
}

TEST_F(ItemTest, CompositeItemsComeFromTheCompositeModule)
{
    g_anim.itemFlags[509] = AV_ITEM_COMPOSITE;
    CItemAvatar* item = MakeItem(90, 509, 2);
    EXPECT_EQ(g_itemCalls, std::vector<std::string>{"CompositeCreateItemModel 509"});
    EXPECT_EQ(Created(kItemFile), 0u);
    EXPECT_EQ(item->model, nullptr);
    EXPECT_EQ(Draws(item), 1u);
}

// The pick cylinder: 1.5 times the avatar's radius, from the ground up
// max(height, 25), against the numpy oracle of the ray-cylinder test.
TEST_F(ItemTest, PickCylinderIsWiderThanTheAvatarAndAtLeastTwentyFiveHigh)
{
    CItemAvatar* item = MakeItem(95, 510, 2);
    const Vec3 at = item->position;
    const float radius = 1.5f * item->Radius();
    const float top = at.z - std::max(item->Height(), 25.0f);
    struct Ray {
        Vec3 origin, direction;
    };
    std::vector<Ray> rays;
    std::string input;
    for (float off = -2.0f * item->Radius(); off <= 2.0f * item->Radius(); off += item->Radius() / 4.0f)
        for (float up = -10.0f; up <= 110.0f; up += 7.5f) {
            const Ray r{{at.x - 300.0f, at.y + off, at.z - up}, {1.0f, 0.1f * (off < 0 ? 1.0f : -1.0f), 0.02f}};
            rays.push_back(r);
            char line[256];
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", at.x, at.y,
                          r.origin.x, r.origin.y, r.origin.z, radius, top, at.z, r.direction.x, r.direction.y,
                          r.direction.z);
            input += line;
        }
    const std::string script = std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                               "/Engine/Agent/Tests')\nimport av_cylinder_oracle\nav_cylinder_oracle.main()\n";
    std::istringstream oracle(KvRunPython(script, input));
    uint32_t hits = 0, misses = 0;
    for (const Ray& r : rays) {
        std::string word;
        ASSERT_TRUE(oracle >> word);
        float distance = -1;
        const uint32_t hit = item->HitTest(r.direction, r.origin, 1.0e9f, &distance);
        if (word == "hit") {
            double t = 0;
            oracle >> t;
            ++hits;
            ASSERT_EQ(hit, 1u) << r.origin.y << " " << r.origin.z;
            EXPECT_NEAR(distance, t, 1e-3 * std::fmax(1.0, std::fabs(t)));
        } else {
            ++misses;
            EXPECT_EQ(hit, 0u) << r.origin.y << " " << r.origin.z;
        }
    }
    EXPECT_GT(hits, 20u);
    EXPECT_GT(misses, 20u);
    // A faded-out item is never hit.
    item->opacity = 0;
    float distance = -1;
    EXPECT_EQ(item->HitTest({1, 0, 0}, {at.x - 300, at.y, at.z - 5}, 1.0e9f, &distance), 0u);
}

} // namespace
