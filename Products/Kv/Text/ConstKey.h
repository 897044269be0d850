// ConstKey: the display names of the keys and key actions, and the default
// key map.
//
// Key codes 0-116 are keys, 128-261 are key actions; 117-127 are not used.
// Every accessor asserts on a code outside its range: a code from outside
// the process (a stored key map, a server) is checked against the counts
// below first.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

// Keys (codes 0-116).
constexpr uint32_t CONST_KEY_COUNT = 117;
// Key actions (codes 128-261).
constexpr uint32_t CONST_KEY_ACTION_FIRST = 128;
constexpr uint32_t CONST_KEY_ACTION_COUNT = 134;
// Entries of the default key map, one per key.
constexpr uint32_t CONST_KEY_TABLE_COUNT = 117;

// The name of key or action code as the key map shows it: a key that puts
// a visible character in the user's keyboard layout (codes 91-106 of the
// numeric pad excepted) is string 8 with that character as literal 7;
// other keys have their own name (F1-F12 and the numeric pad's digits and
// keys with number 1); an action has its key-map name with the action's
// numbers. Codes 117-127 and above 261 are assertions.
EncodedText ConstGetKeyText(uint32_t code);
// The long name of action code (128-261; other codes are assertions) with
// the action's number parameters.
EncodedText ConstGetKeySpecialText(uint32_t code);
// The 117 default key-map entries: entry i is the code that a press of key
// i also triggers (its own code, an action code or 116).
const uint32_t* ConstGetKeyTable();
