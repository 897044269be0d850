// The loading frame, the connection status indicator and the caption button
// on the UI kit: the kit's graphics fake and manual clock, the loading
// tests' fakes of the download tracker, the ping, the map and the tooltip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/LdFrame.h"
#include "Products/Kv/Ui/Tests/Loading/LdFakes.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

namespace {

// The kit decoder's form of an encoded text (what a text control draws).
std::u16string Decoded(EncodedText text)
{
    std::u16string out;
    // A lambda without captures can serve as the plain callback, so the address of the local
    // string travels as the context number. This relies on the callback running before the request
    // returns.
    TextDecodeRequest(text, [](uintptr_t context, const char16_t* shown) {
        *reinterpret_cast<std::u16string*>(context) = shown;
    }, reinterpret_cast<uintptr_t>(&out));
    return out;
}

std::u16string Shown(HFrame frame)
{
    // Only the first text drawn counts; a frame that draws nothing gives an empty string.
    const std::vector<std::u16string> texts = UiKitDrawnTexts(frame);
    return texts.empty() ? std::u16string() : texts.front();
}

// Whether words end with the words of text (without its terminator).
bool EndsWith(const std::vector<uint16_t>& words, EncodedText text)
{
    std::vector<uint16_t> tail(text, text + TextLength(text));
    // The kept tip may carry its terminator while TextLength leaves it out, so trailing zeros go
    // first. The size check then keeps the backward comparison inside the body.
    std::vector<uint16_t> body(words);
    while (!body.empty() && body.back() == 0) body.pop_back();
    return body.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), body.rbegin());
}

bool Contains(const std::vector<uint16_t>& words, EncodedText text)
{
    // The terminator is left out of the searched part, because in the middle of a longer text no
    // zero would follow it.
    const std::vector<uint16_t> part(text, text + TextLength(text));
    return std::search(words.begin(), words.end(), part.begin(), part.end()) != words.end();
}

// The graphics fake's calls of fn from index first on.
std::vector<GrFakeCall> CallsSince(size_t first, const std::string& fn)
{
    // The fake's log grows through the whole test. Callers note its size before an action and pass
    // it as first, so that calls of earlier passes are not counted.
    std::vector<GrFakeCall> out;
    const std::vector<GrFakeCall>& calls = GrFakeCalls();
    for (size_t i = first; i < calls.size(); ++i)
        if (calls[i].fn == fn) out.push_back(calls[i]);
    return out;
}

// Just one loading frame may exist at a time, so the fixture keeps it in one member. A test that
// opens another has to destroy the first.
class LdTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        LdFakeReset();
    }
    void TearDown() override
    {
        // This runs while the kit is still up. The validity check covers tests that destroyed the
        // frame themselves and the one where it fades out and goes away alone.
        if (loading != 0 && FrIsValid(loading) != 0) FrDestroy(loading);
        // The switch is shared by all indicators and outlives a test, so it is turned on again
        // even when a test stopped halfway.
        LdSetIndicatorEnabled(1);
        UiKitTest::TearDown();
        // Destroying the frame records calls as well, so the record is cleared last.
        LdFakeReset();
    }

    HFrame Open(uint32_t mission = 0, uint32_t snapshot = 0, uint32_t tracking = 0)
    {
        // The record lives on this stack and is passed by address: it is good for the creation and
        // the first step, not for later ticks.
        const LdFrameCreate create {mission, snapshot, tracking};
        loading = FrCreate(root, FR_STYLE_FILL, 0, LdFrameProc, reinterpret_cast<uintptr_t>(&create), u"Loading");
        Step();
        return loading;
    }
    HFrame ChildOf(int32_t id) { return FrGetChildById(loading, id); }

    // Ages the frame past the 200 ms between shown changes.
    void Wait() { Steps(13, 16); }

    HFrame loading = 0;
};

// The loading frame -------------------------------------------------------------------------------

