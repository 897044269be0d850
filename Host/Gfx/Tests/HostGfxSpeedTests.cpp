// What the device spares GL, at call level (the GL counters): redundant
// state and bindings skipped, programs compiled only for state that shapes
// code.
#include "Host/Gfx/HostGfxDevice.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

namespace {

class SpeedTest : public D3d9Test {
protected:
    void SetUp() override
    {
        D3d9Test::SetUp();
        before_ = HostGfxTestGlLive();
        ASSERT_TRUE(MakeDevice(64, 64));
        std::vector<uint32_t> texels(16 * 16, 0xFF8040C0);
        texture_ = MakeTexture(16, 16, texels);
        ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(GfxTexVertex), 0, kFvfTex, HOST_D3DPOOL_MANAGED, &vertices_,
                                              nullptr),
                  HOST_S_OK);
        void* p = nullptr;
        ASSERT_EQ(vertices_->Lock(0, 0, &p, 0), HOST_S_OK);
        const GfxTexVertex q[4] = {{8, 8, 0, 1, 0xFFFFFFFF, 0, 0},
                                   {40, 8, 0, 1, 0xFFFFFFFF, 1, 0},
                                   {8, 40, 0, 1, 0xFFFFFFFF, 0, 1},
                                   {40, 40, 0, 1, 0xFFFFFFFF, 1, 1}};
        std::memcpy(p, q, sizeof q);
        ASSERT_EQ(vertices_->Unlock(), HOST_S_OK);
        ASSERT_EQ(device_->CreateIndexBuffer(12, 0, HOST_D3DFMT_INDEX16, HOST_D3DPOOL_MANAGED, &indices_, nullptr),
                  HOST_S_OK);
        ASSERT_EQ(indices_->Lock(0, 0, &p, 0), HOST_S_OK);
        const uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
        std::memcpy(p, idx, sizeof idx);
        ASSERT_EQ(indices_->Unlock(), HOST_S_OK);
    }
    void TearDown() override
    {
        indices_.reset();
        vertices_.reset();
        if (texture_ != nullptr)
            texture_->Release();
        D3d9Test::TearDown();
    }
    void IndexedQuad()
    {
        ASSERT_EQ(device_->SetStreamSource(0, vertices_.get(), 0, sizeof(GfxTexVertex)), HOST_S_OK);
        ASSERT_EQ(device_->SetIndices(indices_.get()), HOST_S_OK);
        ASSERT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), HOST_S_OK);
    }
    // A frame of one state: user-memory quads and indexed quads, textured.
    void Frame()
    {
        ASSERT_EQ(device_->SetTexture(0, texture_), HOST_S_OK);
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ALPHABLENDENABLE, 1), HOST_S_OK);
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_SRCALPHA), HOST_S_OK);
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_INVSRCALPHA), HOST_S_OK);
        for (int i = 0; i < 3; ++i)
            DrawQuad(4, 4, 30, 30, 0x80FF0000);
        for (int i = 0; i < 2; ++i)
            IndexedQuad();
    }

    // Draws an untextured quad (x, y)-(x + size, y + size) of `colour`,
    // written into `buffer` at `offset` with the lock `flags`.
    void DynamicQuad(IHostVertexBuffer9* buffer, uint32_t offset, uint32_t flags, float x, float y, float size,
                     uint32_t colour)
    {
        void* p = nullptr;
        ASSERT_EQ(buffer->Lock(offset, 4 * sizeof(GfxTexVertex), &p, flags), HOST_S_OK);
        const GfxTexVertex q[4] = {{x, y, 0, 1, colour, 0, 0}, {x + size, y, 0, 1, colour, 0, 0},
                                   {x, y + size, 0, 1, colour, 0, 0}, {x + size, y + size, 0, 1, colour, 0, 0}};
        std::memcpy(p, q, sizeof q);
        ASSERT_EQ(buffer->Unlock(), HOST_S_OK);
        ASSERT_EQ(device_->SetStreamSource(0, buffer, 0, sizeof(GfxTexVertex)), HOST_S_OK);
        ASSERT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, int32_t(offset / sizeof(GfxTexVertex)), 0, 4,
                                                0, 2),
                  HOST_S_OK);
    }
    void MakeDynamic(uint32_t bytes, IHostVertexBuffer9** out)
    {
        ASSERT_EQ(device_->CreateVertexBuffer(bytes, HOST_D3DUSAGE_DYNAMIC | HOST_D3DUSAGE_WRITEONLY, kFvfTex,
                                              HOST_D3DPOOL_DEFAULT, out, nullptr),
                  HOST_S_OK);
    }
    void Untextured()
    {
        ASSERT_EQ(device_->SetTexture(0, nullptr), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG2), HOST_S_OK);
        ASSERT_EQ(device_->SetFVF(kFvfTex), HOST_S_OK);
        ASSERT_EQ(device_->SetIndices(indices_.get()), HOST_S_OK);
    }

    // Releases the fixture's resources and the device (the test's own
    // resources released before): every GL object they made is deleted.
    void ExpectDeviceLeavesNoGlObject()
    {
        indices_.reset();
        vertices_.reset();
        texture_->Release();
        texture_ = nullptr;
        EXPECT_EQ(device_->Release(), 0u);
        device_ = nullptr;
        for (uint32_t k = 0; k < HOST_GFX_GL_KINDS; ++k)
            EXPECT_EQ(HostGfxTestGlLive().objects[k], before_.objects[k]) << "GL object kind " << k;
    }

    HostGfxGlLive before_ {};   // the GL objects alive before the device
    IHostTexture9* texture_ = nullptr;
    D3dRef<IHostVertexBuffer9> vertices_;
    D3dRef<IHostIndexBuffer9> indices_;
};

} // namespace

