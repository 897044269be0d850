// TemplatesManage: the manage window, one page per kind, where stored
// templates are deleted (at once, without a question) and renamed through
// a small dialog.
#include <algorithm>
#include <string>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Templates/TemplatesHelpers.h"
#include "Products/Kv/Windows/Templates/TemplatesWindowParts.h"
#include "Products/Kv/Windows/Templates/TemplatesWindows.h"

using namespace templates_parts;

namespace {

// Runs the manage window and the two parts inside it. The window holds a page control with one
// page for skills and one for equipment; each page pairs a template list with buttons that follow
// its selection, and opens the rename dialog as its own child. Requests travel upwards as
// notifications: the dialog asks its page for the folder path and the kind by passing pointers to
// be filled in, and a page asks to be closed through the page control, which relays the note to
// the window. Deleting and renaming go straight to the account client by template index, and both
// report in chat.
constexpr uint32_t kPagesStyle = 0x80, kDialogStyle = 0x30, kDialogFlags = 0x41, kRenameStyle = 0x8300;
constexpr uint32_t kLabelStyle = 0x300;
constexpr uint32_t kTextSkillsTab = 54206, kTextEquipTab = 54205, kTextClose = 40, kTextDelete = 54202;
constexpr uint32_t kTextReload = 59046, kTextRename = 63266, kTextCancel = 24, kTextRenameLabel = 63267;
constexpr uint32_t kTextRenameTitle = 63268, kTextRenamed = 63269, kTextRenameFailed = 63270;
constexpr uint32_t kTextDeleted = 54102, kTextDeleteFailed = 54100, kTextDeleteOther = 54101;
// The dialog's questions to its page.
constexpr uint32_t kAskPath = 6, kAskKind = 7;
// Shares the number 6 with kAskPath without a clash: this one goes from a page to the page
// control, the other from the dialog to its page, where it is told apart by child id.
constexpr uint32_t kPageClosed = 6;
constexpr int32_t kDefaultSize[2] = {370, 200};
constexpr float kButtonMinWidth = 100;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The rename dialog ---------------------------------------------------------------------------

class CTplRename : public CtlInstanceOps {
public:
    uint32_t index = 0;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter word is the template index itself, not a pointer. CTplPage passes the
        // selected index when it creates the dialog.
        index = param != nullptr ? uint32_t(*param) : 0;
        FrAddProc(frame, UiCtlDlgProc, kDialogFlags);
        const EncodedText title = TextEncodeIdArgs(kTextRenameTitle, 7, AcctCliGetTemplateName(index), 0);
        FrSetTitle(frame, title);
        Button(frame, kRenameStyle, TEMPLATES_RENAME_CANCEL, kTextCancel);
        // Starts disabled to match the empty name box; OnChildNotify switches it each time the
        // text changes.
        FrEnable(Button(frame, kRenameStyle, TEMPLATES_RENAME_RENAME, kTextRename), 0);
        const HFrame edit = Edit(frame, kRenameStyle, TEMPLATES_RENAME_EDIT, TEMPLATES_PATH_CHARS);
        Label(frame, kLabelStyle, TEMPLATES_RENAME_LABEL, TextEncodeId(kTextRenameLabel));
        FrSetFocus(edit);
    }

