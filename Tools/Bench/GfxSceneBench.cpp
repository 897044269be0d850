// The graphics engine, a back end and the Host's Direct3D stand-ins
// together, beside straight OpenGL on the same kind of headless context
// (Mesa's llvmpipe), in the same run:
// 1. "draws": 2,000 small geoset parts a frame through GrDeviceRender on
//    the back end, the same 2,000 draws issued to the Host's Direct3D 9
//    device directly (fixed function, one world matrix a draw), and issued
//    straight to OpenGL (same vertices, one fixed GLSL program, one matrix
//    uniform a draw); counters draws/s and the ratio to OpenGL.
// 2. "scene": frames of the reference scene (Tools/GfxScene) at 1024 x 768
//    through the back end, beside the same meshes, texture, text quads and
//    post-processing passes drawn straight in OpenGL; counters fps, the
//    ratio and the GL work of one frame through the back end (draws,
//    uploads and their KiB, read-backs, waits for the GPU, fences placed:
//    one a frame, at Present, unless a ring comes round within the frame).
// Every frame ends with glFinish on both sides. Beside the wall time each
// benchmark reports processMs, the processor time of the whole process a
// frame (llvmpipe's threads included), and the ratios "ratio" (wall) and
// "processRatio" as our time over the peer's (below 1 is faster).
//
// One back end a run: both back ends register the game window's class under
// one name, so a process makes devices of one kind only. KV_BENCH_BACK_END
// chooses it: 3 (Direct3D 9, the default) or 2 (Direct3D 8). Timings are
// meaningful from an optimised build without sanitizers only.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Host/Gfx/HostD3d9.h"
#include "Host/Gfx/HostGfxBenchPeer.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Tools/GfxScene/GfxScene.h"

namespace {

constexpr uint32_t kDraws = 2000;
constexpr uint32_t kColumns = 50;
constexpr uint32_t kWidth = 1024, kHeight = 768;

struct Environment {
    Environment()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("KV_HEADLESS", "1", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    }
} environment;

uint32_t BackEnd()
{
    const char* v = std::getenv("KV_BENCH_BACK_END");
    return v != nullptr && std::strcmp(v, "2") == 0 ? GR_BACK_END_DX8 : GR_BACK_END_DX9;
}

std::string Label(const char* what)
{
    const char* t = std::getenv("LP_NUM_THREADS");
    return std::string(what) + ", llvmpipe threads " + (t != nullptr ? t : "default");
}

// Mean seconds per frame of the OpenGL peers, by benchmark.
std::map<std::string, double>& PeerTimes()
{
    static std::map<std::string, double> times;
    return times;
}
// Mean processor seconds per frame of the OpenGL peers (every thread of the
// process: llvmpipe rasterises on its own threads), by benchmark.
std::map<std::string, double>& PeerProcessTimes()
{
    static std::map<std::string, double> times;
    return times;
}

double ProcessSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The small part: a box of 24 vertices and 36 indices, 0.2 units a side.
struct Box {
    std::vector<HostGfxPeerVertex> vertices;
    std::vector<uint16_t> indices;
    Box()
    {
        const float h = 0.1f;
        for (int axis = 0; axis < 3; ++axis)
            for (int sign = -1; sign <= 1; sign += 2) {
                const uint16_t base = uint16_t(vertices.size());
                for (int k = 0; k < 4; ++k) {
                    float p[3], n[3] = {0, 0, 0};
                    const float a = (k & 1) ? h : -h, b = (k & 2) ? h : -h;
                    p[axis] = float(sign) * h;
                    p[(axis + 1) % 3] = a;
                    p[(axis + 2) % 3] = b;
                    n[axis] = float(sign);
                    vertices.push_back({p[0], p[1], p[2], n[0], n[1], n[2], (k & 1) ? 1.0f : 0.0f,
                                        (k & 2) ? 1.0f : 0.0f});
                }
                // Two triangles, wound to face outwards on either side.
                static const uint16_t front[6] = {0, 1, 3, 0, 3, 2}, back[6] = {2, 3, 0, 3, 1, 0};
                for (uint16_t i : sign > 0 ? front : back)
                    indices.push_back(uint16_t(base + i));
            }
    }
};
const Box& TheBox()
{
    static Box box;
    return box;
}

// Where draw d stands: a 50 x 40 grid in the plane y = 0 seen from y = -12.
void PartPlace(uint32_t d, float* x, float* z)
{
    *x = (float(d % kColumns) - 24.5f) * 0.3f;
    *z = (float(d / kColumns) - 19.5f) * 0.3f;
}

// Row-major 4 x 4 helpers for the peers' matrices (clip = M p).
using M4 = std::array<float, 16>;
M4 Mul(const M4& a, const M4& b)
{
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    return r;
}
M4 Translate(float x, float y, float z)
{
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}
// A camera on -y looking along +y with z up, perspective of vertical field
// fovY, depth 0..1 over near..far.
M4 Camera(float eyeY, float eyeZ, float fovY, float aspect)
{
    const float f = 1.0f / std::tan(fovY / 2), n = 0.1f, fa = 100.0f;
    const M4 view = {1, 0, 0, 0, 0, 0, 1, -eyeZ, 0, 1, 0, -eyeY, 0, 0, 0, 1};   // x right, y up (z), z forward (y)
    const M4 proj = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, fa / (fa - n), -n * fa / (fa - n), 0, 0, 1, 0};
    return Mul(proj, view);
}

