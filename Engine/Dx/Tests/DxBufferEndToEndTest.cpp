// End to end on the Direct3D 8 back end: the shared workload of 500
// geosets and 50 dynasets, the Host's bytes against numpy and Python, and
// 700 frames of pool figures against the Python model with this back end's
// block sizes.
#include "Base/rtl/Handle.h"
#include "Engine/Dx/DxBuffer.h"
#include "Engine/Dx/Tests/DxDeviceFixture.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Tests/Dx9BufferWorkload.h"
#include "Engine/Gr/GrDev.h"

using namespace dxtest;
using dx9test::FillWorkload;
using dx9test::GeometrySource;
using dx9test::ReleaseGeoset;
using dx9test::RunWorkload;
using dx9test::WorkloadBackEnd;
using dx9test::WorkloadItem;

namespace {

// Drives the Direct3D 8 vertex and index buffers with the shared workload on a device from the
// fixture. The source is installed in g_dxServices and filled before the test body, which wraps
// the DxBuffer calls in a WorkloadBackEnd of callbacks and hands both to RunWorkload. The draw
// callbacks and the batch callback share one stream binding. TearDown takes the source out before
// the base class tears the device down.
class DxBufferEndToEndTest : public DxDeviceTest {
protected:
    void SetUp() override
    {
        DxDeviceTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the workload would be filled for a fixture that is not ready.
        if (HasFatalFailure())
            return;
        source_.Install(g_dxServices);
        FillWorkload(&source_);
    }
    void TearDown() override
    {
        source_.Remove();
        DxDeviceTest::TearDown();
    }
    GeometrySource source_;
};

TEST_F(DxBufferEndToEndTest, BytesAndPoolFiguresOver700Frames)
{
    DxDevice* dev = dev_;
    Dx9BufferBinding binding;
    WorkloadBackEnd backEnd;
    backEnd.sharedSize = DX_BUFFER_SHARED_SIZE;
    backEnd.dedicatedMin = DX_BUFFER_DEDICATED_MIN;
    backEnd.geoset = [dev, &binding](const DdiDraw& record, WorkloadItem* out) {
        DxBufferItem item;
        if (!DxBufferOutputGeoset(dev, 0, &record, &item))
            return false;
        DxBufferSetStream(dev, &binding, item.vertices);
        DxBufferSetIndices(dev, item.indices, item.vertices);
        *out = {item.vertices, item.indices};
        return true;
    };
    backEnd.dynaset = [dev, &binding](const DdiDraw& record, WorkloadItem* out) {
        DxBufferItem item;
        if (!DxBufferOutputDynaset(dev, &record, &item))
            return false;
        DxBufferSetStream(dev, &binding, item.vertices);
        // A dynaset can come back without indices; the null is still passed on in the item.
        if (item.indices)
            DxBufferSetIndices(dev, item.indices, item.vertices);
        *out = {item.vertices, item.indices};
        return true;
    };
    // Crossing a batch boundary empties the shared binding, so the next DxBufferSetStream cannot
    // match a stream remembered from before it.
    backEnd.batch = [dev, &binding](bool in) {
        dev->inBatch = in;
        binding = {};
    };
    backEnd.release = [dev](uint32_t id) { return ReleaseGeoset<DxDdiProcess>(dev->slot, id); };
    backEnd.endFrame = [dev] { DxBufferTrim(dev); };
    backEnd.stats = [dev] { return DxBufferGetStats(dev); };
    RunWorkload(source_, backEnd);
}

}   // namespace
