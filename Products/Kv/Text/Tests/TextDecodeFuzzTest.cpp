// String-block files and server texts come from outside the process: random
// and mutated block files (cut records, sizes below 6 or past the end, bits
// 0 and above 16, odd UTF-16 payloads, random bytes, unreadable files) and
// random and mutated texts (nested, keyed, ids beyond the blocks) must
// decode without a crash, a sanitizer report, an assertion or a hang, and
// every request must be answered with a display string free of control
// characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Products/Kv/Text/Tests/TextCacheTestSupport.h"

using namespace texttest;

namespace {

constexpr uint32_t kPerBlock = 4;
constexpr uint32_t kBlocks = 3;

uint64_t g_answered = 0;
bool g_clean = true;

void OnAnswer(uintptr_t, const char16_t* text) {
    ++g_answered;
    for (; *text; ++text) {
        if (*text < 0x20 && *text != u'\n')
            g_clean = false;
    }
}

class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : m_rng(seed) {}

    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_rng); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

    // A block file: valid records, then perhaps damaged; or random bytes.
    Bytes BlockFile() {
        Bytes data;
        if (Chance(15)) {
            data.resize(Below(80));
            for (uint8_t& b : data)
                b = uint8_t(Below(256));
            return data;
        }
        for (uint32_t i = 0; i < kPerBlock; ++i) {
            const Bytes r = RecordOf();
            data.insert(data.end(), r.begin(), r.end());
        }
        if (Chance(50))
            Damage(&data);
        return data;
    }

    // A random valid text, or one mutated (kept only when still valid).
    Words Text() {
        const EncodedText text = RandomText(0);
        Words out(text, text + TextLength(text) + 1);
        if (Chance(30)) {
            for (uint32_t k = 1 + Below(3); k-- > 0;) {
                const uint32_t at = Below(uint32_t(out.size()));
                static const uint16_t kWords[] = {0, 1, 2, 3, 10, 0x101, 0x107, 0x10A, 0x10D, 0x8101, 0x100, 0xFFFF};
                out[at] = Chance(70) ? kWords[Below(std::size(kWords))] : uint16_t(Below(0x10000));
            }
            if (Chance(20))
                out.resize(1 + Below(uint32_t(out.size())));
            out.push_back(0);
        }
        return out;
    }

