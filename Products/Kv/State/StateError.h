// StateError: the one report of a server message that the game-state modules
// refuse (an entry that must exist and does not, an index beyond a table's
// cap, a value that breaks an invariant). The handler drops the message and
// leaves its context as it was; the report is a level-2 log line naming the
// module, the message code and the reason, never the message's texts.
// Lines are rate-limited per code: the first 16 are logged, after that one
// line at every doubling of the count.
#pragma once

#include <cstdint>

// Caps of the tables that server-named indices grow (other messages carry
// agent ids and player numbers in 16 bits).
constexpr uint32_t STATE_CAP_AGENT_ID = 65536;
constexpr uint32_t STATE_CAP_PLAYER = 65536;
constexpr uint32_t STATE_CAP_TABLE = 1048576;  // NPC definitions, markers, titles, title tracks
constexpr uint32_t STATE_CAP_BIT = 65536;      // bit numbers of the bit sets

// Reports a refused message of module (its source-file prefix) with code.
void StateProtocolError(const char* module, uint32_t code, const char* reason);
// How many messages with code were refused since the process started.
uint32_t StateProtocolErrorCount(uint32_t code);

// A text field of a server message that is kept as an encoded text (and so
// later reaches the text calls, which assert on a malformed one): the text
// when it is a valid encoded text (TextIsValidEncoded) or empty, u"" for
// null; any other text is dropped for u"" with a protocol-error report of
// module and code (the message itself goes on).
const char16_t* StateServerText(const char* module, uint32_t code, const char16_t* text);
