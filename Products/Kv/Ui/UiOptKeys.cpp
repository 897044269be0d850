// The key-binding page and its key capture field.
#include "Products/Kv/Ui/UiOptKeys.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiOptPage.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlIme.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

// Edits a working copy of the key map and writes it to the preferences after each change, with no
// confirming step. The page copies the stored map when it is built, then derives the key list, the
// binding text and the button states from that copy, the chosen action and the captured key. The
// capture field is an edit control that reports a key press to the page instead of typing it, and
// the page allows binding only if that key is not already on the chosen action. The two free
// functions hold the key rules and touch no frame.
UiOptKeyField UiOptKeyFieldDecide(uint32_t code, bool holdsText)
{
    // This test comes first, so a code outside the map is never captured and never becomes an
    // index into it.
    if (code >= UI_OPT_KEYS_COUNT || code == UI_OPT_KEYS_NEVER) return UI_OPT_KEY_SWALLOW;
    // These three codes can be bound too, but only while the field is empty. With text in the
    // field, code 9 goes on to the normal handling; in an empty field the same press is captured.
    if (code == 9 || code == 20 || code == 22) return holdsText ? UI_OPT_KEY_PASS : UI_OPT_KEY_CAPTURE;
    // The first press on a filled field clears it, and a press on the empty field captures 18
    // itself.
    if (code == 18) return holdsText ? UI_OPT_KEY_CLEAR : UI_OPT_KEY_CAPTURE;
    return UI_OPT_KEY_CAPTURE;
}

// The range tests run before map[key] is read, so the page can pass -1 for "no key captured" and
// simply get false. A key already on this action is refused as well, which keeps Bind from listing
// it twice.
bool UiOptKeysCanBind(const uint32_t* map, int32_t key, uint32_t action)
{
    return key >= 0 && key < int32_t(UI_OPT_KEYS_COUNT) && key != int32_t(UI_OPT_KEYS_NEVER) && map[key] != action;
}

namespace {

// Counts attached key-binding pages. The asserts in OnAttach and OnDetach expect it to move only
// between 0 and 1.
int32_t g_keyPages = 0;

constexpr uint32_t kHeadingStyle = 256;
// 65792 is 65536 + 256, so the long texts keep the heading style's bit and add one more.
constexpr uint32_t kLongTextStyle = 65792;

class KeysPage : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t*)
    {
        ED_ASSERT_MSG(g_keyPages == 0, "DlgKey: a second key-binding page");
        ++g_keyPages;
    }
    void OnDetach()
    {
        ED_ASSERT_MSG(g_keyPages == 1, "DlgKey: page count");
        --g_keyPages;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case FR_MSG_CLIENT_SIZE:
            return UiOptPageLayout(record, arg, out, result, [this](float w, float h) { Layout(w, h); });
        case FR_MSG_MEASURE: return UiOptPageMeasure(arg, 420, 480, result);
        default: return false;
        }
    }

    void OnChildNotify(const FrNotifyRecord* n)
    {
        switch (n->childId) {
        case UI_OPT_KEYS_ACTIONS:
            // The range test keeps any other value out of `selected`, which Bind later writes into
            // the map.
            if (n->code == CTL_SELTEXT_CHOSEN && n->arg >= UI_OPT_KEYS_FIRST_ACTION && n->arg <= UI_OPT_KEYS_LAST_ACTION) {
                selected = uint32_t(n->arg);
                ShowAction();
            } else if (n->code == 6 && n->arg != 0) {
                // An action's name arrived from the decoder: the list puts
                // that entry back in its sorted place.
                const auto* entry = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
                if (entry->code == CTL_SELTEXT_ARRIVED && entry->arg == 0)
                    if (const HFrame list = ActionList()) FrSendMsg(list, CTL_FRAMELIST_MSG_REPLACE, uintptr_t(entry->childId), nullptr);
            }
            break;
        case UI_OPT_KEYS_KEYS:
            // A negative row means that nothing is selected, so there is nothing to remove.
            if (n->code == CTL_LIST_SELECTION) Enable(UI_OPT_KEYS_REMOVE, int32_t(n->arg) >= 0 ? 1 : 0);
            break;
        case UI_OPT_KEYS_CAPTURE:
            // A capture does not change the map, so the default and revert buttons need no new
            // comparison. The field sends -1 when it is cleared.
            if (n->code == UI_OPT_KEYS_NOTIFY_CAPTURED) Refresh(int32_t(n->arg), false);
            break;
        case UI_OPT_KEYS_BIND:
            if (n->code == CTL_BTN_CLICKED) Bind();
            break;
        case UI_OPT_KEYS_REMOVE:
            if (n->code == CTL_BTN_CLICKED) Remove();
            break;
        case UI_OPT_KEYS_DEFAULTS:
            if (n->code == CTL_BTN_CLICKED) Replace(ConstGetKeyTable());
            break;
        case UI_OPT_KEYS_REVERT:
            if (n->code == CTL_BTN_CLICKED) Replace(opening);
            break;
        default: break;
        }
    }

