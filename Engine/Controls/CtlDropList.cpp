// The drop list (see CtlDropList.h).
//
// Invariants:
// - chosen is -1 or an index below the item count;
// - the pop-up, while it exists, is child 0 and holds one row per item in
//   item order (it is filled again whenever the items move).
// The instance lives in the frame's procedure slot (CtlInstance).
// Main event context's thread only.
#include "Engine/Controls/CtlDropList.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlList.h"

namespace {

// Runs a drop-down chooser: the closed control draws the chosen item, and opening it creates a
// list frame that is destroyed again on closing. Messages reach OnMessage through CtlDropListProc
// and are either answered there or left to the procedures below. Each item's text is requested
// under a fresh key and can be drawn, measured and sorted only once TextReady has stored the
// reply. Mouse, keyboard and pop-up events meet in Choose, which notifies the parent. A
// notification or a sent message may end with the frame destroyed, so FrIsValid has to be tested
// before members are used afterwards.
constexpr uint32_t kTypedMax = 32;
constexpr float kArrowRoom = 16.0f;
constexpr float kTypeAheadSeconds = 1.0f;
constexpr int32_t kTypeAheadTimer = 0;
// FR_STYLE_TOP_LEVEL also makes EnableDescendants in CtlDef.cpp skip the pop-up when a group is
// enabled or disabled.
constexpr uint32_t kPopupStyle = FR_STYLE_MEASURE_PARENT | FR_STYLE_TOP_LEVEL | FR_STYLE_POPUP;
constexpr uint32_t kKeyCaptureMode = 1;
constexpr uint32_t kColourArrowOpen = 0xFF8080FFu;
constexpr uint32_t kColourArrowClosed = 0xFF404040u;
constexpr uint32_t kColourField = 0xFF202020u;

// Frame key codes the drop list reads.
enum : uint32_t {
    // While the pop-up is open, Key takes codes it has no case for as typed characters, so a new
    // command key needs its own case there.
    kKeyEscape = 9,
    kKeyEnter = 20,
    kKeySpace = 21,
    kKeyDown = 28,
    kKeyLeft = 29,
    kKeyRight = 30,
    kKeyUp = 31,
    kKeyPadEnter = 105,
};

// The text-key counter shared by all drop lists.
uint32_t g_textKey = 0;

struct Item {
    // Matches a reply to its request. It is replaced at each request, so a reply to an earlier one
    // finds no item and is dropped.
    uint32_t key = 0;
    // Kept apart from the display text because an arrived text may itself be empty.
    bool hasDisplay = false;
    uint32_t value = 0;
    std::u16string text;       // the encoded text
    std::u16string display;    // the display text, when it arrived
    // When false, the item's pop-up row is added with CTL_LIST_CELL_INERT.
    bool choosable = true;
};

class CCtlDropList : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    // The child's existence is the only record of being open; there is no separate flag to keep in
    // step.
    HFrame Popup() const { return FrGetChildById(frame, 0); }
    bool IsOpen() const { return Popup() != 0; }
    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }

    void Add(const CtlDropListItem* item, bool choosable);
    void Request(Item& item);
    void Clear();
    void Open();
    void Close();
    void FillPopup();
    void Place(const FrClientSizeMsg* msg);
    void Measure(FrMeasureMsg* msg);
    void Build(const FrBuildRecord* build);
    void DrawBackground(const FrElementRecord* element);
    bool Key(const FrKeyRecord* key);
    void Choose(int32_t index);
    void Highlight(int32_t index);
    int32_t PopupRowAt(float x, float y) const;
    void TextReady(const FrTextReadyMsg* msg);
    void TextSetChanged();
    void Sort();

    std::vector<Item> m_items;
    // Not terminated by a zero; m_typedCount gives the valid length.
    char16_t m_typed[kTypedMax] = {};
    uint32_t m_typedCount = 0;
    // The height offered to the pop-up when it is measured, not the height it gets.
    float m_maxHeight = 2000.0f;
    int32_t m_chosen = -1;
    CtlDropListSortFn m_sort = nullptr;
    // Refreshed at each opening and read by Place while the pop-up is up.
    CtlDropListMetrics m_metrics{};
};

