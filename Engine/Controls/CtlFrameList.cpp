// The frame list and its selecting variant (see CtlFrameList.h).
// Main event context's thread only.
#include "Engine/Controls/CtlFrameList.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Arranges child frames as a list, with a second procedure on top that keeps one of them selected.
// The frame's own child chain is the list: its order is the layout order, and sorting and moving
// relink it, so there is no separate array to keep in step. FrameList handles adding, ordering,
// showing, measuring and layout. SelList sees messages first, moves its selection off an entry
// about to go, and then lets FrameList carry the message out. The free functions pack their
// arguments into a record on the stack and send it as a message.
HFrame First(HFrame list) { return FrGetRelated(list, FR_REL_FIRST_CREATED); }
HFrame Last(HFrame list) { return FrGetRelated(list, FR_REL_LAST_CREATED); }
HFrame Next(HFrame list, HFrame entry) { return FrGetRelated(list, FR_REL_NEXT_CREATED, entry); }
HFrame Prev(HFrame list, HFrame entry) { return FrGetRelated(list, FR_REL_PREV_CREATED, entry); }

// The entry of a child id, which must exist.
HFrame Entry(HFrame list, int32_t childId)
{
    const HFrame entry = FrGetChildById(list, childId);
    ED_ASSERT_MSG(entry != 0, "CtlFrameListProc: no entry with that child id");
    return entry;
}

// The three functions are optional. Without a layout or measure function the entries are stacked,
// and without a sort function the order is that of creation and explicit moves.
class FrameList : public CtlInstanceOps {
public:
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    // The entries laid out and measured: the shown ones, or all under 0x800.
    void Gather(TArray<HFrame>* entries) const;
    void Layout(const FrClientSizeMsg* size);
    void Measure(const FrMeasureMsg* measure);
    void Adjacent(const CtlFrameListAdjacent* query, bool shownOnly) const;
    void Move(const CtlFrameListMove* move);
    void Show(const CtlFrameListShow* show);
    // Non-zero means a belongs behind b. The function must answer 0 for equal entries, or Sort
    // would swap them and lose its stability. Callers check that m_sort is set first.
    bool After(HFrame a, HFrame b) const { return m_sort(a, b) != 0; }
    void Place(HFrame entry);
    void Replace(HFrame entry);
    void Sort();

    CtlFrameListLayoutFn m_layout = nullptr;
    CtlFrameListMeasureFn m_measure = nullptr;
    CtlFrameListSortFn m_sort = nullptr;
};

void FrameList::Gather(TArray<HFrame>* entries) const
{
    entries->SetCapacity(50, 0);
    // Under this style hidden entries keep their space in the layout, so hiding one leaves a gap.
    const bool all = FrTestStyle(frame, CTL_FRAMELIST_KEEP_HIDDEN) != 0;
    for (HFrame e = First(frame); e != 0; e = Next(frame, e)) {
        if (all || FrIsShown(e) != 0) entries->Add(e);
    }
}

void FrameList::Layout(const FrClientSizeMsg* size)
{
    TArray<HFrame> entries;
    Gather(&entries);
    // A custom function takes over the whole job; the stacking below is then skipped.
    if (m_layout != nullptr) {
        m_layout(entries.Data(), entries.Count(), size);
        return;
    }
    // Y grows upward, so stacking starts at the upper edge and goes down. In a height of 100,
    // entries 20 and 30 high land at y = 80 and y = 50. Entries that do not fit run on into
    // negative y.
    float y = size->height;
    for (HFrame e : entries) {
        const float available[2] = {size->width, 0};
        float measured[2] = {};
        FrMeasure(e, available, measured);
        y -= measured[1];
        const float pos[2] = {0, y};
        const float extent[2] = {size->width, measured[1]};
        FrSetPos(e, pos, extent);
    }
}

// The default takes the widest entry and the sum of the heights: 60 by 20 and 90 by 30 give 90 by
// 50. No entries give a height of 0.
void FrameList::Measure(const FrMeasureMsg* measure)
{
    TArray<HFrame> entries;
    Gather(&entries);
    if (m_measure != nullptr) {
        m_measure(entries.Data(), entries.Count(), measure);
        return;
    }
    float* const size = measure->size;
    size[0] = 0;
    size[1] = 0;
    for (HFrame e : entries) {
        const float available[2] = {measure->width, 0};
        float measured[2] = {};
        FrMeasure(e, available, measured);
        size[0] = std::max(size[0], measured[0]);
        size[1] += measured[1];
    }
    // Without the style the list claims the full width it was offered, whatever its entries need.
    if (FrTestStyle(frame, CTL_FRAMELIST_FIT_WIDTH) == 0) size[0] = measure->width;
}

