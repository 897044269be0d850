// The login frame: decoration, the sequence dialogs and the login sequence.
#include "Products/Kv/Ui/ActFrLogin.h"

#include <cstring>

#include "Base/platform/OsLocale.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstEula.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlHideUi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiError.h"

namespace {

struct DialogKind {
    const char16_t* form;
    FrProc proc;
    uint32_t title;
};
const DialogKind kDialogs[ACT_DLG_KINDS] = {
    {u"Eula", ActDlgEulaProc, 292},
    {u"Login", ActDlgLoginProc, 173},
    {u"MatrixCard", ActMatrixCardProc, 58760},
    {u"Rename", ActCtlChangeEmailProc, 311},
    {u"ValidationError", ActDlgValidationErrorProc, 333},
    {u"ChooseAccount", ActDlgChooseAcctProc, 1},
};
constexpr uint32_t kNoText = 99835;
constexpr int32_t kDialogBase = 10;

// Title art rows: texture, width, height, vertical offset.
struct TitleRow {
    uint32_t texture;
    float width, height, offset;
};
constexpr TitleRow kTitles[3] = {{134737, 512, 128, -18}, {164309, 512, 256, 0}, {199311, 512, 256, 26}};

constexpr uint32_t kRatingTexture = 106033;    // 256 x 128: cells of 85 x 128, and the reason at 167 x 128
constexpr uint32_t kRatingFrame = 296233;
constexpr uint32_t kRatingTerritory = 1;
constexpr uint32_t kPrefHideUi = 20;
constexpr uint32_t kOpBlend = 7;

uint32_t TitleRowFor(uint32_t textLanguage, uint32_t userLanguage)
{
    if (textLanguage == 6 || userLanguage == 6) return 1;
    if (textLanguage == 7 || userLanguage == 7) return 2;
    return 0;
}

// The decoration children ------------------------------------------------------------------

// "BottomBar": the interface's bar art over the frame, no mouse input.
class BottomBar : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] {
            FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
            FrSetOrder(frame, -1);
        });
    }
    void OnBuildContent(uintptr_t arg) override
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build == nullptr || (build->layers & 2) == 0) return;   // the bar is content layer 1
        const float size[2] = {build->width, build->height};
        UiArtBuildLoadingBar(frame, size, 0);
    }
};

// "RatingKorea": cell 2 of the rating texture's 85 x 128 cells.
class RatingImage : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnBuildContent(uintptr_t arg) override
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build == nullptr || (build->layers & 1) == 0) return;
        const uint32_t size[2] = {256, 128};
        const float origin[2] = {170, 0}, extent[2] = {85, 128};
        FrAddTexture(frame, build->client, UiCtlArtName(kRatingTexture).text, size, origin, extent, kOpBlend, 0, 0,
                     nullptr);
    }
};

// "RatingKoreaReason": the reason image (167 x 128 of the same texture) in
// a bordered frame grown past the child's rectangle.
class RatingReason : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnBuildContent(uintptr_t arg) override
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build == nullptr) return;
        const float* r = build->client;
        if ((build->layers & 1) != 0) {
            const float grown[4] = {r[0] - 3, r[1] - 5, r[2] + 3, r[3] + 12};
            UiCtlArtBorder(frame, grown, kRatingFrame, 64, 64, 0, nullptr);
        }
        if ((build->layers & 2) != 0) {
            const uint32_t size[2] = {256, 128};
            const float origin[2] = {0, 0}, extent[2] = {167, 128};
            const float image[4] = {r[0], r[1], r[0] + 167, r[1] + 128};
            FrAddTexture(frame, image, UiCtlArtName(kRatingTexture).text, size, origin, extent, kOpBlend, 0, 1,
                         nullptr);
        }
    }
    void OnQueryInsets(float* insets) override
    {
        if (insets == nullptr) return;
        insets[0] = 9;
        insets[1] = 10;
        insets[2] = 9;
        insets[3] = 3;
    }
};

