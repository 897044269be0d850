// Vertex formats: engine words to format codes and strides, SetFVF for
// plain codes, cached declarations for tangent-frame codes.
#include <cstring>
#include <vector>

#include "Engine/Dx9/Dx9Fvf.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"
#include "Engine/Gr/GrFvf.h"
#include "Host/Gfx/HostD3d9.h"

using namespace dx9test;

namespace {

TEST(Dx9FvfTest, CodesAndStrides)
{
    // Each row traces format bits to the code and to the bytes per vertex. In the second, position
    // 12, blend indices 4, normal 12 and two texture coordinate pairs 16 make 44. The last row has
    // both 0x100 and 0x200 set and still yields two pairs, not three: 12 + 4 + 16 = 32.
    struct Case {
        uint32_t format, code, stride;
    };
    const Case cases[] = {
        {0x1 | 0x4 | 0x100, 0x112, 32},
        {0x1 | 0x2 | 0x4 | 0x200, 0x8216, 44},
        {0x1 | 0x40 | 0x8 | 0x100, 0x40142, 36},
        {0x1 | 0x4 | 0x10 | 0x20 | 0x8 | 0x100, 0x30152, 60},
        {0x1, 0x2, 12},
        {0x1 | 0x8000, 0x802, 12 + 64},
        {0x1 | 0x8 | 0x300, 0x242, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dx9FvfFromFormat(c.format), c.code) << std::hex << c.format;
        EXPECT_EQ(Dx9FvfStride(c.format), c.stride) << std::hex << c.format;
    }
}

// Both formats must stop the process instead of returning a code: bit 0x80, and the packed tangent
// frame (0x40) together with a separate normal (0x4), which would describe the normal twice.
TEST(Dx9FvfDeathTest, FormatsWithoutAForm)
{
    EXPECT_DEATH(Dx9FvfFromFormat(0x1 | 0x80), "");
    EXPECT_DEATH(Dx9FvfFromFormat(0x1 | 0x40 | 0x4), "");
}

class Dx9FvfDeviceTest : public Dx9DeviceTest {};

// Reading the code back with GetFVF shows that it reached the device unchanged, and the zero count
// shows that no declaration was built on the way.
TEST_F(Dx9FvfDeviceTest, PlainCodesGoThroughSetFvf)
{
    HostGfxTestCallLog(true);
    Dx9FvfSet(dev_, Dx9FvfFromFormat(0x1 | 0x4 | 0x100));
    uint32_t fvf = 0;
    ASSERT_EQ(dev_->device->GetFVF(&fvf), HOST_D3D_OK);
    EXPECT_EQ(fvf, 0x112u);
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexDeclaration"), 0u);
}

TEST_F(Dx9FvfDeviceTest, TangentFrameCodesUseOneCachedDeclaration)
{
    // Taken as a baseline so that SetFVF calls made before this point do not matter; only the two
    // Dx9FvfSet calls below are measured.
    const uint64_t setFvf = HostGfxTestCallCount("SetFVF");
    const uint32_t code = Dx9FvfFromFormat(0x1 | 0x40 | 0x8 | 0x100);
    Dx9FvfSet(dev_, code);
    // The same code again must find the declaration made by the first call, so the creation count
    // stays at 1.
    Dx9FvfSet(dev_, code);
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexDeclaration"), 1u);
    // The private bits never reach SetFVF.
    EXPECT_EQ(HostGfxTestCallCount("SetFVF"), setFvf);
    IHostVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(dev_->device->GetVertexDeclaration(&declaration), HOST_D3D_OK);
    ASSERT_NE(declaration, nullptr);
    uint32_t count = 0;
    // GetDeclaration is called twice: a null array asks only for the element count, then the
    // second call fills a vector of that size.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), HOST_D3D_OK);
    std::vector<HostD3dVertexElement9> elements(count);
    ASSERT_EQ(declaration->GetDeclaration(elements.data(), &count), HOST_D3D_OK);
    // GetVertexDeclaration added a reference that must be given back here. The elements were
    // copied out, so they stay usable.
    declaration->Release();
    struct Want {
        uint16_t offset;
        uint8_t type, usage, usageIndex;
    };
    // Each offset is the sum of the sizes before it. The packed frame takes 4 bytes per vector, so
    // normal, tangent and binormal sit at 16, 20 and 24, and the 8 bytes of texture coordinates at
    // 28 end at the stride of 36.
    const Want want[] = {
        {0, HOST_D3DDECLTYPE_FLOAT3, HOST_D3DDECLUSAGE_POSITION, 0},
        {12, HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_COLOR, 0},
        {16, HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_NORMAL, 0},
        {20, HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_TANGENT, 0},
        {24, HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_BINORMAL, 0},
        {28, HOST_D3DDECLTYPE_FLOAT2, HOST_D3DDECLUSAGE_TEXCOORD, 0},
    };
    // Six real elements plus the end marker, which GetDeclaration counts too.
    ASSERT_EQ(count, 7u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(elements[i].stream, 0u) << i;
        EXPECT_EQ(elements[i].offset, want[i].offset) << i;
        EXPECT_EQ(elements[i].type, want[i].type) << i;
        EXPECT_EQ(elements[i].usage, want[i].usage) << i;
        EXPECT_EQ(elements[i].usageIndex, want[i].usageIndex) << i;
    }
    EXPECT_EQ(elements[6].stream, 0xFFu);
    EXPECT_EQ(elements[6].type, HOST_D3DDECLTYPE_UNUSED);
    // A refused declaration sets nothing and is not cached.
    HostGfxTestFail("CreateVertexDeclaration", 0, HOST_E_FAIL);
    const uint64_t sets = HostGfxTestCallCount("SetVertexDeclaration");
    // This code has not been set before in the test, so the cache cannot answer it and the
    // injected creation failure is reached.
    Dx9FvfSet(dev_, Dx9FvfFromFormat(0x1 | 0x4 | 0x10 | 0x20 | 0x200));
    EXPECT_EQ(HostGfxTestCallCount("SetVertexDeclaration"), sets);
    // The cache empties with the reset's release.
    Dx9DeclCacheDestroy(dev_);
    EXPECT_EQ(dev_->declCache, nullptr);
}

// Dx9FvfBuildDecl is called directly here, without Dx9FvfSet, and the test releases the
// declaration it gets back.
TEST_F(Dx9FvfDeviceTest, SkinnedDeclarationHasBlendIndices)
{
    // Skinned position with a tangent: position, D3DCOLOR blend indices at
    // 12, normal at 16, tangent at 28.
    IHostVertexDeclaration9* declaration = Dx9FvfBuildDecl(dev_, Dx9FvfFromFormat(0x1 | 0x2 | 0x4 | 0x10 | 0x100));
    ASSERT_NE(declaration, nullptr);
    uint32_t count = 0;
    declaration->GetDeclaration(nullptr, &count);
    std::vector<HostD3dVertexElement9> elements(count);
    declaration->GetDeclaration(elements.data(), &count);
    declaration->Release();
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(elements[1].usage, HOST_D3DDECLUSAGE_BLENDINDICES);
    EXPECT_EQ(elements[1].type, HOST_D3DDECLTYPE_D3DCOLOR);
    EXPECT_EQ(elements[2].offset, 16u);
    EXPECT_EQ(elements[3].offset, 28u);
    EXPECT_EQ(elements[3].usage, HOST_D3DDECLUSAGE_TANGENT);
    // The texture coordinates follow the 12-byte tangent: 28 + 12 = 40. The sixth element is the
    // end marker.
    EXPECT_EQ(elements[4].offset, 40u);
}

TEST_F(Dx9FvfDeviceTest, DeclarationsDescribeTheEnginesVertexBytes)
{
    // A vertex converted by the engine into a tangent-frame format with a
    // colour: every element of the declaration points at the bytes the
    // conversion wrote for it.
    const uint32_t format = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BINORMAL |
                            GR_FVF_TEX0;
    // The 15 floats are position 1 to 3, normal 4 to 6, a placeholder for the colour, tangent 7 to
    // 9, binormal 10 to 12 and texture coordinates 13 and 14. Values differ, so a wrong offset
    // reads a wrong number.
    const float source[] = {1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12, 13, 14};
    uint32_t colour = 0xFF336699;
    std::vector<float> vertex(source, source + 15);
    // The colour's bits are copied into slot 6; assigning the integer would convert it to a float
    // value and change the bytes.
    std::memcpy(&vertex[6], &colour, 4);
    std::vector<uint8_t> bytes(Dx9FvfStride(format));
    ASSERT_EQ(bytes.size(), 60u);
    GrFvfConvertVertices(bytes.data(), format, vertex.data(), format, 1, nullptr);
    IHostVertexDeclaration9* declaration = Dx9FvfBuildDecl(dev_, Dx9FvfFromFormat(format));
    ASSERT_NE(declaration, nullptr);
    uint32_t count = 0;
    declaration->GetDeclaration(nullptr, &count);
    std::vector<HostD3dVertexElement9> elements(count);
    declaration->GetDeclaration(elements.data(), &count);
    declaration->Release();
    // Finds the vertex bytes an element points at by its usage. The stream test leaves out the end
    // marker, whose usage field is no real usage; an absent usage gives null.
    auto at = [&](uint8_t usage) -> const uint8_t* {
        for (const HostD3dVertexElement9& e : elements)
            if (e.usage == usage && e.stream == 0)
                return bytes.data() + e.offset;
        return nullptr;
    };
    auto floatAt = [](const uint8_t* p) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    };
    ASSERT_TRUE(at(HOST_D3DDECLUSAGE_COLOR) && at(HOST_D3DDECLUSAGE_TANGENT) && at(HOST_D3DDECLUSAGE_BINORMAL));
    uint32_t gotColour;
    std::memcpy(&gotColour, at(HOST_D3DDECLUSAGE_COLOR), 4);
    EXPECT_EQ(gotColour, colour);
    // The first component of each vector is enough to identify it: 4, 7, 10 and 13 each start one
    // attribute in the source.
    EXPECT_EQ(floatAt(at(HOST_D3DDECLUSAGE_NORMAL)), 4.0f);
    EXPECT_EQ(floatAt(at(HOST_D3DDECLUSAGE_TANGENT)), 7.0f);
    EXPECT_EQ(floatAt(at(HOST_D3DDECLUSAGE_BINORMAL)), 10.0f);
    EXPECT_EQ(floatAt(at(HOST_D3DDECLUSAGE_TEXCOORD)), 13.0f);
}

}   // namespace
