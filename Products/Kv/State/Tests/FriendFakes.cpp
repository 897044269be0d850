// Recording fakes of the friend list's neighbours (FriendFakes.h).
#include "Products/Kv/State/Tests/FriendFakes.h"

#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CommCli.h"

FriendFakes g_friendFakes;

// The text channel client's table of messaging result codes.
uint32_t CommText(uint32_t result)
{
    switch (result) {
    case 2:
    case 118: return 1646;
    case 23: return 501;
    case 36: return 499;
    case 37: return 500;
    case 44: return 1268;
    case 52: return 1922;
    case 53: return 1920;
    case 54: return 1921;
    case 55: return 1918;
    case 65: return 1924;
    case 91: return 502;
    case 117: return 1919;
    case 123: return 1294;
    case 231: return 83574;
    default: return 0;
    }
}

void CommCliShowText(uint32_t channel, EncodedText text)
{
    g_friendFakes.log.push_back("CommCliShowText(" + std::to_string(channel) + ")");
    g_friendFakes.chat.emplace_back(text, text + TextLength(text) + 1);
}

int32_t GcSetOnlineStatus(uint32_t status)
{
    g_friendFakes.log.push_back("GcSetOnlineStatus(" + std::to_string(status) + ")");
    g_friendFakes.onlineStatus.push_back(status);
    return g_friendFakes.onlineStatusResult;
}
