// The account editor: a menu chosen by the account's type, the stored
// postal address (changed here), the password and e-mail steps, the
// password reset and the web notices that send the player to the account
// web site. Its 24 steps are kept by a step history (UiInterfaceState); step
// 24 is a marker that only enables the buttons depending on a next step.
// Each request disables the editor's children under its wait dialog
// (30 + the request type) until its posted result arrives.
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActAccount.h"
#include "Products/Kv/Ui/ActAccountInt.h"
#include "Products/Kv/Ui/ActLoginInt.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiInterfaceState.h"

namespace {

constexpr uint32_t kStyleReset = 0x800;
constexpr uint32_t kExplainLink = 34;

// Steps: title text and form (0: not a step).
struct StepRow {
    uint32_t title;
    const char16_t* form;
};
const StepRow kStepRows[ACT_EDIT_STEPS] = {
    {0, nullptr}, {0, nullptr},
    {147, u"ActEdit-Base"}, {146, u"ActEdit-Base"}, {80, u"ActEdit-Base"}, {148, u"ActEdit-Base"},
    {80, u"ActEdit-Base"}, {80, u"ActEdit-Base"}, {80, u"ActEdit-Base"}, {80, u"ActEdit-Base"},
    {80, u"ActEdit-Base"}, {148, u"ActEdit-Base"}, {0, nullptr}, {339, u"ActEdit-Base"},
    {339, u"ActEdit-Base"}, {149, u"ActEdit-TypeDefault"}, {0, nullptr}, {149, u"ActEdit-TypeDefault"},
    {151, u"ActEdit-TypeQxCoin"}, {150, u"ActEdit-TypeQxCoin"}, {152, u"ActEdit-TypeQxCoin"},
    {153, u"ActEdit-TypeZuntra"}, {0, nullptr}, {0, nullptr},
};

constexpr uint32_t Bit(int32_t step) { return 1u << step; }
constexpr uint32_t Range(int32_t a, int32_t b) { return (Bit(b) << 1) - Bit(a); }
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kMenus = Bit(15) | Range(17, 21);

enum : uint32_t {
    kWeb,        // web notice panel
    kAddress,    // the address form
    kBar,
    kButton,
    kTitle,
    kText,
    kBorder,
    kMarkup,
};
enum : uint32_t {
    kFocus = 0x1,
    kFramed = 0x2,
    kByNext = 0x4,
    kByPrev = 0x8,
};
struct ChildRow {
    int32_t id;
    const char16_t* name;
    uint32_t steps;
    uint32_t kind;
    int32_t order;
    uint32_t flags;
    uint32_t style;
    uint32_t text;
};
const ChildRow kChildren[] = {
    {ACT_EDIT_WEB, u"AccountEditWeb", Range(4, 10), kWeb, 0, kFramed, 0, 0},
    {ACT_EDIT_ADDRESS, u"Address", Bit(2), kAddress, 0, kFocus | kFramed, 0, 0},
    {ACT_EDIT_BOTTOM_BAR, u"BottomBar", kAll, kBar, -1, 0, 0, 0},
    {ACT_EDIT_BTN_CANCEL, u"BtnCancel", Range(13, 15) | Range(17, 21), kButton, 1, 0, 0x800, 24},
    {ACT_EDIT_BTN_CHANGE, u"BtnChange", Bit(2) | Bit(3) | Bit(11), kButton, 1, kByNext, 0x1000, 33},
    {ACT_EDIT_BTN_NEXT, u"BtnNext", Bit(14) | Bit(15) | Range(17, 21), kButton, 1, kByNext, 0x1000, 28},
    {ACT_EDIT_BTN_PREV, u"BtnPrev", Range(2, 11), kButton, 1, kByPrev, 0x800, 27},
    {ACT_EDIT_BTN_RESET, u"BtnReset", Bit(13), kButton, 1, kByNext, 0x1000, 31},
    {ACT_EDIT_TITLE, u"TopBarText", kAll, kTitle, 1, 0, 0, 0},
    {ACT_EDIT_EMAIL, u"Email", Bit(11), kWeb, 1, kFocus | kFramed, 0, 0},
    {ACT_EDIT_PASSWORD, u"Password", Bit(3), kWeb, 1, kFocus | kFramed, 0, 0},
    {ACT_EDIT_PASSWORD_RESET, u"PasswordReset", Bit(13) | Bit(14), kWeb, 0, kFocus | kFramed, 0, 0},
    {ACT_EDIT_TYPE_EXPLAIN, u"TypeExplainText", kMenus, kText, -1, kFramed, 0, 136},
    {ACT_EDIT_TYPE_ACCOUNT_NAME, u"TypeAccountNameBtn", Bit(15) | Bit(17), kButton, 0, 0, 0x10000, 137},
    {ACT_EDIT_TYPE_PASSWORD, u"TypePasswordBtn", kMenus, kButton, 0, 0, 0x10000, 140},
    {ACT_EDIT_TYPE_ADDRESS, u"TypeAddressBtn", kMenus, kButton, 0, 0, 0x10000, 138},
    {ACT_EDIT_BORDER, u"Border", kMenus, kBorder, 0, 0, 0, 0},
    {ACT_EDIT_ZUNTRA, u"ZuntraExplain", kMenus, kMarkup, 1, 0, 0, 41047},
};

// The posted results: event, the request they answer, the record's size.
struct ResultRow {
    uint32_t event;
    uint32_t request;
    uint32_t size;
};
const ResultRow kResults[5] = {
    {GC_NOTIFY_CHANGE_EMAIL, GC_REQ_CHANGE_EMAIL, sizeof(GcChangeEmailRecord)},
    {GC_NOTIFY_PASSWORD_RESET, GC_REQ_PASSWORD_RESET, sizeof(GcName64Record)},
    {GC_NOTIFY_CHANGE_PASSWORD, GC_REQ_CHANGE_PASSWORD, sizeof(GcName64Record)},
    {GC_NOTIFY_SET_POSTAL_ADDRESS, GC_REQ_SET_POSTAL_ADDRESS, 4},
    {GC_NOTIFY_GET_POSTAL_ADDRESS, GC_REQ_GET_POSTAL_ADDRESS, sizeof(GcPostalRecord)},
};

// The web notice panel ------------------------------------------------------------------------

class WebNotice : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [&] {
            const HFrame self = frame;
            ActAccountLabel(self, 0x9000, 1, 97913, u"WebText", 8);
            if (FrIsValid(self) == 0) return;
            FrApplyForm(self, u"ActEditWeb");
            AskStep();
        });
    }

    void OnShow(uintptr_t shown) override
    {
        if (shown != 0) AskStep();
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->childId == 0 && n->code == 6) FrNotifyParent(frame, ACT_EDIT_WEB_NOTIFY_DONE, 0, 0);
    }

