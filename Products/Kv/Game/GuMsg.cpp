// GuMsg: the guild builders whose layouts hold texts or blobs. Each fills its
// send record slot by slot in layout order (so the record's size is the
// layout's exact send size) and hands it to GameMsgSend.
#include "Products/Kv/Game/GuMsg.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Game/GameMsg.h"

#include <cstring>

namespace {

// The largest send record of the group (code 191: code, value, 256 units).
constexpr uint32_t kRecordMax = 520;
constexpr uint32_t kBlobSize = 16;

// A send record filled on the stack, slot after slot.
class CGuRecord {
public:
    explicit CGuRecord(uint32_t code) { Word(code); }

    // A 32-bit slot (Int).
    CGuRecord& Word(uint32_t value)
    {
        Bytes(&value, sizeof value, sizeof value);
        return *this;
    }
    // A Blob(16) slot from 16 bytes.
    CGuRecord& Blob(const uint8_t* blob)
    {
        ED_ASSERT(blob != nullptr);
        Bytes(blob, kBlobSize, kBlobSize);
        return *this;
    }
    // A String slot of maximum characters: text truncated to maximum - 1
    // characters and terminated (null: empty).
    CGuRecord& Text(const char16_t* text, uint32_t maximum)
    {
        uint32_t length = 0;
        while (text != nullptr && length + 1 < maximum && text[length] != 0)
            ++length;
        Bytes(text, length * sizeof(char16_t), maximum * sizeof(char16_t));
        return *this;
    }
    // Sends the record with its size.
    void Send() const { GameMsgSend(size_, bytes_); }

private:
    // A slot of slotSize bytes: count bytes from data, zeros after them.
    void Bytes(const void* data, uint32_t count, uint32_t slotSize)
    {
        ED_ASSERT(count <= slotSize && size_ + slotSize <= kRecordMax);
        if (count != 0)
            std::memcpy(bytes_ + size_, data, count);
        std::memset(bytes_ + size_ + count, 0, slotSize - count);
        size_ += slotSize;
    }

    alignas(4) uint8_t bytes_[kRecordMax];
    uint32_t size_ = 0;
};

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
    CGuRecord(183).Word(value1).Blob(blob).Word(value2).Send();
}
void GuMsgSend184(uint32_t value1, const uint8_t* blob, uint32_t value2)
{
    CGuRecord(184).Word(value1).Blob(blob).Word(value2).Send();
}
void GuMsgSend185(uint32_t value1, const char16_t* text) { SendValueName(185, value1, text); }
void GuMsgSend187(uint32_t value1, const char16_t* text) { SendValueName(187, value1, text); }
void GuMsgSend190(uint32_t value1, const char16_t* text) { SendValueName(190, value1, text); }
void GuMsgSend191(uint32_t value1, const char16_t* text) { CGuRecord(191).Word(value1).Text(text, 256).Send(); }
void GuMsgSend192(uint32_t value1, uint32_t value2, const char16_t* text)
{
    CGuRecord(192).Word(value1).Word(value2).Text(text, 32).Send();
}