// Runs `frame` per iteration and reports the mean time per frame.
template <typename Frame>
void Run(benchmark::State& state, const std::string& name, bool peer, uint32_t draws, Frame frame)
{
    frame();   // programs, buffers and textures made before timing
    double total = 0, process = 0;
    for (auto _ : state) {
        const double processStart = ProcessSeconds();
        const auto start = std::chrono::steady_clock::now();
        frame();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        process += ProcessSeconds() - processStart;
    }
    const double mean = total / double(state.iterations());
    const double processMean = process / double(state.iterations());
    state.counters["fps"] = 1.0 / mean;
    // Processor time of the whole process a frame: steadier than the wall
    // time on a loaded machine.
    state.counters["processMs"] = processMean * 1e3;
    if (draws != 0)
        state.counters["draws/s"] = double(draws) / mean;
    if (peer) {
        PeerTimes()[name] = mean;
        PeerProcessTimes()[name] = processMean;
    } else if (PeerTimes().count(name) != 0) {
        state.counters["ratio"] = mean / PeerTimes()[name];
        state.counters["processRatio"] = processMean / PeerProcessTimes()[name];
    }
    state.SetLabel(Label(name.c_str()));
}

// ---- 1. Draw submission -------------------------------------------------------------------

HostGfxBenchPeer* ThePeer()
{
    static HostGfxBenchPeer* peer = [] {
        HostGfxBenchPeer* p = HostGfxBenchPeerCreate(kWidth, kHeight);
        if (p == nullptr) {
            std::fprintf(stderr, "no GL context\n");
            std::abort();
        }
        return p;
    }();
    return peer;
}

