// FrMsg: message procedures, frame messages and broadcasts: procedure
// stacks and the procedure registry (class messages 4, 5, 6), sends, base
// calls, notifications and the broadcast registry.
//
// The procedure registry is a sorted array of every distinct procedure put on
// any frame since the frame count was last 0: a procedure gets message 5 when
// it enters and message 6 when the last frame dies (last in sorted order
// first), once per such period.
//
// A broadcast walks its id's registration list with a marker that it moves
// behind each registration before that frame receives the message, so the
// frames receive it in the order they registered, a registration unlinked
// and freed meanwhile (unregistered, or its frame destroyed) is never
// reached, and the walk goes on wherever the list changed. Registrations are
// stamped with the number of the last broadcast started when they were made;
// a broadcast delivers only to those made before it started, so a frame
// registered during a broadcast waits for the next one, also in nested
// broadcasts of the same id.

#include <cstddef>
#include <cstring>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/FrInt.h"

namespace {

// A frame's registration for one broadcast id: in the id's list and in the
// frame's. A registration without a frame is a broadcast's walk marker.
struct FrBroadcastReg {
    CFrame* frame;
    uint32_t id;
    uint64_t stamp;      // broadcasts started before it was made
    ListNode nodeLink;
    ListNode frameLink;
};

// The registrations of one id; kept for the whole run once made.
struct FrBroadcastNode {
    HashEntry entry;
    uint32_t id;
    List regs;   // FrBroadcastReg (nodeLink)
};

struct FrMsgGlobals {
    TArray<FrProc> registry{64};   // sorted by address
    Hash nodes;                    // id -> FrBroadcastNode
    uint64_t broadcasts = 0;       // broadcasts started

    FrMsgGlobals() { HashInit(&nodes, offsetof(FrBroadcastNode, entry), 16); }
};

FrMsgGlobals& G()
{
    static FrMsgGlobals* globals = new FrMsgGlobals();
    return *globals;
}

uintptr_t ProcKey(FrProc proc) { return reinterpret_cast<uintptr_t>(proc); }

// Adds a procedure to the registry in sorted place; false when it was there.
bool RegistryAdd(FrProc proc)
{
    TArray<FrProc>& registry = G().registry;
    uint32_t low = 0;
    uint32_t high = registry.Count();
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (ProcKey(registry[mid]) < ProcKey(proc))
            low = mid + 1;
        else
            high = mid;
    }
    if (low < registry.Count() && registry[low] == proc) return false;
    registry.Add(proc);
    const uint32_t count = registry.Count();
    if (low + 1 < count) registry.MoveRange(low + 1, low, count - 1 - low);
    registry[low] = proc;
    return true;
}

uint32_t ClassMsg(FrProc proc, uint32_t id, uintptr_t arg, uint32_t style)
{
    const FrMsgRecord record = {0, id, nullptr, style, 0, 0};
    return proc(&record, arg, nullptr);
}

// Class start-up when the procedure is new to the registry.
void ClassStartup(FrProc proc)
{
    if (RegistryAdd(proc)) ClassMsg(proc, FR_MSG_CLASS_STARTUP, 0, 0);
}

