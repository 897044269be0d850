// VnQuantity: the vendors' quantity editor (VnQuantityProc): a label, a
// digits-only edit box and a spinner that keep a value between one step and
// a maximum, in whole steps. The player's changes (typing, the spinner's
// arrows) raise notification 6 with the new value; the owner's messages
// change it silently.
//
// Also the price arithmetic of the vendors and the price-line writers that
// put a part the player cannot pay in the warning colour.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// The create parameter (optional): FrCreate's parameter points to one.
struct VnQuantityCreate {
    uint32_t step;
    uint32_t maximum;
    uint32_t value;
};

// Children.
enum : int32_t {
    VN_QUANTITY_EDIT = 0,
    VN_QUANTITY_SPINNER = 1,
    VN_QUANTITY_LABEL = 2,
};
// Control messages.
enum : uint32_t {
    VN_QUANTITY_MSG_GET = 64,    // out: uint32_t value
    VN_QUANTITY_MSG_STEP = 65,   // arg: step (not 0); the value is not clamped again
    VN_QUANTITY_MSG_MAX = 66,    // arg: maximum; the value is clamped again and shown
    VN_QUANTITY_MSG_SET = 67,    // arg: value; clamped and shown
};
constexpr uint32_t VN_QUANTITY_NOTIFY_CHANGED = 6;   // arg: the new value

// The largest value the edit box can show: nine digits.
constexpr uint32_t VN_QUANTITY_SHOWN_MAX = 999999999;
// The largest quantity a vendor panel offers (a full stack).
constexpr uint32_t VN_QUANTITY_STACK_MAX = 250;

// The clamp of a wanted value: above the maximum the maximum; below one step
// one step (or the maximum, when smaller); else the largest multiple of the
// step not above it.
uint32_t VnQuantityClamp(uint32_t wanted, uint32_t step, uint32_t maximum);
// The value a spinner step gives (direction +1 or -1): one step more or
// less, clamped; a step up past 2^32 gives the maximum, one down below 0 the
// step.
uint32_t VnQuantityStepped(uint32_t value, int32_t direction, uint32_t step, uint32_t maximum);

uint32_t VnQuantityProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Prices --------------------------------------------------------------------------------------

// A price that cannot be paid: the largest amount, which no purse holds.
constexpr uint32_t VN_PRICE_NONE = 0xFFFFFFFF;
// The merchant's price of an item of value at the open record's factor:
// value x factor x 2 in single precision, rounded to the nearest integer as
// the run-time's float rounding does; amounts beyond 32 bits (and a factor
// that is not a number or below zero) give VN_PRICE_NONE.
uint32_t VnBuyPrice(uint32_t value, float factor);
// unit x quantity, VN_PRICE_NONE beyond 32 bits.
uint32_t VnTotalPrice(uint32_t unit, uint32_t quantity);

// Price lines, appended to an encoded text the caller owns; each returns
// whether the player can pay its part. With warn set, a part that cannot be
// paid is wrapped in "<c=@Warning>" and "</c>".
// The skill points part: nothing for 0 points (affordable); else text 2507
// with the number, then the separator; affordable while the character's
// skill points (total 13) reach it.
bool VnAppendPointsCost(TArray<uint16_t>* buffer, uint32_t points, EncodedText separator, bool warn);
// The gold part: the gold amount's text; affordable while the character's
// gold reaches it.
bool VnAppendGoldCost(TArray<uint16_t>* buffer, uint32_t gold, bool warn);
// The points part with separator text 9, then the gold part.
bool VnAppendCostLine(TArray<uint16_t>* buffer, uint32_t gold, uint32_t points, bool warn);
