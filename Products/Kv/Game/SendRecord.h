// SendRecord: a send record of a game message filled on the stack, slot
// after slot in layout order (the code, then one slot per field: Net/Msg/Msg.h
// record rules), for the hand-written builders of the character, guild, item,
// mission and party groups. The record's size is then the layout's exact send
// size. Each slot writer returns the record, so slots may be chained.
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
    CSendRecord& Word(uint32_t value) { return Bytes(&value, sizeof value, sizeof value); }
    // A Vec2 slot from two floats.
    CSendRecord& Vec2(float x, float y)
    {
        Bytes(&x, sizeof x, sizeof x);
        return Bytes(&y, sizeof y, sizeof y);
    }
    // A position (asserted non-null): its x and y (Vec2 slot), then its plane
    // (Int slot).
    CSendRecord& Position(const GameMsgPosition* position)
    {
        ED_ASSERT(position != nullptr);
        Vec2(position->x, position->y);
        return Word(position->plane);
    }
    // A Blob slot of size bytes copied from block (asserted non-null).
    CSendRecord& Block(const void* block, uint32_t size)
    {
        ED_ASSERT(block != nullptr);
        return Bytes(block, size, size);
    }
    // A Count slot with count, then its Array slot of maximum elements of
    // elementSize bytes, the first count copied from elements (count asserted
    // <= maximum).
    CSendRecord& List(uint32_t count, uint32_t maximum, uint32_t elementSize, const void* elements)
    {
        ED_ASSERT(count <= maximum);
        ED_ASSERT(count == 0 || elements != nullptr);
        Word(count);
        return Bytes(elements, count * elementSize, maximum * elementSize);
    }
    // A String slot of maximum units: text truncated to maximum - 1 units and
    // terminated (null: empty).
    CSendRecord& Text(const char16_t* text, uint32_t maximum)
    {
        uint32_t length = 0;
        while (text != nullptr && length + 1 < maximum && text[length] != 0)
            ++length;
        return Bytes(text, length * uint32_t(sizeof(char16_t)), maximum * uint32_t(sizeof(char16_t)));
    }
    // Sends the record with its size (GameMsgSend).
    void Send() const { GameMsgSend(size_, bytes_); }

private:
    // A slot of slotSize bytes: count bytes from data, zeros after them.
    CSendRecord& Bytes(const void* data, uint32_t count, uint32_t slotSize)
    {
        ED_ASSERT(count <= slotSize && size_ + slotSize <= SIZE);
        if (count != 0)
            std::memcpy(bytes_ + size_, data, count);
        std::memset(bytes_ + size_ + count, 0, slotSize - count);
        size_ += slotSize;
        return *this;
    }

    alignas(4) uint8_t bytes_[SIZE];
    uint32_t size_ = 0;
};
