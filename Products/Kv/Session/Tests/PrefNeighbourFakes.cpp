// Fakes of what the preference store calls in areas these tests do not link
// (character module, graphics device, front end): the client's start-up runs
// the real preference store here, with the real constant tables. They take
// the empty path: no character session, no device, and the code tables
// {0, 0}. The frame framework's fakes are in FrNeighbourFakes.cpp: the frame
// framework's own tests link this file beside its real broadcasts.
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/Ui/UiPref.h"

void CharCliSendPrefsBlock(uint32_t, const void*) {}

uint32_t GrDeviceGetState(HGrDevice, uint32_t) { return 0; }

bool GrDeviceQueryCaps(uint32_t, uint32_t, uint32_t, char16_t*, uint32_t* caps, uint32_t* videoMemory)
{
    *caps = 0;
    *videoMemory = 0;
    return false;
}

void UiPrefCodeTable(uint32_t, const PrefCodePair** pairs, uint32_t* count)
{
    static const PrefCodePair kIdentity[1] = {{0, 0}};
    *pairs = kIdentity;
    *count = 1;
}

bool LangIsValid(uint32_t language) { return language <= 5 || language == 7; }

uint32_t LangChooseValid(uint32_t language) { return LangIsValid(language) ? language : 0; }
