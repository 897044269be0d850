// VnFrame: the vendor window (VendorWindowProc), the frame of registry rows
// 54 "Vendor" and 55 "NPCInteract". It owns a tab control whose pages are
// the services one character offers, one page per vendor open record the
// game view hands it (control message 64), in the order they arrived. The
// kind table maps a vendor kind to its panel procedure and tab caption.
//
// Two rules every panel relies on: a panel raising notification 6 closes
// the whole window, and every page gets control message 64 (argument 0)
// when the player switches tabs, the page just left included.
//
// The result convention of the panels that send vendor transactions (a
// pending flag, the refusal dialog with VendorFailureTextId's text, the
// success sound) is VnResultHandle.
//
// The kind comes from the server: a kind without a panel (7) or above 16
// adds no page and is logged. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

// Vendor kinds: word 0 of every open record.
enum : uint32_t {
    VN_KIND_ACCOUNT_NAME = 0,
    VN_KIND_BUY = 1,
    VN_KIND_COLLECT = 2,
    VN_KIND_CRAFT = 3,
    VN_KIND_CUSTOMIZE = 4,
    VN_KIND_GUILD_SERVICE = 5,
    VN_KIND_GUILD_FACTION = 6,
    VN_KIND_NONE = 7,
    VN_KIND_GUILD_REGISTER = 8,
    VN_KIND_GUILD_CAPE = 9,
    VN_KIND_LEARN_SKILL = 10,
    VN_KIND_SELL = 11,
    VN_KIND_TRADE_BUY = 12,
    VN_KIND_TRADE_SELL = 13,
    VN_KIND_UNLOCK_HERO = 14,
    VN_KIND_UNLOCK_ITEM = 15,
    VN_KIND_UNLOCK_SKILL = 16,
    VN_KIND_COUNT = 17,
};

// The character client's vendor broadcasts (FrUiMsgTable.h): VN_UI_OPEN,
// the dialog record (its head, VendorOpenRecord's layout, then the kind's
// fields in one frame of CHCLI_DIALOG_RECORD_BYTES); VN_UI_REFUSED {kind,
// error code}; VN_UI_SUCCEEDED {kind}.

// The header of a vendor open record: the broadcast's argument and the
// create parameter of every panel (the character client's record, valid
// during the broadcast only; a panel copies what it keeps). The kind's own
// fields follow it.
struct VendorOpenRecord {
    uint32_t kind;
    uint32_t agent;            // the character the player talks to
    uint32_t value;            // a value of the service (kind 4: the price), else 0
    uint32_t newInteraction;   // 1 in the first record of a new interaction
};
static_assert(sizeof(VendorOpenRecord) == 16);

// The window's child and control messages.
constexpr int32_t VN_WINDOW_TABS = 0;
constexpr uint32_t VN_WINDOW_TABS_STYLE = 0xA80;   // fills the window, lays it out, no strip below two pages
constexpr uint32_t VN_WINDOW_MSG_ADD = 64;         // arg: const VendorOpenRecord*

// What every panel answers and raises.
constexpr uint32_t VN_PANEL_MSG_TAB_SWITCHED = 64;   // arg 0: the player switched tabs
constexpr uint32_t VN_PANEL_NOTIFY_CLOSE = 6;        // arg 0: close the window

// A row of the kind table: the panel's procedure (null: no panel) and its
// tab caption's string id.
struct VnKindRow {
    FrProc panel;
    uint32_t tabText;
};
// The row of kind 0-16 (another kind is a programming error).
const VnKindRow& VnGetKindRow(uint32_t kind);
// Whether a kind from the server adds a page (0-16 but 7).
bool VnKindHasPanel(uint32_t kind);

// The string id of the message shown when the server refuses a vendor
// transaction of kind with error code.
uint32_t VendorFailureTextId(uint32_t kind, uint32_t code);

// The result convention of a panel that sends vendor transactions: its kind,
// the child id of its refusal dialog, the sound file of a success and the
// pending flag, set when it sends.
struct VnPending {
    uint32_t kind;
    int32_t dialogChild;
    uint32_t successSound;
    uint32_t pending;
};
// Registers the panel for the two result broadcasts.
void VnResultRegister(HFrame panel);
// Broadcast 0x100000B3 or 0x100000B8 reaching the panel: when it names the
// panel's kind while a transaction is pending, the flag is cleared and the
// refusal dialog (the previous one destroyed first) or the success sound
// follows; true when it acted.
bool VnResultHandle(HFrame panel, VnPending* state, uint32_t message, uintptr_t arg);
// A message dialog as the panel's child of that id, the previous one
// destroyed first.
void VnShowDialog(HFrame panel, int32_t dialogChild, EncodedText text);
// The refusal dialog of a transaction of kind (VnShowDialog): the text of
// the server's error code.
void VnShowRefusal(HFrame panel, int32_t dialogChild, uint32_t kind, uint32_t code);
// The words of a result broadcast as the table types them: {kind, error
// code} for VN_UI_REFUSED, {kind, 0} for VN_UI_SUCCEEDED; false for another
// message or one without its record.
bool VnResultWords(uint32_t message, uintptr_t arg, uint32_t words[2]);

// What the panels build alike ---------------------------------------------------

// The exit button's caption, and the gold caption with its colour.
constexpr uint32_t VN_EXIT_TEXT = 967;
constexpr uint32_t VN_GOLD_TEXT = 1043;
constexpr uint32_t VN_GOLD_TEXT_COLOUR = 0xFFFFEAB8;

// A scrolled view (style, child id, form name) over a selecting frame list
// of contentStyle whose content wears the panel look; answers the list (0
// when the view made none).
HFrame VnListView(HFrame panel, uint32_t style, int32_t id, uint32_t contentStyle, const char16_t* name);
// A text control showing string text.
HFrame VnTextCreate(HFrame panel, uint32_t style, int32_t id, uint32_t text, const char16_t* name);
// The gold caption: a text control showing VN_GOLD_TEXT in VN_GOLD_TEXT_COLOUR.
HFrame VnGoldCaption(HFrame panel, uint32_t style, int32_t id, const char16_t* name);

// Plays a sound file of the interface.
void VnPlaySound(uint32_t fileId);

uint32_t VendorWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Whether a bound procedure's slot holds its instance (control messages and
// broadcasts may reach a slot before message 9 or after 11).
inline bool VnAttached(const FrMsgRecord* record) { return record->param != nullptr && *record->param != 0; }

// The procedure of a panel P bound with UiCtlInstance whose only messages of
// its own are the results of its transactions (P::result, a VnPending:
// VnResultHandle) and the tab switch (nothing to do).
template <class P>
uint32_t VnResultPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case VN_UI_REFUSED:
    case VN_UI_SUCCEEDED:
        if (!VnAttached(record)) break;
        VnResultHandle(record->frame, &UiCtlInstance<P>::Get(record)->result, record->message, arg);
        return 0;
    case VN_PANEL_MSG_TAB_SWITCHED:
        if (!VnAttached(record)) break;
        return 0;
    default:
        break;
    }
    return UiCtlInstance<P>::Proc(record, arg, out);
}
