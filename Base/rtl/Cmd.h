// Cmd: the table-driven command-line parser. The caller describes its named
// switches and positional arguments in a table of entries; the parser turns
// a wide command line (by default the process's own) into typed values per
// entry, reads response files named by a leading '@', and reports errors
// through a callback with fixed message texts.
//
// A switch starts with '-' or '/' and is matched by the longest entry name
// that begins the text; its value follows after '=' or ':', right after the
// name, or (for a valued switch given bare) in the next argument. On/off
// switches run together ("-ab"), and take "+" or "-" ("-a-" clears a).
// Quotes group text into one argument and are removed.
//
// The command line and response files are outside data: every fault in
// them is reported through the error callback and the failure result,
// never an assertion. Misuse by the program (a bad table, handle or index)
// is an assertion.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"

// Entry flags: bits 0-7 the kind, bits 8-15 the value type.
enum : uint32_t {
    CMD_KIND_MASK = 0xFF,
    CMD_KIND_SWITCH = 0,          // a named switch
    CMD_KIND_OPTIONAL = 1,        // an optional positional argument (any kind but 0 and 2)
    CMD_KIND_REQUIRED = 2,        // a required positional argument
    CMD_TYPE_MASK = 0xFF00,
    CMD_TYPE_FLAG = 0x000,        // on/off
    CMD_TYPE_FLOAT = 0x100,
    CMD_TYPE_INT = 0x200,         // signed; base from the prefix (0x hex, 0 octal)
    CMD_TYPE_TEXT = 0x300,
    CMD_TYPE_UINT = 0x400,        // unsigned; base from the prefix
    CMD_FLAG_DEFAULT_ON = 0x20000,        // the on/off value is 1 until given
    CMD_FLAG_CASE_SENSITIVE = 0x1000000,  // the name is matched with case (else A-Z equal a-z)
};

// Error types, with the message each is reported with.
enum : uint32_t {
    CMD_ERROR_INVALID_ARGUMENT = 0,   // "Invalid argument: %s" (the unrecognised switch text)
    CMD_ERROR_INVALID_FILE = 1,       // "Invalid file: %s" (the response file name)
    CMD_ERROR_INVALID_VALUE = 2,      // "Argument %s invalid value: %s" (switch name, value text)
    CMD_ERROR_TOO_FEW = 3,            // "Too few arguments"
    CMD_ERROR_TOO_MANY = 4,           // "Too many arguments: %s" (the surplus argument)
};

// One entry of the caller's table.
struct CmdEntryDesc {
    uint32_t flags;          // kind, type and CMD_FLAG_*
    const char16_t* name;    // switch name; null for a positional argument
    uint32_t index;          // the caller's number for the entry
};

// The parser's state of one entry.
struct CmdEntry {
    uint32_t flags;
    const char16_t* name;
    uint32_t index;
    uintptr_t value;         // on/off 0 or 1, a number's 32 bits, or the text pointer
    char16_t* ownedText;     // the text the value points to, when it was given
    uint32_t nameLength;
    uint32_t given;          // 1 once the command line supplied the entry
};

// A parser handle ("HCmdParser", access key 'cmd'); closed with HandleClose.
typedef HHandle HCmdParser;

// Called for an argument no positional entry takes: true accepts it.
typedef bool (*CmdUnknownProc)(const char16_t* argument, void* user);
// Called for each error with the formatted message, its type and texts.
typedef void (*CmdErrorProc)(const char16_t* message, uint32_t type, const char16_t* text1, const char16_t* text2,
                             void* user);

// A parser for count entries of table (copied; names must outlive the
// parser). Positional entries must have no name, switches a name, and the
// value type must be one of CMD_TYPE_*; otherwise an assertion. Values start
// as: on/off CMD_FLAG_DEFAULT_ON, numbers 0, texts "".
HCmdParser CmdParserCreate(const CmdEntryDesc* table, uint32_t count);
// The state of the entry with the caller's index; a bad handle or an
// unknown index is an assertion. Valid until the parser is closed.
const CmdEntry* CmdGetEntry(HCmdParser parser, uint32_t index);
// The value of an on/off entry (0 or 1).
uint32_t CmdGetFlag(const CmdEntry* entry);
// The 32-bit value of a number entry (cast for signed, bit-cast for float).
uint32_t CmdGetNumber(const CmdEntry* entry);
// The text of a text entry (never null).
const char16_t* CmdGetText(const CmdEntry* entry);
// Parses commandLine (null: the process's, without the program name) into
// the entries. unknown and error (each may be null) get user. False after
// an unrecognised switch that no positional entry or the unknown callback
// took, a missing or unreadable response file, a surplus argument, or too
// few positional arguments; a bad value is reported but does not fail.
bool CmdParse(HCmdParser parser, CmdUnknownProc unknown, CmdErrorProc error, const char16_t* commandLine,
              void* user);