// The creation parameter points to texts laid end to end, each closed by a zero, with an empty
// text ending the list: "A", 0, "B", 0, 0 gives two items. Each gets the value 0, and the first
// becomes the chosen one without a notification.
void CCtlDropList::OnAttach(const uintptr_t* param)
{
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    const auto* texts = param != nullptr ? reinterpret_cast<const char16_t*>(*param) : nullptr;
    if (texts == nullptr) return;
    while (*texts != 0) {
        const CtlDropListItem item{texts, 0};
        Add(&item, true);
        if (FrIsValid(frame) == 0) return;
        while (*texts != 0) ++texts;
        // Steps over the terminator, to the next text or to the zero that ends the list.
        ++texts;
    }
    if (!m_items.empty()) m_chosen = 0;
}

void CCtlDropList::Request(Item& item)
{
    // The key is stored before the request goes out, so that even a reply delivered during the
    // call would find its item.
    item.key = ++g_textKey;
    // The copy keeps the pointer valid for the whole call, even if the items were moved or cleared
    // meanwhile.
    const std::u16string request = item.text;
    FrRequestText(frame, reinterpret_cast<const uint16_t*>(request.c_str()), item.key);
}

void CCtlDropList::Add(const CtlDropListItem* item, bool choosable)
{
    ED_ASSERT_MSG(item != nullptr && item->text != nullptr, "drop list: an item without a text");
    Item added;
    added.value = item->value;
    added.text = item->text;
    added.choosable = choosable;
    // The item must be in the vector before its text is requested, because TextReady looks it up
    // there.
    m_items.push_back(std::move(added));
    Request(m_items.back());
}

void CCtlDropList::Clear()
{
    // The pop-up goes first, so that its rows never outlive the items they stand for. Closing
    // notifies the parent, hence the validity test that follows.
    Close();
    if (FrIsValid(frame) == 0) return;
    m_items.clear();
    m_chosen = -1;
    FrInvalidate(frame);
    FrRequestLayout(frame);
}

// Rebuilds the rows from nothing, one per item in item order, because a row index is used directly
// as an item index. Rows receive the encoded text, so they do not depend on hasDisplay. The chosen
// row is selected last, once it exists.
void CCtlDropList::FillPopup()
{
    const HFrame popup = Popup();
    FrSendMsg(popup, CTL_LIST_MSG_CLEAR, 0, nullptr);
    for (const Item& item : m_items) {
        // The messages sent in this loop could end with the pop-up destroyed, so it is tested
        // before each row.
        if (FrIsValid(popup) == 0) return;
        CtlListCell cell = {};
        cell.flags = CTL_LIST_CELL_STYLE | CTL_LIST_CELL_TEXT;
        cell.style = (FrTestStyle(frame, CTL_DROP_LIST_FLOW) != 0 ? CTL_LIST_CELL_FLOW : 0u) |
                     (item.choosable ? 0u : CTL_LIST_CELL_INERT);
        const std::u16string text = item.text;
        cell.text = const_cast<char16_t*>(text.c_str());
        FrSendMsg(popup, CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&cell), nullptr);
    }
    if (m_chosen >= 0 && FrIsValid(popup) != 0) FrSendMsg(popup, CTL_LIST_MSG_SELECT, m_chosen, nullptr);
}

