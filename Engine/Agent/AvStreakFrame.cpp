// AvStreakFrame: the streaks' frame pass and the module's shutdown.
#include "Engine/Agent/AvWeak.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvStreakInt.h"
#include "Engine/Gr/GrModel.h"

AV_WEAK(GrModelsAttachView);

void StreakUpdateAll(TArray<HHandle>* drawList, float seconds)
{
    AvStreakState& s = AvStreakStateRef();
    // The list may already hold other models; only those added from here on are attached below.
    const uint32_t first = drawList->Count();
    std::vector<CStreak*> keep;
    keep.reserve(s.live.size());
    for (CStreak* streak : s.live) {
        if (AvStreakUpdate(streak, seconds)) {
            // Gives up the list's reference only, so a streak whose handle is still held can
            // outlive this.
            streak->RefRelease();
            continue;
        }
        keep.push_back(streak);
        drawList->Add(streak->model);
    }
    s.live.swap(keep);
    const uint32_t added = drawList->Count() - first;
    if (added != 0 && GrModelsAttachView) GrModelsAttachView(added, drawList->Data() + first);
}

void StreakShutdown()
{
    AvStreakState& s = AvStreakStateRef();
    // The list is emptied before any release, so no destructor runs while it still names dying
    // streaks.
    std::vector<CStreak*> live;
    live.swap(s.live);
    for (CStreak* streak : live) streak->RefRelease();
    // Assigning a new vector drops the old storage, which clear would keep.
    s.freeSegments = std::vector<uint32_t>();
}
