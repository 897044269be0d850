// The page control (see CtlPage.h).
//
// Invariants: every page p has its tab ~p, both children of the control,
// created together and never removed before the control; at most one page
// is shown, the current one, and only its tab is pushed in and ordered in
// front of the other tabs. Each page and tab stores in its user value the
// slot of the skin procedure the metrics gave it, so that the slot can be
// given another procedure when the tabs appear.
// Main event context's thread only.
#include "Engine/Controls/CtlPage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Keeps a set of pages of which one is shown, with a push button as the tab of each. The sign of a
// child id tells the two apart: page 3 has tab ~3 = -4, and page 0 has tab -1. Adding a page
// creates both children and gives them skin procedures from the metrics, which the control asks of
// itself by message. A tab click, a show message and the first addition all end in the same switch
// routine, which updates the current id. Measuring and layout depend on each other when tabs wrap,
// since the measured height uses the tab positions of the last layout.
constexpr uint32_t kTabStyle = uint32_t(CTL_BTN_CLICK_ON_PRESS) | FR_STYLE_MEASURE_PARENT;

// Add relies on this order: a page is created before its tab, so the first child is the first page
// added.
HFrame First(HFrame control) { return FrGetRelated(control, FR_REL_FIRST_CREATED); }
HFrame Next(HFrame control, HFrame child) { return FrGetRelated(control, FR_REL_NEXT_CREATED, child); }

class Page : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    HFrame PageFrame(int32_t pageId) const
    {
        // A negative id would find a tab instead of a page, so it is refused before the lookup.
        ED_ASSERT_MSG(pageId >= 0, "CtlPageProc: a page id must not be negative");
        const HFrame page = FrGetChildById(frame, pageId);
        ED_ASSERT_MSG(page != 0, "CtlPageProc: no page with that id");
        return page;
    }
    HFrame Tab(int32_t pageId) const
    {
        ED_ASSERT_MSG(pageId >= 0, "CtlPageProc: a page id must not be negative");
        const HFrame tab = FrGetChildById(frame, ~pageId);
        ED_ASSERT_MSG(tab != 0, "CtlPageProc: no tab for that page");
        return tab;
    }
    bool TabsHidden() const;
    CtlPageMetrics Metrics(bool hidden) const;
    HFrame Add(const CtlPageAdd* add);
    void Show(int32_t pageId, bool notify);
    void Layout(float width, float height);
    // The cap on the tabs' widths that fits them in one row of the room.
    float TabCap(const TArray<HFrame>& tabs, const TArray<float>& widths, float room, float gap) const;
    void Measure(const FrMeasureMsg* measure) const;
    void ShownTabs(TArray<HFrame>* tabs) const;

    // -1 until the first Show, which also keeps Show from looking for a previous page.
    int32_t m_current = -1;
    int32_t m_rows = 1;   // tab rows of the last layout (style 0x8000)
};

// Counts pages by their ids, not by visibility, so the answer is right before the tabs are shown
// or hidden to match it. The walk stops at two pages; a control with no page also counts as
// hidden.
bool Page::TabsHidden() const
{
    if (FrTestStyle(frame, CTL_PAGE_HIDE_SINGLE_TAB) == 0) return false;
    uint32_t pages = 0;
    for (HFrame c = First(frame); c != 0 && pages < 2; c = Next(frame, c)) {
        if (FrGetChildId(c) >= 0) ++pages;
    }
    return pages < 2;
}

// Sent as a message so that the answer can differ from the default in OnMessage. The record starts
// zeroed, and the argument tells the answerer whether the tabs are hidden, which lets it choose
// other skin procedures.
CtlPageMetrics Page::Metrics(bool hidden) const
{
    CtlPageMetrics m{};
    FrSendMsg(frame, CTL_PAGE_MSG_METRICS, hidden ? 1 : 0, &m);
    return m;
}

