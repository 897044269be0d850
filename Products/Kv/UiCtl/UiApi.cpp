// UiApi: see the header.
#include "Products/Kv/UiCtl/UiApi.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/platform/OsUrl.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSkill.h"

namespace {

constexpr uint32_t kSoundFlags = 0x2042;
// Differs from the plain flags in the single bit 0x20.
constexpr uint32_t kSoundFlagsSet = 0x2062;
constexpr uint32_t kUrlChars = 256;
constexpr uint32_t kNoText = 99835;
// Numeric preferences of the last visited district.
constexpr uint32_t kPrefLastLanguage = 3;
constexpr uint32_t kPrefLastRegion = 4;
// The map kind whose districts are international.
constexpr uint32_t kMapKindInternational = 19;

// Only text is folded to lower case, so prefix must be given in lower case. A text shorter than
// the prefix fails at its terminator, before anything beyond it is read.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix != 0; ++text, ++prefix) {
        const char c = (*text >= 'A' && *text <= 'Z') ? char(*text - 'A' + 'a') : *text;
        if (c != *prefix) return false;
    }
    return true;
}

// The territory rule of district languages: the language itself in region 2
// for the languages with districts of their own, else 0.
uint32_t TerritoryLanguage(int32_t region, uint32_t language)
{
    if (region != 2) return 0;
    switch (language) {
    case 0: case 2: case 3: case 4: case 5: case 9: case 10: return language;
    default: return 0;
    }
}

bool LanguagePasses(int32_t region, uint32_t language)
{
    // Outside region 2 the rule yields 0, so only language 0 passes there. In region 2, language 4
    // maps to itself and passes, while 1 maps to 0 and fails.
    return language <= 10 && TerritoryLanguage(region, language) == language;
}

bool Territory5Or6(int32_t t) { return t == 5 || t == 6; }

// Appends the UTF-8 form of one code point.
void PutUtf8(std::vector<char>* out, uint32_t c)
{
    // The lead byte tells the length and each following byte carries six bits: 0xE9 becomes C3 A9,
    // and 0x20AC becomes E2 82 AC.
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

// Per axis: 0 centred, else the near or far edge flag.
uint32_t AxisAnchor(float p, float s, float c, uint32_t nearFlag, uint32_t farFlag)
{
    // Compares three distances: start to near edge, end to far edge, and middle to middle. With p
    // 10, s 100 and c 800 they are 10, 690 and 340, so the near edge wins.
    const float nearDist = std::fabs(p);
    const float farDist = std::fabs(p + s - c);
    const float centre = std::fabs(p + s / 2 - c / 2);
    // The strict comparison gives ties to an edge: a window that fills its container is anchored
    // to the near one, not centred.
    if (centre < std::fmin(nearDist, farDist)) return 0;
    return farDist >= nearDist ? nearFlag : farFlag;
}

} // namespace

HFrame UiLiveChild(HFrame parent, int32_t id)
{
    const HFrame c = FrGetChildById(parent, id);
    return c != 0 && FrIsDestroying(c) == 0 ? c : 0;
}

void UiPlaySound(const char16_t* name, uint32_t flag) { SndPlay(name, flag != 0 ? kSoundFlagsSet : kSoundFlags); }

void UiOpenUrl(uint32_t linkId)
{
    ED_ASSERT_MSG(linkId >= 1 && linkId <= UI_URL_LINK_MAX, "UiOpenUrl: link id out of range");
    if (linkId < 1 || linkId > UI_URL_LINK_MAX) return;
    char address[kUrlChars];
    // Emptied first, so that a build which writes nothing reads as no address. The check below
    // then returns before UiOpenUrlText, which asserts on an empty string.
    address[0] = 0;
    OsUrlBuild(linkId, kUrlChars, address);
    if (address[0] == 0) return;
    UiOpenUrlText(address);
}

void UiOpenUrlText(const char* address)
{
    ED_ASSERT_MSG(address != nullptr && address[0] != 0, "UiOpenUrlText: no address");
    if (address == nullptr || address[0] == 0) return;
    // Both wide and link-id callers end up here, so this one check covers all three ways of
    // opening an address. The log line prints at most 64 characters of a refused one.
    if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) {
        LogMsg(LOG_LEVEL_WARNING, "UiOpenUrlText: refused a web address that is not http or https: %.64s", address);
        return;
    }
    FrUiBroadcast<UI_MSG_OPEN_URL>(address);
}

