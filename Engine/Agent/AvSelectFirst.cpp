// The first slot's query (the character client's and the game view's call).
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvSelectInt.h"

uint32_t AvSelectGetFirst() { return AvSelectStateRef().first; }
