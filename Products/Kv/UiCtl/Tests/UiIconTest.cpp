// The icon caches against a least-recently-used model written with Python's
// OrderedDict (ui_icon_cache_model.py) over one random stream, the skill
// cache's size, the release of everything, and the skill icon's drawing as
// the image list's blits record it on the graphics fake.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiIcon.h"

// Recording fakes of the model portraits and the item client: each portrait
// is a new solid texture whose colour names the geometry it was made for.
namespace {
// Checks the icon caches and the icon drawing by counting what reaches fakes placed beneath them.
// The fakes define the loader, item and adjust functions the icon code calls, so a cache miss
// shows up as one more entry in the shared log and as a texture whose colour carries its geometry
// number. The cache tests compare those entries and the textures' alive flags with the expected
// evictions; the drawing tests read the recorded blits. Log and caches outlive a single test, so
// the fixture clears the log at the start and releases the caches at the end.
struct UiIconTestLog {
    std::vector<uint32_t> geometries;
    std::vector<std::vector<uint32_t>> calls;   // {geometry, flags, colour, dye}
};
UiIconTestLog& UiIconTestFakes()
{
    static UiIconTestLog log;
    return log;
}
constexpr uint32_t kUiIconTestModelBase = 5000;
} // namespace

HGrTexture LoadUiTexture(uint32_t geometry, uint32_t flags, uint32_t colour, uint32_t dye)
{
    UiIconTestFakes().geometries.push_back(geometry);
    UiIconTestFakes().calls.push_back({geometry, flags, colour, dye});
    // Opaque alpha with the geometry in the low bits, so a texture can be traced back to its item:
    // item 2 has geometry 5002 and colour 0xFF00138A.
    const uint32_t tag = 0xFF000000u | geometry;
    return GrBuildSolidTextureEx(&tag, 0);
}

bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    *out = ItCliItemModel{kUiIconTestModelBase + item, 3, 0x10};
    return true;
}

// Item 70 is the one item with a dye, so a test can tell a dye that was passed on from a default
// of 0.
uint32_t ItCliGetItemDyes(uint32_t item, uint32_t* out)
{
    *out = item == 70 ? 0x1234 : 0;
    return 14;
}

void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation, float value)
{
    // Records the texture's id and the five factors in parameter order; no pixel is changed.
    GrFakeRecord("GrTextureAdjust", {GrFakeIdOf(texture)}, {brightness, contrast, hue, saturation, value});
}

namespace {

struct UiIconModelStep {
    uint32_t key, miss, evicted;
};

// Runs the Python model in a child process and reads one "key miss evicted" triple per lookup. An
// evicted value of 0 means that nothing was dropped, which works because 0 is not a valid item. If
// the pipe can't be opened the result is empty, so the caller must check the number of steps.
std::vector<UiIconModelStep> UiIconRunModel(uint32_t seed, uint32_t count, uint32_t values, uint32_t capacity)
{
    std::ostringstream command;
    // The directory macro has to be a string literal, since it is joined to its neighbours at
    // compile time; the single quotes keep a path with spaces one shell word.
    command << "/usr/bin/python3 '" KV_UICTL_TESTS_DIR "/ui_icon_cache_model.py' " << seed << ' ' << count << ' '
            << values << ' ' << capacity;
    std::vector<UiIconModelStep> steps;
    if (FILE* const pipe = ::popen(command.str().c_str(), "r")) {
        UiIconModelStep s{};
        while (std::fscanf(pipe, "%u %u %u", &s.key, &s.miss, &s.evicted) == 3) steps.push_back(s);
        // The exit status tells a script that failed from one that merely printed fewer lines.
        EXPECT_EQ(::pclose(pipe), 0);
    }
    return steps;
}

class UiIconTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        UiIconTestFakes() = {};
    }
    void TearDown() override
    {
        // The caches are released while the kit is still up; entries left behind would turn the
        // next test's expected misses into hits.
        UiIconReleaseAll();
        UiKitTest::TearDown();
    }
    // The texture id the item cache answers for item (the caller's handle closed again).
    static uint32_t ItemTexture(uint32_t item)
    {
        const HGrTexture texture = UiIconGetTexture(item);
        // The id is read before the handle is closed. After that the cache alone keeps the
        // texture, so its alive flag tells whether the entry is still cached.
        const uint32_t id = GrFakeIdOf(texture);
        HandleClose(texture);
        return id;
    }
    static std::vector<GrFakeCall> Blits() { return GrFakeCallsOf("GrTextureBlt"); }
};

