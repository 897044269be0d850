// AvMusic: combat music from the strengths around the camera.
//
// The ratio is recomputed once a second in combat instances (0 elsewhere);
// the combat flag turns on when a party member is engaged, the last combat
// event is less than 30 s old and the ratio is at least 0.5, and off when
// nobody is engaged and 30 s passed, or when the ratio fell to 0.1 and 5 s
// passed. The sound scripts may also end it through the callback while the
// ratio is low.
//
// Action records: one per avatar, at most 4 per category (so at most 28),
// each kept for 12 s of an action clock that runs only in music modes 1
// and 3.
#include "Engine/Agent/AvMusic.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Sound/Snd.h"

namespace {

constexpr uint32_t kCallbackKey = 0x4F262824;
constexpr uint32_t kGlowKey = 0xCCBDD8BD;
constexpr uint32_t kStrongKey = 0x44F40CE5;
constexpr uint32_t kCombatKey = 0x8F249BB0;
constexpr uint32_t kPartyMask = 0x1F981;
constexpr uint32_t kHostileMask = 0x1F808;
constexpr uint32_t kGlowState = 0x800;
constexpr float kReach = 2400.0f;
constexpr float kNear = 1200.0f;
constexpr float kActionReach = 1800.0f;
constexpr float kRecordLife = 12.0f;
constexpr uint32_t kPerCategory = 4;

struct Record {
    uint32_t agent;
    uint32_t category;
    float time;   // on the action clock
};

struct AvMusicState {
    float calm = 30.0f;
    float ratioClock = 0;
    float ratio = 0;
    uint32_t combat = 0;
    TArray<uint32_t> scratch{64};
    TArray<Record> records;
    float actionClock = 0;
};

AvMusicState& M()
{
    static AvMusicState m;
    return m;
}

uint32_t MusicMode()
{
    return SndGetValue(SND_VALUE_MUSIC_A);
}

CCharAvatar* CharOf(uint32_t agent)
{
    CAvatar* a = AvManagerGetChar(agent);
    ED_ASSERT(a != nullptr && a->kind == AV_KIND_CHAR);
    return static_cast<CCharAvatar*>(a);
}

void OnMusicScript(uint32_t)
{
    AvMusicState& m = M();
    if (m.combat && MusicMode() == 2 && m.ratio <= 0.2f) {
        m.combat = 0;
        SndSetMusicParams(0, 0);
    }
}

void RemoveRecord(uint32_t i)
{
    TArray<Record>& r = M().records;
    for (uint32_t j = i; j + 1 < r.Count(); ++j) r[j] = r[j + 1];
    r.Shrink(r.Count() - 1);
}

void DropRecordOf(uint32_t agent)
{
    AvMusicState& m = M();
    for (uint32_t i = 0; i < m.records.Count(); ++i)
        if (m.records[i].agent == agent) {
            RemoveRecord(i);
            return;
        }
}

void StepRecords(float seconds)
{
    AvMusicState& m = M();
    const uint32_t mode = MusicMode();
    if (mode == 1 || mode == 3) {
        m.actionClock += seconds;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < m.records.Count(); ++i)
            if (m.actionClock - m.records[i].time < kRecordLife) m.records[kept++] = m.records[i];
        m.records.Shrink(kept);
        return;
    }
    for (const Record& r : m.records)
        if (r.category >= 2) {
            m.records.Shrink(0);
            return;
        }
}

} // namespace

void AvMusicStartup()
{
    AvMusicState& m = M();
    m.calm = 30.0f;
    m.ratioClock = 0;
    m.ratio = 0;
    m.combat = 0;
    m.scratch.Shrink(0);
    m.records.Shrink(0);
    m.actionClock = 0;
    SndRegisterCallback(OnMusicScript, kCallbackKey, 0);
}

void AvMusicShutdown()
{
    AvMusicState& m = M();
    SndUnregisterCallback(kCallbackKey);
    m.scratch.Free();
    m.records.Free();
}

