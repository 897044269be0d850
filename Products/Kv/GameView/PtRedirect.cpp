// PtRedirect: the party's redirect panel (see the header).
#include "Products/Kv/GameView/PtRedirect.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

constexpr uint32_t kLeaderText = 1224;
constexpr uint32_t kMemberText = 1225;
constexpr uint32_t kButtonCaption = 1226;

// The text and the button follow the own character's leadership; the panel shows.
void Refresh(HFrame panel)
{
    // Create makes the button before its first Refresh, so a missing one means a broken panel. The
    // handle is still tested below, so FrShow is not called on handle 0.
    const HFrame button = FrGetChildById(panel, PT_REDIRECT_BUTTON);
    ED_ASSERT_MSG(button != 0, "PtRedirect: the button is missing");
    const bool leader = PyCliIsFlag7();
    if (const HFrame text = FrGetChildById(panel, PT_REDIRECT_TEXT); text != 0)
        CtlTextSetText(text, TextEncodeId(leader ? kLeaderText : kMemberText));
    if (button != 0)
        FrShow(button, leader ? 1 : 0);
    FrShow(panel, 1);
}

void Create(HFrame panel)
{
    UiCtlBtnCreate(panel, 0x88000, PT_REDIRECT_BUTTON, kButtonCaption, u"BtnRedirect");
    // The text starts with the leader's wording; the Refresh below replaces it at once when the
    // own character does not lead.
    FrCreate(panel, 0x9000, PT_REDIRECT_TEXT, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(kLeaderText)),
             u"TxtRedirect");
    // This has to come after both children exist, because Refresh looks them up by id. It also
    // shows the panel.
    Refresh(panel);
    FrRegisterMsg(panel, UI_MSG_PARTY_LEADER);
    FrApplyForm(panel, u"PtRedirect");
}

} // namespace

uint32_t PtRedirectProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        Create(record->frame);
        return 0;
    // Only a click of the redirect button is consumed here. Other children, other codes and a null
    // record go on to the base procedure.
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId == PT_REDIRECT_BUTTON && n->code == CTL_BTN_CLICKED) {
            PyCliFollowRedirect();
            return 0;
        }
        break;
    // A change of leadership reruns the whole Refresh, so the text and the button cannot disagree.
    case UI_MSG_PARTY_LEADER:
        Refresh(record->frame);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