std::vector<float> PeerMatrices()
{
    const M4 camera = Camera(-12.0f, 0.0f, 1.2f, float(kWidth) / float(kHeight));
    std::vector<float> out;
    for (uint32_t d = 0; d < kDraws; ++d) {
        float x, z;
        PartPlace(d, &x, &z);
        const M4 m = Mul(camera, Translate(x, 0, z));
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

void BM_Draws_OpenGl(benchmark::State& state)
{
    HostGfxBenchPeer* peer = ThePeer();
    HostGfxBenchPeerSetMesh(peer, TheBox().vertices.data(), uint32_t(TheBox().vertices.size()),
                            TheBox().indices.data(), uint32_t(TheBox().indices.size()));
    const std::vector<float> matrices = PeerMatrices();
    Run(state, "draws", true, kDraws, [&] { HostGfxBenchPeerDrawMeshes(peer, matrices.data(), kDraws); });
}

// The Host's Direct3D 9 device, called directly.
void BM_Draws_HostDevice(benchmark::State& state)
{
    IHostDirect3D9* d3d = HostDirect3DCreate9(HOST_D3D_SDK_VERSION9);
    HostD3dPresentParameters9 pp{};
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
    pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = HOST_D3DFMT_D24S8;
    pp.presentationInterval = HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
    IHostDevice9* dev = nullptr;
    if (d3d == nullptr ||
        d3d->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) !=
            HOST_S_OK) {
        state.SkipWithError("no Direct3D 9 device");
        if (d3d != nullptr)
            d3d->Release();
        return;
    }
    const Box& box = TheBox();
    const uint32_t fvf = HOST_D3DFVF_XYZ | HOST_D3DFVF_NORMAL | (1u << HOST_D3DFVF_TEXCOUNT_SHIFT);
    IHostVertexBuffer9* vb = nullptr;
    IHostIndexBuffer9* ib = nullptr;
    dev->CreateVertexBuffer(uint32_t(box.vertices.size() * sizeof(HostGfxPeerVertex)), HOST_D3DUSAGE_WRITEONLY, fvf,
                            HOST_D3DPOOL_MANAGED, &vb, nullptr);
    dev->CreateIndexBuffer(uint32_t(box.indices.size() * 2), HOST_D3DUSAGE_WRITEONLY, HOST_D3DFMT_INDEX16,
                           HOST_D3DPOOL_MANAGED, &ib, nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, box.vertices.data(), box.vertices.size() * sizeof(HostGfxPeerVertex));
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, box.indices.data(), box.indices.size() * 2);
    ib->Unlock();
    // Direct3D's row-vector convention: the transposes of the peer's matrices.
    const std::vector<float> clip = PeerMatrices();
    std::vector<HostD3dMatrix> worlds(kDraws);
    for (uint32_t d = 0; d < kDraws; ++d)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                worlds[d].m[i][j] = clip[size_t(d) * 16 + size_t(j) * 4 + size_t(i)];
    HostD3dMatrix identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1;
    Run(state, "draws", false, kDraws, [&] {
        dev->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev->BeginScene();
        dev->SetRenderState(HOST_D3DRS_LIGHTING, 0);
        dev->SetFVF(fvf);
        dev->SetStreamSource(0, vb, 0, sizeof(HostGfxPeerVertex));
        dev->SetIndices(ib);
        dev->SetTransform(HOST_D3DTS_VIEW, &identity);
        dev->SetTransform(HOST_D3DTS_PROJECTION, &identity);
        for (uint32_t d = 0; d < kDraws; ++d) {
            dev->SetTransform(HOST_D3DTS_WORLD, &worlds[d]);
            dev->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 0, uint32_t(box.vertices.size()), 0,
                                      uint32_t(box.indices.size() / 3));
        }
        dev->EndScene();
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        HostGfxBenchFinishCurrent();
    });
    state.SetLabel(Label("draws, the Host's Direct3D 9 device"));
    ib->Release();
    vb->Release();
    dev->Release();
    d3d->Release();
}

// The device of the run's back end with the frame's size: one for the whole
// run, made on first use and closed by main once the benchmarks ran (a
// static destructor would close it after the Host's window layer is gone).
HGrDevice g_benchDevice = nullptr;
HGrDevice TheDevice()
{
    if (g_benchDevice == nullptr) {
        g_benchDevice = GrDeviceCreate(BackEnd(), 0, nullptr);
        if (g_benchDevice == nullptr) {
            std::fprintf(stderr, "no device on back end %u\n", BackEnd());
            std::abort();
        }
        GrDeviceSetState(g_benchDevice, 2, GR_STATE_WIDTH, kWidth);
        GrDeviceSetState(g_benchDevice, 2, GR_STATE_HEIGHT, kHeight);
        GrDeviceSelectStateSet(g_benchDevice, 2);
        GrDeviceValidate(g_benchDevice);
    }
    return g_benchDevice;
}

