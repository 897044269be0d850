// The login-field host, the legacy login page and its account edit.
#include "Products/Kv/UiCtl/UiLogin.h"

#include <cstring>
#include <cwctype>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// A buffer size with the terminator included, so CopyText keeps at most 63 characters of an
// account.
constexpr uint32_t kAccountChars = 64;
constexpr uint32_t kPasswordEditChars = 404;   // characters, the terminator apart
// Characters passed on in the fields, the terminator apart.
constexpr uint32_t kPasswordKept = 100;
constexpr uint32_t kSecurityChars = 20;
constexpr uint32_t kLabelNoKind = 7;        // the label's first user value: no kind has it
constexpr uint32_t kLabelColour = 0x60FFFFFF;
constexpr float kLabelGap = 4;
constexpr uint32_t kSecurityLink = 15;

// The accounts domains of the regional networks, by suffix kind.
const char16_t* const kSuffixes[7] = {
    nullptr, u"@net1.kv.example", nullptr, u"@net3.kv.example", u"@net4.kv.example", u"@net5.kv.example",
    u"@net6.kv.example",
};

// A null text counts as having no @.
bool HasAt(const char16_t* text)
{
    for (; text != nullptr && *text != 0; ++text)
        if (*text == u'@') return true;
    return false;
}

uint32_t Length(const char16_t* text)
{
    // A null text has length 0.
    uint32_t n = 0;
    while (text != nullptr && text[n] != 0) ++n;
    return n;
}

// Copies at most count - 1 characters and terminates.
void CopyText(char16_t* out, uint32_t count, const char16_t* text)
{
    // The count must be at least 1, since the terminator is written in every case. With count 4,
    // "abcdef" becomes "abc"; a null text gives an empty string.
    uint32_t n = 0;
    for (; text != nullptr && text[n] != 0 && n + 1 < count; ++n) out[n] = text[n];
    out[n] = 0;
}

// The account edit ----------------------------------------------------------------------

