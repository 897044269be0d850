// Record layouts as the engine writes them, decoded by Tests/ddi.py (written
// from the record tables alone), and the service table as a back end uses it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrPerfGraph.h"
#include "Engine/Gr/Tests/GrTestUtil.h"

namespace {

using DdiTest = GrTest;

// Sends records that the engine itself never writes straight to a back end.
template <typename... T>
void SendDirect(const T&... records)
{
    // The fold over the comma operator runs left to right, so the records lie back to back in
    // argument order. Each takes sizeof(T) bytes, which has to equal the size in its head for a
    // reader to find the next one.
    std::vector<uint8_t> bytes;
    (bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&records),
                  reinterpret_cast<const uint8_t*>(&records) + sizeof(T)),
     ...);
    // This goes round the device's command lists: the records arrive as one call on slot 0,
    // whatever is still waiting in a list.
    DxDdiProcess(0, uint32_t(bytes.size()), bytes.data());
}

// One device runs through the rows in order, and the expected lines are then looked for in the
// decoded listing of what reached the back end. The order of the rows matters: the fog, clip plane
// and viewport rows expect apply=0 and so must come before the row whose clear opens a frame, and
// the row that closes the device must be last.
TEST_F(DdiTest, RecordLayoutsDecode)
{
    GrScopedDevice device;
    const HGrDevice d = device.Get();
    const uint32_t slot = device.Slot();
    const uint32_t colour = 0xFF102030;
    const uint32_t grey = 0xFF808080;
    const float planes[8] = {0, 1, 0, -2, 1, 0, 0, 3};
    const GrRectF rect = {0.25f, 0.0f, 0.75f, 0.5f};
    // Ids become bits of 32-bit words: 3 is bit 3 of word 0 (0x8), 40 is bit 8 of word 1 (0x100),
    // and GR_ID_NONE adds nothing, so the record carries two words.
    const uint32_t touched[3] = {3, 40, GR_ID_NONE};
    const GrTexelRect texels = {1, 2, 3, 4};
    // Eight RGB 565 pixels (2 x 4) of two bytes each fill these 16 bytes exactly.
    uint8_t pixels[16];
    const ImgSize size = {2, 4};
    char16_t name[8];
    uint32_t word = 0;
    uint32_t width = 0, height = 0, bits = 0, rate = 0;
    const uint32_t constants[10] = {};

    // Pointers take eight bytes here and the record has no padding: 8 for the head, 8 for &word, 4
    // for the count and 8 for the name make the 28 bytes of the expected line.
    DdiGetAdapterDesc desc = {{sizeof(DdiGetAdapterDesc), DDI_OP_GET_ADAPTER_DESC}, &word, 8, name};
    // The batch length counts the batch's own 16 bytes as well as the three records after it.
    // Sending other records with it means changing this sum.
    DdiDrawBatch batch = {{sizeof(DdiDrawBatch), DDI_OP_DRAW_BATCH}, 0, 16 + 16 + 16 + 56};
    DdiSetMaterial material = {{sizeof(DdiSetMaterial), DDI_OP_SET_MATERIAL}, 3, 0x80000};
    DdiSetTextures textures = {{sizeof(DdiSetTextures), DDI_OP_SET_TEXTURES}, 2, 1.5f};
    DdiDraw draw = {{sizeof(DdiDraw), DDI_OP_DRAW_GEOSET}, 1, 0, 4, 5, 6, 0x2000, 0x7F7F7F7F, 1, 3, constants, 2};
    // The colour triples are stored blue first, so 0.25 decodes as b and 1 as r.
    DdiSetLight light = {{sizeof(DdiSetLight), DDI_OP_SET_LIGHT}, 2, 1, {0.25f, 0.5f, 1}, {0, 0, 0}, {1, 2, 3},
                         1, 1e19f};
    DdiRecord destroyWindow = {sizeof(DdiRecord), DDI_OP_DESTROY_WINDOW};

    // Each row: what makes the records, and the lines they decode to.
    const std::vector<std::pair<std::function<void()>, std::vector<std::string>>> rows = {
        {[&] { GrDeviceValidate(d); }, {"  APPLY_CHANGES 12 changes=0xffffffff"}},
        {[&] { GrDeviceSetClipPlanes(d, 0, nullptr); GrDeviceSetClipPlanes(d, 2, planes); },
         {"  SET_CLIP_PLANES 16 apply=0 count=0", "  SET_CLIP_PLANES 48 apply=0 count=2 plane0=(0,1,0,-2) plane1=(1,0,0,3)"}},
        {[&] { GrDeviceSetFog(d, &grey, 10.0f, 100.0f); GrDeviceSetFadeRange(d, 5.0f, 50.0f); },
         {"  SET_FOG 24 colour=0xff808080 start=10 end=100 apply=0", "  SET_FADE_RANGE 20 near=5 far=50 apply=0"}},
        {[&] { GrDeviceSetViewport(d, &rect); }, {"  SET_VIEWPORT 28 x0=0.25 y0=0 x1=0.75 y1=0.5 apply=0"}},
        {[&] { GrDeviceSetCursor(d, nullptr, 3, -4); }, {"  SET_CURSOR 20 texture=none x=3 y=-4"}},
        {[&] { GrDeviceImeCommand(d, 4, 7, 9); }, {"  IME_COMMAND 20 command=4 value1=7 value2=9"}},
        {[&] { GrDeviceDisableCaps(d, 0x1000); }, {"  DISABLE_CAPS 12 mask=0x00001000"}},
        {[&] { GrDeviceGetWindow(d); }, {"  GET_WINDOW 16 window=@"}},
        {[&] { GrDevCopyToTextureId(GrDevResolve(d), 12); }, {"  COPY_TO_TEXTURE 12 texture=12"}},
        {[&] { GrDevPrepareMaterialId(GrDevResolve(d), 6); }, {"  PREPARE_MATERIAL 12 definition=6"}},
        {[&] {
             GrIdSetResident(slot, GR_KIND_TEXTURE, 40);
             GrIdSetResident(slot, GR_KIND_PERF_GRAPH, 9);
             GrIdRelease(GR_KIND_PERF_GRAPH, 9);
             GrIdTouch(slot, 3, touched, 0xFFFFFFFF, 0.0f);
             GrIdSendTextureData(40, &texels);
             GrDeviceTouchTextures(d, 0, nullptr);
         },
         // The update was queued before the submission queued the touched set.
         {"  RELEASE 16 kind=7 id=9", "  UPDATE_TEXTURE 28 texture=40 left=1 top=2 right=3 bottom=4",
          "  TOUCH_TEXTURES 20 words=2 0x00000008 0x00000100"}},
        {[&] { GrDeviceClear(d, 3, &colour); GrDeviceSetRenderTarget(d, nullptr, 1); },
         {"  CLEAR 16 flags=3 colour=0xff102030", "  SET_RENDER_TARGET 16 texture=none flags=1"}},
        {[&] { GrDeviceEndFrame(d); },
         {"  PERF_GRAPH 20 graph={graph} values=@", "  END_FRAME 12 reset=0"}},
        {[&] { GrDeviceCaptureBackBuffer(d, IMG_FORMAT_RGB_565, &size, pixels); },
         {"  READ_BACK_BUFFER 36 callback=@ format=5 width=2 height=4 dst=@"}},
        {[&] { GrDeviceApplySettings(d); }, {"  RESET_DEVICE 8"}},
        {[&] { GrDeviceQueryCaps(GR_BACK_END_DX8, 0, 8, name, &word, nullptr); },
         {"  QUERY_CAPS 40 adapter=0 chars=8 name=@ caps=@ memory=0"}},
        {[&] { GrDeviceGetAdapterInfo(GR_BACK_END_DX8, 1, 2, &width, &height, &bits, &rate); },
         {"  GET_DISPLAY_MODE 48 adapter=1 mode=2 width=@ height=@ bits=@ refresh=@"}},
        {[&] { SendDirect(desc, destroyWindow, light); },
         {"  GET_ADAPTER_DESC 28 caps=@ chars=8 name=@", "  DESTROY_WINDOW 8",
          "  SET_LIGHT 60 slot=2 kind=1 b=0.25 g=0.5 r=1 ambient_b=0 ambient_g=0 ambient_r=0 vx=1 vy=2 vz=3 "
          "near=1 far=1e+19"}},
        // A one-part batch: 16 + 16 + 16 + 56 bytes.
        {[&] { SendDirect(batch, material, textures, draw); },
         {"  DRAW_BATCH 16 ambient=0x00000000 batch=104", "    SET_MATERIAL 16 definition=3 flags=0x00080000",
          "    SET_TEXTURES 16 collage=2 priority=1.5",
          "    DRAW_GEOSET 56 model=1 part=0 source=4 vertices=5 view=6 flags=0x00002000 colour=0x7f7f7f7f "
          "group=1 lights=0x00000003 constants=@ count=2"}},
        {[&] { device.Close(); }, {"  DESTROY_DEVICE 8"}},
    };
    // The creation record came first.
    std::vector<std::string> expected = {"  CREATE_DEVICE 20 adapter=0 services=@"};
    // A row's records may still sit in a command list when its call returns, so nothing is decoded
    // until the last row has closed the device.
    for (const auto& [make, lines] : rows) {
        make();
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    // The frame-time graph's id is the device's to choose.
    const std::string graph = std::to_string(ddirec::RecordsOf(DDI_OP_PERF_GRAPH).at(0).Word(8));
    // The placeholder is seven characters long and stands at most once in a line, so one find and
    // one replace are enough.
    for (std::string& line : expected)
        if (const size_t at = line.find("{graph}"); at != std::string::npos)
            line.replace(at, 7, graph);
    std::vector<std::string> records;
    // The listing has a "call" header before the records of a call. Those headers are dropped,
    // since the rows say nothing about how records are split into calls; rfind with position 0 is
    // a starts-with test.
    for (const std::string& line : ddirec::Decode()) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        if (line.rfind("call ", 0) != 0)
            records.push_back(line);
    }
    ASSERT_FALSE(records.empty()) << "python3 is needed";
    // Every expected line, in order; the lines between them are other
    // records of the same calls.
    size_t at = 0;
    // Only a match moves the search on. When a line is not found, the next one is looked for from
    // the same place, so one absent record does not make the rest fail. A record that comes too
    // early counts as absent.
    for (const std::string& line : expected) {
        size_t found = at;
        while (found < records.size() && records[found] != line)
            ++found;
        EXPECT_LT(found, records.size()) << "missing after line " << at << ": " << line;
        if (found < records.size())
            at = found + 1;
    }
}