TEST_F(LdTest, CreationCancelsFetchesTracksAndDestroyEndsTracking)
{
    // 7 differs from the 25 expected while loading, so both the change and the return to the old
    // value can be seen, in set 0 and in set 2.
    GrFakeSetStateValue(0, 3, 7);
    GrFakeSetStateValue(2, 3, 7);
    Open(12, 0, 1);
    // The whole list is compared: both cancels come before the tracking starts, and nothing else
    // is called.
    EXPECT_EQ(LdFake().calls, (std::vector<std::string>{"DnCancelAll", "DnCancelBackground", "DnStartTracking 1 1"}));
    EXPECT_EQ(GrFakeState(0, 3), 25u);
    EXPECT_EQ(GrFakeState(2, 3), 25u);
    FrDestroy(loading);
    EXPECT_EQ(LdFakeCount("DnStopTracking"), 1u);
    EXPECT_EQ(GrFakeState(0, 3), 7u);
    EXPECT_EQ(GrFakeState(2, 3), 7u);
}

TEST_F(LdTest, ProgressTextsChangeOnlyWithANewKeyAndAtMostEvery200Ms)
{
    Open();
    const HFrame status = ChildOf(LD_CHILD_STATUS), remaining = ChildOf(LD_CHILD_REMAINING);
    EXPECT_EQ(Shown(status), Decoded(TextEncodeId(680)));

    // 999 KB at 2 KB/s (2047 bytes a second round to 2): string 681, at once
    // (the frame has shown nothing for more than 200 ms).
    LdFake().tracker = {1, 37, 2, 999 * 1024 + 1023, 2047, 12, 0};
    Step(16);
    EXPECT_EQ(Shown(status), Decoded(TextEncodeIdArgs(681, 1, 999u, 2, 2u, 0)));
    EXPECT_EQ(Shown(remaining), Decoded(TextEncodeIdArgs(686, 1, 12u, 0)));

    // A new key 176 ms later shows nothing new; 208 ms later 1000 KB is 682 {1, 0, r}.
    LdFake().tracker = {2, 40, 2, 1000 * 1024, 511, -1, 0};
    Steps(11, 16);
    EXPECT_EQ(Shown(status), Decoded(TextEncodeIdArgs(681, 1, 999u, 2, 2u, 0)));
    Steps(2, 16);
    // 1000 KB gives 1 and a tenth of 0. The rate of 511 bytes is just under half a KB and rounds
    // down to 0.
    EXPECT_EQ(Shown(status), Decoded(TextEncodeIdArgs(682, 1, 1u, 2, 0u, 3, 0u, 0)));
    // A remaining time of -1 means that none is known, and text 1 takes the place of 686.
    EXPECT_EQ(Shown(remaining), Decoded(TextEncodeId(1)));

    // Other values under the same key change nothing.
    LdFake().tracker = {2, 90, 3, 0, 0, 4, 0};
    // Waiting 208 ms rules out the time limit as the cause, so the unchanged key alone holds the
    // new values back.
    Wait();
    EXPECT_EQ(Shown(status), Decoded(TextEncodeIdArgs(682, 1, 1u, 2, 0u, 3, 0u, 0)));

    // Phases 3, 4 and 5.
    const uint32_t phases[3][2] = {{3, 683}, {4, 684}, {5, 685}};
    // Each phase gets a key of its own; with a repeated one its text would not be shown.
    uint32_t key = 10;
    for (const auto& [phase, id] : phases) {
        LdFake().tracker = {key++, 100, phase, 0, 0, -1, 0};
        Wait();
        EXPECT_EQ(Shown(status), Decoded(TextEncodeId(id))) << "phase " << phase;
    }
}

