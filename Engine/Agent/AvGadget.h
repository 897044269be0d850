// AvGadget: the gadget avatar IAgentView::CGadgetAvatar (kind 512), the shown
// copy of a gadget agent of the gadget table: a model built from its table
// entry that activates, idles, launches projectiles, resolves hits on the
// characters it strikes and releases the items it holds when an activation
// ends. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/List.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvTrigger.h"

// Avatar state bits of a gadget.
enum : uint32_t {
    AV_GADGET_ACTIVATING = 0x8000,
    AV_GADGET_STATE_10000 = 0x10000,
    AV_GADGET_UNSELECTABLE = 0x20000,
};

// Sequence name hashes of a gadget's model.
constexpr uint32_t AV_GADGET_SEQ_ACTIVATE = 0x35E6AE29;
constexpr uint32_t AV_GADGET_SEQ_IDLE = 0x36F05E31;
constexpr uint32_t AV_GADGET_SEQ_LAUNCH = 0x6EBF21C4;
// Link key of the launch point on a gadget's model.
constexpr uint32_t AV_GADGET_LAUNCH_POINT = 34894;

namespace IAgentView {

class CGadgetAvatar : public CAvatar {
public:
    CGadgetAvatar(uint32_t agent, uint32_t entry);
    ~CGadgetAvatar() override;

    void GetRingStyle(uint32_t emphasised, AvRingStyle* out) override;
    void GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra) override;
    void Update(float seconds) override;
    void Halt() override;
    uint32_t CollectModels(uint32_t culled, float seconds, TArray<HHandle>* drawList) override;
    uint32_t Filter(uint32_t mask, uint32_t* penalty) override;
    void OnTrigger(CTrigger* trigger) override;

    List actions;          // ActionChar records through links[0]
    uint32_t entry;        // gadget table index
    uint32_t entryValue;   // the entry's flags word at creation
    List triggers;         // triggers through their owner link
};

} // namespace IAgentView

using CGadgetAvatar = IAgentView::CGadgetAvatar;

// The model of the avatar's table entry, placed at position.
void GadgetAvatarBuildModel(CGadgetAvatar* g, const Vec3& position);
// Restores the model's blit-2 (else blit-1) texture and tints it by colour
// record colour (1-7; 0 keeps the file's texture).
void GadgetAvatarSetColor(CGadgetAvatar* g, uint32_t colour);
// Colours the model by the combat instance's entry for key.
void GadgetAvatarSetInstanceColor(CGadgetAvatar* g, uint32_t key);
// The first trigger of kind in the avatar's trigger list, or null.
CTrigger* AvGadgetFindTrigger(CGadgetAvatar* g, uint32_t kind);
// Releases the items whose holder is the avatar's agent (with the drop
// effect).
void AvGadgetTakePending(CGadgetAvatar* g);
