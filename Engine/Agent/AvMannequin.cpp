// AvMannequin: mannequins of the equipment preview.
//
// The table holds record pointers by index (null until first used); a
// record keeps its place while undressed and lives until shut-down, where
// it must be undressed before it is freed.
#include "Engine/Agent/AvMannequin.h"

#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Content/DnApi.h"

namespace {

// Keeps preview models in a table of separately allocated records, filled on demand through
// AvMannequinGet. AvMannequinPlace should come before AvMannequinDress, which builds the composite
// and copies the stored place and facing into its model. From then on AvMannequinCollect passes
// the model to the manager's draw list each time it is called, until AvMannequinUndress closes the
// handles. The record itself remains for the next dressing.
constexpr uint32_t kMaxIndex = 63;
constexpr float kReachSquared = 2.5e7f;   // 5000 units
constexpr uint32_t kIdleSequence = 0x8985fc38;
constexpr float kScale = 2.5f;

TArray<AvMannequinRecord*>& Table()
{
    static TArray<AvMannequinRecord*> table{64};
    return table;
}

} // namespace

AvMannequinRecord* AvMannequinGet(uint32_t index)
{
    ED_ASSERT(index <= kMaxIndex);
    TArray<AvMannequinRecord*>& table = Table();
    // New entries must read as null, since null means "no record yet": index 5 on an empty table
    // makes 6 entries, of which only the last gets a record.
    if (index >= table.Count()) table.GrowZero(index + 1);
    AvMannequinRecord*& r = table[index];
    if (r == nullptr) {
        // The zeroed block stands in for a constructor, giving null handles and a position at the
        // origin. Since the table stores pointers, a returned record stays put when the table
        // grows.
        r = static_cast<AvMannequinRecord*>(MemAlloc(sizeof(AvMannequinRecord), MEM_FLAG_ZERO, "AvMannequin", __LINE__));
        r->facing = Vec2{1.0f, 0};
    }
    return r;
}

void AvMannequinUndress(uint32_t index)
{
    TArray<AvMannequinRecord*>& table = Table();
    if (index >= table.Count() || table[index] == nullptr) return;
    AvMannequinRecord* r = table[index];
    if (r->composite) HandleClose(r->composite);
    if (r->model) HandleClose(r->model);
    // Nulling the handles makes a second undress harmless and takes the record out of
    // AvMannequinCollect. Position and facing are kept.
    r->composite = nullptr;
    r->model = nullptr;
}

// Replaces whatever the index wore. The three arrays must each hold count entries, as they are
// read in parallel.
void AvMannequinDress(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* items,
                      const uint32_t* valuesA, const uint32_t* valuesB)
{
    AvMannequinRecord* r = AvMannequinGet(index);
    AvMannequinUndress(index);
    const float position[3] = {r->position.x, r->position.y, r->position.z};
    HModel model = nullptr;
    float scale = 1.0f;
    r->composite = CompositePlayerCreate(2, 0, appearance, position, &model, &scale);
    // Stored before the composite is checked, so a later undress can close whatever was returned.
    r->model = model;
    if (r->composite == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) CompositeSetItem(r->composite, items[i], valuesA[i], valuesB[i]);
    std::vector<uint32_t> files;
    CompositeCollectItemFiles(count, items, &files);
    if (!files.empty()) DnRequestFiles(static_cast<uint32_t>(files.size()), files.data(), DN_REQUEST_HIGH);
    if (r->model == nullptr) return;
    // The ground facing becomes a level forward vector with z 0.
    ModelSetPositionForward(r->model, r->position, Vec3{r->facing.x, r->facing.y, 0});
    ModelSetSequenceById(r->model, kIdleSequence, 0);
    ModelSetScale(r->model, kScale);
}

void AvMannequinPlace(uint32_t index, const Vec3& position, const Vec2& facing)
{
    AvMannequinRecord* r = AvMannequinGet(index);
    r->position = position;
    r->facing = facing;
}

void AvMannequinCollect(const Vec3& viewPoint, TArray<HHandle>* drawList)
{
    for (AvMannequinRecord* r : Table()) {
        if (r == nullptr || r->model == nullptr) continue;
        const float dx = r->position.x - viewPoint.x, dy = r->position.y - viewPoint.y,
                    dz = r->position.z - viewPoint.z;
        // Compares squares and so needs no root: an offset of (3000, 4000, 0) gives 9e6 + 1.6e7 =
        // 2.5e7, which is not below the limit and is not drawn. Passing 0 seconds advances no
        // animation time.
        if (dx * dx + dy * dy + dz * dz < kReachSquared) AvManagerDrawModel(r->model, drawList, 0, 0);
    }
}

void AvMannequinShutdown()
{
    TArray<AvMannequinRecord*>& table = Table();
    for (uint32_t i = 0; i < table.Count(); ++i) {
        AvMannequinRecord* r = table[i];
        if (r == nullptr) continue;
        // Undressing finds the record through its table index, so it has to happen before the
        // record is freed and the slot cleared.
        AvMannequinUndress(i);
        ED_ASSERT(r->composite == nullptr);
        ED_ASSERT(r->model == nullptr);
        MemFree(r);
        table[i] = nullptr;
    }
    table.Free();
}