uint32_t AvMusicPartyStrength()
{
    AvMusicState& m = M();
    m.scratch.Shrink(0);
    AvManagerCollect(kPartyMask, &m.scratch);
    uint32_t sum = 0;
    for (uint32_t agent : m.scratch) {
        const CCharAvatar* c = CharOf(agent);
        if (c->state & AV_CHAR_TRACKED) sum += c->copy.level;
    }
    m.scratch.Shrink(0);
    return sum < 1 ? 1 : sum;
}

uint32_t AvMusicHostileStrength(uint32_t* glow)
{
    AvMusicState& m = M();
    m.scratch.Shrink(0);
    AvManagerCollect(kHostileMask, &m.scratch);
    uint32_t sum = 0;
    *glow = 0;
    for (uint32_t agent : m.scratch) {
        const CCharAvatar* c = CharOf(agent);
        const float d = AvCameraDistance(c->position);
        if (d >= kReach) continue;
        uint32_t strength = c->copy.level;
        if (c->state & kGlowState) {
            *glow = 1;
            strength *= 4;
        }
        if (d > kNear) strength /= 3;
        sum += strength;
    }
    m.scratch.Shrink(0);
    return sum;
}

void AvMusicUpdate(float seconds)
{
    AvMusicState& m = M();
    uint32_t glow = 0;
    m.ratioClock += seconds;
    if (AvMapGetInstanceType() != 0) {
        if (m.ratioClock >= 1.0f) {
            m.ratioClock = 0;
            const uint32_t hostile = AvMusicHostileStrength(&glow);
            m.ratio = static_cast<float>(hostile) / static_cast<float>(AvMusicPartyStrength());
        }
    } else {
        m.ratio = 0;
    }
    m.calm += seconds;
    const uint32_t engaged = AvManagerAnyEngaged();
    if (m.combat) {
        if ((!engaged && m.calm >= 30.0f) || (m.ratio <= 0.1f && m.calm >= 5.0f)) m.combat = 0;
    } else if (engaged && m.calm < 30.0f && m.ratio >= 0.5f) {
        m.combat = 1;
    }
    const uint32_t mode = MusicMode();
    if (m.combat) {
        if (mode == 0) {
            SndSetValue(kGlowKey, 0);
            SndSetValue(kStrongKey, 0);
            SndSetMusicParams(2, 0);
        }
    } else if (mode == 2) {
        SndSetValue(kGlowKey, glow);
        SndSetValue(kStrongKey, m.ratio >= 1.5f ? 1 : 0);
        SndSetMusicParams(0, 0);
    }
    SndSetValue(kCombatKey, m.combat);
    StepRecords(seconds);
}

void AvMusicCombatEvent()
{
    M().calm = 0;
}

int32_t AvMusicCategoryOf(uint32_t key)
{
    switch (key) {
    case 0x363540B9: return 0;
    case 0x303BDCAA: return 1;
    case 0x31939CBB: case 0x43394F1D: return 2;
    case 0x36B83630: return 3;
    case 0x31D95054: return 4;
    case 0xBD7C136B: return 5;
    case 0x9D210D0E: return 6;
    default: return -1;
    }
}

void AvMusicOnAction(uint32_t agent, const Vec3& position, uint32_t key)
{
    AvMusicState& m = M();
    const uint32_t mode = MusicMode();
    if (mode != 1 && mode != 3) return;
    if (AvCameraDistance(position) >= kActionReach) return;
    const int32_t category = AvMusicCategoryOf(key);
    if (category < 0) return;
    DropRecordOf(agent);
    uint32_t inCategory = 0, oldest = 0;
    for (uint32_t i = 0; i < m.records.Count(); ++i)
        if (m.records[i].category == static_cast<uint32_t>(category) && inCategory++ == 0) oldest = i;
    // Records are kept in the order they were made: the first of the
    // category is its oldest.
    if (inCategory >= kPerCategory) RemoveRecord(oldest);
    m.records.Add(Record{agent, static_cast<uint32_t>(category), m.actionClock});
}

void AvMusicForget(uint32_t agent)
{
    DropRecordOf(agent);
}

void AvMusicGetInfo(AvMusicInfo* out)
{
    const AvMusicState& m = M();
    *out = AvMusicInfo{m.calm, m.ratio, m.combat, m.records.Count(), {}};
    for (const Record& r : m.records) ++out->perCategory[r.category];
}
