// InvVisibility: see the header. The list keeps only its kind and the value
// it shows; the flag word is the character module's.
#include "Products/Kv/Windows/Inventory/InvVisibility.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// Runs one drop menu that turns two bits of a flag word into a choice among four options. kTable
// is the common ground: it pairs an option's value, which picks text and icon, with the flag bits
// to send. On attach the status procedure reads the current flags, creates the menu and sets its
// tooltip; the menu then asks for its entries and reports a choice through child notifications. A
// choice only sends a request, and the stored value moves when UI_MSG_VISIBILITY arrives with the
// flags. The entries are drawn by a small toggle class.
struct InvVisibilityOption {
    uint32_t value;
    uint32_t bits;
};

// With every bit set, masking leaves both bits of whichever kind the row belongs to: 3 for kind 0,
// 192 for kind 3.
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kOptions = 4;
// Row k holds the patterns both, low, high and none, with the bits already shifted to position 2 *
// k. They cover whatever the flags can hold under the mask, so a lookup with a valid kind finds a
// match. A new kind needs a row here, a name in InvVisibilityKindText and two bits of its own.
constexpr InvVisibilityOption kTable[INV_VISIBILITY_KINDS][kOptions] = {
    {{0, kAll}, {2, 1}, {5, 2}, {6, 0}},
    {{0, kAll}, {2, 4}, {4, 8}, {3, 0}},
    {{1, kAll}, {2, 16}, {4, 32}, {3, 0}},
    {{1, kAll}, {2, 64}, {4, 128}, {5, 0}},
};
constexpr uint32_t kMenuStyle = 0x280;

// Made on attach and deleted on detach. Until attach fills them in, the defaults lie outside the
// table: kind 4 is no row and value 7 is no option.
struct CInvVisibilityStatus {
    HFrame frame = 0;
    uint32_t kind = INV_VISIBILITY_KINDS;
    uint32_t value = INV_VISIBILITY_NONE;
};

CInvVisibilityStatus* InvVisibilityOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CInvVisibilityStatus>(record);
}

// The entries' art: four icons in two states.
UiCtlDropArt s_visibilityArt = {157732, 157730, 8, {}};

// The icon of an option value (-1: none).
int32_t InvVisibilityIcon(uint32_t value)
{
    // Values 0 and 1 share an icon because both stand for the pattern with both bits set, in
    // different rows.
    switch (value) {
    case 0:
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
    case 5:
        return 2;
    case 3:
    case 6:
        return 3;
    default:
        return -1;
    }
}

void InvVisibilityFill(HFrame menu, uint32_t kind)
{
    for (const InvVisibilityOption& option : kTable[kind]) {
        // The entry is a local whose address travels in the message, so it is good only for this
        // pass of the loop.
        UiCtlMenuEntry entry{option.value,
                             {nullptr, InvVisibilityEntryProc, option.value,
                              TextEncodeId(InvVisibilityOptionText(option.value))}};
        FrSendMsg(menu, UI_CTL_DROP_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), nullptr);
    }
}

// The button's tooltip: the kind's name with the shown option's text.
void InvVisibilityTip(const CInvVisibilityStatus* list)
{
    const HFrame menu = FrGetChildById(list->frame, 0);
    // Stays 0 when there is no menu or the menu hands back no button, and then no tooltip is set.
    HFrame button = 0;
    if (menu != 0)
        FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON, 0, &button);
    if (button == 0)
        return;
    const TextParam option = TextParam::Text(10, TextEncodeId(InvVisibilityOptionText(list->value)));
    const EncodedText tip = TextEncodeIdPairs(InvVisibilityKindText(list->kind), &option, 1);
    // The size is in bytes and takes in the terminator: a length of 10 gives (10 + 1) * 2 = 22.
    FrSetTip(button, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
}

void InvVisibilityChoose(const CInvVisibilityStatus* list, uint32_t value)
{
    if (value == list->value)
        return;
    for (const InvVisibilityOption& option : kTable[list->kind])
        if (option.value == value) {
            // For kind 2 and value 4 the mask is 48 and the bits are 32, so the call is (32, 48);
            // for value 1 kAll shrinks to 48. list->value is left alone here.
            const uint32_t mask = InvVisibilityMask(list->kind);
            CharCliSendVisibility(option.bits & mask, mask);
            return;
        }
}

}  // namespace

uint32_t InvVisibilityMask(uint32_t kind)
{
    ED_ASSERT(kind < INV_VISIBILITY_KINDS);
    // Kinds 0 to 3 give 3, 12, 48 and 192, which do not overlap.
    return 3u << (2 * kind);
}

