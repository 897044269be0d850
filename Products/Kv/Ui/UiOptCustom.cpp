// The interface customisation page and its list of check boxes.
#include "Products/Kv/Ui/UiOptCustom.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiOptPage.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPlace.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Lets the player choose which of the game view's panels are shown, and reset or restore their
// window records. CustomPage::Build asks for the panel table, keeps the usable rows in its
// CustomState, lays a handle over each panel and then creates the view whose content is
// CustomList. The list reads that same state through a pointer, so the state has to be filled
// before the list is created and must outlive it. Clicks in the list write preferences directly,
// while changes reported by PREF_MSG_WINDOW update the list's check box and the page's two
// buttons.
struct CustomElement {
    int32_t child;
    uint32_t slot;
    // False for a panel the game view marks as always shown: it still gets a handle and takes part
    // in defaults and revert, but no check box.
    bool checkable;
    // The window record as it was when the page was built; revert writes it back and AnyChanged
    // compares against it.
    PrefWindowRecord kept;
};

// What the page learnt from the game view; the list's content reads it.
struct CustomState {
    HFrame container = 0;
    std::vector<CustomElement> elements;
};

constexpr uint32_t kCheckStyle = 0x2300;

class CustomList : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    // The creation parameter is itself an address, so param is read through once to reach the
    // page's state. The list keeps the pointer and owns nothing.
    void OnAttach(const uintptr_t* param) { state = param != nullptr ? reinterpret_cast<const CustomState*>(*param) : nullptr; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case FR_MSG_CLIENT_SIZE:
            return UiOptPageLayout(record, arg, out, result, [this](float w, float h) { Stack(w, h, nullptr); });
        case FR_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
            // The height is irrelevant when measuring, since Stack uses it only to position boxes;
            // hence the 0.
            if (m != nullptr && m->size != nullptr) Stack(m->width, 0, m->size);
            *result = 0;
            return true;
        }
        case PREF_MSG_WINDOW: {
            const PrefMsgWindow* m = FrUiArg<PREF_MSG_WINDOW>(arg);
            // Check box ids are slot numbers, and CustomPage::Build drops slots above 100, so a
            // larger index has no box here.
            if (m != nullptr && m->index <= 100) {
                if (const HFrame box = FrGetChildById(frame, int32_t(m->index)))
                    FrSendMsg(box, CTL_BTN_MSG_SET_CHECK, PrefIsWindowShown(m->index), nullptr);
            }
            return false;
        }
        default: return false;
        }
    }

    void OnChildNotify(const FrNotifyRecord* n)
    {
        if (n->code != CTL_BTN_ON && n->code != CTL_BTN_OFF) return;
        // A negative id must be stopped before the cast below, which would turn it into a huge
        // slot number.
        if (n->childId < 0 || n->childId > 100) return;
        PrefShowWindow(uint32_t(n->childId), n->code == CTL_BTN_ON);
    }

private:
    const CustomState* state = nullptr;

    void Build() const
    {
        if (state == nullptr) return;
        for (const CustomElement& e : state->elements) {
            // The panel is looked up by id again instead of being stored, so one that has gone
            // since the table was read is skipped.
            const HFrame panel = state->container != 0 ? FrGetChildById(state->container, e.child) : 0;
            if (panel == 0 || !e.checkable) continue;
            // The slot doubles as the child id, by which the message and notification handlers
            // find the box, so two boxes must not share one.
            ED_ASSERT_MSG(FrGetChildById(frame, int32_t(e.slot)) == 0, "DlgCustomize: a second check box of a slot");
            const HFrame box = FrCreate(frame, kCheckStyle, int32_t(e.slot), UiCtlBtnProc, 0, nullptr);
            if (FrIsValid(frame) == 0) return;
            if (box == 0) continue;
            const char16_t* title = FrGetTitle(panel);
            CtlButtonSetText(box, TextEncodeIdArgs(8, 7, title != nullptr ? title : u"", 0));
            FrSendMsg(box, CTL_BTN_MSG_SET_CHECK, PrefIsWindowShown(e.slot), nullptr);
        }
        FrRegisterMsg(frame, PREF_MSG_WINDOW);
    }

    // Stacks the check boxes from the top; with size, measures instead.
    void Stack(float width, float height, float* size) const
    {
        float widest = 0, total = 0;
        for (HFrame c = FrGetRelated(frame, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(frame, FR_REL_NEXT_CREATED, c)) {
            // The height offered is a constant, not the list's own height, so a box measures the
            // same however little room is left.
            const float available[2] = {width, 100000};
            float s[2] = {0, 0};
            FrMeasure(c, available, s);
            widest = std::max(widest, s[0]);
            total += s[1];
            if (size == nullptr) {
                // The total already includes this box, so this is its lower edge: in a list 100
                // high, boxes of 20 land at 80, 60, 40 and so on.
                const float pos[2] = {0, height - total};
                FrSetPos(c, pos, s);
            }
        }
        if (size != nullptr) {
            size[0] = widest;
            size[1] = total;
        }
    }
};

