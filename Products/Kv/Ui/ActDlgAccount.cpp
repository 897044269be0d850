// The login frame's account dialogs and the concise skill text offer:
// - the change-of-e-mail dialog: the new address twice and the password,
//   checked here before the request;
// - the validation-error dialog of an account whose address is not
//   confirmed: change it, send the validation message again, or go on;
// - the one-time choice between concise and full skill descriptions.
#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActAccount.h"
#include "Products/Kv/Ui/ActAccountInt.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/ActLoginInt.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiError.h"

namespace {

// Exact comparison, so case counts. Both texts must end in zero: "ab" and "abc" part at index 2,
// where 0 meets 'c', and the result is false.
bool SameText(const char16_t* a, const char16_t* b)
{
    uint32_t i = 0;
    for (; a[i] != 0 && a[i] == b[i]; ++i) {}
    return a[i] == b[i];
}

// The change-of-e-mail dialog -------------------------------------------------------------------

class ChangeEmail : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Build(); });
    }

    void OnOsEvent(uintptr_t arg) override;
    void OnChildNotify(const FrNotifyRecord* n) override;

private:
    HFrame Child(int32_t id) const { return UiLiveChild(frame, id); }
    void Build();
    void UpdateSubmit();
    void Submit();
    // Messages share their id with the error screen of OnOsEvent, so a single branch of
    // OnChildNotify handles the closing of both.
    void Message(EncodedText text)
    {
        UiCreateMessageDlg(frame, ACT_CHANGE_EMAIL_MESSAGE, text, 0, 0);
    }
};

// Makes the title, labels, edits and buttons, then lets UpdateSubmit set the first state of the
// submit button. The title shows the current account name, cut to 64 characters.
void ChangeEmail::Build()
{
    const HFrame self = frame;
    char16_t account[65] = {};
    GcGetAccountName(account, 65);
    account[64] = 0;
    FrCreate(self, 0x10000, ACT_CHANGE_EMAIL_TITLE, CtlTextProc,
             reinterpret_cast<uintptr_t>(TextEncodeIdArgs(310, 7, static_cast<const char16_t*>(account), 0)),
             u"TxtTitle");
    ActAccountLabel(self, 0, 4, 312, u"TxtEmail1");
    ActAccountLabel(self, 0, 5, 313, u"TxtEmail2");
    ActAccountLabel(self, 0, 6, 172, u"TxtPass");
    // The limits 64, 64 and 101 equal the sizes of the buffers that Submit reads into, so the two
    // places must change together.
    const struct {
        int32_t id;
        uint32_t style, chars;
        const char16_t* name;
    } edits[3] = {{ACT_CHANGE_EMAIL_EDIT1, 0, 64, u"EditEmail1"},
                  {ACT_CHANGE_EMAIL_EDIT2, 0, 64, u"EditEmail2"},
                  {ACT_CHANGE_EMAIL_PASSWORD, CTL_EDIT_PASSWORD, 101, u"EditPass"}};
    for (const auto& e : edits) {
        const HFrame edit = FrCreate(self, e.style, e.id, UiCtlEditProc, 0, e.name);
        if (FrIsValid(edit) != 0) FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, e.chars, nullptr);
    }
    ActLoginButton(self, 0x89002, ACT_CHANGE_EMAIL_SUBMIT, 33, u"BtnSubmit");
    ActLoginButton(self, 0x88800, ACT_CHANGE_EMAIL_CANCEL, 24, u"BtnCancel");
    // Creating children can end the dialog, so the frame is tested before the steps that rely on
    // them.
    if (FrIsValid(self) == 0) return;
    UpdateSubmit();
    FrApplyForm(self, u"ActCtlChangeEmail");
    if (const HFrame first = Child(ACT_CHANGE_EMAIL_EDIT1)) FrSetFocus(first);
}

