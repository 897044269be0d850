// PtSearchList: the party search list page, its categories and its column
// header (see the header).
//
// The store's broadcasts come from the server's messages: one that does not
// fit what the page shows (a request for an entry the store lacks, a removal
// of a row no category holds, a new entry of a type without a category, a
// count that would go below zero) is logged and ignored.
#include "Products/Kv/Windows/Party/PtSearchList.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/Windows/Party/PtSearchParty.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

// Style words, text ids and sizes shared by the three frame classes below. Both `kTypes` and
// `kCollapsePrefs` depend on the number of entry types, so a new type needs both changed together.
constexpr uint32_t kViewStyle = 0x8000, kOuterListStyle = 0x1000;
constexpr uint32_t kGroupHeaderStyle = 0x300, kRowsStyle = 0x1200;
constexpr uint32_t kColumnsFont = 3;
constexpr uint32_t kColumnStyles[4] = {0x20800, 0x21000, 0x21000, 0x20800};
constexpr uint32_t kColumnTexts[4] = {47766, 47767, 47768, 47769};
constexpr float kColumnsIndent = 38, kColumnsGap = 2, kColumnsExtra = 6;
constexpr float kColumnWidths[3] = {200, 50, 60};
constexpr uint32_t kTypes = 5;
// Indexed by entry type: type 0 gives 39 and type 4 gives 38, so the values do not run in order
// with the index.
constexpr uint32_t kCollapsePrefs[kTypes] = {39, 40, 41, 42, 38};
constexpr uint32_t kNoPref = 83;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Rows sort by request group, then by sort key (non-zero: a after b).
uint32_t RowAfter(HFrame a, HFrame b)
{
    // A row's child id is its entry id, so the comparison reads the store and needs nothing from
    // the row itself. A row in group 1 with key 9 stays ahead of one in group 3 with key 2,
    // because the key counts only when the groups are equal.
    const auto id = [](HFrame f) { return uint32_t(FrGetChildId(f)); };
    const PyCliSearchEntry* const ea = PyCliFindSearchEntry(id(a));
    const PyCliSearchEntry* const eb = PyCliFindSearchEntry(id(b));
    const uint32_t ga = PtRequestGroup(PtSearchEntryRequests(id(a))), gb = PtRequestGroup(PtSearchEntryRequests(id(b)));
    if (ga != gb) return ga > gb ? 1 : 0;
    // An entry the store no longer has sorts with key 0. Equal keys give 0, meaning that a need
    // not come after b.
    const uint32_t ka = ea != nullptr ? ea->f13 : 0, kb = eb != nullptr ? eb->f13 : 0;
    return ka > kb ? 1 : 0;
}

// The column header ---------------------------------------------------------------------

class CPtSearchListHeader : public CtlInstanceOps {
public:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The four column texts take child ids 1 to 4. The layout in OnMessage finds them by those
    // ids, so the numbering here and there must stay in step.
    void OnAttach(const uintptr_t*)
    {
        FrSetFont(frame, kColumnsFont);
        FrCreate(frame, 0, PT_COLUMNS_BAR, UiCtlHeaderBarProc, 0, nullptr);
        for (int32_t i = 0; i < 4; ++i)
            CtlTextSetText(FrCreate(frame, kColumnStyles[i], i + 1, CtlTextProc, 0, nullptr), TextEncodeId(kColumnTexts[i]));
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        if (record->message == FR_MSG_CLIENT_SIZE) {
            float r[4] = {};
            if (!MarginsClientRect(arg, r)) return true;
            // The bar is placed without a take flag, so it uses up none of `r` and the texts are
            // laid over the same area.
            MarginsPlace(Child(PT_COLUMNS_BAR), MARGINS_BOTTOM | MARGINS_FILL_WIDTH, r, nullptr);
            MarginsInset(MARGINS_LEFT, r, kColumnsIndent);
            // Each pass places one fixed-width column and leaves the rest of `r` for the next.
            // With the left edge at 0 the columns start at 38, 240 (38 + 200 + 2) and 292 (240 +
            // 50 + 2), and the fourth fills what remains from 354.
            for (int32_t i = 0; i < 3; ++i) {
                MarginsSpec desc = {MARGINS_SPEC_WIDTH, kColumnWidths[i], 0, 0, 0, 0, 0};
                MarginsPlace(Child(i + 1), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, &desc);
                MarginsInset(MARGINS_LEFT, r, kColumnsGap);
            }
            MarginsPlace(Child(4), MARGINS_TOP | MARGINS_FILL_WIDTH, r, nullptr);
            return true;
        }
        if (record->message == FR_MSG_MEASURE) {
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                // The header accepts the offered width and derives just its height from the font:
                // a font height of 14 gives 20.
                m->size[0] = m->width;
                m->size[1] = FrGetFontHeight(frame) + kColumnsExtra;
            }
            return true;
        }
        return false;
    }
};

