// UiOptKeys: the key-binding page of the options window (in game only): the
// key actions 128-261 in a list, the keys that trigger the selected one, a
// key capture field, and bind, remove, defaults and revert. The key map has
// one entry per key code 0-116 (the action the key triggers, or the code
// itself when unbound); every change stores the whole map at once. Revert
// returns to the map of the page's opening. One page at a time.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

enum : int32_t {
    UI_OPT_KEYS_ACTIONS = 2,
    UI_OPT_KEYS_ACTION_NAME = 3,
    UI_OPT_KEYS_KEYS = 5,
    UI_OPT_KEYS_BINDING = 7,
    UI_OPT_KEYS_CAPTURE = 8,
    UI_OPT_KEYS_BIND = 9,
    UI_OPT_KEYS_REMOVE = 10,
    UI_OPT_KEYS_DEFAULTS = 11,
    UI_OPT_KEYS_REVERT = 12,
};

enum : uint32_t {
    UI_OPT_KEYS_COUNT = 117,          // key codes 0-116
    UI_OPT_KEYS_NEVER = 116,          // the key that is never bound
    UI_OPT_KEYS_FIRST_ACTION = 128,
    UI_OPT_KEYS_LAST_ACTION = 261,
    UI_OPT_KEYS_NOTIFY_CAPTURED = 12, // capture field -> parent: the key code, or -1 when cleared
};

// What the capture field does with a key.
enum UiOptKeyField : uint32_t {
    UI_OPT_KEY_PASS = 0,       // to the edit (a field holding text: 9, 20, 22)
    UI_OPT_KEY_CAPTURE = 1,
    UI_OPT_KEY_CLEAR = 2,      // 18 while the field holds text
    UI_OPT_KEY_SWALLOW = 3,    // 116, and codes outside the key map
};
UiOptKeyField UiOptKeyFieldDecide(uint32_t code, bool holdsText);

// Whether the bind button is enabled for the captured key (-1: none) and
// the selected action.
bool UiOptKeysCanBind(const uint32_t* map, int32_t key, uint32_t action);

uint32_t UiOptKeysPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The key capture field (base: the front end's edit).
uint32_t UiOptKeyFieldProc(const FrMsgRecord* record, uintptr_t arg, void* out);
