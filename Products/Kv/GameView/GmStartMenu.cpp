// GmStartMenu: the start button, its popup list and the list's rows (see
// GmStartMenu.h).
//
// The list is the button's child 0 while open. It stacks its rows from its
// lower edge upwards in a fixed order (separators between the groups stay
// even when every entry of a group is hidden) and keeps its thick lower
// border towards the button: opened upwards from a button in the lower half
// of its parent and mirrored top to bottom from one in the upper half, and
// mirrored left to right from one in the right half. What the entries are,
// which are listed and available, and what they run is the start-menu base
// (GmStartMenuBase.cpp); the shown and available states are read when the
// list opens.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/GmCursor.h"
#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"

namespace {

// One past the last entry number, used as "no entry": a value below it names an entry, so `entry <
// kNone` is the test used before a row is looked up or a choice is reported.
constexpr uint32_t kNone = GM_START_MENU_ENTRIES;
// The rows in creation order (lowest first); -1 is a separator.
constexpr int32_t kOrder[] = {3, 12, 6, -1, 16, 13, 14, 5, 4, -1, 10, 11, 9, 8, -1, 15, 2, 0, 7, 1};
// Separators get negative ids, counting up from here: the three in kOrder become -16, -15 and -14.
// EntryAt and ListNotify tell them from entry rows by the sign, so the count must stay at 16 or
// fewer or an id would reach 0, which is an entry.
constexpr int32_t kFirstSeparator = -16;

constexpr uint32_t kChildStyle = 0x300;
constexpr uint32_t kListClassStyle = FR_STYLE_TOP_LEVEL | FR_STYLE_POPUP;
constexpr uint32_t kButtonTexture = 143780;
constexpr uint32_t kListTexture = 143778;
constexpr uint32_t kButtonCaption = 842;
constexpr uint32_t kButtonStyle = 0xE000;
constexpr float kButtonWidth = 84, kButtonHeight = 21;
// How far the open list reaches over the button, in the button's own height; it is the same amount
// whether the list opens upwards or downwards.
constexpr float kOverlap = 15;
constexpr float kListMinWidth = 180;
constexpr float kInsets[4] = {4, 24, 10, 10};   // left, lower, right, upper
// A squared distance, compared with dx * dx + dy * dy to avoid a root: a drag begins 4 units from
// the press. A move of (2, 3) gives 13 and is still a click; (0, 4) gives 16 and is a drag.
constexpr float kDragDistanceSq = 16;
constexpr uint32_t kCaptionColour = 0xFFF0F0F0u;
constexpr uint32_t kCaptionLayout = 7, kCaptionEffects = 64;

constexpr uint32_t kIconStyle = 0x600300;
constexpr uint32_t kNameStyle = 0x8B00;
constexpr uint32_t kKeyStyle = 0x9300;
constexpr uint32_t kTextFont = 7;
constexpr uint32_t kTextEffects = 16;
constexpr uint32_t kEnabledColour = 0xFFFFEAB8u;
constexpr uint32_t kDisabledColour = 0xFFA0A0A0u;
constexpr float kIconSide = 21, kRowHeight = 24, kNameLeft = 28;
constexpr float kRowImage = 24;

// Shared by all start buttons: made in CButton::ClassStartup and released in ClassShutdown.
// ButtonFace draws nothing while it is null.
HFrameImageList g_buttonList = nullptr;

// Gives a frame's natural size. The size is zeroed first, so a frame of 0 measures as 0 by 0;
// RowMeasure relies on that for a row that has no key text.
void Measure(HFrame frame, float* size)
{
    const float open[2] = {0, 0};   // unbounded
    size[0] = size[1] = 0;
    if (frame != 0) FrMeasure(frame, open, size);
}

// The button ----------------------------------------------------------------------------

struct CButton : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info);
    static void ClassStartup();
    static void ClassShutdown();
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // Where the last left press fell, in the button's coordinates; the drag distance is taken from
    // here.
    float press[2] = {0, 0};
    // Set once a held pointer has moved far enough with the list open, and cleared by the next
    // left press, not by the release. It decides whether the release chooses a row.
    bool dragged = false;
    // Which way the face and the caption lean; kept up to date by FR_MSG_PLACED.
    bool leftHalf = false;
};

// The child's existence is the open state; there is no separate flag to keep in step. Gives 0 when
// the list is closed.
HFrame OpenList(const CButton* b) { return FrGetChildById(b->frame, 0); }