// The child id is used for the next and previous modes alone, where it must name an existing
// entry; that entry may itself be hidden.
void FrameList::Adjacent(const CtlFrameListAdjacent* query, bool shownOnly) const
{
    ED_ASSERT_MSG(query != nullptr, "CtlFrameListProc: no adjacency record");
    ED_ASSERT_MSG(query->mode <= CTL_FRAMELIST_LAST, "CtlFrameListProc: unknown adjacency mode");
    HFrame found = 0;
    // False for 0, which ends the loops below at either end of the chain.
    const auto skip = [&](HFrame e) { return e != 0 && shownOnly && FrIsShown(e) == 0; };
    switch (query->mode) {
    case CTL_FRAMELIST_NEXT:
        found = Next(frame, Entry(frame, query->childId));
        while (skip(found)) found = Next(frame, found);
        break;
    case CTL_FRAMELIST_PREV:
        found = Prev(frame, Entry(frame, query->childId));
        while (skip(found)) found = Prev(frame, found);
        break;
    case CTL_FRAMELIST_FIRST:
        found = First(frame);
        while (skip(found)) found = Next(frame, found);
        break;
    default:
        found = Last(frame);
        while (skip(found)) found = Prev(frame, found);
        break;
    }
    if (query->outFrame != nullptr) *query->outFrame = found;
    // 0 is also a usable child id, so a caller must test the frame to learn whether an entry was
    // found.
    if (query->outChildId != nullptr) *query->outChildId = found != 0 ? FrGetChildId(found) : 0;
}

// The mode names the entry's new place: directly behind or in front of the other entry, or first
// or last in the list. The sort function is not asked, so a move can break the sorted order that
// Place and Replace count on.
void FrameList::Move(const CtlFrameListMove* move)
{
    ED_ASSERT_MSG(move != nullptr, "CtlFrameListProc: no move record");
    ED_ASSERT_MSG(move->mode <= CTL_FRAMELIST_LAST, "CtlFrameListProc: unknown move mode");
    const HFrame entry = Entry(frame, move->childId);
    switch (move->mode) {
    case CTL_FRAMELIST_NEXT: FrReorderChild(entry, FR_REORDER_AFTER, Entry(frame, move->otherChildId)); break;
    case CTL_FRAMELIST_PREV: FrReorderChild(entry, FR_REORDER_BEFORE, Entry(frame, move->otherChildId)); break;
    // With no sibling given, "after" means the front of the chain and "before" means its end.
    case CTL_FRAMELIST_FIRST: FrReorderChild(entry, FR_REORDER_AFTER, 0); break;
    default: FrReorderChild(entry, FR_REORDER_BEFORE, 0); break;
    }
    FrInvalidateSize(frame);
}

void FrameList::Show(const CtlFrameListShow* show)
{
    ED_ASSERT_MSG(show != nullptr, "CtlFrameListProc: no show record");
    const HFrame entry = Entry(frame, show->childId);
    // The state is read before and after FrShow, so a call that changes nothing causes no new
    // layout. The entry may be destroyed by then, hence the validity test. Under the keep-hidden
    // style its space does not change, so nothing needs redoing.
    const uint32_t was = FrIsShown(entry);
    FrShow(entry, show->show != 0 ? 1 : 0);
    if (FrTestStyle(frame, CTL_FRAMELIST_KEEP_HIDDEN) == 0 && FrIsValid(entry) != 0 && FrIsShown(entry) != was) {
        FrRequestLayout(frame);
        FrInvalidateSize(frame);
    }
}

// A new entry: in front of an equal first one, behind an equal last one,
// else re-placed from where it was created.
void FrameList::Place(HFrame entry)
{
    const HFrame first = First(frame), last = Last(frame);
    // Needs the other entries to be in order already. Adding 3 to 3, 5, 7 takes this branch. A 4
    // created at the end is itself the last entry, so it reaches Replace, which walks it back past
    // 7 and 5.
    if (first != 0 && first != entry && !After(entry, first)) {
        FrReorderChild(entry, FR_REORDER_AFTER, 0);
        FrInvalidateSize(frame);
    } else if (last != 0 && last != entry && !After(last, entry)) {
        FrReorderChild(entry, FR_REORDER_BEFORE, 0);
        FrInvalidateSize(frame);
    } else {
        Replace(entry);
    }
}

