// The command loop, vertex formats and lights.
#include <thread>

#include "Engine/Dx/DxFvf.h"
#include "Engine/Dx/Tests/DxTestUtil.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrFvf.h"
#include "Host/Gfx/HostD3d8.h"

using namespace dxtest;

namespace {

// Checks three stateless or nearly stateless parts of the back end: vertex format conversion,
// light records and the command loop that walks records in a byte buffer. The format tests call
// plain functions. The light test fills a DxDevice by hand around a real Host device and passes it
// to DxLightSet, while the command tests build records in a Call and run them against a slot,
// watching the result code and the size of the slot table. Programming errors are expected to end
// the process, so they run as death tests.
TEST(DxFvfTest, EngineFormatsAndSizes)
{
    struct Case {
        uint32_t format, fvf, size;
    };
    // The sizes add up by component. 0x152 is position 12, normal 12, colour 4 and one texture set
    // 8, which makes 36; 0x1156 adds a 4-byte bone word and makes 40. 0x812 is 12 + 12 + 8 sets of
    // 8 = 88.
    const Case cases[] = {
        {0x10D, 0x152, 36},
        {0x10F, 0x1156, 40},
        {0x001, 0x002, 12},
        {0x009, 0x042, 16},
        {0x401, 0x302, 36},    // the highest set decides the count: three sets
        {0x8105, 0x812, 88},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DxFvfFromGr(c.format), c.fvf) << std::hex << c.format;
        EXPECT_EQ(DxFvfSize(c.fvf), c.size) << std::hex << c.fvf;
    }
}

TEST(DxFvfDeathTest, FormatsWithoutAnFvfAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DxFvfFromGr(GR_FVF_POSITION | GR_FVF_TANGENT), "");
    EXPECT_DEATH(DxFvfFromGr(GR_FVF_MATRIX_INDEX), "");
    EXPECT_DEATH(DxFvfSize(0x4), "");
}

using DxLightTest = DxTest;

TEST_F(DxLightTest, DirectionalAndPointLights)
{
    IHostDirect3D8* d3d = DxBindGet();
    ASSERT_NE(d3d, nullptr);
    HostD3dPresentParameters8 pp{};
    pp.backBufferWidth = 16;
    pp.backBufferHeight = 16;
    pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
    pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
    pp.windowed = 1;
    DxDevice dev{};
    ASSERT_EQ(d3d->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                &dev.device),
              HOST_D3D_OK);
    // All bits start set so that the check below can show bit 3, and no other, being cleared by
    // setting slot 3.
    dev.lightMask = 0xFFFFFFFF;

    DdiSetLight record{};
    record.slot = 3;
    record.kind = 0;
    // Record colours run blue, green, red, the reverse of the Direct3D structure: index 0 must
    // arrive in diffuse.b and index 2 in diffuse.r.
    record.colour[0] = 0.1f;   // blue
    record.colour[1] = 0.2f;
    record.colour[2] = 0.3f;   // red
    record.ambient[0] = 0.4f;
    record.ambient[2] = 0.6f;
    record.vector[2] = -1.0f;
    record.rangeNear = 1.0f;
    record.rangeFar = 50.0f;
    EXPECT_EQ(DxLightSet(&dev, &record), 0u);
    const HostD3dLight8& directional = dev.lights[3];
    EXPECT_EQ(directional.type, uint32_t(HOST_D3DLIGHT_DIRECTIONAL));
    EXPECT_FLOAT_EQ(directional.diffuse.r, 0.3f);
    EXPECT_FLOAT_EQ(directional.diffuse.g, 0.2f);
    EXPECT_FLOAT_EQ(directional.diffuse.b, 0.1f);
    EXPECT_FLOAT_EQ(directional.ambient.r, 0.6f);
    EXPECT_FLOAT_EQ(directional.ambient.b, 0.4f);
    EXPECT_FLOAT_EQ(directional.direction.z, -1.0f);
    EXPECT_FLOAT_EQ(directional.attenuation0, 1.0f);
    EXPECT_FLOAT_EQ(directional.attenuation1, 0.0f);
    EXPECT_FLOAT_EQ(directional.range, 1e19f);
    EXPECT_EQ(dev.lightMask, 0xFFFFFFFFu & ~(1u << 3));

    record.slot = 4;
    record.kind = 1;
    record.vector[0] = 5.0f;
    EXPECT_EQ(DxLightSet(&dev, &record), 0u);
    const HostD3dLight8& point = dev.lights[4];
    EXPECT_EQ(point.type, uint32_t(HOST_D3DLIGHT_POINT));
    EXPECT_FLOAT_EQ(point.position.x, 5.0f);
    EXPECT_FLOAT_EQ(point.attenuation0, 0.0f);
    EXPECT_FLOAT_EQ(point.attenuation1, 0.64f);
    EXPECT_FLOAT_EQ(point.range, 50.0f);

    // A near range of 1e19 turns the fall-off into a constant one: attenuation0 becomes 1 and the
    // range 1e19, although rangeFar is still 50.
    record.rangeNear = 1e19f;
    EXPECT_EQ(DxLightSet(&dev, &record), 0u);
    EXPECT_FLOAT_EQ(dev.lights[4].attenuation0, 1.0f);
    EXPECT_FLOAT_EQ(dev.lights[4].range, 1e19f);
    EXPECT_EQ(HostGfxTestCallCount("SetLight"), 3u);

    // A lost device answers 2 before Direct3D is reached, so the SetLight count stays at 3.
    dev.lost = true;
    EXPECT_EQ(DxLightSet(&dev, &record), 2u);
    EXPECT_EQ(HostGfxTestCallCount("SetLight"), 3u);
    dev.lost = false;

    record.kind = 0;
    record.vector[0] = record.vector[1] = record.vector[2] = 0.0f;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DxLightSet(&dev, &record), "");
    // The record still holds the zero direction that asserts above, so an answer of 4 also shows
    // that the missing device is noticed before the direction is looked at.
    dev.device->Release();
    dev.device = nullptr;
    EXPECT_EQ(DxLightSet(&dev, &record), 4u);
}

