// Helpers of the image and texture tests.
//
// GrTexFileTest: fixture with a temporary folder for loose files and a test
// archive in it set as the default archive; files can be added to either
// part-way, and opened ahead ("preloaded") so that an engine open of the
// same file finds its content already read. It checks that a test leaves no
// texture object behind. Reading files starts the executive's worker
// threads, so every death test of this executable runs in a re-executed
// process (the threadsafe style, set once for the executable).
//
// LogCapture: the log lines written while it exists.
//
// SquishRgba: a block level decoded by libsquish into RGBA bytes.
// RgbaOf: any level converted to RGBA bytes through the image library.
#pragma once

#include <squish.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Tests/GrTestUtil.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/Tests/ImgFileTestUtil.h"

namespace grtex {

using imgtest::Bytes;

// The log lines (UTF-16 narrowed to ASCII) written while the capture exists.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& Lines() const;
    // How many lines equal text.
    uint32_t Count(const std::string& text) const;
    void Clear();
};

// RGBA bytes of one "DXT1"/"DXT3"/"DXT5" level of width x height pixels.
Bytes SquishRgba(const uint8_t* blocks, ImgFormat format, uint32_t width, uint32_t height);
// RGBA bytes of one level of any format the library converts to "ARGB 8888".
Bytes RgbaOf(const uint8_t* pixels, ImgFormat format, uint32_t width, uint32_t height);

// The archive name of a file id.
std::u16string ArchiveName(uint32_t id);
// The text as UTF-16.
std::u16string Wide(const std::string& text);

// An uncompressed true-colour TGA (top-down) of RGB pixels, 3 bytes each.
Bytes MakeTga(uint32_t width, uint32_t height, const Bytes& rgb);
// A DDS file of "DXT1" faces, each a solid RGB colour (0xRRGGBB), with
// levelCount levels; six faces make a cube map.
Bytes MakeDxt1Dds(uint32_t width, uint32_t height, uint32_t levelCount, const std::vector<uint32_t>& faceColours);

// Noise pixels of an "ARGB 8888" level (alpha 255 unless alpha is given).
Bytes NoiseArgb(uint32_t width, uint32_t height, uint32_t seed, int alpha = 255);
// A texture holding one level of pixels (in "ARGB 8888" words), converted to
// format; its other levels are built.
HGrTexture MakeTexture(const Bytes& argb, uint32_t width, uint32_t height, uint32_t flags,
                       ImgFormat format = IMG_FORMAT_ARGB_8888);
// A level as a back end reads it: entry 34 for the size, entry 31 into
// "ARGB 8888"; the bytes as stored (B, G, R, A).
Bytes ReadLevel(uint32_t id, uint32_t level, ImgSize* size = nullptr);
// The texture id behind a handle.
uint32_t IdOf(HGrTexture texture);
// The recorded records hold exactly one DDI_OP_RELEASE, of texture id, and
// no DDI_OP_UPDATE_TEXTURE: the texture was replaced as a whole.
void ExpectReplaced(uint32_t id);

// Fuzz inputs: seed files of every reader (and a cube map), random data, and
// mutants of the seeds (flipped bytes, overwritten header words, cuts, tails).
std::vector<Bytes> FuzzSeeds();
std::vector<Bytes> FuzzInputs(const std::vector<Bytes>& seeds, uint32_t seed, uint32_t perSeed);
// The largest level 0 in bytes that any reader's content test finds in the
// data: small files may describe huge run-length images, which fuzz runs skip.
uint64_t DescribedBytes(const Bytes& file);

class GrTexFileTest : public GrTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A path in the folder; a loose file written there (whole, at once).
    std::u16string Path(const std::string& name) const;
    void WriteLoose(const std::string& name, const Bytes& bytes) const;
    // A file stored in the test archive under id.
    void AddToArchive(uint32_t id, const Bytes& bytes) const;
    // Opens name and waits until its content has been read; the handle stays
    // open to the end of the test, so that the engine's open of the same
    // file shares the content.
    void Preload(const std::u16string& name);
    // Waits until the disk file holds expected (writes finish on the
    // executive's workers after their handle closed); returns what it holds.
    Bytes DiskOnceWritten(const std::string& name, const Bytes& expected) const;
    // Ends frames (GrDeviceEndFrame) on the device.
    void Frames(HGrDevice device, uint32_t count) const;

    std::filesystem::path m_dir;
    HArchive m_archive = nullptr;
    std::vector<HFile> m_preloaded;
};

}  // namespace grtex
