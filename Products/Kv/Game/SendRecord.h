// SendRecord: a send record of a game message filled on the stack, slot
// after slot in layout order (the code, then one slot per field: Net/Msg/Msg.h
// record rules), for the hand-written builders of the item, mission and party
// groups. The record's size is then the layout's exact send size.
#pragma once

#include "Base/rtl/Ed.h"
#include "Products/Kv/Game/GameMsg.h"

#include <cstdint>
#include <cstring>

// A send record of at most SIZE bytes.
template <uint32_t SIZE>
class CSendRecord {
public:
    // Starts the record with the message code.
    explicit CSendRecord(uint32_t code) { Word(code); }

    // A 32-bit slot (Word, Int, Count): an Int field sends the value's low bytes.
    void Word(uint32_t value) { Bytes(&value, sizeof value, sizeof value); }
    // A Blob slot of size bytes copied from block (asserted non-null).
    void Block(const void* block, uint32_t size)
    {
        ED_ASSERT(block != nullptr);
        Bytes(block, size, size);
    }
    // A Count slot with count, then its Array slot of maximum elements of
    // elementSize bytes, the first count copied from elements (count asserted
    // <= maximum).
    void List(uint32_t count, uint32_t maximum, uint32_t elementSize, const void* elements)
    {
        ED_ASSERT(count <= maximum);
        ED_ASSERT(count == 0 || elements != nullptr);
        Word(count);
        Bytes(elements, count * elementSize, maximum * elementSize);
    }
    // A String slot of maximum units: text truncated to maximum - 1 units and
    // terminated (null: empty).
    void Text(const char16_t* text, uint32_t maximum)
    {
        uint32_t length = 0;
        while (text != nullptr && length + 1 < maximum && text[length] != 0)
            ++length;
        Bytes(text, length * uint32_t(sizeof(char16_t)), maximum * uint32_t(sizeof(char16_t)));
    }
    // Sends the record with its size (GameMsgSend).
    void Send() const { GameMsgSend(size_, bytes_); }

private:
    // A slot of slotSize bytes: count bytes from data, zeros after them.
    void Bytes(const void* data, uint32_t count, uint32_t slotSize)
    {
        ED_ASSERT(count <= slotSize && size_ + slotSize <= SIZE);
        if (count != 0)
            std::memcpy(bytes_ + size_, data, count);
        std::memset(bytes_ + size_ + count, 0, slotSize - count);
        size_ += slotSize;
    }

    alignas(4) uint8_t bytes_[SIZE];
    uint32_t size_ = 0;
};
