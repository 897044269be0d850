// HudKit: the preferences as the test sets them (unset: 0); the stores are
// recorded as calls.
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

#include "Products/Kv/Shell/Pref.h"

uint32_t PrefGetFlag(uint32_t index)
{
    const auto it = HudFake().prefFlags.find(index);
    return it != HudFake().prefFlags.end() ? it->second : 0;
}

uint32_t PrefGetValue(uint32_t index)
{
    const auto it = HudFake().prefValues.find(index);
    return it != HudFake().prefValues.end() ? it->second : 0;
}

void PrefSetFlag(uint32_t index, uint32_t value)
{
    HudFake().prefFlags[index] = value;
}

void PrefSetValue(uint32_t index, uint32_t value)
{
    HudFake().prefValues[index] = value;
}
