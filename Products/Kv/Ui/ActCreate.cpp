// The account-creation wizard: the postal address step, the e-mail and
// password step, and the creation request with its result. The wizard's
// steps are kept by a step history (UiInterfaceState); each child is made
// the first time its step shows and afterwards only shown or hidden.
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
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

// Step values 0-6: 3 address, 5 e-mail, 6 the marker of a ready e-mail form.
constexpr uint32_t kSteps = 7;
// The e-mail step gets this as its next step once its form is ready, so that HasNext turns true
// and BtnCreate is enabled. The wizard does not advance to it, because BtnNext belongs to step 3.
constexpr int32_t kReadyMarker = 6;
constexpr uint32_t kTitleCaption = 348;
constexpr uint32_t kCreatedText = 298;
constexpr uint32_t kResultSize = 184;
constexpr uint32_t kRequestCreate = 0;

enum : uint32_t {
    kKindForm = 0,
    kKindBar = 1,
    kKindButton = 2,
    kKindTitle = 3,
};
// Make, ShowStep and EnableChildren all work from these rows. byNext ties a button's enabled state
// to HasNext, and focus marks a form that takes the focus whenever its step is shown.
struct ChildRow {
    int32_t id;
    const char16_t* name;
    uint32_t kind;
    uint32_t steps;    // bit n: shown in step n; all bits: every step
    int32_t order;
    bool focus;
    bool byNext;
    uint32_t style;    // buttons
    uint32_t text;     // buttons
};
constexpr uint32_t kAll = 0xFFFFFFFFu;
// The step must stay below 32. BtnPrev's Bit(3) | Bit(5) is 0x28, which matches step 3 (0x08) and
// step 5 (0x20).
constexpr uint32_t Bit(int32_t step) { return 1u << step; }
const ChildRow kChildren[7] = {
    {ACT_CREATE_ADDRESS, u"Address", kKindForm, Bit(3), 0, true, false, 0, 0},
    {ACT_CREATE_BOTTOM_BAR, u"BottomBar", kKindBar, kAll, -1, false, false, 0, 0},
    {ACT_CREATE_EMAIL, u"Email", kKindForm, Bit(5), 0, true, false, 0, 0},
    {ACT_CREATE_BTN_CREATE, u"BtnCreate", kKindButton, Bit(5), 1, false, true, 0x1000, 447},
    {ACT_CREATE_BTN_NEXT, u"BtnNext", kKindButton, Bit(3), 1, false, true, 0x1000, 28},
    {ACT_CREATE_BTN_PREV, u"BtnPrev", kKindButton, Bit(3) | Bit(5), 1, false, false, 0x800, 27},
    {ACT_CREATE_TITLE, u"TopBarText", kKindTitle, kAll, 1, false, false, 0, 0},
};

uint32_t TitleOf(int32_t step) { return step == ACT_CREATE_STEP_ADDRESS ? 75 : 76; }

class Wizard : public CtlInstanceOps {
public:
    UiInterfaceState steps;
    int32_t territory = 0;

    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlDefProc;
        if (info->style != nullptr) *info->style |= 0x80;
    }

    void OnAttach(const uintptr_t* param) override
    {
        // The territory word the login frame points to; -1 counts as 0.
        territory = 0;
        if (param != nullptr && *param != 0) territory = *reinterpret_cast<const int32_t*>(*param);
        if (territory == -1) territory = 0;
        UiInterfaceStateInitAt(&steps, kSteps, ACT_CREATE_STEP_ADDRESS);
    }

    // Answers the step query from the history. On creation the first ShowStep waits until the base
    // has handled the message, and both registrations come before it.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message == ACT_ACCOUNT_MSG_STEP) return ActAccountAnswerStep(steps.current, out, result);
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] {
            FrRegisterMsg(frame, FR_MSG_OS_EVENT);
            FrRegisterMsg(frame, FR_MSG_TEXT_SET);
            ShowStep();
        });
    }

    // Showing the step again encodes the title anew; children that are already there are reused.
    void OnTextSetChanged(uintptr_t) override { ShowStep(); }
    void OnOsEvent(uintptr_t arg) override;
    void OnChildNotify(const FrNotifyRecord* n) override;

private:
    HFrame Child(int32_t id) const { return UiLiveChild(frame, id); }
    bool HasNext() const { return UiInterfaceStateGetNextOfCurrent(&steps) != -1; }
    HFrame Make(const ChildRow& row);
    void ShowStep();
    void EnableChildren(bool on);
    void Create();
    void End();
};

