// Two scenes drawn through the Direct3D 9 stand-in and, in the same run, as
// the same draws written straight in OpenGL (hand-written GLSL of the same
// arithmetic, the same buffer contents, no redundant state changes), with
// glFinish ending every frame on both sides:
// - "ui-1024": 1024 x 768, a full-screen textured background, 200 blended
//   panels and 2,000 glyph quads written through a dynamic vertex buffer with
//   DISCARD/NOOVERWRITE locks (runs of 20 glyphs a lock, one indexed draw a
//   run);
// - "draws-3000": 3,000 draws of a small indexed mesh through a vs_1_1 with
//   a four-register constant change per draw, two texture stages and
//   blend states alternating per draw;
// - "clear-present-1024": the 1024 x 768 back buffer cleared and presented,
//   nothing drawn (no peer: the floor the client's frame rate is read
//   against).
// The peer of a scene is registered first; the device's benchmark then
// reports `ratio` (its time per frame over the peer's, goal under 1.3) and
// `fps`. The label names llvmpipe's thread count (LP_NUM_THREADS).
// Timings are meaningful from an optimised build without sanitizers only.

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Host/Gfx/HostD3d9.h"
#include "Host/Gfx/HostGfxBenchPeer.h"
#include "Host/Gfx/HostGfxContext.h"
#include "Host/Gfx/HostGfxTest.h"

