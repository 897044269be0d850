// Cursors and the drag image: the built-in arrow (decoded by Pillow), the
// show counter, the hardware and the software cursor, the choice of the
// displayed cursor, frame cursors and the drag image.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/Controls/Tests/FrUiTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

namespace fs = std::filesystem;

struct CursorInfo {
    uint32_t hotX, hotY;
    HGrTexture texture;
};

CursorInfo Info(const FrCursorRecord* record)
{
    CursorInfo info{};
    FrCursorRecordInfo(record, &info.hotX, &info.hotY, &info.texture);
    return info;
}

// Decodes the DXT1 blocks, wrapped in a DDS header, with Pillow and checks
// the arrow's shape; prints "ok" or what is wrong.
constexpr const char* kArrowCheck = R"(
import struct, sys, io
from PIL import Image
blocks = open(sys.argv[1], 'rb').read()
assert len(blocks) == 512, len(blocks)
pf = struct.pack('<II4sIIIII', 32, 0x4, b'DXT1', 0, 0, 0, 0, 0)
header = struct.pack('<IIIIIII', 124, 0x81007, 32, 32, 512, 0, 0) + b'\0' * 44 + pf + struct.pack('<IIIII', 0x1000, 0, 0, 0, 0)
im = Image.open(io.BytesIO(b'DDS ' + header + blocks)).convert('RGBA')
px = im.load()
black, white = (0, 0, 0, 255), (255, 255, 255, 255)
problems = []
opaque = [(x, y) for y in range(32) for x in range(32) if px[x, y][3] != 0]
xs = [p[0] for p in opaque]; ys = [p[1] for p in opaque]
if (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) != (0, 0, 11, 21):
    problems.append('extent %r' % ((min(xs), min(ys), max(xs), max(ys)),))
if px[0, 0] != black:
    problems.append('tip %r' % (px[0, 0],))
def at(x, y):
    return px[x, y] if 0 <= x < 32 and 0 <= y < 32 else (0, 0, 0, 0)
for (x, y) in opaque:
    c = px[x, y]
    if c not in (black, white):
        problems.append('colour %r at %d,%d' % (c, x, y))
    elif c == white:
        if any(at(x + dx, y + dy)[3] == 0 for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
            problems.append('white at %d,%d touches the outside' % (x, y))
    elif (x, y) != (0, 0):
        if not any(at(x + dx, y + dy) == white for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            problems.append('black at %d,%d is not outline' % (x, y))
if not any(c == white for c in (px[p] for p in opaque)):
    problems.append('no fill')
print('ok' if not problems else '; '.join(problems[:5]))
)";

using FrCursor = FrUiTest;

TEST_F(FrCursor, TheBuiltInImageIsTheArrow)
{
    Start();
    const auto made = GrFakeCallsOf("GrTextureCreateFromImage");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].ids, (std::vector<uint64_t>{made[0].ids[0], IMG_FORMAT_DXT1, 32, 32, 0x44}));
    const GrFakeTexture& arrow = GrFakeTextureRec(uint32_t(made[0].ids[0]));
    // Every slot shows it with hot spot (0, 0).
    for (uint32_t slot = 0; slot < FR_CURSOR_SLOTS; ++slot) {
        const CursorInfo info = Info(FrCursorSlot(slot));
        EXPECT_EQ(GrFakeIdOf(info.texture), made[0].ids[0]);
        EXPECT_EQ(info.hotX + info.hotY, 0u);
    }
    const fs::path dir = fs::temp_directory_path() / ("kv-frcursor-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "arrow.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(arrow.blocks.data()), std::streamsize(arrow.blocks.size()));
    std::ofstream(dir / "check.py") << kArrowCheck;
    EXPECT_EQ(CommandOutput("/usr/bin/python3 '" + (dir / "check.py").string() + "' '" + (dir / "arrow.bin").string() + "' 2>&1"),
              "ok\n");
    fs::remove_all(dir);
}

