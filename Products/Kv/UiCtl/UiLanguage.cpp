// UiLanguage: see the header.
#include "Products/Kv/UiCtl/UiLanguage.h"

#include "Base/platform/OsLocale.h"
#include "Base/platform/OsUrl.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/LangApi.h"
#include "Products/Kv/UiCtl/UiApi.h"

namespace {

// Numeric preferences of the two choices.
constexpr uint32_t kPrefLanguage = 10;
constexpr uint32_t kPrefLanguageAudio = 11;
// The text cache's string ids per block and the download flags of a block.
constexpr uint32_t kStringsPerBlock = 1024;
constexpr uint32_t kDownloadFlags = 0x10;
// Screen codes of the pre-game screens (10: no Game frame answered).
constexpr int32_t kScreenPreGame = 1;
constexpr int32_t kScreenNone = 10;
// Languages whose string blocks the cache is given, in this order.
constexpr uint32_t kFileLanguages[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

struct LangState {
    // Both arrays are indexed by kind, text first and audio second. A chosen entry stays -1 until
    // UiLanguageSet first stores one.
    int32_t chosen[2] = {-1, -1};
    int32_t shown[2] = {-1, -1};   // temporary languages, -1 = none
};
LangState g;

bool Spoken(uint32_t language) { return LangIsValid(language); }

bool ValidOfKind(uint32_t language, uint32_t kind)
{
    // The range check runs before the list lookup for text; audio depends on LangIsValid alone.
    return kind == UI_LANG_TEXT ? language < UI_LANG_IDS && LangIsListed(language) : Spoken(language);
}

bool Territory5Or6(int32_t territory) { return territory == 5 || territory == 6; }

// Frame-framework flags of a temporary text language.
void ShowText(uint32_t language, uint32_t flags)
{
    // Neither the preference nor the other modules are told, so a temporary language never
    // replaces the saved choice.
    TextSetLanguage(language);
    FrSetFontSet(language, flags);
}

} // namespace

int32_t UiLanguageGet(uint32_t kind)
{
    ED_ASSERT(kind <= UI_LANG_AUDIO);
    return kind <= UI_LANG_AUDIO ? g.chosen[kind] : -1;
}

int32_t UiLanguageGetShown(uint32_t kind)
{
    ED_ASSERT(kind <= UI_LANG_AUDIO);
    if (kind > UI_LANG_AUDIO) return -1;
    // For example, chosen 2 with shown -1 gives 2, and chosen 2 with shown 0 gives 0.
    return g.shown[kind] != -1 ? g.shown[kind] : g.chosen[kind];
}

bool UiLanguageIsUsable(uint32_t language, uint32_t kind, uint32_t* reason)
{
    uint32_t scratch = 0;
    uint32_t& why = reason != nullptr ? *reason : scratch;
    // Written before any test, so the caller gets a defined reason on every path.
    why = UI_LANG_REASON_NONE;
    ED_ASSERT(language < UI_LANG_IDS && kind <= UI_LANG_AUDIO);
    if (kind > UI_LANG_AUDIO || !ValidOfKind(language, kind)) {
        why = UI_LANG_REASON_INVALID;
        return false;
    }
    // Territories 5 and 6 narrow only the spoken languages (to 7 and 0); every
    // text language stays usable there.
    const bool narrowed = kind == UI_LANG_AUDIO && language != 7 && language != 0;
    const int32_t screen = UiGetScreenMode();
    // These screens use the territory from InGetTerritory, not the account's. In territory 5,
    // audio 7 passes and audio 2 is refused, with the reason left at none.
    if (screen == kScreenPreGame || screen == kScreenNone) return !(Territory5Or6(InGetTerritory()) && narrowed);
    // This map flag lifts both the territory rule and the audio 7 rule below; only the validity
    // check above still applies.
    if (MsCliIsMapFlag3()) return true;
    if (Territory5Or6(GcGetAccountTerritory())) {
        if (!narrowed) return true;
        why = UI_LANG_REASON_TERRITORY;
        return false;
    }
    // Reached only outside territories 5 and 6, so audio 7 is accepted in those two and refused
    // elsewhere.
    if (kind == UI_LANG_AUDIO && language == 7) {
        why = UI_LANG_REASON_AUDIO_7;
        return false;
    }
    return true;
}

uint32_t UiLanguageTrySet(uint32_t language, uint32_t kind)
{
    if (!UiLanguageIsUsable(language, kind, nullptr)) return 0;
    UiLanguageSet(language, kind);
    return 1;
}

void UiLanguageSet(uint32_t language, uint32_t kind)
{
    ED_ASSERT(language < UI_LANG_IDS && kind <= UI_LANG_AUDIO);
    if (language >= UI_LANG_IDS || kind > UI_LANG_AUDIO) return;
    // Choosing the same language again returns here, so a temporary language of that kind stays
    // shown.
    if (g.chosen[kind] == int32_t(language)) return;
    g.chosen[kind] = int32_t(language);
    // A new choice ends the temporary language of its kind, so the getter for the shown language
    // returns the new one at once.
    g.shown[kind] = -1;
    if (kind == UI_LANG_TEXT) {
        PrefSetValue(kPrefLanguage, language);
        TextSetLanguage(language);
        GcSetLanguage(language);
        OsUrlSetLanguage(language);
        MsCliSetLanguage(language);
        FrSetFontSet(language, 0);
    } else {
        MsCliSetVoiceLanguage(language);
        PrefSetValue(kPrefLanguageAudio, language);
    }
}

uint32_t UiLanguageOverride(uint32_t first, uint32_t second, uint32_t kind)
{
    ED_ASSERT(first < UI_LANG_IDS && second < UI_LANG_IDS && kind <= UI_LANG_AUDIO);
    if (first >= UI_LANG_IDS || second >= UI_LANG_IDS || kind > UI_LANG_AUDIO) return 0;
    const int32_t shown = UiLanguageGetShown(kind);
    uint32_t wish = first;
    // With 3 shown, wishes 0 and 3 pick 0; with 0 shown they pick 3. Calling again with the same
    // pair therefore switches between them. If both wishes equal the shown language there is
    // nothing to do.
    if (int32_t(first) == shown) {
        if (int32_t(second) == shown) return 0;
        wish = second;
    }
    if (!UiLanguageIsUsable(wish, kind, nullptr)) return 0;
    // The chosen entry is left alone, which is what UiLanguageRestore goes back to.
    g.shown[kind] = int32_t(wish);
    if (kind == UI_LANG_TEXT) ShowText(wish, uint32_t(FR_FONTSET_FLAG) | (wish == 0 ? uint32_t(FR_FONTSET_KEEP) : 0u));
    return 1;
}

void UiLanguageRestore()
{
    for (uint32_t kind = UI_LANG_TEXT; kind <= UI_LANG_AUDIO; ++kind) {
        const int32_t chosen = g.chosen[kind];
        const int32_t shown = g.shown[kind];
        // Skips a kind that has no temporary language, or no choice to return to.
        if (chosen < 0 || chosen >= int32_t(UI_LANG_IDS) || shown < 0 || shown >= int32_t(UI_LANG_IDS)) continue;
        // If the chosen language is not usable at the moment, the temporary one stays and a later
        // call can try again.
        if (!UiLanguageIsUsable(uint32_t(chosen), kind, nullptr)) continue;
        g.shown[kind] = -1;
        // For audio only the stored state changes here, as in UiLanguageOverride; no module is
        // told.
        if (kind == UI_LANG_TEXT) ShowText(uint32_t(chosen), FR_FONTSET_FLAG);
    }
}

uint32_t UiLanguageOverrideWithSystem()
{
    return UiLanguageOverride(0, UiLanguageGetSystemDefault(), UI_LANG_TEXT);
}

uint32_t UiLanguageGetSystemDefault()
{
    const uint32_t system = OsGetUserLanguage();
    // The range is tested first because UiLanguageIsUsable asserts on ids of 18 and above.
    if (system < UI_LANG_IDS && UiLanguageIsUsable(system, UI_LANG_TEXT, nullptr)) return system;
    // Tried in rising order, so the lowest usable id wins.
    for (uint32_t language = 0; language <= 10; ++language) {
        if (UiLanguageIsUsable(language, UI_LANG_TEXT, nullptr)) return language;
    }
    return system;
}

void UiLanguageResetToDefaults()
{
    UiLanguageSet(UiLanguageGetSystemDefault(), UI_LANG_TEXT);
    // Read back after the text language was set, so the audio choice follows the language actually
    // stored.
    const uint32_t text = uint32_t(g.chosen[UI_LANG_TEXT]);
    const uint32_t system = OsGetUserLanguage();
    const uint32_t audio = Spoken(text) ? text : Spoken(system) ? system : 0;
    UiLanguageSet(audio, UI_LANG_AUDIO);
}

void UiLanguageRegisterFiles()
{
    TextCacheSetLoadCallback(UiLanguageOnMissingFile, kStringsPerBlock);
    for (uint32_t language : kFileLanguages)
        TextCacheSetLanguageFiles(language, CONST_LANGUAGE_FILE_COUNT, ConstGetLanguageFiles(language));
}

void UiLanguageOnMissingFile(uint32_t fileId) { DnRequestFiles(1, &fileId, kDownloadFlags); }

// Only the stored choices go back to -1; preferences and the modules told earlier keep their
// values.
void UiLanguageResetState() { g = LangState {}; }
