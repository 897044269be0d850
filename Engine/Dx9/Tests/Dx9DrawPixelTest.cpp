// Pixels of the Direct3D 9 draw path on the headless device (256 x 256):
// a box from the engine's builder, lit by one directional light with an
// ambient colour and seen by a look-at camera, is rendered by the engine
// through this back end (texture-stage programs, generated vertex shaders)
// and read back. numpy, given the view and projection the back end
// received and the box, predicts the silhouette and the Lambert colour of
// each face; sample points away from edges are compared.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Dx9/Dx9ShaderStage.h"
#include "Engine/Dx9/Dx9Tex.h"
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Gr/PostProcData.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/grint.h"
#include "Engine/Gr/GrTrans.h"
#include "Host/HostGdi.h"
#include "TestSupport/KvTest.h"

namespace {

using namespace dx9test;

constexpr uint32_t kSize = 256;

// numpy: the box [-1, 1]^3 seen through the view and projection the back
// end received (row vectors, the Direct3D 9 viewport of 256 x 256, pixel
// (x, y) sampled at screen (x, y)); each visible face's Lambert colour:
// texel x min(1, ambient 0.2 + 0.8 max(0, N.L)), L against the light's
// direction (-0.3, 0.5, -0.8). The texel is a solid DXT1 block's colour, or
// for a 16 x 16 DXT1 texture the bilinear sample (wrapped, at Direct3D 9
// texel centres) of the decoded blocks at the point's texture coordinates
// on the side faces (the builder's mapping). Samples on an 8-pixel grid at
// least 2 pixels from every edge: inside a face its colour (plus the
// texel of a second, additive pass when given) within 3, outside the
// silhouette the black clear colour.
const char kBoxModel[] = R"(
import sys
import numpy as np
lines = sys.stdin.read().split('\n')
view = np.array([float(v) for v in lines[0].split()]).reshape(4, 4)
proj = np.array([float(v) for v in lines[1].split()]).reshape(4, 4)
def rgb565(c):
    r, g, b = (c >> 11) & 31, (c >> 5) & 63, c & 31
    return np.array([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], dtype=float)
def texel_of(block):
    c0, c1 = block[0] | block[1] << 8, block[2] | block[3] << 8
    index = block[4] & 3
    if c0 > c1:
        palette = [rgb565(c0), rgb565(c1), (2 * rgb565(c0) + rgb565(c1)) / 3, (rgb565(c0) + 2 * rgb565(c1)) / 3]
    else:
        palette = [rgb565(c0), rgb565(c1), (rgb565(c0) + rgb565(c1)) / 2, np.zeros(3)]
    return palette[index]
blocks = bytes.fromhex(lines[2])
def decode(block):
    # The 4 x 4 texels of a DXT1 block.
    c0, c1 = block[0] | block[1] << 8, block[2] | block[3] << 8
    if c0 > c1:
        palette = [rgb565(c0), rgb565(c1), (2 * rgb565(c0) + rgb565(c1)) / 3, (rgb565(c0) + 2 * rgb565(c1)) / 3]
    else:
        palette = [rgb565(c0), rgb565(c1), (rgb565(c0) + rgb565(c1)) / 2, np.zeros(3)]
    bits = block[4] | block[5] << 8 | block[6] << 16 | block[7] << 24
    return np.array([[palette[(bits >> (2 * (4 * r + c))) & 3] for c in range(4)] for r in range(4)])
# One solid block, or a 16 x 16 texture of 4 x 4 blocks (row-major).
if len(blocks) == 8:
    texture = None
    solid = texel_of(blocks)
else:
    texture = np.zeros((16, 16, 3))
    for k in range(16):
        by, bx = divmod(k, 4)
        texture[4 * by:4 * by + 4, 4 * bx:4 * bx + 4] = decode(blocks[8 * k:8 * k + 8])
added = texel_of(bytes.fromhex(lines[4])) if len(lines) > 4 and lines[4] else np.zeros(3)
img = np.frombuffer(bytes.fromhex(lines[3]), dtype=np.uint8).reshape(256, 256, 4)[:, :, [2, 1, 0]].astype(float)
m = view @ proj
inverse = np.linalg.inv(m)
eye = np.linalg.inv(view)[3, :3]
L = -np.array([-0.3, 0.5, -0.8])
L /= np.linalg.norm(L)
def screen(p):
    c = np.append(p, 1.0) @ m
    return np.array([(c[0] / c[3] + 1) * 128, (1 - c[1] / c[3]) * 128])
def on_face(px, py, axis, sign):
    ndc = [px / 128 - 1, 1 - py / 128]
    a, b = [np.append(ndc, [z, 1.0]) @ inverse for z in (0.0, 1.0)]
    a, b = a[:3] / a[3], b[:3] / b[3]
    t = (sign - a[axis]) / (b[axis] - a[axis])
    return a + t * (b - a)
# Texture coordinates of the builder's side faces; None for the top and
# bottom fans.
def uv(point, axis, sign):
    x, y, z = point
    v = 0.25 + 0.5 * (z + 1) / 2
    if axis == 0:
        return (0.25 + 0.25 * (y + 1) / 2 if sign > 0 else 0.75 + 0.25 * (1 - y) / 2), v
    if axis == 1:
        return (0.25 * (x + 1) / 2 if sign < 0 else 0.5 + 0.25 * (1 - x) / 2), v
    return None
def texel_at(px, py, axis, sign):
    if texture is None:
        return solid
    c = uv(on_face(px, py, axis, sign), axis, sign)
    if c is None:
        return None
    # Bilinear at Direct3D 9 texel centres, wrapped.
    x, y = c[0] * 16 - 0.5, c[1] * 16 - 0.5
    x0, y0 = int(np.floor(x)), int(np.floor(y))
    fx, fy = x - x0, y - y0
    at = lambda i, j: texture[j % 16, i % 16]
    return (at(x0, y0) * (1 - fx) * (1 - fy) + at(x0 + 1, y0) * fx * (1 - fy) +
            at(x0, y0 + 1) * (1 - fx) * fy + at(x0 + 1, y0 + 1) * fx * fy)
faces = []
for axis in range(3):
    for sign in (-1.0, 1.0):
        n = np.zeros(3)
        n[axis] = sign
        if np.dot(eye - n, n) <= 0:
            continue
        u, v = [a for a in range(3) if a != axis]
        quad = []
        for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = n.copy()
            p[u], p[v] = su, sv
            quad.append(screen(p))
        shade = min(1.0, 0.2 + 0.8 * max(0.0, float(np.dot(n, L))))
        faces.append((np.array(quad), shade, axis, sign))
def inside(quad, p):
    # Signed distance: positive inside (to the nearest edge), negative
    # outside (at least that far).
    area = sum(quad[k][0] * quad[(k + 1) % 4][1] - quad[(k + 1) % 4][0] * quad[k][1] for k in range(4))
    d = []
    for k in range(4):
        a, b = quad[k], quad[(k + 1) % 4]
        e = b - a
        d.append(np.sign(area) * (e[0] * (p[1] - a[1]) - e[1] * (p[0] - a[0])) / np.linalg.norm(e))
    d = np.array(d)
    return d.min() if (d > 0).all() else -np.abs(d[d <= 0]).max()
worst, counts = 0.0, [0, 0]
for y in range(4, 256, 8):
    for x in range(4, 256, 8):
        # Direct3D 9 samples pixel (x, y) at screen position (x, y).
        p = np.array([float(x), float(y)])
        best = None
        near = False
        for quad, shade, axis, sign in faces:
            dist = inside(quad, p)
            if dist > 2:
                t = texel_at(p[0], p[1], axis, sign)
                if t is None:
                    near = True
                else:
                    best = np.minimum(255.0, t * shade + added)
            elif dist > -2:
                near = True
        if best is not None:
            counts[0] += 1
            worst = max(worst, np.abs(img[y, x] - best).max())
        elif not near:
            counts[1] += 1
            worst = max(worst, np.abs(img[y, x]).max())
if counts[0] < 60 or counts[1] < 100:
    print('too few samples', counts)
elif worst > 3:
    print('diff %.1f' % worst)
else:
    print('ok')
)";

