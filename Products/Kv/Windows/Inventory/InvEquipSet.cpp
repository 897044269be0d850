// InvEquipSet: the equipment-set window, a line of text and four check
// boxes kept as preference flags 13-16.
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"

namespace {

constexpr uint32_t kBoxes = 4;
// One below the first flag, because the box ids count from 1: box 1 is flag 13 and box 4 is flag
// 16.
constexpr uint32_t kFirstFlag = 12;
// Frame names in box order, so box k uses entry k - 1. They must agree with the names in the form.
constexpr const char16_t* kNames[kBoxes] = {u"CheckF1", u"CheckF2", u"CheckF3", u"CheckF4"};

// Builds the whole window once. The children must exist before the form is applied, and the boxes
// get their checks last, from the stored preferences.
void Create(HFrame window)
{
    // Keyboard focus moves between the boxes as in any dialog.
    FrAddProc(window, CtlDefProc, 0);
    FrSetTitle(window, TextEncodeId(1161));
    const HFrame text = FrCreate(window, 0, 0, CtlTextProc, 0, u"Text");
    CtlTextSetText(text, TextEncodeId(1162));
    for (uint32_t k = 1; k <= kBoxes; ++k) {
        const HFrame box = FrCreate(window, CTL_BTN_TOGGLE, int32_t(k), UiCtlBtnProc, 0, kNames[k - 1]);
        CtlButtonSetText(box, TextEncodeIdArgs(1163, 1, k, 0));
    }
    FrApplyForm(window, u"Inventory-EquipSet");
    for (uint32_t k = 1; k <= kBoxes; ++k)
        FrSendMsg(FrGetChildById(window, int32_t(k)), CTL_BTN_MSG_SET_CHECK, PrefGetFlag(kFirstFlag + k) != 0 ? 1 : 0,
                  nullptr);
}

} // namespace

uint32_t InvEquipSetWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        Create(record->frame);
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Passes on notes from other children, such as the text with id 0, so PrefSetFlag only
        // ever sees flags 13 to 16.
        if (note == nullptr || note->childId < 1 || note->childId > int32_t(kBoxes))
            break;
        if (note->code == CTL_BTN_ON || note->code == CTL_BTN_OFF) {
            // Each toggle is stored at once; the window has no confirm step and keeps no copy of
            // the flags.
            PrefSetFlag(kFirstFlag + uint32_t(note->childId), note->code == CTL_BTN_ON ? 1 : 0);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
