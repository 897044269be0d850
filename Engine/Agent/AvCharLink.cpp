// AvCharLink: the character avatars' attached effects (effect models linked
// to the character's model while a state lasts), NPC exclamations, status
// effects, profession flourishes and pending models (one-off effect models
// built once their file has loaded).
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Model/MdlFx.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelPreload.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstEffect.h"

using IAgentView::LinkObject;
using IAgentView::PendingGhost;

namespace {

// Keeps three kinds of effect for characters. An attached effect is a LinkObject on the
// character's own linkObjects list, holding up to two model handles; stopping it either lets it
// play out as fading or removes it at once. A one-off model starts as a PendingGhost that
// AvCharProcessPending builds at once or parks on the list in L() until AvCharUpdatePending finds
// its file loaded. Flourish ghosts stay in a second shared list, ordered by agent. Pending records
// hold plain avatar pointers, so AvCharReleaseLinks has to run before an avatar goes away.
constexpr float kNatural = std::numeric_limits<float>::infinity();
constexpr uint32_t kDefaultKey = 0x8ebf;
constexpr uint32_t kMainHand = 0x932b878;
constexpr uint32_t kOffHand = 0x5f19ea9b;
constexpr uint32_t kBothHands = 0x1d0cf4fe;
constexpr uint32_t kStatusEffectFile = 195371;
constexpr uint32_t kFlourishSequence = 0x43394f1d;
constexpr uint32_t kEffectNone = 2077;

// Owns the ghost of one agent's flourish, which lives until AvCharRemoveFlourish or
// AvCharLinkShutdown passes it to GhostDestroy. The record is found by agent number, not by avatar
// pointer.
struct Flourish {
    uint32_t agent;
    void* ghost;
};

struct LinkState {
    List pending;
    TArray<Flourish> flourishes{32};
    bool ready = false;
};

// The link offset has to be set before the pending list is first used, so the list is reached only
// through this function.
LinkState& L()
{
    static LinkState state;
    if (!state.ready) {
        ListSetLinkOffset(&state.pending, offsetof(PendingGhost, link));
        state.ready = true;
    }
    return state;
}

const uint32_t kProfessionFiles[11] = {144780, 144781, 144782, 144780, 144779, 144776,
                                       175338, 175337, 175343, 275022, 275021};

bool Morphed(const CCharAvatar* c)
{
    return c->morphSet != nullptr || c->morphNameId != 0;
}

void EncodedName(uint32_t fileId, char16_t* out)
{
    FileIdName(fileId, out);
}

// Removes an effect without an ending. Each model is unlinked with the key it was linked under,
// kept in o->keys, and only then closed; the object leaves the list before its memory goes back to
// the pool. o is invalid afterwards, so callers that walk the list read the next element first.
void RemoveNow(CCharAvatar* c, LinkObject* o)
{
    for (uint32_t i = 0; i < 2; ++i) {
        if (o->models[i] == nullptr) continue;
        if (c->model) ModelUnlinkModels(c->model, o->keys[i], o->models[i]);
        HandleClose(o->models[i]);
        o->models[i] = nullptr;
    }
    ListUnlink(&c->linkObjects, o);
    o->~LinkObject();
    MemPoolFree(AvCharLinkPool(), o);
}

// Tells the effect's models to end: the longest time they still run.
float Finish(LinkObject* o)
{
    float t = 0;
    for (HModel m : o->models)
        if (m != nullptr) t = std::fmax(t, ModelFinishEffects(m, 1));
    return t;
}

// A fading object stays on the list with its models linked while its ending runs. The trigger
// carries kind and name, the pair AvCharRemoveFadingEffects searches by. Meanwhile the fading mark
// hides the object from the duplicate check in AvCharStartEffect, so the same effect can start
// anew beside it.
void StopOne(CCharAvatar* c, LinkObject* o)
{
    const float t = Finish(o);
    if (t > 0) {
        o->fading = 1;
        AvCharAddTrigger(c, t, AV_TRIG_FADED, o->kind, o->name);
    } else {
        RemoveNow(c, o);
    }
}

// Copies at most 31 characters of the name, so the caller's buffer may go out of scope. The caller
// fills in flags and mode, then hands the record to AvCharProcessPending.
PendingGhost* NewPending(CCharAvatar* c, const char16_t* name)
{
    auto* p = new (MemPoolAlloc(AvCharGhostPool(), sizeof(PendingGhost), "IAgentView::PendingGhost")) PendingGhost;
    ListLinkInitAt(p, offsetof(PendingGhost, link));
    p->avatar = c;
    const size_t n = std::char_traits<char16_t>::length(name);
    std::memcpy(p->name, name, (n < 31 ? n : 31) * sizeof(char16_t));
    return p;
}

void FreePending(PendingGhost* p)
{
    p->~PendingGhost();
    MemPoolFree(AvCharGhostPool(), p);
}

// Turns a record into a model linked to the character's model, or into a ghost at a position or at
// the agent. The record is left for the caller to free, also when the model can't be made. Both
// routes close the handle from ModelCreate.
void Build(PendingGhost* p)
{
    CCharAvatar* c = p->avatar;
    const uint32_t mode = p->mode | ((p->ghostFlags & 0x4) ? 0xa : 0x2);
    const float position[3] = {p->position.x, p->position.y, p->position.z};
    HModel model = ModelCreate(p->name, position, mode, nullptr);
    if (model == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: effect model %u could not be made", p->fileId != 0 ? p->fileId : FileNameToId(p->name));
        return;
    }
    ModelSetSortLayer(model, 2);
    uint32_t key = ModelGetAttachKey(model);
    const uint32_t modelFlags = ModelGetFlags(model);
    // Linking needs record flag 0x1, an attach key in the model and model flag 0x200 clear. A 0x1
    // record that misses one of the other two becomes a ghost instead.
    if ((p->flags & 0x1) && key != 0 && !(modelFlags & 0x200)) {
        if (c->model != nullptr) {
            // The both-hands key is split: a second copy goes to the off hand and the first to the
            // main hand, which gets its model even if the copy fails.
            if (key == kBothHands) {
                const float origin[3] = {0, 0, 0};
                if (HModel second = ModelCreate(p->name, origin, mode, nullptr)) {
                    ModelLinkModels(c->model, kOffHand, second, 3);
                    HandleClose(second);
                }
                key = kMainHand;
            }
            ModelLinkModels(c->model, key, model, 3);
        }
        HandleClose(model);
        return;
    }
    const uint32_t ghostFlags = p->ghostFlags | 2;
    void* ghost = (p->flags & 0x8) ? GhostCreateFromModel(model, p->sequence, p->duration, p->position, ghostFlags)
                                   : GhostCreateAtAgent(model, p->sequence, p->duration, c->agent, ghostFlags);
    if (ghost != nullptr) {
        const uint32_t fileFlags = ModelGetSkeletonFlags(model);
        if (!(p->flags & 0x8) &&
            ((p->flags & 0x4) || (fileFlags & 0x10) || (p->ghostFlags & 0x8) || (modelFlags & 0x200)))
            GhostAttach(ghost, c->agent);
        if (p->target != 0 && AgIsActive(p->target)) {
            if (modelFlags & 0x200)
                GhostSetBeamTarget(ghost, p->target);
            else if (fileFlags & 0x20)
                GhostFaceTarget(ghost, p->target);
        }
        if (p->colour != 0) GhostSetColor(ghost, p->colour);
        // The factor is 1/14: a character of radius 14 gives scale 1, one of radius 28 gives 2.
        if (p->flags & 0x2) GhostSetScale(ghost, c->Radius() * 0.071428575f);
    }
    HandleClose(model);
}

} // namespace

