// Gadget avatars: launches and the shots that wait for them, hits released
// when the projectile arrives, removal with pending triggers, activation and
// idle sequences, colours and the pick filter, over the effect tests' fakes
// and this file's stand-ins of the gadget table, the combat instance and the
// character action queue's two entries the gadgets call.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvGadget.h"
#include "Engine/Agent/AvProjInt.h"
#include "Engine/Agent/FxTests/AvFxKit.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelInstApi.h"
#include "Products/Kv/State/GdCli.h"
#include "Products/Kv/State/GdCliName.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstEffect.h"

namespace {

// The gadget table and the combat instance as the tests script them.
struct GadgetWorld {
    // GdCliFindEntry hands out pointers into this map. Map nodes stay put when others are added,
    // so a pointer holds until its entry goes or SetUp replaces the whole world.
    std::map<uint32_t, GdCliEntry> entries;
    std::map<uint32_t, uint32_t> instanceEntries;  // key -> entry
    std::map<uint32_t, uint32_t> colours;          // entry -> colour
    // Keyed by entry, like colours. An entry missing here has no dye words, which sends
    // AvGadgetSetInstanceDye down its plain colour path.
    std::map<uint32_t, std::vector<uint32_t>> extras;
    std::vector<std::string> queue;                // the action queue's calls
};
// Global because the fakes below are free functions called by the gadget code and have no fixture
// to reach. SetUp replaces it, so no test sees another's entries or calls.
GadgetWorld g_gw;

// Calls are compared as text, so floats must be printed with the precision used in the logged
// GrTextureAdjust lines: 0.5 gives "0.5" and 1 gives "1".
std::string GdNum(float v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", static_cast<double>(v));
    return b;
}

// Builds the expected log line from the real colour table, so the tests hold no dye numbers of
// their own. The argument is a record index and must name an existing record, since the result is
// dereferenced.
std::string GdAdjustOf(uint32_t colour)
{
    const ConstColorRecord* r = ConstGetColorRecord(colour);
    std::string s = "GrTextureAdjust";
    for (float v : r->dye) s += " " + GdNum(v);
    return s;
}

} // namespace

const GdCliEntry* GdCliFindEntry(uint32_t index)
{
    const auto it = g_gw.entries.find(index);
    return it != g_gw.entries.end() ? &it->second : nullptr;
}
EncodedText GdCliGetName(uint32_t) { return nullptr; }
// Each key has at most one entry, at n = 0, and 0 means none. The colour test relies on that with
// key 42, which it never scripts.
uint32_t MsCliFindInstanceEntry(uint32_t key, uint32_t n)
{
    const auto it = g_gw.instanceEntries.find(key);
    return n == 0 && it != g_gw.instanceEntries.end() ? it->second : 0;
}
// Indexing inserts a zero for an entry that was not scripted, so such an entry reads as colour 0.
uint32_t MsCliGetInstanceEntryValue(uint32_t entry) { return g_gw.colours[entry]; }
const uint32_t* MsCliGetInstanceEntryExtra(uint32_t entry)
{
    const auto it = g_gw.extras.find(entry);
    return it != g_gw.extras.end() ? it->second.data() : nullptr;
}
// Every call returns the same static record, so a result is good only until the next call. Kind
// and words are rewritten each time to keep one action's data out of the next.
IAgentView::ActionChar* AvCharQueueAction(CCharAvatar* c, uint32_t kind)
{
    // The record the queue would keep; the test frees it at once.
    static IAgentView::ActionChar record;
    record.kind = kind;
    for (uint32_t& word : record.p) word = 0;
    g_gw.queue.push_back("AvCharQueueAction " + std::string(c == AvCharWorld() ? "world " : "char ") +
                         std::to_string(kind));
    return &record;
}
void AvCharReleaseImpact(uint32_t projectile) { g_gw.queue.push_back("AvCharReleaseImpact " + std::to_string(projectile)); }
// This and the dye fake log to g_fx.calls, the list that also holds GrTextureAdjust, so the tests
// can check the order of restore and recolour.
void ModelRestoreTexture(HModel, uint32_t blit) { g_fx.calls.push_back("ModelRestoreTexture " + std::to_string(blit)); }
void CompositeDyeTexture(HGrTexture, uint32_t level, const uint32_t* cape, uint32_t value)
{
    g_fx.calls.push_back("CompositeDyeTexture " + std::to_string(level) + " " + std::to_string(cape[0]) + " " +
                         std::to_string(value));
}

