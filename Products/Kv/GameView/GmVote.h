// GmVote: the "Vote" game window (registry row 56). The player answers a vote
// about a named player with one of six answers; the answer last chosen is
// kept in the numeric preference 29 for the next vote.
//
// The game view opens it with a GmVoteParam (through the window registry:
// the creation argument points to the record's address). Children:
//   0-5  the answer buttons (radio buttons of the front end's skin; the
//        chosen one is pressed in)
//   6    cancel (closes the window)
//   7    send (sends the vote, then closes the window)
//   8    the icon (cell 1 of the class's icon sheet)
//   9    the chosen answer's description (marked-up text)
//   10   the question (marked-up text 77607 with the name as parameter 7)
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

struct GmVoteParam {
    uint32_t thirdAllowed;   // 0: the answer of choice 3 is disabled
    const char16_t* name;    // the named player (copied by the window)
};

// The preference that keeps the chosen answer (a value 0-5).
constexpr uint32_t GM_VOTE_PREF = 29;

enum : int32_t {
    GM_VOTE_CHILD_CANCEL = 6,
    GM_VOTE_CHILD_SEND = 7,
    GM_VOTE_CHILD_ICON = 8,
    GM_VOTE_CHILD_DESCRIPTION = 9,
    GM_VOTE_CHILD_QUESTION = 10,
};

// One answer: its button's caption and description texts and the choice
// value it stores and sends.
struct GmVoteAnswer {
    uint32_t caption;
    uint32_t description;
    uint32_t choice;
};
constexpr uint32_t GM_VOTE_ANSWERS = 6;
// The answer of button 0-5.
const GmVoteAnswer& GmVoteGetAnswer(uint32_t button);
// The button shown for a stored choice (0-5), or 6 for a value outside 0-5.
uint32_t GmVoteButtonOfChoice(uint32_t choice);
// The question text's literal name: the name as a literal run of the
// marked-up text ("<quote=N>" and the name), so mark-up in a name shows as
// text.
void GmVoteQuotedName(const char16_t* name, char16_t* out, uint32_t capacity);

uint32_t VoteWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
