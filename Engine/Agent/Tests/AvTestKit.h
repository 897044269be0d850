// The avatar tests' kit: a test avatar kind (its own CollectModels and
// GetLabelInfo) standing in for the character, gadget and item kinds, and a
// fixture with a real agent manager (AgTest), the fake map's rectangle
// 0..20000, the avatar manager started and the recording fakes
// of AvFakes.h reset.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/Tests/AgTestKit.h"
#include "Engine/Agent/Tests/AvFakes.h"

// The test kind: draws its graphics models (duplicates) when not culled and
// not faded out, labels itself with a fixed name.
class CTestAvatar : public CAvatar {
public:
    CTestAvatar(uint32_t agent, uint32_t kind = AV_KIND_GADGET);
    ~CTestAvatar() override;

    void GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra) override;
    uint32_t CollectModels(uint32_t culled, float seconds, TArray<HHandle>* drawList) override;
    uint32_t Filter(uint32_t mask, uint32_t* penalty) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    std::vector<HHandle> grModels;       // closed by the destructor
    uint32_t penalty = 0;
    uint32_t collects = 0;
    uint32_t culledCollects = 0;
    uint32_t alwaysShow = 0;
    bool fade = true;                    // apply the distance fade
    std::vector<IAgentView::CTrigger*> triggers;
    // Called by OnTrigger when set.
    void (*onTrigger)(CTestAvatar* self, IAgentView::CTrigger* trigger) = nullptr;
};

// The name text of every test avatar's label.
extern const uint16_t kAvTestName[];

class AvTest : public AgTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A standing agent of type 1 at (x, y) and its test avatar (kind), with
    // a fresh fake model attached; added to the manager.
    CTestAvatar* MakeAvatar(uint32_t id, float x, float y, uint32_t kind = AV_KIND_GADGET);
    // The avatar's fake model.
    static AvFakeModel* Model(const CAvatar* a) { return AvFakeModelOf(a->model); }

    std::vector<HModel> models_;
};