// numpy: the post-processing passes' formulas, each pass drawn over the
// whole 256 x 256 target from its source textures, sampled bilinearly at
// Direct3D 9 texel centres with clamped addressing: pixel (i, j) reads at
// (i, j) / 256 plus the pass's shift (S = "ScreenDimsInv" = 1/256; the
// blurred texture is 64 x 64). Colours in 0..1; L the luminance. Every 4th
// pixel within 3 units.
const char kPassModel[] = R"(
import sys
import numpy as np
lines = sys.stdin.read().split('\n')
words = lines[0].split()
kind = words[0]
amount, sat, tr, tg, tb, tq, blurw, factor, strength = [float(w) for w in words[1:]]
def image(line, size):
    return np.frombuffer(bytes.fromhex(line), dtype=np.uint8).reshape(size, size, 4)[:, :, [2, 1, 0]] / 255.0
got = image(lines[1], 256) * 255.0
scene = image(lines[2], 256)
blurred = image(lines[3], 64)
def sample(tex, u, v):
    h, w = tex.shape[0], tex.shape[1]
    x, y = u * w - 0.5, v * h - 0.5
    x0, y0 = int(np.floor(x)), int(np.floor(y))
    fx, fy = x - x0, y - y0
    def at(i, j):
        return tex[min(max(j, 0), h - 1), min(max(i, 0), w - 1)]
    return (at(x0, y0) * (1 - fx) * (1 - fy) + at(x0 + 1, y0) * fx * (1 - fy) +
            at(x0, y0 + 1) * (1 - fx) * fy + at(x0 + 1, y0 + 1) * fx * fy)