// Creates the child of one row and returns 0 if that fails, so callers need to test for 0 alone.
// Both forms share a kind, and the id chooses the procedure.
HFrame Wizard::Make(const ChildRow& row)
{
    const HFrame self = frame;
    HFrame child = 0;
    switch (row.kind) {
    case kKindForm:
        child = FrCreate(self, 0, row.id, row.id == ACT_CREATE_ADDRESS ? ActCrAddressProc : ActCrEmailProc, 0,
                         row.name);
        if (FrIsValid(child) != 0) FrAddProc(child, UiArtPanelProc, 0);
        break;
    case kKindBar: child = FrCreate(self, 0, row.id, ActAccountBottomBarProc, 0, row.name); break;
    case kKindButton: child = ActLoginButton(self, row.style, row.id, row.text, row.name); break;
    case kKindTitle: child = FrCreate(self, 0, row.id, CtlTextProc, 0, row.name); break;
    default: break;
    }
    if (child != 0 && FrIsValid(child) != 0) FrSetOrder(child, row.order);
    return child != 0 && FrIsValid(child) != 0 ? child : 0;
}

// Brings the children in line with the current step and can be repeated at will. At step 3 without
// a next step, Address and a disabled BtnNext show, while BtnPrev is held back because nothing
// precedes it. At step 5, reached from 3, Email, BtnCreate and BtnPrev show instead.
void Wizard::ShowStep()
{
    const HFrame self = frame;
    const int32_t step = steps.current;
    for (const ChildRow& row : kChildren) {
        bool belongs = (row.steps & Bit(step)) != 0;
        // No previous step (the first step): nothing to go back to.
        if (row.id == ACT_CREATE_BTN_PREV && UiInterfaceStateGetPrevOfCurrent(&steps) == -1) belongs = false;
        const HFrame child = ActAccountStepChild(self, Child(row.id), belongs, [&] { return Make(row); });
        // Making or showing a child may end the wizard itself. The handle is kept in a local so
        // that this test touches no member of an object that may be gone.
        if (FrIsValid(self) == 0) return;
        if (child == 0) continue;
        if (row.byNext) FrEnable(child, HasNext() ? 1 : 0);
        if (row.focus) ActAccountFocusChild(child);
    }
    if (const HFrame title = Child(ACT_CREATE_TITLE))
        CtlTextSetText(title, TextEncodeIdArgs(kTitleCaption, 10, TextEncodeId(TitleOf(step)), 0));
    FrApplyForm(self, u"ActCreate-Base");
}

// Turning the children on still leaves the byNext buttons disabled while the current step has no
// next one. Dialogs such as the wait dialog have no row and are not touched.
void Wizard::EnableChildren(bool on)
{
    for (const ChildRow& row : kChildren)
        if (const HFrame child = Child(row.id)) FrEnable(child, on && (!row.byNext || HasNext()) ? 1 : 0);
}

void Wizard::Create()
{
    const HFrame self = frame;
    EnableChildren(false);
    // The wait dialog must exist before the request goes out, since OnOsEvent drops a result when
    // it finds no such child.
    FrCreate(self, 0, ACT_CREATE_WAIT, DlgNetCancel, 0, nullptr);
    if (FrIsValid(self) == 0) return;
    ActCrEmailRecord r{};
    if (const HFrame email = Child(ACT_CREATE_EMAIL)) FrSendMsg(email, ACT_CR_MSG_READ, 0, &r);
    // Whatever the form wrote, both texts now end inside their arrays: at most 63 characters of
    // address and 100 of password.
    r.email[63] = 0;
    r.password[100] = 0;
    GcCreateAccount(r.email, r.password);
    // The password must not stay behind on the stack. The early return above happens before the
    // record is filled, so it has nothing to wipe.
    ActAccountWipe(&r, sizeof r);
}

// Disabling comes first so that no input arrives during the quarter-second fade, which destroys
// the frame at its end. The logout comes last and uses no member, so it does not matter what the
// parent did with the frame.
void Wizard::End()
{
    FrEnable(frame, 0);
    FrFadeAlpha(frame, FR_FADE_DESTROY, 1, 0, 0.25f);
    FrNotifyParent(frame, 6, 0, 0);
    GcLogout();
}

