// VnKit: the recording fakes of the skill trainer's and unlock vendors'
// neighbours: the secondary profession, the skills the character knows and
// the account's unlock credits and the numeric preferences.
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/UiCtl/UiAccountFeature.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"

uint32_t CharCliGetSecondaryProfession(uint32_t) { return VnKit().secondProfession; }
uint32_t CharCliIsSkillKnown(uint32_t skill) { return VnKit().known.count(skill) != 0 ? 1 : 0; }
uint32_t UiAccountFeatureGetAmount(uint32_t kind)
{
    const auto it = VnKit().credits.find(kind);
    return it != VnKit().credits.end() ? it->second : 0;
}

// The skill list's numeric preferences (its sort key and view mode): 0 until set.
uint32_t PrefGetValue(uint32_t index)
{
    const auto it = VnKit().values.find(index);
    return it != VnKit().values.end() ? it->second : 0;
}
void PrefSetValue(uint32_t index, uint32_t value) { VnKit().values[index] = value; }