void CCtlDropList::Open()
{
    ED_ASSERT_MSG(!IsOpen(), "drop list: opened twice");
    m_metrics = CtlDropListMetrics{};
    // The frame asks itself, so a procedure above this class can fill in the metrics; fields
    // nobody sets keep their defaults.
    FrSendMsg(frame, CTL_DROP_LIST_MSG_METRICS, 0, &m_metrics);
    if (FrIsValid(frame) == 0) return;
    const FrProc proc = m_metrics.popupProc != nullptr ? m_metrics.popupProc : CtlDropListPopupProc;
    const HFrame popup = FrCreate(frame, kPopupStyle, 0, proc, 0, nullptr);
    if (FrIsValid(frame) == 0 || FrIsValid(popup) == 0) return;
    // Sits above whichever pop-up procedure was picked, so a custom one gets the hover selection
    // too.
    FrAddProc(popup, CtlDropListHoverProc, 0);
    FillPopup();
    if (FrIsValid(frame) == 0) return;
    // Only a tab stop takes the keys and the focus. Close tests the same style before it releases
    // the capture, so the two tests must stay alike.
    if (FrTestStyle(frame, CTL_STYLE_TAB_STOP) != 0) {
        FrKeyCapture(frame, kKeyCaptureMode);
        FrSetFocus(frame);
    }
}

// Does nothing when already closed. The parent hears of the closing from the FR_NOTIFY_DESTROYED
// case in OnMessage, so every way of destroying the pop-up is reported alike. The frame itself may
// be gone on return.
void CCtlDropList::Close()
{
    const HFrame popup = Popup();
    if (popup == 0) return;
    if (FrTestStyle(frame, CTL_STYLE_TAB_STOP) != 0) FrKeyCaptureRelease(frame);
    FrDestroy(popup);
}

// Puts the pop-up against the control's lower edge, y growing upwards. With outer {0, 0, 100, 20},
// a measured height of 60 and no shifts, it goes to {0, -60} with size {100, 60}. If that corner
// maps below 0 on the root, y becomes 20, the control's upper edge.
void CCtlDropList::Place(const FrClientSizeMsg* msg)
{
    const HFrame popup = Popup();
    if (popup == 0) return;
    const float x0 = msg->outer[0], y0 = msg->outer[1], y1 = msg->outer[3];
    const float w = msg->outer[2] - x0;
    const float available[2] = {w, m_maxHeight};
    float measured[2] = {0.0f, 0.0f};
    FrMeasure(popup, available, measured);
    const float lh = measured[1];
    float pos[2] = {x0 + m_metrics.xShift, y0 - lh + m_metrics.yShiftLow};
    // Taking xShift off the width keeps the right edge where it was; widthChange alone moves that
    // edge.
    const float size[2] = {w - m_metrics.xShift + m_metrics.widthChange, lh};
    float onRoot[2];
    FrMapPoint(frame, pos, 0, onRoot);
    // Below the control it would leave the screen: above it instead.
    if (onRoot[1] < 0.0f) pos[1] = y1 + m_metrics.yShiftHigh;
    FrSetPos(popup, pos, size);
}

// Asks for the widest arrived text, so the control need not change its width with the choice. The
// width is at least the font height, which also serves an empty list. Texts still awaited are left
// out, and TextReady requests a new layout when one arrives.
void CCtlDropList::Measure(FrMeasureMsg* msg)
{
    const float height = FrGetFontHeight(frame);
    float width = height;
    const float rect[4] = {0.0f, 0.0f, 100000.0f, 100000.0f};
    for (const Item& item : m_items) {
        if (!item.hasDisplay) continue;
        float size[2] = {0.0f, 0.0f};
        FrMeasureText(frame, item.display.c_str(), -1, rect, FR_TEXT_ONE_LINE, -1, 0, nullptr, size);
        width = std::max(width, size[0]);
    }
    msg->size[0] = width;
    msg->size[1] = height;
}

void CCtlDropList::Build(const FrBuildRecord* build)
{
    if (m_chosen < 0 || !m_items[m_chosen].hasDisplay) return;
    const std::u16string text = m_items[m_chosen].display;
    const float rect[4] = {0.0f, 0.0f, build->width, build->height};
    // Sent as a message rather than drawn here, so that a procedure above can draw the caption its
    // own way; otherwise the CTL_DROP_LIST_MSG_TEXT case adds it.
    FrSendTextMsg(frame, CTL_DROP_LIST_MSG_TEXT, text.c_str(), -1, rect, 0, 0, 0, nullptr, nullptr);
}

