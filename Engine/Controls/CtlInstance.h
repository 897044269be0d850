// CtlInstance: control classes with one instance object per frame, bound to
// a frame procedure.
//
// The bound procedure creates the instance when it is attached to a frame
// (message 9), keeps it in its slot's parameter word (the record's parameter
// cell), delivers the frame's messages to it, passes every message on to the
// base procedure (FrCallBaseProc) and frees it when it is detached (message
// 11). An instance holds its frame's handle (CtlInstanceOps::frame, set right
// after construction).
//
// Two forms, with the same life cycle:
// - UiCtlInstance<C>::Proc, the front end's form: C derives from
//   CtlInstanceOps and overrides the virtual operations it handles; every
//   message goes through CtlInstanceDispatch (the operation of the message's
//   slot, then the base call).
// - CtlInstance<C>::Proc, the engine's form: C derives from CtlInstanceOps as
//   well, but its operations are called directly (non-virtually) by the
//   procedure. C may also define
//       bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
//   which sees every message that reaches the instance (messages 9 and 11
//   excepted) before the operations: returning true ends the message with
//   *result and no further base call (the class answers a control message,
//   or calls FrCallBaseProc itself first and then adjusts the answer, as a
//   measure handler does); returning false goes on with the operation and
//   the base call.
// In both forms C may define static class hooks for the class messages,
// which carry no parameter cell and reach no instance:
//       static void ClassInfo(FrClassInfo* info);   // message 4: names the base
//       static void ClassStartup();                 // message 5
//       static void ClassShutdown();                // message 6
//
// A message that reaches a bound slot without an instance (a slot not
// attached yet, or already detached, reached by a base call) goes straight
// on to the base procedure.
//
// The instance of a frame destroyed by one of its own handlers is freed by
// message 11 of that destruction, while the handler still runs: after a call
// that may destroy the frame, a handler must not touch its members again
// unless FrIsValid(frame) says the frame lives.
//
// Instances are made with new and freed with delete, which go through
// MemAlloc and MemFree.
#pragma once

#include <concepts>
#include <cstdint>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/Fr.h"

// The virtual operations of a bound class, in slot order; each default does
// nothing. The broadcast messages (54, 55, 57, 58, 60, 61) reach a class only
// when it registered its frame for them (FrRegisterMsg). Arguments whose
// records belong to other modules are passed as the message's word.
class CtlInstanceOps {
public:
    HFrame frame = 0;

    CtlInstanceOps() = default;
    CtlInstanceOps(const CtlInstanceOps&) = delete;
    CtlInstanceOps& operator=(const CtlInstanceOps&) = delete;
    virtual ~CtlInstanceOps() = default;

    virtual void OnStep(uintptr_t) {}                                        // 0: message 54
    virtual void OnTime(uintptr_t) {}                                        // 1: message 55
    virtual void OnDrawElement(const FrElementRecord*) {}                    // 2: message 1
    virtual void OnChar(uintptr_t) {}                                        // 3: message 3
    virtual void OnCloseQuery(uint32_t* /*refuse*/) {}                       // 4: message 7
    virtual void OnBuildContent(uintptr_t) {}                                // 5: message 8
    virtual void OnAttach(const uintptr_t* /*param*/) {}                     // 6: message 9
    virtual void OnReserved7() {}                                            // 7: never called
    virtual void OnDetach() {}                                               // 8: message 11
    virtual void OnEnable(uintptr_t /*enabled*/) {}                          // 9: message 12
    virtual void OnQueryInsets(float* /*insets*/) {}                         // 10: message 13
    virtual void OnReserved11(uint32_t) {}                                   // 11: never called
    virtual void OnReserved12(uint32_t) {}                                   // 12: never called
    virtual void OnKeyDown(uintptr_t) {}                                     // 13: message 24
    virtual void OnKeyMapChanged() {}                                        // 14: message 57
    virtual void OnTextSetChanged(uintptr_t) {}                              // 15: message 58
    virtual void OnMouseDown(uintptr_t) {}                                   // 16: message 28
    virtual void OnMouseOver(uintptr_t /*entered*/) {}                       // 17: message 29
    virtual void OnMouseMove(uintptr_t) {}                                   // 18: message 36
    virtual void OnMouseUp(uintptr_t) {}                                     // 19: message 38
    virtual void OnOsEvent(uintptr_t) {}                                     // 20: message 60
    virtual void OnChildNotify(const FrNotifyRecord*) {}                     // 21: message 40
    virtual void OnOwnNotify(const FrNotifyRecord*, uint32_t* /*handled*/) {}  // 22: message 41
    virtual void OnPlaced(uintptr_t) {}                                      // 23: message 42
    virtual void OnFrameTime(uintptr_t) {}                                   // 24: message 61
    virtual void OnViewport(uintptr_t) {}                                    // 25: message 43
    virtual void OnShow(uintptr_t /*shown*/) {}                              // 26: message 44
    virtual void OnClientSize(uintptr_t) {}                                  // 27: message 45
    virtual void OnMeasure(uintptr_t) {}                                     // 28: message 46
    virtual void OnTextReady(uintptr_t) {}                                   // 29: message 48
    virtual void OnTimer(const FrTimerMsg*) {}                               // 30: message 49
};

