// AvCharSound: a character avatar's own sounds.
//
// The avatar keeps at most one last sound (a handle it closes once the
// sound ends) and one voice (a duplicate of a sound handle, stopped and
// closed when cleared). While the voice plays its level drives the mouth
// layer of the model; a voice that ended is cleared in the next frame.
#include "Engine/Agent/AvCharSound.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvCharSurface.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvSound.h"
#include "Engine/Agent/AvUtil.h"
#include "Engine/Map/MapSurface.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Engine/Model/ModelSequence.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

namespace {

constexpr uint32_t kMouthLayer = 0x339ec012;
constexpr uint32_t kVoiceFlag = 0x10000;
constexpr uint32_t kNoHandleFlag = 0x40;
constexpr uint32_t kOwnFlag = 0x2000;
constexpr uint32_t kShallowWaterMap = 677;
constexpr uint32_t kLeftFoot = 0x932a411;
constexpr uint32_t kRightFoot = 0x5f19f6f2;

uint32_t Controlled(const CCharAvatar* c)
{
    return (c->state & AV_CHAR_CONTROLLED) ? 1 : 0;
}

// Footstep effect models of the controlled character by surface code.
uint32_t FootEffectFile(uint32_t code)
{
    switch (code) {
    case 4: return 9167;
    case 44: return 51367;
    case 24: return 74041;
    case 48: return 153614;
    default: return 0;
    }
}

uint32_t Profession(const CCharAvatar* c)
{
    if (c->copy.primary != 0) return c->copy.primary;
    const uint32_t* record = CharCliGetNameRecord(c->nameId);
    return record && (record[AV_CHAR_NAME_FLAGS_WORD] & 0x2030) ? record[AV_CHAR_NAME_PROFESSION_WORD] : 0;
}

} // namespace

HSound AvCharPlaySound(CCharAvatar* c, const char16_t* name, uint32_t flags, uint32_t* busy)
{
    if (busy) *busy = 0;
    if (c->lastSound != nullptr) {
        if (SndIsPlaying(c->lastSound)) {
            if (busy) *busy = 1;
            return nullptr;
        }
        HandleClose(c->lastSound);
        c->lastSound = nullptr;
    }
    uint32_t playFlags = flags & ~(kNoHandleFlag | kVoiceFlag);
    if (c->player != 0) playFlags |= kOwnFlag;
    c->lastSound = SndPlay3d(name, playFlags, &c->position, 0);
    if (c->lastSound != nullptr && (flags & kVoiceFlag)) AvCharSetVoice(c, c->lastSound);
    return c->lastSound;
}

HSound AvPlayCharSound(uint32_t agent, const char16_t* name, uint32_t flags)
{
    CCharAvatar* c = AvCharOf(agent);
    return c ? AvCharPlaySound(c, name, flags, nullptr) : nullptr;
}

void AvCharSetVoice(CCharAvatar* c, HSound sound)
{
    if (c->voice != nullptr) {
        AvCharClearVoice(c);
        ED_ASSERT(c->voice == nullptr);
    }
    if (sound == nullptr) return;
    c->voice = HandleDuplicate(sound);
    if (c->model) ModelAddDeformer(c->model, kMouthLayer, 1.0f, 0);
}

void AvCharClearVoice(CCharAvatar* c)
{
    if (c->voice == nullptr) return;
    if (SndIsPlaying(c->voice)) SndStop(c->voice, 0);
    HandleClose(c->voice);
    c->voice = nullptr;
    if (c->model) ModelRemoveDeformer(c->model, kMouthLayer);
}

void AvCharUpdateVoice(CCharAvatar* c)
{
    if (c->voice == nullptr) return;
    if (!SndIsPlaying(c->voice)) {
        AvCharClearVoice(c);
        return;
    }
    const float level = SndGetSoundLevel(c->voice);
    if (c->model) ModelSetLayerWeight(c->model, kMouthLayer, std::fmin(level, 1.0f));
}

void AvCharUpdateSounds(CCharAvatar* c)
{
    if (c->lastSound == nullptr) return;
    if (SndIsPlaying(c->lastSound)) {
        SndSetPosition(c->lastSound, &c->position);
        return;
    }
    HandleClose(c->lastSound);
    c->lastSound = nullptr;
}

void AvCharReleaseSounds(CCharAvatar* c)
{
    AvCharClearVoice(c);
    if (c->lastSound != nullptr) HandleClose(c->lastSound);
    c->lastSound = nullptr;
}

uint32_t AvCharFootSurface(CCharAvatar* c)
{
    if ((c->state & AV_CHAR_IN_WATER) && MsCliGetMapId() != kShallowWaterMap)
        return (c->state & AV_CHAR_DEEP_WATER) ? 36 : 32;
    return MapGetSurfaceType(c->position.x, c->position.y, c->plane);
}

void AvCharFootstep(CCharAvatar* c, uint32_t foot)
{
    uint32_t code = AvCharFootSurface(c);
    const uint32_t controlled = Controlled(c);
    if (controlled) {
        const Vec3 at{c->position.x + 0.06f * c->velocity.x, c->position.y + 0.06f * c->velocity.y, c->position.z};
        AvCharQueueModelAt(c, FootEffectFile(code), at, 0, 0, 0);
    }
    if (code == 0) code = c->plane > 0 ? 12 : 4;
    // A surface code below 4 (from the map's data) names no weapon sound
    // class: no weapon sound then, rather than the class-0 assertion.
    if (code / 4 != 0) AvSoundPlayWeapon(c->model, foot, Profession(c), code / 4, c->position, controlled);
    AvSoundPlayMove(0, AvCharSurfaceFlags(c, 3) | AvCharSurfaceFlags(c, 2), c->position, controlled);
    Vec3 point = c->position;
    if (c->modelCount == 0 || c->model == nullptr ||
        !AvUtilGetLinkPoint(c->model, foot == 0 ? kLeftFoot : kRightFoot, &point))
        point = c->position;
    const uint32_t code2 = (c->state & AV_CHAR_FIELD6) ? foot : (foot == 0 ? 2 : 3);
    // The avatar's scale is its model's (the body keeps the composite's
    // scale, which the avatar took over).
    FootprintAdd(c->position.x, c->position.y, c->plane, point, FootprintInfo{c->facingAngle, c->scale, code2});
}

HModel AvCharWeaponModel(CCharAvatar* c)
{
    if (!(c->flags & AV_FLAG_DRAWN) || c->model == nullptr) return nullptr;
    if (c->itemId[0] == 0) return HandleDuplicate(c->model);
    return CompositeGetSlotModel(c->composite, 0);
}

void AvCharWeaponSwish(CCharAvatar* c)
{
    if (HModel weapon = AvCharWeaponModel(c)) {
        AvSoundPlayModelKey(weapon, 5, c->position, Controlled(c));
        HandleClose(weapon);
    }
}

void AvCharStepSound(CCharAvatar* c)
{
    AvCharUpdateSounds(c);
}

void AvCharStepLooks(CCharAvatar* c, float seconds)
{
    AvCharUpdateVoice(c);
    AvCharStepFade(c, seconds);
}
