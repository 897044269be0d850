// The heads-up tests' fake of the avatars' health reading: a full bar
// carrying the flags the test set for the agent (HudFakes::healthFlags; 0x10
// is dead). The agent panels' tests keep their own (Tests/Agent).
#include "Engine/Agent/AvHud.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

void AvGetCharHealth(uint32_t agent, AvBarInfo* out)
{
    const auto it = HudFake().healthFlags.find(agent);
    *out = AvBarInfo{1, 100, 0, 100, it != HudFake().healthFlags.end() ? it->second : 0};
}
