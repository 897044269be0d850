// Placeholder of linking model instances until the model instance API is
// built: nothing is linked (a spawned model is released at once by its
// creator); the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

std::atomic<bool> g_logged{false};

}  // namespace

void ModelLink(CModelInstance*, uint32_t, CModelInstance*, uint32_t) {
    if (!g_logged.exchange(true))
        LogMsg(1, "Model: linking models is not available yet; nothing is linked");
}
