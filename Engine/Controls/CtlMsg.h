// CtlMsg: the generic control message wrappers. Each is a one-line send of a
// fixed control message id to a frame (FrSendMsg); the meaning of the id
// belongs to the control class that answers it, so one wrapper serves every
// class that answers that id in that shape. A wrapper sent to a frame without
// an attached procedure, or to a class that ignores the id, gives 0 (the
// send's result or the untouched out word).
//
// Shapes:
//   send            (frame, value): the value as argument, no out; the send's result
//   send, no arg    (frame): argument 0, no out; the send's result
//   send by ref     (frame, value): argument = pointer to the value; the send's result
//   get             (frame): argument 0, out = a word starting at 0; the word
//   get with arg    (frame, value): the value as argument, out = a word starting at 0; the word
//   get by ref      (frame): argument = pointer to a word starting at 0, no out; the word
//   query           (frame, out): argument 0 and the caller's out pointer; the send's result
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

uint32_t CtlSendMsg64NoArg(HFrame frame);                 // 64 send, no arg
uint32_t CtlGetMsg64(HFrame frame);                       // 64 get
uint32_t CtlSendMsg65(HFrame frame, uintptr_t value);     // 65 send
uint32_t CtlGetMsg65(HFrame frame);                       // 65 get
uint32_t FrSendMsg66(HFrame frame, uintptr_t value);      // 66 send
uint32_t FrSendMsg66Zero(HFrame frame);                   // 66 send, no arg
uint32_t CtlGetMsg66(HFrame frame);                       // 66 get
uint32_t CtlQueryMsg67(HFrame frame);                     // 67 get
uint32_t CtlSendMsg67Ref(HFrame frame, uint32_t value);   // 67 send by ref
uint32_t CtlSendMsg67NoArg(HFrame frame);                 // 67 send, no arg
uint32_t CtlSendMsg68(HFrame frame, uintptr_t value);     // 68 send
uint32_t CtlGetMsg68(HFrame frame, uintptr_t value);      // 68 get with arg
uint32_t CtlGetMsg68Ref(HFrame frame);                    // 68 get by ref
uint32_t FrSendMsg69(HFrame frame, uintptr_t value);      // 69 send
uint32_t CtlGetMsg69(HFrame frame, uintptr_t value);      // 69 get with arg
uint32_t FrSendMsg70(HFrame frame, uintptr_t value);      // 70 send
uint32_t CtlGetMsg70(HFrame frame, uintptr_t value);      // 70 get with arg
uint32_t CtlGetMsg70Ref(HFrame frame);                    // 70 get by ref
uint32_t CtlSendMsg71(HFrame frame, uintptr_t value);     // 71 send
uint32_t CtlGetMsg71(HFrame frame);                       // 71 get
uint32_t CtlSendMsg72(HFrame frame, uintptr_t value);     // 72 send
uint32_t CtlGetMsg72(HFrame frame, uintptr_t value);      // 72 get with arg
uint32_t CtlSendMsg73(HFrame frame, uintptr_t value);     // 73 send
uint32_t CtlSendMsg73NoArg(HFrame frame);                 // 73 send, no arg
uint32_t CtlSendMsg74Ref(HFrame frame, uint32_t value);   // 74 send by ref
uint32_t CtlSendMsg74NoArg(HFrame frame);                 // 74 send, no arg
uint32_t CtlSendMsg75(HFrame frame, uintptr_t value);     // 75 send
uint32_t CtlSendMsg76(HFrame frame, uintptr_t value);     // 76 send
uint32_t FrSendMsg77(HFrame frame, uintptr_t value);      // 77 send
uint32_t CtlSendMsg78(HFrame frame, uintptr_t value);     // 78 send
uint32_t CtlSendMsg80NoArg(HFrame frame);                 // 80 send, no arg
uint32_t CtlSendMsg82(HFrame frame, uintptr_t value);     // 82 send

// The shapes, for control classes and windows that define further wrappers.
inline uint32_t CtlSend(HFrame frame, uint32_t id, uintptr_t value) { return FrSendMsg(frame, id, value, nullptr); }
inline uint32_t CtlSendRef(HFrame frame, uint32_t id, uint32_t value)
{
    return FrSendMsg(frame, id, reinterpret_cast<uintptr_t>(&value), nullptr);
}
inline uint32_t CtlGet(HFrame frame, uint32_t id, uintptr_t value = 0)
{
    uint32_t word = 0;
    FrSendMsg(frame, id, value, &word);
    return word;
}
inline uint32_t CtlGetRef(HFrame frame, uint32_t id)
{
    uint32_t word = 0;
    FrSendMsg(frame, id, reinterpret_cast<uintptr_t>(&word), nullptr);
    return word;
}
inline uint32_t CtlQuery(HFrame frame, uint32_t id, void* out) { return FrSendMsg(frame, id, 0, out); }
