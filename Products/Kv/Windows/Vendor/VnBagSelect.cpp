// VnBagSelect: the bag selector and its buttons. The selector writes a
// bag's preference only when the player toggles the button; a bag that
// appears is shown without touching it.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/GameView/VnBagPref.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"

namespace {

// Puts up six toggle buttons in a row, one for the equipment and five for the bag groups 0 to 4,
// and tells the parent which group to show or hide. A button's child id is its group, so creation,
// layout, notifications and queries all find it by that number. A toggle by the player enters
// through OnChildNotify, a bag coming or going through VnBagSelectProc and OnBag, and both paths
// end in a show or hide notification to the parent. The buttons build on the engine's button but
// draw their own cell, taken from an image list that they share.
constexpr float kSide = 32;
// The groups in the order of their buttons.
constexpr uint32_t kGroups[6] = {VN_GROUP_EQUIPMENT, 0, 1, 2, 3, 4};
constexpr uint32_t kEquipmentTip = 1042;
constexpr uint32_t kTipPlacement[2] = {10, 3};
constexpr float kTipOffset[2] = {0, 0};
constexpr uint32_t kNameFlags = 2;
constexpr uint32_t kHighlightOp = 14, kHighlightFlags = 0x100000;

// Shared by the bag buttons: ClassStartup creates it and ClassShutdown closes it and sets it back
// to 0. While it is 0, OnDrawElement draws no cell.
HFrameImageList g_cells = 0;

void SetTextTip(HFrame frame, EncodedText tip)
{
    // Without a text the frame keeps the tip it already has.
    if (tip == nullptr) return;
    // The size is in bytes and covers the terminator: a tip of 5 units is passed as (5 + 1) * 2 =
    // 12.
    FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
}

class CVnBagSelect : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        // The equipment button starts from the creator's style bit; unlike the bags it has no
        // preference to read.
        const bool equipment = FrTestStyle(frame, VN_BAG_SELECT_EQUIPMENT) != 0;
        for (const uint32_t group : kGroups) {
            const HFrame button = FrCreate(frame, CTL_BTN_TOGGLE, int32_t(group), VnBagButtonProc, 0, nullptr);
            // The button can only be told its group once it exists; the group then picks its row
            // of cells.
            FrSendMsg(button, VN_BAG_BUTTON_MSG_GROUP, group, nullptr);
            FrSetTipParams(button, kTipPlacement[0], kTipPlacement[1], kTipOffset);
            if (group == VN_GROUP_EQUIPMENT) {
                SetTextTip(button, TextEncodeId(kEquipmentTip));
                FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, equipment ? 1 : 0, nullptr);
                continue;
            }
            const uint32_t bagItem = ItCliGetBagItemId(group);
            if (bagItem != 0) SetTextTip(button, ItCliGetItemNameSimple(bagItem, kNameFlags, 0));
            FrEnable(button, bagItem != 0 ? 1 : 0);
            // A set preference is not enough: without a bag in the slot the button starts
            // unchecked as well as disabled, and the stored preference stays as it was.
            FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, bagItem != 0 && PrefGetFlag(VnBagPrefIndex(group)) != 0 ? 1 : 0,
                      nullptr);
        }
        FrRegisterMsg(frame, VN_UI_BAG_ATTACHED);
        FrRegisterMsg(frame, VN_UI_BAG_DETACHED);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || (note->code != CTL_BTN_ON && note->code != CTL_BTN_OFF)) return;
        const uint32_t group = uint32_t(note->childId);
        const bool on = note->code == CTL_BTN_ON;
        // The only place here that writes a preference. OnBag notifies the parent itself instead
        // of passing through here, so losing a bag does not overwrite the player's choice.
        if (group < VN_GROUP_BAGS) PrefSetFlag(Preference(group), on ? 1 : 0);
        FrNotifyParent(frame, on ? VN_BAG_SELECT_NOTIFY_SHOW : VN_BAG_SELECT_NOTIFY_HIDE, group, 0);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float x = 0;
        for (const uint32_t group : kGroups) {
            const float pos[2] = {x, size->height - kSide}, extent[2] = {kSide, kSide};
            if (const HFrame button = FrGetChildById(frame, int32_t(group))) FrSetPos(button, pos, extent);
            // The step is taken even when a button is absent, so a group keeps its place: group 2
            // is fourth in kGroups and sits at x = 3 * 32 = 96.
            x += kSide;
        }
    }

    // The group must have a button, or the assertion fires. OnBag looks the button up before it
    // calls this.
    uint32_t Checked(uint32_t group) const
    {
        const HFrame button = FrGetChildById(frame, int32_t(group));
        ED_ASSERT_MSG(button != 0, "VnBagSelect: no button for the group");
        uint32_t checked = 0;
        FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &checked);
        return checked;
    }

    // A bag of the own inventory appeared or went (the record's second word;
    // the first is not read).
    void OnBag(uint32_t message, uint32_t bag)
    {
        if (bag >= VN_GROUP_BAGS) return;
        const HFrame button = FrGetChildById(frame, int32_t(bag));
        if (button == 0) return;
        if (message == VN_UI_BAG_ATTACHED) {
            FrEnable(button, 1);
            // If the item id is still 0, the button is enabled and checked all the same and only
            // its tip stays unchanged.
            if (const uint32_t bagItem = ItCliGetBagItemId(bag))
                SetTextTip(button, ItCliGetItemNameSimple(bagItem, kNameFlags, 0));
            // A bag that arrives is shown whatever its preference says; the preference is read
            // only in OnAttach.
            FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
            FrNotifyParent(frame, VN_BAG_SELECT_NOTIFY_SHOW, bag, 0);
            return;
        }
        // Read before the check is cleared below, because the parent gets a hide notification only
        // for a bag that was being shown.
        const uint32_t wasChecked = Checked(bag);
        FrEnable(button, 0);
        if (wasChecked != 0) {
            FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
            FrNotifyParent(frame, VN_BAG_SELECT_NOTIFY_HIDE, bag, 0);
        }
    }

    static uint32_t Preference(uint32_t bag)
    {
        const uint32_t pref = VnBagPrefIndex(bag);
        ED_ASSERT_MSG(pref != VN_BAG_PREF_NONE, "VnBagSelect: a bag without a preference");
        return pref;
    }
};

