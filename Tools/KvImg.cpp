// kvimg: converts image files the way the graphics engine reads and writes
// them, for making and checking test data.
//
//   kvimg [-f FORMAT] IN OUT
//       Reads IN by content (ATEX/ATTX, DDS, BMP, DCX, PCX, PSD, TGA, tried in
//       the engine's order), optionally converts it to FORMAT (a pixel
//       format's name such as "XRGB 8888"), and writes OUT by its extension:
//       atex, attx, tga, psd, pcx, dcx, bmp, rle, dds, raw or jpg. Prints
//       "<format> <w>x<h> <levels>" of the image written.
//   kvimg -
//       The same for many images in one process (Tools/ToolLines.h): each
//       line of the standard input is one command line, its arguments
//       separated by tabs; one line of results per command. Exit code 0
//       when every line was read.
//   kvimg glyphs FILE
//       Reads FILE as a font range's glyph file with the image library's
//       glyph reader and prints "<width> <height> <top> <ink>" per glyph, ink
//       being its pixels above 0; exit 1 when a glyph is malformed.
//
// Exit code 0 on success, 1 on an unreadable input or a writer that refuses
// the image, 2 on a bad command line.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Img/FntGlyph.h"
#include "Engine/Img/FntRle.h"
#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgBmp.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Img/ImgJpeg.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgPcx.h"
#include "Engine/Img/ImgPsd.h"
#include "Engine/Img/ImgRaw.h"
#include "Engine/Img/ImgTga.h"
#include "Tools/ToolLines.h"

namespace {

using Bytes = std::vector<uint8_t>;
using GetInfoFn = bool (*)(const uint8_t*, uint32_t, ImgFormat*, ImgSize*, uint32_t*);
using LoadFn = void (*)(const uint8_t*, uint32_t, ImgFormat, const ImgSize*, uint32_t, uint8_t* const*, uint32_t*);
using SaveFn = bool (*)(const uint8_t* const*, const uint32_t*, ImgFormat, const ImgSize*, uint32_t, Array*);

constexpr int kExitData = 1;
constexpr int kExitUsage = 2;

// Where a command prints its result and its messages (the standard streams,
// or a batch line's buffers).
FILE* g_out = stdout;
FILE* g_err = stderr;

bool DdsGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levels)
{
    return ImgDdsGetInfo(data, bytes, format, size, levels, nullptr);
}

// The readers in the order the engine tries them.
const struct {
    GetInfoFn info;
    LoadFn load;
} kReaders[] = {{ImgAtexGetInfo, ImgAtexLoad}, {DdsGetInfo, ImgDdsLoad},       {ImgBmpGetInfo, ImgBmpLoad},
                {ImgDcxGetInfo, ImgDcxLoad},   {ImgPcxGetInfo, ImgPcxLoad},    {ImgPsdGetInfo, ImgPsdLoad},
                {ImgTgaGetInfo, ImgTgaLoad}};

const struct {
    const char* extension;
    SaveFn save;
} kWriters[] = {{"atex", ImgAtexSave}, {"attx", ImgAttxSave}, {"bmp", ImgBmpSave}, {"dcx", ImgDcxSave},
                {"dds", ImgDdsSave},   {"jpg", ImgJpegSave},  {"pcx", ImgPcxSave}, {"psd", ImgPsdSave},
                {"raw", ImgRawSave},   {"rle", ImgRleSave},   {"tga", ImgTgaSave}};

int Usage()
{
    fputs("usage: kvimg [-f FORMAT] IN OUT\n"
          "       kvimg -\n"
          "       kvimg glyphs FILE\n",
          g_err);
    return kExitUsage;
}

bool ReadFile(const std::string& name, Bytes* data)
{
    FILE* file = fopen(name.c_str(), "rb");
    if (!file) {
        fprintf(g_err, "kvimg: cannot open %s\n", name.c_str());
        return false;
    }
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        data->insert(data->end(), buffer, buffer + got);
    const bool ok = !ferror(file);
    fclose(file);
    if (!ok || data->size() > 0xFFFFFFFFu) {
        fprintf(g_err, "kvimg: cannot read %s\n", name.c_str());
        return false;
    }
    return true;
}

bool WriteFile(const std::string& name, const Array& data)
{
    FILE* file = fopen(name.c_str(), "wb");
    if (!file) {
        fprintf(g_err, "kvimg: cannot create %s\n", name.c_str());
        return false;
    }
    bool ok = data.count == 0 || fwrite(data.data, 1, data.count, file) == data.count;
    ok = fclose(file) == 0 && ok;
    if (!ok)
        fprintf(g_err, "kvimg: cannot write %s\n", name.c_str());
    return ok;
}

std::string FormatName(ImgFormat format)
{
    char name[64];
    StrToUtf8(name, ImgFmtGetName(format), sizeof name);
    return name;
}