uint32_t CustomListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CustomList>::Proc(record, arg, out);
}

class CustomPage : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    // The handles are children of the game view's container, not of this page, so they do not go
    // away with it and have to be told.
    void OnDetach() { FrUiBroadcast<UI_PLACE_MSG_END>(); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case FR_MSG_CLIENT_SIZE:
            return UiOptPageLayout(record, arg, out, result, [this](float w, float h) { Layout(w, h); });
        case FR_MSG_MEASURE: return UiOptPageMeasure(arg, 420, 400, result);
        case PREF_MSG_WINDOW: {
            const PrefMsgWindow* m = FrUiArg<PREF_MSG_WINDOW>(arg);
            if (m != nullptr && Holds(m->index)) UpdateButtons();
            return false;
        }
        default: return false;
        }
    }

    void OnChildNotify(const FrNotifyRecord* n)
    {
        if (n->code != CTL_BTN_CLICKED) return;
        if (n->childId == UI_OPT_CUSTOM_DEFAULTS) {
            // A local copy is walked because the page may be gone after these calls, as the check
            // below allows for, and its state with it.
            const std::vector<CustomElement> elements = state.elements;
            // The test runs before the decrement, so three elements are visited as 2, 1, 0 and an
            // empty list ends at once without wrapping.
            for (size_t i = elements.size(); i-- > 0;) PrefResetWindow(elements[i].slot);
            if (FrIsValid(frame) != 0) Enable(UI_OPT_CUSTOM_DEFAULTS, 0);
        } else if (n->childId == UI_OPT_CUSTOM_REVERT) {
            const std::vector<CustomElement> elements = state.elements;
            for (const CustomElement& e : elements) PrefSetWindow(e.slot, &e.kept);
            if (FrIsValid(frame) != 0) Enable(UI_OPT_CUSTOM_REVERT, 0);
        }
    }

