// The world map's location tags on the UI kit (graphics engine's recording
// fake, manual clock) with the windows' kit standing in for the game state:
// the 58 image sets, the layer frames a tag keeps in step with its rules,
// what each layer draws, the pulse, the tag's messages and the labelled tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstTables.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/GmMapTag.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace gm_map_tag_test {

namespace {

constexpr uint32_t kLocation = 300;
constexpr float kTagSide = 200;

// What the recording parent and the layer recorders heard.
struct Heard {
    std::vector<std::pair<int32_t, uint32_t>> notes;       // {child id, code}
    std::map<HFrame, std::vector<CtlImgImage>> images;     // message 66 per image frame
    std::map<HFrame, std::vector<uint32_t>> transforms;    // message 67's record count per image frame
    uint32_t timers = 0;                                    // message 49 to a recorded tag
};
Heard& H()
{
    static Heard h;
    return h;
}

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        H().notes.push_back({n->childId, n->code});
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t ImageRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_IMG_MSG_SET_IMAGE)
        H().images[record->frame].push_back(*reinterpret_cast<const CtlImgImage*>(arg));
    if (record->message == CTL_IMG_MSG_TRANSFORMS)
        H().transforms[record->frame].push_back(reinterpret_cast<const CtlImgTransforms*>(arg)->count);
    return FrCallBaseProc(record, arg, out);
}

uint32_t TimerRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_TIMER) ++H().timers;
    return FrCallBaseProc(record, arg, out);
}

// The image set files in set order.
constexpr uint32_t kSetFiles[GM_MAP_TAG_SET_COUNT] = {
    55410,  79517,  79518,  164508, 164510, 164512, 337393, 175139, 175141, 175143, 175145, 175147,
    175149, 175151, 175153, 175155, 175157, 175159, 175161, 175163, 175165, 175167, 175169, 175171,
    265592, 265594, 265596, 265594, 265596, 229446, 229448, 229452, 229454, 229456, 229458, 205483,
    205485, 275558, 229462, 229464, 229468, 229470, 229472, 205487, 205489, 329775, 329775, 329777,
    329776, 284001, 284003, 284005, 284007, 284009, 284011, 284013, 329779, 329778};

std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

class GmMapTagTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        WinKitWorldReset();
        H() = Heard();
        parent = FrCreate(root, 0, 1, ParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
        FrSetPos(parent, pos, size);
    }
    void TearDown() override
    {
        if (parent != 0 && FrIsValid(parent) != 0) FrDestroy(parent);
        UiKitTest::TearDown();
        WinKitWorldReset();
        UiKitMap() = UiKitMapState();
    }

    // A location of the world map, open and placed, with its world, kind and
    // flag word; its allegiance code (word 11) and word 10.
    static ConstMissionRecord& Location(uint32_t id, uint32_t world, uint32_t kind, uint32_t flags = 0)
    {
        ConstMissionRecord r = kConstMissions[id];
        r.value1 = world;
        r.mapType = kind;
        r.flags = flags;
        r.value10 = 0;
        r.value11 = 4;
        r.value14 = 0;
        r.linked = CONST_MISSION_NONE;
        r.point[0] = 100;
        r.point[1] = 200;
        WinKitSetBit(&WinKitWorld().openMaps, id);
        return WinKitWorld().missions[id] = r;
    }

    // A tag of the location under the recording parent, laid out, with a
    // recorder on each layer frame it made.
    HFrame Tag(uint32_t location)
    {
        const HFrame tag = FrCreate(parent, 0, 5, GmMapCtlLocationTagProc, location, nullptr);
        const float pos[2] = {0, 0}, size[2] = {kTagSide, kTagSide};
        FrSetPos(tag, pos, size);
        Step();
        return tag;
    }
    // The layer frames (child 0x1000000 + i) in order.
    static std::vector<HFrame> Layers(HFrame tag)
    {
        std::vector<HFrame> out;
        for (int32_t i = 0;; ++i) {
            const HFrame f = FrGetChildById(tag, GM_MAP_TAG_LAYER_CHILD + i);
            if (f == 0) return out;
            out.push_back(f);
        }
    }
    static void Record(HFrame tag)
    {
        for (const HFrame f : Layers(tag))
            if (FrHasProc(f, ImageRecorder) == 0) FrAddProc(f, ImageRecorder, 0);
    }
    static uint32_t Send(HFrame frame, uint32_t message, const void* arg, void* out = nullptr)
    {
        return FrSendFrameMsg(FrLookup(frame), message, reinterpret_cast<uintptr_t>(arg), out);
    }
    static void PointerAt(float x, float y)
    {
        float screen[2];
        FrGetScreenSize(screen);
        const FrMouseEvent e = {5, 0, x / screen[0], y / screen[1], 0, 0};
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof e, &consumed, nullptr};
        FrMouseOnEvent(&event, &e);
    }
    static void Broadcast(uint32_t id, uintptr_t word = 0)
    {
        static const uint32_t zeros[8] = {};
        FrBroadcastMsg(id, word != 0 ? reinterpret_cast<const void*>(word) : zeros, nullptr);
    }
    // The texture of a material the fake made (0 for none).
    static uint32_t TextureOf(HGrMaterial material)
    {
        if (material == nullptr) return 0;
        const GrFakeMaterial& m = GrFakeMaterialRec(GrFakeIdOf(material));
        return m.textures.empty() ? 0 : m.textures[0];
    }

    // The presses and double clicks the recording parent heard.
    static std::vector<std::pair<int32_t, uint32_t>> Presses()
    {
        std::vector<std::pair<int32_t, uint32_t>> out;
        for (const auto& n : H().notes)
            if (n.second == 6 || n.second == 7) out.push_back(n);
        return out;
    }

    HFrame parent = 0;
};

} // namespace

// The class start makes the 58 image sets from their files, in set order,
// with their layouts (single sets are one cell of the texture's size); a
// second start is a programming error.
TEST_F(GmMapTagTest, ImageSetsAreBuiltOnceFromTheTable)
{
    GrFakeCalls().clear();
    Location(kLocation, 4, 10);
    const HFrame tag = Tag(kLocation);
    ASSERT_NE(FrIsValid(tag), 0u);
    std::vector<std::u16string> loaded;
    for (const GrFakeCall& c : GrFakeCallsOf("GrTextureLoad"))
        if (c.ids[0] != 0) loaded.push_back(GrFakeTextureRec(uint32_t(c.ids[0])).name);
    ASSERT_GE(loaded.size(), size_t(GM_MAP_TAG_SET_COUNT));
    for (uint32_t i = 0; i < GM_MAP_TAG_SET_COUNT; ++i) EXPECT_EQ(loaded[i], IdName(kSetFiles[i])) << "set " << i;

    struct Row {
        uint32_t set, format, op, cells, cellW, cellH, anchorX, anchorY, insets[4];
    };
    const Row rows[] = {
        {0, 17, 7, 2, 64, 64, 30, 40, {8, 2, 8, 2}},          {1, 17, 7, 16, 32, 32, 16, 2, {2, 0, 2, 0}},
        {2, 21, 4, 16, 32, 32, 16, 2, {2, 0, 2, 0}},          {3, 17, 7, 2, 128, 128, 64, 64, {15, 23, 23, 15}},
        {8, 21, 4, 1, 128, 128, 64, 64, {40, 27, 40, 27}},    {14, 19, 7, 2, 64, 64, 32, 32, {16, 13, 16, 13}},
        {17, 19, 4, 1, 128, 128, 64, 64, {30, 30, 30, 30}},   {27, 19, 7, 1, 64, 64, 32, 32, {8, 8, 8, 8}},
        {45, 0, 7, 2, 64, 64, 32, 32, {0, 0, 0, 0}},          {46, 0, 7, 2, 32, 32, 16, 16, {0, 0, 0, 0}},
        {49, 19, 7, 2, 256, 64, 128, 56, {0, 0, 0, 0}},       {51, 21, 4, 1, 128, 128, 64, 64, {18, 18, 18, 18}},
        {57, 0, 7, 2, 64, 64, 32, 32, {12, 12, 12, 12}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.set);
        const GmMapTagImageSet* const s = GmMapTagGetImageSet(r.set);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->format, r.format);
        EXPECT_EQ(s->op, r.op);
        EXPECT_EQ(s->cells, r.cells);
        float cell[2];
        FrImageListGetCellSize(s->list, cell);
        EXPECT_EQ(cell[0], float(r.cellW));
        EXPECT_EQ(cell[1], float(r.cellH));
        EXPECT_EQ(s->anchor[0], r.anchorX);
        EXPECT_EQ(s->anchor[1], r.anchorY);
        EXPECT_EQ(std::vector<uint32_t>(s->insets, s->insets + 4), std::vector<uint32_t>(r.insets, r.insets + 4));
        // A single set's sheet is its one cell; the others hold their cells side by side.
        float uvSize[2] = {}, uvOrigin[2] = {};
        const HGrMaterial cell0 = FrImageListGetCell(s->list, 0, uvSize, uvOrigin);
        if (cell0 != nullptr) HandleClose(cell0);
        const float across = r.cells == 1 ? 1.0f : r.cells == 16 ? 0.25f : r.cellW == 256 ? 1.0f : 0.5f;
        EXPECT_NEAR(uvSize[0], across, 0.02f);
    }
    FrMsgRecord again = {};
    again.message = FR_MSG_CLASS_STARTUP;
    EXPECT_DEATH(GmMapCtlLocationTagProc(&again, 0, nullptr), "");
}