// The format whose name is `name`, else IMG_FORMAT_NONE.
ImgFormat FindFormat(const std::string& name)
{
    for (uint32_t f = 0; f < IMG_FORMAT_COUNT; ++f) {
        if (FormatName(static_cast<ImgFormat>(f)) == name)
            return static_cast<ImgFormat>(f);
    }
    return IMG_FORMAT_NONE;
}

// The writer for a file name's extension (after the last '.', or the whole
// name), compared without regard to case; null when there is none.
SaveFn WriterFor(const std::string& name)
{
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& w : kWriters) {
        if (extension == w.extension)
            return w.save;
    }
    return nullptr;
}

// An image in image memory.
struct Image {
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size = {};
    uint32_t levels = 0;
    uint8_t** block = nullptr;
    uint32_t* palette = nullptr;
    ~Image() { MemFree(block); }
};

bool Load(const Bytes& data, Image* image)
{
    for (const auto& r : kReaders) {
        if (!r.info(data.data(), static_cast<uint32_t>(data.size()), &image->format, &image->size, &image->levels))
            continue;
        image->block = ImgMemAlloc(image->format, &image->size, image->levels, &image->palette);
        r.load(data.data(), static_cast<uint32_t>(data.size()), image->format, &image->size, image->levels,
               image->block, image->palette);
        return true;
    }
    return false;
}

bool Convert(const Image& from, ImgFormat format, Image* to)
{
    if (from.levels > IMG_MAX_LEVELS || !ImgMemCheckSize(format, &from.size, from.levels, true)) {
        fprintf(g_err, "kvimg: cannot convert this image to %s\n", FormatName(format).c_str());
        return false;
    }
    to->format = format;
    to->size = from.size;
    to->levels = from.levels;
    to->block = ImgMemAlloc(format, &to->size, to->levels, &to->palette);
    if (to->palette)
        memset(to->palette, 0, IMG_PALETTE_BYTES);
    ImgBlt(to->block, to->palette, format, nullptr, from.block, from.palette, from.format, nullptr, &from.size,
           from.levels, 0, nullptr);
    return true;
}

// Lists the glyphs of a glyph file, each measured and decoded against the
// file's end.
int ListGlyphs(const std::string& path)
{
    Bytes data;
    if (!ReadFile(path, &data))
        return kExitData;
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (uint32_t offset = 0, index = 0; offset < length; ++index) {
        FntGlyph glyph = {};
        const uint32_t bytes = FntGlyphMeasure(&glyph, data.data(), offset, 0, length);
        FntRle decoder = {};
        if (bytes == 0 || !FntRleOpen(&decoder, data.data() + offset, data.data() + length)) {
            fprintf(stderr, "kvimg: glyph %u at byte %u is malformed\n", index, offset);
            return kExitData;
        }
        const uint32_t width = decoder.width, height = decoder.height, top = decoder.top;
        uint32_t ink = 0, run = 0;
        uint8_t value = 0;
        while (FntRleReadRun(&decoder, &value, &run))
            ink += value ? run : 0;
        printf("%u %u %u %u\n", width, height, top, ink);
        offset += bytes;
    }
    return 0;
}

// One command line: the tool's exit code.
int Run(std::vector<std::string> args)
{
    ImgFormat target = IMG_FORMAT_NONE;
    if (args.size() == 4 && args[0] == "-f") {
        target = FindFormat(args[1]);
        if (target == IMG_FORMAT_NONE) {
            fprintf(g_err, "kvimg: unknown format \"%s\"\n", args[1].c_str());
            return kExitUsage;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2)
        return Usage();
    const SaveFn save = WriterFor(args[1]);
    if (!save) {
        fprintf(g_err, "kvimg: no writer for %s\n", args[1].c_str());
        return kExitUsage;
    }
    Bytes data;
    if (!ReadFile(args[0], &data))
        return kExitData;
    Image loaded, converted;
    if (!Load(data, &loaded)) {
        fprintf(g_err, "kvimg: %s is not an image file this tool reads\n", args[0].c_str());
        return kExitData;
    }
    const Image* image = &loaded;
    if (target != IMG_FORMAT_NONE && target != loaded.format) {
        if (!Convert(loaded, target, &converted))
            return kExitData;
        image = &converted;
    }
    TArray<uint8_t> out(65536);
    if (!save(image->block, image->palette, image->format, &image->size, image->levels, &out)) {
        fprintf(g_err, "kvimg: the writer for %s does not take %s with %u level(s)\n", args[1].c_str(),
                FormatName(image->format).c_str(), image->levels);
        return kExitData;
    }
    if (!WriteFile(args[1], out))
        return kExitData;
    fprintf(g_out, "%s %ux%u %u\n", FormatName(image->format).c_str(), image->size.width, image->size.height,
            image->levels);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "-") == 0)
        return tool_lines::RunLines("kvimg", &g_out, &g_err, Run);
    if (argc == 3 && strcmp(argv[1], "glyphs") == 0)
        return ListGlyphs(argv[2]);
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