LUM = np.array([0.2125, 0.7154, 0.0721])
S = 1.0 / 256
t = np.array([tr, tg, tb])
def colour(u, v):
    if kind == 'copy':
        return sample(scene, u + S / 2, v + S / 2)
    if kind == 'downsample':
        a = sum(sample(scene, u + S * p, v + S * q) for p, q in ((1, 1), (3, 1), (1, 3), (3, 3))) / 4
        return a * np.dot(a, LUM)
    if kind in ('blur_h', 'blur_v'):
        offsets = (-2.24766, -0.444672, 1.33924, 3.0)
        weights = (0.147914, 0.487427, 0.328026, 0.0366328)
        c = np.zeros(3)
        for o, wt in zip(offsets, weights):
            du, dv = (o * blurw, 0) if kind == 'blur_h' else (0, o * blurw)
            c = c + wt * sample(blurred, u + S / 2 + du, v + S / 2 + dv)
        return c
    if kind == 'motion':
        cu, cv = u + S / 2, v + S / 2
        return sample(scene, (2 - factor) * cu + (factor - 1) / 2, (2 - factor) * cv + (factor - 1) / 2) * strength
    s = sample(scene, u + S / 2, v + S / 2)
    b = sample(blurred, u + S / 8, v + S / 8)
    if kind == 'bloom':
        return s + 2 * b * amount
    if kind == 'variant':
        return 1 - (1 - s) * (1 - 2 * b * amount)
    if kind == 'saturation':
        k = min(max(sat, 0.0), 1.0)
        return k * s + (1 - k) * np.dot(s, LUM) + 2 * b * amount
    D = sat * s + (1 - sat) * np.dot(s, LUM)
    m = np.dot(s, LUM) ** 2
    T = m * (1 - (1 - D) * (1 - t)) + (1 - m) * D * t
    return tq * T + (1 - tq) * D + 2 * b * amount
worst = 0.0
for j in range(0, 256, 4):
    for i in range(0, 256, 4):
        want = np.clip(colour(i / 256.0, j / 256.0), 0, 1) * 255
        worst = max(worst, np.abs(got[j, i] - want).max())
print('ok' if worst <= 3 else 'diff %.2f' % worst)
)";

// numpy: the whole post-processing chain over a rendered scene (256 x 256,
// target 3): downsample into 64 x 64 (S = 1/256), blur horizontal,
// vertical, horizontal, vertical (half-texel shift still 1/256, steps of
// 1/64), then bloom, saturation and tint into the back buffer; every
// target holds 8-bit colours. The constants are those the back end
// received. Every 4th pixel within 4 units.
const char kChainModel[] = R"(
import sys
import numpy as np
lines = sys.stdin.read().split('\n')
amount, sat, tr, tg, tb, tq = [float(w) for w in lines[0].split()]
def image(line, size):
    return np.frombuffer(bytes.fromhex(line), dtype=np.uint8).reshape(size, size, 4)[:, :, [2, 1, 0]] / 255.0
scene = image(lines[1], 256)
got = image(lines[2], 256) * 255.0
def sample(tex, u, v):
    h, w = tex.shape[0], tex.shape[1]
    x, y = u * w - 0.5, v * h - 0.5
    x0, y0 = np.floor(x).astype(int), np.floor(y).astype(int)
    fx, fy = (x - x0)[..., None], (y - y0)[..., None]
    def at(i, j):
        return tex[np.clip(j, 0, h - 1), np.clip(i, 0, w - 1)]
    return (at(x0, y0) * (1 - fx) * (1 - fy) + at(x0 + 1, y0) * fx * (1 - fy) +
            at(x0, y0 + 1) * (1 - fx) * fy + at(x0 + 1, y0 + 1) * fx * fy)
def store(c):
    return np.round(np.clip(c, 0, 1) * 255) / 255
LUM = np.array([0.2125, 0.7154, 0.0721])
S = 1.0 / 256
j, i = np.mgrid[0:64, 0:64]
u, v = i / 64.0, j / 64.0
a = sum(sample(scene, u + S * p, v + S * q) for p, q in ((1, 1), (3, 1), (1, 3), (3, 3))) / 4
t1 = store(a * (a @ LUM)[..., None])
offsets = (-2.24766, -0.444672, 1.33924, 3.0)
weights = (0.147914, 0.487427, 0.328026, 0.0366328)
for axis in (0, 1, 0, 1):
    c = 0
    for o, wt in zip(offsets, weights):
        du, dv = (o / 64, 0) if axis == 0 else (0, o / 64)
        c = c + wt * sample(t1, u + S / 2 + du, v + S / 2 + dv)
    t1 = store(c)