TEST_F(DdiTest, DecoderRejectsWhatTheTablesDoNotAllow)
{
    // Sizes that do not match the opcode, an unknown opcode and a draw
    // record outside a batch.
    DdiRecord shortClear = {8, DDI_OP_CLEAR};
    DdiRecord unknown = {8, 19};
    // The draw is well formed, so the decoder prints it in full before it reports that no batch
    // encloses it. GR_ID_NONE is listed as none and the null constants pointer as 0.
    DdiDraw draw = {{sizeof(DdiDraw), DDI_OP_DRAW_DYNASET}, 1, 0, 2, GR_ID_NONE, 3, 0, 0, 1, 0, nullptr, 0};
    for (const auto& [bytes, size] : std::vector<std::pair<const void*, uint32_t>>{
             {&shortClear, 8}, {&unknown, 8}, {&draw, uint32_t(sizeof draw)}})
        DxDdiProcess(0, size, bytes);
    // The number after "call" is the back end: 2 for records passed to DxDdiProcess, where the DX9
    // device listed in GrDevTest.cpp shows 3.
    EXPECT_EQ(ddirec::Decode(), (std::vector<std::string>{
                                    "call 2 slot 0 bytes 8",
                                    "  ERROR CLEAR size 8, expected 16",
                                    "call 2 slot 0 bytes 8",
                                    "  ERROR opcode 19 at 0",
                                    "call 2 slot 0 bytes 56",
                                    "  DRAW_DYNASET 56 model=1 part=0 source=2 vertices=none view=3 flags=0x00000000 "
                                    "colour=0x00000000 group=1 lights=0x00000000 constants=0 count=0",
                                    "  ERROR DRAW_DYNASET outside a batch",
                                }));
}