HFrame Page::Add(const CtlPageAdd* add)
{
    ED_ASSERT_MSG(add != nullptr, "CtlPageProc: no page record");
    ED_ASSERT_MSG(add->pageId >= 0, "CtlPageProc: a page id must not be negative");
    // The local copy allows the validity checks below without reading a member of an instance that
    // may have gone with its frame.
    const HFrame control = frame;
    const HFrame page = FrCreate(control, add->style | FR_STYLE_LAYOUT_PARENT, add->pageId, add->proc, add->param,
                                 nullptr);
    // Creating a child can run code that destroys frames, so the control and the child are checked
    // before either is used further.
    if (FrIsValid(control) == 0 || FrIsValid(page) == 0) return page;
    FrShow(page, 0);
    const HFrame tab = FrCreate(control, kTabStyle, ~add->pageId, CtlBtnProc, reinterpret_cast<uintptr_t>(add->caption),
                                nullptr);
    if (FrIsValid(control) == 0 || FrIsValid(tab) == 0) return page;
    FrSetOrder(tab, -1);

    // Asked after the creation so that the new page counts: with the hiding style the first page
    // gives true and the second false.
    const bool hidden = TabsHidden();
    const CtlPageMetrics m = Metrics(hidden);
    // The slot number must be kept, because the loop below needs it to replace this procedure once
    // the tabs appear.
    FrSetUserValue(tab, FrAddProc(tab, m.tabProc, 0));
    if (FrIsValid(page) != 0) FrSetUserValue(page, FrAddProc(page, m.pageProc, 0));

    // The first page becomes current at once, without telling the parent; later pages stay hidden
    // until Show is called for them.
    if (First(control) == page) {
        Show(add->pageId, false);
        if (hidden && FrIsValid(tab) != 0) FrShow(tab, 0);
    } else if (FrTestStyle(control, CTL_PAGE_HIDE_SINGLE_TAB) != 0) {
        // The tabs may just have appeared: the earlier children take the
        // skin procedures of the shown tabs.
        for (HFrame c = First(control); c != 0 && c != page; c = Next(control, c)) {
            const bool isTab = FrGetChildId(c) < 0;
            FrSetProc(c, FrGetUserValue(c), isTab ? m.tabProc : m.pageProc, 0);
            if (isTab && FrIsValid(c) != 0) FrShow(c, 1);
        }
    }
    if (FrIsValid(control) == 0) return page;
    FrInvalidate(control);
    FrInvalidateSize(control);
    return page;
}