// Moves one entry whose key may have changed, and relies on the rest being in order. In 1, 9, 4, 6
// the 9 passes 4 and 6 and goes behind the 6. An equal neighbour stops the walk, so an entry
// already in a fitting place is not moved.
void FrameList::Replace(HFrame entry)
{
    HFrame passed = 0;
    for (HFrame n = Next(frame, entry); n != 0 && After(entry, n); n = Next(frame, n)) passed = n;
    if (passed != 0) {
        FrReorderChild(entry, FR_REORDER_AFTER, passed);
        FrInvalidateSize(frame);
        return;
    }
    // Reached when nothing behind the entry had to be passed, so it can only belong further
    // forward.
    for (HFrame p = Prev(frame, entry); p != 0 && After(p, entry); p = Prev(frame, p)) passed = p;
    if (passed != 0) {
        FrReorderChild(entry, FR_REORDER_BEFORE, passed);
        FrInvalidateSize(frame);
    }
}

// Bottom-up merge sort over the child list, by relinking; stable.
void FrameList::Sort()
{
    bool moved = false;
    // Each pass merges neighbouring runs of w entries. 3, 1, 2 becomes 1, 3, 2 with w = 1 and 1,
    // 2, 3 with w = 2.
    for (uint32_t w = 1;; w *= 2) {
        uint32_t pairs = 0;
        for (HFrame p = First(frame); p != 0;) {
            // The left run goes from p up to q and the right run from q up to r. Either may be cut
            // short by the end of the chain, where q or r is 0.
            HFrame q = p;
            for (uint32_t i = 0; i < w && q != 0; ++i) q = Next(frame, q);
            HFrame r = q;
            for (uint32_t i = 0; i < w && r != 0; ++i) r = Next(frame, r);
            ++pairs;
            // Ends when the left run is used up (p meets q) or the right one is (q meets r); what
            // remains is already in place.
            while (p != q && q != r) {
                if (After(p, q)) {
                    // Must be read before the relink, after which the entry behind q is p.
                    const HFrame following = Next(frame, q);
                    FrReorderChild(q, FR_REORDER_BEFORE, p);
                    q = following;
                    moved = true;
                } else {
                    // Equal entries come here too, so the one from the left run stays in front.
                    p = Next(frame, p);
                }
            }
            // r was not moved by the merge, so it still starts the next pair.
            p = r;
        }
        // One pair means the whole list was merged in this pass; an empty list gives 0 pairs.
        if (pairs <= 1) break;
    }
    if (moved) FrInvalidateSize(frame);
}

