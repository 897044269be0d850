// VnAcctNameSet: the account name panel, its name rows and the
// confirmation in which the chosen name is typed again.
#include "Products/Kv/Windows/Vendor/VnAcctNameSet.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/UiCtl/UiNameRow.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnText.h"

namespace {

// Lets the player pick one of the account's character names as the account name, type it again to
// confirm, and send it. The panel fills a frame list with name rows and asks the selected row for
// its name by message. Set opens the confirmation as a child frame, which reports OK or Cancel to
// the panel and leaves closing and sending to it. Two flags follow this path, first confirming,
// then pending, and Refresh derives the Set button's state from them and the selection. A matching
// result broadcast ends the wait.
constexpr uint32_t kHelpStyle = 0x100;
constexpr uint32_t kListStyle = 0x8000;
constexpr uint32_t kListContentStyle = uint32_t(CTL_FRAMELIST_SEL_FOLLOW) | CTL_FRAMELIST_SEL_FIRST;
constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kConfirmStyle = 0x30;
constexpr uint32_t kRowTextStyle = 0x8300, kRowTextEffects = 64, kInUseFont = 2;
constexpr uint32_t kPlainText = 8;
constexpr uint32_t kConfirmTextStyle = 0x300;
constexpr uint32_t kEditStyle = 0x24BB00;
constexpr uint32_t kOkStyle = 0x9300, kCancelStyle = 0x8B00, kCancelText = 24;
constexpr float kConfirmButtonWidth = 120, kConfirmWidth = 300;
// The selecting list's notifications: a row selected (argument: its child id).
constexpr uint32_t kSelectionMade = 8;
// Flags.
constexpr uint32_t kConfirming = 0x1, kPending = 0x2;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A name cut into the room of a name (at most 19 characters).
std::u16string Cut(const char16_t* name)
{
    // A null name gives an empty string. Names pass through here before they are kept or sent, so
    // they share one length limit.
    char16_t room[VN_ACCT_NAME_CHARS] = {};
    StrCopyW(room, name != nullptr ? name : u"", VN_ACCT_NAME_CHARS);
    return room;
}

// Compares at most VN_ACCT_NAME_CHARS characters. Callers check an account name for null before
// passing it.
bool SameName(const char16_t* a, const char16_t* b) { return StrCmpNW(a, b, VN_ACCT_NAME_CHARS) == 0; }

// The row -------------------------------------------------------------------------------------

class CVnAcctNameRow : public CtlInstanceOps {
public:
    // The row's own copy: the create record points into a buffer of Fill that the next character
    // overwrites.
    std::u16string name;

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const create = param != nullptr ? reinterpret_cast<const VnAcctNameRowCreate*>(*param) : nullptr;
        ED_ASSERT_MSG(create != nullptr && create->name != nullptr, "VnAcctNameRow: no name");
        name = Cut(create->name);
        const HFrame selection = FrCreate(frame, 0, VN_ACCT_ROW_SELECTION, GmCtlSelectionProc, 0, nullptr);
        FrSetOrder(selection, -1);
        const HFrame text = FrCreate(frame, kRowTextStyle, VN_ACCT_ROW_NAME, CtlTextProc, 0, nullptr);
        FrSendMsg(text, CTL_TEXT_MSG_EFFECTS, kRowTextEffects, nullptr);
        // The name is a literal parameter: shown as it stands, never read as markup.
        CtlTextSetText(text, TextEncodeIdArgs(kPlainText, 7, name.c_str(), 0));
        UiCategoryShowNormal(this);
        // The mark is decided once, at creation. A row does not follow a later change of the
        // account name.
        if (create->inUse != 0) {
            const HFrame inUse = FrCreate(frame, kRowTextStyle, VN_ACCT_ROW_IN_USE, CtlTextProc, 0, nullptr);
            FrSendMsg(inUse, CTL_TEXT_MSG_EFFECTS, kRowTextEffects, nullptr);
            FrSetFont(inUse, kInUseFont);
            CtlTextSetText(inUse, TextEncodeId(VN_ACCT_TEXT_IN_USE));
        }
    }