class AccountEdit : public CtlInstanceOps {
public:
    // Set by ACT_CTL_LOGIN_EDIT_MSG_MODE: 0 lets the language and territory pick the suffix, 1 and
    // 2 each force one.
    uint32_t mode = 0;
    // The suffix kind found by the last Update, 0 for none. ReadText depends on it, so whatever
    // can change the suffix must run Update.
    uint32_t kind = 0;

    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlEditProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case ACT_CTL_LOGIN_EDIT_MSG_TEXT:
            ReadText(uint32_t(arg), static_cast<char16_t*>(out));
            *result = 0;
            return true;
        case ACT_CTL_LOGIN_EDIT_MSG_MODE:
            ED_ASSERT_MSG(arg <= 2, "ActCtlLoginLegacyEdit: suffix mode above 2");
            // A mode out of range is consumed and the old one stays.
            if (arg > 2) return true;
            mode = uint32_t(arg);
            Update();
            return true;
        case FR_MSG_TEXT_SET:
        case FR_MSG_CREATED:
            // Update reads the text back from the edit, so the base handling has to come first;
            // otherwise the suffix would be chosen from the old text.
            return CtlAfterBase(record, arg, out, result, [this] { Update(); });
        case FR_MSG_OWN_NOTIFY: {
            // A change of the text, seen by the edit before its parent.
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            // Other notifications are left unhandled here.
            if (n == nullptr || n->code != CTL_EDIT_CHANGED) return false;
            return CtlAfterBase(record, arg, out, result, [this] { Changed(); });
        }
        case FR_MSG_CLIENT_SIZE:
            // The label's width depends on the frame size, so it is placed again after the base
            // has handled the new size.
            return CtlAfterBase(record, arg, out, result, [this] { PlaceLabel(); });
        default: return false;
        }
    }

    // Message 41: a change of the text updates the suffix and the marks.
    void Changed()
    {
        Update();
        MarkRefused();
    }

    void ReadText(uint32_t capacity, char16_t* out)
    {
        ED_ASSERT_MSG(out != nullptr && capacity > 0, "ActCtlLoginLegacyEdit: no text buffer");
        if (out == nullptr || capacity == 0) return;
        CtlEditGetText(frame, capacity, out);
        // The kind is already 0 when the typed text holds an @, so a full address is returned as
        // typed.
        const char16_t* const suffix = ActCtlLoginSuffixText(kind);
        uint32_t n = Length(out);
        for (uint32_t i = 0; suffix != nullptr && suffix[i] != 0 && n + 1 < capacity; ++i) out[n++] = suffix[i];
        out[n] = 0;
    }

    void Update()
    {
        char16_t typed[kAccountChars];
        CtlEditGetText(frame, kAccountChars, typed);
        // Starts at a value that matches no territory suffix.
        int32_t territory = -1;
        GcGetMotdGroup(&territory);
        kind = ActCtlLoginSuffixKind(typed, mode, TextGetLanguage(), territory);
        HFrame label = FrGetChildById(frame, 0);
        // Without a suffix the label is destroyed, not hidden; PlaceLabel takes a missing child 0
        // to mean there is nothing to place.
        if (kind == 0) {
            if (label != 0) FrDestroy(label);
            return;
        }
        if (label == 0) {
            label = FrCreate(frame, 0x8100, 0, CtlTextProc, 0, nullptr);
            // The kind is already stored, so ReadText still appends the suffix even when no label
            // could be made.
            if (FrIsValid(label) == 0) return;
            // Kinds run from 0 to 6, so this start value differs from the current kind and forces
            // the first text to be set below.
            FrSetUserValue(label, kLabelNoKind);
            const uint32_t colour = kLabelColour;
            FrSendMsg(label, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        }
        // The user value remembers which kind the label shows, so typing more characters does not
        // set the same text again.
        if (FrGetUserValue(label) != kind) {
            FrSetUserValue(label, kind);
            CtlTextSetText(label, TextEncodeIdArgs(8, 7, ActCtlLoginSuffixText(kind), 0));
        }
        // Needed even when the kind is unchanged, because the label follows the end of the typed
        // text.
        PlaceLabel();
    }

    void PlaceLabel()
    {
        const HFrame label = FrGetChildById(frame, 0);
        if (label == 0) return;
        char16_t typed[kAccountChars];
        CtlEditGetText(frame, kAccountChars, typed);
        const float unbounded[4] = {0, -100000, 100000, 0};
        float size[2] = {0, 0};
        FrMeasureText(frame, typed, -1, unbounded, FR_TEXT_ONE_LINE, -1, 0, nullptr, size);
        float pos[3], frameSize[2], parent[2];
        uint32_t flags = 0;
        FrGetGeometry(frame, pos, frameSize, parent, &flags);
        float insets[4] = {0, 0, 0, 0};
        FrGetInsets(frame, insets);
        // The label starts just after the typed text: a left inset of 6, a text width of 50 and
        // the gap of 4 give 60. In a frame 200 wide with a right inset of 6, 134 remain for the
        // label.
        const float x = insets[0] + size[0] + kLabelGap;
        const float at[2] = {x, 0};
        // The width stops at 0 once the typed text leaves no room, so it never goes negative.
        const float extent[2] = {frameSize[0] - insets[2] - x > 0 ? frameSize[0] - insets[2] - x : 0,
                                 frameSize[1] - insets[1] - insets[3]};
        FrSetPos(label, at, extent);
    }

    // Tells the edit which characters account names refuse.
    void MarkRefused()
    {
        char16_t typed[kAccountChars];
        CtlEditGetText(frame, kAccountChars, typed);
        uint32_t marks[kAccountChars];
        // At most 63, because the buffer holds 64 with the terminator; only these first entries of
        // marks are filled and passed on.
        const uint32_t n = Length(typed);
        for (uint32_t i = 0; i < n; ++i) {
            // ASCII capitals are tested as their small letters, so "A" is judged as "a". Other
            // characters are tested unchanged.
            const char16_t c = typed[i] < 0x80 ? char16_t(std::towlower(typed[i])) : typed[i];
            marks[i] = GmEmailCharValid(c, GM_EMAIL_BACKSLASH) ? 0 : 1;
        }
        CtlEditSetMarks(frame, n, marks);
    }
};

