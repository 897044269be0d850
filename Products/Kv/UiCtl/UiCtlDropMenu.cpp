// UiCtlDropMenu: see the header. The instance lives in the slot's parameter
// word: the button and the open pop-up list (0 while closed). The list is
// forgotten before the drop menu destroys it, so the destruction notice of
// a list that closed itself (a click outside it) is told apart from ours.
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

// Runs a button and the pop-up list it opens as one control. Button notices reach ChildNotify,
// which opens or closes the list; opening creates it empty and asks the parent to fill it, which
// the parent does with the add messages in OnMessage. A chosen entry comes back through Choose,
// which closes the menu before passing the value on. A one-tick mark in the button's user value
// links ClosedItself, Open and the step message. The UiCtlDropArt functions stand apart from this
// and load, close and draw shared images.
constexpr int32_t kButtonId = 0;
constexpr uint32_t kButtonStyle = FR_STYLE_FILL;
constexpr uint32_t kListAnchors = 0x12;

struct CDropMenu : public CtlInstanceOps {
    HFrame button = 0;
    HFrame list = 0;
    // Entries and separators share this running number; it goes back to 0 when the list is opened
    // or refilled.
    int32_t nextEntry = 0;

    void OnAttach(const uintptr_t* param);
    // Every message ends here: the drop menu has no base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

// The button lets go: a toggle box clears its on state with its message 66
// (its 65 sets the shown image value, which must stay); a plain button
// clears its check with 65 (its 66 is a query that needs an out word).
void Release(CDropMenu* menu)
{
    if (FrHasProc(menu->button, UiCtlToggleProc) != 0)
        FrSendMsg(menu->button, UI_CTL_TOGGLE_MSG_SET, 0, nullptr);
    else
        FrSendMsg(menu->button, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
}

void Close(CDropMenu* menu)
{
    const HFrame list = menu->list;
    menu->list = 0;
    if (list != 0 && FrIsValid(list) != 0) FrDestroy(list);
}

void Open(HFrame frame, CDropMenu* menu)
{
    // The mark set by ClosedItself lasts until the next step message. Until then no list is made
    // and the parent gets no fill notice; the button is let go again, or a toggle would stay on
    // with nothing open.
    if (FrGetUserValue(menu->button) != 0) {
        // The click that closed the menu reached the button: it stays closed.
        Release(menu);
        return;
    }
    ED_ASSERT_MSG(menu->list == 0, "UiCtlDropMenu: opened twice");
    menu->list = FrCreate(frame, UI_CTL_DROP_LIST_STYLE, UI_CTL_DROP_LIST_ID, CtlFrameListProc, 0, nullptr);
    FrAddProc(menu->list, UiCtlTipProc, 0);
    // List handle and counter must be ready before the fill notice below: the add messages sent in
    // answer assert an open list and number their entries from 0.
    menu->nextEntry = 0;
    const float pos[2] = {0, 0}, size[2] = {0, 0};
    FrSetPosEx(menu->list, pos, size, kListAnchors);
    FrNotifyParent(frame, UI_CTL_DROP_FILL, 0, 0);
}

// The pop-up closed itself: the button lets go, and a click on it in this
// tick does not reopen the menu.
void ClosedItself(HFrame frame, CDropMenu* menu)
{
    menu->list = 0;
    // The step message registered next takes this mark off again. Without it the value would stay
    // 1 and Open would refuse from then on.
    FrSetUserValue(menu->button, 1);
    FrRegisterMsg(frame, FR_MSG_STEP);
    Release(menu);
}

void Choose(HFrame frame, CDropMenu* menu, const CtlFrameListEntryNotify* entry)
{
    if (entry == nullptr || entry->code != FR_NOTIFY_CONTROL) return;
    // Read the value before Close, which destroys the list and the entry frame in it. The parent
    // is told last, when the handle is already 0, so its handler finds the menu closed.
    const uint32_t value = FrGetUserValue(entry->frame);
    Close(menu);
    Release(menu);
    FrNotifyParent(frame, UI_CTL_DROP_CHOSEN, value, 0);
}

void ChildNotify(HFrame frame, CDropMenu* menu, const FrNotifyRecord* note)
{
    if (note == nullptr) return;
    if (note->frame == menu->button) {
        // A toggle opens when it turns on and closes when it turns off; a
        // push button's click does either.
        const bool toggle = FrTestStyle(menu->button, CTL_BTN_TOGGLE) != 0;
        // For a push button the list handle decides: a click with list 0 opens, and a click with a
        // list open fails this test and closes it. A toggle's clicks are ignored in favour of its
        // on and off notices.
        if (note->code == CTL_BTN_ON || (!toggle && note->code == CTL_BTN_CLICKED && menu->list == 0))
            Open(frame, menu);
        else if (note->code == CTL_BTN_OFF || (!toggle && note->code == CTL_BTN_CLICKED))
            Close(menu);
        return;
    }
    if (note->frame == menu->list && menu->list != 0) {
        if (note->code == FR_NOTIFY_DESTROYED)
            ClosedItself(frame, menu);
        else if (note->code == FR_NOTIFY_CONTROL)
            Choose(frame, menu, reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg));
    }
}

HFrame AddEntry(CDropMenu* menu, const UiCtlMenuEntry* entry, bool enabled)
{
    ED_ASSERT_MSG(menu->list != 0, "UiCtlDropMenu: an entry added to a closed menu");
    ED_ASSERT_MSG(entry != nullptr, "UiCtlDropMenu: no entry record");
    const FrProc proc = entry->fields.proc != nullptr ? entry->fields.proc : UiCtlMenuEntryProc;
    // The procedure's parameter is the address of the fields part, not of the whole record, so the
    // value is not within its reach there. It is kept as the item's user value, where Choose picks
    // it up.
    const HFrame item = CtlFrameListAddFrame(menu->list, enabled ? 0u : uint32_t{FR_STYLE_DISABLED}, menu->nextEntry++, proc,
                                             reinterpret_cast<uintptr_t>(&entry->fields));
    if (item != 0) FrSetUserValue(item, entry->value);
    return item;
}

} // namespace