void BM_Draws_Engine(benchmark::State& state)
{
    const HGrDevice device = TheDevice();
    const Box& box = TheBox();
    HGrGeoset geoset = GrGeosetCreate(uint32_t(box.vertices.size()), GrFvf(0x105), box.vertices.data(),
                                      uint32_t(box.indices.size()), box.indices.data(), 0);
    const uint32_t colour = 0xFFC08040;
    HGrMaterial material = GrBuildSolidMaterial(&colour);
    std::vector<HGrModel> models(kDraws);
    for (uint32_t d = 0; d < kDraws; ++d) {
        models[d] = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        float x, z;
        PartPlace(d, &x, &z);
        GrMatrix m{};
        GrMatrixIdentity(&m);
        m.m[0][3] = x;
        m.m[2][3] = z;
        GrTransLoad(GR_STACK_MODEL, &m);
        GrModelSetTransform(models[d], 0);
    }
    // The projection calls multiply onto the top: start from the identity.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransPerspective(GR_STACK_PROJECTION, 1.6f, 100.0f);
    GrTransLookAt(GR_STACK_VIEW, {0, -12, 0}, {0, 0, 0}, {0, 0, 1});
    GrModelsAttachView(kDraws, models.data());
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    const uint32_t black = 0xFF000000;
    Run(state, "draws", false, kDraws, [&] {
        GrDeviceClear(device, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, &black);
        GrDeviceRender(device, kDraws, models.data(), 0);
        GrDeviceEndFrame(device);
        HostGfxBenchFinishCurrent();
    });
    // The device draws one frame makes, counted after the timing.
    const uint64_t before = HostGfxTestCallCount("DrawIndexedPrimitive");
    GrDeviceRender(device, kDraws, models.data(), 0);
    GrDeviceEndFrame(device);
    state.counters["deviceDraws"] = double(HostGfxTestCallCount("DrawIndexedPrimitive") - before);
    state.SetLabel(Label(BackEnd() == GR_BACK_END_DX9 ? "draws, Direct3D 9 back end" : "draws, Direct3D 8 back end"));
    for (HGrModel m : models)
        HandleClose(m);
    HandleClose(material);
    HandleClose(geoset);
}

// ---- 2. The reference scene -----------------------------------------------------------------

// The peer's copy of the scene: the same kinds of meshes with the same
// counts of vertices and draws, the box's DXT1 texture and a glyph sheet.
struct PeerScene {
    std::vector<HostGfxPeerVertex> disc, quad, text;
    std::vector<uint16_t> discIndices, quadIndices, textIndices;
    std::vector<uint8_t> blocks;
    std::vector<uint16_t> glyphs = std::vector<uint16_t>(256 * 256, 0x0FFF);
    std::vector<HostGfxPeerMesh> meshes;

