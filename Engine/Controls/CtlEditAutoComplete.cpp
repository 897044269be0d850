// The auto-completing edit (see CtlEditAutoComplete.h).
//
// Candidates live in an intrusive hash keyed by the case-insensitive hash
// of their encoded text; each has the child id of its row in the list. A
// new candidate set marks the candidates it names with the opposite of the
// stored generation flag and removes the others, so the rows of candidates
// that stay keep their ids and their decoded texts.
// Main event context's thread only.
#include "Engine/Controls/CtlEditAutoComplete.h"

#include <algorithm>
#include <string_view>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"

namespace {

// Gives an edit control a suggestion list and inline completion. Candidates stay in a hash for the
// life of the control, while their rows exist just while the list is open; a candidate's id is
// also its row's child id and ties the two together. A change reported by the edit runs Refresh,
// which opens or closes the list, filters the rows and completes the text. Keys go to Arrow and
// row notifications to ItemNotify, and both write the row's text back into the edit. Place sets
// the list's position on the client size message.
constexpr int32_t kListChild = 0;
constexpr uint32_t kListStyle = 0x8128;
constexpr uint32_t kItemStyle = 0x3801;

// Owned by the hash: created in SetCandidates, deleted there or in OnDetach. The id stays the same
// as long as the candidate stays, even when the list closes and opens again.
struct Candidate {
    HashEntry entry;              // first: the hash's entry offset is 0
    TArray<char16_t> text{128};   // the encoded text and its terminator
    uint32_t generation = 0;
    uint32_t id = 0;
};

// Stops at the terminator, so two texts compare by their characters alone. The comparison is
// exact: "Foo" and "foo" share a hash key but are two candidates.
std::u16string_view View(const TArray<char16_t>& text)
{
    return text.Empty() ? std::u16string_view() : std::u16string_view(text.Data());
}

// Closing the list drops the rows but not the candidates, so Open can build the rows again from
// the hash.
class AutoComplete : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlEditProc; }
    void OnAttach(const uintptr_t*) override { HashInit(&m_hash, 0, 8); }
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    HFrame List() const { return FrGetChildById(frame, kListChild); }
    HFrame Content() const
    {
        const HFrame list = List();
        return list != 0 ? CtlViewGetContent(list) : 0;
    }
    CtlEditAutoCompleteParams Params();
    void SetCandidates(const CtlEditAutoCompleteSet* set);
    void AddItem(HFrame content, const Candidate* c);
    void Open();
    void Close() { FrDestroy(List()); }
    static bool Matches(HFrame item, const char16_t* typed, uint32_t length);
    TArray<char16_t> EditText() const;
    TArray<char16_t> ItemText(HFrame item) const;
    void Filter(const char16_t* typed, uint32_t length);
    void Refresh();
    void Arrow(bool down);
    void ItemNotify(const CtlFrameListEntryNotify* notify);
    void Place(const FrClientSizeMsg* size);

    // The text as Refresh last read it from the edit, before it added a completion, with its
    // terminator. Empty until the first change.
    TArray<char16_t> m_typed{128};
    // Counts up and is not set back when candidates go, so a new row does not take the id of a
    // removed one.
    uint32_t m_nextId = 0;
    Hash m_hash;
    // Between calls of SetCandidates each stored candidate carries this value; it flips between 0
    // and 1.
    uint32_t m_generation = 0;
};

void AutoComplete::OnDetach()
{
    for (void* e = HashFirst(&m_hash); e != nullptr;) {
        // The next entry is fetched first because the current one is deleted before the loop goes
        // on.
        void* const next = HashNext(&m_hash, e);
        HashRemove(&m_hash, e);
        delete static_cast<Candidate*>(e);
        e = next;
    }
    HashDestroy(&m_hash);
}

// Fills in the defaults, then sends the message to its own frame, so a procedure layered on this
// one can change single fields and leave the rest.
CtlEditAutoCompleteParams AutoComplete::Params()
{
    CtlEditAutoCompleteParams params = {CtlTextSelectableProc, CtlViewProc, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f};
    FrSendMsg(frame, CTL_AUTOCOMPLETE_MSG_PARAMS, 0, &params);
    return params;
}

