// GmCam: the camera core. One static camera object holds the CameraState
// that the mode objects steer, the current mode object chosen by the request
// table, the buff table of the player's own agent, the shake and the fade of
// the player's avatar. The game view calls GmCamUpdate once per frame.
//
// Invariants: the mode number is the one the request table chose last; the
// mode object, when there is one, was built for it (or is mode 0 standing in
// for a mode whose agent has no avatar); the faded agent and alpha are the
// pair last given to the avatars; the last eye and target never lie on one
// vertical line.
#include "Products/Kv/GameView/GmCam.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Map/MapAltitude.h"
#include "Products/Kv/GameView/GmCamInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

namespace {

constexpr uint32_t kSlots = 10;
constexpr uint32_t kNoSkill = 3405;
constexpr uint32_t kSkillAhead = 2504;   // looks ahead of the avatar; no fading

// The buff table: a chained hash keyed by buff id (the id's four bytes
// hashed with the table hash) beside a list in insertion order. It starts
// with 8 buckets and grows to twice the bucket count plus two whenever an
// insertion would make a chain longer than 4.
struct BuffEntry {
    uint32_t buffId;
    uint32_t skill;
    BuffEntry* chain;   // next in the bucket
    BuffEntry* prev;    // insertion order
    BuffEntry* next;
};

class BuffTable {
public:
    BuffTable() : buckets_(8, nullptr) {}
    ~BuffTable() { Clear(); }

    BuffEntry* Find(uint32_t buffId) const
    {
        for (BuffEntry* e = buckets_[Bucket(buffId)]; e != nullptr; e = e->chain)
            if (e->buffId == buffId)
                return e;
        return nullptr;
    }

    // A buff id already held takes the new skill in its place (the game
    // state names a buff once; a repeated id replaces the old record).
    void Insert(uint32_t buffId, uint32_t skill)
    {
        if (BuffEntry* const held = Find(buffId)) {
            held->skill = skill;
            return;
        }
        if (ChainLength(Bucket(buffId)) >= 4)
            Resize(uint32_t(buckets_.size()) * 2 + 2);
        auto* const e = new BuffEntry{buffId, skill, nullptr, tail_, nullptr};
        Link(e);
        (tail_ != nullptr ? tail_->next : head_) = e;
        tail_ = e;
    }

    void Remove(BuffEntry* e)
    {
        BuffEntry** link = &buckets_[Bucket(e->buffId)];
        while (*link != e)
            link = &(*link)->chain;
        *link = e->chain;
        (e->prev != nullptr ? e->prev->next : head_) = e->next;
        (e->next != nullptr ? e->next->prev : tail_) = e->prev;
        delete e;
    }

    void Clear()
    {
        while (head_ != nullptr)
            Remove(head_);
    }

    BuffEntry* First() const { return head_; }
    uint32_t BucketCount() const { return uint32_t(buckets_.size()); }

private:
    uint32_t Bucket(uint32_t buffId) const { return HashKey32(buffId) % uint32_t(buckets_.size()); }

    uint32_t ChainLength(uint32_t bucket) const
    {
        uint32_t n = 0;
        for (BuffEntry* e = buckets_[bucket]; e != nullptr; e = e->chain)
            ++n;
        return n;
    }

    void Link(BuffEntry* e)
    {
        BuffEntry** link = &buckets_[Bucket(e->buffId)];
        while (*link != nullptr)
            link = &(*link)->chain;
        e->chain = nullptr;
        *link = e;
    }

    void Resize(uint32_t count)
    {
        buckets_.assign(count, nullptr);
        for (BuffEntry* e = head_; e != nullptr; e = e->next)
            Link(e);
    }

