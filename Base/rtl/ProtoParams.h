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
