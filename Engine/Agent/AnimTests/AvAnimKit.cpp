/*
 * Builds the world an animation test runs in: a context with random and text state, fake models
 * with chosen sequences, and character avatars over real agents. MakeModel's result is passed to
 * MakeChar, and Frames then drives the avatars.
 */
#include "Engine/Agent/AnimTests/AvAnimKit.h"

#include <algorithm>

#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvTrigger.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Products/Kv/Text/textint.h"

void AnimTest::SetUp()
{
    AvTest::SetUp();
    AvAnimFakesReset();
    // The bare test context has no generator of its own: give it one (its
    // slot destructor frees it).
    PropSetSlot(0, MEM_ALLOC(sizeof(RandomGen), MEM_FLAG_ZERO));
    // Nor a text state, which the avatars' agent log lines go through.
    PropSetSlot(TEXT_PROP_SLOT, TextContextCreate());
    // The fixed seed must follow the generator's creation above; it makes random choices repeat
    // from run to run.
    RandomSeed(1);
}

void AnimTest::TearDown()
{
    AvTest::TearDown();
    AvCharAnimShutdown();
}

HModel AnimTest::MakeModel(const std::u16string& name, std::vector<AnimSeq> seqs, std::vector<uint32_t> links)
{
    const HModel model = AvFakeModelCreate();
    models_.push_back(model);
    // The stable sort keeps sequences of equal key in the order given: keys 5, 3, 5 become 3, then
    // the first 5, then the second.
    std::stable_sort(seqs.begin(), seqs.end(), [](const AnimSeq& a, const AnimSeq& b) { return a.key < b.key; });
    AvFakeModel* m = AvFakeModelOf(model);
    for (const AnimSeq& s : seqs) m->sequences.push_back({s.key, s.length, s.markers});
    for (uint32_t k : links) m->links[k] = {};
    g_anim.names[m] = name;
    return model;
}

CCharAvatar* AnimTest::MakeChar(uint32_t id, HModel model, uint32_t player, float x, float y)
{
    EXPECT_TRUE(AgCreateBoth(Record(id, x, y)));
    // Set before the avatar is built, because AvCharBuildAppearance takes its model from here. It
    // stays set afterwards, so a later rebuild takes the same model.
    g_anim.nextModel = model;
    auto* c = new CCharAvatar(id, 0x20000000 + id, 2, player);
    AvManagerAdd(c);
    return c;
}

void AnimTest::Frames(uint32_t n, float dt)
{
    for (uint32_t i = 0; i < n; ++i) {
        AvTriggerAdvance(dt);
        AvManagerUpdate(dt);
        TArray<HHandle> out;
        AvManagerDrawList(dt, &out);
        // The draw list hands over handles that are closed here, so they don't pile up over the
        // frames.
        for (HHandle h : out) HandleClose(h);
    }
}
