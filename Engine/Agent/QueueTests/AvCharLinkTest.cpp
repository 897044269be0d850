// Attached effects and pending models: named auras, fading ends, the
// file scale, link keys, both hands, NPC exclamations, the death and
// destruction ends, and pending models that wait for their files.
#include <gtest/gtest.h>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/QueueTests/AvQueueKit.h"
#include "Products/Kv/Text/ConstEffect.h"

namespace {

constexpr uint32_t kEffectFile = 5000;

uint32_t LinkCount(const CCharAvatar* c)
{
    return ListCount(&c->linkObjects);
}

IAgentView::LinkObject* FirstLink(const CCharAvatar* c)
{
    return ListHeadT<IAgentView::LinkObject>(&c->linkObjects);
}

} // namespace

// An aura (effect kind 0) twice keeps one; stopping it while its model
// still plays 2 s of emitters fades it, and trigger 21 removes it then.
TEST_F(QueueTest, NamedAuraStartsOnceAndFadesOut)
{
    uint32_t aura = 0;
    while (aura < CONST_AURA_COUNT && ConstGetAura(aura)->file == 0) ++aura;
    ASSERT_LT(aura, CONST_AURA_COUNT);
    const uint32_t file = ConstGetAura(aura)->file;
    g_queue.files[file].finish = 2.0f;
    CCharAvatar* c = Char(1);
    Frames(1);
    AvQueueCharEffect0(1, aura, 1);
    AvQueueCharEffect0(1, aura, 1);
    Frames(1);
    EXPECT_EQ(LinkCount(c), 1u);
    EXPECT_EQ(AvQueueCallsOf("ModelCreate").size(), 1u);
    AvQueueCharEffect0(1, aura, 0);
    Frames(1);
    ASSERT_EQ(LinkCount(c), 1u);
    EXPECT_EQ(FirstLink(c)->fading, 1u);
    EXPECT_TRUE(AvQueueCallsOf("ModelUnlinkModels").empty());
    const double stopped = AvTriggerClock();
    while (LinkCount(c) != 0 && AvTriggerClock() - stopped < 3.0) Frames(1);
    EXPECT_NEAR(AvTriggerClock() - stopped, 2.0, 1.0 / 32 + 1e-4);
    EXPECT_EQ(AvQueueCallsOf("ModelUnlinkModels").size(), 1u);
    // A model without emitters left is removed at once.
    g_queue.files[file].finish = 0;
    AvQueueCharEffect0(1, aura, 1);
    Frames(1);
    ASSERT_EQ(LinkCount(c), 1u);
    AvQueueCharEffect0(1, aura, 0);
    Frames(1);
    EXPECT_EQ(LinkCount(c), 0u);
}

// A character model of file scale 1.5 shows its effects at 1.5 whatever
// scale was asked; at 1.0 the asked scale holds (0 and 1 set none).
TEST_F(QueueTest, EffectsTakeTheModelsFileScale)
{
    struct Case {
        float fileScale, asked, want;
    } cases[] = {{1.5f, 0.25f, 1.5f}, {1.5f, 0, 1.5f}, {1.0f, 0.25f, 0.25f}, {1.0f, 0, 1.0f}};
    uint32_t name = 1;
    CCharAvatar* c = Char(1);
    for (const Case& k : cases) {
        g_queue.fileScale = k.fileScale;
        ASSERT_EQ(AvCharStartEffect(c, 1, name, kEffectFile, k.asked, 0), 2u);
        IAgentView::LinkObject* o = ListTailT<IAgentView::LinkObject>(&c->linkObjects);
        EXPECT_FLOAT_EQ(AvFakeModelOf(o->models[0])->scale, k.want) << k.fileScale << " " << k.asked;
        ++name;
    }
    // A file still loading starts nothing unless flag 0x2 says not to wait.
    g_queue.loading.insert(kEffectFile + 1);
    EXPECT_EQ(AvCharStartEffect(c, 1, 99, kEffectFile + 1, 1.0f, 0), 0u);
    EXPECT_EQ(AvCharStartEffect(c, 1, 99, kEffectFile + 1, 1.0f, 0x2), 2u);
    // Nothing while dead.
    c->state |= AV_CHAR_DEAD;
    EXPECT_EQ(AvCharStartEffect(c, 1, 100, kEffectFile, 1.0f, 0), 0u);
}