j, i = np.mgrid[0:256, 0:256]
u, v = i / 256.0, j / 256.0
s = sample(scene, u + S / 2, v + S / 2)
b = sample(t1, u + S / 8, v + S / 8)
t = np.array([tr, tg, tb])
L = (s @ LUM)[..., None]
D = sat * s + (1 - sat) * L
m = L * L
T = m * (1 - (1 - D) * (1 - t)) + (1 - m) * D * t
want = np.clip(tq * T + (1 - tq) * D + 2 * b * amount, 0, 1) * 255
worst = np.abs(got[::4, ::4] - want[::4, ::4]).max()
print('ok' if worst <= 4 else 'diff %.2f' % worst)
)";

// The DXT1 block of a solid colour, in hexadecimal.
std::string SolidBlock(uint32_t colour)
{
    uint8_t block[16];
    EXPECT_EQ(GrBuildSolidBlock(&colour, block), IMG_FORMAT_DXT1);
    return KvHex(block, 8);
}

// numpy: the distortion pass over the 40 x 40 grid with a ramp texture
// (red = 255 x, green = 255 y of the texel centre): each grid vertex is
// drawn at (x, y) + offset x e / 3 (the wave offset and the edge fade of
// the pass), where the pixel shows the ramp sampled at the vertex's own
// (x, y) + S / 2. Border vertices (e = 0) stay where they are; vertices 0.1
// or more from both borders (e = 1) move by a third of the offset. The
// pixel nearest each checked vertex's drawn position within 3.
const char kDistortionModel[] = R"(
import sys
import numpy as np
lines = sys.stdin.read().split('\n')
A, F, P = [float(w) for w in lines[0].split()]
got = np.frombuffer(bytes.fromhex(lines[1]), dtype=np.uint8).reshape(256, 256, 4)[:, :, [2, 1]].astype(float)
S = 1.0 / 256
worst, moved, fixed = 0.0, 0, 0
for j in range(40):
    for i in range(40):
        x, y = i / 39.0, j / 39.0
        d = np.array([x - 0.5, y - 0.5])
        r = np.linalg.norm(d)
        u = d / r
        off = (u * A * np.sin(r * F + P)
               + np.array([1, 1]) * 1.41421 * A * np.sin(1.41421 * (d[0] + d[1]) * F + P)
               + np.array([-1, 1]) * 1.41421 * A * np.sin(1.41421 * (d[1] - d[0]) * F + P))
        e = min(10 * min(x, 1 - x), 1) * min(10 * min(y, 1 - y), 1)
        if e < 0.001:
            e = 0.0
        if e not in (0.0, 1.0):
            continue
        px, py = (np.array([x, y]) + off * e / 3) * 256
        ix, iy = int(round(px)), int(round(py))
        if not (0 <= ix < 256 and 0 <= iy < 256):
            continue
        # The ramp at the vertex's sample point, moved by the distance from
        # the pixel to the drawn position (the picture there is the ramp
        # shifted with the vertex).
        want = (np.array([x, y]) + S / 2) * 256 - 0.5 + (np.array([ix, iy]) - np.array([px, py]))
        want = np.clip(want, 0, 255)
        worst = max(worst, np.abs(got[iy, ix] - want).max())
        if e == 1.0:
            moved += 1
        else:
            fixed += 1
print('ok' if worst <= 3 and moved > 500 and fixed > 60 else 'diff %.2f moved %d fixed %d' % (worst, moved, fixed))
)";

class DrawPixelTest : public Dx9DeviceTest {
protected:
    DrawPixelTest()
    {
        width_ = height_ = kSize;
        // 32-bit colour: a depth buffer with stencil, which post-processing needs.
        colourDepth_ = 32;
    }
    void SetUp() override
    {
        Dx9DeviceTest::SetUp();
        if (dev_ == nullptr)
            return;
        Dx9FakeRealDraw() = true;
        // The texture formats (the device tests' stand-ins skip the probe a
        // reset makes), and the capability word reported again with them,
        // as a reset reports it.
        Dx9TexProbeFormats(dev_);
        Dx9DevSetState(dev_, GR_STATE_CAPS, dev_->adapter.capsFlags | (dev_->stencil ? 0x40000u : 0u));
        Dx9FakeBinaryMaker() = Dx9ChunkProgramCreate;
        Dx9FakeStageMaker() = Dx9ShaderStageMake;
    }
    void TearDown() override
    {
        for (HHandle h : handles_)
            HandleClose(h);
        PostProcShutdown();
        Dx9FakeRealDraw() = false;
        Dx9FakeRealTextures() = false;
        Dx9FakeBinaryMaker() = nullptr;
        Dx9FakeStageMaker() = nullptr;
        if (dev_ != nullptr) {
            Dx9ShaderDestroyAll(dev_);
            Dx9TexDestroyAll(dev_);
        }
        Dx9DeviceTest::TearDown();
    }
    template <class H>
    H Keep(H handle)
    {
        handles_.push_back(reinterpret_cast<HHandle>(handle));
        return handle;
    }

