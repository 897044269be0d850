// Color: the average of a list of 24-bit colours and the conversions between
// RGB and HSL (hue, saturation, lightness), every component a float from 0 to
// 1. The conversions follow the widely published HSL formulas with this
// program's own float constants for one third and two thirds, so their last
// bits match the item-colour rules and the dye window that share them.
#pragma once

#include <cstdint>

// out byte k = 255 - floor(sum(255 - colours[i * 3 + k]) / count): the
// per-byte average rounded upwards. colours holds count three-byte colours;
// count must be at least 1 (asserts).
void ColorAverage(uint32_t count, const uint8_t* colours, uint8_t* out);

// HSL to RGB; hue 0 and 1 are both red. Results are clamped to [0, 1].
void ColorHslToRgb(float* r, float* g, float hue, float saturation, float lightness, float* b);

// RGB to HSL; a grey gives hue 0 and saturation 0.
void ColorRgbToHsl(float* hue, float* saturation, float r, float g, float b, float* lightness);
