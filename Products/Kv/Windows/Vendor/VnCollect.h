// VnCollect: the collector's page of the vendor window (VnCollectProc, kind
// 2). A collector asks for a number of one kind of item (the wanted item,
// whose quantity is the number asked for) and offers a choice of rewards;
// the panel shows the collector's text, the wanted item and how many are
// still missing, the rewards with the selected one in a detail box, and a
// button that hands over exactly the wanted number of matching items, the
// smallest stacks first. Matching items are those of the own inventory's
// carried bags 0-4 with the wanted item's collection key. A collector
// without a wanted item gives a reward for nothing.
// Main event context's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

// The open record of kind 2.
struct VendorCollectRecord {
    VendorOpenRecord head;
    float unused;
    uint32_t count;            // the rewards
    const uint32_t* rewards;
    const char16_t* text;      // the collector's text (an encoded text)
    uint32_t wanted;           // the wanted item (its quantity is the number asked for), 0 none
};
static_assert(offsetof(VendorCollectRecord, count) == 20 && offsetof(VendorCollectRecord, rewards) == 24 &&
              offsetof(VendorCollectRecord, text) == 32 && offsetof(VendorCollectRecord, wanted) == 40);

// Children (no names: the panel lays itself out).
enum : int32_t {
    VN_COLLECT_COUNT = 0,     // the number asked for
    VN_COLLECT_MISSING = 1,   // the still-missing line
    VN_COLLECT_TEXT = 2,      // the collector's text
    VN_COLLECT_ICON = 3,      // the wanted item's icon
    VN_COLLECT_LIST = 4,      // the rewards
    VN_COLLECT_DETAIL = 5,    // the selected reward
    VN_COLLECT_BUTTON = 6,    // hand over
    VN_COLLECT_EXIT = 7,
    VN_COLLECT_DIALOG = 8,    // the refusal dialog
};
// Texts: the missing line, the button with and without a wanted item.
enum : uint32_t {
    VN_COLLECT_MISSING_TEXT = 969,
    VN_COLLECT_BUTTON_TEXT = 970,
    VN_COLLECT_BUTTON_FREE = 971,
};
// Item model flags: the wanted item's key is read with the alternative function.
constexpr uint32_t VN_COLLECT_ALT_KEY = 0x40;
// The success sound.
constexpr uint32_t VN_COLLECT_SOUND = 144760;
// Layout: the detail's height and the least room the list keeps beside it.
constexpr float VN_COLLECT_DETAIL_HEIGHT = 104;
constexpr float VN_COLLECT_LIST_MIN = 90;

// The counts of a collection: items (ids) with their quantities, taken
// smallest first until wanted is reached; each gets min(quantity, what is
// still wanted). Returns the items used and their counts; missing is what
// is still wanted after the last.
struct VnCollectPick {
    std::vector<uint32_t> items;
    std::vector<uint32_t> counts;
    uint32_t missing;
};
VnCollectPick VnCollectChoose(const std::vector<uint32_t>& items, const std::vector<uint32_t>& quantities,
                              uint32_t wanted);

uint32_t VnCollectProc(const FrMsgRecord* record, uintptr_t arg, void* out);
