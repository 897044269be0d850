// Helpers of the cipher and digest tests: hex text, deterministic random
// bytes, and one-call wrappers around the interfaces.
#pragma once

#include "Services/Crypt/Crypt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace crypttest {

using Bytes = std::vector<uint8_t>;

// Reads two digits per byte, so "0b0c" gives 0x0b and 0x0c. An odd last digit is ignored, and a
// pair that does not start with a hex digit makes stoul throw.
inline Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the high half of each byte first, 0xa9 as "a9". The digits are lower case because the
// tests compare them as text with their tables and with Python's hexdigest.
inline std::string ToHex(const uint8_t* data, size_t bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}

inline std::string ToHex(const Bytes& data)
{
    return ToHex(data.data(), data.size());
}

inline std::string ToHex(const TFArray<uint8_t>& data)
{
    return ToHex(data.Ptr(), data.Count());
}

// Keeps the low 8 bits of each draw, so the same seed gives the same bytes on every run.
inline Bytes Random(size_t bytes, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(bytes);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Also serves the HMAC object, which converts to ICryptDigest for the second overload.
struct CryptDeleter {
    void operator()(ICrypt* crypt) const { delete crypt; }
    void operator()(ICryptDigest* digest) const { delete digest; }
};
using CryptPtr = std::unique_ptr<ICrypt, CryptDeleter>;
using DigestPtr = std::unique_ptr<ICryptDigest, CryptDeleter>;

// A mode object over a new AES key, with its vector set.
inline CryptPtr AesMode(bool cbc, const Bytes& key, const Bytes& vector)
{
    ICrypt* aes = CryptKeyCreateAes(static_cast<uint32_t>(key.size()), key.data());
    ICrypt* mode = cbc ? static_cast<ICrypt*>(aes->CreateCbc()) : static_cast<ICrypt*>(aes->CreateOfb());
    mode->SetInitVector(static_cast<uint32_t>(vector.size()), vector.data());
    return CryptPtr(mode);
}

inline std::string Apply(ICrypt* crypt, bool encrypt, const Bytes& in)
{
    TFArray<uint8_t> out;
    if (encrypt)
        crypt->Encrypt(&out, static_cast<uint32_t>(in.size()), in.data());
    else
        crypt->Decrypt(&out, static_cast<uint32_t>(in.size()), in.data());
    return ToHex(out);
}

// Does not reset the digest first: whatever it was fed earlier counts too, and a completed SHA-1
// or HMAC object would assert in Update.
inline std::string Digest(ICryptDigest* digest, const Bytes& in)
{
    digest->Update(in.data(), static_cast<uint32_t>(in.size()));
    return ToHex(digest->Final(), digest->GetDigestBytes());
}

inline std::string Hmac(ICryptDigest* inner, const Bytes& key, const Bytes& data)
{
    std::unique_ptr<Crypt::CCryptHmac, CryptDeleter> mac(inner->CreateHmac());
    // The key must come before any data, since Update asserts on an HMAC without one.
    mac->SetKey(key.data(), static_cast<uint32_t>(key.size()));
    return Digest(mac.get(), data);
}

// Runs a test on the processor's SHA and AES instructions where present
// (parameter false) and on the portable code (true), on the same vectors.
class CryptPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { Crypt::CryptForcePortable(GetParam()); }
    // The switch outlives the test object, so it is cleared for tests outside this fixture.
    void TearDown() override { Crypt::CryptForcePortable(false); }
};

inline std::string CryptPathName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Portable" : "Dispatched";
}

} // namespace crypttest
