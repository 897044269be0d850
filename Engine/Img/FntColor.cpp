// The colour-table cache.

#include "Engine/Img/FntColor.h"

#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"

namespace {

// Turns a pixel format, a text colour and four thresholds into a cached table of ready-made pixel
// values. FntColorGet packs its arguments into a key and looks it up in the hash; on a miss it
// allocates a table, has FntColorBuild fill it through the convert callback and links it in. The
// callback must therefore be set before the first miss. Each hit resets the table's age, which
// FntColorPurge counts up until the table is freed.
constexpr uint32_t kEntries = FNT_COLOR_RAMPS * FNT_COLOR_RAMP_SIZE;
constexpr uint32_t kInitialBuckets = 8;

struct FntColorTable {
    FntColorKey key;
    uint32_t entries[kEntries];
    uint32_t age;
    HashEntry link;   // its hash and its links in the cache
};

// The cache: every table is in the hash (by key hash) and in its list of
// all tables. Tables still cached when the program ends are freed then.
struct Cache {
    Hash hash;
    FntColorConvertFn convert = nullptr;

    Cache() { HashInit(&hash, static_cast<int32_t>(offsetof(FntColorTable, link)), kInitialBuckets); }
    ~Cache();
};

// Ages the tables by one purge and frees those too old, or every table
// when all is set.
void PurgeTables(Hash* hash, uint32_t all)
{
    // The next element is fetched before the current one is freed, because the links live inside
    // the table.
    void* element = HashFirst(hash);
    while (element) {
        FntColorTable* const table = static_cast<FntColorTable*>(element);
        element = HashNext(hash, element);
        // A table last used at age 0 survives 6000 purges and goes at the 6001st.
        if (!all && ++table->age <= FNT_COLOR_MAX_AGE)
            continue;
        HashRemove(hash, table);
        MemFree(table);
    }
}

Cache::~Cache()
{
    // The tables must go first, while the hash that lists them still exists.
    PurgeTables(&hash, 1);
    HashDestroy(&hash);
}

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

uint32_t FntColorHash(const FntColorKey* key)
{
    // A plain sum, so different keys can share a hash, for instance pure red and pure blue of
    // equal alpha. FntColorEqual settles the match.
    uint32_t hash = key->format;
    for (int i = 0; i < 4; ++i)
        hash += key->colour[i];
    hash += key->low[0] + key->low[1] + key->high[0] + key->high[1];
    return hash;
}

bool FntColorEqual(const FntColorKey* a, const FntColorKey* b)
{
    return a->format == b->format && std::memcmp(a->colour, b->colour, 4) == 0 &&
           a->low[0] == b->low[0] && a->low[1] == b->low[1] && a->high[0] == b->high[0] &&
           a->high[1] == b->high[1];
}

uint32_t Min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

uint32_t Argb(uint32_t a, const uint32_t bgr[3])
{
    // Each part must be at most 255, or it spills into its neighbour.
    return a << 24 | bgr[2] << 16 | bgr[1] << 8 | bgr[0];
}

// Fills the 17 ramps of a table from its key (all integer arithmetic).
void FntColorBuild(FntColorTable* table, FntColorConvertFn convert)
{
    const FntColorKey& key = table->key;
    const uint32_t c[3] = {key.colour[0], key.colour[1], key.colour[2]};   // B, G, R
    const uint32_t ca = key.colour[3];
    const uint32_t l0 = key.low[0], l1 = key.low[1], h0 = key.high[0], h1 = key.high[1];
    const ImgFormat format = static_cast<ImgFormat>(key.format);
    ED_ASSERT(h0 != 0);

    // The dark colour below L1 and the bright colour from H1 on.
    uint32_t dark[3], bright[3];
    for (int i = 0; i < 3; ++i) {
        // The limit of h0 keeps dark[i] at or below c[i], so the unsigned c[i] - dark[i] below
        // cannot wrap. With l1 = 64, h0 = 128 and c = 200 it is 100.
        dark[i] = Min(l1, h0) * c[i] / h0;
        uint32_t other = 0;
        for (int j = 0; j < 3; ++j) {
            if (j != i && c[j] > other)
                other = c[j];
        }
        // Never below c[i]. The strongest other channel is mixed in, so a zero channel brightens
        // too: 200, 100, 0 becomes 255, 233, 66.
        bright[i] = Min(255, (5 * c[i] + other) / 3);
    }

    uint32_t alpha[256];
    uint32_t colour[256][3];
    for (uint32_t n = 0; n < 256; ++n) {
        // The order of the tests means the division is reached only when l1 > l0. With l0 = 16, l1
        // = 48 and ca = 255, n = 32 gives 16 * 255 / 32 = 127.
        alpha[n] = n <= l0 ? 0 : n < l1 ? (n - l0) * ca / (l1 - l0) : ca;
        for (int i = 0; i < 3; ++i) {
            // These divisions are likewise reached only for l1 < n <= h0 and h0 < n < h1, so
            // neither divisor is zero.
            if (n <= h0)
                colour[n][i] = n <= l1 ? dark[i] : dark[i] + (c[i] - dark[i]) * (n - l1) / (h0 - l1);
            else
                colour[n][i] = n >= h1 ? bright[i] : c[i] + (bright[i] - c[i]) * (n - h0) / (h1 - h0);
        }
        table->entries[n] = convert(format, Argb(alpha[n], colour[n]));
    }

    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t shadow = alpha[16 * k];
        uint32_t* const ramp = table->entries + (k + 1) * FNT_COLOR_RAMP_SIZE;
        for (uint32_t n = 0; n < 256; ++n) {
            // Text over a black shadow: the shadow adds opacity but no colour. Shadow 128 and
            // alpha 128 give a = 255 - 63 = 192, and a channel of 200 becomes 128 * 200 / 192 =
            // 133.
            const uint32_t a = 255 - (255 - shadow) * (255 - alpha[n]) / 255;
            uint32_t mixed[3] = {colour[n][0], colour[n][1], colour[n][2]};
            if (a != 0) {
                for (uint32_t& channel : mixed)
                    channel = alpha[n] * channel / a;
            }
            ramp[n] = convert(format, Argb(a, mixed));
        }
    }
    // Without a shadow the composite is the plain ramp.
    ED_ASSERT(std::memcmp(table->entries, table->entries + FNT_COLOR_RAMP_SIZE, sizeof(uint32_t) * 256) == 0);
    table->age = 0;
}

}  // namespace

