// AvGadget: the gadget avatars: construction from the gadget table's entry,
// activation, idle and launch sequences, queued shots and hits on their
// triggers, colours, the selectable switch, the pick filter and the trigger
// events that end activations, resolve hits and launch projectiles.
#include "Engine/Agent/AvGadget.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvProj.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Agent/AvWeak.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"
#include "Products/Kv/State/GdCli.h"
#include "Products/Kv/State/GdCliName.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Base/rtl/File.h"

// The gadget table and the map client are the game state's: the avatar
// tests run without them (no entry, no name, no instance entry).
AV_WEAK(GdCliFindEntry);
AV_WEAK(GdCliGetName);
AV_WEAK(MsCliGetInstanceType);
AV_WEAK(MsCliFindInstanceEntry);
AV_WEAK(MsCliGetInstanceEntryValue);
AV_WEAK(MsCliGetInstanceEntryExtra);

using IAgentView::ActionChar;

namespace {

// Trigger kinds: activation end, hit, launch or shot.
constexpr uint32_t kTrigActivation = 0;
constexpr uint32_t kTrigHit = 14;
constexpr uint32_t kTrigLaunch = 15;
// Action records: a shot, a hit.
constexpr uint32_t kActionShot = 11;
constexpr uint32_t kActionHit = 12;
// Sequence event of the execute moment.
constexpr uint32_t kEventExecute = 1;
constexpr uint32_t kMaxColour = 7;

// The p words of an action record are uint32_t, so floats travel through them as their bit
// pattern; BitsFloat is the exact inverse, and memcpy does it without an aliasing cast. A plain
// conversion would cut 1.5 down to 1.
uint32_t FloatBits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

float BitsFloat(uint32_t u)
{
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

void UnlinkAt(ActionChar* a, ListNode* link)
{
    // A link whose prev is itself counts as being in no list, which makes a repeated call
    // harmless. After a detach the link is initialised again with its byte distance from the start
    // of the record.
    if (link->prev == link) return;
    ListLinkDetach(link);
    ListLinkInitAt(a, static_cast<int32_t>(reinterpret_cast<uintptr_t>(link) - reinterpret_cast<uintptr_t>(a)));
}

// Unlinks a record from its trigger, its gadget and the third link, and
// frees it.
void ReleaseAction(ActionChar* a)
{
    UnlinkAt(a, &a->attach.link);
    UnlinkAt(a, &a->links[0]);
    UnlinkAt(a, &a->links[1]);
    ActionCharFree(a);
}

// A trigger that fires in an advance destroys the records still attached.
void DestroyAttached(AvTriggerAttach* record)
{
    // The cast needs attach to be the first member of ActionChar, because the record's address is
    // taken as the action's own.
    ReleaseAction(reinterpret_cast<ActionChar*>(record));
}

ActionChar* NewAction(CGadgetAvatar* g, uint32_t kind)
{
    ActionChar* a = ActionCharAlloc();
    a->kind = kind;
    a->agent = g->agent;
    a->queued = static_cast<float>(AvTriggerClock());
    a->attach.destroy = DestroyAttached;
    ListLink(&g->actions, a, LIST_LINK_BEFORE, nullptr);
    return a;
}

void AttachAction(CTrigger* t, ActionChar* a)
{
    ListLink(&t->attached, &a->attach, LIST_LINK_BEFORE, nullptr);
}

// The trigger is put into the gadget's own list, which is what lets Halt fire or cancel it and
// AvGadgetFindTrigger return it while it is pending.
CTrigger* AddOwned(CGadgetAvatar* g, uint32_t kind, float delay)
{
    CTrigger* t = AvTriggerAdd(kind, g->agent, {delay, 0, 0});
    ListLink(&g->triggers, t, LIST_LINK_BEFORE, nullptr);
    return t;
}

// The pending trigger of kind, or a new one due now that the gadget does not
// own.
CTrigger* PendingOrNow(CGadgetAvatar* g, uint32_t kind)
{
    if (CTrigger* t = AvGadgetFindTrigger(g, kind)) return t;
    return AvTriggerAdd(kind, g->agent, {0, 0, 0});
}

uint32_t SequenceFlags(uint32_t flags, uint32_t noStartBit)
{
    // Bit 0x8 drops the 4 and noStartBit drops the 3. With noStartBit 0x2, flags 0 give 7, 0x2
    // gives 4, 0x8 gives 3 and 0xA gives 0.
    const uint32_t s = (flags & 0x8) ? 0 : 4;
    return (flags & noStartBit) ? s : (s | 3);
}

void CloseTexture(HGrTexture t)
{
    if (t != nullptr) HandleClose(t);
}

// The combat instance's entry for key, or 0 (logged) when there is none.
uint32_t InstanceEntry(uint32_t key)
{
    uint32_t entry = 0;
    if (MsCliGetInstanceType && MsCliFindInstanceEntry && MsCliGetInstanceType() == 1)
        entry = MsCliFindInstanceEntry(key, 0);
    if (entry == 0) LogMsg(LOG_LEVEL_WARNING, "AvGadget: no instance entry for key %u; the gadget keeps its colours", key);
    return entry;
}

// The shot of record a: the projectile from the launch point to the target,
// and the hit trigger when it arrives.
void LaunchShot(CGadgetAvatar* g, ActionChar* a)
{
    // The words are those AvGadgetQueueShot packed: p[1] the flight time, p[2] the effect, p[3]
    // and p[4] the target's x and y as float bits, p[5] its z as an integer.
    const float flight = BitsFloat(a->p[1]);
    // The effect id comes from the server: one beyond the table is logged.
    const ConstEffectRecord* effect = a->p[2] < CONST_EFFECT_COUNT ? ConstGetEffect(a->p[2]) : nullptr;
    if (effect != nullptr) {
        char16_t name[32];
        FileIdName(effect->file, name);
        Vec3 start{0, 0, 0};
        AvAgentGetPoint(g, AV_GADGET_LAUNCH_POINT, &start);
        const float x = BitsFloat(a->p[3]);
        const float y = BitsFloat(a->p[4]);
        const Vec3 end{x, y, MapGetAltitude(x, y, a->p[5], 5.0f)};
        AvProjLaunch(name, start, end, flight, 0);
    } else {
        LogMsg(LOG_LEVEL_WARNING, "AvGadget: shot of gadget %u names unknown effect %u", g->agent, a->p[2]);
    }
    // The hit trigger is added even when the effect is unknown, so a hit can still be resolved. It
    // is owned, so AvGadgetQueueHit finds it during the flight. A flight of 0.8 gives a delay of
    // 0.8; a negative, infinite or NaN one gives 0.
    AddOwned(g, kTrigHit, std::isfinite(flight) && flight > 0 ? flight : 0.0f);
}

} // namespace

namespace IAgentView {

CGadgetAvatar::CGadgetAvatar(uint32_t agentId, uint32_t entryId) : CAvatar(agentId, AV_KIND_GADGET), entry(entryId)
{
    ListInitAt(&actions, static_cast<int32_t>(offsetof(ActionChar, links[0])));
    ListInitAt(&triggers, static_cast<int32_t>(offsetof(CTrigger, ownerLink)));
    const GdCliEntry* e = GdCliFindEntry ? GdCliFindEntry(entryId) : nullptr;
    entryValue = e != nullptr ? e->entryFlags : 0;
    flags &= ~(AV_GADGET_ACTIVATING | AV_GADGET_STATE_10000);
    GadgetAvatarBuildModel(this, position);
    if (model != nullptr) ModelSetSequenceById(model, AV_GADGET_SEQ_IDLE, 7);
}

// The list heads are members of this object, so whatever is still linked is taken out before they
// disappear. Triggers are not cancelled and records not freed here; Halt does both.
CGadgetAvatar::~CGadgetAvatar()
{
    while (auto* t = static_cast<CTrigger*>(ListHead(&triggers))) ListUnlink(&triggers, t);
    while (auto* a = static_cast<ActionChar*>(ListHead(&actions))) ListUnlink(&actions, a);
}

void CGadgetAvatar::GetRingStyle(uint32_t emphasised, AvRingStyle* out)
{
    out->kind = 1;
    out->colour = emphasised ? 0xFF00FF00u : 0x6000FF00u;
}

void CGadgetAvatar::GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra)
{
    info->name = GdCliGetName ? GdCliGetName(agent) : nullptr;
    info->always = 0;
    info->emphasised = 0xFFFFFF00u;
    info->plain = 0xC0FFFF00u;
    info->extra = 0;
    if (extra != nullptr) extra->text = nullptr;
}

void CGadgetAvatar::Update(float seconds)
{
    AvAgentUpdate(this, seconds);
}

// Fires the owned triggers whose kind is marked flush and cancels the others, then frees the
// remaining action records and cancels what the firing added. If a launch trigger is fired here,
// LaunchShot adds a hit trigger behind last, which the loop does not visit and the final pass
// cancels.
void CGadgetAvatar::Halt()
{
    // Triggers added while halting (the hits of launched shots) are only
    // cancelled below.
    CTrigger* last = static_cast<CTrigger*>(ListTail(&triggers));
    for (CTrigger* t = static_cast<CTrigger*>(ListHead(&triggers)); t != nullptr;) {
        CTrigger* next = t == last ? nullptr : static_cast<CTrigger*>(ListNext(&triggers, t));
        if (t->kind < AV_TRIG_KINDS && CharTriggerTable[t->kind].flush)
            AvTriggerFire(t);
        else
            AvTriggerCancel(t);
        t = next;
    }
    while (auto* a = static_cast<ActionChar*>(ListHead(&actions))) ReleaseAction(a);
    while (auto* t = static_cast<CTrigger*>(ListHead(&triggers))) AvTriggerCancel(t);
}

uint32_t CGadgetAvatar::CollectModels(uint32_t culled, float seconds, TArray<HHandle>* drawList)
{
    if (culled) return 0;
    AvAgentFade(this);
    if (opacity == 0 || model == nullptr) return 0;
    AvManagerDrawModel(model, drawList, seconds, 0);
    flags |= AV_FLAG_DRAWN;
    return 1;
}

uint32_t CGadgetAvatar::Filter(uint32_t mask, uint32_t* penalty)
{
    *penalty = 0;
    // Any one of the bits in 0x6 is enough: an entryValue of 0x4 can be picked, 0x1 cannot, nor
    // can the 0 of a gadget without a table entry. The unselectable bit overrides them.
    return (mask & AV_KIND_GADGET) && (entryValue & 0x6) && !(flags & AV_GADGET_UNSELECTABLE) ? 1 : 0;
}

void CGadgetAvatar::OnTrigger(CTrigger* t)
{
    if (t->kind == kTrigActivation) {
        // The value is the one AvGadgetPlayActivate puts into its trigger; an activation end with
        // another value releases nothing.
        if (t->value == AV_GADGET_SEQ_ACTIVATE) AvGadgetTakePending(this);
        return;
    }
    if (t->kind == kTrigHit) {
        auto* a = static_cast<ActionChar*>(ListHead(&t->attached));
        // A hit trigger without a record is normal: LaunchShot adds one for each shot, and it
        // stays empty unless AvGadgetQueueHit is called before it fires.
        if (a == nullptr) return;
        AvCharReleaseImpact(a->p[0]);
        ReleaseAction(a);
        return;
    }
    if (t->kind == kTrigLaunch) {
        // Every shot that waited for this moment is launched.
        while (auto* a = static_cast<ActionChar*>(ListHead(&t->attached))) {
            // The shot is launched before the release because LaunchShot still reads the record's
            // p words. The release takes the record off the trigger, which moves the loop on;
            // records of other kinds are released without a launch.
            if (a->kind == kActionShot) LaunchShot(this, a);
            ReleaseAction(a);
        }
    }
}

} // namespace IAgentView

