// FrFrame: the frame object, the handle table and the frame tree: creation,
// closing and destruction, the two child orders with their walk markers, the
// child-id and name indexes, the active list of top-level frames, the style
// and state words.
//
// Handles live in an IdMgr whose entry 0 stays empty. A destroyed frame's
// entry becomes IDMGR_RELEASING at once and its handle waits in g.waiting
// until FrReleaseHandles (the start of the next UI step) frees the waiting
// handles in the order they died; the id table then hands out the last one
// freed first.
//
// Destruction may be re-entered: a procedure may destroy its frame, its
// parent or any ancestor from any message of a creation or destruction. The
// innermost destruction always finishes the frame (slots whose message 11 is
// already running are skipped, children whose own destruction is running
// higher up the stack are finished here), and every outer step that follows
// a message tests the handle and stops when it died. No step keeps a pointer
// into a record across a message without testing the handle first.

#include <cstddef>
#include <initializer_list>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/IdMgr.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/FrInt.h"

namespace {

struct FrFrameGlobals {
    IdMgr handles;                  // handle -> CFrame (entry 0 reserved, empty)
    TArray<uint32_t> waiting{64};   // handles of dead frames awaiting release
    Hash byId;                      // (parent, child id) -> FrRelation, every frame but the root
    Hash byName;                    // (parent, name hash) -> FrRelation, first of each name
    List active;                    // top-level frames, back first (activeLink)
    CFrame* root = nullptr;
    uint32_t frameCount = 0;

    FrFrameGlobals()
    {
        HashInit(&byId, offsetof(FrRelation, idEntry), 64);
        HashInit(&byName, offsetof(FrRelation, nameEntry), 64);
        ListInitAt(&active, offsetof(FrRelation, activeLink));
    }
};

// Made on first use and never destroyed: frames may outlive static
// destruction order, and everything stays reachable for the leak checker.
FrFrameGlobals& G()
{
    static FrFrameGlobals* globals = new FrFrameGlobals();
    return *globals;
}

uint32_t IdKey(const FrRelation* parent, int32_t childId)
{
    return HashKey64((static_cast<uint64_t>(static_cast<uint32_t>(childId)) << 32) ^
                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent)));
}

uint32_t NameKey(const FrRelation* parent, uint32_t nameHash)
{
    return HashKey64((static_cast<uint64_t>(nameHash) << 32) ^
                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent)));
}

constexpr int32_t LinkOffset(FrChildOrder order)
{
    return order == FR_ORDER_CREATED ? static_cast<int32_t>(offsetof(FrRelation, createdLink))
                                     : static_cast<int32_t>(offsetof(FrRelation, siblingLink));
}

List* ChildList(FrRelation* parent, FrChildOrder order)
{
    return order == FR_ORDER_CREATED ? &parent->created : &parent->siblings;
}

const List* ChildList(const FrRelation* parent, FrChildOrder order)
{
    return order == FR_ORDER_CREATED ? &parent->created : &parent->siblings;
}

// The element after r in the order's list (markers included), null at the
// end or when r is in no list.
FrRelation* RawNext(const FrRelation* r, FrChildOrder order)
{
    const ListNode* link = order == FR_ORDER_CREATED ? &r->createdLink : &r->siblingLink;
    const uintptr_t next = link->next;
    return (next & 1) != 0 ? nullptr : reinterpret_cast<FrRelation*>(next);
}

CFrame* ForwardSkippingMarkers(FrRelation* r, FrChildOrder order)
{
    while (r != nullptr && r->owner == nullptr) r = RawNext(r, order);
    return r != nullptr ? r->owner : nullptr;
}

CFrame* BackwardSkippingMarkers(const List* list, FrRelation* r)
{
    while (r != nullptr && r->owner == nullptr) r = static_cast<FrRelation*>(ListPrev(list, r));
    return r != nullptr ? r->owner : nullptr;
}

// Links the frame into its parent's sibling order before the first sibling
// of a greater ordering value (so behind every sibling of an equal one).
void SiblingInsert(CFrame* frame)
{
    FrRelation* const rel = &frame->rel;
    List* const list = &rel->parent->siblings;
    FrRelation* before = nullptr;
    for (auto* r = static_cast<FrRelation*>(ListHead(list)); r != nullptr; r = RawNext(r, FR_ORDER_SIBLING)) {
        if (r->owner != nullptr && r != rel && r->order > rel->order) {
            before = r;
            break;
        }
    }
    ListLink(list, rel, LIST_LINK_BEFORE, before);
}