namespace {

constexpr uint32_t kGadgetFile = 6100;
constexpr uint32_t kEntry = 3;
constexpr uint32_t kEffect = 1;

float GdFlat(float) { return 0.0f; }

class GadgetTest : public FxTest {
protected:
    void SetUp() override
    {
        FxTest::SetUp();
        g_gw = GadgetWorld{};
        // The third field is the scale in percent: 100 here is full size, and the 50 set in the
        // last test gives a scale of 0.5. With this entry a gadget also starts out pickable, as
        // the filter test expects.
        g_gw.entries[kEntry] = {kGadgetFile, 0x2, 100, nullptr};
        // Without a terrain function AvProjLaunch returns null, and no shot in these tests would
        // fly.
        g_fx.terrain = GdFlat;
        ModelFile(kGadgetFile);
        // A shot flies the model of its effect, so that file has to be set up as well as the
        // gadget's own.
        ModelFile(ConstGetEffect(kEffect)->file);
    }
    void TearDown() override
    {
        // Some tests end with work still pending in the gadget code; it is released while the base
        // fixture is still up, in the reverse order of SetUp.
        AvGadgetFreePending();
        FxTest::TearDown();
    }

    // A gadget avatar of a new agent at (x, y); its model gets seqs.
    CGadgetAvatar* MakeGadget(uint32_t id, std::vector<AnimSeq> seqs, float x = 1000, float y = 1000)
    {
        // EXPECT, not ASSERT, because gtest's fatal checks need a function returning void. The
        // test therefore runs on after a failure, which is why the model is tested for null below.
        EXPECT_TRUE(AgCreateBoth(Record(id, x, y)));
        auto* g = static_cast<CGadgetAvatar*>(AvGadgetCreate(id, kEntry));
        AvManagerAdd(g);
        EXPECT_NE(g->model, nullptr);
        if (g->model != nullptr) {
            // The sequences are added after the avatar exists, so creation cannot play them.
            // Sorting by id fixes the index that ModelSetSequence logs, whatever order the test
            // lists them in.
            auto& out = AvFakeModelOf(g->model)->sequences;
            for (const AnimSeq& s : seqs) out.push_back({s.key, s.length, s.markers});
            std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        }
        return g;
    }
    // Walks the gadget's own list, while AvTriggerQueued also counts triggers outside it. In these
    // tests kind 15 is a pending launch and kind 14 a hit waiting for its projectile.
    static uint32_t CountTriggers(CGadgetAvatar* g, uint32_t kind)
    {
        uint32_t n = 0;
        for (auto* t = ListHeadT<CTrigger>(&g->triggers); t; t = ListNextT<CTrigger>(&g->triggers, t))
            n += t->kind == kind ? 1 : 0;
        return n;
    }
    static size_t Flying() { return AvProjStateRef().active.size(); }
    // Swapping empties the log, so each check sees just the calls made since the previous one.
    static std::vector<std::string> TakeQueue()
    {
        std::vector<std::string> out;
        out.swap(g_gw.queue);
        return out;
    }
    // The marker time is in seconds from the start, not a fraction of the length: with 0.5 in a
    // sequence of 2 seconds, shots leave between 0.4 and 0.6.
    static AnimSeq Launch(float execute) { return {AV_GADGET_SEQ_LAUNCH, 2.0f, {{1, execute}}}; }
};

TEST_F(GadgetTest, ShotsWaitForThePendingLaunchAndFireAtItsExecuteMoment)
{
    CGadgetAvatar* g = MakeGadget(20, {Launch(0.5f)});
    AvGadgetLaunch(g);
    EXPECT_EQ(CountTriggers(g, 15), 1u);
    AvGadgetQueueShot(g, {1300, 1000, 0}, 1.0f, kEffect, 501);
    AvGadgetQueueShot(g, {1000, 1300, 0}, 1.0f, kEffect, 502);
    Frame(0.4f);
    EXPECT_EQ(Flying(), 0u);
    Frame(0.2f);
    EXPECT_EQ(Flying(), 2u);
    EXPECT_EQ(CountTriggers(g, 15), 0u);
    EXPECT_EQ(CountTriggers(g, 14), 2u);
    // The hits fall due when the projectiles arrive.
    Frame(1.0f);
    EXPECT_EQ(CountTriggers(g, 14), 0u);
}

TEST_F(GadgetTest, ShotsWithoutALaunchGetATriggerEachDueAtOnce)
{
    CGadgetAvatar* g = MakeGadget(21, {});
    AvGadgetQueueShot(g, {1300, 1000, 0}, 1.0f, kEffect, 1);
    AvGadgetQueueShot(g, {1000, 1300, 0}, 1.0f, kEffect, 2);
    EXPECT_EQ(CountTriggers(g, 15), 0u);
    EXPECT_EQ(AvTriggerQueued(), 2u);
    // A frame of zero length moves no clock but still runs the triggers already due.
    Frame(0.0f);
    EXPECT_EQ(Flying(), 2u);
    // A shot naming an effect beyond the table launches nothing.
    AvGadgetQueueShot(g, {1300, 1000, 0}, 1.0f, CONST_EFFECT_COUNT, 3);
    Frame(0.0f);
    EXPECT_EQ(Flying(), 2u);
}

TEST_F(GadgetTest, RemovalFiresThePendingLaunchButLeavesTheActivationEnd)
{
    CGadgetAvatar* g = MakeGadget(22, {Launch(0.5f), {AV_GADGET_SEQ_ACTIVATE, 3.0f, {{1, 2.0f}}}});
    AvGadgetPlayActivate(g, 0);
    AvGadgetLaunch(g);
    AvGadgetQueueShot(g, {1300, 1000, 0}, 1.0f, kEffect, 1);
    // No frame has run, so the launch is still 0.5 seconds away. The shot in flight afterwards
    // shows that removal fired the trigger early instead of dropping it.
    AvRemoveGadget(22);
    EXPECT_EQ(AvManagerGetAvatar(22), nullptr);
    EXPECT_EQ(Flying(), 1u);
    // Only the activation end is left; it fires later at no avatar.
    EXPECT_EQ(AvTriggerQueued(), 1u);
    Frame(2.5f);
    EXPECT_EQ(AvTriggerQueued(), 0u);
}

TEST_F(GadgetTest, MissingLaunchSequencePlaysSequenceZeroAtOnce)
{
    CGadgetAvatar* g = MakeGadget(23, {{AV_GADGET_SEQ_IDLE, 1.0f}});
    // The second launch must play the sequence again although the first is still pending. Each
    // leaves its own trigger, yet the single shot queued afterwards flies once, not once per
    // trigger.
    for (int i = 0; i < 2; ++i) {
        g_anim.calls.clear();
        AvGadgetLaunch(g);
        EXPECT_EQ(g_anim.calls, std::vector<std::string>{"ModelSetSequence 0 4"});
    }
    EXPECT_EQ(CountTriggers(g, 15), 2u);
    AvGadgetQueueShot(g, {1300, 1000, 0}, 1.0f, kEffect, 1);
    Frame(0.0f);
    EXPECT_EQ(Flying(), 1u);
}

TEST_F(GadgetTest, HitQueuedWhileTheProjectileFliesIsReleasedOnArrival)
{
    CGadgetAvatar* g = MakeGadget(24, {Launch(0.5f)});
    AvGadgetLaunch(g);
    AvGadgetQueueShot(g, {1300, 1000, 0}, 1.0f, kEffect, 77);
    Frame(0.6f);
    ASSERT_EQ(CountTriggers(g, 14), 1u);
    // The shot's id 77 ties this hit to the projectile. The world action is queued at once, but
    // the release waits: the shot left between 0.4 and 0.6 style frames at 0.5 to 0.6, so it is
    // still flying at 1.1 and has landed by 1.6.
    AvGadgetQueueHit(g, 77, 5);
    EXPECT_EQ(TakeQueue(), std::vector<std::string>{"AvCharQueueAction world 12"});
    Frame(0.5f);
    EXPECT_EQ(TakeQueue(), std::vector<std::string>{});
    Frame(0.5f);
    EXPECT_EQ(TakeQueue(), std::vector<std::string>{"AvCharReleaseImpact 77"});
    // Without a projectile in flight the hit is released at once.
    AvGadgetQueueHit(g, 78, 5);
    Frame(0.0f);
    EXPECT_EQ(TakeQueue(), (std::vector<std::string>{"AvCharQueueAction world 12", "AvCharReleaseImpact 78"}));
}

TEST_F(GadgetTest, ActivationAndIdleSequences)
{
    CGadgetAvatar* g = MakeGadget(25, {{AV_GADGET_SEQ_ACTIVATE, 3.0f, {{1, 2.0f}}}, {AV_GADGET_SEQ_IDLE, 1.0f}});
    g_anim.calls.clear();
    AvGadgetPlayActivate(g, 0);
    // A repeated activation is not merged with the first: both set the sequence, with different
    // modes, and both queue an end, hence the two triggers counted below.
    AvGadgetPlayActivate(g, 0x8 | 0x2);
    EXPECT_NE(g->flags & AV_GADGET_ACTIVATING, 0u);
    // The activation end is not the gadget's own trigger.
    EXPECT_EQ(CountTriggers(g, 0), 0u);
    EXPECT_EQ(AvTriggerQueued(), 2u);
    AvGadgetPlayIdle(g, 0);
    AvGadgetPlayIdle(g, 0x4);
    EXPECT_EQ(g->flags & AV_GADGET_ACTIVATING, 0u);
    // Sequences are sorted by id: activation 0, idle 1.
    EXPECT_EQ(g_anim.calls, (std::vector<std::string>{"ModelSetSequence 0 7", "ModelSetSequence 0 0",
                                                      "ModelSetSequence 1 7", "ModelSetSequence 1 4"}));
    Frame(2.5f);
    EXPECT_EQ(AvTriggerQueued(), 0u);
}

TEST_F(GadgetTest, ColoursRestoreTintAndDye)
{
    CGadgetAvatar* g = MakeGadget(26, {});
    // The test owns this handle. It closes it further down and then clears the pointer, so that no
    // later call is given a closed texture.
    g_fx.texture = AvFakeGrModelCreate(1.0f);
    g_gw.instanceEntries[40] = 6;
    g_gw.colours[6] = 4;
    g_gw.extras[6] = {91, 92, 93, 94, 95, 96, 97};
    g_gw.instanceEntries[41] = 7;
    g_gw.colours[7] = 9;
    g_fx.calls.clear();
    AvGadgetSetColor(g, 0);
    EXPECT_EQ(g_fx.calls, std::vector<std::string>{"ModelRestoreTexture 2"});
    g_fx.calls.clear();
    // Colour numbers and record indices differ: colour 9 is expected to use the dye of record 7.
    AvGadgetSetColor(g, 9);
    EXPECT_EQ(g_fx.calls, (std::vector<std::string>{"ModelRestoreTexture 2", GdAdjustOf(7)}));
    g_fx.calls.clear();
    AvGadgetSetInstanceDye(g, 40);
    EXPECT_EQ(g_fx.calls, (std::vector<std::string>{"ModelRestoreTexture 2", "CompositeDyeTexture 0 91 4"}));
    g_fx.calls.clear();
    // Entry 7 has no dye words, so its colour 9 goes through the plain tint. That path restores
    // the texture again, which explains the two restores in the expected calls.
    AvGadgetSetInstanceDye(g, 41);
    EXPECT_EQ(g_fx.calls,
              (std::vector<std::string>{"ModelRestoreTexture 2", "ModelRestoreTexture 2", GdAdjustOf(7)}));
    g_fx.calls.clear();
    AvGadgetSetInstanceDye(g, 42);  // no instance entry
    EXPECT_TRUE(g_fx.calls.empty());
    HandleClose(g_fx.texture);
    g_fx.texture = nullptr;
    AvGadgetSetColor(g, 3);  // no texture: nothing
    EXPECT_TRUE(g_fx.calls.empty());
}

TEST_F(GadgetTest, FilterNeedsASelectableEntryAndNoUnselectableFlag)
{
    CGadgetAvatar* g = MakeGadget(27, {});
    // Starts at a nonzero value to show that an accepting Filter writes the penalty.
    uint32_t penalty = 9;
    EXPECT_EQ(g->Filter(AV_KIND_GADGET, &penalty), 1u);
    EXPECT_EQ(penalty, 0u);
    EXPECT_EQ(g->Filter(AV_KIND_ITEM, &penalty), 0u);
    for (uint32_t value : {0u, 1u, 8u, 0x10u}) {
        g->entryValue = value;
        EXPECT_EQ(g->Filter(AV_KIND_GADGET, &penalty), 0u) << value;
    }
    g->entryValue = 4;
    EXPECT_EQ(g->Filter(AV_KIND_GADGET, &penalty), 1u);
    // Both flags are set first to prove that making a gadget unselectable also clears its
    // selection and targeting. Lifting the state later makes it pickable again.
    AvAgentSetSelected(g, 1);
    AvAgentSetTargeted(g, 1);
    AvGadgetSetUnselectable(27, 1);
    EXPECT_EQ(g->flags & (AV_FLAG_SELECTED | AV_FLAG_TARGETED), 0u);
    EXPECT_EQ(g->Filter(AV_KIND_GADGET, &penalty), 0u);
    AvGadgetSetUnselectable(27, 0);
    EXPECT_EQ(g->Filter(AV_KIND_GADGET, &penalty), 1u);
}

TEST_F(GadgetTest, ModelFromTheEntryScaledBySortLayerThree)
{
    // Changed before MakeGadget because the scale is taken from the entry when the avatar is
    // built.
    g_gw.entries[kEntry].word2 = 50;
    g_fx.calls.clear();
    CGadgetAvatar* g = MakeGadget(28, {});
    EXPECT_EQ(g_fx.calls, std::vector<std::string>{"ModelSetSortLayer 3"});
    EXPECT_FLOAT_EQ(g->scale, 0.5f);
    // An entry the table lacks builds no model and is never picked.
    ASSERT_TRUE(AgCreateBoth(Record(29, 1200, 1200)));
    // MakeGadget is not used here, as it expects a model.
    auto* bare = static_cast<CGadgetAvatar*>(AvGadgetCreate(29, 99));
    AvManagerAdd(bare);
    EXPECT_EQ(bare->model, nullptr);
    uint32_t penalty = 0;
    EXPECT_EQ(bare->Filter(AV_KIND_GADGET, &penalty), 0u);
    // Nothing is checked after this: the test passes if a launch and a frame get by without a
    // model.
    AvGadgetLaunch(bare);
    Frame(0.0f);
}

} // namespace
