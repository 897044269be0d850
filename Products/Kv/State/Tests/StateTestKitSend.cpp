// The game library's senders the game-state modules call, recorded in the
// kit (an executable that links the game library, like the end-to-end
// tests, sends them for real instead and leaves this unit out).
#include "Products/Kv/Game/CharMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <bit>

void CharMsgSend57(uint32_t value1, uint32_t value2)
{
    g_stateKit.sent57.push_back({std::bit_cast<float>(value1), std::bit_cast<float>(value2)});
}
