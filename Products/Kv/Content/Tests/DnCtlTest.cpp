// The download windows' controls: bars, the light sweep, the pattern,
// tiled pictures and the shade band (random DXT1 blocks) against the numpy
// model; the percentage figure; empty labels; centring; and the built-in
// pictures with the banner's locale choice.
#include "Products/Kv/Content/DnCtl.h"
#include "Products/Kv/Content/DnError.h"
#include "Products/Kv/Content/Tests/DnTestSupport.h"

#include "Base/compress/CmpApi.h"
#include "Base/rtl/Mem.h"
#include "Host/HostText.h"

#include <random>
#include <string>
#include <vector>

using namespace content;

namespace {

class DnCtlTest : public DnTest {};

// The member initialisers run before the constructor body, so both fields hold the old settings by
// the time the setters replace them. The destructor puts them back on leaving the scope, also when
// a failed ASSERT returns early from the test.
struct LocaleScope {
    uint32_t acp = HostGetAcp();
    uint16_t lang = HostGetUserDefaultLangId();
    LocaleScope(uint32_t cp, uint16_t language)
    {
        HostSetAcp(cp);
        HostSetUserLocale(language, 1);
    }
    ~LocaleScope()
    {
        HostSetAcp(acp);
        HostSetUserLocale(lang, 1);
    }
};

// Draws the controls over `before` in a W x H window; returns the pixels.
std::vector<uint8_t> Paint(int32_t w, int32_t h, const std::vector<uint8_t>& before, std::vector<DnControl*> controls)
{
    RecordingDialog d;
    DnDialogInit(&d, "controls", {uint32_t(w), uint32_t(h)}, false);
    // The background goes in before the controls under test, so it lies beneath them and each
    // pixel a control leaves alone still shows `before`.
    DnDialogAddControls(&d, {new BackgroundControl(w, h, before)});
    for (DnControl* c : controls)
        DnDialogAddControls(&d, {c});
    // The controls paint during this call. The pixels must be read after it and before the dialog
    // is destroyed, because they come from its window.
    d.OnIdle();
    std::vector<uint8_t> after = WindowPixels(OsWindowGetHandle(&d));
    DnDialogDestroy(&d);
    return after;
}

// Decimal text for the model's command strings, which are JSON and so cannot take the hex form:
// 0xFF00FF00 is written there as 4278255360.
std::string N(uint32_t v)
{
    return std::to_string(v);
}

} // namespace

TEST_F(DnCtlTest, BarsFillTheirShareAndShowThePercentage)
{
    constexpr int32_t W = 460, H = 40;
    PixelModel model;
    struct Bar {
        uint32_t value;
        int32_t filledTo;   // first column left untouched
    };
    // The bar spans columns 10 to 410 and a value of 4096 fills it: 2048 * 400 / 4096 = 200
    // columns, so column 210 is the first left alone. 5000 is held to the full width, and 0 fills
    // nothing.
    const Bar bars[] = {{2048, 10 + 200}, {5000, 410}, {0, 10}, {4096, 410}};
    uint32_t seed = 7;
    for (const Bar& b : bars) {
        const std::vector<uint8_t> before = RandomPixels(W, H, seed++);
        const std::vector<uint8_t> after = Paint(W, H, before, {new DnBar(0, {10, 10, 410, 20}, 0xFF00FF00u, b.value)});
        model.Add("bar-" + N(b.value), W, H, before, after,
                  "[[\"bar\", 4278255360, 10, 10, 410, 20, " + N(b.value) + "]]");
        // The last filled column exists only if something was filled; for value 0 it would be
        // column 9, outside the bar.
        if (b.filledTo > 10) {
            EXPECT_NE(PixelAt(after, W, b.filledTo - 1, 15), PixelAt(before, W, b.filledTo - 1, 15));
        }
        // A full bar has no untouched column inside its rectangle, so the right-hand check is
        // skipped at 410.
        if (b.filledTo < 410) {
            EXPECT_EQ(PixelAt(after, W, b.filledTo, 15), PixelAt(before, W, b.filledTo, 15)) << b.value;
        }
    }

    // The percentage bar: frame, fill and the figure (white, bold, centred).
    struct Percent {
        uint32_t value;
        const char* figure;
    };
    // 250 shows that the figure stops at 100% as well as the fill.
    const Percent percents[] = {{100, "100%"}, {0, "0%"}, {57, "57%"}, {250, "100%"}};
    for (const Percent& p : percents) {
        // The background is black so that pure white can come only from the figure; the scan below
        // relies on this.
        const std::vector<uint8_t> before(size_t(W) * H * 3, 0);
        const std::vector<uint8_t> after =
            Paint(W, H, before, {new DnPercentBar(0, {2, 4, 458, 36}, 0xFF0000FFu, 0xFFFFFFFFu, p.value)});
        // The figure: 8-pixel cells of the bold small font, centred.
        const auto cells = int32_t(std::strlen(p.figure));
        // For "100%" four cells take 32 pixels, so left = (460 - 32) / 2 = 214 and the cells end
        // at 246. For "57%" it is (460 - 24) / 2 = 218.
        const int32_t left = (2 + 458 - cells * 8) / 2;
        // The last argument is the box of the figure's cells: 16 rows, 12 to 28, around the bar's
        // middle row (4 + 36) / 2 = 20.
        model.Add("percent-" + N(p.value), W, H, before, after,
                  "[[\"percent\", 4278190335, 2, 4, 458, 36, " + N(p.value) + "]]",
                  "[[" + N(uint32_t(left)) + ", 12, " + N(uint32_t(left + cells * 8)) + ", 28]]");
        // Starting values no real column can give: if no white pixel is found, both checks below
        // fail.
        int32_t first = W, last = -1;
        for (int32_t x = 0; x < W; ++x)
            for (int32_t y = 0; y < H; ++y)
                if (PixelAt(after, W, x, y) == 0xFFFFFFu) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        // The outermost cells keep a blank column on each side, so "100%" in columns 214 to 245 is
        // lit from 215 to 244.
        EXPECT_EQ(first, left + 1) << p.figure;
        EXPECT_EQ(last, left + cells * 8 - 2) << p.figure;
    }
    model.Check();
}