void CCtlDropList::DrawBackground(const FrElementRecord* e)
{
    const float height = e->rect[3] - e->rect[1];
    // The arrow part is a square at the right end: for {0, 0, 100, 20} the split is at 80. For {0,
    // 0, 10, 20} the limit keeps it at 0, the arrow part covers everything and the field is
    // skipped.
    const float split = std::max(e->rect[0], e->rect[2] - height);
    const float arrow[4] = {split, e->rect[1], e->rect[2], e->rect[3]};
    const float field[4] = {e->rect[0], e->rect[1], split, e->rect[3]};
    CtlAddSolid(frame, arrow, IsOpen() ? kColourArrowOpen : kColourArrowClosed, e->layer, e->model);
    if (split > e->rect[0]) CtlAddSolid(frame, field, kColourField, e->layer, nullptr);
}

// Choosing the current item again is silent. The notification comes last because the parent may
// destroy the frame in answer to it.
void CCtlDropList::Choose(int32_t index)
{
    if (index == m_chosen) return;
    m_chosen = index;
    FrInvalidate(frame);
    FrNotifyParent(frame, CTL_DROP_LIST_CHANGED, static_cast<uint32_t>(index), 0);
}

// Moves only the pop-up's selection; m_chosen stays as it is. A row of -1 is passed on unchanged.
void CCtlDropList::Highlight(int32_t index)
{
    const HFrame popup = Popup();
    if (popup != 0) FrSendMsg(popup, CTL_LIST_MSG_SELECT, static_cast<uint32_t>(index), nullptr);
}

// Returns -1 when the pop-up is closed, when no row is hit, or when the row lies past the items,
// so a result of 0 or more is a valid item index.
int32_t CCtlDropList::PopupRowAt(float x, float y) const
{
    const HFrame popup = Popup();
    if (popup == 0) return -1;
    const float point[2] = {x, y};
    float mapped[2];
    FrMapPoint(frame, point, popup, mapped);
    CtlListHit hit = {mapped[0], mapped[1], -1, -1};
    FrSendMsg(popup, CTL_LIST_MSG_HIT, reinterpret_cast<uintptr_t>(&hit), nullptr);
    return hit.row < Count() ? hit.row : -1;
}

// Returns true when the key was used up. Arrows and typed characters choose at once, with a
// notification at each change, so closing with Escape keeps the last choice instead of restoring
// an earlier one.
bool CCtlDropList::Key(const FrKeyRecord* key)
{
    const bool open = IsOpen();
    int32_t index = m_chosen;
    switch (key->code) {
    case kKeyEscape:
    case kKeyEnter:
    case kKeyPadEnter:
        if (!open) return false;
        Close();
        return true;
    case kKeyDown:
    case kKeyRight:
        // The first press only opens the pop-up; the choice moves from the next press on.
        if (!open) {
            Open();
            if (FrIsValid(frame) != 0) FrNotifyParent(frame, CTL_DROP_LIST_OPENED, 0, 0);
            return true;
        }
        // With nothing chosen this starts at the first item, and the up case below starts at the
        // last. Both stop at the ends: with three items and index 2, min(3, 2) stays 2 and Choose
        // does nothing.
        if (Count() != 0) index = m_chosen < 0 ? 0 : std::min(m_chosen + 1, Count() - 1);
        break;
    case kKeyLeft:
    case kKeyUp:
        if (!open) return false;
        if (Count() != 0) index = m_chosen < 0 ? Count() - 1 : std::max(m_chosen - 1, 0);
        break;
    default: {
        if (FrTestStyle(frame, CTL_STYLE_TAB_STOP) == 0 || !open) return false;
        // Once the buffer is full, further characters are dropped and the search repeats with the
        // first 32.
        if (m_typedCount < kTypedMax)
            m_typed[m_typedCount++] = static_cast<char16_t>(key->code == kKeySpace ? 32u : key->code);
        // Takes the first item that begins with everything typed so far, ignoring case. Among
        // Apple, Banana and Berry, "b" chooses index 1 and a following "e" chooses index 2.
        // Without a match the choice stays.
        for (int32_t i = 0; i < Count(); ++i) {
            const Item& item = m_items[i];
            if (!item.hasDisplay || item.display.size() < m_typedCount) continue;
            bool same = true;
            for (uint32_t c = 0; c < m_typedCount && same; ++c)
                same = std::towlower(item.display[c]) == std::towlower(m_typed[c]);
            if (same) {
                index = i;
                break;
            }
        }
        // Restarting the timer at each character makes the typed text expire one second after the
        // last one, not the first.
        FrKillTimer(frame, kTypeAheadTimer);
        FrSetTimer(frame, kTypeAheadTimer, kTypeAheadSeconds);
        break;
    }
    }
    Choose(index);
    if (FrIsValid(frame) != 0) Highlight(m_chosen);
    return true;
}