// The same frame a second time: draws, uploads and the frame's own two
// switches of vertex source (user memory to the buffer and back) only; no
// other state call, binding or program build; the same picture. With
// separate vertex formats (GL 4.3) a switch rebinds the buffer and
// specifies no vertex format (one layout, no shader); at the 3.3 floor
// each switch sets the attribute pointers again.
TEST_F(SpeedTest, SecondFrameIssuesNoState)
{
    const bool separate = HostD3d9DeviceGfx(device_)->core->features.vertexAttribBinding;
    Frame();
    const HostGfxGlCounters a = HostGfxTestGlCounters();
    Frame();
    const HostGfxGlCounters b = HostGfxTestGlCounters();
    EXPECT_EQ(b.stateCalls - a.stateCalls, 2u);
    EXPECT_EQ(b.vertexFormats - a.vertexFormats, separate ? 0u : 2u);
    EXPECT_GT(b.stateSkipped, a.stateSkipped);
    EXPECT_EQ(b.links, a.links);
    EXPECT_EQ(b.programMisses, a.programMisses);
    EXPECT_EQ(b.draws - a.draws, 5u);
    const std::vector<uint8_t> first = ReadBack();
    EXPECT_EQ(Pixel(first, 64, 20, 20), 0xFF8040C0u);   // texture times white
    EXPECT_EQ(Pixel(first, 64, 6, 6), 0xFF800000u);     // texture times red
    // The read-back's GL work behind the device: everything is set again
    // once, and the picture is the same.
    Frame();
    const HostGfxGlCounters c = HostGfxTestGlCounters();
    Frame();
    EXPECT_EQ(HostGfxTestGlCounters().stateCalls - c.stateCalls, 2u);
    EXPECT_EQ(ReadBack(), first);
}

// Draws alternating between two blend states issue, each, only the calls
// that differ: the same number per switch, and nothing for the rest.
TEST_F(SpeedTest, AlternatingStatesIssueOnlyTheDifference)
{
    Frame();
    const auto draw = [&](int i) {
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_SRCBLEND, i % 2 == 0 ? HOST_D3DBLEND_SRCALPHA : HOST_D3DBLEND_ONE),
                  HOST_S_OK);
        IndexedQuad();
    };
    draw(0);
    const uint64_t before = HostGfxTestGlCounters().stateCalls;
    draw(1);
    const uint64_t perSwitch = HostGfxTestGlCounters().stateCalls - before;
    EXPECT_GE(perSwitch, 1u);
    EXPECT_LE(perSwitch, 2u);   // the source factor (colour and alpha)
    const uint64_t start = HostGfxTestGlCounters().stateCalls;
    for (int i = 0; i < 1000; ++i)
        draw(i);
    EXPECT_EQ(HostGfxTestGlCounters().stateCalls - start, 1000 * perSwitch);
}

