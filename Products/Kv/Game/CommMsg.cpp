// CommMsg: the text channel's builder.
#include "Products/Kv/Game/CommMsg.h"

#include "Products/Kv/Game/SendRecord.h"

namespace {

// The text slot holds 138 units: 137 characters and the terminator.
constexpr uint32_t kTextSlot = 138;

} // namespace

void CommMsgSend93(const char16_t* text, uint32_t agent)
{
    CSendRecord<4 + 2 * kTextSlot + 4> record(93);
    record.Text(text, kTextSlot);
    record.Word(agent);
    record.Send();
}
