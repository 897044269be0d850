// GmChatText: the check of a chat line against the characters the current
// territory allows, before the line is sent.
//
// A convenience for the player, like the name checks (GmName.h): the
// servers filter chat themselves, and nothing may rely on this check for
// security. It never asserts on what the player types.
#pragma once

#include <cstdint>

// Fault bits of GmChatTextCheck.
enum : uint32_t {
    GM_CHAT_TOO_LONG = 0x01,      // the line filled the buffer; its last character became the terminator
    GM_CHAT_INVALID = 0x02,       // a control character or one outside every character range
    GM_CHAT_NOT_ALLOWED = 0x08,   // a character of a range or ideograph class the territory does not allow
};

// Territories 0-7 of the chat check; any other value reads as 0.
constexpr uint32_t GM_CHAT_TERRITORY_COUNT = 8;

// Copies input (to its terminator or bufferSize characters) into output
// (at least bufferSize characters; it may be input itself), terminated,
// with every refused character as "#", and gives the fault bits. With
// unrestricted set, every character of a range passes, as in territory 7.
// Returns GM_RESULT_CHAT_REFUSED (GmName.h) on any fault, else 0.
uint32_t GmChatTextCheck(char16_t* output, const char16_t* input, uint32_t bufferSize, uint32_t territory,
                         bool unrestricted, uint32_t* faults);
