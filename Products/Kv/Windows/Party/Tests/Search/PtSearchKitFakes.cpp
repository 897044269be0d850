// PtSearchKit: the search store's scripted answers and recorded requests.
#include "Products/Kv/Windows/Party/Tests/Search/PtSearchKit.h"

#include <string>

#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

// Answers the client's search calls from one in-memory state and logs outgoing requests as strings
// in PtKit().requests. Lookups hand out pointers into the state's map, so an entry's pointer holds
// until that entry is erased or the state is reset; putting an entry under a known id overwrites
// it in place. PtSearchKitReset leaves the request log alone, so a fixture resets PtKit as well.
PtSearchKitState& PtSearchKit()
{
    static PtSearchKitState state;
    return state;
}

void PtSearchKitReset() { PtSearchKit() = PtSearchKitState(); }

PyCliSearchEntry PtSearchKitEntry(uint32_t id, uint32_t type, uint32_t language, uint32_t size, const std::u16string& leader)
{
    PyCliSearchEntry e{};
    e.index = id;
    e.f6 = type;
    e.f2 = 1;
    e.f3 = language;
    e.f4 = size;
    // Stops one short of the array, so the zeroed last character ends a name that had to be cut.
    for (size_t i = 0; i < leader.size() && i + 1 < std::size(e.name); ++i) e.name[i] = leader[i];
    return e;
}

void PtSearchKitPut(const PyCliSearchEntry& entry) { PtSearchKit().entries[entry.index] = entry; }

namespace ptsearchkit {

std::string Ascii(const char16_t* text)
{
    std::string s;
    // Null gives an empty string, and a text without an end is cut at 32 characters.
    for (size_t i = 0; text != nullptr && i < 32 && text[i] != 0; ++i) s.push_back(char(text[i]));
    return s;
}

} // namespace ptsearchkit

uint32_t PyCliGetOwnSearchIndex() { return PtSearchKit().own; }
const PyCliSearchEntry* PyCliFindSearchEntry(uint32_t index)
{
    const auto it = PtSearchKit().entries.find(index);
    return it != PtSearchKit().entries.end() ? &it->second : nullptr;
}
const PyCliSearchEntry* PyCliNextSearchEntry(uint32_t* cursor)
{
    // The cursor is the lowest id still to visit: with entries 11 and 13, cursor 0 yields 11 and
    // becomes 12, which yields 13 and becomes 14, then null.
    const auto it = PtSearchKit().entries.lower_bound(*cursor);
    if (it == PtSearchKit().entries.end()) return nullptr;
    *cursor = it->first + 1;
    return &it->second;
}
bool PyCliIsSearchEntryA(uint32_t index) { return PtSearchKit().incoming.count(index) != 0; }
bool PyCliIsSearchEntryB(uint32_t index) { return PtSearchKit().outgoing.count(index) != 0; }

void PyCliPublishSearchEntry(uint32_t value, const char16_t* message, uint32_t target)
{
    // A target missing from the store is logged as 0.
    const uint32_t sent = PyCliFindSearchEntry(target) != nullptr ? target : 0;
    PtKit().requests.push_back("163 " + std::to_string(value) + " " + ptsearchkit::Ascii(message) + " " + std::to_string(sent));
}
void PyCliWithdrawSearchEntry() { PtKit().requests.push_back("164"); }
void PyCliSendSearchRequest(uint32_t index) { PtKit().requests.push_back("165 " + std::to_string(index)); }
void PyCliWithdrawSearchRequest(uint32_t index) { PtKit().requests.push_back("166 " + std::to_string(index)); }
void PyCliSetSearchValue(uint32_t value) { PtKit().requests.push_back("167 " + std::to_string(value)); }

void CtFilterText(uint32_t level, uint32_t, char16_t* text)
{
    ++PtSearchKit().filterRuns;
    PtSearchKit().filterLevel = level;
    for (char16_t* c = text; c != nullptr && *c != 0; ++c)
        if (*c == u'x') *c = u'*';
}

void FrSetTipParams(HFrame frame, uint32_t reference, uint32_t alignment, const float*)
{
    PtSearchKit().tipParams[frame] = {reference, alignment};
}

void PyCliAddHenchman(uint32_t agent) { PtKit().requests.push_back("152 " + std::to_string(agent)); }