private:
    // Indexed by key code, each element holding the action of that key. A key without an action
    // holds its own code: map[40] == 40 means that key 40 is unbound. One key has one action,
    // while an action may appear under several keys.
    uint32_t map[UI_OPT_KEYS_COUNT] = {};
    // The map as it was when the page was built. It is not updated by later stores, so reverting
    // undoes all changes made on this page.
    uint32_t opening[UI_OPT_KEYS_COUNT] = {};
    uint32_t selected = 0;
    // The key waiting to be bound, or -1 for none. Refresh is the only place that sets it, and it
    // turns out-of-range values into -1.
    int32_t captured = -1;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame ActionList() const
    {
        const HFrame view = Child(UI_OPT_KEYS_ACTIONS);
        return view != 0 ? CtlViewGetContent(view) : 0;
    }
    // Children made later in the build are not there yet when the action
    // list reports its first selection.
    void Enable(int32_t id, uint32_t on) const
    {
        if (const HFrame c = Child(id)) FrEnable(c, on);
    }

    void Text(int32_t id, uint32_t style, EncodedText text) const
    {
        FrCreate(frame, style, id, CtlTextProc, reinterpret_cast<uintptr_t>(text), nullptr);
    }
    void Button(int32_t id, uint32_t style, uint32_t textId) const
    {
        const HFrame b = FrCreate(frame, style, id, UiCtlBtnProc, 0, nullptr);
        if (b != 0 && FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(textId));
    }

    // Creates the children in an order that matters: the action list may report a selection before
    // the later children exist, so the helpers it reaches accept missing ones. The frame is
    // checked again after groups of creations, and the build stops if it is no longer valid.
    void Build()
    {
        std::memcpy(map, PrefGetKeyMap(), sizeof map);
        std::memcpy(opening, map, sizeof map);
        Text(0, kHeadingStyle, TextEncodeId(38703));
        if (HFrame h = Child(0)) FrSetFont(h, 8);
        Text(1, kHeadingStyle, TextEncodeId(167));
        const CtlViewFrameDesc content{CTL_FRAMELIST_SEL_FIRST, CtlFrameListSelProc, 0};
        const HFrame view = FrCreate(frame, 0x8000, UI_OPT_KEYS_ACTIONS, UiCtlViewProc,
                                     reinterpret_cast<uintptr_t>(&content), nullptr);
        if (FrIsValid(frame) == 0) return;
        if (view != 0) FrAddProc(view, UiCtlPanelProc, 0);
        const HFrame list = view != 0 ? CtlViewGetContent(view) : 0;
        // The action number doubles as the entry's child id, which lets a late name notification
        // identify the entry to sort again.
        for (uint32_t a = UI_OPT_KEYS_FIRST_ACTION; list != 0 && a <= UI_OPT_KEYS_LAST_ACTION; ++a) {
            const HFrame entry = CtlFrameListAddFrame(list, 0, int32_t(a), UiCtlSelectableTextProc, 0);
            if (entry != 0) FrSendMsg(entry, CTL_SELTEXT_MSG_SET_ENCODED, reinterpret_cast<uintptr_t>(ConstGetKeyText(a)), nullptr);
        }
        // Sorted by the names as shown; each name that arrives later re-sorts
        // its own entry.
        if (list != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&CtlTextSelectableSortAfter), nullptr);
        if (FrIsValid(frame) == 0) return;
        Text(UI_OPT_KEYS_ACTION_NAME, kLongTextStyle, nullptr);
        Text(4, kHeadingStyle, TextEncodeId(169));
        const HFrame keys = FrCreate(frame, 0, UI_OPT_KEYS_KEYS, UiCtlListProc, 0, nullptr);
        if (keys != 0) FrAddProc(keys, UiCtlPanelProc, 0);
        Text(6, kHeadingStyle, TextEncodeId(168));
        Text(UI_OPT_KEYS_BINDING, kLongTextStyle, nullptr);
        FrCreate(frame, 0, UI_OPT_KEYS_CAPTURE, UiOptKeyFieldProc, 0, nullptr);
        Button(UI_OPT_KEYS_BIND, 0x89102, 20);
        Button(UI_OPT_KEYS_REMOVE, 0x88102, 21);
        Button(UI_OPT_KEYS_DEFAULTS, 0x88100, 41930);
        Button(UI_OPT_KEYS_REVERT, 0x88100, 41982);
        if (FrIsValid(frame) == 0) return;
        Enable(UI_OPT_KEYS_REVERT, 0);
        // The selection is set in the list and then in `selected` directly, so the page shows the
        // first action whether or not the list reports the change.
        if (list != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_SET, UI_OPT_KEYS_FIRST_ACTION, nullptr);
        selected = UI_OPT_KEYS_FIRST_ACTION;
        ShowAction();
        // ShowAction leaves the default and revert buttons alone, so their first state has to be
        // set here.
        UpdateButtons();
    }

    // The row carries the key code as its value beside the visible name. Remove reads that value
    // back, so the row's position never has to match the key code.
    void AddKeyRow(uint32_t key) const
    {
        CtlListCell cell = {};
        cell.flags = CTL_LIST_CELL_TEXT | CTL_LIST_CELL_VALUE;
        cell.value = key;
        cell.text = const_cast<char16_t*>(reinterpret_cast<const char16_t*>(ConstGetKeyText(key)));
        FrSendMsg(Child(UI_OPT_KEYS_KEYS), CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&cell), nullptr);
    }

    // Rebuilds the list by scanning the whole map, adding keys in ascending code order. The list
    // may still be missing when the first selection is reported during the build.
    void FillKeys() const
    {
        const HFrame keys = Child(UI_OPT_KEYS_KEYS);
        if (keys == 0) return;
        FrSendMsg(keys, CTL_LIST_MSG_CLEAR, 0, nullptr);
        for (uint32_t k = 0; k < UI_OPT_KEYS_COUNT; ++k)
            if (map[k] == selected) AddKeyRow(k);
    }

    // Clearing the list leaves no row to remove, hence the disabled button. The captured key is
    // kept but judged again, because whether it can be bound depends on the action: a key already
    // on action A is refused for A and allowed for B.
    void ShowAction()
    {
        if (const HFrame name = Child(UI_OPT_KEYS_ACTION_NAME))
            CtlTextSetText(name, ConstGetKeySpecialText(selected));
        FillKeys();
        Enable(UI_OPT_KEYS_REMOVE, 0);
        Refresh(captured, false);
    }

    // Compares whole maps rather than tracking edits, so binding a key and then undoing it by hand
    // disables the buttons again.
    void UpdateButtons() const
    {
        Enable(UI_OPT_KEYS_DEFAULTS, std::memcmp(map, ConstGetKeyTable(), sizeof map) != 0 ? 1 : 0);
        Enable(UI_OPT_KEYS_REVERT, std::memcmp(map, opening, sizeof map) != 0 ? 1 : 0);
    }

    // Brings the bind button and the binding text in line with `key` and the current map. Pass
    // true for `buttons` after the map has changed, otherwise the default and revert buttons keep
    // their old state.
    void Refresh(int32_t key, bool buttons)
    {
        captured = key >= 0 && key < int32_t(UI_OPT_KEYS_COUNT) ? key : -1;
        Enable(UI_OPT_KEYS_BIND, UiOptKeysCanBind(map, captured, selected) ? 1 : 0);
        if (const HFrame binding = Child(UI_OPT_KEYS_BINDING)) {
            if (captured == -1) {
                CtlTextSetText(binding, TextEncodeId(1));
            } else {
                const uint32_t bound = map[captured];
                // A key mapped to its own code has no action, so a fixed text takes the place of
                // an action name.
                const EncodedText what = bound == uint32_t(captured) ? TextEncodeId(165) : ConstGetKeyText(bound);
                CtlTextSetText(binding, TextEncodeIdArgs(164, 10, what, 0));
            }
        }
        if (buttons) UpdateButtons();
    }

    void Store() const { PrefSetKeyMap(UI_OPT_KEYS_COUNT, map); }

    void Bind()
    {
        ED_ASSERT_MSG(selected >= UI_OPT_KEYS_FIRST_ACTION, "DlgKey: bind without an action");
        ED_ASSERT_MSG(captured >= 0 && captured < int32_t(UI_OPT_KEYS_COUNT), "DlgKey: bind without a key");
        // Overwrites any action the key had before, so that action loses the key without a
        // separate removal.
        map[captured] = selected;
        AddKeyRow(uint32_t(captured));
        if (const HFrame field = Child(UI_OPT_KEYS_CAPTURE)) FrSendMsg(field, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u""), nullptr);
        // Drops the capture only after the map and the row have used it. The explicit call is
        // needed because the field reports captures from key presses, not when its text is set
        // from here.
        Refresh(-1, true);
        Store();
    }

    void Remove()
    {
        const HFrame keys = Child(UI_OPT_KEYS_KEYS);
        // Stays -1 if the list gives no answer, which the assert below then catches.
        int32_t row = -1;
        FrSendMsg(keys, CTL_LIST_MSG_SELECTED, 0, &row);
        ED_ASSERT_MSG(row >= 0, "DlgKey: remove without a row");
        CtlListCell cell = {};
        cell.flags = CTL_LIST_CELL_VALUE;
        cell.row = row;
        // The key code must be read before the row is removed, since the row number is the only
        // way to it.
        FrSendMsg(keys, CTL_LIST_MSG_GET_CELL, reinterpret_cast<uintptr_t>(&cell), nullptr);
        ED_ASSERT_MSG(cell.value < UI_OPT_KEYS_COUNT, "DlgKey: key out of range");
        // Writing the key's own code marks it as unbound.
        map[cell.value] = cell.value;
        FrSendMsg(keys, CTL_LIST_MSG_REMOVE, uint32_t(row), nullptr);
        Enable(UI_OPT_KEYS_REMOVE, 0);
        // The removed key may also be the captured one, whose text and bind button would otherwise
        // show the old binding.
        Refresh(captured, true);
        Store();
    }

    // `source` must hold a full map of UI_OPT_KEYS_COUNT elements. The result is stored at once,
    // so a revert also overwrites what earlier edits stored.
    void Replace(const uint32_t* source)
    {
        std::memcpy(map, source, sizeof map);
        FillKeys();
        Enable(UI_OPT_KEYS_REMOVE, 0);
        Refresh(captured, true);
        Store();
    }

    // Frame coordinates grow upward: a position is the lower-left corner.
    void Place(int32_t id, float x, float y, float w, float h) const
    {
        if (const HFrame c = Child(id)) {
            // Sizes are clamped at zero because the subtractions in Layout can go negative on a
            // small page.
            const float pos[2] = {x, y}, size[2] = {std::max(w, 0.0f), std::max(h, 0.0f)};
            FrSetPos(c, pos, size);
        }
    }
    float MeasureWidth(int32_t id, float width) const
    {
        const HFrame c = Child(id);
        float size[2] = {0, 0};
        // The height is practically unlimited, so only the width constrains the measurement.
        const float available[2] = {width, 100000};
        if (c != 0) FrMeasure(c, available, size);
        return size[0];
    }

    // Stacks the right column upward from the bottom and gives the key list the height that is
    // left. With width 420, height 480, f = 12 and w = 162, left is 258 and the buttons are 130
    // wide at x = 274. They sit at y = 0, 18, 42 and 60, the binding text at 84, the field at 120
    // and its heading at 138. The key list starts at 156 and is 456 - 12 - 156 = 288 high.
    void Layout(float width, float height) const
    {
        const float f = std::max(FrGetFontHeight(frame), 1.0f);
        Place(0, 0, height - f, width, f);
        float top = height - 2 * f;
        // The column fits the widest of its three texts but is at least 162 wide. On a narrower
        // page `left` becomes 0 and the action column gets no width.
        const float w = std::max({MeasureWidth(4, width), MeasureWidth(UI_OPT_KEYS_BINDING, width),
                                  MeasureWidth(6, width), 162.0f});
        const float left = std::max(width - w, 0.0f), cw = width - left;
        const float bw = std::max(130.0f, cw / 2), bh = 1.5f * f;
        float y = 0;
        Place(UI_OPT_KEYS_REVERT, left + (cw - bw) / 2, y, bw, bh);
        y += bh;
        Place(UI_OPT_KEYS_DEFAULTS, left + (cw - bw) / 2, y, bw, bh);
        y += bh + f / 2;
        Place(UI_OPT_KEYS_REMOVE, left + (cw - bw) / 2, y, bw, bh);
        y += bh;
        Place(UI_OPT_KEYS_BIND, left + (cw - bw) / 2, y, bw, bh);
        y += bh + f / 2;
        Place(UI_OPT_KEYS_BINDING, left, y, cw, 2.5f * f);
        y += 2.5f * f + f / 2;
        Place(UI_OPT_KEYS_CAPTURE, left, y, cw, 1.5f * f);
        y += 1.5f * f;
        Place(6, left, y, cw, f);
        y += f + f / 2;
        Place(4, left, top - f, cw, f);
        Place(UI_OPT_KEYS_KEYS, left, y, cw, top - f - y);
        const float lw = std::max(left - f, 0.0f);
        Place(1, 0, top - f, lw, f);
        Place(UI_OPT_KEYS_ACTION_NAME, 0, 0, lw, 4.5f * f);
        // Starts one line above the 4.5-line action text and ends below the heading.
        Place(UI_OPT_KEYS_ACTIONS, 0, 5.5f * f, lw, top - f - 5.5f * f);
    }
};