// Submit is enabled when all three edits hold text, and a missing edit counts as empty. Whether
// the addresses are valid and equal is left to Submit, which can explain the problem in a message.
void ChangeEmail::UpdateSubmit()
{
    bool filled = true;
    for (const int32_t id : {ACT_CHANGE_EMAIL_EDIT1, ACT_CHANGE_EMAIL_EDIT2, ACT_CHANGE_EMAIL_PASSWORD}) {
        const HFrame edit = Child(id);
        filled = filled && edit != 0 && CtlEditGetLength(edit) != 0;
    }
    if (const HFrame submit = Child(ACT_CHANGE_EMAIL_SUBMIT)) FrEnable(submit, filled ? 1 : 0);
}

// Checks the address in order: well formed, different from the account name, and the same in both
// edits. The first failure shows its message and returns with the dialog still enabled.
void ChangeEmail::Submit()
{
    const HFrame self = frame;
    char16_t address[64], again[64], account[65] = {};
    ActAccountEditText(self, ACT_CHANGE_EMAIL_EDIT1, address, 64);
    ActAccountEditText(self, ACT_CHANGE_EMAIL_EDIT2, again, 64);
    GcGetAccountName(account, 65);
    account[64] = 0;
    if (!ActAccountEmailValid(address, 0)) {
        Message(TextEncodeIdArgs(1276, 7, static_cast<const char16_t*>(address), 0));
        return;
    }
    if (SameText(address, account)) {
        Message(TextEncodeId(317));
        return;
    }
    if (!SameText(address, again)) {
        Message(TextEncodeId(316));
        return;
    }
    // The password is read after the address checks, so their early returns leave no copy of it on
    // the stack.
    char16_t password[101];
    ActAccountEditText(self, ACT_CHANGE_EMAIL_PASSWORD, password, 101);
    FrEnable(self, 0);
    FrCreate(self, 0, ACT_CHANGE_EMAIL_WAIT, DlgNetCancel, 0, nullptr);
    if (FrIsValid(self) != 0) {
        // The dialog listens for events just while a request is pending. Registering before the
        // request means that its result cannot be missed; OnOsEvent unregisters again.
        FrRegisterMsg(self, FR_MSG_OS_EVENT);
        GcChangeEmail(address, password);
    }
    // Stands outside the test above so that the password is wiped even if the dialog died while
    // the wait dialog was made.
    ActAccountWipe(password, sizeof password);
}

// Ends the wait started by Submit. Code 0 hands the new record to the parent, 1 enables the dialog
// again without a message, and other codes open the error screen while the dialog stays disabled.
void ChangeEmail::OnOsEvent(uintptr_t arg)
{
    const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
    if (event == nullptr || event->words[0] != GC_NOTIFY_CHANGE_EMAIL) return;
    const HFrame self = frame;
    if (const HFrame wait = Child(ACT_CHANGE_EMAIL_WAIT)) FrDestroy(wait);
    if (FrIsValid(self) == 0) return;
    FrUnregisterMsg(self, FR_MSG_OS_EVENT);
    const uint32_t code = ActAccountEventCode(event, sizeof(GcChangeEmailRecord), "ActCtlChangeEmail");
    if (code == 0) {
        GcChangeEmailRecord r;
        std::memcpy(&r, event->data, sizeof r);
        // The texts within their capacities for whoever reads them.
        r.account[63] = r.email[63] = 0;
        // The record lives on this stack frame, so the parent must copy what it needs before it
        // returns. Nothing touches the dialog afterwards, because the parent may destroy it here.
        FrNotifyParent(self, 6, reinterpret_cast<uintptr_t>(&r), 0);
    } else if (code == 1) {
        FrEnable(self, 1);
    } else {
        UiErrorShow(self, ACT_CHANGE_EMAIL_MESSAGE, event);
    }
}

