// The animation tests' fake of the agent sounds' item type table (a unit of
// its own, so that the look tests link the real agent sounds beside the
// queue fakes): the weapon sound class of an item type, told apart from the
// table's.
#include "Engine/Agent/AvSound.h"

uint32_t AvSoundIndexOfType(uint32_t type)
{
    return 100 + type;
}