// A category ------------------------------------------------------------------------------

class CPtSearchCategory : public CtlInstanceOps {
public:
    // Rows in the list, whether the language filter hides them or not. `shownCount` is the part of
    // them that passes the filter, and the caption and the page's choice to show the category both
    // rest on these two counts.
    uint32_t rowCount = 0;
    uint32_t shownCount = 0;
    uint32_t type = PT_NO_CATEGORY;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Rows() const { return Child(PT_CATEGORY_ROWS); }

    void OnAttach(const uintptr_t* param)
    {
        // `param` points to the creation parameter, which is itself the address of the type. The
        // value is copied into `type` because the page passes the address of a loop variable.
        const auto* const t = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        ED_ASSERT_MSG(t != nullptr && *t < kTypes, "PtSearchPartyCategory: no entry type");
        type = t != nullptr ? *t : 0;
        const HFrame header = FrCreate(frame, kGroupHeaderStyle, PT_CATEGORY_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
        const HFrame rows = FrCreate(frame, kRowsStyle, PT_CATEGORY_ROWS, CtlFrameListSelProc, 0, nullptr);
        FrSetMouseFlags(rows, 0, ~0u);
        // The preference stores "collapsed" while the group header speaks of "open", so the value
        // is inverted here and again in Notify.
        const bool collapsed = PrefGetFlag(PtCategoryPref(type)) != 0;
        FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, collapsed ? 0 : 1, nullptr);
        FrShow(rows, collapsed ? 0 : 1);
        Relayout();
        FrSetMouseFlags(frame, 0, ~0u);
    }

    void Relayout() const
    {
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    // Rebuilds the caption from the current counts, so it has to run after they change. A bulk add
    // leaves it out and relies on the later sort message to call it.
    void Header() const
    {
        FrSendMsg(Child(PT_CATEGORY_HEADER), UI_CTL_GROUP_MSG_SET_CAPTION, Ptr(PtCategoryHeader(type, shownCount, rowCount)),
                  nullptr);
    }

    bool Filtered(uint32_t id) const
    {
        const PyCliSearchEntry* const e = PyCliFindSearchEntry(id);
        if (e == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "PtSearchPartyCategory: entry %u is not in the store; its row is kept shown", id);
            // Without a store entry there is no language to test, so the row counts as shown.
            return false;
        }
        return PtSearchHidden(*e);
    }

    template <class F>
    void EachRow(F f) const
    {
        const HFrame list = Rows();
        for (HFrame row = FrGetRelated(list, FR_REL_FIRST_CREATED); row != 0;) {
            // The next row is fetched before `f` runs, so the walk does not depend on the current
            // row after the callback has handled it.
            const HFrame next = FrGetRelated(list, FR_REL_NEXT_CREATED, row);
            f(row);
            row = next;
        }
    }

    // `id` points to the entry id. `header` is false during the first fill, which saves rewriting
    // the caption for each entry.
    void Add(const uint32_t* id, bool header)
    {
        if (id == nullptr) return;
        const HFrame list = Rows();
        // The duplicate test comes before the counts are touched, since a second row with the same
        // id would count the entry twice and make lookups by id ambiguous.
        if (FrGetChildById(list, int32_t(*id)) != 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtSearchPartyCategory: entry %u is listed already; ignored", *id);
            return;
        }
        uint32_t entry = *id;
        CtlFrameListAddFrame(list, 0, int32_t(entry), PtSearchPartyProc, Ptr(&entry));
        ++rowCount;
        // Three entries of which one is filtered end with `rowCount` 3 and `shownCount` 2. The
        // hidden row stays in the list so that a later refilter can show it again without creating
        // it.
        if (Filtered(entry))
            CtlFrameListShowFrame(list, int32_t(entry), 0);
        else
            ++shownCount;
        if (header) Header();
        Relayout();
    }