TEST_F(DnCtlTest, ShinePatternPicturesAndShadeMatchTheModel)
{
    constexpr int32_t W = 96, H = 80;
    PixelModel model;

    // The sweep over a background half inside its low..high window (grey
    // 60..100) and half outside.
    std::vector<uint8_t> before(size_t(W) * H * 3);
    // A fixed seed makes each run draw the same numbers. The picture blocks further down draw from
    // this generator too, so adding or moving a draw changes them as well.
    std::mt19937 random(3);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                before[(size_t(y) * W + size_t(x)) * 3 + size_t(c)] =
                    uint8_t(x < 48 ? 60 + random() % 41 : random() % 256);
    // The largest x + y in the window is 95 + 79 = 174, so 64 and 150 put the sweep's edge inside
    // it and 400 lies well past it.
    for (uint32_t s : {0u, 64u, 150u, 400u}) {
        auto* shine = new DnShine(0, {0, 0, W, H}, 0xFFFFFFFFu, 0xFF3C3C3Cu, 0xFF646464u);
        // For 0 the control keeps the state it was constructed with, which must draw nothing.
        if (s != 0)
            shine->SetData(&s, sizeof s);
        const std::vector<uint8_t> after = Paint(W, H, before, {shine});
        model.Add("shine-" + N(s), W, H, before, after,
                  "[[\"shine\", 0, 0, 96, 80, 4294967295, 4282137660, 4284769380, " + N(s) + "]]");
        if (s == 0) {
            EXPECT_EQ(after, before);
        }
        // 155 is 255 - 100, white less the upper limit. The top-left pixel lies in the 60..100
        // half, so the sum is at most 255 and cannot wrap.
        if (s == 64) {
            // The top-left pixel gets the full step; nothing at x + y >= 64 changes.
            EXPECT_EQ(after[0], uint8_t(before[0] + 155));
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = std::max(0, 64 - y); x < W; ++x)
                    ASSERT_EQ(PixelAt(after, W, x, y), PixelAt(before, W, x, y)) << x << "," << y;
        }
    }

    // The pattern copies its colours (alpha ignored) column by column.
    {
        const std::vector<uint8_t> bg = RandomPixels(W, H, 11);
        // The rectangle is 58 by 18 pixels and neither side is a multiple of five, so the colours
        // cannot end evenly at its edges.
        const uint32_t colours[] = {0xFF737373u, 0x00102030u, 0xFF7D7D7Du, 0x80FFFFFFu, 0xFF000000u};
        const std::vector<uint8_t> after = Paint(W, H, bg, {new DnPattern(0, {3, 2, 61, 20}, 5, colours)});
        model.Add("pattern", W, H, bg, after,
                  "[[\"pattern\", 3, 2, 61, 20, " + N(colours[0]) + ", " + N(colours[1]) + ", " + N(colours[2]) + ", " +
                      N(colours[3]) + ", " + N(colours[4]) + "]]");
    }

    // A 16 x 16 picture of random blocks (about half of them with a
    // transparent colour), tiled into 18 x 18 and 40 x 20, and as a shade.
    std::vector<uint8_t> blocks(16 * 8);
    for (uint8_t& b : blocks)
        b = uint8_t(random());
    // The control gets the packed bytes and the model the raw blocks, so unpacking is tested along
    // with drawing. `picture` only points into this buffer, which must therefore live until Paint
    // returns.
    std::vector<uint8_t> packed(blocks.size());
    uint32_t packedSize = 0;
    CmpCompress(packed.data(), &packedSize, blocks.data(), uint32_t(blocks.size()), nullptr, 0, 0);
    const DnPicture picture {16, 16, packedSize, packed.data(), uint32_t(blocks.size())};
    const std::string path = model.File("blocks", blocks);
    const std::vector<uint8_t> bg = RandomPixels(W, H, 12);
    const std::vector<uint8_t> after =
        Paint(W, H, bg,
              {new DnImage(0, {2, 2, 20, 20}, &picture), new DnImage(0, {30, 2, 70, 22}, &picture),
               new DnShade(0, {2, 40, 42, 62}, &picture)});
    model.Add("pictures", W, H, bg, after,
              "[[\"image\", 2, 2, 20, 20, 16, 16, \"" + path + "\"], [\"image\", 30, 2, 70, 22, 16, 16, \"" + path +
                  "\"], [\"shade\", 2, 40, 42, 62, 16, 16, \"" + path + "\"]]");
    // Whole blocks only: the 18 x 18 rectangle's last two columns and rows stay.
    for (int32_t i = 0; i < 18; ++i) {
        // Four whole blocks cover 16 of the 18 pixels, columns and rows 2 to 17. Column 18 is the
        // first one left over and row 19 the last.
        EXPECT_EQ(PixelAt(after, W, 18, 2 + i), PixelAt(bg, W, 18, 2 + i));
        EXPECT_EQ(PixelAt(after, W, 2 + i, 19), PixelAt(bg, W, 2 + i, 19));
    }
    model.Check();
}