    std::vector<BuffEntry*> buckets_;
    BuffEntry* head_ = nullptr;
    BuffEntry* tail_ = nullptr;
};

struct Camera {
    uint32_t followed = 0;
    CameraState state;
    CCamMode* mode = nullptr;
    uint32_t modeNumber = 0;
    uint32_t fadedAgent = 0;
    uint32_t fadedAlpha = 255;
    Vec3 lastEye = {1, 1, 1};
    Vec3 lastTarget = {0, 0, 0};
    uint32_t marker = 0;
    uint32_t lookBehind = 0;
    float shakeRemaining = 0;
    float shakeAmplitude = 0;
    float noisePeriod = 0;
    GmCamNoise noise;
    BuffTable buffs;
    uint32_t requests[kSlots] = {};
    RandomGen random{};
    // Camera-wide values that outlive the mode objects and resets.
    GmCamFirstPerson firstPerson;
    uint32_t freeKeys = 0;
    float freeSpeedFactor = 1.0f;

    Camera()
    {
        RandomSeed(&random, 0);
        GmCamStateReset(&state);
    }
    ~Camera() { delete mode; }
};

Camera& Cam()
{
    static Camera camera;
    return camera;
}

// The mode the request table chooses: the first slot set in this order.
uint32_t ChooseMode(const uint32_t* requests)
{
    static constexpr uint32_t kOrder[][2] = {{2, 3}, {7, 7}, {6, 6}, {0, 1}, {1, 2}, {9, 8}, {5, 5}, {3, 4}};
    for (const auto& [slot, mode] : kOrder)
        if (requests[slot] != 0)
            return mode;
    return 0;
}

void DestroyMode(Camera& c)
{
    if (c.mode != nullptr) {
        CCamMode* const old = c.mode;
        c.mode = nullptr;
        old->Leave(&c.state);
        delete old;
    }
}

// Rebuilds the mode object for the current mode number.
void Rebuild(Camera& c)
{
    DestroyMode(c);
    const uint32_t n = c.modeNumber;
    if (n == 3) {
        c.mode = GmCamCreateMode(3, &c.state, c.followed, c.marker);
        return;
    }
    if (n == 6 || n == 7) {
        if (c.followed == 0 && c.marker == 0)
            return;
        if (c.followed == 0) {
            // A marker the game state does not know gives nothing to look
            // at: the view stands still, as without an agent.
            ChCliMarker entry;
            if (CharCliGetMarkerEntry(c.marker, &entry) == 0) {
                LogMsg(LOG_LEVEL_WARNING, "GmCam: marker %u is not known; the view stands still", c.marker);
                return;
            }
        }
        c.mode = GmCamCreateMode(n, &c.state, c.followed, c.marker);
        return;
    }
    const bool avatar = c.followed != 0 && AvExists(c.followed);
    const uint32_t built = !avatar ? 0 : (n == 1 || n == 2 || n == 4 || n == 5 || n == 8) ? n : 0;
    c.mode = GmCamCreateMode(built, &c.state, c.followed, c.marker);
    if (avatar && (built == 0 || built == 4 || built == 5))
        for (BuffEntry* e = c.buffs.First(); e != nullptr; e = e->next)
            c.mode->OnBuffAdded(e->skill);
}

void CameraReset(Camera& c)
{
    DestroyMode(c);
    c.followed = 0;
    c.buffs.Clear();
    GmCamStateReset(&c.state);
    c.modeNumber = 0;
    c.fadedAgent = 0;
    c.fadedAlpha = 255;
    c.lastEye = {1, 1, 1};
    c.lastTarget = {0, 0, 0};
    c.marker = 0;
    c.lookBehind = 0;
    c.shakeRemaining = 0;
    c.shakeAmplitude = 0;
    c.noisePeriod = 0;
}

// The view: the smoothers' points with the shake's offset; the last view
// when eye and target lie on one vertical line.
void View(Camera& c, bool useLookBehind, Vec3* eye, Vec3* target, float* fieldOfView)
{
    Vec3 e = useLookBehind && c.lookBehind ? c.state.lookBehind.current : c.state.eye.current;
    Vec3 t = c.state.target.current;
    *fieldOfView = c.state.fieldOfView.current;
    ED_ASSERT(*fieldOfView != 0);
    if (c.shakeRemaining != 0) {
        const Vec3 offset = c.noisePeriod != 0 ? GmCamNoiseValue(&c.noise) : GmCamRandomVector(c.shakeAmplitude);
        e = {e.x + offset.x, e.y + offset.y, e.z + offset.z};
        t = {t.x + offset.x, t.y + offset.y, t.z + offset.z};
    }
    if (e.x != t.x || e.y != t.y) {
        c.lastEye = e;
        c.lastTarget = t;
    }
    *eye = c.lastEye;
    *target = c.lastTarget;
}

// Fades the controlled avatar as the eye comes within 65 of the target.
void Fade(Camera& c, const Vec3& eye, const Vec3& target)
{
    const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const uint32_t agent = d2 < 4225 ? AvGetControlledAgent() : 0;
    uint32_t alpha = 255;
    if (d2 <= 3025)
        alpha = 0;
    else if (d2 < 4225)
        alpha = std::min<uint32_t>(255, uint32_t(std::lround((std::sqrt(d2) - 55) * 0.1f * 255)));
    if (agent == c.fadedAgent && alpha == c.fadedAlpha)
        return;
    if (c.fadedAgent != 0 && c.fadedAgent != agent) {
        if (AvExists(c.fadedAgent))
            AvSetOpacity(c.fadedAgent, 255);
        CharCliSetPlayerHidden(0);
    }
    if (agent != 0 && AvExists(agent)) {
        AvSetOpacity(agent, alpha);
        CharCliSetPlayerHidden(alpha == 0 ? 1 : 0);
    }
    c.fadedAgent = agent;
    c.fadedAlpha = alpha;
}

} // namespace

