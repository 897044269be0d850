// GmCharAction: the character action button and its pop-up (see the header).
#include "Products/Kv/GameView/GmCharAction.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// The ids don't run in action order: action 0 shows text 443 and actions 1 to 4 show 439 to 442,
// so a text can't be computed from the action number.
constexpr uint32_t kActionTexts[GM_CHAR_ACTION_COUNT] = {443, 439, 440, 441, 442};
constexpr uint32_t kClassStyle = 0xE000;
constexpr uint32_t kClassStyleBare = 0x02;
constexpr uint32_t kPopupStyle = 0x1028;
constexpr uint32_t kEntryTextStyle = 0x8280;
constexpr uint32_t kEntryEffects = 16;
constexpr uint32_t kEntryLayer = 5;
constexpr uint32_t kDrawBorder = 0x20;
// Squared, so the test needs no square root: 16 is a distance of 4 units. A move of (3, 2) gives
// 13 and still counts as a click; (4, 0) gives 16 and starts a drag.
constexpr float kDragDistanceSq = 16.0f;
constexpr uint32_t kSelectedColour = 0xFFB8EAFF;   // bytes 184, 234, 255, 255
constexpr uint32_t kPlainColour = 0xFFF0F0F0;      // bytes 240, 240, 240, 255

// The entries' parameter: the action number and the name (copied by the text).
struct EntryParam {
    uint32_t action;
    const char16_t* name;
};

// State of one button, created on FR_MSG_ATTACH and deleted on FR_MSG_DETACH. Whether the pop-up
// is open isn't stored: Popup() looks for the child each time, so the answer follows the frame
// tree however the pop-up was closed.
struct CButton {
    // The entry last marked by a drag. The none value equals the action count, so one range test
    // covers it as well.
    uint32_t highlight = GM_CHAR_ACTION_NONE;
    HFrame frame = 0;
    uint32_t mask = 0;
    float press[2] = {};
    // Set once the held pointer has moved far enough from the press point. It stays set if the
    // pointer comes back, and a release chooses an entry only while it is set.
    bool dragging = false;
    char16_t name[GM_CHAR_ACTION_NAME_CHARS] = {};
};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HFrame Popup(const CButton* b) { return FrGetChildById(b->frame, GM_CHAR_ACTION_POPUP); }

// Both callers destroy the pop-up before this and don't use b after it, so the parent can act on
// the choice, even by removing this button, without b being read again.
void Choose(CButton* b, uint32_t action) { FrNotifyParent(b->frame, GM_CHAR_ACTION_CHOSEN, action, 0); }

void OpenPopup(CButton* b)
{
    // The test value is 0x1F, bits 0 to 4. A mask with none of them, such as 0x20, opens nothing
    // instead of an empty panel.
    if ((b->mask & ((1u << GM_CHAR_ACTION_COUNT) - 1)) == 0) return;
    const HFrame popup = FrCreate(b->frame, kPopupStyle, GM_CHAR_ACTION_POPUP, CtlFrameListProc, 0, nullptr);
    FrAddProc(popup, UiCtlTipProc, 0);
    for (uint32_t action = 0; action < GM_CHAR_ACTION_COUNT; ++action) {
        if ((b->mask & (1u << action)) == 0) continue;
        // Lives for one pass of the loop only. CEntry::OnAttach takes what it needs from it and
        // keeps no pointer to it.
        const EntryParam param{action, b->name};
        // The child id is the action number, so ids have gaps where mask bits are clear: a mask of
        // 0x15 gives children 0, 2 and 4.
        CtlFrameListAddFrame(popup, 0, int32_t(action), GmCharActionEntryProc, Ptr(&param));
    }
    b->highlight = GM_CHAR_ACTION_NONE;
    FrInvalidateSize(b->frame);
    // Nothing here positions the new pop-up. PlacePopup does that on FR_MSG_CLIENT_SIZE, so a
    // layout is asked for once the entries are in and can be measured.
    FrRequestLayout(b->frame);
}

// The entry under a point of the button's coordinates, or none.
uint32_t EntryAt(const CButton* b, HFrame popup, float x, float y)
{
    // The entries' rectangles are compared in root coordinates, so the point is mapped to frame 0
    // first.
    const float point[2] = {x, y};
    float inRoot[2];
    FrMapPoint(b->frame, point, 0, inRoot);
    for (uint32_t action = 0; action < GM_CHAR_ACTION_COUNT; ++action) {
        // Actions the mask leaves out have no entry. They are skipped before rect, which starts
        // uninitialised, is read.
        if (FrGetChildById(popup, int32_t(action)) == 0) continue;
        float rect[4];
        CtlFrameListGetFrameRect(popup, int32_t(action), rect);
        // The right and far edges are excluded, so a point on an edge shared by two entries
        // belongs to one of them: with rows 0-20 and 20-40, the value 20 falls in the second.
        if (inRoot[0] >= rect[0] && inRoot[0] < rect[2] && inRoot[1] >= rect[1] && inRoot[1] < rect[3]) return action;
    }
    return GM_CHAR_ACTION_NONE;
}