// Relation record: construction links the frame at the end of the parent's
// creation order, into the sibling order and the indexes.
void RelationInit(CFrame* frame, CFrame* parent, int32_t childId, const char16_t* name)
{
    FrFrameGlobals& g = G();
    FrRelation* const rel = &frame->rel;
    rel->owner = frame;
    rel->parent = parent != nullptr ? &parent->rel : nullptr;
    rel->childId = childId;
    rel->nameHash = name != nullptr ? StrHashIW(name) : 0;
    rel->order = 0;
    ListInitAt(&rel->created, LinkOffset(FR_ORDER_CREATED));
    ListInitAt(&rel->siblings, LinkOffset(FR_ORDER_SIBLING));
    ListLinkInitAt(rel, LinkOffset(FR_ORDER_CREATED));
    ListLinkInitAt(rel, LinkOffset(FR_ORDER_SIBLING));
    ListLinkInitAt(rel, offsetof(FrRelation, activeLink));
    HashEntryInit(&g.byId, rel);
    HashEntryInit(&g.byName, rel);
    rel->named = 0;
    rel->topLevel = 0;
    if (parent == nullptr) return;
    ListLink(&parent->rel.created, rel, LIST_LINK_BEFORE, nullptr);
    SiblingInsert(frame);
    HashAdd(&g.byId, rel, IdKey(rel->parent, childId));
    if (rel->nameHash != 0 && FrFindChildByName(parent, rel->nameHash) == nullptr) {
        HashAdd(&g.byName, rel, NameKey(rel->parent, rel->nameHash));
        rel->named = 1;
    }
}

// Relation teardown: the frame leaves its parent's lists and the indexes.
// Walk markers still in its own child lists are unlinked (their walks end).
void RelationUnlink(CFrame* frame)
{
    FrFrameGlobals& g = G();
    FrRelation* const rel = &frame->rel;
    for (FrChildOrder order : {FR_ORDER_CREATED, FR_ORDER_SIBLING}) {
        List* const list = ChildList(rel, order);
        FrRelation* r = static_cast<FrRelation*>(ListHead(list));
        while (r != nullptr) {
            FrRelation* const next = RawNext(r, order);
            ED_ASSERT_MSG(r->owner == nullptr, "frame destroyed with children left");
            ListUnlink(list, r);
            r = next;
        }
    }
    if (rel->parent != nullptr) {
        ListUnlink(&rel->parent->created, rel);
        ListUnlink(&rel->parent->siblings, rel);
    }
    HashRemove(&g.byId, rel);
    if (rel->named != 0) HashRemove(&g.byName, rel);
    rel->named = 0;
}

void TopLevelAdd(CFrame* frame)
{
    ListLink(&G().active, &frame->rel, LIST_LINK_BEFORE, nullptr);
    frame->rel.topLevel = 1;
}

void TopLevelRemove(CFrame* frame)
{
    ListUnlink(&G().active, &frame->rel);
    frame->rel.topLevel = 0;
}

// FrCreate step 2: the record and its members, in member order.
CFrame* Construct(CFrame* parent, uint32_t style, int32_t childId, const char16_t* name)
{
    FrFrameGlobals& g = G();
    void* const memory = MemAlloc(sizeof(CFrame), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__);
    CFrame* const frame = new (memory) CFrame();
    FrCacheInit(frame);
    FrContentInit(frame);
    FrCursorInit(frame);
    FrFormInit(frame);
    FrKeyInit(frame);
    FrLayoutInit(frame);
    FrMouseInit(frame);
    frame->msg.childId = childId;
    frame->msg.handle = IdMgrAlloc(&g.handles, frame);
    ++g.frameCount;
    FrMsgInit(frame);
    FrNonClientInit(frame);
    FrRectInit(frame);
    RelationInit(frame, parent, childId, name);
    frame->state = FR_STATE_INITIAL;
    frame->style = style;
    FrTextInit(frame, parent);
    FrTimersInit(frame);
    frame->tip = nullptr;
    frame->user = 0;
    return frame;
}