TEST_F(LdTest, StatusTextsOfTheTracker)
{
    // The step from 681 to 682 is at 1000 KB, not 1024. 12345 KB splits into 12 and 3, the rest of
    // 345 cut to tenths. The largest rate must round up to 4194304: adding 512 in 32 bits would
    // wrap round and give 0.
    struct Case {
        uint32_t phase, bytes, rate, id;
        std::vector<uint32_t> params;
    } cases[] = {
        {0, 0, 0, 680, {}},
        {2, 999 * 1024 + 1023, 511, 681, {999, 0}},
        {2, 1000 * 1024, 512, 682, {1, 0, 1}},
        {2, 12345 * 1024, 0xFFFFFFFF, 682, {12, 3, 4194304}},
        {3, 0, 0, 683, {}},
        {4, 0, 0, 684, {}},
        {5, 0, 0, 685, {}},
        {1, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // Count starts at 9 so that a function which forgets to write it is caught, above all in
        // the cases without parameters. Only the first count entries of params may be read.
        uint32_t params[3], count = 9;
        EXPECT_EQ(LdStatusText(c.phase, c.bytes, c.rate, params, &count), c.id) << c.phase << " " << c.bytes;
        EXPECT_EQ(std::vector<uint32_t>(params, params + count), c.params) << c.phase << " " << c.bytes;
    }
}

TEST_F(LdTest, ServerAddressIsShownOnceItIsKnownAndNotUpdated)
{
    Open();
    const HFrame server = ChildOf(LD_CHILD_SERVER_IP);
    Step();
    EXPECT_EQ(FrIsShown(server), 0u);
    // The bytes are laid out as a socket address: family, port in network order, then the four
    // address bytes from index 4, shown as 10.1.2.3.
    uint8_t address[24] = {2, 0, 0x17, 0xE0, 10, 1, 2, 3};
    UiKitSetGameServerAddress(address);
    Step();
    EXPECT_NE(FrIsShown(server), 0u);
    const std::u16string first = Decoded(TextEncodeIdArgs(8, 7, u"10.1.2.3", 0));
    EXPECT_EQ(Shown(server), first);
    // The last address byte changes, so an update would show 10.1.2.9. The wait that follows gives
    // the frame time to do so.
    address[7] = 9;
    UiKitSetGameServerAddress(address);
    Wait();
    EXPECT_EQ(Shown(server), first);
}

TEST_F(LdTest, SnapshotTexturesArePowersOfTwoUpTo1024)
{
    // One size on each side of the limit: 1280 is cut to 1024, while 800 and 600 are rounded up to
    // it.
    for (const auto& [w, h] : {std::pair{1280u, 1024u}, std::pair{800u, 600u}}) {
        // LdFakeReset does not clear the graphics log, so the mark separates the two passes.
        const size_t mark = GrFakeCalls().size();
        LdFakeReset();
        LdFake().mapLoaded = true;
        // A snapshot needs this ability bit, a screen size and a loaded map together. The test
        // after this one takes them away in turn.
        GrFakeSetStateValue(0, GR_STATE_CAPS, 0x10000);
        GrFakeSetStateValue(0, GR_STATE_WIDTH, w);
        GrFakeSetStateValue(0, GR_STATE_HEIGHT, h);
        Open(12, 1, 0);
        const auto captures = CallsSince(mark, "GrDeviceCaptureBackBuffer");
        ASSERT_EQ(captures.size(), 1u) << w;
        // The capture has the size of the screen; only the texture made from it has the reduced
        // size.
        EXPECT_EQ(captures[0].ids[1], w);
        EXPECT_EQ(captures[0].ids[2], h);
        const auto textures = CallsSince(mark, "GrTextureCreateFromImage");
        ASSERT_EQ(textures.size(), 1u) << w;
        EXPECT_EQ(textures[0].ids[2], 1024u) << w;
        EXPECT_EQ(textures[0].ids[3], 1024u) << w;
        EXPECT_EQ(textures[0].ids[4], 48u);
        // The perspective: e = tan(0.6544985) x 48000 / sqrt(a^2 + 1) at 48000.
        const auto frustum = CallsSince(mark, "GrTransFrustum");
        ASSERT_FALSE(frustum.empty());
        // e is half the height of the view at distance 48000 and a * e half its width. Their
        // diagonal is tan(0.6544985) * 48000 for any screen shape, so the angle across the corners
        // stays the same. For 1280x1024, a is 1.25, e about 23009 and a * e about 28761.
        const double a = double(w) / h, e = std::tan(0.6544985) * 48000 / std::sqrt(a * a + 1);
        EXPECT_NEAR(frustum[0].values[1], -e, 0.05);
        EXPECT_NEAR(frustum[0].values[2], a * e, 0.05);
        EXPECT_EQ(frustum[0].values[4], 48000.0f);
        // The avatars pause for the shot.
        EXPECT_EQ(LdFakeCount("AvSuspend"), 1u);
        // A suspend without its resume would leave the avatars standing after the shot.
        EXPECT_EQ(LdFakeCount("AvResume"), 1u);
        // The next pass opens a new loading frame, which is an error while this one exists.
        FrDestroy(loading);
        Step();
    }
    // A power of two stays as it is, 513 goes up to the next one, and 4096 stops at the limit.
    EXPECT_EQ(LdSnapshotSide(1), 1u);
    EXPECT_EQ(LdSnapshotSide(513), 1024u);
    EXPECT_EQ(LdSnapshotSide(4096), 1024u);
}

TEST_F(LdTest, Mission855AndMissingAbilitiesShowTheRegionPicture)
{
    // The first case meets every condition and is refused for its mission alone. Each of the
    // others lacks exactly one condition.
    struct Case {
        uint32_t mission, caps, width;
        bool map;
    } cases[] = {
        {855, 0x10000, 640, true},   // never a snapshot
        {12, 0, 640, true},          // no render to texture
        {12, 0x10000, 0, true},      // no screen size
        {12, 0x10000, 640, false},   // no map loaded
    };
    for (const Case& c : cases) {
        const size_t mark = GrFakeCalls().size();
        // Texture numbers start at 1 and go on rising, so the textures of this pass are those
        // above the count taken here.
        const uint32_t texturesBefore = GrFakeCount('t');
        LdFakeReset();
        LdFake().mapLoaded = c.map;
        GrFakeSetStateValue(0, GR_STATE_CAPS, c.caps);
        GrFakeSetStateValue(0, GR_STATE_WIDTH, c.width);
        GrFakeSetStateValue(0, GR_STATE_HEIGHT, 480);
        Open(c.mission, 1, 0);
        EXPECT_TRUE(CallsSince(mark, "GrDeviceCaptureBackBuffer").empty()) << c.mission << " " << c.caps;
        EXPECT_EQ(LdFakeCount("AvSuspend"), 0u);
        // A region's picture is loaded by its archive name.
        bool loaded = false;
        for (uint32_t t = texturesBefore + 1; t <= GrFakeCount('t'); ++t) {
            // The picture of any region will do, because the test does not settle which one a
            // mission gets. The ids stand in region order, 0 to 26.
            for (uint32_t id : {134761u, 134767u, 134771u, 134773u, 134769u, 134763u, 134775u, 134765u, 164522u,
                                164516u, 164520u, 164518u, 205497u, 205495u, 205491u, 205493u, 205499u, 283969u,
                                283975u, 283971u, 283973u, 293929u, 337363u, 337357u, 337361u, 337359u, 369352u}) {
                char16_t name[FILE_ID_NAME_CHARS];
                FileIdEncode(id, 0, name);
                loaded |= GrFakeTextureRec(t).name == std::u16string(name);
            }
        }
        EXPECT_TRUE(loaded) << c.mission;
        FrDestroy(loading);
        Step();
    }
}

TEST_F(LdTest, RegionPicturesAndTheirTextureRectangle)
{
    EXPECT_EQ(LdRegionPicture(0), 134761u);
    EXPECT_EQ(LdRegionPicture(8), 164522u);
    EXPECT_EQ(LdRegionPicture(26), 369352u);
    // 26 is the last region with a picture of its own; a number past it falls back to the picture
    // of region 0.
    EXPECT_EQ(LdRegionPicture(27), 134761u);
    // The picture's quad samples 1/2048 .. 1 - 1/2048 across and 1/1024 .. 1 - 1/1024 down.
    Open(0, 0, 0);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(134761, 0, name);
    bool checked = false;
    // The quad is found by way of its picture: model, first material, first texture, then the
    // archive name. Models without materials or geosets are passed over, since entry 0 is read
    // from both lists.
    for (uint32_t m = 1; m <= GrFakeCount('m'); ++m) {
        const GrFakeModel& model = GrFakeModelRec(m);
        if (model.materials.empty() || model.geosets.empty()) continue;
        const GrFakeMaterial& material = GrFakeMaterialRec(model.materials[0]);
        if (material.textures.empty() || GrFakeTextureRec(material.textures[0]).name != name) continue;
        const GrFakeGeoset& quad = GrFakeGeosetRec(model.geosets[0]);
        // The limits start outside the texture on the wrong side, so the first vertex replaces all
        // four.
        float u0 = 9, u1 = -9, v0 = 9, v1 = -9;
        // A vertex is five floats, with the texture coordinates at 3 and 4. The bound keeps an
        // incomplete vertex from being read.
        for (size_t i = 0; i + 5 <= quad.vertices.size(); i += 5) {
            u0 = std::min(u0, quad.vertices[i + 3]), u1 = std::max(u1, quad.vertices[i + 3]);
            v0 = std::min(v0, quad.vertices[i + 4]), v1 = std::max(v1, quad.vertices[i + 4]);
        }
        EXPECT_NEAR(u0, 1.0 / 2048, 1e-5);
        EXPECT_NEAR(u1, 1 - 1.0 / 2048, 1e-5);
        EXPECT_NEAR(v0, 1.0 / 1024, 1e-5);
        EXPECT_NEAR(v1, 1 - 1.0 / 1024, 1e-5);
        // Without this flag the test would pass with no comparison made when no model shows the
        // picture.
        checked = true;
    }
    EXPECT_TRUE(checked) << GrFakeDump();
}

// The texture rectangles the models of a picture (an archive file id) sample.
uint32_t ModelsShowing(uint32_t fileId)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(fileId, 0, name);
    uint32_t n = 0;
    // Records of destroyed models stay in the fake, so the alive flag is needed to count what
    // exists now and not what an earlier frame showed.
    for (uint32_t m = 1; m <= GrFakeCount('m'); ++m) {
        const GrFakeModel& model = GrFakeModelRec(m);
        if (!model.alive || model.materials.empty()) continue;
        const GrFakeMaterial& material = GrFakeMaterialRec(model.materials[0]);
        n += !material.textures.empty() && GrFakeTextureRec(material.textures[0]).name == name ? 1 : 0;
    }
    return n;
}