bool FrameList::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Codes below the control range stop here. The others go up wrapped in a record that names
        // the entry, because the parent sees the list as the sender. The record lives on the
        // stack, so a receiver must copy what it wants to keep.
        if (notify->code < FR_NOTIFY_CONTROL) return true;
        CtlFrameListEntryNotify copy{notify->frame, notify->childId, notify->code, notify->arg, notify->data};
        FrNotifyParent(frame, FR_NOTIFY_CONTROL, reinterpret_cast<uintptr_t>(&copy), 0);
        return true;
    }
    case FR_MSG_CLIENT_SIZE: Layout(reinterpret_cast<const FrClientSizeMsg*>(arg)); return true;
    case FR_MSG_MEASURE: Measure(reinterpret_cast<const FrMeasureMsg*>(arg)); return true;
    case CTL_FRAMELIST_MSG_CLEAR: FrDestroyChildren(frame); return true;
    case CTL_FRAMELIST_MSG_ADD: {
        const auto* add = reinterpret_cast<const CtlFrameListAdd*>(arg);
        ED_ASSERT_MSG(add != nullptr, "CtlFrameListProc: no entry record");
        const HFrame entry = FrCreate(frame, add->style | FR_STYLE_MEASURE_PARENT | FR_STYLE_LAYOUT_PARENT, add->childId,
                                      add->proc, add->param, nullptr);
        // Creation can fail, so the frame is tested before it is sorted in. The sort function sees
        // the entry as its procedure left it at creation; if its key changes later, the replace
        // message must follow.
        if (m_sort != nullptr && FrIsValid(entry) != 0) Place(entry);
        if (out != nullptr) *static_cast<HFrame*>(out) = entry;
        return true;
    }
    case CTL_FRAMELIST_MSG_REMOVE: FrDestroy(Entry(frame, int32_t(arg))); return true;
    case CTL_FRAMELIST_MSG_ADJACENT:
    case CTL_FRAMELIST_MSG_ADJACENT_SHOWN:
        Adjacent(reinterpret_cast<const CtlFrameListAdjacent*>(arg), record->message == CTL_FRAMELIST_MSG_ADJACENT_SHOWN);
        return true;
    case CTL_FRAMELIST_MSG_FRAME:
        // Unlike the other lookups by child id, an unknown id is allowed here and answers 0.
        ED_ASSERT_MSG(out != nullptr, "CtlFrameListProc: no out for the entry");
        *static_cast<HFrame*>(out) = FrGetChildById(frame, int32_t(arg));
        return true;
    // Answers in root coordinates as two corners: an entry mapped to (110, 240) with size (80, 20)
    // gives 110, 240, 190, 260.
    case CTL_FRAMELIST_MSG_RECT: {
        ED_ASSERT_MSG(out != nullptr, "CtlFrameListProc: no out for the rectangle");
        const HFrame entry = Entry(frame, int32_t(arg));
        float pos[2] = {}, size[2] = {}, onRoot[2] = {};
        FrGetGeometry(entry, pos, size, nullptr, nullptr);
        FrMapPoint(frame, pos, 0, onRoot);
        float* const rect = static_cast<float*>(out);
        rect[0] = onRoot[0];
        rect[1] = onRoot[1];
        rect[2] = onRoot[0] + size[0];
        rect[3] = onRoot[1] + size[1];
        return true;
    }
    // Hidden entries count, so a list that shows nothing may still answer 0.
    case CTL_FRAMELIST_MSG_EMPTY:
        ED_ASSERT_MSG(out != nullptr, "CtlFrameListProc: no out for the answer");
        *static_cast<uint32_t*>(out) = First(frame) == 0 ? 1 : 0;
        return true;
    case CTL_FRAMELIST_MSG_IS_SHOWN:
        ED_ASSERT_MSG(out != nullptr, "CtlFrameListProc: no out for the answer");
        *static_cast<uint32_t*>(out) = FrIsShown(Entry(frame, int32_t(arg)));
        return true;
    case CTL_FRAMELIST_MSG_MOVE: Move(reinterpret_cast<const CtlFrameListMove*>(arg)); return true;
    case CTL_FRAMELIST_MSG_SORT:
        if (m_sort != nullptr) Sort();
        return true;
    case CTL_FRAMELIST_MSG_REPLACE: {
        const HFrame entry = Entry(frame, int32_t(arg));
        if (m_sort != nullptr) Replace(entry);
        return true;
    }
    case CTL_FRAMELIST_MSG_LAYOUT_FN: {
        const auto fn = reinterpret_cast<CtlFrameListLayoutFn>(arg);
        // Setting the same function again costs no new layout; null brings the stacking back.
        if (fn != m_layout) {
            m_layout = fn;
            FrInvalidateSize(frame);
        }
        return true;
    }
    case CTL_FRAMELIST_MSG_MEASURE_FN: {
        const auto fn = reinterpret_cast<CtlFrameListMeasureFn>(arg);
        if (fn != m_measure) {
            m_measure = fn;
            FrRequestLayout(frame);
        }
        return true;
    }
    case CTL_FRAMELIST_MSG_SORT_FN: {
        const auto fn = reinterpret_cast<CtlFrameListSortFn>(arg);
        if (fn != m_sort) {
            m_sort = fn;
            // Sorts the entries already there. Setting the function after a large fill thus sorts
            // once instead of placing each entry on its own. Null keeps the present order, and
            // setting the same function again does not sort; the sort message does.
            if (fn != nullptr) Sort();
        }
        return true;
    }
    case CTL_FRAMELIST_MSG_SHOW: Show(reinterpret_cast<const CtlFrameListShow*>(arg)); return true;
    default: return true;   // everything else is ignored; there is no base
    }
}

