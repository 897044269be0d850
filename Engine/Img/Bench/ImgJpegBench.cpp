// JPEG writing of a 1024 x 1024 "XRGB 8888" image (smooth gradients with
// some texture) through ImgJpegSave beside libjpeg-turbo called directly
// (jpeg_mem_dest, JCS_EXT_BGRX, quality 95), on the same pixels in the same
// run. The figure to read is the ratio of the two speeds; "bytes" reports
// the file length of each.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "Base/rtl/Array.h"
#include "Engine/Img/ImgJpeg.h"

namespace {

// Compresses one generated image to memory by two routes and reports the speed and file length of
// each. Pixels() builds the image once, before either timed loop, and both routes only read it.
// Each pass starts with a new output buffer, so none is carried over from the pass before.
constexpr uint32_t kSide = 1024;

const std::vector<uint8_t>& Pixels()
{
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(kSide * kSide * 4);
        uint32_t noise = 12345;
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) {
                // The channels take the high bits of this linear congruential step, because its
                // low bits repeat after very short periods.
                noise = noise * 1103515245 + 12345;
                uint8_t* px = &p[4 * (y * kSide + x)];
                // Stays within a byte: the sine term spans 28 to 228 and the noise adds at most
                // 15, giving 243.
                px[0] = uint8_t(128 + 100 * std::sin((x + 2 * y) / 90.0) + (noise >> 28));
                px[1] = uint8_t(y / 4 + ((noise >> 24) & 7));
                px[2] = uint8_t(x / 4);
                px[3] = 0;
            }
        }
        return p;
    }();
    return pixels;
}

void BM_ImgJpegSave(benchmark::State& state)
{
    const uint8_t* level = Pixels().data();
    const ImgSize size = {kSide, kSide};
    uint32_t bytes = 0;
    for (auto _ : state) {
        TArray<uint8_t> out(65536);
        if (!ImgJpegSave(&level, nullptr, IMG_FORMAT_XRGB_8888, &size, 1, &out))
            state.SkipWithError("ImgJpegSave failed");
        bytes = out.Count();
    }
    state.counters["bytes"] = bytes;
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ImgJpegSave)->Unit(benchmark::kMillisecond);

void BM_LibjpegTurbo(benchmark::State& state)
{
    const uint8_t* pixels = Pixels().data();
    unsigned long bytes = 0;
    for (auto _ : state) {
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        // A null buffer and zero length make jpeg_mem_dest allocate and grow the memory itself;
        // both variables are final only after jpeg_finish_compress.
        unsigned char* buffer = nullptr;
        unsigned long length = 0;
        jpeg_mem_dest(&info, &buffer, &length);
        info.image_width = kSide;
        info.image_height = kSide;
        info.input_components = 4;
        info.in_color_space = JCS_EXT_BGRX;
        // Needs in_color_space set first, and must precede jpeg_set_quality, whose tables it would
        // otherwise overwrite with the defaults.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 95, TRUE);
        jpeg_start_compress(&info, TRUE);
        // jpeg_write_scanlines advances next_scanline, which ends the loop; row 1 starts at byte
        // 4096.
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(info.next_scanline) * kSide * 4);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        bytes = length;
        // jpeg_destroy_compress does not release the memory destination's buffer, so the caller
        // frees it.
        free(buffer);
    }
    state.counters["bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_LibjpegTurbo)->Unit(benchmark::kMillisecond);

} // namespace