using DxDdiTest = DxTest;

// The record keeps pointers into out, so the array of four must outlive each run of the returned
// call, including runs of copies of its bytes.
Call ModeQuery(uint32_t mode, uint32_t* out)
{
    Call call;
    auto& get = call.Add<DdiGetDisplayMode>(DDI_OP_GET_DISPLAY_MODE);
    get.mode = mode;
    get.width = &out[0];
    get.height = &out[1];
    get.bitsPerPixel = &out[2];
    get.refreshRate = &out[3];
    return call;
}

TEST_F(DxDdiTest, ResultsAndTheSlotTable)
{
    // Earlier display-mode queries may have left empty slots; a capability
    // query shrinks them away.
    Call shrink;
    uint32_t ignored = 0;
    shrink.Add<DdiQueryCaps>(DDI_OP_QUERY_CAPS).caps = &ignored;
    shrink.Run(0);
    ASSERT_EQ(DxDdiSlotCount(), 0u);
    // No bytes: the table grows, nothing runs.
    EXPECT_EQ(DxDdiProcess(2, 0, nullptr), 0u);
    // Naming slot 2 is enough to grow the table to slots 0, 1 and 2, even with no records to run.
    EXPECT_EQ(DxDdiSlotCount(), 3u);

    // A failing record then a succeeding one: both run, the last decides.
    uint32_t out[4] = {};
    Call bad = ModeQuery(100000, out);
    Call good = ModeQuery(0, out);
    EXPECT_EQ(bad.Run(0), 6u);
    Call both;
    both.bytes = bad.bytes;
    both.bytes.insert(both.bytes.end(), good.bytes.begin(), good.bytes.end());
    // Cleared first, so a nonzero width afterwards proves that the record behind the failing one
    // ran.
    out[0] = 0;
    EXPECT_EQ(both.Run(0), 0u);
    EXPECT_NE(out[0], 0u);
    Call reversed;
    reversed.bytes = good.bytes;
    reversed.bytes.insert(reversed.bytes.end(), bad.bytes.begin(), bad.bytes.end());
    EXPECT_EQ(reversed.Run(0), 6u);

    // Opcode 26 shrinks the table back to empty, releasing the owner thread.
    Call query;
    uint32_t caps = 0;
    query.Add<DdiQueryCaps>(DDI_OP_QUERY_CAPS).caps = &caps;
    EXPECT_EQ(query.Run(3), 0u);
    EXPECT_EQ(DxDdiSlotCount(), 0u);
    // Starts at 99 because success is 0. The join comes before the check, so the value is complete
    // when it is read.
    uint32_t fromThread = 99;
    std::thread([&] { fromThread = query.Run(3); }).join();
    EXPECT_EQ(fromThread, 0u);
    EXPECT_EQ(DxDdiSlotCount(), 0u);
}

TEST_F(DxDdiTest, ProgrammingErrorsAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Bad {
        const char* what;
        uint32_t opcode, size;
    };
    for (const Bad& bad : {Bad{"19", 19, 8}, Bad{"25", DDI_OP_SET_MATERIAL, 16}, Bad{"31", 31, 8},
                           Bad{"35", 35, 8}, Bad{"size 0", DDI_OP_QUERY_CAPS, 0},
                           Bad{"size 4", DDI_OP_QUERY_CAPS, 4}, Bad{"draw outside", DDI_OP_DRAW_GEOSET, 56}}) {
        // Sixteen words are the 64 bytes passed below, so each case fails for its opcode or size
        // and not for a short buffer. Word 0 is the size and word 1 the opcode; size 4 could not
        // even hold both.
        std::vector<uint32_t> words(16, 0);
        words[0] = bad.size;
        words[1] = bad.opcode;
        EXPECT_DEATH(DxDdiProcess(0, 64, words.data()), "") << bad.what;
    }
    // A record larger than the bytes left.
    std::vector<uint32_t> big(4, 0);
    big[0] = 40;
    big[1] = DDI_OP_QUERY_CAPS;
    EXPECT_DEATH(DxDdiProcess(0, 16, big.data()), "");
}

TEST_F(DxDdiTest, DevicesOwnTheirSlotsAndThread)
{
    // Each statement below runs in a child process, so the devices it creates do not appear in
    // this process's slot table.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The create record is the last of its call; a batch may not run past the bytes.
    EXPECT_DEATH(
        {
            Call call;
            call.Add<DdiCreateDevice>(DDI_OP_CREATE_DEVICE).services = &GrDdiServices;
            call.Add<DdiEndFrame>(DDI_OP_END_FRAME);
            call.Run(1);
        },
        "");
    EXPECT_DEATH(
        {
            Call create;
            create.Add<DdiCreateDevice>(DDI_OP_CREATE_DEVICE).services = &GrDdiServices;
            create.Run(1);
            Call batch;
            batch.Add<DdiDrawBatch>(DDI_OP_DRAW_BATCH).batchSize = 64;
            batch.Run(1);
        },
        "");
    // Another thread while a device exists.
    EXPECT_DEATH(
        {
            Call create;
            create.Add<DdiCreateDevice>(DDI_OP_CREATE_DEVICE).services = &GrDdiServices;
            create.Run(2);
            std::thread([] { DxDdiProcess(2, 0, nullptr); }).join();
        },
        "");
}

}   // namespace
