// End to end: a 40-second fly-over at 600 units/s of a rolling terrain of
// the terrain writer (Tools/TerrainChunk.py), imported through TrnCreate and
// run by the task loop with the program's own level of detail and geometry
// on the real graphics engine. The texturing is a recording fake that hands
// every finished chunk a material of its form. Whenever the drawn models
// change, the geosets and index lists the engine holds for them go to the
// crack model, which also checks every vertex height against the writer's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/Tests/TrnUpdateTestKit.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kSamples = 192;   // 6 x 6 chunks

uint32_t g_materials = 0;

// The texturing's finish: a plain material of the chunk's form.
bool TexFinish(ITerrain*, TrnChunkRec* rec, int64_t*)
{
    const uint32_t grey = 0xff808080, op = 0;
    HGrTexture tex = GrBuildSolidTexture(&grey);
    HandleCloseSafe(rec->pendingMaterial);
    rec->pendingMaterial = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 0);
    HandleCloseSafe(tex);
    if (rec->flags & TRN_CHUNK_CELLS)
        rec->flags |= TRN_CHUNK_MATERIAL_CELLS;
    else
        rec->flags &= ~TRN_CHUNK_MATERIAL_CELLS;
    ++g_materials;
    return true;
}

const uint32_t* AllShown(uint32_t, uint32_t)
{
    static const std::vector<uint32_t> mask(17, 0x1ffff);
    return mask.data();
}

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
    seams.texFinish = TexFinish;
    seams.viewMask = AllShown;
    TrnSeamsSet(&seams);
    g_materials = 0;

    std::string input;
    uint32_t frames = 0, cellsDrawn = 0, sharedDrawn = 0;
    std::vector<std::pair<HGrGeoset, uint32_t>> last;
    const float mid = 48.0f * kSamples;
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
        auto put32 = [&](uint32_t v) { input.append(reinterpret_cast<const char*>(&v), 4); };
        auto putf = [&](float v) { input.append(reinterpret_cast<const char*>(&v), 4); };
        put32(uint32_t(drawn.size()));
        for (TrnChunkRec* r : drawn) {
            const CGrGeoset* g = GrGeosetFromHandle(r->geoset);
            ASSERT_EQ(r->flags & TRN_CHUNK_MODEL_CELLS ? 3845u : 261u, g->vertices->format);
            (r->flags & TRN_CHUNK_MODEL_CELLS ? cellsDrawn : sharedDrawn)++;
            put32(r->cx);
            put32(r->cy);
            put32(1);
            putf(t->rect[0]);
            putf(t->rect[3]);
            put32(g->indices.Count());
            input.append(reinterpret_cast<const char*>(g->indices.begin()), 2 * g->indices.Count());
            put32(g->vertices->vertexCount);
            put32(g->vertexSize);
            input.append(reinterpret_cast<const char*>(g->vertices->bytes.begin()),
                         size_t(g->vertices->vertexCount) * g->vertexSize);
        }
        ++frames;
    }
    TrnSeamsSet(nullptr);
    TrnDestroy(t);
    EXPECT_GT(frames, 5u);
    EXPECT_GT(cellsDrawn, 0u);
    EXPECT_GT(sharedDrawn, 0u);
    EXPECT_GT(g_materials, 36u);
    std::string head = "cracks HEIGHTS 192 192\n";
    head.append(reinterpret_cast<const char*>(&frames), 4);
    EXPECT_EQ(trntest::RunModel("trn_lod_model.py", head + input), "ok\n");
}

}  // namespace