namespace {

void CDropMenu::OnAttach(const uintptr_t* param)
{
    // The attach argument points to a word that holds the record's address, hence the two steps.
    // The menu keeps no pointer to the record afterwards.
    const auto* const create = param != nullptr ? reinterpret_cast<const UiCtlDropMenuCreate*>(*param) : nullptr;
    ED_ASSERT_MSG(create != nullptr, "UiCtlDropMenu: no creation record");
    button = FrCreate(frame, kButtonStyle, kButtonId, create->buttonProc, create->buttonParam, nullptr);
}

bool CDropMenu::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    CDropMenu* const menu = this;
    switch (record->message) {
    case FR_MSG_ENABLE:
        // An open list goes before the button is disabled, so no entry can be chosen from a
        // disabled menu.
        if (arg == 0) Close(menu);
        FrEnable(button, arg != 0 ? 1 : 0);
        return true;
    case FR_MSG_CHILD_NOTIFY:
        ChildNotify(frame, menu, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure != nullptr && measure->size != nullptr) {
            const float available[2] = {measure->width, measure->height};
            FrMeasure(button, available, measure->size);
        }
        return true;
    }
    case FR_MSG_STEP:
        // Ends the one-tick mark, then unregisters so that steps stop arriving until ClosedItself
        // asks for one again.
        FrSetUserValue(button, 0);
        FrUnregisterMsg(frame, FR_MSG_STEP);
        return true;
    case UI_CTL_DROP_MSG_ADD:
    case UI_CTL_DROP_MSG_ADD_DISABLED: {
        const HFrame item =
            AddEntry(menu, reinterpret_cast<const UiCtlMenuEntry*>(arg), record->message == UI_CTL_DROP_MSG_ADD);
        if (out != nullptr) *static_cast<HFrame*>(out) = item;
        return true;
    }
    case UI_CTL_DROP_MSG_ADD_SEPARATOR: {
        ED_ASSERT_MSG(list != 0, "UiCtlDropMenu: a separator added to a closed menu");
        const FrProc proc = arg != 0 ? reinterpret_cast<FrProc>(arg) : UiCtlSeparatorProc;
        const HFrame separator = CtlFrameListAddFrame(list, 0, nextEntry++, proc, 0);
        if (out != nullptr) *static_cast<HFrame*>(out) = separator;
        return true;
    }
    case UI_CTL_DROP_MSG_BUTTON:
        if (out != nullptr) *static_cast<HFrame*>(out) = button;
        return true;
    case UI_CTL_DROP_MSG_REFILL:
        // While closed there is nothing to empty, and the next opening asks for a fill anyway.
        if (list != 0) {
            FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
            nextEntry = 0;
            FrNotifyParent(frame, UI_CTL_DROP_FILL, 0, 0);
        }
        return true;
    case UI_CTL_DROP_MSG_BUTTON_CHECK:
        // Passed on unchanged, so the meaning depends on the button: the check of a plain one, the
        // shown image value of a toggle box.
        FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, arg, nullptr);
        return true;
    default:
        return true;
    }
}

} // namespace

