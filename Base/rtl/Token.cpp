// Token tables and character classes.
//
// A token table is an open-addressing hash of keywords. Every hash covers
// only the first minLength characters (the shortest keyword's length), so a
// lookup at a text cursor can hash the text before it knows which keyword,
// if any, is there. Hashes and comparisons fold ASCII letters only.
#include "Base/rtl/Token.h"

#include "Base/platform/OsClipboard.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"

// The class bytes of U+4E00-9FA5 (TokenCjkTable.cpp, made by TokenCjkGen.py).
extern const uint8_t kTokenCjkClassTable[20902];

namespace {

constexpr char16_t kCjkFirst = 0x4E00;
constexpr char16_t kCjkLast = 0x9FA5;
static_assert(kCjkLast - kCjkFirst + 1 == 20902);

// The slot count for count keywords: the smallest power of two >= 2 x count.
uint32_t SlotCount(uint32_t count) {
    uint32_t slots = 1;
    while (slots < 2 * count) slots <<= 1;
    return slots;
}

// Probes from the slot of hash until an empty slot; the first slot whose hash
// is the same and whose keyword the predicate accepts is returned, or null.
template <typename Matches>
const TokenTableSlot* Probe(const TokenTable* table, uint32_t hash, Matches matches) {
    if (table->slots.Empty()) return nullptr;
    const TokenTableSlot* slots = table->slots.Data();
    for (uint32_t i = hash & table->mask;; i = (i + 1) & table->mask) {
        const TokenTableSlot& slot = slots[i];
        if (slot.keyword == nullptr) return nullptr;
        if (slot.hash == hash && matches(slot)) return &slot;
    }
}

struct Block {
    char16_t first;
    char16_t last;
};

constexpr Block kBlocks[] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};
static_assert(sizeof(kBlocks) / sizeof(kBlocks[0]) == 17);

constexpr Block kLetters[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

}  // namespace

void TokenTableInit(TokenTable* table, uint32_t count, const TokenTableEntry* entries) {
    ED_ASSERT(table != nullptr);
    ED_ASSERT(count > 0 && count <= 0x40000000u);
    ED_ASSERT(entries != nullptr);
    uint32_t minLength = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(entries[i].keyword != nullptr);
        const uint32_t length = StrLenW(entries[i].keyword);
        ED_ASSERT(length > 0);
        if (length < minLength) minLength = length;
    }

    const uint32_t slotCount = SlotCount(count);
    table->slots.Free();
    table->slots.SetCapacity(slotCount, slotCount);
    for (TokenTableSlot& slot : table->slots) slot = TokenTableSlot{nullptr, 0, 0, 0};
    table->mask = slotCount - 1;
    table->minLength = minLength;

    TokenTableSlot* slots = table->slots.Data();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t hash = StrHashIW(entries[i].keyword, minLength);
        uint32_t at = hash & table->mask;
        while (slots[at].keyword != nullptr) at = (at + 1) & table->mask;
        slots[at] = TokenTableSlot{entries[i].keyword, entries[i].value, hash, StrLenW(entries[i].keyword)};
    }
}

void TokenTableFree(TokenTable* table) {
    ED_ASSERT(table != nullptr);
    table->slots.Free();
    table->mask = 0;
    table->minLength = 0;
}

int TokenTableFind(const TokenTable* table, const char16_t* word, int32_t* value) {
    ED_ASSERT(table != nullptr && word != nullptr && value != nullptr);
    const uint32_t hash = StrHashIW(word, table->minLength);
    const TokenTableSlot* slot =
        Probe(table, hash, [word](const TokenTableSlot& s) { return StrCmpNIW(s.keyword, word) == 0; });
    *value = slot != nullptr ? slot->value : -1;
    return slot != nullptr ? 1 : 0;
}

int TokenTableMatch(const TokenTable* table, const char16_t** cursor, int32_t* value) {
    ED_ASSERT(table != nullptr && cursor != nullptr && *cursor != nullptr && value != nullptr);
    const char16_t* text = *cursor;
    const uint32_t hash = StrHashIW(text, table->minLength);
    // The comparison stops at the text's terminator, so a keyword longer than
    // the rest of the text never matches.
    const TokenTableSlot* slot = Probe(
        table, hash, [text](const TokenTableSlot& s) { return StrCmpNIW(s.keyword, text, s.length) == 0; });
    if (slot == nullptr) {
        *value = -1;
        return 0;
    }
    *value = slot->value;
    *cursor = text + slot->length;
    return 1;
}

int TokenTableMatchLongest(const TokenTable* table, const char16_t** cursor, int32_t* value) {
    ED_ASSERT(table != nullptr && cursor != nullptr && *cursor != nullptr && value != nullptr);
    const char16_t* text = *cursor;
    const TokenTableSlot* best = nullptr;
    if (!table->slots.Empty()) {
        const uint32_t hash = StrHashIW(text, table->minLength);
        const TokenTableSlot* slots = table->slots.Data();
        // Entries are placed in entry order along a probe run, so the first
        // of two equally long matches met is the earlier entry.
        for (uint32_t i = hash & table->mask; slots[i].keyword != nullptr; i = (i + 1) & table->mask) {
            const TokenTableSlot& slot = slots[i];
            if (slot.hash != hash || StrCmpNIW(slot.keyword, text, slot.length) != 0) continue;
            if (best == nullptr || slot.length > best->length) best = &slot;
        }
    }
    if (best == nullptr) {
        *value = -1;
        return 0;
    }
    *value = best->value;
    *cursor = text + best->length;
    return 1;
}

int32_t TextCharBlock(char16_t c) {
    int32_t low = 0;
    int32_t high = int32_t(sizeof(kBlocks) / sizeof(kBlocks[0])) - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        if (c < kBlocks[mid].first) {
            high = mid - 1;
        } else if (c > kBlocks[mid].last) {
            low = mid + 1;
        } else {
            return mid;
        }
    }
    return TEXT_BLOCK_NONE;
}

int StrIsLetterW(char16_t c) {
    for (const Block& range : kLetters) {
        if (c >= range.first && c <= range.last) return 1;
    }
    return 0;
}

char16_t StrCharUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

char16_t StrCharLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

uint8_t TokenCjkClass(char16_t c) {
    return c >= kCjkFirst && c <= kCjkLast ? kTokenCjkClassTable[c - kCjkFirst] : 0;
}

uint32_t TextClipboardGet(uint32_t capacity, Array* text) { return OsClipboardGetText(capacity, text); }

bool TextClipboardSet(const char16_t* text) { return OsClipboardSetText(text); }
