// Recording fakes of the neighbours that the language choice, the API and
// the district counts call beyond the UI kit's: the preferences, the install
// territory, the map flag and voice language of the map client, the account
// session's status, the command line's switches, the text module's language
// and string-block files and the web links' language. Calls join the kit's
// UiKitSessionCalls so a test reads one ordered record.
#pragma once

#include <cstdint>
#include <map>

#include "Products/Kv/Text/TextApi.h"

struct UiFrontState {
    std::map<uint32_t, uint32_t> prefValues;   // PrefGetValue's answers (0 when absent)
    int32_t installTerritory = -1;             // InGetTerritory
    bool mapFlag3 = false;                     // MsCliIsMapFlag3
    int32_t authStatus = 0;                    // GcGetAuthStatus (0: connected)
    uint32_t newauth = 0;                      // ParamGetFlag(PARAM_NEWAUTH)
    TextCacheLoadCallback loadCallback = nullptr;
};
UiFrontState& UiFront();
void UiFrontReset();