TEST_F(LdTest, APictureTheDeviceCannotUseIsLeftOut)
{
    // Set before Open, because the frame prepares its picture from creation on.
    LdFake().prepareFails = true;
    Open(0, 0, 0);
    Steps(2);
    EXPECT_NE(FrIsValid(loading), 0u);
    EXPECT_EQ(ModelsShowing(LdRegionPicture(0)), 0u);
    FrDestroy(loading);
    LdFake().prepareFails = false;
    // The second half proves the first: with a working device the same search finds the picture,
    // so the earlier 0 was not a search that never matches.
    Open(0, 0, 0);
    Steps(2);
    EXPECT_GT(ModelsShowing(LdRegionPicture(0)), 0u);
}

TEST_F(LdTest, LoadingDoneFadesTheFrameOutOver3Seconds)
{
    Open();
    FrSendMsg(loading, LD_MSG_LOADING_DONE, 0, nullptr);
    // 94 steps of 16 ms are 1504 ms, half of the 3 seconds, hence an alpha near 0.5.
    Steps(94, 16);   // 1.5 s
    ASSERT_NE(FrIsValid(loading), 0u);
    EXPECT_NEAR(FrGetAlpha(loading), 0.5f, 0.05f);
    // Nothing new is shown while it fades.
    LdFake().tracker = {5, 50, 3, 0, 0, -1, 0};
    // 320 ms and a new key would be enough for a change at other times, so only the fading can
    // hold the text at 680.
    Steps(20, 16);
    EXPECT_EQ(Shown(FrGetChildById(loading, LD_CHILD_STATUS)), Decoded(TextEncodeId(680)));
    // That makes 214 steps, or 3424 ms: past the end of the fade the frame has destroyed itself,
    // without a call from the test.
    Steps(100, 16);
    EXPECT_EQ(FrIsValid(loading), 0u);
    // Tracking ends once here although Open passed 0 for it.
    EXPECT_EQ(LdFakeCount("DnStopTracking"), 1u);
}

