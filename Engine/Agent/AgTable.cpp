// AgTable: the agent tables' timer queues (heaps ordered by due time as a
// signed 32-bit difference, ties by the smaller key) and map grids (cells of
// 2048 units holding bit sets of agent ids in two layers).
#include "Engine/Agent/AgInt.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgMgr.h"

CAgentMgr* AgMgrGet()
{
    return static_cast<CAgentMgr*>(PropGetSlot(AG_MGR_SLOT));
}

CAgent* AgFind(CAgentMgr* mgr, uint32_t table, uint32_t id)
{
    if (!mgr) return nullptr;
    const auto& agents = mgr->tables[table].agents;
    return id < agents.size() ? agents[id] : nullptr;
}

// ---- timer queues ----

namespace {

bool Before(const AgTimerLink* a, const AgTimerLink* b)
{
    const int32_t d = static_cast<int32_t>(a->dueTime - b->dueTime);
    return d != 0 ? d < 0 : a->key < b->key;
}

void Put(AgTimerQueue* q, uint32_t i, AgTimerLink* link)
{
    q->heap[i] = link;
    link->heapIndex = i;
}

void SiftUp(AgTimerQueue* q, uint32_t i)
{
    AgTimerLink* link = q->heap[i];
    while (i > 0 && Before(link, q->heap[(i - 1) / 2])) {
        Put(q, i, q->heap[(i - 1) / 2]);
        i = (i - 1) / 2;
    }
    Put(q, i, link);
}

void SiftDown(AgTimerQueue* q, uint32_t i)
{
    AgTimerLink* link = q->heap[i];
    const uint32_t n = static_cast<uint32_t>(q->heap.size());
    for (;;) {
        uint32_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && Before(q->heap[child + 1], q->heap[child])) ++child;
        if (!Before(q->heap[child], link)) break;
        Put(q, i, q->heap[child]);
        i = child;
    }
    Put(q, i, link);
}

} // namespace

void AgTimerQueueInit(AgTimerQueue* q)
{
    *q = AgTimerQueue{};
}

void AgTimerQueueRemove(AgTimerLink* link)
{
    AgTimerQueue* q = link->queue;
    if (!q) return;
    const uint32_t i = link->heapIndex;
    ED_ASSERT(i < q->heap.size() && q->heap[i] == link);
    AgTimerLink* last = q->heap.back();
    q->heap.pop_back();
    link->queue = nullptr;
    if (last == link) return;
    Put(q, i, last);
    SiftUp(q, i);
    SiftDown(q, last->heapIndex);
}

void AgTimerQueueSchedule(AgTimerQueue* q, AgTimerLink* link, uint32_t due)
{
    ED_ASSERT(static_cast<int32_t>(due - q->clock) >= 0);
    // A crowd at the current instant goes on at the next millisecond.
    if (q->strict && due == q->clock) due = q->clock + 1;
    if (link->queue) {
        ED_ASSERT(link->queue == q);
        AgTimerQueueRemove(link);
    }
    link->dueTime = due;
    link->queue = q;
    q->heap.push_back(link);
    link->heapIndex = static_cast<uint32_t>(q->heap.size() - 1);
    SiftUp(q, link->heapIndex);
}

int32_t AgTimerAdvance(AgTimerQueue* q, uint32_t n)
{
    ED_ASSERT(!q->busy);
    q->busy = 1;
    // Timers fired at the current instant: the one that fires as the clock
    // moves starts the count at 0 and is not counted; each later one at the
    // same instant counts and sets the queue strict from the 3072nd on.
    uint32_t counted = 0;
    for (;;) {
        AgNotifyFlush();
        if (q->heap.empty()) break;
        AgTimerLink* head = q->heap[0];
        const int32_t d = static_cast<int32_t>(head->dueTime - q->clock);
        if (d <= 0) {
            ++counted;
            q->strict = counted >= AG_TIMER_CROWD ? 1 : 0;
            if (counted >= AG_TIMER_INSTANT_MAX) {
                // The 4096th timer counted at one instant and the later ones
                // wait one millisecond instead of ending the process.
                AgTimerQueueSchedule(q, head, q->clock + 1);
                continue;
            }
        } else {
            if (static_cast<uint32_t>(d) > n) break;
            q->clock += static_cast<uint32_t>(d);
            n -= static_cast<uint32_t>(d);
            counted = 0;
        }
        AgTimerQueueRemove(head);
        head->Fire();
    }
    if (n > 0) {
        q->strict = 0;
        q->clock += n;
    }
    int32_t result = -1;
    if (!q->heap.empty()) {
        result = static_cast<int32_t>(q->heap[0]->dueTime - q->clock);
        ED_ASSERT(result != 0 || q->strict);
    }
    q->busy = 0;
    return result;
}

void AgTimerSetClock(AgTimerQueue* q, uint32_t t)
{
    const uint32_t shift = t - q->clock;
    for (AgTimerLink* link : q->heap) link->dueTime += shift;
    q->clockSet = 1;
    q->clock = t;
}

void AgTimerScheduleView(AgTimerLink* link, uint32_t due)
{
    CAgentMgr* mgr = AgMgrGet();
    ED_ASSERT(mgr != nullptr);
    AgTimerQueueSchedule(&mgr->tables[1].queue, link, due);
}