    void OnMouseDown(uintptr_t arg) override { UiNotifyButtonClick(this, reinterpret_cast<const FrMouseRecord*>(arg)); }
    void OnMouseOver(uintptr_t entered) override { FrSendChildMsg64(this, entered != 0 ? 1 : 0); }
    void OnClientSize(uintptr_t arg) override { UiLayoutListRow(this, reinterpret_cast<const FrClientSizeMsg*>(arg)); }
    void OnMeasure(uintptr_t arg) override { UiMeasureFixedHeight32(this, reinterpret_cast<const FrMeasureMsg*>(arg)); }
};

// The confirmation -----------------------------------------------------------------------------

class CVnAcctNameConfirm : public CtlInstanceOps {
public:
    // Kept for as long as the dialog lives, because each edit is compared with it, while the
    // caller's string ends with OpenConfirmation.
    std::u16string name;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const chosen = param != nullptr ? reinterpret_cast<const char16_t*>(*param) : nullptr;
        ED_ASSERT_MSG(chosen != nullptr, "VnAcctNameConfirm: no name");
        name = Cut(chosen);
        const HFrame text = FrCreate(frame, kConfirmTextStyle, VN_ACCT_CONFIRM_TEXT, CtlTextMlProc, 0, nullptr);
        // This text goes to a control that reads markup, so the name is first turned into a
        // literal; otherwise characters in it could act as tags.
        const std::u16string shown = VnMarkupLiteral(name.c_str());
        CtlTextMlSetText(text, TextEncodeIdArgs(VN_ACCT_TEXT_CONFIRM, 7, shown.c_str(), 0));
        const HFrame edit = FrCreate(frame, kEditStyle, VN_ACCT_CONFIRM_EDIT, UiCtlEditProc, 0, nullptr);
        // One more than a name's room, so that typing too much is noticed and not cut down to a
        // match. For a name of 19 characters, a 20th typed character meets the name's terminator
        // in SameName and the two differ.
        FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, VN_ACCT_NAME_CHARS + 1, nullptr);
        const HFrame ok = UiCtlBtnCreate(frame, kOkStyle, VN_ACCT_CONFIRM_OK, VN_ACCT_TEXT_SET);
        // The box starts empty and cannot match yet; the edit's change notification turns OK on.
        FrEnable(ok, 0);
        UiCtlBtnCreate(frame, kCancelStyle, VN_ACCT_CONFIRM_CANCEL, kCancelText);
        FrSetFocus(edit);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId == VN_ACCT_CONFIRM_EDIT && note->code == CTL_EDIT_CHANGED) {
            char16_t typed[VN_ACCT_NAME_CHARS + 1] = {};
            CtlEditGetText(Child(VN_ACCT_CONFIRM_EDIT), VN_ACCT_NAME_CHARS + 1, typed);
            // Set on every change, so OK goes off again as soon as the text stops matching.
            FrEnable(Child(VN_ACCT_CONFIRM_OK), SameName(typed, name.c_str()) ? 1 : 0);
        } else if (note->childId == VN_ACCT_CONFIRM_OK && note->code == CTL_BTN_CLICKED) {
            // The dialog does not close itself. The panel destroys it on this notification and
            // keeps its own flag in step.
            FrNotifyParent(frame, VN_ACCT_CONFIRM_NOTIFY_OK, 0, 0);
        } else if (note->childId == VN_ACCT_CONFIRM_CANCEL && note->code == CTL_BTN_CLICKED) {
            FrNotifyParent(frame, VN_ACCT_CONFIRM_NOTIFY_CANCEL, 0, 0);
        }
    }

    // The text, the box, then the two buttons at the bottom right.
    void Lay(float* r, float* total) const
    {
        const float f = FrGetFontHeight(frame);
        const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
        auto place = [&](HFrame child, uint32_t flags, MarginsSpec* desc) { MarginsLay(child, flags, r, total, desc); };
        auto inset = [&](uint32_t flags, float amount) {
            MarginsLayInset(flags, r, amount, total);
        };
        place(Child(VN_ACCT_CONFIRM_TEXT), top, nullptr);
        inset(MARGINS_TOP, f);
        place(Child(VN_ACCT_CONFIRM_EDIT), top, nullptr);
        inset(MARGINS_TOP, f);
        MarginsSpec cancel = {MARGINS_SPEC_WIDTH_AT_LEAST, kConfirmButtonWidth, 0, 0, 0, 0, 0};
        // Cancel goes first and takes the right edge; OK then lands to its left in the remaining
        // width.
        place(Child(VN_ACCT_CONFIRM_CANCEL), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, &cancel);
        MarginsSpec ok = {MARGINS_SPEC_WIDTH_AT_LEAST, kConfirmButtonWidth, 0, 0, 0, 0, 0};
        place(Child(VN_ACCT_CONFIRM_OK), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, &ok);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        float r[4] = {0, 0, size->width, size->height};
        Lay(r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        // Measured at the same fixed width that is reported below, so the height fits the way the
        // text wraps there.
        float r[4] = {0, 0, kConfirmWidth, m->height};
        // Lay uses this as a running total, so it has to start from zero.
        m->size[0] = m->size[1] = 0;
        Lay(r, m->size);
        // Replaces the width that Lay collected: the dialog is 300 wide whatever its children ask
        // for.
        m->size[0] = kConfirmWidth;
    }
};