// The legacy page -----------------------------------------------------------------------

class LegacyPage : public CtlInstanceOps {
public:
    ActCtlLoginPreset preset{};
    char16_t account[kAccountChars] = {};
    char16_t security[kSecurityChars] = {};
    // Tells a preset that named an account from one that gave none; Build also checks that the
    // copied text is not empty.
    bool haveAccount = false;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter is a word that holds the preset's address. If either pointer is null, the
        // account and security texts stay empty.
        const auto* p = param != nullptr ? reinterpret_cast<const ActCtlLoginPreset*>(*param) : nullptr;
        if (p != nullptr) {
            // Copied here because the edits that use these texts are created later, in Build.
            CopyText(account, kAccountChars, p->account);
            CopyText(security, kSecurityChars, p->security);
            haveAccount = p->account != nullptr;
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [&] { Build(record->style); });
        case ACT_CTL_LOGIN_MSG_GET: Fill(static_cast<ActCtlLoginFields*>(out)); return true;
        case ACT_CTL_LOGIN_MSG_CLEAR_ALL:
            SetEdit(ACT_CTL_LOGIN_EDIT_PASSWORD, u"");
            SetEdit(ACT_CTL_LOGIN_EDIT_ACCOUNT, u"");
            Focus(ACT_CTL_LOGIN_EDIT_ACCOUNT);
            // Both edits are empty by now, so the parent hears that the page is incomplete.
            ReportComplete();
            return true;
        case ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD:
            SetEdit(ACT_CTL_LOGIN_EDIT_PASSWORD, u"");
            ReportComplete();
            return true;
        case ACT_CTL_LOGIN_MSG_COMPLETE:
            // The answer goes through out, not through the result; a null out is tolerated.
            if (out != nullptr) *static_cast<uint32_t*>(out) = Complete() ? 1 : 0;
            return true;
        case ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT: Focus(ACT_CTL_LOGIN_EDIT_ACCOUNT); return true;
        case ACT_CTL_LOGIN_MSG_FOCUS_FIRST: {
            const HFrame edit = Child(ACT_CTL_LOGIN_EDIT_ACCOUNT);
            const bool toAccount = edit != 0 && (CtlEditGetLength(edit) == 0 || FrIsEnabled(edit) == 0);
            Focus(toAccount ? ACT_CTL_LOGIN_EDIT_ACCOUNT : ACT_CTL_LOGIN_EDIT_PASSWORD);
            return true;
        }
        case ACT_CTL_LOGIN_MSG_SUFFIX_MODE:
            if (const HFrame edit = Child(ACT_CTL_LOGIN_EDIT_ACCOUNT))
                FrSendMsg(edit, ACT_CTL_LOGIN_EDIT_MSG_MODE, arg, nullptr);
            return true;
        default: return false;
        }
    }

    void OnEnable(uintptr_t enabled) override
    {
        const uint32_t style = FrTestStyle(frame, 0xFFFFFFFF);
        // Disabling the page needs nothing more here; the rest runs only when it is enabled.
        if (enabled == 0) return;
        // The style is applied again on each enable, so fields that Build locked stay locked.
        if (const HFrame e = Child(ACT_CTL_LOGIN_EDIT_ACCOUNT)) FrEnable(e, (style & ACT_CTL_LOGIN_NO_ACCOUNT) == 0);
        if (const HFrame e = Child(ACT_CTL_LOGIN_EDIT_SECURITY)) FrEnable(e, (style & ACT_CTL_LOGIN_NO_SECURITY) == 0);
        if (const HFrame e = Child(ACT_CTL_LOGIN_EDIT_PASSWORD)) FrEnable(e, 1);
        const HFrame a = Child(ACT_CTL_LOGIN_EDIT_ACCOUNT);
        // Goes to the password when an account is already there, otherwise to the account.
        Focus(a != 0 && CtlEditGetLength(a) != 0 ? ACT_CTL_LOGIN_EDIT_PASSWORD : ACT_CTL_LOGIN_EDIT_ACCOUNT);
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        switch (n->childId) {
        case ACT_CTL_LOGIN_EDIT_ACCOUNT:
        case ACT_CTL_LOGIN_EDIT_PASSWORD:
        case ACT_CTL_LOGIN_EDIT_SECURITY:
            // Any change in one of the three edits reports completeness again, though the security
            // field does not count towards it.
            if (n->code == CTL_EDIT_CHANGED) ReportComplete();
            // The edit's Enter (and Tab) moves on to the next field.
            else if (n->code == CTL_EDIT_ENTER || n->code == CTL_EDIT_TAB) Next(n->childId);
            break;
        case ACT_CTL_LOGIN_BTN_REMEMBER:
            // The preference follows the button at once, without waiting for a login.
            if (n->code == CTL_BTN_ON) PrefSetFlag(ACT_CTL_LOGIN_PREF_REMEMBER, 1);
            else if (n->code == CTL_BTN_OFF) PrefSetFlag(ACT_CTL_LOGIN_PREF_REMEMBER, 0);
            break;
        case ACT_CTL_LOGIN_TXT_SECURITY_DESC:
            if (n->code == 7 && n->arg == 1) UiOpenUrl(kSecurityLink);
            break;
        default: break;
        }
    }

private:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    bool Enabled(int32_t id) const
    {
        const HFrame e = Child(id);
        // A field that does not exist counts as disabled, so Next passes over it.
        return e != 0 && FrIsEnabled(e) != 0;
    }

    void Focus(int32_t id) const
    {
        if (const HFrame e = Child(id)) FrSetFocus(e);
    }

    void SetEdit(int32_t id, const char16_t* text) const
    {
        if (const HFrame e = Child(id)) CtlEditSetText(e, text);
    }

    bool Complete() const
    {
        const HFrame a = Child(ACT_CTL_LOGIN_EDIT_ACCOUNT), p = Child(ACT_CTL_LOGIN_EDIT_PASSWORD);
        // Only typed characters count: the suffix is a separate label and does not make an empty
        // account complete.
        return a != 0 && p != 0 && CtlEditGetLength(a) != 0 && CtlEditGetLength(p) != 0;
    }

    // Notification 6 carries 1 when account and password are both filled, else 0. The host listens
    // for this code.
    void ReportComplete() const { FrNotifyParent(frame, 6, Complete() ? 1 : 0, 0); }

    void Next(int32_t from) const
    {
        // The order is account, password, security, then account again, skipping security and
        // account when disabled. With both of those disabled, the focus stays in the password.
        if (from == ACT_CTL_LOGIN_EDIT_ACCOUNT) {
            Focus(ACT_CTL_LOGIN_EDIT_PASSWORD);
        } else if (from == ACT_CTL_LOGIN_EDIT_PASSWORD) {
            if (Enabled(ACT_CTL_LOGIN_EDIT_SECURITY)) Focus(ACT_CTL_LOGIN_EDIT_SECURITY);
            else if (Enabled(ACT_CTL_LOGIN_EDIT_ACCOUNT)) Focus(ACT_CTL_LOGIN_EDIT_ACCOUNT);
        } else if (Enabled(ACT_CTL_LOGIN_EDIT_ACCOUNT)) {
            Focus(ACT_CTL_LOGIN_EDIT_ACCOUNT);
        }
    }

    void Fill(ActCtlLoginFields* f) const
    {
        ED_ASSERT_MSG(f != nullptr, "ActCtlLoginLegacyPage: no fields out");
        if (f == nullptr) return;
        // Cleared first, so a field whose edit does not exist comes back empty.
        std::memset(f, 0, sizeof *f);
        // Asked by message and not read directly, because the account edit answers with the suffix
        // appended.
        if (const HFrame a = Child(ACT_CTL_LOGIN_EDIT_ACCOUNT))
            FrSendMsg(a, ACT_CTL_LOGIN_EDIT_MSG_TEXT, kAccountChars, f->account);
        if (const HFrame p = Child(ACT_CTL_LOGIN_EDIT_PASSWORD)) {
            char16_t typed[kPasswordEditChars + 1];
            CtlEditGetText(p, kPasswordEditChars + 1, typed);
            const uint32_t n = Length(typed);
            // The full length is reported before the text is cut: 150 typed characters report 150,
            // while only the first 100 are copied to the fields.
            GcSetPasswordLength(n);
            CopyText(f->password, kPasswordKept + 1, typed);
            std::memset(typed, 0, sizeof typed);
        }
        if (const HFrame s = Child(ACT_CTL_LOGIN_EDIT_SECURITY)) CtlEditGetText(s, kSecurityChars, f->security);
        f->portal = ParamGetFlag(PARAM_NEWAUTH) != 0 ? 1 : 0;
    }

    HFrame Text(int32_t id, uint32_t textId, uint32_t font, const char16_t* name, FrProc proc = CtlTextProc) const
    {
        const HFrame t = FrCreate(frame, 0, id, proc, reinterpret_cast<uintptr_t>(TextEncodeId(textId)), name);
        // The font is set only on a frame that was created; the returned handle is not checked for
        // the caller.
        if (FrIsValid(t) != 0) FrSetFont(t, font);
        return t;
    }

    HFrame Edit(int32_t id, uint32_t style, uint32_t maxChars, FrProc proc, const char16_t* name,
                const char16_t* preset) const
    {
        const HFrame e = FrCreate(frame, style, id, proc, 0, name);
        // Returns 0 on failure, which the callers test before they disable the field.
        if (FrIsValid(e) == 0) return 0;
        // The limit is in place before any preset text goes in.
        FrSendMsg(e, CTL_EDIT_MSG_SET_MAX, maxChars, nullptr);
        if (preset != nullptr && preset[0] != 0) CtlEditSetText(e, preset);
        return e;
    }

    void Build(uint32_t style)
    {
        Text(ACT_CTL_LOGIN_TXT_ACCOUNT, 171, 8, u"TxtAccount");
        const HFrame a = Edit(ACT_CTL_LOGIN_EDIT_ACCOUNT, CTL_STYLE_TAB_STOP, kAccountChars,
                              ActCtlLoginLegacyEditProc, u"EditAccount", account);
        // A locked account still shows its preset text; OnEnable keeps the same lock later.
        if (a != 0 && (style & ACT_CTL_LOGIN_NO_ACCOUNT) != 0) FrEnable(a, 0);
        if ((style & ACT_CTL_LOGIN_NO_REMEMBER) == 0) {
            const HFrame b = FrCreate(frame, CTL_BTN_TOGGLE, ACT_CTL_LOGIN_BTN_REMEMBER, UiCtlBtnProc, 0, u"BtnRemember");
            if (FrIsValid(b) != 0) {
                CtlButtonSetText(b, TextEncodeId(89051));
                // The starting state comes from the preference that OnChildNotify writes when the
                // button is toggled.
                FrSendMsg(b, CTL_BTN_MSG_SET_CHECK, PrefGetFlag(ACT_CTL_LOGIN_PREF_REMEMBER) != 0 ? 1 : 0, nullptr);
            }
        }
        Text(ACT_CTL_LOGIN_TXT_PASSWORD, 172, 8, u"TxtPassword");
        Edit(ACT_CTL_LOGIN_EDIT_PASSWORD, CTL_STYLE_TAB_STOP | CTL_EDIT_PASSWORD, kPasswordEditChars + 1, UiCtlEditProc,
             u"EditPassword", nullptr);
        Text(ACT_CTL_LOGIN_TXT_SECURITY, 89049, 8, u"TxtSecurityTitle");
        Text(ACT_CTL_LOGIN_TXT_SECURITY_DESC, 89050, 0, u"TxtSecurityDesc", CtlTextMlProc);
        const HFrame s =
            Edit(ACT_CTL_LOGIN_EDIT_SECURITY, 0x24B800, kSecurityChars, UiCtlEditProc, u"EditSecurity", security);
        if (s != 0 && (style & ACT_CTL_LOGIN_NO_SECURITY) != 0) FrEnable(s, 0);
        // Applied after all children have been created, so the form finds the complete page.
        FrApplyForm(frame, u"ActCtlLogin");
        // Comes last, since it needs the edits to exist. With a preset account only the password
        // is left to type, so the focus starts there.
        Focus(haveAccount && account[0] != 0 ? ACT_CTL_LOGIN_EDIT_PASSWORD : ACT_CTL_LOGIN_EDIT_ACCOUNT);
    }
};

