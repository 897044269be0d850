// MsMsg: the mission builders whose layouts hold texts, blocks and a byte
// list.
#include "Products/Kv/Game/MsMsg.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Game/GameMsg.h"
#include "Products/Kv/Game/SendRecord.h"

void MsMsgSend132(const char16_t* text, const uint8_t* block)
{
    CSendRecord<64> record(132);
    record.Text(text, 20);
    record.Block(block, 8);
    record.Send();
}

void MsMsgSend137(const uint8_t* block)
{
    CSendRecord<32> record(137);
    record.Block(block, 16);
    record.Send();
}

void MsMsgSend139(uint32_t count, const uint8_t* bytes)
{
    ED_ASSERT(count <= MS_MSG_BYTES_MAX);
    ED_ASSERT(count == 0 || bytes != nullptr);
    // Argument form: the code, the count and the address of the bytes.
    const uintptr_t slots[] = {139, count, reinterpret_cast<uintptr_t>(bytes)};
    GameMsgSendArgs(slots, 3);
}