void Wizard::OnOsEvent(uintptr_t arg)
{
    const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
    if (event == nullptr || event->words[0] != ACT_CREATE_RESULT_EVENT) return;
    const HFrame self = frame;
    // A result nobody waits for (the wizard was not creating) is not ours.
    const HFrame wait = Child(ACT_CREATE_WAIT);
    if (wait == 0) return;
    // The code is taken before any dialog is destroyed. 0 means created, 1 gives the form back
    // without a message, and other values open the error screen.
    const uint32_t code = ActAccountEventCode(event, kResultSize, "ActCreate");
    FrDestroy(wait);
    if (FrIsValid(self) == 0) return;
    if (code == 0) {
        UiCreateMessageDlg(self, ACT_CREATE_MESSAGE, TextEncodeId(kCreatedText), 1, 0);
        if (FrIsValid(self) == 0) return;
        // The postal address is sent just when the user came to the e-mail step through the
        // address step.
        if (steps.current == ACT_CREATE_STEP_EMAIL &&
            UiInterfaceStateGetPrevOfCurrent(&steps) == ACT_CREATE_STEP_ADDRESS) {
            ActCrAddressRecord address{};
            // The address form is hidden by now but can still be read. If it is missing, the
            // zeroed record yields seven empty texts.
            if (const HFrame form = Child(ACT_CREATE_ADDRESS)) FrSendMsg(form, ACT_CR_MSG_READ, 0, &address);
            const char16_t* const texts[7] = {address.firstName, address.lastName, address.line1, address.line2,
                                              address.postalCode, address.city, address.country};
            GcSetPostalAddress(texts);
        }
    } else if (code == 1) {
        EnableChildren(true);
    } else {
        // The children stay disabled until the error screen reports 6.
        UiErrorShow(self, ACT_CREATE_ERROR, event);
    }
}

// The forms report 6 when ready and 7 when not, which sets or clears the next step. The step tests
// matter because the history changes the current step: a late 6 from the e-mail form would
// otherwise give the address step a next step.
void Wizard::OnChildNotify(const FrNotifyRecord* n)
{
    const HFrame self = frame;
    switch (n->childId) {
    case ACT_CREATE_ADDRESS:
        if (steps.current != ACT_CREATE_STEP_ADDRESS) break;
        if (n->code == 6) UiInterfaceStateSetNextOfCurrent(&steps, ACT_CREATE_STEP_EMAIL);
        else if (n->code == 7) UiInterfaceStateSetNextOfCurrent(&steps, -1);
        else break;
        ShowStep();
        break;
    case ACT_CREATE_EMAIL:
        if (steps.current != ACT_CREATE_STEP_EMAIL) break;
        if (n->code == 6) UiInterfaceStateSetNextOfCurrent(&steps, kReadyMarker);
        else if (n->code == 7) UiInterfaceStateSetNextOfCurrent(&steps, -1);
        else break;
        ShowStep();
        break;
    case ACT_CREATE_BTN_NEXT:
        if (n->code == 6 && HasNext()) {
            UiInterfaceStateAdvance(&steps);
            ShowStep();
        }
        break;
    case ACT_CREATE_BTN_CREATE:
        // The test for the wait dialog keeps a second click from sending another request while one
        // is pending.
        if (n->code == 6 && HasNext() && Child(ACT_CREATE_WAIT) == 0) Create();
        break;
    case ACT_CREATE_BTN_PREV:
        if (n->code == 6 && UiInterfaceStateGetPrevOfCurrent(&steps) != -1) {
            UiInterfaceStateBack(&steps);
            ShowStep();
        }
        break;
    case ACT_CREATE_WAIT:
        // This just cancels the request; the wait dialog is removed when the result event arrives.
        if (n->code == 7) GcCancelRequestType(kRequestCreate);
        break;
    case ACT_CREATE_ERROR:
        if (n->code == 6) {
            if (const HFrame screen = Child(ACT_CREATE_ERROR)) FrDestroy(screen);
            if (FrIsValid(self) != 0) EnableChildren(true);
        }
        break;
    case ACT_CREATE_MESSAGE:
        if (n->code == 6) {
            if (const HFrame dlg = Child(ACT_CREATE_MESSAGE)) FrDestroy(dlg);
            // The wizard ends when the user closes the success message, not when the result
            // arrives.
            if (FrIsValid(self) != 0) End();
        }
        break;
    default: break;
    }
}

} // namespace

uint32_t ActCreateProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Wizard>::Proc(record, arg, out);
}

// Returns -1 for a null or dead frame, and also when the query leaves the value untouched.
int32_t ActCreateGetStep(HFrame wizard)
{
    int32_t step = -1;
    if (wizard != 0 && FrIsValid(wizard) != 0) FrSendMsg(wizard, ACT_ACCOUNT_MSG_STEP, 0, &step);
    return step;
}