void ChangeEmail::OnChildNotify(const FrNotifyRecord* n)
{
    const HFrame self = frame;
    switch (n->childId) {
    case ACT_CHANGE_EMAIL_EDIT1:
    case ACT_CHANGE_EMAIL_EDIT2:
    case ACT_CHANGE_EMAIL_PASSWORD:
        if (n->code == CTL_EDIT_CHANGED) UpdateSubmit();
        break;
    case ACT_CHANGE_EMAIL_SUBMIT:
        if (n->code == CTL_BTN_CLICKED) Submit();
        break;
    case ACT_CHANGE_EMAIL_CANCEL:
        if (n->code == CTL_BTN_CLICKED) FrNotifyParent(self, 7, 0, 0);
        break;
    case ACT_CHANGE_EMAIL_WAIT:
        if (n->code == 7) {
            // Disabling the wait dialog prevents a second cancel. It stays up until the result
            // event destroys it.
            if (const HFrame wait = Child(ACT_CHANGE_EMAIL_WAIT)) FrEnable(wait, 0);
            GcCancelRequestType(GC_REQ_CHANGE_EMAIL);
        }
        break;
    case ACT_CHANGE_EMAIL_MESSAGE:
        if (n->code == 6) {
            // Code 6 returns to the form: the addresses stay, but the password must be typed
            // again. After a mismatch message, for instance, UpdateSubmit finds the password empty
            // and disables the submit button, and the focus goes to the password.
            if (const HFrame password = Child(ACT_CHANGE_EMAIL_PASSWORD)) CtlEditSetText(password, u"");
            if (const HFrame screen = Child(ACT_CHANGE_EMAIL_MESSAGE)) FrDestroy(screen);
            if (FrIsValid(self) == 0) return;
            FrEnable(self, 1);
            UpdateSubmit();
            if (const HFrame password = Child(ACT_CHANGE_EMAIL_PASSWORD)) FrSetFocus(password);
        } else if (n->code == 7) {
            if (const HFrame screen = Child(ACT_CHANGE_EMAIL_MESSAGE)) FrDestroy(screen);
            // Code 7 tries again with what the edits still hold, the password included. The dialog
            // is not enabled first, since Submit would disable it again for the request.
            if (FrIsValid(self) != 0) Submit();
        }
        break;
    default: break;
    }
}

// The validation-error dialog -------------------------------------------------------------------

constexpr uint32_t kLinkText = 0xFFF0F0F0;    // (240, 240, 240, 255)
// The lowest byte is the first component: B8 is 184, EA is 234, FF is 255, and the top byte FF is
// the last one.
constexpr uint32_t kLinkColour = 0xFFFFEAB8;  // (184, 234, 255, 255)
constexpr uint32_t kLinkHover = 0xFFFFF5DF;   // (223, 245, 255, 255)

class Validation : public CtlInstanceOps {
public:
    char16_t account[65] = {};   // copied on creation: the login record lives only then

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    // The creation parameter must point to a login record with account state 2 or 3. Without a
    // result in it the account name stays empty, and the dialog is still built.
    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT_MSG(param != nullptr && *param != 0, "ActDlgValidationError: no login record");
        const auto* done = reinterpret_cast<const ActDlgLoginDone*>(*param);
        ED_ASSERT_MSG(done->accountState == 2 || done->accountState == 3,
                      "ActDlgValidationError: the account state is not 2 or 3");
        // The limit of 64 leaves the last element of the zeroed array alone, so the name ends in
        // zero.
        if (done->result != nullptr) ActAccountField(account, done->result->accountName, 64);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Build(); });
    }

    void OnOsEvent(uintptr_t arg) override;
    void OnChildNotify(const FrNotifyRecord* n) override;
    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg != nullptr) Arrange(msg->width, msg->height, nullptr);
    }
    // Keeps the offered width and asks for the height that Arrange adds up at that width.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg == nullptr || msg->size == nullptr) return;
        float height = 0;
        Arrange(msg->width, msg->height, &height);
        msg->size[0] = msg->width;
        msg->size[1] = height;
    }