    static std::vector<uint8_t>& Pixels()
    {
        static std::vector<uint8_t> pixels;
        return pixels;
    }
    static void OnCapture(uint8_t*, ImgFormat, const ImgSize*, const uint8_t* src, ImgFormat, const ImgSize* size,
                          uint32_t pitch)
    {
        Pixels().clear();
        if (src)
            for (uint32_t y = 0; y < size->height; ++y)
                Pixels().insert(Pixels().end(), src + y * pitch, src + y * pitch + size->width * 4);
    }
    // The frame: clear, the models, read back (B, G, R, A bytes a pixel).
    std::vector<uint8_t> Render(std::vector<HGrModel> models)
    {
        const uint32_t black = 0xFF000000u;
        GrDeviceClear(device_, 3, &black);
        GrModelsAttachView(uint32_t(models.size()), models.data());
        GrDeviceRender(device_, uint32_t(models.size()), models.data(), 0);
        GrDeviceFlush(device_);
        DdiReadBackBuffer record{{sizeof record, DDI_OP_READ_BACK_BUFFER}, OnCapture, 0, 0, 0, nullptr};
        Dx9DevReadBack(dev_, &record);
        return Pixels();
    }

    // The lit box of a material drawn and read back; numpy's verdict ("ok"
    // when every sample matches). `blocks`: the DXT1 blocks of its texture
    // in hexadecimal (one solid block, or 4 x 4 solid blocks of a 16 x 16
    // texture); `added`: the block of the texture a second, additive pass
    // adds, or "".
    std::string DrawLitBox(HGrMaterial material, const std::string& blocks, const char* added)
    {
        const HGrModel model = LitBoxModel(material);
        const std::vector<uint8_t> pixels = Render({model});
        if (pixels.size() != size_t(kSize) * kSize * 4)
            return "no pixels";
        const Dx9DrawCache& c = dev_->draw;
        std::ostringstream in;
        for (float v : c.view)
            in << v << " ";
        in << "\n";
        for (float v : c.projection)
            in << v << " ";
        in << "\n" << blocks << "\n" << KvHex(pixels.data(), pixels.size()) << "\n" << added;
        return KvRunPython(kBoxModel, in.str());
    }
    // The box [-1, 1]^3 of a material in a zone of one directional light
    // with an ambient colour, under a look-at camera.
    HGrModel LitBoxModel(HGrMaterial material)
    {
        GrTransIdentity(GR_STACK_PROJECTION);
        const GrRectF rect = {-40.0f, -40.0f, 40.0f, 40.0f};
        GrTransFrustum(GR_STACK_PROJECTION, &rect, 100.0f);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransLookAt(GR_STACK_VIEW, {3.0f, -4.0f, 2.5f}, {0, 0, 0}, {0, 0, 1});
        const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
        const HGrGeoset box = Keep(GrBuildBoxGeoset(lo, hi));
        const HGrModel model = Keep(GrModelCreate(1, &box, &material, nullptr, nullptr));
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(model, 0);
        const HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
        const HGrLight sun = Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, 0x00FFFFFFu, 0.8f));
        GrLightSetDirection(sun, {-0.3f, 0.5f, -0.8f}, 0);
        GrLightSetAltColor(sun, 0x00FFFFFFu, 0.2f);
        GrLightEnable(sun);
        GrModelsSetLightZone(1, &model, zone);
        return model;
    }

    std::vector<HHandle> handles_;
};