// Values are uniforms: changing them compiles nothing. State that shapes
// code links one program, which the cache gives back when the change is
// made again.
TEST_F(SpeedTest, ProgramsOnlyForCodeShapingState)
{
    Frame();
    const HostGfxGlCounters start = HostGfxTestGlCounters();
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const HostD3dMatrix world = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const struct {
        const char* name;
        std::function<void()> change;
    } values[] = {
        {"ALPHAREF", [&] { device_->SetRenderState(HOST_D3DRS_ALPHAREF, 0x40); }},
        {"FOGCOLOR", [&] { device_->SetRenderState(HOST_D3DRS_FOGCOLOR, 0xFF00FF00); }},
        {"TEXTUREFACTOR", [&] { device_->SetRenderState(HOST_D3DRS_TEXTUREFACTOR, 0x12345678); }},
        {"BUMPENVMAT00", [&] { device_->SetTextureStageState(0, HOST_D3DTSS_BUMPENVMAT00, 0x3F000000); }},
        {"vertex constants", [&] { device_->SetVertexShaderConstantF(0, constants, 2); }},
        {"pixel constants", [&] { device_->SetPixelShaderConstantF(0, constants, 2); }},
        {"world matrix", [&] { device_->SetTransform(HOST_D3DTS_WORLD, &world); }},
    };
    for (const auto& v : values) {
        v.change();
        IndexedQuad();
        EXPECT_EQ(HostGfxTestGlCounters().compiles, start.compiles) << v.name;
        EXPECT_EQ(HostGfxTestGlCounters().links, start.links) << v.name;
    }
    const struct {
        const char* name;
        std::function<void(bool)> set;
    } codes[] = {
        {"ALPHAFUNC", [&](bool on) {
             device_->SetRenderState(HOST_D3DRS_ALPHATESTENABLE, on ? 1 : 0);
             device_->SetRenderState(HOST_D3DRS_ALPHAFUNC, on ? HOST_D3DCMP_GREATER : HOST_D3DCMP_ALWAYS);
         }},
        {"COLOROP", [&](bool on) {
             device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, on ? HOST_D3DTOP_ADD : HOST_D3DTOP_MODULATE);
         }},
    };
    for (const auto& c : codes) {
        const uint64_t links = HostGfxTestGlCounters().links;
        c.set(true);
        IndexedQuad();
        EXPECT_EQ(HostGfxTestGlCounters().links, links + 1) << c.name;
        for (int i = 0; i < 3; ++i) {
            c.set(false);
            IndexedQuad();
            c.set(true);
            IndexedQuad();
        }
        EXPECT_EQ(HostGfxTestGlCounters().links, links + 1) << c.name;
        c.set(false);
    }
}

// A linked program keeps no GLSL shader object: the parts of every program
// the device builds (and of the blit's, which a StretchRect with filtering
// builds) are deleted once linked, and the programs still draw what they
// drew. The second round finds every program in the cache.
TEST_F(SpeedTest, LinkedProgramsKeepNoShaderObject)
{
    const int64_t shaders = HostGfxTestGlLive().objects[HOST_GFX_GL_SHADER];
    const int64_t programs = HostGfxTestGlLive().objects[HOST_GFX_GL_PROGRAM];
    D3dRef<IHostSurface9> bb;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
    D3dRef<IHostTexture9> target;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DFMT_A8R8G8B8,
                                     HOST_D3DPOOL_DEFAULT, &target, nullptr),
              HOST_S_OK);
    D3dRef<IHostSurface9> level;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), HOST_S_OK);
    // Three programs: the frame's (textured, blended), the same with the
    // alpha test and an untextured one; then a filtered copy.
    const auto round = [&]() {
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
        Frame();
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ALPHATESTENABLE, 1), HOST_S_OK);
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ALPHAFUNC, HOST_D3DCMP_GREATER), HOST_S_OK);
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ALPHAREF, 0x90), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_SELECTARG2), HOST_S_OK);
        DrawQuad(44, 44, 60, 60, 0x80FFFFFF);   // the diffuse alpha 0x80 fails the test: nothing drawn
        DrawQuad(44, 4, 60, 20, 0xFFFFFFFF);    // passes
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ALPHATESTENABLE, 0), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
        Untextured();
        DrawQuad(4, 44, 20, 60, 0xFF00FF00);
        ASSERT_EQ(device_->StretchRect(bb.get(), nullptr, level.get(), nullptr, HOST_D3DTEXF_LINEAR), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_MODULATE), HOST_S_OK);
    };
    round();
    const HostGfxGlCounters first = HostGfxTestGlCounters();
    EXPECT_GE(first.links, 3u);
    EXPECT_GT(HostGfxTestGlLive().objects[HOST_GFX_GL_PROGRAM], programs + 2);
    EXPECT_EQ(HostGfxTestGlLive().objects[HOST_GFX_GL_SHADER], shaders);
    const std::vector<uint8_t> picture = ReadBack();
    EXPECT_EQ(Pixel(picture, 64, 20, 20), 0xFF8040C0u);   // the frame's texture times white
    EXPECT_EQ(Pixel(picture, 64, 52, 52), 0xFF000000u);   // alpha-tested away
    EXPECT_EQ(Pixel(picture, 64, 52, 12), 0xFF8040C0u);   // passed the test
    EXPECT_EQ(Pixel(picture, 64, 12, 52), 0xFF00FF00u);   // untextured
    EXPECT_EQ(ReadSurface(level.get()), picture);
    round();
    EXPECT_EQ(HostGfxTestGlCounters().links, first.links);
    EXPECT_EQ(HostGfxTestGlCounters().compiles, first.compiles);
    EXPECT_EQ(HostGfxTestGlLive().objects[HOST_GFX_GL_SHADER], shaders);
    EXPECT_EQ(ReadBack(), picture);
    EXPECT_EQ(ReadSurface(level.get()), picture);
}