    // The counts are unsigned: lowering 0 would wrap to 4294967295, and the category would then
    // look full instead of empty.
    void Lower(uint32_t* count, const char* what) const
    {
        if (*count == 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtSearchPartyCategory: the %s count of type %u would go below zero; kept", what, type);
            return;
        }
        --*count;
    }

    // Returns 1 when this category held the row and 0 otherwise. The page uses the answer to
    // decide whether to go on to the next category.
    uint32_t Remove(uint32_t id)
    {
        const HFrame row = FrGetChildById(Rows(), int32_t(id));
        if (row == 0) return 0;
        // Visibility has to be read before the remove message, because afterwards there is no row
        // left to ask and `shownCount` could not be corrected.
        const bool shown = FrIsShown(row) != 0;
        FrSendMsg(Rows(), CTL_FRAMELIST_MSG_REMOVE, id, nullptr);
        Lower(&rowCount, "row");
        if (shown) Lower(&shownCount, "shown");
        Header();
        Relayout();
        return 1;
    }

    // Applies a request change to one row, then settles the two things that depend on it: the
    // row's place in the list, since request groups are the first sort key, and its visibility,
    // since PtSearchHidden does not hide an entry with requests.
    void Requests(const PtPartyRequests* q)
    {
        if (q == nullptr) return;
        const HFrame row = FrGetChildById(Rows(), int32_t(q->entry));
        if (row == 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtSearchPartyCategory: no row for entry %u's requests; ignored", q->entry);
            return;
        }
        // The row gets the change first, before the list is told about the entry and before the
        // filter is asked again.
        FrSendMsg(row, PT_PARTY_MSG_REQUESTS, Ptr(q), nullptr);
        FrSendMsg(Rows(), CTL_FRAMELIST_MSG_REPLACE, q->entry, nullptr);
        const bool was = FrIsShown(row) != 0, now = !Filtered(q->entry);
        // With visibility unchanged the counts still hold, so neither the caption nor the layout
        // needs work. Otherwise a hidden row that becomes shown raises the count by one, and the
        // reverse lowers it.
        if (was == now) return;
        CtlFrameListShowFrame(Rows(), int32_t(q->entry), now ? 1 : 0);
        if (now) ++shownCount;
        else Lower(&shownCount, "shown");
        Header();
        Relayout();
    }

    // Selects the first shown row and returns its id, or 0 when no row is shown. The page keeps
    // `selecting` set around this call so that a resulting notification is not taken for a user's
    // choice.
    uint32_t First() const
    {
        HFrame row = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacentShown(Rows(), CTL_FRAMELIST_FIRST, 0, &row, &id);
        if (row == 0) return 0;
        FrSendMsg(Rows(), CTL_FRAMELIST_MSG_SEL_SET, uint32_t(id), nullptr);
        return uint32_t(id);
    }

    // Id 0 clears the selection. A filtered row is refused, so the highlight cannot land on a row
    // the user does not see.
    void Select(uint32_t id) const
    {
        if (id == 0) {
            FrSendMsg(Rows(), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr);
            return;
        }
        const HFrame row = FrGetChildById(Rows(), int32_t(id));
        if (row == 0 || FrIsShown(row) == 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtSearchPartyCategory: entry %u has no shown row to select", id);
            return;
        }
        FrSendMsg(Rows(), CTL_FRAMELIST_MSG_SEL_SET, id, nullptr);
    }

    void Refilter()
    {
        // The count is rebuilt from zero instead of being adjusted, so it agrees with the rows
        // afterwards whatever it held before. The show call is made just for rows whose state
        // differs.
        shownCount = 0;
        EachRow([&](HFrame row) {
            const int32_t id = FrGetChildId(row);
            const bool shown = !Filtered(uint32_t(id));
            if ((FrIsShown(row) != 0) != shown) CtlFrameListShowFrame(Rows(), id, shown ? 1 : 0);
            if (shown) ++shownCount;
        });
        Header();
        Relayout();
    }