// ---- attached effects ----

uint32_t AvCharEffectModelCount(uint32_t kind)
{
    return kind == 4 || kind == 5 || kind == 7 ? 2 : 1;
}

// Picks the link point by kind, then checks it against the animation set in use, the morph set
// before the body set. A key of 0, a missing set or a set without the key gives the default key,
// so the result is never 0. Kind 5 with index 1 gives the off-hand key, or the default if the set
// lacks it.
uint32_t AvCharEffectLinkKey(CCharAvatar* c, uint32_t kind, HModel model, uint32_t index)
{
    uint32_t key;
    switch (kind) {
    case 0: case 9: key = kOffHand; break;
    case 2: key = 0x9a20; break;
    case 3: key = kDefaultKey; break;
    case 4: case 5: case 7: key = index == 0 ? kMainHand : kOffHand; break;
    case 8: key = kMainHand; break;
    case 10: key = 0x2ae38f; break;
    default: key = model ? ModelGetAttachKey(model) : 0; break;
    }
    if (key == 0) return kDefaultKey;
    CCharAnimSet* set = c->morphSet ? c->morphSet : c->bodySet;
    if (set == nullptr || !AvCharAnimHasLinkKey(set, key)) return kDefaultKey;
    return key;
}

// Flag 0x1 refuses a second running effect of the same kind and name; flag 0x2 goes ahead without
// asking ModelPreload first. A return of 0 means nothing was started. A return of 2 means the
// object is on the list, even if some of its models couldn't be made.
uint32_t AvCharStartEffect(CCharAvatar* c, uint32_t kind, uint32_t name, uint32_t fileId, float scale, uint32_t flags)
{
    if (c->state & AV_CHAR_DEAD) return 0;
    if (fileId == 0) return 0;
    char16_t file[FILE_ID_NAME_CHARS + 1] = {};
    EncodedName(fileId, file);
    if (!(flags & 0x2) && !ModelPreload(file)) return 0;
    if (flags & 0x1)
        for (auto* o = ListHeadT<LinkObject>(&c->linkObjects); o; o = ListNextT<LinkObject>(&c->linkObjects, o))
            if (o->kind == kind && o->name == name && !o->fading) return 0;
    if (c->model != nullptr) {
        const float fileScale = ModelGetFileScale(c->model);
        // A file scale other than 1 replaces the caller's: with 1.5 in the file and 1.0 passed,
        // the effect gets 1.5. Otherwise the passed value stands, and 0 there leaves the effect
        // unscaled, as 1 does.
        if (fileScale != 1.0f) scale = fileScale;
    }
    auto* o = new (MemPoolAlloc(AvCharLinkPool(), sizeof(LinkObject), "IAgentView::LinkObject")) LinkObject;
    ListLinkInitAt(o, offsetof(LinkObject, link));
    o->kind = kind;
    o->name = name;
    ListLink(&c->linkObjects, o, LIST_LINK_BEFORE, nullptr);
    const float origin[3] = {0, 0, 0};
    for (uint32_t i = 0; i < AvCharEffectModelCount(kind); ++i) {
        HModel m = ModelCreate(file, origin, 2, nullptr);
        if (m == nullptr) continue;
        if (scale != 0 && scale != 1.0f) ModelSetScale(m, scale);
        ModelSetSortLayer(m, 2);
        o->models[i] = m;
        o->keys[i] = AvCharEffectLinkKey(c, kind, m, i);
        if (c->model) ModelLinkModels(c->model, o->keys[i], m, 2);
    }
    return 2;
}

