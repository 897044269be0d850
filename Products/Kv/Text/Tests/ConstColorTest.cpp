// Colours and dyes: the indexed colours, colour pairs, packed dye words and
// the mixing of dye-colour words against a Python model (colorsys), and the
// skin and hair colour choices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Products/Kv/Text/ConstColorHair.h"
#include "Products/Kv/Text/ConstColorSkin.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/ConstItemColor.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

using namespace consttest;

namespace {

void ExpectParams(const ConstDyeParams& got, std::initializer_list<float> want, float tolerance = 1e-5f) {
    int k = 0;
    for (float w : want) {
        EXPECT_NEAR(got.p[k], w, tolerance) << "p" << k;
        ++k;
    }
}

// The dye bytes that give these parameters (ConstDyeBytesToParams inverted),
// or -1s for the neutral dye, which no bytes give.
std::vector<int> BytesOf(const ConstDyeParams& p) {
    const ConstDyeParams neutral = ConstDyeNeutral();
    if (std::memcmp(&p, &neutral, sizeof(p)) == 0)
        return {-1, -1, -1, -1, -1};
    return {static_cast<int>(std::lround(p.p[0] * 255.0f + 128.0f)), static_cast<int>(std::lround(p.p[1] * 64.0f)),
            static_cast<int>(std::lround(p.p[2] * 256.0f / (2.0f * std::numbers::pi_v<float>))),
            static_cast<int>(std::lround(p.p[3] * 64.0f)), static_cast<int>(std::lround(p.p[4] * 128.0f))};
}

std::string ModelScript() {
    return TablesScript() + "sys.path.insert(0, os.path.join(TEXT, 'Tests'))\nimport dyemodel\n"
                            "DYE = tables['kConstDyeBytes'].data\n"
                            "def dye_bytes(c, m):\n    return DYE[c * 50 + m]['b']\n";
}

}  // namespace

TEST(ConstColor, IndexedColoursClampAboveSevenAndAssertOnZero) {
    EXPECT_EQ(ConstGetColorRecord(12), ConstGetColorRecord(7));
    EXPECT_EQ(ConstGetColorRecord(9), ConstGetColorRecord(7));
    EXPECT_NE(ConstGetColorRecord(6), ConstGetColorRecord(7));
    EXPECT_EQ(ConstGetColorText(8), 2180u);
    EXPECT_EQ(ConstGetColorText(1), 2174u);
    EXPECT_EQ(ConstGetColorText(6), 2179u);
    // The bytes stand in memory order as given: FF 00 00 FF and FF CC 99 FF.
    uint32_t a = 0;
    uint32_t b = 0;
    ConstGetColorA(1, &a);
    ConstGetColorB(1, &b);
    const uint8_t wantA[4] = {0xFF, 0x00, 0x00, 0xFF};
    const uint8_t wantB[4] = {0xFF, 0xCC, 0x99, 0xFF};
    EXPECT_EQ(std::memcmp(&a, wantA, 4), 0);
    EXPECT_EQ(std::memcmp(&b, wantB, 4), 0);
    ConstGetColorA(100, &a);
    const uint8_t grey[4] = {0x60, 0x60, 0x60, 0xFF};
    EXPECT_EQ(std::memcmp(&a, grey, 4), 0);
    EXPECT_NEAR(ConstGetColorRecord(5)->dye[2], 4.68f, 1e-6f);
    EXPECT_NEAR(ConstGetColorRecord(3)->dye[4], 1.08f, 1e-6f);
    KV_EXPECT_ASSERTS("ConstColor\\.cpp", "index != 0", ConstGetColorRecord(0));
}

TEST(ConstColor, ColourPairs) {
    ConstDyeParams p;
    ConstColorPairToParams(4, 15, &p);
    ExpectParams(p, {0.1f, 1.0f, 1.41f, 1.0f, 0.2f});
    ConstColorPairToParams(0, 0, &p);
    ExpectParams(p, {-0.4f, 1.0f, 0.0f, 1.0f, 1.0f});
    ConstColorToRgb(ConstPackColorPair(13, 5), &p);
    ExpectParams(p, {-0.4f + 1.1f * 5 / 15, 1.0f, 5.55f, 1.0f, 0.15f});
    uint32_t hue = 0;
    uint32_t shade = 0;
    ConstSplitColorByte(0xA7, &hue, &shade);
    EXPECT_EQ(hue, 10u);
    EXPECT_EQ(shade, 7u);
    KV_EXPECT_ASSERTS("ConstColor\\.cpp", "hue < CONST_COLOR_HUE_COUNT && shade < 16", ConstPackColorPair(3, 16));
}

