// End to end: a 40-second fly-over at 600 units/s of a rolling terrain of
// the terrain writer (Tools/TerrainChunk.py), imported through TrnCreate and
// run by the task loop with the program's own level of detail and geometry
// on the real graphics engine and its recording back end
// (Engine/Gr/Tests/DdiRecorder.h). The texturing is a recording fake that
// hands every finished chunk a material of its form. Whenever the drawn
// models change, they are drawn: the draw records ddi.py decodes name the
// geosets, whose indices and vertices are read as a back end reads them
// (the copied service table) and go to the crack model, which also checks
// every vertex height against the writer's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Tests/DdiRecorder.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Terrain/Tests/TrnDrawKit.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/Tests/TrnUpdateTestKit.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kSamples = 192;   // 6 x 6 chunks

TEST(TrnLodE2E, FlyOverDrawsTheHeightsWithoutCracks)
{
    trntest::ToolRun tool(R"(
t = T.Terrain(192, 192, T.rolling(192, 192))
open(os.path.join(OUT, 'unpacked.bin'), 'wb').write(t.unpacked())
)");
    ASSERT_TRUE(tool.ok());
    const trntest::Bytes unpacked = tool.File("unpacked.bin");
    const float rect[4] = {0.0f, 0.0f, 96.0f * kSamples, 96.0f * kSamples};
    MsProgress progress;
    const char16_t names[1] = {0};
    ITerrain* t = TrnCreate(rect, 0, uint32_t(unpacked.size()), unpacked.data(), names, &progress);
    ASSERT_NE(t, nullptr);
    TrnSeams seams = *TrnSeamsGet();
    seams.texFinish = trntest::PlainMaterialFinish;
    seams.viewMask = trntest::AllChunksShown;
    TrnSeamsSet(&seams);
    trntest::g_plainMaterials = 0;
    ddirec::Reset();
    HGrDevice device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    for (uint32_t stack = 0; stack < GR_STACKS; ++stack)
        GrTransIdentity(stack);
    // Looking down (z grows downwards) on the whole terrain.
    const float middle = 48.0f * kSamples;
    GrTransLookAt(GR_STACK_VIEW, {middle, middle, -60000.0f}, {middle, middle, 0.0f}, {0, 1, 0});
    const GrRectF window = {-20000, -20000, 20000, 20000};
    GrTransFrustum(GR_STACK_PROJECTION, &window, 100000);

    std::string input;
    uint32_t draws = 0;
    uint32_t frames = 0, cellsDrawn = 0, sharedDrawn = 0;
    std::vector<std::pair<HGrGeoset, uint32_t>> last;
    const float mid = middle;
    for (uint32_t f = 0; f < 2400; ++f) {
        const float angle = float(f) * 10.0f / 6000.0f;
        const float camera[3] = {mid + 6000.0f * std::cos(angle), mid + 6000.0f * std::sin(angle), -1500.0f};
        const uint32_t view[3] = {0, 0, 0};
        TrnUpdateFrame(t, camera, view, 1);
        TArray<HGrModel> models;
        TrnUpdateCollectModels(t, 0, &models);
        // The chunks drawn this frame and what their models draw.
        std::vector<TrnChunkRec*> drawn;
        std::vector<std::pair<HGrGeoset, uint32_t>> now;
        for (uint32_t cy = 0; cy < t->chunksDown; ++cy)
            for (uint32_t cx = 0; cx < t->chunksAcross; ++cx) {
                TrnChunkRec* r = TrnChunkGet(&t->chunks, cx, cy);
                if (!r || !r->model)
                    continue;
                bool listed = false;
                for (HGrModel m : models)
                    listed = listed || m == r->model;
                ASSERT_TRUE(listed);
                drawn.push_back(r);
                now.push_back({r->geoset, GrGeosetFromHandle(r->geoset)->indices.Count()});
            }
        models.Free();
        if (now == last)
            continue;
        last = now;
        // Draw them; the draw records name the geosets.
        std::vector<HGrModel> list;
        for (TrnChunkRec* r : drawn)
            list.push_back(r->model);
        GrModelsAttachView(uint32_t(list.size()), list.data());
        ddirec::Reset();
        GrDeviceRender(device, uint32_t(list.size()), list.data(), 0);
        GrDeviceFlush(device);
        const GrDdiServiceTable* services = nullptr;
        for (const ddirec::Call& call : ddirec::Calls())
            services = services ? services : ddirec::Services(call.backEnd, call.slot);
        ASSERT_NE(services, nullptr);
        std::string chunks;
        uint32_t count = 0;
        auto put32 = [&](uint32_t v) { chunks.append(reinterpret_cast<const char*>(&v), 4); };
        auto putf = [&](float v) { chunks.append(reinterpret_cast<const char*>(&v), 4); };
        for (const std::string& line : ddirec::Decode()) {
            ASSERT_EQ(line.find("ERROR"), std::string::npos) << line;
            ddirec::DrawnGeoset g;
            if (!ddirec::DrawnGeosetOf(line, services, &g))
                continue;
            const uint32_t indexCount = g.indexCount, vertexCount = g.vertexCount, format = g.format;
            const uint16_t* const indices = g.indices;
            const uint8_t* const vertices = g.vertices;
            ASSERT_TRUE(format == 261 || format == 3845) << format;
            (format == 3845 ? cellsDrawn : sharedDrawn)++;
            const uint32_t size = GrFvfGetStoredVertexSize(format);
            // The chunk: the one whose square holds the first vertex's corner.
            float minX = 1e30f, maxY = -1e30f;
            for (uint32_t v = 0; v < vertexCount; ++v) {
                float xy[2];
                std::memcpy(xy, vertices + size_t(v) * size, sizeof(xy));
                minX = std::min(minX, xy[0]);
                maxY = std::max(maxY, xy[1]);
            }
            put32(uint32_t((minX - t->rect[0]) / 3072.0f + 0.5f));
            put32(uint32_t((t->rect[3] - maxY) / 3072.0f + 0.5f));
            put32(1);
            putf(t->rect[0]);
            putf(t->rect[3]);
            put32(indexCount);
            chunks.append(reinterpret_cast<const char*>(indices), 2 * indexCount);
            put32(vertexCount);
            put32(size);
            chunks.append(reinterpret_cast<const char*>(vertices), size_t(vertexCount) * size);
            ++count;
        }
        EXPECT_EQ(count, drawn.size()) << "frame " << f;
        draws += count;
        input.append(reinterpret_cast<const char*>(&count), 4);
        input += chunks;
        ++frames;
    }
    TrnSeamsSet(nullptr);
    TrnDestroy(t);
    GrDeviceFlush(device);
    HandleCloseSafe(device);
    ddirec::Reset();
    EXPECT_GT(frames, 5u);
    EXPECT_GT(draws, 36u);
    EXPECT_GT(cellsDrawn, 0u);
    EXPECT_GT(sharedDrawn, 0u);
    EXPECT_GT(trntest::g_plainMaterials, 36u);
    std::string head = "cracks HEIGHTS 192 192\n";
    head.append(reinterpret_cast<const char*>(&frames), 4);
    EXPECT_EQ(trntest::RunModel("trn_lod_model.py", head + input), "ok\n");
}

}  // namespace