// Hovering switches the cells of the layers that follow the hover state and
// rebuilds only those frames; the cell shows in the texture coordinates.
TEST_F(GmMapTagTest, HoverRebuildsOnlyTheChangedLayers)
{
    Location(kLocation, 2, 5).value11 = 0;   // world 2, side 0
    WinKitWorld().tagLevels2[kLocation] = 2;
    const HFrame tag = Tag(kLocation);
    // set 16, side base, emblem, set 18 cell 0, set 19 cell 0.
    const std::vector<HFrame> before = Layers(tag);
    ASSERT_EQ(before.size(), 5u);
    Record(tag);
    PointerAt(kTagSide / 2, kTagSide / 2);
    Step();
    ASSERT_EQ(FrIsMouseOver(tag), 1u);
    EXPECT_EQ(Layers(tag), before) << "the frames are kept";
    const std::vector<size_t> counts = {H().images[before[0]].size(), H().images[before[1]].size(),
                                        H().images[before[2]].size(), H().images[before[3]].size(),
                                        H().images[before[4]].size()};
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 1, 0, 0}));
    // Set 16 is two 128-wide cells on a 256-wide sheet: cell 1 starts half way.
    ASSERT_EQ(H().images[before[0]].size(), 1u);
    EXPECT_NEAR(H().images[before[0]][0].uvOrigin[0], 0.5f, 0.01f);
    PointerAt(kWidth - 2.0f, kHeight - 2.0f);
    Step();
    EXPECT_EQ(H().images[before[0]].size(), 2u);
    EXPECT_NEAR(H().images[before[0]][1].uvOrigin[0], 0.0f, 0.01f);
    EXPECT_EQ(H().images[before[3]].size(), 0u);
}