    void Rename()
    {
        char16_t path[TEMPLATES_PATH_CHARS] = {};
        // The page handles this note before the call returns, so a local buffer will do. No length
        // goes with the pointer, so the buffer must have TEMPLATES_PATH_CHARS units. It is zeroed
        // and therefore reads as an empty path if nothing is written.
        FrNotifyParent(frame, kAskPath, Ptr(path), 0);
        const std::u16string typed = EditText(Child(TEMPLATES_RENAME_EDIT), TEMPLATES_PATH_CHARS);
        if (typed.empty()) return;  // the rename button is disabled then
        // Two forms of the new name are built from one path: this one is for the chat line, while
        // the one passed through TemplatesStorePath goes to the account client.
        const std::u16string shown = std::u16string(path) + typed;
        const std::u16string name = std::u16string(TemplatesStorePath(path)) + typed;
        // Copied before the rename, because the chat line has to give the name as it was.
        const std::u16string old = AcctCliGetTemplateName(index);
        uint32_t code = ACCTCLI_CODE_DONE;
        AcctCliRenameTemplate(index, name.c_str(), &code);
        // Stays 2 if the page does not answer. The test below replaces any value above
        // TEMPLATE_KIND_EQUIP with the skill kind, so TemplatesGetKindText gets a kind it can
        // name.
        uint32_t kind = 2;
        FrNotifyParent(frame, kAskKind, Ptr(&kind), 0);
        const EncodedText kindText = TemplatesGetKindText(0, kind <= TEMPLATE_KIND_EQUIP ? kind : TEMPLATE_KIND_SKILL);
        if (code == ACCTCLI_CODE_DONE)
            Chat(TextEncodeIdArgs(kTextRenamed, 10, kindText, 8, old.c_str(), 9, shown.c_str(), 0));
        else
            Chat(TextEncodeIdArgs(kTextRenameFailed, 10, kindText, 8, old.c_str(), 0));
        // Must stay last, since index and frame belong to the dialog being destroyed. It also runs
        // when the rename failed, so another try starts from the page.
        FrDestroy(frame);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == TEMPLATES_RENAME_EDIT && note->code == CTL_EDIT_CHANGED)
            FrEnable(Child(TEMPLATES_RENAME_RENAME), CtlEditGetLength(Child(TEMPLATES_RENAME_EDIT)) != 0 ? 1 : 0);
        else if (note->childId == TEMPLATES_RENAME_EDIT && note->code == CTL_EDIT_ENTER)
            Press(Child(TEMPLATES_RENAME_RENAME));
        else if (note->childId == TEMPLATES_RENAME_CANCEL && note->code == kButtonClicked)
            FrDestroy(frame);
        else if (note->childId == TEMPLATES_RENAME_RENAME && note->code == kButtonClicked)
            Rename();
    }

    void Lay(float* r, float* total)
    {
        const float f = FrGetFontHeight(frame);
        MarginsSpec cancel = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonMinWidth, 0, 0, 0, 0, 0};
        MarginsSpec rename = cancel;
        // The buttons are laid in a copy of the rectangle. Each takes width from the copy, which
        // places them side by side from the right, while r keeps its full width for the label and
        // the box below.
        float row[4] = {r[0], r[1], r[2], r[3]};
        float rowTotal[2] = {};
        MarginsLay(Child(TEMPLATES_RENAME_CANCEL), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, row,
                   total != nullptr ? rowTotal : nullptr, &cancel);
        MarginsLay(Child(TEMPLATES_RENAME_RENAME), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, row,
                   total != nullptr ? rowTotal : nullptr, &rename);
        // The row's height is measured apart from rowTotal, because r still has to lose it at the
        // bottom, and that is needed when placing as well as when measuring.
        float probe[2] = {};
        const float offer[2] = {r[2] - r[0], r[3] - r[1]};
        FrMeasure(Child(TEMPLATES_RENAME_CANCEL), offer, probe);
        if (total != nullptr) {
            // The row shares its width with the other rows but adds to their height. With a row
            // 210 wide and 24 high, a total of {180, 50} becomes {210, 74}.
            total[0] = std::max(total[0], rowTotal[0]);
            total[1] += probe[1];
        }
        MarginsInset(MARGINS_BOTTOM, r, probe[1]);
        MarginsLayInset(MARGINS_BOTTOM, r, f, total);
        MarginsLay(Child(TEMPLATES_RENAME_LABEL), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, total);
        MarginsLayInset(MARGINS_TOP, r, f, total);
        MarginsLay(Child(TEMPLATES_RENAME_EDIT), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
};

// A page --------------------------------------------------------------------------------------

class CTplPage : public CtlInstanceOps {
public:
    uint32_t kind = TEMPLATE_KIND_SKILL;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame List() const { return Child(TEMPLATES_PAGE_LIST); }

    void OnAttach(const uintptr_t* param) override
    {
        kind = param != nullptr ? uint32_t(*param) : TEMPLATE_KIND_SKILL;
        ED_ASSERT_MSG(kind <= TEMPLATE_KIND_EQUIP, "TemplatesManagePage: no such kind");
        Button(frame, 0, TEMPLATES_PAGE_CLOSE, kTextClose);
        // Delete and Rename start disabled and Open hidden, so nothing can be triggered before
        // Refresh has seen the list's first selection.
        FrEnable(Button(frame, 0, TEMPLATES_PAGE_DELETE, kTextDelete), 0);
        FrShow(Button(frame, 0, TEMPLATES_PAGE_OPEN, kCaptionOpen), 0);
        Button(frame, 0, TEMPLATES_PAGE_RELOAD, kTextReload);
        FrEnable(Button(frame, 0, TEMPLATES_PAGE_RENAME, kTextRename), 0);
        const HFrame list = FrCreate(frame, 0, TEMPLATES_PAGE_LIST, TemplatesListProc, 0, nullptr);
        FrSendMsg(list, TEMPLATES_LIST_MSG_KIND, kind, nullptr);
        // Creating the list and sending it the kind runs its procedure, so the frame is checked
        // before Refresh uses it.
        if (FrIsValid(frame) != 0) Refresh();
    }