// Creates the list, then measures it, then places it. The order matters: creating it makes the
// rows, their sizes give the measure, and the position of a list that opens downwards or to the
// left depends on that measure.
void Open(CButton* b)
{
    const HFrame list = FrCreate(b->frame, kChildStyle, 0, GmStartMenuListProc, 0, nullptr);
    if (FrIsValid(list) == 0) return;
    float pos[2] = {0, 0}, size[2] = {0, 0}, parent[2] = {0, 0};
    uint32_t flags = 0;
    FrGetGeometry(b->frame, pos, size, parent, &flags);
    float measured[2] = {0, 0};
    Measure(list, measured);
    float at[2] = {0, 0};
    // The resulting position is relative to the button, since the list is its child. The returned
    // mirror bits are not needed here, as the list works them out again with ListMirror.
    GmStartMenuPlaceList(pos, size, parent, measured, at);
    FrSetPos(list, at, measured);
}

void Close(const CButton* b)
{
    if (const HFrame list = OpenList(b); list != 0) FrDestroy(list);
}

// Passes a pointer position on to the open list, converted from the button's coordinates to the
// list's. The message carries the address of a local, so the list must use it during the call and
// not keep it.
void ToList(const CButton* b, const FrMouseRecord* mouse, uint32_t message)
{
    const HFrame list = OpenList(b);
    if (list == 0) return;
    const float point[2] = {mouse->x, mouse->y};
    float mapped[2] = {0, 0};
    FrMapPoint(b->frame, point, list, mapped);
    FrSendMsg(list, message, reinterpret_cast<uintptr_t>(mapped), nullptr);
}

void ButtonFace(const CButton* b, const FrElementRecord* element)
{
    if (element == nullptr || element->kind != 0 || g_buttonList == nullptr) return;
    const float* r = element->rect;
    // The scale against the standard height. At 21 high it is 1 and the image is drawn 128 by 27,
    // the size of a cell: 3 units above and below the button, and 44 beyond its 84 width.
    const float e = (r[3] - r[1]) / kButtonHeight;
    const float width = 128 * e;
    // The extra width spills towards the middle of the parent: to the right from the left half, to
    // the left from the right half.
    const float x0 = b->leftHalf ? r[0] : r[2] - width;
    const float rect[4] = {x0, r[1] - 3 * e, x0 + width, r[3] + 3 * e};
    const HFrame frame = b->frame;
    const bool hover = FrIsMouseOver(frame) != 0 || FrHasFocus(frame) != 0;
    uint32_t checked = 0, pressed = 0;
    FrSendMsg(frame, CTL_BTN_MSG_GET_CHECK, 0, &checked);
    FrSendMsg(frame, CTL_BTN_MSG_GET_PRESSED, 0, &pressed);
    // Cells are 0 plain, 1 hovered or focused, 2 checked or pressed, 3 both; the texture's cell
    // order must match.
    const uint32_t cell = (hover ? 1 : 0) + ((checked != 0 || pressed != 0) ? 2 : 0);
    FrAddImageListItem(frame, rect, g_buttonList, cell, element->layer, element->model);
}

void ButtonCaption(const CButton* b, const FrTextRecord* run)
{
    if (run == nullptr) return;
    float size[2] = {0, 0};
    FrMeasureText(b->frame, run->text, run->count, run->rect, kCaptionLayout, -1, kCaptionEffects, nullptr, size);
    // The room left beside the text after a margin of 9, at most 22. In a run from 0 to 84, a text
    // 40 wide leaves 35 and gets 22, while one 60 wide gets 15. A text 80 wide gives -5, which
    // widens the rectangle past its edge so that the text still has its 80.
    const float slack = std::min(run->rect[2] - 9 - size[0], 22.0f);
    const float left = b->leftHalf ? slack : 9;
    const float right = b->leftHalf ? 9 : slack;
    const float rect[4] = {run->rect[0] + left, run->rect[1], run->rect[2] - right, run->rect[3]};
    FrAddText(b->frame, run->text, run->count, rect, kCaptionLayout, -1, kCaptionEffects, kCaptionColour, run->info,
              run->models, 6);
}