class CVnBagButton : public CtlInstanceOps {
public:
    uint32_t group = 0xFFFFFFFF;

    void OnDrawElement(const FrElementRecord* element) override
    {
        if (element == nullptr || element->kind != 1) return;
        const int32_t cell =
            VnBagButtonCell(group, FrIsEnabled(frame) != 0, UiCtlArtQuery(frame, CTL_BTN_MSG_GET_PRESSED) != 0,
                            UiCtlArtQuery(frame, CTL_BTN_MSG_GET_CHECK) != 0);
        // A cell of -1 means a group without a row of cells; the mouse-over highlight below is
        // drawn regardless.
        if (cell >= 0 && g_cells != 0)
            FrAddImageListItem(frame, element->rect, g_cells, uint32_t(cell), element->layer, nullptr);
        if (FrIsMouseOver(frame) != 0) {
            const uint32_t size[2] = {32, 32};
            const float origin[2] = {0, 0}, extent[2] = {kSide, kSide};
            FrAddTexture(frame, element->rect, UiCtlArtName(VN_BAG_ART_HIGHLIGHT).text, size, origin, extent,
                         kHighlightOp, kHighlightFlags, element->layer, nullptr);
        }
    }

    static void ClassInfo(FrClassInfo* info)
    {
        // The engine button stays the base, so messages that are not handled here keep its
        // behaviour; the style makes it a toggle even if the creator left that bit out.
        info->base = CtlBtnProc;
        if (info->style != nullptr) *info->style |= CTL_BTN_TOGGLE;
    }
    static void ClassStartup()
    {
        ED_ASSERT_MSG(g_cells == 0, "VnBagSelect: the bag buttons' image list exists");
        // A sheet of 256 by 128 has room for 8 * 4 = 32 cells of 32 by 32; the highest index
        // VnBagButtonCell returns is 3 + 4 * 4 = 19.
        const uint32_t cell[2] = {32, 32}, sheet[2] = {256, 128};
        g_cells = FrImageListCreate(IMG_FORMAT_DXT5, 0, 0, cell, sheet, UiCtlArtName(VN_BAG_ART).text, VN_BAG_ART_CELLS);
    }
    static void ClassShutdown()
    {
        if (g_cells != 0) HandleClose(g_cells);
        g_cells = 0;
    }
};