uint32_t BottomBarProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<BottomBar>::Proc(r, a, o); }
uint32_t RatingImageProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<RatingImage>::Proc(r, a, o); }
uint32_t RatingReasonProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<RatingReason>::Proc(r, a, o); }

// The login frame ----------------------------------------------------------------------------

class LoginFrame : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override { createParam = param != nullptr ? *param : 0; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Create(); });
    }

    void OnBuildContent(uintptr_t arg) override;
    void OnShow(uintptr_t shown) override
    {
        if (shown != 0) ShowLogin();
    }
    void OnTextSetChanged(uintptr_t) override { FrInvalidate(frame); }
    void OnOsEvent(uintptr_t arg) override;
    void OnChildNotify(const FrNotifyRecord* n) override;

private:
    void Create();
    HFrame Child(int32_t id) const { return UiLiveChild(frame, id); }
    void Destroy(int32_t id)
    {
        if (const HFrame c = Child(id)) FrDestroy(c);
    }
    HFrame Dialog(uint32_t kind) const { return Child(kDialogBase + int32_t(kind)); }
    void OpenDialog(uint32_t kind, uintptr_t param);
    void ShowLogin();
    void HideLogin(bool motdToo);
    void CreateMotd()
    {
        if (Child(ACT_FR_LOGIN_MOTD) == 0) FrCreate(frame, 0, ACT_FR_LOGIN_MOTD, ActMotdProc, 0, u"Motd");
    }
    int32_t EffectiveTerritory() const { return serverTerritory != -1 ? serverTerritory : localeTerritory; }
    void RefreshRating();
    void LoggedIn(const ActDlgLoginDone* done, uintptr_t value);
    void EulaStep();
    void MatrixStep();
    void Finish();
    void Logout()
    {
        GcLogout();
    }

    uintptr_t createParam = 0;
    int32_t serverTerritory = -1;
    int32_t localeTerritory = 0;
    int32_t territoryWord = 0;      // the word notification 7 points to
    GcLoginResult result{};
    uint32_t accountState = 0;
};

