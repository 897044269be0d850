// Strings per second of TextDecodeRequest on a realistic English set: 99
// full string blocks written by the packer (Tools/StrPack.py; plain and
// packed records), 4096 texts of one to three parameters, a tenth of them
// with a nested segment. Measured warm (every string cached) and with block
// loads (a fresh cache each round, the blocks served from memory), beside
// the floor: a hash lookup and copy of the same display strings, decoded
// beforehand, in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/textint.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlocks = 99;
constexpr uint32_t kPerBlock = 1024;
constexpr uint32_t kTexts = 4096;
// Texts name no secret string (their records are enciphered).
constexpr uint32_t kLastPlainId = 97999;

struct Data {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::u16string> names;
    std::vector<const char16_t*> namePointers;
    std::vector<std::vector<uint16_t>> texts;
    std::vector<std::u16string> decoded;   // by text, for the floor
    bool ok = false;
};

// A sentence of game text with the placeholders given by mask (bit 0
// %num1%, bit 1 %str1%, bit 2 %num2%).
std::string Sentence(std::mt19937& rng, uint32_t mask) {
    static const char* const kWords[] = {
        "the",    "a",       "of",     "to",      "and",    "you",     "your",   "is",     "for",   "with",
        "from",   "gold",    "sword",  "shield",  "quest",  "reward",  "enemy",  "attack", "heal",  "spell",
        "mana",   "health",  "level",  "skill",   "item",   "armor",   "guild",  "party",  "trade", "village",
        "castle", "forest",  "river",  "dragon",  "knight", "ranger",  "potion", "scroll", "chest", "silver",
        "ancient", "mighty", "storm",  "poison",  "Ascalon", "Kryta",  "Warden", "Rurik",  "coin[s]", "[an]"};
    std::string s;
    const uint32_t n = 3 + rng() % 9;
    for (uint32_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += kWords[rng() % std::size(kWords)];
        if (i == 1 && (mask & 1))
            s += " %num1%";
        if (i == 2 && (mask & 2))
            s += " %str1%";
        if (i == 3 && (mask & 4))
            s += " %num2%";
    }
    if (rng() % 2)
        s[0] = char(toupper(s[0]));
    // Some strings hold characters far from the rest: stored as plain UTF-16.
    s += rng() % 8 == 0 ? " \xE2\x80\x94 done." : ".";
    return s;
}

uint32_t MaskOf(uint32_t id) {
    return 1 + id * 2654435761u % 7;   // one to three placeholders
}

// The block files in memory, served to the cache.
const Data* g_data = nullptr;
uint32_t NameToId(const char16_t*) {
    return 0;
}
HFile Open(const char16_t* name, uint32_t, uint32_t*) {
    for (size_t i = 0; i < g_data->names.size(); ++i) {
        if (g_data->names[i] == name)
            return reinterpret_cast<HFile>(uintptr_t(i + 1) * 16);
    }
    return nullptr;
}
bool IsAvailable(HFile) {
    return true;
}
const void* Load(HFile file, uint32_t* size) {
    const std::vector<uint8_t>& block = g_data->blocks[reinterpret_cast<uintptr_t>(file) / 16 - 1];
    *size = uint32_t(block.size());
    return block.data();
}
void Unload(HFile, const void*) {}
void Close(HHandle) {}
const TextFileCalls kMemoryFiles = {NameToId, Open, IsAvailable, Load, Unload, Close};
void NoLoad(uint32_t) {}

// A property context of its own with the cache set up over the blocks.
class Context {
public:
    explicit Context(const Data& data) : m_previous(PropGetContext()), m_context(PropCreate(0)) {
        PropSetContext(m_context);
        TextCacheSetFileCalls(&kMemoryFiles);
        TextCacheSetLoadCallback(NoLoad, kPerBlock);
        TextCacheSetLanguageFiles(0, kBlocks, data.namePointers.data());
    }
    ~Context() {
        PropSetContext(m_previous);
        PropDestroy(m_context);
    }

private:
    PropContext* m_previous;
    PropContext* m_context;
};

uint32_t g_answers = 0;
char16_t g_display[4096];
void CopyDisplay(uintptr_t, const char16_t* text) {
    size_t n = 0;
    for (; text[n] && n + 1 < std::size(g_display); ++n)
        g_display[n] = text[n];
    g_display[n] = 0;
    ++g_answers;
}

std::vector<std::u16string>* g_collect = nullptr;
void Collect(uintptr_t index, const char16_t* text) {
    (*g_collect)[index] = text;
    ++g_answers;
}

// Decodes every text, with passes until all are answered.
void DecodeAll(const Data& data, TextDecodeCallback callback) {
    g_answers = 0;
    for (uint32_t i = 0; i < kTexts; ++i)
        TextDecodeRequest(data.texts[i].data(), callback, i);
    for (uint32_t pass = 0; pass < 8 && g_answers < kTexts; ++pass)
        TextCacheUpdate(0);
}