TEST_F(FrCursor, HidesAndShowsCount)
{
    Start(0, 1024, 768, 0x10);
    Step(16);
    const auto first = GrFakeCallsOf("GrDeviceSetCursor");
    ASSERT_EQ(first.size(), 1u);   // the displayed cursor, once
    const uint64_t arrow = first[0].ids[0];
    EXPECT_EQ(first[0].ids, (std::vector<uint64_t>{arrow, 0, 0}));
    GrFakeReset();
    FrShowCursor(0);
    FrShowCursor(0);
    EXPECT_EQ(GrFakeCallsOf("GrDeviceSetCursor").size(), 1u);   // hidden once, with no image
    EXPECT_EQ(GrFakeCallsOf("GrDeviceSetCursor")[0].ids, (std::vector<uint64_t>{0, 0, 0}));
    FrShowCursor(1);
    Step(16);
    EXPECT_EQ(GrFakeCallsOf("GrDeviceSetCursor").size(), 1u);   // still hidden
    FrShowCursor(1);
    Step(16);
    // Visible again: the unchanged image is sent again.
    const auto again = GrFakeCallsOf("GrDeviceSetCursor");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].ids, (std::vector<uint64_t>{arrow, 0, 0}));
    // The window pump's cursor event goes through the same counter.
    Send(FrOnCursorEvent, EVT_CAPTURE, {0});
    EXPECT_EQ(FrCursorShowCount(), -1);
    Send(FrOnCursorEvent, EVT_CAPTURE, {1});
    EXPECT_EQ(FrCursorShowCount(), 0);
}

// The position a model's transform gives a point of its quad.
void Through(const GrMatrix& m, const float* p, float* out)
{
    for (int i = 0; i < 2; ++i) out[i] = m.m[i][0] * p[0] + m.m[i][1] * p[1] + m.m[i][3];
}

TEST_F(FrCursor, TheSoftwareCursorsHotSpotPixelCentreIsOnThePointer)
{
    Start(0, 1600, 1200);
    const float unit = FrGetPixelUnit();
    ASSERT_NE(FrCursorModel(), nullptr);
    const float pointer[2] = {0.25f, 0.75f};
    FrCursorPointerMoved(pointer);
    float screen[2];
    FrGetScreenSize(screen);
    const float expected[2] = {0.25f * screen[0], 0.75f * screen[1]};
    const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(FrCursorModel()));
    const float hot[2] = {unit * 0.5f, unit * (32.0f - 0.5f)};
    float at[2];
    Through(model.transformMatrix, hot, at);
    EXPECT_FLOAT_EQ(at[0], expected[0]);
    EXPECT_FLOAT_EQ(at[1], expected[1]);
    // A frame's image with its own hot spot is shown at once, with its hot spot on the pointer.
    const HFrame frame = FrCreate(0, 0, 1, nullptr, 0, nullptr);
    FrSetCursorImage(frame, u"hand.tga", 5, 7);
    const GrFakeModel& hand = GrFakeModelRec(GrFakeIdOf(FrCursorModel()));
    const float handHot[2] = {unit * 5.5f, unit * (32.0f - 7.5f)};
    Through(hand.transformMatrix, handHot, at);
    EXPECT_FLOAT_EQ(at[0], expected[0]);
    EXPECT_FLOAT_EQ(at[1], expected[1]);
    // Drawn once per drawn step after the frame tree, and not while hidden.
    // (The fake's records of the cursor's objects must stay: no reset here.)
    size_t mark = GrFakeCalls().size();
    Step(16);
    std::vector<std::string> names;
    for (size_t i = mark; i < GrFakeCalls().size(); ++i) names.push_back(GrFakeCalls()[i].fn);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.back(), "GrDeviceEndFrame");
    EXPECT_EQ(names[names.size() - 2], "GrDeviceRender");
    EXPECT_EQ(GrFakeCalls()[mark + names.size() - 2].ids[0], GrFakeIdOf(FrCursorModel()));
    FrShowCursor(0);
    mark = GrFakeCalls().size();
    Step(16);
    for (size_t i = mark; i < GrFakeCalls().size(); ++i) EXPECT_NE(GrFakeCalls()[i].fn, "GrDeviceRender");
    // A new screen size builds the model again.
    ClientSize(800, 600);
    EXPECT_NE(FrCursorModel(), nullptr);
}