// Layers the rules add get new frames; surplus frames are destroyed.
TEST_F(GmMapTagTest, AddedLayersGetFramesAndSurplusOnesAreDestroyed)
{
    Location(kLocation, 0, 2);
    const HFrame tag = Tag(kLocation);
    EXPECT_TRUE(Layers(tag).empty()) << "an explorable area without flag 4 has no layers";
    WinKitWorld().flag4 = true;
    Broadcast(UI_MSG_PARTY_OPTION_FLAG);
    ASSERT_EQ(Layers(tag).size(), 1u);
    WinKitWorld().flag4 = false;
    Broadcast(UI_MSG_PARTY_OPTION_FLAG);
    EXPECT_TRUE(Layers(tag).empty());

    // World 2's mission: five layers at level 2, six at level 3 with flag 4.
    Location(kLocation + 1, 2, 5).value11 = 1;
    WinKitWorld().tagLevels2[kLocation + 1] = 2;
    WinKitWorld().tagLevels[kLocation + 1] = 3;
    const HFrame mission = Tag(kLocation + 1);
    const std::vector<HFrame> five = Layers(mission);
    ASSERT_EQ(five.size(), 5u);
    WinKitWorld().flag4 = true;
    Broadcast(UI_MSG_PARTY_OPTION_FLAG);
    const std::vector<HFrame> six = Layers(mission);
    ASSERT_EQ(six.size(), 6u);
    EXPECT_TRUE(std::equal(five.begin(), five.end(), six.begin())) << "kept layers keep their frames";
}

// The measure is the largest size less insets per axis; each layer frame is
// centred on its anchor.
TEST_F(GmMapTagTest, MeasureAndLayoutFollowTheLayersGeometry)
{
    Location(kLocation, 2, 9).value11 = 1;   // set 15, side base, emblem
    const HFrame tag = Tag(kLocation);
    const std::vector<HFrame> layers = Layers(tag);
    ASSERT_EQ(layers.size(), 3u);
    const float unbounded[2] = {0, 0};
    float size[2] = {0, 0};
    FrMeasure(tag, unbounded, size);
    EXPECT_EQ(size[0], 128.0f - 28 - 28);   // set 15: layout 8
    EXPECT_EQ(size[1], 128.0f - 22 - 22);
    struct Want {
        float x, y, w, h;
    };
    const Want want[] = {{100 - 64, 100 - 64, 128, 128}, {100 - 32, 100 - 32, 64, 64}, {100 - 12, 100 - 12, 24, 24}};
    for (size_t i = 0; i < layers.size(); ++i) {
        float pos[2], sz[2];
        FrGetGeometry(layers[i], pos, sz, nullptr, nullptr);
        EXPECT_EQ((std::vector<float>{pos[0], pos[1], sz[0], sz[1]}),
                  (std::vector<float>{want[i].x, want[i].y, want[i].w, want[i].h}))
            << "layer " << i;
    }
}

// The side base is set 14's cell adjusted by the side's colour record; the
// emblem is the owner's emblem file without its first level, unpacked and
// brightened by the hover state; an owner's emblem index the table does not
// hold, or no owner, gives no emblem material.
TEST_F(GmMapTagTest, SideBaseAndEmblemDrawTheSideAndTheOwner)
{
    struct Case {
        uint32_t code, owner, emblem, colour;
        bool drawn;
    };
    const Case cases[] = {{0, 1, 5, 1, true}, {1, 1, 173, 2, true}, {1, 0, 0, 2, false}, {0, 0, 0, 1, false}};
    uint32_t location = kLocation;
    for (const Case& c : cases) {
        SCOPED_TRACE(location);
        Location(location, 2, 10).value11 = c.code;
        if (c.owner != 0) WinKitWorld().owners[location] = {c.code, c.emblem};
        GrFakeCalls().clear();
        UiKitSessionCalls().clear();
        H().images.clear();
        H().transforms.clear();
        const HFrame tag = Tag(location);
        const std::vector<HFrame> layers = Layers(tag);
        ASSERT_EQ(layers.size(), 3u);   // set 22, side base, emblem
        const std::vector<GrFakeCall> adjusts = GrFakeCallsOf("GrTextureAdjust");
        ASSERT_EQ(adjusts.size(), c.drawn ? 2u : 1u);
        const float* const dye = ConstGetColorRecord(c.colour)->dye;
        EXPECT_EQ(adjusts[0].values, std::vector<float>(dye, dye + 5));
        if (c.drawn) {
            EXPECT_EQ(adjusts[1].values, (std::vector<float>{0.7f, 1.0f, 0.0f, 0.0f, 1.0f}));
            const std::vector<GrFakeCall> loads = GrFakeCallsOf("GrTextureLoad");
            ASSERT_FALSE(loads.empty());
            const GrFakeTexture& emblem = GrFakeTextureRec(uint32_t(loads.back().ids[0]));
            EXPECT_EQ(emblem.name, IdName(ConstGetEmblemEntry(c.emblem)));
            EXPECT_EQ(loads.back().ids[1], 80u);
            EXPECT_EQ(GrFakeCallsOf("GrTextureRemoveLevel").size(), 1u);
            const std::vector<UiKitCall>& calls = UiKitSessionCalls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), UiKitCall{"GrTextureUnpack", {"1"}}), calls.end());
        }
        // What the emblem's image frame was given.
        Record(tag);
        PointerAt(kTagSide / 2, kTagSide / 2);
        Step();
        ASSERT_EQ(H().images[layers[2]].size(), 1u);
        EXPECT_EQ(H().images[layers[2]][0].image != nullptr, c.drawn);
        EXPECT_EQ(H().transforms[layers[2]], std::vector<uint32_t>{1u});
        if (c.drawn) EXPECT_EQ(GrFakeCallsOf("GrTextureAdjust").back().values[0], 0.9f);
        PointerAt(kWidth - 2.0f, kHeight - 2.0f);
        Step();
        FrDestroy(tag);
        ++location;
    }
}