// Acts on notices from child 0, the list. Drops and choices are handed on to the button's parent
// after the list has been closed.
void ButtonNotify(CButton* b, const FrNotifyRecord* n)
{
    if (n == nullptr || n->childId != 0) return;
    const HFrame frame = b->frame;
    switch (n->code) {
    // The check mark is cleared here and not in Close, so it also goes when the list is destroyed
    // in some other way, such as by a press elsewhere.
    case FR_NOTIFY_DESTROYED:
        FrSendMsg(frame, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
        break;
    case GM_START_LIST_NOTIFY_DRAGGED: {
        const auto* const drop = reinterpret_cast<const GmStartMenuDrop*>(n->arg);
        if (drop == nullptr) break;
        // The last step of a chain of conversions: the row gives the point in the list's
        // coordinates, ListNotify in the button's, and this in those of the button's parent. The
        // copy lives on the stack, so the parent must read it during the notice.
        GmStartMenuDrop mapped{drop->entry, {0, 0}};
        FrMapPoint(frame, drop->point, FrGetParent(frame), mapped.point);
        Close(b);
        FrNotifyParent(frame, GM_START_NOTIFY_DROP, reinterpret_cast<uintptr_t>(&mapped), 0);
        break;
    }
    case GM_START_LIST_NOTIFY_CHOSEN: {
        const uint32_t entry = uint32_t(n->arg);
        // Asked again at the moment of choice, because the row's colours show the state from when
        // the list was opened. An unavailable entry does nothing and leaves the list open.
        if (GmStartMenuEntryAvailable(entry) == 0) break;
        Close(b);
        FrNotifyParent(frame, GM_START_NOTIFY_RUN, entry, 0);
        break;
    }
    default:
        break;
    }
}

// The list ------------------------------------------------------------------------------

struct CList : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info);
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // The row lit by a drag that began on the button, or kNone. Rows lit by the pointer itself are
    // not recorded here.
    uint32_t highlighted = kNone;
    // Separators made so far, which keeps their ids distinct.
    int32_t separators = 0;
};

