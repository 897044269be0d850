// InvAggregate: the aggregate window, bags 0-3 stacked in one window, each
// as its bag panel. It is rebuilt when bags are added, swapped, removed or
// replaced, and when a panel rebuilt its slots for a new size (then on the
// next step, since the panel is still inside its own notification).
#include <algorithm>

#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"

namespace {

constexpr uint32_t kBags = 4;
constexpr uint32_t kPanelStyle = 0x300;
constexpr float kGap = 4;

void Build(HFrame window)
{
    FrDestroyChildren(window);
    for (uint32_t bag = 0; bag < kBags; ++bag)
        if (ItCliGetBagId(int32_t(bag)) != 0)
            FrCreate(window, kPanelStyle, int32_t(bag), InvBagProc, bag, nullptr);
    FrInvalidateSize(window);
    FrRequestLayout(window);
}

// Children 0-4 in id order from the top edge, centred, 4 apart.
void Stack(HFrame window, float width, float height, bool place, float* total)
{
    float top = height, widest = 0;
    bool any = false;
    for (int32_t id = 0; id <= 4; ++id) {
        const HFrame panel = FrGetChildById(window, id);
        if (panel == 0)
            continue;
        float size[2] = {0, 0};
        const float available[2] = {width, 100000};
        FrMeasure(panel, available, size);
        top -= size[1];
        if (place) {
            const float pos[2] = {(width - size[0]) / 2, top};
            FrSetPos(panel, pos, size);
        }
        top -= kGap;
        widest = std::max(widest, size[0]);
        any = true;
    }
    if (total != nullptr) {
        total[0] = widest;
        total[1] = std::max(0.0f, height - top - (any ? kGap : 0));
    }
}

} // namespace

uint32_t InvAggregateWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame window = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrSetMouseFlags(window, FR_MOUSE_DROP, 0);
        for (const uint32_t id : {uint32_t(INV_UI_BAG_ADDED), uint32_t(INV_UI_BAGS_SWAPPED), uint32_t(INV_UI_BAG_REMOVED),
                                  UI_MSG_ITEM_BAG_REPLACED})
            FrRegisterMsg(window, id);
        Build(window);
        return 0;
    case INV_UI_BAG_ADDED:
    case INV_UI_BAGS_SWAPPED:
    case INV_UI_BAG_REMOVED:
    case UI_MSG_ITEM_BAG_REPLACED:
        Build(window);
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (note != nullptr && note->code == INV_BAG_NOTIFY_RESIZED) {
            FrRegisterMsg(window, FR_MSG_STEP);
            return 0;
        }
        break;
    }
    case FR_MSG_STEP:
        FrUnregisterMsg(window, FR_MSG_STEP);
        Build(window);
        return 0;
    case FR_MSG_CLIENT_SIZE:
    case FR_MSG_MEASURE:
        if (InvStackMessage(record->message, arg, Stack, window))
            return 0;
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
