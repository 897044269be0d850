// Placeholder of the game constants' key table until the tables are built:
// logs once and answers a table of 117 zero entries (no key bound).
#include "Products/Kv/Text/ConstKey.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
const uint32_t kKeys[117] = {};
} // namespace

const uint32_t* ConstGetKeyTable()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Const: key table not available yet");
    return kKeys;
}