TEST(ConstItemColor, PackedWordsAndTheNoneTest) {
    ConstDyeParams p;
    ConstUnpackDyeWord(57400, &p);
    ExpectParams(p, {0.0f, 1.0f, 0.0f, 1.0f, 1.0f}, 2e-4f);
    ConstUnpackDyeWord(0xFFFF, &p);
    ExpectParams(p, {0.0f, 1.25f, 6.2831855f, 2.214f, 1.3f});
    ConstUnpackDyeWord(0, &p);
    ExpectParams(p, {-0.25f, 0.5f, 0.0f, 0.0f, 1.0f});
    // p2 field 16 of 31, p3 field 1 of 31.
    ConstUnpackDyeWord(16u << 7 | 1u << 2, &p);
    EXPECT_NEAR(p.p[2], 16 * 6.2831855f / 31, 1e-5f);
    EXPECT_NEAR(p.p[3], 2.214f / 31, 1e-6f);

    EXPECT_TRUE(ConstIsItemColorNone(57400, 0));
    EXPECT_TRUE(ConstIsItemColorNone(0, 0x20000000));
    EXPECT_FALSE(ConstIsItemColorNone(57400, 0x20000000));
    EXPECT_FALSE(ConstIsItemColorNone(0, 0));
}

TEST(ConstItemColor, MixingSingleColoursAndWordsWithoutColours) {
    ConstDyeParams p;
    ConstDyeParams want;
    // Below 16: the colour's bytes as they stand.
    ConstMixItemDye(3, 7, &p);
    ConstDyeBytesToParams(ConstGetDyeBytes(3, 7), &want);
    EXPECT_EQ(std::memcmp(&p, &want, sizeof(p)), 0);
    // Material 50 and above reads as 1.
    ConstMixItemDye(3, 50, &p);
    ConstDyeBytesToParams(ConstGetDyeBytes(3, 1), &want);
    EXPECT_EQ(std::memcmp(&p, &want, sizeof(p)), 0);
    // 0xE3 is colour 3 alone, yet through the HSL round trip, with b1 + 10.
    ConstMixItemDye(0xE3, 0, &p);
    const ConstDyeBytes* three = ConstGetDyeBytes(3, 0);
    const std::vector<int> bytes = BytesOf(p);
    EXPECT_EQ(bytes[0], three->b[0]);
    EXPECT_EQ(bytes[1], three->b[1] + 10);
    // Words that name no colour give the neutral dye (they come from servers).
    for (uint32_t word : {0u, 0xEu, 0xFu, 0xEEu, 0xF0E0u}) {
        ConstMixItemDye(word, 4, &p);
        ExpectParams(p, {0, 1, 0, 1, 1}, 0.0f);
    }
    // More than four colours: the four lowest count.
    ConstDyeParams four;
    ConstMixItemDye(0x54321, 2, &p);
    ConstMixItemDye(0x4321, 2, &four);
    EXPECT_EQ(std::memcmp(&p, &four, sizeof(p)), 0);
}

// Every word of one to four digits on materials 0, 1 and 49 (and 50, read as
// 1) matches the colorsys model byte for byte within 1.
TEST(ConstItemColor, MixMatchesTheColorsysModel) {
    std::ostringstream input;
    for (uint32_t material : {0u, 1u, 49u, 50u}) {
        for (uint32_t word = 0; word <= 0xFFFF; ++word) {
            if (material == 50 && word % 97 != 0)
                continue;
            ConstDyeParams p;
            ConstMixItemDye(word, material, &p);
            const std::vector<int> b = BytesOf(p);
            input << word << ' ' << material << ' ' << b[0] << ' ' << b[1] << ' ' << b[2] << ' ' << b[3] << ' '
                  << b[4] << '\n';
        }
    }
    const std::string output = KvRunPython(ModelScript() + R"(
bad = checked = 0
for line in sys.stdin:
    word, material, *got = map(int, line.split())
    want = dyemodel.mix(word, material, dye_bytes)
    checked += 1
    if want is None:
        ok = got == [-1] * 5
    else:
        # The hue is a circle: 0 and 255 are neighbours.
        ok = all(abs(g - w) <= 1 or (k == 2 and abs(g - w) >= 254) for k, (g, w) in enumerate(zip(got, want)))
    if not ok:
        bad += 1
        if bad <= 5:
            print('word %#x material %d: %s, the model %s' % (word, material, got, want))
print('checked', checked, 'bad', bad)
)",
                                           input.str());
    EXPECT_EQ(Lines(output).back(), "checked 197284 bad 0") << output;
}