// Number of operation slots.
constexpr uint32_t CTL_INSTANCE_SLOTS = 31;

// The operation slot of message id, -1 when the message has none (ids above
// 61, the class messages and the messages without an operation).
int32_t CtlInstanceSlotOf(uint32_t id);
// Calls the operation of the message's slot (if any), then FrCallBaseProc
// with the same record, argument and out; returns the base call's result.
uint32_t CtlInstanceDispatch(CtlInstanceOps* instance, const FrMsgRecord* record, uintptr_t arg, void* out);
// The instance in the record's parameter cell; asserts that the cell exists
// and holds one.
CtlInstanceOps* CtlInstanceGet(const FrMsgRecord* record);
// Destroys and frees the instance in the record's parameter cell, if any,
// and clears the cell.
void CtlInstanceFree(const FrMsgRecord* record);

// For the procedures written by hand (a switch over the messages) rather
// than bound with the forms below; they keep their object in the parameter
// cell as the forms do.
//
// The object in the record's parameter cell: null when the record has no
// cell (a class message) or the cell is empty (not attached yet, or freed).
template <class T>
T* CtlInstanceOf(const FrMsgRecord* record)
{
    return record->param != nullptr ? reinterpret_cast<T*>(*record->param) : nullptr;
}
// Deletes the object in the record's parameter cell, if any, and clears the
// cell (message 11 of a hand-written procedure).
template <class T>
void CtlInstanceDelete(const FrMsgRecord* record)
{
    delete CtlInstanceOf<T>(record);
    if (record->param != nullptr) *record->param = 0;
}
// The answer to the class query (message 4): names the class's base
// procedure; returns the message's result, 0.
inline uint32_t CtlClassInfo(uintptr_t arg, FrProc base)
{
    reinterpret_cast<FrClassInfo*>(arg)->base = base;
    return 0;
}
// The same for a class that builds its base with a creation parameter of
// its own (baseParam: 0 when the class's parameter is not the base's) and
// joins style bits to the frame's style (addStyle, 0 for none).
inline uint32_t CtlClassInfo(uintptr_t arg, FrProc base, uintptr_t baseParam, uint32_t addStyle = 0)
{
    auto* const info = reinterpret_cast<FrClassInfo*>(arg);
    info->base = base;
    info->baseParam = baseParam;
    if (addStyle != 0 && info->style != nullptr) *info->style |= addStyle;
    return 0;
}

namespace ctl_detail {

// Message 9: a new C in the empty cell, given its frame.
template <class C>
CtlInstanceOps* Attach(const FrMsgRecord* record)
{
    ED_ASSERT_MSG(record->param != nullptr, "control instance: no parameter cell");
    ED_ASSERT_MSG(*record->param == 0, "control instance: attached twice");
    CtlInstanceOps* const instance = new C();
    *record->param = reinterpret_cast<uintptr_t>(instance);
    instance->frame = record->frame;
    return instance;
}

// Message 11: the instance to free once its detach handler ran.
CtlInstanceOps* DetachBegin(const FrMsgRecord* record);
// Frees the instance; clears the cell unless the frame died meanwhile (then
// the cell went with the frame's procedure stack).
void DetachEnd(const FrMsgRecord* record, CtlInstanceOps* instance);

// The class messages: C's static hooks, when it defines them.
template <class C>
bool ClassMsg(const FrMsgRecord* record, uintptr_t arg)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        if constexpr (requires(FrClassInfo* info) { C::ClassInfo(info); })
            C::ClassInfo(reinterpret_cast<FrClassInfo*>(arg));
        return true;
    case FR_MSG_CLASS_STARTUP:
        if constexpr (requires { C::ClassStartup(); }) C::ClassStartup();
        return true;
    case FR_MSG_CLASS_SHUTDOWN:
        if constexpr (requires { C::ClassShutdown(); }) C::ClassShutdown();
        return true;
    default:
        return false;
    }
}