    PeerScene()
    {
        using namespace gfxscene;
        // The disc: a fan of 48 segments.
        disc.push_back({0, 0, 0, 0, -1, 0, 0.5f, 0.5f});
        for (uint32_t s = 0; s <= kDiscSegments; ++s) {
            const float a = 6.2831853f * float(s) / float(kDiscSegments);
            disc.push_back({std::cos(a) * kDiscRadius, 0, std::sin(a) * kDiscRadius, 0, -1, 0, 0.5f, 0.5f});
            if (s > 0)
                for (uint16_t i : {uint16_t(0), uint16_t(s + 1), uint16_t(s)})
                    discIndices.push_back(i);
        }
        quad = {{kQuadRect[0], kQuadY, kQuadRect[1], 0, -1, 0, 0, 1}, {kQuadRect[2], kQuadY, kQuadRect[1], 0, -1, 0, 1, 1},
                {kQuadRect[2], kQuadY, kQuadRect[3], 0, -1, 0, 1, 0}, {kQuadRect[0], kQuadY, kQuadRect[3], 0, -1, 0, 0, 0}};
        quadIndices = {0, 1, 2, 0, 2, 3};
        // Seven glyph quads in clip space along the top left.
        for (uint16_t g = 0; g < 7; ++g) {
            const float x0 = -0.94f + 0.09f * g, x1 = x0 + 0.08f, y0 = 0.86f, y1 = 0.98f;
            const uint16_t b = uint16_t(text.size());
            text.push_back({x0, y0, 0, 0, 0, 1, 0.05f * g, 0.1f});
            text.push_back({x1, y0, 0, 0, 0, 1, 0.05f * g + 0.04f, 0.1f});
            text.push_back({x1, y1, 0, 0, 0, 1, 0.05f * g + 0.04f, 0});
            text.push_back({x0, y1, 0, 0, 0, 1, 0.05f * g, 0});
            for (uint16_t i : {0, 1, 2, 0, 2, 3})
                textIndices.push_back(uint16_t(b + i));
        }
        // The box's texture, encoded block by block from its two colours.
        for (uint32_t by = 0; by < kTextureSize / 4; ++by)
            for (uint32_t bx = 0; bx < kTextureSize / 4; ++bx) {
                uint16_t c[2] = {0, 0};
                uint32_t bits = 0;
                for (uint32_t t = 0; t < 16; ++t) {
                    const uint32_t argb = GfxSceneTexel(bx * 4 + t % 4, by * 4 + t / 4);
                    const uint16_t v = uint16_t(((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb >> 3) & 0x1F));
                    const uint32_t k = (t % 4) + (t / 4) < 4 ? 0 : 1;
                    c[k] = v;
                    bits |= k << (2 * t);
                }
                for (uint16_t v : c) {
                    blocks.push_back(uint8_t(v));
                    blocks.push_back(uint8_t(v >> 8));
                }
                for (int i = 0; i < 4; ++i)
                    blocks.push_back(uint8_t(bits >> (8 * i)));
            }
        const M4 camera = Camera(kEye[1], kEye[2], 0.75f, float(kWidth) / float(kHeight));
        const M4 identity = Translate(0, 0, 0);
        const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        auto add = [&](const std::vector<HostGfxPeerVertex>& v, const std::vector<uint16_t>& i, const M4& clip,
                       uint32_t texture, uint32_t colour, bool lit, bool blend) {
            HostGfxPeerMesh m{};
            m.vertices = v.data();
            m.vertexCount = uint32_t(v.size());
            m.indices = i.data();
            m.indexCount = uint32_t(i.size());
            std::memcpy(m.clipFromModel, clip.data(), sizeof m.clipFromModel);
            std::memcpy(m.worldFromModel, world, sizeof world);
            m.texture = texture;
            m.colour = colour;
            m.lit = lit;
            m.blend = blend;
            meshes.push_back(m);
        };
        const Box& box = TheBox();
        const M4 boxAt = Mul(Translate(-1.4f, 0, 0.6f), {6, 0, 0, 0, 0, 6, 0, 0, 0, 0, 6, 0, 0, 0, 0, 1});
        add(box.vertices, box.indices, Mul(camera, boxAt), 0, 0xFFFFFFFF, true, false);
        add(disc, discIndices, Mul(camera, Translate(kDiscCentre[0], kDiscCentre[1], kDiscCentre[2])), 1, kDiscColour,
            true, false);
        add(quad, quadIndices, camera, 1, kQuadColour, false, true);
        add(text, textIndices, identity, 2, kTextColour, false, true);
    }
};

void BM_Scene_OpenGl(benchmark::State& state)
{
    static PeerScene scene;
    HostGfxBenchPeer* peer = ThePeer();
    HostGfxBenchPeerSetScene(peer, scene.meshes.data(), uint32_t(scene.meshes.size()), scene.blocks.data(),
                             gfxscene::kTextureSize, scene.glyphs.data());
    Run(state, "scene", true, 0, [&] { HostGfxBenchPeerDrawScene(peer, true); });
}

