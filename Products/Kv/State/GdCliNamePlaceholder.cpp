// Placeholder of the gadget client's name query until the gadget client is
// built: logs once and knows no name, so a gadget's label keeps its text.
#include "Products/Kv/State/GdCliName.h"

#include <atomic>

#include "Base/rtl/Log.h"

EncodedText GdCliGetName(uint32_t)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) LogMsg(1, "GdCli: gadget client not available yet; GdCliGetName knows no name");
    return nullptr;
}