// The host ------------------------------------------------------------------------------

class Host : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    // Kept as the raw word and handed to the page when it is created. The preset it points to must
    // therefore stay alive from attaching until creation.
    uintptr_t preset = 0;

    void OnAttach(const uintptr_t* param) override { preset = param != nullptr ? *param : 0; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        if (record->message == FR_MSG_CREATED) {
            return CtlAfterBase(record, arg, out, result, [&] {
                // The page becomes child 0, the id every lookup in this class uses. Only the style
                // bits in ACT_CTL_LOGIN_CARRIED reach it.
                FrCreate(frame, FR_STYLE_FILL | (record->style & ACT_CTL_LOGIN_CARRIED), 0, ActCtlLoginLegacyPageProc,
                         preset, u"LegacyPage");
            });
        }
        // The range test needs the message numbers from GET to SUFFIX_MODE to stay consecutive.
        // Without a page the message still counts as handled, with result 0.
        if (record->message >= ACT_CTL_LOGIN_MSG_GET && record->message <= ACT_CTL_LOGIN_MSG_SUFFIX_MODE) {
            if (const HFrame page = FrGetChildById(frame, 0)) *result = FrSendMsg(page, record->message, arg, out);
            return true;
        }
        if (record->message == FR_MSG_MEASURE) {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
            const HFrame page = FrGetChildById(frame, 0);
            if (m != nullptr && page != 0) {
                // The host takes the size its page asks for; without a page the message is left
                // unhandled.
                FrMeasure(page, &m->width, m->size);
                return true;
            }
        }
        return false;
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->childId != 0) return;
        if (n->code == 6) {
            // Completeness: asked of the page again, raised with its answer.
            uint32_t complete = 0;
            // Starts from 0, so a page that gives no answer is reported as incomplete.
            FrSendMsg(n->frame, ACT_CTL_LOGIN_MSG_COMPLETE, 0, &complete);
            FrNotifyParent(frame, 6, complete, 0);
        } else if (n->code > 6) {
            // Higher codes pass upwards unchanged, while codes below 6 end here.
            FrNotifyParent(frame, n->code, n->arg, n->data);
        }
    }
};

} // namespace