// The panel -----------------------------------------------------------------------------------

class CVnAcctNamePanel : public CtlInstanceOps {
public:
    // kConfirming is set while the dialog is open, kPending from sending until the result. Either
    // one keeps Set off. The dialog is closed before Send, so the two do not overlap.
    uint32_t flags = 0;
    // The name as sent, kept for the success message because the selection may move while the
    // request is pending. It is emptied when the request is refused or cannot be sent.
    std::u16string requested;

    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT_MSG(param != nullptr && *param != 0, "VnAcctNameSet: no open record");
        VnTextCreate(frame, kHelpStyle, VN_ACCT_HELP, VN_ACCT_TEXT_HELP, nullptr);
        UiCtlBtnCreate(frame, kButtonStyle, VN_ACCT_SET, VN_ACCT_TEXT_SET);
        UiCtlBtnCreate(frame, kButtonStyle, VN_ACCT_EXIT, VN_EXIT_TEXT);
        if (const HFrame list = VnListView(frame, kListStyle, VN_ACCT_LIST, kListContentStyle, nullptr)) Fill(list);
        // Creating and filling the children may end with the frame gone; in that case nothing more
        // may be done with it.
        if (FrIsValid(frame) == 0) return;
        Refresh();
        VnResultRegister(frame);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame List() const { return CtlViewGetContent(Child(VN_ACCT_LIST)); }