// Keeps at most one entry selected and takes only a shown one. The entry is told by message, and
// the parent by notification: code + 1 for a lost selection and + 2 for a new one.
class SelList : public CtlInstanceOps {
public:
    // Messages that OnMessage answers with false go on to the plain frame list.
    static void ClassInfo(FrClassInfo* info) { info->base = CtlFrameListProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    void Clear();
    void Select(int32_t childId);
    // Moves the selection away from the selected entry (about to go).
    void MoveAway();

    uint32_t m_selected = 0;
    // Has meaning only while m_selected is set, because 0 is a valid child id and the old id stays
    // after a clear.
    int32_t m_childId = 0;
};

void SelList::Clear()
{
    if (m_selected == 0) return;
    // Reset before the messages go out, so a handler that asks for the selection or clears it
    // again finds none. The id is copied because a handler may select another entry meanwhile.
    m_selected = 0;
    const int32_t id = m_childId;
    if (const HFrame old = FrGetChildById(frame, id); old != 0) FrSendMsg(old, CTL_FRAMELIST_ENTRY_MSG_DESELECT, 0, nullptr);
    FrNotifyParent(frame, FR_NOTIFY_CONTROL + 1, uintptr_t(uint32_t(id)), 0);
}

// Going from 3 to 5 deselects 3, notifies the parent with + 1 and 3, selects 5, then notifies with
// + 2 and 5. Selecting the current entry again sends nothing.
void SelList::Select(int32_t childId)
{
    if (m_selected != 0 && m_childId == childId) return;
    const HFrame entry = FrGetChildById(frame, childId);
    ED_ASSERT_MSG(entry != 0, "CtlFrameListSelProc: no entry with that child id");
    ED_ASSERT_MSG(FrIsShown(entry) != 0, "CtlFrameListSelProc: a hidden entry cannot be selected");
    Clear();
    // Clear runs handlers of the entry and the parent, which may destroy the list, so this is
    // tested before the new selection is stored.
    if (!FrIsValid(frame)) return;
    m_selected = 1;
    m_childId = childId;
    FrSendMsg(entry, CTL_FRAMELIST_ENTRY_MSG_SELECT, 0, nullptr);
    FrNotifyParent(frame, FR_NOTIFY_CONTROL + 2, uintptr_t(uint32_t(childId)), 0);
}

// Must run while the entry is still in the chain, as its neighbours are found from it. With the
// follow style the nearest shown entry behind it is taken, else the nearest in front: in 1, 2, 3
// the selection goes from 2 to 3, but from 3 to 2. Without the style, or with no other shown
// entry, it is cleared.
void SelList::MoveAway()
{
    if (m_selected == 0) return;
    const HFrame current = FrGetChildById(frame, m_childId);
    HFrame next = 0;
    if (current != 0 && FrTestStyle(frame, CTL_FRAMELIST_SEL_FOLLOW) != 0) {
        for (HFrame e = Next(frame, current); e != 0 && next == 0; e = Next(frame, e)) {
            if (FrIsShown(e) != 0) next = e;
        }
        for (HFrame e = Prev(frame, current); e != 0 && next == 0; e = Prev(frame, e)) {
            if (FrIsShown(e) != 0) next = e;
        }
    }
    if (next != 0) Select(FrGetChildId(next));
    else Clear();
}

bool SelList::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        // From an entry, + 1 asks to be selected and the plain control code reports that it is
        // going. Both end here; other codes go to the base, which passes them up. Towards the
        // parent + 1 has another meaning, a lost selection.
        if (notify->code == FR_NOTIFY_CONTROL + 1) {
            Select(notify->childId);
            return true;
        }
        if (notify->code == FR_NOTIFY_CONTROL) {
            if (m_selected != 0 && m_childId == notify->childId) MoveAway();
            return true;
        }
        return false;
    }
    case CTL_FRAMELIST_MSG_CLEAR:
        // Done before the base destroys the children, so the selected entry still gets its
        // deselect message.
        Clear();
        return false;
    case CTL_FRAMELIST_MSG_ADD: {
        *result = FrCallBaseProc(record, arg, out);
        const auto* add = reinterpret_cast<const CtlFrameListAdd*>(arg);
        if (FrTestStyle(frame, CTL_FRAMELIST_SEL_FIRST) != 0) {
            const HFrame first = First(frame);
            // First and last being the same frame means the new entry is the only one; later
            // additions leave the selection alone.
            if (first != 0 && first == Last(frame)) Select(add->childId);
        }
        return true;
    }
    case CTL_FRAMELIST_MSG_REMOVE:
        if (m_selected != 0 && m_childId == int32_t(arg)) MoveAway();
        return false;
    case CTL_FRAMELIST_MSG_SHOW: {
        const auto* show = reinterpret_cast<const CtlFrameListShow*>(arg);
        // Moved before the base hides the entry, so a hidden entry does not stay selected.
        if (show != nullptr && show->show == 0 && m_selected != 0 && m_childId == show->childId) MoveAway();
        return false;
    }
    case CTL_FRAMELIST_MSG_SEL_CLEAR: Clear(); return true;
    case CTL_FRAMELIST_MSG_SEL_GET: {
        ED_ASSERT_MSG(out != nullptr, "CtlFrameListSelProc: no out for the selection");
        auto* const selection = static_cast<CtlFrameListSelection*>(out);
        selection->selected = m_selected;
        selection->childId = m_childId;
        return true;
    }
    case CTL_FRAMELIST_MSG_SEL_SET: Select(int32_t(arg)); return true;
    default: return false;
    }
}

}  // namespace