void AvCharStopEffect(CCharAvatar* c, uint32_t kind, uint32_t name)
{
    auto* o = ListHeadT<LinkObject>(&c->linkObjects);
    while (o) {
        auto* next = ListNextT<LinkObject>(&c->linkObjects, o);
        if (o->kind == kind && o->name == name && !o->fading) StopOne(c, o);
        o = next;
    }
}

// With atOnce set, each object goes without an ending, fading ones included. Without it, fading
// objects are passed over so that they don't get a second trigger.
void AvCharStopAllEffects(CCharAvatar* c, uint32_t atOnce)
{
    auto* o = ListHeadT<LinkObject>(&c->linkObjects);
    while (o) {
        auto* next = ListNextT<LinkObject>(&c->linkObjects, o);
        if (atOnce) {
            RemoveNow(c, o);
        } else if (o->kind != 1 && !o->fading) {
            // At death the auras stay; everything else plays its end.
            StopOne(c, o);
        }
        o = next;
    }
}

void AvCharRemoveFadingEffects(CCharAvatar* c, uint32_t kind, uint32_t name)
{
    auto* o = ListHeadT<LinkObject>(&c->linkObjects);
    while (o) {
        auto* next = ListNextT<LinkObject>(&c->linkObjects, o);
        if (o->kind == kind && o->name == name && o->fading) RemoveNow(c, o);
        o = next;
    }
}