private:
    // The list content holds the address of this member, so it has to stay in place while the list
    // exists.
    CustomState state;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    void Enable(int32_t id, uint32_t on) const
    {
        if (const HFrame c = Child(id)) FrEnable(c, on);
    }
    bool Holds(uint32_t slot) const
    {
        return std::any_of(state.elements.begin(), state.elements.end(), [slot](const CustomElement& e) { return e.slot == slot; });
    }
    // True for an empty list, which leaves the defaults button disabled when no panel was found;
    // AnyChanged is false then and disables revert too.
    bool AllDefault() const
    {
        return std::all_of(state.elements.begin(), state.elements.end(),
                           [](const CustomElement& e) { return PrefIsWindowDefault(e.slot); });
    }
    bool AnyChanged() const
    {
        return std::any_of(state.elements.begin(), state.elements.end(), [](const CustomElement& e) {
            PrefWindowRecord now{};
            PrefGetWindow(e.slot, &now);
            return !PrefWindowEqual(&now, &e.kept);
        });
    }
    void UpdateButtons() const
    {
        Enable(UI_OPT_CUSTOM_DEFAULTS, AllDefault() ? 0 : 1);
        Enable(UI_OPT_CUSTOM_REVERT, AnyChanged() ? 1 : 0);
    }

    void Button(int32_t id, uint32_t textId) const
    {
        const HFrame b = FrCreate(frame, 0x8100, id, UiCtlBtnProc, 0, nullptr);
        if (b != 0 && FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(textId));
    }
    void Text(int32_t id, uint32_t textId) const
    {
        FrCreate(frame, 256, id, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(textId)), nullptr);
    }

    void Build()
    {
        GmViewPanelTable table{};
        FrUiBroadcast<UI_OPT_CUSTOM_MSG_ASK>(&table);
        if (FrIsValid(frame) == 0) return;
        // An unanswered broadcast leaves the table zeroed and gives a count of 0, so the page
        // still builds, with an empty list.
        const uint32_t count = table.view != 0 && table.childIds != nullptr && table.slots != nullptr
                                   ? std::min(table.count, GMVIEW_PANEL_MAX)
                                   : 0;
        state.container = table.view;
        for (uint32_t i = 0; i < count; ++i) {
            // Only bit 0 of the flag counts, and without the array each panel can be hidden.
            CustomElement e{table.childIds[i], table.slots[i],
                            table.alwaysShown == nullptr || (table.alwaysShown[i] & 1) == 0, {}};
            if (e.slot > 100) continue;   // not a window record
            // Taken before any handle exists, so the record predates whatever the player does on
            // this page.
            PrefGetWindow(e.slot, &e.kept);
            state.elements.push_back(e);
        }
        for (size_t i = 0; i < state.elements.size(); ++i) {
            const UiPlaceParam param{state.elements[i].child, state.elements[i].slot};
            // Ids follow the index in elements, not the table row, so dropped rows leave no gaps:
            // with a first free child of 40, three elements get 40, 41 and 42.
            FrCreate(state.container, 0, table.firstFreeChild + int32_t(i), UiCtlPlaceProc,
                     reinterpret_cast<uintptr_t>(&param), nullptr);
            if (FrIsValid(frame) == 0) return;
        }
        Button(UI_OPT_CUSTOM_DEFAULTS, 41930);
        Button(UI_OPT_CUSTOM_REVERT, 41982);
        Text(2, 758);
        Text(3, 760);
        Text(4, 38704);
        if (const HFrame h = Child(4)) FrSetFont(h, 8);
        const CtlViewFrameDesc content{0, CustomListProc, reinterpret_cast<uintptr_t>(&state)};
        const HFrame view = FrCreate(frame, 0x8000, UI_OPT_CUSTOM_LIST, UiCtlViewProc,
                                     reinterpret_cast<uintptr_t>(&content), nullptr);
        if (FrIsValid(frame) == 0) return;
        if (view != 0) FrAddProc(view, UiCtlPanelProc, 0);
        // The kept records were read a moment ago, so there is nothing to revert yet.
        Enable(UI_OPT_CUSTOM_REVERT, 0);
        Enable(UI_OPT_CUSTOM_DEFAULTS, AllDefault() ? 0 : 1);
        FrRegisterMsg(frame, PREF_MSG_WINDOW);
    }

    void Place(int32_t id, float x, float y, float w, float h) const
    {
        if (const HFrame c = Child(id)) {
            const float pos[2] = {x, y}, size[2] = {std::max(w, 0.0f), std::max(h, 0.0f)};
            FrSetPos(c, pos, size);
        }
    }

    // Frame coordinates grow upward.
    void Layout(float width, float height) const
    {
        // The font height is the unit of the layout; the floor of 1 keeps rows apart if it is
        // reported as 0.
        const float f = std::max(FrGetFontHeight(frame), 1.0f);
        Place(4, 0, height - f, width, f);
        const float top = height - f - f / 2;
        // The right column takes 210 and the list the rest; a page no wider than that gives the
        // list its full width instead.
        const float left = width > 210 ? width - 210 : 0;
        const float colLeft = std::min(left + f / 2, width), cw = width - colLeft;
        Place(2, colLeft, top - 2 * f, cw, 2 * f);
        Place(3, colLeft, top - 5 * f, cw, 2 * f);
        const float bw = std::max(140.0f, cw / 2), bh = 1.5f * f;
        // For a page of 420 by 400 and f = 20: top is 370, colLeft 220 and cw 200, so bw is 140
        // and bh 30, which puts this button at 250, 220 and the revert button directly below it at
        // 250, 190.
        Place(UI_OPT_CUSTOM_DEFAULTS, colLeft + (cw - bw) / 2, top - 6 * f - bh, bw, bh);
        Place(UI_OPT_CUSTOM_REVERT, colLeft + (cw - bw) / 2, top - 6 * f - 2 * bh, bw, bh);
        Place(UI_OPT_CUSTOM_LIST, 0, 0, left > 0 ? left : width, top);
    }
};

} // namespace

uint32_t UiOptCustomPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CustomPage>::Proc(record, arg, out);
}
