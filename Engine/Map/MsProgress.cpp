// MsProgress: nested progress ranges of a map load.
#include "Engine/Map/MsProgress.h"

#include "Base/rtl/Ed.h"

void MsProgressPush(MsProgress* progress, float weight)
{
    ED_ASSERT(progress && weight >= 0.0f);
    progress->stack.Add(MsProgressRange{progress->start, progress->end});
    const float span = (progress->end - progress->start) * weight;
    progress->start = progress->current;
    progress->end = progress->current + span;
}

void MsProgressPop(MsProgress* progress)
{
    ED_ASSERT(progress && !progress->stack.Empty());
    progress->current = progress->end;
    const MsProgressRange outer = progress->stack.PopBack();
    progress->start = outer.start;
    progress->end = outer.end;
    if (progress->callback)
        progress->callback(0, progress->user, progress->current);
}
