// A generated image corpus for the block codec's tests and benchmark: tiles
// of smooth gradients, noise, hard edges, low-contrast texture, soft shapes
// and (with alpha) alpha ramps, cut-outs and alpha noise, so that every kind
// of block a texture holds is represented. Also the error measure used to
// compare encoders (RMSE over 8-bit channels).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// An ARGB image of side x side pixels (side a multiple of 64), the same for
// the same arguments. Without alpha every pixel is opaque.
inline std::vector<uint32_t> ImgDxtCorpus(uint32_t side, bool withAlpha, uint32_t seed = 1)
{
    std::vector<uint32_t> image(static_cast<size_t>(side) * side);
    std::mt19937 random(seed);
    const auto channel = [](double v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    constexpr uint32_t kTile = 64;
    uint32_t tileIndex = 0;
    for (uint32_t ty = 0; ty < side; ty += kTile) {
        for (uint32_t tx = 0; tx < side; tx += kTile, ++tileIndex) {
            const uint32_t kind = tileIndex % 6;
            const uint32_t alphaKind = (tileIndex / 6 + tileIndex) % 4;
            const uint32_t c0 = random() & 0xFFFFFF;
            const uint32_t c1 = random() & 0xFFFFFF;
            const double slope = static_cast<double>(random() % 200) / 100.0 - 1.0;
            const double phase = static_cast<double>(random() % 628) / 100.0;
            for (uint32_t y = 0; y < kTile; ++y) {
                for (uint32_t x = 0; x < kTile; ++x) {
                    const double u = x / 63.0;
                    const double v = y / 63.0;
                    double rgb[3];
                    for (uint32_t c = 0; c < 3; ++c) {
                        const double a = (c0 >> (8 * c)) & 255;
                        const double b = (c1 >> (8 * c)) & 255;
                        switch (kind) {
                        case 0:  // smooth two-way gradient
                            rgb[c] = a + (b - a) * (0.7 * u + 0.3 * v);
                            break;
                        case 1:  // full-range noise
                            rgb[c] = random() & 255;
                            break;
                        case 2:  // a hard edge along a line of random slope
                            rgb[c] = (y - 32.0) > slope * (x - 32.0) ? a : b;
                            break;
                        case 3:  // low-contrast texture around one colour
                            rgb[c] = a + static_cast<double>(random() % 25) - 12.0;
                            break;
                        case 4:  // soft shapes: sums of waves
                            rgb[c] = 128 + 60 * std::sin(u * 7 + phase + c) + 50 * std::cos(v * 5 - phase * c);
                            break;
                        default:  // a gradient with a stripe of detail
                            rgb[c] = a + (b - a) * u + ((x / 3 + y / 5) % 2 ? 30.0 : -30.0) * (y % 16 < 8);
                            break;
                        }
                    }
                    double alpha = 255;
                    if (withAlpha) {
                        switch (alphaKind) {
                        case 0:  // ramp
                            alpha = 255 * (0.5 * u + 0.5 * v);
                            break;
                        case 1:  // cut-out: a disc
                            alpha = (u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) < 0.16 ? 255 : 0;
                            break;
                        case 2:  // alpha noise
                            alpha = random() & 255;
                            break;
                        default:  // soft edge
                            alpha = 255 / (1 + std::exp(-(u - v) * 12));
                            break;
                        }
                    }
                    image[static_cast<size_t>(ty + y) * side + tx + x] =
                        (channel(alpha) << 24) | (channel(rgb[2]) << 16) | (channel(rgb[1]) << 8) | channel(rgb[0]);
                }
            }
        }
    }
    return image;
}

// Root mean square error over the channels of two ARGB images: colour only
// (red, green, blue) or colour and alpha.
inline double ImgDxtRmse(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool withAlpha)
{
    const uint32_t channels = withAlpha ? 4 : 3;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            const double d =
                static_cast<double>((a[i] >> (8 * c)) & 255) - static_cast<double>((b[i] >> (8 * c)) & 255);
            sum += d * d;
        }
    }
    return std::sqrt(sum / (static_cast<double>(a.size()) * channels));
}
