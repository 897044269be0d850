// GmSkMonitor: the skill monitor, the HUD panel "SkillMonitor" (game view
// child 101). It shows the skills the selected agent uses: a progress bar
// per activation (marked completed or interrupted at its end) and a short
// full bar for a skill used at once, each fading away 5 s after its
// activation time. One sub-panel per agent that used a skill since it was
// seen (child agent + 0x1000000); only the selection's is visible. A click
// on a bar's icon with the call-out key held announces the skill. Main
// context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// The avatars' broadcast of a skill used without activation: {agent, skill}.

// Sub-panel child ids and bar id ranges.
constexpr uint32_t GMSKMON_AGENT_CHILD = 0x1000000;
constexpr uint32_t GMSKMON_MAX_AGENT = 0xFFFFFE;
constexpr uint32_t GMSKMON_INSTANT_FIRST = 0x1000000, GMSKMON_INSTANT_LAST = 0x1FFFFFE;
constexpr uint32_t GMSKMON_ACTIVATION_FIRST = 0x2000000, GMSKMON_ACTIVATION_LAST = 0x2FFFFFE;
// Seconds a bar stays after its activation time.
constexpr float GMSKMON_HOLD = 5.0f;

uint32_t GmSkMonitorProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmSkMonitorAgentProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The id after id within [first, last].
uint32_t GmSkMonitorNextId(uint32_t id, uint32_t first, uint32_t last);
// A sub-panel's current activation bar id and next instant bar id (tests).
void GmSkMonitorIds(HFrame agentPanel, uint32_t* activation, uint32_t* instant);