// FrCreate, also for the root (no parent).
HFrame CreateFrame(CFrame* parent, uint32_t style, int32_t childId, FrProc proc, uintptr_t param,
                   const char16_t* name)
{
    CFrame* const frame = Construct(parent, style, childId, name);
    const HFrame handle = frame->msg.handle;
    FrMsgBuildStack(frame, proc, param);
    if (FrIsValid(handle) == 0) return handle;
    // Creation hooks of the records, before the procedures are attached.
    FrContentOnCreate(frame);
    FrKeyOnCreate(frame);
    FrMouseOnCreate(frame);
    FrRectOnCreate(frame);
    if (FrIsValid(handle) == 0) return handle;
    if ((frame->style & FR_STYLE_TOP_LEVEL) != 0 && parent != nullptr) {
        TopLevelAdd(frame);
        FrActivate(handle);
        if (FrIsValid(handle) == 0) return handle;
    }
    uint32_t initial = 0;
    if ((frame->style & FR_STYLE_HIDDEN) != 0) initial |= FR_STATE_HIDDEN;
    if ((frame->style & FR_STYLE_DISABLED) != 0) initial |= FR_STATE_DISABLED;
    FrSetState(frame, initial, 0, 0);
    if (!FrMsgAttach(frame)) return handle;
    FrSetState(frame, FR_STATE_ALIVE, 0, 0);
    FrNotify(frame, FR_NOTIFY_CREATED, 0, 0);
    if (FrIsValid(handle) == 0) return handle;
    FrSendFrameMsg(frame, FR_MSG_CREATED, 0, nullptr);
    return handle;
}

void Destroy(CFrame* frame);

// Destroys the last child in creation order until none is left; false when
// the frame died meanwhile.
bool DestroyChildren(CFrame* frame)
{
    const HFrame handle = frame->msg.handle;
    for (;;) {
        CFrame* const child = FrLastChild(frame, FR_ORDER_CREATED);
        if (child == nullptr) return true;
        Destroy(child);
        if (FrIsValid(handle) == 0) return false;
    }
}

void ReleaseHandle(HFrame handle)
{
    FrFrameGlobals& g = G();
    IdMgrSetSlot(&g.handles, handle, IDMGR_RELEASING);
    g.waiting.Add(handle);
}

void Destroy(CFrame* frame)
{
    FrFrameGlobals& g = G();
    const HFrame handle = frame->msg.handle;
    // 1-3: mark it and tell the parent (once).
    if ((frame->state & FR_STATE_DESTROYING) == 0) {
        FrSetState(frame, FR_STATE_DESTROYING, 0, 0);
        FrNotify(frame, FR_NOTIFY_DESTROYED, 0, 0);
        if (FrIsValid(handle) == 0) return;
    }
    // 4: children, last created first.
    if (!DestroyChildren(frame)) return;
    // 5: a top-level frame leaves the active list; the one behind the front is activated first.
    if (frame->rel.topLevel != 0) {
        if (FrActiveFront() == frame) {
            CFrame* const behind = FrActiveBehind(frame);
            if (behind != nullptr) {
                FrActivate(FrHandleOf(behind));
                if (FrIsValid(handle) == 0) return;
            }
        }
        if (frame->rel.topLevel != 0) TopLevelRemove(frame);
    }
    // 6: message 11 to the procedures, top first; the stack is freed.
    if (!FrMsgDetach(frame)) return;
    // 7: teardown of the records.
    FrKeyTeardown(frame);
    FrMouseTeardown(frame);
    FrTextTeardown(frame);
    if (frame->tip != nullptr) FrTipFree(frame);
    FrTimersTeardown(frame);
    RelationUnlink(frame);
    FrRectTeardown(frame);
    FrNonClientTeardown(frame);
    // 8: the handle, the broadcast registrations and the frame count.
    const CFrame* const parent = FrParentOf(frame);
    const HFrame parentHandle = parent != nullptr ? FrHandleOf(parent) : 0;
    const uint32_t style = frame->style;
    ReleaseHandle(handle);
    FrMsgUnregisterAll(frame);
    if (g.root == frame) g.root = nullptr;
    ED_ASSERT(g.frameCount > 0);
    if (--g.frameCount == 0) FrMsgShutdownClasses();
    // 9: the remaining records, then the frame record.
    FrMouseFree(frame);
    FrLayoutFree(frame);
    FrKeyFree(frame);
    FrCursorFree(frame);
    FrContentFree(frame);
    FrCacheFree(frame);
    frame->~CFrame();
    MemFree(frame);
    // Style bits 0x200 and 0x100 reach the parent once the frame is gone:
    // the parent's procedures see the notification with nothing of the
    // frame left to touch.
    FrRectAfterDestroy(parentHandle, style);
}

} // namespace