    // Turns the notifications of the two children into the category's own: a header toggle is
    // handled here and saved, while row activity is passed up to the page.
    void Notify(const FrNotifyRecord* n)
    {
        if (n->childId == PT_CATEGORY_HEADER && n->code == UI_CTL_GROUP_TOGGLED) {
            const bool expanded = n->arg != 0;
            PrefSetFlag(PtCategoryPref(type), expanded ? 0 : 1);
            FrShow(Rows(), expanded ? 1 : 0);
            Relayout();
            return;
        }
        if (n->childId != PT_CATEGORY_ROWS) return;
        if (n->code == FR_NOTIFY_CONTROL) {
            // For this code `n->arg` is the address of a record about one row, whereas in the
            // selection branch below it is the entry id itself.
            const auto* e = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
            if (e != nullptr && e->code == FR_NOTIFY_CONTROL + 2) FrNotifyParent6(this);
        } else if (n->code == FR_NOTIFY_CONTROL + 1) {
            // A cleared selection goes up as id 0, under the same code as a new selection.
            FrNotifyParent(frame, PT_LIST_NOTIFY_SELECTION, 0, 0);
        } else if (n->code == FR_NOTIFY_CONTROL + 2) {
            FrNotifyParent(frame, PT_LIST_NOTIFY_SELECTION, n->arg, 0);
        }
    }

    void Lay(float* r, float* total) const
    {
        MarginsLay(Child(PT_CATEGORY_HEADER), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        const HFrame rows = Rows();
        // A collapsed group adds nothing beyond its header, so the category shrinks to the
        // header's height.
        if (rows == 0 || FrIsShown(rows) == 0) return;
        // A non-null `total` marks the measuring pass, where the rows add their own height. In the
        // placing pass they fill whatever the header left.
        if (total != nullptr)
            MarginsLay(rows, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        else
            MarginsPlace(rows, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        auto answer = [out](uint32_t value) {
            if (out != nullptr) *static_cast<uint32_t*>(out) = value;
        };
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr) Notify(n);
            return true;
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [this](float* r, float* t) { Lay(r, t); });
            return true;
        case PT_CAT_MSG_ADD:
        case PT_CAT_MSG_ADD_BULK:
            Add(reinterpret_cast<const uint32_t*>(arg), record->message == PT_CAT_MSG_ADD);
            return true;
        case PT_CAT_MSG_OWN: {
            // An empty set mask and a clear mask of all ones wipe the request bits. The message
            // goes straight to the rows, bypassing Requests and its lookup by entry id.
            const PtPartyRequests none = {0, 1, 0, ~0u};
            EachRow([&](HFrame row) { FrSendMsg(row, PT_PARTY_MSG_REQUESTS, Ptr(&none), nullptr); });
            // A second walk, so that the refresh starts after the requests of the whole category
            // have been cleared.
            EachRow([](HFrame row) { FrSendMsg(row, PT_PARTY_MSG_REFRESH, 0, nullptr); });
            return true;
        }
        case PT_CAT_MSG_PARTY_SIZE:
            EachRow([](HFrame row) { FrSendMsg(row, PT_PARTY_MSG_SIZE, 0, nullptr); });
            return true;
        case PT_CAT_MSG_SORT: {
            // The typed local makes the compiler check RowAfter against the list's callback
            // signature, which the cast to an integer on the next line would otherwise hide.
            const CtlFrameListSortFn sort = RowAfter;
            FrSendMsg(Rows(), CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(sort), nullptr);
            // Writes the caption that the bulk adds skipped.
            Header();
            return true;
        }
        case PT_CAT_MSG_SHOWN:
            answer(shownCount);
            return true;
        case PT_CAT_MSG_REMOVE:
            answer(Remove(uint32_t(arg)));
            return true;
        case PT_CAT_MSG_FIRST:
            answer(First());
            return true;
        case PT_CAT_MSG_REQUESTS:
            Requests(reinterpret_cast<const PtPartyRequests*>(arg));
            return true;
        case PT_CAT_MSG_SELECT:
            Select(uint32_t(arg));
            return true;
        case PT_CAT_MSG_ROWS_CHANGED:
            EachRow([arg](HFrame row) { FrSendMsg(row, PT_PARTY_MSG_CHANGED, arg, nullptr); });
            return true;
        case PT_CAT_MSG_REFILTER:
            Refilter();
            return true;
        case PT_CAT_MSG_CHANGED: {
            // Two words: the entry id, then the change bits. The answer 0 tells the page that this
            // category has no row for the entry.
            const auto* words = reinterpret_cast<const uint32_t*>(arg);
            const HFrame row = words != nullptr ? FrGetChildById(Rows(), int32_t(words[0])) : 0;
            if (row != 0) FrSendMsg(row, PT_PARTY_MSG_CHANGED, words[1], nullptr);
            answer(row != 0 ? 1 : 0);
            return true;
        }
        default:
            return false;
        }
    }
};