void UiOpenUrlW(const char16_t* address)
{
    ED_ASSERT_MSG(address != nullptr && address[0] != 0, "UiOpenUrlW: no address");
    if (address == nullptr || address[0] == 0) return;
    std::vector<char> utf8;
    for (const char16_t* p = address; *p != 0; ++p) {
        uint32_t c = *p;
        // Reading p[1] stays within the string: *p is not 0, so p[1] is at worst the terminator,
        // which is no low surrogate. The pair D83D DE00 gives 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            // The low half is already used up; without this step it would be read again as a lone
            // surrogate.
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;   // a lone surrogate
        }
        PutUtf8(&utf8, c);
    }
    utf8.push_back(0);
    UiOpenUrlText(utf8.data());
}

bool UiIsWikiUrl(const char* address)
{
    ED_ASSERT_MSG(address != nullptr, "UiIsWikiUrl: no address");
    // Case-sensitive, and matches anywhere in the address, not just in the host name.
    return address != nullptr && std::strstr(address, "wiki.") != nullptr;
}

uint32_t UiGetRegionTextId(int32_t region)
{
    switch (region) {
    case -2: return 2575;
    case 0: return 2576;
    case 1: return 2580;
    case 2: return 2578;
    case 3: return 2581;
    case 4: return 2579;
    case 5: case 6: return 2577;
    default: return kNoText;
    }
}

int32_t UiGetScreenMode()
{
    // Set before the broadcast, because the answer comes back through this variable and it stays
    // as it is when nobody writes to it.
    int32_t screen = UI_SCREEN_NONE;
    FrUiBroadcast<UI_MSG_SCREEN_MODE>(&screen);
    return screen;
}

void UiGetDistrictDefaults(uint32_t mission, int32_t* region, uint32_t* language)
{
    ED_ASSERT_MSG(mission != MSCLI_NO_MAP && region != nullptr && language != nullptr,
                  "UiGetDistrictDefaults: no mission or no outputs");
    if (mission == MSCLI_NO_MAP || region == nullptr || language == nullptr) return;
    int32_t r = int32_t(PrefGetValue(kPrefLastRegion));
    uint32_t l = PrefGetValue(kPrefLastLanguage);
    // A region of 7 or more counts as not set: the session's territory is tried next, then the
    // account's. A saved -2 is below 7 and is kept.
    if (r >= 7) r = GcGetTerritory();
    if (r >= 7) r = GcGetAccountTerritory();
    // Needs the final region, so it must follow the fallbacks above. With region 2, saved language
    // 1 and district language 4, the result is 4; if the district language fails too, it is 0.
    if (!LanguagePasses(r, l)) {
        const uint32_t district = MsCliGetDistrictLanguage();
        l = LanguagePasses(r, district) ? district : TerritoryLanguage(r, district);
    }
    // A mission beyond the table has no record and simply skips the international rule.
    const ConstMissionRecord* const record = mission < CONST_MISSION_COUNT ? ConstGetMission(mission) : nullptr;
    // Overrides the saved choice on international maps, except for accounts of territory 5 or 6,
    // which keep the region found above.
    if (record != nullptr && record->mapType == kMapKindInternational && !Territory5Or6(GcGetAccountTerritory())) {
        r = UI_REGION_INTERNATIONAL;
        l = 0;
    }
    *region = r;
    *language = l;
}

uint32_t UiGetSkillImageId(uint32_t skill)
{
    const ConstSkillRecord* const record = ConstGetSkill(skill);
    if (record == nullptr) return 0;
    // An iconAlt of 0 means the skill has no alternative, so the usual icon is used there too.
    return Territory5Or6(GcGetAccountTerritory()) && record->iconAlt != 0 ? record->iconAlt : record->icon;
}

uint32_t UiChooseAnchor(const float* position, const float* size, const float* container)
{
    ED_ASSERT(position != nullptr && size != nullptr && container != nullptr);
    if (position == nullptr || size == nullptr || container == nullptr) return 0;
    // The axes use separate bits, so their results can be joined. Position (10, 500) and size
    // (100, 50) in (800, 600) give left and bottom, 0x12.
    return AxisAnchor(position[0], size[0], container[0], UI_ANCHOR_LEFT, UI_ANCHOR_RIGHT) |
           AxisAnchor(position[1], size[1], container[1], UI_ANCHOR_TOP, UI_ANCHOR_BOTTOM);
}