void Highlight(CButton* b, HFrame popup, uint32_t action)
{
    // Movement within one entry sends no messages. On a change the old entry is cleared before the
    // new one is marked, and the none value only clears.
    if (action == b->highlight) return;
    if (b->highlight < GM_CHAR_ACTION_COUNT)
        if (const HFrame old = FrGetChildById(popup, int32_t(b->highlight)); old != 0)
            FrSendMsg(old, GM_CHAR_ACTION_MSG_SELECT, 0, nullptr);
    b->highlight = action;
    if (action < GM_CHAR_ACTION_COUNT)
        if (const HFrame now = FrGetChildById(popup, int32_t(action)); now != 0)
            FrSendMsg(now, GM_CHAR_ACTION_MSG_SELECT, 1, nullptr);
}

void MouseMove(CButton* b, const FrMouseRecord* m)
{
    const HFrame popup = Popup(b);
    // Bit 0 of the captured mask: the left button, pressed on this button, is still held.
    if (popup == 0 || (m->captured & 1) == 0) return;
    // The distance matters only until the drag starts; after that, moving back close to the press
    // point still highlights entries.
    if (!b->dragging) {
        const float dx = m->x - b->press[0], dy = m->y - b->press[1];
        if (dx * dx + dy * dy < kDragDistanceSq) return;
        b->dragging = true;
    }
    Highlight(b, popup, EntryAt(b, popup, m->x, m->y));
}

void PlacePopup(const CButton* b)
{
    const HFrame popup = Popup(b);
    if (popup == 0) return;
    float pos[2], size[2];
    FrGetGeometry(b->frame, pos, size, nullptr, nullptr);
    // An offer far larger than any screen lets the list report its natural size, which is then the
    // size it is given.
    const float offered[2] = {100000.0f, 100000.0f};
    float popupSize[2] = {};
    FrMeasure(popup, offered, popupSize);
    // Just above the button, its left edges lined up.
    const float at[2] = {0, size[1]};
    FrSetPos(popup, at, popupSize);
}

void ButtonNotify(CButton* b, const FrNotifyRecord* n)
{
    if (n->childId != GM_CHAR_ACTION_POPUP) return;
    // Puts the button back to rest: unchecked, nothing highlighted and no drag, so a later release
    // can't choose an entry.
    if (n->code == 3) {
        FrSendMsg(b->frame, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
        b->highlight = GM_CHAR_ACTION_NONE;
        b->dragging = false;
        return;
    }
    if (n->code == 6 && n->arg != 0) {
        // The list wraps its entries' notices: the outer code 6 carries a record with the entry's
        // own code and child id. CEntry raises 6 on a left release.
        const auto* entry = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
        if (entry->code != 6) return;
        // Read before the pop-up is destroyed, because the record describes one of its entries.
        const auto action = uint32_t(entry->childId);
        FrDestroy(n->frame);
        Choose(b, action);
    }
}

} // namespace

// A number of 5 or more, GM_CHAR_ACTION_NONE included, gives 0 instead of a read past the table.
uint32_t GmCharActionText(uint32_t action) { return action < GM_CHAR_ACTION_COUNT ? kActionTexts[action] : 0; }

