// Timing of bad protected records by their padding: the padding-timing
// countermeasure of the record layer must make a record with no padding and
// one with 255 bytes of padding (same length, both with a wrong MAC) cost
// the same. Without it the first hashes 255 more bytes (four more SHA-1
// blocks). The two kinds are timed in pairs, interleaved, over many
// records; the counters give each kind's median, the median of the paired
// differences and a sign test over the pairs: z is how many standard
// deviations the count of pairs where the unpadded record was slower lies
// from half (|z| of a few units is noise; a padding-dependent cost makes
// it large).
#include "Services/Crypt/Crypt.h"
#include "Services/Tls/TlsRecord.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t kMacKey[20] = {0xf0, 0xe0, 0xd0, 0xc0, 0xb0, 0xa0, 0x90, 0x80, 0x70, 0x60,
                             0x50, 0x40, 0x30, 0x20, 0x10, 0x00, 0x0f, 0x1e, 0x2d, 0x3c};
constexpr uint32_t kCipherBytes = 288;   // 18 blocks: room for 255 bytes of padding and a MAC

class CIgnore final : public ITlsRecordParserNotify {
public:
    void OnRecordError(uint8_t) override { ++errors; }
    void OnAlertRecord(uint8_t, uint8_t) override {}
    void OnChangeCipherSpec() override {}
    void OnHandshakeMessage(uint8_t, ITlsReader*, const uint8_t*, uint32_t) override {}
    void OnApplicationData(uint8_t*, uint32_t) override {}
    uint32_t errors = 0;
};

TlsProtection* Protection()
{
    auto* protection = new TlsProtection;
    protection->cipher = CryptKeyCreateAes(sizeof kKey, kKey)->CreateCbc();
    protection->mac = CryptDigestCreateSha1()->CreateHmac();
    protection->macKey.Add(kMacKey, sizeof kMacKey);
    return protection;
}

// An application-data record whose plaintext ends in padding bytes of value
// padding (padding + 1 of them); the MAC before them is zeros, so wrong.
Bytes Record(uint8_t padding)
{
    Bytes plain(kCipherBytes, 0x41);
    for (uint32_t i = kCipherBytes - 1 - padding; i < kCipherBytes; ++i)
        plain[i] = padding;
    const uint32_t macAt = kCipherBytes - 1 - padding - 20;
    std::memset(&plain[macAt], 0, 20);
    ICrypt* cbc = CryptKeyCreateAes(sizeof kKey, kKey)->CreateCbc();
    const uint8_t iv[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    cbc->SetInitVector(16, iv);
    TFArray<uint8_t> out;
    cbc->Encrypt(&out, kCipherBytes, plain.data());
    delete cbc;
    const uint32_t length = 16 + kCipherBytes;
    Bytes record = {23, 3, 3, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    record.insert(record.end(), iv, iv + 16);
    record.insert(record.end(), out.Ptr(), out.Ptr() + out.Count());
    return record;
}

// Nanoseconds one parser takes to open (and refuse) the record.
double TimeOne(const Bytes& record, CIgnore* notify)
{
    CTlsRecordParser parser(notify);
    parser.SetReadProtection(Protection());
    const auto start = std::chrono::steady_clock::now();
    parser.Feed(record.data(), static_cast<uint32_t>(record.size()));
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void BM_BadRecordsByPaddingLength(benchmark::State& state)
{
    const Bytes none = Record(0);
    const Bytes longest = Record(255);
    CIgnore notify;
    std::vector<double> times[2], differences;
    uint64_t slower = 0;
    for (auto _ : state) {
        for (int round = 0; round < 64; ++round) {
            // Which kind goes first alternates, so order costs cancel.
            double a = 0, b = 0;
            if (round % 2 == 0) {
                a = TimeOne(none, &notify);
                b = TimeOne(longest, &notify);
            } else {
                b = TimeOne(longest, &notify);
                a = TimeOne(none, &notify);
            }
            times[0].push_back(a);
            times[1].push_back(b);
            differences.push_back(a - b);
            slower += a > b ? 1 : 0;
        }
    }
    const size_t n = differences.size();
    if (notify.errors != 2 * n) {
        state.SkipWithError("a bad record was not refused");
        return;
    }
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    state.counters["no_padding_ns"] = median(times[0]);
    state.counters["padding_255_ns"] = median(times[1]);
    state.counters["difference_ns"] = median(differences);
    state.counters["sign_z"] = (static_cast<double>(slower) - n / 2.0) / std::sqrt(n / 4.0);
}
BENCHMARK(BM_BadRecordsByPaddingLength)->Iterations(200);

} // namespace
