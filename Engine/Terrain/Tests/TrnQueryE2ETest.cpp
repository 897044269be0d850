// End to end: a terrain of the terrain writer (Tools/TerrainChunk.py) with
// ridges, 4 x 4 chunks, imported through TrnCreate and levelled by the task
// loop with the program's own level of detail and geometry while the camera
// flies over it for 10 seconds. Once a second the loop is run dry and the
// chunk models are drawn on the real graphics engine with its recording
// back end; the draw records ddi.py decodes name the geosets, whose indices
// and vertices are read as a back end reads them. Drawn-surface altitudes
// and line profiles are then checked against the numpy model on exactly
// those triangles, segment fractions against the model's brute force over
// the full grid (segments always walk the full-resolution cells).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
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
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnQueryLine.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kSamples = 128;

std::string Num(double v)
{
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}

// Draws the models of the chunks and appends the triangles of the geosets
// that the draw records name, as the back end reads them; the count of
// geosets drawn.
uint32_t DrawnByTheBackEnd(ITerrain* t, HGrDevice device, std::string* tris)
{
    std::vector<HGrModel> list;
    for (uint32_t cy = 0; cy < t->chunksDown; ++cy)
        for (uint32_t cx = 0; cx < t->chunksAcross; ++cx)
            if (const TrnChunkRec* r = TrnChunkGet(&t->chunks, cx, cy); r && r->model)
                list.push_back(r->model);
    GrModelsAttachView(uint32_t(list.size()), list.data());
    ddirec::Reset();
    GrDeviceRender(device, uint32_t(list.size()), list.data(), 0);
    GrDeviceFlush(device);
    const GrDdiServiceTable* services = nullptr;
    for (const ddirec::Call& call : ddirec::Calls())
        services = services ? services : ddirec::Services(call.backEnd, call.slot);
    if (!services)
        return 0;
    uint32_t drawn = 0;
    for (const std::string& line : ddirec::Decode()) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        ddirec::DrawnGeoset g;
        if (!ddirec::DrawnGeosetOf(line, services, &g))
            continue;
        const uint32_t indexCount = g.indexCount, format = g.format;
        const uint16_t* const indices = g.indices;
        const uint8_t* const vertices = g.vertices;
        const uint32_t size = GrFvfGetStoredVertexSize(format);
        for (uint32_t i = 0; i < indexCount; ++i) {
            float xyz[3];
            std::memcpy(xyz, vertices + size_t(indices[i]) * size, sizeof(xyz));
            for (float v : xyz)
                *tris += (tris->empty() ? "" : ",") + Num(v);
        }
        ++drawn;
    }
    return drawn;
}