namespace {

// Times the same frames through two back ends and reports one as a ratio of the other. Scene data
// is built once behind Ui() and Mesh() and read by both Device and Peer, so both draw identical
// vertices, texels and matrices. Run() calls a frame lambda once untimed, which also builds the
// lazily created Device or Peer, then averages the timed frames. A peer's mean goes into
// PeerTimes() under the scene name and the device's run looks it up there, so the peer must run
// first and both must pass the same name. Device and Peer keep their buffer cursors from frame to
// frame.
constexpr uint32_t kWidth = 1024, kHeight = 768;
// kGlyphs must stay a multiple of kGlyphRun, because the frame loops copy a whole run at a time:
// 2000 / 20 = 100 runs. The ring holds 25 whole runs (500 quads), and its 512 x 4 = 2048 vertices
// stay within 16-bit indices.
constexpr uint32_t kPanels = 200, kGlyphs = 2000, kGlyphRun = 20, kRingQuads = 512;
constexpr uint32_t kDraws = 3000;

// Headless llvmpipe unless the caller chose otherwise.
struct Environment {
    // Runs during static initialisation, so the variables are in place before a benchmark body
    // creates a context or a device.
    Environment()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // The last argument decides who wins: 1 overwrites a value from the caller, while the 0 on
        // the next two lines keeps one that is already set.
        setenv("KV_HEADLESS", "1", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    }
} environment;

std::string Threads()
{
    // The variable is only read here, so an unset one is reported as "default" and not as a
    // number.
    const char* t = std::getenv("LP_NUM_THREADS");
    return std::string("llvmpipe threads ") + (t != nullptr ? t : "default");
}

// Mean seconds per frame of the peers, by scene.
std::map<std::string, double>& PeerTimes()
{
    // Google Benchmark may call a benchmark function several times while it settles on an
    // iteration count. Each call overwrites the scene's entry, so the last run's mean is the one
    // the device is compared with.
    static std::map<std::string, double> times;
    return times;
}

// 28 bytes without padding: position at 0, colour at 16, texture coordinates at 20. The order must
// agree with kFvfTex, and the offsets with those written out in Peer::TexLayout.
struct TexVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
// 24 bytes: position at 0, colour at 12, texture coordinates at 16. Peer::MeshFrame repeats these
// offsets as literals, so a change here needs one there.
struct MeshVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kFvfTex = HOST_D3DFVF_XYZRHW | HOST_D3DFVF_DIFFUSE | (1u << HOST_D3DFVF_TEXCOUNT_SHIFT);
constexpr uint32_t kFvfMesh = HOST_D3DFVF_XYZ | HOST_D3DFVF_DIFFUSE | (1u << HOST_D3DFVF_TEXCOUNT_SHIFT);

// Deterministic pseudo-random numbers (the same scene on both sides).
struct Lcg {
    uint32_t s = 12345;
    uint32_t Next()
    {
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat with
        // short periods, so they are shifted out, leaving a value of 24 bits.
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    // Takes the low 16 bits of one draw and includes both ends: 0 gives lo, and 0xFFFF gives 65535
    // / 65535 = 1 and so hi.
    float Range(float lo, float hi) { return lo + (hi - lo) * float(Next() & 0xFFFF) / 65535.0f; }
};

// Corners go top left, top right, bottom left, bottom right, with y growing downwards. QuadList
// and the quadIndices pattern 0, 1, 2, 1, 3, 2 both depend on this order.
void Quad(TexVertex* q, float x0, float y0, float x1, float y1, uint32_t color, float u0, float v0, float u1, float v1)
{
    q[0] = {x0, y0, 0, 1, color, u0, v0};
    q[1] = {x1, y0, 0, 1, color, u1, v0};
    q[2] = {x0, y1, 0, 1, color, u0, v1};
    q[3] = {x1, y1, 0, 1, color, u1, v1};
}
// Two triangles of a quad as a list (for DrawPrimitiveUP).
void QuadList(TexVertex* t, const TexVertex* q)
{
    t[0] = q[0];
    t[1] = q[1];
    t[2] = q[2];
    t[3] = q[1];
    t[4] = q[3];
    t[5] = q[2];
}

// Next() fills only the low 24 bits, so OR-ing in the top bit gives every texel an alpha of
// exactly 0x80. Blended draws therefore mix at about 128 / 255 = 0.5, and no texel is fully opaque
// or fully clear.
std::vector<uint32_t> Texels(uint32_t size, uint32_t seed)
{
    std::vector<uint32_t> t(size_t(size) * size);
    Lcg r;
    r.s = seed;
    for (uint32_t& v : t)
        v = r.Next() | 0x80000000u;
    return t;
}

// What both sides draw, computed once.
struct UiScene {
    TexVertex background[6];
    std::vector<TexVertex> panels;   // 6 a panel
    std::vector<TexVertex> glyphs;   // 4 a glyph
    std::vector<uint16_t> quadIndices;
    UiScene()
    {
        TexVertex q[4];
        // Coordinates run to 4 and 3 because texture 0 is 256 texels wide and high: 1024 / 256 = 4
        // and 768 / 256 = 3. That is one texel a pixel, and it needs repeat addressing.
        Quad(q, 0, 0, kWidth, kHeight, 0xFFFFFFFF, 0, 0, 4, 3);
        QuadList(background, q);
        Lcg r;
        panels.resize(size_t(kPanels) * 6);
        for (uint32_t p = 0; p < kPanels; ++p) {
            // The ranges stop a panel's size short of the edges, so a panel at the far end reaches
            // 924 + 100 = 1024 and 718 + 50 = 768 and is not clipped.
            const float x = r.Range(0, kWidth - 100), y = r.Range(0, kHeight - 50);
            Quad(q, x, y, x + 100, y + 50, 0x80000000u | (r.Next() & 0xFFFFFF), 0, 0, 1, 1);
            QuadList(&panels[size_t(p) * 6], q);
        }
        glyphs.resize(size_t(kGlyphs) * 4);
        for (uint32_t g = 0; g < kGlyphs; ++g) {
            // 120 glyphs a row: the last column starts at 119 x 8.5 = 1011.5 and ends at 1019.5,
            // inside the 1024 pixels. Glyph 1999 lands in row 16, whose quads span y = 228 to 240.
            const float x = float(g % 120) * 8.5f, y = float(g / 120) * 14.0f + 4;
            // Picks one cell of a 16 x 16 grid. On the 64-texel texture a cell is 4 x 4 texels,
            // which the 8 x 12 quad enlarges.
            const float u = float(r.Next() % 16) / 16, v = float(r.Next() % 16) / 16;
            Quad(&glyphs[size_t(g) * 4], x, y, x + 8, y + 12, 0xFFFFFFE0, u, v, u + 1.0f / 16, v + 1.0f / 16);
        }
        // Six indices a quad for the whole ring, the largest being 511 x 4 + 3 = 2047. The glyph
        // draws start at index 0 and move through the ring by base vertex, so they read just the
        // first 120.
        for (uint32_t i = 0; i < kRingQuads; ++i)
            for (uint16_t k : {0, 1, 2, 1, 3, 2})
                quadIndices.push_back(uint16_t(i * 4 + k));
    }
};

struct MeshScene {
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<float> matrices;   // 16 a draw: four rows (c0..c3)
    // Vertices are stored row by row, seven a row, so vertex (x, y) has index y * 7 + x. Red grows
    // with x and blue with y up to 6 x 40 = 240, which still fits a byte, so neither spills into
    // the neighbouring channel.
    MeshScene()
    {
        // A 6 x 6 grid of quads (49 vertices, 72 triangles).
        for (uint32_t y = 0; y <= 6; ++y)
            for (uint32_t x = 0; x <= 6; ++x)
                vertices.push_back({float(x) / 6 - 0.5f, float(y) / 6 - 0.5f, 0.5f, 0xFF000000u | (x * 40) << 16 | y * 40,
                                    float(x) / 6, float(y) / 6});
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 6; ++x) {
                // The cell's top left vertex; a + 1 is its neighbour in the row and a + 7 the one
                // in the next row. The last cell has a = 5 x 7 + 5 = 40, whose far corner 48 is
                // the last of the 49 vertices.
                const uint16_t a = uint16_t(y * 7 + x);
                for (uint16_t k : {a, uint16_t(a + 1), uint16_t(a + 7), uint16_t(a + 1), uint16_t(a + 8), uint16_t(a + 7)})
                    indices.push_back(k);
            }
        Lcg r;
        for (uint32_t d = 0; d < kDraws; ++d) {
            const float s = 0.08f, tx = r.Range(-0.9f, 0.9f), ty = r.Range(-0.9f, 0.9f);
            // Row-major, because a row is dotted with the position: x' = 0.08x + tx with w = 1.
            // The mesh spans 0.08 clip units, about 41 x 31 pixels, and its centre stays within
            // 0.9, so its edges reach 0.94 at most and nothing is clipped. Depth stays 0.5 and w
            // stays 1.
            const float m[16] = {s, 0, 0, tx, 0, s, 0, ty, 0, 0, 1, 0, 0, 0, 0, 1};
            matrices.insert(matrices.end(), m, m + 16);
        }
    }
};

// Built on the first call and then shared read-only, so whichever side asks first pays for it,
// during construction or the untimed frame.
const UiScene& Ui()
{
    static const UiScene scene;
    return scene;
}
const MeshScene& Mesh()
{
    static const MeshScene scene;
    return scene;
}

// vs_1_1: oPos = m4x4(v0, c0); oD0 = v2; oT0 = oT1 = v1.
const uint32_t kMeshShader[] = {
    0xFFFE0101,
    0x0000001F, 0x80000000, 0x900F0000,   // dcl_position v0
    0x0000001F, 0x80000005, 0x900F0001,   // dcl_texcoord v1
    0x0000001F, 0x8000000A, 0x900F0002,   // dcl_color v2
    0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000,   // m4x4 oPos, v0, c0
    0x00000001, 0xD00F0000, 0x90E40002,   // mov oD0, v2
    0x00000001, 0xE00F0000, 0x90E40001,   // mov oT0, v1
    0x00000001, 0xE00F0001, 0x90E40001,   // mov oT1, v1
    0x0000FFFF,
};

// ---- Through the Direct3D 9 stand-in ----------------------------------------------------------

struct Device {
    // These pointers are owned references, given back in the destructor. They start null so that
    // the destructor can skip one that was not filled in.
    IHostDirect3D9* d3d = nullptr;
    IHostDevice9* device = nullptr;
    IHostTexture9* textures[4] = {};
    IHostVertexBuffer9* glyphBuffer = nullptr;
    IHostIndexBuffer9* quadIndices = nullptr;
    IHostVertexBuffer9* meshVertices = nullptr;
    IHostIndexBuffer9* meshIndices = nullptr;
    IHostVertexShader9* meshShader = nullptr;
    uint32_t glyphCursor = 0;   // next free quad in the glyph buffer

