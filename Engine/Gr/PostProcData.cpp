// The pass table. The pass materials' images are not authored yet: every
// pass is without its image, so PostProcInit never enables the chain and
// frames take the plain path (with the fallback brightening quad).

#include "Engine/Gr/PostProcData.h"

PostProcPass g_postProcPasses[POSTPROC_PASS_COUNT] = {
    {nullptr, 0, 6, 0},    // copy
    {nullptr, 0, 8, 0},    // downsample
    {nullptr, 0, 2, 0},    // blur, horizontal
    {nullptr, 0, 3, 0},    // blur, vertical
    {nullptr, 0, 10, 0},   // motion blur
    {nullptr, 0, 0, 0},    // bloom
    {nullptr, 0, 0, 0},    // bloom, variant
    {nullptr, 0, 0, 0},    // bloom and saturation
    {nullptr, 0, 0, 0},    // bloom, saturation and tint
    {nullptr, 0, 1, 1},    // distortion
};

bool PostProcPassDataPresent()
{
    for (const PostProcPass& pass : g_postProcPasses)
        if (pass.bytes == nullptr || pass.size == 0)
            return false;
    return true;
}
