// The error and message dialogs, the re-authentication screen and dialog,
// the reconnect dialog and the network wait dialog.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiLogin.h"

namespace {

// The web links of the message texts' links 1-9.
constexpr uint32_t kLinks[9] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// Notifies the parent, then destroys the frame if it still lives.
void RaiseAndClose(HFrame frame, uint32_t code)
{
    FrNotifyParent(frame, code, 0, 0);
    // The parent may already have destroyed the frame while handling the notification, as AuthDlg
    // does with its error dialogs, so the handle is checked before a second destroy.
    if (FrIsValid(frame) != 0) FrDestroy(frame);
}

// The create record lives on this stack frame and is passed by address, so it can be read only
// while FrCreate runs. MessageDlg copies it in OnAttach for that reason. A nonzero question gives
// the dialog its second button and changes the codes it reports.
HFrame ShowMessage(HFrame parent, int32_t childId, uint32_t style, EncodedText text, uint32_t question)
{
    const UiMessageDlgCreate create{text, question};
    return FrCreate(parent, style, childId, UiMessageDlgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
}

// The caption is set only when the creation left a valid frame. The handle is returned either way,
// so a caller that goes on using it has to check it, as Reconnect does before disabling its Yes
// button.
HFrame Button(HFrame parent, uint32_t style, int32_t id, uint32_t textId, const char16_t* name)
{
    const HFrame b = FrCreate(parent, style, id, UiCtlBtnProc, 0, name);
    if (FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(textId));
    return b;
}

// The message dialog -----------------------------------------------------------------------

class MessageDlg : public CtlInstanceOps {
public:
    // A copy of the creator's record. The text is dropped once the body is built, while question
    // stays because OnChildNotify needs it for as long as the dialog lives.
    UiMessageDlgCreate create{};

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter is a slot that holds the record's address, so both the slot and its
        // content are tested. Without a record the defaults of create stay in force.
        if (param != nullptr && *param != 0) create = *reinterpret_cast<const UiMessageDlgCreate*>(*param);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        // The body control is made through CtlAfterBase, so the base class gets its turn with the
        // creation message as well. Build needs the style from the message record, and it has to
        // run before create.text is cleared.
        if (record->message == FR_MSG_CREATED) {
            return CtlAfterBase(record, arg, out, result, [&] {
                Build(record->style);
                create.text = nullptr;   // valid during the creation only
            });
        }
        // A nonzero argument passes the activation on to the body, child 0, which holds the
        // buttons. Other activations are left to the base.
        if (record->message == FR_MSG_ACTIVATE && arg != 0) {
            return CtlAfterBase(record, arg, out, result, [this] {
                if (const HFrame body = FrGetChildById(frame, 0)) FrActivate(body);
            });
        }
        return false;
    }

    // Turns the body's choices into the codes the parent sees. With one button, choice 5 reports
    // 6. With a question, choice 5 reports 7 and choice 2 reports 6, so the meaning of 6 depends
    // on how the dialog was created. A link opens its page and leaves the dialog up.
    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->childId != 0) return;
        if (n->code == DLG_MSG_CHOSE_5) {
            RaiseAndClose(frame, create.question != 0 ? 7 : 6);
        } else if (n->code == DLG_MSG_CHOSE_2 && create.question != 0) {
            RaiseAndClose(frame, 6);
        } else if (n->code == DLG_MSG_LINK) {
            // Links count from 1 and the table from 0, so link 3 opens kLinks[2], which is 37.
            // Numbers outside 1 to 9 are ignored and never index the table.
            if (n->arg >= 1 && n->arg <= 9) UiOpenUrl(kLinks[n->arg - 1]);
        }
    }