private:
    void AskStep()
    {
        int32_t step = -1;
        FrNotifyParent(frame, ACT_EDIT_WEB_NOTIFY_STEP, 0, reinterpret_cast<uintptr_t>(&step));
    }
};

// The editor -----------------------------------------------------------------------------------

class Editor : public CtlInstanceOps {
public:
    UiInterfaceState steps;
    bool ended = false;

    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlDefProc;
        if (info->style != nullptr) *info->style |= 0x80;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message == ACT_ACCOUNT_MSG_STEP) return ActAccountAnswerStep(steps.current, out, result);
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] {
            // One more step value than steps: the marker.
            const uint32_t reset = FrTestStyle(frame, kStyleReset) != 0 ? kStyleReset : 0;
            UiInterfaceStateInitAt(&steps, ACT_EDIT_STEPS + 1, ActEditStartStep(reset, GcGetAccountFlags()));
            ShowStep();
        });
    }

    void OnOsEvent(uintptr_t arg) override;
    void OnChildNotify(const FrNotifyRecord* n) override;

private:
    HFrame Child(int32_t id) const { return UiLiveChild(frame, id); }
    int32_t Next() const { return UiInterfaceStateGetNextOfCurrent(&steps); }
    int32_t Prev() const { return UiInterfaceStateGetPrevOfCurrent(&steps); }
    HFrame Make(const ChildRow& row);
    void ShowStep();
    void EnableChildren(bool on);
    void SetNext(int32_t next)
    {
        UiInterfaceStateSetNextOfCurrent(&steps, next);
        ShowStep();
    }
    void Forward()
    {
        if (Next() == -1 || Next() == ACT_EDIT_NEXT_MARKER) return;
        UiInterfaceStateAdvance(&steps);
        ShowStep();
    }
    void Back()
    {
        if (Prev() == -1) return;
        UiInterfaceStateBack(&steps);
        ShowStep();
    }
    void Replace(int32_t step)
    {
        if (UiInterfaceStateJump(&steps, step) != 0) ShowStep();
    }
    bool Start(uint32_t request);
    void Finish(uint32_t request);
    void Change();
    void End();
};