// ---- Shared with the modes ---------------------------------------------------------

GmCamFirstPerson* GmCamGetFirstPerson() { return &Cam().firstPerson; }
uint32_t GmCamGetFreeKeys() { return Cam().freeKeys; }
float GmCamGetFreeSpeedFactor() { return Cam().freeSpeedFactor; }

bool GmCamHasBuffSkill(uint32_t skill)
{
    for (BuffEntry* e = Cam().buffs.First(); e != nullptr; e = e->next)
        if (e->skill == skill)
            return true;
    return false;
}

void GmCamSeedRandom(uint32_t seed) { RandomSeed(&Cam().random, seed); }

Vec3 GmCamRandomVector(float amplitude)
{
    RandomGen* const g = &Cam().random;
    const float x = (RandomNextFloat(g) - 0.5f) * amplitude;
    const float y = (RandomNextFloat(g) - 0.5f) * amplitude;
    const float z = (RandomNextFloat(g) - 0.5f) * amplitude;
    return {x, y, z};
}

void GmCamNoiseInit(GmCamNoise* noise, float amplitude, float period)
{
    *noise = GmCamNoise{};
    noise->amplitude = amplitude;
    noise->period = period;
    for (int i = 0; i < 3; ++i)
        GmCamNoiseAdvance(noise);
}

void GmCamNoiseAdvance(GmCamNoise* noise)
{
    noise->p[0] = noise->p[1];
    noise->p[1] = noise->p[2];
    noise->p[2] = GmCamRandomVector(noise->amplitude);
}

void GmCamNoiseStep(GmCamNoise* noise, float dt)
{
    if (noise->period == 0)
        return;
    noise->phase += dt / noise->period;
    if (!(noise->phase >= 0) || !std::isfinite(noise->phase)) {
        // A period against the clock's direction, or so short that the
        // step is no number: the generator starts again from its point.
        noise->phase = 0;
        return;
    }
    // Three advances renew every control point: a step of more periods
    // (a period far shorter than a frame) advances three times and keeps
    // the phase's fraction, where counting down by one would never end.
    if (noise->phase >= 4) {
        for (int i = 0; i < 3; ++i)
            GmCamNoiseAdvance(noise);
        noise->phase -= std::floor(noise->phase);
        return;
    }
    while (noise->phase >= 1) {
        GmCamNoiseAdvance(noise);
        noise->phase -= 1;
    }
}

