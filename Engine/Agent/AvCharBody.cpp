// AvCharBody: a character's body: the composite it is built from (a player
// composite from the character module's composite value or the name
// record's appearance word, else the composite of its name), the body's
// animation set and scale, the dyes of a player's composite and the team
// colour tint of the others, the end of creation (stance, bar colour,
// tracking) and the release of the body at destruction.
//
// While the character is morphed its model is the morph composite's; a
// rebuilt body keeps that model and only replaces the body composite and
// its animation set, which unmorphing brings back. The scale a composite
// reports is clamped into (0.05, 20) with a log line: it comes from the
// archive's data.
#include <cmath>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharHealthBar.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelInstApi.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstColor.h"

namespace {

constexpr uint32_t kAppearanceWord = 3;
constexpr uint32_t kWantFidgets = 0x200;
constexpr uint32_t kFullDetailPref = 82;
constexpr uint32_t kValueSlots = 5;
constexpr uint32_t kLinkedValueSlot = 2;
constexpr uint32_t kUndyed = 43;
constexpr uint32_t kTeamColours = 0x40000;
// State bits: the team dye is suppressed; tinted; tinted by a glow.
constexpr uint32_t kColoursHidden = 0x1000;
constexpr uint32_t kTinted = 0x400;
constexpr uint32_t kGlowing = 0x800;
constexpr uint32_t kTintKey = 10;
constexpr uint32_t kTintSlot = 0;

const uint32_t* NameRecord(const CCharAvatar* c)
{
    return CharCliGetNameRecord(c->nameId);
}


// The player composite of the character module's composite value: its
// five item words, of which slot 2 may name a model file linked to the
// body instead of an item.
HHandle PlayerFromValue(CCharAvatar* c, uint32_t detail, uint32_t value, HModel* model, float* scale)
{
    HHandle body = CompositePlayerCreate(0, detail, value, &c->position.x, model, scale);
    if (body == nullptr) return nullptr;
    for (uint32_t i = 0; i < kValueSlots; ++i) {
        const uint32_t a = CharCliGetAgentValueA(c->agent, i);
        if (a == 0) continue;
        const uint32_t b = CharCliGetAgentValueB(c->agent, i);
        const uint32_t item = a & 0xffff;
        const uint32_t dye = a > 0xffff ? a >> 16 : kUndyed;
        if (i == kLinkedValueSlot && *model != nullptr) {
            char16_t name[32];
            FileIdName(a, name);
            HModel linked = ModelCreate(name, &c->position.x, 0, nullptr);
            const bool drawable = linked != nullptr && ModelIsRenderable(linked);
            if (drawable) ModelLinkModels(*model, ModelGetAttachKey(linked), linked, 0);
            if (linked != nullptr) HandleClose(linked);
            if (drawable) continue;
        }
        CompositeSetItem(body, item, b, dye);
    }
    return body;
}

} // namespace

void AvCharBuildAppearance(CCharAvatar* c)
{
    AvCharStopAllEffects(c, 1);
    const uint32_t own = c->state & AV_CHAR_OWN;
    const uint32_t detail = own || AvMapGetInstanceType() == 1 || PrefGetFlag(kFullDetailPref) ? 0 : 1;
    if (c->bodySet) AvCharAnimReleaseSet(c->bodySet);
    c->bodySet = nullptr;
    HandleCloseSafe(c->composite);
    c->composite = nullptr;

    HModel model = nullptr;
    float scale = 1.0f;
    if (const uint32_t value = CharCliGetAgentValue(c->agent)) {
        c->composite = PlayerFromValue(c, detail, value, &model, &scale);
    } else if (c->player != 0) {
        const uint32_t* r = NameRecord(c);
        c->composite = CompositePlayerCreate(0, detail, r ? r[kAppearanceWord] : 0, &c->position.x, &model, &scale);
    } else {
        c->composite = CompositeCreateNpc(c->agent, c->nameId, &c->position.x, &model, &scale);
    }
    if (model != nullptr) {
        if (c->morphNameId == 0) AvAgentAttachModel(c, model);
        c->bodySet = AvCharAnimGetSet(model, AvCharNameFlags(c) & kWantFidgets);
        HandleClose(model);
    }
    const uint32_t kind = MsCliGetMapKind();
    if (c->player != 0 && (kind == 3 || kind == 19)) AvCharStartEffect(c, 2, 0, 14930, 0, 0);
    if (own && c->composite != nullptr) CompositeSetLocalPlayer(c->composite);
    c->bodyScale = AvCharCheckScale(c, scale);
    AvAgentSetScale(c, c->bodyScale, 0);
}

void AvCharFinishInit(CCharAvatar* c)
{
    AvCharSetStance(c, 0, 0);
    AvCharBarInitDisplay(c);
    AvCharBarSetColor(c);
    AvCharUpdateTracked(c);
    AvCharDisplayName(c);
}

void AvCharAddBar(CCharAvatar* c, TArray<HHandle>* drawList)
{
    AvCharBarDraw(c, drawList);
}

void AvCharApplyDyes(CCharAvatar* c)
{
    if (!(c->flags & AV_FLAG_DRAWN)) return;
    const bool teams = (AvMapGetMissionFlags() & kTeamColours) != 0;
    uint32_t t = c->data ? c->data->teamColour : c->copy.teamColour;
    const bool shown = (teams && t != 0) || !(c->state & kColoursHidden);
    if (!shown) t = 0;
    if (c->player != 0) {
        if (c->composite == nullptr) return;
        // The cape drops its emblem first; the dye below puts it back.
        CompositeRemoveEmblem(c->composite);
        if (!shown) return;
        if (!teams) t = 0;
        const uint32_t guild = c->data ? c->data->guild : c->copy.guild;
        const uint32_t* cape = guild != 0 ? GuCliGetGuildCape(guild) : nullptr;
        if (cape != nullptr)
            CompositeSetEmblemRecord(c->composite, cape, t);
        else if (t != 0)
            CompositeSetEmblem(c->composite, t);
        return;
    }
    if (t != 0 && teams) {
        if (c->model != nullptr && !(c->state & kTinted)) ModelAddMaterialKey(c->model, kTintKey);
        c->state |= kTinted;
        uint32_t colour = 0;
        ConstGetColorA(t, &colour);
        const float tint[4] = {((colour >> 16) & 0xff) / 255.0f, ((colour >> 8) & 0xff) / 255.0f,
                               (colour & 0xff) / 255.0f, (colour >> 24) / 255.0f};
        if (c->model != nullptr) ModelSetVectorSlot(c->model, kTintSlot, tint);
    } else if ((c->state & kTinted) && !(c->state & kGlowing)) {
        if (c->model != nullptr) ModelRemoveMaterialKey(c->model, kTintKey);
        c->state &= ~kTinted;
    }
}

void AvCharReleaseParts(CCharAvatar* c)
{
    HandleCloseSafe(c->composite);
    HandleCloseSafe(c->morphComposite);
    HandleCloseSafe(c->shadow);
    c->composite = c->morphComposite = c->shadow = nullptr;
    AvCharBarReleaseDisplay(c);
}