// The authored post-processing passes, drawn through this back end's chunk
// programs over a full-screen quad as post-processing draws them.
TEST_F(DrawPixelTest, PostProcessingPassesAgainstNumpy)
{
    std::mt19937 random(17);
    auto pattern = [&random](uint32_t size) {
        std::vector<uint8_t> argb(size_t(size) * size * 4);
        for (uint8_t& b : argb)
            b = uint8_t(random());
        for (size_t i = 3; i < argb.size(); i += 4)
            argb[i] = 255;
        return argb;
    };
    std::vector<uint8_t> scene = pattern(256), blurred = pattern(64);
    auto texture = [this](std::vector<uint8_t>& argb, uint32_t size) {
        uint8_t* levels[1] = {argb.data()};
        const ImgSize dims{size, size};
        return Keep(GrTextureCreateFromImage(levels, IMG_FORMAT_ARGB_8888, &dims, 1, 0));
    };
    const HGrTexture textures[2] = {texture(scene, 256), texture(blurred, 64)};
    const float v[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    const HGrGeoset quad = Keep(GrGeosetCreate(4, 1, v, 6, indices, 0));
    // The constants as post-processing sets them.
    const float amount = 0.3f, saturation = 0.6f, tint[4] = {0.9f, 0.5f, 0.2f, 0.7f};
    const float factor = 1.2f, strength = 0.75f;
    auto set = [this](const char* name, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        GrDeviceSetConstant(device_, GrMatConstRegisterVector(name), v);
    };
    set("ScreenDimsInv", 1.0f / 256, 1.0f / 256, 0, 0);
    set("BlurParams", 1.0f / 64, 1.0f / 64, 0, 1.0f);
    set("BloomAmount", amount, amount, amount, amount);
    set("PostProcSaturation", saturation, saturation, saturation, saturation);
    set("PostProcTintColor", tint[0], tint[1], tint[2], tint[3]);
    set("PostProcTintColorComp", 1 - tint[0], 1 - tint[1], 1 - tint[2], tint[3]);
    set("MotionBlur", (factor - 1) / 2, 2 - factor, 0, strength);

    struct Row {
        uint32_t pass;
        const char* kind;
        std::vector<HGrTexture> sources;
    } rows[] = {
        {POSTPROC_PASS_COPY, "copy", {textures[0]}},
        {POSTPROC_PASS_DOWNSAMPLE, "downsample", {textures[0]}},
        {POSTPROC_PASS_BLUR_H, "blur_h", {textures[1]}},
        {POSTPROC_PASS_BLUR_V, "blur_v", {textures[1]}},
        {POSTPROC_PASS_MOTION, "motion", {textures[0]}},
        {POSTPROC_PASS_BLOOM, "bloom", {textures[0], textures[1]}},
        {POSTPROC_PASS_BLOOM_VARIANT, "variant", {textures[0], textures[1]}},
        {POSTPROC_PASS_BLOOM_SATURATION, "saturation", {textures[0], textures[1]}},
        {POSTPROC_PASS_BLOOM_TINT, "tint", {textures[0], textures[1]}},
    };
    for (const Row& row : rows) {
        const PostProcPass& data = g_postProcPasses[row.pass];
        ASSERT_NE(data.bytes, nullptr);
        const HGrMaterial material = Keep(GrMaterialCreateFromData(data.size, data.bytes, uint32_t(row.sources.size()),
                                                                   row.sources.data(), 0, nullptr, 992));
        const HGrModel model = Keep(GrModelCreate(1, &quad, &material, nullptr, nullptr));
        const GrRectF unit = {0, 0, 1, 1};
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransOrtho(GR_STACK_PROJECTION, &unit, 1.0f);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(model, 0);
        LogText().clear();
        const std::vector<uint8_t> pixels = Render({model});
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
        EXPECT_FALSE(Logged("Invalid shader data")) << row.kind;
        char head[160];
        std::snprintf(head, sizeof head, "%s %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", row.kind, amount,
                      saturation, tint[0], tint[1], tint[2], tint[3], 1.0f / 64, factor, strength);
        const std::string in = head + KvHex(pixels.data(), pixels.size()) + "\n" + KvHex(scene.data(), scene.size()) +
                               "\n" + KvHex(blurred.data(), blurred.size()) + "\n";
        EXPECT_EQ(KvRunPython(kPassModel, in), "ok\n") << row.kind;
    }
}

// The distortion pass moves the grid's interior vertices by a third of the
// wave offset and keeps its border vertices fixed.
TEST_F(DrawPixelTest, DistortionGridAgainstNumpy)
{
    // A ramp: red = x, green = y (texel index), so a pixel names the point
    // of the picture it shows.
    std::vector<uint8_t> ramp(256 * 256 * 4);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            uint8_t* p = &ramp[(y * 256 + x) * 4];
            p[0] = 0;
            p[1] = uint8_t(y);
            p[2] = uint8_t(x);
            p[3] = 255;
        }
    std::vector<uint8_t> black(64 * 64 * 4, 0);
    auto texture = [this](std::vector<uint8_t>& argb, uint32_t size) {
        uint8_t* levels[1] = {argb.data()};
        const ImgSize dims{size, size};
        return Keep(GrTextureCreateFromImage(levels, IMG_FORMAT_ARGB_8888, &dims, 1, 0));
    };
    const HGrTexture textures[2] = {texture(ramp, 256), texture(black, 64)};
    std::vector<float> v;
    for (uint32_t j = 0; j < 40; ++j)
        for (uint32_t i = 0; i < 40; ++i)
            v.insert(v.end(), {float(i) / 39, float(j) / 39, 0.0f});
    std::vector<uint16_t> indices;
    for (uint32_t j = 0; j + 1 < 40; ++j)
        for (uint32_t i = 0; i + 1 < 40; ++i) {
            const uint16_t d = uint16_t(j * 40 + i);
            indices.insert(indices.end(), {d, uint16_t(d + 1), uint16_t(d + 40), uint16_t(d + 40), uint16_t(d + 1),
                                           uint16_t(d + 41)});
        }
    const HGrGeoset grid = Keep(GrGeosetCreate(40 * 40, 1, v.data(), uint32_t(indices.size()), indices.data(), 0));
    const float A = 0.04f, F = 2.5f * 3.14159265f, P = 0.7f;
    auto set = [this](const char* name, float x, float y, float z, float w) {
        const float value[4] = {x, y, z, w};
        GrDeviceSetConstant(device_, GrMatConstRegisterVector(name), value);
    };
    // The compose program shows the scene alone: no bloom, full
    // saturation, no tint.
    set("ScreenDimsInv", 1.0f / 256, 1.0f / 256, 0, 0);
    set("BloomAmount", 0, 0, 0, 0);
    set("PostProcSaturation", 1, 1, 1, 1);
    set("PostProcTintColor", 1, 1, 1, 0);
    set("PostProcTintColorComp", 0, 0, 0, 0);
    set("DistortAFT", A, F, P, 0);
    const PostProcPass& data = g_postProcPasses[POSTPROC_PASS_DISTORTION];
    ASSERT_NE(data.bytes, nullptr);
    const HGrMaterial material = Keep(GrMaterialCreateFromData(data.size, data.bytes, 2, textures, 0, nullptr, 992));
    const HGrModel model = Keep(GrModelCreate(1, &grid, &material, nullptr, nullptr));
    const GrRectF unit = {0, 0, 1, 1};
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransOrtho(GR_STACK_PROJECTION, &unit, 1.0f);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_MODEL);
    GrModelSetTransform(model, 0);
    const std::vector<uint8_t> pixels = Render({model});
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
    char head[96];
    std::snprintf(head, sizeof head, "%.9g %.9g %.9g\n", A, F, P);
    EXPECT_EQ(KvRunPython(kDistortionModel, head + KvHex(pixels.data(), pixels.size()) + "\n"), "ok\n");
}