// Takes a snapshot in creation order. ListLayout depends on that order, as it is what puts the
// rows in the sequence of kOrder.
std::vector<HFrame> Children(HFrame frame)
{
    std::vector<HFrame> out;
    for (HFrame c = FrGetRelated(frame, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(frame, FR_REL_NEXT_CREATED, c))
        out.push_back(c);
    return out;
}

// The list's mirroring from the button's place in its parent.
uint32_t ListMirror(HFrame list)
{
    const HFrame button = FrGetParent(list);
    float pos[2] = {0, 0}, size[2] = {0, 0}, parent[2] = {0, 0};
    uint32_t flags = 0;
    FrGetGeometry(button, pos, size, parent, &flags);
    uint32_t mirror = 0;
    // Bit 1 means the button's centre is in the right half, bit 2 the upper half. The comparison
    // is strict so that an exact middle counts as left and lower, as in GmStartMenuPlaceList: in a
    // parent 800 wide, a button at 358 and 84 wide has its centre at 400 and is not mirrored. The
    // two must agree, or the border would face away from the button.
    if (size[0] / 2 + pos[0] > parent[0] / 2) mirror |= 1;
    if (size[1] / 2 + pos[1] > parent[1] / 2) mirror |= 2;
    return mirror;
}

// Swaps opposite insets along with the mirrored border, so the rows stay clear of its thick side.
// From the upper half the lower inset is 10 and the upper 24; from the right half the left is 10
// and the right 4.
void ListInsets(HFrame list, float* out)
{
    const uint32_t mirror = ListMirror(list);
    out[0] = kInsets[(mirror & 1) != 0 ? 2 : 0];
    out[2] = kInsets[(mirror & 1) != 0 ? 0 : 2];
    out[1] = kInsets[(mirror & 2) != 0 ? 3 : 1];
    out[3] = kInsets[(mirror & 2) != 0 ? 1 : 3];
}

void CList::OnAttach(const uintptr_t*)
{
    CList* const l = this;
    FrSetMouseFlags(l->frame, 0, 0xFFFFFFFFu);
    for (const int32_t entry : kOrder) {
        if (entry < 0) {
            FrCreate(l->frame, kChildStyle, kFirstSeparator + l->separators++, UiCtlHeaderBarProc, 0, nullptr);
            continue;
        }
        // A hidden entry gets no row at all, so looking it up by id finds nothing. For the others
        // the child id is the entry number, which EntryAt, Highlight and ListNotify depend on.
        if (GmStartMenuEntryTestA(uint32_t(entry)) == 0) continue;
        FrCreate(l->frame, kChildStyle, entry, GmStartMenuEntryProc, uintptr_t(entry), nullptr);
    }
}

// Stacks the shown children upwards from 0, each as wide as the client area and as high as it
// measures. Rows of 24 land at 0, 24 and 48; a hidden child leaves no gap.
void ListLayout(const CList* l, const FrClientSizeMsg* size)
{
    if (size == nullptr) return;
    float y = 0;
    for (const HFrame c : Children(l->frame)) {
        if (FrIsShown(c) == 0) continue;
        float measured[2] = {0, 0};
        const float available[2] = {size->width, 0};
        FrMeasure(c, available, measured);
        const float pos[2] = {0, y};
        const float full[2] = {size->width, measured[1]};
        FrSetPos(c, pos, full);
        y += measured[1];
    }
}

// The widest child, but at least kListMinWidth, by the sum of the heights. It must skip the same
// children as ListLayout, or the list would be too tall or too short for its rows.
void ListMeasure(const CList* l, const FrMeasureMsg* measure)
{
    if (measure == nullptr || measure->size == nullptr) return;
    float width = kListMinWidth, height = 0;
    for (const HFrame c : Children(l->frame)) {
        if (FrIsShown(c) == 0) continue;
        float measured[2] = {0, 0};
        Measure(c, measured);
        width = std::max(width, measured[0]);
        height += measured[1];
    }
    measure->size[0] = width;
    measure->size[1] = height;
}

// The entry row under a point of the list (left and lower edges inside).
uint32_t EntryAt(const CList* l, const float* point)
{
    for (const HFrame c : Children(l->frame)) {
        const int32_t id = FrGetChildId(c);
        // Separators and hidden rows can't be hit, so a point on one gives kNone.
        if (id < 0 || FrIsShown(c) == 0) continue;
        float pos[2] = {0, 0}, size[2] = {0, 0}, parent[2] = {0, 0};
        uint32_t flags = 0;
        FrGetGeometry(c, pos, size, parent, &flags);
        // The right and upper edges belong outside, so a point on the border of two rows hits just
        // one: with rows at 0 to 24 and 24 to 48, y = 24 is in the second.
        if (point[0] >= pos[0] && point[0] < pos[0] + size[0] && point[1] >= pos[1] && point[1] < pos[1] + size[1])
            return uint32_t(id);
    }
    return kNone;
}

// Moves the drag highlight to the row under the point. Leaving all rows gives kNone, which turns
// the old row off and lights nothing.
void Highlight(CList* l, const float* point)
{
    const uint32_t entry = EntryAt(l, point);
    // Without this, each move within a row would turn its highlight off and on again.
    if (entry == l->highlighted) return;
    if (l->highlighted < kNone)
        if (const HFrame old = FrGetChildById(l->frame, int32_t(l->highlighted)); old != 0)
            FrSendMsg(old, GM_START_ROW_MSG_HIGHLIGHT, 0, nullptr);
    if (entry < kNone)
        if (const HFrame row = FrGetChildById(l->frame, int32_t(entry)); row != 0)
            FrSendMsg(row, GM_START_ROW_MSG_HIGHLIGHT, 1, nullptr);
    l->highlighted = entry;
}

// Adds the entry number to a row's notice and passes it to the button. The rows don't send their
// number; it is taken from the child id, and negative ids are ignored.
void ListNotify(const CList* l, const FrNotifyRecord* n)
{
    if (n == nullptr || n->childId < 0) return;
    const uint32_t entry = uint32_t(n->childId);
    if (n->code == GM_START_LIST_NOTIFY_DRAGGED && n->arg != 0) {
        const auto* const point = reinterpret_cast<const float*>(n->arg);
        GmStartMenuDrop drop{entry, {0, 0}};
        FrMapPoint(l->frame, point, FrGetParent(l->frame), drop.point);
        FrNotifyParent(l->frame, GM_START_LIST_NOTIFY_DRAGGED, reinterpret_cast<uintptr_t>(&drop), 0);
    } else if (n->code == GM_START_LIST_NOTIFY_CHOSEN) {
        FrNotifyParent(l->frame, GM_START_LIST_NOTIFY_CHOSEN, entry, 0);
    }
}

// The rows ------------------------------------------------------------------------------

struct CRow : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    float press[2] = {0, 0};
    // Set when a drag starts and kept until the next left press, so that neither further moves
    // start a second drag nor the release counts as a choice.
    bool dragging = false;
    uint32_t entry = kNone;
};

