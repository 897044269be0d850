// VnGuildAddService: the guild hall services page of the vendor window
// (kind 5). It lists the services this vendor offers (the open record's
// word 4, bit k = service k), marks those the guild owns (word 5), shows the
// selected one in a detail row with its icon, name, price and description,
// and buys it for the character's gold: request 45 {kind, price, no
// values}. The buy button's tooltip says why a service cannot be bought; a
// purchase is announced in the chat. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

// The open record of kind 5.
struct VendorServiceRecord {
    VendorOpenRecord head;
    uint32_t offered;   // bit k: service k is offered
    uint32_t owned;     // bit k: the guild has service k
};

// Service kinds 1-14; 15 stands for none.
constexpr uint32_t VN_GSVC_FIRST = 1, VN_GSVC_LAST = 14, VN_GSVC_NONE = 15;

// Panel children.
enum : int32_t {
    VN_GSVC_HELP = 0,
    VN_GSVC_BUY = 1,
    VN_GSVC_LEAVE = 2,
    VN_GSVC_LIST = 3,     // the scrolling view of the selecting list of rows (child id = kind)
    VN_GSVC_DETAIL = 4,   // a row in detail style
    VN_GSVC_DIALOG = 5,
};
// Row children.
enum : int32_t {
    VN_GSVC_ROW_ICON = 0,
    VN_GSVC_ROW_OWNED = 1,
    VN_GSVC_ROW_NAME = 2,
    VN_GSVC_ROW_TEXT = 3,       // detail style: the description's scrolling view
    VN_GSVC_ROW_PRICE = 4,
    VN_GSVC_ROW_SELECTION = 5,  // list style: the selection highlight
};
// Row style bit: the detail.
constexpr uint32_t VN_GSVC_ROW_DETAIL = 0x400;
// A row's create parameter (a pointer to it; null: kind 15, not owned).
struct VnServiceRowCreate {
    uint32_t kind;
    uint32_t owned;
};
// Row messages.
enum : uint32_t {
    VN_GSVC_ROW_MSG_DESELECT = 64,
    VN_GSVC_ROW_MSG_SELECT = 65,
    VN_GSVC_ROW_MSG_OWNED = 66,   // arg: 0 or 1
    VN_GSVC_ROW_MSG_KIND = 67,    // arg: kind
    VN_GSVC_ROW_MSG_STATE = 68,   // out: VnServiceRowCreate {kind, owned}
};
// Panel message: the buy button's tooltip words (out: std::vector<uint16_t>,
// empty without a tooltip).
constexpr uint32_t VN_GSVC_MSG_TIP = 65;

// Texts.
enum : uint32_t {
    VN_GSVC_TEXT_OWNED = 981,
    VN_GSVC_TEXT_BUY = 982,
    VN_GSVC_TEXT_TIP_SHORT = 983,   // {10: service name, 11: missing gold}
    VN_GSVC_TEXT_TIP_OWNED = 984,   // {10: service name}
    VN_GSVC_TEXT_HELP = 985,
    VN_GSVC_TEXT_BOUGHT = 1834,     // {10: service name}, chat channel 10
    VN_GSVC_TEXT_NONE = 99835,
};
constexpr uint32_t VN_GSVC_CHAT_CHANNEL = 10;

// The icon list: 14 cells of 64 x 64 on a 256 x 256 texture.
constexpr uint32_t VN_GSVC_ICON_ART = 175137;
constexpr uint32_t VN_GSVC_ICON_NONE = 14;

// A service's constants: name and description string ids, icon cell (14:
// none); any kind outside 1-14 has 99835 twice and no icon.
struct VnServiceConst {
    uint32_t name, description, icon;
};
VnServiceConst VnServiceOf(uint32_t kind);
// The price of a kind 0-14 (the guild constant table; another kind is a
// programming error).
uint32_t VnServicePrice(uint32_t kind);

uint32_t VnGuildServiceRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