Vec3 GmCamNoiseValue(const GmCamNoise* noise)
{
    const float t = noise->phase;
    const float e = 0.75f * t * t - 0.25f * t * t * t;
    const float h = 0.5f * t;
    const float a = e - h, b = 1 - 2 * e, c = e + h;
    const Vec3* p = noise->p;
    return {a * p[0].x + b * p[1].x + c * p[2].x, a * p[0].y + b * p[1].y + c * p[2].y,
            a * p[0].z + b * p[1].z + c * p[2].z};
}

// ---- The interface -------------------------------------------------------------------

void GmCamUpdate(Vec3* eye, Vec3* target, float dt, float* fieldOfView)
{
    Camera& c = Cam();
    if (c.shakeRemaining != 0) {
        c.shakeRemaining = std::max(0.0f, c.shakeRemaining - dt);
        if (c.noisePeriod != 0)
            GmCamNoiseStep(&c.noise, dt);
    }
    if (c.shakeRemaining == 0 && c.noisePeriod != 0) {
        c.noisePeriod = 0;
        c.noise = GmCamNoise{};
    }
    // The mode may end itself (the cut-scene's end rebuilds the mode).
    if (c.mode == nullptr || c.mode->Update(&c.state, dt, c.followed) == 0)
        return;
    View(c, true, eye, target, fieldOfView);
    if (GmCamHasBuffSkill(kSkillAhead))
        return;
    Fade(c, *eye, *target);
}

void GmCamGetView(Vec3* eye, Vec3* target, float* fieldOfView)
{
    ED_ASSERT(eye != nullptr && target != nullptr && fieldOfView != nullptr);
    *eye = Vec3{0, 0, 0};
    *target = Vec3{0, 0, 0};
    *fieldOfView = 0;
    View(Cam(), true, eye, target, fieldOfView);
}

