// The helpers of CharUiKit.h.
#include "Products/Kv/Ui/Tests/Char/CharUiKit.h"

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Ui/UiChPrompt.h"

// Drives edit boxes, reads control text and icons, and collects child notifications in one list
// shared by the whole program. CharParentProc appends to that list and nothing here empties it, so
// a test must clear it to start afresh.
std::vector<CharNote>& CharNotes()
{
    static std::vector<CharNote> notes;
    return notes;
}

uint32_t CharParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Lower codes are swallowed: neither recorded nor passed to the base procedure.
        if (n->code < 6) return 0;
        CharNote note{n->childId, n->code, {}, {}};
        if (n->arg != 0 && n->code == 6 && n->childId == UI_CHRENAME_CHILD) {
            const auto* done = reinterpret_cast<const UiChRenameDone*>(n->arg);
            note.text = done->oldName;
            note.second = done->newName;
        } else if (n->arg != 0 && n->code == 6) {
            // Any other child's non-zero code 6 argument is read as zero-terminated text, so it
            // must point to such a string.
            note.text = reinterpret_cast<const char16_t*>(n->arg);
        }
        CharNotes().push_back(note);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void CharType(HFrame edit, const std::u16string& text)
{
    for (const char16_t c : text) {
        const FrCharRecord r{c, 0, 0};
        FrSendFrameMsg(FrResolve(edit), FR_MSG_CHAR, reinterpret_cast<uintptr_t>(&r), nullptr);
    }
}

void CharRetype(HFrame edit, const std::u16string& text)
{
    // Emptied directly, so only the new text arrives as character messages.
    CtlEditSetText(edit, u"");
    CharType(edit, text);
}

std::u16string CharEncoded(HFrame text, bool markedUp)
{
    TArray<char16_t> chars;
    FrSendMsg(text, markedUp ? uint32_t(CTL_TEXTML_MSG_GET_TEXT) : uint32_t(CTL_TEXT_MSG_GET_TEXT), 0, &chars);
    std::u16string out;
    // Stops at the first zero, leaving the terminator out so the result compares equal to
    // CharText.
    for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
    return out;
}

std::u16string CharText(const uint16_t* encoded)
{
    std::u16string out;
    for (const uint16_t* p = encoded; *p != 0; ++p) out.push_back(char16_t(*p));
    return out;
}

int32_t CharIconCell(HFrame line)
{
    const HFrame icon = FrGetChildById(line, 0);
    return icon != 0 ? CtlImageListGetCell(icon) : -1;
}
