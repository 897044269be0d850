// VnFrame: the vendor window. Its instance counts the pages added, which is
// also the page id of the next one; pages are never removed one by one, so
// the page ids are 0 to the count - 1 and name every page there is.
#include "Products/Kv/Windows/Vendor/VnFrame.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"

// The open record is the character client's dialog record (VN_UI_OPEN), its
// head first; a kind's fields end within the broadcast's frame.
static_assert(sizeof(VendorOpenRecord) == sizeof(StateMsgDialogHead) &&
              offsetof(VendorOpenRecord, newInteraction) == offsetof(StateMsgDialogHead, newDialog));
static_assert(sizeof(VendorBuyRecord) <= CHCLI_DIALOG_RECORD_BYTES);

namespace {

// The string id of "none" in the kind table: kind 7 has no tab.
constexpr uint32_t kNoText = 99835;

const VnKindRow kKinds[VN_KIND_COUNT] = {
    {VnAcctNamePanelProc, 58765},        // 0 account name
    {VnBuyProc, 964},                    // 1 merchant, buy
    {VnCollectProc, 968},                // 2 collector
    {VnCraftProc, 972},                  // 3 crafter
    {VnCustomizeProc, 977},              // 4 item customisation
    {VnGuildAddServiceProc, 980},        // 5 guild hall services
    {VnGuildAdjustFactionProc, 1008},    // 6 guild faction allegiance
    {nullptr, kNoText},                  // 7 none
    {VnGuildRegisterProc, 1023},         // 8 guild registration
    {VnGuildTabardProc, 1036},           // 9 guild cape designer
    {VnLearnSkillProc, 1038},            // 10 skill trainer
    {VnSellProc, 1045},                  // 11 merchant, sell
    {VnTradeBuyProc, 1049},              // 12 trader, buy
    {VnTradeSellProc, 1056},             // 13 trader, sell
    {VnUnlockHeroProc, 36206},           // 14 hero unlock
    {VnUnlockItemProc, 1071},            // 15 item unlock
    {VnUnlockSkillProc, 1077},           // 16 skill unlock
};

// Refusal texts by error code (index); code 2 depends on the kind, and a
// code past the table reads the general text.
constexpr uint32_t kGeneralFailure = 1084;
constexpr uint32_t kFailureTexts[] = {
    kGeneralFailure,   // 0
    58771,             // 1
    kGeneralFailure,   // 2 (by kind)
    1083,              // 3
    kGeneralFailure,   // 4
    1085,              // 5
    1086,              // 6
    1088,              // 7
    1089,              // 8
    1087,              // 9
    1055,              // 10
    1064,              // 11
    1035,              // 12
    kGeneralFailure,   // 13
    1034,              // 14
    1091,              // 15
    kGeneralFailure,   // 16
    1090,              // 17
    1092,              // 18
    1093,              // 19
};
constexpr uint32_t kCodeByKind = 2;
constexpr uint32_t kAccountNameText = 58770;
constexpr uint32_t kGuildRegisterText = 1033;

class CVendorWindow : public CtlInstanceOps {
public:
    uint32_t pages = 0;

    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, VN_WINDOW_TABS_STYLE, VN_WINDOW_TABS, UiCtlPageProc, 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // The framework's own codes (below 6) come from any child.
        if (note == nullptr || note->code < FR_NOTIFY_CONTROL) return;
        ED_ASSERT_MSG(note->childId == VN_WINDOW_TABS, "VnFrame: a notification from a child that is not the tab control");
        if (note->code == CTL_PAGE_SWITCHED) {
            // Every page hears of the switch, the page just left included.
            const HFrame tabs = FrGetChildById(frame, VN_WINDOW_TABS);
            for (uint32_t page = 0; page < pages; ++page) {
                HFrame pageFrame = 0;
                FrSendMsg(tabs, CTL_PAGE_MSG_PAGE, page, &pageFrame);
                if (pageFrame != 0) FrSendMsg(pageFrame, VN_PANEL_MSG_TAB_SWITCHED, 0, nullptr);
            }
        } else if (note->code == CTL_PAGE_RELAYED) {
            const auto* const relayed = reinterpret_cast<const CtlPageNotify*>(note->arg);
            if (relayed != nullptr && relayed->code == VN_PANEL_NOTIFY_CLOSE) FrDestroy(frame);
        }
    }

    void AddPage(const VendorOpenRecord* record)
    {
        ED_ASSERT_MSG(record != nullptr, "VnFrame: a page without its open record");
        // The kind comes from the server: one without a panel adds no page.
        if (!VnKindHasPanel(record->kind)) {
            LogMsg(LOG_LEVEL_WARNING, "VnFrame: vendor kind %u has no panel; no page added", record->kind);
            return;
        }
        const VnKindRow& row = kKinds[record->kind];
        const int32_t page = int32_t(pages++);
        CtlPageAddPage(FrGetChildById(frame, VN_WINDOW_TABS), TextEncodeId(row.tabText), 0, page, row.panel,
                       reinterpret_cast<uintptr_t>(record));
        if (FrIsValid(frame) != 0) FrRequestLayout(frame);
    }
};

} // namespace

