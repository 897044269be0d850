// The login dialog: the login fields (the login-field host), the territory
// choice, the account links and the login through the server session with
// its result: success, the client's own login after a failed library login,
// the game-account choice, or an error screen.
#include <cstring>

#include "Base/platform/OsPath.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Session/Diag.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcPortal.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/ActLoginInt.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiLogin.h"

namespace {

// Collects the login fields, starts the session's login and turns its outcome into a notification
// or an error message. Login disables the dialog, puts up the wait child and calls GcLogin; the
// answer comes back later through OnOsEvent to OnLoginResult, which reports success to the parent
// or passes on to OnLoginFailure. Session events are listened to only while a login is open, so a
// path that continues one must register again. The field contents live in the host child and are
// reached through SendHost. Paths that end in a message leave the dialog disabled until the
// message closes and GiveBack restores editing.
enum : int32_t {
    kHost = 1,
    kLogin = 2,
    kCreate = 3,
    kTerritory = 4,
    kTerritoryText = 5,
    kForgot = 6,
    kSupport = 8,
    kNetDiag = 9,
    kWait = 10,
    kMessage = 11,
};

// On/off preference 45: remember the account.
constexpr uint32_t kPrefRemember = 45;
// The support link's index in the web-link control's table.
constexpr uint32_t kSupportLink = 13;
// Text language 7 always offers the territory choice.
constexpr uint32_t kTerritoryLanguage = 7;

// The territory choices in item order: caption, value sent to the host, territory.
struct TerritoryChoice {
    uint32_t textId;
    uint32_t value;
    int32_t territory;
};
// The array index is also the drop list's item number, because Build adds the items in this order
// and UpdateTerritory chooses by index. Territory 6, for example, is item 2 and sends value 2 to
// the host.
constexpr TerritoryChoice kTerritories[3] = {{47369, 0, 7}, {47368, 1, 5}, {47759, 2, 6}};

// Creates a text button in the dialogs' link colours, or returns 0 when creation fails. The
// colours are passed by address, which is why they are copied from the constants into locals.
HFrame LinkButton(HFrame parent, int32_t id, uint32_t textId, const char16_t* name)
{
    const HFrame b =
        FrCreate(parent, 0, id, CtlTextBtnProc, reinterpret_cast<uintptr_t>(TextEncodeId(textId)), name);
    if (FrIsValid(b) == 0) return 0;
    uint32_t colour = ACT_LOGIN_LINK_COLOUR;
    uint32_t hover = ACT_LOGIN_LINK_HOVER;
    FrSendMsg(b, CTL_TEXTBTN_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    FrSendMsg(b, CTL_TEXTBTN_MSG_HOVER, reinterpret_cast<uintptr_t>(&hover), nullptr);
    FrAddProc(b, UiArtCornerMarkerProc, 0);
    return b;
}

class LoginDlg : public CtlInstanceOps {
public:
    // The value of the latest GC_NOTIFY_LOGIN_KIND event, 0 before the first. It is held here
    // because it arrives separately from the login result and is handed on together with it.
    uint32_t accountState = 0;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case FR_MSG_FOCUS:
        case FR_MSG_SHOW:
            // Gaining focus and being shown are treated alike, as are losing focus and being
            // hidden: a non-zero argument means gained.
            return CtlAfterBase(record, arg, out, result, [&] { FocusOrShow(arg != 0); });
        case ACT_DLG_LOGIN_MSG_PASSWORD:
            Login(reinterpret_cast<const char16_t*>(arg));
            *result = 0;
            return true;
        case ACT_DLG_LOGIN_MSG_CLEAR_ALL:
            SendHost(ACT_CTL_LOGIN_MSG_CLEAR_ALL, 0, nullptr);
            *result = 0;
            return true;
        case ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD:
            SendHost(ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, 0, nullptr);
            *result = 0;
            return true;
        case ACT_DLG_LOGIN_MSG_GET_FIELDS:
            // The caller's record arrives as the message argument but the host expects it as the
            // output pointer, so it changes place here.
            SendHost(ACT_CTL_LOGIN_MSG_GET, 0, reinterpret_cast<void*>(arg));
            *result = 0;
            return true;
        default: return false;
        }
    }