// PostProcRender of the lit box with bloom and tint fully faded in, against
// numpy's model of the chain over the scene as rendered without it.
TEST_F(DrawPixelTest, PostProcessingChainEndToEnd)
{
    Dx9FakeRealTextures() = true;
    const uint32_t colour = 0xFFC08040u;
    const HGrTexture texture = Keep(GrBuildSolidTexture(&colour));
    const uint32_t op = 0, layerFlags = GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR;
    const HGrMaterial material = Keep(GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0, 0));
    const HGrModel model = LitBoxModel(material);
    const std::vector<uint8_t> scene = Render({model});
    ASSERT_EQ(scene.size(), size_t(kSize) * kSize * 4);

    PostProcInit();
    ASSERT_NE(PostProcGetResults()->enabledMask, 0u)
        << "the device does not qualify for post-processing: caps 0x" << std::hex
        << GrDeviceGetState(nullptr, GR_STATE_CAPS) << " memory 0x" << GrDeviceGetState(nullptr, GR_STATE_VIDEO_MEMORY);
    PostProcReset();
    PostProcFadeIn(0.1f);
    PostProcSetBloom(0.6f);
    PostProcSetTint(0x00E08030u, 0.7f, 0.4f);
    for (int i = 0; i < 200; ++i)
        PostProcUpdate(0.05f);
    const PostProcResults* r = PostProcGetResults();
    ASSERT_NEAR(r->fade, 1.0f, 1e-3f);
    ASSERT_EQ(r->frameFlags & (POSTPROC_BLOOM | POSTPROC_TINT), POSTPROC_BLOOM | POSTPROC_TINT);

    const uint32_t black = 0xFF000000u;
    GrModelsAttachView(1, &model);
    PostProcRender(1, &model, 0, nullptr, 1, &black);
    GrDeviceFlush(device_);
    DdiReadBackBuffer record{{sizeof record, DDI_OP_READ_BACK_BUFFER}, OnCapture, 0, 0, 0, nullptr};
    Dx9DevReadBack(dev_, &record);
    ASSERT_EQ(Pixels().size(), size_t(kSize) * kSize * 4);
    // The constants the back end received for the compose pass.
    uint32_t count = 0;
    const float* constants = nullptr;
    g_dx9Services.deviceSlotGetConstants(dev_->slot, &count, &constants);
    auto constant = [&](const char* name) {
        const uint32_t id = GrMatConstRegisterVector(name);
        EXPECT_LT(id, count) << name;
        return constants + 4 * size_t(id);
    };
    const float* bloom = constant("BloomAmount");
    const float* saturation = constant("PostProcSaturation");
    const float* tint = constant("PostProcTintColor");
    char head[160];
    std::snprintf(head, sizeof head, "%.9g %.9g %.9g %.9g %.9g %.9g\n", bloom[0], saturation[0], tint[0], tint[1],
                  tint[2], tint[3]);
    const std::string in =
        head + KvHex(scene.data(), scene.size()) + "\n" + KvHex(Pixels().data(), Pixels().size()) + "\n";
    EXPECT_EQ(KvRunPython(kChainModel, in), "ok\n");
}

