// HudKit: the character client's use request, recorded (its own checks of
// the map, the chapter and the slot's state are the character client's
// tests').
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

#include "Products/Kv/State/CharCliRequest.h"

void CharCliSendUseSkill(uint32_t agent, uint32_t slot, uint32_t target, uint32_t flag)
{
    HudFake().uses.push_back({agent, slot, target, flag});
}