// An item as a server sends it: flag 0x20000000, three colours and a
// material, down to the five parameters a renderer receives.
TEST(ConstItemColor, AServersDyedItemGivesTheModelsParameters) {
    ConstDyeParams p;
    ConstGetItemColorDefault(0x00000B52, 0x20000000 | 0x10, 17, &p);
    const std::string out = KvRunPython(ModelScript() + R"(
import math
b = dyemodel.mix(0xB52, 17, dye_bytes)
print('%.6f %.6f %.6f %.6f %.6f' % ((b[0] - 128) / 255, b[1] * 4 / 256, b[2] * 2 * math.pi / 256,
                                    b[3] * 4 / 256, b[4] * 2 / 256))
)");
    std::istringstream in(out);
    for (int k = 0; k < 5; ++k) {
        double want = 0;
        ASSERT_TRUE(in >> want) << out;
        // One byte step of the coarsest parameter is 2 pi / 256.
        EXPECT_NEAR(p.p[k], want, 0.025) << "p" << k;
    }
    // Without the flag the word is a packed dye word.
    ConstDyeParams packed;
    ConstGetItemColorDefault(0x00000B52, 0x10, 17, &p);
    ConstUnpackDyeWord(0x00000B52, &packed);
    EXPECT_EQ(std::memcmp(&p, &packed, sizeof(p)), 0);
}

TEST(ConstColor, SkinAndHairChoices) {
    uint32_t count = 0;
    const ConstDyeBytes* hair = ConstGetHairColor(3, 1, 1, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(hair, ConstGetHairColor(0, 1, 1, &count) + 241);
    ConstGetHairColor(3, 0, 2, &count);
    EXPECT_EQ(count, 0u);
    // (One call after the other: the order a comparison's two sides are
    // evaluated in is the compiler's, and both write the count.)
    uint32_t firstCount = 0;
    const ConstDyeBytes* const first = ConstGetHairColor(0, 0, 1, &firstCount);
    EXPECT_EQ(ConstGetHairColor(2, 0, 10, &count), first + 225);
    EXPECT_EQ(count, 16u);
    const ConstDyeBytes* skin = ConstGetSkinColor(1, 0, 8, &count);
    EXPECT_EQ(count, 7u);
    // Table b = 1 is the second table of the pair.
    EXPECT_EQ(ConstGetSkinColor(1, 1, 8, &count), skin + CONST_SKIN_RECORD_COUNT);
    ConstGetSkinColor(2, 0, 7, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(ConstGetSkinColorTable(160), ConstGetSkinColorTable(0));
    KV_EXPECT_ASSERTS("ConstColorSkin\\.cpp", "set < 4.*", ConstGetHairColor(4, 0, 1, &count));
    KV_EXPECT_ASSERTS("ConstColorSkin\\.cpp", "set < 4.*", ConstGetSkinColor(0, 0, 11, &count));
    KV_EXPECT_ASSERTS("ConstColorHair\\.cpp", "record < CONST_HAIR_RECORD_COUNT", ConstGetHairColorTable(243));
}

TEST(ConstEffect, AnglesScalesAndRecords) {
    struct Case {
        int8_t a;
        float turns;  // the angle in hundredths of a turn
    };
    const Case cases[] = {{0, 0}, {25, 25}, {99, 99}, {-1, 99}, {-100, 0}, {-28, 72}, {-128, -28}, {-29, 71}};
    for (const Case& c : cases) {
        float angle = 0;
        float s1 = 0;
        float s2 = 0;
        ConstDecodeAngleScales(c.a, -50, 127, &angle, &s1, &s2);
        EXPECT_NEAR(angle, c.turns * 2 * std::numbers::pi_v<float> / 100, 1e-5f) << int(c.a);
        EXPECT_FLOAT_EQ(s1, 0.5f);
        EXPECT_FLOAT_EQ(s2, 2.27f);
    }
    EXPECT_EQ(ConstGetGlow(0)->blue, 0x94);
    EXPECT_EQ(ConstGetGlow(10)->red, 0x60);
    const ConstStreakRecord* streak = ConstGetStreak(7);
    EXPECT_EQ(streak->file, 85014u);
    EXPECT_EQ(streak->brightness, -7);
    EXPECT_EQ(streak->alpha, 192);
    EXPECT_FLOAT_EQ(ConstGetStreak(3)->width, 0.3f);
    EXPECT_EQ(ConstGetEffect(2076)->id, 2076u);
    EXPECT_EQ(ConstGetEffect(5)->scale, 0x64000000u);
    EXPECT_EQ(ConstGetAura(43)->id, 43u);
    EXPECT_EQ(ConstGetNpcBang(7)->id, 7u);
    KV_EXPECT_ASSERTS("ConstEffect\\.cpp", "index < CONST_STREAK_COUNT", ConstGetStreak(9));
    KV_EXPECT_ASSERTS("ConstEffect\\.cpp", "index < CONST_EFFECT_COUNT", ConstGetEffect(2077));
}
