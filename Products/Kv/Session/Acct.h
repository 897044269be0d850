// Acct: account rules shared by the session layer and the login screen: the
// password digest the client's own login sends instead of the password, the
// answer to the authentication server's challenge, and the widening of the
// account's access masks. Digests are 20 bytes in CptHash's byte order (each
// 4-byte group of the standard SHA-1 digest reversed). Nothing here is logged.
#pragma once

#include <cstdint>

// Bytes of a digest.
constexpr uint32_t ACCT_DIGEST_BYTES = 20;
// Characters of the password and of the account name that the digest uses.
constexpr uint32_t ACCT_PASSWORD_MAX_CHARS = 100;
constexpr uint32_t ACCT_NAME_MAX_CHARS = 63;

// A 64-bit mask of the login reply, as its two 32-bit words.
struct AcctMask {
    uint32_t low;
    uint32_t high;
};
static_assert(sizeof(AcctMask) == 8);

// The password digest: CptHash of UTF-16LE(password, first 100 characters)
// followed by UTF-16LE(account, first 63 characters, A-Z folded to a-z, no
// other folding), without terminators. Both texts are terminated, not null.
void AcctPasswordDigest(const char16_t* account, const char16_t* password, uint8_t out[ACCT_DIGEST_BYTES]);
// Whether the text (terminated, not null) has more than 6 characters.
bool AcctPasswordLongEnough(const char16_t* text);
// The challenge answer: CptHash of nonce and server value (each 4 bytes,
// least significant first) and the 20-byte stored password digest.
void AcctAuthDigest(uint32_t nonce, uint32_t serverValue, const uint8_t storedDigest[ACCT_DIGEST_BYTES],
                    uint8_t out[ACCT_DIGEST_BYTES]);
// Widens the session's copies of the access (A) and feature (B) masks: when
// bit 62 of A is set, A gains 0x2D for the account flags word 10 or 12, and
// otherwise A gains 0x3F and B gains bits 17 and 32. Else nothing changes.
void AcctExpandAccessMasks(AcctMask* maskA, AcctMask* maskB, uint32_t accountFlags);