// The link key of each kind, falling back to 0x8ebf for a key the set does
// not list or a model without one.
TEST_F(QueueTest, EffectLinkKeys)
{
    CCharAvatar* c = Char(1, MakeModel(u"linked", {{KeyOf(2), 1.0f}}, {0x932b878, 0x5f19ea9b, 0x9a20, 0x4444}));
    g_queue.files[kEffectFile].attachKey = 0x4444;
    g_queue.files[kEffectFile + 1].attachKey = 0x5555;
    struct Case {
        uint32_t kind, file, index, key;
    } cases[] = {
        {0, kEffectFile, 0, 0x5f19ea9b}, {1, kEffectFile, 0, 0x4444},      {1, kEffectFile + 1, 0, 0x8ebf},
        {1, kEffectFile + 2, 0, 0x8ebf}, {2, kEffectFile, 0, 0x9a20},      {3, kEffectFile, 0, 0x8ebf},
        {5, kEffectFile, 0, 0x932b878},  {5, kEffectFile, 1, 0x5f19ea9b},  {6, kEffectFile, 0, 0x4444},
        {8, kEffectFile, 0, 0x932b878},  {9, kEffectFile, 0, 0x5f19ea9b},  {10, kEffectFile, 0, 0x8ebf},
    };
    for (const Case& k : cases) {
        char16_t name[8] = {};
        FileIdName(k.file, name);
        const float origin[3] = {0, 0, 0};
        HModel m = ModelCreate(name, origin, 2, nullptr);
        EXPECT_EQ(AvCharEffectLinkKey(c, k.kind, m, k.index), k.key) << k.kind << " " << k.file;
        HandleClose(m);
    }
    EXPECT_EQ(AvCharEffectModelCount(4), 2u);
    EXPECT_EQ(AvCharEffectModelCount(5), 2u);
    EXPECT_EQ(AvCharEffectModelCount(7), 2u);
    EXPECT_EQ(AvCharEffectModelCount(6), 1u);
    // A two-model kind links both models.
    g_queue.calls.clear();
    AvCharStartEffect(c, 7, 0, kEffectFile, 0, 0);
    EXPECT_EQ(AvQueueCallsOf("ModelLinkModels"),
              (std::vector<std::string>{"ModelLinkModels " + std::to_string(0x932b878) + " 5000 2",
                                        "ModelLinkModels " + std::to_string(0x5f19ea9b) + " 5000 2"}));
}

// Pending models: a loaded file is built in the same call; one still
// loading in the first update after it arrives; file id 0 makes nothing. A
// model with link key 0x1d0cf4fe appears in both hands.
TEST_F(QueueTest, PendingModelsWaitForTheirFiles)
{
    CCharAvatar* c = Char(1);
    g_queue.files[kEffectFile].attachKey = 0x1d0cf4fe;
    AvCharQueueModel(c, kEffectFile, 0);
    EXPECT_EQ(AvQueueCallsOf("ModelCreate").size(), 2u);
    EXPECT_EQ(AvQueueCallsOf("ModelLinkModels"),
              (std::vector<std::string>{"ModelLinkModels " + std::to_string(0x5f19ea9b) + " 5000 3",
                                        "ModelLinkModels " + std::to_string(0x932b878) + " 5000 3"}));
    g_queue.calls.clear();
    g_queue.loading.insert(kEffectFile + 1);
    AvCharQueueModel(c, kEffectFile + 1, 0);
    EXPECT_TRUE(AvQueueCallsOf("ModelCreate").empty());
    EXPECT_EQ(AvCharPendingCount(), 1u);
    AvCharUpdatePending(0);
    EXPECT_TRUE(AvQueueCallsOf("ModelCreate").empty());
    g_queue.loading.clear();
    AvCharUpdatePending(0);
    // Without a link key the model becomes a ghost at the character.
    EXPECT_EQ(AvQueueCallsOf("ModelCreate"), (std::vector<std::string>{"ModelCreate 5001 2"}));
    EXPECT_EQ(AvQueueCallsOf("GhostCreateAtAgent"),
              (std::vector<std::string>{"GhostCreateAtAgent 5001 0 0 1 2"}));
    EXPECT_EQ(AvCharPendingCount(), 0u);
    g_queue.calls.clear();
    AvCharQueueModel(c, 0, 0);
    EXPECT_TRUE(g_queue.calls.empty());
    EXPECT_EQ(AvCharPendingCount(), 0u);
}

// A ghost model that files flag 0x10 attaches to its agent; with the data
// flag 0x200 the active target becomes its beam target; a colour tints it.
TEST_F(QueueTest, GhostsFollowTheirFlags)
{
    CCharAvatar* c = Char(1);
    Char(2, nullptr, 1100, 1000);
    g_queue.files[kEffectFile].fileFlags = 0x10;
    g_queue.files[kEffectFile + 1].flags = 0x200;
    g_queue.files[kEffectFile + 1].attachKey = 0x932b878;
    g_queue.files[kEffectFile + 2].fileFlags = 0x20;
    AvCharQueueModel(c, kEffectFile, 2);
    EXPECT_EQ(AvQueueCallsOf("GhostAttach").size(), 1u);
    g_queue.calls.clear();
    AvCharQueueModel(c, kEffectFile + 1, 2);
    EXPECT_TRUE(AvQueueCallsOf("ModelLinkModels").empty());
    EXPECT_EQ(AvQueueCallsOf("GhostAttach").size(), 1u);
    EXPECT_EQ(AvQueueCallsOf("GhostSetBeamTarget"), (std::vector<std::string>{"GhostSetBeamTarget 2"}));
    g_queue.calls.clear();
    AvCharQueueModel(c, kEffectFile + 2, 2);
    EXPECT_EQ(AvQueueCallsOf("GhostFaceTarget"), (std::vector<std::string>{"GhostFaceTarget 2"}));
    g_queue.calls.clear();
    AvCharQueueModel(c, kEffectFile + 2, 77);   // no such agent
    EXPECT_TRUE(AvQueueCallsOf("GhostFaceTarget").empty());
}

