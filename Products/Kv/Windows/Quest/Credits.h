// Credits: the credits of one campaign chapter as a list of categories.
// A category (CreditsCategoryProc, created with a pointer to its credits
// record) shows an optional heading and subheading, a centred column of
// names and a two-column block of pairs, each block from one game text of
// entries separated by ";". The roll (CreditsRollProc) lists the
// categories of a chapter: with style 1024 a dialog with a chapter drop list
// over a scrolling list, otherwise a roll that moves up 16 units a second
// by itself and destroys itself once its last line has passed.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The category's children.
enum : int32_t {
    CREDITS_HEADING = 0,
    CREDITS_SUBHEADING = 1,
    CREDITS_FIRST_NAME = 2,
    CREDITS_NAMES_END = 0x1000002,
    CREDITS_FIRST_PAIR = 0x1000003,   // odd ids left entries, even ids right entries
    CREDITS_PAIRS_END = 0x11000003,
};
// The category's text requests (message 48's keys).
constexpr uint32_t CREDITS_KEY_NAMES = CREDITS_FIRST_NAME;
constexpr uint32_t CREDITS_KEY_PAIRS = CREDITS_FIRST_PAIR;
// The framework broadcast on which the texts are requested again.
constexpr uint32_t CREDITS_BROADCAST_TEXTS = 58;

// The roll's children and form.
enum : int32_t {
    CREDITS_ROLL_LIST = 0,    // the roll's frame list, or the dialog's view
    CREDITS_ROLL_CHAPTER = 1, // the dialog's drop list
};
constexpr uint32_t CREDITS_ROLL_DIALOG = 1024;
constexpr uint32_t CREDITS_ROLL_MSG_CHAPTER = 64;   // arg: chapter 1-5
constexpr uint32_t CREDITS_CHAPTERS = 5;
// Units the roll moves per millisecond.
constexpr float CREDITS_ROLL_SPEED = 0.016f;

uint32_t CreditsCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CreditsHeadingProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CreditsSubheadingProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CreditsNameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CreditsRollProc(const FrMsgRecord* record, uintptr_t arg, void* out);
