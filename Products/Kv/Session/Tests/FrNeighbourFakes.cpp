// Fakes of the frame framework's calls that the preference store makes, which
// these tests do not link: no frames receive a message or a key map.
#include "Engine/Controls/Fr.h"

void FrBroadcastMsg(uint32_t, const void*, void*) {}

void FrKeyMapSet(uint32_t, const uint32_t*) {}