// NPC exclamations: the record's file by the name flags, one shown at a
// time, state 0x2 while one is shown; an index outside the table is
// refused.
TEST_F(QueueTest, NpcExclamations)
{
    CCharAvatar* c = Char(1);
    g_anim.nameFlags = 0x40;
    EXPECT_EQ(AvShowCharExclamation(1, 2), 2u);
    ASSERT_EQ(LinkCount(c), 1u);
    EXPECT_EQ(AvQueueFileOf(FirstLink(c)->models[0]), ConstGetNpcBang(2)->files[1]);
    EXPECT_TRUE(c->state & AV_CHAR_EXCLAMATION);
    g_anim.nameFlags = 0;
    AvShowCharExclamation(1, 3);
    ASSERT_EQ(LinkCount(c), 1u);
    EXPECT_EQ(FirstLink(c)->name, 3u);
    EXPECT_EQ(AvQueueFileOf(FirstLink(c)->models[0]), ConstGetNpcBang(3)->files[0]);
    AvClearCharExclamations(1);
    EXPECT_EQ(LinkCount(c), 0u);
    EXPECT_FALSE(c->state & AV_CHAR_EXCLAMATION);
    EXPECT_EQ(AvShowCharExclamation(1, CONST_NPC_BANG_COUNT), 0u);
}

// At death every effect but the auras plays its end; destruction removes
// everything at once, pending models of the avatar included.
TEST_F(QueueTest, DeathAndDestructionEnds)
{
    CCharAvatar* c = Char(1);
    g_queue.files[kEffectFile].finish = 1.0f;
    AvCharStartEffect(c, 1, 4, kEffectFile, 0, 0);
    AvCharStartEffect(c, 5, 0, kEffectFile, 0, 0);
    AvCharStartEffect(c, 8, 0, kEffectFile + 1, 0, 0);
    AvCharStopAllEffects(c, 0);
    ASSERT_EQ(LinkCount(c), 2u);
    uint32_t fading = 0, auras = 0;
    for (auto* o = FirstLink(c); o; o = ListNextT<IAgentView::LinkObject>(&c->linkObjects, o)) {
        fading += o->fading;
        auras += o->kind == 1 && !o->fading ? 1 : 0;
    }
    EXPECT_EQ(fading, 1u);
    EXPECT_EQ(auras, 1u);
    g_queue.loading.insert(kEffectFile + 3);
    AvCharQueueModel(c, kEffectFile + 3, 0);
    EXPECT_EQ(AvCharPendingCount(), 1u);
    const uint32_t before = AvQueueCallsOf("ModelUnlinkModels").size();
    AvManagerRemove(c);
    // The aura's model and the fading two-model effect's.
    EXPECT_EQ(AvQueueCallsOf("ModelUnlinkModels").size(), before + 3);
    EXPECT_EQ(AvCharPendingCount(), 0u);
}

// Flourishes: professions 9 and 10 show a kind 1 effect, 7 and 8 a ghost;
// the frame step ends them outside the gesture actions.
TEST_F(QueueTest, Flourishes)
{
    CCharAvatar* c = Char(1);
    g_anim.profession = 9;
    EXPECT_EQ(AvCharShowFlourishEffect(c), 1u);
    EXPECT_EQ(AvQueueCallsOf("ModelCreate"), (std::vector<std::string>{"ModelCreate 272500 2"}));
    EXPECT_EQ(AvCharShowFlourishEffect(c), 0u);
    c->currentAction = 2;
    AvCharEndFlourish(c);
    EXPECT_FALSE(c->state & AV_CHAR_FLOURISH_EFFECT);
    g_anim.profession = 8;
    EXPECT_EQ(AvCharShowFlourishModel(c), 1u);
    EXPECT_EQ(AvQueueCallsOf("GhostCreateFromFile"),
              (std::vector<std::string>{"GhostCreateFromFile 193193 " + std::to_string(0x43394f1d) + " 2"}));
    EXPECT_EQ(AvCharShowFlourishModel(c), 1u);
    EXPECT_EQ(AvQueueCallsOf("GhostCreateFromFile").size(), 1u);
    c->currentAction = 12;
    AvCharEndFlourish(c);
    EXPECT_TRUE(c->state & AV_CHAR_FLOURISH_MODEL);
    c->currentAction = 2;
    AvCharEndFlourish(c);
    EXPECT_FALSE(c->state & AV_CHAR_FLOURISH_MODEL);
    EXPECT_EQ(AvQueueCallsOf("GhostDestroy").size(), 1u);
    g_anim.profession = 3;
    EXPECT_EQ(AvCharShowFlourishModel(c), 0u);
    EXPECT_EQ(AvCharShowFlourishEffect(c), 0u);
}