void AvCharStartStatusEffect(CCharAvatar* c)
{
    AvCharStartEffect(c, 6, 0, kStatusEffectFile, 0, 0x1);
}

// Stops running exclamations with another index first; one with the same index stays, and flag 0x1
// then makes AvCharStartEffect return 0. The result therefore tells whether a new one started, not
// whether one is visible.
uint32_t AvCharShowNpcExclamation(CCharAvatar* c, uint32_t index)
{
    if (index >= CONST_NPC_BANG_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u: exclamation %u is not an exclamation", c->agent, index);
        return 0;
    }
    const ConstNpcBangRecord* record = ConstGetNpcBang(index);
    const uint32_t* name = AvCharNameRecord(c);
    const uint32_t nameFlags = name ? name[AV_CHAR_NAME_FLAGS_WORD] : 0;
    const uint32_t file = (nameFlags & 0x40)   ? record->files[1]
                          : (nameFlags & 0x80) ? record->files[2]
                                               : record->files[0];
    auto* o = ListHeadT<LinkObject>(&c->linkObjects);
    while (o) {
        auto* next = ListNextT<LinkObject>(&c->linkObjects, o);
        if (o->kind == 3 && o->name != index && !o->fading) StopOne(c, o);
        o = next;
    }
    const uint32_t shown = AvCharStartEffect(c, 3, index, file, 0, 0x3);
    c->state |= AV_CHAR_EXCLAMATION;
    AvManagerRefreshLabelFilters(c);
    return shown;
}

void AvCharClearNpcExclamations(CCharAvatar* c)
{
    auto* o = ListHeadT<LinkObject>(&c->linkObjects);
    while (o) {
        auto* next = ListNextT<LinkObject>(&c->linkObjects, o);
        if (o->kind == 3 && !o->fading) StopOne(c, o);
        o = next;
    }
    c->state &= ~AV_CHAR_EXCLAMATION;
    AvManagerRefreshLabelFilters(c);
}

uint32_t AvCharEffectFile(uint32_t effect)
{
    if (effect >= CONST_EFFECT_COUNT) {
        if (effect != kEffectNone) LogMsg(LOG_LEVEL_ERROR, "AvChar: effect %u is not an effect", effect);
        return 0;
    }
    const ConstEffectRecord* r = ConstGetEffect(effect);
    return MsCliIsRegion5Or6() && r->value != 0 ? r->value : r->file;
}

// ---- pending models ----

void AvCharQueueModel(CCharAvatar* c, uint32_t fileId, uint32_t target)
{
    if (fileId == 0) return;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    EncodedName(fileId, name);
    AvCharQueueModelByName(c, name, target);
}

void AvCharQueueModelByName(CCharAvatar* c, const char16_t* name, uint32_t target)
{
    PendingGhost* p = NewPending(c, name);
    p->flags = 0x1;
    p->mode = AvCharControlled(c) ? 8 : 0;
    p->target = target;
    AvCharProcessPending(p);
}

void AvCharQueueModelMode(CCharAvatar* c, uint32_t fileId, uint32_t target, uint32_t mode)
{
    if (fileId == 0) return;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    EncodedName(fileId, name);
    PendingGhost* p = NewPending(c, name);
    p->flags = 0x1;
    p->mode = mode;
    p->target = target;
    AvCharProcessPending(p);
}