private:
    // Translates the dialog's own style into the body's. Bit 0x400 drops 0x20000 from the body
    // style, bit 0x800 adds the wide form, and a question adds the second button, whose caption is
    // set further down.
    void Build(uint32_t style)
    {
        uint32_t bodyStyle = (style & 0x400) != 0 ? 0x42000 : 0x62000;
        if ((style & 0x800) != 0) bodyStyle |= DLG_MSG_WIDE;
        if (create.question != 0) bodyStyle |= DLG_MSG_BUTTONS_A;
        const DlgMsgCreate body{create.text};
        const HFrame b = FrCreate(frame, bodyStyle, 0, UiCtlDlgMsgProc, reinterpret_cast<uintptr_t>(&body), nullptr);
        // Creating a child can end with this frame gone, so the frame is tested before it is
        // touched again. The body is tested separately, because the dialog look is added even when
        // the body could not be made.
        if (FrIsValid(frame) == 0) return;
        FrAddProc(frame, UiCtlDlgProc, 0);
        if (FrIsValid(b) == 0) return;
        // The captions are sent as messages once the body exists. Caption 5 is set for both forms,
        // caption 2 only when a question gave the body that button.
        FrSendMsg(b, DLG_MSG_MSG_CAPTION_5, reinterpret_cast<uintptr_t>(TextEncodeId(23)), nullptr);
        if (create.question != 0)
            FrSendMsg(b, DLG_MSG_MSG_CAPTION_2, reinterpret_cast<uintptr_t>(TextEncodeId(345)), nullptr);
    }
};

// The re-authentication screen and dialog --------------------------------------------------

class ReauthScreen : public CtlInstanceOps {
public:
    // The screen is only a holder: it makes the AuthDlg as child 0, waits for its outcome, reports
    // that to its own parent and destroys itself.
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [&] {
            // The dialog look is added from outside, after creation, so ActDlgAuthProc itself
            // carries no frame decoration.
            const HFrame dlg = FrCreate(frame, 48, 0, ActDlgAuthProc, 0, u"ActDlgAuth");
            if (FrIsValid(dlg) != 0) FrAddProc(dlg, UiCtlDlgProc, 0);
        });
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        // The outcome is swapped on the way up. AuthDlg sends 6 after a successful login and 7 on
        // cancel, while this screen's parent receives 7 for the login and 6 for the cancel. Other
        // codes leave the screen open.
        if (n->childId != 0 || (n->code != 6 && n->code != 7)) return;
        RaiseAndClose(frame, n->code == 6 ? 7 : 6);
    }
};

// Child ids, used both to find the controls and to tell their notifications apart. The two error
// ids stand for the same kind of dialog; the id chosen when the error is shown decides which field
// gets the focus after it closes.
enum : int32_t {
    kAuthTitle = 0,
    kAuthHost = 1,
    kAuthLogin = 2,
    kAuthCancel = 3,
    kAuthWait = 4,
    kAuthError5 = 5,
    kAuthError6 = 6,
};

