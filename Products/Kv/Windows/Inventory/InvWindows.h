// InvWindows: the inventory's game windows. InventoryWindowProc shows the
// hero roster selector, the equipment panel of the selected agent
// (InvEquipmentProc), the bag bar and the one open bag; InvAccountWindowProc
// the account storage with its panes as pages and the gold moving between
// character and storage; InvAggregateWindowProc bags 0-3 stacked;
// InvAuxiliaryWindowProc the items still to be accepted; InvEquipSetWindowProc
// the equipment-set check boxes. Main thread only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/WinViewMsg.h"

// Binds the state S of an inventory window or panel to its frame
// (CtlInstance): S is made at message 9 and built by Create(S*); Message(S*,
// record, arg, out, result) sees the other messages first, as an
// OnMessage does (true: answered in *result, without the base).
template <class S, void (*Create)(S*), bool (*Message)(S*, const FrMsgRecord*, uintptr_t, void*, uint32_t*)>
class CInvBound final : public S {
public:
    void OnAttach(const uintptr_t*) override { Create(this); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        return Message(this, record, arg, out, result);
    }
};

// The layout messages of a window whose children stand in a column, laid out
// by stack(window, width, height, place, total): message 45 places them in
// the client size and goes on to the base (false); message 46 measures them
// into the record's size and is answered (true), or goes on to the base
// without a size to fill. Any other message: false.
template <class Window>
bool InvStackMessage(uint32_t message, uintptr_t arg, void (*stack)(Window, float, float, bool, float*),
                     std::type_identity_t<Window> window)
{
    if (message == FR_MSG_CLIENT_SIZE) {
        const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        stack(window, size->width, size->height, true, nullptr);
        return false;
    }
    if (message != FR_MSG_MEASURE) return false;
    const auto* measure = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (measure == nullptr || measure->size == nullptr) return false;
    stack(window, measure->width, 0, false, measure->size);
    return true;
}

// The inventory window's children.
enum : int32_t {
    INV_WINDOW_BAR = 6,
    INV_WINDOW_EQUIPMENT = 7,
    INV_WINDOW_DIVIDER = 8,
    INV_WINDOW_ROSTER = 9,
};
// Notifications of the inventory window to the game view.
enum : uint32_t {
    INV_WINDOW_NOTIFY_OPENED = 6,      // arg: the bag opened
    INV_WINDOW_NOTIFY_CHOSEN = 7,      // a bag was chosen by key or on the bag bar
    INV_WINDOW_NOTIFY_RESTRICTED = 8,  // data: uint32_t* answer, non-zero: only the pack opens
    INV_WINDOW_NOTIFY_EQUIP_SETS = 9,
    INV_WINDOW_NOTIFY_PVP_ITEM = 10,
};
// The preference value holding the open bag + 1 (0 none).
constexpr uint32_t INV_PREF_OPEN_BAG = 9;
// The no-bag value of the open bag.
constexpr uint32_t INV_NO_BAG = 16;
uint32_t InventoryWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The equipment panel: message 64 {agent} shows that agent's equipment;
// notifies 6 (equipment-set button) and 7 (PvP item button).
constexpr uint32_t INV_EQUIP_MSG_AGENT = 64;
constexpr uint32_t INV_EQUIP_POSITIONS = 9;
constexpr int32_t INV_EQUIP_FIRST_SLOT = 3;
enum : int32_t {
    INV_EQUIP_BACKGROUND = 0,
    INV_EQUIP_SETS_BUTTON = 1,
    INV_EQUIP_DOLL = 2,
    INV_EQUIP_GOLD = 13,
    INV_EQUIP_PVP_BUTTON = 14,
    INV_EQUIP_CAPE = 15,
    INV_EQUIP_SAVE_LOAD = 16,
    INV_EQUIP_FIRST_VISIBILITY = 17,
};
// The background pictures: the player's own and a hero's.
enum : uint32_t {
    INV_EQUIP_ART_OWN = 134757,
    INV_EQUIP_ART_HERO = 229440,
};
// The background cell of an empty equipment position n (occupied: 16).
uint32_t InvEquipEmptyCell(uint32_t position);
uint32_t InvEquipmentProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The account storage window: FrCreate's parameter points to two words,
// the second non-zero adding the material storage page.
struct InvAccountCreate {
    uint32_t unused;
    uint32_t materials;
};
enum : int32_t {
    INV_ACCOUNT_PAGES = 0,
    INV_ACCOUNT_GOLD = 1,
    INV_ACCOUNT_DEPOSIT = 2,
    INV_ACCOUNT_WITHDRAW = 3,
    INV_ACCOUNT_DEPOSIT_DIALOG = 4,
    INV_ACCOUNT_WITHDRAW_DIALOG = 5,
};
// The preference value holding the storage's last page.
constexpr uint32_t INV_PREF_STORAGE_PAGE = 20;
uint32_t InvAccountWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t InvAccountPagesProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t InvAccountTabProc(const FrMsgRecord* record, uintptr_t arg, void* out);

uint32_t InvAggregateWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t InvAuxiliaryWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The equipment-set window: check box k (1-4) is preference flag 12 + k.
uint32_t InvEquipSetWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