TEST_F(UiIconTest, ItemCacheEvictsAsTheLeastRecentlyUsedModel)
{
    const std::vector<UiIconModelStep> steps = UiIconRunModel(20261215, 10000, 100, UI_ICON_ITEM_CAPACITY);
    ASSERT_EQ(steps.size(), 10000u);
    std::map<uint32_t, uint32_t> live;   // key -> texture id
    uint32_t misses = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const UiIconModelStep& s = steps[i];
        // The log's growth over one lookup is the observed miss count: 1 if the loader ran, 0 for
        // a hit.
        const size_t made = UiIconTestFakes().geometries.size();
        const uint32_t texture = ItemTexture(s.key);
        ASSERT_EQ(UiIconTestFakes().geometries.size() - made, s.miss) << "lookup " << i << " of " << s.key;
        EXPECT_EQ(GrFakeTextureRec(texture).colour, 0xFF000000u | (kUiIconTestModelBase + s.key));
        if (s.miss != 0) {
            ++misses;
            live[s.key] = texture;
        } else {
            ASSERT_EQ(live[s.key], texture) << "a hit answers the cached texture";
        }
        if (s.evicted != 0) {
            // Stops the test at the first wrong eviction, because from there on the live map and
            // the cache would disagree at later lookups too.
            ASSERT_FALSE(GrFakeTextureRec(live[s.evicted]).alive) << "lookup " << i << " evicts " << s.evicted;
            live.erase(s.evicted);
        }
        ASSERT_EQ(UiIconCacheCount(0), live.size());
    }
    EXPECT_EQ(UiIconTestFakes().geometries.size(), misses);
    for (const auto& [key, texture] : live) EXPECT_TRUE(GrFakeTextureRec(texture).alive) << key;
}

TEST_F(UiIconTest, TheFiftyFifthItemEvictsTheLeastRecentAndItComesBack)
{
    // Fills the 54 places in order, so item 1 is the oldest until the next line touches it again.
    for (uint32_t item = 1; item <= 54; ++item) ItemTexture(item);
    const uint32_t first = ItemTexture(1);   // 1 is now the most recent; 2 the least
    EXPECT_EQ(UiIconTestFakes().geometries.size(), 54u);
    // Item textures were the last ones made, one per item, so item 54 has the newest id and item 2
    // the one 52 below it. The colour check on the next line confirms the arithmetic.
    const uint32_t second = GrFakeCount('t') - 52;   // the texture made for item 2
    ASSERT_EQ(GrFakeTextureRec(second).colour, 0xFF000000u | (kUiIconTestModelBase + 2));
    ItemTexture(55);
    EXPECT_FALSE(GrFakeTextureRec(second).alive);
    EXPECT_TRUE(GrFakeTextureRec(first).alive);
    // Making item 2 again pushes out item 3, now the oldest, so the count stays at 54 while the
    // loader calls go from 55 to 56.
    ItemTexture(2);
    EXPECT_EQ(UiIconTestFakes().geometries.size(), 56u) << "item 2 is made again";
    EXPECT_EQ(UiIconTestFakes().geometries.back(), kUiIconTestModelBase + 2);
    EXPECT_EQ(UiIconCacheCount(0), 54u);

    // The item's model block and dye value reach the loader; forgetting drops
    // one entry, which the next lookup makes again.
    ItemTexture(70);
    // The dye arrives as the loader's third word, the one the fake logs as colour, and the fourth
    // stays 0.
    EXPECT_EQ(UiIconTestFakes().calls.back(), (std::vector<uint32_t>{kUiIconTestModelBase + 70, 0x10, 0x1234, 0}));
    UiIconForget(70);
    EXPECT_EQ(UiIconCacheCount(0), 53u);
    ItemTexture(70);
    // Item 70 was made twice, as calls 57 and 58; the second time it took the place the forgetting
    // had freed.
    EXPECT_EQ(UiIconTestFakes().geometries.size(), 58u);
}

