// Pref: the preferences (account, character and local stores) by index.
// Every setting of the client is held in memory, read and changed by index,
// broadcast to the interface when it changes, and written back after a delay
// to where it lives (the account record on the authentication server, the
// character record on the game server, the local profile in the archive).
//
// Everything runs on the main event context's thread (PrefInitialize on the
// start-up thread before that context exists). Bad indexes and calls before
// PrefInitialize are assertion failures.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"

// Preference indexes the start-up reads.
enum : uint32_t {
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE_3D = 56,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PREF_OPTION_REFLECTIONS = 2,
    PREF_OPTION_SHADOW_QUALITY = 4,
    PREF_OPTION_TERRAIN_QUALITY = 5,
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_VOL_UI = 28,
    PREF_STRING_EMAIL = 0,
    PREF_STRING_SECURITY_CHARACTER_NAME = 2,
};

// The three stores (PrefStore).
enum PrefStore : uint32_t {
    PREF_STORE_ACCOUNT = 0,
    PREF_STORE_CHARACTER = 1,
    PREF_STORE_LOCAL = 2,
};
constexpr uint32_t PREF_STORES = 3;

// Sizes of the five kinds and of the key map.
constexpr uint32_t PREF_FLAGS = 83;
constexpr uint32_t PREF_OPTIONS = 7;
constexpr uint32_t PREF_VALUES = 36;
constexpr uint32_t PREF_STRINGS = 3;
constexpr uint32_t PREF_WINDOWS = 101;
constexpr uint32_t PREF_KEYS = 117;
// Characters of a text buffer (255 and the terminator).
constexpr uint32_t PREF_STRING_CHARS = 256;

// UI messages broadcast on changes.

// Window record flag bits.
enum : uint32_t {
    PREF_WINDOW_SHOWN = 0x1,
    PREF_WINDOW_DEFAULT = 0x2,
    PREF_WINDOW_LEFT = 0x4,
    PREF_WINDOW_BOTTOM = 0x8,
    PREF_WINDOW_RIGHT = 0x10,
    PREF_WINDOW_TOP = 0x20,
};

// Placement and shown state of one interface window (copied as a whole).
struct PrefWindowRecord {
    uint32_t flags;   // PREF_WINDOW_* bits
    float x0;
    float y0;
    float x1;
    float y1;
};
static_assert(sizeof(PrefWindowRecord) == 20);

// The argument of PREF_MSG_FLAG and PREF_MSG_VALUE.
struct PrefMsgValue {
    uint32_t index;
    uint32_t value;
};
// The argument of PREF_MSG_WINDOW.
struct PrefMsgWindow {
    uint32_t index;
    const PrefWindowRecord* record;
};

struct FrAnchorRecord;

// Once, on the start-up thread: defaults, then the local profile over them.
void PrefInitialize();
// The stored word of flag index (< 83).
uint32_t PrefGetFlag(uint32_t index);
// Stores the word when its truth differs from the stored one; then schedules a
// write and broadcasts PREF_MSG_FLAG.
void PrefSetFlag(uint32_t index, uint32_t value);
// The allowed value at the stored choice of option index (0-6).
int32_t PrefGetOption(uint32_t index);
// Stores the choice index of value (0 when value is not allowed) when it differs.
void PrefSetOption(uint32_t index, int32_t value);
// The stored value of value index (< 36).
uint32_t PrefGetValue(uint32_t index);
// Stores value (clamped; a checked value out of range logs and asserts) and
// always broadcasts PREF_MSG_VALUE with the value now stored.
void PrefSetValue(uint32_t index, uint32_t value);
// The 256-character text of string index (0-2); null when not initialised.
const char16_t* PrefGetString(uint32_t index);
// Replaces text index (0-2) with at most 255 characters of text (not null)
// when it differs (compared as the text's definition says).
void PrefSetString(uint32_t index, const char16_t* text);
// Copies window record index (0-100) to out.
void PrefGetWindow(uint32_t index, PrefWindowRecord* out);
// Stores record for window index and broadcasts PREF_MSG_WINDOW: 0; non-zero
// (nothing changed) when PrefWindowEqual says the records are equal.
int PrefSetWindow(uint32_t index, const PrefWindowRecord* record);
// Sets or clears the shown bit of window index.
void PrefShowWindow(uint32_t index, bool shown);
// 1 when window index is shown, else 0.
uint32_t PrefIsWindowShown(uint32_t index);
// Whether window index holds its default record.
bool PrefIsWindowDefault(uint32_t index);
// Stores the default record of window index as PrefSetWindow does.
void PrefResetWindow(uint32_t index);
// Whether two records have the same flags and offsets rounding alike.
bool PrefWindowEqual(const PrefWindowRecord* a, const PrefWindowRecord* b);
// Converts a window record to the frame framework's anchor record.
void PrefWindowToAnchor(const PrefWindowRecord* record, FrAnchorRecord* out);
// The stored record of window index with bits 1-5 and the offsets taken from anchor.
void PrefMakeWindowRecord(uint32_t index, const FrAnchorRecord* anchor, PrefWindowRecord* out);
// The 117 key-map entries; null when not initialised.
const uint32_t* PrefGetKeyMap();
// Replaces the key map (count must be 117) when it differs, and hands it to
// the frame framework.
void PrefSetKeyMap(uint32_t count, const uint32_t* entries);
// The chat filter level 0-3 (3: forced by the account's territory).
uint32_t PrefGetChatFilterLevel();
// Sets the chat filter level 0-2 (flags 2 and 3).
void PrefSetChatFilterLevel(uint32_t level);

// The six recommended graphics settings.
struct PrefGraphics {
    uint32_t texFilterMode;
    uint32_t postProcess;
    uint32_t reflections;
    uint32_t shadowQuality;
    uint32_t terrainQuality;
    uint32_t textureLod;
};
// Recommends graphics settings from the current device's state (fromDevice)
// or from the capability query of adapter 0.
void PrefRecommendGraphics(bool fromDevice, PrefGraphics* out);
// The same from capability bits caps, video memory bytes and levels l19, l20.
void PrefRecommendGraphicsFrom(uint32_t caps, uint32_t videoMemory, uint32_t l19, uint32_t l20, PrefGraphics* out);
// After a login: drops pending account and character writes and sets the
// window, account and character defaults.
void PrefResetServerStores();
// Applies the account record the server keeps (size 0 with data asserts) and
// hands the key map to the frame framework.
void PrefLoadAccountRecord(uint32_t size, const void* data);
// Applies the character record the game server keeps (size 0 with data asserts).
void PrefLoadCharacterRecord(uint32_t size, const void* data);
// At shutdown, on the main context: writes every store with a change pending.
void PrefFlush();