void AvCharQueueModelAt(CCharAvatar* c, uint32_t fileId, const Vec3& position, uint32_t mode, float duration,
                        uint32_t colour)
{
    if (fileId == 0) return;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    EncodedName(fileId, name);
    PendingGhost* p = NewPending(c, name);
    p->flags = 0x8;
    p->mode = mode;
    p->position = position;
    // Duration 0 is the sequence's natural length: the ghost ends with its
    // sequence. A free-standing ghost has no owner that could end it later,
    // so an endless one would stay (and be drawn) for the rest of the map.
    p->duration = duration;
    p->colour = colour;
    AvCharProcessPending(p);
}

void AvCharQueueLinkedModel(CCharAvatar* c, uint32_t fileId, uint32_t target, uint32_t sequence, float duration,
                            uint32_t ghostFlags)
{
    if (fileId == 0) return;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    EncodedName(fileId, name);
    PendingGhost* p = NewPending(c, name);
    p->flags = 0;
    p->mode = AvCharControlled(c) ? 10 : 2;
    p->sequence = sequence;
    p->duration = duration;
    p->ghostFlags = ghostFlags;
    p->target = target;
    AvCharProcessPending(p);
}

// Takes ownership of p: it is either built and freed here or parked for AvCharUpdatePending, so
// the caller mustn't touch it afterwards. A name without a file id is built at once, since the
// waiting list identifies files by id alone.
void AvCharProcessPending(PendingGhost* p)
{
    const uint32_t id = FileNameToId(p->name);
    if (id != 0 && !ModelPreload(p->name)) {
        p->fileId = id;
        std::memset(p->name, 0, sizeof p->name);
        ListLink(&L().pending, p, LIST_LINK_BEFORE, nullptr);
        return;
    }
    Build(p);
    FreePending(p);
}

// Each parked model gets one try once its file has loaded: the record is unlinked and freed even
// if Build makes nothing. Records whose file is still loading stay and don't hold up the others.
void AvCharUpdatePending(float)
{
    LinkState& s = L();
    auto* p = ListHeadT<PendingGhost>(&s.pending);
    while (p) {
        auto* next = ListNextT<PendingGhost>(&s.pending, p);
        if (p->fileId == 0) {
            LogMsg(LOG_LEVEL_ERROR, "AvChar: a pending model without a file is dropped");
            ListUnlink(&s.pending, p);
            FreePending(p);
        } else {
            char16_t name[FILE_ID_NAME_CHARS + 1] = {};
            EncodedName(p->fileId, name);
            if (ModelPreload(name)) {
                ListUnlink(&s.pending, p);
                std::memcpy(p->name, name, sizeof name);
                Build(p);
                FreePending(p);
            }
        }
        p = next;
    }
}

uint32_t AvCharPendingCount()
{
    return ListCount(&L().pending);
}

// ---- flourishes ----

void AvCharShowProfessionEffect(CCharAvatar* c)
{
    if (Morphed(c) || (c->state & AV_CHAR_FLOURISH_EFFECT)) return;
    const uint32_t profession = AvCharNameProfession(c);
    const uint32_t file = kProfessionFiles[profession <= 10 ? profession : 0];
    AvCharStartEffect(c, 5, 0, file, 1.0f, 0x3);
    c->state |= AV_CHAR_FLOURISH_EFFECT;
}

uint32_t AvCharShowFlourishEffect(CCharAvatar* c)
{
    if (Morphed(c) || (c->state & AV_CHAR_FLOURISH_EFFECT)) return 0;
    const uint32_t profession = AvCharNameProfession(c);
    if (profession != 9 && profession != 10) return 0;
    AvCharStartEffect(c, 1, 0, profession == 9 ? 272500 : 272495, 1.0f, 0x3);
    c->state |= AV_CHAR_FLOURISH_EFFECT;
    return 1;
}

