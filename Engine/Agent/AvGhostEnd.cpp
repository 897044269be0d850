// AvGhostEnd: the function a ghost calls with itself when its time is up.
#include "Engine/Agent/AvGhostEnd.h"

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvGhostInt.h"

void GhostSetEndCallback(void* ghost, GhostEndProc proc)
{
    auto* g = static_cast<CGhost*>(ghost);
    ED_ASSERT(g != nullptr && g->where == 1);
    g->endCallback = proc;
}