TEST_F(FrCursor, TheDisplayedCursorFollowsTheHoveredFrame)
{
    Start(0, 1024, 768, 0x10);
    FrSetStdCursorImage(0, u"pointer.tga", 3, 4);
    FrSetStdCursorImage(3, u"resize.tga", 16, 16);
    const HFrame plain = FrCreate(0, 0, 1, nullptr, 0, nullptr);
    const HFrame named = FrCreate(0, 0, 2, nullptr, 0, nullptr);
    // The default slot shows while no frame is hovered.
    FrCursorSetDefaultSlot(3);
    EXPECT_EQ(FrCursorCurrent(), FrCursorSlot(3));
    // A hovered frame without a cursor shows slot 0 whatever the default slot.
    FrCursorChoose(FrResolve(plain));
    EXPECT_EQ(FrCursorCurrent(), FrCursorSlot(0));
    FrCursorSetDefaultSlot(4);
    EXPECT_EQ(FrCursorCurrent(), FrCursorSlot(0));
    // By name on a frame without a record: slot 0's hot spot, the image copied in.
    GrFakeReset();
    FrSetCursorByName(named, u"hand.tga");
    const auto copies = GrFakeCallsOf("GrTextureCopy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].ids[4], 1u);   // blit option 1
    const FrCursorRecord* const own = FrResolve(named)->cursor.own;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Info(own).hotX, 3u);
    EXPECT_EQ(Info(own).hotY, 4u);
    // The shown frame getting its first record switches the display to it.
    FrCursorChoose(FrResolve(named));
    EXPECT_EQ(FrCursorCurrent(), own);
    FrSetCursorImage(named, u"hand.tga", 9, 11);
    EXPECT_EQ(Info(FrCursorCurrent()).hotX, 9u);
    EXPECT_EQ(Info(FrCursorCurrent()).hotY, 11u);
    // The named image is loaded once.
    EXPECT_EQ(GrFakeCallsOf("GrTextureLoad").size(), 1u);
    // The hardware cursor is sent with the image's hot spot at the next step.
    GrFakeReset();
    Step(16);
    const auto sent = GrFakeCallsOf("GrDeviceSetCursor");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ids[1], 9u);
    EXPECT_EQ(sent[0].ids[2], 11u);
    // Clearing falls back to slot 0; a slot copy gives the frame the slot's hot spot.
    FrClearCursor(named);
    EXPECT_EQ(FrCursorCurrent(), FrCursorSlot(0));
    FrSetCursor(named, 3);
    EXPECT_EQ(FrCursorCurrent(), FrResolve(named)->cursor.own);
    EXPECT_EQ(Info(FrCursorCurrent()).hotX, 16u);
    // A destroyed shown frame leaves the default slot on display.
    FrDestroy(named);
    EXPECT_EQ(FrCursorCurrent(), FrCursorSlot(4));
    // An image that cannot be loaded leaves the slot's image as it was (logged).
    const HGrTexture before = Info(FrCursorSlot(2)).texture;
    GrFakeFailTexture(u"missing.tga");
    FrSetStdCursorImage(2, u"missing.tga", 1, 1);
    EXPECT_EQ(Info(FrCursorSlot(2)).texture, before);
    KV_EXPECT_ASSERTS("FrCursor\\.cpp", "slot < kSlots", FrSetCursor(plain, 6));
    KV_EXPECT_ASSERTS("FrCursor\\.cpp", "texture != nullptr", FrSetCursorTexture(plain, nullptr));
}