const VnKindRow& VnGetKindRow(uint32_t kind)
{
    ED_ASSERT_MSG(kind < VN_KIND_COUNT, "VnFrame: vendor kind out of range");
    return kKinds[kind];
}

bool VnKindHasPanel(uint32_t kind) { return kind < VN_KIND_COUNT && kKinds[kind].panel != nullptr; }

uint32_t VendorFailureTextId(uint32_t kind, uint32_t code)
{
    if (code == kCodeByKind)
        return kind == VN_KIND_ACCOUNT_NAME ? kAccountNameText
               : kind == VN_KIND_GUILD_REGISTER ? kGuildRegisterText
                                                : kGeneralFailure;
    return code < sizeof kFailureTexts / sizeof kFailureTexts[0] ? kFailureTexts[code] : kGeneralFailure;
}

void VnResultRegister(HFrame panel)
{
    FrRegisterMsg(panel, VN_UI_REFUSED);
    FrRegisterMsg(panel, VN_UI_SUCCEEDED);
}

bool VnResultHandle(HFrame panel, VnPending* state, uint32_t message, uintptr_t arg)
{
    uint32_t words[2];
    if (!VnResultWords(message, arg, words)) return false;
    const uint32_t kind = words[0], code = words[1];
    if (kind != state->kind || state->pending == 0) return false;
    state->pending = 0;
    if (message == VN_UI_REFUSED)
        VnShowRefusal(panel, state->dialogChild, state->kind, code);
    else
        VnPlaySound(state->successSound);
    return true;
}

HFrame VnListView(HFrame panel, uint32_t style, int32_t id, uint32_t contentStyle, const char16_t* name)
{
    const CtlViewFrameDesc content = {contentStyle, CtlFrameListSelProc, 0};
    const HFrame view = FrCreate(panel, style, id, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), name);
    const HFrame list = CtlViewGetContent(view);
    if (list != 0) FrAddProc(list, UiCtlPanelProc, 0);
    return list;
}

HFrame VnTextCreate(HFrame panel, uint32_t style, int32_t id, uint32_t text, const char16_t* name)
{
    const HFrame frame = FrCreate(panel, style, id, CtlTextProc, 0, name);
    CtlTextSetText(frame, TextEncodeId(text));
    return frame;
}

HFrame VnGoldCaption(HFrame panel, uint32_t style, int32_t id, const char16_t* name)
{
    const HFrame caption = VnTextCreate(panel, style, id, VN_GOLD_TEXT, name);
    FrSendMsg(caption, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&VN_GOLD_TEXT_COLOUR), nullptr);
    return caption;
}

void VnShowDialog(HFrame panel, int32_t dialogChild, EncodedText text)
{
    if (const HFrame old = FrGetChildById(panel, dialogChild)) FrDestroy(old);
    UiCreateMessageDlg(panel, dialogChild, text, 0, 0);
}

void VnShowRefusal(HFrame panel, int32_t dialogChild, uint32_t kind, uint32_t code)
{
    if (const HFrame old = FrGetChildById(panel, dialogChild)) FrDestroy(old);
    UiCreateMessageDlg(panel, dialogChild, TextEncodeId(VendorFailureTextId(kind, code)), 0, 0);
}

bool VnResultWords(uint32_t message, uintptr_t arg, uint32_t words[2])
{
    // A refusal is {kind, error code}, a success {kind}.
    if (message == VN_UI_REFUSED) {
        const StateMsgPair* const refused = FrUiArg<VN_UI_REFUSED>(arg);
        if (refused == nullptr) return false;
        words[0] = refused->a;
        words[1] = refused->b;
        return true;
    }
    if (message == VN_UI_SUCCEEDED) {
        const FrUiWords<1>* const done = FrUiArg<VN_UI_SUCCEEDED>(arg);
        if (done == nullptr) return false;
        words[0] = done->w[0];
        words[1] = 0;
        return true;
    }
    return false;
}

void VnPlaySound(uint32_t fileId)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    UiPlaySound(name, 0);
}

uint32_t VendorWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const window = UiCtlInstance<CVendorWindow>::Get(record);
        switch (record->message) {
        case VN_WINDOW_MSG_ADD:
            window->AddPage(reinterpret_cast<const VendorOpenRecord*>(arg));
            return 0;
        case FR_MSG_MEASURE: {
            // The window is as large as its tab control wants to be.
            const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (measure == nullptr || measure->size == nullptr) break;
            const float available[2] = {measure->width, measure->height};
            FrMeasure(FrGetChildById(window->frame, VN_WINDOW_TABS), available, measure->size);
            return 0;
        }
        default:
            break;
        }
    }
    return UiCtlInstance<CVendorWindow>::Proc(record, arg, out);
}