HFrame Editor::Make(const ChildRow& row)
{
    const HFrame self = frame;
    HFrame child = 0;
    switch (row.kind) {
    case kWeb: child = FrCreate(self, 0, row.id, AccountEditWebProc, 0, row.name); break;
    case kAddress: child = FrCreate(self, 0, row.id, ActCrAddressProc, 0, row.name); break;
    case kBar: child = FrCreate(self, 0, row.id, ActAccountBottomBarProc, 0, row.name); break;
    case kButton: child = ActLoginButton(self, row.style, row.id, row.text, row.name); break;
    case kTitle: child = FrCreate(self, 0, row.id, CtlTextProc, 0, row.name); break;
    case kText: child = ActAccountLabel(self, 0, row.id, row.text, row.name, 8); break;
    case kBorder:
        child = FrCreate(self, 0, row.id, CtlDefProc, 0, row.name);
        if (FrIsValid(child) != 0) FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
        break;
    case kMarkup:
        child = FrCreate(self, 0, row.id, CtlTextMlProc, reinterpret_cast<uintptr_t>(TextEncodeId(row.text)), row.name);
        break;
    default: break;
    }
    if (FrIsValid(self) == 0 || child == 0 || FrIsValid(child) == 0) return 0;
    FrSetOrder(child, row.order);
    if ((row.flags & kFramed) != 0) FrAddProc(child, UiArtPanelProc, 0);
    return FrIsValid(child) != 0 ? child : 0;
}

void Editor::ShowStep()
{
    const HFrame self = frame;
    const int32_t step = steps.current;
    if (step < 0 || step >= int32_t(ACT_EDIT_STEPS)) return;
    for (const ChildRow& row : kChildren) {
        bool belongs = (row.steps & Bit(step)) != 0;
        if ((row.flags & kByPrev) != 0 && Prev() == -1) belongs = false;
        const HFrame child = ActAccountStepChild(self, Child(row.id), belongs, [&] { return Make(row); });
        if (FrIsValid(self) == 0) return;
        if (child == 0) continue;
        if ((row.flags & kByNext) != 0) FrEnable(child, Next() != -1 ? 1 : 0);
        if ((row.flags & kFocus) != 0) ActAccountFocusChild(child);
        if (FrIsValid(self) == 0) return;
        // A shown panel asks for the step, which may have moved on.
        if (steps.current != step) return;
    }
    if (const HFrame title = Child(ACT_EDIT_TITLE)) CtlTextSetText(title, TextEncodeId(kStepRows[step].title));
    if (kStepRows[step].form != nullptr) FrApplyForm(self, kStepRows[step].form);
}

void Editor::EnableChildren(bool on)
{
    for (const ChildRow& row : kChildren) {
        const HFrame child = Child(row.id);
        if (child == 0) continue;
        FrEnable(child, on && ((row.flags & kByNext) == 0 || Next() != -1) ? 1 : 0);
    }
}

bool Editor::Start(uint32_t request)
{
    const HFrame self = frame;
    EnableChildren(false);
    FrRegisterMsg(self, FR_MSG_OS_EVENT);
    if (Child(ACT_EDIT_WAIT_BASE + int32_t(request)) == 0)
        FrCreate(self, 0, ACT_EDIT_WAIT_BASE + int32_t(request), DlgNetCancel, 0, nullptr);
    return FrIsValid(self) != 0;
}

void Editor::Finish(uint32_t request)
{
    const HFrame self = frame;
    if (const HFrame wait = Child(ACT_EDIT_WAIT_BASE + int32_t(request))) FrDestroy(wait);
    if (FrIsValid(self) == 0) return;
    FrUnregisterMsg(self, FR_MSG_OS_EVENT);
    if (Child(ACT_EDIT_ERROR) == 0) EnableChildren(true);
}