void GadgetAvatarBuildModel(CGadgetAvatar* g, const Vec3& position)
{
    const GdCliEntry* e = GdCliFindEntry ? GdCliFindEntry(g->entry) : nullptr;
    if (e == nullptr || e->word0 == 0) return;
    char16_t name[32];
    FileIdName(e->word0, name);
    HModel created = ModelCreate(name, &position.x, 2, nullptr);
    if (created == nullptr) return;
    AvAgentAttachModel(g, created);
    if (g->model != nullptr) ModelSetSortLayer(g->model, 3);
    HandleClose(created);
    // Only the low byte counts, as a percentage: 150 gives a scale of 1.5, and 100 skips the call.
    const uint32_t percent = e->word2 & 0xFF;
    if (percent != 100) AvAgentSetScale(g, static_cast<float>(percent) * 0.01f, 1);
}

void GadgetAvatarSetColor(CGadgetAvatar* g, uint32_t colour)
{
    if (g->model == nullptr) return;
    uint32_t blit = 2;
    HGrTexture texture = nullptr, alternate = nullptr;
    // Both handles may come back open and each non-null one must be closed. The alternate is not
    // used, so it is closed at once, before any early return.
    ModelGetTexture(g->model, blit, &texture, &alternate);
    CloseTexture(alternate);
    if (texture == nullptr) {
        blit = 1;
        ModelGetTexture(g->model, blit, &texture, &alternate);
        CloseTexture(alternate);
    }
    if (texture == nullptr) return;
    // Restoring first makes each tint start from the unmodified texture; without it a second
    // colour would be applied on top of the first. Colour 0 stops after this step.
    ModelRestoreTexture(g->model, blit);
    if (colour != 0) {
        // Higher colours share the last record: 9 is read as 7.
        const ConstColorRecord* r = ConstGetColorRecord(std::min(colour, kMaxColour));
        GrTextureAdjust(texture, r->dye[0], r->dye[1], r->dye[2], r->dye[3], r->dye[4]);
    }
    CloseTexture(texture);
}