    Device()
    {
        HostGfxTestReset();
        d3d = HostDirect3DCreate9(HOST_D3D_SDK_VERSION9);
        HostD3dPresentParameters9 pp {};
        pp.backBufferWidth = kWidth;
        pp.backBufferHeight = kHeight;
        pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
        pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
        pp.windowed = 1;
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = HOST_D3DFMT_D24S8;
        // Keeps Present from waiting for the display's refresh, which would otherwise cap the
        // frame rate that ClearFrame measures.
        pp.presentationInterval = HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
        if (d3d == nullptr ||
            d3d->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                              &device) != HOST_S_OK) {
            // Without a device no scene can be drawn, so the log is printed and the whole program
            // ends instead of reporting empty timings.
            std::fprintf(stderr, "no device:\n%s\n", HostGfxTestLogText().c_str());
            std::abort();
        }
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t size = i == 0 ? 256 : 64;
            device->CreateTexture(size, size, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &textures[i], nullptr);
            HostD3dLockedRect lr {};
            textures[i]->LockRect(0, &lr, nullptr, 0);
            // Peer uses the same sizes and the same seeds 7 + i, which is what makes the textures
            // of the two sides identical.
            const std::vector<uint32_t> t = Texels(size, 7 + i);
            // Copies row by row because the pitch of a locked texture may be larger than size * 4.
            for (uint32_t y = 0; y < size; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * uint32_t(lr.pitch), &t[size_t(y) * size],
                            size_t(size) * 4);
            textures[i]->UnlockRect(0);
        }
        // Room for 512 x 4 x 28 = 57,344 bytes. Direct3D 9 does not allow a dynamic buffer in the
        // managed pool, hence the default pool here.
        device->CreateVertexBuffer(kRingQuads * 4 * sizeof(TexVertex), HOST_D3DUSAGE_WRITEONLY | HOST_D3DUSAGE_DYNAMIC,
                                   kFvfTex, HOST_D3DPOOL_DEFAULT, &glyphBuffer, nullptr);
        Fill(&quadIndices, Ui().quadIndices);
        const MeshScene& m = Mesh();
        device->CreateVertexBuffer(uint32_t(m.vertices.size() * sizeof(MeshVertex)), HOST_D3DUSAGE_WRITEONLY, kFvfMesh,
                                   HOST_D3DPOOL_MANAGED, &meshVertices, nullptr);
        void* p = nullptr;
        meshVertices->Lock(0, 0, &p, 0);
        std::memcpy(p, m.vertices.data(), m.vertices.size() * sizeof(MeshVertex));
        meshVertices->Unlock();
        Fill(&meshIndices, m.indices);
        device->CreateVertexShader(kMeshShader, &meshShader);
    }
    // Creates a 16-bit index buffer of exactly the vector's size, two bytes an index, and copies
    // it in through one lock. The caller owns the buffer stored in *out.
    void Fill(IHostIndexBuffer9** out, const std::vector<uint16_t>& indices)
    {
        device->CreateIndexBuffer(uint32_t(indices.size() * 2), HOST_D3DUSAGE_WRITEONLY, HOST_D3DFMT_INDEX16,
                                  HOST_D3DPOOL_MANAGED, out, nullptr);
        void* p = nullptr;
        (*out)->Lock(0, 0, &p, 0);
        std::memcpy(p, indices.data(), indices.size() * 2);
        (*out)->Unlock();
    }
    ~Device()
    {
        // The resources are released before the device that made them, and the device before the
        // d3d object that made it.
        for (IHostUnknown* u : std::initializer_list<IHostUnknown*> {textures[0], textures[1], textures[2], textures[3],
                                                                     glyphBuffer, quadIndices, meshVertices,
                                                                     meshIndices, meshShader, device, d3d})
            if (u != nullptr)
                u->Release();
    }

    void UiFrame()
    {
        const UiScene& ui = Ui();
        IHostDevice9* dev = device;
        dev->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev->BeginScene();
        // MeshFrame leaves its vertex shader set on this shared device. Without the reset the
        // pre-transformed vertices would not go through the fixed-function path.
        dev->SetVertexShader(nullptr);
        dev->SetRenderState(HOST_D3DRS_ZENABLE, 0);
        dev->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
        dev->SetRenderState(HOST_D3DRS_LIGHTING, 0);
        dev->SetFVF(kFvfTex);
        dev->SetTextureStageState(1, HOST_D3DTSS_COLOROP, HOST_D3DTOP_DISABLE);
        dev->SetSamplerState(0, HOST_D3DSAMP_ADDRESSU, HOST_D3DTADDRESS_WRAP);
        dev->SetSamplerState(0, HOST_D3DSAMP_ADDRESSV, HOST_D3DTADDRESS_WRAP);
        // The background: opaque.
        dev->SetRenderState(HOST_D3DRS_ALPHABLENDENABLE, 0);
        dev->SetTexture(0, textures[0]);
        dev->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, ui.background, sizeof(TexVertex));
        // The panels: blended, one texture.
        dev->SetRenderState(HOST_D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_SRCALPHA);
        dev->SetRenderState(HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_INVSRCALPHA);
        dev->SetTexture(0, textures[1]);
        for (uint32_t p = 0; p < kPanels; ++p)
            dev->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, &ui.panels[size_t(p) * 6], sizeof(TexVertex));
        // The glyphs: runs appended to the dynamic buffer, DISCARD when full.
        dev->SetTexture(0, textures[2]);
        // Set after the panels and not before: in Direct3D 9 DrawPrimitiveUP clears the stream 0
        // setting, so an earlier binding would be lost.
        dev->SetStreamSource(0, glyphBuffer, 0, sizeof(TexVertex));
        dev->SetIndices(quadIndices);
        for (uint32_t g = 0; g < kGlyphs; g += kGlyphRun) {
            uint32_t flags = HOST_D3DLOCK_NOOVERWRITE;
            // The cursor steps 0, 20, ... 480; at 500 the test 500 + 20 > 512 holds and the ring
            // restarts with DISCARD. A frame's 100 runs end with the cursor at 500, so the first
            // frame discards three times and later ones four times, beginning with their first
            // run.
            if (glyphCursor + kGlyphRun > kRingQuads) {
                glyphCursor = 0;
                flags = HOST_D3DLOCK_DISCARD;
            }
            void* p = nullptr;
            const uint32_t bytes = kGlyphRun * 4 * sizeof(TexVertex);
            glyphBuffer->Lock(glyphCursor * 4 * sizeof(TexVertex), bytes, &p, flags);
            std::memcpy(p, &ui.glyphs[size_t(g) * 4], bytes);
            glyphBuffer->Unlock();
            // The indices stay 0 to 79 and the base vertex moves them to the run just written:
            // with the cursor at 40 the draw reads vertices 160 to 239. 20 quads make 40
            // triangles.
            dev->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, int32_t(glyphCursor * 4), 0, kGlyphRun * 4, 0,
                                      kGlyphRun * 2);
            glyphCursor += kGlyphRun;
        }
        dev->EndScene();
        // Waits until the GL commands are complete, so the frame's rasterising is counted in its
        // own time and not in the next frame's.
        glFinish();
    }

    // The floor of every frame: the back buffer cleared and presented,
    // nothing drawn.
    void ClearFrame()
    {
        device->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        device->EndScene();
        // Of the three device frames this is the only one that presents; UiFrame and MeshFrame
        // stop at EndScene, like their peers, which draw to a texture.
        device->Present(nullptr, nullptr, nullptr, nullptr);
        glFinish();
    }

    void MeshFrame()
    {
        const MeshScene& m = Mesh();
        IHostDevice9* dev = device;
        dev->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev->BeginScene();
        dev->SetRenderState(HOST_D3DRS_ZENABLE, 0);
        dev->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
        dev->SetFVF(kFvfMesh);
        dev->SetVertexShader(meshShader);
        dev->SetTexture(0, textures[1]);
        dev->SetTexture(1, textures[3]);
        // Stage 1 multiplies its texture with the result of stage 0. kMeshFs writes the same
        // product out as tex1 x tex0 x colour.
        dev->SetTextureStageState(1, HOST_D3DTSS_COLOROP, HOST_D3DTOP_MODULATE);
        dev->SetTextureStageState(1, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE);
        dev->SetTextureStageState(1, HOST_D3DTSS_COLORARG2, HOST_D3DTA_CURRENT);
        dev->SetStreamSource(0, meshVertices, 0, sizeof(MeshVertex));
        dev->SetIndices(meshIndices);
        dev->SetRenderState(HOST_D3DRS_ALPHABLENDENABLE, 1);
        const uint32_t triangles = uint32_t(m.indices.size() / 3), vertices = uint32_t(m.vertices.size());
        for (uint32_t d = 0; d < kDraws; ++d) {
            // Even draws blend by alpha and odd ones add, so both factors change at each draw and
            // no blend state can be carried over from the previous one.
            dev->SetRenderState(HOST_D3DRS_SRCBLEND, d % 2 == 0 ? HOST_D3DBLEND_SRCALPHA : HOST_D3DBLEND_ONE);
            dev->SetRenderState(HOST_D3DRS_DESTBLEND, d % 2 == 0 ? HOST_D3DBLEND_INVSRCALPHA : HOST_D3DBLEND_ONE);
            dev->SetVertexShaderConstantF(0, &m.matrices[size_t(d) * 16], 4);
            dev->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 0, vertices, 0, triangles);
        }
        // Switches the second stage off again and drops its texture, so a later frame with one
        // texture does not inherit them.
        dev->SetTextureStageState(1, HOST_D3DTSS_COLOROP, HOST_D3DTOP_DISABLE);
        dev->SetTexture(1, nullptr);
        dev->EndScene();
        glFinish();
    }
};

