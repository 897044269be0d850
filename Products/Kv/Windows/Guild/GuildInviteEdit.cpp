// GuildInviteEdit: the invite editor and the guild request question.
#include "Products/Kv/Windows/Guild/GuildInviteEdit.h"

#include <string>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"

namespace {

// Takes one invitation from a typed name to a guild request, with cost, name length, texts and
// request type all drawn from a table row chosen by the editor kind. Typing enables the button; a
// click, or Enter while the button is enabled, compares the purse with the cost and opens either
// the message of the missing gold or a question. A yes closes the question and starts the request,
// after which the box is emptied for the next name.
const GuildInviteRow kRows[3] = {
    {1000, 28231, 32, GUILD_REQ_INVITE_ALLIANCE, 523},
    {100, 28232, 20, GUILD_REQ_INVITE_GUEST, 524},
    {100, 28233, 20, GUILD_REQ_INVITE_MEMBER, 525},
};
constexpr uint32_t kButtonStyle = 0x8000;
constexpr uint32_t kEditStyle = 0x24B800;
constexpr uint32_t kGoldStyle = 0x8400;
constexpr uint32_t kClicked = 6;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

class CGuildInviteEdit : public CtlInstanceOps {
public:
    uint32_t kind = 0;

    // A null parameter means kind 0. The assertion comes before the first Row call, which indexes
    // kRows without a check of its own.
    void OnAttach(const uintptr_t* param) override
    {
        kind = param != nullptr ? uint32_t(*param) : 0;
        ED_ASSERT_MSG(kind <= GUILD_INVITE_MEMBER, "GuildInviteEdit: no such editor kind");
        // The caption comes with the form.
        const HFrame button = FrCreate(frame, kButtonStyle, GUILD_INVITE_BUTTON, UiCtlBtnProc, 0, u"BtnInvite");
        FrEnable(button, 0);
        const HFrame edit = FrCreate(frame, kEditStyle, GUILD_INVITE_EDIT, UiCtlEditProc, 0, u"EditInvite");
        // One more than the longest name, the same size Typed gives its buffer: 33 for kind 0, 21
        // for the others.
        FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, Row().longestName + 1, nullptr);
        const HFrame gold = FrCreate(frame, kGoldStyle, GUILD_INVITE_GOLD, GmGoldProc, 0, u"Gold");
        FrSendMsg(gold, GM_GOLD_MSG_AMOUNT, Row().cost, nullptr);
        FrSetMouseFlags(frame, 0, ~0u);
        FrApplyForm(frame, u"GuildInviteEdit");
    }

    const GuildInviteRow& Row() const { return kRows[kind]; }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The buffer starts out as zeros and is cut at the first one, so the string gets the length of
    // the name and not that of the buffer.
    std::u16string Typed() const
    {
        std::u16string text(Row().longestName + 1, u'\0');
        CtlEditGetText(Child(GUILD_INVITE_EDIT), uint32_t(text.size()), text.data());
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        return text;
    }

    // Dialogs of an earlier click go first, which frees their child ids. A purse equal to the cost
    // suffices. With 60 gold and a cost of 100 the message names 40; the subtraction cannot wrap,
    // as gold is below the cost there.
    void Clicked()
    {
        for (const int32_t old : {GUILD_INVITE_SHORT, GUILD_INVITE_ASK})
            if (const HFrame dialog = Child(old)) FrDestroy(dialog);
        const std::u16string name = Typed();
        const uint32_t gold = ItCliGetGold();
        if (gold < Row().cost) {
            UiCreateMessageDlg(frame, GUILD_INVITE_SHORT,
                               TextEncodeIdArgs(Row().shortText, 10, ItCliFormatGold(Row().cost - gold, false), 8,
                                                name.c_str(), 0),
                               0, 0);
            return;
        }
        GuildAsk(frame, GUILD_INVITE_ASK, GUILD_ASK_STYLE,
                 TextEncodeIdArgs(Row().confirmText, 10, ItCliFormatGold(Row().cost, false), 8, name.c_str(), 0),
                 Row().request);
    }

    // Reads the box afresh, so a name deleted while the question was open ends here.
    void Send()
    {
        const std::u16string name = Typed();
        if (name.empty()) return;
        GuildTransactionStart(Row().request, Ptr(name.c_str()), name.c_str());
        if (FrIsValid(frame) == 0) return;
        CtlEditSetText(Child(GUILD_INVITE_EDIT), u"");
        FrEnable(Child(GUILD_INVITE_BUTTON), 0);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case GUILD_INVITE_EDIT:
            if (note->code == CTL_EDIT_CHANGED) FrEnable(Child(GUILD_INVITE_BUTTON), CtlEditGetLength(Child(GUILD_INVITE_EDIT)) > 0);
            else if (note->code == CTL_EDIT_ENTER && FrIsEnabled(Child(GUILD_INVITE_BUTTON)) != 0)
                FrSendMsg(Child(GUILD_INVITE_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
            break;
        case GUILD_INVITE_BUTTON:
            if (note->code == kClicked) Clicked();
            break;
        case GUILD_INVITE_ASK:
            // The answer is copied before the question is destroyed, and note is not read
            // afterwards. The question is thus closed when the request starts.
            if (note->code == GUILD_ASK_YES || note->code == GUILD_ASK_NO) {
                const bool yes = note->code == GUILD_ASK_YES;
                if (const HFrame ask = Child(GUILD_INVITE_ASK)) FrDestroy(ask);
                if (yes) Send();
            }
            break;
        default: break;
        }
    }
};

} // namespace

const GuildInviteRow& GuildInviteGetRow(uint32_t kind)
{
    ED_ASSERT_MSG(kind <= GUILD_INVITE_MEMBER, "GuildInviteEdit: no such editor kind");
    return kRows[kind];
}

// The editor's own Send takes the type from its table row, not from the user value set here.
HFrame GuildAsk(HFrame parent, int32_t childId, uint32_t style, EncodedText text, uint32_t request)
{
    const HFrame box = UiCtlDlgAskYesNo(parent, childId, style, text);
    if (box != 0) FrSetUserValue(box, request);
    return box;
}

uint32_t GuildInviteEditProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CGuildInviteEdit>::Proc(record, arg, out);
}