// The page --------------------------------------------------------------------------------

constexpr uint32_t kBroadcasts[] = {UI_MSG_SEARCH_ADDED,      UI_MSG_SEARCH_OWN,           UI_MSG_SEARCH_REMOVED,
                                    UI_MSG_SEARCH_CHANGED,    UI_MSG_SEARCH_REQUEST_IN,    UI_MSG_SEARCH_REQUEST_ENDED,
                                    UI_MSG_SEARCH_REQUEST_OUT};

class CPtSearchPartyList : public CtlInstanceOps {
public:
    // The page's record of the selection, kept beside the highlights in the category lists. 0
    // means none, and PT_LIST_MSG_SELECTED answers from here.
    uint32_t selectedEntry = 0;
    uint32_t selectedCategory = PT_NO_CATEGORY;
    bool selecting = false;   // the categories' own notifications while the page selects

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Categories() const { return CtlViewGetContent(Child(PT_LIST_VIEW)); }
    // The type doubles as the category's child id. A type outside the table gives 0, which callers
    // use as the test for an entry that cannot be listed.
    HFrame Category(uint32_t type) const { return type < kTypes ? FrGetChildById(Categories(), int32_t(type)) : 0; }

    uint32_t Ask(HFrame category, uint32_t message, uintptr_t arg = 0) const
    {
        // Starting from 0 makes a missing category or an unanswered message read as "none" or
        // "no".
        uint32_t value = 0;
        if (category != 0) FrSendMsg(category, message, arg, &value);
        return value;
    }

    // Hides a category with no shown rows. It has to follow whatever may change a category's shown
    // count, or an empty group would stay on the page or a filled one stay hidden.
    void ShowByCount(uint32_t type) const
    {
        if (Category(type) == 0) return;
        CtlFrameListShowFrame(Categories(), int32_t(type), Ask(Category(type), PT_CAT_MSG_SHOWN) != 0 ? 1 : 0);
    }

