/*
 * Builds and clears the world each avatar test runs in, and gives the test avatar its scripted
 * answers. SetUp resets the fakes before the avatar manager starts, so nothing recorded earlier
 * leaks in. MakeAvatar creates the agent first, then attaches a model to its avatar and adds it to
 * the manager. The fixture keeps each model handle and closes it after the manager has shut down.
 */
#include "Engine/Agent/Tests/AvTestKit.h"

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvTrigger.h"

const uint16_t kAvTestName[] = {0x108, 0x100, 0};

CTestAvatar::CTestAvatar(uint32_t agent, uint32_t kind) : CAvatar(agent, kind) {}

CTestAvatar::~CTestAvatar()
{
    for (HHandle h : grModels) HandleClose(h);
}

void CTestAvatar::GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra)
{
    *info = AvLabelInfo{kAvTestName, alwaysShow, 0xFF00FF00u, 0xC000FF00u, 77};
    if (extra) *extra = AvLabelExtra{kAvTestName, 1, 2, 3, 4};
}

uint32_t CTestAvatar::CollectModels(uint32_t culled, float, TArray<HHandle>* drawList)
{
    ++collects;
    if (culled) {
        ++culledCollects;
        return 0;
    }
    if (fade) AvAgentFade(this);
    // Checked after the fade, so an avatar at zero opacity adds no models and is not marked as
    // drawn.
    if (opacity == 0) return 0;
    // The list gets its own duplicates; the originals stay with the avatar until its destructor.
    for (HHandle h : grModels) drawList->Add(HandleDuplicate(h));
    flags |= AV_FLAG_DRAWN;
    return 1;
}

uint32_t CTestAvatar::Filter(uint32_t mask, uint32_t* out)
{
    *out = penalty;
    return mask & kind;
}

void CTestAvatar::OnTrigger(IAgentView::CTrigger* trigger)
{
    triggers.push_back(trigger);
    if (onTrigger) onTrigger(this, trigger);
}

void AvTest::SetUp()
{
    AgTest::SetUp();
    AvFakesReset();
    AvSetCamera(Vec3{0, 0, -500}, Vec3{1, 0, -500});
    AvManagerStartup();
}

void AvTest::TearDown()
{
    AvManagerShutdown();
    AvTriggerShutdown();
    AvTriggerReset();
    for (HModel m : models_) HandleClose(m);
    models_.clear();
    AgTest::TearDown();
}

CTestAvatar* AvTest::MakeAvatar(uint32_t id, float x, float y, uint32_t kind)
{
    EXPECT_TRUE(AgCreateBoth(Record(id, x, y)));
    auto* a = new CTestAvatar(id, kind);
    const HModel model = AvFakeModelCreate();
    models_.push_back(model);
    AvAgentAttachModel(a, model);
    AvManagerAdd(a);
    return a;
}
