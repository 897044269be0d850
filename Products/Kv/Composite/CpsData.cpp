// CpsData: the composite data file and its tables (CpsData.h).
//
// Invariants: every list table entry's offset + count lies inside the id
// pool; the pool never holds more than 65536 ids (offsets are 16-bit); a
// failed parse leaves all three tables empty, never half filled.
#include "Products/Kv/Composite/CpsData.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/Model.h"
#include "Products/Kv/Text/ConstChar.h"

namespace {

constexpr uint32_t kListsPerRace = COMPOSITE_PROFESSIONS * COMPOSITE_LIST_KINDS;  // 220
// A non-empty list that ends within this limit starts at 65535 at the latest, so its offset fits
// 16 bits.
constexpr uint32_t kPoolLimit = 65536;

struct CpsTables {
    std::vector<CompositeRecord> records;
    std::vector<uint16_t> pool;
    // Per race: 220 counts, then 220 pool offsets.
    std::vector<uint16_t> lists;
    uint32_t races = 0;
};

// Replaced as a whole by CompositeDataLoad; the lookups below hand out pointers into its vectors.
CpsTables g_cps;

// Appends with the tables' growth steps: 5 records, 128 pool ids at a time.
template <typename T>
void CpsGrowPush(std::vector<T>& v, const T& value, size_t step) {
    // Reserving just before the push replaces the vector's own growth policy, so the step applies
    // once the capacity is used up.
    if (v.size() == v.capacity())
        v.reserve(v.size() + step);
    v.push_back(value);
}

// Bounds-checked reader in which a failed read changes neither the output nor the position. m_pos
// therefore stays at or below m_size, and Left cannot wrap around.
class CpsReader {
public:
    CpsReader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    uint32_t Left() const { return m_size - m_pos; }
    bool U8(uint8_t* out) {
        if (Left() < 1) return false;
        *out = m_data[m_pos++];
        return true;
    }
    bool U16(uint16_t* out) {
        if (Left() < 2) return false;
        *out = uint16_t(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    bool U32(uint32_t* out) {
        if (Left() < 4) return false;
        *out = uint32_t(m_data[m_pos]) | (uint32_t(m_data[m_pos + 1]) << 8) | (uint32_t(m_data[m_pos + 2]) << 16) |
               (uint32_t(m_data[m_pos + 3]) << 24);
        m_pos += 4;
        return true;
    }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_pos = 0;
};

// May return false with out partly filled, so the caller must pass a scratch object and discard it
// on failure.
bool CpsParse(const uint8_t* data, uint32_t size, CpsTables* out) {
    if (data == nullptr || size == 0)
        return false;
    CpsReader in(data, size);
    uint8_t races = 0;
    // Needs no check because size is at least 1 here.
    in.U8(&races);
    out->races = races;
    // Two races give 2 x 220 x 2 = 880 zeroed entries.
    out->lists.assign(size_t(races) * kListsPerRace * 2, 0);
    for (uint32_t race = 0; race < races; ++race) {
        uint16_t* const entry = &out->lists[size_t(race) * kListsPerRace * 2];
        for (uint32_t index = 0; index < kListsPerRace; ++index) {
            uint16_t count = 0;
            // Checks that the whole list fits in the remaining bytes, which is why the id reads
            // below ignore their result.
            if (!in.U16(&count) || in.Left() / 2 < count)
                return false;
            if (out->pool.size() + count > kPoolLimit)
                return false;
            entry[index] = count;
            entry[kListsPerRace + index] = uint16_t(count != 0 ? out->pool.size() : 0);
            for (uint32_t i = 0; i < count; ++i) {
                uint16_t id = 0;
                in.U16(&id);
                CpsGrowPush(out->pool, id, 128);
            }
        }
    }
    // One to three leftover bytes end the loop without an error, but a record cut off after its
    // header fails the parse. A header with bits 0 and 10 set takes 12 bytes: itself and two
    // values, stored in fields 0 and 10.
    while (in.Left() >= 4) {
        CompositeRecord record{};
        in.U32(&record.header);
        for (uint32_t bit = 0; bit < COMPOSITE_FIELDS; ++bit)
            if ((record.header & (1u << bit)) != 0 && !in.U32(&record.fields[bit]))
                return false;
        CpsGrowPush(out->records, record, 5);
    }
    return true;
}

}  // namespace

void CompositeDataLoad(uint32_t fileId) {
    // The old tables go first, so each failure exit below leaves them empty.
    g_cps = CpsTables{};
    uint32_t error = 0;
    const HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
    if (file == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Failed to open composite data file (%#08x, error %u)", fileId, error);
        return;
    }
    uint32_t size = 0;
    const void* const content = FileLoad(file, &size);
    // Parsing fills a local object that is moved into g_cps on success, which keeps a half-read
    // file out of sight of the lookups.
    CpsTables tables;
    const bool parsed = content != nullptr && CpsParse(static_cast<const uint8_t*>(content), size, &tables);
    if (content != nullptr)
        FileUnload(file, content);
    // The parser has copied what it needs, so content and file are released before the archive is
    // asked to delete the file.
    HandleClose(file);
    if (!parsed) {
        // A fresh copy is fetched once the archive has forgotten this one.
        ArchiveFileDelete(nullptr, fileId);
        ArchiveRequestRepair(nullptr, 1);
        LogMsg(LOG_LEVEL_ERROR, "Failed to parse composite data file (corrupt)");
        return;
    }
    g_cps = std::move(tables);
}

const uint16_t* CompositeDataGetList(uint32_t kind, uint32_t race, uint32_t profession, uint32_t* count) {
    ED_ASSERT(count != nullptr);
    ED_ASSERT(kind < COMPOSITE_LIST_KINDS);
    ED_ASSERT(profession < COMPOSITE_PROFESSIONS);
    *count = 0;
    if (race >= g_cps.races)
        return nullptr;
    // Profession 3 and kind 4 give index 64. For race 1 the count is then at 440 + 64 = 504 and
    // the pool offset 220 further on, at 724.
    const uint32_t index = profession * COMPOSITE_LIST_KINDS + kind;
    uint32_t used = race;
    if (g_cps.lists[size_t(used) * kListsPerRace * 2 + index] == 0) {
        // The profession's default race stands in (its table value is race + 1).
        const uint32_t value = ConstGetProfessionValue(profession);
        // A table value of 2 means race 1. A value of 0, or one past the file's races, falls back
        // to race 0, which exists because the check above requires at least one race.
        used = value == 0 || value - 1 >= g_cps.races ? 0 : value - 1;
    }
    const uint16_t* const entry = &g_cps.lists[size_t(used) * kListsPerRace * 2];
    // The fallback race can lack the list too; the caller then gets null and a count of 0.
    if (entry[index] == 0)
        return nullptr;
    *count = entry[index];
    return g_cps.pool.data() + entry[kListsPerRace + index];
}

const CompositeRecord* CompositeDataGetRecord(uint32_t id) {
    // Id 0 asserts although the array has an entry there, so valid ids start at 1.
    ED_ASSERT(id != 0 && id < g_cps.records.size());
    return &g_cps.records[id];
}

const CompositeRecord* CompositeDataGetRecords(uint32_t* count) {
    ED_ASSERT(count != nullptr);
    *count = uint32_t(g_cps.records.size());
    return g_cps.records.data();
}

uint32_t CompositeDataGetRaceCount() { return g_cps.races; }

bool CompositeDataIsTextureField(uint32_t field) { return (field >= 1 && field <= 4) || (field >= 6 && field <= 9); }

void CompositeDataGetFileName(uint32_t fileId, char16_t* buffer, uint32_t size) {
    ED_ASSERT(buffer != nullptr && size >= FILE_ID_NAME_CHARS);
    ED_ASSERT(fileId != 0 && (fileId & 0x80000000u) == 0);
    FileIdName(fileId, buffer);
}
