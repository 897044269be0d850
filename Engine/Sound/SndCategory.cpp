// Sound categories: the category file (a profile, one section per category),
// the key packing of category names, and the budget of each category, which
// breathes between its minimum and maximum with the voice-load factor.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <list>
#include <unordered_map>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"

namespace {

std::list<SndCategory> g_categories;                   // in order of creation
std::unordered_map<uint32_t, SndCategory*> g_byKey;
bool g_fileLoaded = false;
bool g_solo = false;

// The digit of a lower-case letter in the packing (some letters share one).
uint32_t Digit(char c)
{
    static const uint8_t kDigits[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                        12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
    return kDigits[c - 'a'];
}

// The bounds of category-file values: sound counts up to the sound objects
// there can be, levels in millibels.
constexpr int32_t kMaxSounds = 256;
constexpr int32_t kLevelBound = 10000;

int32_t Bounded(const char16_t* section, const char16_t* key, int32_t value, int32_t low, int32_t high)
{
    if (value >= low && value <= high)
        return value;
    LogMsgW(LOG_LEVEL_ERROR, u"Sound: Category '%s' %s %d is out of range", section, key, value);
    return value < low ? low : high;
}

void RecomputeLimit(SndCategory* c)
{
    if ((g_solo && !c->solo) || c->mute) {
        c->limit = 0;
        return;
    }
    const float f = SndVoiceLoadFactor();
    // In 64 bits: categories made by hand (tests, the defaults) are not
    // bounded like the file's values.
    const int64_t n = std::llround(double(c->minimum) + double(f) * (double(c->maximum) - double(c->minimum)));
    if (std::llabs(n - int64_t(c->limit)) > 1)
        c->limit = int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

SndCategory* Create(uint32_t key)
{
    SndCategory& c = g_categories.emplace_back();
    c.key = key;
    if (!g_fileLoaded) {
        c.minimum = 4;
        c.limit = 8;
        c.maximum = 12;
    }
    g_byKey[key] = &c;
    return &c;
}

} // namespace

uint32_t SndCategoryKey(const char16_t* name)
{
    uint32_t key = 0x30000000, power = 1;
    for (uint32_t i = 0; i < 8 && name[i]; ++i) {
        const char16_t c = name[i];
        if (c < u'a' || c > u'z') continue;
        key += Digit(char(c)) * power;
        power *= 23;
    }
    return key;
}

uint32_t SndDefaultCategoryKey() { return 0xD2FA8D3F; }
uint32_t SndMusicCategoryKey() { return 0x300A2B5B; }

SndCategory* SndCategoryGet(uint32_t key)
{
    auto it = g_byKey.find(key);
    return it != g_byKey.end() ? it->second : Create(key);
}

SndCategory* SndCategoryFind(uint32_t key)
{
    auto it = g_byKey.find(key);
    return it != g_byKey.end() ? it->second : SndCategoryGet(SndDefaultCategoryKey());
}

int32_t SndCategoryVolume(uint32_t key) { return SndCategoryFind(key)->volume; }

uint32_t SndCategoryCount() { return uint32_t(g_categories.size()); }

void SndLoadCategories(const char16_t* name)
{
    g_fileLoaded = true;
    if (!name || !name[0]) {
        g_fileLoaded = false;
        return;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, name)) {
        if (const uint32_t id = FileNameToId(name))
            LogMsg(LOG_LEVEL_ERROR, "Sound: Failed to load category init file %#08x", id);
        else
            LogMsgW(LOG_LEVEL_ERROR, u"Sound: Failed to load category init file %s", name);
        HandleClose(profile);
        g_fileLoaded = false;
        return;
    }
    HProfSectionEnum sections = ProfileSectionEnumOpen(profile);
    bool sawDefault = false;
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        uint32_t length = 0;
        while (section[length]) ++length;
        if (length > 7) {
            LogMsgW(LOG_LEVEL_ERROR, u"Sound: Category name '%s' is longer than seven characters", section);
            continue;
        }
        SndCategory* c = SndCategoryGet(SndCategoryKey(section));
        // Outside data: the counts lie within the sound objects there can
        // be, the levels within +-100 dB, so the budget and the volume sums
        // cannot overflow.
        c->volume = Bounded(section, u"Volume", ProfileGetInt(profile, section, u"Volume", 0, 0), -kLevelBound,
                            kLevelBound);
        c->effects = Bounded(section, u"Effects", ProfileGetInt(profile, section, u"Effects", -10000, 0), -kLevelBound,
                             kLevelBound);
        c->maximum = Bounded(section, u"MaxSounds", ProfileGetInt(profile, section, u"MaxSounds", 8, 0), 0, kMaxSounds);
        c->limit = c->maximum;
        c->minimum = Bounded(section, u"MinSounds", ProfileGetInt(profile, section, u"MinSounds", 4, 0), 0, kMaxSounds);
        c->soundType = ProfileGetUInt(profile, section, u"SoundType", 0, 0);
        c->mode3d = ProfileGetUInt(profile, section, u"3DMode", 0, 0);
        c->solo = ProfileGetUInt(profile, section, u"Solo", 0, 0);
        c->mute = ProfileGetUInt(profile, section, u"Mute", 0, 0);
        // Outside data: a channel or mode out of range takes channel 0 / no 3-D.
        if (c->soundType > 4) {
            LogMsgW(LOG_LEVEL_ERROR, u"Sound: Category '%s' has no channel %u", section, c->soundType);
            c->soundType = 0;
        }
        if (c->mode3d > 2) {
            LogMsgW(LOG_LEVEL_ERROR, u"Sound: Category '%s' has no 3-D mode %u", section, c->mode3d);
            c->mode3d = 0;
        }
        for (uint32_t i = 0; i < 8; ++i) c->name[i] = i < length ? char(section[i]) : 0;
        if (c->solo) g_solo = true;
        if (c->key == SndDefaultCategoryKey()) sawDefault = true;
        RecomputeLimit(c);
    }
    HandleClose(sections);
    HandleClose(profile);
    if (!sawDefault)
        LogMsgW(LOG_LEVEL_ERROR, u"Sound: Category file %s has no default category; its sounds cannot play", name);
}

void SndCategoriesUpdate()
{
    for (SndCategory& c : g_categories) RecomputeLimit(&c);
}

void SndCategoriesFree()
{
    g_byKey.clear();
    g_categories.clear();
    g_solo = false;
    g_fileLoaded = false;
}
