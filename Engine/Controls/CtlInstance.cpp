// CtlInstance: the shared dispatcher of the control-instance binding and the
// instance access of both forms.

#include "Engine/Controls/CtlInstance.h"

#include "Base/rtl/Ed.h"

namespace {

// Operation slot by message id (1-61), -1 for none.
constexpr int8_t kSlotOf[62] = {
    -1,                                  // 0
    2, -1, 3, -1, -1, -1, 4, 5, 6, -1,   // 1-10
    8, 9, 10, -1, -1, -1, -1, -1, -1, -1,  // 11-20
    -1, -1, -1, 13, -1, -1, -1, 16, 17, -1,  // 21-30
    -1, -1, -1, -1, -1, 18, -1, 19, -1, 21,  // 31-40
    22, 23, 25, 26, 27, 28, -1, 29, 30, -1,  // 41-50
    -1, -1, -1, 0, 1, -1, 14, 15, -1, 20,  // 51-60
    24,                                  // 61
};

} // namespace

int32_t CtlInstanceSlotOf(uint32_t id)
{
    return id < sizeof(kSlotOf) ? kSlotOf[id] : -1;
}

uint32_t CtlInstanceDispatch(CtlInstanceOps* instance, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    ED_ASSERT(instance != nullptr && record != nullptr);
    switch (CtlInstanceSlotOf(record->message)) {
    case 0: instance->OnStep(arg); break;
    case 1: instance->OnTime(arg); break;
    case 2: instance->OnDrawElement(reinterpret_cast<const FrElementRecord*>(arg)); break;
    case 3: instance->OnChar(arg); break;
    case 4: instance->OnCloseQuery(static_cast<uint32_t*>(out)); break;
    case 5: instance->OnBuildContent(arg); break;
    case 6: instance->OnAttach(reinterpret_cast<const uintptr_t*>(arg)); break;
    case 8: instance->OnDetach(); break;
    case 9: instance->OnEnable(arg); break;
    case 10: instance->OnQueryInsets(static_cast<float*>(out)); break;
    case 13: instance->OnKeyDown(arg); break;
    case 14: instance->OnKeyMapChanged(); break;
    case 15: instance->OnTextSetChanged(arg); break;
    case 16: instance->OnMouseDown(arg); break;
    case 17: instance->OnMouseOver(arg); break;
    case 18: instance->OnMouseMove(arg); break;
    case 19: instance->OnMouseUp(arg); break;
    case 20: instance->OnOsEvent(arg); break;
    case 21: instance->OnChildNotify(reinterpret_cast<const FrNotifyRecord*>(arg)); break;
    case 22: instance->OnOwnNotify(reinterpret_cast<const FrNotifyRecord*>(arg), static_cast<uint32_t*>(out)); break;
    case 23: instance->OnPlaced(arg); break;
    case 24: instance->OnFrameTime(arg); break;
    case 25: instance->OnViewport(arg); break;
    case 26: instance->OnShow(arg); break;
    case 27: instance->OnClientSize(arg); break;
    case 28: instance->OnMeasure(arg); break;
    case 29: instance->OnTextReady(arg); break;
    case 30: instance->OnTimer(reinterpret_cast<const FrTimerMsg*>(arg)); break;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

CtlInstanceOps* CtlInstanceGet(const FrMsgRecord* record)
{
    ED_ASSERT_MSG(record->param != nullptr, "control instance: no parameter cell");
    ED_ASSERT_MSG(*record->param != 0, "control instance: none attached");
    return reinterpret_cast<CtlInstanceOps*>(*record->param);
}

void CtlInstanceFree(const FrMsgRecord* record)
{
    if (record->param == nullptr || *record->param == 0) return;
    CtlInstanceOps* const instance = reinterpret_cast<CtlInstanceOps*>(*record->param);
    *record->param = 0;
    delete instance;
}

namespace ctl_detail {

CtlInstanceOps* DetachBegin(const FrMsgRecord* record)
{
    ED_ASSERT_MSG(record->param != nullptr && *record->param != 0, "control instance: detached without one");
    return reinterpret_cast<CtlInstanceOps*>(*record->param);
}

void DetachEnd(const FrMsgRecord* record, CtlInstanceOps* instance)
{
    if (FrIsValid(record->frame) != 0) *record->param = 0;
    delete instance;
}

} // namespace ctl_detail