void AutoComplete::AddItem(HFrame content, const Candidate* c)
{
    // The copy includes the terminator and dies when this method returns, so the row's procedure
    // must be done with the pointer, or have copied the text, by the end of its creation.
    TArray<uint16_t> encoded(128);
    for (char16_t ch : c->text) encoded.Add(static_cast<uint16_t>(ch));
    CtlFrameListAddFrame(content, kItemStyle, static_cast<int32_t>(c->id), Params().item,
                         reinterpret_cast<uintptr_t>(encoded.Data()));
}

// Marks, adds, then sweeps. With "ab" and "ef" stored under flag 0, the set "ab", "cd" uses flag
// 1: "ab" is re-marked and keeps its id, "cd" gets a new id, and "ef" still has 0 and is deleted.
// An empty set removes every candidate.
void AutoComplete::SetCandidates(const CtlEditAutoCompleteSet* set)
{
    ED_ASSERT_MSG(set != nullptr && (set->length == 0 || set->strings != nullptr),
                  "CtlEditAutoCompleteProc: no candidate set");
    const uint32_t g = m_generation ^ 1u;
    const HFrame content = Content();
    const uint16_t* p = set->strings;
    const uint16_t* const end = set->strings + set->length;
    while (p < end) {
        // The scan also stops at the end of the run, so the last text may lack its terminator.
        const uint16_t* stop = p;
        while (stop < end && *stop != 0) ++stop;
        TArray<char16_t> text(128);
        for (const uint16_t* q = p; q < stop; ++q) text.Add(static_cast<char16_t>(*q));
        text.Add(0);
        p = stop + 1;
        // Just the terminator: an empty text, as two terminators in a row produce.
        if (text.Count() == 1) continue;
        const uint32_t h = StrHashIW(text.Data());
        Candidate* found = nullptr;
        for (void* e = HashFindFirst(&m_hash, h); e != nullptr && found == nullptr; e = HashFindNext(&m_hash, e)) {
            if (View(static_cast<Candidate*>(e)->text) == View(text)) found = static_cast<Candidate*>(e);
        }
        if (found != nullptr) {
            // A text named twice in one set lands here the second time, so it gets one candidate
            // and one row.
            found->generation = g;
            continue;
        }
        auto* const c = new Candidate();
        HashEntryInit(&m_hash, c);
        c->text = text;
        c->generation = g;
        c->id = m_nextId++;
        HashAdd(&m_hash, c, h);
        // With the list closed there is no row to add; Open makes one for each stored candidate.
        if (content != 0) AddItem(content, c);
    }
    for (void* e = HashFirst(&m_hash); e != nullptr;) {
        void* const next = HashNext(&m_hash, e);
        auto* const c = static_cast<Candidate*>(e);
        if (c->generation != g) {
            if (content != 0) FrSendMsg66(content, static_cast<uintptr_t>(c->id));
            HashRemove(&m_hash, c);
            delete c;
        }
        e = next;
    }
    // Stored last, since the sweep above compares against the new flag and the next call must
    // start from it.
    m_generation = g;
}

// Must not be called while a list exists, as both would have the same child id. It does not
// position the list; Place does that.
void AutoComplete::Open()
{
    ED_ASSERT_MSG(List() == 0, "CtlEditAutoCompleteProc: the list is open");
    const CtlEditAutoCompleteParams params = Params();
    const CtlViewFrameDesc desc = {0, CtlFrameListSelProc, 0};
    const HFrame list = FrCreate(frame, kListStyle, kListChild, params.list, reinterpret_cast<uintptr_t>(&desc), nullptr);
    if (FrIsValid(list) == 0) return;
    FrSetOrder(list, -1);
    const HFrame content = CtlViewGetContent(list);
    for (void* e = HashFirst(&m_hash); e != nullptr; e = HashNext(&m_hash, e))
        AddItem(content, static_cast<Candidate*>(e));
    CtlSendMsg78(content, reinterpret_cast<uintptr_t>(&CtlTextSelectableSortAfter));
    FrInvalidateSize(frame);
}

// The result holds at least the terminator, so callers take Count() - 1 as the length.
TArray<char16_t> AutoComplete::EditText() const
{
    const uint32_t length = CtlEditGetLength(frame);
    TArray<char16_t> text(128);
    text.GrowZero(length + 1);
    CtlEditGetText(frame, length + 1, text.Data());
    return text;
}