void Editor::Change()
{
    switch (steps.current) {
    case 2: {
        ActCrAddressRecord address{};
        if (const HFrame form = Child(ACT_EDIT_ADDRESS)) FrSendMsg(form, ACT_CR_MSG_READ, 0, &address);
        const char16_t* const texts[7] = {address.firstName, address.lastName, address.line1, address.line2,
                                          address.postalCode, address.city, address.country};
        if (Start(GC_REQ_SET_POSTAL_ADDRESS)) GcSetPostalAddress(texts);
        break;
    }
    case 3: {
        // Old and new password, 101 characters each.
        char16_t texts[202] = {};
        if (const HFrame panel = Child(ACT_EDIT_PASSWORD)) FrSendMsg(panel, ACT_CR_MSG_READ, 0, texts);
        texts[100] = texts[201] = 0;
        if (Start(GC_REQ_CHANGE_PASSWORD)) GcChangePassword(texts, texts + 101);
        ActAccountWipe(texts, sizeof texts);
        break;
    }
    case 11: {
        // The e-mail record's widths: the address (64), then the password (101).
        char16_t texts[165] = {};
        if (const HFrame panel = Child(ACT_EDIT_EMAIL)) FrSendMsg(panel, ACT_CR_MSG_READ, 0, texts);
        texts[63] = texts[164] = 0;
        if (Start(GC_REQ_CHANGE_EMAIL)) GcChangeEmail(texts, texts + 64);
        ActAccountWipe(texts, sizeof texts);
        break;
    }
    default: break;
    }
}

void Editor::End()
{
    if (ended) return;
    ended = true;
    FrEnable(frame, 0);
    FrFadeAlpha(frame, FR_FADE_DESTROY, 1, 0, 0.25f);
    FrNotifyParent(frame, 6, 0, 0);
}

void Editor::OnOsEvent(uintptr_t arg)
{
    const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
    if (event == nullptr) return;
    const ResultRow* row = nullptr;
    for (const ResultRow& r : kResults)
        if (r.event == event->words[0]) row = &r;
    if (row == nullptr) return;
    const HFrame self = frame;
    const HFrame wait = Child(ACT_EDIT_WAIT_BASE + int32_t(row->request));
    // The stored address is answered only while its wait dialog stands.
    if (row->event == GC_NOTIFY_SET_POSTAL_ADDRESS && wait == 0) return;
    const uint32_t code = ActAccountEventCode(event, row->size, "ActEdit");
    const auto* data = static_cast<const uint8_t*>(event->data);
    bool error = false;
    switch (row->event) {
    case GC_NOTIFY_CHANGE_EMAIL:
        if (code == 0) {
            GcChangeEmailRecord r;
            std::memcpy(&r, data, sizeof r);
            char16_t account[65], email[65];
            ActAccountField(account, r.account, 64);
            ActAccountField(email, r.email, 64);
            UiCreateMessageDlg(self, ACT_EDIT_MESSAGE,
                               TextEncodeIdArgs(314, 7, static_cast<const char16_t*>(account), 8,
                                                static_cast<const char16_t*>(email), 0),
                               1, 0);
        } else {
            error = code != 1;
        }
        break;
    case GC_NOTIFY_PASSWORD_RESET:
        if (code == 0) {
            GcName64Record r;
            std::memcpy(&r, data, sizeof r);
            char16_t name[65];
            ActAccountField(name, r.name, 64);
            UiCreateMessageDlg(self, ACT_EDIT_MESSAGE, TextEncodeIdArgs(341, 7, static_cast<const char16_t*>(name), 0),
                               1, 0);
        } else if (code == 84) {
            Replace(14);
            UiInterfaceStateSetNextOfCurrent(&steps, 10);
            Forward();
        } else {
            error = code != 1;
        }
        break;
    case GC_NOTIFY_CHANGE_PASSWORD:
        if (code == 0) UiCreateMessageDlg(self, ACT_EDIT_MESSAGE, TextEncodeId(323), 1, 0);
        else error = code != 1;
        break;
    case GC_NOTIFY_SET_POSTAL_ADDRESS:
        if (code == 0) UiCreateMessageDlg(self, ACT_EDIT_MESSAGE, TextEncodeId(159), 1, 0);
        else error = code != 1;
        break;
    case GC_NOTIFY_GET_POSTAL_ADDRESS:
        if (code == 0) {
            ActCrAddressRecord r;
            std::memcpy(&r, data, sizeof r);
            if (const HFrame form = Child(ACT_EDIT_ADDRESS))
                FrSendMsg(form, ACT_CR_MSG_FILL, reinterpret_cast<uintptr_t>(&r), nullptr);
        }
        break;
    default: break;
    }
    if (FrIsValid(self) == 0) return;
    if (error) UiErrorShow(self, ACT_EDIT_ERROR, event);
    if (FrIsValid(self) != 0) Finish(row->request);
}

