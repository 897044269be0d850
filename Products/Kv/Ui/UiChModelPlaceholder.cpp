// Placeholder of the front end's character model until it is built: logs
// once; no model is made, so the scenes stand no character.
#include "Products/Kv/Ui/UiChModel.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "UiChModel: front-end character models not available yet");
}

} // namespace

UiChModel* UiChModelCreate()
{
    LogOnce();
    return nullptr;
}
void UiChModelAddRef(UiChModel*) { LogOnce(); }
void UiChModelRelease(UiChModel*) { LogOnce(); }
void UiChModelSetAppearance(UiChModel*, uint32_t) { LogOnce(); }
void UiChModelSetPlacement(UiChModel*, const Vec3&, const Vec3&) { LogOnce(); }
void UiChModelUpdate(UiChModel*, float, TArray<HGrModel>*) { LogOnce(); }
void UiChModelSetItem(UiChModel*, uint32_t, uint32_t, uint32_t) { LogOnce(); }
void UiChModelDressInSet(UiChModel*, uint32_t, uint32_t) { LogOnce(); }
void UiChModelLinkModel(UiChModel*, uint32_t) { LogOnce(); }
void UiChModelGetLinkPoints(UiChModel*, uint32_t, TArray<Vec3>*, TArray<Vec3>*) { LogOnce(); }
void UiChModelGetHeightRange(UiChModel*, float* range, float* height)
{
    LogOnce();
    if (range != nullptr) range[0] = range[1] = 0;
    if (height != nullptr) *height = 0;
}
