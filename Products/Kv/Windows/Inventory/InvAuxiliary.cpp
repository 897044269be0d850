// InvAuxiliary: the auxiliary window, the items of bag 6 the player received
// and still has to accept, four to a row, with one button that accepts them
// all. It closes itself when the last of them has gone (on the next step:
// the item client's broadcast that emptied it is still running).
#include <algorithm>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"

namespace {

constexpr uint32_t kBag = 6;
constexpr uint32_t kMostItems = 64;
constexpr int32_t kButtonId = 0;
constexpr uint32_t kAcross = 4;
constexpr float kColumnStep = 41, kRowStep = 50;

// The window's state, bound to its frame (CtlInstanceOps::frame) by CInvBound.
struct CInvAux : CtlInstanceOps {
    uint32_t count = 0;
    std::vector<uint32_t> items;
};

void Create(CInvAux* aux)
{
    aux->count = ItCliGetBagItemCount(kBag);
    uint32_t items[kMostItems] = {};
    const uint32_t positions = std::min(ItCliGetBagItems(kBag, items, kMostItems), kMostItems);
    aux->items.assign(items, items + positions);
    for (uint32_t p = 0; p < positions; ++p) {
        const HFrame slot = FrCreate(aux->frame, 0, int32_t(p + 1), InvSlotProc, 0, nullptr);
        FrSendMsg(slot, INV_SLOT_MSG_ITEM, items[p], nullptr);
        FrSendMsg(slot, INV_SLOT_MSG_FLAGS, INV_SLOT_QUANTITY, nullptr);
    }
    const HFrame button = FrCreate(aux->frame, UI_CTL_BTN_FRAMED, kButtonId, UiCtlBtnProc, 0, u"AcceptAll");
    CtlButtonSetText(button, TextEncodeId(803));
    FrApplyForm(aux->frame, u"Inventory-Aux");
    FrRegisterMsg(aux->frame, INV_UI_ITEM_REMOVED);
}

void Removed(CInvAux* aux, const FrUiWords<4>* removed)
{
    // {key, item, bag, slot}
    if (removed == nullptr || removed->w[2] != kBag || removed->w[1] == 0)
        return;
    for (uint32_t p = 0; p < aux->items.size(); ++p) {
        if (aux->items[p] != removed->w[1])
            continue;
        aux->items[p] = 0;
        if (aux->count > 0)
            --aux->count;
        FrSendMsg(FrGetChildById(aux->frame, int32_t(p + 1)), INV_SLOT_MSG_ITEM, 0, nullptr);
    }
    if (aux->count == 0)
        FrRegisterMsg(aux->frame, FR_MSG_STEP);
}

void Layout(const CInvAux* aux, float height)
{
    for (uint32_t p = 0; p < aux->items.size(); ++p) {
        const HFrame slot = FrGetChildById(aux->frame, int32_t(p + 1));
        const float pos[2] = {float(p % kAcross) * kColumnStep, height - float(p / kAcross) * kRowStep - INV_SLOT_HEIGHT};
        const float size[2] = {INV_SLOT_WIDTH, INV_SLOT_HEIGHT};
        FrSetPos(slot, pos, size);
    }
}

} // namespace

namespace {

// The messages the window answers itself; the others go on to the base.
bool Message(CInvAux* aux, const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (note != nullptr && note->childId == kButtonId && note->code == CTL_BTN_CLICKED) {
            if (aux->count != 0)
                ItCliSendRequest108(kBag);
            return true;
        }
        break;
    }
    case INV_UI_ITEM_REMOVED:
        Removed(aux, FrUiArg<INV_UI_ITEM_REMOVED>(arg));
        return true;
    case FR_MSG_STEP:
        FrUnregisterMsg(record->frame, FR_MSG_STEP);
        FrDestroy(record->frame);
        return true;
    case FR_MSG_CLIENT_SIZE:
        // The base places first; the slots then go where the window says.
        *result = FrCallBaseProc(record, arg, out);
        Layout(aux, reinterpret_cast<const FrClientSizeMsg*>(arg)->height);
        return true;
    default:
        break;
    }
    return false;
}

} // namespace

uint32_t InvAuxiliaryWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CInvBound<CInvAux, Create, Message>>::Proc(record, arg, out);
}