private:
    Bytes RecordOf() {
        const uint32_t length = Below(12);
        if (Chance(40)) {
            // Plain UTF-16 from characters a format string may hold.
            std::u16string text;
            static const char16_t kChars[] = u"ab %num1str23[]\\<>sepluring\u00E9\uAC00\n\u0007\u0001";
            for (uint32_t i = 0; i < length; ++i)
                text += kChars[Below(std::size(kChars) - 1)];
            return Plain(text);
        }
        Bytes payload(Below(20));
        for (uint8_t& b : payload)
            b = uint8_t(Below(256));
        const uint16_t base = Chance(30) ? 0 : uint16_t(Below(0x10000));
        return Record(base, uint8_t(1 + Below(16)), payload);
    }

    void Damage(Bytes* data) {
        switch (Below(6)) {
        case 0:   // cut anywhere
            data->resize(Below(uint32_t(data->size()) + 1));
            break;
        case 1:   // a size field below 6 or past the end
            if (data->size() >= 2)
                (*data)[0] = Chance(50) ? uint8_t(Below(6)) : uint8_t(200 + Below(56));
            break;
        case 2:   // bits 0 or above 16
            if (data->size() >= 5)
                (*data)[4] = Chance(50) ? 0 : uint8_t(17 + Below(239));
            break;
        case 3: {   // plain UTF-16 with an odd payload
            Bytes odd = Record(0, 16, {'a', 0, 'b'});
            data->insert(data->begin(), odd.begin(), odd.end());
            break;
        }
        case 4:   // random bytes flipped
            for (uint32_t k = 1 + Below(4); k-- > 0 && !data->empty();)
                (*data)[Below(uint32_t(data->size()))] ^= uint8_t(1 + Below(255));
            break;
        default:   // garbage after the records
            for (uint32_t k = Below(10); k-- > 0;)
                data->push_back(uint8_t(Below(256)));
            break;
        }
    }

    EncodedText RandomText(uint32_t depth) {
        EncodedText text = nullptr;
        for (uint32_t piece = 0, pieces = 1 + Below(2); piece < pieces; ++piece) {
            TextParam params[3];
            std::u16string strings[3];
            const uint32_t n = Below(4);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t pick = Below(depth < 3 ? 4 : 3);
                if (pick == 0) {
                    static const uint32_t kNumeric[] = {1, 2, 3, 4, 5, 6, 13, 14, 15};
                    params[i] = TextParam::Number(kNumeric[Below(9)], Chance(50) ? Below(3) : uint32_t(m_rng()));
                } else if (pick == 1) {
                    for (uint32_t k = Below(6); k-- > 0;)
                        strings[i] += char16_t(Chance(80) ? u"a[]\\% xs"[Below(8)] : char16_t(10 + Below(0xFFF0)));
                    params[i] = TextParam::String(7 + Below(3), strings[i].c_str());
                } else if (pick == 2) {
                    params[i] = TextParam::Number(1 + Below(6), uint32_t(m_rng()));
                } else {
                    params[i] = TextParam::Text(10 + Below(3), RandomText(depth + 1));
                }
            }
            const uint32_t id = Below(kPerBlock * kBlocks + 3);
            EncodedText segment;
            if (Chance(15)) {
                const Words keyed = KeyedId(id, (uint64_t(m_rng()) << 32 | m_rng()) | 0x100000000ull);
                segment = TextEncodeWordsPairs(keyed.data(), params, n);
            } else {
                segment = TextEncodeIdPairs(id, params, n);
            }
            text = text ? TextConcat(text, segment) : segment;
        }
        return text;
    }

    std::mt19937 m_rng;
};

TEST(TextDecodeFuzzTest, RandomAndMutatedBlocksAndTexts) {
    CacheScope scope(kPerBlock);
    std::vector<const char16_t*> names;
    for (uint32_t b = 0; b < kBlocks; ++b)
        names.push_back(scope.files.Add(b + 1, true));
    TextCacheSetLanguageFiles(0, kBlocks, names.data());
    TextCacheSetLanguageFiles(3, kBlocks, names.data());
    Fuzzer fuzz(0x5EED7E47);
    uint64_t filed = 0;
    g_answered = 0;
    g_clean = true;
    for (uint32_t iteration = 0; iteration < 100000; ++iteration) {
        for (const char16_t* name : names) {
            FakeFiles::File& file = scope.files.Of(name);
            file.data = fuzz.BlockFile();
            file.corrupt = fuzz.Chance(3);
            file.complete = !fuzz.Chance(5);
        }
        TextSetLanguage(fuzz.Chance(80) ? 0 : 3);
        TextSetDecodeOption(fuzz.Below(2));
        for (uint32_t k = 1 + fuzz.Below(3); k-- > 0;) {
            const Words text = fuzz.Text();
            if (!TextIsValidEncoded(text.data()))
                continue;
            ++filed;
            TextDecodeRequest(text.data(), OnAnswer, filed);
        }
        for (const char16_t* name : names)
            scope.files.Of(name).complete = true;
        // One pass per nesting level at most, and a try of an incomplete file.
        for (uint32_t pass = 0; pass < 16 && g_answered < filed; ++pass)
            TextCacheUpdate(128);
        ASSERT_EQ(g_answered, filed) << "iteration " << iteration;
        // Idle past a minute: the next blocks are loaded afresh.
        TextCacheUpdate(60001);
        ASSERT_EQ(HashCount(&TextContextGet()->cache.entries), 0u) << "iteration " << iteration;
        TextBufferRecycleAll();
    }
    EXPECT_TRUE(g_clean);
    EXPECT_GT(filed, 100000u);
    EXPECT_EQ(ListCount(&TextContextGet()->decoder.active), 0u);
}

}  // namespace