uint32_t ActCtlLoginSuffixKind(const char16_t* typed, uint32_t mode, uint32_t language, int32_t sessionTerritory)
{
    // A typed @ means the player gave a full address, so it overrides the mode, the language and
    // the territory.
    if (HasAt(typed)) return 0;
    if (mode == 2) return 6;
    if (mode == 1) return 5;
    // The language is asked before the territory: with mode 0, language 6 and territory 1 the
    // answer is 3. Language 0 with territory 4 falls through and gives 4.
    switch (language) {
    case 1: return 1;
    case 6: return 3;
    case 8: return 4;
    default: break;
    }
    // These three territories have the same numbers as their suffix kinds, so the value is
    // returned directly.
    if (sessionTerritory == 1 || sessionTerritory == 3 || sessionTerritory == 4) return uint32_t(sessionTerritory);
    return 0;
}

// Null means no suffix: kinds 0 and 2 have none in the table, and kinds from 7 up are outside it.
const char16_t* ActCtlLoginSuffixText(uint32_t kind) { return kind < 7 ? kSuffixes[kind] : nullptr; }

// The page uses this only for the account field; the password and security fields use
// UiCtlEditProc directly and get no suffix or refused marks.
uint32_t ActCtlLoginLegacyEditProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<AccountEdit>::Proc(record, arg, out);
}

uint32_t ActCtlLoginLegacyPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<LegacyPage>::Proc(record, arg, out);
}

// Owners talk to this frame alone: it forwards the login messages to its page and raises the
// page's notifications to its own parent.
uint32_t ActCtlLoginHostProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Host>::Proc(record, arg, out);
}
