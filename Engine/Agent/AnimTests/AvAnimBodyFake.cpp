// The animation and queue tests' stand-in for the character's body: the
// avatar takes the fixture's next model and its animation set; no
// composite, dye, bar or tracking is made.
#include "Engine/Agent/AnimTests/AvAnimFakes.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvCharParts.h"

void AvCharBuildAppearance(CCharAvatar* c)
{
    if (g_anim.nextModel == nullptr) return;
    AvAgentAttachModel(c, g_anim.nextModel);
    c->bodySet = AvCharAnimGetSet(c->model, g_anim.wantFidgets);
}

void AvCharReleaseParts(CCharAvatar*) {}
void AvCharFinishInit(CCharAvatar*) {}
void AvCharAddBar(CCharAvatar*, TArray<HHandle>*) {}
void AvCharApplyDyes(CCharAvatar*) {}

// The composite calls the character's look and morphs reach: no composite
// exists here, so no slot holds an item and no player or NPC composite is
// made.
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeSlot.h"

HComposite CompositeCreateNpc(uint32_t, uint32_t, const float*, HModel* model, float* scale)
{
    if (model != nullptr)
        *model = nullptr;
    if (scale != nullptr)
        *scale = 1.0f;
    return nullptr;
}
HCompositePlayer CompositePlayerCreate(uint32_t, uint32_t, uint32_t, const float*, HModel* model, float* scale)
{
    if (model != nullptr)
        *model = nullptr;
    if (scale != nullptr)
        *scale = 1.0f;
    return nullptr;
}
HModel CompositeGetModel(HHandle) { return nullptr; }
uint32_t CompositeGetSlotClassFlags(HHandle, uint32_t) { return 0; }
uint32_t CompositeGetSlotItem(HHandle, uint32_t) { return 0; }
void CompositeSetPart(HCompositePlayer, uint32_t, uint32_t, uint32_t) {}
