// GameMsgRec: reads the slots of a handler record for the stubs of the game
// groups. The record is the message layer's receive record (aligned for
// 32-bit values): the message code, then the field slots in layout order
// without padding (Net/Msg/Msg.h). The stubs' offsets follow the layouts:
// Word, Int and Count slots take 4 bytes, String(n) 2n, an Array the maximum
// of its Count times the element size.
#pragma once

#include <cstdint>
#include <cstring>

struct GameMsgRec {
    const void* record;

    // The byte at offset.
    const uint8_t* At(uint32_t offset) const { return static_cast<const uint8_t*>(record) + offset; }
    // A Word, Int or Count slot.
    uint32_t U(uint32_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, At(offset), sizeof value);
        return value;
    }
    // A String slot (terminated by the message layer).
    const char16_t* S(uint32_t offset) const { return reinterpret_cast<const char16_t*>(At(offset)); }
    // An Array of 32-bit elements, or consecutive 32-bit slots.
    const uint32_t* A(uint32_t offset) const { return reinterpret_cast<const uint32_t*>(At(offset)); }
    // An Array of bytes.
    const uint8_t* B(uint32_t offset) const { return At(offset); }
    // A vector slot (consecutive floats).
    const float* F(uint32_t offset) const { return reinterpret_cast<const float*>(At(offset)); }
};