uint32_t CtlFrameListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<FrameList>::Proc(record, arg, out);
}

uint32_t CtlFrameListSelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<SelList>::Proc(record, arg, out);
}

// The record is read during the call, so it can live on the stack. The result may be an invalid
// frame if creation failed, and is 0 if the receiver does not handle the message.
HFrame CtlFrameListAddFrame(HFrame list, uint32_t style, int32_t childId, FrProc proc, uintptr_t param)
{
    const CtlFrameListAdd add{style, childId, proc, param};
    HFrame entry = 0;
    FrSendMsg(list, CTL_FRAMELIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), &entry);
    return entry;
}

void CtlFrameListGetAdjacent(HFrame list, uint32_t mode, int32_t childId, HFrame* outFrame, int32_t* outChildId)
{
    const CtlFrameListAdjacent query{mode, childId, outFrame, outChildId};
    FrSendMsg(list, CTL_FRAMELIST_MSG_ADJACENT, reinterpret_cast<uintptr_t>(&query), nullptr);
}

// Passes over hidden entries, in contrast to the function above. Either out pointer may be null.
void CtlFrameListGetAdjacentShown(HFrame list, uint32_t mode, int32_t childId, HFrame* outFrame, int32_t* outChildId)
{
    const CtlFrameListAdjacent query{mode, childId, outFrame, outChildId};
    FrSendMsg(list, CTL_FRAMELIST_MSG_ADJACENT_SHOWN, reinterpret_cast<uintptr_t>(&query), nullptr);
}

void CtlFrameListGetFrameRect(HFrame list, int32_t childId, float* rect)
{
    // Zeroed first, so the caller gets an empty rectangle if the receiver does not fill it in.
    for (int i = 0; i < 4; ++i) rect[i] = 0;
    FrSendMsg(list, CTL_FRAMELIST_MSG_RECT, uintptr_t(uint32_t(childId)), rect);
}

// otherChildId matters just for the next and previous modes, and must then name an existing entry.
void CtlFrameListMoveFrame(HFrame list, int32_t childId, uint32_t mode, int32_t otherChildId)
{
    const CtlFrameListMove move{childId, mode, otherChildId};
    FrSendMsg(list, CTL_FRAMELIST_MSG_MOVE, reinterpret_cast<uintptr_t>(&move), nullptr);
}

void CtlFrameListShowFrame(HFrame list, int32_t childId, uint32_t show)
{
    const CtlFrameListShow record{childId, show};
    FrSendMsg(list, CTL_FRAMELIST_MSG_SHOW, reinterpret_cast<uintptr_t>(&record), nullptr);
}

uint32_t CtlFrameListGetSelection(HFrame list, int32_t* childId)
{
    ED_ASSERT_MSG(childId != nullptr, "CtlFrameListGetSelection: no out for the child id");
    // Starts at zero, so a plain frame list, which ignores this message, reads as having no
    // selection.
    CtlFrameListSelection selection{};
    FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_GET, 0, &selection);
    *childId = selection.childId;
    // The child id is written in either case and may be that of an earlier selection, so the
    // return value must be checked first.
    return selection.selected;
}
