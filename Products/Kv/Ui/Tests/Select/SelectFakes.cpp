// The selection tests' fakes (see the header).
#include "Products/Kv/Ui/Tests/Select/SelectFakes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Base/rtl/File.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/UiCtl/UiApi.h"

// Replaces account, sound, graphics and model view calls with functions that answer from, or
// record into, one shared SelectFakeState. A test sets the answer fields first, drives the
// control, then reads the recorded values. The state is a function-local static that outlives each
// test, so the fixture's SetUp has to call SelectFakesReset to drop the previous test's values.
SelectFakeState& SelectFakes()
{
    static SelectFakeState state;
    return state;
}

void SelectFakesReset() { SelectFakes() = SelectFakeState{}; }

uint32_t GcGetFeatureCount(uint32_t featureId) { return featureId == 1 ? SelectFakes().extraSlots : 0; }
uint32_t MsCliGetChapterAccess() { return SelectFakes().chapterAccess; }
uint32_t MsCliGetChapterSet() { return SelectFakes().chapterSet; }

void UiPlaySound(const char16_t* name, uint32_t)
{
    uint32_t stream = 0;
    SelectFakes().sounds.push_back(FileIdDecode(name, &stream));
}

HGrTexture GrTextureCreateTarget(const ImgSize* size, uint32_t)
{
    if (SelectFakes().failTargets) return nullptr;
    return GrTextureCreate(IMG_FORMAT_ARGB_8888, size, 0, 0);
}

void GrDeviceSetRenderTarget(HGrDevice, HGrTexture texture, uint32_t)
{
    SelectFakes().renderTargets.push_back(texture != nullptr ? GrFakeIdOf(texture) : 0);
}

uint32_t GrDeviceFlush(HGrDevice)
{
    SelectFakeState& s = SelectFakes();
    // The count grows on failing calls too, so once failure starts it continues: with
    // flushFailAfter 2, calls 0 and 1 return 1 and call 2 onwards returns 0.
    return s.flushes++ >= s.flushFailAfter ? 0 : 1;
}

void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation, float value)
{
    // The texture id is stored as a float so that it fits in one row with the five values.
    SelectFakes().adjusts.push_back({float(GrFakeIdOf(texture)), brightness, contrast, hue, saturation, value});
}

void GrTransLookAt(uint32_t s, const Vec3& eye, const Vec3& target, const Vec3&)
{
    EXPECT_EQ(s, GR_STACK_VIEW);
    SelectFakes().lookEyes.push_back(eye);
    SelectFakes().lookTargets.push_back(target);
}

void GrTransOrtho(uint32_t, const GrRectF*, float) {}

// The ornament's mesh is recorded; its handle is a stand-in quad of the
// frame models' format.
HGrGeoset GrGeosetCreateEx(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t paletteCount, const uint32_t*, uint32_t,
                           const uint32_t*, uint32_t)
{
    EXPECT_EQ(uint32_t(format), 0x107u);
    SelectFakeState& s = SelectFakes();
    // A later call replaces the earlier mesh. Sizing comes first because memcpy needs the elements
    // to exist, and the caller's vertices must have OrnamentVertex's layout of nine 4-byte fields.
    s.ornament.resize(vertexCount);
    std::memcpy(s.ornament.data(), vertices, vertexCount * sizeof(SelectFakeState::OrnamentVertex));
    s.ornamentPalettes = paletteCount;
    // An index equal to vertexCount already fails: four vertices allow 0 to 3.
    for (uint32_t i = 0; i < indexCount; ++i) EXPECT_LT(indices[i], vertexCount);
    // Four vertices of five floats each, where the last two repeat x and y.
    const float quad[20] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
    const uint16_t tri[6] = {0, 1, 2, 0, 2, 3};
    return GrGeosetCreate(4, GrFvf(0x101), quad, 6, tri, 0);
}

// The camera handed to the model layer for the portraits.
void ModelSetView(const Vec3& position, const Vec3& direction)
{
    SelectFakes().viewEyes.push_back(position);
    SelectFakes().viewRays.push_back(direction);
}