// Runs one login at a time. Login puts up the wait dialog, registers for OS events and disables
// this frame. OnOsEvent undoes the registration, removes the wait dialog and either reports 6 or
// shows an error. After an error the frame stays disabled until that dialog's notification reaches
// OnChildNotify.
class AuthDlg : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlDefProc;
        // The style pointer may be null, in which case there is no style to extend.
        if (info->style != nullptr) *info->style |= 0x30;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Build(); });
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        const HFrame self = frame;
        switch (n->childId) {
        case kAuthHost:
            // The login fields report through code 6 whether the button may be used: a nonzero
            // argument enables it, zero disables it.
            if (n->code == 6)
                if (const HFrame b = FrGetChildById(self, kAuthLogin)) FrEnable(b, n->arg != 0 ? 1 : 0);
            break;
        case kAuthLogin:
            if (n->code == CTL_BTN_CLICKED) Login();
            break;
        case kAuthCancel:
            // Cancel only notifies. The frame is not destroyed here, because ReauthScreen closes
            // itself on this code.
            if (n->code == CTL_BTN_CLICKED) FrNotifyParent(self, 7, 0, 0);
            break;
        case kAuthWait:
            if (n->code == 7) {
                // Cancelling withdraws the request but keeps the wait dialog, merely disabled so
                // that it can't be pressed twice. It is destroyed in OnOsEvent, when the login
                // result arrives.
                GcCancelRequestType(GC_REQ_LOGIN);
                if (const HFrame w = FrGetChildById(self, kAuthWait)) FrEnable(w, 0);
            }
            break;
        case kAuthError5:
        case kAuthError6:
            if (n->code != 6) break;
            // The error dialog is destroyed before this frame is enabled and the focus moves.
            // RaiseAndClose, which sent this notification, then finds its frame gone and does
            // nothing more.
            if (FrIsValid(n->frame) != 0) FrDestroy(n->frame);
            FrEnable(self, 1);
            // Error id 5 puts the focus on the first field, id 6 on the account field.
            if (const HFrame host = FrGetChildById(self, kAuthHost))
                FrSendMsg(host, n->childId == kAuthError5 ? ACT_CTL_LOGIN_MSG_FOCUS_FIRST : ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT,
                          0, nullptr);
            break;
        default: break;
        }
    }

    void OnOsEvent(uintptr_t arg) override
    {
        const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
        // OS events of every type arrive once registered, so the type in words[0] is compared and
        // all but the login result are dropped without ending the wait.
        if (event == nullptr || event->words[0] != GC_NOTIFY_LOGIN_RESULT) return;
        const HFrame self = frame;
        // One registration serves one login attempt; the next call of Login registers again.
        FrUnregisterMsg(self, FR_MSG_OS_EVENT);
        if (const HFrame w = FrGetChildById(self, kAuthWait)) FrDestroy(w);
        // Destroying the wait dialog can have side effects on this frame, so it is tested before
        // any result is handled.
        if (FrIsValid(self) == 0) return;
        uint32_t code = 0;
        if (event->data != nullptr && event->words[2] >= 4) std::memcpy(&code, event->data, 4);
        switch (code) {
        case 0:
            // The chapters are reset before the notification, because code 6 makes ReauthScreen
            // report to its parent and destroy its frame.
            MsCliResetChapters();
            FrNotifyParent(self, 6, 0, 0);
            break;
        // Result 1 shows no message and simply hands the fields back to the user.
        case 1: FrEnable(self, 1); break;
        case 8:
            // Code 8 ends the session before the error is shown; the other failures leave it as it
            // is.
            GcLogout();
            UiErrorShow(self, kAuthError6, event);
            break;
        // Code 11 differs from the default only in the child id, and so in the field that gets the
        // focus afterwards.
        case 11: UiErrorShow(self, kAuthError5, event); break;
        default: UiErrorShow(self, kAuthError6, event); break;
        }
    }

private:
    // Creates the controls in the order title, login fields, buttons, then applies the named form
    // once they all exist. The login fields are prefilled from buffers on this stack frame, which
    // are gone when Build returns.
    void Build()
    {
        const HFrame self = frame;
        const HFrame title = FrCreate(self, 0, kAuthTitle, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(343)),
                                      u"TxtTitle");
        if (FrIsValid(title) != 0) FrSetFont(title, 1);

        char16_t account[64] = {};
        GcGetAccountName(account, 64);
        // The security text: the first word of the current character's name,
        // else the remembered one.
        char16_t security[20] = {};
        const char16_t* const name = GcGetCharacterName();
        // An empty name counts the same as none, so the remembered name is used when no character
        // is current.
        const bool fromGame = name != nullptr && name[0] != 0;
        const char16_t* const source = fromGame ? name : PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
        // At most 19 characters are copied, so the zeroed buffer of 20 keeps its terminator. Only
        // a name from the game is cut at its first space: "Ann Lee" gives "Ann", while a
        // remembered "Ann Lee" is taken whole.
        for (uint32_t i = 0; source != nullptr && source[i] != 0 && i < 19; ++i) {
            if (fromGame && source[i] == u' ') break;
            security[i] = source[i];
        }
        const ActCtlLoginPreset preset{account, security};
        // The source of the security text also picks the style: a current character adds bit 0x800
        // to 0x1400.
        FrCreate(self, fromGame ? 0x1C00 : 0x1400, kAuthHost, ActCtlLoginHostProc, reinterpret_cast<uintptr_t>(&preset),
                 u"CtlLogin");
        if (FrIsValid(self) == 0) return;
        Button(self, 0x89002, kAuthLogin, 344, u"BtnLogin");
        Button(self, 0x88800, kAuthCancel, 345, u"BtnCancel");
        FrApplyForm(self, u"ActDlgAuth");
    }

    // The order matters. The fields are read first, then the wait dialog goes up and the event
    // registration is made, and only then is the request sent, so a result can't arrive before
    // this frame listens for it.
    void Login()
    {
        const HFrame self = frame;
        ActCtlLoginFields fields{};
        // Without the login host the fields keep their zero values and the request goes out with
        // empty texts.
        if (const HFrame host = FrGetChildById(self, kAuthHost))
            FrSendMsg(host, ACT_CTL_LOGIN_MSG_GET, 0, &fields);
        FrCreate(self, 0, kAuthWait, DlgNetCancel, 0, nullptr);
        if (FrIsValid(self) == 0) return;
        FrRegisterMsg(self, FR_MSG_OS_EVENT);
        FrEnable(self, 0);
        GcLogin(fields.account, fields.password, nullptr, fields.security, ParamGetFlag(PARAM_NEWAUTH) != 0 ? 1 : 0);
        std::memset(fields.password, 0, sizeof fields.password);
    }
};

