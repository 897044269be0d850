// InvWindow: the inventory window as far as the bag panels need one: the
// bag bar on top and the open bag's panel below it (the backpack when the
// window opens). A click on a bag-bar position toggles that bag; an item
// hovering over a position opens its bag. The equipment panel, the gold and
// the visibility lists are not part of it yet.
#include "Base/rtl/Mem.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"

namespace {

constexpr int32_t kBarId = 1;
constexpr int32_t kBagId = 2;
constexpr float kBarHeight = 60.0f;
constexpr uint32_t kNoBag = 16;

struct CInvWindow {
    HFrame frame;
    uint32_t open;
};

void Open(CInvWindow* window, uint32_t bag)
{
    const HFrame old = FrGetChildById(window->frame, kBagId);
    if (old != 0) FrDestroy(old);
    window->open = kNoBag;
    if (bag < 5) {
        FrCreate(window->frame, 0, kBagId, InvBagProc, bag, nullptr);
        window->open = bag;
    }
    FrSendMsg(FrGetChildById(window->frame, kBarId), INV_BAGS_MSG_OPEN, window->open, nullptr);
    FrInvalidateSize(window->frame);
    FrRequestLayout(window->frame);
}

void Layout(const CInvWindow* window, float width, float height)
{
    const HFrame bar = FrGetChildById(window->frame, kBarId);
    const float barPos[2] = {0, height - kBarHeight}, barSize[2] = {width, kBarHeight};
    if (bar != 0) FrSetPos(bar, barPos, barSize);
    const HFrame bag = FrGetChildById(window->frame, kBagId);
    if (bag == 0) return;
    float size[2];
    const float open[2] = {0, 0};
    FrMeasure(bag, open, size);
    const float bagPos[2] = {0, height - kBarHeight - size[1]};
    FrSetPos(bag, bagPos, size);
}

} // namespace

uint32_t InventoryWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* window = record->param != nullptr ? reinterpret_cast<CInvWindow*>(*record->param) : nullptr;
    switch (record->message) {
    case FR_MSG_ATTACH:
        window = static_cast<CInvWindow*>(MEM_ALLOC(sizeof(CInvWindow), MEM_FLAG_ZERO));
        window->frame = record->frame;
        *record->param = reinterpret_cast<uintptr_t>(window);
        FrCreate(record->frame, 0, kBarId, InvBagsProc, 0, u"Bags");
        Open(window, 0);
        return 0;
    case FR_MSG_DETACH:
        if (window != nullptr) {
            MemFree(window);
            *record->param = 0;
        }
        return 0;
    default:
        break;
    }
    if (window == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_CLIENT_SIZE: {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        Layout(window, size->width, size->height);
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr || measure->size == nullptr) break;
        float bag[2] = {211, 0};
        const HFrame panel = FrGetChildById(record->frame, kBagId);
        const float open[2] = {0, 0};
        if (panel != 0) FrMeasure(panel, open, bag);
        measure->size[0] = bag[0];
        measure->size[1] = kBarHeight + bag[1];
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (notify->childId == kBarId && notify->code == INV_BAGS_NOTIFY_TOGGLE)
            Open(window, uint32_t(notify->arg) == window->open ? kNoBag : uint32_t(notify->arg));
        else if (notify->childId == kBarId && notify->code == INV_BAGS_NOTIFY_OPEN && uint32_t(notify->arg) != window->open)
            Open(window, uint32_t(notify->arg));
        else if (notify->childId == kBagId && notify->code == INV_BAG_NOTIFY_RESIZED)
            FrRequestLayout(record->frame);
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