    void OnAttach(const uintptr_t*)
    {
        FrCreate(frame, 0, PT_LIST_HEADER, PtSearchListHeaderProc, 0, nullptr);
        const CtlViewFrameDesc content = {kOuterListStyle, CtlFrameListProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, PT_LIST_VIEW, UiCtlViewProc, Ptr(&content), nullptr);
        if (const HFrame list = CtlViewGetContent(view); list != 0) FrAddProc(list, UiCtlPanelProc, 0);
        // PtSortRank gives the order in which the categories are added and ends the loop with
        // PT_NO_CATEGORY. The child id is the type and not the rank, so lookups by type do not
        // depend on that order.
        for (uint32_t i = 0; PtSortRank(i) != PT_NO_CATEGORY; ++i) {
            uint32_t type = PtSortRank(i);
            CtlFrameListAddFrame(Categories(), 0, int32_t(type), PtSearchPartyCategoryProc, Ptr(&type));
            // Categories start hidden and appear once ShowByCount finds a shown row.
            CtlFrameListShowFrame(Categories(), int32_t(type), 0);
        }
        uint32_t cursor = 0;
        while (const PyCliSearchEntry* e = PyCliNextSearchEntry(&cursor)) {
            if (Category(e->f6) == 0) {
                LogMsg(LOG_LEVEL_WARNING, "PtSearchPartyList: entry %u has type %u, no category; not listed", e->index, e->f6);
                continue;
            }
            uint32_t id = e->index;
            FrSendMsg(Category(e->f6), PT_CAT_MSG_ADD_BULK, Ptr(&id), nullptr);
            ShowByCount(e->f6);
        }
        // Sent after the fill, so sorting is set up and the caption written once per category
        // instead of once per entry.
        for (uint32_t type = 0; type < kTypes; ++type) FrSendMsg(Category(type), PT_CAT_MSG_SORT, 0, nullptr);
        // The initial selection: the first shown row of the lowest shown type, told to nobody.
        selecting = true;
        uint32_t found = PT_NO_CATEGORY, id = 0;
        // Goes by type number, not by display rank, and stops at the first category that yields a
        // row. If none does, `found` and `id` keep their "nothing" values and Select just records
        // an empty selection.
        for (uint32_t type = 0; type < kTypes && id == 0; ++type) {
            if (Ask(Categories(), CTL_FRAMELIST_MSG_IS_SHOWN, type) == 0) continue;
            id = Ask(Category(type), PT_CAT_MSG_FIRST);
            if (id != 0) found = type;
        }
        selecting = false;
        Select(found, id, false);
        // Registered last, so the categories and the first selection are in place before a
        // broadcast is handled.
        for (const uint32_t message : kBroadcasts) FrRegisterMsg(frame, message);
    }

    // Keeps a single highlight across separate lists. Choosing entry 12 in category 2 while
    // category 0 holds the selection sends 12 to category 2, 0 to category 0, and then 12 to the
    // parent if `notify` is set.
    void Select(uint32_t category, uint32_t entry, bool notify)
    {
        // Without this guard, clearing the old category could come back through Notify as a
        // selection of 0 and overwrite the one being made.
        selecting = true;
        if (category != PT_NO_CATEGORY) FrSendMsg(Category(category), PT_CAT_MSG_SELECT, entry, nullptr);
        if (selectedCategory != PT_NO_CATEGORY && selectedCategory != category)
            FrSendMsg(Category(selectedCategory), PT_CAT_MSG_SELECT, 0, nullptr);
        selecting = false;
        selectedEntry = entry;
        selectedCategory = category;
        if (notify) FrNotifyParent(frame, PT_LIST_NOTIFY_SELECTION, entry, 0);
    }

    void Refilter() const
    {
        for (uint32_t type = 0; type < kTypes; ++type) {
            FrSendMsg(Category(type), PT_CAT_MSG_REFILTER, 0, nullptr);
            ShowByCount(type);
        }
    }

    // Removes the entry's row from whichever category holds it; false when none did.
    bool RemoveRow(uint32_t id) const
    {
        // The search goes through the types because a caller has just the id, and after a type
        // change the entry's `f6` may name another category than the one that lists the row.
        for (uint32_t type = 0; type < kTypes; ++type)
            if (Ask(Category(type), PT_CAT_MSG_REMOVE, id) != 0) {
                ShowByCount(type);
                return true;
            }
        return false;
    }

    void AddRow(const PyCliSearchEntry& e) const
    {
        if (Category(e.f6) == 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtSearchPartyList: entry %u has type %u, no category; not listed", e.index, e.f6);
            return;
        }
        uint32_t id = e.index;
        // The single-entry add, unlike the bulk one used in OnAttach, updates the caption at once.
        FrSendMsg(Category(e.f6), PT_CAT_MSG_ADD, Ptr(&id), nullptr);
        ShowByCount(e.f6);
    }