FrSlot* NewSlot(FrProc proc, uint32_t flags)
{
    auto* const slot = static_cast<FrSlot*>(MemAlloc(sizeof(FrSlot), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
    slot->proc = proc;
    slot->flags = flags;
    return slot;
}

FrBroadcastNode* FindNode(uint32_t id)
{
    Hash* const nodes = &G().nodes;
    for (auto* node = static_cast<FrBroadcastNode*>(HashFindFirst(nodes, HashKey32(id))); node != nullptr;
         node = static_cast<FrBroadcastNode*>(HashFindNext(nodes, node))) {
        if (node->id == id) return node;
    }
    return nullptr;
}

FrBroadcastReg* FindRegistration(CFrame* frame, uint32_t id)
{
    for (auto* reg = ListHeadT<FrBroadcastReg>(&frame->msg.registrations); reg != nullptr;
         reg = ListNextT(&frame->msg.registrations, reg)) {
        if (reg->id == id) return reg;
    }
    return nullptr;
}

// Unlinks a registration from its id's list and its frame's list, and frees it.
void FreeRegistration(FrBroadcastReg* reg)
{
    ListUnlink(&reg->frame->msg.registrations, reg);
    ListLinkDetach(&reg->nodeLink);
    MemFree(reg);
}

// The next registration after reg in the id's list (markers skipped), null at the end.
FrBroadcastReg* NextRegistration(FrBroadcastNode* node, FrBroadcastReg* reg)
{
    FrBroadcastReg* next = ListNextT(&node->regs, reg);
    while (next != nullptr && next->frame == nullptr) next = ListNextT(&node->regs, next);
    return next;
}

} // namespace

// Internal ------------------------------------------------------------------------------

void FrMsgInit(CFrame* frame)
{
    ListInitAt(&frame->msg.registrations, offsetof(FrBroadcastReg, frameLink));
}

uint32_t FrSendFrameMsg(CFrame* frame, uint32_t id, uintptr_t arg, void* out)
{
    ED_ASSERT_MSG(id != FR_MSG_ATTACH && id != FR_MSG_DETACH, "messages 9 and 11 are not sent");
    TArray<FrSlot*>& slots = frame->msg.slots;
    for (uint32_t i = slots.Count(); i-- > 0;) {
        FrSlot* const slot = slots[i];
        if (slot->proc == nullptr || (slot->flags & FR_SLOT_ATTACHED) == 0) continue;
        const FrMsgRecord record = {frame->msg.handle, id, &slot->param, frame->style, slot->flags, i};
        return slot->proc(&record, arg, out);
    }
    return 0;
}

void FrNotify(CFrame* frame, uint32_t code, uintptr_t arg, uintptr_t data)
{
    if (frame->rel.parent == nullptr) return;
    const HFrame handle = frame->msg.handle;
    FrNotifyRecord record = {handle, frame->rel.childId, code, arg, data, 0};
    FrSendFrameMsg(frame, FR_MSG_OWN_NOTIFY, reinterpret_cast<uintptr_t>(&record), &record.handled);
    if (FrIsValid(handle) == 0 || record.handled != 0) return;
    FrSendFrameMsg(FrParentOf(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<uintptr_t>(&record), nullptr);
}

void FrBroadcast(uint32_t id, uintptr_t arg, void* out)
{
    FrBroadcastNode* const node = FindNode(id);
    if (node == nullptr) return;
    const uint64_t started = ++G().broadcasts;
    FrBroadcastReg marker = {};
    ListLinkInitAt(&marker, offsetof(FrBroadcastReg, nodeLink));
    ListLink(&node->regs, &marker, LIST_LINK_AFTER, nullptr);
    while (FrBroadcastReg* reg = NextRegistration(node, &marker)) {
        ListLink(&node->regs, &marker, LIST_LINK_AFTER, reg);
        ED_ASSERT_MSG(reg->id == node->id, "broadcast registration of another id");
        if (reg->stamp >= started) continue;
        FrSendFrameMsg(reg->frame, id, arg, out);
    }
    ListUnlink(&node->regs, &marker);
}

void FrMsgBuildStack(CFrame* frame, FrProc proc, uintptr_t param)
{
    const HFrame handle = frame->msg.handle;
    const CFrame* const parent = FrParentOf(frame);
    uint32_t pending = 0;
    while (proc != nullptr) {
        ClassStartup(proc);
        if (FrIsValid(handle) == 0) return;
        FrSlot* const slot = NewSlot(proc, pending);
        slot->attachParam = param;
        frame->msg.slots.Add(slot);
        FrClassInfo info = {parent != nullptr ? FrHandleOf(parent) : 0, &frame->style, param, nullptr, 0, param};
        ClassMsg(proc, FR_MSG_CLASS_INFO, reinterpret_cast<uintptr_t>(&info), frame->style);
        if (FrIsValid(handle) == 0) return;
        ED_ASSERT_MSG((info.flags & FR_SLOT_ATTACHED) == 0, "class flags with bit 31 set");
        ED_ASSERT_MSG(info.base != proc, "class names itself as its base");
        pending = info.flags;
        param = info.baseParam;
        proc = info.base;
    }
    // Built top first: reverse, so that slot 0 holds the bottom procedure.
    TArray<FrSlot*>& slots = frame->msg.slots;
    for (uint32_t i = 0, j = slots.Count(); i + 1 < j; ++i, --j) {
        FrSlot* const t = slots[i];
        slots[i] = slots[j - 1];
        slots[j - 1] = t;
    }
}

bool FrMsgAttach(CFrame* frame)
{
    const HFrame handle = frame->msg.handle;
    const uint32_t built = frame->msg.slots.Count();
    for (uint32_t i = 0; i < built; ++i) {
        if (FrIsValid(handle) == 0) return false;
        if (i >= frame->msg.slots.Count()) break;
        FrSlot* const slot = frame->msg.slots[i];
        // A slot already attached by FrSetProc from an earlier message 9 is not attached twice.
        if (slot->proc == nullptr || (slot->flags & FR_SLOT_ATTACHED) != 0) continue;
        slot->flags |= FR_SLOT_ATTACHED;
        const FrMsgRecord record = {handle, FR_MSG_ATTACH, &slot->param, frame->style, slot->flags, 0};
        slot->proc(&record, reinterpret_cast<uintptr_t>(&slot->attachParam), nullptr);
    }
    return FrIsValid(handle) != 0;
}

bool FrMsgDetach(CFrame* frame)
{
    const HFrame handle = frame->msg.handle;
    for (uint32_t i = frame->msg.slots.Count(); i-- > 0;) {
        if (i >= frame->msg.slots.Count()) continue;
        FrSlot* const slot = frame->msg.slots[i];
        // Only attached procedures are detached (a frame destroyed while its
        // stack was being attached has slots that never got message 9), and
        // a slot whose message 11 runs further up the stack is not detached
        // again by a nested destruction.
        if (slot->proc == nullptr || (slot->flags & FR_SLOT_ATTACHED) == 0 || slot->detaching != 0) continue;
        slot->detaching = 1;
        const FrMsgRecord record = {handle, FR_MSG_DETACH, &slot->param, frame->style, slot->flags, 0};
        slot->proc(&record, 0, nullptr);
        if (FrIsValid(handle) == 0) return false;
        slot->flags &= ~FR_SLOT_ATTACHED;
    }
    for (FrSlot* slot : frame->msg.slots) MemFree(slot);
    frame->msg.slots.Free();
    return true;
}

void FrMsgUnregisterAll(CFrame* frame)
{
    while (auto* reg = ListHeadT<FrBroadcastReg>(&frame->msg.registrations)) FreeRegistration(reg);
}

TArray<uint32_t> FrMsgRegisteredIds(const CFrame* frame)
{
    TArray<uint32_t> ids;
    for (auto* reg = ListHeadT<FrBroadcastReg>(&frame->msg.registrations); reg != nullptr;
         reg = ListNextT(&frame->msg.registrations, reg))
        ids.Add(reg->id);
    return ids;
}

void FrMsgShutdownClasses()
{
    // A procedure used again from its message 6 starts a new registration period.
    TArray<FrProc> ended = G().registry;
    G().registry.Shrink(0);
    for (uint32_t i = ended.Count(); i-- > 0;) ClassMsg(ended[i], FR_MSG_CLASS_SHUTDOWN, 0, 0);
}

// Public operations ---------------------------------------------------------------------

uint32_t FrAddProc(HFrame frame, FrProc proc, uint32_t flags)
{
    CFrame* const record = FrResolve(frame);
    const uint32_t slot = record->msg.slots.Add(NewSlot(nullptr, 0)) - 1;
    FrSetProc(frame, slot, proc, flags);
    return slot;
}

void FrSetProc(HFrame frame, uint32_t index, FrProc proc, uint32_t flags)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(index < record->msg.slots.Count(), "FrSetProc: slot out of range");
    FrSlot* const slot = record->msg.slots[index];
    ED_ASSERT_MSG(slot->param == 0, "FrSetProc: slot holds a parameter");
    if (slot->proc != nullptr) {
        const FrMsgRecord record11 = {frame, FR_MSG_DETACH, &slot->param, record->style, slot->flags, index};
        slot->proc(&record11, 0, nullptr);
        if (FrIsValid(frame) == 0) return;
        ED_ASSERT_MSG(index < record->msg.slots.Count() && record->msg.slots[index] == slot,
                      "FrSetProc: slot removed by its old procedure");
    }
    slot->proc = proc;
    slot->flags = flags | FR_SLOT_ATTACHED;
    if (proc == nullptr) return;
    ClassStartup(proc);
    if (FrIsValid(frame) == 0) return;
    slot->attachParam = 0;
    const FrMsgRecord record9 = {frame, FR_MSG_ATTACH, &slot->param, record->style, slot->flags, index};
    proc(&record9, reinterpret_cast<uintptr_t>(&slot->attachParam), nullptr);
    if (FrIsValid(frame) == 0) return;
    slot->flags |= FR_SLOT_ATTACHED;
}

void FrRemoveProc(HFrame frame, uint32_t index)
{
    CFrame* const record = FrResolve(frame);
    TArray<FrSlot*>& slots = record->msg.slots;
    ED_ASSERT_MSG(slots.Count() > 0 && index == slots.Count() - 1, "FrRemoveProc: not the top slot");
    MemFree(slots.PopBack());
}

uint32_t FrHasProc(HFrame frame, FrProc proc)
{
    for (const FrSlot* slot : FrResolve(frame)->msg.slots) {
        if (slot->proc == proc) return 1;
    }
    return 0;
}

void FrSetProcFlags(HFrame frame, FrProc proc, int32_t set, int32_t clear)
{
    ED_ASSERT_MSG(set >= 0 && clear >= 0, "FrSetProcFlags: negative mask");
    for (FrSlot* slot : FrResolve(frame)->msg.slots) {
        if (slot->proc == proc)
            slot->flags = static_cast<uint32_t>(set) | (slot->flags & ~static_cast<uint32_t>(clear));
    }
}

uint32_t FrSendMsg(HFrame frame, uint32_t id, uintptr_t arg, void* out)
{
    ED_ASSERT_MSG(id >= FR_MSG_CONTROL, "FrSendMsg: frame messages are the framework's");
    return FrSendFrameMsg(FrResolve(frame), id, arg, out);
}

uint32_t FrCallBaseProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    ED_ASSERT(record != nullptr);
    if (record->message == FR_MSG_ATTACH || record->message == FR_MSG_DETACH) return 0;
    CFrame* const frame = FrLookup(record->frame);
    if (frame == nullptr) return 0;
    TArray<FrSlot*>& slots = frame->msg.slots;
    uint32_t i = record->slot < slots.Count() ? record->slot : slots.Count();
    while (i-- > 0) {
        FrSlot* const slot = slots[i];
        if (slot->proc == nullptr) continue;
        FrMsgRecord base = *record;
        base.param = &slot->param;
        base.flags = slot->flags;
        base.slot = i;
        return slot->proc(&base, arg, out);
    }
    return 0;
}