// Makes one text child, or returns 0 if it can't be created. Without `coloured` the colour
// argument is ignored and the text control keeps its own colour.
HFrame MakeText(HFrame row, uint32_t style, int32_t id, EncodedText text, uint32_t colour, bool coloured)
{
    const HFrame t = FrCreate(row, style, id, CtlTextProc, 0, nullptr);
    if (FrIsValid(t) == 0) return 0;
    FrSetFont(t, kTextFont);
    FrSendMsg(t, CTL_TEXT_MSG_EFFECTS, kTextEffects, nullptr);
    if (coloured) FrSendMsg(t, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    CtlTextSetText(t, text);
    return t;
}

void CRow::OnAttach(const uintptr_t* param)
{
    CRow* const r = this;
    const uint32_t entry = param != nullptr ? uint32_t(*param) : kNone;
    ED_ASSERT_MSG(entry < GM_START_MENU_ENTRIES, "GmStartMenuEntry: entry out of range");
    r->entry = entry;
    // Read once, so the colours don't change while the list stays open; the button checks
    // availability again when the entry is chosen.
    const bool enabled = GmStartMenuEntryAvailable(entry) != 0;
    const HFrame icon = FrCreate(r->frame, kIconStyle, 0, GmStartMenuIconProc, entry, nullptr);
    // The icon takes hover for itself, and the row hears of it through GM_START_ICON_NOTIFY_HOVER.
    if (icon != 0) FrSetMouseFlags(icon, FR_MOUSE_HOVER, FR_MOUSE_LEFT);
    const HFrame highlight =
        FrCreate(r->frame, 128, 1, GmSelectionProc(), 0, nullptr);
    if (highlight != 0) {
        FrSetOrder(highlight, -1);
        FrSetMouseFlags(highlight, 0, 0xFFFFFFFFu);   // clicks reach the row
    }
    MakeText(r->frame, kNameStyle, 2, GmStartMenuEntryName(entry), enabled ? kEnabledColour : kDisabledColour, true);
    uint32_t action = 0, key = GM_START_MENU_NO_KEY;
    GmStartMenuEntryKey(entry, &action, &key);
    // The key text is optional: without a key there is no child 3, and both RowLayout and
    // RowMeasure allow for that. Its grey is set for a disabled entry; an enabled one keeps the
    // control's colour.
    if (key < GM_START_MENU_NO_KEY) MakeText(r->frame, kKeyStyle, 3, ConstGetKeyText(key), kDisabledColour, !enabled);
}

void RowLayout(const CRow* r, const FrClientSizeMsg* size)
{
    if (size == nullptr) return;
    const HFrame icon = FrGetChildById(r->frame, 0);
    const HFrame name = FrGetChildById(r->frame, 2);
    ED_ASSERT_MSG(icon != 0 && name != 0, "GmStartMenuEntry: a row without its icon or name");
    if (icon == 0 || name == 0) return;
    const float w = size->width, h = size->height;
    const float iconPos[2] = {0, (h - kIconSide) / 2};
    const float iconSize[2] = {kIconSide, kIconSide};
    FrSetPos(icon, iconPos, iconSize);
    if (const HFrame highlight = FrGetChildById(r->frame, 1); highlight != 0) {
        const float pos[2] = {0, 0};
        const float full[2] = {w, h};
        FrSetPos(highlight, pos, full);
    }
    // The name is as wide as its text (the text draws unclipped from its left).
    float nameSize[2] = {0, 0};
    Measure(name, nameSize);
    const float namePos[2] = {kNameLeft, 0};
    const float nameRect[2] = {nameSize[0], kRowHeight};
    FrSetPos(name, namePos, nameRect);
    if (const HFrame key = FrGetChildById(r->frame, 3); key != 0) {
        float keySize[2] = {0, 0};
        Measure(key, keySize);
        const float k = keySize[0];
        // A key wider than 26 is set 4 from the right edge; a narrower one is centred in a column
        // 26 wide, so short keys line up down the list. In a row 200 wide, a key of 40 starts at
        // 156 and one of 10 at 182.
        const float keyPos[2] = {k > 26 ? w - k - 4 : w - 13 - k / 2, 0};
        const float keyRect[2] = {k, h};
        FrSetPos(key, keyPos, keyRect);
    }
}

void RowMeasure(const CRow* r, const FrMeasureMsg* measure)
{
    if (measure == nullptr || measure->size == nullptr) return;
    const HFrame icon = FrGetChildById(r->frame, 0);
    const HFrame name = FrGetChildById(r->frame, 2);
    ED_ASSERT_MSG(icon != 0 && name != 0, "GmStartMenuEntry: a row without its icon or name");
    float nameSize[2] = {0, 0};
    Measure(name, nameSize);
    float keySize[2] = {0, 0};
    Measure(FrGetChildById(r->frame, 3), keySize);
    // Sized to suit RowLayout: the name starts at 28, which is 24 + 4, and the rest holds the key
    // with a gap of 4 before it. A name of 100 with a key of 40 needs 176, and the key starts at
    // 132, 4 past the name's end. With a short key or none the row needs 158, keeping the 26
    // column free.
    measure->size[0] = 24 + nameSize[0] + 4 + (keySize[0] > 26 ? keySize[0] + 8 : 30);
    measure->size[1] = kRowHeight;
}

// Lights or clears both the background and the icon, so they can't disagree. It serves the
// pointer, the list's drag highlight and the icon's hover notice alike.
void RowHighlight(const CRow* r, uintptr_t on)
{
    if (const HFrame highlight = FrGetChildById(r->frame, 1); highlight != 0)
        FrSendMsg(highlight, GM_CTL_SELECTION_MSG_HOVER, on, nullptr);
    if (const HFrame icon = FrGetChildById(r->frame, 0); icon != 0)
        FrSendMsg(icon, GM_START_ICON_MSG_HIGHLIGHT, on, nullptr);
}

// Starts dragging the entry once the held pointer is 4 units from the press. The drag carries the
// entry number under GM_START_MENU_DRAG_ROW.
void RowDragStart(CRow* r, const FrMouseRecord* mouse)
{
    if (mouse == nullptr || r->dragging || (mouse->captured & 1) == 0) return;
    const float dx = mouse->x - r->press[0];
    const float dy = mouse->y - r->press[1];
    if (dx * dx + dy * dy < kDragDistanceSq) return;
    const GmStartMenuDragImage request{kRowImage, kRowImage, kRowImage / 2, kRowImage / 2};
    // Stays null if the icon supplies no model; the drag image is then created with no parameter.
    HGrModel model = nullptr;
    if (const HFrame icon = FrGetChildById(r->frame, 0); icon != 0)
        FrSendMsg(icon, GM_START_ICON_MSG_DRAG_IMAGE, reinterpret_cast<uintptr_t>(&request), &model);
    const float size[2] = {kRowImage, kRowImage};
    const float offset[2] = {0, 0};
    FrDestroyDragImage();
    FrCreateDragImage(0, CtlDragModelProc, model != nullptr ? reinterpret_cast<uintptr_t>(&model) : 0, size, offset);
    HandleCloseSafe(model);
    r->dragging = true;
    FrBeginDrag(r->frame, 0, 0, GM_START_MENU_DRAG_ROW, reinterpret_cast<void*>(uintptr_t(r->entry)), 0);
}

// Ends a drag, whether or not it was accepted: the drag image and cursor are removed before the
// acceptance is looked at, so a refused drop doesn't leave them behind.
void RowDragEnded(const CRow* r, const FrDragRecord* drag)
{
    const HFrame frame = r->frame;
    FrDestroyDragImage();
    FrClearCursor(frame);
    if (drag == nullptr || drag->acceptance == 0) return;
    // Half of the 24-unit image is taken off, so the reported point is the lower left corner of an
    // image centred on the pointer: a drop at (100, 50) reports (88, 38).
    const float point[2] = {drag->x - 12, drag->y - 12};
    float mapped[2] = {0, 0};
    FrMapPoint(frame, point, FrGetParent(frame), mapped);
    // The button answers this by closing the list, which holds this row, so the row must not be
    // used after the notice.
    FrNotifyParent(frame, GM_START_LIST_NOTIFY_DRAGGED, reinterpret_cast<uintptr_t>(mapped), 0);
}

// Shows during the drag whether the spot below would take the entry. An acceptance other than 0 or
// GM_START_MENU_DRAG_ROW leaves the cursor as it is.
void RowDragFeedback(HFrame frame, const FrDragRecord* drag)
{
    if (drag == nullptr) return;
    if (drag->acceptance == 0)
        GmCursorRefuse(frame);
    else if (drag->acceptance == GM_START_MENU_DRAG_ROW)
        GmCursorImage(frame, GM_CURSOR_DROP);
}

} // namespace