// Handles and the root --------------------------------------------------------------

CFrame* FrResolve(HFrame frame)
{
    ED_ASSERT_MSG(frame != 0, "null frame");
    CFrame* const record = FrLookup(frame);
    ED_ASSERT_MSG(record != nullptr, "invalid frame handle");
    return record;
}

CFrame* FrResolveOrRoot(HFrame frame)
{
    if (frame != 0) return FrResolve(frame);
    ED_ASSERT_MSG(G().root != nullptr, "no root frame");
    return G().root;
}

CFrame* FrLookup(HFrame frame)
{
    FrFrameGlobals& g = G();
    if (IdMgrIsValid(&g.handles, frame) == 0) return nullptr;
    return static_cast<CFrame*>(IdMgrGet(&g.handles, frame));
}

CFrame* FrParentOf(const CFrame* frame)
{
    return frame->rel.parent != nullptr ? frame->rel.parent->owner : nullptr;
}

CFrame* FrGetRoot() { return G().root; }

HFrame FrCreateRoot()
{
    FrFrameGlobals& g = G();
    ED_ASSERT_MSG(g.root == nullptr, "root frame exists");
    const HFrame handle = CreateFrame(nullptr, 0, 0, nullptr, 0, nullptr);
    g.root = FrResolve(handle);
    return handle;
}

void FrDestroyRoot()
{
    FrFrameGlobals& g = G();
    if (g.root != nullptr) Destroy(g.root);
}

void FrReleaseHandles()
{
    FrFrameGlobals& g = G();
    for (uint32_t i = 0; i < g.waiting.Count(); ++i) {
        const uint32_t handle = g.waiting[i];
        ED_ASSERT(handle < IdMgrSlotCount(&g.handles));
        ED_ASSERT(IdMgrGet(&g.handles, handle) != nullptr);
        IdMgrFree(&g.handles, handle);
    }
    g.waiting.Shrink(0);
}

uint32_t FrGetFrameCount() { return G().frameCount; }

// State --------------------------------------------------------------------------------

void FrSetState(CFrame* frame, uint32_t set, uint32_t clear, uint32_t toggle)
{
    const uint32_t old = frame->state;
    const uint32_t now = (set | (old & ~clear)) ^ toggle;
    frame->state = now;
    const uint32_t changed = old ^ now;
    if (changed == 0) return;
    FrCacheOnState(frame, now, changed);
    FrContentOnState(frame, now, changed);
    FrKeyOnState(frame, now, changed);
    FrMouseOnState(frame, now, changed);
    FrTextOnState(frame, now, changed);
}

// Relations ------------------------------------------------------------------------------

CFrame* FrFirstChild(const CFrame* parent, FrChildOrder order)
{
    return ForwardSkippingMarkers(static_cast<FrRelation*>(ListHead(ChildList(&parent->rel, order))), order);
}

CFrame* FrLastChild(const CFrame* parent, FrChildOrder order)
{
    const List* const list = ChildList(&parent->rel, order);
    return BackwardSkippingMarkers(list, static_cast<FrRelation*>(ListTail(list)));
}

CFrame* FrNextSibling(const CFrame* frame, FrChildOrder order)
{
    return ForwardSkippingMarkers(RawNext(&frame->rel, order), order);
}

CFrame* FrPrevSibling(const CFrame* frame, FrChildOrder order)
{
    const FrRelation* const parent = frame->rel.parent;
    if (parent == nullptr) return nullptr;
    const List* const list = ChildList(parent, order);
    return BackwardSkippingMarkers(list, static_cast<FrRelation*>(ListPrev(list, &frame->rel)));
}