class KeyField : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlEditProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CHAR: *result = 0; return true;   // typed characters never reach the edit
        // Returns false so that the base edit control still handles the focus change.
        case FR_MSG_FOCUS: Focus(arg != 0); return false;
        case FR_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrKeyRecord*>(arg);
            if (key == nullptr) return false;
            switch (UiOptKeyFieldDecide(key->code, HoldsText())) {
            case UI_OPT_KEY_PASS: return false;
            case UI_OPT_KEY_SWALLOW: *result = 1; return true;
            case UI_OPT_KEY_CLEAR:
                FrSendMsg(frame, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u""), nullptr);
                // The -1 tells the page to forget the captured key, which disables binding until
                // another key is pressed.
                FrNotifyParent(frame, UI_OPT_KEYS_NOTIFY_CAPTURED, uintptr_t(-1), 0);
                *result = 1;
                return true;
            case UI_OPT_KEY_CAPTURE:
                // Only asks for the key's name; the text is set when FR_MSG_TEXT_READY arrives.
                // The page gets the key code separately and does not wait for the name.
                FrRequestText(frame, ConstGetKeyText(key->code), 0);
                if (FrIsValid(frame) != 0) FrNotifyParent(frame, UI_OPT_KEYS_NOTIFY_CAPTURED, key->code, 0);
                *result = 1;
                return true;
            }
            return false;
        }
        case FR_MSG_TEXT_READY: {
            const auto* m = reinterpret_cast<const FrTextReadyMsg*>(arg);
            if (m != nullptr && m->text != nullptr)
                FrSendMsg(frame, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(m->text), nullptr);
            *result = 0;
            return true;
        }
        default: return false;
        }
    }

private:
    bool HoldsText() const
    {
        uint32_t length = 0;
        FrSendMsg(frame, CTL_EDIT_MSG_GET_LENGTH, 0, &length);
        return length != 0;
    }
    // The codes and flags must match in both branches, so that losing focus releases exactly what
    // gaining it registered: code 9 and the twelve codes 32 to 43.
    void Focus(bool gained) const
    {
        if (gained) {
            FrRegisterKey(frame, 9, FR_KEY_PRIORITY);
            for (uint32_t k = 32; k <= 43; ++k) FrRegisterKey(frame, k, FR_KEY_ANY_MODIFIERS);
        } else {
            FrUnregisterKey(frame, 9, FR_KEY_PRIORITY);
            for (uint32_t k = 32; k <= 43; ++k) FrUnregisterKey(frame, k, FR_KEY_ANY_MODIFIERS);
        }
    }
};

} // namespace

uint32_t UiOptKeysPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<KeysPage>::Proc(record, arg, out);
}

// Build passes this procedure to FrCreate for the capture child, so the field's notifications
// arrive in the page's OnChildNotify.
uint32_t UiOptKeyFieldProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<KeyField>::Proc(record, arg, out);
}
