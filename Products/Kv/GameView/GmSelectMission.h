// GmSelectMission: the game window "SelectMission" (registry row 42). The
// player picks one mission of an offer, or the random card, and one variant
// of it, or the random variant; accept raises notification 6 with a
// GmMissionAnswer {mission, variant} (the random choices are drawn from the
// offered lists with the global generator) and closes the window, cancel
// closes it without an answer. The game view opens it with the party panel's
// offer and passes the answer back to the panel. Main event context only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Controls/Fr.h"

// One variant of an offer: its id and the string ids of its name and description.
struct GmMissionVariant {
    uint32_t id;
    uint32_t name;
    uint32_t description;
};
// The offer the window is created with (a pointer to it): the mission ids
// (0-876) and the variants, each at least one.
struct GmMissionOffer {
    const TArray<uint32_t>* missions;
    const TArray<GmMissionVariant>* variants;
};
struct GmMissionAnswer {
    uint32_t mission;
    uint32_t variant;
};

enum : int32_t {
    GM_SELMISSION_CHILD_ACCEPT = 0,
    GM_SELMISSION_CHILD_CANCEL = 1,
    GM_SELMISSION_CHILD_CARDS = 2,
    GM_SELMISSION_CHILD_VARIANTS = 3,
};
// Children of the variant panel.
enum : int32_t {
    GM_SELVARIANT_CHILD_LIST = 0,
    GM_SELVARIANT_CHILD_DESCRIPTION = 1,
    GM_SELVARIANT_CHILD_LABEL = 2,
    GM_SELVARIANT_CHILD_HEADING = 3,
};
// Messages of the variant panel.
enum : uint32_t {
    GM_SELVARIANT_MSG_CHOSEN = 64,    // out word: the chosen variant id
    GM_SELVARIANT_MSG_MISSION = 65,   // arg: the mission whose heading shows
};
// The card id of the random choice.
constexpr uint32_t GM_SELMISSION_RANDOM = 0;

// Whether an offer can open the window: missions and variants present, every
// mission id within the mission table (a bad offer is logged).
bool GmSelectMissionOfferValid(const GmMissionOffer* offer);
// Index count-1 at most: the global generator's next value modulo count.
uint32_t GmSelectMissionDraw(uint32_t count);

uint32_t SelectMissionWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A mission card, created with the mission id (0 = the random card).
uint32_t GmMissionCardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The variant panel, created with a pointer to the variants (its messages
// above).
uint32_t GmSelectVariantProc(const FrMsgRecord* record, uintptr_t arg, void* out);
