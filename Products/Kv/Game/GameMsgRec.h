// GameMsgRec: reads the slots of a handler record for the stubs of the game
// groups. The record is the message layer's receive record (aligned for
// 32-bit values): the message code, then the field slots in layout order
// without padding (Net/Msg/Msg.h). The stubs' offsets follow the layouts:
// Word, Int and Count slots take 4 bytes, String(n) 2n, an Array the maximum
// of its Count times the element size.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <tuple>
#include <type_traits>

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

// The stub of a message whose fields go, in layout order, to one function:
// a uint32_t parameter takes the next Word, Int or Count slot, and a last
// text (const char16_t*) or byte (const uint8_t*) parameter the slot after
// them. Returns 1, as every stub does.
template <class... A>
uint32_t GameMsgCall(const void* record, void (*fn)(A...))
{
    constexpr bool kWordsFirst = [] {
        const bool words[] = {std::is_same_v<A, uint32_t>..., true};
        for (size_t i = 0; i + 2 < std::size(words); ++i)
            if (!words[i])
                return false;
        return true;
    }();
    static_assert(kWordsFirst, "only the last parameter may be a text or bytes");
    const GameMsgRec r{record};
    uint32_t offset = 4;
    [[maybe_unused]] const auto next = [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        const uint32_t at = offset;
        offset += 4;
        if constexpr (std::is_same_v<T, uint32_t>)
            return r.U(at);
        else if constexpr (std::is_same_v<T, const char16_t*>)
            return r.S(at);
        else {
            static_assert(std::is_same_v<T, const uint8_t*>, "a parameter no slot fills");
            return r.B(at);
        }
    };
    // The elements of a braced list are read from left to right.
    std::apply(fn, std::tuple<A...>{next(static_cast<A*>(nullptr))...});
    return 1;
}