void CCtlDropList::TextReady(const FrTextReadyMsg* msg)
{
    for (Item& item : m_items) {
        if (item.key != msg->key) continue;
        ED_ASSERT_MSG(!item.hasDisplay, "drop list: a display text arrived twice");
        // A null text is stored as an empty one that counts as arrived.
        item.display = msg->text != nullptr ? msg->text : u"";
        item.hasDisplay = true;
        // Sort replaces m_items, so item and the loop's position are invalid from here on; the
        // function must return without using them.
        if (m_sort != nullptr) Sort();
        if (FrIsValid(frame) == 0) return;
        FrInvalidate(frame);
        FrRequestLayout(frame);
        return;
    }
}

// Withdraws every display text and requests it again under a new key. The open pop-up needs no
// refill, since its rows hold the encoded texts. If a sort function is set, each reply sorts
// again.
void CCtlDropList::TextSetChanged()
{
    for (Item& item : m_items) {
        item.display.clear();
        item.hasDisplay = false;
        Request(item);
        if (FrIsValid(frame) == 0) return;
    }
    FrInvalidate(frame);
    FrRequestLayout(frame);
}

// Sorts the items whose display text arrived among the places they hold
// (the others are never compared and keep theirs), with a quicksort around
// the middle element. The chosen index follows the chosen item. A callback
// that contradicts itself leaves the order partly sorted, never out of range.
void CCtlDropList::Sort()
{
    // Example: for C, a pending item, A, B, places is {0, 2, 3} and order ends as {2, 3, 0}. The
    // result is A, the pending item, B, C, and a chosen index of 0 becomes 3.
    std::vector<size_t> places;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].hasDisplay) places.push_back(i);
    std::vector<size_t> order = places;
    // True when the first item belongs after the second, which is what a nonzero callback result
    // means.
    const auto after = [this](size_t a, size_t b) {
        const Item& x = m_items[a];
        const Item& y = m_items[b];
        return m_sort(x.display.c_str(), x.value, y.display.c_str(), y.value) != 0;
    };
    // Signed bounds are needed: with no arrived text the range is 0 to -1 and is dropped at once,
    // and j may also step below 0.
    std::vector<std::pair<int64_t, int64_t>> ranges = {{0, static_cast<int64_t>(order.size()) - 1}};
    while (!ranges.empty()) {
        const auto [lo, hi] = ranges.back();
        ranges.pop_back();
        if (lo >= hi) continue;
        const size_t pivot = order[static_cast<size_t>(lo + (hi - lo) / 2)];
        int64_t i = lo, j = hi;
        // The pivot is known by its item index, so it is never compared with itself. The bounds
        // are tested before order is read. Items that compare equal may change places.
        while (i <= j) {
            while (i <= hi && order[i] != pivot && after(pivot, order[i])) ++i;
            while (j >= lo && order[j] != pivot && after(order[j], pivot)) --j;
            if (i <= j) std::swap(order[i++], order[j--]);
        }
        // A range pushed back must be shorter than the one it came from, or the loop would never
        // end.
        if (j >= hi || i <= lo) continue;   // no progress: the callback contradicts itself
        ranges.emplace_back(lo, j);
        ranges.emplace_back(i, hi);
    }
    // Starting from a copy leaves pending items in place, and m_items stays intact as the source
    // while the sorted ones are written.
    std::vector<Item> sorted = m_items;
    int32_t chosen = m_chosen;
    for (size_t k = 0; k < places.size(); ++k) {
        sorted[places[k]] = m_items[order[k]];
        if (static_cast<int32_t>(order[k]) == m_chosen) chosen = static_cast<int32_t>(places[k]);
    }
    m_items = std::move(sorted);
    m_chosen = chosen;
    // The rows must follow the new item order, or a clicked row would choose a different item.
    if (IsOpen()) FillPopup();
}