    void Changed(const PyCliSearchEntry& e, uint32_t bits) const
    {
        // The type and flags bits get special handling for the own entry alone. For other entries
        // the bits are passed to the row.
        const bool own = e.index == PyCliGetOwnSearchIndex();
        const bool typeChanged = own && (bits & PT_CHANGE_TYPE) != 0;
        const bool flagsChanged = own && (bits & PT_CHANGE_FLAGS) != 0;
        const uint32_t words[2] = {e.index, bits};
        const bool held = Ask(Category(e.f6), PT_CAT_MSG_CHANGED, Ptr(words)) != 0;
        // Moves or rebuilds the row. If own entry 7 goes from type 1 to type 3, category 3 answers
        // 0, the row is removed from category 1, which hides if that was its last shown row, and a
        // new one is added to category 3. An entry listed nowhere is simply added.
        if (typeChanged || !held) {
            RemoveRow(e.index);
            AddRow(e);
        }
        // A flags change of the own entry goes to the rows of the other entries too, in each
        // category, and carries just that bit.
        if (flagsChanged)
            for (uint32_t type = 0; type < kTypes; ++type) FrSendMsg(Category(type), PT_CAT_MSG_ROWS_CHANGED, PT_CHANGE_FLAGS, nullptr);
    }

    // `set` and `clear` are masks of request bits for one entry.
    void Requests(uint32_t id, uint32_t set, uint32_t clear) const
    {
        const PyCliSearchEntry* const e = PyCliFindSearchEntry(id);
        if (e == nullptr || Category(e->f6) == 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtSearchPartyList: a request broadcast for entry %u, which is not listed; ignored", id);
            return;
        }
        const PtPartyRequests q = {id, 1, set, clear};
        FrSendMsg(Category(e->f6), PT_CAT_MSG_REQUESTS, Ptr(&q), nullptr);
        // A request can bring a filtered row into view or let it drop out again, so the category
        // itself may have to appear or disappear.
        ShowByCount(e->f6);
    }

    void Notify(const FrNotifyRecord* n)
    {
        // Notifications raised while the page itself is selecting are dropped here.
        if (n->childId != PT_LIST_VIEW || n->code != FR_NOTIFY_CONTROL || selecting) return;
        const auto* e = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
        if (e == nullptr) return;
        // Activation carries no id. The parent can ask for the entry with PT_LIST_MSG_SELECTED.
        if (e->code == PT_LIST_NOTIFY_ACTIVATED)
            FrNotifyParent(frame, PT_LIST_NOTIFY_ACTIVATED, 0, 0);
        else if (e->code == PT_LIST_NOTIFY_SELECTION)
            Select(uint32_t(e->childId), uint32_t(e->arg), true);
    }

