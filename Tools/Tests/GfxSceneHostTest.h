// Helpers of the tests that check the scene's numpy model against drawings
// made straight through the Host's Direct3D 9 device: the device, textures
// from texel functions, the back buffer saved as PNG, and the comparison
// script that runs the model.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "Host/Gfx/HostD3d9.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/HostPng.h"

namespace gfxtest {

constexpr uint32_t kWidth = 256, kHeight = 192;

// Python lines that make the model (Tools/Tests) and the tools (Tools) importable.
inline const std::string kPrelude = std::string("import sys, warnings\nwarnings.simplefilter('ignore')\ntools = '") +
                                    KV_SOURCE_DIR + "/Tools'\nsys.path[:0] = [tools, tools + '/Tests']\n";

// A windowed 256 x 192 device on the headless Host, strict mode on; with
// depth, a D24S8 depth buffer.
inline IHostDevice9* MakeDevice(IHostDirect3D9** d3d, bool depth)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    HostGfxTestReset();
    HostGfxTestSetStrict(true);
    *d3d = HostDirect3DCreate9(HOST_D3D_SDK_VERSION9);
    if (*d3d == nullptr)
        return nullptr;
    HostD3dPresentParameters9 pp{};
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
    pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = depth ? 1 : 0;
    pp.autoDepthStencilFormat = HOST_D3DFMT_D24S8;
    pp.presentationInterval = HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
    IHostDevice9* dev = nullptr;
    if ((*d3d)->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) !=
        HOST_S_OK)
        return nullptr;
    return dev;
}

// A managed ARGB texture of one level whose texel (x, y) is texel(x, y).
inline IHostTexture9* Texture(IHostDevice9* dev, uint32_t width, uint32_t height,
                              const std::function<uint32_t(uint32_t, uint32_t)>& texel)
{
    IHostTexture9* texture = nullptr;
    if (dev->CreateTexture(width, height, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture, nullptr) !=
        HOST_S_OK)
        return nullptr;
    HostD3dLockedRect locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t t = texel(x, y);
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, &t, 4);
        }
    texture->UnlockRect(0);
    return texture;
}

// The back buffer as a PNG file.
inline bool SaveBackBuffer(IHostDevice9* dev, IHostSurface9* back, const std::string& png)
{
    IHostSurface9* system = nullptr;
    HostD3dLockedRect locked{};
    bool ok = dev->CreateOffscreenPlainSurface(kWidth, kHeight, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_SYSTEMMEM, &system,
                                              nullptr) == HOST_S_OK &&
              dev->GetRenderTargetData(back, system) == HOST_S_OK &&
              system->LockRect(&locked, nullptr, HOST_D3DLOCK_READONLY) == HOST_S_OK;
    if (ok) {
        ok = HostPngWrite(png.c_str(), static_cast<const uint8_t*>(locked.bits), int32_t(kWidth), int32_t(kHeight),
                          locked.pitch, HOST_PNG_BGRA);
        system->UnlockRect();
    }
    if (system != nullptr)
        system->Release();
    return ok;
}

// A temporary PNG file's path.
inline std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()) + ".png"))
        .string();
}

// A script that reads the paths of the scene image (or "-") and of the
// drawing on its input, computes `want` and the sample `points` (Python
// expressions over gm, gp, scene8) and prints "points N differ M" for a
// tolerance of 3 units, then the first differences.
inline std::string CompareScript(const std::string& want, const std::string& points)
{
    return kPrelude + R"(
import numpy as np
from PIL import Image
import gfxscene_model as gm, gfxscene_pixels as gp
scene_path, frame_path = sys.stdin.readline().split()
scene8 = None if scene_path == "-" else np.asarray(Image.open(scene_path).convert("RGB"), float)
got = np.asarray(Image.open(frame_path).convert("RGB"), float)
want = )" + want + "\npoints = " + points + R"(
diff = np.max(np.abs(got - want), axis=2)
bad = points & (diff > 3)
print("points %d differ %d" % (int(points.sum()), int(bad.sum())))
for y, x in list(zip(*np.nonzero(bad)))[:5]:
    print("(%d,%d) got %s want %s" % (x, y, got[y, x].astype(int).tolist(), want[y, x].astype(int).tolist()))
)";
}

// Checks a comparison's output: enough sample points, none differing.
inline void ExpectNoDifference(const std::string& out, int minimumPoints)
{
    int points = 0, differ = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "points %d differ %d", &points, &differ), 2) << out;
    EXPECT_GT(points, minimumPoints) << out;
    EXPECT_EQ(differ, 0) << out;
}

}   // namespace gfxtest
