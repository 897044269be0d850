// A capture of two clears, the second inside a viewport, checked against a
// numpy model: shared by both Direct3D back ends' frame tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrTypes.h"
#include "Host/HostGdi.h"
#include "TestSupport/KvTest.h"

namespace dx9test {

// "ok\n" when every third pixel of the 32-bit capture (B, G, R, A bytes) is
// within 2 of the model: `first` everywhere, `second` in the viewport (y
// from the bottom); else "diff N\n".
inline std::string TwoClearsAgainstNumpy(const std::vector<uint8_t>& argb, uint32_t width, uint32_t height,
                                         uint32_t first, uint32_t second, const GrRectF& viewport)
{
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i)
        std::memcpy(&bgr[i * 3], &argb[i * 4], 3);
    const std::string png = (std::filesystem::temp_directory_path() /
                             ("dx-frame-" + std::to_string(std::random_device{}()) + ".png"))
                                .string();
    if (!HostSavePng(png.c_str(), bgr.data(), width, height, width * 3))
        return "no png\n";
    char line[160];
    std::snprintf(line, sizeof line, "%u %u %.9g %.9g %.9g %.9g\n", first, second, viewport.x0, viewport.y0,
                  viewport.x1, viewport.y1);
    const std::string verdict = KvRunPython(R"(
import sys
import numpy as np
from PIL import Image
got = np.asarray(Image.open(sys.stdin.readline().strip()).convert('RGB'), dtype=int)
first, second, left, bottom, right, top = sys.stdin.readline().split()
rgb = lambda c: ((int(c) >> 16) & 255, (int(c) >> 8) & 255, int(c) & 255)
h, w = got.shape[0], got.shape[1]
model = np.empty((h, w, 3), dtype=int)
model[:, :] = rgb(first)
x0, x1 = round(w * float(left)), round(w * float(right))
y0, y1 = round(h * (1 - float(top))), round(h * (1 - float(bottom)))
model[y0:y1, x0:x1] = rgb(second)
diff = np.abs(got[::3, ::3] - model[::3, ::3]).max()
print('ok' if diff <= 2 else 'diff %d' % diff)
)", png + "\n" + line);
    std::filesystem::remove(png);
    return verdict;
}

}   // namespace dx9test
