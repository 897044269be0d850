// End to end: a frame of 500 geosets and 50 dynasets put into buffers the
// way the draw code does, the bytes the Host holds checked against numpy
// and Python, then 700 frames of a changing subset checked against a Python
// model of the pool's rules at every frame end.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Tests/Dx9BufferWorkload.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"
#include "Host/Gfx/HostD3d9.h"

using namespace dx9test;

namespace {

class Dx9BufferEndToEndTest : public Dx9DeviceTest {
protected:
    void SetUp() override
    {
        Dx9DeviceTest::SetUp();
        source_.Install();
        FillWorkload(&source_);
        dev_->boneCapacity = kBones - 1;   // skinned geosets are skinned in software
    }
    void TearDown() override
    {
        source_.Remove();
        Dx9DeviceTest::TearDown();
    }
    std::vector<uint8_t> Read(const Dx9BufferAlloc* alloc)
    {
        std::vector<uint8_t> out(alloc->size);
        void* data = nullptr;
        const HostHResult hr =
            alloc->index ? alloc->block->indexBuffer->Lock(alloc->offset, alloc->size, &data, HOST_D3DLOCK_READONLY)
                         : alloc->block->vertexBuffer->Lock(alloc->offset, alloc->size, &data, HOST_D3DLOCK_READONLY);
        EXPECT_EQ(hr, HOST_D3D_OK);
        if (hr != HOST_D3D_OK)
            return {};
        std::memcpy(out.data(), data, out.size());
        if (alloc->index)
            alloc->block->indexBuffer->Unlock();
        else
            alloc->block->vertexBuffer->Unlock();
        return out;
    }
    GeometrySource source_;
};

TEST_F(Dx9BufferEndToEndTest, BytesAndPoolFiguresOver700Frames)
{
    for (uint32_t id = 1; id <= kWorkloadDynasets; ++id)
        source_.dynasets[id] = SourceDynaset{kDynasetFormat, 0, {}, {}, false};
    std::ostringstream trace;
    trace << DX9_BUFFER_SHARED_SIZE << ' ' << DX9_BUFFER_DEDICATED_MIN << '\n';
    std::string figures;
    for (uint32_t frame = 0; frame < kWorkloadFrames; ++frame) {
        dev_->inBatch = true;
        Dx9BufferBinding binding;
        for (uint32_t id = 1; id <= kWorkloadGeosets; ++id) {
            if (!DrawnIn(id, frame))
                continue;
            const GeosetKind kind = KindOf(id);
            DdiDraw record{};
            record.head = {sizeof record, DDI_OP_DRAW_GEOSET};
            record.modelId = 1;
            record.sourceId = id;
            record.vertexSetId = id;
            record.materialFlags = kind == GeosetKind::Sorted ? uint32_t(DX9_SORT_MAX) : 0u;
            Dx9BufferItem item;
            ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &record, 0, &item)) << id;
            Dx9BufferSetStream(dev_, &binding, item.vertices);
            Dx9BufferSetIndices(dev_, &binding, item.indices);
            const uint32_t indexCount = uint32_t(source_.lists[id].indices.size());
            trace << "G " << id << ' '
                  << (kind == GeosetKind::Skinned ? "skinned" : kind == GeosetKind::Sorted ? "sorted" : "static")
                  << ' ' << VertexCountOf(id) << " 32 " << indexCount << '\n';
            if (frame != 0)
                continue;
            // The bytes the Host holds.
            const std::vector<uint8_t> vertices = Read(item.vertices);
            if (kind == GeosetKind::Skinned) {
                const std::vector<float> expected = NumpySkin(source_, id);
                ASSERT_EQ(expected.size() * 4, vertices.size()) << id;
                for (size_t k = 0; k < expected.size(); ++k) {
                    float got;
                    std::memcpy(&got, vertices.data() + 4 * k, 4);
                    ASSERT_NEAR(got, expected[k], 1e-4f) << "geoset " << id << " value " << k;
                }
            } else {
                EXPECT_EQ(vertices, source_.geosets[id].bytes) << id;
            }
            std::vector<uint16_t> indices = source_.lists[id].indices;
            if (kind == GeosetKind::Sorted)
                indices = PythonSorted(source_, id);
            std::vector<uint8_t> indexBytes(indices.size() * 2);
            std::memcpy(indexBytes.data(), indices.data(), indexBytes.size());
            EXPECT_EQ(Read(item.indices), indexBytes) << id;
        }
        for (uint32_t id = 1; id <= kWorkloadDynasets; ++id) {
            SourceDynaset& d = source_.dynasets[id];
            d.count = DynasetCountOf(id, frame);
            d.bytes.resize(size_t(d.count) * 16);
            for (size_t k = 0; k < d.bytes.size(); ++k)
                d.bytes[k] = uint8_t(k * 31 + id + frame);
            d.indices.assign(id % 3 == 0 ? 0 : 3 * (d.count / 3), 0);
            for (size_t k = 0; k < d.indices.size(); ++k)
                d.indices[k] = uint16_t((k * 7) % d.count);
            DdiDraw record{};
            record.head = {sizeof record, DDI_OP_DRAW_DYNASET};
            record.sourceId = id;
            Dx9BufferItem item;
            ASSERT_TRUE(Dx9BufferFromDynaset(dev_, &record, &item));
            Dx9BufferSetStream(dev_, &binding, item.vertices);
            if (item.indices)
                Dx9BufferSetIndices(dev_, &binding, item.indices);
            trace << "D " << d.count << " 16 " << d.indices.size() << '\n';
            if (frame == 0) {
                EXPECT_EQ(Read(item.vertices), d.bytes) << id;
                if (item.indices) {
                    std::vector<uint8_t> indexBytes(d.indices.size() * 2);
                    std::memcpy(indexBytes.data(), d.indices.data(), indexBytes.size());
                    EXPECT_EQ(Read(item.indices), indexBytes) << id;
                }
            }
        }
        dev_->inBatch = false;
        // The engine's releases of this frame (opcode 28, kinds 5 and 4).
        Call release;
        for (uint32_t id = 1; id <= kWorkloadGeosets; ++id) {
            if (!ReleasedAt(id, frame))
                continue;
            release.Add<DdiRelease>(DDI_OP_RELEASE) = {{sizeof(DdiRelease), DDI_OP_RELEASE}, 5, id};
            release.Add<DdiRelease>(DDI_OP_RELEASE) = {{sizeof(DdiRelease), DDI_OP_RELEASE}, 4, id};
            trace << "R " << id << '\n';
        }
        if (!release.bytes.empty()) {
            ASSERT_EQ(release.Run(dev_->slot), DDI_OK);
        }
        Dx9BufferEndFrame(dev_);
        trace << "E\n";
        const Dx9BufferStats stats = Dx9BufferGetStats(dev_);
        figures += std::to_string(stats.blocks) + ' ' + std::to_string(stats.used) + ' ' +
                   std::to_string(stats.live) + '\n';
    }
    const std::string model = KvRunPython(PoolModel(), trace.str());
    ASSERT_FALSE(model.empty());
    // Compare frame by frame so that a difference names its frame.
    std::istringstream want(model), got(figures);
    std::string wantLine, gotLine;
    for (uint32_t frame = 0; frame < kWorkloadFrames; ++frame) {
        ASSERT_TRUE(std::getline(want, wantLine));
        ASSERT_TRUE(std::getline(got, gotLine));
        ASSERT_EQ(gotLine, wantLine) << "frame " << frame;
    }
}

}   // namespace