// Switches from the current page to another. The id must belong to an existing page even if
// nothing changes, and showing the current page again returns without activation or notification.
void Page::Show(int32_t pageId, bool notify)
{
    const HFrame page = PageFrame(pageId);
    if (pageId == m_current) return;
    if (m_current >= 0) {
        if (const HFrame old = FrGetChildById(frame, m_current); old != 0) FrShow(old, 0);
        if (const HFrame oldTab = FrGetChildById(frame, ~m_current); oldTab != 0) {
            FrSendMsg(oldTab, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
            FrSetOrder(oldTab, -1);
        }
    }
    FrShow(page, 1);
    if (const HFrame tab = FrGetChildById(frame, ~pageId); tab != 0) {
        FrSendMsg(tab, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
        FrSetOrder(tab, 1);
    }
    FrInvalidate(frame);
    FrInvalidateSize(frame);
    // Only with these styles does the measured size depend on which page is current.
    if (FrTestStyle(frame, CTL_PAGE_HEIGHT_OF_CURRENT | CTL_PAGE_WIDTH_OF_CURRENT) != 0) FrRequestLayout(frame);
    // Set before the activation and the notification, so code that asks for the current page from
    // either one gets the new id.
    m_current = pageId;
    FrActivate(page);
    // Only a tab click passes notify as true; a switch asked for by message or made by Add is not
    // reported.
    if (notify) FrNotifyParent(frame, CTL_PAGE_SWITCHED, uint32_t(pageId), 0);
}

// Appends in creation order without clearing the array, so callers pass an empty one.
void Page::ShownTabs(TArray<HFrame>* tabs) const
{
    for (HFrame c = First(frame); c != 0; c = Next(frame, c)) {
        if (FrGetChildId(c) < 0 && FrIsShown(c) != 0) tabs->Add(c);
    }
}

// Lowers the cap to the next smaller width until the tabs fit or an equal share is larger than the
// tabs still uncapped. Widths 100, 60 and 40 in a room of 150 without gaps: the cap goes from
// infinity to 100, then 60; the largest uncapped width is then 40, below 150 / 3 = 50, so 50 is
// returned and the tabs take 50, 50 and 40.
float Page::TabCap(const TArray<HFrame>& tabs, const TArray<float>& widths, float room, float gap) const
{
    float cap = std::numeric_limits<float>::infinity();
    for (;;) {
        float sum = 0, largest = 0;
        for (uint32_t i = 0; i < tabs.Count(); ++i) {
            const float w = std::min(widths[i], cap);
            sum += w + gap;
            // Tabs already at the cap are left out, so each round finds a strictly smaller width
            // and the loop ends.
            if (w < cap) largest = std::max(largest, w);
        }
        const uint32_t n = tabs.Count();
        if (sum <= room) return cap;
        if (n > 0 && largest < room / float(n)) return room / float(n);
        // A room smaller than the gaps alone: the cap cannot shrink below
        // 0, so it is final there.
        if (cap <= 0) return cap;
        cap = largest;
    }
}

// Places tabs from the high-y edge downwards and gives all pages, shown or not, the same area
// below them. With height 300, tab height 20 and page gap 5, one row puts the tabs at y 280 and
// leaves pages 275 high; a second row lowers these to 260 and 255.
void Page::Layout(float width, float height)
{
    if (TabsHidden()) {
        const float pos[2] = {0, 0};
        const float size[2] = {width, height};
        for (HFrame c = First(frame); c != 0; c = Next(frame, c)) {
            if (FrGetChildId(c) >= 0) FrSetPos(c, pos, size);
        }
        return;
    }
    const CtlPageMetrics m = Metrics(false);
    const bool wrap = FrTestStyle(frame, CTL_PAGE_WRAP_TABS) != 0;
    TArray<HFrame> tabs;
    ShownTabs(&tabs);
    TArray<float> widths;
    for (HFrame tab : tabs) {
        const float unbounded[2] = {0, 0};
        float size[2] = {};
        FrMeasure(tab, unbounded, size);
        widths.Add(size[0]);
    }
    // Wrapping tabs keep their measured widths because surplus tabs go to another row; otherwise
    // they share one row.
    const float cap = wrap ? std::numeric_limits<float>::infinity()
                           : TabCap(tabs, widths, std::max(width - m.firstX, 0.0f), m.tabGap);

    float x = m.firstX, y = height - m.tabHeight;
    int32_t rows = 1;
    for (uint32_t i = 0; i < tabs.Count(); ++i) {
        // The minimum is applied last and so wins over the cap.
        const float w = std::max(std::min(widths[i], cap), m.minTabWidth);
        // A row that holds a tab already starts a new one; a single tab
        // wider than the control keeps its row.
        if (wrap && x > m.firstX && x + w + m.tabGap > width) {
            x = m.firstX;
            y -= m.tabHeight;
            ++rows;
        }
        const float pos[2] = {x, y};
        const float size[2] = {w, m.tabHeight};
        FrSetPos(tabs[i], pos, size);
        x += w + m.tabGap;
    }
    const float pos[2] = {0, 0};
    const float size[2] = {width, std::max(y - m.pageGap, 0.0f)};
    for (HFrame c = First(frame); c != 0; c = Next(frame, c)) {
        if (FrGetChildId(c) >= 0) FrSetPos(c, pos, size);
    }
    // The measured height counts the rows: a change asks for another round.
    if (wrap && rows != m_rows) {
        // Stored before the request, so the next layout with the same number of rows asks for
        // nothing and the rounds stop.
        m_rows = rows;
        FrRequestLayout(frame);
    }
}

// Takes the largest extent over all pages, so switching does not change the size, unless a style
// limits width or height to the current page. Each direction is decided on its own.
void Page::Measure(const FrMeasureMsg* measure) const
{
    float w = 0, h = 0;
    for (HFrame c = First(frame); c != 0; c = Next(frame, c)) {
        if (FrGetChildId(c) < 0) continue;
        const float available[2] = {measure->width, measure->height};
        float size[2] = {};
        FrMeasure(c, available, size);
        const bool current = FrGetChildId(c) == m_current;
        if (FrTestStyle(frame, CTL_PAGE_WIDTH_OF_CURRENT) != 0) {
            if (current) w = size[0];
        } else {
            w = std::max(w, size[0]);
        }
        if (FrTestStyle(frame, CTL_PAGE_HEIGHT_OF_CURRENT) != 0) {
            if (current) h = size[1];
        } else {
            h = std::max(h, size[1]);
        }
    }
    const bool hidden = TabsHidden();
    const CtlPageMetrics m = Metrics(hidden);
    if (FrTestStyle(frame, CTL_PAGE_WRAP_TABS) != 0) {
        TArray<HFrame> tabs;
        ShownTabs(&tabs);
        // The extra rows are read from where the last layout put the tabs, not from the width
        // offered now; Layout requests another round when its row count changes.
        int32_t low = 0, high = 0, tall = 0;
        for (uint32_t i = 0; i < tabs.Count(); ++i) {
            float pos[2] = {}, size[2] = {};
            FrGetGeometry(tabs[i], pos, size, nullptr, nullptr);
            const int32_t y = int32_t(pos[1]);
            low = i == 0 ? y : std::min(low, y);
            high = i == 0 ? y : std::max(high, y);
            tall = std::max(tall, int32_t(size[1]));
        }
        // Tabs at y 280 and 260 that are 20 tall give (280 - 260) / 20 = 1 extra row; the first
        // row is added below. The test also prevents a division by zero before the tabs have a
        // size.
        if (tall > 0) h += float((high - low) / tall) * m.tabHeight;
    }
    if (!hidden) h += m.tabHeight;
    measure->size[0] = w;
    measure->size[1] = h;
}

bool Page::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Notifications from a page are passed on only from FR_NOTIFY_CONTROL upwards, wrapped
        // with the page id; lower codes stop here.
        if (notify->childId >= 0) {
            if (notify->code >= FR_NOTIFY_CONTROL) {
                // Lives on the stack, so the parent must copy what it wants to keep before it
                // returns.
                CtlPageNotify relayed{notify->childId, notify->code, notify->arg};
                FrNotifyParent(frame, CTL_PAGE_RELAYED, reinterpret_cast<uintptr_t>(&relayed), 0);
            }
        } else if (notify->code == CTL_BTN_CLICKED) {
            // The complement turns the tab id back into its page id: ~(-4) = 3.
            Show(~notify->childId, true);
        }
        return false;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        Layout(size->width, size->height);
        return false;
    }
    case FR_MSG_MEASURE: Measure(reinterpret_cast<const FrMeasureMsg*>(arg)); return false;
    case CTL_PAGE_MSG_ADD: {
        const HFrame page = Add(reinterpret_cast<const CtlPageAdd*>(arg));
        // Out may be null here, unlike in the queries below, for a sender that does not need the
        // new frame.
        if (out != nullptr) *static_cast<HFrame*>(out) = page;
        return false;
    }
    case CTL_PAGE_MSG_DISABLE_TAB:
    case CTL_PAGE_MSG_ENABLE_TAB:
        FrEnable(Tab(int32_t(arg)), record->message == CTL_PAGE_MSG_ENABLE_TAB ? 1 : 0);
        return false;
    case CTL_PAGE_MSG_CURRENT:
        ED_ASSERT_MSG(out != nullptr, "CtlPageProc: no out word");
        *static_cast<int32_t*>(out) = m_current;
        return false;
    case CTL_PAGE_MSG_PAGE:
        ED_ASSERT_MSG(out != nullptr, "CtlPageProc: no out word");
        ED_ASSERT_MSG(int32_t(arg) >= 0, "CtlPageProc: a page id must not be negative");
        *static_cast<HFrame*>(out) = FrGetChildById(frame, int32_t(arg));
        return false;
    case CTL_PAGE_MSG_PAGE_OF_TAB:
        ED_ASSERT_MSG(out != nullptr, "CtlPageProc: no out word");
        ED_ASSERT_MSG(int32_t(arg) < 0, "CtlPageProc: a tab id must be negative");
        *static_cast<int32_t*>(out) = ~int32_t(arg);
        return false;
    case CTL_PAGE_MSG_TAB_ENABLED:
        ED_ASSERT_MSG(out != nullptr, "CtlPageProc: no out word");
        *static_cast<uint32_t*>(out) = FrIsEnabled(Tab(int32_t(arg)));
        return false;
    case CTL_PAGE_MSG_SHOW: Show(int32_t(arg), false); return false;
    case CTL_PAGE_MSG_METRICS: {
        ED_ASSERT_MSG(out != nullptr, "CtlPageProc: no out record for the metrics");
        *static_cast<CtlPageMetrics*>(out) = CtlPageMetrics{nullptr, nullptr, 0.0f, 1.0f, 0.0f, 20.0f, 0.0f};
        return true;
    }
    default: return false;
    }
}

} // namespace

uint32_t CtlPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Page>::Proc(record, arg, out);
}

HFrame CtlPageAddPage(HFrame control, const uint16_t* caption, uint32_t style, int32_t pageId, FrProc proc,
                      uintptr_t param)
{
    // The record needs to last only for the send, as Add reads it before returning; the caption
    // pointer goes on to the button as its creation parameter.
    const CtlPageAdd add{caption, style, pageId, proc, param};
    HFrame page = 0;
    FrSendMsg(control, CTL_PAGE_MSG_ADD, reinterpret_cast<uintptr_t>(&add), &page);
    return page;
}

int32_t CtlPageGetPageOfTab(HFrame control, int32_t tabId)
{
    int32_t page = 0;
    // The cast through 32 bits keeps a negative id from being sign-extended in a wider argument;
    // the handler casts it back, so -4 arrives as -4 and gives page 3.
    FrSendMsg(control, CTL_PAGE_MSG_PAGE_OF_TAB, uint32_t(tabId), &page);
    return page;
}