void GadgetAvatarSetInstanceColor(CGadgetAvatar* g, uint32_t key)
{
    const uint32_t entry = InstanceEntry(key);
    if (entry == 0 || g->model == nullptr) return;
    const uint32_t colour = MsCliGetInstanceEntryValue ? MsCliGetInstanceEntryValue(entry) : 0;
    HGrTexture texture = nullptr, alternate = nullptr;
    ModelGetTexture(g->model, 2, &texture, &alternate);
    CloseTexture(alternate);
    if (texture == nullptr) {
        GadgetAvatarSetColor(g, colour);
        return;
    }
    ModelRestoreTexture(g->model, 2);
    const uint32_t* extra = MsCliGetInstanceEntryExtra ? MsCliGetInstanceEntryExtra(entry) : nullptr;
    if (extra != nullptr)
        CompositeDyeTexture(texture, 0, extra, colour);
    else
        GadgetAvatarSetColor(g, colour);
    // Needed on both paths: GadgetAvatarSetColor opens and closes a handle of its own.
    CloseTexture(texture);
}

CTrigger* AvGadgetFindTrigger(CGadgetAvatar* g, uint32_t kind)
{
    for (auto* t = ListHeadT<CTrigger>(&g->triggers); t; t = ListNextT<CTrigger>(&g->triggers, t))
        if (t->kind == kind) return t;
    return nullptr;
}

