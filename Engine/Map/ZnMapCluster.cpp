// ZnMapCluster: the level-0 ground cover drawn as batches of quads, one per
// 4 x 4 block of level-0 cells, textured from one atlas of every cover
// texture. Here: the atlas packing, the quad rows, the block fade, the sway
// and the cluster programs' constants.
#include <algorithm>
#include <cmath>
#include <deque>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/ZnCover.h"

// Prepares level-0 ground cover for drawing in batches: cover textures are packed into one atlas,
// quads get their transform rows, and blocks get a fade by distance. The packer sorts textures
// into area classes, each twice the area of the one before, and halves free regions until one of
// the wanted class appears. ZnClusterChoose picks the drawing path from the device's capabilities,
// and the sway functions keep a phase within one turn and approximate its cosine.
const float kZnConst1[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f};
// ZnSwayCos reads these from last to first, as the factors of x to the powers 4, 6, 8 and 10.
const float kZnConst2[4] = {-2.523985e-07f, 2.47609e-05f, -0.0013888397f, 0.041666642f};
const float kZnConst3[4] = {0.15915494f, 0.25f, 0.001f, 0.0f};

// Sizes must be 8 to 512 with the width between one and two times the height: 128 x 64 stays,
// while 64 x 128 becomes 8 x 8.
void ZnCoverSizeFix(uint32_t* width, uint32_t* height)
{
    const uint32_t w = *width, h = *height;
    if (!(8 <= h && h <= w && w <= 512 && w <= 2 * h)) {
        *width = 8;
        *height = 8;
    }
}

// The area's base-2 logarithm, rounded up, less 6: 8 x 8 is class 0, and 128 x 64, with 8192
// texels, is class 7.
uint32_t ZnAreaClass(uint32_t width, uint32_t height)
{
    const uint64_t area = uint64_t(width) * height;
    uint32_t bits = 0;
    while ((uint64_t(1) << bits) < area && bits < 63) ++bits;
    return uint32_t(std::clamp<int32_t>(int32_t(bits) - 6, 0, 15));
}

namespace {

// Odd classes double the width and even ones the height, so class 7 is 128 x 64 and class 15 is
// 2048 x 1024.
uint32_t ClassWidth(uint32_t k) { return 8u << ((k + 1) / 2); }
uint32_t ClassHeight(uint32_t k) { return 8u << (k / 2); }

} // namespace

bool ZnAtlasPack(uint32_t count, const uint32_t* sizes, std::vector<ZnRect>* out, uint32_t* atlasWidth,
                 uint32_t* atlasHeight)
{
    out->assign(count, ZnRect{0, 0, 0, 0});
    *atlasWidth = *atlasHeight = 8;
    if (count == 0)
        return true;
    std::vector<uint32_t> cls(count);
    uint64_t c[16] = {};
    for (uint32_t i = 0; i < count; ++i) {
        cls[i] = ZnAreaClass(sizes[2 * i], sizes[2 * i + 1]);
        ++c[cls[i]];
    }
    // Two regions of a class fill one of the next, with odd counts rounded up. Three 8 x 8
    // textures give counts 3, 2, 1 and then 1 up to class 15.
    for (uint32_t k = 0; k < 15; ++k) c[k + 1] += (c[k] + 1) / 2;
    if (c[15] > 1) {
        LogMsg(LOG_LEVEL_ERROR, "Maximum groundcover texture budget exceeded");
        return false;
    }
    // Shrinks the atlas while a single region of the class below still holds everything. The three
    // 8 x 8 textures stop at class 2, or 16 x 16.
    uint32_t top = 15;
    while (top > 0 && c[top] == 1 && c[top - 1] == 1) --top;
    *atlasWidth = ClassWidth(top);
    *atlasHeight = ClassHeight(top);
    // Free regions per class, in the order the halving makes them.
    std::deque<ZnRect> free[16];
    free[top].push_back(ZnRect{0, 0, int32_t(ClassWidth(top)), int32_t(ClassHeight(top))});
    // Takes the oldest free region of class k, or splits one of class k + 1 and queues its second
    // half.
    auto take = [&](auto&& self, uint32_t k) -> ZnRect {
        if (!free[k].empty()) {
            const ZnRect r = free[k].front();
            free[k].pop_front();
            return r;
        }
        ED_ASSERT(k < top);
        const ZnRect big = self(self, k + 1);
        ZnRect first = big, second = big;
        // The split must undo the doubling in ClassWidth and ClassHeight, or the halves would not
        // have class k's shape.
        if ((k + 1) & 1) {   // odd: side by side in x
            first.w = second.w = big.w / 2;
            second.x = big.x + big.w / 2;
        } else {             // even: one above the other
            first.h = second.h = big.h / 2;
            second.y = big.y + big.h / 2;
        }
        free[k].push_back(second);
        return first;
    };
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    // Largest first, so big regions are taken before small textures split them; the stable sort
    // keeps input order within a class.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return cls[a] > cls[b]; });
    for (uint32_t i : order) {
        const ZnRect region = take(take, cls[i]);
        (*out)[i] = ZnRect{region.x, region.y, int32_t(sizes[2 * i]), int32_t(sizes[2 * i + 1])};
    }
    return true;
}

