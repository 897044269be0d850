// GmCtlSelection: see the header. The instance keeps its state bits; bit 1
// is the pointed-at state, bit 2 the selected one. The mouse passes through.
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"

#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/UiCtl/UiArt.h"

namespace {

// Draws a highlight border whose look depends on two independent state bits. Messages reach
// SetState, which stores the new bits and asks for a redraw only when they really change. The next
// content build that includes layer 0 reads the bits and adds the border.
class CSelection : public CtlInstanceOps {
public:
    uint32_t state = 0;

    void OnAttach(const uintptr_t*) override { FrSetMouseFlags(frame, 0, 0xFFFFFFFFu); }

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if ((build->layers & 0x1) != 0) UiArtAddBorder(frame, build->client, 0, state & 2, state & 1, nullptr);
    }

    void SetState(uint32_t bit, uintptr_t on)
    {
        // With state 1, turning bit 2 on gives 3, and turning bit 1 off then leaves 2.
        const uint32_t next = on != 0 ? state | bit : state & ~bit;
        if (next == state) return;
        state = next;
        FrInvalidate(frame);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        if (record->message == GM_CTL_SELECTION_MSG_HOVER) SetState(1, arg);
        else if (record->message == GM_CTL_SELECTION_MSG_SELECTED) SetState(2, arg);
        return false;
    }
};

} // namespace

uint32_t GmCtlSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSelection>::Proc(record, arg, out);
}
