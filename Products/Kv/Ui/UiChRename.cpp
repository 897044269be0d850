// UiChRename: the rename prompt.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiChLayout.h"
#include "Products/Kv/Ui/UiChPrompt.h"
#include "Products/Kv/Ui/UiNameCreator.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiError.h"

namespace {

// Drives one dialog from typing a new name to the answer of the rename request. Update decides
// from the entry's text whether the rename button may be pressed, Send disables the dialog, puts
// up the wait child and sends the request, and OnOsEvent matches the answer to the names, takes
// the wait child down and then closes the dialog or leaves it open. Notifying, enabling or
// creating children may end with this frame destroyed, so those steps work on a local copy of the
// handle and test it before going on.
constexpr uint32_t kNameChars = 20;

// Keeps at most 19 units and zeroes the rest, so the result is terminated whatever the source
// holds: a 25-unit name is cut to its first 19. A null source gives the empty name.
void CopyName(char16_t* to, const char16_t* from)
{
    std::memset(to, 0, kNameChars * sizeof(char16_t));
    if (from == nullptr) return;
    for (uint32_t i = 0; i + 1 < kNameChars && from[i] != 0; ++i) to[i] = from[i];
}

// The first shared zero ends the comparison, so leftovers behind a terminator do not count. Two
// arrays filled to 20 units without a zero are equal when all 20 units match, and nothing beyond
// them is read.
bool SameName(const char16_t* a, const char16_t* b)
{
    for (uint32_t i = 0; i < kNameChars; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

class Rename : public UiChArranged {
public:
    char16_t oldName[kNameChars] = {};

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT_MSG(param != nullptr && *param != 0, "UiChRename: no name");
        // The prompt keeps its own copy because the selection screen passes its selectedName
        // buffer, which it clears on each change of selection.
        CopyName(oldName, reinterpret_cast<const char16_t*>(*param));
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message == FR_MSG_CREATED) return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        if (record->message == FR_MSG_ENABLE) {
            return CtlAfterBase(record, arg, out, result, [&] {
                // The entry follows the dialog's enabled state, so the typed name cannot be edited
                // while Send has the dialog disabled. Update then recomputes both buttons for the
                // new state.
                if (const HFrame entry = FrGetChildById(frame, UI_CHRENAME_ENTRY)) FrEnable(entry, arg != 0 ? 1 : 0);
                Update();
            });
        }
        return false;
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->code != 6) return;
        const HFrame self = frame;
        switch (n->childId) {
        case UI_CHRENAME_CANCEL:
            FrNotifyParent(self, 7, 0, 0);
            // The parent may already have destroyed the prompt while handling the notification,
            // and a second destroy must not follow.
            if (FrIsValid(self) != 0) FrDestroy(self);
            break;
        case UI_CHRENAME_RENAME: Send(); break;
        case UI_CHRENAME_ENTRY: Update(); break;
        default: break;
        }
    }

    void OnOsEvent(uintptr_t arg) override
    {
        const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
        if (event == nullptr || event->words[0] != GC_NOTIFY_RENAME_CHARACTER) return;
        // The record is copied out of the event by its full size, so shorter data is refused
        // before the copy.
        if (event->words[2] < sizeof(GcRenameRecord) || event->data == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "UiChRename: rename result of %u bytes", event->words[2]);
            return;
        }
        GcRenameRecord r{};
        std::memcpy(&r, event->data, sizeof r);
        char16_t typed[kNameChars] = {};
        EntryText(typed);
        // The session answers every rename of the account: a result for other
        // names is not this prompt's.
        if (!SameName(r.oldName, oldName) || !SameName(r.newName, typed)) {
            LogMsg(LOG_LEVEL_ERROR, "UiChRename: a rename result for other names is ignored");
            return;
        }
        const HFrame self = frame;
        // The wait child goes first, then the dialog is enabled, which refreshes the entry and
        // both buttons through FR_MSG_ENABLE.
        if (const HFrame wait = FrGetChildById(self, UI_CHRENAME_WAIT)) FrDestroy(wait);
        FrEnable(self, 1);
        if (FrIsValid(self) == 0) return;
        if (r.result == 0) {
            UiChRenameDone done{};
            CopyName(done.oldName, oldName);
            CopyName(done.newName, typed);
            // The notification points at a local record, so the parent has to copy what it needs
            // before it returns.
            FrNotifyParent(self, 6, reinterpret_cast<uintptr_t>(&done), 0);
            if (FrIsValid(self) != 0) FrDestroy(self);
        } else if (r.result != 1) {
            UiErrorShow(self, UI_CHRENAME_ERROR, event);
        }
    }