TEST(TrnQueryE2E, FlyOverQueriesAgreeWithTheDrawnGeometry)
{
    trntest::ToolRun tool(R"(
h = np.array(T.rolling(128, 128, 300.0, 4)) + np.array(T.sine_ridge(128, 128, 700.0, 30.0))
t = T.Terrain(128, 128, h.tolist())
open(os.path.join(OUT, 'unpacked.bin'), 'wb').write(t.unpacked())
d = np.pad(np.array(t.decoded, np.float32), ((0, 1), (0, 1)), mode='edge')
np.save(os.path.join(OUT, 'heights.npy'), d)
print(OUT)
)");
    ASSERT_TRUE(tool.ok());
    std::string dir = tool.Text("stdout.txt");
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r'))
        dir.pop_back();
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
    ddirec::Reset();
    HGrDevice device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    for (uint32_t stack = 0; stack < GR_STACKS; ++stack)
        GrTransIdentity(stack);
    const float middle = 48.0f * kSamples;
    GrTransLookAt(GR_STACK_VIEW, {middle, middle, -60000.0f}, {middle, middle, 0.0f}, {0, 1, 0});
    const GrRectF window = {-20000, -20000, 20000, 20000};
    GrTransFrustum(GR_STACK_PROJECTION, &window, 100000);

    std::mt19937 rng(21);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const uint32_t view[3] = {0, 0, 0};
    // The first chunks, a little budget at a time, until one is built and
    // waits for its first triangulation: the drawn-surface query completes
    // it before it reads the tree.
    const float start[3] = {500.0f, 800.0f, -2500.0f};
    TrnUpdateFrame(t, start, view, 0);
    const TrnChunkRec* waiting = nullptr;
    for (uint32_t k = 0; k < 400 && !waiting; ++k) {
        TrnUpdateRun(t, 1);
        for (uint32_t c = 0; c < 16 && !waiting; ++c) {
            const TrnChunkRec* r = TrnChunkGet(&t->chunks, c % 4, c / 4);
            if (r && (r->flags & TRN_CHUNK_BUILT) && (r->flags & TRN_CHUNK_ALL_SIDES))
                waiting = r;
        }
    }
    ASSERT_NE(waiting, nullptr);
    float altitude = 0;
    EXPECT_EQ(TrnQuerySurfaceAltitude(t, waiting->x + 1536.0f, waiting->y - 1536.0f, 10.0f, &altitude), 1u);
    EXPECT_FALSE(waiting->flags & TRN_CHUNK_ALL_SIDES);

    // Each second's two documents (the drawn surface and lines; segment
    // fractions on the full grid), checked by the model in one run.
    std::vector<std::string> docs;
    uint32_t samples = 0;
    for (uint32_t frame = 1; frame <= 300; ++frame) {
        // 30 frames a second, from one corner to the other at 1200 units/s.
        const float s = float(frame) / 30.0f;
        const float camera[3] = {500.0f + 1200.0f * s, 800.0f + 1000.0f * s, -2500.0f};
        TrnUpdateFrame(t, camera, view, 1);
        if (frame % 30 != 0)
            continue;
        for (uint32_t k = 0; k < 1000 && t->tasks.pending != 0; ++k)
            TrnUpdateRun(t, 5000);
        ASSERT_EQ(t->tasks.pending, 0u);
        std::string tris;
        ASSERT_EQ(DrawnByTheBackEnd(t, device, &tris), 16u) << "second " << frame / 30;
        // The drawn surface and lines on the drawn triangles.
        std::ostringstream doc;
        doc.precision(9);
        doc << "{\"rect\":[" << rect[0] << "," << rect[1] << "," << rect[2] << "," << rect[3] << "],\"tris\":[" << tris
            << "],\"discs\":[";
        for (uint32_t k = 0; k < 40; ++k) {
            const float x = uniform(0.0f, rect[2]), y = uniform(0.0f, rect[3]), r = uniform(0.0f, 40.0f);
            float altitude = 0;
            const uint32_t hit = TrnQuerySurfaceAltitude(t, x, y, r, &altitude);
            doc << (k ? "," : "") << "[" << x << "," << y << "," << r << "," << hit << "," << altitude << "]";
        }
        doc << "],\"lines\":[";
        for (uint32_t k = 0; k < 6; ++k) {
            const float x0 = uniform(-1000.0f, rect[2] + 1000.0f), y0 = uniform(-1000.0f, rect[3] + 1000.0f);
            const float x1 = uniform(-1000.0f, rect[2] + 1000.0f), y1 = uniform(-1000.0f, rect[3] + 1000.0f);
            TArray<Vec3> points;
            const uint32_t result = TrnQueryLine(t, x0, y0, x1, y1, &points);
            doc << (k ? "," : "") << "{\"from\":[" << x0 << "," << y0 << "],\"to\":[" << x1 << "," << y1
                << "],\"result\":" << result << ",\"points\":[";
            for (uint32_t i = 0; i < points.Count(); ++i)
                doc << (i ? "," : "") << points[i].x << "," << points[i].y << "," << points[i].z;
            doc << "]}";
        }
        doc << "]}";
        if (const char* dump = std::getenv("TRN_QUERY_DUMP"))
            std::ofstream(std::string(dump) + std::to_string(frame / 30)) << doc.str();
        docs.push_back(doc.str());
        // Segment fractions on the full grid.
        std::ostringstream grid;
        grid.precision(9);
        grid << "{\"heights\":\"" << dir << "/heights.npy\",\"rect\":[" << rect[0] << "," << rect[1] << ","
             << rect[2] << "," << rect[3] << "],\"segments\":[";
        for (uint32_t k = 0; k < 40; ++k) {
            const Vec3 a{uniform(0.0f, rect[2]), uniform(0.0f, rect[3]), camera[2]};
            const Vec3 b{a.x + uniform(-3000.0f, 3000.0f), a.y + uniform(-3000.0f, 3000.0f), 3000.0f};
            float fraction = 0;
            const uint32_t hit = TrnIntersectSegmentFraction(t, a, b, &fraction);
            grid << (k ? "," : "") << "[" << a.x << "," << a.y << "," << a.z << "," << b.x << "," << b.y << ","
                 << b.z << "," << hit << "," << fraction << "]";
        }
        grid << "]}";
        docs.push_back(grid.str());
        ++samples;
    }
    EXPECT_EQ(samples, 10u);
    std::string all = "[";
    for (size_t i = 0; i < docs.size(); ++i)
        all += (i ? "," : "") + docs[i];
    std::istringstream verdicts(trntest::RunModel("trn_query_model.py", all + "]"));
    std::string verdict;
    for (size_t i = 0; i < docs.size(); ++i) {
        ASSERT_TRUE(std::getline(verdicts, verdict)) << "no verdict for document " << i;
        EXPECT_EQ(verdict, "ok") << "second " << i / 2 + 1 << (i % 2 ? ", segment fractions" : ", drawn surface");
    }
    TrnSeamsSet(nullptr);
    TrnDestroy(t);
    GrDeviceFlush(device);
    HandleCloseSafe(device);
    ddirec::Reset();
}

}  // namespace
