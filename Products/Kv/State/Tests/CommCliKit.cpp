// The test kit's fakes of the text channel client's senders: the game
// builder of message 93 (the text as the builder would send it, cut to 137
// characters) and the account session's canned text.
#include "Products/Kv/State/Tests/ChCliKit.h"

#include "Products/Kv/Game/CommMsg.h"
#include "Products/Kv/Session/Gc.h"

void CommMsgSend93(const char16_t* text, uint32_t agent)
{
    g_chcliKit.sent93.emplace_back(std::u16string(text != nullptr ? text : u"").substr(0, 137), agent);
}

void GcSendCannedText(const char16_t* text)
{
    g_chcliKit.canned.emplace_back(text);
}