protected:
    // The width is capped at 450: 600 available gives 450, while 300 available stays 300.
    float MeasureWidth(float available) const override { return std::min(available, 450.0f); }
    void Measured(const float* total, float* size) const override
    {
        size[0] = std::min(total[0], 450.0f);
        size[1] = total[1];
    }

private:
    void Build()
    {
        const HFrame self = frame;
        // The answer to the rename request arrives as an OS event, so the frame registers for that
        // message before a request can be sent.
        FrRegisterMsg(self, FR_MSG_OS_EVENT);
        UiChButton(self, 0x88B00, UI_CHRENAME_CANCEL, 444);
        UiChButton(self, 0x89300, UI_CHRENAME_RENAME, 445);
        const UiNameCreatorCreate create{0};
        const HFrame entry =
            FrCreate(self, 0x300, UI_CHRENAME_ENTRY, UiNameCreatorProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        FrCreate(self, 0x300, UI_CHRENAME_TEXT, CtlTextProc,
                 reinterpret_cast<uintptr_t>(TextEncodeIdArgs(446, 7, static_cast<const char16_t*>(oldName), 0)),
                 nullptr);
        if (FrIsValid(self) == 0) return;
        if (FrIsValid(entry) != 0) FrSetFocus(entry);
        Update();
    }

    void EntryText(char16_t* text) const
    {
        // The buffer has one unit more than is asked for, and CopyName then cuts the text to 19
        // units and a terminator. Without an entry child the result is the empty name.
        char16_t buffer[kNameChars + 1] = {};
        if (const HFrame entry = FrGetChildById(frame, UI_CHRENAME_ENTRY))
            FrSendMsg(entry, UI_NAME_MSG_GET_TEXT, kNameChars, buffer);
        CopyName(text, buffer);
    }

    void Update()
    {
        const uint32_t enabled = FrIsEnabled(frame);
        if (const HFrame cancel = FrGetChildById(frame, UI_CHRENAME_CANCEL)) FrEnable(cancel, enabled);
        const HFrame rename = FrGetChildById(frame, UI_CHRENAME_RENAME);
        if (rename == 0) return;
        uint32_t valid = 0;
        char16_t typed[kNameChars] = {};
        if (const HFrame entry = FrGetChildById(frame, UI_CHRENAME_ENTRY))
            FrSendMsg(entry, UI_NAME_MSG_IS_VALID, 0, &valid);
        EntryText(typed);
        // Three conditions must hold together: the dialog is enabled, the entry calls its text
        // valid, and the text differs from the old name. Retyping the old name therefore leaves
        // the button disabled.
        FrEnable(rename, enabled != 0 && valid != 0 && !SameName(typed, oldName) ? 1 : 0);
    }

    void Send()
    {
        char16_t typed[kNameChars] = {};
        EntryText(typed);
        const HFrame self = frame;
        FrEnable(self, 0);
        if (FrIsValid(self) == 0) return;
        FrCreate(self, 0, UI_CHRENAME_WAIT, DlgNetCancel, 0, nullptr);
        if (FrIsValid(self) == 0) return;
        // The request goes out last, when the dialog is disabled and the wait child is up. If
        // either step destroyed the frame, nothing is sent.
        GcRenameCharacter(oldName, typed);
    }

    void Arrange(float* rect, float* total) override
    {
        // The text and the entry are stacked from the top with one font height between them. The
        // buttons are laid from the bottom right, cancel first and so outermost, and take only
        // width from the rectangle. The height of the taller one is therefore taken off the bottom
        // in a separate step at the end.
        const float font = FrGetFontHeight(frame);
        constexpr uint32_t kTop = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT;
        MarginsLay(FrGetChildById(frame, UI_CHRENAME_TEXT), kTop, rect, total);
        MarginsLayInset(MARGINS_TOP, rect, font, total);
        MarginsLay(FrGetChildById(frame, UI_CHRENAME_ENTRY), kTop, rect, total);
        float tallest = 0;
        for (const int32_t id : {UI_CHRENAME_CANCEL, UI_CHRENAME_RENAME}) {
            MarginsSpec margins{MARGINS_SPEC_WIDTH_AT_LEAST, 100, 0, 0, 0, 0, 0};
            MarginsLay(FrGetChildById(frame, id), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, rect, total,
                      &margins);
            tallest = std::max(tallest, margins.resultHeight);
        }
        MarginsLayInset(MARGINS_BOTTOM, rect, tallest, total);
    }
};

} // namespace

uint32_t UiChRenameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Rename>::Proc(record, arg, out);
}

HFrame UiChRenameOpen(HFrame parent, const char16_t* oldName)
{
    return UiChOpenPrompt(parent, UI_CHRENAME_CHILD, UiChRenameProc, oldName);
}
