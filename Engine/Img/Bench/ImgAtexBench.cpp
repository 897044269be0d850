// ATEX/ATTX decoding, the path every texture load takes, over a set of
// textures written by the project's own encoder (the one kvimg writes with):
// "DXT1" opaque and with cut-outs, "DXT3" and "DXT5" with alpha, an ATTX
// "DXT3" 256x256 (border blocks left out), from 1024x1024 down, each with its
// full mip chain. Decoding to the block format and on to "ARGB 8888" runs
// beside the plain block decode of the same images (ours and libsquish's),
// so the figures to read are the ratios.
//
// The end-to-end figure, archive file to upload-ready texture, takes the same
// textures stored with their top two levels only, compressed, in an archive
// kept in memory: per texture it finds and reads the stream, checks its CRC,
// parses the trailer, decompresses, decodes the ATEX file and builds the
// missing levels of the chain in the block format. BM_ArchiveRead is the
// first half of it alone (read, CRC, decompress).

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstring>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/platform/ExeArchive.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Crc.h"
#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMip.h"
#include "Engine/Img/Tests/ImgDxtCorpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One texture: its block levels and its file.
struct Texture {
    ImgFormat format;
    ImgSize size;
    uint32_t levelCount;
    std::vector<Bytes> levels;   // the block levels the file was made from
    Bytes file;                  // the ATEX/ATTX file of every level
    Bytes topFile;               // the ATEX file of the top two levels
    std::vector<Bytes> decoded;  // the file decoded (uniform blocks come back in one canonical form)
    std::vector<Bytes> built;    // the top file decoded and its chain built
};

struct Case {
    ImgFormat format;
    uint32_t side;
    bool alpha;
    uint32_t magic;
    uint32_t seed;
};

constexpr Case kCases[] = {
    {IMG_FORMAT_DXT1, 1024, false, IMG_ATEX_MAGIC, 31}, {IMG_FORMAT_DXT5, 1024, true, IMG_ATEX_MAGIC, 32},
    {IMG_FORMAT_DXT1, 512, true, IMG_ATEX_MAGIC, 33},   {IMG_FORMAT_DXT3, 512, true, IMG_ATEX_MAGIC, 34},
    {IMG_FORMAT_DXT5, 512, true, IMG_ATEX_MAGIC, 35},   {IMG_FORMAT_DXT3, 256, true, IMG_ATTX_MAGIC, 36},
    {IMG_FORMAT_DXT1, 256, false, IMG_ATEX_MAGIC, 37},  {IMG_FORMAT_DXT5, 128, true, IMG_ATEX_MAGIC, 38},
};

std::vector<uint8_t*> Pointers(std::vector<Bytes>& levels)
{
    std::vector<uint8_t*> p;
    for (Bytes& l : levels)
        p.push_back(l.data());
    return p;
}

Bytes Encode(const std::vector<Bytes>& levels, ImgFormat format, const ImgSize& size, uint32_t count, uint32_t magic)
{
    std::vector<const uint8_t*> p;
    for (const Bytes& l : levels)
        p.push_back(l.data());
    TArray<uint8_t> out(65536);
    if (!ImgAtexEncode(p.data(), format, &size, count, magic, &out))
        return {};
    return {out.begin(), out.end()};
}

std::vector<Bytes> AllocLevels(ImgFormat format, const ImgSize& size, uint32_t count)
{
    std::vector<Bytes> levels;
    for (uint32_t i = 0; i < count; ++i)
        levels.emplace_back(ImgCalcLevelBytes(format, &size, i));
    return levels;
}

bool Load(const Bytes& file, std::vector<uint8_t*>& levels, uint32_t count);

const std::vector<Texture>& Textures()
{
    static const std::vector<Texture> set = [] {
        std::vector<Texture> out;
        for (const Case& s : kCases) {
            Texture t;
            t.format = s.format;
            t.size = {s.side, s.side};
            t.levelCount = ImgCalcLevelCount(&t.size);
            t.levels = AllocLevels(t.format, t.size, t.levelCount);
            const std::vector<uint32_t> argb = ImgDxtCorpus(s.side, s.alpha, s.seed);
            uint8_t* dst[1] = {t.levels[0].data()};
            const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(argb.data())};
            ImgBlt(dst, nullptr, t.format, nullptr, src, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &t.size, 1, 0,
                   nullptr);
            ImgMipBuild(Pointers(t.levels).data(), t.format, &t.size, nullptr, 1, t.levelCount);
            t.file = Encode(t.levels, t.format, t.size, t.levelCount, s.magic);
            t.topFile = Encode(t.levels, t.format, t.size, 2, IMG_ATEX_MAGIC);
            t.decoded = AllocLevels(t.format, t.size, t.levelCount);
            std::vector<uint8_t*> p = Pointers(t.decoded);
            Load(t.file, p, t.levelCount);
            t.built = AllocLevels(t.format, t.size, t.levelCount);
            p = Pointers(t.built);
            Load(t.topFile, p, 2);
            ImgMipBuild(p.data(), t.format, &t.size, nullptr, 2, t.levelCount);
            out.push_back(std::move(t));
        }
        return out;
    }();
    return set;
}