Data Make() {
    Data data;
    std::mt19937 rng(20240611);
    const fs::path dir = fs::temp_directory_path() / ("kv-textbench-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    {
        std::ofstream csv(dir / "strings.csv", std::ios::binary);
        for (uint32_t id = 0; id < kBlocks * kPerBlock; ++id)
            csv << "en," << id << ",\"" << Sentence(rng, MaskOf(id)) << "\"\n";
    }
    const std::string command = std::string("python3 '") + KV_SOURCE_DIR + "/Tools/StrPack.py' --csv '" +
                                (dir / "strings.csv").string() + "' --out '" + (dir / "blocks").string() +
                                "' --all-blocks --key 0x5EC2E7";
    if (std::system(command.c_str()) == 0) {
        for (uint32_t b = 0; b < kBlocks; ++b) {
            char name[16];
            std::snprintf(name, sizeof name, "%08x", 0x00210000u + b);
            std::ifstream in(dir / "blocks" / name, std::ios::binary);
            data.blocks.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            data.names.push_back(u"block" + std::u16string(1, char16_t(u'A' + b)));
        }
        data.ok = true;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    for (const std::u16string& name : data.names)
        data.namePointers.push_back(name.c_str());

    // The texts: each string's parameters, a tenth with a nested segment.
    const std::u16string names[] = {u"Rurik", u"Ascalon", u"the Warden", u"Kryta"};
    for (uint32_t t = 0; t < kTexts; ++t) {
        const uint32_t id = rng() % (kLastPlainId + 1);
        const uint32_t mask = MaskOf(id);
        TextParam params[3];
        uint32_t n = 0;
        if (mask & 1)
            params[n++] = TextParam::Number(1, rng() % 100000);
        if (mask & 2) {
            if (rng() % 10 == 0) {
                const uint32_t inner = rng() % (kLastPlainId + 1);
                const TextParam innerParams[] = {TextParam::Number(1, 3), TextParam::String(7, u"Rurik"),
                                                 TextParam::Number(2, 12)};
                params[n++] = TextParam::Text(10, TextEncodeIdPairs(inner, innerParams, 3));
            } else {
                params[n++] = TextParam::String(7, names[rng() % 4].c_str());
            }
        }
        if (mask & 4)
            params[n++] = TextParam::Number(2, 1 + rng() % 3);
        const EncodedText text = TextEncodeIdPairs(id, params, n);
        data.texts.emplace_back(text, text + TextLength(text) + 1);
        TextBufferRecycleAll();
    }

    // The display strings, decoded once.
    if (data.ok) {
        g_data = &data;
        data.decoded.resize(kTexts);
        Context context(data);
        g_collect = &data.decoded;
        DecodeAll(data, Collect);
        data.ok = g_answers == kTexts;
    }
    return data;
}

const Data& GetData() {
    static const Data data = Make();
    g_data = &data;
    return data;
}

void BM_TextDecodeWarm(benchmark::State& state) {
    const Data& data = GetData();
    if (!data.ok) {
        state.SkipWithError("the string blocks could not be made (python3 and Tools/StrPack.py)");
        return;
    }
    Context context(data);
    DecodeAll(data, CopyDisplay);
    for (auto _ : state) {
        DecodeAll(data, CopyDisplay);
        benchmark::DoNotOptimize(g_display);
    }
    if (g_answers != kTexts)
        state.SkipWithError("a text was not decoded");
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}
BENCHMARK(BM_TextDecodeWarm)->Unit(benchmark::kMillisecond);

void BM_TextDecodeWithBlockLoads(benchmark::State& state) {
    const Data& data = GetData();
    if (!data.ok) {
        state.SkipWithError("the string blocks could not be made (python3 and Tools/StrPack.py)");
        return;
    }
    for (auto _ : state) {
        Context context(data);
        DecodeAll(data, CopyDisplay);
        benchmark::DoNotOptimize(g_display);
        if (g_answers != kTexts)
            state.SkipWithError("a text was not decoded");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}
BENCHMARK(BM_TextDecodeWithBlockLoads)->Unit(benchmark::kMillisecond);

// The floor: the same display strings looked up in a hash and copied.
void BM_PreDecodedLookup(benchmark::State& state) {
    const Data& data = GetData();
    if (!data.ok) {
        state.SkipWithError("the string blocks could not be made (python3 and Tools/StrPack.py)");
        return;
    }
    std::unordered_map<uint32_t, std::u16string> table;
    for (uint32_t i = 0; i < kTexts; ++i)
        table.emplace(i, data.decoded[i]);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kTexts; ++i)
            CopyDisplay(i, table.find(i)->second.c_str());
        benchmark::DoNotOptimize(g_display);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}
BENCHMARK(BM_PreDecodedLookup)->Unit(benchmark::kMillisecond);

}  // namespace