    TemplatesListSelection Selection() const { return ListSelection(List()); }

    void Refresh() const
    {
        const TemplatesListSelection s = Selection();
        const HFrame del = Child(TEMPLATES_PAGE_DELETE), open = Child(TEMPLATES_PAGE_OPEN);
        // Delete and Open take turns: a template row shows Delete, enabled only with a nonzero
        // index, and a folder row shows Open. A folder row with index 0 is the way up and changes
        // the caption of Open.
        if (s.isTemplate != 0) {
            FrShow(del, 1);
            FrEnable(del, s.index != 0 ? 1 : 0);
            FrShow(open, 0);
        } else {
            FrShow(del, 0);
            FrShow(open, 1);
            SetCaption(open, s.index == 0 ? kCaptionUp : kCaptionOpen);
        }
        FrEnable(Child(TEMPLATES_PAGE_RENAME), s.isTemplate != 0 ? 1 : 0);
        // Needed because showing or hiding a button changes which ones the row has to place.
        FrRequestLayout(frame);
    }

    void Delete() const
    {
        const TemplatesListSelection s = Selection();
        ED_ASSERT_MSG(s.isTemplate != 0 && s.index != 0, "TemplatesManagePage: deleting without a template");
        // Name, location and kind are read before the delete, since the index may no longer lead
        // to them afterwards. The name is copied into a string for the same reason.
        const std::u16string name = AcctCliGetTemplateName(s.index);
        const uint32_t origin = AcctCliGetTemplateLocation(s.index), stored = AcctCliGetTemplateKind(s.index);
        uint32_t code = ACCTCLI_CODE_DONE;
        AcctCliDeleteTemplate(s.index, &code);
        // Starts from ACCTCLI_CODE_DONE, so a call that leaves code alone counts as a success. A
        // file error has its own text and any other code shares the last one.
        const uint32_t text = code == ACCTCLI_CODE_DONE ? kTextDeleted : code == ACCTCLI_CODE_FILE ? kTextDeleteFailed : kTextDeleteOther;
        Chat(TextEncodeIdArgs(text, 10, TemplatesGetKindText(origin, stored), 8, name.c_str(), 0));
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case TEMPLATES_PAGE_CLOSE:
            // The page does not destroy the window itself. The page control passes this on as
            // CTL_PAGE_RELAYED and CTplManage closes the window.
            if (note->code == kButtonClicked) FrNotifyParent(frame, kPageClosed, 0, 0);
            return;
        case TEMPLATES_PAGE_DELETE:
            if (note->code == kButtonClicked) Delete();
            return;
        case TEMPLATES_PAGE_OPEN:
            if (note->code != kButtonClicked) return;
            FrSendMsg(List(), TEMPLATES_LIST_MSG_OPEN, 0, nullptr);
            Refresh();
            return;
        case TEMPLATES_PAGE_RELOAD:
            if (note->code == kButtonClicked) FrSendMsg(List(), TEMPLATES_LIST_MSG_RELOAD, 0, nullptr);
            return;
        case TEMPLATES_PAGE_RENAME: {
            if (note->code != kButtonClicked) return;
            const TemplatesListSelection s = Selection();
            // The click checks the selection again, because the dialog needs a nonzero index. An
            // existing dialog child blocks a second one, which would use the same child id.
            if (s.isTemplate == 0 || s.index == 0 || Child(TEMPLATES_PAGE_DIALOG) != 0) return;
            FrCreate(frame, kDialogStyle, TEMPLATES_PAGE_DIALOG, TemplatesRenameDlgProc, s.index, nullptr);
            return;
        }
        case TEMPLATES_PAGE_LIST:
            if (note->code == TEMPLATES_LIST_LET_GO || note->code == TEMPLATES_LIST_SELECTED) Refresh();
            return;
        case TEMPLATES_PAGE_DIALOG:
            // These two notes are questions, with arg as the address of the answer. The path is
            // written by the list straight into the dialog's buffer; the kind is written here.
            if (note->code == kAskPath && note->arg != 0) FrSendMsg(List(), TEMPLATES_LIST_MSG_PATH, 0, reinterpret_cast<void*>(note->arg));
            else if (note->code == kAskKind && note->arg != 0) *reinterpret_cast<uint32_t*>(note->arg) = kind;
            return;
        default: return;
        }
    }

    void Lay(float* r, float* total)
    {
        const float tallest =
            ButtonRow(r, {Child(TEMPLATES_PAGE_CLOSE), Child(TEMPLATES_PAGE_DELETE), Child(TEMPLATES_PAGE_OPEN), Child(TEMPLATES_PAGE_RENAME)},
                      {Child(TEMPLATES_PAGE_RELOAD)}, total);
        MarginsLayInset(MARGINS_BOTTOM, r, tallest + 2, total);
        // A null total marks the placing pass. The dialog is left out while measuring, so an open
        // dialog does not change the size the page reports. It is placed before the list is laid,
        // while r still spans the whole area beside the button row.
        if (const HFrame dialog = Child(TEMPLATES_PAGE_DIALOG); dialog != 0 && total == nullptr) {
            float size[2] = {};
            const float offer[2] = {r[2] - r[0], r[3] - r[1]};
            FrMeasure(dialog, offer, size);
            // Centres the dialog and clamps the offset at 0: in a room 300 wide, a dialog of 200
            // starts 50 in, and one of 340 starts at the left edge instead of 20 before it.
            const float at[2] = {r[0] + std::max(0.0f, (r[2] - r[0] - size[0]) / 2), r[1] + std::max(0.0f, (r[3] - r[1] - size[1]) / 2)};
            FrSetPos(dialog, at, size);
        }
        MarginsLay(List(), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, total);
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
};