// ---- the avatar interface's gadget entries ----

IAgentView::CAvatar* AvGadgetCreate(uint32_t agent, uint32_t entry)
{
    return new CGadgetAvatar(agent, entry);
}

void AvGadgetPlayActivate(IAgentView::CAvatar* avatar, uint32_t flags)
{
    // The cast is unchecked, as in the other entries that cast; the avatar must be a
    // CGadgetAvatar.
    auto* g = static_cast<CGadgetAvatar*>(avatar);
    // The delay stays 0 when there is no model, no such sequence or no execute event, so the
    // activation still ends and OnTrigger releases the held items.
    float delay = 0;
    const int32_t index = g->model ? AvSeqPickVariant(g->model, AV_GADGET_SEQ_ACTIVATE, 0) : -1;
    if (index >= 0) {
        ModelSetSequence(g->model, static_cast<uint32_t>(index), SequenceFlags(flags, 0x2));
        const float d = AvSeqFindEventTime(g->model, index, kEventExecute);
        if (std::isfinite(d)) delay = d;
    }
    // Not owned: a halt leaves it, and it reaches whatever shows the agent.
    AvTriggerAdd(kTrigActivation, g->agent, {delay, AV_GADGET_SEQ_ACTIVATE, 0});
    g->flags |= AV_GADGET_ACTIVATING;
}