TEST_F(DnCtlTest, TheDecoderFollowsTheBlockLayout)
{
    // Four-colour block (c1 < c0): pure red and pure blue ends.
    const uint8_t fourColours[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    uint8_t bgr[48];
    // The result has one bit for each opaque pixel, and a four-colour block has no transparent
    // ones.
    EXPECT_EQ(DnDecodeDxt1Block(fourColours, bgr), 0xFFFFu);
    // Indices 0, 1, 2, 3 in each row: red, blue, 2/3 red, 1/3 red.
    EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 12), std::vector<uint8_t>({0, 0, 255, 255, 0, 0, 85, 0, 170, 170, 0, 85}));
    // Three-colour block (c0 <= c1): index 3 is transparent, index 2 the rounded middle.
    const uint8_t threeColours[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    // Each row is the nibble 0111: pixels 0 to 2 are opaque and pixel 3, with index 3, is clear.
    // That gives 0x7777 over four rows.
    EXPECT_EQ(DnDecodeDxt1Block(threeColours, bgr), 0x7777u);
    // Bytes 6 to 8 are the third pixel in blue, green, red order; 255 / 2 = 127.5 rounds up to
    // 128.
    EXPECT_EQ(std::vector<uint8_t>(bgr + 6, bgr + 9), std::vector<uint8_t>({128, 0, 128}));
}

TEST_F(DnCtlTest, EmptyTextsDrawNothingAndDataIsReplaced)
{
    constexpr int32_t W = 64, H = 32;
    const std::vector<uint8_t> bg = RandomPixels(W, H, 5);
    EXPECT_EQ(Paint(W, H, bg,
                    {new DnLabel(0, {0, 0, 64, 32}, 0xFF000000u, 0, nullptr),
                     new DnLink(0, {0, 0, 64, 32}, 0xFF000000u, 0xFF000000u, 0, 0, nullptr)}),
              bg);

    DnLabel label(3, {0, 0, 10, 10}, 0xFF000000u, 0, "abc");
    // The size counts the terminating zero, as does the 12 passed for the eleven letters below.
    EXPECT_EQ(label.size, 4u);
    label.SetData("longer text", 12);
    EXPECT_STREQ(label.Text(), "longer text");
    label.SetData(nullptr, 0);
    EXPECT_EQ(label.data, nullptr);
    EXPECT_EQ(label.Text(), nullptr);
    // A block without its terminating zero is not shown as text.
    label.SetData("ab", 2);
    EXPECT_EQ(label.Text(), nullptr);
}