uint32_t InvVisibilityValue(uint32_t kind, uint32_t flags)
{
    const uint32_t mask = InvVisibilityMask(kind);
    // XOR leaves the bits that differ and the mask drops those of other kinds. With kind 1 and
    // flags 0x29 the mask is 12 and the flags hold 8 under it: kAll and 4 differ, 8 agrees, so the
    // value is 4.
    for (const InvVisibilityOption& option : kTable[kind])
        if (((option.bits ^ flags) & mask) == 0)
            return option.value;
    return INV_VISIBILITY_NONE;
}

uint32_t InvVisibilityOptionText(uint32_t value)
{
    // Indexed by option value, not by position in the row. Values from 7 up, INV_VISIBILITY_NONE
    // among them, get the fixed id.
    constexpr uint32_t kTexts[] = {812, 89054, 813, 816, 814, 815, 817};
    return value < 7 ? kTexts[value] : 99835;
}

uint32_t InvVisibilityKindText(uint32_t kind)
{
    constexpr uint32_t kTexts[INV_VISIBILITY_KINDS] = {810, 811, 89052, 89053};
    ED_ASSERT(kind < INV_VISIBILITY_KINDS);
    return kTexts[kind];
}

uint32_t InvVisibilityStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        // arg is the address of a word holding the kind; without it the kind becomes 4, which
        // fails the assertion. The range is tested on the full word, before narrowing to 32 bits
        // could hide a large value.
        const uintptr_t kind = arg != 0 ? *reinterpret_cast<const uintptr_t*>(arg) : INV_VISIBILITY_KINDS;
        ED_ASSERT_MSG(kind < INV_VISIBILITY_KINDS, "InvVisibilityStatus: kind out of range");
        auto* list = new CInvVisibilityStatus();
        list->frame = record->frame;
        list->kind = uint32_t(kind);
        list->value = InvVisibilityValue(list->kind, CharCliGetVisibilityFlags());
        *record->param = reinterpret_cast<uintptr_t>(list);
        // The list is already stored in the frame's word here, so a notification raised while the
        // menu is being created can find it.
        const UiCtlDropMenuCreate create{InvVisibilityEntryProc, list->value};
        FrCreate(record->frame, kMenuStyle, 0, UiCtlDropMenuProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        FrRegisterMsg(record->frame, UI_MSG_VISIBILITY);
        // Comes after FrCreate because the tooltip sits on the menu's button.
        InvVisibilityTip(list);
        return 0;
    }
    case FR_MSG_DETACH:
        delete InvVisibilityOf(record);
        if (record->param != nullptr)
            *record->param = 0;
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(arg);
        const CInvVisibilityStatus* list = InvVisibilityOf(record);
        // Notes from other children, or arriving without a list, go on to the base procedure.
        if (note == nullptr || list == nullptr || note->childId != 0)
            break;
        if (note->code == UI_CTL_DROP_FILL) {
            InvVisibilityFill(note->frame, list->kind);
            return 0;
        }
        if (note->code == UI_CTL_DROP_CHOSEN) {
            InvVisibilityChoose(list, uint32_t(note->arg));
            return 0;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        // The list is as large as its menu; without one the size is left as the caller set it.
        if (const HFrame menu = FrGetChildById(record->frame, 0)) {
            const float available[2] = {msg->width, msg->height};
            FrMeasure(menu, available, msg->size);
        }
        return 0;
    }
    case UI_MSG_VISIBILITY: {
        CInvVisibilityStatus* list = InvVisibilityOf(record);
        const StateMsgPair* change = FrUiArg<UI_MSG_VISIBILITY>(arg);
        // change->a is tested as a mask of bits and change->b is read as the flag word. With a =
        // 12 the list of kind 1 updates and the other kinds ignore it.
        if (list == nullptr || change == nullptr || (change->a & InvVisibilityMask(list->kind)) == 0)
            return 0;
        // Stored first, since the menu's check and the tooltip both take the value from here.
        list->value = InvVisibilityValue(list->kind, change->b);
        if (const HFrame menu = FrGetChildById(record->frame, 0))
            FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON_CHECK, list->value, nullptr);
        InvVisibilityTip(list);
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The toggle box: it asks this class for its parts and toggles the menu
// open and closed on a click; its element is the state's icon.
class CVisibilityEntry : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlToggleProc; }
    static void ClassStartup() { UiCtlDropArtCreate(&s_visibilityArt); }
    static void ClassShutdown() { UiCtlDropArtClose(&s_visibilityArt); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        if (record->message != FR_MSG_ELEMENT) return false;
        const auto* element = reinterpret_cast<const FrElementRecord*>(arg);
        // The element's state is read as the option value, so state 4 draws icon 2; a null element
        // passes -1.
        UiCtlDropArtDraw(&s_visibilityArt, frame, element, element != nullptr ? InvVisibilityIcon(element->state) : -1);
        *result = 0;
        return true;
    }
};

} // namespace

uint32_t InvVisibilityEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CVisibilityEntry>::Proc(record, arg, out);
}
