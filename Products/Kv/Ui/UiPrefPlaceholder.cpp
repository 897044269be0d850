// Placeholder of the front end's preference services until the windows that
// own them are built: logs once. Each code-mapped value gets a one-pair table
// {0, 0}, so its default is 0 and its code equals its value. The language
// rules are LangApi's.
#include "Products/Kv/Ui/UiPref.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};
const PrefCodePair kIdentity[1] = {{0, 0}};

} // namespace

void UiPrefCodeTable(uint32_t, const PrefCodePair** pairs, uint32_t* count)
{
    if (!g_logged.exchange(true)) LogMsg(1, "UiPref: preference code tables not available yet");
    *pairs = kIdentity;
    *count = 1;
}