// Constructed on the first call. Run() makes that call in its untimed frame, so creating the
// device and filling its buffers stays out of the mean.
Device& TheDevice()
{
    static Device device;
    return device;
}

// ---- Straight OpenGL ---------------------------------------------------------------------------

// Pre-transformed vertices: the pixel grid onto clip space, rows down.
const char* kUiVs = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 texcoord;
out vec4 vColor;
out vec2 vTex;
void main() {
    gl_Position = vec4(position.x * (2.0 / 1024.0) - 1.0, position.y * (2.0 / 768.0) - 1.0, position.z, 1.0);
    vColor = color;
    vTex = texcoord;
})";
// Alpha comes from the texture alone, as with Direct3D 9's default alpha operation for stage 0.
// The vertex alpha, 0x80 on the panels, therefore has no effect on blending.
const char* kUiFs = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D tex0;
out vec4 fragColor;
void main() {
    vec4 t = texture(tex0, vTex);
    fragColor = vec4(t.rgb * vColor.rgb, t.a);
})";
// One dot product a row, the same arithmetic as the m4x4 in kMeshShader. The buffer supplies three
// position components and GL fills in w = 1, which brings in the translation held in each row's
// fourth element.
const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 texcoord;
uniform vec4 c[4];
out vec4 vColor;
out vec2 vTex;
void main() {
    gl_Position = vec4(dot(position, c[0]), dot(position, c[1]), dot(position, c[2]), dot(position, c[3]));
    vColor = color;
    vTex = texcoord;
})";
// One coordinate pair serves both samplers because kMeshShader copies v1 to both oT0 and oT1.
// Alpha is that of tex0, since stage 1 sets no alpha operation on the device side.
const char* kMeshFs = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D tex0;
uniform sampler2D tex1;
out vec4 fragColor;
void main() {
    vec4 t0 = texture(tex0, vTex);
    fragColor = vec4(texture(tex1, vTex).rgb * t0.rgb * vColor.rgb, t0.a);
})";

