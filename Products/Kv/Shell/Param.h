// Param: the client's command-line switches. The 33 named switches are
// parsed once, early in the client main, into 49 numbered slots that any
// module reads by number: on/off slots 0-33, text slots 34-45 (260 UTF-16
// characters each, always terminated) and number slots 46-48. Slots that
// no switch fills stay 0 or empty unless a module sets them; only the
// on/off slots change after the parse (the server sessions set three).
//
// Errors in the command line are logged (the parser's messages), counted
// and leave the slots they concern as they were; the client main refuses to
// start on a command line with errors. The password's value is never
// logged; once the process's own command line is parsed it no longer shows
// in the process list (Host secret argument), and a restarted copy gets it
// through an inherited pipe. Out-of-range slots are assertions.
#pragma once

#include <cstdint>

// Slot ranges.
constexpr uint32_t PARAM_LAST_FLAG = 33;
constexpr uint32_t PARAM_FIRST_TEXT = 34;
constexpr uint32_t PARAM_LAST_TEXT = 45;
constexpr uint32_t PARAM_FIRST_NUMBER = 46;
constexpr uint32_t PARAM_LAST_NUMBER = 48;
// Characters of a text slot, terminator included.
constexpr uint32_t PARAM_TEXT_CHARS = 260;

// The slots, named after their switches (the others are named by number).
enum : uint32_t {
    PARAM_BMP = 1,
    PARAM_DIAG = 3,
    PARAM_DSOUND = 4,
    PARAM_IMAGE = 5,
    PARAM_DX8 = 6,
    PARAM_NOFQDN = 8,
    PARAM_FQDN = 9,
    PARAM_MUTE = 12,
    PARAM_NOSHADERS = 15,
    PARAM_NOSOUND = 16,
    PARAM_NOUI = 17,
    PARAM_PERF = 18,
    PARAM_OLDAUTH = 19,
    PARAM_MCE = 21,
    PARAM_REPAIR = 22,
    PARAM_RESETMAP = 23,
    PARAM_SNDASIO = 24,
    PARAM_SNDFASTBUF = 25,
    PARAM_SNDWINMM = 26,
    PARAM_UNINSTALL = 29,
    PARAM_UPDATE = 30,
    PARAM_NEWAUTH = 31,
    PARAM_WINDOWED = 32,
    PARAM_EXIT = 33,
    PARAM_AUTHSRV = 35,
    PARAM_CHARACTER = 36,
    PARAM_EMAIL = 37,
    PARAM_MAP = 38,
    PARAM_PASSWORD = 40,
    PARAM_PLAYBACK_FILE = 41,   // no switch: the event file to play back
    PARAM_TEXT_42 = 42,         // no switch
    PARAM_PORTALDLL = 43,
    PARAM_PORTAL = 44,
    PARAM_CONTEXT_NAME = 45,    // no switch: the main context's name
    PARAM_PORT = 46,
    PARAM_FPS = 47,
    PARAM_NUMBER_48 = 48,       // no switch
};

// Parses the process's command line into the slots; only the first call
// (of this and ParamParseCommandLine) does anything.
void ParamParse();
// ParamParse over the given command line (without the program's name);
// for tests and tools.
void ParamParseCommandLine(const char16_t* commandLine);
// The number of errors the parser reported (unknown switches, bad values,
// surplus arguments); 0 for a valid command line or before the parse.
uint32_t ParamGetErrorCount();
// Wipes the password slot and the process's kept copy of it (the login has
// taken the value; a later restart starts without it).
void ParamWipePassword();
// Tests: forgets the parse and its errors and clears every slot.
void ParamReset();
// Tests and test drivers: sets a text slot (34-45, else an assertion) to
// text (null: empty; cut to 259 characters). The slots that no switch fills
// (41, the playback file; 45, the main context's name) keep it through a
// later parse.
void ParamTestSetText(uint32_t slot, const char16_t* text);

// The on/off slot's value (slot 0-33, else an assertion).
uint32_t ParamGetFlag(uint32_t slot);
// Sets an on/off slot (0-33, else an assertion); returns 1.
uint32_t ParamSetFlag(uint32_t slot, uint32_t value);
// The text slot's text (slot 34-45, else an assertion); never null.
const char16_t* ParamGetString(uint32_t slot);
// The number slot's value (slot 46-48, else an assertion).
int32_t ParamGetNumber(uint32_t slot);
