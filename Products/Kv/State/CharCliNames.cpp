// The character client's player-name query that the chat lines call; kept
// apart so their tests can give scripted names in its place.
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"

EncodedText CharCliGetPlayerName(uint32_t n)
{
    return ChCliPlayerNameOf(ChCliGetContext(), n);
}
