// The busy-town stream's facts of the client's state (BusyTownFacts.h).
#include "Products/Kv/State/Tests/E2E/BusyTownFacts.h"

#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateError.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Turns each UTF-16 unit into one char: ASCII stays, anything else becomes '?', so a surrogate
// pair gives two. The text must be non-null and end in a zero.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

} // namespace

// Each store is walked in its own order and writes one line per fact, led by its kind; the final
// sort makes the walking order irrelevant. The line buffer is reused, and snprintf cuts a fact
// that would pass 511 characters.
std::vector<std::string> BusyTownClientFacts()
{
    std::vector<std::string> out;
    char line[512];
    const ChCliContext* const character = ChCliGetContext();
    for (size_t agent = 1; agent < character->pools.size(); ++agent) {
        const float first = character->pools[agent].pools[0].max;
        const float third = character->pools[agent].pools[2].max;
        // An agent whose two maxima are both 1 gives no fact; if either differs, both are written.
        // With 480 and 1, agent 7 gives "pool 7 480 1".
        if (first != 1.0f || third != 1.0f) {
            std::snprintf(line, sizeof line, "pool %zu %.0f %.0f", agent, double(first), double(third));
            out.push_back(line);
        }
    }
    for (const ChCliSkillBar& bar : character->skillBars) {
        for (uint32_t n = 0; n < CHCLI_SKILL_SLOTS; ++n) {
            const ChCliSkillSlot& slot = bar.slots[n];
            // The recharge is reduced to 1 or 0, since the time left depends on when it is asked.
            std::snprintf(line, sizeof line, "slot %u %u %u %u %u %u", bar.agent, n, slot.skill, slot.copy,
                          slot.charge, ChCliSkillGetRechargeLeft(bar.agent, n) > 0 ? 1u : 0u);
            out.push_back(line);
        }
    }
    for (const BuffState& state : character->buffs) {
        for (const ChCliBuffSource& source : state.sources) {
            std::snprintf(line, sizeof line, "buff %u source %u", state.agent, source.buff);
            out.push_back(line);
        }
        for (const ChCliBuffTarget& target : state.targets) {
            std::snprintf(line, sizeof line, "buff %u target %u", state.agent, target.buff);
            out.push_back(line);
        }
    }
    uint32_t cursor = 0;
    while (const GuCliMember* member = GuCliNextMember(&cursor)) {
        std::snprintf(line, sizeof line, "member %s %s %u %u", Narrow(member->name).c_str(),
                      Narrow(member->characterName).c_str(), member->rank, member->online);
        out.push_back(line);
    }
    ItCliContext* const items = ItCliCtx();
    // A bag that is not found gives no facts, while an empty slot of a found bag is written with
    // item id 0.
    for (uint32_t bagId : {10u, 30u}) {
        const ItemClient::CBag* bag = ItCliFindBag(items, bagId);
        if (bag == nullptr)
            continue;
        for (size_t n = 0; n < bag->slots.size(); ++n) {
            std::snprintf(line, sizeof line, "bag %u %zu %u", bagId, n, bag->slots[n] ? bag->slots[n]->id : 0u);
            out.push_back(line);
        }
    }
    // Items are found by probing the ids 1 to 65535, so one with a higher id would not be listed.
    for (uint32_t id = 1; id < 65536; ++id) {
        if (const ItemClient::CItem* item = ItCliFindItem(items, id)) {
            std::snprintf(line, sizeof line, "item %u %u", id, item->quantity);
            out.push_back(line);
        }
    }
    // The walk ends at the first index without a player.
    for (uint32_t k = 0; const PyCliPlayer* player = PyCliGetPartyPlayer(0, k); ++k) {
        std::snprintf(line, sizeof line, "player %u %u", player->player, player->flags);
        out.push_back(line);
    }
    uint32_t logCursor = 0;
    uint32_t channel = 0;
    uint32_t k = 0;
    while (const EncodedText text = CtChatLogNext(&logCursor, &channel)) {
        std::string words;
        for (const uint16_t* w = text; *w != 0; ++w) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04x", *w);
            words += hex;
        }
        // The zero-padded number keeps the log's order through the text sort: "002" comes before
        // "010", where "10" would come before "2". The words are appended outside the buffer, so a
        // long chat line is not cut.
        std::snprintf(line, sizeof line, "line %03u %u ", k++, channel);
        out.push_back(line + words);
    }
    std::sort(out.begin(), out.end());
    return out;
}

::testing::AssertionResult BusyTownSameFacts(const std::vector<std::string>& client,
                                             const std::vector<std::string>& model)
{
    // The comparison goes by position, so both lists must be sorted alike. When one list is only
    // the start of the other, just one iterator reaches its end and the result is a failure, with
    // '' shown for the shorter side.
    const auto [c, m] = std::mismatch(client.begin(), client.end(), model.begin(), model.end());
    if (c == client.end() && m == model.end())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << client.size() << " client facts, " << model.size()
                                         << " model facts; first difference: client '"
                                         << (c != client.end() ? *c : "") << "', model '"
                                         << (m != model.end() ? *m : "") << "'";
}

std::vector<uint32_t> BusyTownErrorCounts()
{
    std::vector<uint32_t> counts;
    for (uint32_t code : kBusyTownCodes)
        counts.push_back(StateProtocolErrorCount(code));
    return counts;
}

// A file that cannot be opened gives an empty list, not an error, so callers have to check the
// count.
std::vector<std::string> BusyTownReadLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}
