// What the account screens' sources share.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// "BottomBar": the interface's bar art over the frame, no mouse input.
uint32_t ActAccountBottomBarProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A text label of string textId (font: -1 keeps the frame's).
HFrame ActAccountLabel(HFrame parent, uint32_t style, int32_t id, uint32_t textId, const char16_t* name,
                       int32_t font = -1);
// A state icon (image-list cell) child of the list.
HFrame ActAccountIcon(HFrame parent, int32_t id, HFrameImageList list, const char16_t* name);
void ActAccountSetIcon(HFrame parent, int32_t id, HFrameImageList list, bool held);
// A posted event's error code: the record's first word, or failed
// (0xFFFFFFFF) with a log line when the record is shorter than need bytes.
uint32_t ActAccountEventCode(const FrOsEventMsg* event, uint32_t need, const char* who);
// Copies a wide text field of capacity characters (terminated or not) into
// out (capacity + 1 characters).
void ActAccountField(char16_t* out, const char16_t* field, uint32_t capacity);
// Reads an edit's text into out (capacity characters, terminator included).
void ActAccountEditText(HFrame parent, int32_t id, char16_t* out, uint32_t capacity);
// Whether an e-mail address passes the e-mail check (GmNameCheckEmail with
// flags, at most 64 characters), which is defined over the lower-cased address.
bool ActAccountEmailValid(const char16_t* email, uint32_t flags);
// Overwrites a buffer that held a password.
void ActAccountWipe(void* buffer, uint32_t bytes);

// What the wizards' steps share (ActCreate, ActEdit): the answer to
// ACT_ACCOUNT_MSG_STEP (the current step to an out integer, result 0;
// returns true: answered), and the focus given to a child of a step unless
// it or a child of its holds it already.
bool ActAccountAnswerStep(int32_t current, void* out, uint32_t* result);
void ActAccountFocusChild(HFrame child);
// A wizard's child row for the step shown: a child not of the step is
// hidden; one of it is made by make() when missing (make returns it, or 0)
// and shown. Returns the child shown, else 0 (also when the wizard died
// meanwhile: FrIsValid(wizard) tells).
template <class Make>
HFrame ActAccountStepChild(HFrame wizard, HFrame child, bool belongs, Make&& make)
{
    if (!belongs) {
        if (child != 0) FrShow(child, 0);
        return 0;
    }
    if (child == 0) child = make();
    if (FrIsValid(wizard) == 0 || child == 0) return 0;
    FrShow(child, 1);
    return child;
}