uint32_t GmStartMenuPlaceList(const float* pos, const float* size, const float* parent, const float* list, float* out)
{
    // A centre exactly in the middle counts as the lower (left) half.
    const bool lower = parent[1] / 2 >= size[1] / 2 + pos[1];
    const bool left = parent[0] / 2 >= size[0] / 2 + pos[0];
    // Relative to the button, with y upwards. For a button 21 high in the lower half, the list's
    // lower edge is at 6, covering the button's top 15. From the upper half its top edge is at 15,
    // covering the bottom 15: a list 300 high is placed at -285.
    out[1] = lower ? size[1] - kOverlap : kOverlap - list[1];
    out[0] = left ? 0 : size[0] - list[0];
    // The same bits as ListMirror: 1 for the right half, 2 for the upper.
    return (left ? 0u : 1u) | (lower ? 0u : 2u);
}

namespace {

void CButton::ClassInfo(FrClassInfo* info)
{
    CtlClassInfo(reinterpret_cast<uintptr_t>(info), UiCtlBtnProc, 0, kButtonStyle);
}

void CButton::ClassStartup()
{
    ED_ASSERT_MSG(g_buttonList == nullptr, "GmStartButton: the image list made twice");
    // A cell is the button's height of 21 plus the 3 above and below that ButtonFace adds. Four
    // cells stacked take 108 of the sheet's 128.
    const uint32_t cell[2] = {128, 27};
    const uint32_t sheet[2] = {128, 128};
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kButtonTexture, name);
    g_buttonList = FrImageListCreate(ImgFormat(2), 7, 0, cell, sheet, name, 4);
}

