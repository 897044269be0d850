// Acct: digests and access masks of the account. The UTF-16 buffer that
// holds the password is wiped after hashing.

#include "Products/Kv/Session/Acct.h"

#include <cstring>

#include "Base/rtl/CptApi.h"
#include "Base/rtl/Ed.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "char16_t text is hashed as UTF-16LE");

void AcctPasswordDigest(const char16_t* account, const char16_t* password, uint8_t out[ACCT_DIGEST_BYTES]) {
    ED_ASSERT(account && password && out);
    char16_t text[ACCT_PASSWORD_MAX_CHARS + ACCT_NAME_MAX_CHARS];
    uint32_t n = 0;
    for (uint32_t k = 0; k < ACCT_PASSWORD_MAX_CHARS && password[k]; ++k)
        text[n++] = password[k];
    for (uint32_t k = 0; k < ACCT_NAME_MAX_CHARS && account[k]; ++k) {
        const char16_t c = account[k];
        // Only A-Z folds: the server folds the same letters and no others.
        text[n++] = (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
    }
    CptHash(CPT_ALG_HASH, out, n * uint32_t(sizeof(char16_t)), text);
    CptWipe(text, sizeof(text));
}

bool AcctPasswordLongEnough(const char16_t* text) {
    ED_ASSERT(text);
    uint32_t n = 0;
    while (n <= 6 && text[n])
        ++n;
    return n > 6;
}

void AcctAuthDigest(uint32_t nonce, uint32_t serverValue, const uint8_t storedDigest[ACCT_DIGEST_BYTES],
                    uint8_t out[ACCT_DIGEST_BYTES]) {
    ED_ASSERT(storedDigest && out);
    uint8_t block[8 + ACCT_DIGEST_BYTES];
    std::memcpy(block, &nonce, 4);          // least significant byte first
    std::memcpy(block + 4, &serverValue, 4);
    std::memcpy(block + 8, storedDigest, ACCT_DIGEST_BYTES);
    CptHash(CPT_ALG_HASH, out, sizeof(block), block);
    CptWipe(block, sizeof(block));
}

void AcctExpandAccessMasks(AcctMask* maskA, AcctMask* maskB, uint32_t accountFlags) {
    ED_ASSERT(maskA && maskB);
    if (!(maskA->high & (1u << 30)))   // bit 62 of A
        return;
    if (accountFlags == 10 || accountFlags == 12) {
        maskA->low |= 0x2Du;
    } else {
        maskA->low |= 0x3Fu;
        maskB->low |= 1u << 17;
        maskB->high |= 1u;   // bit 32
    }
}
