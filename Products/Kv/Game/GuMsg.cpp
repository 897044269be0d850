// GuMsg: the guild builders whose layouts hold texts or blobs. Each fills its
// send record slot by slot in layout order (so the record's size is the
// layout's exact send size) and hands it to GameMsgSend.
#include "Products/Kv/Game/GuMsg.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Game/GameMsg.h"
#include "Products/Kv/Game/SendRecord.h"

namespace {

// The largest send record of the group (code 191: code, value, 256 units).
constexpr uint32_t kRecordMax = 520;
constexpr uint32_t kBlobSize = 16;

// The group's send record.
using CGuRecord = CSendRecord<kRecordMax>;

// Codes made of a value and a name of up to 19 characters.
void SendValueName(uint32_t code, uint32_t value1, const char16_t* text)
{
    CGuRecord(code).Word(value1).Text(text, 20).Send();
}

} // namespace

void GuMsgSend180(uint32_t value1, const char16_t* text) { SendValueName(180, value1, text); }
void GuMsgSend181(uint32_t value1, const char16_t* text) { SendValueName(181, value1, text); }
void GuMsgSend182(uint32_t value1, const char16_t* text, uint32_t value2)
{
    CGuRecord(182).Word(value1).Text(text, 32).Word(value2).Send();
}
void GuMsgSend183(uint32_t value1, const uint8_t* blob, uint32_t value2)
{
    CGuRecord(183).Word(value1).Block(blob, kBlobSize).Word(value2).Send();
}
void GuMsgSend184(uint32_t value1, const uint8_t* blob, uint32_t value2)
{
    CGuRecord(184).Word(value1).Block(blob, kBlobSize).Word(value2).Send();
}
void GuMsgSend185(uint32_t value1, const char16_t* text) { SendValueName(185, value1, text); }
void GuMsgSend187(uint32_t value1, const char16_t* text) { SendValueName(187, value1, text); }
void GuMsgSend190(uint32_t value1, const char16_t* text) { SendValueName(190, value1, text); }
void GuMsgSend191(uint32_t value1, const char16_t* text) { CGuRecord(191).Word(value1).Text(text, 256).Send(); }
void GuMsgSend192(uint32_t value1, uint32_t value2, const char16_t* text)
{
    CGuRecord(192).Word(value1).Word(value2).Text(text, 32).Send();
}
