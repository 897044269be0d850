// GmEffect: the effect monitor, a row (or grid) of square icons for the
// effects on one agent: skill effects, the maintained effects it keeps up
// (an upkeep monitor, style 0x800), and the counter, morale and
// map-progress effects. Icons are kept in sort groups (ascending, within a
// group in the order they were activated), laid out from the screen corner
// nearest the monitor, blink before a timed effect runs out, carry their
// tooltips and answer clicks. The game view's HUD creates "Effects" and
// "SkillUpkeep" and sends each message 64 with the player's agent.
// Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Monitor style bits.
enum : uint32_t {
    GMEFFECT_STYLE_FILL = 0x400,      // the measure answers the offered size
    GMEFFECT_STYLE_UPKEEP = 0x800,    // shows only maintained effects
    GMEFFECT_STYLE_ICONS_700 = 0x1000,
};
// Monitor messages.
enum : uint32_t {
    GMEFFECT_MSG_AGENT = 64,      // agent id (0: none)
    GMEFFECT_MSG_ICON_SIZE = 65,  // const float* the largest icon size
};
// Icon child ids: 1 map progress, 2 counter, 3 morale, skill + 4, upkeep id
// + 0x1000004; ids from 0x2000004 are no icons.
enum : uint32_t {
    GMEFFECT_CHILD_MAP_PROGRESS = 1,
    GMEFFECT_CHILD_COUNTER = 2,
    GMEFFECT_CHILD_MORALE = 3,
    GMEFFECT_CHILD_SKILL = 4,
    GMEFFECT_CHILD_UPKEEP = 0x1000004,
    GMEFFECT_CHILD_END = 0x2000004,
};
// The sort group of an icon not sorted yet (its frame's user value).
constexpr uint32_t GMEFFECT_UNSORTED = 14;
// The skill shown as the map-progress effect, and the one whose call-out
// goes as request 27 kind 8.
constexpr uint32_t GMEFFECT_SKILL_MAP_PROGRESS = 1912;
constexpr uint32_t GMEFFECT_SKILL_KIND8 = 2854;

uint32_t GmEffectProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmEffectSkillProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmEffectUpkeepProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmEffectCounterProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmEffectMoraleProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmEffectMapProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The timing of a skill effect icon (tests): total, elapsed, end and next
// blink time in seconds; false when the frame is no skill effect.
struct GmEffectTiming {
    float total, elapsed, end, nextBlink;
    int32_t level;
    uint32_t instances;
};
bool GmEffectGetTiming(HFrame icon, GmEffectTiming* out);
// Seconds left of an effect of durationMs started at startMs (the 32-bit
// millisecond clock, which may have wrapped since) at nowMs.
float GmEffectRemaining(uint32_t durationMs, uint32_t startMs, uint32_t nowMs);

// Whether a morale value shows the morale icon: not the neutral 100, and
// not 0, which the character client answers for an agent it holds no
// morale for.
bool GmEffectMoraleShown(uint32_t morale);

// The map-progress effect: the tests of the current map (m: its record has
// flag 0x10000000; p: its kind is 5 or 6; q: its mode is one of 2, 4, 5, 6;
// r: finished by its mode's test) and the look they give with the open and
// done counts.
struct GmEffectMapTests {
    bool m, p, q, r;
};
struct GmEffectMapLook {
    bool complete;
    uint32_t cell;        // image cell: 1 complete, 0 not
    bool textShown;       // string 4 {1 = done} while open ones remain
    bool barShown;        // open + done not 0
    uint32_t barColour;   // ARGB
    uint32_t tip;         // tooltip string id (64875-64880)
};
GmEffectMapLook GmEffectMapProgressLook(const GmEffectMapTests& tests, uint32_t open, uint32_t done);
// The tests of the current map, from the mission table and the character
// client's map tags.
GmEffectMapTests GmEffectMapProgressTests();
