// Helpers of the image file tests: an owned image in image memory, loading
// through a content test and reader, saving through a writer, RGBA views of
// our pixels, and the outside decoders (python3-pil, ImageMagick, djpeg) run
// on temporary files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMem.h"
#include "TestSupport/KvTest.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;
using GetInfoFn = bool (*)(const uint8_t*, uint32_t, ImgFormat*, ImgSize*, uint32_t*);
using LoadFn = void (*)(const uint8_t*, uint32_t, ImgFormat, const ImgSize*, uint32_t, uint8_t* const*, uint32_t*);
using SaveFn = bool (*)(const uint8_t* const*, const uint32_t*, ImgFormat, const ImgSize*, uint32_t, Array*);

// An image in image memory, freed with the object.
struct Image {
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size = {};
    uint32_t levels = 0;
    uint8_t** block = nullptr;
    uint32_t* palette = nullptr;

    Image() = default;
    Image(ImgFormat f, uint32_t w, uint32_t h, uint32_t levelCount = 1) { Make(f, w, h, levelCount); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() { MemFree(block); }

    // (Re)allocates the image; a previous block is freed.
    void Make(ImgFormat f, uint32_t w, uint32_t h, uint32_t levelCount)
    {
        MemFree(block);
        format = f;
        size = {w, h};
        levels = levelCount;
        block = ImgMemAlloc(f, &size, levelCount, &palette);
    }
    uint64_t Bytes(uint32_t level = 0) const { return ImgCalcLevelBytes(format, &size, level); }
    uint8_t* Pixels(uint32_t level = 0) { return block[level]; }
    std::vector<uint8_t> Level(uint32_t level = 0) const { return {block[level], block[level] + Bytes(level)}; }
    // Fills every level with values from a seeded generator (noise) or one value.
    void Fill(uint32_t seed, bool uniform = false)
    {
        std::mt19937 random(seed);
        const uint8_t one = static_cast<uint8_t>(random());
        for (uint32_t l = 0; l < levels; ++l) {
            for (uint64_t i = 0; i < Bytes(l); ++i)
                block[l][i] = uniform ? one : static_cast<uint8_t>(random());
        }
        if (palette) {
            for (uint32_t i = 0; i < 256; ++i)
                palette[i] = 0xFF000000u | (random() & 0xFFFFFF);
        }
    }
};

// Runs the content test and, when it accepts, the reader into `image`.
inline bool Load(GetInfoFn info, LoadFn load, const Bytes& file, Image* image)
{
    ImgFormat f;
    ImgSize s;
    uint32_t n;
    if (!info(file.data(), static_cast<uint32_t>(file.size()), &f, &s, &n))
        return false;
    image->Make(f, s.width, s.height, n);
    load(file.data(), static_cast<uint32_t>(file.size()), f, &s, n, image->block, image->palette);
    return true;
}

// Saves through a writer; empty when it refused.
inline Bytes Save(SaveFn save, const Image& image)
{
    TArray<uint8_t> out(65536);
    if (!save(image.block, image.palette, image.format, &image.size, image.levels, &out))
        return {};
    return {out.begin(), out.end()};
}

// R, G, B, A bytes of level 0 (grey formats give R = G = B).
inline Bytes Rgba(const Image& image)
{
    Bytes out;
    const uint8_t* p = image.block[0];
    const uint64_t n = static_cast<uint64_t>(image.size.width) * image.size.height;
    auto push = [&](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        out.insert(out.end(), {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)});
    };
    auto w5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
    for (uint64_t i = 0; i < n; ++i) {
        switch (image.format) {
        case IMG_FORMAT_ARGB_8888: push(p[4 * i + 2], p[4 * i + 1], p[4 * i], p[4 * i + 3]); break;
        case IMG_FORMAT_XRGB_8888: push(p[4 * i + 2], p[4 * i + 1], p[4 * i], 255); break;
        case IMG_FORMAT_RGB_888: push(p[3 * i + 2], p[3 * i + 1], p[3 * i], 255); break;
        case IMG_FORMAT_ARGB_1555:
        case IMG_FORMAT_RGB_555: {
            const uint32_t v = p[2 * i] | (p[2 * i + 1] << 8);
            const uint32_t a = image.format == IMG_FORMAT_RGB_555 || (v & 0x8000) ? 255 : 0;
            push(w5((v >> 10) & 31), w5((v >> 5) & 31), w5(v & 31), a);
            break;
        }
        case IMG_FORMAT_RGB_565: {
            const uint32_t v = p[2 * i] | (p[2 * i + 1] << 8), g = (v >> 5) & 63;
            push(w5(v >> 11), (g << 2) | (g >> 4), w5(v & 31), 255);
            break;
        }
        case IMG_FORMAT_L_8:
        case IMG_FORMAT_A_8: push(p[i], p[i], p[i], 255); break;
        case IMG_FORMAT_P_8: {
            const uint32_t e = image.palette[p[i]];
            push(e >> 16 & 255, e >> 8 & 255, e & 255, e >> 24);
            break;
        }
        default: ADD_FAILURE() << "no RGBA view of format " << image.format;
        }
    }
    return out;
}

// A temporary folder, removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::random_device random;
        path = std::filesystem::temp_directory_path() / ("kv-imgfile-" + std::to_string(random()));
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string Write(const std::string& name, const Bytes& data) const
    {
        const auto file = path / name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return file.string();
    }
    Bytes Read(const std::string& name) const
    {
        std::ifstream in(path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// Runs a shell command and returns its standard output (binary); sets ok to
// whether it exited with 0.
inline Bytes Shell(const std::string& command, bool* ok = nullptr)
{
    std::string text;
    const int status = KvRunCommand(command, &text);
    if (ok)
        *ok = status == 0;
    return Bytes(text.begin(), text.end());
}

// The Debian python3, for which python3-pil is installed (a python3 earlier
// on PATH, e.g. a user's own build, may lack it).
inline std::string Python()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// RGBA bytes of an image file as python3-pil decodes it (the first frame).
inline Bytes PilRgba(const TempDir& dir, const std::string& name)
{
    return Shell(Python() + " -c \"import sys; from PIL import Image; "
               "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
               (dir.path / name).string() + "'");
}

// RGBA bytes of an image file as ImageMagick decodes it (8 bits per channel).
inline Bytes MagickRgba(const TempDir& dir, const std::string& name)
{
    return Shell("convert '" + (dir.path / name).string() + "[0]' -auto-orient -depth 8 rgba:- 2>/dev/null");
}

// Whether two byte strings have the same length and differ by at most
// `tolerance` in every byte (decoders widen 5-bit channels differently).
inline bool Near(const Bytes& a, const Bytes& b, int tolerance)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > tolerance)
            return false;
    }
    return true;
}

// Runs python3 with a PIL script that writes a file `name` in the folder.
inline bool PilMake(const TempDir& dir, const std::string& script)
{
    bool ok = false;
    Shell("cd '" + dir.path.string() + "' && " + Python() + " -c \"" + script + "\"", &ok);
    return ok;
}

} // namespace imgtest
