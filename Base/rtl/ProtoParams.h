/* Protocol parameters: the fixed values that the client and its servers must
 * agree on and that are ours to choose. The test servers read this file as
 * data, so it stays a plain C header: every value is one line of the form
 *
 *     #define NAME 0xHEXu
 *
 * (a decimal value has no suffix), with nothing else on the line.
 *
 * Key mixing (CptKeyDerive). Five 32-bit words W[0..4] pass through
 * PROTO_KEY_MIX_STEPS steps. Step s (0-based) works on the words in the order
 * t = s mod 5: a = W[t], b = W[t+1], c = W[t+2], d = W[t+3], e = W[t+4]
 * (indices mod 5), with
 *     f = (b & c) | (~b & d)   for even s (the choice function)
 *     f = b ^ c ^ d            for odd s  (the parity function)
 * and then, in this order,
 *     W[t+4] = e + rol(a, 5) + f + PROTO_KEY_MIX_K<s>   (mod 2^32)
 *     W[t+1] = rol(b, 30)
 *
 * Seeded expansion (BigNumExpand): the first pass over the seed XORs each
 * seed word with PROTO_EXPAND_SEED_XOR before the generator steps.
 */
#pragma once

#define PROTO_EXPAND_SEED_XOR 0x9E3779B9u

#define PROTO_KEY_MIX_STEPS 8
#define PROTO_KEY_MIX_K0 0x5A827999u
#define PROTO_KEY_MIX_K1 0x6ED9EBA1u
#define PROTO_KEY_MIX_K2 0x8F1BBCDCu
#define PROTO_KEY_MIX_K3 0xCA62C1D6u
#define PROTO_KEY_MIX_K4 0x67452301u
#define PROTO_KEY_MIX_K5 0xEFCDAB89u
#define PROTO_KEY_MIX_K6 0x98BADCFEu
#define PROTO_KEY_MIX_K7 0x10325476u

/* Key agreement of the message connections (Diffie-Hellman). The prime p is
 * a 512-bit safe prime (p = 2q + 1, q prime); the generator 2 is a quadratic
 * residue mod p, so it generates the subgroup of prime order q. The server
 * holds the static secret y and the client stores its public value
 * Y = 2^y mod p. Numbers of PROTO_DH_BITS bits are given as 16 words of 32
 * bits, word 0 least significant. The client makes x from its 20 random
 * bytes (BigNumExpand), sends X = 2^x mod p and keys with Y^x mod p; the
 * server keys with X^y mod p. PROTO_DH_FORMAT is the format word of the
 * stored parameter block. The server's secret is here for the test servers
 * only; the client never reads it.
 */
#define PROTO_DH_FORMAT 1
#define PROTO_DH_BITS 512
#define PROTO_DH_GENERATOR 2
#define PROTO_DH_PRIME_0 0x0D3A5A37u
#define PROTO_DH_PRIME_1 0xB222E700u
#define PROTO_DH_PRIME_2 0x8A06CC0Eu
#define PROTO_DH_PRIME_3 0xDDDE50A6u
#define PROTO_DH_PRIME_4 0x388E5BECu
#define PROTO_DH_PRIME_5 0xF393E614u
#define PROTO_DH_PRIME_6 0x0278FA1Eu
#define PROTO_DH_PRIME_7 0xFE62023Cu
#define PROTO_DH_PRIME_8 0xB9A9BF4Du
#define PROTO_DH_PRIME_9 0x2E9AAEACu
#define PROTO_DH_PRIME_10 0x8B1EC2F4u
#define PROTO_DH_PRIME_11 0xDAA9856Du
#define PROTO_DH_PRIME_12 0x3982AF51u
#define PROTO_DH_PRIME_13 0x32B0276Au
#define PROTO_DH_PRIME_14 0x4A9D664Cu
#define PROTO_DH_PRIME_15 0xFC11FB3Cu
#define PROTO_DH_SERVER_PUBLIC_0 0x210C0AA2u
#define PROTO_DH_SERVER_PUBLIC_1 0x0B0EBB6Fu
#define PROTO_DH_SERVER_PUBLIC_2 0x2F2E4C82u
#define PROTO_DH_SERVER_PUBLIC_3 0x068C9767u
#define PROTO_DH_SERVER_PUBLIC_4 0xE91EEE07u
#define PROTO_DH_SERVER_PUBLIC_5 0x730DA1E7u
#define PROTO_DH_SERVER_PUBLIC_6 0xA9485146u
#define PROTO_DH_SERVER_PUBLIC_7 0xDBCEDC11u
#define PROTO_DH_SERVER_PUBLIC_8 0x4D39F09Du
#define PROTO_DH_SERVER_PUBLIC_9 0x7093C9C4u
#define PROTO_DH_SERVER_PUBLIC_10 0xA1F18650u
#define PROTO_DH_SERVER_PUBLIC_11 0xAC4F42A8u
#define PROTO_DH_SERVER_PUBLIC_12 0x8A8D1885u
#define PROTO_DH_SERVER_PUBLIC_13 0x9A7687DFu
#define PROTO_DH_SERVER_PUBLIC_14 0x92DDC6FAu
#define PROTO_DH_SERVER_PUBLIC_15 0x1E838475u
#define PROTO_DH_SERVER_SECRET_0 0xDDBE9BFBu
#define PROTO_DH_SERVER_SECRET_1 0x5AB2C0E3u
#define PROTO_DH_SERVER_SECRET_2 0xF13912B3u
#define PROTO_DH_SERVER_SECRET_3 0x045F9845u
#define PROTO_DH_SERVER_SECRET_4 0x3A0299D9u
#define PROTO_DH_SERVER_SECRET_5 0xB465FD52u
#define PROTO_DH_SERVER_SECRET_6 0xD5A81D4Bu
#define PROTO_DH_SERVER_SECRET_7 0x3F5E1282u
#define PROTO_DH_SERVER_SECRET_8 0x38376B0Au
#define PROTO_DH_SERVER_SECRET_9 0xE110867Au
#define PROTO_DH_SERVER_SECRET_10 0x1F57A21Au
#define PROTO_DH_SERVER_SECRET_11 0x37682394u
#define PROTO_DH_SERVER_SECRET_12 0x8053B2B4u
#define PROTO_DH_SERVER_SECRET_13 0xB376146Du
#define PROTO_DH_SERVER_SECRET_14 0xECB0E132u
#define PROTO_DH_SERVER_SECRET_15 0x0438EE78u