Vec3* GmCamGetViewDirection(Vec3* out, uint32_t lookBehind)
{
    Vec3 eye, target;
    float fieldOfView;
    View(Cam(), lookBehind != 0, &eye, &target, &fieldOfView);
    *out = Vec3{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    return out;
}

void GmCamFollowAgent(uint32_t agent)
{
    Camera& c = Cam();
    c.marker = 0;
    c.followed = agent;
    Rebuild(c);
}

void GmCamLookAtMarker(uint32_t marker)
{
    Camera& c = Cam();
    c.followed = 0;
    c.marker = marker;
    Rebuild(c);
}

void GmCamOnAgentRemoved(uint32_t agent)
{
    Camera& c = Cam();
    if (agent == 0 || agent != c.followed)
        return;
    c.followed = 0;
    if (c.modeNumber != 1)
        Rebuild(c);
}

void GmCamSetRequest(uint32_t slot, uint32_t value)
{
    ED_ASSERT(slot < kSlots);
    Camera& c = Cam();
    c.requests[slot] = value;
    const uint32_t chosen = ChooseMode(c.requests);
    if (chosen == c.modeNumber)
        return;
    c.modeNumber = chosen;
    Rebuild(c);
}

uint32_t GmCamGetRequest(uint32_t slot)
{
    ED_ASSERT(slot < kSlots);
    return Cam().requests[slot];
}

void GmCamReset()
{
    Camera& c = Cam();
    std::fill(std::begin(c.requests), std::end(c.requests), 0u);
    CameraReset(c);
}

void GmCamOnMouse(uint32_t buttons, float dx, float dy)
{
    Camera& c = Cam();
    if (c.state.flags & GMCAM_INVERT)
        dy = -dy;
    if (c.mode != nullptr)
        c.mode->OnMouse(&c.state, buttons, dx, dy);
    c.state.inputTimer = 0;
}

void GmCamZoom(int32_t steps)
{
    Camera& c = Cam();
    if (c.mode != nullptr)
        c.mode->OnZoom(&c.state, steps);
    c.state.inputTimer = 0;
}

void GmCamSetLookBehind(uint32_t on)
{
    Camera& c = Cam();
    if (on != 0 && c.requests[2] != 0)
        return;
    c.lookBehind = on != 0 ? 1 : 0;
}

void GmCamSetCameraOnly(uint32_t on)
{
    CameraState& s = Cam().state;
    s.flags = on != 0 ? s.flags | GMCAM_CAMERA_ONLY : s.flags & ~GMCAM_CAMERA_ONLY;
}

uint32_t GmCamIsCameraOnly() { return (Cam().state.flags & GMCAM_CAMERA_ONLY) != 0 ? 1 : 0; }

void GmCamSetInvertMouse(uint32_t on)
{
    CameraState& s = Cam().state;
    s.flags = on != 0 ? s.flags | GMCAM_INVERT : s.flags & ~GMCAM_INVERT;
}

void GmCamShake(float amplitude, float duration)
{
    // The values come from the server's cut-scene and effect data: one that
    // is no finite number would carry the eye and the target off every
    // number (the map's sounds and the view weigh them).
    if (!std::isfinite(amplitude) || !std::isfinite(duration)) {
        LogMsg(LOG_LEVEL_ERROR, "GmCam: a shake of amplitude %g for %g s ignored", double(amplitude), double(duration));
        return;
    }
    Camera& c = Cam();
    c.shakeAmplitude = amplitude;
    c.shakeRemaining = duration;
}

void GmCamShakeNoise(float amplitude, float period, float duration)
{
    if (!std::isfinite(amplitude) || !std::isfinite(period) || !std::isfinite(duration)) {
        LogMsg(LOG_LEVEL_ERROR, "GmCam: a smooth shake of amplitude %g, period %g s for %g s ignored",
               double(amplitude), double(period), double(duration));
        return;
    }
    Camera& c = Cam();
    GmCamNoiseInit(&c.noise, amplitude, period);
    c.shakeAmplitude = 0;
    c.shakeRemaining = duration;
    c.noisePeriod = period;
}

void GmCamAddBuff(const GmCamBuff* buff)
{
    Camera& c = Cam();
    if (GmCamIsFramingBuff(buff->skill))
        GmCamSetRequest(9, 1);
    c.buffs.Insert(buff->buffId, buff->skill);
    if (c.mode != nullptr)
        c.mode->OnBuffAdded(buff->skill);
}

uint32_t GmCamRemoveBuff(uint32_t buffId)
{
    Camera& c = Cam();
    BuffEntry* const e = c.buffs.Find(buffId);
    if (e == nullptr)
        return kNoSkill;
    const uint32_t skill = e->skill;
    if (c.mode != nullptr)
        c.mode->OnBuffRemoved(skill);
    c.buffs.Remove(e);
    if (GmCamIsFramingBuff(skill))
        GmCamSetRequest(9, 0);
    return skill;
}

uint32_t GmCamIsFramingBuff(uint32_t skill)
{
    const uint32_t map = MsCliGetMapId();
    if (map < 686 || map > 688)
        return 0;
    return (skill >= 2310 && skill <= 2327) || (skill >= 2401 && skill <= 2408) || skill == 2410 ? 1 : 0;
}

void GmCamMarkKeyTurn() { Cam().state.turnKeyTimer = 0; }
void GmCamMarkMoveOrder() { Cam().state.moveOrderTimer = 0; }
void GmCamMarkTargetPick() { Cam().state.targetPickTimer = 0; }

namespace {

// The free camera's keys: the bit a key sets and the bit it clears.
struct FreeKey {
    uint32_t code;
    uint32_t set;
    uint32_t clear;
};
constexpr FreeKey kFreeKeys[] = {
    {87, 0x001, 0x002}, {83, 0x002, 0x001}, {65, 0x004, 0x008}, {68, 0x008, 0x004},
    {27, 0x010, 0x020}, {26, 0x020, 0x010}, {0, 0x040, 0},      {81, 0x080, 0x100},
    {69, 0x100, 0x080}, {50, 0x200, 0x400}, {90, 0x400, 0x200},
};
constexpr uint32_t kKeyAlt = 0, kKeyMinus = 7, kKeyEquals = 8;

const FreeKey* FindFreeKey(uint32_t key)
{
    for (const FreeKey& k : kFreeKeys)
        if (k.code == key)
            return &k;
    return nullptr;
}

} // namespace

void GmCamRegisterKeys(uint32_t frame)
{
    for (const FreeKey& k : kFreeKeys)
        FrRegisterKey(frame, k.code, 4);
    FrRegisterKey(frame, kKeyMinus, 4);
    FrRegisterKey(frame, kKeyEquals, 4);
}

void GmCamOnKeyDown(uint32_t key, uint32_t* handled)
{
    Camera& c = Cam();
    *handled = 0;
    if (key > 90)
        return;
    if (key == kKeyMinus || key == kKeyEquals) {
        c.freeSpeedFactor *= key == kKeyMinus ? 0.75f : 1.3333334f;
        *handled = 1;
        return;
    }
    if (const FreeKey* k = FindFreeKey(key)) {
        c.freeKeys = (c.freeKeys | k->set) & ~k->clear;
        *handled = key == kKeyAlt ? 0 : 1;
    }
}

void GmCamOnKeyUp(uint32_t key, uint32_t* handled)
{
    Camera& c = Cam();
    *handled = 0;
    if (key > 90)
        return;
    if (const FreeKey* k = FindFreeKey(key)) {
        c.freeKeys &= ~k->set;
        *handled = key == kKeyAlt ? 0 : 1;
    }
}

// The preview's look: 400 units from a focus 80 above the ground, looking
// down by 0.224 radians.
constexpr float kPreviewPitch = 0.224f;
constexpr float kPreviewDistance = 400;
constexpr float kPreviewHeight = 80;

Vec3* GmCamPreviewEye(float x, float y, Vec3* eye, float yaw)
{
    const Vec3 focus = {x, y, MapGetAltitude(x, y, 0, 0) - kPreviewHeight};
    const float c = std::cos(kPreviewPitch), d = kPreviewDistance;
    *eye = Vec3{focus.x - d * c * std::cos(yaw), focus.y - d * c * std::sin(yaw), focus.z - d * std::sin(kPreviewPitch)};
    return eye;
}

uint32_t CamStartFromPlace(const float place[3], Vec3* eye, Vec3* direction)
{
    if (!std::isfinite(place[0]) || !std::isfinite(place[1]) || !std::isfinite(place[2])) {
        LogMsg(LOG_LEVEL_ERROR, "Camera: map start place (%g, %g) facing %g is not a position; no start view", double(place[0]),
               double(place[1]), double(place[2]));
        return 0;
    }
    GmCamPreviewEye(place[0], place[1], eye, place[2]);
    // From the eye to the focus, over the preview distance: of unit length.
    const float c = std::cos(kPreviewPitch);
    *direction = Vec3{c * std::cos(place[2]), c * std::sin(place[2]), std::sin(kPreviewPitch)};
    return 1;
}

CameraState* GmCamGetState() { return &Cam().state; }
uint32_t GmCamGetModeNumber() { return Cam().modeNumber; }
CCamMode* GmCamGetMode() { return Cam().mode; }

const GmCamNoise* GmCamGetShakeNoise(float* period, float* remaining)
{
    *period = Cam().noisePeriod;
    *remaining = Cam().shakeRemaining;
    return &Cam().noise;
}

uint32_t GmCamBuffBucketCount() { return Cam().buffs.BucketCount(); }

uint32_t GmCamListBuffs(uint32_t max, uint32_t* buffIds, uint32_t* skills)
{
    uint32_t n = 0;
    for (BuffEntry* e = Cam().buffs.First(); e != nullptr; e = e->next, ++n)
        if (n < max) {
            buffIds[n] = e->buffId;
            skills[n] = e->skill;
        }
    return n;
}
