// ZnMap: the zone map object: the five detail levels with their pooled
// instances, moved with the focus point, and the test of a new instance
// against the coarser levels' instances.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"

namespace {

struct MapCells : ZnLevelCells {
    ZnMap* map;
    explicit MapCells(ZnMap* m) : map(m) {}
    void Populate(ZnLevel* level, int32_t x, int32_t y) override
    {
        uint32_t* word = ZnLevelCellAddress(level, x, y);
        ED_ASSERT(*word == 0);
        if (map->source == nullptr)
            return;
        ZnInstance made[5];
        uint32_t taken = 0;
        const uint32_t n = map->source->Populate(level->level, x, y, made, &taken);
        ED_ASSERT(n <= 5);
        if (n > 0)
            *word = ZnCellStore(&map->pools, made, n, taken);
    }
    void Release(ZnLevel* level, int32_t x, int32_t y) override
    {
        uint32_t* word = ZnLevelCellAddress(level, x, y);
        if (*word == 0)
            return;
        uint32_t n = 0;
        ZnInstance* records = ZnCellInstances(&map->pools, *word, &n);
        if (map->source != nullptr)
            map->source->Release(records, n);
        ZnRunFree(&map->pools, n, ZnCellRun(*word));
        *word = 0;
    }
};

int32_t Square(float v) { return int32_t(std::floor(v / 96.0f)); }

bool InWindow(const ZnLevel& level, int32_t x, int32_t y)
{
    return x >= level.window[0] && x < level.window[2] && y >= level.window[1] && y < level.window[3];
}

} // namespace

void ZnMapInit(ZnMap* map, const float rect[4], uint32_t param, ZnCellSource* source)
{
    for (uint32_t i = 0; i < ZN_LEVELS; ++i) ZnLevelInit(&map->levels[i], i, rect);
    ZnPoolsInit(&map->pools);
    for (int i = 0; i < 4; ++i) map->rect[i] = rect[i];
    map->param = param;
    map->source = source;
    // Far outside the map, so that the first view populates everything.
    map->focus = Vec3{2.0f * rect[0] - rect[2], 2.0f * rect[3] - rect[1], 0.0f};
    map->camera = map->focus;
    map->changed = false;
}

void ZnMapDestroy(ZnMap* map)
{
    MapCells cells(map);
    for (uint32_t i = ZN_LEVELS; i-- > 0;) {
        ZnLevel& level = map->levels[i];
        if (!ZnLevelWindowEmpty(&level))
            ZnLevelReleaseRect(&level, level.window, &cells);
        for (int k = 0; k < 4; ++k) level.window[k] = 0;
    }
    ZnPoolsInit(&map->pools);
}

bool ZnMapMoveView(ZnMap* map, const Vec3& focus, const Vec3& camera)
{
    if (focus.x != map->focus.x || focus.y != map->focus.y) {
        const int32_t ox = Square(map->focus.x), oy = Square(map->focus.y);
        map->focus = focus;
        map->camera = camera;
        map->changed = true;
        int32_t centres[ZN_LEVELS][2];
        bool scroll[ZN_LEVELS];
        ZnFocusCentres(ox, oy, Square(focus.x), Square(focus.y), centres, scroll);
        MapCells cells(map);
        for (uint32_t i = ZN_LEVELS; i-- > 0;)
            if (scroll[i])
                ZnLevelScroll(&map->levels[i], centres[i][0], centres[i][1], &cells);
    } else if (camera.x != map->camera.x || camera.y != map->camera.y || camera.z != map->camera.z) {
        map->camera = camera;
        map->changed = true;
    } else {
        map->focus.z = focus.z;
    }
    if (!map->changed)
        return false;
    const Vec3 d{camera.x - focus.x, camera.y - focus.y, camera.z - focus.z};
    map->distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    map->direction = map->distance > 0.0f
                         ? Vec3{d.x / map->distance, d.y / map->distance, d.z / map->distance}
                         : Vec3{0.0f, 0.0f, 0.0f};
    map->changed = false;
    return true;
}

void ZnMapRepopulate(ZnMap* map)
{
    MapCells cells(map);
    for (uint32_t i = ZN_LEVELS; i-- > 0;) {
        ZnLevel& level = map->levels[i];
        if (ZnLevelWindowEmpty(&level))
            continue;
        ZnLevelReleaseRect(&level, level.window, &cells);
        ZnLevelPopulateRect(&level, level.window, &cells);
    }
}

ZnInstance* ZnMapCell(ZnMap* map, uint32_t level, int32_t x, int32_t y, uint32_t* count, uint32_t* taken)
{
    *count = 0;
    *taken = 0;
    ZnLevel& l = map->levels[level];
    if (!InWindow(l, x, y))
        return nullptr;
    const uint32_t word = *ZnLevelCellAddress(&l, x, y);
    *taken = ZnCellTaken(word);
    return ZnCellInstances(&map->pools, word, count);
}

namespace {

bool TooClose(const ZnInstance& in, float px, float py, float r)
{
    const float clearance = in.layer != nullptr ? in.layer->clearance : 0.0f;
    const float dx = in.position.x - px, dy = in.position.y - py;
    return clearance + r > std::sqrt(dx * dx + dy * dy);
}

} // namespace

uint32_t ZnOverlapsCoarser(ZnMap* map, float px, float py, float r, uint32_t level, int32_t x, int32_t y)
{
    for (uint32_t i = level + 1; i < ZN_LEVELS; ++i) {
        const bool xOdd = (x & 1) != 0, yOdd = (y & 1) != 0;
        x >>= 1;
        y >>= 1;
        uint32_t n = 0, taken = 0;
        const ZnInstance* in = ZnMapCell(map, i, x, y, &n, &taken);
        for (uint32_t k = 0; k < n; ++k)
            if (TooClose(in[k], px, py, r))
                return 1;
        // The neighbour whose instances can reach over the halved cell's edge:
        // sample 0 of the cell below, sample 1 of the cell to the left.
        if (xOdd && !yOdd) {
            const ZnInstance* below = ZnMapCell(map, i, x, y - 1, &n, &taken);
            if (below != nullptr && (taken & 1) && TooClose(below[0], px, py, r))
                return 1;
        } else if (!xOdd && !yOdd) {
            const ZnInstance* left = ZnMapCell(map, i, x - 1, y, &n, &taken);
            if (left != nullptr && (taken & 2) && TooClose(left[(taken & 1) ? 1 : 0], px, py, r))
                return 1;
        }
    }
    return 0;
}

void ZnAnimateInstances(ZnInstance* const* list, uint32_t count, uint32_t pass, const Vec3& focus, float step,
                        int32_t stamp, ZnAnimator* animator)
{
    static constexpr float kSpeed[4] = {1.0f, 1.01f, 0.99f, 1.005f};
    uint32_t k = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ZnInstance* in = list[i];
        if (pass == 0) {
            const float dx = in->position.x - focus.x, dy = in->position.y - focus.y, dz = in->position.z - focus.z;
            if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < ZnFadeEnd(in->level)))
                continue;
        }
        float advance = 0.0f;
        if (in->stamp != stamp) {
            ++k;
            advance = step * kSpeed[(uint32_t(stamp) + k) % 4];
        }
        animator->Animate(in, advance, pass == 1 ? 2u : 0u);
        in->stamp = stamp;
    }
}
