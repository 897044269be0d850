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
