// UiLanguage: the player's text and audio (voice) languages. It keeps the
// chosen language of each kind and a temporary one shown in its place (while
// the key of action 187 is held, or while a screen shows another language),
// decides which languages the player's territory and the current screen
// allow, and hands a choice to every module that depends on it. It also
// gives the text cache the string-block files of every language. Main event
// context's thread only.
#pragma once

#include <cstdint>

// Kinds of language.
enum : uint32_t {
    UI_LANG_TEXT = 0,
    UI_LANG_AUDIO = 1,
};

// Why UiLanguageIsUsable refused a language.
enum : uint32_t {
    UI_LANG_REASON_NONE = 0,
    UI_LANG_REASON_AUDIO_7 = 1,       // audio 7 outside territories 5 and 6
    UI_LANG_REASON_INVALID = 2,       // not a language of that kind
    UI_LANG_REASON_TERRITORY = 4,     // audio other than 0 and 7 in territories 5 and 6
};

// Ids below this are languages (higher ids are caller errors).
constexpr uint32_t UI_LANG_IDS = 18;
// The key action that shows the system language while held.
constexpr uint32_t UI_LANG_KEY_ACTION = 187;

// The chosen language of kind (-1 before the first choice).
int32_t UiLanguageGet(uint32_t kind);
// The temporary language of kind when one is shown, else the chosen one.
int32_t UiLanguageGetShown(uint32_t kind);
// Whether language may be used as kind now; reason (may be null) gets
// UI_LANG_REASON_* (0 when usable, and for the pre-game refusal).
bool UiLanguageIsUsable(uint32_t language, uint32_t kind, uint32_t* reason);
// UiLanguageSet when usable (1), else 0.
uint32_t UiLanguageTrySet(uint32_t language, uint32_t kind);
// Chooses language for kind and tells the modules (nothing when unchanged).
void UiLanguageSet(uint32_t language, uint32_t kind);
// Shows a language temporarily: the first wish, or the second when the first
// is already shown; 0 when refused (not usable) or nothing to do.
uint32_t UiLanguageOverride(uint32_t first, uint32_t second, uint32_t kind);
// Ends both temporary languages.
void UiLanguageRestore();
// UiLanguageOverride(0, system default, text).
uint32_t UiLanguageOverrideWithSystem();
// The user's system language when usable as text, else the first usable of
// 0..10; the system language when none is.
uint32_t UiLanguageGetSystemDefault();
// Text: the system default; audio: the text language when it is spoken, else
// the system language when spoken, else 0.
void UiLanguageResetToDefaults();
// Gives the text cache its load callback and the string-block files of
// languages 0-6, 8, 17, 7, 9 and 10.
void UiLanguageRegisterFiles();
// The text cache's load callback: asks the download manager for the file.
void UiLanguageOnMissingFile(uint32_t fileId);
// Forgets every choice (tests; the state lives for the process otherwise).
void UiLanguageResetState();