// Calls the operation of a slot (CtlInstanceSlotOf) on an instance: through
// the virtual table, or (Direct) on C itself without it.
template <bool Direct, class C>
void Deliver(C* c, int32_t slot, uintptr_t arg, void* out)
{
#define CTL_OP(op, ...)                 \
    do {                                \
        if constexpr (Direct)           \
            c->C::op(__VA_ARGS__);      \
        else                            \
            c->op(__VA_ARGS__);         \
    } while (0)
    switch (slot) {
    case 0: CTL_OP(OnStep, arg); break;
    case 1: CTL_OP(OnTime, arg); break;
    case 2: CTL_OP(OnDrawElement, reinterpret_cast<const FrElementRecord*>(arg)); break;
    case 3: CTL_OP(OnChar, arg); break;
    case 4: CTL_OP(OnCloseQuery, static_cast<uint32_t*>(out)); break;
    case 5: CTL_OP(OnBuildContent, arg); break;
    case 6: CTL_OP(OnAttach, reinterpret_cast<const uintptr_t*>(arg)); break;
    case 8: CTL_OP(OnDetach); break;
    case 9: CTL_OP(OnEnable, arg); break;
    case 10: CTL_OP(OnQueryInsets, static_cast<float*>(out)); break;
    case 13: CTL_OP(OnKeyDown, arg); break;
    case 14: CTL_OP(OnKeyMapChanged); break;
    case 15: CTL_OP(OnTextSetChanged, arg); break;
    case 16: CTL_OP(OnMouseDown, arg); break;
    case 17: CTL_OP(OnMouseOver, arg); break;
    case 18: CTL_OP(OnMouseMove, arg); break;
    case 19: CTL_OP(OnMouseUp, arg); break;
    case 20: CTL_OP(OnOsEvent, arg); break;
    case 21: CTL_OP(OnChildNotify, reinterpret_cast<const FrNotifyRecord*>(arg)); break;
    case 22: CTL_OP(OnOwnNotify, reinterpret_cast<const FrNotifyRecord*>(arg), static_cast<uint32_t*>(out)); break;
    case 23: CTL_OP(OnPlaced, arg); break;
    case 24: CTL_OP(OnFrameTime, arg); break;
    case 25: CTL_OP(OnViewport, arg); break;
    case 26: CTL_OP(OnShow, arg); break;
    case 27: CTL_OP(OnClientSize, arg); break;
    case 28: CTL_OP(OnMeasure, arg); break;
    case 29: CTL_OP(OnTextReady, arg); break;
    case 30: CTL_OP(OnTimer, reinterpret_cast<const FrTimerMsg*>(arg)); break;
    default: break;  // no operation, or a reserved slot (never called)
    }
#undef CTL_OP
}

} // namespace ctl_detail

// The front end's form: virtual operations through CtlInstanceDispatch.
template <class C>
struct UiCtlInstance {
    static uint32_t Proc(const FrMsgRecord* record, uintptr_t arg, void* out)
    {
        if (ctl_detail::ClassMsg<C>(record, arg)) return 0;
        if (record->message == FR_MSG_ATTACH) {
            CtlInstanceOps* const instance = ctl_detail::Attach<C>(record);
            return CtlInstanceDispatch(instance, record, arg, out);
        }
        if (record->message == FR_MSG_DETACH) {
            CtlInstanceOps* const instance = ctl_detail::DetachBegin(record);
            const uint32_t result = CtlInstanceDispatch(instance, record, arg, out);
            ctl_detail::DetachEnd(record, instance);
            return result;
        }
        if (record->param != nullptr && *record->param != 0)
            return CtlInstanceDispatch(reinterpret_cast<CtlInstanceOps*>(*record->param), record, arg, out);
        return FrCallBaseProc(record, arg, out);
    }

    // The instance of the record's slot (it must exist).
    static C* Get(const FrMsgRecord* record) { return static_cast<C*>(CtlInstanceGet(record)); }
};

// The engine's form: the operations (and OnMessage) called directly.
template <class C>
struct CtlInstance {
    static uint32_t Proc(const FrMsgRecord* record, uintptr_t arg, void* out)
    {
        if (ctl_detail::ClassMsg<C>(record, arg)) return 0;
        const uint32_t id = record->message;
        if (id == FR_MSG_ATTACH) {
            C* const instance = static_cast<C*>(ctl_detail::Attach<C>(record));
            instance->C::OnAttach(reinterpret_cast<const uintptr_t*>(arg));
            return FrCallBaseProc(record, arg, out);
        }
        if (id == FR_MSG_DETACH) {
            CtlInstanceOps* const instance = ctl_detail::DetachBegin(record);
            static_cast<C*>(instance)->C::OnDetach();
            ctl_detail::DetachEnd(record, instance);
            return FrCallBaseProc(record, arg, out);
        }
        if (record->param != nullptr && *record->param != 0) {
            C* const instance = static_cast<C*>(reinterpret_cast<CtlInstanceOps*>(*record->param));
            if constexpr (requires(const FrMsgRecord* r, uintptr_t a, void* o, uint32_t* res) {
                              { instance->OnMessage(r, a, o, res) } -> std::same_as<bool>;
                          }) {
                uint32_t result = 0;
                if (instance->OnMessage(record, arg, out, &result)) return result;
                if (FrIsValid(record->frame) == 0) return 0;
            }
            ctl_detail::Deliver<true>(instance, CtlInstanceSlotOf(id), arg, out);
        }
        return FrCallBaseProc(record, arg, out);
    }

    // The instance of the record's slot (it must exist).
    static C* Get(const FrMsgRecord* record) { return static_cast<C*>(CtlInstanceGet(record)); }
};

// For an OnMessage that does its part after the base procedure (the
// children built once the frame is created, a layout once the base placed
// the frame): the base call's answer is the message's, then() runs only if
// the frame outlived that call, and the message ends there (true):
//     case FR_MSG_CREATED: return CtlAfterBase(record, arg, out, result, [this] { Build(); });
template <class Then>
bool CtlAfterBase(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result, Then&& then)
{
    *result = FrCallBaseProc(record, arg, out);
    if (FrIsValid(record->frame) != 0) then();
    return true;
}
