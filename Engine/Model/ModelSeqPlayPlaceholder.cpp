// Placeholder of blending and layering model sequences and of the model's
// link keys and file name until they are built (the start of a sequence is
// ModelCharacterPlaceholder.cpp's): nothing is blended or layered, a
// model lists no sequence and no link key and has an empty file name; the
// first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: playing sequences is not available yet; nothing plays");
}

} // namespace

void ModelBlendSequence(HModel, uint32_t, float, float, float, float, float) { LogOnce(); }
void ModelAddDeformer(HModel, uint32_t, float, uint32_t) { LogOnce(); }
void ModelRemoveDeformer(HModel, uint32_t) { LogOnce(); }
void ModelSetLayerWeight(HModel, uint32_t, float) { LogOnce(); }
void ModelListSequences(HModel, TArray<uint32_t>*) { LogOnce(); }
void ModelListLinkKeys(HModel, TArray<uint32_t>*) { LogOnce(); }

void ModelGetFileName(HModel, uint32_t length, char16_t* buffer)
{
    LogOnce();
    if (length != 0) buffer[0] = 0;
}
