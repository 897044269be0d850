// A frame asks the shader side many times: a vertex shader found in the
// cache (64 generated descriptions made), and a state record applied again
// unchanged, on a headless Host device.
#include <benchmark/benchmark.h>

#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Host/Gfx/HostD3d9.h"
#include "Host/Gfx/HostGfxTest.h"

namespace {

// Owns the Direct3D object, the device and the shader state for one benchmark run. A failed
// creation leaves device null, so each benchmark tests it before touching dev.
struct Device {
    IHostDirect3D9* d3d = nullptr;
    IHostDevice9* device = nullptr;
    Dx9Device dev{};

    Device()
    {
        HostGfxTestReset();
        d3d = HostDirect3DCreate9(HOST_D3D_SDK_VERSION9);
        HostD3dPresentParameters9 pp{};
        pp.backBufferWidth = pp.backBufferHeight = 64;
        pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
        pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
        pp.windowed = 1;
        pp.presentationInterval = HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
        if (d3d != nullptr)
            d3d->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        dev.device = device;
        if (device != nullptr)
            Dx9ShaderReset(&dev);
    }
    ~Device()
    {
        // Teardown runs in reverse order of creation: the shader state goes while the device still
        // exists, then the device, then the Direct3D object.
        if (device != nullptr) {
            Dx9ShaderDestroyAll(&dev);
            device->Release();
        }
        if (d3d != nullptr)
            d3d->Release();
    }
};

void BM_CachedVertexShader(benchmark::State& state)
{
    Device d;
    if (d.device == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    const Dx9ConstantMap* map = nullptr;
    // Bits 0 to 4 of i pick the description, two fields here and one in format. For i = 21 the
    // options are 1 | 1 << 3 | 0x80 | 0x100 = 0x189 and the format is 0x16.
    auto options = [](uint32_t i) { return (i & 3) | ((i >> 2) & 3) << 3 | 2u << 6 | 0x100; };
    auto format = [](uint32_t i) { return (i & 16) != 0 ? 0x6u | 0x10 : 0x2u | 0x10; };
    for (uint32_t i = 0; i < 64; ++i)
        Dx9ShaderCacheGetVertexShader(d.dev.shader.cache, &map, DX9_SHADER_GENERATED, options(i), format(i), 0,
                                      nullptr, 10);
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Dx9ShaderCacheGetVertexShader(d.dev.shader.cache, &map, DX9_SHADER_GENERATED,
                                                               options(i), format(i), 0, nullptr, 10));
        // Wrapping at 32 visits each combination of those five bits, all requested before timing
        // began, so the timed loop measures lookups.
        i = (i + 1) & 31;
    }
}
BENCHMARK(BM_CachedVertexShader);

void BM_UnchangedRenderRecord(benchmark::State& state)
{
    Device d;
    if (d.device == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    const uint32_t record[] = {1u << 19 | 1u << 20 | 1u << 27, 1u << 2, 5, 6, 1, 0x123456};
    // The untimed first call applies the values, so the timed calls repeat a record that changes
    // nothing.
    Dx9ShaderApplyRenderStates(&d.dev, 6, record);
    for (auto _ : state)
        Dx9ShaderApplyRenderStates(&d.dev, 6, record);
}
BENCHMARK(BM_UnchangedRenderRecord);

}   // namespace
