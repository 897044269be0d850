// VnKit: the recording fakes of the skill trainer's and unlock vendors'
// neighbours: the secondary profession, the skills the character knows and
// the account's unlock credits, the numeric preferences, plain items and
// unlock prices, and the removal confirmation (its item and kind recorded).
#include <string>

#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/UiCtl/UiAccountFeature.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"

uint32_t CharCliGetSecondaryProfession(uint32_t) { return VnKit().secondProfession; }
const uint32_t* CharCliGetPlayerRecord(uint32_t n)
{
    return n == VnKit().ownPlayer && !VnKit().ownRecord.empty() ? VnKit().ownRecord.data() : nullptr;
}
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

bool ItCliIsItemPlain(uint32_t item)
{
    const auto it = WinKit().items.find(item);
    return it != WinKit().items.end() && it->second.quantity <= 1 && VnKit().extra.count(item) == 0 &&
           VnKit().notPlain.count(item) == 0;
}
uint32_t ItCliGetItemModifier614(uint32_t item)
{
    const auto it = VnKit().unlockPrice.find(item);
    return it != VnKit().unlockPrice.end() ? it->second : 0;
}

uint32_t MarpConfirmRemovalProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Message 9's argument points to the creation parameter, the record's address.
    if (record->message == FR_MSG_ATTACH && arg != 0 && *reinterpret_cast<const uintptr_t*>(arg) != 0) {
        const auto* const words = reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(arg));
        VnKit().calls.push_back("confirm " + std::to_string(words[0]) + " " + std::to_string(words[1]));
    }
    return FrCallBaseProc(record, arg, out);
}
