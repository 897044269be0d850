// ItMsg: the item builders whose layouts hold lists, and those of the
// layouts marked unsent that the item client's requests send all the same.
#include "Products/Kv/Game/ItMsg.h"

#include "Products/Kv/Game/SendRecord.h"

void ItMsgSend99(uint32_t value1, uint32_t count, const uint32_t* list)
{
    CSendRecord<32> record(99);
    record.Word(value1);
    record.List(count, IT_MSG_LIST_MAX, 4, list);
    record.Send();
}

void ItMsgSend127(uint32_t value1, uint32_t value2, uint32_t count, const uint16_t* list, uint32_t value5,
                  uint32_t value6, uint32_t value7)
{
    CSendRecord<40> record(127);
    record.Word(value1);
    record.Word(value2);
    record.List(count, IT_MSG_LIST_MAX, 2, list);
    record.Word(value5);
    record.Word(value6);
    record.Word(value7);
    record.Send();
}

namespace {

// A record of 32-bit slots: the code, then values.
template <uint32_t N>
void SendWords(uint32_t code, const uint32_t (&values)[N])
{
    CSendRecord<4 + 4 * N> record(code);
    for (uint32_t value : values)
        record.Word(value);
    record.Send();
}

void SendCode(uint32_t code) { CSendRecord<4>(code).Send(); }

} // namespace

void ItMsgSend94(uint32_t value1) { SendWords(94, {value1}); }

void ItMsgSend113() { SendCode(113); }

void ItMsgSend114() { SendCode(114); }

void ItMsgSend115() { SendCode(115); }

void ItMsgSend120(uint32_t value1, uint32_t value2) { SendWords(120, {value1, value2}); }