// ---- grids ----

void AgGridInit(AgGrid* grid)
{
    for (AgGridLayer& layer : grid->layer) {
        BitArray2dInit(&layer.bits);
        layer.rows.clear();
        layer.words = 0;
    }
    grid->bounds = AgCellRect{};
}

void AgGridFree(AgGrid* grid)
{
    for (AgGridLayer& layer : grid->layer) {
        BitArray2dFree(&layer.bits);
        layer.rows.clear();
        layer.words = 0;
    }
}

void AgGridSetBounds(AgGrid* grid, AgCellRect bounds)
{
    const uint32_t cells = static_cast<uint32_t>(bounds.x1 - bounds.x0) * static_cast<uint32_t>(bounds.y1 - bounds.y0);
    for (AgGridLayer& layer : grid->layer) {
        // The cells are rebuilt empty: cell indices change with the bounds.
        BitArray2dFree(&layer.bits);
        BitArray2dInit(&layer.bits);
        layer.rows.clear();
        if (cells > 1) BitArray2dEnsureRows(&layer.bits, cells - 1);
        if (layer.words) BitArray2dEnsureWords(&layer.bits, layer.words - 1);
        for (BitArray2d* row = &layer.bits; row && layer.rows.size() < cells; row = row->next)
            layer.rows.push_back(&row->words);
    }
    grid->bounds = bounds;
}

namespace {

// A cell bound of a position in cells, kept within the grid's bounds before
// it becomes an integer: a position far outside the map (the server's
// values are not bounded) gives the edge, not an integer overflow.
int CellWithin(float cells, int low, int high)
{
    if (!(cells >= static_cast<float>(low))) return low;   // NaN too
    if (cells > static_cast<float>(high)) return high;
    return static_cast<int>(cells);
}

} // namespace

AgCellRect AgGridRect(const AgGrid* grid, float x, float y, float r)
{
    const AgCellRect& b = grid->bounds;
    const int x0 = CellWithin(std::ceil((x - r) / AG_CELL) - 1, b.x0, b.x1);
    const int y0 = CellWithin(std::ceil((y - r) / AG_CELL) - 1, b.y0, b.y1);
    const int x1 = CellWithin(std::floor((x + r) / AG_CELL) + 1, b.x0, b.x1);
    const int y1 = CellWithin(std::floor((y + r) / AG_CELL) + 1, b.y0, b.y1);
    ED_ASSERT(x0 <= x1 && y0 <= y1);
    return AgCellRect{static_cast<int8_t>(x0), static_cast<int8_t>(y0), static_cast<int8_t>(x1),
                      static_cast<int8_t>(y1)};
}

namespace {

template <typename F>
void ForCells(const AgGrid* grid, AgCellRect rect, F f)
{
    const AgCellRect& b = grid->bounds;
    const int width = b.x1 - b.x0;
    for (int cy = rect.y0; cy < rect.y1; ++cy)
        for (int cx = rect.x0; cx < rect.x1; ++cx) f(static_cast<uint32_t>((cy - b.y0) * width + (cx - b.x0)));
}

} // namespace

bool AgGridMove(AgGrid* grid, uint32_t layerIndex, uint32_t id, AgCellRect* stored, AgCellRect rect)
{
    if (*stored == rect) return false;
    AgGridLayer& layer = grid->layer[layerIndex];
    const uint32_t word = id / 32, bit = 1u << (id % 32);
    if (word >= layer.words) {
        BitArray2dEnsureWords(&layer.bits, word);
        layer.words = word + 1;
    }
    ForCells(grid, *stored, [&](uint32_t cell) {
        ED_ASSERT(cell < layer.rows.size());
        static_cast<uint32_t*>(ArrayAt(layer.rows[cell], sizeof(uint32_t), word))[0] &= ~bit;
    });
    ForCells(grid, rect, [&](uint32_t cell) {
        ED_ASSERT(cell < layer.rows.size());
        static_cast<uint32_t*>(ArrayAt(layer.rows[cell], sizeof(uint32_t), word))[0] |= bit;
    });
    *stored = rect;
    return true;
}

void AgGridQuery(const AgGrid* grid, uint32_t layerIndex, AgCellRect rect, std::vector<uint32_t>* ids)
{
    const AgGridLayer& layer = grid->layer[layerIndex];
    std::vector<uint32_t> set(layer.words, 0);
    const AgCellRect& b = grid->bounds;
    rect.x0 = std::max(rect.x0, b.x0);
    rect.y0 = std::max(rect.y0, b.y0);
    rect.x1 = std::min(rect.x1, b.x1);
    rect.y1 = std::min(rect.y1, b.y1);
    ForCells(grid, rect, [&](uint32_t cell) {
        const Array* row = layer.rows[cell];
        const uint32_t n = std::min<uint32_t>(ArrayCount(row), layer.words);
        for (uint32_t w = 0; w < n; ++w)
            set[w] |= static_cast<const uint32_t*>(ArrayAtConst(row, sizeof(uint32_t), w))[0];
    });
    ids->clear();
    for (uint32_t w = 0; w < set.size(); ++w)
        for (uint32_t bits = set[w]; bits; bits &= bits - 1)
            ids->push_back(w * 32 + static_cast<uint32_t>(__builtin_ctz(bits)));
}