TEST_F(UiIconTest, SkillCacheHoldsSixtyFourAndReleaseEmptiesEveryCache)
{
    std::vector<uint32_t> textures;
    // Unlike the item lookup, the returned handle is not closed here, and the textures are still
    // expected to die on eviction and release. One skill more than the 64 places pushes out skill
    // 1, at index 0.
    for (uint32_t skill = 1; skill <= 65; ++skill) textures.push_back(GrFakeIdOf(UiIconGetSkillTexture(skill)));
    EXPECT_EQ(UiIconCacheCount(3), 64u);
    EXPECT_FALSE(GrFakeTextureRec(textures[0]).alive);
    EXPECT_EQ(GrFakeTextureRec(textures[64]).name, UiCtlArtName(UiGetSkillImageId(65)).text);
    EXPECT_EQ(GrFakeTextureRec(textures[64]).flags, 80u);

    ItemTexture(3);
    HandleClose(UiIconGetPvpEntryTexture(4));
    // The same entry a second time must be a hit, so its cache still counts one.
    HandleClose(UiIconGetPvpEntryTexture(4));
    HandleClose(UiIconGetPvpItemTexture(5, 2));
    EXPECT_EQ(UiIconCacheCount(2), 1u);
    EXPECT_EQ(UiIconCacheCount(1), 1u);
    EXPECT_EQ(UiIconTestFakes().calls.back()[1] & 0x20000000u, 0x20000000u) << "a named model's flag";

    // Gives the release an overlay list to drop along with the four caches.
    UiIconCreateOverlayList();
    UiIconReleaseAll();
    for (uint32_t cache = 0; cache < 4; ++cache) EXPECT_EQ(UiIconCacheCount(cache), 0u) << cache;
    for (size_t i = 1; i < textures.size(); ++i)
        EXPECT_FALSE(GrFakeTextureRec(textures[i]).alive) << "no icon texture outlives the release";
    EXPECT_EQ(UiIconGetOverlayList(), nullptr);
    UiIconCreateOverlayList();
    EXPECT_NE(UiIconGetOverlayList(), nullptr) << "a new owner makes the list again";
    // Creating the list while one exists is fatal; the call above succeeded because the release
    // had cleared it.
    EXPECT_DEATH(UiIconCreateOverlayList(), "");
    EXPECT_DEATH(UiIconGetTexture(0), "");
    EXPECT_DEATH(UiIconGetPvpEntryTexture(0), "");
}

TEST_F(UiIconTest, SkillIconBlitsThePictureAndItsOverlays)
{
    uint32_t elite = 0, plain = 0;
    // Picks the first elite and the first other skill that have a picture, so the test depends on
    // no particular skill number. It starts at 1 because 0 stands for no skill.
    for (uint32_t s = 1; s < CONST_SKILL_COUNT && (elite == 0 || plain == 0); ++s) {
        if (UiGetSkillImageId(s) == 0) continue;
        const bool isElite = (ConstGetSkill(s)->flags & 0x4) != 0;
        if (isElite && elite == 0) elite = s;
        if (!isElite && plain == 0) plain = s;
    }
    ASSERT_NE(elite, 0u);
    ASSERT_NE(plain, 0u);
    UiIconCreateOverlayList();
    // Must be read right after the list is created, while the overlay sheet is still the last
    // texture loaded.
    const uint32_t overlay = GrFakeCallsOf("GrTextureLoad").back().ids[0];
    ASSERT_EQ(GrFakeTextureRec(overlay).name, UiCtlArtName(UI_ICON_ART_OVERLAY).text);
    const HFrameImageList list = UiIconCreateImageList(0);
    const uint32_t cell = FrImageListAllocCell(list);

    struct Blit {
        uint32_t source;                  // texture id
        uint32_t left, top, right, bottom;
        uint32_t blend;
        uint32_t format;                  // of the destination sheet
        bool operator==(const Blit&) const = default;
    };
    // Turns the blits recorded since index from into comparable values, so each drawing is judged
    // without the ones before it. Word 0 of a call is the destination, word 3 the source, words 4
    // to 7 the source rectangle and word 9 the blend.
    auto blits = [&](size_t from) {
        std::vector<Blit> out;
        const std::vector<GrFakeCall> calls = Blits();
        for (size_t i = from; i < calls.size(); ++i) {
            const std::vector<uint64_t>& w = calls[i].ids;
            out.push_back({uint32_t(w[3]), uint32_t(w[4]), uint32_t(w[5]), uint32_t(w[6]), uint32_t(w[7]),
                           uint32_t(w[9]), GrFakeTextureRec(uint32_t(w[0])).format});
        }
        return out;
    };
    // The expected blit of overlay cell c: cell 2 covers 112, 0 to 168, 56, and cell 4 starts the
    // second row at 0, 56.
    auto cellBlit = [&](uint32_t c, uint32_t blend) {
        // Four 56-unit cells to a row of the 256 x 128 sheet.
        const uint32_t x = c % 4 * 56, y = c / 4 * 56;
        return Blit{overlay, x, y, x + 56, y + 56, blend, IMG_FORMAT_ARGB_8888};
    };

    size_t from = Blits().size();
    UiIconDrawSkill(list, cell, elite, 0);
    // Looked up after the drawing, so this is a cache hit that gives the texture the drawing used.
    const uint32_t picture = GrFakeIdOf(UiIconGetSkillTexture(elite));
    // The picture loses a 4-unit rim, which leaves the 56 units of a cell. It goes first and
    // unblended, then the border, then the blended elite mark; the comparison covers the order
    // too.
    EXPECT_EQ(blits(from), (std::vector<Blit>{{picture, 4, 4, 60, 60, 0, IMG_FORMAT_DXTL}, cellBlit(0, 0),
                                               cellBlit(2, 1)}))
        << "an elite skill adds overlay cell 2, blended";

    from = Blits().size();
    UiIconDrawSkill(list, cell, plain, UI_ICON_OVERLAY_3 | UI_ICON_OVERLAY_4);
    const uint32_t plainPicture = GrFakeIdOf(UiIconGetSkillTexture(plain));
    // With both overlay flags set, cell 4 is drawn before cell 3.
    EXPECT_EQ(blits(from), (std::vector<Blit>{{plainPicture, 4, 4, 60, 60, 0, IMG_FORMAT_DXTL}, cellBlit(0, 0),
                                               cellBlit(4, 1), cellBlit(3, 1)}));

    from = Blits().size();
    UiIconDrawSkill(list, cell, 0, 0);
    EXPECT_EQ(blits(from), (std::vector<Blit>{cellBlit(1, 0)})) << "no skill: the empty-slot border";

    from = Blits().size();
    UiIconDrawSkill(list, cell, elite, UI_ICON_PLACEHOLDER);
    const std::vector<Blit> placeholder = blits(from);
    // Two blits mean that the placeholder also suppresses the elite mark, though the skill passed
    // is elite.
    ASSERT_EQ(placeholder.size(), 2u);
    EXPECT_EQ(GrFakeTextureRec(placeholder[0].source).name, UiCtlArtName(UI_ICON_ART_NO_SKILL).text);
    EXPECT_EQ(placeholder[1], cellBlit(0, 0));

    // Empties the record so that index 0 below is the start of this drawing and the adjust count
    // covers it alone.
    GrFakeCalls().clear();
    UiIconDrawSkill(list, cell, plain, UI_ICON_DIMMED);
    const std::vector<GrFakeCall> adjust = GrFakeCallsOf("GrTextureAdjust");
    ASSERT_EQ(adjust.size(), 1u);
    // Saturation drops to a quarter; the other four factors are 0 or 1.
    EXPECT_EQ(adjust[0].values, (std::vector<float>{0.0f, 1.0f, 0.0f, 0.25f, 1.0f}));
    const std::vector<Blit> dimmed = blits(0);
    ASSERT_FALSE(dimmed.empty());
    EXPECT_EQ(dimmed.back().source, uint32_t(adjust[0].ids[0])) << "the adjusted cell is written back";
    HandleClose(list);
}