TEST_F(FrCursor, TheDragImageFollowsThePointerAndNeverTakesTheMouse)
{
    Start();
    const HFrame window = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, RecProcAt(1), 0, nullptr);
    const float pointer[2] = {0.5f, 0.5f};
    FrCursorPointerMoved(pointer);
    const float size[2] = {40, 30}, offset[2] = {5, 6};
    const HFrame drag = FrCreateDragImage(0x40, RecProcAt(0), 0, size, offset);
    ASSERT_TRUE(FrIsValid(drag));
    EXPECT_EQ(FrGetChildId(drag), FR_DRAG_CHILD_ID);
    EXPECT_EQ(FrTestStyle(drag, 0xFF), 0x60u);
    EXPECT_EQ(FrSetMouseFlags(drag, 0, 0), 0u);
    EXPECT_EQ(FrSetMouseFlags(window, 0, 0), uint32_t(FR_MOUSE_DEFAULT));
    FrDrainLayoutQueue();
    const float* o = FrResolve(drag)->rect.outer;
    EXPECT_EQ((std::vector<float>{o[0], o[1], o[2], o[3]}), (std::vector<float>{507, 378, 547, 408}));
    const float moved[2] = {0.25f, 0.25f};
    FrCursorPointerMoved(moved);
    FrDrainLayoutQueue();
    EXPECT_EQ(FrResolve(drag)->rect.outer[0], 251.0f);
    EXPECT_EQ(FrResolve(drag)->rect.outer[1], 186.0f);
    // Activating the drag image sends message 2 but keeps the active list.
    CFrame* const front = FrActiveFront();
    RecTrace().clear();
    FrActivate(drag);
    EXPECT_EQ(FrActiveFront(), front);
    EXPECT_EQ(RecTraceOf(FR_MSG_ACTIVATE).size(), 2u);
    KV_EXPECT_ASSERTS("FrCursor\\.cpp", "a drag image exists already", FrCreateDragImage(0, RecProcAt(0), 0, size, offset));
    FrDestroyDragImage();
    EXPECT_FALSE(FrIsValid(drag));
    EXPECT_EQ(FrCursorDragImage(), 0u);
    FrDestroyDragImage();   // none: nothing
}

TEST_F(FrCursor, ShutdownReleasesEveryEngineObject)
{
    Start(0, 1024, 768, 0);
    const HFrame frame = FrCreate(0, 0, 1, nullptr, 0, nullptr);
    FrSetCursorImage(frame, u"hand.tga", 1, 1);
    FrSetStdCursorImage(2, u"resize.tga", 1, 1);
    Step(16);
    FrShutdown();
    EXPECT_EQ(GrFakeLiveCount('t'), 0u);
    EXPECT_EQ(GrFakeLiveCount('a'), 0u);
    EXPECT_EQ(GrFakeLiveCount('m'), 0u);
}

}  // namespace

namespace {

TEST_F(FrCursor, NonClientPartsChooseTheResizeSlots)
{
    Start(0, 1024, 768, 0x10);
    uint32_t part = 0;
    Rec(0).handler = [&part](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message != FR_MSG_HIT_OUTER) return std::nullopt;
        const auto* hit = reinterpret_cast<const FrHitTestMsg*>(arg);
        if (*hit->code != 0) *hit->code = part;
        return 0;
    };
    const HFrame frame = FrCreate(0, 0, 1, RecProcAt(0), 0, nullptr);
    const float pos[2] = {100, 100}, size[2] = {200, 150};
    FrSetPos(frame, pos, size);
    FrDrainLayoutQueue();
    float screen[2];
    FrGetScreenSize(screen);
    struct Case {
        uint32_t code, slot;
    } cases[] = {{9, 2}, {7, 4}, {12, 0}, {10, 3}, {4, 5}};
    for (const Case& c : cases) {
        part = c.code;
        const float x = (150 + float(c.code)) / screen[0], y = 150 / screen[1];
        const uint32_t words[6] = {5, 0, 0, 0, 0, 0};
        uint32_t data[6];
        std::memcpy(data, words, sizeof(words));
        std::memcpy(&data[2], &x, 4);
        std::memcpy(&data[3], &y, 4);
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof(data), &consumed, nullptr};
        FrMouseOnEvent(&event, data);
        EXPECT_EQ(FrCursorCurrent(), FrCursorSlot(c.slot)) << "code " << c.code;
    }
    Rec(0).handler = nullptr;
}

} // namespace