// The window ----------------------------------------------------------------------------------

class CTplManage : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const words = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        // A null parameter, a null pointer inside it, or a first word other than
        // TEMPLATE_KIND_EQUIP opens the skill page.
        const uint32_t kind = words != nullptr && *words == TEMPLATE_KIND_EQUIP ? TEMPLATE_KIND_EQUIP : TEMPLATE_KIND_SKILL;
        const HFrame pages = FrCreate(frame, kPagesStyle, TEMPLATES_MANAGE_PAGES, UiCtlPageProc, 0, nullptr);
        // The kind is given twice: as the page's id, which the SHOW message below refers to, and
        // as the parameter that CTplPage::OnAttach reads as its kind.
        const CtlPageAdd skills = {TextEncodeId(kTextSkillsTab), 0, int32_t(TEMPLATE_KIND_SKILL), TemplatesManagePageProc,
                                   TEMPLATE_KIND_SKILL};
        FrSendMsg(pages, CTL_PAGE_MSG_ADD, Ptr(&skills), nullptr);
        const CtlPageAdd equip = {TextEncodeId(kTextEquipTab), 0, int32_t(TEMPLATE_KIND_EQUIP), TemplatesManagePageProc,
                                  TEMPLATE_KIND_EQUIP};
        FrSendMsg(pages, CTL_PAGE_MSG_ADD, Ptr(&equip), nullptr);
        // Sent after both pages have been added, so that either of them can be the one asked for.
        FrSendMsg(pages, CTL_PAGE_MSG_SHOW, kind, nullptr);
        FrSetDefSize(frame, kDefaultSize);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != TEMPLATES_MANAGE_PAGES || note->code != CTL_PAGE_RELAYED) return;
        // A relayed note carries the page's own note inside, so the page's code is in
        // relayed->code and not in note->code.
        const auto* const relayed = reinterpret_cast<const CtlPageNotify*>(note->arg);
        if (relayed != nullptr && relayed->code == kPageClosed) FrDestroy(frame);
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (MarginsClientRect(arg, r))
            MarginsPlace(FrGetChildById(frame, TEMPLATES_MANAGE_PAGES), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

uint32_t TempltManageWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CTplManage>::Proc(record, arg, out);
}

uint32_t TemplatesManagePageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Defined outside the unnamed namespace, as it is handed out as a procedure pointer; the class
    // behind it stays private here.
    return UiCtlInstance<CTplPage>::Proc(record, arg, out);
}

uint32_t TemplatesRenameDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CTplRename>::Proc(record, arg, out);
}
