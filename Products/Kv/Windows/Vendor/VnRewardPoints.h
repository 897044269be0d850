// VnRewardPoints and VnAccountFeaturesSummary: the two small panels of the
// skill and item unlock vendors. An unlock is paid with points (character
// total 11) or with one of the account's unlock credits of five kinds.
//
// The points display (VnRewardPointsProc) shows the balance (style
// VN_POINTS_BALANCE) or the selected entry's price: its points, or one
// credit of the kind the account would spend; with VN_POINTS_COLOUR it turns
// red when the balance does not cover the price, and it answers whether
// the price can be paid.
//
// The credit summary (VnAccountFeaturesSummaryProc, style 0x400 required)
// lists the credits held, the kind the selected price would use wrapped in
// the quest colour. Both follow the game state; neither sends requests.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Price kinds: 0 and 1 item unlocks, 2 and 3 skill unlocks, 4 no price.
enum : uint32_t {
    VN_PRICE_KIND_ITEM = 0,
    VN_PRICE_KIND_ITEM_B = 1,
    VN_PRICE_KIND_SKILL = 2,
    VN_PRICE_KIND_SKILL_ELITE = 3,
    VN_PRICE_KIND_NONE = 4,
};
// The credit kind none (a price without a credit).
constexpr uint32_t VN_CREDIT_NONE = 5;
// The points that pay: character total 11.
constexpr uint32_t VN_POINTS_TOTAL = 11;

// Points display styles and messages.
enum : uint32_t {
    VN_POINTS_COLOUR = 0x400,
    VN_POINTS_BALANCE = 0x800,
};
enum : uint32_t {
    VN_POINTS_MSG_CAN_PAY = 64,   // out: uint32_t (price mode only)
    VN_POINTS_MSG_AMOUNT = 65,    // arg: the price in points (price mode only)
    VN_POINTS_MSG_KIND = 66,      // arg: the price kind (price mode only)
};
constexpr int32_t VN_POINTS_TEXT = 0;
enum : uint32_t {
    VN_POINTS_COLOUR_SHORT = 0xFFFC423B,
    VN_POINTS_COLOUR_PLAIN = 0xFFFFEAB8,
};
// Texts of the points display.
enum : uint32_t {
    VN_POINTS_TEXT_BALANCE = 1070,       // {1: the balance}
    VN_POINTS_TEXT_NONE = 3,
    VN_POINTS_TEXT_ITEM_CREDIT = 1074,   // {1: 1, 10: the credit's name}
    VN_POINTS_TEXT_SKILL_CREDIT = 1080,
    VN_POINTS_TEXT_ITEM_PRICE = 1075,    // {1: the points}
    VN_POINTS_TEXT_SKILL_PRICE = 1081,
};

// Credit summary: its style bit, messages and texts.
constexpr uint32_t VN_CREDITS_STYLE = 0x400;
enum : uint32_t {
    VN_CREDITS_MSG_EMPTY = 64,   // out: uint32_t 1 when no credit of any kind is held
    VN_CREDITS_MSG_KIND = 65,    // arg: the price kind
};
constexpr int32_t VN_CREDITS_TEXT = 0;
enum : uint32_t {
    VN_CREDITS_TEXT_PART = 1065,    // {1: count, 10: the kind's name}
    VN_CREDITS_TEXT_WHOLE = 1066,   // {10: the list}
    VN_CREDITS_TEXT_TWO = 1067,     // {10, 11}
    VN_CREDITS_TEXT_MANY = 1068,    // {10: one, 11: the rest}
    VN_CREDITS_TEXT_LAST = 1069,    // {10, 11}: the last two of three or more
};

// The credit kind a price kind would use (0-4, VN_CREDIT_NONE for kind 4);
// another price kind is a programming error.
uint32_t VnCreditKindOf(uint32_t priceKind);

// The unlock panels' placement of the credit summary at the bottom of r (a
// layout rectangle): shown while it has credits to list and while at least
// minimum of height stays above it, else hidden with r as it was. True when
// it was placed.
bool VnPlaceSummary(HFrame summary, float* r, float minimum);

// The children of an unlock panel that frame its list.
struct VnUnlockFrameIds {
    int32_t help, balance;
    int32_t firstGroup;   // the group buttons, left to right along the top
    uint32_t groups;
    float groupsGap;      // below the group buttons
    int32_t exit, button, price;
};
// Places them in r (the panel's client rectangle) as the unlock panels lay
// them out: the help text and the balance on top, the group buttons below,
// the exit and action buttons (at least 100 wide) at the bottom right with
// the price above them; r becomes what is left between.
void VnPlaceUnlockFrame(HFrame panel, const VnUnlockFrameIds& ids, float* r);

uint32_t VnRewardPointsProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnAccountFeaturesSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