void LoginFrame::Create()
{
    const HFrame self = frame;
    if (const HFrame hide = FrCreate(self, 0, ACT_FR_LOGIN_HIDE_UI, UiCtlHideUi, 0, u"HideUi")) {
        FrAddProc(hide, UiCtlHoverFadeProc, 0);
        if (PrefGetFlag(kPrefHideUi) != 0) FrSendMsg(hide, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
    }
    OpenDialog(ACT_DLG_LOGIN, createParam);
    if (FrIsValid(self) == 0) return;
    if (const HFrame options = FrCreate(self, 0x8000, ACT_FR_LOGIN_OPTIONS, UiCtlBtnProc, 0, u"OptionsBtn"))
        CtlButtonSetText(options, TextEncodeId(1345));
    FrCreate(self, 0, ACT_FR_LOGIN_BOTTOM_BAR, BottomBarProc, 0, u"BottomBar");
    serverTerritory = -1;
    localeTerritory = OsGetUserCountryGroup();
    if (localeTerritory == -1) localeTerritory = 0;
    FrRegisterMsg(self, FR_MSG_OS_EVENT);
    int32_t territory = -1;
    if (GcGetMotdGroup(&territory) == 0) serverTerritory = territory;
    RefreshRating();
    accountState = 0;
    ShowLogin();
    if (GcGetMotdState() == 0) CreateMotd();
    FrApplyForm(self, u"ActFrLogin");
    FrRegisterMsg(self, FR_MSG_TEXT_SET);
}

void LoginFrame::OnBuildContent(uintptr_t arg)
{
    const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
    if (build == nullptr || (build->layers & 1) == 0) return;
    const TitleRow& row = kTitles[TitleRowFor(TextGetLanguage(), OsGetUserLanguage())];
    const float w = build->width, h = build->height;
    const float rect[4] = {(w - row.width) / 2, h - row.height + row.offset, (w + row.width) / 2, h + row.offset};
    const uint32_t size[2] = {uint32_t(row.width), uint32_t(row.height)};
    const float origin[2] = {0, 0}, extent[2] = {row.width, row.height};
    FrAddTexture(frame, rect, UiCtlArtName(row.texture).text, size, origin, extent, kOpBlend, 0, 0, nullptr);
}

void LoginFrame::OpenDialog(uint32_t kind, uintptr_t param)
{
    ED_ASSERT_MSG(kind < ACT_DLG_KINDS, "ActFrLogin: dialog kind out of range");
    if (kind >= ACT_DLG_KINDS) return;
    ED_ASSERT_MSG(Dialog(kind) == 0, "ActFrLogin: the dialog of this kind is already open");
    const DialogKind& d = kDialogs[kind];
    const HFrame self = frame;
    const HFrame dlg = FrCreate(self, 0, kDialogBase + int32_t(kind), d.proc, param, d.form);
    if (FrIsValid(self) == 0) return;
    if (dlg != 0 && FrIsValid(dlg) != 0) {
        FrAddProc(dlg, UiCtlDlgProc, 0);
        if (d.title < kNoText && FrIsValid(dlg) != 0) FrSetTitle(dlg, TextEncodeId(d.title));
    }
    FrApplyForm(self, u"ActFrLogin");
}

void LoginFrame::ShowLogin()
{
    if (const HFrame login = Dialog(ACT_DLG_LOGIN)) {
        FrShow(login, 1);
        FrEnable(login, 1);
        FrSetFocus(login);
    }
    if (const HFrame motd = Child(ACT_FR_LOGIN_MOTD)) FrShow(motd, 1);
}

void LoginFrame::HideLogin(bool motdToo)
{
    if (const HFrame login = Dialog(ACT_DLG_LOGIN)) FrShow(login, 0);
    if (motdToo)
        if (const HFrame motd = Child(ACT_FR_LOGIN_MOTD)) FrShow(motd, 0);
}

void LoginFrame::RefreshRating()
{
    const int32_t territory = EffectiveTerritory();
    if (const HFrame rating = Child(ACT_FR_LOGIN_RATING))
        if (int32_t(FrGetUserValue(rating)) == territory) return;
    Destroy(ACT_FR_LOGIN_RATING);
    Destroy(ACT_FR_LOGIN_RATING_REASON);
    Destroy(ACT_FR_LOGIN_RATING_TEXT);
    if (territory != int32_t(kRatingTerritory)) {
        FrApplyForm(frame, u"ActFrLogin");
        return;
    }
    const HFrame self = frame;
    FrCreate(self, 0, ACT_FR_LOGIN_RATING_REASON, RatingReasonProc, 0, u"RatingKoreaReason");
    if (const HFrame rating = FrCreate(self, 0, ACT_FR_LOGIN_RATING, RatingImageProc, 0, u"RatingKorea"))
        FrSetUserValue(rating, kRatingTerritory);
    if (const HFrame text = FrCreate(self, 0x1000, ACT_FR_LOGIN_RATING_TEXT, CtlTextProc, 0, u"RatingKoreaTxt")) {
        CtlTextSetText(text, TextEncodeId(73187));
        FrSetFont(text, 7);
        FrSendMsg(text, CTL_TEXT_MSG_EFFECTS, 8, nullptr);
    }
    if (FrIsValid(self) != 0) FrApplyForm(self, u"ActFrLogin");
}

void LoginFrame::LoggedIn(const ActDlgLoginDone* done, uintptr_t value)
{
    if (done == nullptr || done->result == nullptr) return;
    std::memcpy(&result, done->result, sizeof result);
    accountState = done->accountState;
    if (accountState == 2 || accountState == 3) {
        HideLogin(false);
        OpenDialog(ACT_DLG_VALIDATION, value);
        return;
    }
    EulaStep();
}

void LoginFrame::EulaStep()
{
    const int32_t territory = GcGetAccountTerritory();
    // The territory comes from the server: one outside the table has no agreement.
    if (territory != -1 && territory >= 0 && uint32_t(territory) < CONST_EULA_COUNT) {
        const ConstEulaRecord* eula = ConstGetEula(uint32_t(territory));
        if (eula != nullptr && eula->value != 0 && eula->value != result.byteValue) {
            HideLogin(true);
            OpenDialog(ACT_DLG_EULA, uintptr_t(territory));
            return;
        }
    } else if (territory != -1) {
        LogMsg(LOG_LEVEL_ERROR, "ActFrLogin: account territory %d has no licence agreement", territory);
    }
    MatrixStep();
}

void LoginFrame::MatrixStep()
{
    if (result.haveExtra != 0) {
        HideLogin(true);
        OpenDialog(ACT_DLG_MATRIX, reinterpret_cast<uintptr_t>(result.extra));
        return;
    }
    Finish();
}

void LoginFrame::Finish()
{
    FrEnable(frame, 0);
    FrNotifyParent(frame, ACT_FR_LOGIN_DONE, reinterpret_cast<uintptr_t>(&result), 0);
}

void LoginFrame::OnOsEvent(uintptr_t arg)
{
    const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
    if (event == nullptr) return;
    const uint32_t code = event->words[0];
    const uint32_t size = event->data != nullptr ? event->words[2] : 0;
    if (code == 10) {
        if (size < 4) {
            LogMsg(LOG_LEVEL_ERROR, "ActFrLogin: territory event of %u bytes ignored", size);
            return;
        }
        std::memcpy(&serverTerritory, event->data, 4);
        RefreshRating();
    } else if (code == 51) {
        CreateMotd();
    } else if (code == GC_NOTIFY_MATRIX_ANSWER) {
        const HFrame matrix = Dialog(ACT_DLG_MATRIX);
        if (matrix != 0) FrEnable(matrix, 1);
        uint32_t error = 1;
        if (size >= 4) std::memcpy(&error, event->data, 4);
        else LogMsg(LOG_LEVEL_ERROR, "ActFrLogin: matrix-card result of %u bytes counts as refused", size);
        if (error != 0) {
            UiErrorShow(frame, ACT_FR_LOGIN_ERROR, event);
            return;
        }
        Destroy(kDialogBase + int32_t(ACT_DLG_MATRIX));
        Finish();
    }
}

void LoginFrame::OnChildNotify(const FrNotifyRecord* n)
{
    const HFrame self = frame;
    switch (n->childId) {
    case ACT_FR_LOGIN_HIDE_UI:
        if (n->code == CTL_BTN_ON) PrefSetFlag(kPrefHideUi, 1);
        else if (n->code == CTL_BTN_OFF) PrefSetFlag(kPrefHideUi, 0);
        break;
    case ACT_FR_LOGIN_OPTIONS:
        if (n->code == CTL_BTN_CLICKED) FrUiBroadcast<UI_MSG_OPTIONS_OPEN>();
        break;
    case ACT_FR_LOGIN_MESSAGE:
        if (n->code == 6) EulaStep();
        break;
    case ACT_FR_LOGIN_ERROR:
        if (n->code == 6) {
            Destroy(ACT_FR_LOGIN_ERROR);
            Destroy(kDialogBase + int32_t(ACT_DLG_MATRIX));
            Logout();
            if (FrIsValid(self) != 0) ShowLogin();
        }
        break;
    case kDialogBase + ACT_DLG_EULA:
        if (n->code == 6) {
            GcSendEulaAnswer(uint32_t(n->arg));
            Destroy(n->childId);
            MatrixStep();
        } else if (n->code == 7) {
            Destroy(n->childId);
            Logout();
            ShowLogin();
        }
        break;
    case kDialogBase + ACT_DLG_LOGIN:
        if (n->code == ACT_DLG_LOGIN_NOTIFY_DONE) {
            LoggedIn(reinterpret_cast<const ActDlgLoginDone*>(n->arg), n->arg);
        } else if (n->code == ACT_DLG_LOGIN_NOTIFY_CREATE) {
            territoryWord = EffectiveTerritory();
            FrNotifyParent(self, ACT_FR_LOGIN_CREATE_ACCOUNT, reinterpret_cast<uintptr_t>(&territoryWord), 0);
        } else if (n->code == ACT_DLG_LOGIN_NOTIFY_FORGOT) {
            FrNotifyParent(self, ACT_FR_LOGIN_FORGOT_PASSWORD, 0, 0);
        } else if (n->code == ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT) {
            HideLogin(true);
            OpenDialog(ACT_DLG_CHOOSE_ACCOUNT, 0);
        }
        break;
    case kDialogBase + ACT_DLG_MATRIX:
        if (n->code == 7) {
            GcSendMatrixAnswer(reinterpret_cast<const char16_t*>(n->arg));
            if (const HFrame matrix = Dialog(ACT_DLG_MATRIX)) FrEnable(matrix, 0);
        } else if (n->code == 6) {
            Destroy(n->childId);
            Logout();
            ShowLogin();
        }
        break;
    case kDialogBase + ACT_DLG_CHANGE_EMAIL:
        if (n->code == 6) {
            Destroy(n->childId);
            Logout();
            if (const HFrame login = Dialog(ACT_DLG_LOGIN)) FrSendMsg(login, ACT_DLG_LOGIN_MSG_CLEAR_ALL, 0, nullptr);
            ShowLogin();
            const auto* change = reinterpret_cast<const GcChangeEmailRecord*>(n->arg);
            if (change != nullptr && FrIsValid(self) != 0) {
                char16_t name[65], address[65];
                std::memcpy(name, change->account, sizeof change->account);
                std::memcpy(address, change->email, sizeof change->email);
                name[64] = address[64] = 0;
                // Child 16: child 0 is the bottom bar.
                UiCreateMessageDlg(self, ACT_FR_LOGIN_EMAIL_MESSAGE,
                                   TextEncodeIdArgs(315, 7, static_cast<const char16_t*>(name), 7,
                                                    static_cast<const char16_t*>(address), 0),
                                   1, 0);
            }
        } else if (n->code == 7) {
            Destroy(n->childId);
            Logout();
            ShowLogin();
        }
        break;
    case kDialogBase + ACT_DLG_VALIDATION:
        if (n->code == 6) {
            Destroy(n->childId);
            HideLogin(false);
            OpenDialog(ACT_DLG_CHANGE_EMAIL, 0);
        } else if (n->code == 7) {
            Destroy(n->childId);
            Logout();
            ShowLogin();
        } else if (n->code == 8) {
            Destroy(n->childId);
            EulaStep();
        } else if (n->code == 9) {
            Destroy(n->childId);
            ShowLogin();
            char16_t name[65];
            std::memcpy(name, result.accountName, sizeof result.accountName);
            name[64] = 0;
            UiCreateMessageDlg(self, ACT_FR_LOGIN_MESSAGE,
                               TextEncodeIdArgs(338, 7, static_cast<const char16_t*>(name), 0), 1, 0);
        }
        break;
    case kDialogBase + ACT_DLG_CHOOSE_ACCOUNT:
        if (n->code == 6) {
            GcChooseGameAccount(reinterpret_cast<const char16_t*>(n->arg));
            Destroy(n->childId);
            ShowLogin();
        } else if (n->code == 7) {
            Destroy(n->childId);
            GcCancelRequestType(GC_REQ_LOGIN);
            ShowLogin();
        }
        break;
    default: break;
    }
}

} // namespace

uint32_t ActFrLoginProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<LoginFrame>::Proc(record, arg, out);
}

void ActFrLoginWithPassword(HFrame loginFrame, const char16_t* password)
{
    if (loginFrame == 0 || FrIsValid(loginFrame) == 0) return;
    if (const HFrame dlg = FrGetChildById(loginFrame, kDialogBase + int32_t(ACT_DLG_LOGIN)))
        FrSendMsg(dlg, ACT_DLG_LOGIN_MSG_PASSWORD, reinterpret_cast<uintptr_t>(password), nullptr);
}

uint32_t ActFrLoginTitleRow(uint32_t textLanguage, uint32_t userLanguage)
{
    return TitleRowFor(textLanguage, userLanguage);
}