// Constants stream through a ring on GL 4.4 (a fresh range per change):
// 1,500 draws, each of one pixel in the colour of its own constant, wrap the
// pixel ring (1,024 sets) once. Every pixel keeps its draw's colour, and
// nothing waits before the ring first comes round.
TEST_F(SpeedTest, ConstantsPerDrawSurviveTheRingWrapping)
{
    const uint32_t ps11[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0xA0E40000, 0x0000FFFF};   // mov r0, c0
    D3dRef<IHostPixelShader9> shader;
    ASSERT_EQ(device_->CreatePixelShader(ps11, &shader), HOST_S_OK);
    ASSERT_EQ(device_->SetPixelShader(shader.get()), HOST_S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
    const uint64_t waits = HostGfxTestGlCounters().waits;
    const auto colour = [](uint32_t i) { return 0xFF000000u | (i % 251) << 16 | (i / 251) << 8 | 0x40; };
    for (uint32_t i = 0; i < 1500; ++i) {
        const uint32_t c = colour(i);
        const float value[4] = {float(c >> 16 & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f,
                                float(c & 0xFF) / 255.0f, 1.0f};
        ASSERT_EQ(device_->SetPixelShaderConstantF(0, value, 1), HOST_S_OK);
        const float x = float(i % 64), y = float(i / 64);
        DrawQuad(x, y, x + 1, y + 1, 0xFFFFFFFF);
        if (i == 700) {
            EXPECT_EQ(HostGfxTestGlCounters().waits, waits);
        }
    }
    const std::vector<uint8_t> rgba = ReadBack();
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < 1500; ++i)
        if (Pixel(rgba, 64, i % 64, i / 64) != colour(i) && ++wrong < 5)
            ADD_FAILURE() << "draw " << i << std::hex << ": 0x" << Pixel(rgba, 64, i % 64, i / 64) << " for 0x"
                          << colour(i);
    EXPECT_EQ(wrong, 0u);
}

// The dynamic-buffer pattern of the engine's streamed geometry: quads
// appended with NOOVERWRITE into a 1 MB buffer, DISCARD when it is full,
// one indexed draw each; 10,000 cycles of one pixel each. Every pixel holds
// the colour of the last quad drawn on it, and no upload waited.
TEST_F(SpeedTest, DynamicBufferCyclesKeepEveryQuad)
{
    constexpr uint32_t kBytes = 1u << 20, kQuad = 4 * sizeof(GfxTexVertex), kCycles = 10000;
    D3dRef<IHostVertexBuffer9> dynamic;
    ASSERT_EQ(device_->CreateVertexBuffer(kBytes, HOST_D3DUSAGE_DYNAMIC | HOST_D3DUSAGE_WRITEONLY, kFvfTex,
                                          HOST_D3DPOOL_DEFAULT, &dynamic, nullptr),
              HOST_S_OK);
    ASSERT_EQ(device_->SetTexture(0, nullptr), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG2), HOST_S_OK);   // diffuse
    ASSERT_EQ(device_->SetFVF(kFvfTex), HOST_S_OK);
    ASSERT_EQ(device_->SetStreamSource(0, dynamic.get(), 0, sizeof(GfxTexVertex)), HOST_S_OK);
    ASSERT_EQ(device_->SetIndices(indices_.get()), HOST_S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
    const uint64_t waits = HostGfxTestGlCounters().waits;
    const auto colour = [](uint32_t i) { return 0xFF000000u | (i * 2654435761u >> 8 & 0xFFFFFF); };
    uint32_t cursor = 0, discards = 0;
    for (uint32_t i = 0; i < kCycles; ++i) {
        uint32_t flags = HOST_D3DLOCK_NOOVERWRITE;
        if (cursor + kQuad > kBytes) {
            cursor = 0;
            flags = HOST_D3DLOCK_DISCARD;
            ++discards;
        }
        void* p = nullptr;
        ASSERT_EQ(dynamic->Lock(cursor, kQuad, &p, flags), HOST_S_OK);
        const float x = float(i % 64), y = float(i / 64 % 64);
        const uint32_t c = colour(i);
        const GfxTexVertex q[4] = {{x, y, 0, 1, c, 0, 0}, {x + 1, y, 0, 1, c, 0, 0},
                                   {x, y + 1, 0, 1, c, 0, 0}, {x + 1, y + 1, 0, 1, c, 0, 0}};
        std::memcpy(p, q, sizeof q);
        ASSERT_EQ(dynamic->Unlock(), HOST_S_OK);
        ASSERT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, int32_t(cursor / sizeof(GfxTexVertex)), 0, 4,
                                                0, 2),
                  HOST_S_OK);
        cursor += kQuad;
    }
    EXPECT_GE(discards, 1u);
    EXPECT_EQ(HostGfxTestGlCounters().waits, waits);
    const std::vector<uint8_t> rgba = ReadBack();
    uint32_t wrong = 0;
    for (uint32_t p = 0; p < 4096; ++p) {
        uint32_t last = p;
        while (last + 4096 < kCycles)
            last += 4096;
        if (Pixel(rgba, 64, p % 64, p / 64) != colour(last) && ++wrong < 5)
            ADD_FAILURE() << "pixel " << p << std::hex << ": 0x" << Pixel(rgba, 64, p % 64, p / 64) << " for 0x"
                          << colour(last);
    }
    EXPECT_EQ(wrong, 0u);
}

