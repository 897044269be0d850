// End to end: a frame of 500 geosets and 50 dynasets put into buffers the
// way the draw code does, the bytes the Host holds checked against numpy
// and Python, then 700 frames of a changing subset checked against a Python
// model of the pool's rules at every frame end.
#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Tests/Dx9BufferWorkload.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"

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
    GeometrySource source_;
};

TEST_F(Dx9BufferEndToEndTest, BytesAndPoolFiguresOver700Frames)
{
    Dx9Device* dev = dev_;
    Dx9BufferBinding binding;
    WorkloadBackEnd backEnd;
    backEnd.sharedSize = DX9_BUFFER_SHARED_SIZE;
    backEnd.dedicatedMin = DX9_BUFFER_DEDICATED_MIN;
    backEnd.geoset = [dev, &binding](const DdiDraw& record, WorkloadItem* out) {
        Dx9BufferItem item;
        if (!Dx9BufferFromGeoset(dev, &record, 0, &item))
            return false;
        Dx9BufferSetStream(dev, &binding, item.vertices);
        Dx9BufferSetIndices(dev, &binding, item.indices);
        *out = {item.vertices, item.indices};
        return true;
    };
    backEnd.dynaset = [dev, &binding](const DdiDraw& record, WorkloadItem* out) {
        Dx9BufferItem item;
        if (!Dx9BufferFromDynaset(dev, &record, &item))
            return false;
        Dx9BufferSetStream(dev, &binding, item.vertices);
        if (item.indices)
            Dx9BufferSetIndices(dev, &binding, item.indices);
        *out = {item.vertices, item.indices};
        return true;
    };
    backEnd.batch = [dev, &binding](bool in) {
        dev->inBatch = in;
        binding = {};
    };
    backEnd.release = [dev](uint32_t id) { return ReleaseGeoset<Dx9DdiProcess>(dev->slot, id); };
    backEnd.endFrame = [dev] { Dx9BufferEndFrame(dev); };
    backEnd.stats = [dev] { return Dx9BufferGetStats(dev); };
    RunWorkload(source_, backEnd);
}

}   // namespace