void CButton::ClassShutdown()
{
    HandleCloseSafe(g_buttonList);
    g_buttonList = nullptr;
}

// The button takes drops so that an icon dragged over it can be answered in FR_MSG_DRAG_OVER.
void CButton::OnAttach(const uintptr_t*) { FrSetMouseFlags(frame, FR_MOUSE_DROP, 0); }

// Its face, insets, drags, measure and caption end here; a press and a
// release go to the base first and are followed after it.
bool CButton::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CButton* const b = this;
    const HFrame frame = record->frame;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CREATED:
        CtlButtonSetText(frame, TextEncodeId(kButtonCaption));
        return false;
    case FR_MSG_ELEMENT:
        ButtonFace(b, reinterpret_cast<const FrElementRecord*>(arg));
        return true;
    case FR_MSG_INSETS:
        if (out != nullptr) std::fill(static_cast<float*>(out), static_cast<float*>(out) + 4, 0.0f);
        return true;
    case FR_MSG_MOUSE_DOWN: {
        *result = FrCallBaseProc(record, arg, out);
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // The base has already run and may have led to the frame's destruction, so the frame is
        // checked before its state is touched. Returning true keeps the base from running a second
        // time.
        if (FrIsValid(frame) == 0 || mouse == nullptr || mouse->button != 0) return true;
        // A press toggles the list. It opens on the press and not the release, so one held
        // movement can open it, run along the rows and choose.
        if (OpenList(b) != 0)
            Close(b);
        else
            Open(b);
        b->press[0] = mouse->x;
        b->press[1] = mouse->y;
        b->dragged = false;
        return true;
    }
    case FR_MSG_DRAG_OVER: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        // In this message the acceptance field holds the address for the answer; in the row's drag
        // messages it is the answer itself, compared as a plain value.
        if (drag != nullptr && drag->value == GM_START_MENU_DRAG_ICON && drag->acceptance != 0)
            *reinterpret_cast<uint32_t*>(drag->acceptance) = GM_START_MENU_DRAG_ROW;
        return true;
    }
    case FR_MSG_MOUSE_MOVE: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse != nullptr && (mouse->captured & 1) != 0 && OpenList(b) != 0) {
            const float dx = mouse->x - b->press[0];
            const float dy = mouse->y - b->press[1];
            // Once the distance has been passed, `dragged` keeps the highlight following the
            // pointer even when it comes back near the press.
            if (b->dragged || dx * dx + dy * dy >= kDragDistanceSq) {
                ToList(b, mouse, GM_START_LIST_MSG_HIGHLIGHT);
                b->dragged = true;
            }
        }
        return false;
    }
    case FR_MSG_MOUSE_UP: {
        *result = FrCallBaseProc(record, arg, out);
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // A release chooses a row if the pointer was dragged. After a plain click the list stays
        // open for a second click.
        if (FrIsValid(frame) != 0 && mouse != nullptr && mouse->button == 0 && b->dragged)
            ToList(b, mouse, GM_START_LIST_MSG_CHOOSE);
        return true;
    }
    case FR_MSG_CHILD_NOTIFY:
        ButtonNotify(b, reinterpret_cast<const FrNotifyRecord*>(arg));
        return false;
    case FR_MSG_PLACED:
        if (const auto* const placed = reinterpret_cast<const FrPlacedMsg*>(arg); placed != nullptr) {
            const bool left = placed->parentWidth / 2 > placed->x;
            // Redraws just when the side changes, since the face and caption depend on nothing
            // else in the placement.
            if (left != b->leftHalf) {
                b->leftHalf = left;
                FrInvalidate(frame);
            }
        }
        return false;
    case FR_MSG_MEASURE:
        CtlOnMeasure(arg, [](const FrMeasureMsg* m) {
            m->size[0] = kButtonWidth;
            m->size[1] = kButtonHeight;
        });
        return true;
    case CTL_BTN_MSG_CAPTION_RUN:
        ButtonCaption(b, reinterpret_cast<const FrTextRecord*>(arg));
        return true;
    default:
        return false;
    }
}