// A dynamic buffer's segment stays in use for as long as the buffer is
// drawn without a new lock, while another dynamic buffer moves through its
// own segments many times over (a DISCARD per draw); a write lock without
// a hint after a draw leaves that draw its old vertices. Nothing waits
// before the busy buffer's segments first come round.
TEST_F(SpeedTest, DynamicBuffersKeepWhatEachDrawRead)
{
    Untextured();
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
    D3dRef<IHostVertexBuffer9> steady, busy;
    MakeDynamic(4 * sizeof(GfxTexVertex), &steady);
    MakeDynamic(4 * 4 * sizeof(GfxTexVertex), &busy);
    const HostGfxGlCounters start = HostGfxTestGlCounters();
    DynamicQuad(steady.get(), 0, HOST_D3DLOCK_DISCARD, 56, 56, 8, 0xFF00FF00);
    const auto colour = [](uint32_t i) { return 0xFF000000u | (i * 2654435761u >> 8 & 0xFFFFFF); };
    constexpr uint32_t kDraws = 1000;
    for (uint32_t i = 0; i < kDraws; ++i) {
        // The steady quad again from its unchanged buffer, between two of
        // the busy buffer's DISCARDs.
        ASSERT_EQ(device_->SetStreamSource(0, steady.get(), 0, sizeof(GfxTexVertex)), HOST_S_OK);
        ASSERT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), HOST_S_OK);
        DynamicQuad(busy.get(), (i % 4) * 4 * sizeof(GfxTexVertex),
                    i % 4 == 0 ? HOST_D3DLOCK_DISCARD : HOST_D3DLOCK_NOOVERWRITE, float(i % 56), float(i / 56), 1,
                    colour(i));
        if (i == 4 * 14) {
            // The fifteenth DISCARD: a buffer this small has sixteen
            // segments, which have not come round yet.
            EXPECT_EQ(HostGfxTestGlCounters().waits, start.waits);
        }
    }
    const HostGfxGlCounters end = HostGfxTestGlCounters();
    // Each DISCARD gave fresh storage one way or the other (a ring segment
    // with buffer storage, orphaning at the 3.3 floor).
    EXPECT_EQ(end.renames + end.orphanings - start.renames - start.orphanings, 1 + kDraws / 4);
    // Hint-less write locks after a draw: the draw keeps its vertices. In
    // a ring each moves to a fresh segment (llvmpipe reads vertices as the
    // draw is made, so only the count can tell); GL 3.3 updates in place,
    // which GL orders after the draw.
    const bool ring = end.renames > start.renames;
    DynamicQuad(busy.get(), 0, 0, 0, 40, 4, 0xFFFF0000);
    DynamicQuad(busy.get(), 0, 0, 8, 40, 4, 0xFF0000FF);
    EXPECT_EQ(HostGfxTestGlCounters().renames - end.renames, ring ? 2u : 0u);
    EXPECT_EQ(HostGfxTestGlCounters().orphanings, end.orphanings);
    const std::vector<uint8_t> rgba = ReadBack();
    EXPECT_EQ(Pixel(rgba, 64, 60, 60), 0xFF00FF00u);
    EXPECT_EQ(Pixel(rgba, 64, 2, 42), 0xFFFF0000u);
    EXPECT_EQ(Pixel(rgba, 64, 10, 42), 0xFF0000FFu);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kDraws; ++i) {
        const uint32_t x = i % 56, y = i / 56;
        if (y >= 40 && y < 44 && x < 12)
            continue;
        if (Pixel(rgba, 64, x, y) != colour(i) && ++wrong < 5)
            ADD_FAILURE() << "draw " << i << std::hex << ": 0x" << Pixel(rgba, 64, x, y) << " for 0x" << colour(i);
    }
    EXPECT_EQ(wrong, 0u);
    steady.reset();
    busy.reset();
    ExpectDeviceLeavesNoGlObject();
}

