// The agent selection panel (see GmAgentSelection.h).
#include "Products/Kv/GameView/GmAgentSelection.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

// Shows the selected agent in a status child over a tinted background, with a button that drops
// the selection. Refresh reads the selection, hands the agent and tint to the children, and shows
// or hides the three together; it runs at attach and on each AV_MSG_SELECTION. The button's
// notification sets the first selection to 0, and the panel redraws when the selection broadcast
// arrives. The button draws from an image list made at class startup and closed at class shutdown.
constexpr uint32_t kCharacterType = 219;

// Shared by the deselect buttons; 0 before startup, and the drawing code checks for it.
HFrameImageList g_deselectList = 0;

void Refresh(HFrame panel)
{
    const uint32_t shown = AvSelectGetCurrent();
    const uint32_t first = AvSelectGetFirst();
    const HFrame status = FrGetChildById(panel, GMSELECT_CHILD_STATUS);
    const HFrame back = FrGetChildById(panel, GMSELECT_CHILD_BACK);
    const HFrame button = FrGetChildById(panel, GMSELECT_CHILD_DESELECT);
    FrSendMsg(status, GMSTATUS_MSG_AGENT, shown, nullptr);
    // Both the current and the first selection must be set. The status child has already been
    // given the agent by now, even 0, so it does not hold on to a former one while hidden.
    const bool visible = shown != 0 && first != 0;
    if (visible) {
        // Must be asked before the FrShow calls below change the answer. A panel already on screen
        // fades in from 0.65 to mark the change; one about to appear is set to full opacity at
        // once.
        if (FrIsShown(status) != 0)
            FrFadeAlpha(status, 0, 0.65f, 1.0f, 0.25f);
        else
            FrFadeAlpha(status, 0, 1.0f, 1.0f, 0.0f);
        // The tint lives on this stack frame, so the receiver has to read it during the send.
        const uint32_t tint = GmAgentSelectionTint(shown);
        FrSendMsg(back, GMSELECT_MSG_TINT, reinterpret_cast<uintptr_t>(&tint), nullptr);
    }
    FrShow(status, visible ? 1 : 0);
    FrShow(back, visible ? 1 : 0);
    FrShow(button, visible ? 1 : 0);
}

} // namespace

// Returns 0 for no tint. The existence test stands before the type lookup, so the type is read
// just for an agent that exists.
uint32_t GmAgentSelectionTint(uint32_t agent)
{
    if (MsCliGetInstanceType() == 0 || agent == 0 || !AvExists(agent) || AvGetType(agent) != kCharacterType) return 0;
    // With map flag 0x20000 set, agents whose allegiance is not 3 get no tint.
    if ((MsCliGetMapFlags() & 0x20000) != 0 && AvGetCharAllegiance(agent) != 3) return 0;
    if (ConstIsNoneCode(AgGetAllegiance(agent))) return 0;
    uint32_t colour = 0;
    AvGetCharColor(&colour, agent, 0);
    // Replaces the alpha with 0x80: 0xFF3366CC becomes 0x803366CC. Even black gives 0x80000000, so
    // a real tint can't be mistaken for 0.
    return (colour & 0x00FFFFFFu) | 0x80000000u;
}

uint32_t GmAgentSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame panel = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH: {
        FrSetMouseFlags(panel, 0, 0xFFFFFFFFu);
        FrCreate(panel, GMSELECT_STATUS_STYLE, GMSELECT_CHILD_STATUS, GmAgentStatusProc, 0, nullptr);
        const HFrame back = FrCreate(panel, 0x80, GMSELECT_CHILD_BACK, UiCtlTipProc, 0, nullptr);
        // Order -1 puts the background behind the status child, and order 1 puts the button in
        // front of it.
        FrSetOrder(back, -1);
        const HFrame button = FrCreate(panel, 0x100, GMSELECT_CHILD_DESELECT, GmAgentSelectionBtnProc, 0, nullptr);
        FrSetOrder(button, 1);
        // Fills the panel with a selection made before it existed. The three children must be
        // there first.
        Refresh(panel);
        FrRegisterMsg(panel, AV_MSG_SELECTION);
        return 0;
    }
    case FR_MSG_INSETS: {
        auto* insets = static_cast<float*>(out);
        if (insets != nullptr) {
            insets[0] = 0;
            insets[1] = 1;
            insets[2] = 0;
            insets[3] = 2;
        }
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(arg);
        // The child id has to be checked as well as the code, because the status child also
        // notifies its parent with 6.
        if (note != nullptr && note->childId == GMSELECT_CHILD_DESELECT && note->code == 6) AvSelectSetFirst(0);
        return 0;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        float rect[4] = {0, 0, msg->width, msg->height};
        MarginsInset(MARGINS_LEFT | MARGINS_RIGHT, rect, 7);
        MarginsInset(MARGINS_BOTTOM | MARGINS_TOP, rect, 9);
        MarginsPlace(FrGetChildById(panel, GMSELECT_CHILD_DESELECT), 0x8A, rect, nullptr);
        MarginsPlace(FrGetChildById(panel, GMSELECT_CHILD_STATUS), 0x60, rect, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        // The height is at most a fifth of the width: 200 by 100 gives 40, while 200 by 30 keeps
        // 30.
        const float limit = 0.2f * msg->width;
        msg->size[0] = msg->width;
        msg->size[1] = msg->height < limit ? msg->height : limit;
        return 0;
    }
    case AV_MSG_SELECTION:
        Refresh(panel);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The deselect button: the engine button drawn as a cell of the shared
// deselect list (2 pressed, 1 hovered, else 0), 16 units square.
class CDeselectBtn : public CtlInstanceOps {
public:
    // The engine button stays the base and answers what OnMessage leaves alone, including the
    // pressed query sent during drawing.
    static void ClassInfo(FrClassInfo* info) { info->base = CtlBtnProc; }
    static void ClassStartup()
    {
        // A second startup without a shutdown would overwrite the handle and lose the first list.
        ED_ASSERT_MSG(g_deselectList == 0, "GmAgentSelectionBtn: image list made twice");
        const uint32_t cell[2] = {16, 16};
        const uint32_t sheet[2] = {64, 16};
        char16_t name[8] = {};
        FileIdName(GMSELECT_ART_DESELECT, name);
        g_deselectList = FrImageListCreate(ImgFormat(0), 7, 18, cell, sheet, name, 3);
    }
    // A list the archive could not make (missing picture) leaves nothing to close.
    static void ClassShutdown() { UiCtlArtCloseList(&g_deselectList); }

    // Returns true for a message dealt with here, with result 0, and false to leave it to the
    // base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_BUILD: {
            const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
            if ((build->layers & 1) != 0 && g_deselectList != 0) {
                uint32_t pressed = 0;
                FrSendMsg(frame, CTL_BTN_MSG_GET_PRESSED, 0, &pressed);
                // Pressed wins over hovered, so a button held under the mouse draws cell 2 and not
                // cell 1.
                const uint32_t cell = pressed != 0 ? 2 : FrIsMouseOver(frame) != 0 ? 1 : 0;
                FrAddImageListItem(frame, build->client, g_deselectList, cell, 0, nullptr);
            }
            return true;
        }
        case FR_MSG_INSETS:
            if (auto* insets = static_cast<float*>(out); insets != nullptr)
                insets[0] = insets[1] = insets[2] = insets[3] = 0;
            return true;
        case FR_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
            msg->size[0] = 16;
            msg->size[1] = 16;
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmAgentSelectionBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CDeselectBtn>::Proc(record, arg, out);
}
