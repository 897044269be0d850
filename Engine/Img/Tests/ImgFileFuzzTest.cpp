// Random and mutated files through every content test, and through the
// reader of each test that accepts: nothing may crash, read past the data or
// write outside the image (the sanitizers watch).

#include <gtest/gtest.h>

#include <random>

#include "Engine/Img/ImgBmp.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Img/ImgPcx.h"
#include "Engine/Img/ImgPsd.h"
#include "Engine/Img/ImgTga.h"
#include "Engine/Img/Tests/ImgFileTestUtil.h"

namespace {

using namespace imgtest;

bool DdsInfo(const uint8_t* d, uint32_t n, ImgFormat* f, ImgSize* s, uint32_t* l)
{
    return ImgDdsGetInfo(d, n, f, s, l, nullptr);
}

struct Reader {
    GetInfoFn info;
    LoadFn load;
};
const Reader kReaders[] = {{DdsInfo, ImgDdsLoad},           {ImgBmpGetInfo, ImgBmpLoad}, {ImgDcxGetInfo, ImgDcxLoad},
                           {ImgPcxGetInfo, ImgPcxLoad},     {ImgPsdGetInfo, ImgPsdLoad}, {ImgTgaGetInfo, ImgTgaLoad}};

// Runs every content test and reader on an exact-size heap copy (so ASan
// sees any read past the end). Images above 4 MB are not loaded: small
// files may describe large RLE images, and decoding those only takes time.
int Probe(const Bytes& file)
{
    int accepted = 0;
    const Bytes copy = file;
    for (const Reader& r : kReaders) {
        ImgFormat f;
        ImgSize s;
        uint32_t n;
        if (!r.info(copy.data(), uint32_t(copy.size()), &f, &s, &n))
            continue;
        ++accepted;
        if (ImgCalcLevelBytes(f, &s, 0) > (4u << 20))
            continue;
        Image image(f, s.width, s.height, n);
        r.load(copy.data(), uint32_t(copy.size()), f, &s, n, image.block, image.palette);
    }
    return accepted;
}

// Seed files: our writers' output of each format.
std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    auto add = [&](SaveFn save, ImgFormat format, uint32_t w, uint32_t h, uint32_t levels, bool uniform) {
        Image image(format, w, h, levels);
        image.Fill(w * 7 + format, uniform);
        if (uniform && image.Bytes() > 3)
            image.Pixels()[3] ^= 0x5A;   // mostly runs, a few literals
        seeds.push_back(Save(save, image));
    };
    for (bool uniform : {false, true}) {
        add(ImgTgaSave, IMG_FORMAT_ARGB_8888, 9, 5, 1, uniform);
        add(ImgTgaSave, IMG_FORMAT_P_8, 9, 5, 1, uniform);
        add(ImgRleSave, IMG_FORMAT_P_8, 40, 6, 1, uniform);
        add(ImgBmpSave, IMG_FORMAT_RGB_565, 7, 3, 1, uniform);
        add(ImgPcxSave, IMG_FORMAT_RGB_888, 9, 5, 1, uniform);
        add(ImgDcxSave, IMG_FORMAT_P_8, 8, 8, 3, uniform);
        add(ImgPsdSave, IMG_FORMAT_ARGB_8888, 6, 4, 1, uniform);
        add(ImgDdsSave, IMG_FORMAT_DXT1, 8, 8, 3, uniform);
        add(ImgDdsSave, IMG_FORMAT_AL_88, 5, 3, 2, uniform);
    }
    // A PackBits PSD (grey, 4 x 2).
    seeds.push_back({'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 8, 0, 1,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 5, 253, 7, 3, 1, 2, 3, 4});
    return seeds;
}

TEST(ImgFileFuzzTest, MutatedFiles)
{
    std::mt19937 random(1234);
    int accepted = 0;
    const std::vector<Bytes> seeds = Seeds();
    for (const Bytes& seed : seeds) {
        ASSERT_GE(Probe(seed), 1) << seeds.size();
        for (int round = 0; round < 1000; ++round) {
            Bytes file = seed;
            const int edits = 1 + int(random() % 6);
            for (int e = 0; e < edits; ++e) {
                const uint32_t at = uint32_t(random() % file.size());
                switch (random() % 5) {
                case 0: file[at] = uint8_t(random()); break;
                case 1: file[at] ^= uint8_t(1u << (random() % 8)); break;
                case 2: file[at] = uint8_t(random() % 2 ? 0xFF : 0); break;
                case 3: file.resize(at + 1); break;   // cut short
                default: file.insert(file.begin() + at, uint8_t(random())); break;
                }
            }
            // Header fields are where sizes live: mutate them more often.
            if (random() % 2) {
                const uint32_t at = uint32_t(random() % std::min<size_t>(file.size(), 130));
                file[at] = uint8_t(random());
            }
            accepted += Probe(file) > 0;
        }
    }
    // The mutations must leave many files accepted, or the readers were not exercised.
    EXPECT_GT(accepted, 500);
}

TEST(ImgFileFuzzTest, RandomBytes)
{
    std::mt19937 random(99);
    for (int round = 0; round < 3000; ++round) {
        Bytes file(random() % 300);
        for (uint8_t& b : file)
            b = uint8_t(random());
        if (file.size() >= 4 && round % 4 == 0) {
            // Give each format's magic a chance.
            static const char* magics[] = {"DDS ", "BM", "8BPS", "\xB1\x68\xDE\x3A", "\x0A\x05\x01\x08"};
            const char* m = magics[round / 4 % 5];
            for (size_t i = 0; m[i]; ++i)
                file[i] = uint8_t(m[i]);
        }
        Probe(file);
    }
}

} // namespace
