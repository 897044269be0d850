// AvCharMorph: a character morphed into the shape of another name (its own
// composite, model, animation set and scale, the held items on the morph
// composite's hands), the way back to its body, whether its team colours
// are shown, and its portrait (a new composite and model of what it looks
// like now, for the interface's portrait views).
//
// A body composite missing at unmorphing (its composite could not be made)
// is logged: the character keeps no model rather than ending the process.
#include <cmath>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

namespace {

constexpr uint32_t kAppearanceWord = 3;
constexpr uint32_t kWantFidgets = 0x200;
constexpr uint32_t kMorphAction = 15;
constexpr uint32_t kColoursHidden = 0x1000;
constexpr uint32_t kPortraitSequence = 0x8985fc38;
constexpr uint32_t kParts = 9;


void ReleaseMorph(CCharAvatar* c)
{
    AvCharStopAllEffects(c, 1);
    if (c->morphSet) AvCharAnimReleaseSet(c->morphSet);
    c->morphSet = nullptr;
    HandleCloseSafe(c->morphComposite);
    c->morphComposite = nullptr;
}

void RefreshHands(CCharAvatar* c)
{
    AvCharRefreshWeaponSet(c);
    AvCharRefreshWeaponEffect(c);
}

} // namespace

float AvCharCheckScale(CCharAvatar* c, float scale)
{
    // A composite's scale comes from the archive's data: one outside
    // (0.05, 20) is logged and brought to the nearest bound.
    if (scale > 0.05f && scale < 20.0f) return scale;
    const float kept = std::isnan(scale) || scale <= 0.05f ? 0.05f : 20.0f;
    LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u: scale %g outside (0.05, 20), %g used", c->agent, static_cast<double>(scale),
           static_cast<double>(kept));
    return kept;
}

void AvCharMorph(CCharAvatar* c, uint32_t nameId)
{
    c->morphNameId = nameId;
    ReleaseMorph(c);
    AvCharSetHitFlash(c, 0);
    HModel model = nullptr;
    float scale = 1.0f;
    c->morphComposite = CompositeCreateNpc(c->agent, nameId, &c->position.x, &model, &scale);
    AvAgentAttachModel(c, model);
    if (model != nullptr) {
        c->morphSet = AvCharAnimGetSet(model, AvCharNameFlags(c) & kWantFidgets);
        HandleClose(model);
    }
    AvAgentSetScale(c, AvCharCheckScale(c, scale), 0);
    if (c->morphComposite != nullptr) {
        CompositeSetPart(c->morphComposite, 0, c->itemId[0], 0);
        CompositeSetPart(c->morphComposite, 1, c->itemId[1], 0);
    }
    uint32_t key = 0;
    int32_t index = -1;
    if (c->morphSet != nullptr && AvCharResolveAction(c, kMorphAction, &key, &index))
        AvCharPlay(c, kMorphAction);
    else
        AvCharPlay(c, AvCharIdleAction(c));
    RefreshHands(c);
}

void AvCharUnmorph(CCharAvatar* c)
{
    ReleaseMorph(c);
    if (c->composite == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u has no body to return to from its morph", c->agent);
        AvAgentAttachModel(c, nullptr);
    } else {
        // The body's model keeps the scale its composite gave it.
        HModel model = CompositeGetModel(c->composite);
        AvAgentAttachModel(c, model);
        HandleCloseSafe(model);
        AvAgentSetScale(c, c->bodyScale, 0);
    }
    const uint32_t kind = MsCliGetMapKind();
    if (c->player != 0 && (kind == 3 || kind == 19)) AvCharStartEffect(c, 2, 0, 14930, 0, 0);
    c->morphNameId = 0;
    AvCharPlay(c, AvCharIdleAction(c));
    RefreshHands(c);
}

void AvCharSetColorsShown(CCharAvatar* c, uint32_t on)
{
    const uint32_t shown = (c->state & kColoursHidden) ? 0 : 1;
    if ((on ? 1u : 0u) == shown) return;
    if (on)
        c->state &= ~kColoursHidden;
    else
        c->state |= kColoursHidden;
    AvCharApplyDyes(c);
}

void AvCharMakePortrait(CCharAvatar* c, HHandle* model, HHandle* composite)
{
    static const float kOrigin[3] = {0, 0, 0};
    *model = nullptr;
    *composite = nullptr;
    if (c->morphNameId != 0) {
        *composite = CompositeCreateNpc(c->agent, c->morphNameId, kOrigin, model, nullptr);
    } else if (c->player != 0) {
        const uint32_t* r = CharCliGetNameRecord(c->nameId);
        *composite = CompositePlayerCreate(0, 0, r ? r[kAppearanceWord] : 0, kOrigin, model, nullptr);
        if (*composite != nullptr && c->composite != nullptr)
            for (uint32_t part = 0; part < kParts; ++part)
                CompositeSetPart(*composite, part, CompositeGetSlotItem(c->composite, part), 0);
    } else {
        *composite = CompositeCreateNpc(c->agent, c->nameId, kOrigin, model, nullptr);
    }
    if (*model != nullptr) ModelSetSequenceById(*model, kPortraitSequence, 0);
}