private:
    HFrame Child(int32_t id) const { return UiLiveChild(frame, id); }
    void Build();
    void Send();
    // Places the children (measured null) or measures their total height.
    void Arrange(float w, float h, float* measured);
};

void Validation::Build()
{
    const HFrame self = frame;
    FrCreate(self, 0x8300, ACT_VALIDATION_TEXT, CtlTextMlProc,
             reinterpret_cast<uintptr_t>(TextEncodeIdArgs(334, 7, static_cast<const char16_t*>(account), 0)), nullptr);
    const uint32_t texts[3] = {335, 336, 337};
    // The ids of the three links must follow one another from ACT_VALIDATION_LINK_CHANGE, in the
    // order of the texts. Arrange likewise relies on the ids running from the text to the cancel
    // button.
    for (int32_t k = 0; k < 3; ++k) {
        const HFrame link = FrCreate(self, 0x300, ACT_VALIDATION_LINK_CHANGE + k, CtlTextMlProc,
                                     reinterpret_cast<uintptr_t>(TextEncodeId(texts[k])), nullptr);
        if (FrIsValid(link) == 0) continue;
        // The colour messages take an address, hence the local copies of the constants.
        uint32_t text = kLinkText, colour = kLinkColour, hover = kLinkHover;
        FrSendMsg(link, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&text), nullptr);
        FrSendMsg(link, CTL_TEXTML_MSG_LINK_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        FrSendMsg(link, CTL_TEXTML_MSG_LINK_HOVER, reinterpret_cast<uintptr_t>(&hover), nullptr);
    }
    ActLoginButton(self, 0x88B00, ACT_VALIDATION_BTN_CANCEL, 24);
}

// Sends the validation request, on the first click and again after an error. The frame is disabled
// and the wait dialog is up before the request leaves, and the event registration precedes it so
// that the result is received.
void Validation::Send()
{
    const HFrame self = frame;
    FrEnable(self, 0);
    FrCreate(self, 0, ACT_VALIDATION_WAIT, DlgNetCancel, 0, nullptr);
    if (FrIsValid(self) == 0) return;
    FrRegisterMsg(self, FR_MSG_OS_EVENT);
    GcRequestValidation();
}

// Unregisters first, so each Send has to register anew. The parent hears 9 on success; code 1 just
// gives the dialog back.
void Validation::OnOsEvent(uintptr_t arg)
{
    const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
    if (event == nullptr || event->words[0] != GC_NOTIFY_VALIDATION) return;
    const HFrame self = frame;
    FrUnregisterMsg(self, FR_MSG_OS_EVENT);
    if (const HFrame wait = Child(ACT_VALIDATION_WAIT)) FrDestroy(wait);
    if (FrIsValid(self) == 0) return;
    const uint32_t code = ActAccountEventCode(event, 4, "ActDlgValidationError");
    if (code == 0) FrNotifyParent(self, 9, 0, 0);
    else if (code == 1) FrEnable(self, 1);
    else UiErrorShow(self, ACT_VALIDATION_ERROR, event);
}

