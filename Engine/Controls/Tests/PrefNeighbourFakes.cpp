// Empty-path fakes of what the preference store calls in areas these tests
// do not link, for the end-to-end broadcast test: no session to store the
// records to, no character session, and the code tables {0, 0}. The
// graphics device's calls are answered by the engine fake (GrFake.cpp).
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/Ui/UiPref.h"

uint32_t GcStorePreferences(uint32_t, const void*) { return 0; }

int32_t GcGetAccountTerritory() { return 0; }

void CharCliSendPrefsBlock(uint32_t, const void*) {}

void UiPrefCodeTable(uint32_t, const PrefCodePair** pairs, uint32_t* count)
{
    static const PrefCodePair kIdentity[1] = {{0, 0}};
    *pairs = kIdentity;
    *count = 1;
}

bool LangIsValid(uint32_t language) { return language <= 5 || language == 7; }

uint32_t LangChooseValid(uint32_t language) { return LangIsValid(language) ? language : 0; }