TEST_F(DrawPixelTest, LitBoxAgainstNumpy)
{
    // The texture's colour modulated by the lit vertex colour.
    const uint32_t colour = 0xFFC08040u;
    const HGrTexture texture = Keep(GrBuildSolidTexture(&colour));
    const uint32_t op = 0, layerFlags = GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR;
    const HGrMaterial material = Keep(GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0, 0));
    EXPECT_EQ(DrawLitBox(material, SolidBlock(colour), ""), "ok\n");
    EXPECT_EQ(dev_->draw.dirCount, 1u);
}

// A 16 x 16 DXT1 texture of random blocks (four-colour mode, random
// indices) on the box's side faces: numpy decodes the blocks and samples
// them bilinearly at each sample's texture coordinates; the pixel is that
// colour times the face's lighting.
TEST_F(DrawPixelTest, TexturedLitBoxAgainstNumpy)
{
    std::mt19937 random(23);
    std::vector<uint8_t> blocks;
    for (uint32_t k = 0; k < 16; ++k) {
        uint16_t c0 = uint16_t(random()), c1 = uint16_t(random());
        if (c0 == c1)
            c0 ^= 0x8410;
        if (c0 < c1)
            std::swap(c0, c1);
        const uint32_t indices = uint32_t(random());
        const uint8_t block[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), uint8_t(indices),
                                  uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
        blocks.insert(blocks.end(), block, block + 8);
    }
    const std::string hex = KvHex(blocks.data(), blocks.size());
    uint8_t* levels[1] = {blocks.data()};
    const ImgSize size{16, 16};
    const HGrTexture texture = Keep(GrTextureCreateFromImage(levels, IMG_FORMAT_DXT1, &size, 1, 0));
    const uint32_t op = 0, layerFlags = GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR;
    const HGrMaterial material = Keep(GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0, 0));
    EXPECT_EQ(DrawLitBox(material, hex, ""), "ok\n");
}

// On an adapter of one texture stage a second, added texture becomes a
// second pass blended ONE + ONE: under depth EQUAL it reaches every pixel
// of the first (no holes where the two passes' depths differ); a material
// that writes no depth (creation flag 0x40) keeps LESSEQUAL for it, and
// the second pass shows all the same.
TEST_F(DrawPixelTest, AdditiveSecondPassLeavesNoHoles)
{
    dev_->adapter.textureStages = 1;
    const uint32_t colour = 0xFFC08040u, glow = 0xFF203050u;
    const HGrTexture textures[2] = {Keep(GrBuildSolidTexture(&colour)), Keep(GrBuildSolidTexture(&glow))};
    const uint32_t ops[2] = {0, 3};
    const uint32_t layerFlags[2] = {GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR, 0};
    const std::string texel = SolidBlock(glow);
    for (const uint32_t creation : {0u, 0x40u}) {
        SCOPED_TRACE(creation);
        const HGrMaterial material =
            Keep(GrMaterialCreate(2, textures, ops, layerFlags, nullptr, nullptr, creation, 0));
        HostGfxTestCallLog(true);
        const size_t logged = HostGfxTestCallLogText().size();
        EXPECT_EQ(DrawLitBox(material, SolidBlock(colour), texel.c_str()), "ok\n");
        const std::string log = HostGfxTestCallLogText().substr(logged);
        HostGfxTestCallLog(false);
        // Two draws, the second after ZFUNC EQUAL only where the first
        // wrote depth.
        const size_t first = log.find("DrawIndexedPrimitive");
        ASSERT_NE(first, std::string::npos);
        const size_t second = log.find("DrawIndexedPrimitive", first + 1);
        ASSERT_NE(second, std::string::npos);
        const size_t equal = log.find("SetRenderState(23, 3)", first);
        EXPECT_EQ(equal < second, creation == 0) << log;
    }
}

}   // namespace