    // Adds a row for each character whose status is 0, then the played character if none of those
    // rows had its name, and finally sorts the rows and selects one.
    void Fill(HFrame list) const
    {
        const char16_t* const inUse = UiGetAccountName();
        // The played character's name, cut before a bracketed word.
        char16_t own[VN_ACCT_NAME_CHARS] = {};
        const char16_t* const played = CharCliGetPlayerName2(MsCliGetOwnPlayerNumber());
        if (played != nullptr) CtParseWord(own, played, VN_ACCT_NAME_CHARS);
        else LogMsg(LOG_LEVEL_WARNING, "VnAcctNameSet: the played character has no name");
        // Without a played name there is nothing to add, so it counts as listed; otherwise an
        // empty row would appear.
        bool ownListed = played == nullptr;
        uint32_t i = 0;
        for (GcCharSummary summary = {}; GcGetCharacter(i, &summary) != 0; ++i) {
            // A skipped character still uses up its index, so row ids may have gaps but stay
            // unique. With index 1 of 0 to 2 skipped, the ids are 0 and 2.
            if (summary.status != 0) continue;
            // Forces a terminator into the last cell, since the name is compared and copied as a
            // string from here on.
            summary.name[VN_ACCT_NAME_CHARS - 1] = 0;
            const VnAcctNameRowCreate row = {inUse != nullptr && SameName(summary.name, inUse) ? 1u : 0u, summary.name};
            CtlFrameListAddFrame(list, 0, int32_t(i), VnAcctNameRowProc, Ptr(&row));
            if (SameName(summary.name, own)) ownListed = true;
        }
        if (!ownListed) {
            const VnAcctNameRowCreate row = {inUse != nullptr && SameName(own, inUse) ? 1u : 0u, own};
            // After the loop i is one past the last character's index, so this id is not taken.
            CtlFrameListAddFrame(list, 0, int32_t(i), VnAcctNameRowProc, Ptr(&row));
        }
        // The order has to be set before the sort message that uses it.
        FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&UiNameRowCompare), nullptr);
        FrSendMsg(list, CTL_FRAMELIST_MSG_SORT, 0, nullptr);
        // Gives the panel a selection from the start. An empty list has no such row, and then Set
        // stays off.
        if (const HFrame first = FrGetRelated(list, FR_REL_FIRST_CREATED, 0))
            FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_SET, uint32_t(FrGetChildId(first)), nullptr);
    }

    // The selected row's name (empty without a selection).
    std::u16string Selected() const
    {
        // Goes from the list to the selected id, from the id to the row's frame, and asks that
        // frame for its name. A failure at any step gives an empty string, which callers take as
        // no selection.
        int32_t id = 0;
        const HFrame list = List();
        if (list == 0 || CtlFrameListGetSelection(list, &id) == 0) return {};
        HFrame row = 0;
        FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, uint32_t(id), &row);
        if (row == 0) return {};
        TArray<char16_t> name;
        FrSendMsg(row, UI_NAME_ROW_MSG_NAME, 0, &name);
        // The row appends its terminator too, so the data can be read as a string; the count is
        // checked first because an unanswered message leaves the array without one.
        return name.Count() != 0 ? std::u16string(name.Data()) : std::u16string();
    }

    // Set is on when no dialog is open, no request is pending, a row is selected, and its name is
    // not the account name already. Without an account name any selected name will do. It must run
    // after each change of the flags or the selection.
    void Refresh() const
    {
        bool enabled = (flags & (kConfirming | kPending)) == 0;
        if (enabled) {
            const std::u16string selected = Selected();
            const char16_t* const inUse = UiGetAccountName();
            enabled = !selected.empty() && (inUse == nullptr || !SameName(selected.c_str(), inUse));
        }
        FrEnable(Child(VN_ACCT_SET), enabled ? 1 : 0);
    }

    void OpenConfirmation()
    {
        ED_ASSERT_MSG((flags & kConfirming) == 0, "VnAcctNameSet: the confirmation is open already");
        const std::u16string name = Selected();
        ED_ASSERT_MSG(!name.empty(), "VnAcctNameSet: no name selected");
        flags |= kConfirming;
        // The dialog gets a pointer to a local string and copies it while attaching, so it must
        // not keep the pointer.
        const HFrame dialog = FrCreate(frame, kConfirmStyle, VN_ACCT_CONFIRM, VnAcctNameConfirmProc, Ptr(name.c_str()), nullptr);
        FrAddProc(dialog, UiCtlDlgProc, 0);
        Refresh();
    }

    // Leaves the button alone: the cancel path calls Refresh itself, and Send does so on both of
    // its paths.
    void CloseConfirmation()
    {
        if (const HFrame dialog = Child(VN_ACCT_CONFIRM)) FrDestroy(dialog);
        flags &= ~kConfirming;
    }

    void Send()
    {
        ED_ASSERT_MSG((flags & kPending) == 0, "VnAcctNameSet: a request is pending");
        requested = Cut(Selected().c_str());
        // The character client drops the request while the own character
        // cannot act: then nothing is pending and the player may try again.
        if (!CharCliOwnIsStanding()) {
            LogMsg(LOG_LEVEL_WARNING, "VnAcctNameSet: the account name cannot be sent now");
            // kPending was not set, so no result is awaited and the button comes back.
            requested.clear();
            Refresh();
            return;
        }
        // Set before the request goes out, because OnResult drops a result that arrives while
        // nothing is pending.
        flags |= kPending;
        Refresh();
        CharCliSendRequest71(0, requested.c_str());
    }

    void OnResult(uint32_t message, uintptr_t arg)
    {
        uint32_t words[2];
        // Results are broadcast for other vendor kinds too. One of another kind, or one that
        // arrives while idle, must not end this wait.
        if (!VnResultWords(message, arg, words) || words[0] != VN_KIND_ACCOUNT_NAME || (flags & kPending) == 0) return;
        // Cleared before Refresh, which would otherwise keep Set off after a refusal.
        flags &= ~kPending;
        if (message == VN_UI_REFUSED) {
            requested.clear();
            Refresh();
            VnShowRefusal(frame, VN_ACCT_DIALOG, VN_KIND_ACCOUNT_NAME, words[1]);
            return;
        }
        CommCliShowText(VN_ACCT_CHAT_CHANNEL, TextEncodeIdArgs(VN_ACCT_TEXT_DONE, 7, requested.c_str(), 0));
        // Comes last, after the requested name has been used: the owner is asked to close the
        // panel, so its members must not be touched afterwards.
        FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_ACCT_LIST:
            if (note->code == kSelectionMade) {
                Refresh();
            } else if (note->code == FR_NOTIFY_CONTROL) {
                const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
                // The same code has two meanings here. From the list itself it says that the
                // selection moved; wrapped in a control notification it comes from an entry and
                // acts like a press of Set.
                if (entry != nullptr && entry->code == kSelectionMade)
                    FrSendMsg(Child(VN_ACCT_SET), CTL_BTN_MSG_CLICK, 0, nullptr);
            }
            break;
        case VN_ACCT_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_ACCT_SET:
            if (note->code == CTL_BTN_CLICKED) OpenConfirmation();
            break;
        case VN_ACCT_CONFIRM:
            if (note->code == VN_ACCT_CONFIRM_NOTIFY_OK) {
                // Closing first clears kConfirming, so if the request cannot be sent, the Refresh
                // inside Send is able to turn the button on again.
                CloseConfirmation();
                Send();
            } else if (note->code == VN_ACCT_CONFIRM_NOTIFY_CANCEL) {
                CloseConfirmation();
                Refresh();
            }
            break;
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        const float f = FrGetFontHeight(frame);
        float r[4] = {0, 0, size->width, size->height};
        MarginsPlace(Child(VN_ACCT_HELP), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, f);
        // The buttons use up width from this copy, so the list below still gets the full width of
        // r.
        float q[4] = {r[0], r[1], r[2], r[3]};
        MarginsSpec exit = {MARGINS_SPEC_WIDTH_AT_LEAST, 100, 0, 0, 0, 0, 0};
        MarginsPlace(Child(VN_ACCT_EXIT), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, q, &exit);
        MarginsSpec set = {MARGINS_SPEC_WIDTH_AT_LEAST, 100, 0, 0, 0, 0, 0};
        MarginsPlace(Child(VN_ACCT_SET), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, q, &set);
        // Takes the taller button and half a font height off the bottom. With heights of 24 and 20
        // and a font height of 16, that is 24 + 8 = 32 units.
        MarginsInset(MARGINS_BOTTOM, r, std::max(exit.resultHeight, set.resultHeight) + f / 2);
        MarginsPlace(Child(VN_ACCT_LIST), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
        if (const HFrame dialog = Child(VN_ACCT_CONFIRM)) {
            const float available[2] = {size->width, size->height};
            float wanted[2] = {0, 0};
            // An open dialog is measured and centred again on every new size. In a panel 500 wide,
            // a dialog 300 wide starts at (500 - 300) / 2 = 100.
            FrMeasure(dialog, available, wanted);
            const float pos[2] = {(size->width - wanted[0]) / 2, (size->height - wanted[1]) / 2};
            FrSetPos(dialog, pos, wanted);
        }
    }
};

} // namespace