uint32_t AvCharShowFlourishModel(CCharAvatar* c)
{
    if (Morphed(c)) return 0;
    if (c->state & AV_CHAR_FLOURISH_MODEL) return 1;
    const uint32_t profession = AvCharNameProfession(c);
    if (profession != 7 && profession != 8) return 0;
    const bool field6 = (c->state & AV_CHAR_FIELD6) != 0;
    const uint32_t file = profession == 7 ? (field6 ? 193192 : 193187) : (field6 ? 193194 : 193193);
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    EncodedName(file, name);
    void* ghost = GhostCreateFromFile(name, kFlourishSequence, kNatural, c->position, 2);
    if (ghost == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u: the flourish ghost could not be made", c->agent);
        return 0;
    }
    GhostSetFacing(ghost, c->facing);
    TArray<Flourish>& list = L().flourishes;
    // Keeps the list ordered by agent, a new record after those of the same agent. With agents 3,
    // 7, 9 and a new 7, at becomes 2; Add makes room for a fourth record, 9 moves from index 2 to
    // 3 and the new one takes index 2.
    uint32_t at = 0;
    while (at < list.Count() && list[at].agent <= c->agent) ++at;
    list.Add(Flourish{});
    for (uint32_t i = list.Count() - 1; i > at; --i) list[i] = list[i - 1];
    list[at] = Flourish{c->agent, ghost};
    c->state |= AV_CHAR_FLOURISH_MODEL;
    return 1;
}

// Compacts the list in place: kept counts the records that stay, each moved down over those
// removed, so the order by agent holds. The surplus at the end is then popped.
void AvCharRemoveFlourish(CCharAvatar* c)
{
    TArray<Flourish>& list = L().flourishes;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i].agent == c->agent) {
            GhostDestroy(list[i].ghost);
            continue;
        }
        list[kept++] = list[i];
    }
    while (list.Count() > kept) list.PopBack();
    c->state &= ~AV_CHAR_FLOURISH_MODEL;
}

// Actions 12 and 13 hold the flourish: the call changes nothing while one of them is current, so
// it has to be made again after the action changes.
void AvCharEndFlourish(CCharAvatar* c)
{
    if (!(c->state & (AV_CHAR_FLOURISH_EFFECT | AV_CHAR_FLOURISH_MODEL))) return;
    if (c->currentAction == 12 || c->currentAction == 13) return;
    if (c->state & AV_CHAR_FLOURISH_EFFECT) {
        // The state bit doesn't say which function set it, so both kinds are stopped: 5 from
        // AvCharShowProfessionEffect and 1 from AvCharShowFlourishEffect.
        AvCharStopEffect(c, 5, 0);
        AvCharStopEffect(c, 1, 0);
    }
    if (c->state & AV_CHAR_FLOURISH_MODEL) AvCharRemoveFlourish(c);
    c->state &= ~(AV_CHAR_FLOURISH_EFFECT | AV_CHAR_FLOURISH_MODEL);
}

// ---- destruction and shut-down ----

void AvCharReleaseLinks(CCharAvatar* c)
{
    LinkState& s = L();
    auto* p = ListHeadT<PendingGhost>(&s.pending);
    while (p) {
        auto* next = ListNextT<PendingGhost>(&s.pending, p);
        // Records made for another avatar object of the same agent go too. Agent 0 is left out of
        // that test, or avatars without an agent number would take each other's records.
        if (p->avatar == c || (c->agent != 0 && p->avatar->agent == c->agent)) {
            ListUnlink(&s.pending, p);
            FreePending(p);
        }
        p = next;
    }
    if (c->state & AV_CHAR_FLOURISH_MODEL) AvCharRemoveFlourish(c);
    while (auto* o = ListHeadT<LinkObject>(&c->linkObjects)) RemoveNow(c, o);
}

// Frees only what is shared between characters: parked records and flourish ghosts. The effects on
// a character's own list are released by AvCharReleaseLinks.
void AvCharLinkShutdown()
{
    LinkState& s = L();
    while (auto* p = ListHeadT<PendingGhost>(&s.pending)) {
        ListUnlink(&s.pending, p);
        FreePending(p);
    }
    for (const Flourish& f : s.flourishes) GhostDestroy(f.ghost);
    s.flourishes.Free();
}