    void Lay(float* r, float* total) const
    {
        const HFrame header = Child(PT_LIST_HEADER), view = Child(PT_LIST_VIEW);
        if (total != nullptr) {
            MarginsLay(header, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total);
            MarginsLay(view, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
            return;
        }
        float insets[4] = {};
        FrGetInsets(view, insets);
        // The header starts at the view's left inset so that the columns line up with the view's
        // content. With `r` from 0 to 300 and an inset of 4, the header spans 4 to 300 while the
        // view keeps the full width.
        float top[4] = {r[0] + insets[0], r[1], r[2], r[3]};
        // An inset wider than the area gives an empty header rectangle instead of one with its
        // edges reversed.
        if (top[0] > top[2]) top[0] = top[2];
        MarginsPlace(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, top, nullptr);
        // Just the height used by the header is carried back to `r`; the shifted left edge stays
        // in the copy.
        r[3] = top[3];
        MarginsPlace(view, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case PT_LIST_MSG_SELECTED:
            if (out != nullptr) *static_cast<uint32_t*>(out) = selectedEntry;
            return true;
        case PT_LIST_MSG_PARTY_SIZE:
            for (uint32_t type = 0; type < kTypes; ++type) FrSendMsg(Category(type), PT_CAT_MSG_PARTY_SIZE, arg, nullptr);
            return true;
        case PT_LIST_MSG_REFILTER:
            Refilter();
            return true;
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr) Notify(n);
            return true;
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [this](float* r, float* t) { Lay(r, t); });
            return true;
        case UI_MSG_SEARCH_ADDED:
            if (const auto* s = FrUiArg<UI_MSG_SEARCH_ADDED>(arg); s != nullptr && s->entry != nullptr) AddRow(*s->entry);
            return true;
        case UI_MSG_SEARCH_OWN:
            if (const auto* w = FrUiArg<UI_MSG_SEARCH_OWN>(arg); w != nullptr) {
                for (uint32_t type = 0; type < kTypes; ++type) FrSendMsg(Category(type), PT_CAT_MSG_OWN, w->w[0], nullptr);
                // Runs after the rows have dropped their requests, because entries that were shown
                // on account of a request may now be filtered.
                Refilter();
            }
            return true;
        case UI_MSG_SEARCH_REMOVED:
            if (const auto* w = FrUiArg<UI_MSG_SEARCH_REMOVED>(arg); w != nullptr && !RemoveRow(w->w[0]))
                LogMsg(LOG_LEVEL_WARNING, "PtSearchPartyList: entry %u removed, but no category lists it", w->w[0]);
            return true;
        case UI_MSG_SEARCH_CHANGED:
            if (const auto* s = FrUiArg<UI_MSG_SEARCH_CHANGED>(arg); s != nullptr && s->entry != nullptr) Changed(*s->entry, s->mask);
            return true;
        case UI_MSG_SEARCH_REQUEST_IN:
        case UI_MSG_SEARCH_REQUEST_ENDED:
        case UI_MSG_SEARCH_REQUEST_OUT: {
            const auto* w = FrUiArgOf<UI_MSG_SEARCH_REQUEST_IN, UI_MSG_SEARCH_REQUEST_ENDED, UI_MSG_SEARCH_REQUEST_OUT>(record->message, arg);
            if (w == nullptr) return true;
            if (record->message == UI_MSG_SEARCH_REQUEST_IN) Requests(w->w[0], PT_REQUEST_IN, 0);
            else if (record->message == UI_MSG_SEARCH_REQUEST_OUT) Requests(w->w[0], PT_REQUEST_OUT, 0);
            else Requests(w->w[0], 0, ~0u);
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

uint32_t PtCategoryPref(uint32_t type)
{
    ED_ASSERT_MSG(type < kTypes, "PtCategoryPref: no such entry type");
    // Where the assertion does not stop the program, a bad type gets `kNoPref` instead of a read
    // past the table.
    return type < kTypes ? kCollapsePrefs[type] : kNoPref;
}

// Lower groups sort first: requests both ways, then outgoing, then incoming, then none. Other bits
// are masked off, so they do not affect the order.
uint32_t PtRequestGroup(uint32_t requests)
{
    switch (requests & (PT_REQUEST_IN | PT_REQUEST_OUT)) {
    case PT_REQUEST_IN | PT_REQUEST_OUT: return 0;
    case PT_REQUEST_OUT: return 1;
    case PT_REQUEST_IN: return 2;
    default: return 3;
    }
}

bool PtSearchHidden(const PyCliSearchEntry& e)
{
    // The conditions must hold together for an entry to be hidden, so a pending request or the
    // all-languages preference is enough to keep an entry in another language visible.
    return PtIsSecondTerritory() && PtSearchEntryRequests(e.index) == 0 && PrefGetFlag(PT_PREF_ALL_LANGUAGES) == 0 &&
           e.f3 != MsCliGetDistrictLanguage();
}

EncodedText PtCategoryHeader(uint32_t type, uint32_t shown, uint32_t rows)
{
    const EncodedText name = TextEncodeId(PtCategoryTextId(type));
    // The arguments are pairs of number and value, ended by 0. With 2 of 5 rows shown the text
    // gets both counts; with 5 of 5 it gets the single count 5.
    if (shown < rows) return TextEncodeIdArgs(PT_CAT_HEADER_SOME, 10, name, 1, shown, 2, rows, 0);
    return TextEncodeIdArgs(PT_CAT_HEADER_ALL, 10, name, 1, rows, 0);
}

// The page names the two procs below when it creates its column header and categories, so the
// three classes work together through frame messages and not through direct calls.
uint32_t PtSearchPartyListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearchPartyList>::Proc(record, arg, out);
}
uint32_t PtSearchPartyCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearchCategory>::Proc(record, arg, out);
}
uint32_t PtSearchListHeaderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearchListHeader>::Proc(record, arg, out);
}
