// CtlMsg: the generic control message wrappers.

#include "Engine/Controls/CtlMsg.h"

// Fixed-id wrappers over the shape helpers of the header, so a caller names a message by its
// number and the helper decides how the value and the answer travel. No wrapper checks the frame
// or interprets the value. One id can appear in several shapes; the shape must match what the
// receiving control reads and writes.
uint32_t CtlSendMsg64NoArg(HFrame frame) { return CtlSend(frame, 64, 0); }
// The get shapes drop the send's own result and return the out word, so an answer of 0 looks the
// same as no answer.
uint32_t CtlGetMsg64(HFrame frame) { return CtlGet(frame, 64); }
uint32_t CtlSendMsg65(HFrame frame, uintptr_t value) { return CtlSend(frame, 65, value); }
uint32_t CtlGetMsg65(HFrame frame) { return CtlGet(frame, 65); }
uint32_t FrSendMsg66(HFrame frame, uintptr_t value) { return CtlSend(frame, 66, value); }
uint32_t FrSendMsg66Zero(HFrame frame) { return CtlSend(frame, 66, 0); }
uint32_t CtlGetMsg66(HFrame frame) { return CtlGet(frame, 66); }
uint32_t CtlQueryMsg67(HFrame frame) { return CtlGet(frame, 67); }
// The receiver gets the address of a parameter that lives only until the send returns; it must
// copy the value, and anything it writes there is lost to the caller.
uint32_t CtlSendMsg67Ref(HFrame frame, uint32_t value) { return CtlSendRef(frame, 67, value); }
uint32_t CtlSendMsg67NoArg(HFrame frame) { return CtlSend(frame, 67, 0); }
uint32_t CtlSendMsg68(HFrame frame, uintptr_t value) { return CtlSend(frame, 68, value); }
uint32_t CtlGetMsg68(HFrame frame, uintptr_t value) { return CtlGet(frame, 68, value); }
// The answer comes back through the argument pointer while out is null, so a receiver that writes
// to out does not fit this shape.
uint32_t CtlGetMsg68Ref(HFrame frame) { return CtlGetRef(frame, 68); }
uint32_t FrSendMsg69(HFrame frame, uintptr_t value) { return CtlSend(frame, 69, value); }
uint32_t CtlGetMsg69(HFrame frame, uintptr_t value) { return CtlGet(frame, 69, value); }
uint32_t FrSendMsg70(HFrame frame, uintptr_t value) { return CtlSend(frame, 70, value); }
uint32_t CtlGetMsg70(HFrame frame, uintptr_t value) { return CtlGet(frame, 70, value); }
uint32_t CtlGetMsg70Ref(HFrame frame) { return CtlGetRef(frame, 70); }
uint32_t CtlSendMsg71(HFrame frame, uintptr_t value) { return CtlSend(frame, 71, value); }
uint32_t CtlGetMsg71(HFrame frame) { return CtlGet(frame, 71); }
uint32_t CtlSendMsg72(HFrame frame, uintptr_t value) { return CtlSend(frame, 72, value); }
uint32_t CtlGetMsg72(HFrame frame, uintptr_t value) { return CtlGet(frame, 72, value); }
uint32_t CtlSendMsg73(HFrame frame, uintptr_t value) { return CtlSend(frame, 73, value); }
uint32_t CtlSendMsg73NoArg(HFrame frame) { return CtlSend(frame, 73, 0); }
uint32_t CtlSendMsg74Ref(HFrame frame, uint32_t value) { return CtlSendRef(frame, 74, value); }
uint32_t CtlSendMsg74NoArg(HFrame frame) { return CtlSend(frame, 74, 0); }
uint32_t CtlSendMsg75(HFrame frame, uintptr_t value) { return CtlSend(frame, 75, value); }
uint32_t CtlSendMsg76(HFrame frame, uintptr_t value) { return CtlSend(frame, 76, value); }
uint32_t FrSendMsg77(HFrame frame, uintptr_t value) { return CtlSend(frame, 77, value); }
uint32_t CtlSendMsg78(HFrame frame, uintptr_t value) { return CtlSend(frame, 78, value); }
uint32_t CtlSendMsg80NoArg(HFrame frame) { return CtlSend(frame, 80, 0); }
uint32_t CtlSendMsg82(HFrame frame, uintptr_t value) { return CtlSend(frame, 82, value); }