uintptr_t g_uiIconTestHeard = 0;
// Keeps the item number that arg points to, not the pointer, and ends the message there; other
// messages go on to the base procedure.
uint32_t UiIconTestListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_ICON_MSG_ITEM_FORGOTTEN) {
        g_uiIconTestHeard = *reinterpret_cast<const uint32_t*>(arg);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

TEST_F(UiIconTest, NamedTextureIconAndTheAnnouncedForgetting)
{
    UiIconCreateOverlayList();
    const uint32_t overlay = GrFakeCallsOf("GrTextureLoad").back().ids[0];
    const HFrameImageList list = UiIconCreateImageList(UI_ICON_LIST_COMPRESSED);
    const uint32_t cell = FrImageListAllocCell(list);
    const size_t from = Blits().size();
    const UiCtlArtName name(777001);
    UiIconDrawTexture(list, cell, name.text);
    const std::vector<GrFakeCall> blits = Blits();
    ASSERT_EQ(blits.size() - from, 2u);
    EXPECT_EQ(GrFakeTextureRec(uint32_t(blits[from].ids[3])).name, name.text);
    EXPECT_EQ(GrFakeTextureRec(uint32_t(blits[from].ids[3])).flags, 80u);
    // Word 0 is the destination sheet, whose format follows the flag given at creation; the list
    // made with 0 above has DXTL.
    EXPECT_EQ(GrFakeTextureRec(uint32_t(blits[from].ids[0])).format, uint32_t(IMG_FORMAT_DXT1)) << "the compressed list";
    EXPECT_EQ(blits[from + 1].ids[3], overlay) << "then the normal border";
    EXPECT_EQ(blits[from + 1].ids[4], 0u);
    EXPECT_DEATH(UiIconDrawTexture(list, cell, u""), "");
    HandleClose(list);

    const HFrame listener = FrCreate(0, 0, 70, UiIconTestListenerProc, 0, nullptr);
    // The broadcast reaches the frame through this registration, so it must come before the
    // forgetting.
    FrRegisterMsg(listener, UI_ICON_MSG_ITEM_FORGOTTEN);
    ItemTexture(9);
    UiIconForgetAndAnnounce(9);
    EXPECT_EQ(g_uiIconTestHeard, 9u);
    // Item 9 was the one entry, since earlier tests release theirs, so forgetting it leaves the
    // cache empty.
    EXPECT_EQ(UiIconCacheCount(0), 0u);
    FrDestroy(listener);
}

} // namespace