// A location without a rule shows the flat square, brighter while hovered.
TEST_F(GmMapTagTest, PlaceholderIsMagentaWhenHovered)
{
    Location(kLocation, 3, 99);
    GrFakeCalls().clear();
    const HFrame tag = Tag(kLocation);
    ASSERT_EQ(Layers(tag).size(), 1u);
    std::vector<GrFakeCall> solids = GrFakeCallsOf("GrBuildSolidTextureEx");
    ASSERT_EQ(solids.size(), 1u);
    EXPECT_EQ(solids[0].ids[1], 0xFFB000B0u);
    PointerAt(kTagSide / 2, kTagSide / 2);
    Step();
    solids = GrFakeCallsOf("GrBuildSolidTextureEx");
    ASSERT_EQ(solids.size(), 2u);
    EXPECT_EQ(solids[1].ids[1], 0xFFFF00FFu);
    float pos[2], size[2];
    FrGetGeometry(Layers(tag)[0], pos, size, nullptr, nullptr);
    EXPECT_EQ((std::vector<float>{pos[0], pos[1], size[0], size[1]}), (std::vector<float>{68, 68, 64, 64}));
}

// The pulse starts after a drawn delay below 1.3 s, rises 0.2 -> 0.5 in
// 0.2 s and falls back in 1.1 s; once the layers stop pulsing both timers die.
TEST_F(GmMapTagTest, PulseRisesAndFallsAndStopsWithTheHighlight)
{
    Location(kLocation, 4, 5);   // set 30, pulse 24 at level 0
    // A seed whose first draw leaves room to see the wait.
    uint32_t seed = 1;
    float delay = 0;
    for (;; ++seed) {
        RandomSeed(seed);
        delay = RandomGetFloat() * 1.3000001f;
        if (delay > 0.3f && delay < 1.0f) break;
    }
    RandomSeed(seed);
    const HFrame tag = Tag(kLocation);
    FrAddProc(tag, TimerRecorder, 0);
    const std::vector<HFrame> layers = Layers(tag);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_FLOAT_EQ(FrGetAlpha(layers[1]), 0.2f);
    EXPECT_FLOAT_EQ(FrGetAlpha(layers[0]), 1.0f);
    // Walk the clock in 10-ms steps and sample the pulsing layer's opacity.
    std::vector<std::pair<float, float>> samples;   // {seconds since creation, opacity}
    float t = 0.016f;
    while (t < delay + 1.25f) {
        Step(10);
        t += 0.01f;
        samples.push_back({t, FrGetAlpha(layers[1])});
    }
    float peak = 0, peakAt = 0;
    for (const auto& [when, alpha] : samples) {
        if (when < delay - 0.03f) EXPECT_FLOAT_EQ(alpha, 0.2f) << "before the delay, at " << when;
        if (alpha > peak) peak = alpha, peakAt = when;
    }
    EXPECT_NEAR(peak, 0.5f, 0.02f);
    EXPECT_NEAR(peakAt, delay + 0.2f, 0.05f);
    EXPECT_NEAR(samples.back().second, 0.2f + 0.3f * (1 - (samples.back().first - peakAt) / 1.1f), 0.03f);
    EXPECT_FLOAT_EQ(FrGetAlpha(layers[0]), 1.0f) << "only the pulse layer fades";

    // Level 1 on another map changes nothing; on this map it ends the pulse.
    WinKitWorld().tagLevels2[kLocation] = 1;
    UiKitMap().mapId = kLocation + 1;
    Broadcast(UI_MSG_FOUR_VALUES);
    EXPECT_EQ(Layers(tag).size(), 2u);
    UiKitMap().mapId = kLocation;
    Broadcast(UI_MSG_QUEST_LIST_138);
    ASSERT_EQ(Layers(tag).size(), 2u);   // set 30, set 31 cell 0
    H().timers = 0;
    for (int i = 0; i < 300; ++i) Step(10);
    EXPECT_EQ(H().timers, 0u) << "both pulse timers are killed";
}

