// Signed files for tests, made as a release would make them, by Python
// (hashlib and python3-cryptography) as an independent signer: the bytes,
// the manifest ("KvSign01", purpose and version as 32-bit little-endian
// words, SHA-256 of the bytes) and the Ed25519 signature of the manifest.
// Test builds carry the public half of kKvTestSignSeed as their update key.
#pragma once

#include "TestSupport/KvTest.h"

#include <cstdint>
#include <string>

// The test key's private seed (hexadecimal).
inline constexpr const char* kKvTestSignSeed = "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f";

// The manifest and signature that follow bytes in a signed file; seedHex
// "random" signs with a fresh key of nobody's. Empty when python3 failed.
inline std::string KvSignTrailer(const std::string& bytes, uint32_t purpose, uint32_t version,
                                 const std::string& seedHex = kKvTestSignSeed)
{
    static const char* const kScript = R"(
import hashlib, struct, sys
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
seed, purpose, version, data = sys.stdin.readline().split()
key = Ed25519PrivateKey.generate() if seed == 'random' else Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed))
body = bytes.fromhex(data) if data != '-' else b''
manifest = b'KvSign01' + struct.pack('<II', int(purpose), int(version)) + hashlib.sha256(body).digest()
print((manifest + key.sign(manifest)).hex())
)";
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    const std::string out = KvRunPython(kScript, seedHex + " " + std::to_string(purpose) + " " +
                                                     std::to_string(version) + " " + (hex.empty() ? "-" : hex) + "\n");
    std::string trailer;
    for (size_t i = 0; i + 1 < out.size() && out[i] != '\n'; i += 2)
        trailer += char(std::stoi(out.substr(i, 2), nullptr, 16));
    return trailer;
}
