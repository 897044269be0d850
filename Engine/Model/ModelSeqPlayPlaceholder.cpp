// Placeholder of the model's link keys and file name until they are built:
// a model lists no link key and has an empty file name; the first call logs
// once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: link keys and file names are not available yet; none is listed");
}

} // namespace

void ModelListLinkKeys(HModel, TArray<uint32_t>*) { LogOnce(); }

void ModelGetFileName(HModel, uint32_t length, char16_t* buffer)
{
    LogOnce();
    if (length != 0) buffer[0] = 0;
}