uint32_t UiCtlDropMenuProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CDropMenu>::Proc(record, arg, out);
}

void UiCtlDropArtCreate(UiCtlDropArt* art)
{
    struct ListLook {
        uint32_t cell[2];
        uint32_t sheet[2];
        uint32_t format, op, flags;
    };
    // Row i belongs to files[i] and cells[i] below, and UiCtlDropArtDraw picks lists by the same
    // index, so reorder them together. In the first row a 64 by 32 sheet has room for two 24 by 24
    // cells side by side, one for each background.
    static constexpr ListLook kLooks[3] = {
        {{24, 24}, {64, 32}, 17, 7, 18},
        {{24, 24}, {128, 64}, 19, 7, 18},
        {{32, 32}, {32, 32}, 21, 14, 0x100000},
    };
    constexpr uint32_t kHighlightFile = 152636;
    const uint32_t files[3] = {art->backgroundFile, art->iconFile, kHighlightFile};
    const uint32_t cells[3] = {2, art->iconCells, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        ED_ASSERT_MSG(art->lists[i] == 0, "UiCtlDropArt: image list made twice");
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(files[i], name);
        art->lists[i] = FrImageListCreate(ImgFormat(kLooks[i].format), kLooks[i].op, kLooks[i].flags, kLooks[i].cell,
                                          kLooks[i].sheet, name, cells[i]);
    }
}

void UiCtlDropArtClose(UiCtlDropArt* art)
{
    for (HFrameImageList& list : art->lists) UiCtlArtCloseList(&list);
}

void UiCtlDropArtDraw(const UiCtlDropArt* art, HFrame frame, const FrElementRecord* element, int32_t icon)
{
    if (element == nullptr)
        return;
    uint32_t list = 0;
    uint32_t cell = 0;
    switch (element->kind) {
    case 1:
        cell = 1;
        break;
    case 2:
        break;
    case 3:
        list = 2;
        break;
    case 4:
    case 5:
        if (icon < 0)
            return;
        // An icon owns two neighbouring cells, closed first: icon 3 uses cell 6 for kind 5 and
        // cell 7 for kind 4. The test covers the pair, so icon 3 needs iconCells of at least 8
        // whichever is drawn.
        ED_ASSERT_MSG(2 * uint32_t(icon) + 1 < art->iconCells, "UiCtlDropArt: icon out of range");
        list = 1;
        cell = 2 * uint32_t(icon) + (element->kind == 4 ? 1 : 0);
        break;
    default:
        return;
    }
    ED_ASSERT_MSG(art->lists[list] != 0, "UiCtlDropArt: drawing without its image lists");
    FrAddImageListItem(frame, element->rect, art->lists[list], cell, element->layer, element->model);
}
