// GmCtlSelection: see the header. The instance is {frame, state bits}; bit 1
// is the pointed-at state, bit 2 the selected one. The mouse passes through.
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/UiCtl/UiArt.h"

namespace {

struct CSelection {
    HFrame frame;
    uint32_t state;
};

void SetState(CSelection* selection, uint32_t bit, uintptr_t on)
{
    const uint32_t state = on != 0 ? selection->state | bit : selection->state & ~bit;
    if (state == selection->state) return;
    selection->state = state;
    FrInvalidate(selection->frame);
}

} // namespace

uint32_t GmCtlSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* selection = CtlInstanceOf<CSelection>(record);
    switch (record->message) {
    case FR_MSG_ATTACH:
        ED_ASSERT_MSG(selection == nullptr, "a second selection highlight instance on one frame");
        selection = static_cast<CSelection*>(MEM_ALLOC(sizeof(CSelection), MEM_FLAG_ZERO));
        selection->frame = record->frame;
        *record->param = reinterpret_cast<uintptr_t>(selection);
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        break;
    case FR_MSG_DETACH:
        if (selection != nullptr) {
            MemFree(selection);
            *record->param = 0;
        }
        break;
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (selection != nullptr && (build->layers & 0x1) != 0)
            UiArtAddBorder(record->frame, build->client, 0, selection->state & 2, selection->state & 1, nullptr);
        break;
    }
    case GM_CTL_SELECTION_MSG_HOVER:
        if (selection != nullptr) SetState(selection, 1, arg);
        break;
    case GM_CTL_SELECTION_MSG_SELECTED:
        if (selection != nullptr) SetState(selection, 2, arg);
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
