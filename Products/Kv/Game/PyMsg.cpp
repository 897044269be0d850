// PyMsg: the party builders whose layouts hold texts or a block, and those
// of the layouts marked unsent that the party client's requests send.
#include "Products/Kv/Game/PyMsg.h"

#include "Products/Kv/Game/SendRecord.h"

void PyMsgSend154(const char16_t* name)
{
    CSendRecord<48> record(154);
    record.Text(name, 20);
    record.Send();
}

void PyMsgSend157(uint32_t value1, const char16_t* text)
{
    CSendRecord<136> record(157);
    record.Word(value1);
    record.Text(text, 64);
    record.Send();
}

void PyMsgSend163(uint32_t value1, const char16_t* text, uint32_t value3)
{
    CSendRecord<80> record(163);
    record.Word(value1);
    record.Text(text, 32);
    record.Word(value3);
    record.Send();
}

void PyMsgSend155() { CSendRecord<4>(155).Send(); }

void PyMsgSend169(const uint8_t* key, uint32_t value2)
{
    CSendRecord<24> record(169);
    record.Block(key, 16);
    record.Word(value2);
    record.Send();
}

void PyMsgSend171(uint32_t value1)
{
    CSendRecord<8> record(171);
    record.Word(value1);
    record.Send();
}
