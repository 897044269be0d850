/*
 * Gives the preference store's outside calls small bodies that either append what they were handed
 * to vectors in gPrefFakes or answer from its fields. A test resets, fills in the answers, runs
 * the store and then reads the vectors. Both saving functions append to the same records vector,
 * so their relative order is kept, while broadcasts and key maps have vectors of their own.
 * Payloads are copied during the call, so later changes to the caller's buffers don't alter what
 * was recorded.
 */
#include "Products/Kv/Shell/Tests/PrefFakes.h"

#include <cstring>

#include "Base/platform/OsLocale.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/PrInt.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Ui/UiPref.h"

PrefFakeState gPrefFakes;

void PrefFakesReset()
{
    gPrefFakes = PrefFakeState();
    std::memset(&g_pref, 0, sizeof(g_pref));
}

void FrBroadcastMsg(uint32_t id, const void* arg, void*)
{
    PrefBroadcast b = {id, 0, 0, 0};
    // The id decides how arg is read: an id other than PREF_MSG_WINDOW must come with a
    // PrefMsgValue.
    if (id == PREF_MSG_WINDOW) {
        const auto* msg = static_cast<const PrefMsgWindow*>(arg);
        b.index = msg->index;
        b.windowFlags = msg->record->flags;
    } else {
        const auto* msg = static_cast<const PrefMsgValue*>(arg);
        b.index = msg->index;
        b.value = msg->value;
    }
    gPrefFakes.broadcasts.push_back(b);
}

void FrKeyMapSet(uint32_t count, const uint32_t* entries)
{
    gPrefFakes.keyMaps.emplace_back(entries, entries + count);
}

uint32_t GcStorePreferences(uint32_t size, const void* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    gPrefFakes.records.push_back({0, TimeGetMs(), std::vector<uint8_t>(bytes, bytes + size)});
    return 1;
}

int32_t GcGetAccountTerritory() { return gPrefFakes.territory; }

void CharCliSendPrefsBlock(uint32_t size, const void* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    gPrefFakes.records.push_back({1, TimeGetMs(), std::vector<uint8_t>(bytes, bytes + size)});
}

uint32_t GrDeviceGetState(HGrDevice, uint32_t id)
{
    // Uses find rather than operator[], so asking for an unset id gives 0 without adding it to the
    // map.
    const auto it = gPrefFakes.deviceState.find(id);
    return it == gPrefFakes.deviceState.end() ? 0 : it->second;
}

bool GrDeviceQueryCaps(uint32_t, uint32_t, uint32_t, char16_t*, uint32_t* caps, uint32_t* videoMemory)
{
    *caps = gPrefFakes.caps;
    *videoMemory = gPrefFakes.videoMemory;
    return true;
}

void UiPrefCodeTable(uint32_t valueIndex, const PrefCodePair** pairs, uint32_t* count)
{
    // Static because the caller keeps the pointer after the return.
    static const PrefCodePair kIdentity[1] = {{0, 0}};
    *pairs = nullptr;
    *count = 0;
    // A table present but empty yields a count of 0, unlike an absent one.
    const auto it = gPrefFakes.codeTables.find(valueIndex);
    if (it == gPrefFakes.codeTables.end()) {
        *pairs = kIdentity;
        *count = 1;
        return;
    }
    *pairs = it->second.data();
    *count = static_cast<uint32_t>(it->second.size());
}

bool LangIsValid(uint32_t language) { return language <= 5 || language == 7; }

uint32_t LangChooseValid(uint32_t language)
{
    // With language 6 and a user language of 2 the result is 2; if the user language is 6 too, it
    // is 0.
    if (LangIsValid(language)) return language;
    const uint32_t user = OsGetUserLanguage();
    return LangIsValid(user) ? user : 0;
}

const uint32_t* ConstGetKeyTable() { return gPrefFakes.keyTable; }