void FrNotifyParent(HFrame frame, uint32_t code, uintptr_t arg, uintptr_t data)
{
    ED_ASSERT_MSG(code >= FR_NOTIFY_CONTROL, "FrNotifyParent: codes 1-5 are the framework's");
    FrNotify(FrResolve(frame), code, arg, data);
}

void FrRegisterMsg(HFrame frame, uint32_t id)
{
    CFrame* const record = FrResolve(frame);
    if (FindRegistration(record, id) != nullptr) return;
    FrBroadcastNode* node = FindNode(id);
    if (node == nullptr) {
        node = static_cast<FrBroadcastNode*>(MemAlloc(sizeof(FrBroadcastNode), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
        new (&node->regs) List();
        ListInitAt(&node->regs, offsetof(FrBroadcastReg, nodeLink));
        node->id = id;
        HashEntryInit(&G().nodes, node);
        HashAdd(&G().nodes, node, HashKey32(id));
    }
    auto* const reg = static_cast<FrBroadcastReg*>(MemAlloc(sizeof(FrBroadcastReg), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
    reg->frame = record;
    reg->id = id;
    reg->stamp = G().broadcasts;
    ListLinkInitAt(reg, offsetof(FrBroadcastReg, nodeLink));
    ListLinkInitAt(reg, offsetof(FrBroadcastReg, frameLink));
    ListLink(&node->regs, reg, LIST_LINK_BEFORE, nullptr);
    ListLink(&record->msg.registrations, reg, LIST_LINK_BEFORE, nullptr);
}

void FrUnregisterMsg(HFrame frame, uint32_t id)
{
    FrBroadcastReg* const reg = FindRegistration(FrResolve(frame), id);
    if (reg != nullptr) FreeRegistration(reg);
}

void FrBroadcastMsg(uint32_t id, const void* arg, void* out)
{
    ED_ASSERT_MSG(id >= FR_MSG_CONTROL, "FrBroadcastMsg: frame messages are the framework's");
    FrBroadcast(id, reinterpret_cast<uintptr_t>(arg), out);
}

uint32_t FrDrawElement(HFrame frame, uint32_t kind, uint32_t state, const float* rect, uint32_t layer,
                       HGrModel* model)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT(rect != nullptr);
    FrElementRecord element = {kind, state, {rect[0], rect[1], rect[2], rect[3]}, layer, model};
    return FrSendFrameMsg(record, FR_MSG_ELEMENT, reinterpret_cast<uintptr_t>(&element), nullptr);
}

uint32_t FrSendTextMsg(HFrame frame, uint32_t id, const char16_t* text, int32_t count, const float* rect,
                       uint32_t layoutFlags, uint32_t effectFlags, uint32_t value, FrTextInfo* info,
                       Array* models)
{
    ED_ASSERT_MSG(id >= FR_MSG_CONTROL, "FrSendTextMsg: frame messages are the framework's");
    CFrame* const record = FrResolve(frame);
    ED_ASSERT(text != nullptr);
    FrTextRecord message = {text, count, {0, 0, 0, 0}, layoutFlags, effectFlags, value, info, models};
    if (rect != nullptr) std::memcpy(message.rect, rect, sizeof(message.rect));
    return FrSendFrameMsg(record, id, reinterpret_cast<uintptr_t>(&message), nullptr);
}