    // Arrives because Build registers for FR_MSG_TEXT_SET; the new language can change both the
    // preselected territory and whether the choice is visible.
    void OnTextSetChanged(uintptr_t language) override { UpdateTerritory(uint32_t(language)); }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        const HFrame self = frame;
        switch (n->childId) {
        case kHost:
            // Handles just the change to enabled. UpdateLoginButton is where the state is worked
            // out in both directions.
            if (n->code == 6 && n->arg != 0)
                if (const HFrame b = FrGetChildById(self, kLogin)) FrEnable(b, 1);
            break;
        case kLogin:
            if (n->code == CTL_BTN_CLICKED) Login(nullptr);
            break;
        case kCreate:
            if (n->code == 6) FrNotifyParent(self, ACT_DLG_LOGIN_NOTIFY_CREATE, 0, 0);
            break;
        case kTerritory:
            if (n->code == CTL_DROP_LIST_CHANGED) {
                // The record goes in with the item number and comes back with that item's value,
                // which is what the host understands.
                CtlDropListValue v{int32_t(n->arg), 0};
                FrSendMsg(n->frame, CTL_DROP_LIST_MSG_GET_VALUE, reinterpret_cast<uintptr_t>(&v), nullptr);
                SendHost(ACT_CTL_LOGIN_MSG_SUFFIX_MODE, v.value, nullptr);
            }
            break;
        case kForgot:
            if (n->code == 6) FrNotifyParent(self, ACT_DLG_LOGIN_NOTIFY_FORGOT, 0, 0);
            break;
        case kNetDiag:
            if (n->code == 6) RunDiagnostic();
            break;
        case kWait:
            // Cancelling only withdraws the request. The wait child stays, disabled so that it
            // cannot cancel again, until a login result removes it.
            if (n->code == 7) {
                GcCancelRequestType(GC_REQ_LOGIN);
                if (const HFrame w = FrGetChildById(self, kWait)) FrEnable(w, 0);
            }
            break;
        case kMessage:
            if (n->code != 6) break;
            // The message goes first so that the focus set by GiveBack lands in the fields.
            // Destroying it may take the dialog along, hence the second test.
            if (FrIsValid(n->frame) != 0) FrDestroy(n->frame);
            if (FrIsValid(self) != 0) GiveBack();
            break;
        default: break;
        }
    }

    void OnOsEvent(uintptr_t arg) override
    {
        const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
        if (event == nullptr) return;
        uint32_t value = 0;
        // words[0] is the event code and words[2] the size of the data in bytes. Events with fewer
        // than 4 bytes read as value 0.
        if (event->data != nullptr && event->words[2] >= 4) std::memcpy(&value, event->data, 4);
        switch (event->words[0]) {
        case GC_NOTIFY_LOGIN_RESULT: OnLoginResult(event); break;
        case GC_NOTIFY_LOGIN_KIND: accountState = value; break;
        case GC_NOTIFY_PORTAL_STATUS: FrNotifyParent(frame, ACT_DLG_LOGIN_NOTIFY_PORTAL_STATUS, value, 0); break;
        default: break;
        }
    }