struct Peer {
    HostGfxContext* context = nullptr;
    GLuint framebuffer = 0, target = 0, textures[4] = {};
    GLuint uiProgram = 0, meshProgram = 0, vertexArray = 0;
    GLuint streamBuffer = 0, glyphBuffer = 0, quadIndices = 0, meshVertices = 0, meshIndices = 0;
    GLint meshConstants = -1;
    // The two cursors count different things: streamCursor bytes, glyphCursor quads of four
    // vertices.
    uint32_t streamCursor = 0, glyphCursor = 0;
    // A UI frame streams 201 blocks of 6 x 28 = 168 bytes, 33,768 in total, so the buffer lasts
    // about 31 frames before Stream() has to renew it.
    static constexpr uint32_t kStreamBytes = 1u << 20;

    Peer()
    {
        // The constructor goes straight on to GL calls without making the context current itself,
        // so it depends on the new context being current on return.
        context = HostGfxContextCreate(nullptr);
        if (context == nullptr) {
            std::fprintf(stderr, "no GL context\n");
            std::abort();
        }
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, kWidth, kHeight);
        glGenTextures(4, textures);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t size = i == 0 ? 256 : 64;
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            const std::vector<uint32_t> t = Texels(size, 7 + i);
            // On a little-endian machine BGRA bytes are the layout of a 0xAARRGGBB word, so the
            // texels need no conversion to match A8R8G8B8.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(size), GLsizei(size), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         t.data());
            // Nearest filtering matches Direct3D 9's default point sampling. GL's own default
            // minifying filter expects mipmaps, and with the single level uploaded here the
            // texture would be incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        uiProgram = HostGfxBenchLink(kUiVs, kUiFs);
        meshProgram = HostGfxBenchLink(kMeshVs, kMeshFs);
        glUseProgram(meshProgram);
        // glUniform1i acts on the program in use, hence glUseProgram first. The tex0 samplers are
        // left at their initial value, unit 0.
        glUniform1i(glGetUniformLocation(meshProgram, "tex1"), 1);
        meshConstants = glGetUniformLocation(meshProgram, "c");
        glGenVertexArrays(1, &vertexArray);
        // The one vertex array stays bound for the peer's lifetime. It holds the enabled
        // attributes and the element buffer binding, so the frame methods need only set pointers
        // and buffers.
        glBindVertexArray(vertexArray);
        for (GLuint l = 0; l < 3; ++l)
            glEnableVertexAttribArray(l);
        GLuint buffers[5];
        glGenBuffers(5, buffers);
        streamBuffer = buffers[0];
        glyphBuffer = buffers[1];
        quadIndices = buffers[2];
        meshVertices = buffers[3];
        meshIndices = buffers[4];
        glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
        glBufferData(GL_ARRAY_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, glyphBuffer);
        glBufferData(GL_ARRAY_BUFFER, kRingQuads * 4 * sizeof(TexVertex), nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Ui().quadIndices.size() * 2), Ui().quadIndices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, meshVertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Mesh().vertices.size() * sizeof(MeshVertex)), Mesh().vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshIndices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Mesh().indices.size() * 2), Mesh().indices.data(),
                     GL_STATIC_DRAW);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }
    ~Peer() { HostGfxContextDestroy(context); }

    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time of the call,
    // so the right one must be bound first; `base` is a byte offset into it. GL_BGRA puts the
    // packed colour's channels in order.
    static void TexLayout(uintptr_t base)
    {
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TexVertex), reinterpret_cast<void*>(base));
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TexVertex),
                              reinterpret_cast<void*>(base + 16));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TexVertex), reinterpret_cast<void*>(base + 20));
    }
    // Writes a range no draw in flight reads (the application's promise, as
    // NOOVERWRITE): mapped unsynchronised, so nothing waits.
    static void Write(GLenum target, uintptr_t offset, uint32_t bytes, const void* data)
    {
        // Invalidating the range lets the driver drop its old contents, so the whole range has to
        // be written, as the copy does.
        void* p = glMapBufferRange(target, GLintptr(offset), bytes,
                                   GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        std::memcpy(p, data, bytes);
        glUnmapBuffer(target);
    }
    // Streams `bytes` into the stream buffer (orphaned when full); the offset.
    uintptr_t Stream(const void* data, uint32_t bytes)
    {
        // Leaves the stream buffer bound, which the TexLayout call around Stream() relies on. A
        // block may not be larger than kStreamBytes, since renewing the buffer does not enlarge
        // it.
        glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
        if (streamCursor + bytes > kStreamBytes) {
            // Gives the buffer new storage while draws already issued keep the old one. Restarting
            // at offset 0 without this would let the unsynchronised writes overwrite vertices
            // still being read.
            glBufferData(GL_ARRAY_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
            streamCursor = 0;
        }
        Write(GL_ARRAY_BUFFER, streamCursor, bytes, data);
        const uintptr_t at = streamCursor;
        streamCursor += bytes;
        return at;
    }

    // A frame's start: the context, a clear, the program, unit 0 active.
    void Begin(GLuint program)
    {
        // Comes before any other GL call, because a device scene may have run in between and left
        // a different context current.
        HostGfxContextMakeCurrent(context);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        // MeshFrame ends with unit 1 active; without this the next frame's first glBindTexture
        // would go to the wrong unit.
        glActiveTexture(GL_TEXTURE0);
    }

    void UiFrame()
    {
        Begin(uiProgram);
        const UiScene& ui = Ui();
        glDisable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        // The argument is evaluated first, so the vertices are written and the buffer bound before
        // the attribute pointers are set to the returned offset.
        TexLayout(Stream(ui.background, sizeof ui.background));
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        for (uint32_t p = 0; p < kPanels; ++p) {
            TexLayout(Stream(&ui.panels[size_t(p) * 6], 6 * sizeof(TexVertex)));
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        glBindTexture(GL_TEXTURE_2D, textures[2]);
        glBindBuffer(GL_ARRAY_BUFFER, glyphBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices);
        // Once is enough for the glyphs: the base vertex selects the run, and renewing the storage
        // below keeps the same buffer name, so the pointers stay valid.
        TexLayout(0);
        for (uint32_t g = 0; g < kGlyphs; g += kGlyphRun) {
            const uint32_t bytes = kGlyphRun * 4 * sizeof(TexVertex);
            if (glyphCursor + kGlyphRun > kRingQuads) {
                glyphCursor = 0;
                // The counterpart of the device's DISCARD lock, taken at the same cursor values.
                glBufferData(GL_ARRAY_BUFFER, kRingQuads * 4 * sizeof(TexVertex), nullptr, GL_DYNAMIC_DRAW);
            }
            Write(GL_ARRAY_BUFFER, glyphCursor * 4 * sizeof(TexVertex), bytes, &ui.glyphs[size_t(g) * 4]);
            glDrawElementsBaseVertex(GL_TRIANGLES, kGlyphRun * 6, GL_UNSIGNED_SHORT, nullptr, GLint(glyphCursor * 4));
            glyphCursor += kGlyphRun;
        }
        glFinish();
    }

    void MeshFrame()
    {
        Begin(meshProgram);
        const MeshScene& m = Mesh();
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, textures[3]);
        glBindBuffer(GL_ARRAY_BUFFER, meshVertices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshIndices);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(MeshVertex), reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(16));
        glEnable(GL_BLEND);
        const GLsizei count = GLsizei(m.indices.size());
        for (uint32_t d = 0; d < kDraws; ++d) {
            if (d % 2 == 0)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            else
                glBlendFunc(GL_ONE, GL_ONE);
            glUniform4fv(meshConstants, 4, &m.matrices[size_t(d) * 16]);
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
};

Peer& ThePeer()
{
    static Peer peer;
    return peer;
}

// Runs `frame` per iteration; records or reports the mean time per frame.
template <typename Frame>
void Run(benchmark::State& state, const char* scene, bool peer, Frame frame)
{
    // The lazily built scene, device or peer is also constructed by this call.
    frame();   // programs compiled and storage made before timing
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The mean comes from this function's own clock readings around frame(), so the benchmark
    // loop's overhead is left out of fps and ratio.
    const double mean = total / double(state.iterations());
    state.counters["fps"] = 1.0 / mean;
    if (peer) {
        PeerTimes()[scene] = mean;
    } else if (PeerTimes().count(scene) != 0) {
        // The count() test keeps operator[] from inserting a zero and dividing by it. When the
        // peer was filtered out, or the scene has none, neither the ratio nor the GL counters are
        // reported.
        state.counters["ratio"] = mean / PeerTimes()[scene];
        // GL calls of one frame, after the timing.
        const HostGfxGlCounters before = HostGfxTestGlCounters();
        // One extra frame between two snapshots, so the differences belong to a single frame and
        // not to the number of iterations.
        frame();
        const HostGfxGlCounters after = HostGfxTestGlCounters();
        state.counters["glDraws"] = double(after.draws - before.draws);
        state.counters["glState"] = double(after.stateCalls - before.stateCalls);
        state.counters["glUploads"] = double(after.uploads - before.uploads);
        state.counters["glWaits"] = double(after.waits - before.waits);
        state.counters["glFences"] = double(after.fences - before.fences);
        state.counters["glBufferStores"] = double(after.bufferStores - before.bufferStores);
        state.counters["glUploadKiB"] = double(after.uploadBytes - before.uploadBytes) / 1024.0;
    }
    state.SetLabel(std::string(scene) + ", " + Threads());
}

void BM_Ui1024_OpenGl(benchmark::State& state)
{
    Run(state, "ui-1024", true, [] { ThePeer().UiFrame(); });
}
void BM_Ui1024_D3d9(benchmark::State& state)
{
    Run(state, "ui-1024", false, [] { TheDevice().UiFrame(); });
}
void BM_Draws3000_OpenGl(benchmark::State& state)
{
    Run(state, "draws-3000", true, [] { ThePeer().MeshFrame(); });
}
void BM_Draws3000_D3d9(benchmark::State& state)
{
    Run(state, "draws-3000", false, [] { TheDevice().MeshFrame(); });
}
void BM_ClearPresent1024_D3d9(benchmark::State& state)
{
    // Nothing is stored under this name, so this benchmark reports fps and the label alone.
    Run(state, "clear-present-1024", false, [] { TheDevice().ClearFrame(); });
}

// The peer first: the device's figure is a ratio to it.
BENCHMARK(BM_Ui1024_OpenGl)->Unit(benchmark::kMillisecond)->UseRealTime();
// Benchmarks run in the order they are registered. Wall time is used because llvmpipe rasterises
// on threads of its own, whose work the calling thread's CPU time would miss.
BENCHMARK(BM_Ui1024_D3d9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Draws3000_OpenGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Draws3000_D3d9)->Unit(benchmark::kMillisecond)->UseRealTime();
// No peer: the client's frame rates are read beside it (road_bench.py).
BENCHMARK(BM_ClearPresent1024_D3d9)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