// True means the message is answered here; false leaves it to the procedures below, even where
// some work was done first. The result is 0 unless a case sets it.
bool CCtlDropList::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        // CtlDefProc swallows requests for kind 0, so the background has to be drawn here.
        if (element->kind != 0) return false;
        DrawBackground(element);
        return true;
    }
    case FR_MSG_BUILD: Build(reinterpret_cast<const FrBuildRecord*>(arg)); return false;
    case FR_MSG_INSETS: {
        auto* const insets = static_cast<float*>(out);
        insets[0] = 0.0f;
        insets[1] = 0.0f;
        insets[2] = kArrowRoom;
        insets[3] = 0.0f;
        return true;
    }
    case FR_MSG_KEY_DOWN: return Key(reinterpret_cast<const FrKeyRecord*>(arg));
    case FR_MSG_FOCUS:
        // Losing the focus closes the pop-up, which also releases the key capture.
        if (arg == 0) Close();
        if (FrIsValid(frame) != 0) FrInvalidate(frame);
        return false;
    case FR_MSG_MOUSE_DOWN:
        if (reinterpret_cast<const FrMouseRecord*>(arg)->button != 0) return false;
        if (IsOpen()) {
            Close();
        } else {
            Open();
            if (FrIsValid(frame) != 0) FrNotifyParent(frame, CTL_DROP_LIST_OPENED, 0, 0);
        }
        return false;
    case FR_MSG_MOUSE_MOVE: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // Serves a drag that began on the control; moves without capture over the pop-up are
        // handled by CtlDropListHoverProc.
        if ((mouse->captured & 1) != 0 && IsOpen()) Highlight(PopupRowAt(mouse->x, mouse->y));
        return false;
    }
    case FR_MSG_MOUSE_UP: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse->button != 0 || !IsOpen()) return false;
        const int32_t row = PopupRowAt(mouse->x, mouse->y);
        // A release away from the rows leaves the pop-up open. A plain click on the control
        // therefore opens it to stay, while press, drag and release on a row chooses in one
        // gesture.
        if (row < 0) return false;
        Choose(row);
        if (FrIsValid(frame) != 0) Close();
        return false;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // The parent test turns away a frame with id 0 that is not this control's own child.
        if (n->childId != 0 || FrGetParent(n->frame) != frame) return false;
        switch (n->code) {
        case FR_NOTIFY_DESTROYED:
            FrNotifyParent(frame, CTL_DROP_LIST_CLOSED, 0, 0);
            // The parent may have destroyed the frame in answer; true keeps the message from going
            // further with a dead frame.
            if (FrIsValid(frame) == 0) return true;
            [[fallthrough]];
        case FR_NOTIFY_CREATED:
            // The arrow's colour depends on IsOpen, so it is redrawn on both creation and
            // destruction.
            FrInvalidate(frame);
            FrInvalidateSize(frame);
            break;
        case CTL_LIST_LEFT_RELEASE:
        case CTL_LIST_RIGHT_RELEASE: {
            const int32_t row = reinterpret_cast<const CtlListRowEvent*>(n->arg)->row;
            if (row >= 0 && row < Count()) Choose(row);
            // The pop-up closes even when the row was outside the items and nothing was chosen.
            if (FrIsValid(frame) != 0) Close();
            break;
        }
        default: break;
        }
        return false;
    }
    case FR_MSG_SHOW:
        if (arg == 0) Close();
        return false;
    case FR_MSG_CLIENT_SIZE: Place(reinterpret_cast<const FrClientSizeMsg*>(arg)); return false;
    case FR_MSG_MEASURE: Measure(reinterpret_cast<FrMeasureMsg*>(arg)); return true;
    case FR_MSG_FONT:
        FrInvalidate(frame);
        FrRequestLayout(frame);
        return false;
    case FR_MSG_TEXT_READY: TextReady(reinterpret_cast<const FrTextReadyMsg*>(arg)); return false;
    case FR_MSG_TIMER:
        if (reinterpret_cast<const FrTimerMsg*>(arg)->id == kTypeAheadTimer) m_typedCount = 0;
        return false;
    case FR_MSG_TEXT_SET: TextSetChanged(); return false;
    case CTL_DROP_LIST_MSG_ADD:
    case CTL_DROP_LIST_MSG_ADD_DISABLED:
        Add(reinterpret_cast<const CtlDropListItem*>(arg), record->message == CTL_DROP_LIST_MSG_ADD);
        return true;
    case CTL_DROP_LIST_MSG_CLEAR: Clear(); return true;
    case CTL_DROP_LIST_MSG_CLOSE: Close(); return true;
    case CTL_DROP_LIST_MSG_COUNT:
        *result = static_cast<uint32_t>(m_items.size());
        if (arg != 0) *reinterpret_cast<uint32_t*>(arg) = *result;
        return true;
    case CTL_DROP_LIST_MSG_CHOSEN:
        *result = static_cast<uint32_t>(m_chosen);
        // With nothing chosen, the caller reads -1 here and 0xFFFFFFFF in the result.
        if (arg != 0) *reinterpret_cast<int32_t*>(arg) = m_chosen;
        return true;
    case CTL_DROP_LIST_MSG_GET_TEXT: {
        auto* const t = reinterpret_cast<CtlDropListText*>(arg);
        ED_ASSERT_MSG(t->index >= 0 && t->index < Count(), "drop list: item out of range");
        if (t->capacity == 0 || t->buffer == nullptr) return true;
        const std::u16string& display = m_items[t->index].display;
        // One place is kept for the terminator: a capacity of 4 turns "Berry" into "Ber". A text
        // still awaited gives an empty string.
        const size_t n = std::min<size_t>(display.size(), t->capacity - 1);
        std::copy_n(display.data(), n, t->buffer);
        t->buffer[n] = 0;
        return true;
    }
    case CTL_DROP_LIST_MSG_GET_VALUE: {
        auto* const v = reinterpret_cast<CtlDropListValue*>(arg);
        ED_ASSERT_MSG(v->index >= 0 && v->index < Count(), "drop list: item out of range");
        v->value = m_items[v->index].value;
        *result = v->value;
        return true;
    }
    case CTL_DROP_LIST_MSG_OPEN:
        if (!IsOpen()) Open();
        return true;
    case CTL_DROP_LIST_MSG_MAX_HEIGHT:
        m_maxHeight = *reinterpret_cast<const float*>(arg);
        if (IsOpen()) FrInvalidateSize(frame);
        return true;
    case CTL_DROP_LIST_MSG_CHOOSE: {
        // The cast to 32 bits accepts -1 whether or not the caller widened its sign. It stands for
        // the last item, so this message cannot clear the choice.
        const int32_t index = static_cast<int32_t>(arg) == -1 ? Count() - 1 : static_cast<int32_t>(arg);
        ED_ASSERT_MSG(index >= 0 && index < Count(), "drop list: item out of range");
        // Set directly rather than through Choose, so a choice made by message sends no
        // CTL_DROP_LIST_CHANGED.
        m_chosen = index;
        FrInvalidate(frame);
        Highlight(index);
        return true;
    }
    case CTL_DROP_LIST_MSG_SORT: {
        const auto sort = reinterpret_cast<CtlDropListSortFn>(arg);
        const bool changed = sort != m_sort;
        m_sort = sort;
        // Setting the same function again does not sort. Null ends further sorting and leaves the
        // present order.
        if (changed && sort != nullptr) {
            Sort();
            if (FrIsValid(frame) != 0) FrInvalidate(frame);
        }
        return true;
    }
    case CTL_DROP_LIST_MSG_SET_VALUE: {
        const auto* const v = reinterpret_cast<const CtlDropListValue*>(arg);
        // As with choosing, -1 means the last item in the present order.
        const int32_t index = v->index == -1 ? Count() - 1 : v->index;
        ED_ASSERT_MSG(index >= 0 && index < Count(), "drop list: item out of range");
        m_items[index].value = v->value;
        return true;
    }
    case CTL_DROP_LIST_MSG_TEXT: FrAddTextRecord(frame, reinterpret_cast<const FrTextRecord*>(arg)); return true;
    default: return false;
    }
}

} // namespace