// A large dynamic buffer filled with DISCARD once a frame (the engine's
// per-frame blocks, 256 KiB) moves through a ring of four segments: each
// draw keeps the vertices it read while later DISCARDs write the others and
// come round onto it, and nothing waits before the fourth DISCARD. With a
// Present after each frame the frame's fence is the only one placed: a
// segment comes free on the fence of the frame that last drew from it.
TEST_F(SpeedTest, LargeDynamicBufferKeepsWhatEachDrawReadAcrossItsRing)
{
    Untextured();
    const auto colour = [](uint32_t i) { return 0xFF000000u | (i * 2246822519u >> 8 & 0xFFFFFF); };
    constexpr uint32_t kFrames = 64;
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "a Present each frame" : "no Present");
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
        D3dRef<IHostVertexBuffer9> large;
        MakeDynamic(256u << 10, &large);
        const HostGfxGlCounters start = HostGfxTestGlCounters();
        uint64_t fencesInFrames = 0;
        for (uint32_t i = 0; i < kFrames; ++i) {
            // Each frame's quad at the buffer's start, where every earlier one was.
            const uint64_t fences = HostGfxTestGlCounters().fences;
            DynamicQuad(large.get(), 0, HOST_D3DLOCK_DISCARD, float(i % 8 * 8), float(i / 8 * 8), 8,
                        colour(i + present));
            fencesInFrames += HostGfxTestGlCounters().fences - fences;
            if (i == 3)
                EXPECT_EQ(HostGfxTestGlCounters().waits, start.waits);
            if (present)
                ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
        }
        const HostGfxGlCounters end = HostGfxTestGlCounters();
        EXPECT_EQ(end.renames + end.orphanings - start.renames - start.orphanings, kFrames);
        // Buffer storage (a ring): one fence a Present. GL 3.3 orphans.
        const bool ring = end.renames > start.renames;
        if (present) {
            EXPECT_EQ(fencesInFrames, 0u);
            EXPECT_EQ(end.fences - start.fences, ring ? kFrames : 0u);
        }
        const std::vector<uint8_t> rgba = ReadBack();
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < kFrames; ++i) {
            const uint32_t x = i % 8 * 8 + 4, y = i / 8 * 8 + 4;
            if (Pixel(rgba, 64, x, y) != colour(i + present) && ++wrong < 5)
                ADD_FAILURE() << "frame " << i << std::hex << ": 0x" << Pixel(rgba, 64, x, y) << " for 0x"
                              << colour(i + present);
        }
        EXPECT_EQ(wrong, 0u);
    }
    ExpectDeviceLeavesNoGlObject();
}

