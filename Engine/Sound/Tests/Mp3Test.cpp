// The MP3 decoder against mpg123 on files lame makes from sox's signals,
// and its edge cases.
#include "Engine/Sound/Mp3.h"

#include <gtest/gtest.h>

#include "Engine/Sound/Tests/Mp3Fixture.h"

namespace {

using namespace mp3test;

const Spec kMatrix[] = {
    {"stereo128", 44100, 2, "1.5 sine 440 sine 587", "-m s -b 128"},
    {"jointTones", 44100, 2, "1.5 sine 220-4400 sine 330", "-m j -V 2"},
    {"jointNoise", 44100, 2, "1.5 pinknoise whitenoise", "-m j -V 2"},
    {"jointClicks", 44100, 2, "1.5 square 3 square 5", "-m j -V 2"},
    {"mono64", 44100, 1, "1.5 sine 1000", "-m m -b 64"},
    {"forcedNoise320", 44100, 2, "1.5 whitenoise pinknoise", "-m f -b 320"},
    {"resample32", 44100, 2, "1.5 sine 440 sine 660", "--resample 32 -b 96"},
    {"noReservoir", 44100, 2, "1.5 pinknoise sine 500", "--nores -b 128"},
    {"checksum", 44100, 2, "1.5 sine 700 pinknoise", "-p -b 128"},
    {"allShort", 44100, 2, "1.5 pinknoise sine 300", "--allshort -b 160"},
    {"noShort", 44100, 2, "1.5 square 4 pinknoise", "--noshort -b 160"},
    {"mpeg2_22050", 22050, 2, "1.5 sine 300-5000 pinknoise", "-m j -V 4"},
    {"mpeg2_24000", 24000, 1, "1.5 square 3", "-b 48"},
    {"mpeg2_16000", 16000, 2, "1.5 whitenoise sine 400", "-m j -b 64"},
    {"mpeg25_8000", 8000, 1, "1.5 sine 300-3000", "-b 16"},
    {"mpeg25_11025", 11025, 2, "1.5 pinknoise square 5", "-m j -b 32"},
    {"mpeg25_12000", 12000, 2, "1.5 sine 500 sine 900", "-m s -b 40"},
    {"fullScaleSquare", 44100, 2, "1 square 220 square 330", "-b 192"},
};

TEST(Mp3, MatrixMatchesMpg123)
{
    for (const Spec& spec : kMatrix) {
        SCOPED_TRACE(spec.name + " (" + spec.lame + ")");
        const Bytes& mp3 = Encode(spec);
        ASSERT_FALSE(mp3.empty());
        const std::vector<int16_t> reference = Reference(spec.name);
        ASSERT_FALSE(reference.empty());
        const Decoded ours = Decode(mp3);
        ASSERT_TRUE(ours.opened);
        EXPECT_EQ(spec.channels, uint32_t(ours.format.channels));
        ASSERT_EQ(reference.size(), ours.pcm.size());
        const Comparison c = Compare(ours.pcm, reference, spec.channels);
        for (uint32_t ch = 0; ch < spec.channels; ++ch)
            EXPECT_GE(c.snrDb[ch], 80.0) << "channel " << ch;
        EXPECT_LE(c.maxDiff, 4);
        printf("%-16s snr %.1f %.1f max %d\n", spec.name.c_str(), c.snrDb[0], c.snrDb[1], c.maxDiff);
    }
}

} // namespace

namespace {
TEST(Mp3, TableUse)
{
    Mp3TableUseReset();
    for (const Spec& spec : kMatrix)
        Decode(Encode(spec));
    for (uint32_t t = 0; t < 34; ++t)
        printf("%u:%u ", t, Mp3TableUseCount(t));
    printf("\n");
}
}