// The reconnect dialog -----------------------------------------------------------------------

constexpr uint32_t kReconnectArt = 144535;
// One image list shared by all reconnect dialogs. ClassStartup makes it and ClassShutdown closes
// it, and Build uses it in between.
HFrameImageList g_reconnectIcons = 0;

enum : int32_t {
    kReconnectIcon = 0,
    kReconnectText = 1,
    kReconnectTimer = 2,
    kReconnectYes = 3,
    kReconnectNo = 4,
};

// Asks a yes or no question, optionally holding back Yes for three seconds. With the countdown,
// Build registers for time messages and OnTime ends the hold; without it, OnTime is never
// registered and Yes works from the start.
class Reconnect : public CtlInstanceOps {
public:
    UiReconnectCreate create{};
    // Seconds still to wait, stored as a negative number that rises to zero.
    float countdown = 0;
    // The whole second now on display, negative like countdown, kept so that the text changes once
    // a second and not on every time message.
    int32_t shown = 0;

    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlDefProc;
        if (info->style != nullptr) *info->style |= 0x10;
    }
    static void ClassStartup()
    {
        UiCtlArtMakeList(&g_reconnectIcons, kReconnectArt, 64, 64, 256, 64, 4, "UiReconnect: image list made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_reconnectIcons); }

    void OnAttach(const uintptr_t* param) override
    {
        // Copied for the same reason as in MessageDlg: the creator's record need not outlive the
        // creation. The text pointer is cleared after Build.
        if (param != nullptr && *param != 0) create = *reinterpret_cast<const UiReconnectCreate*>(*param);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] {
            Build();
            create.text = nullptr;
        });
    }

    void OnTime(uintptr_t arg) override
    {
        const auto* seconds = reinterpret_cast<const float*>(arg);
        if (seconds == nullptr) return;
        countdown += seconds[1];
        // Rounding down keeps each number up for a full second. From -3.0, half a second gives
        // -2.5 and still -3, so the text stays at 3; after 1.1 seconds -1.9 gives -2 and the text
        // becomes 2. The hold ends when the sum reaches 0.
        const float whole = std::floor(countdown);
        if (whole >= 0) {
            // The hold ends in one step: the timer text goes, Yes becomes usable, and the time
            // messages stop so that this branch does not run again.
            if (const HFrame t = FrGetChildById(frame, kReconnectTimer)) FrDestroy(t);
            if (const HFrame yes = FrGetChildById(frame, kReconnectYes)) FrEnable(yes, 1);
            FrUnregisterMsg(frame, FR_MSG_TIME);
            return;
        }
        if (int32_t(whole) != shown) {
            shown = int32_t(whole);
            // The stored second is negative, so it is negated before it is formatted as a count.
            if (const HFrame t = FrGetChildById(frame, kReconnectTimer))
                CtlTextSetText(t, UiReconnectTimerText(uint32_t(-shown)));
        }
    }

    // The buttons only report: 6 for Yes and 7 for No. Closing the dialog is left to the parent,
    // unlike in MessageDlg, which destroys itself.
    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->code != CTL_BTN_CLICKED) return;
        if (n->childId == kReconnectYes) FrNotifyParent(frame, 6, 0, 0);
        else if (n->childId == kReconnectNo) FrNotifyParent(frame, 7, 0, 0);
    }

