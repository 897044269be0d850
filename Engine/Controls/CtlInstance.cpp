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
    // Ids from 62 up, such as the controls' own messages starting at 64, fall outside the table.
    // sizeof counts entries here because an entry is one byte.
    return id < sizeof(kSlotOf) ? kSlotOf[id] : -1;
}

uint32_t CtlInstanceDispatch(CtlInstanceOps* instance, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    ED_ASSERT(instance != nullptr && record != nullptr);
    // The operation runs before the base procedure, and its effect cannot replace the result,
    // which is the base's.
    ctl_detail::Deliver<false>(instance, CtlInstanceSlotOf(record->message), arg, out);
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
    // An empty cell is accepted, so a second call does nothing. The cell is cleared before the
    // delete, so a destructor that leads back to this cell finds it empty.
    if (record->param == nullptr || *record->param == 0) return;
    CtlInstanceOps* const instance = reinterpret_cast<CtlInstanceOps*>(*record->param);
    *record->param = 0;
    delete instance;
}

namespace ctl_detail {

CtlInstanceOps* DetachBegin(const FrMsgRecord* record)
{
    ED_ASSERT_MSG(record->param != nullptr && *record->param != 0, "control instance: detached without one");
    // The cell stays filled while the detach handler runs, so messages sent from that handler
    // still reach the instance; DetachEnd clears it.
    return reinterpret_cast<CtlInstanceOps*>(*record->param);
}

void DetachEnd(const FrMsgRecord* record, CtlInstanceOps* instance)
{
    if (FrIsValid(record->frame) != 0) *record->param = 0;
    delete instance;
}

} // namespace ctl_detail