// Translates the children's reports into codes for the parent: 6 to change the address, 7 to
// cancel and 8 to go on. Sending again is handled here and reaches the parent as 9 once it
// succeeds.
void Validation::OnChildNotify(const FrNotifyRecord* n)
{
    const HFrame self = frame;
    switch (n->childId) {
    case ACT_VALIDATION_LINK_CHANGE:
        // The link's click (7) as well: a marked-up text reports its links so.
        if (n->code == 6 || n->code == 7) FrNotifyParent(self, 6, 0, 0);
        break;
    case ACT_VALIDATION_LINK_SEND:
        if (n->code == 7) Send();
        break;
    case ACT_VALIDATION_LINK_GO_ON:
        if (n->code == 7) FrNotifyParent(self, 8, 0, 0);
        break;
    case ACT_VALIDATION_BTN_CANCEL:
        if (n->code == CTL_BTN_CLICKED) FrNotifyParent(self, 7, 0, 0);
        break;
    case ACT_VALIDATION_ERROR:
        if (n->code == 6 || n->code == 7) {
            if (const HFrame screen = Child(ACT_VALIDATION_ERROR)) FrDestroy(screen);
            if (FrIsValid(self) == 0) return;
            // Code 6 returns to the dialog and 7 repeats the request. Send needs no enabled frame,
            // since it disables the frame itself.
            if (n->code == 6) FrEnable(self, 1);
            else Send();
        }
        break;
    case ACT_VALIDATION_WAIT:
        if (n->code == 7) {
            if (const HFrame wait = Child(ACT_VALIDATION_WAIT)) FrEnable(wait, 0);
            GcCancelRequestType(GC_REQ_VALIDATION);
        }
        break;
    default: break;
    }
}

// Stacks the children from the top edge down, with y growing upwards and one font height of space
// before each child except the text. With h 200, a font height of 10, a text 40 high and a link 20
// high, the text lands at y 160 and the link at 130, and the total so far is 70.
void Validation::Arrange(float w, float h, float* measured)
{
    const float fh = FrGetFontHeight(frame);
    const float available[2] = {w, h};
    float y = h;
    float total = 0;
    for (int32_t id = ACT_VALIDATION_TEXT; id <= ACT_VALIDATION_BTN_CANCEL; ++id) {
        const HFrame child = Child(id);
        float size[2] = {0, 0};
        // Measuring and placing share this call, so the reported height matches the layout. A
        // missing child has height 0, but its gap still counts.
        if (child != 0) FrMeasure(child, available, size);
        if (id != ACT_VALIDATION_TEXT) {
            y -= fh;
            total += fh;
        }
        y -= size[1];
        total += size[1];
        if (measured != nullptr || child == 0) continue;
        // The button keeps its own width and sits at the right edge: 80 wide in a width of 300
        // puts it at x 220. The texts take the full width.
        if (id == ACT_VALIDATION_BTN_CANCEL) {
            const float pos[2] = {w - size[0], y};
            FrSetPos(child, pos, size);
        } else {
            const float pos[2] = {0, y}, dim[2] = {w, size[1]};
            FrSetPos(child, pos, dim);
        }
    }
    if (measured != nullptr) *measured = total;
}

// The concise skill text offer -----------------------------------------------------------------