// Answers the size questions from constants alone, which is why VnBagButtonProc can ask it before
// it checks for an attached instance. The message counts as handled even when there is no room for
// the answer.
bool AnswerSize(uint32_t message, uintptr_t arg, void* out)
{
    if (message == FR_MSG_MEASURE) {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            m->size[0] = kSide;
            m->size[1] = kSide;
        }
        return true;
    }
    if (message == CTL_BTN_MSG_BOX_METRICS) {
        // {box height, box width, gap}: the cell is the whole button.
        if (auto* const metrics = static_cast<float*>(out)) {
            metrics[0] = kSide;
            metrics[1] = kSide;
            metrics[2] = 0;
        }
        return true;
    }
    return false;
}

} // namespace

int32_t VnBagButtonCell(uint32_t group, bool enabled, bool held, bool checked)
{
    int32_t row = 0;
    switch (group) {
    case 0:
    case 4: row = 0; break;
    case 1: row = 1; break;
    case 2: row = 2; break;
    case 3: row = 3; break;
    case VN_GROUP_EQUIPMENT: row = 4; break;
    default: return -1;
    }
    // Each row holds four states: 0 plain, 1 held or disabled, 2 checked, 3 held and checked.
    // Disabled wins over the rest. Group 2, enabled and checked but not held, gives 2 + 4 * 2 =
    // 10.
    const int32_t state = !enabled ? 1 : held ? (checked ? 3 : 1) : (checked ? 2 : 0);
    return state + 4 * row;
}

uint32_t VnBagSelectProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const select = UiCtlInstance<CVnBagSelect>::Get(record);
        switch (record->message) {
        case VN_BAG_SELECT_MSG_CHECKED:
            if (out != nullptr) *static_cast<uint32_t*>(out) = select->Checked(uint32_t(arg));
            return 0;
        case VN_UI_BAG_ATTACHED:
            if (const FrUiWords<3>* const attached = FrUiArg<VN_UI_BAG_ATTACHED>(arg))
                select->OnBag(record->message, attached->w[1]);
            return 0;
        case VN_UI_BAG_DETACHED:
            if (const FrUiWords<2>* const detached = FrUiArg<VN_UI_BAG_DETACHED>(arg))
                select->OnBag(record->message, detached->w[1]);
            return 0;
        case FR_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                // Six buttons side by side: 6 * 32 = 192 wide.
                m->size[0] = kSide * float(sizeof kGroups / sizeof kGroups[0]);
                m->size[1] = kSide;
            }
            return 0;
        default:
            break;
        }
    }
    return UiCtlInstance<CVnBagSelect>::Proc(record, arg, out);
}

uint32_t VnBagButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (AnswerSize(record->message, arg, out)) return 0;
    if (VnAttached(record)) {
        auto* const button = UiCtlInstance<CVnBagButton>::Get(record);
        switch (record->message) {
        case FR_MSG_ELEMENT:
            // Only the cell and the highlight: the engine button's own face is not drawn.
            button->OnDrawElement(reinterpret_cast<const FrElementRecord*>(arg));
            return 0;
        case VN_BAG_BUTTON_MSG_GROUP:
            button->group = uint32_t(arg);
            // The cell depends on the group, so the button has to be drawn again.
            FrInvalidate(record->frame);
            return 0;
        default:
            break;
        }
    }
    return UiCtlInstance<CVnBagButton>::Proc(record, arg, out);
}