// Hit tests, presses, and the broadcasts that rebuild only their locations.
TEST_F(GmMapTagTest, MessagesHitPressAndRebuildOnlyTheirLocations)
{
    struct Hit {
        uint32_t kind, flags, mode;
        bool hit;
    };
    const Hit hits[] = {{2, 0, 0, false}, {2, 0x10000, 1, false}, {5, 0, 0, true},   {5, 0, 1, false},
                        {5, 0x10000, 1, true}, {9, 0x8000000, 1, true}};
    uint32_t location = kLocation;
    for (const Hit& h : hits) {
        ConstMissionRecord& r = Location(location, 0, h.kind, h.flags);
        r.linked = 1;
        const HFrame tag = Tag(location);
        FrSendMsg(tag, GM_MAP_TAG_MSG_MODE, h.mode, nullptr);
        uint32_t code = 7;
        FrHitTestMsg msg = {10, 10, kTagSide, kTagSide, &code};
        Send(tag, FR_MSG_HIT_CLIENT, &msg, &code);
        EXPECT_EQ(code != 0, h.hit) << "kind " << h.kind << " flags " << h.flags << " mode " << h.mode;
        uint32_t id = 0;
        FrSendMsg(tag, GM_MAP_TAG_MSG_LOCATION, 0, &id);
        EXPECT_EQ(id, location);
        FrDestroy(tag);
        ++location;
    }

    Location(kLocation, 0, 5);
    const HFrame tag = Tag(kLocation);
    for (const bool twice : {false, true}) {
        FrMouseRecord press = {};
        press.doubleClick = twice ? 1 : 0;
        Send(tag, FR_MSG_MOUSE_DOWN, &press);
    }
    FrMouseRecord right = {};
    right.button = 1;
    Send(tag, FR_MSG_MOUSE_DOWN, &right);
    EXPECT_EQ(Presses(), (std::vector<std::pair<int32_t, uint32_t>>{{5, 6}, {5, 7}}));

    // The guild list rebuilds only a location with word 10: its frames are made anew.
    std::vector<HFrame> before = Layers(tag);
    ASSERT_EQ(before.size(), 2u);   // set 7, pulse 8
    Broadcast(UI_MSG_GUILD_MAP_LIST);
    EXPECT_EQ(Layers(tag), before);
    WinKitWorld().missions[kLocation].value10 = 3;
    Broadcast(UI_MSG_GUILD_MAP_LIST);
    ASSERT_EQ(Layers(tag).size(), 2u);
    EXPECT_EQ(FrIsValid(before[0]), 0u) << "the old frames are destroyed";

    // A removed quest rebuilds only for the location's unlock quest with its bit set.
    WinKitWorld().missions[kLocation].value14 = 40;
    WinKitSetBit(&WinKitWorld().tagSets[0], kLocation);   // visited: no pulse
    FrUiBroadcast<UI_MSG_QUEST_REMOVED>(40);
    EXPECT_EQ(Layers(tag).size(), 2u) << "the quest's bit is clear";
    WinKitSetBit(&WinKitWorld().completedQuests, 41);
    FrUiBroadcast<UI_MSG_QUEST_REMOVED>(41);
    EXPECT_EQ(Layers(tag).size(), 2u) << "another quest";
    WinKitSetBit(&WinKitWorld().completedQuests, 40);
    FrUiBroadcast<UI_MSG_QUEST_REMOVED>(40);
    EXPECT_EQ(Layers(tag).size(), 2u);   // set 9 cell 0, set 7
    EXPECT_EQ(GmMapTagLayersFor(GmMapTagGather(kLocation, 0, 0)).layers[0].set, 9u);
}