TEST_F(DnCtlTest, CentringAndTheBuiltInPictures)
{
    struct Case {
        DnRect area;
        DnSize size;
        DnRect expected;
    };
    // The size is centred on the area, then moved back inside 512 x 360. In the fourth case the
    // centre is (450, 325), giving 350..550 by 275..375, which moves left by 38 and up by 15. The
    // last case is larger than the bounds and is cut to them.
    const Case cases[] = {
        {{28, 50, 488, 186}, {460, 136}, {28, 50, 488, 186}},
        {{28, 50, 488, 186}, {512, 360}, {0, 0, 512, 360}},
        {{28, 50, 488, 186}, {16, 16}, {250, 110, 266, 126}},
        {{400, 300, 500, 350}, {200, 100}, {312, 260, 512, 360}},
        {{0, 0, 10, 10}, {600, 400}, {0, 0, 512, 360}},
    };
    for (const Case& c : cases) {
        DnRect out {};
        DnRectCentre(&out, c.area, c.size, {512, 360});
        EXPECT_EQ(out.left, c.expected.left);
        EXPECT_EQ(out.top, c.expected.top);
        EXPECT_EQ(out.right, c.expected.right);
        EXPECT_EQ(out.bottom, c.expected.bottom);
    }

    struct Picture {
        const DnPicture* (*get)();
        uint32_t width, height;
    };
    const Picture pictures[] = {{DnPictureShade, 512, 84}, {DnPictureFolder, 16, 16}, {DnPictureLogo, 80, 64}};
    for (const Picture& p : pictures) {
        const DnPicture* picture = p.get();
        EXPECT_EQ(picture->width, p.width);
        EXPECT_EQ(picture->height, p.height);
        // `size` is the unpacked size, 8 bytes for each 4 x 4 block: the 80 x 64 picture has 20 *
        // 16 blocks, 2560 bytes.
        EXPECT_EQ(picture->size, p.width / 4 * (p.height / 4) * 8);
        uint8_t* bytes = DnPictureDecompress(picture);
        ASSERT_NE(bytes, nullptr);
        // The unpacked buffer belongs to the caller and is released with MemFree.
        MemFree(bytes);
    }

    // The banner and its place; the full-window variant on Traditional Chinese systems.
    struct Locale {
        uint32_t codePage;
        uint16_t language;
        uint32_t width, height;
        DnRect rect;
    };
    // The full-window banner needs both code page 950 and language 0x0404; the last two rows show
    // that either one alone gives the ordinary banner.
    const Locale locales[] = {
        {HOST_CP_1252, 0x0409, 460, 136, {28, 50, 488, 186}},
        {HOST_CP_950, 0x0404, 512, 360, {0, 0, 512, 360}},
        {HOST_CP_950, 0x0409, 460, 136, {28, 50, 488, 186}},
        {HOST_CP_1252, 0x0404, 460, 136, {28, 50, 488, 186}},
    };
    for (const Locale& l : locales) {
        // The scope must cover both banner calls, since each is checked against this locale; it
        // ends with the iteration, so the next one starts from the original settings.
        LocaleScope scope(l.codePage, l.language);
        const DnPicture* banner = DnPictureBanner();
        EXPECT_EQ(banner->width, l.width) << l.codePage;
        EXPECT_EQ(banner->height, l.height);
        uint8_t* bytes = DnPictureDecompress(banner);
        ASSERT_NE(bytes, nullptr);
        MemFree(bytes);
        DnControl* control = DnScreenBanner();
        EXPECT_EQ(control->rect.left, l.rect.left);
        EXPECT_EQ(control->rect.top, l.rect.top);
        EXPECT_EQ(control->rect.right, l.rect.right);
        EXPECT_EQ(control->rect.bottom, l.rect.bottom);
        EXPECT_EQ(control->size, banner->size);
        // This control was never added to a dialog, so the test deletes it itself.
        delete control;
    }
}
