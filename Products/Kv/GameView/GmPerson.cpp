// GmPerson: the person notice collector's pending entries.
#include "Products/Kv/GameView/GmPerson.h"

#include <memory>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

namespace {

// Null until the collector is created, which differs from an empty list: Clear accepts null, while
// the reports, the tick and the accessors assert.
std::unique_ptr<std::vector<GmPersonEntry>> g_entries;

// Compares without regard to case and never reads past the end of b, since its terminator stops
// the loop. For "Ann" and "ANNA" three characters match, but b[3] is not the terminator, so the
// names differ.
bool SameName(const std::u16string& a, const char16_t* b)
{
    const size_t n = a.size();
    for (size_t i = 0; i < n; ++i) {
        if (b[i] == 0 || StrCharLowerW(a[i]) != StrCharLowerW(b[i]))
            return false;
    }
    return b[n] == 0;
}

// The entry (kind, name), made when absent; null for a report without a name.
GmPersonEntry* Entry(uint32_t kind, const char16_t* name)
{
    ED_ASSERT(g_entries != nullptr);
    ED_ASSERT(kind < 2);
    if (name == nullptr || name[0] == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmPerson: a report of kind %u names nobody; dropped", kind);
        return nullptr;
    }
    for (GmPersonEntry& entry : *g_entries) {
        if (entry.kind == kind && SameName(entry.name, name))
            return &entry;
    }
    // A new entry starts with the default 2 seconds. Finding an existing one doesn't restart its
    // time, so the first report sets the deadline for all that merge into it.
    GmPersonEntry entry;
    entry.kind = kind;
    entry.name = name;
    g_entries->push_back(std::move(entry));
    // The pointer is good only until the list next changes, as a later push_back may move the
    // entries; the setters use it at once.
    return &g_entries->back();
}

void Store(bool* has, std::u16string* out, const char16_t* text)
{
    *has = text != nullptr;
    *out = text != nullptr ? std::u16string(text) : std::u16string();
}

} // namespace

void GmPersonCreateCollector()
{
    g_entries = std::make_unique<std::vector<GmPersonEntry>>();
}

void GmPersonDestroyCollector()
{
    g_entries.reset();
}

void GmPersonClear()
{
    if (g_entries != nullptr)
        g_entries->clear();
}

void GmPersonSetFirstText(uint32_t kind, const char16_t* text, const char16_t* name)
{
    if (GmPersonEntry* const entry = Entry(kind, name))
        Store(&entry->hasFirst, &entry->firstText, text);
}

void GmPersonSetSecondText(uint32_t kind, const char16_t* text, const char16_t* name)
{
    if (GmPersonEntry* const entry = Entry(kind, name))
        Store(&entry->hasSecond, &entry->secondText, text);
}

// Counts down and compacts in one pass, keeping the order. With 0.5, 1.5 and 2.0 seconds left and
// a step of 1.0, the first is announced, the others move to slots 0 and 1 with 0.5 and 1.0 left,
// and the list is cut to 2.
void GmPersonTick(float seconds)
{
    ED_ASSERT(g_entries != nullptr);
    std::vector<GmPersonEntry>& entries = *g_entries;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].timeLeft -= seconds;
        if (entries[i].timeLeft > 0) {
            // Skips moving an entry onto itself, which could lose its strings.
            if (kept != i)
                entries[kept] = std::move(entries[i]);
            ++kept;
        } else {
            // Runs while the entry is still in its slot, before a later survivor can overwrite it.
            // The announcement must not add or remove entries, because this loop holds a reference
            // to the list.
            GmPersonAnnounce(&entries[i]);
        }
    }
    entries.resize(kept);
}

void GmPersonAnnounce(const GmPersonEntry* entry)
{
    ED_ASSERT(entry->kind < 2);
    // The exact opposite of the test by which Tick keeps an entry, so a time of exactly 0 counts
    // as run out in both.
    ED_ASSERT(!(entry->timeLeft > 0));
    ED_ASSERT(!entry->name.empty());
    // Neither kind is shown: the entry's texts are only checked.
}

uint32_t GmPersonCount()
{
    ED_ASSERT(g_entries != nullptr);
    return static_cast<uint32_t>(g_entries->size());
}

const GmPersonEntry* GmPersonAt(uint32_t index)
{
    ED_ASSERT(g_entries != nullptr && index < g_entries->size());
    return &(*g_entries)[index];
}