TArray<char16_t> AutoComplete::ItemText(HFrame item) const
{
    TArray<char16_t> text(128);
    CtlTextSelectableGetText(item, &text);
    // Callers read the first character and subtract one from the count, so a row without text
    // yields a lone terminator instead of an empty array.
    if (text.Empty()) text.Add(0);
    return text;
}

// A row without text does not match, even when nothing is typed. With length 0 each row that has
// text matches; with "sw" typed, "Sword" matches and "s" does not.
bool AutoComplete::Matches(HFrame item, const char16_t* typed, uint32_t length)
{
    TArray<char16_t> text(128);
    CtlTextSelectableGetText(item, &text);
    if (text.Empty() || text[0] == 0) return false;
    return StrLenW(text.Data()) >= length && StrCmpNIW(text.Data(), typed, length) == 0;
}

void AutoComplete::Filter(const char16_t* typed, uint32_t length)
{
    const HFrame content = Content();
    if (content == 0) return;
    for (void* e = HashFirst(&m_hash); e != nullptr; e = HashNext(&m_hash, e)) {
        const auto id = static_cast<int32_t>(static_cast<Candidate*>(e)->id);
        const HFrame item = FrGetChildById(content, id);
        // A row whose text has not arrived keeps its state here; ItemNotify matches it when the
        // text comes.
        if (item == 0 || ItemText(item)[0] == 0) continue;
        CtlFrameListShowFrame(content, id, Matches(item, typed, length) ? 1 : 0);
    }
    FrInvalidateSize(frame);
}

// Typing "sw" with "Sword" as the first shown row puts "Sword" in the edit with the caret at 5 and
// the anchor at 2, so "ord" is selected and the next typed letter replaces it. The candidate's
// spelling also replaces the case of the typed part.
void AutoComplete::Refresh()
{
    const TArray<char16_t> text = EditText();
    const uint32_t length = text.Count() - 1;
    if (length == 0 && FrTestStyle(frame, CTL_AUTOCOMPLETE_OPEN_ON_FOCUS) == 0) {
        Close();
    } else if (FrHasFocus(frame) != 0) {
        if (List() == 0) Open();
        Filter(text.Data(), length);
    }
    // Looked up afresh, because the steps above may have opened or closed the list.
    const HFrame content = Content();
    if (content != 0) {
        const uint32_t typedLength = m_typed.Empty() ? 0 : m_typed.Count() - 1;
        // Completes just when the text has grown past the stored one. Deleting the selected "ord"
        // leaves "sw", length 2 against a stored 2, so the deleted part is not put straight back.
        if (length > typedLength) {
            HFrame first = 0;
            CtlFrameListGetAdjacentShown(content, CTL_FRAMELIST_FIRST, 0, &first, nullptr);
            if (first != 0) {
                const TArray<char16_t> completion = ItemText(first);
                const uint32_t full = completion.Count() - 1;
                if (full >= length && Matches(first, text.Data(), length)) {
                    CtlEditSetText(frame, completion.Data());
                    CtlEditSetSelection(frame, full, length);
                }
            }
        } else {
            CtlSendMsg80NoArg(content);
        }
    }
    // Stores the text read at the start, not the completion; the length test above depends on
    // this.
    m_typed = text;
}

// With no selection, Down takes the first shown row and Up the last. A step past either end puts
// the stored typed text back into the edit.
void AutoComplete::Arrow(bool down)
{
    const HFrame content = Content();
    if (content == 0) return;
    int32_t selected = 0;
    HFrame taken = 0;
    int32_t takenId = 0;
    if (CtlFrameListGetSelection(content, &selected) != 0) {
        CtlFrameListGetAdjacentShown(content, down ? CTL_FRAMELIST_NEXT : CTL_FRAMELIST_PREV, selected, &taken,
                                     &takenId);
        if (taken == 0) {
            CtlSendMsg80NoArg(content);
            if (!m_typed.Empty()) CtlEditSetText(frame, m_typed.Data());
            return;
        }
    } else {
        CtlFrameListGetAdjacentShown(content, down ? CTL_FRAMELIST_FIRST : CTL_FRAMELIST_LAST, 0, &taken, &takenId);
        if (taken == 0) return;
    }
    CtlSendMsg82(content, static_cast<uintptr_t>(takenId));
    CtlEditSetText(frame, ItemText(taken).Data());
    float pos[2] = {}, size[2] = {};
    FrGetGeometry(taken, pos, size, nullptr, nullptr);
    // Position and size become two corners: (0, 40) and (100, 16) give 0, 40, 100, 56.
    const float rect[4] = {pos[0], pos[1], pos[0] + size[0], pos[1] + size[1]};
    CtlViewScrollIntoView(List(), rect);
}

