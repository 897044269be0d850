// StateRec: reads a handler record of the message layer (Net/Msg/Msg.h) in
// layout order, as the game-state handlers take their fields: the 32-bit
// message code first, then an Int or Word slot takes 4 bytes, a String(n)
// 2n, a Blob(n) n, a Count 4 and its Array its maximum, and a Repeat its
// count slot followed by the received entries.
#pragma once

#include <cstdint>
#include <cstring>

class CStateRec {
public:
    explicit CStateRec(const void* record) : m_bytes(static_cast<const uint8_t*>(record)) {}
    uint32_t U()
    {
        uint32_t v;
        std::memcpy(&v, m_bytes + m_at, 4);
        m_at += 4;
        return v;
    }
    float F()
    {
        float v;
        std::memcpy(&v, m_bytes + m_at, 4);
        m_at += 4;
        return v;
    }
    const char16_t* S(uint32_t max)
    {
        const auto* text = reinterpret_cast<const char16_t*>(m_bytes + m_at);
        m_at += 2 * max;
        return text;
    }
    const uint8_t* B(uint32_t size)
    {
        const uint8_t* block = m_bytes + m_at;
        m_at += size;
        return block;
    }
    // A list of at most max words: its count slot and element slots, those
    // beyond the count read as 0.
    void List(uint32_t max, uint32_t* out)
    {
        const uint32_t count = U();
        for (uint32_t i = 0; i < max; ++i) {
            const uint32_t v = U();
            out[i] = i < count ? v : 0;
        }
    }

private:
    const uint8_t* m_bytes;
    uint32_t m_at = 4;
};
