// UiArtFrame: the front end's art frame procedure (see the header).
#include "Products/Kv/UiCtl/UiArtFrame.h"

#include "Engine/Controls/CtlInstance.h"

namespace {

// No state and no look: the class names no base, and every message but the
// class messages goes on to the procedure below.
class CArtFrame : public CtlInstanceOps {};

} // namespace

uint32_t UiArtProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CArtFrame>::Proc(record, arg, out);
}