// Consecutive list draws with nothing called between them merge into one
// GL draw (DrawPrimitiveUP into one range, DrawIndexedPrimitive from one
// buffer pair and DrawPrimitive from one stream into one multi-draw); any call between them (a state change,
// a texture lock) keeps them apart. The frames are the same byte for byte
// with merging off, and each pixel holds the colour of the last quad over
// it (the draws' order kept).
TEST_F(SpeedTest, ConsecutiveDrawsMergeWithTheSamePicture)
{
    constexpr uint32_t kUser = 100, kIndexed = 50;
    D3dRef<IHostVertexBuffer9> quads;
    D3dRef<IHostIndexBuffer9> twice;
    ASSERT_EQ(device_->CreateVertexBuffer(kIndexed * 4 * sizeof(GfxTexVertex), 0, kFvfTex, HOST_D3DPOOL_MANAGED,
                                          &quads, nullptr),
              HOST_S_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(24, 0, HOST_D3DFMT_INDEX16, HOST_D3DPOOL_MANAGED, &twice, nullptr),
              HOST_S_OK);
    const auto colour = [](uint32_t i) { return 0xFF000000u | ((i + 1) * 2654435761u >> 8 & 0xFFFFFF); };
    const uint16_t idx6[6] = {0, 1, 2, 1, 3, 2};
    void* p = nullptr;
    ASSERT_EQ(quads->Lock(0, 0, &p, 0), HOST_S_OK);
    for (uint32_t j = 0; j < kIndexed; ++j) {
        const float x = float(j % 8 * 7), y = float(j / 8 * 7);
        const uint32_t c = colour(1000 + j);
        const GfxTexVertex q[4] = {
            {x, y, 0, 1, c, 0, 0}, {x + 9, y, 0, 1, c, 1, 0}, {x, y + 9, 0, 1, c, 0, 1}, {x + 9, y + 9, 0, 1, c, 1, 1}};
        std::memcpy(static_cast<GfxTexVertex*>(p) + 4 * j, q, sizeof q);
    }
    ASSERT_EQ(quads->Unlock(), HOST_S_OK);
    // The same quads as triangle lists for DrawPrimitive.
    D3dRef<IHostVertexBuffer9> lists;
    ASSERT_EQ(device_->CreateVertexBuffer(kIndexed * 6 * sizeof(GfxTexVertex), 0, kFvfTex, HOST_D3DPOOL_MANAGED,
                                          &lists, nullptr),
              HOST_S_OK);
    void* l = nullptr;
    ASSERT_EQ(quads->Lock(0, 0, &p, HOST_D3DLOCK_READONLY), HOST_S_OK);
    ASSERT_EQ(lists->Lock(0, 0, &l, 0), HOST_S_OK);
    for (uint32_t v = 0; v < kIndexed * 6; ++v)
        static_cast<GfxTexVertex*>(l)[v] = static_cast<const GfxTexVertex*>(p)[v / 6 * 4 + idx6[v % 6]];
    ASSERT_EQ(lists->Unlock(), HOST_S_OK);
    ASSERT_EQ(quads->Unlock(), HOST_S_OK);
    ASSERT_EQ(twice->Lock(0, 0, &p, 0), HOST_S_OK);
    const uint16_t idx[12] = {0, 1, 2, 1, 3, 2, 0, 1, 2, 1, 3, 2};
    std::memcpy(p, idx, sizeof idx);
    ASSERT_EQ(twice->Unlock(), HOST_S_OK);
    Untextured();
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE), HOST_S_OK);

    struct Frames {
        std::vector<uint8_t> user, indexed, arrays;
        uint64_t userDraws, indexedDraws, arraysDraws;
    };
    const auto frames = [&](bool merge) {
        HostGfxTestSetMerging(merge);
        Frames f {};
        EXPECT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
        EXPECT_EQ(device_->SetFVF(kFvfTex), HOST_S_OK);
        uint64_t before = HostGfxTestGlCounters().draws;
        for (uint32_t i = 0; i < kUser; ++i) {
            const float x = float(i % 10 * 6), y = float(i / 10 * 6);
            const uint32_t c = colour(i);
            const GfxTexVertex q[6] = {{x, y, 0, 1, c, 0, 0},     {x + 8, y, 0, 1, c, 0, 0}, {x, y + 8, 0, 1, c, 0, 0},
                                       {x + 8, y, 0, 1, c, 0, 0}, {x + 8, y + 8, 0, 1, c, 0, 0},
                                       {x, y + 8, 0, 1, c, 0, 0}};
            EXPECT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, q, sizeof q[0]), HOST_S_OK);
        }
        f.user = ReadBack();
        f.userDraws = HostGfxTestGlCounters().draws - before;
        EXPECT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
        EXPECT_EQ(device_->SetStreamSource(0, quads.get(), 0, sizeof(GfxTexVertex)), HOST_S_OK);
        EXPECT_EQ(device_->SetIndices(twice.get()), HOST_S_OK);
        before = HostGfxTestGlCounters().draws;
        for (uint32_t j = 0; j < kIndexed; ++j) {
            if (j == 25) {
                // A value change that shows nowhere still breaks the merge.
                EXPECT_EQ(device_->SetRenderState(HOST_D3DRS_TEXTUREFACTOR, 0xFF123456), HOST_S_OK);
            }
            EXPECT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, int32_t(4 * j), 0, 4, (j % 2) * 6, 2),
                      HOST_S_OK);
        }
        f.indexed = ReadBack();
        f.indexedDraws = HostGfxTestGlCounters().draws - before;
        EXPECT_EQ(device_->SetRenderState(HOST_D3DRS_TEXTUREFACTOR, 0xFFFFFFFF), HOST_S_OK);
        EXPECT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
        EXPECT_EQ(device_->SetStreamSource(0, lists.get(), 0, sizeof(GfxTexVertex)), HOST_S_OK);
        before = HostGfxTestGlCounters().draws;
        for (uint32_t j = 0; j < kIndexed; ++j)
            EXPECT_EQ(device_->DrawPrimitive(HOST_D3DPT_TRIANGLELIST, 6 * j, 2), HOST_S_OK);
        f.arrays = ReadBack();
        f.arraysDraws = HostGfxTestGlCounters().draws - before;
        return f;
    };
    const Frames merged = frames(true);
    const Frames apart = frames(false);
    EXPECT_EQ(merged.userDraws, 1u);
    EXPECT_EQ(apart.userDraws, uint64_t(kUser));
    EXPECT_EQ(merged.indexedDraws, 2u);
    EXPECT_EQ(apart.indexedDraws, uint64_t(kIndexed));
    EXPECT_EQ(merged.arraysDraws, 1u);
    EXPECT_EQ(apart.arraysDraws, uint64_t(kIndexed));
    EXPECT_TRUE(merged.user == apart.user);
    EXPECT_TRUE(merged.indexed == apart.indexed);
    EXPECT_TRUE(merged.arrays == apart.arrays);
    EXPECT_TRUE(merged.arrays == merged.indexed);
    // The model: the last quad covering a pixel gives its colour.
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint32_t user = 0xFF000000, indexed = 0xFF000000;
            for (uint32_t i = 0; i < kUser; ++i)
                if (x >= i % 10 * 6 && x < i % 10 * 6 + 8 && y >= i / 10 * 6 && y < i / 10 * 6 + 8)
                    user = colour(i);
            for (uint32_t j = 0; j < kIndexed; ++j)
                if (x >= j % 8 * 7 && x < j % 8 * 7 + 9 && y >= j / 8 * 7 && y < j / 8 * 7 + 9)
                    indexed = colour(1000 + j);
            if (Pixel(merged.user, 64, x, y) != user && ++wrong < 5)
                ADD_FAILURE() << "user (" << x << ", " << y << ") " << std::hex << Pixel(merged.user, 64, x, y);
            if (Pixel(merged.indexed, 64, x, y) != indexed && ++wrong < 5)
                ADD_FAILURE() << "indexed (" << x << ", " << y << ") " << std::hex << Pixel(merged.indexed, 64, x, y);
        }
    EXPECT_EQ(wrong, 0u);
}