class ConciseOffer : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] {
            Build();
            // The dialog look over the offer's own procedure (flags 0).
            if (FrIsValid(frame) != 0) FrAddProc(frame, UiCtlDlgProc, 0);
        });
    }

    // Button 0 chooses the concise texts and button 1 the full ones. Either choice clears the
    // pending flag, and both preferences are written before the parent is told, so it can read the
    // new values.
    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if ((n->childId != 0 && n->childId != 1) || n->code != CTL_BTN_CLICKED) return;
        const HFrame self = frame;
        PrefSetFlag(ACT_CONCISE_PREF_CONCISE, n->childId == 0 ? 1 : 0);
        PrefSetFlag(ACT_CONCISE_PREF_PENDING, 0);
        FrNotifyParent(self, n->childId == 0 ? 6 : 7, 0, 0);
        // The parent may already have destroyed the offer or begun to during the notification, so
        // both states are ruled out first.
        if (FrIsValid(self) != 0 && FrIsDestroying(self) == 0) FrDestroy(self);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg == nullptr) return;
        const float fh = FrGetFontHeight(frame);
        float rect[4] = {0, 0, msg->width, msg->height};
        const struct {
            // From the top: the introduction, the full example above button 1, then the concise
            // example above button 0. The gaps are in font heights and add up to 2 + 1 + 2 + 1 =
            // 6, the same 6 that OnMeasure adds; change them together.
            int32_t id;
            uint32_t flags;
            float gap;
        } order[5] = {{2, 304, 2}, {4, 304, 1}, {1, 274, 2}, {3, 304, 1}, {0, 274, 0}};
        for (const auto& o : order) {
            if (const HFrame child = FrGetChildById(frame, o.id)) MarginsPlace(child, o.flags, rect, nullptr);
            if (o.gap > 0) MarginsInset(MARGINS_TOP, rect, o.gap * fh);
        }
    }

    // The buttons are measured first, because the wider one can widen the room given to the texts.
    // With buttons 20 high, texts of 30, 40 and 50 and a font height of 10, the height is 40 + 120
    // + 60 = 220.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg == nullptr || msg->size == nullptr) return;
        const float unbounded[2] = {msg->width, msg->height};
        float buttons[2][2] = {};
        for (int32_t id = 0; id < 2; ++id)
            if (const HFrame b = FrGetChildById(frame, id)) FrMeasure(b, unbounded, buttons[id]);
        const float wider = std::max(buttons[0][0], buttons[1][0]);
        // The texts wrap at this width, not at the offered one, so a narrow offer cannot squeeze
        // them below the minimum.
        const float available[2] = {std::max(wider, ACT_CONCISE_MIN_WIDTH), msg->height};
        float width = wider, height = buttons[0][1] + buttons[1][1];
        for (int32_t id = 2; id <= 4; ++id) {
            float size[2] = {0, 0};
            if (const HFrame t = FrGetChildById(frame, id)) FrMeasure(t, available, size);
            width = std::max(width, size[0]);
            height += size[1];
        }
        msg->size[0] = width;
        msg->size[1] = height + 6 * FrGetFontHeight(frame);
    }

private:
    // The example skill's name and its two descriptions.
    void Build()
    {
        const HFrame self = frame;
        const ConstSkillRecord* skill = ConstGetSkill(ACT_CONCISE_SKILL);
        // An unknown skill falls back to text 1 as its name, so the texts below still get a valid
        // argument.
        const EncodedText name = skill != nullptr ? TextEncodeId(skill->name) : TextEncodeId(1);
        // The button ids 0 and 1 are the values that OnChildNotify tests and OnMeasure loops over.
        ActLoginButton(self, 0x8300, 0, 81865);
        ActLoginButton(self, 0x8300, 1, 81866);
        FrCreate(self, 0x300, 2, CtlTextMlProc, reinterpret_cast<uintptr_t>(TextEncodeId(81867)), nullptr);
        // Texts 3 and 4 describe the same skill and differ in the last argument of
        // GmSkDescribeRange: 1 for the example beside the concise choice, 0 for the full one.
        FrCreate(self, 0x300, 3, CtlTextMlProc,
                 reinterpret_cast<uintptr_t>(
                     TextEncodeIdArgs(81868, 10, name, 11, GmSkDescribeRange(ACT_CONCISE_SKILL, 1), 0)),
                 nullptr);
        FrCreate(self, 0x300, 4, CtlTextMlProc,
                 reinterpret_cast<uintptr_t>(
                     TextEncodeIdArgs(81869, 10, name, 11, GmSkDescribeRange(ACT_CONCISE_SKILL, 0), 0)),
                 nullptr);
    }
};

} // namespace

// The parent hears 6 with a GcChangeEmailRecord after a successful change and 7 on cancel. The
// dialog does not destroy itself, so closing it is up to the parent.
uint32_t ActCtlChangeEmailProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ChangeEmail>::Proc(record, arg, out);
}

uint32_t ActDlgValidationErrorProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Validation>::Proc(record, arg, out);
}

// Unlike the two dialogs above, the offer destroys itself after telling the parent 6 for concise
// or 7 for full.
uint32_t ActDlgConciseSkillTextOfferProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ConciseOffer>::Proc(record, arg, out);
}
