// GmName: checks of what the player types as a name (three kinds, each in
// one of five scripts) or as the e-mail address that names the account, and
// the tidying of a typed name.
//
// These checks are conveniences for the player: they show, before anything
// is sent, which characters and rules the servers would refuse. The servers
// enforce the rules themselves; nothing may rely on these checks for
// security or to make a text safe to use.
//
// A check never rejects silently: it writes a terminated copy of the input
// in which every offending character is "#" (so that the entry control can
// mark those positions) and returns result bits or a code. Whatever the
// player types gives a result; only a null pointer, a buffer size of 0, a
// kind above 2 or a script above 4 (programming errors) are assertions.
// Every call is pure and may run on any thread.
#pragma once

#include <cstdint>

// Name kinds: 0 and 1 (character and account names; kind 1 allows longer
// names in the spaced scripts) and 2 (short names: 2-4 characters).
constexpr uint32_t GM_NAME_KIND_COUNT = 3;

// Name scripts and what each allows:
//   0  ideographs of class bit 0x40 (TokenCjkClass), Latin letters
//   1  ideographs of class bit 0x10, Latin letters
//   2  Latin letters and spaces
//   3  ideographs of class bit 0x04, hiragana, katakana, Latin letters
//   4  Hangul syllables, Latin letters, digits, spaces
constexpr uint32_t GM_NAME_SCRIPT_COUNT = 5;

// Result bits of GmNameCheck; the rule bits of a kind and script name which
// of them it applies (and the interface shows as rule lines).
enum : uint32_t {
    GM_NAME_TOO_LONG = 0x01,        // the weighted length exceeds the maximum, or the input filled the buffer
    GM_NAME_TOO_SHORT = 0x02,
    GM_NAME_NO_SCRIPT = 0x04,       // no ideograph, kana or Hangul syllable (or empty)
    GM_NAME_ONE_WORD = 0x08,        // script 2: no space (or empty)
    GM_NAME_BAD_CHARACTER = 0x10,   // not allowed, misplaced, or a trailing space or middle dot
    GM_NAME_DIGIT = 0x20,
    GM_NAME_SPACE = 0x40,           // a space where no space is allowed
};

// Result codes of GmNameNormalize, GmNameCheckEmail and GmChatTextCheck.
enum : uint32_t {
    GM_RESULT_OK = 0,
    GM_RESULT_MALFORMED = 27,       // e-mail pattern incomplete or starting with the at sign; a name under 2 characters
    GM_RESULT_BAD_CHARACTER = 28,   // an e-mail character not allowed in its place
    GM_RESULT_TOO_LONG = 30,        // the e-mail address filled the buffer
    GM_RESULT_CHAT_REFUSED = 138,   // a chat line with a fault
};

// Flags of GmNameCheckEmail and GmEmailCharValid.
enum : uint32_t {
    GM_EMAIL_NO_DOMAIN_DOT = 0x02,  // the pattern "*@*" instead of "*@*.*"
    GM_EMAIL_BACKSLASH = 0x04,      // a backslash is an at sign too; ";" and "\" are allowed
};

// Rewrites the name in place: runs of white space (9-13, 32) become one
// space, none at either end, and each word starts with a capital (a-z
// raised) followed by small letters (A-Z lowered). Returns
// GM_RESULT_MALFORMED when the words hold fewer than 2 characters, else
// GM_RESULT_OK.
uint32_t GmNameNormalize(char16_t* name);

// Checks a name of one kind in one script: walks input to its terminator
// or bufferSize characters, writing a terminated copy into output (at
// least bufferSize characters) with offending characters as "#". Gives the
// result bits and the characters still allowed (the maximum less the
// weighted length so far, not below 0; ideographs and kana weigh 2).
void GmNameCheck(uint32_t kind, char16_t* output, const char16_t* input, uint32_t bufferSize, uint32_t script,
                 uint32_t* resultBits, uint32_t* remaining);

// The rule bits of a kind and script: kinds 0 and 1 by script (0 above 4),
// kind 2 always 0x73.
uint32_t GmNameGetRules(uint32_t kind, uint32_t script);
// The minimum and maximum weighted length of a kind and script (both 0 for
// a script above 4).
void GmNameGetLengths(uint32_t kind, uint32_t script, uint32_t* minimum, uint32_t* maximum);
// The scripts a territory (0-6; any other reads as 0) offers for a kind,
// the default first; their count in *count. The list is constant.
const uint32_t* GmNameGetScripts(uint32_t kind, uint32_t territory, uint32_t* count);

// Checks an e-mail address against "*@*.*" (or "*@*"): a terminated copy of
// at most bufferSize characters goes to output (which may be input itself),
// refused characters as "#". Returns GM_RESULT_OK, GM_RESULT_MALFORMED,
// GM_RESULT_BAD_CHARACTER or GM_RESULT_TOO_LONG (the buffer filled before a
// terminator; the copy's last character becomes the terminator).
uint32_t GmNameCheckEmail(char16_t* output, const char16_t* input, uint32_t bufferSize, uint32_t flags);

// Whether c may appear in an e-mail address: a-z, 0-9, "+", "-", ".",
// "@", "_", with GM_EMAIL_BACKSLASH also ";" and "\". Capitals are refused
// (callers lower-case first when they only mark characters).
bool GmEmailCharValid(char16_t c, uint32_t flags);
