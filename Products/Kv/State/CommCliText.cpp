// The text channel client's chat lines and result-code texts. (A unit of its
// own: the friend tests replace these two calls with recording fakes.)
#include "Products/Kv/State/CommCli.h"

#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateMsg.h"

#include "Base/rtl/Log.h"

namespace {

// Parameter kinds that carry player numbers.
constexpr uint32_t kFirstPlayerParam = 13;
constexpr uint32_t kLastPlayerParam = 15;

} // namespace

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
    if (!TextIsValidEncoded(text)) {
        LogMsg(LOG_LEVEL_ERROR, "CommCli: a chat line that is not a valid encoded text was dropped");
        return;
    }
    const StateMsgChatLine record{channel,
                                  TextRewriteParams(text, kFirstPlayerParam, kLastPlayerParam, CharCliGetPlayerName)};
    StateMsgSend<UI_MSG_CHAT_LINE>(record);
}
