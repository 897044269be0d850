// Colour matrices: one affine colour transform as a 3x4 matrix, and the
// builders that append brightness, contrast, per-channel, scaling and
// hue/saturation/value transforms to it. Image adjustment (ImgAdj) applies
// such a matrix to every level of an image.
//
// Rows and columns follow the byte order of a pixel word: row 0 computes
// blue, row 1 green, row 2 red; columns 0, 1 and 2 weigh the input blue,
// green and red, column 3 is an offset in units of the 0-255 channel range:
//   new blue = m[0] blue + m[1] green + m[2] red + m[3], and so on.
//
// The builders keep no state and read only constant data: any thread may
// call them.
#pragma once

struct ImgColorMatrix {
    float m[12];
};

// Sets the identity (1 in m[0], m[5] and m[10], 0 elsewhere).
void ImgColorMatrixIdentity(ImgColorMatrix* matrix);
// matrix := transform x matrix as affine transforms: the 3x3 parts multiply,
// the new offsets are transform's 3x3 part applied to matrix's offsets plus
// transform's offsets. transform may be matrix itself.
void ImgColorMatrixConcat(const ImgColorMatrix* transform, ImgColorMatrix* matrix);
// Appends new = contrast (value - 128) + 128 + 256 brightness on every
// channel; brightness 0 and contrast 1 append the identity.
void ImgColorMatrixBrightness(ImgColorMatrix* matrix, float brightness, float contrast);
// The same with a brightness of its own per channel.
void ImgColorMatrixChannelBrightness(ImgColorMatrix* matrix, float blue, float green, float red, float contrast);
// Appends a per-channel scaling without offsets.
void ImgColorMatrixScale(ImgColorMatrix* matrix, float blue, float green, float red);
// Appends a rotation of hue by angle (radians) with saturation and value
// scaling: into a grey axis and two colour axes, rotate and scale the colour
// axes by saturation and the grey axis by value, and back.
void ImgColorMatrixHsv(ImgColorMatrix* matrix, float angle, float saturation, float value);