uint32_t VnAcctNameRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const row = UiCtlInstance<CVnAcctNameRow>::Get(record);
        switch (record->message) {
        case VN_ACCT_ROW_MSG_NORMAL: UiCategoryShowNormal(row); return 0;
        case VN_ACCT_ROW_MSG_SELECTED: UiCategoryShowHighlight(row); return 0;
        case UI_NAME_ROW_MSG_NAME: {
            auto* const copy = static_cast<TArray<char16_t>*>(out);
            ED_ASSERT_MSG(copy != nullptr, "VnAcctNameRow: no array for the name");
            // Emptied first, so a reused array holds this name alone. The one extra character
            // appended below is the terminator that Selected relies on.
            ArrayShrinkCount(copy, 0);
            copy->Append(row->name.c_str(), uint32_t(row->name.size() + 1));
            return 0;
        }
        default: break;
        }
    }
    return UiCtlInstance<CVnAcctNameRow>::Proc(record, arg, out);
}

uint32_t VnAcctNameConfirmProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CVnAcctNameConfirm>::Proc(record, arg, out);
}

uint32_t VnAcctNamePanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnAcctNamePanel>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED: panel->OnResult(record->message, arg); return 0;
        // Taken here without any action, so it does not reach the general handler.
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnAcctNamePanel>::Proc(record, arg, out);
}