private:
    void Build()
    {
        const HFrame self = frame;
        FrAddProc(self, UiCtlDlgProc, 0);
        const HFrame yes = Button(self, 0x89000, kReconnectYes, 25, u"BtnYes");
        Button(self, 0x88800, kReconnectNo, 26, u"BtnNo");
        FrCreate(self, 0x8000, kReconnectText, CtlTextMlProc, reinterpret_cast<uintptr_t>(create.text), u"TxtMessage");
        // Picks cell 1 of the shared list, so ClassStartup must have run before a dialog is built.
        const CtlImageListCell icon{g_reconnectIcons, 1};
        FrCreate(self, 0, kReconnectIcon, CtlImageListProc, reinterpret_cast<uintptr_t>(&icon), u"ImgIcon");
        if (FrIsValid(self) == 0) return;
        // The start values match the text created below, so the first time message does not
        // rewrite it. Yes is disabled before time messages are registered, and OnTime is the only
        // place that enables it again.
        if (create.countdown != 0) {
            countdown = -3.0f;
            shown = -3;
            if (FrIsValid(yes) != 0) FrEnable(yes, 0);
            FrCreate(self, 0xA000, kReconnectTimer, CtlTextProc, reinterpret_cast<uintptr_t>(UiReconnectTimerText(3)),
                     u"TxtTimer");
            if (FrIsValid(self) != 0) FrRegisterMsg(self, FR_MSG_TIME);
        }
        FrApplyForm(self, u"DlgReconnect");
    }
};

// The network wait dialog --------------------------------------------------------------------

uint32_t g_waitImmediate = 0;

// The message dialog with the dialog look, the waiting message and a cancel
// button, hidden until its timer shows it (3 seconds, or at once).
class NetWait : public CtlInstanceOps {
public:
    // This class takes the message control itself as its base, where MessageDlg holds one as a
    // child. Its button notifications therefore go straight to the parent, such as AuthDlg.
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlDlgMsgProc;
        if (info->style != nullptr) *info->style |= 0x40401;
    }

    void OnAttach(const uintptr_t*) override
    {
        if (FrIsValid(frame) == 0) return;
        // The waiting message (text 342) and the cancel button's caption
        // (text 24, the "Cancel" every front-end cancel button shows).
        FrSendMsg(frame, DLG_MSG_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(TextEncodeId(342)), nullptr);
        FrSendMsg(frame, DLG_MSG_MSG_CAPTION_2, reinterpret_cast<uintptr_t>(TextEncodeId(24)), nullptr);
        // Even the immediate form goes through the timer, with a delay of 0, so showing happens in
        // one place. The flag is read here, at attach time, and changing it later does not affect
        // a dialog that already exists. If the owner destroys the dialog within three seconds, it
        // is never seen.
        FrSetTimer(frame, 0, g_waitImmediate != 0 ? 0.0f : 3.0f);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { FrAddProc(frame, UiCtlDlgProc, 0); });
        case FR_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrTimerMsg*>(arg);
            ED_ASSERT_MSG(timer != nullptr && timer->id == 0, "DlgNetCancel: a timer other than 0");
            // The timer is stopped first so that it acts once. The frame is shown before it takes
            // the focus, and the message ends here with result 0.
            FrKillTimer(frame, 0);
            FrShow(frame, 1);
            FrSetFocus(frame);
            *result = 0;
            return true;
        }
        default: return false;
        }
    }
};

} // namespace

// The setting is global and holds for every wait dialog attached afterwards, until it is changed
// again. Any nonzero value is stored as 1.
void DlgNetCancelSetImmediate(uint32_t on) { g_waitImmediate = on != 0 ? 1 : 0; }

uint32_t DlgNetCancel(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<NetWait>::Proc(record, arg, out);
}

// Formats minutes and seconds as two texts of at least two digits: 75 gives "01" and "15", and 3
// gives "00" and "03". The largest input has eight minute digits, which fit the 16-character
// buffers with their terminator.
EncodedText UiReconnectTimerText(uint32_t seconds)
{
    char m[16], s[16];
    std::snprintf(m, sizeof m, "%02i", int32_t(seconds / 60));
    std::snprintf(s, sizeof s, "%02i", int32_t(seconds % 60));
    char16_t mw[16], sw[16];
    uint32_t i = 0;
    // Digits have the same values in both character types, so a plain widening copy is enough. The
    // terminator is added after each loop because the loops stop before it.
    for (; m[i] != 0; ++i) mw[i] = char16_t(m[i]);
    mw[i] = 0;
    for (i = 0; s[i] != 0; ++i) sw[i] = char16_t(s[i]);
    sw[i] = 0;
    // The arguments are pairs of a slot number and a value, ended by 0. The same form is used for
    // the other encoded texts.
    return TextEncodeIdArgs(1130, 7, static_cast<const char16_t*>(mw), 8, static_cast<const char16_t*>(sw), 0);
}