TEST_F(LdTest, LayoutPlacesTheBarTextsAndBottomStrip)
{
    Open();
    Step();
    float pos[2], size[2], screen[2];
    // The outputs not wanted are passed as null. All expected positions derive from this size, so
    // the test holds for other screen sizes.
    FrGetGeometry(loading, nullptr, screen, nullptr, nullptr);
    const float w = screen[0], h = screen[1];
    FrGetGeometry(ChildOf(LD_CHILD_PROGRESS), pos, size, nullptr, nullptr);
    EXPECT_LE(size[0], 0.8f * w + 0.01f);
    // The bar may be narrower than 0.8 of the screen, so its centre is checked with the width it
    // really has.
    EXPECT_NEAR(pos[0], (w - size[0]) / 2, 0.5f);
    EXPECT_NEAR(pos[1], h / 48.0f, 0.5f);
    // Saved now, because the next query writes over pos and size.
    const float barHeight = size[1], barX = pos[0];
    FrGetGeometry(ChildOf(LD_CHILD_STATUS), pos, size, nullptr, nullptr);
    EXPECT_NEAR(pos[0], barX, 0.5f);
    EXPECT_NEAR(pos[1], h / 48.0f + barHeight + 4, 0.5f);
    FrGetGeometry(ChildOf(LD_CHILD_BOTTOM_BAR), pos, size, nullptr, nullptr);
    EXPECT_NEAR(pos[0], 0, 0.5f);
    EXPECT_NEAR(pos[1], 0, 0.5f);
    EXPECT_NEAR(size[0], w, 0.5f);
    // On a screen 768 high the strip is 100 high. The progress bar, starting at h / 48 = 16,
    // begins inside it.
    EXPECT_NEAR(size[1], 0.13020833f * h, 0.5f);
}

