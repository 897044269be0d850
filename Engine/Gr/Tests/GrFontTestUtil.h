// Text models in tests: attaching them to the view in window pixels.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace grfont {

// Attaches count models to the view of an orthographic projection of
// width x height pixels (x right, y up from the bottom-left corner) with
// identity view and model transforms.
inline void AttachInPixels(uint32_t count, const HGrModel* models, float width, float height)
{
    const GrRectF screen = {0, 0, width, height};
    GrTransPush(0);
    GrTransOrtho(0, &screen, 1.0f);
    GrTransPush(1);
    GrTransIdentity(1);
    GrTransPush(2);
    GrTransIdentity(2);
    for (uint32_t i = 0; i < count; ++i)
        GrModelAttachView(models[i]);
    GrTransPop(2, 1);
    GrTransPop(1, 1);
    GrTransPop(0, 1);
}

}  // namespace grfont
