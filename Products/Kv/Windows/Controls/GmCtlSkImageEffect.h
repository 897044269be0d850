// GmCtlSkImageEffect: the effect layers a skill icon hosts as child frames,
// one frame procedure per layer: static highlight overlays, an animated
// overlay, the adrenaline fill with its timer, the timer strip, the key
// label, the download placeholder, the recharge clock, the requirement
// indicators and the capture burst (GmCtlSkCapture). The skill icon decides
// when each layer exists. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Messages of the layers.
enum : uint32_t {
    GMCTL_SKFX_MSG_SET = 64,     // fill: const float* fraction; strip: const uint32_t* colour;
                                 // key: code; clock: const float[2]; requirements: out unusable flag
    GMCTL_SKFX_MSG_SET2 = 65,    // fill: const float* seconds; strip: const float[2];
                                 // requirements: const GmCtlSkRequirement*, out uint32_t changed
};

// The record of the requirement layer's message 65.
struct GmCtlSkRequirement {
    uint32_t kind;       // 0-5, 6 none
    uint32_t target;     // 0-4, 6 none
    uint32_t weapon;     // 0-8, 9 none
    uint32_t unusable;
};

// The layers' procedures, by child id of the skill icon.
uint32_t GmCtlSkHighlightAProc(const FrMsgRecord* record, uintptr_t arg, void* out);     // 0
uint32_t GmCtlSkFillProc(const FrMsgRecord* record, uintptr_t arg, void* out);           // 1
uint32_t GmCtlSkCaptureProc(const FrMsgRecord* record, uintptr_t arg, void* out);        // 2
uint32_t GmCtlSkTimerStripProc(const FrMsgRecord* record, uintptr_t arg, void* out);     // 3
uint32_t GmCtlSkNotUsableProc(const FrMsgRecord* record, uintptr_t arg, void* out);      // 4
uint32_t GmCtlSkHighlightCProc(const FrMsgRecord* record, uintptr_t arg, void* out);     // 5
uint32_t GmCtlSkKeyLabelProc(const FrMsgRecord* record, uintptr_t arg, void* out);       // 6
uint32_t GmCtlSkDownloadProc(const FrMsgRecord* record, uintptr_t arg, void* out);       // 7
uint32_t GmCtlSkHighlightDProc(const FrMsgRecord* record, uintptr_t arg, void* out);     // 8
uint32_t GmCtlSkHighlightEProc(const FrMsgRecord* record, uintptr_t arg, void* out);     // 9
uint32_t GmCtlSkHighlightFProc(const FrMsgRecord* record, uintptr_t arg, void* out);     // 10
uint32_t GmCtlSkReadyProc(const FrMsgRecord* record, uintptr_t arg, void* out);          // 11
uint32_t GmCtlSkRechargeProc(const FrMsgRecord* record, uintptr_t arg, void* out);       // 12
uint32_t GmCtlSkRequirementProc(const FrMsgRecord* record, uintptr_t arg, void* out);    // 13
uint32_t GmCtlSkHighlightGProc(const FrMsgRecord* record, uintptr_t arg, void* out);     // 14

// The weapon-indicator cell of weapon state 0-8, the kind cell of indicator
// kind 0-5 and the target cell of target state 0-4 (their lists' tables).
uint32_t GmCtlSkWeaponCell(uint32_t state);
uint32_t GmCtlSkKindCell(uint32_t kind);
uint32_t GmCtlSkTargetCell(uint32_t state);