// The calls go through the function table that a back end receives, and most results are read back
// through the engine's own functions, so an entry wired to the wrong function shows up as a wrong
// value.
TEST_F(DdiTest, ServiceTableServesTheDevice)
{
    GrScopedDevice device;
    const uint32_t slot = device.Slot();
    const GrDdiServiceTable* const s = ddirec::Services(GR_BACK_END_DX9, slot);
    ASSERT_NE(s, nullptr);
    s->nopVoid();
    // A back end applying changes selects the window mode's set and writes
    // back what it used.
    uint32_t set = 9;
    // A fresh device has no set selected, so the answer is 0 here and becomes 1 once set 2 is
    // selected.
    EXPECT_EQ(s->deviceSlotGetStateSet(slot, &set), 0u);
    s->deviceSlotSelectStateSet(slot, 2, 0);
    EXPECT_EQ(s->deviceSlotGetStateSet(slot, &set), 1u);
    EXPECT_EQ(set, 2u);
    // Set 2 is current, so its width can be read without naming a set. The capabilities go to set
    // 0 and have to be read back with the set's number.
    s->deviceSlotSetState(slot, 2, GR_STATE_WIDTH, 1024, 0);
    s->deviceSlotSetState(slot, 0, GR_STATE_CAPS, 0x100000, 0);
    uint32_t value = 0;
    EXPECT_EQ(s->deviceSlotGetState(slot, GR_STATE_WIDTH, &value), 1u);
    EXPECT_EQ(value, 1024u);
    EXPECT_EQ(GrDeviceGetState(device.Get(), GR_STATE_WIDTH), 1024u);
    EXPECT_EQ(GrDeviceGetStateOf(device.Get(), 0, GR_STATE_CAPS), 0x100000u);
    EXPECT_STREQ(s->deviceSlotGetTitle(slot), "Untitled");
    EXPECT_EQ(s->deviceSlotGetParentWindow(slot), nullptr);

    // 70 and 71 are neighbours, so a mark that reached past its own id would show.
    s->idSetResident(slot, GR_KIND_GEOSET, 70);
    EXPECT_TRUE(GrIdIsResident(slot, GR_KIND_GEOSET, 70));
    EXPECT_FALSE(GrIdIsResident(slot, GR_KIND_GEOSET, 71));
    // The counter is not tied to this device and may already hold draws, so the test compares the
    // difference.
    const uint32_t before = GrPerfGetCounter(GR_PERF_DRAWS, GR_PERF_CURRENT);
    s->perfAddCounter(GR_PERF_DRAWS, 3);
    EXPECT_EQ(GrPerfGetCounter(GR_PERF_DRAWS, GR_PERF_CURRENT), before + 3);
}

}  // namespace
