// The protocol-error report of the game-state modules.
#include "Products/Kv/State/StateError.h"

#include "Base/rtl/Log.h"
#include "Products/Kv/Text/TextApi.h"

#include <unordered_map>

namespace {

// Counts refusals per message code in one shared map and thins the log lines as a code repeats. A
// malformed server text is counted the same way, then replaced by an empty one.
constexpr uint32_t kLoggedFirst = 16;

// Refusals per message code (main context only).
std::unordered_map<uint32_t, uint32_t> g_counts;

} // namespace

void StateProtocolError(const char* module, uint32_t code, const char* reason)
{
    // The count rises even when no line is logged: after the 16th, lines come at 32, 64, 128.
    const uint32_t count = ++g_counts[code];
    if (count <= kLoggedFirst)
        LogMsg(LOG_LEVEL_ERROR, "%s: message %u refused: %s", module, code, reason);
    else if ((count & (count - 1)) == 0)
        LogMsg(LOG_LEVEL_ERROR, "%s: message %u refused %u times; last: %s", module, code, count, reason);
}

uint32_t StateProtocolErrorCount(uint32_t code)
{
    // Uses find, since operator[] would add an entry for a code merely asked about.
    const auto it = g_counts.find(code);
    return it == g_counts.end() ? 0 : it->second;
}

const char16_t* StateServerText(const char* module, uint32_t code, const char16_t* text)
{
    if (text == nullptr || text[0] == 0)
        return u"";
    if (TextIsValidEncoded(reinterpret_cast<EncodedText>(text)))
        return text;
    StateProtocolError(module, code, "a text field is not a valid encoded text (kept empty)");
    return u"";
}