uint32_t GmCharActionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Answered before the base is called, because this answer is what names the base.
    if (record->message == FR_MSG_CLASS_INFO) {
        auto* info = reinterpret_cast<FrClassInfo*>(arg);
        info->base = UiCtlBtnProc;
        // Bits already in the style are kept. With no creation parameter the added bits are
        // 0xE002, otherwise 0xE000.
        if (info->style != nullptr) *info->style |= kClassStyle | (info->param == 0 ? kClassStyleBare : 0);
        return 0;
    }
    // The button behaves as the front end's button first.
    const uint32_t result = FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_ATTACH: {
        // The argument points to the parameter word, which in turn points to the
        // GmCharActionParam. Without one the mask stays 0 and a press opens no pop-up.
        const auto* p = arg != 0 ? *reinterpret_cast<const GmCharActionParam* const*>(arg) : nullptr;
        auto* b = new CButton();
        b->frame = record->frame;
        if (p != nullptr) {
            b->mask = p->mask;
            if (p->name != nullptr) {
                // At most 19 characters are copied into an array that starts zeroed, so a
                // terminator follows whatever the length.
                const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(p->name), GM_CHAR_ACTION_NAME_CHARS - 1);
                std::copy_n(p->name, n, b->name);
            }
        }
        *record->param = Ptr(b);
        return result;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CButton>(record);
        return result;
    default:
        break;
    }
    CButton* const b = CtlInstanceOf<CButton>(record);
    // Messages that come while no instance is attached get the base's answer alone.
    if (b == nullptr) return result;
    switch (record->message) {
    case FR_MSG_MOUSE_DOWN:
        if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr && m->button == 0) {
            if (const HFrame popup = Popup(b); popup != 0)
                FrDestroy(popup);
            else
                OpenPopup(b);
            // Kept even when this press closed the pop-up; MouseMove then does nothing, as it
            // finds no pop-up.
            b->press[0] = m->x;
            b->press[1] = m->y;
            b->dragging = false;
        }
        return result;
    case FR_MSG_MOUSE_MOVE:
        if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr) MouseMove(b, m);
        return result;
    case FR_MSG_MOUSE_UP:
        // A release without a drag leaves the pop-up open, so an entry can then be clicked. A drag
        // that ends outside the entries leaves it open too.
        if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr && m->button == 0 && b->dragging) {
            b->dragging = false;
            if (const HFrame popup = Popup(b); popup != 0) {
                const uint32_t action = EntryAt(b, popup, m->x, m->y);
                if (action < GM_CHAR_ACTION_COUNT) {
                    FrDestroy(popup);
                    Choose(b, action);
                }
            }
        }
        return result;
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0) ButtonNotify(b, reinterpret_cast<const FrNotifyRecord*>(arg));
        return result;
    case FR_MSG_CLIENT_SIZE:
        PlacePopup(b);
        return result;
    default:
        return result;
    }
}

namespace {

// An action entry: its text in the plain or selected colour, a border while
// selected, notification 6 on a left click.
struct CEntry : public CtlInstanceOps {
    // Held as 0 or 1, since the build step hands it to UiArtAddBorder as a number.
    uint32_t selected = 0;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param)
    {
        const auto* p = param != nullptr ? reinterpret_cast<const EntryParam*>(*param) : nullptr;
        ED_ASSERT_MSG(p != nullptr && p->action < GM_CHAR_ACTION_COUNT, "GmCharAction: an entry without an action 0-4");
        // Tested again for builds where the assertion doesn't stop. The entry then has no text
        // child, which the cases in OnMessage allow for.
        if (p == nullptr || p->action >= GM_CHAR_ACTION_COUNT) return;
        const TextParam name = TextParam::String(7, p->name != nullptr ? p->name : u"");
        const HFrame text = FrCreate(frame, kEntryTextStyle, 0, CtlTextProc,
                                     Ptr(TextEncodeIdPairs(kActionTexts[p->action], &name, 1)), nullptr);
        FrSendMsg(text, CTL_TEXT_MSG_EFFECTS, kEntryEffects, nullptr);
        FrSendMsg(text, CTL_TEXT_MSG_COLOUR, Ptr(&kPlainColour), nullptr);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_BUILD: {
            const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
            FrCallBaseProc(record, arg, out);
            // The border is added only when its layer is being built. A change of selection
            // invalidates just that layer, so the others needn't be built again.
            if (build != nullptr && (build->layers & kDrawBorder) != 0 && selected != 0)
                UiArtAddBorder(frame, build->client, kEntryLayer, selected, 0, nullptr);
            return true;
        }
        case FR_MSG_INSETS:
            if (auto* insets = static_cast<float*>(out); insets != nullptr) {
                insets[0] = 1;
                insets[1] = 0;
                insets[2] = 1;
                insets[3] = 2;
            }
            return true;
        case FR_MSG_MOUSE_OVER:
        case GM_CHAR_ACTION_MSG_SELECT:
            // Hovering and the button's drag highlight end in the same state. The text takes its
            // new colour at once, while the border waits for the next build.
            selected = arg != 0 ? 1 : 0;
            if (const HFrame text = FrGetChildById(frame, 0); text != 0)
                FrSendMsg(text, CTL_TEXT_MSG_COLOUR, Ptr(selected != 0 ? &kSelectedColour : &kPlainColour), nullptr);
            FrInvalidateLayers(frame, kDrawBorder);
            return true;
        case FR_MSG_MOUSE_UP:
            if (const auto* m = reinterpret_cast<const FrMouseRecord*>(arg); m != nullptr && m->button == 0)
                FrNotifyParent(frame, 6, 0, 0);
            return true;
        case FR_MSG_MEASURE:
            // An entry is as large as its text; without a text child the size is left as it was.
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr)
                if (const HFrame text = FrGetChildById(frame, 0); text != 0) {
                    const float offered[2] = {m->width, m->height};
                    FrMeasure(text, offered, m->size);
                }
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmCharActionEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CEntry>::Proc(record, arg, out);
}