void AutoComplete::ItemNotify(const CtlFrameListEntryNotify* notify)
{
    const HFrame content = Content();
    if (notify == nullptr || content == 0) return;
    if (notify->code == CTL_SELTEXT_CHOSEN) {
        // Copied before Close, which destroys the row along with the list.
        const TArray<char16_t> text = ItemText(notify->frame);
        CtlEditSetText(frame, text.Data());
        CtlEditSetSelection(frame, text.Count() - 1, 0);
        Close();
        return;
    }
    if (notify->code == CTL_SELTEXT_ARRIVED) {
        CtlSendMsg75(content, static_cast<uintptr_t>(notify->childId));
        const TArray<char16_t> text = EditText();
        // Uses the edit's present text, which may have changed since the row was created.
        CtlFrameListShowFrame(content, notify->childId, Matches(notify->frame, text.Data(), text.Count() - 1) ? 1 : 0);
        FrInvalidateSize(frame);
    }
}

void AutoComplete::Place(const FrClientSizeMsg* size)
{
    const HFrame list = List();
    if (list == 0) return;
    const CtlEditAutoCompleteParams params = Params();
    // A client width of 200 with offset 10 and extra width 20 gives 210; a negative result becomes
    // 0.
    const float width = std::max(size->width - params.xOffset + params.extraWidth, 0.0f);
    const float available[2] = {width, params.maxHeight};
    float measured[2] = {};
    FrMeasure(list, available, measured);
    const float extent[2] = {width, measured[1]};
    // Y grows upward, so a list measured at 80 with offset 0 sits at -80 and its upper edge
    // touches the edit's y = 0 side. If that point falls below 0 on the root, the list goes to the
    // other side instead.
    float pos[2] = {params.xOffset, params.offsetBelow - measured[1]};
    float root[2] = {};
    FrMapPoint(frame, pos, 0, root);
    if (root[1] < 0.0f) pos[1] = size->height + params.gapAbove;
    FrSetPos(list, pos, extent);
}

bool AutoComplete::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case CTL_AUTOCOMPLETE_MSG_SET: SetCandidates(reinterpret_cast<const CtlEditAutoCompleteSet*>(arg)); return true;
    case CTL_AUTOCOMPLETE_MSG_PARAMS: return true;   // the presets stand
    case FR_MSG_KEY_DOWN: {
        const uint32_t code = reinterpret_cast<const FrKeyRecord*>(arg)->code;
        // 28 steps down the list and 31 up; other keys go on to the edit.
        if (code != 28 && code != 31) return false;
        Arrow(code == 28);
        return true;
    }
    case FR_MSG_FOCUS:
        if (arg == 0)
            Close();
        else if (FrTestStyle(frame, CTL_AUTOCOMPLETE_OPEN_ON_FOCUS) != 0 && List() == 0)
            Open();
        return false;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        // The frame list passes a row's notification on under this code, and its own selection
        // changes under the next two, which are ignored here.
        if (notify->childId == kListChild && notify->frame == List() && notify->code == FR_NOTIFY_CONTROL)
            ItemNotify(reinterpret_cast<const CtlFrameListEntryNotify*>(notify->arg));
        // A handler may have destroyed the edit; the message then counts as handled and does not
        // reach the base procedure.
        return FrIsValid(frame) == 0;
    }
    case FR_MSG_OWN_NOTIFY:
        if (reinterpret_cast<const FrNotifyRecord*>(arg)->code == CTL_EDIT_CHANGED) Refresh();
        return false;
    case FR_MSG_CLIENT_SIZE: Place(reinterpret_cast<const FrClientSizeMsg*>(arg)); return false;
    default: return false;
    }
}

} // namespace

uint32_t CtlEditAutoCompleteProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<AutoComplete>::Proc(record, arg, out);
}