private:
    // Does nothing without a host and then leaves the output untouched, so callers set their
    // output to a usable default first.
    void SendHost(uint32_t msg, uintptr_t arg, void* out)
    {
        if (const HFrame host = FrGetChildById(frame, kHost)) FrSendMsg(host, msg, arg, out);
    }

    void Build()
    {
        const HFrame self = frame;
        // Later sources win: the remembered preferences come first, then a non-empty start
        // parameter replaces the account or the security name on its own. With remembering off and
        // no parameters both stay null. The record is a local, passed by address for the host's
        // creation.
        ActCtlLoginPreset preset{nullptr, nullptr};
        if (PrefGetFlag(kPrefRemember) != 0) {
            preset.account = PrefGetString(PREF_STRING_EMAIL);
            preset.security = PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
        }
        const char16_t* const email = ParamGetString(PARAM_EMAIL);
        if (email != nullptr && email[0] != 0) preset.account = email;
        const char16_t* const character = ParamGetString(PARAM_CHARACTER);
        if (character != nullptr && character[0] != 0) preset.security = character;

        const HFrame host =
            FrCreate(self, 0, kHost, ActCtlLoginHostProc, reinterpret_cast<uintptr_t>(&preset), u"Login");
        if (FrIsValid(self) == 0) return;
        if (FrIsValid(host) != 0) FrSetOrder(host, -1);
        const HFrame login = ActLoginButton(self, 0x89002, kLogin, 173, u"BtnLogin");
        if (FrIsValid(login) != 0) FrSetFont(login, 1);
        LinkButton(self, kCreate, 174, u"BtnCreate");
        const HFrame drop = FrCreate(self, 0, kTerritory, UiCtlDropListProc, 0, u"DrpTerritory");
        if (FrIsValid(drop) != 0) {
            float height = 100.0f;
            FrSendMsg(drop, CTL_DROP_LIST_MSG_MAX_HEIGHT, reinterpret_cast<uintptr_t>(&height), nullptr);
            FrSetOrder(drop, 1);
        }
        const HFrame label =
            FrCreate(self, 0, kTerritoryText, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(47364)),
                     u"TxtTerritory");
        if (FrIsValid(label) != 0) FrSetOrder(label, 1);
        LinkButton(self, kForgot, 177, u"BtnForgot");
        FrCreate(self, 0, kSupport, UiCtlUrlProc, kSupportLink, u"UrlSupport");
        LinkButton(self, kNetDiag, 82770, u"BtnNetDiag");
        if (FrIsValid(self) == 0) return;
        if (FrIsValid(drop) != 0)
            for (const TerritoryChoice& t : kTerritories)
                CtlDropListAddItem(drop, reinterpret_cast<const char16_t*>(TextEncodeId(t.textId)), t.value);
        // Needs the host and the filled drop list, since it chooses an item by index and sends the
        // matching value to the host.
        UpdateTerritory(TextGetLanguage());
        FrApplyForm(self, u"ActDlgLogin");
        FrRegisterMsg(self, FR_MSG_TEXT_SET);
    }

    void UpdateTerritory(uint32_t language)
    {
        // Language 7 preselects territory 5. Otherwise the session's group decides if it is 5 or
        // 6, and all else, including a failed query, becomes 7. Example: language 0 with group 6
        // gives territory 6, item 2, value 2; language 0 with a failed query gives territory 7,
        // item 0, value 0.
        int32_t territory = 5;
        if (language != kTerritoryLanguage) {
            int32_t session = -1;
            if (GcGetMotdGroup(&session) != 0) session = -1;
            territory = session == 5 || session == 6 ? session : 7;
        }
        uint32_t item = 0;
        for (uint32_t i = 0; i < 3; ++i)
            if (kTerritories[i].territory == territory) item = i;
        if (const HFrame drop = FrGetChildById(frame, kTerritory))
            FrSendMsg(drop, CTL_DROP_LIST_MSG_CHOOSE, item, nullptr);
        // The host is told directly, so its mode is right even if choosing an item by message
        // causes no change notification.
        SendHost(ACT_CTL_LOGIN_MSG_SUFFIX_MODE, kTerritories[item].value, nullptr);
        // Visibility follows the installation's territory, not the one preselected above, so a
        // hidden list still has a valid item.
        const int32_t install = InGetTerritory();
        const uint32_t show = install == 5 || install == 6 || language == kTerritoryLanguage ? 1 : 0;
        if (const HFrame drop = FrGetChildById(frame, kTerritory)) FrShow(drop, show);
        if (const HFrame label = FrGetChildById(frame, kTerritoryText)) FrShow(label, show);
    }

    void UpdateLoginButton()
    {
        // Stays 0 when there is no host, which keeps the button disabled. The dialog's own state
        // counts too, so that the button is not enabled during a login.
        uint32_t complete = 0;
        SendHost(ACT_CTL_LOGIN_MSG_COMPLETE, 0, &complete);
        if (const HFrame b = FrGetChildById(frame, kLogin))
            FrEnable(b, FrIsEnabled(frame) != 0 && complete != 0 ? 1 : 0);
    }

    void FocusOrShow(bool gained)
    {
        // While the wait child exists a login is running, and focus changes must not clear the
        // password or move the focus.
        if (FrGetChildById(frame, kWait) != 0) return;
        if (gained) {
            SendHost(ACT_CTL_LOGIN_MSG_FOCUS_FIRST, 0, nullptr);
            UpdateLoginButton();
        } else {
            SendHost(ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, 0, nullptr);
        }
    }

    // Back to editing: dialog and host enabled, the password cleared, the
    // focus on the first field to fill.
    void GiveBack()
    {
        // The dialog has to be enabled before UpdateLoginButton, which reads that state and would
        // otherwise leave the button disabled.
        FrEnable(frame, 1);
        if (const HFrame host = FrGetChildById(frame, kHost)) FrEnable(host, 1);
        UpdateLoginButton();
        SendHost(ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, 0, nullptr);
        SendHost(ACT_CTL_LOGIN_MSG_FOCUS_FIRST, 0, nullptr);
    }

    // Starts a login with the host's fields. A null password means the one typed in; any other
    // text replaces it for this attempt without being written back to the host.
    void Login(const char16_t* password)
    {
        const HFrame self = frame;
        ActCtlLoginFields fields{};
        SendHost(ACT_CTL_LOGIN_MSG_GET, 0, &fields);
        if (password != nullptr) {
            std::memset(fields.password, 0, sizeof fields.password);
            // Copies at most 100 characters; the buffer was zeroed just before, so the text ends
            // where the copy stops.
            for (uint32_t i = 0; password[i] != 0 && i + 1 < 101; ++i) fields.password[i] = password[i];
        }
        // Disabled before the checks so that neither a second login nor an edit can come in
        // between. The result handling or the closing of a message enables it again.
        FrEnable(self, 0);
        if (const HFrame host = FrGetChildById(self, kHost)) FrEnable(host, 0);
        const uint32_t portal = ParamGetFlag(PARAM_NEWAUTH) != 0 ? 1 : 0;
        char16_t marked[64] = {};
        // The check's mode depends on the login route, 6 with PARAM_NEWAUTH set and 2 without. It
        // also fills marked, the text shown in the message when the account name is not accepted.
        if (GmNameCheckEmail(marked, fields.account, 64, portal != 0 ? 6 : 2) != GM_RESULT_OK) {
            const HFrame msg = UiCreateMessageDlg(self, kMessage, TextEncodeIdArgs(1276, 7, marked, 0), 0, 1);
            if (FrIsValid(msg) != 0) {
                const float size[2] = {500, 500};
                FrSetSize(msg, size);
            }
            std::memset(fields.password, 0, sizeof fields.password);
            return;
        }
        // Created before the request, because FocusOrShow recognises a running login by this
        // child.
        FrCreate(self, 0, kWait, DlgNetCancel, 0, nullptr);
        if (FrIsValid(self) == 0) return;
        // Must come before GcLogin, or the events of this login could be missed.
        FrRegisterMsg(self, FR_MSG_OS_EVENT);
        FriendClearTable();
        const char16_t* const character = ParamGetString(PARAM_CHARACTER);
        // An empty character parameter is passed as null, so the session sees one form of "none
        // given".
        GcLogin(fields.account, fields.password, character != nullptr && character[0] != 0 ? character : nullptr,
                fields.security, portal);
        std::memset(fields.password, 0, sizeof fields.password);
    }

    void OnLoginResult(const FrOsEventMsg* event)
    {
        const HFrame self = frame;
        // A larger record is accepted, since just the known size is copied; a shorter one would be
        // read past its end and is logged and dropped.
        if (event->data == nullptr || event->words[2] < sizeof(GcLoginResult)) {
            LogMsg(LOG_LEVEL_WARNING, "OnAccountLogin: a login result of %u bytes, expected %u", event->words[2],
                   uint32_t(sizeof(GcLoginResult)));
            return;
        }
        GcLoginResult result;
        std::memcpy(&result, event->data, sizeof result);
        // The wait child is removed for success and failure alike, before any message or
        // notification follows.
        if (const HFrame w = FrGetChildById(self, kWait)) FrDestroy(w);
        if (FrIsValid(self) == 0) return;
        // The login ends here unless it goes on below (the client's own login
        // after a library failure, or the game-account choice), which listen again.
        FrUnregisterMsg(self, FR_MSG_OS_EVENT);
        if (result.result != 0) {
            LogMsg(LOG_LEVEL_INFO, "OnAccountLogin err=%u; wasPortal=%u", result.result, result.fromLibrary);
            OnLoginFailure(event, result);
            return;
        }
        // The stored values come from the session's result, not from the fields. With remembering
        // off both are overwritten with empty texts, so values from an earlier login do not
        // remain.
        if (PrefGetFlag(kPrefRemember) != 0) {
            PrefSetString(PREF_STRING_EMAIL, result.accountName);
            char16_t security[21] = {};
            // The code is copied as a block of fixed size; the buffer is zeroed first so that the
            // part it does not cover ends the text.
            std::memcpy(security, result.securityCode, sizeof result.securityCode);
            PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, security);
        } else {
            PrefSetString(PREF_STRING_EMAIL, u"");
            PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"");
        }
        MsCliResetChapters();
        // The copy lives during the notification; the receiver copies it.
        const ActDlgLoginDone done{&result, accountState};
        FrNotifyParent(self, ACT_DLG_LOGIN_NOTIFY_DONE, reinterpret_cast<uintptr_t>(&done), 0);
    }

    // Sorts failures into three outcomes. Code 1 returns to editing without a message; several
    // game accounts, or a library failure other than 1, 8 and refused credentials, keep the login
    // going; the rest fall through to the error screen.
    void OnLoginFailure(const FrOsEventMsg* event, const GcLoginResult& result)
    {
        const HFrame self = frame;
        switch (result.result) {
        case 1: GiveBack(); return;
        case 8:
            GcLogout();
            break;
        case GC_PORTAL_RESULT_TOO_MANY:
            // Several game accounts and none chosen: the login frame offers
            // the choice; the login stays open for the library's token.
            FrRegisterMsg(self, FR_MSG_OS_EVENT);
            FrNotifyParent(self, ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
            return;
        case ACT_LOGIN_REFUSED_CREDENTIALS:
            // The library refused the credentials themselves: asking the
            // client's own login with the same password cannot succeed.
            break;
        default:
            // Only a failure reported by the library is retried. If the client's own login then
            // fails with fromLibrary 0, it reaches the error screen, so the retry does not repeat
            // itself.
            if (result.fromLibrary != 0) {
                LogMsg(LOG_LEVEL_INFO, "Portal login failure; trying Kv1 Auth err=%u", result.result);
                GcLogout();
                // OnLoginResult has just stopped listening, so the dialog registers again before
                // GcRelogin, which takes no fields from here.
                FrRegisterMsg(self, FR_MSG_OS_EVENT);
                GcRelogin();
                return;
            }
            break;
        }
        // The error is shown as child kMessage, so closing it runs the same path back to editing
        // as the account-name message.
        if (FrIsValid(self) != 0) UiErrorShow(self, kMessage, event);
    }

    void RunDiagnostic()
    {
        SndStopAll(100);
        char16_t dir[260] = {};
        InGetUserDir(dir, 260);
        char16_t path[260] = {};
        uint32_t n = 0;
        // Copies at most 259 characters, leaving the last of the 260 places for the terminator;
        // the loops below keep the same limit.
        for (; dir[n] != 0 && n < 259; ++n) path[n] = dir[n];
        // A separator is added only when the directory lacks one: "a/b" becomes "a/b/", while
        // "a/b/" stays as it is. With an empty directory the path is the bare file name.
        if (n > 0 && path[n - 1] != u'/' && path[n - 1] != u'\\' && n < 259) path[n++] = u'/';
        const char16_t* const name = DiagGetLogFileName();
        for (uint32_t i = 0; name[i] != 0 && n < 259; ++i) path[n++] = name[i];
        path[n] = 0;
        // The directory is created before the run so that the log file has a place to go.
        if (dir[0] != 0) PathCreateDirectory(dir, PATH_CREATE_PARENTS);
        DiagRun(path);
    }
};

} // namespace

uint32_t ActDlgLoginProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<LoginDlg>::Proc(record, arg, out);
}

// Shared with the game-account dialog. The caption is set after creation, and the handle is
// returned untested, so callers check it before using it.
HFrame ActLoginButton(HFrame parent, uint32_t style, int32_t id, uint32_t textId, const char16_t* name)
{
    const HFrame b = FrCreate(parent, style, id, UiCtlBtnProc, 0, name);
    if (FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(textId));
    return b;
}