uint32_t CtlDropListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CCtlDropList>::Proc(record, arg, out);
}

// An ordinary list with a black background of its own; everything else goes on to CtlListProc.
uint32_t CtlDropListPopupProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, CtlListProc);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN: return 0;
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        if (element->kind != 0) break;
        CtlAddSolid(record->frame, element->rect, 0xFF000000u, element->layer, element->model);
        return 0;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Makes the selection follow the pointer while no button holds the mouse. It changes only the
// list's selection; the drop list's choice waits for a release on a row.
uint32_t CtlDropListHoverProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN: return 0;
    case FR_MSG_MOUSE_MOVE: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse->captured == 0) {
            CtlListHit hit = {mouse->x, mouse->y, -1, -1};
            FrSendMsg(record->frame, CTL_LIST_MSG_HIT, reinterpret_cast<uintptr_t>(&hit), nullptr);
            FrSendMsg(record->frame, CTL_LIST_MSG_SELECT, static_cast<uint32_t>(hit.row), nullptr);
            if (FrIsValid(record->frame) == 0) return 0;
        }
        break;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// The text need only live for the call, since Add copies it.
void CtlDropListAddItem(HFrame list, const char16_t* text, uint32_t value)
{
    ED_ASSERT_MSG(text != nullptr, "drop list: an item without a text");
    const CtlDropListItem item{text, value};
    FrSendMsg(list, CTL_DROP_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&item), nullptr);
}

