// AvApi: lifecycle, frame, drawing, cut-scene mode, music and the entries on
// any avatar and on control.
#include "Engine/Agent/AvApi.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMusic.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Agent/AvUtil.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Engine/Agent/AvMusic.h"

namespace {

// Holds the shadow quality between AvCinematicBegin and AvCinematicEnd. There is one slot and no
// nesting: a second begin before the end would store the cut-scene quality over the saved one.
uint32_t g_savedShadowQuality = 0;

// For entries that need an avatar: callers use the result without a null test, so agent must have
// one.
CAvatar* Asserted(uint32_t agent)
{
    CAvatar* a = AvManagerGetAvatar(agent);
    ED_ASSERT(a != nullptr);
    return a;
}

} // namespace

void AvStartup()
{
    // The manager starts before the other modules and AvShutdown stops it last, so their own start
    // and stop code runs between the two.
    AvManagerStartup();
    AvMapStartup();
    FootprintStartup();
    ShadowStartup();
    AvCharStartup();
    AvSelectStartup();
    AvSoundStartup();
    AvMusicStartup();
    AvTriggerReset();
}

void AvShutdown()
{
    // Agents go first, while the modules below are still up.
    AgRemoveAll(1);
    AvUtilShutdown();
    GhostShutdown();
    StreakShutdown();
    AvProjShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    AvTriggerShutdown();
    AvSelectShutdown();
    AvFlagShutdown();
    ItemAvatarShutdown();
    AvCharShutdown();
    AvMannequinShutdown();
    AvCharAnimShutdown();
    AvGadgetFreePending();
    ShadowShutdown();
    FootprintShutdown();
    AvMapShutdown();
    AvPoolsShutdown();
    AvManagerShutdown();
}

void AvUpdateFrame(float seconds)
{
    // A zero step skips every update below, not only the clock.
    if (seconds == 0) return;
    // The agent clock counts whole milliseconds while the modules take the float: 0.016 s advances
    // it by 16. It moves before them, so they run at the new time.
    AgAdvanceTime(static_cast<int32_t>(MathRoundToUInt(seconds * 1000.0f)));
    AvCharUpdatePending(seconds);
    AvMusicUpdate(seconds);
    AvTriggerAdvance(seconds);
    AvManagerUpdate(seconds);
    AvSelectUpdate(seconds);
    ShadowUpdateSlots();
}

void AvCollectModels(TArray<HHandle>* models, uint32_t* first, float seconds, uint32_t* count)
{
    CompositeUpdate();
    ShadowRankAround(AvManagerGetControlled());
    FootprintDraw(models);
    // Footprints and ghosts must be appended before first is read, and projectiles and streaks
    // after count is taken, or they would fall inside the manager's run. With 3 models already in
    // the array and 5 from the manager, first is 3 and count is 5.
    GhostUpdateAll(seconds, models);
    *first = models->Count();
    AvManagerDrawList(seconds, models);
    *count = models->Count() - *first;
    AvProjDraw(models, seconds);
    StreakUpdateAll(models, seconds);
}

void AvCinematicBegin()
{
    AvManagerSetFlags(AV_MGR_FULL_OPACITY);
    AvManagerSuspend();
    g_savedShadowQuality = ShadowGetQuality();
    ShadowSetQuality(1);
}

void AvCinematicEnd()
{
    AvManagerClearFlags(AV_MGR_FULL_OPACITY);
    AvManagerResume();
    // The loop works on a list of ids and looks each one up again, so a character that has gone by
    // its turn is skipped.
    TArray<uint32_t> chars;
    AvManagerCollect(AV_KIND_CHAR, &chars);
    for (uint32_t agent : chars) {
        CAvatar* c = AvManagerGetChar(agent);
        if (c == nullptr) continue;
        AvCharEndCineAnim(static_cast<CCharAvatar*>(c));
        AvRefreshCharHeld(agent, 0);
    }
    // Needs the value stored by AvCinematicBegin; without that call it would set 0.
    ShadowSetQuality(g_savedShadowQuality);
}

uint32_t AvIsFullOpacity()
{
    return AvManagerTestFlags(AV_MGR_FULL_OPACITY) ? 1 : 0;
}

int32_t AvSuspend()
{
    // The same manager suspension that AvCinematicBegin uses, without the opacity flag or the
    // shadow change.
    return AvManagerSuspend();
}

int32_t AvResume()
{
    return AvManagerResume();
}

void AvSetTextStyle(uint32_t style)
{
    AvManagerSetTextStyle(style);
}

void AvSetMusicState(uint32_t n)
{
    AvMusicSetState(n);
}

void AvLogSaved()
{
    LogMsg(LOG_LEVEL_ERROR, "AgentView log saved to disk");
}

// ---- any avatar ----

uint32_t AvGetType(uint32_t agent)
{
    const CAvatar* a = AvManagerGetAvatar(agent);
    // 0 cannot be mistaken for a kind, as the kinds are 219, 512 and 1024.
    return a ? a->kind : 0;
}

void AvGetVelocity(Vec3* out, uint32_t agent)
{
    AvAgentGetVelocity(Asserted(agent), out);
}

void AvSetOpacityLimit(uint32_t agent, uint8_t limit)
{
    AvAgentSetOpacityLimit(Asserted(agent), limit);
}

uint32_t AvPick(uint32_t mask, float x, float y)
{
    const CAvatar* a = AvManagerPick(mask, x, y);
    return a ? a->agent : 0;
}

uint32_t AvPickRay(uint32_t mask, const Vec3& origin, const Vec3& far)
{
    const CAvatar* a = AvManagerPickRay(mask, origin, far);
    return a ? a->agent : 0;
}

// ---- control and observation ----

void AvChangeControlledAgent(uint32_t agent)
{
    // Control changes before the broadcast, so a receiver that asks for the controlled agent gets
    // the new one.
    AvSetControlledAgent(agent);
    FrUiBroadcast<AV_MSG_CONTROLLED>({agent});
}

void AvObserveMarker(uint32_t marker)
{
    // The manager tells the controlled character it is no longer controlled
    // and asserts the marker entry.
    AvManagerObserveMarker(marker);
    ChCliMarker entry;
    const uint32_t found = CharCliGetMarkerEntry(marker, &entry);
    ED_ASSERT(found);
    // Word 0 is the marker id; words 1 to 4 take the raw bytes of the position, unconverted. The
    // assertion below stops the build if the position no longer fills exactly those 16 bytes.
    uint32_t record[5] = {marker, 0, 0, 0, 0};
    static_assert(sizeof(entry.position) == 4 * sizeof(uint32_t));
    std::memcpy(&record[1], &entry.position, sizeof(entry.position));
    FrUiBroadcast<AV_MSG_MARKER>(record);
}

uint32_t AvGetMarker()
{
    return AvManagerGetMarker();
}
