// StateRec: reads a handler record of the message layer (Net/Msg/Msg.h) in
// layout order, as the game-state handlers take their fields: the 32-bit
// message code first, then an Int or Word slot takes 4 bytes, a String(n)
// 2n, a Blob(n) n, a Count 4 and its Array its maximum, and a Repeat its
// count slot followed by the received entries.
//
// A handler that takes its fields in one go names their kinds
// (RecU, RecF, RecS<n>, RecB<n>) to CStateRecRead, which reads them in
// layout order into a tuple; StateRecCall hands them to a function.
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>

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

// The kinds of the fields read by CStateRecRead: a word, a float, a string
// slot of N characters and a block of N bytes.
struct RecU {
    using Type = uint32_t;
    static Type Read(CStateRec& r) { return r.U(); }
};
struct RecF {
    using Type = float;
    static Type Read(CStateRec& r) { return r.F(); }
};
template <uint32_t N>
struct RecS {
    using Type = const char16_t*;
    static Type Read(CStateRec& r) { return r.S(N); }
};
template <uint32_t N>
struct RecB {
    using Type = const uint8_t*;
    static Type Read(CStateRec& r) { return r.B(N); }
};

// The next fields, of the kinds K, in layout order (the elements of a
// braced list are read from left to right).
template <class... K>
std::tuple<typename K::Type...> CStateRecRead(CStateRec& r)
{
    return {K::Read(r)...};
}

// Reads the next fields of the kinds K and calls fn(lead..., fields...);
// returns what fn returns.
template <class... K, class Fn, class... Lead>
decltype(auto) StateRecCall(CStateRec& r, Fn&& fn, Lead&&... lead)
{
    return std::apply([&](auto&&... fields) -> decltype(auto) { return fn(lead..., fields...); },
                      CStateRecRead<K...>(r));
}

// A handler's body run on a module's context: body(ctx, reader) when ctx is
// not null; without a context the message is dropped. The message is always
// taken (1).
template <class Ctx, class Body>
uint32_t StateRecWith(Ctx* ctx, const void* record, Body body)
{
    if (ctx != nullptr) {
        CStateRec rec(record);
        body(ctx, rec);
    }
    return 1;
}