CFrame* FrNextSiblingLevel(const CFrame* frame, bool* levelChanged)
{
    CFrame* const next = FrNextSibling(frame, FR_ORDER_SIBLING);
    *levelChanged = next != nullptr && next->rel.order != frame->rel.order;
    return next;
}

CFrame* FrFindChildByName(const CFrame* parent, uint32_t nameHash)
{
    FrFrameGlobals& g = G();
    const uint32_t key = NameKey(&parent->rel, nameHash);
    for (auto* r = static_cast<FrRelation*>(HashFindFirst(&g.byName, key)); r != nullptr;
         r = static_cast<FrRelation*>(HashFindNext(&g.byName, r))) {
        if (r->parent == &parent->rel && r->nameHash == nameHash) return r->owner;
    }
    return nullptr;
}

void FrChildWalkBegin(FrChildWalk* walk, CFrame* parent, FrChildOrder order)
{
    walk->order = order;
    walk->marker.owner = nullptr;
    walk->marker.parent = nullptr;
    ListLinkInitAt(&walk->marker, LinkOffset(order));
    ListLink(ChildList(&parent->rel, order), &walk->marker, LIST_LINK_AFTER, nullptr);
}

CFrame* FrChildWalkNext(FrChildWalk* walk)
{
    FrRelation* r = RawNext(&walk->marker, walk->order);
    while (r != nullptr && r->owner == nullptr) r = RawNext(r, walk->order);
    if (r == nullptr) return nullptr;
    ListLink(ChildList(r->parent, walk->order), &walk->marker, LIST_LINK_AFTER, r);
    return r->owner;
}

void FrChildWalkEnd(FrChildWalk* walk)
{
    ListNode* const link = walk->order == FR_ORDER_CREATED ? &walk->marker.createdLink : &walk->marker.siblingLink;
    if (link->prev == link) return;
    ListLinkDetach(link);
    ListLinkInitAt(&walk->marker, LinkOffset(walk->order));
}

// The active list ----------------------------------------------------------------------------

CFrame* FrActiveBack()
{
    auto* const r = static_cast<FrRelation*>(ListHead(&G().active));
    return r != nullptr ? r->owner : nullptr;
}

CFrame* FrActiveFront()
{
    auto* const r = static_cast<FrRelation*>(ListTail(&G().active));
    return r != nullptr ? r->owner : nullptr;
}

CFrame* FrActiveInFront(const CFrame* frame)
{
    ED_ASSERT(frame->rel.topLevel != 0);
    auto* const r = static_cast<FrRelation*>(ListNext(&G().active, &frame->rel));
    return r != nullptr ? r->owner : nullptr;
}

CFrame* FrActiveBehind(const CFrame* frame)
{
    ED_ASSERT(frame->rel.topLevel != 0);
    auto* const r = static_cast<FrRelation*>(ListPrev(&G().active, &frame->rel));
    return r != nullptr ? r->owner : nullptr;
}

void FrActiveMoveInFrontOf(CFrame* frame, CFrame* reference)
{
    ED_ASSERT(frame->rel.topLevel != 0);
    if (reference == frame) return;
    ED_ASSERT(reference == nullptr || reference->rel.topLevel != 0);
    ListLink(&G().active, &frame->rel, LIST_LINK_AFTER, reference != nullptr ? &reference->rel : nullptr);
}

// Public operations ----------------------------------------------------------------------------

HFrame FrCreate(HFrame parent, uint32_t style, int32_t childId, FrProc proc, uintptr_t param, const char16_t* name)
{
    return CreateFrame(FrResolveOrRoot(parent), style, childId, proc, param, name);
}

uint32_t FrClose(HFrame frame)
{
    CFrame* const record = FrResolve(frame);
    uint32_t refuse = 0;
    FrSendFrameMsg(record, FR_MSG_CLOSE_QUERY, 0, &refuse);
    if (FrIsValid(frame) == 0) return 1;
    if (refuse != 0) return 0;
    FrNotify(record, FR_NOTIFY_CLOSE, 0, reinterpret_cast<uintptr_t>(&refuse));
    if (FrIsValid(frame) == 0) return 1;
    if (refuse != 0) return 0;
    Destroy(record);
    return 1;
}

void FrDestroy(HFrame frame)
{
    CFrame* const record = FrLookup(frame);
    if (record != nullptr) Destroy(record);
}

