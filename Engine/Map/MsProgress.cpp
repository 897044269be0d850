// MsProgress: nested progress ranges of a map load.
#include "Engine/Map/MsProgress.h"

#include "Base/rtl/Ed.h"

void MsProgressPush(MsProgress* progress, float weight)
{
    ED_ASSERT(progress && weight >= 0.0f);
    progress->stack.Add(MsProgressRange{progress->start, progress->end});
    const float span = (progress->end - progress->start) * weight;
    // Steps whose weights add up to more than 1 (the terrain's import adds
    // up to 1.04) stop at the end of the range around them: otherwise the
    // value would pass that end and fall back to it at the outer pop.
    const float outerEnd = progress->end;
    progress->start = progress->current < outerEnd ? progress->current : outerEnd;
    progress->end = progress->start + span < outerEnd ? progress->start + span : outerEnd;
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