void BM_Scene_Engine(benchmark::State& state)
{
    TheDevice();
    GfxSceneOptions options;
    options.width = kWidth;
    options.height = kHeight;
    GfxScene* scene = GfxSceneCreate(options);
    if (scene == nullptr) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    Run(state, "scene", false, 0, [&] {
        GfxSceneFrame(scene);
        HostGfxBenchFinishCurrent();
    });
    // The GL work of one frame, counted after the timing.
    const HostGfxGlCounters before = HostGfxTestGlCounters();
    GfxSceneFrame(scene);
    const HostGfxGlCounters after = HostGfxTestGlCounters();
    state.counters["glDraws"] = double(after.draws - before.draws);
    state.counters["glUploads"] = double(after.uploads - before.uploads);
    state.counters["glUploadKiB"] = double(after.uploadBytes - before.uploadBytes) / 1024.0;
    state.counters["glReadbacks"] = double(after.readbacks - before.readbacks);
    state.counters["glWaits"] = double(after.waits - before.waits);
    state.counters["glFences"] = double(after.fences - before.fences);
    state.SetLabel(Label(BackEnd() == GR_BACK_END_DX9 ? "scene, Direct3D 9 back end" : "scene, Direct3D 8 back end"));
    GfxSceneDestroy(scene);
}

// Both sides in turn, a frame of the peer then a frame through the back
// end in every iteration, so that a machine loaded by others weighs on both
// alike; with post_processing:0 both draw the meshes alone. Counters: speed,
// the peer's wall time over ours (above 1 is faster), and processSpeed in
// processor time of the whole process (llvmpipe's threads included).
void BM_Scene_Interleaved(benchmark::State& state)
{
    const bool post = state.range(0) != 0;
    static PeerScene peerScene;
    HostGfxBenchPeer* peer = ThePeer();
    HostGfxBenchPeerSetScene(peer, peerScene.meshes.data(), uint32_t(peerScene.meshes.size()),
                             peerScene.blocks.data(), gfxscene::kTextureSize, peerScene.glyphs.data());
    TheDevice();
    GfxSceneOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.postProcessing = post;
    GfxScene* scene = GfxSceneCreate(options);
    if (scene == nullptr) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    const auto ours = [&] {
        GfxSceneFrame(scene);
        HostGfxBenchFinishCurrent();
    };
    // Programs, buffers and textures made before timing.
    HostGfxBenchPeerDrawScene(peer, post);
    ours();
    double peerWall = 0, peerProcess = 0, ourWall = 0, ourProcess = 0;
    const auto timed = [](double* wall, double* process, const auto& frame) {
        const double processStart = ProcessSeconds();
        const auto start = std::chrono::steady_clock::now();
        frame();
        *wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        *process += ProcessSeconds() - processStart;
    };
    for (auto _ : state) {
        timed(&peerWall, &peerProcess, [&] { HostGfxBenchPeerDrawScene(peer, post); });
        timed(&ourWall, &ourProcess, ours);
    }
    const double n = double(state.iterations());
    state.counters["peerMs"] = 1e3 * peerWall / n;
    state.counters["ourMs"] = 1e3 * ourWall / n;
    state.counters["speed"] = ourWall > 0 ? peerWall / ourWall : 0;
    state.counters["processSpeed"] = ourProcess > 0 ? peerProcess / ourProcess : 0;
    state.SetLabel(Label(post ? "scene interleaved" : "scene interleaved, no post-processing"));
    GfxSceneDestroy(scene);
}

// The peers first: the others' figures are ratios to them.
BENCHMARK(BM_Draws_OpenGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Draws_HostDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Draws_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scene_OpenGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scene_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
// Without post-processing first: the engine keeps the bloom amount a
// post-processing scene set after it shuts down, and a later scene without
// post-processing would draw the fallback bloom.
BENCHMARK(BM_Scene_Interleaved)->ArgName("post_processing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

// The benchmarks' own main: the device is closed while the Host still runs,
// so a run ends with status 0.
int main(int argc, char** argv)
{
    // Both sides compile their shaders in this process: Mesa's shader cache
    // on disk is shared with the test programs, which build theirs without
    // LLVM's optimisation (GALLIVM_PERF=nopt), and a variant found there
    // would be timed in place of this process's own. A caller may still
    // set the variable to 0 or false.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_benchDevice != nullptr) {
        HandleClose(g_benchDevice);
        g_benchDevice = nullptr;
    }
    return 0;
}