// A managed texture locked between two draws from user memory, with no
// device call between them: the first draw keeps the old texels, the second
// shows the new ones; the lock kept them apart.
TEST_F(SpeedTest, TextureLockBetweenDrawsKeepsThemApart)
{
    HostGfxTestSetMerging(true);
    IHostTexture9* t = MakeTexture(1, 1, {0xFFFF0000});
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(device_->SetTexture(0, t), HOST_S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
    DrawQuad(0, 0, 16, 16, 0xFFFFFFFF);
    const uint64_t before = HostGfxTestGlCounters().draws;
    HostD3dLockedRect lr {};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), HOST_S_OK);
    *static_cast<uint32_t*>(lr.bits) = 0xFF00FF00;
    ASSERT_EQ(t->UnlockRect(0), HOST_S_OK);
    EXPECT_EQ(HostGfxTestGlCounters().draws - before, 1u);   // the lock made the first draw
    const GfxTexVertex q[6] = {{32, 0, 0, 1, 0xFFFFFFFF, 0, 0},  {48, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                               {32, 16, 0, 1, 0xFFFFFFFF, 0, 1}, {48, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                               {48, 16, 0, 1, 0xFFFFFFFF, 1, 1}, {32, 16, 0, 1, 0xFFFFFFFF, 0, 1}};
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, q, sizeof q[0]), HOST_S_OK);
    const std::vector<uint8_t> rgba = ReadBack();
    EXPECT_EQ(Pixel(rgba, 64, 8, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(rgba, 64, 40, 8), 0xFF00FF00u);
    EXPECT_EQ(HostGfxTestGlCounters().draws - before, 2u);
    ASSERT_EQ(device_->SetTexture(0, nullptr), HOST_S_OK);
    t->Release();
}

// A thousand frames cost what frame 10 cost: no program, shader, cache
// entry or other GL object is made after the first frames, and the picture
// stays the same. The device's release deletes every GL object it made.
TEST_F(SpeedTest, FramesStopGrowingAfterTheFirst)
{
    for (int i = 0; i < 10; ++i)
        Frame();
    const std::vector<uint8_t> tenth = ReadBack();
    const HostGfxGlCounters start = HostGfxTestGlCounters();
    const HostGfxGlLive live = HostGfxTestGlLive();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), HOST_S_OK);
        Frame();
    }
    const std::vector<uint8_t> last = ReadBack();   // also makes a deferred draw
    const HostGfxGlCounters end = HostGfxTestGlCounters();
    EXPECT_EQ(end.compiles, start.compiles);
    EXPECT_EQ(end.links, start.links);
    EXPECT_EQ(end.programMisses, start.programMisses);
    EXPECT_EQ(end.waits, start.waits);
    EXPECT_EQ(end.draws - start.draws, 5000u);
    EXPECT_EQ(last, tenth);
    for (uint32_t k = 0; k < HOST_GFX_GL_KINDS; ++k)
        EXPECT_EQ(HostGfxTestGlLive().objects[k], live.objects[k]) << "GL object kind " << k;
    ExpectDeviceLeavesNoGlObject();
}