void CtlDropListAddDisabledItem(HFrame list, const char16_t* text, uint32_t value)
{
    ED_ASSERT_MSG(text != nullptr, "drop list: an item without a text");
    const CtlDropListItem item{text, value};
    FrSendMsg(list, CTL_DROP_LIST_MSG_ADD_DISABLED, reinterpret_cast<uintptr_t>(&item), nullptr);
}

void CtlDropListGetItemText(HFrame list, int32_t index, char16_t* buffer, uint32_t capacity)
{
    CtlDropListText t{index, capacity, buffer};
    FrSendMsg(list, CTL_DROP_LIST_MSG_GET_TEXT, reinterpret_cast<uintptr_t>(&t), nullptr);
}

uint32_t CtlDropListGetItemValue(HFrame list, int32_t index)
{
    // The 0 is what the caller gets if nothing answers the message.
    CtlDropListValue v{index, 0};
    FrSendMsg(list, CTL_DROP_LIST_MSG_GET_VALUE, reinterpret_cast<uintptr_t>(&v), nullptr);
    return v.value;
}

void CtlDropListSetItemValue(HFrame list, int32_t index, uint32_t value)
{
    const CtlDropListValue v{index, value};
    FrSendMsg(list, CTL_DROP_LIST_MSG_SET_VALUE, reinterpret_cast<uintptr_t>(&v), nullptr);
}

// Makes the same child test as Popup, so it is already true while the pop-up is being filled.
bool CtlDropListIsOpen(HFrame list)
{
    ED_ASSERT_MSG(list != 0, "drop list: no frame");
    return FrGetChildById(list, 0) != 0;
}
