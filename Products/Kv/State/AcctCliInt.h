// AcctCliInt: the account client's context (slot 10): the unlocked PvP
// upgrades with their composition, the unlocked skills and announcements,
// and the template store (AcctCliTemplates.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A bit array of 32-bit words; clearing a bit trims trailing zero words.
struct AcctCliBits {
    std::vector<uint32_t> words;
    bool Test(uint32_t n) const { return n / 32 < words.size() && (words[n / 32] >> (n % 32) & 1u); }
    void Set(uint32_t n);
    void Clear(uint32_t n);
    // The words given, trailing zero words trimmed.
    void Assign(const uint32_t* values, uint32_t count);
};

struct AcctCliUpgradeEntry {
    uint32_t upgrade;
    uint32_t first;  // index in the value pool
    uint32_t count;
};

// One PvP upgrade table: the value pool, the entries (sorted by upgrade id
// in the live table) and the bits.
struct AcctCliUpgradeTable {
    std::vector<uint32_t> values;
    std::vector<AcctCliUpgradeEntry> entries;
    AcctCliBits bits;
};

// Template kinds.
enum : uint32_t {
    ACCTCLI_KIND_SKILL = 0,
    ACCTCLI_KIND_EQUIPMENT = 1,
    ACCTCLI_KINDS = 2,
};

struct AcctCliFolder {
    uint32_t id = 0;
    std::u16string name;  // backslash-separated, relative to the kind folder
    uint32_t kind = 0;
};

struct AcctCliTemplate {
    uint32_t id = 0;
    std::u16string name;  // without ".txt"
    uint32_t location = 0;
    uint32_t kind = 0;
    std::array<uint32_t, 50> data{};  // the decoded record (35 or 50 words); word 0 == 0: not loaded
};

// An id table: records by id (id 0 reserved), freed ids reused most recent first.
template <typename T>
struct AcctCliIdTable {
    std::vector<std::unique_ptr<T>> records{1};
    std::vector<uint32_t> freeIds;
    T* Find(uint32_t id) const { return id < records.size() ? records[id].get() : nullptr; }
    T* Add()
    {
        uint32_t id;
        if (!freeIds.empty()) {
            id = freeIds.back();
            freeIds.pop_back();
        } else {
            id = uint32_t(records.size());
            records.emplace_back();
        }
        records[id] = std::make_unique<T>();
        records[id]->id = id;
        return records[id].get();
    }
    void Remove(uint32_t id)
    {
        records[id].reset();
        freeIds.push_back(id);
    }
};

struct AcctCliTemplates {
    uint32_t loadState[ACCTCLI_KINDS] = {};
    AcctCliIdTable<AcctCliFolder> folders;
    AcctCliIdTable<AcctCliTemplate> templates;
};

struct AcctCliContext {
    AcctCliTemplates templates;
    AcctCliBits notices;
    AcctCliUpgradeTable upgrades;
    AcctCliUpgradeTable staged;
    AcctCliBits skills;
    uint32_t flags = 0;
};

// Flags bit 0: a complete PvP upgrade table arrived.
constexpr uint32_t ACCTCLI_FLAG_TABLE_LOADED = 1;

// The current property context's account context, null without one.
AcctCliContext* AcctCliCtx();
// The entry of upgrade in the live table, null when none.
const AcctCliUpgradeEntry* AcctCliFindUpgrade(const AcctCliContext* ctx, uint32_t upgrade);

// The user folder the template store works below: InGetUserDir unless a
// test gives its own.
using AcctCliUserDirFn = void (*)(char16_t* out, uint32_t n);
void AcctCliSetUserDirSource(AcctCliUserDirFn fn);
