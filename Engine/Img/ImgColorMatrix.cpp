// Colour matrix builders. Every transform is built as a full matrix and
// appended with ImgColorMatrixConcat, so all builders round alike.

#include "Engine/Img/ImgColorMatrix.h"

#include <cmath>

#include "Base/rtl/Ed.h"

namespace {

// Into a grey axis and two colour axes (rows: colour axis 1, colour axis 2,
// grey), and back (its transpose). Constant data, so that the builders stay
// callable from any thread.
constexpr ImgColorMatrix kToHsvAxes = {{
    0.707107f, 0.0f, -0.707107f, 0.0f,
    -0.408248f, 0.816497f, -0.408248f, 0.0f,
    0.57735f, 0.57735f, 0.57735f, 0.0f,
}};
constexpr ImgColorMatrix kFromHsvAxes = {{
    0.707107f, -0.408248f, 0.57735f, 0.0f,
    0.0f, 0.816497f, 0.57735f, 0.0f,
    -0.707107f, -0.408248f, 0.57735f, 0.0f,
}};

// A diagonal transform with per-row offsets.
ImgColorMatrix Diagonal(float d0, float d1, float d2, float o0, float o1, float o2)
{
    return {{
        d0, 0.0f, 0.0f, o0,
        0.0f, d1, 0.0f, o1,
        0.0f, 0.0f, d2, o2,
    }};
}

// The offset of a brightness/contrast row: (2 b + 1 - c) x 128.
float BrightnessOffset(float brightness, float contrast)
{
    return (2.0f * brightness + 1.0f - contrast) * 128.0f;
}

}  // namespace

void ImgColorMatrixIdentity(ImgColorMatrix* matrix)
{
    ED_ASSERT(matrix);
    *matrix = Diagonal(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
}

void ImgColorMatrixConcat(const ImgColorMatrix* transform, ImgColorMatrix* matrix)
{
    ED_ASSERT(transform && matrix);
    const float* const t = transform->m;
    const float* const m = matrix->m;
    ImgColorMatrix out;
    for (int row = 0; row < 3; ++row) {
        const float* const tr = t + row * 4;
        for (int col = 0; col < 4; ++col) {
            float sum = tr[0] * m[col] + tr[1] * m[4 + col] + tr[2] * m[8 + col];
            if (col == 3)
                sum += tr[3];
            out.m[row * 4 + col] = sum;
        }
    }
    *matrix = out;
}

void ImgColorMatrixBrightness(ImgColorMatrix* matrix, float brightness, float contrast)
{
    ImgColorMatrixChannelBrightness(matrix, brightness, brightness, brightness, contrast);
}

void ImgColorMatrixChannelBrightness(ImgColorMatrix* matrix, float blue, float green, float red, float contrast)
{
    const ImgColorMatrix t = Diagonal(contrast, contrast, contrast, BrightnessOffset(blue, contrast),
                                      BrightnessOffset(green, contrast), BrightnessOffset(red, contrast));
    ImgColorMatrixConcat(&t, matrix);
}

void ImgColorMatrixScale(ImgColorMatrix* matrix, float blue, float green, float red)
{
    const ImgColorMatrix t = Diagonal(blue, green, red, 0.0f, 0.0f, 0.0f);
    ImgColorMatrixConcat(&t, matrix);
}

void ImgColorMatrixHsv(ImgColorMatrix* matrix, float angle, float saturation, float value)
{
    const float c = saturation * std::cos(angle);
    const float s = saturation * std::sin(angle);
    const ImgColorMatrix rotate = {{
        c, s, 0.0f, 0.0f,
        -s, c, 0.0f, 0.0f,
        0.0f, 0.0f, value, 0.0f,
    }};
    ImgColorMatrixConcat(&kToHsvAxes, matrix);
    ImgColorMatrixConcat(&rotate, matrix);
    ImgColorMatrixConcat(&kFromHsvAxes, matrix);
}