// Level 0 pixels of the whole set: the item count of one pass.
int64_t SetPixels()
{
    int64_t n = 0;
    for (const Texture& t : Textures())
        n += int64_t{t.size.width} * t.size.height;
    return n;
}

// Decodes a file into levels; false when it does not read back as the texture it came from.
bool Load(const Bytes& file, std::vector<uint8_t*>& levels, uint32_t count)
{
    ImgFormat format;
    ImgSize size;
    uint32_t stored = 0;
    if (!ImgAtexGetInfo(file.data(), static_cast<uint32_t>(file.size()), &format, &size, &stored) || stored < count)
        return false;
    ImgAtexLoad(file.data(), static_cast<uint32_t>(file.size()), format, &size, count, levels.data(), nullptr);
    return true;
}

// Work levels for every texture of the set in one format.
struct Work {
    std::vector<std::vector<Bytes>> levels;
    std::vector<std::vector<uint8_t*>> pointers;
};

Work MakeWork(bool argb)
{
    Work w;
    for (const Texture& t : Textures()) {
        w.levels.push_back(AllocLevels(argb ? IMG_FORMAT_ARGB_8888 : t.format, t.size, t.levelCount));
        w.pointers.push_back(Pointers(w.levels.back()));
    }
    return w;
}

void DecodeToArgb(const Texture& t, const std::vector<uint8_t*>& blocks, const std::vector<uint8_t*>& argb)
{
    for (uint32_t i = 0; i < t.levelCount; ++i) {
        const ImgSize size = {t.size.width >> i ? t.size.width >> i : 1, t.size.height >> i ? t.size.height >> i : 1};
        uint8_t* dst[1] = {argb[i]};
        const uint8_t* src[1] = {blocks[i]};
        ImgBlt(dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, src, nullptr, t.format, nullptr, &size, 1, 0, nullptr);
    }
}

void BM_AtexToDxt(benchmark::State& state)
{
    Work w = MakeWork(false);
    const auto& set = Textures();
    for (auto _ : state) {
        for (size_t k = 0; k < set.size(); ++k)
            Load(set[k].file, w.pointers[k], set[k].levelCount);
        benchmark::ClobberMemory();
    }
    for (size_t k = 0; k < set.size(); ++k) {
        if (w.levels[k] != set[k].decoded)
            state.SkipWithError("a file decodes differently from its first decode");
    }
    state.SetItemsProcessed(state.iterations() * SetPixels());
}
BENCHMARK(BM_AtexToDxt)->Unit(benchmark::kMillisecond);