// A top-level popup: drawn over the HUD, closed by a press elsewhere.
void CList::ClassInfo(FrClassInfo* info)
{
    if (info->style != nullptr) *info->style |= kListClassStyle;
}

// Its insets, notices, measure and own messages end here, without the base.
bool CList::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CList* const l = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_BUILD:
        if (const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg); build != nullptr) {
            // The border's texture is turned with the list: its thick side
            // stays towards the button.
            const uint32_t mirror = ListMirror(record->frame);
            const float* f = build->frame;
            // Swapping two opposite coordinates flips the texture on that axis: a frame {0, 0,
            // 200, 300} from the upper half becomes {0, 300, 200, 0}.
            const float rect[4] = {(mirror & 1) != 0 ? f[2] : f[0], (mirror & 2) != 0 ? f[3] : f[1],
                                   (mirror & 1) != 0 ? f[0] : f[2], (mirror & 2) != 0 ? f[1] : f[3]};
            UiCtlArtBorder(record->frame, rect, kListTexture, 128, 128, 0, nullptr);
        }
        return false;
    case FR_MSG_INSETS:
        if (out != nullptr) ListInsets(record->frame, static_cast<float*>(out));
        return true;
    case FR_MSG_CHILD_NOTIFY:
        ListNotify(l, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
        ListLayout(l, reinterpret_cast<const FrClientSizeMsg*>(arg));
        return false;
    case FR_MSG_MEASURE:
        ListMeasure(l, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    case GM_START_LIST_MSG_CHOOSE:
        if (arg != 0) {
            const uint32_t entry = EntryAt(l, reinterpret_cast<const float*>(arg));
            // A release over a separator or outside the rows chooses nothing and leaves the list
            // open. The notice may close the list, so nothing of it is used afterwards.
            if (entry < kNone) FrNotifyParent(record->frame, GM_START_LIST_NOTIFY_CHOSEN, entry, 0);
        }
        return true;
    case GM_START_LIST_MSG_HIGHLIGHT:
        if (arg != 0) Highlight(l, reinterpret_cast<const float*>(arg));
        return true;
    default:
        return false;
    }
}

// Its drags, notices, measure and highlight end here, and a release that
// chose it; the rest goes on to the base.
bool CRow::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CRow* const r = this;
    const HFrame frame = record->frame;
    *result = 0;
    switch (record->message) {
    case FR_MSG_MOUSE_DOWN:
        if (const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg); mouse != nullptr && mouse->button == 0) {
            r->press[0] = mouse->x;
            r->press[1] = mouse->y;
            r->dragging = false;
        }
        return false;
    case FR_MSG_MOUSE_OVER:
    case GM_START_ROW_MSG_HIGHLIGHT:
        RowHighlight(r, arg);
        // The list's own highlight message ends here, while the pointer message goes on to the
        // base.
        return record->message == GM_START_ROW_MSG_HIGHLIGHT;
    case FR_MSG_DRAG_END:
        RowDragEnded(r, reinterpret_cast<const FrDragRecord*>(arg));
        return true;
    case FR_MSG_DRAG_MOVE:
        RowDragFeedback(frame, reinterpret_cast<const FrDragRecord*>(arg));
        return true;
    case FR_MSG_MOUSE_MOVE:
        RowDragStart(r, reinterpret_cast<const FrMouseRecord*>(arg));
        return false;
    case FR_MSG_MOUSE_UP:
        // The release that ends a drag must not also run the entry.
        if (r->dragging) return false;
        // The argument is 0 because ListNotify fills in the entry from the row's child id. The row
        // may be gone when this returns.
        FrNotifyParent(frame, GM_START_LIST_NOTIFY_CHOSEN, 0, 0);
        return true;
    case FR_MSG_CHILD_NOTIFY:
        // Over the icon, the hover notice keeps the whole row lit as if the pointer were on the
        // row itself.
        if (const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId == 0 && n->code == GM_START_ICON_NOTIFY_HOVER)
            RowHighlight(r, n->arg);
        return true;
    case FR_MSG_CLIENT_SIZE:
        RowLayout(r, reinterpret_cast<const FrClientSizeMsg*>(arg));
        return false;
    case FR_MSG_MEASURE:
        RowMeasure(r, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t GmStartButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CButton>::Proc(record, arg, out);
}

uint32_t GmStartMenuListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CList>::Proc(record, arg, out);
}

uint32_t GmStartMenuEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CRow>::Proc(record, arg, out);
}
