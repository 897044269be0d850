// AvFlag: the four flag markers (see the header).
//
// The flag models are archive files; a ghost that cannot be made (a file
// missing from the archive) is logged and the flag does not stand.
#include "Engine/Agent/AvFlag.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvGhostEnd.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvModules.h"

namespace {

constexpr uint32_t kFlagFiles[4] = {254690, 254695, 254696, 254697};
constexpr uint32_t kCreateLoading = 2;   // made without waiting for the model file
constexpr float kForever = __builtin_huge_valf();

TArray<void*>& Flags()
{
    static TArray<void*> flags;
    return flags;
}

} // namespace

void* AvFlagPlace(uint32_t n, const AgPoint& point)
{
    ED_ASSERT(n <= 3);
    AvFlagRemove(n);
    if (!AvManagerDisplayActive()) return nullptr;
    TArray<void*>& flags = Flags();
    while (flags.Count() <= n) flags.Add(nullptr);
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdEncode(kFlagFiles[n], 0, name);
    void* ghost = GhostCreateFromFile(name, 0, kForever, AvMapGroundPoint(point.x, point.y, point.plane), kCreateLoading);
    if (ghost == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "AvFlag: flag %u (file %u) could not be shown", n, kFlagFiles[n]);
        return nullptr;
    }
    flags[n] = ghost;
    GhostSetEndCallback(ghost, AvFlagOnEnd);
    return ghost;
}

void AvFlagRemove(uint32_t n)
{
    TArray<void*>& flags = Flags();
    if (n >= flags.Count() || flags[n] == nullptr) return;
    void* ghost = flags[n];
    flags[n] = nullptr;
    GhostDestroy(ghost);
}

void* AvFlagGet(uint32_t n) { return n < Flags().Count() ? Flags()[n] : nullptr; }

void AvFlagOnEnd(void* ghost)
{
    TArray<void*>& flags = Flags();
    for (uint32_t i = 0; i < flags.Count(); ++i)
        if (flags[i] == ghost) {
            flags[i] = nullptr;
            return;
        }
    ED_ASSERT(!"a flag ghost that is not a flag ended");
}

// The ghosts are gone with the ghost module's shutdown (before this one).
void AvFlagShutdown() { Flags().Free(); }