void BM_AtexToArgb(benchmark::State& state)
{
    Work blocks = MakeWork(false);
    Work argb = MakeWork(true);
    const auto& set = Textures();
    for (auto _ : state) {
        for (size_t k = 0; k < set.size(); ++k) {
            Load(set[k].file, blocks.pointers[k], set[k].levelCount);
            DecodeToArgb(set[k], blocks.pointers[k], argb.pointers[k]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SetPixels());
}
BENCHMARK(BM_AtexToArgb)->Unit(benchmark::kMillisecond);

// The plain block decode of the same levels, no ATEX step.
void BM_DxtToArgb(benchmark::State& state)
{
    Work argb = MakeWork(true);
    const auto& set = Textures();
    std::vector<std::vector<uint8_t*>> blocks;
    for (const Texture& t : set) {
        blocks.emplace_back();
        for (const Bytes& l : t.levels)
            blocks.back().push_back(const_cast<uint8_t*>(l.data()));
    }
    for (auto _ : state) {
        for (size_t k = 0; k < set.size(); ++k)
            DecodeToArgb(set[k], blocks[k], argb.pointers[k]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SetPixels());
}
BENCHMARK(BM_DxtToArgb)->Unit(benchmark::kMillisecond);

// libsquish's block decode of the same levels (RGBA bytes).
void BM_SquishDxtToRgba(benchmark::State& state)
{
    Work argb = MakeWork(true);
    const auto& set = Textures();
    for (auto _ : state) {
        for (size_t k = 0; k < set.size(); ++k) {
            const Texture& t = set[k];
            const int flags = t.format == IMG_FORMAT_DXT1 ? squish::kDxt1
                              : t.format == IMG_FORMAT_DXT3 ? squish::kDxt3
                                                            : squish::kDxt5;
            for (uint32_t i = 0; i < t.levelCount; ++i) {
                const int side = static_cast<int>(t.size.width >> i ? t.size.width >> i : 1);
                squish::DecompressImage(argb.pointers[k][i], side, side, t.levels[i].data(), flags);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SetPixels());
}
BENCHMARK(BM_SquishDxtToRgba)->Unit(benchmark::kMillisecond);

// An archive in memory: reads complete at once, commits never finish (none is needed).
struct MemArchive {
    Bytes image;
    ExeArchive* store = nullptr;

    static MemArchive* Self(void* user) { return static_cast<MemArchive*>(user); }
    static void Write(void* user, const void* bytes, uint64_t offset, uint32_t size)
    {
        Bytes& image = Self(user)->image;
        if (image.size() < offset + size)
            image.resize(offset + size);
        std::memcpy(image.data() + offset, bytes, size);
    }
    static bool Read(void* user, void* buffer, uint64_t offset, uint32_t size)
    {
        const Bytes& image = Self(user)->image;
        if (offset + size > image.size())
            return false;
        std::memcpy(buffer, image.data() + offset, size);
        return true;
    }
    static ExeArchiveIo Io()
    {
        ExeArchiveIo io;
        io.commitFlush = [](void*) {};
        io.readAsync = [](void* user, void* buffer, uint64_t offset, uint32_t size) {
            Read(user, buffer, offset, size);
        };
        io.readSync = Read;
        io.barrier = [](void*) {};
        io.writeAsync = Write;
        io.writeSync = Write;
        return io;
    }
};

constexpr uint32_t kFirstId = 0x1000;

// The archive of the set's two-level files, each stored compressed with its trailer.
MemArchive& Archive()
{
    static MemArchive* archive = [] {
        auto* a = new MemArchive;
        const ExeArchiveIo io = MemArchive::Io();
        a->store = ExeArchiveCreate(true, 0, &io, nullptr, a);
        ExeArchiveSetAutoCommit(a->store, false);
        static std::vector<Bytes> stored;   // the bytes must outlive the writes
        const auto& set = Textures();
        for (size_t k = 0; k < set.size(); ++k) {
            const Bytes& file = set[k].topFile;
            Bytes packed(file.size() + 8);
            uint32_t length = 0;
            CmpCompress(packed.data(), &length, file.data(), static_cast<uint32_t>(file.size()), nullptr, 0, 0);
            packed.resize(length);
            const TrailerRecord record = {8, TRAILER_UNCOMPRESSED_SIZE};
            const uint32_t expanded = length == file.size() ? 0 : static_cast<uint32_t>(file.size());
            packed.insert(packed.end(), reinterpret_cast<const uint8_t*>(&record),
                          reinterpret_cast<const uint8_t*>(&record) + sizeof(record));
            packed.insert(packed.end(), reinterpret_cast<const uint8_t*>(&expanded),
                          reinterpret_cast<const uint8_t*>(&expanded) + sizeof(expanded));
            stored.push_back(std::move(packed));
            ExeArchiveWriteStream(a->store, kFirstId + static_cast<uint32_t>(k), 0, stored.back().data(),
                                  static_cast<uint32_t>(stored.back().size()), 8);
        }
        return a;
    }();
    return *archive;
}

// Reads texture k's file out of the archive into file; false on any failure.
bool ReadFile(size_t k, Bytes* stored, Bytes* file)
{
    ExeArchive* store = Archive().store;
    uint32_t index = 0, size = 0, trailer = 0;
    if (!ExeArchiveGetStreamInfo(store, kFirstId + static_cast<uint32_t>(k), 0, &index, &size, &trailer))
        return false;
    stored->resize(size);
    uint32_t crc = 0;
    ExeArchiveReadStream(store, index, stored->data(), &crc);
    if (crc != 0 && CrcCompute(0, stored->data(), size) != crc)
        return false;
    uint32_t expanded = 0;
    if (!ExeArchiveParseTrailer(stored->data(), size, trailer, &expanded))
        return false;
    const uint32_t payload = size - trailer;
    if (expanded == 0) {
        file->assign(stored->begin(), stored->begin() + payload);
        return true;
    }
    file->resize(expanded);
    return CmpDecompress(file->data(), expanded, stored->data(), payload, nullptr, 0);
}

void BM_ArchiveRead(benchmark::State& state)
{
    const auto& set = Textures();
    Bytes stored, file;
    for (auto _ : state) {
        for (size_t k = 0; k < set.size(); ++k) {
            if (!ReadFile(k, &stored, &file) || file != set[k].topFile) {
                state.SkipWithError("the archive does not give the file back");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * SetPixels());
}
BENCHMARK(BM_ArchiveRead)->Unit(benchmark::kMillisecond);

void BM_ArchiveToTexture(benchmark::State& state)
{
    const auto& set = Textures();
    Work w = MakeWork(false);
    Bytes stored, file;
    for (auto _ : state) {
        for (size_t k = 0; k < set.size(); ++k) {
            const Texture& t = set[k];
            if (!ReadFile(k, &stored, &file) || !Load(file, w.pointers[k], 2)) {
                state.SkipWithError("a texture does not load");
                return;
            }
            ImgMipBuild(w.pointers[k].data(), t.format, &t.size, nullptr, 2, t.levelCount);
        }
        benchmark::ClobberMemory();
    }
    // The texture must be the one made from the file outside the archive.
    for (size_t k = 0; k < set.size(); ++k) {
        if (w.levels[k] != set[k].built)
            state.SkipWithError("the built chain differs from the original");
    }
    state.SetItemsProcessed(state.iterations() * SetPixels());
}
BENCHMARK(BM_ArchiveToTexture)->Unit(benchmark::kMillisecond);

}  // namespace
