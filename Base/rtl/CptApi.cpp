// CptApi: the crypt module's entry points: the hash call, RC4 key objects
// behind "HCryptKey" handles, and the key derivation with its mixing step.

#include "Base/rtl/CptApi.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/CptRc4.h"
#include "Base/rtl/CptSha.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/ProtoParams.h"
#include "Base/rtl/Str.h"

namespace {

// An RC4 key. Its state is wiped when the object dies.
class CCryptKey : public CRefCounted {
public:
    CCryptKey(const void* key, uint32_t length) { CptRc4Init(&m_state, key, length); }
    ~CCryptKey() override { CptWipe(&m_state, sizeof(m_state)); }

    // Writes length bytes of input XOR keystream to out (out may be input).
    virtual void Crypt(uint8_t* out, uint32_t length, const uint8_t* input) {
        CptRc4Crypt(&m_state, out, input, length);
    }
    // Always 1: every key object is a usable cipher.
    virtual uint32_t Query() const { return 1; }

private:
    CptRc4State m_state;
};

constexpr char16_t kKeyTypeName[] = u"HCryptKey";

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kKeyMix[PROTO_KEY_MIX_STEPS] = {
    PROTO_KEY_MIX_K0, PROTO_KEY_MIX_K1, PROTO_KEY_MIX_K2, PROTO_KEY_MIX_K3,
    PROTO_KEY_MIX_K4, PROTO_KEY_MIX_K5, PROTO_KEY_MIX_K6, PROTO_KEY_MIX_K7,
};

// The fixed mixing step of the derived key material: SHA-1-style steps, each
// result added into one of the five words (see ProtoParams.h).
void MixKeyWords(uint32_t w[5]) {
    for (uint32_t s = 0; s < PROTO_KEY_MIX_STEPS; ++s) {
        const uint32_t t = s % 5;
        const uint32_t a = w[t], b = w[(t + 1) % 5], c = w[(t + 2) % 5], d = w[(t + 3) % 5];
        const uint32_t f = (s % 2 == 0) ? ((b & c) | (~b & d)) : (b ^ c ^ d);
        w[(t + 4) % 5] += Rol(a, 5) + f + kKeyMix[s];
        w[(t + 1) % 5] = Rol(b, 30);
    }
}

}  // namespace

void CptWipe(void* bytes, size_t n) {
    if (!n)
        return;
    std::memset(bytes, 0, n);
    // The barrier makes the stores observable, so they are not dropped as
    // writes to memory that is about to die.
    __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

void CptHash(uint32_t algorithm, uint8_t out[CPT_HASH_BYTES], uint32_t length, const void* bytes) {
    CptHashList(algorithm, out, 1, &bytes, &length);
}

void CptHashList(uint32_t algorithm, uint8_t out[CPT_HASH_BYTES], uint32_t count, const void* const* pointers,
                 const uint32_t* lengths) {
    ED_ASSERT(algorithm == CPT_ALG_HASH);
    ED_ASSERT(out);
    ED_ASSERT((pointers && lengths) || !count);
    CptShaContext ctx;
    CptShaInit(&ctx);
    for (uint32_t k = 0; k < count; ++k)
        CptShaUpdate(&ctx, pointers[k], lengths[k]);
    CptShaFinal(&ctx, out);
}

HCryptKey CptKeyCreate(uint32_t algorithm, uint32_t length, const void* keyBytes) {
    ED_ASSERT(algorithm == CPT_ALG_KEY);
    ED_ASSERT(length >= 1);
    ED_ASSERT(keyBytes);
    return HandleCreate(new CCryptKey(keyBytes, length), kKeyTypeName, CPT_KEY_ACCESS, nullptr, nullptr);
}

void CptKeyCrypt(HCryptKey key, Array* out, uint32_t length, const void* input) {
    ED_ASSERT(key);
    CRefCounted* resolved = HandleGet(key, CPT_KEY_ACCESS);
    // Handles made without an access key resolve with any key: the type
    // name tells them apart.
    ED_ASSERT(StrCmpNW(HandleGetTypeName(key), kKeyTypeName) == 0);
    CCryptKey* object = static_cast<CCryptKey*>(resolved);
    ED_ASSERT(out);
    ED_ASSERT(input || !length);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    const uint8_t* base = static_cast<const uint8_t*>(out->data);
    if (length && base && in >= base && in < base + out->capacity) {
        // In place: the input lies in out's own block, which must then hold
        // it whole, so setting the count cannot move the block.
        ED_ASSERT(length <= out->capacity - uint32_t(in - base));
    }
    ArrayGrow(out, 1, length, length);
    object->Crypt(static_cast<uint8_t*>(out->data), length, in);
}

void CptKeyDerive(uint32_t algorithm, uint32_t length, const void* bytes, Array* out) {
    ED_ASSERT(algorithm == CPT_ALG_KEY);
    ED_ASSERT(length >= 1);
    ED_ASSERT(bytes);
    ED_ASSERT(out);
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    uint8_t material[CPT_KEY_MATERIAL_BYTES];
    for (uint32_t k = 0; k < CPT_KEY_MATERIAL_BYTES; ++k)
        material[k] = in[k % length];
    for (uint32_t k = CPT_KEY_MATERIAL_BYTES; k < length; ++k)
        material[k % CPT_KEY_MATERIAL_BYTES] ^= in[k];

    uint32_t words[5];
    std::memcpy(words, material, sizeof(words));   // least significant byte first
    MixKeyWords(words);
    std::memcpy(material, words, sizeof(words));

    ArrayGrow(out, 1, CPT_KEY_MATERIAL_BYTES, CPT_KEY_MATERIAL_BYTES);
    std::memcpy(out->data, material, CPT_KEY_MATERIAL_BYTES);
    CptWipe(words, sizeof(words));
    CptWipe(material, sizeof(material));
}
