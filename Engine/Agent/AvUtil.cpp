// AvUtil: link points of a model through one shared scratch array.
#include "Engine/Agent/AvUtil.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

// Both getters borrow this array: each asserts it is empty, has it filled, copies points out and
// shrinks it to zero, so the next call's assertion holds.
TArray<Vec3>& Scratch()
{
    static TArray<Vec3> scratch(21);
    return scratch;
}

} // namespace

uint32_t AvUtilGetLinkPoint(HModel model, uint32_t key, Vec3* out)
{
    TArray<Vec3>& s = Scratch();
    ED_ASSERT(s.Empty());
    ModelGetLinkPoints(model, key, &s, nullptr);
    const uint32_t found = s.Empty() ? 0 : 1;
    *out = found ? s[0] : Vec3{0, 0, 0};
    s.Shrink(0);
    return found;
}

uint32_t AvUtilGetLinkPoints(HModel model, uint32_t key, uint32_t count, Vec3* out)
{
    TArray<Vec3>& s = Scratch();
    ED_ASSERT(s.Empty());
    ModelGetLinkPoints(model, key, &s, nullptr);
    // A count of 0 gives 1 even when nothing was found; 2 points against a count of 3 give 0, and
    // the loop never starts.
    const uint32_t enough = s.Count() >= count ? 1 : 0;
    for (uint32_t i = 0; enough && i < count; ++i) out[i] = s[i];
    s.Shrink(0);
    return enough;
}

void AvUtilShutdown()
{
    Scratch().Free();
}
