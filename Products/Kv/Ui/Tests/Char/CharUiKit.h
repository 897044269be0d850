// Helpers of the character tests on the UI kit: typing into an edit box as
// the framework delivers characters, reading a control's encoded text and a
// rule line's icon cell, and a parent that records its children's
// notifications.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"

struct CharNote {
    int32_t child;
    uint32_t code;
    std::u16string text;        // the argument read as a name (20 characters), when there is one
    std::u16string second;      // the second name of a rename result
};
std::vector<CharNote>& CharNotes();
// A plain parent frame that records every notification of code 6 or more.
uint32_t CharParentProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Types text into an edit box (a character message each).
void CharType(HFrame edit, const std::u16string& text);
// Empties an edit box and types text.
void CharRetype(HFrame edit, const std::u16string& text);
// The encoded text of an engine text control, or (markedUp) of a marked-up one.
std::u16string CharEncoded(HFrame text, bool markedUp = false);
// An encoded text as a string (to compare with CharEncoded).
std::u16string CharText(const uint16_t* encoded);
// The icon cell of a rule line (-1 when none).
int32_t CharIconCell(HFrame line);