// Offsets go in the first two columns and sizes in the third: an 8 x 8 rectangle at (8, 0) in a 16
// x 16 atlas gives 0.5, 0, 0.5 and 0, 0, 0.5.
void ZnAtlasEntryUv(const ZnRect& rect, uint32_t atlasWidth, uint32_t atlasHeight, float rows[2][3])
{
    const float w = float(atlasWidth), h = float(atlasHeight);
    rows[0][0] = float(rect.x) / w;
    rows[0][1] = 0.0f;
    rows[0][2] = float(rect.w) / w;
    rows[1][0] = 0.0f;
    rows[1][1] = float(rect.y) / h;
    rows[1][2] = float(rect.h) / h;
}

// The third axis is f x u, so it has unit length when f and u are perpendicular unit vectors. With
// f along y and u along z it points along x.
void ZnQuadRows(const Vec3& p, const Vec3& f, const Vec3& u, float rows[3][4])
{
    const Vec3 r{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const Vec3 axes[3] = {r, f, u};
    const float pos[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
        rows[i][0] = -axes[i].x;
        rows[i][1] = axes[i].y;
        rows[i][2] = -axes[i].z;
        rows[i][3] = pos[i];
    }
}

uint32_t ZnClusterChoose(uint32_t caps, bool light, bool programs)
{
    // The mask may hold several bits, and all of them are required.
    const bool shaders = (caps & ZN_CLUSTER_CAPS_SHADERS) == ZN_CLUSTER_CAPS_SHADERS;
    if (!(caps & ZN_CLUSTER_CAPS_NO_BUILTIN) && shaders && light)
        return ZN_CLUSTER_CASE_BUILTIN;
    if (programs && light && shaders)
        return ZN_CLUSTER_CASE_PROGRAM;
    return ZN_CLUSTER_CASE_ATLAS;
}

// Falls linearly over the last 768 units before level 0's fade end: halfway, 127.5 rounds to 128.
uint32_t ZnBlockAlpha(float distance)
{
    const float end = ZnFadeEnd(0);
    const float start = end - 768.0f;
    if (distance > end)
        return 0;
    if (distance <= start)
        return 255;
    const float a = 255.0f * (1.0f - (distance - start) / (end - start));
    return uint32_t(std::lround(std::clamp(a, 0.0f, 255.0f)));
}

float ZnSwayAdvance(float phase, float step, float rate)
{
    const float p = std::fmod(phase + step * rate, 6.2831855f);
    // fmod keeps the sign of its input, so a negative phase is lifted by one turn.
    return p < 0.0f ? p + 6.2831855f : p;
}

// The input is not wrapped here, and the series drifts from the true cosine as x moves beyond half
// a turn either way.
float ZnSwayCos(float x)
{
    const float x2 = x * x;
    return 1.0f + x2 * (-0.5f + x2 * (kZnConst2[3] + x2 * (kZnConst2[2] + x2 * (kZnConst2[1] + x2 * kZnConst2[0]))));
}
