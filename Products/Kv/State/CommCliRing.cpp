// The text channel client's sent-text slots: the typed texts go to the game
// server, and message 252 passes one of them on to the account session.
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/CommCliInt.h"

#include "Products/Kv/Game/CommMsg.h"
#include "Products/Kv/Game/GameMsgRec.h"
#include "Products/Kv/Session/Gc.h"

#include <optional>
#include <string>

namespace {

constexpr uint32_t kSlots = 16;

struct Ring {
    std::optional<std::u16string> slots[kSlots];
    uint32_t next = 0;
};
Ring g_ring;

} // namespace

void CommCliRingClear()
{
    g_ring = Ring{};
}

void CommCliSendText(const char16_t* text, uint32_t agent)
{
    g_ring.slots[g_ring.next] = std::u16string(text != nullptr ? text : u"");
    g_ring.next = (g_ring.next + 1) % kSlots;
    CommMsgSend93(text, agent);
}

uint32_t CommCliMsgText(const void* record, void*)
{
    const uint32_t slot = GameMsgRec{record}.U(4);
    if (slot < kSlots && g_ring.slots[slot].has_value())
        GcSendCannedText(g_ring.slots[slot]->c_str());
    return 1;  // the message is handled (0 would fail the delivery)
}