void Editor::OnChildNotify(const FrNotifyRecord* n)
{
    const HFrame self = frame;
    const int32_t step = steps.current;
    // Every web notice panel asks for the step it shows in.
    if (n->code == ACT_EDIT_WEB_NOTIFY_STEP &&
        (n->childId == ACT_EDIT_WEB || n->childId == ACT_EDIT_EMAIL || n->childId == ACT_EDIT_PASSWORD ||
         n->childId == ACT_EDIT_PASSWORD_RESET)) {
        if (n->data != 0) *reinterpret_cast<int32_t*>(n->data) = step;
        return;
    }
    // A wait dialog's own notification (its cancel): the framework's codes
    // below 6 are not the dialog's.
    if (n->childId >= ACT_EDIT_WAIT_BASE && n->childId < ACT_EDIT_WAIT_BASE + 24) {
        if (n->code < FR_NOTIFY_CONTROL) return;
        GcCancelRequestType(uint32_t(n->childId - ACT_EDIT_WAIT_BASE));
        return;
    }
    switch (n->childId) {
    case ACT_EDIT_WEB:
        if (n->code == ACT_EDIT_WEB_NOTIFY_DONE) End();
        break;
    case ACT_EDIT_ADDRESS:
    case ACT_EDIT_EMAIL:
    case ACT_EDIT_PASSWORD:
        if (n->code == 6) SetNext(ACT_EDIT_NEXT_MARKER);
        else if (n->code == 7) SetNext(-1);
        break;
    case ACT_EDIT_BTN_CANCEL:
    case ACT_EDIT_MESSAGE:
        if (n->code == 6) End();
        break;
    case ACT_EDIT_BTN_CHANGE:
        if (n->code == 6 && Next() != -1) Change();
        break;
    case ACT_EDIT_BTN_NEXT:
        if (n->code == 6) {
            Forward();
            if (steps.current == 2 && step != 2 && Start(GC_REQ_GET_POSTAL_ADDRESS)) GcGetPostalAddress();
        }
        break;
    case ACT_EDIT_BTN_PREV:
        if (n->code == 6) Back();
        break;
    case ACT_EDIT_BTN_RESET:
        if (n->code == 6 && Next() != -1) {
            char16_t name[65] = {};
            if (const HFrame panel = Child(ACT_EDIT_PASSWORD_RESET)) FrSendMsg(panel, ACT_CR_MSG_READ, 0, name);
            name[64] = 0;
            if (Start(GC_REQ_PASSWORD_RESET)) GcRequestPasswordReset(name);
        }
        break;
    case ACT_EDIT_PASSWORD_RESET:
        if (n->code < 6) break;
        Replace(13);
        switch (n->code) {
        case 6:
            Replace(14);
            SetNext(4);
            break;
        case 7: SetNext(ACT_EDIT_NEXT_MARKER); break;
        case 8: SetNext(-1); break;
        case 9:
        case 10:
        case 11:
            Replace(14);
            SetNext(int32_t(n->code) - 3);
            break;
        default: break;
        }
        break;
    case ACT_EDIT_TYPE_ACCOUNT_NAME:
        if (n->code == 6) SetNext(step == 17 ? 5 : 11);
        break;
    case ACT_EDIT_TYPE_PASSWORD:
        if (n->code == 6) SetNext(step == 18 ? 7 : step == 19 ? 6 : step == 20 ? 9 : 3);
        break;
    case ACT_EDIT_TYPE_ADDRESS:
        if (n->code == 6) SetNext(step == 18 ? 7 : step == 19 ? 6 : step == 20 ? 8 : step == 21 ? 10 : 2);
        break;
    case ACT_EDIT_ZUNTRA:
        if (n->code == 7 && n->arg == 1) UiOpenUrl(kExplainLink);
        break;
    case ACT_EDIT_ERROR:
        if (n->code == 6 || n->code == 7) {
            if (const HFrame screen = Child(ACT_EDIT_ERROR)) FrDestroy(screen);
            if (FrIsValid(self) == 0) return;
            EnableChildren(true);
            SetNext(-1);
        }
        break;
    default: break;
    }
}

} // namespace

int32_t ActEditStartStep(uint32_t style, uint32_t accountFlags)
{
    if ((style & kStyleReset) != 0) return 13;
    switch (accountFlags) {
    case 4:
    case 13: return 19;
    case 8: return 21;
    case 9: return 18;
    default: return 15;
    }
}

int32_t ActEditGetStep(HFrame editor)
{
    int32_t step = -1;
    if (editor != 0 && FrIsValid(editor) != 0) FrSendMsg(editor, ACT_ACCOUNT_MSG_STEP, 0, &step);
    return step;
}

uint32_t ActEditProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Editor>::Proc(record, arg, out);
}

uint32_t AccountEditWebProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<WebNotice>::Proc(record, arg, out);
}
