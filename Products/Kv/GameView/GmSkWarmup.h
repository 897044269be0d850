// GmSkWarmup: the skill warm-up display, the HUD panel "SkillWarmup" (game
// view child 103). For every skill the player's own character starts to use
// with an activation of 1.5 s or more it shows a skill progress bar that
// runs over the activation, and fades the bar out when the activation
// completes (1 s), is interrupted (2 s) or the bar's run ends (1 s). Bars
// are children with ids 0x1000000-0x1FFFFFF; the current id advances with
// every new bar and after every completion or interruption, so a late event
// finds no bar. The panel takes no mouse input. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Agent/AvUiMsg.h"
#include "Engine/Controls/FrUiMsg.h"

// The activation record (GMSK_MSG_ACTIVATION_START): the agent, the skill,
// the activation time and a second time value (not read here).
using GmSkActivation = AvSkillMsg;

// The bar ids and the shortest activation that shows a bar.
constexpr uint32_t GMSK_WARMUP_FIRST_ID = 0x1000000;
constexpr uint32_t GMSK_WARMUP_LAST_ID = 0x1FFFFFF;
constexpr float GMSK_WARMUP_MIN_SECONDS = 1.5f;

uint32_t GmSkWarmupProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The id after id (0x1FFFFFF is followed by 0x1000000).
uint32_t GmSkWarmupNextId(uint32_t id);
// The panel's current bar id (tests).
uint32_t GmSkWarmupCurrentId(HFrame panel);
