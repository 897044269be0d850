// PNG files through libpng. Stands for the screenshot writer of the window
// and graphics services (GDI+ / D3DX saving a surface as PNG), and gives
// tests a reader for the files written.
//
// Differences from Windows: 8-bit channels only, no palette, no colour
// profile; rows are given top row first.
#pragma once

#include <cstdint>
#include <vector>

// Byte order of the pixels handed to the writer (8 bits a channel).
enum HostPngPixels : uint32_t {
    HOST_PNG_RGB = 0,    // red, green, blue
    HOST_PNG_RGBA = 1,   // red, green, blue, alpha
    HOST_PNG_BGR = 2,    // blue, green, red (a 24-bit DIB's order)
    HOST_PNG_BGRA = 3,   // blue, green, red, alpha (A8R8G8B8 in memory)
};

// Writes `height` rows of `width` pixels (`stride` bytes apart) as an 8-bit
// RGB PNG, or RGBA for the alpha layouts. False (and no file left behind)
// when the arguments are bad or the file cannot be written. Any thread.
bool HostPngWrite(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                  HostPngPixels layout);

// A PNG read back: 8-bit channels, rows packed top first.
struct HostPngImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;   // 3 (RGB) or 4 (RGBA)
    std::vector<uint8_t> pixels;
};
// Reads a PNG file of any colour type, expanded to 8-bit RGB (RGBA when the
// file has alpha or transparency). False for a missing or damaged file.
bool HostPngRead(const char* path, HostPngImage* image);