void FntColorSetConvert(FntColorConvertFn callback)
{
    // Cached tables keep pixels from the former callback until FntColorPurge frees them.
    TheCache().convert = callback;
}

const uint32_t* FntColorGet(ImgFormat format, uint32_t colour, uint16_t low, uint16_t high)
{
    FntColorKey key;
    key.format = format;
    for (int i = 0; i < 4; ++i)
        key.colour[i] = static_cast<uint8_t>(colour >> (8 * i));
    key.low[0] = static_cast<uint8_t>(low);
    key.low[1] = static_cast<uint8_t>(low >> 8);
    key.high[0] = static_cast<uint8_t>(high);
    key.high[1] = static_cast<uint8_t>(high >> 8);
    const uint32_t hash = FntColorHash(&key);

    Cache& cache = TheCache();
    for (void* element = HashFindFirst(&cache.hash, hash); element; element = HashFindNext(&cache.hash, element)) {
        FntColorTable* const table = static_cast<FntColorTable*>(element);
        if (FntColorEqual(&table->key, &key)) {
            table->age = 0;
            return table->entries;
        }
    }

    ED_ASSERT(cache.convert != nullptr);
    // No constructor runs on this memory, so key, entries, age and link are each filled in before
    // HashAdd.
    FntColorTable* const table = static_cast<FntColorTable*>(MEM_ALLOC(sizeof(FntColorTable), 0));
    table->key = key;
    FntColorBuild(table, cache.convert);
    HashEntryInit(&cache.hash, table);
    HashAdd(&cache.hash, table, hash);
    return table->entries;
}

void FntColorPurge(uint32_t all)
{
    PurgeTables(&TheCache().hash, all);
}

uint32_t FntColorCount()
{
    return HashCount(&TheCache().hash);
}