uint32_t UiMessageDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<MessageDlg>::Proc(record, arg, out);
}

uint32_t UiReauthScreenProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ReauthScreen>::Proc(record, arg, out);
}

uint32_t ActDlgAuthProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<AuthDlg>::Proc(record, arg, out);
}

uint32_t UiReconnectProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Reconnect>::Proc(record, arg, out);
}

// Chooses between the re-authentication screen and a message for an event. The parent gets the
// outcome from childId either way, but the codes differ: a message reports 6 when closed, while
// the screen reports 7 after a login and 6 after a cancel.
void UiErrorShow(HFrame parent, int32_t childId, const FrOsEventMsg* event)
{
    ED_ASSERT_MSG(event != nullptr, "UiErrorShow: no event");
    if (event == nullptr) return;
    // Two codes are kept apart. The raw code from the record decides the kind of dialog and its
    // style, while shownCode is the number printed, which mission sub-codes replace with a longer
    // one such as 1751010.
    uint32_t shownCode = 0;
    const EncodedText text = UiErrorGetText(event->words[0], event->data, event->words[2], &shownCode);
    uint32_t code = 0;
    if (event->data != nullptr && event->words[2] >= 4) std::memcpy(&code, event->data, 4);
    if (code == 14) {
        FrCreate(parent, UI_ERROR_STYLE_REAUTH, childId, UiReauthScreenProc, 0, nullptr);
        return;
    }
    ShowMessage(parent, childId, code == 227 ? UI_ERROR_STYLE_227 : UI_ERROR_STYLE, UiErrorWrap(text, shownCode), 0);
}

// The same choices as UiErrorShow for callers that hold only a code: without a record there are no
// names, addresses or sub-codes, so the generic text is used.
void UiErrorShowCode(HFrame parent, int32_t childId, uint32_t code)
{
    if (code == 14) {
        FrCreate(parent, UI_ERROR_STYLE_REAUTH, childId, UiReauthScreenProc, 0, nullptr);
        return;
    }
    ShowMessage(parent, childId, code == 227 ? UI_ERROR_STYLE_227 : UI_ERROR_STYLE,
                UiErrorWrap(UiErrorGenericText(code), code), 0);
}

// Code 14 gets no special treatment here. It is shown as an ordinary message, though in the style
// of the re-authentication screen.
void UiErrorShowNamed(HFrame parent, int32_t childId, uint32_t code, const char16_t* name)
{
    ShowMessage(parent, childId, UI_ERROR_STYLE_REAUTH, UiErrorWrap(UiErrorNamedText(code, name), code), 0);
}

// The second argument only adds a style bit. The question flag stays 0, so the dialog has the
// single-button form and reports 6.
HFrame UiCreateMessageDlg(HFrame parent, int32_t childId, EncodedText text, uint32_t wide, uint32_t second)
{
    uint32_t style = wide != 0 ? UI_ERROR_STYLE_WIDE : UI_ERROR_STYLE;
    if (second != 0) style |= UI_ERROR_STYLE_SECOND;
    return ShowMessage(parent, childId, style, text, 0);
}

// One particular reason turns the message into a question with two buttons. Callers must then tell
// 7, the first choice, from 6, the second; for other reasons the only button reports 6.
HFrame UiShowServerError(HFrame parent, int32_t childId, uint32_t reason, const char16_t* name)
{
    return ShowMessage(parent, childId, UI_ERROR_STYLE, UiErrorWrap(UiErrorNamedText(reason, name), reason),
                       reason == UI_SERVER_ERROR_QUESTION ? 1 : 0);
}

// The caller gets 7 after a successful login and 6 after a cancel, because ReauthScreen swaps the
// codes of its dialog.
HFrame UiCreateReloginDlg(HFrame parent, int32_t childId)
{
    return FrCreate(parent, UI_ERROR_STYLE_REAUTH, childId, UiReauthScreenProc, 0, nullptr);
}