void FrDestroyChildren(HFrame frame)
{
    DestroyChildren(FrResolve(frame));
}

uint32_t FrIsDestroying(HFrame frame)
{
    return FrResolve(frame)->state & FR_STATE_DESTROYING;
}

uint32_t FrIsValid(HFrame frame)
{
    return IdMgrIsValid(&G().handles, frame);
}

HFrame FrGetParent(HFrame frame)
{
    const CFrame* const parent = FrParentOf(FrResolve(frame));
    return parent != nullptr ? FrHandleOf(parent) : 0;
}

int32_t FrGetChildId(HFrame frame)
{
    return FrResolve(frame)->rel.childId;
}

HFrame FrGetChildById(HFrame parent, int32_t childId)
{
    FrFrameGlobals& g = G();
    const CFrame* const record = FrResolveOrRoot(parent);
    const uint32_t key = IdKey(&record->rel, childId);
    for (auto* r = static_cast<FrRelation*>(HashFindFirst(&g.byId, key)); r != nullptr;
         r = static_cast<FrRelation*>(HashFindNext(&g.byId, r))) {
        if (r->parent == &record->rel && r->childId == childId) return FrHandleOf(r->owner);
    }
    return 0;
}

HFrame FrGetRelated(HFrame frame, uint32_t kind, HFrame reference)
{
    const CFrame* const record = FrResolveOrRoot(frame);
    const CFrame* result = nullptr;
    switch (kind) {
    case FR_REL_FIRST_SIBLING_ORDER: result = FrFirstChild(record, FR_ORDER_SIBLING); break;
    case FR_REL_FIRST_CREATED: result = FrFirstChild(record, FR_ORDER_CREATED); break;
    case FR_REL_NEXT_SIBLING_ORDER: result = FrNextSibling(FrResolve(reference), FR_ORDER_SIBLING); break;
    case FR_REL_LAST_CREATED: result = FrLastChild(record, FR_ORDER_CREATED); break;
    case FR_REL_PREV_SIBLING_ORDER: result = FrPrevSibling(FrResolve(reference), FR_ORDER_SIBLING); break;
    case FR_REL_NEXT_CREATED: result = FrNextSibling(FrResolve(reference), FR_ORDER_CREATED); break;
    case FR_REL_PREV_CREATED: result = FrPrevSibling(FrResolve(reference), FR_ORDER_CREATED); break;
    case FR_REL_LAST_SIBLING_ORDER: result = FrLastChild(record, FR_ORDER_SIBLING); break;
    default: ED_FAIL("FrGetRelated: unknown kind");
    }
    return result != nullptr ? FrHandleOf(result) : 0;
}

uint32_t FrIsDescendant(HFrame ancestor, HFrame frame)
{
    if (ancestor == 0 || frame == 0) return 0;
    const CFrame* const top = FrResolve(ancestor);
    for (const CFrame* f = FrResolve(frame); f != nullptr; f = FrParentOf(f)) {
        if (f == top) return 1;
    }
    return 0;
}

void FrReorderChild(HFrame frame, uint32_t mode, HFrame reference)
{
    CFrame* const record = FrResolve(frame);
    FrRelation* const parent = record->rel.parent;
    ED_ASSERT_MSG(parent != nullptr, "FrReorderChild: frame without a parent");
    FrRelation* ref = nullptr;
    if (reference != 0) {
        ref = &FrResolve(reference)->rel;
        ED_ASSERT_MSG(ref->parent == parent, "FrReorderChild: reference of another parent");
    }
    if (ref == &record->rel) return;
    if (mode == FR_REORDER_AFTER)
        ListLink(&parent->created, &record->rel, LIST_LINK_AFTER, ref);
    else if (mode == FR_REORDER_BEFORE)
        ListLink(&parent->created, &record->rel, LIST_LINK_BEFORE, ref);
}

void FrSetOrder(HFrame frame, int32_t order)
{
    CFrame* const record = FrResolve(frame);
    if (record->rel.order == order) return;
    record->rel.order = order;
    if (record->rel.parent == nullptr) return;
    SiblingInsert(record);
    FrCacheOrderChanged(record);
}

uint32_t FrTestStyle(HFrame frame, uint32_t mask)
{
    return FrResolve(frame)->style & mask;
}