void AvGadgetPlayIdle(IAgentView::CAvatar* avatar, uint32_t flags)
{
    auto* g = static_cast<CGadgetAvatar*>(avatar);
    if (g->model != nullptr) {
        int32_t index = AvSeqPickVariant(g->model, AV_GADGET_SEQ_IDLE, 0);
        // A model without an idle sequence falls back to its first one; with no sequences at all
        // index stays negative and nothing is set.
        if (index < 0) {
            TArray<uint32_t> ids;
            ModelListSequences(g->model, &ids);
            if (ids.Count() != 0) index = 0;
        }
        if (index >= 0) ModelSetSequence(g->model, static_cast<uint32_t>(index), SequenceFlags(flags, 0x4));
    }
    g->flags &= ~AV_GADGET_ACTIVATING;
}

// Call this before AvGadgetQueueShot: that call then finds the owned launch trigger and the shot
// waits for the execute moment. With no launch pending the shot leaves on a trigger due now.
void AvGadgetLaunch(IAgentView::CAvatar* avatar)
{
    auto* g = static_cast<CGadgetAvatar*>(avatar);
    float delay = 0;
    if (g->model != nullptr) {
        int32_t index = AvSeqPickVariant(g->model, AV_GADGET_SEQ_LAUNCH, 0);
        if (index < 0) {
            LogMsg(LOG_LEVEL_ERROR, "Gadget lacks launch animation");
            index = 0;
        }
        ModelSetSequence(g->model, static_cast<uint32_t>(index), 4);
        const float d = AvSeqFindEventTime(g->model, index, kEventExecute);
        if (std::isfinite(d)) {
            delay = d;
        } else {
            LogMsg(LOG_LEVEL_ERROR, "Gadget launch animation lacks execute trigger");
        }
    } else {
        LogMsg(LOG_LEVEL_ERROR, "Gadget lacks launch animation");
    }
    // Added in every case, if need be with delay 0, so a missing animation does not hold back
    // queued shots.
    AddOwned(g, kTrigLaunch, delay);
}

void AvGadgetQueueShot(IAgentView::CAvatar* avatar, const Vec3& point, float flightTime, uint32_t effect, uint32_t c)
{
    auto* g = static_cast<CGadgetAvatar*>(avatar);
    CTrigger* t = PendingOrNow(g, kTrigLaunch);
    ActionChar* a = NewAction(g, kActionShot);
    a->p[0] = c;
    a->p[1] = FloatBits(flightTime);
    a->p[2] = effect;
    a->p[3] = FloatBits(point.x);
    a->p[4] = FloatBits(point.y);
    // z travels as a whole number, 2.0 becoming 2, and must be greater than -1 for the conversion
    // to be defined.
    a->p[5] = static_cast<uint32_t>(point.z);
    AttachAction(t, a);
}

// The hit joins the pending hit trigger, so it is resolved when the projectile arrives. With a
// flight of 0.8 launched at 10.0 the trigger is due at 10.8, and a hit queued at 10.3 waits until
// then; with none pending it goes on a trigger due now.
void AvGadgetQueueHit(IAgentView::CAvatar* avatar, uint32_t impact, uint32_t b)
{
    auto* g = static_cast<CGadgetAvatar*>(avatar);
    CTrigger* t = PendingOrNow(g, kTrigHit);
    ActionChar* a = NewAction(g, kActionHit);
    a->p[0] = impact;
    AttachAction(t, a);
    if (CCharAvatar* world = AvCharWorld()) {
        if (ActionChar* w = AvCharQueueAction(world, kActionHit)) {
            w->p[0] = impact;
            w->p[1] = b;
        }
    }
    AvCharSetActionSource(0, kActionHit);
}

uint32_t AvGadgetGetEntryValue(IAgentView::CAvatar* avatar)
{
    return static_cast<CGadgetAvatar*>(avatar)->entryValue;
}

void AvGadgetSetColor(IAgentView::CAvatar* avatar, uint32_t colour)
{
    GadgetAvatarSetColor(static_cast<CGadgetAvatar*>(avatar), colour);
}

void AvGadgetSetInstanceDye(IAgentView::CAvatar* avatar, uint32_t key)
{
    GadgetAvatarSetInstanceColor(static_cast<CGadgetAvatar*>(avatar), key);
}

void AvGadgetSetStateBits(IAgentView::CAvatar* avatar, uint32_t bits, uint32_t on)
{
    // Any non-zero on sets all the given bits; setting AV_GADGET_UNSELECTABLE makes Filter refuse
    // the gadget.
    if (on)
        avatar->flags |= bits;
    else
        avatar->flags &= ~bits;
}