using LdDeathTest = LdTest;

TEST_F(LdDeathTest, ASecondLoadingFrameIsAProgrammingError)
{
    // In this style the child process runs the test again from its start, so it opens a first
    // loading frame of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Open();
    const LdFrameCreate create {0, 0, 0};
    // The hook is set inside the statement and so acts only in the child. The report must go to
    // the error stream, since that is where the expected message is looked for.
    EXPECT_DEATH(
        {
            EdSetCrashDialogHook(KvReportOnStderr);
            FrCreate(root, FR_STYLE_FILL, 7, LdFrameProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        },
        "second loading frame");
}

// The connection status indicator --------------------------------------------------------------

class LdIndicatorTest : public LdTest {
protected:
    // The fixture's TearDown destroys only the loading frame, so each test that makes an indicator
    // destroys it itself.
    HFrame Indicator()
    {
        indicator = FrCreate(root, 0, 3, LdStatusIndicatorProc, 0, u"DnStat");
        Step();
        return indicator;
    }
    bool IconShown() { return FrIsShown(FrGetChildById(indicator, 0)) != 0; }
    void Busy(bool busy)
    {
        // A request for one file keeps the downloader busy until UiKitCompleteDownloads ends it;
        // steps alone do not.
        if (busy) {
            const uint32_t id = 5;
            DnRequestFiles(1, &id, 0);
        } else {
            UiKitCompleteDownloads();
        }
    }
    HFrame indicator = 0;
};

TEST_F(LdIndicatorTest, PingQuality)
{
    // Both limits belong to the worse state: 250 ms is already 1 and 750 ms already 2.
    const uint32_t cases[][2] = {{0, 0}, {249, 0}, {250, 1}, {749, 1}, {750, 2}, {5000, 2}};
    for (const auto& [ms, state] : cases) EXPECT_EQ(LdPingState(ms), state) << ms;
}

TEST_F(LdIndicatorTest, TipShowsFramesPingAndPendingAmount)
{
    // One byte short of 1000 KB, which is cut to 999 and so still uses text 47336.
    LdFake().tracker.pending = 1023999;
    Indicator();
    std::vector<uint16_t> tip = LdFakeTip(indicator);
    ASSERT_FALSE(tip.empty());
    EXPECT_EQ(LdFakeCount("GrPerfGetCounter 4 3"), 1u);
    EXPECT_EQ(LdFakeCount("FrSetTipParams 12 3 0 0"), 1u);
    EXPECT_TRUE(EndsWith(tip, TextEncodeIdArgs(47336, 1, 999u, 0)));
    EXPECT_FALSE(Contains(tip, TextEncodeIdArgs(47339, 1, 250u, 2, 100u, 0)));

    // The ping arrives with the 1-second timer.
    LdFake().latestPing = 250, LdFake().averagePing = 100;
    // 70 steps are 1120 ms, enough for the timer to run once.
    Steps(70, 16);
    tip = LdFakeTip(indicator);
    EXPECT_TRUE(Contains(tip, TextEncodeIdArgs(47339, 1, 250u, 2, 100u, 0)));

    // A change of the pending amount: 1024000 bytes are 47337 {1, 0}.
    Busy(true);
    // This step lets the indicator take up the download with the old amount, so that the next one
    // sees a change.
    Step();
    LdFake().tracker.pending = 1024000;
    Step();
    EXPECT_TRUE(EndsWith(LdFakeTip(indicator), TextEncodeIdArgs(47337, 1, 1u, 2, 0u, 0)));
    Busy(false);
    FrDestroy(indicator);
}

TEST_F(LdIndicatorTest, IconShowsWhileBusyAndFor3SecondsAfterTheLastChange)
{
    Indicator();
    Steps(5);
    EXPECT_FALSE(IconShown());
    EXPECT_EQ(LdFakeCount("DnStartTracking"), 0u);

    Busy(true);
    Step();
    EXPECT_TRUE(IconShown());
    // The indicator tracks with 0 0, where the loading frame uses 1 1.
    EXPECT_EQ(LdFakeCount("DnStartTracking 0 0"), 1u);
    // Longer than the 3 seconds and with no change of the amount: being busy is enough to keep the
    // icon.
    Steps(250, 16);   // 4 s busy: stays
    EXPECT_TRUE(IconShown());

    // Idle now; the amount changes once more, then stays for 3 s.
    Busy(false);
    // The change restarts the 3 seconds. 180 steps are 2880 ms and leave the icon shown; 20 more
    // make 3200 ms and end both the icon and the tracking.
    LdFake().tracker.pending = 4096;
    Step();
    EXPECT_TRUE(IconShown());
    Steps(180, 16);   // 2.9 s
    EXPECT_TRUE(IconShown());
    EXPECT_EQ(LdFakeCount("DnStopTracking"), 0u);
    Steps(20, 16);
    EXPECT_FALSE(IconShown());
    EXPECT_EQ(LdFakeCount("DnStopTracking"), 1u);
    FrDestroy(indicator);
}

TEST_F(LdIndicatorTest, SwitchingOffWhileTrackingEndsTheTrackingAndHidesTheIcon)
{
    Indicator();
    Busy(true);
    Step();
    ASSERT_TRUE(IconShown());
    LdSetIndicatorEnabled(0);
    // Tracking stops within the call itself, while the icon waits for the next step. The later
    // count of 1 shows that this step does not stop it a second time.
    EXPECT_EQ(LdFakeCount("DnStopTracking"), 1u);
    Step();
    EXPECT_FALSE(IconShown());
    EXPECT_EQ(LdFakeCount("DnStopTracking"), 1u);
    // Off, a busy downloader starts no tracking.
    Steps(10);
    EXPECT_EQ(LdFakeCount("DnStartTracking"), 1u);
    LdSetIndicatorEnabled(1);
    Step();
    // The download is still pending, so switching on takes it up again without a new request. The
    // counts add up over the test, hence 2.
    EXPECT_EQ(LdFakeCount("DnStartTracking"), 2u);
    EXPECT_TRUE(IconShown());
    Busy(false);
    FrDestroy(indicator);
}

TEST_F(LdIndicatorTest, TheLastIndicatorEndsATrackingItLeavesRunning)
{
    Indicator();
    // Both indicators share one tracking: a busy downloader starts it once, and only the
    // destruction of the last indicator may end it.
    const HFrame second = FrCreate(root, 0, 4, LdStatusIndicatorProc, 0, u"DnStat");
    Busy(true);
    Step();
    ASSERT_EQ(LdFakeCount("DnStartTracking"), 1u);
    FrDestroy(second);
    EXPECT_EQ(LdFakeCount("DnStopTracking"), 0u) << "another indicator still shows the download";
    FrDestroy(indicator);
    EXPECT_EQ(LdFakeCount("DnStopTracking"), 1u);
    Busy(false);
}

// The caption button --------------------------------------------------------------------------

TEST_F(LdTest, CaptionButtonIsAFramedButtonWithItsString)
{
    // The creation argument is the text id itself, not a pointer to a record as with the loading
    // frame.
    const HFrame button = FrCreate(root, 0, 9, UiCtlBtnTextProc, 47358, nullptr);
    Step();
    // The style passed above is 0, so this bit has to come from the control.
    EXPECT_NE(FrTestStyle(button, 0x8000), 0u);
    const std::vector<std::u16string> texts = UiKitDrawnTexts(button);
    // The text may stand anywhere among those drawn, as the button can draw more than one.
    EXPECT_NE(std::find(texts.begin(), texts.end(), Decoded(TextEncodeId(47358))), texts.end());
    FrDestroy(button);
}

} // namespace