// The cursor over a location one can travel to.
TEST_F(GmMapTagTest, TravelLocationsTakeTheTagCursor)
{
    Location(kLocation, 0, 5);
    ConstMissionRecord& closed = Location(kLocation + 1, 0, 5);
    closed.point[0] = closed.point[1] = 0;   // blocked: no travel
    GrFakeCalls().clear();
    Tag(kLocation);
    Tag(kLocation + 1);
    uint32_t cursors = 0;
    for (const GrFakeCall& c : GrFakeCallsOf("GrTextureLoad"))
        if (c.ids[0] != 0 && GrFakeTextureRec(uint32_t(c.ids[0])).name == IdName(GM_MAP_TAG_CURSOR_FILE)) ++cursors;
    EXPECT_EQ(cursors, 1u);
}

// The labelled tag: the name's colour follows the active quest, mode 1 hides
// it, the tag child follows state bit 0x2 (or an explorable area's flag
// while the party's flag 4 is set) with the name as its tip when bit 0x4 is
// clear, its notifications are raised again and the measure stacks them.
TEST_F(GmMapTagTest, LabelledTagNameTagAndNotifications)
{
    const auto make = [&](uint32_t location) {
        const HFrame label = FrCreate(parent, 0, 9, GmMapCtlLocationLabelProc, location, nullptr);
        const float pos[2] = {0, 0}, size[2] = {kTagSide, kTagSide};
        FrSetPos(label, pos, size);
        Step();
        return label;
    };
    const auto colour = [](HFrame label) {
        uint32_t c = 1;
        FrSendMsg(FrGetChildById(label, GM_MAP_LABEL_NAME), CTL_TEXT_MSG_GET_COLOUR, 0, &c);
        return c;
    };
    Location(kLocation, 0, 5);
    Location(17, 0, 5);
    const HFrame label = make(kLocation);
    const HFrame seventeen = make(17);
    ASSERT_NE(FrGetChildById(label, GM_MAP_LABEL_NAME), 0u);
    ASSERT_NE(FrGetChildById(label, GM_MAP_LABEL_TAG), 0u);
    EXPECT_EQ(FrHasTip(FrGetChildById(label, GM_MAP_LABEL_TAG)), 0u);
    const uint32_t plain = colour(label);
    EXPECT_NE(plain, GM_MAP_TAG_QUEST_COLOUR);
    struct Quest {
        uint32_t map, label, seventeen;
    };
    const Quest quests[] = {{kLocation, GM_MAP_TAG_QUEST_COLOUR, plain},
                            {837, plain, GM_MAP_TAG_QUEST_COLOUR},
                            {17, plain, GM_MAP_TAG_QUEST_COLOUR}};
    for (const Quest& q : quests) {
        WinKitWorld().quest = 5;
        WinKitWorld().questMap = q.map;
        Broadcast(UI_MSG_QUEST_ACTIVE);
        EXPECT_EQ(colour(label), q.label) << q.map;
        EXPECT_EQ(colour(seventeen), q.seventeen) << q.map;
    }
    WinKitWorld().quest = 0;
    Broadcast(UI_MSG_ACTIVE_QUEST_CLEARED);
    EXPECT_EQ(colour(seventeen), plain);

    // Measure: the wider of the two, the tag's height and twice the name's.
    const float unbounded[2] = {0, 0};
    float whole[2], name[2], tag[2];
    FrMeasure(label, unbounded, whole);
    FrMeasure(FrGetChildById(label, GM_MAP_LABEL_NAME), unbounded, name);
    FrMeasure(FrGetChildById(label, GM_MAP_LABEL_TAG), unbounded, tag);
    EXPECT_EQ(whole[0], std::max(name[0], tag[0]));
    EXPECT_EQ(whole[1], tag[1] + 2 * name[1]);
    EXPECT_GT(name[1], 0.0f);

    // Mode 1 hides the name and reaches the tag; mode 2 is a programming error.
    FrSendMsg(label, GM_MAP_TAG_MSG_MODE, 1, nullptr);
    EXPECT_EQ(FrIsShown(FrGetChildById(label, GM_MAP_LABEL_NAME)), 0u);
    uint32_t code = 7;
    FrHitTestMsg hit = {10, 10, kTagSide, kTagSide, &code};
    Send(FrGetChildById(label, GM_MAP_LABEL_TAG), FR_MSG_HIT_CLIENT, &hit, &code);
    EXPECT_EQ(code, 0u) << "the tag in mode 1 without a port or special flag is not hit";
    FrSendMsg(label, GM_MAP_TAG_MSG_MODE, 0, nullptr);
    EXPECT_NE(FrIsShown(FrGetChildById(label, GM_MAP_LABEL_NAME)), 0u);
    EXPECT_DEATH(FrSendMsg(label, GM_MAP_TAG_MSG_MODE, 2, nullptr), "");

    // The tag's presses are raised again from the label.
    H().notes.clear();
    FrMouseRecord press = {};
    press.doubleClick = 1;
    Send(FrGetChildById(label, GM_MAP_LABEL_TAG), FR_MSG_MOUSE_DOWN, &press);
    EXPECT_EQ(Presses(), (std::vector<std::pair<int32_t, uint32_t>>{{9, 7}}));

    // Kind 18 has only bit 0x2: a tag with the name as its tip, no name text.
    Location(kLocation + 1, 0, 18);
    const HFrame kind18 = make(kLocation + 1);
    EXPECT_EQ(FrGetChildById(kind18, GM_MAP_LABEL_NAME), 0u);
    ASSERT_NE(FrGetChildById(kind18, GM_MAP_LABEL_TAG), 0u);
    EXPECT_EQ(FrHasTip(FrGetChildById(kind18, GM_MAP_LABEL_TAG)), 1u);

    // An explorable area shows its tag only with its flag while flag 4 is set.
    Location(kLocation + 2, 0, 2, 0x10000000);
    const HFrame area = make(kLocation + 2);
    EXPECT_EQ(FrGetChildById(area, GM_MAP_LABEL_TAG), 0u);
    EXPECT_NE(FrGetChildById(area, GM_MAP_LABEL_NAME), 0u);
    WinKitWorld().flag4 = true;
    Broadcast(UI_MSG_PARTY_OPTION_FLAG);
    EXPECT_NE(FrGetChildById(area, GM_MAP_LABEL_TAG), 0u);
    WinKitWorld().flag4 = false;
    Broadcast(UI_MSG_PARTY_OPTION_FLAG);
    EXPECT_EQ(FrGetChildById(area, GM_MAP_LABEL_TAG), 0u);
}

} // namespace gm_map_tag_test
