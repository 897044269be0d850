// UiChModel: the front end's character model.
//
// Invariants: drawList lists the graphics models the model handed out at
// its last update; they are the model's own (ModelUpdateAnimation keeps
// them valid until the model's next update or its release), so neither the
// list nor the owners that receive them close them; the class
// pointer of the local player's model names a live model (cleared by its
// destruction); a model holds its composite and its model handle together
// or neither (a composite that cannot be built leaves neither, logged).
//
// The composite players come from the model layer, which may be unable to
// build one: every composite operation on a model without one does nothing.
#include "Products/Kv/Ui/UiChModel.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/ConstGuild.h"
#include "Products/Kv/Text/ConstSetItem.h"
#include "Products/Kv/Ui/UiCharModel.h"

namespace {

// A reference-counted character for the front end, handed out as an opaque pointer that each
// function turns back into a ChModel. An appearance word is given to a composite player, which
// builds the model; until that has succeeded, placement, opacity, rows and the material key are
// only remembered. The update then moves the fade, advances the animation and refills the draw
// list, which the caller, the append function and the height measurement read. A new appearance
// may replace the model, so the list is emptied then and stays empty until the next update.
constexpr uint32_t kCompositeKind = 3;
constexpr uint32_t kMaterialKey = 4;
constexpr uint32_t kRowChunk = 64;
constexpr uint32_t kFieldHeight = 5;
// A zero means the row has no default: rows 0 and 2 start empty and play the first id of row 1
// until ids are set for them.
constexpr uint32_t kDefaultRows[UI_CHMODEL_ROWS] = {0, 0x8985FC38, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83};

// Owns one reference each to the composite, the model and the linked model. It is not copyable,
// since two copies would close the same handles twice.
class ChModel {
public:
    uint32_t refs = 0;
    uint32_t appearance = 0;
    HCompositePlayer composite = nullptr;
    HModel model = nullptr;
    HModel linkedModel = nullptr;
    // The key the linked model was attached with; the unlink has to name the same one.
    uint32_t linkKey = 0;
    uint32_t flags = 0;   // bit 0: random phase at the next update
    Vec3 position{0, 0, 0};
    Vec3 forward{0, 1, 0};
    TArray<HGrModel> drawList{64};
    uint32_t materialKey = 0;
    uint32_t partValues[UI_CHMODEL_PARTS] = {};
    float targetOpacity = 1;
    float opacity = 1;
    TArray<uint32_t> rows[UI_CHMODEL_ROWS];
    float time = 0;
    float duration = 0;
    uint32_t sequence = 0;

    ChModel()
    {
        for (uint32_t r = 0; r < UI_CHMODEL_ROWS; ++r) {
            rows[r].hint = kRowChunk;
            if (kDefaultRows[r] != 0) rows[r].Add(kDefaultRows[r]);
        }
    }
    ~ChModel();
    ChModel(const ChModel&) = delete;
    ChModel& operator=(const ChModel&) = delete;

    void CloseDrawList() { drawList.Shrink(0); }
    // Without a model the stored placement just waits; SetAppearance calls this again once a model
    // is built.
    void Place()
    {
        if (model != nullptr) ModelSetPositionForward(model, position, forward);
    }
    void ApplyMaterialKey()
    {
        if (model == nullptr) return;
        if (materialKey != 0) ModelAddMaterialKey(model, kMaterialKey);
        else ModelRemoveMaterialKey(model, kMaterialKey);
    }
};

ChModel* g_local = nullptr;

// The order matters: the local player entry is withdrawn while the composite still lives, and the
// linked model is detached while both models still do. Only then are the handles closed.
ChModel::~ChModel()
{
    if (g_local == this) {
        CompositeSetLocalPlayer(nullptr);
        g_local = nullptr;
    }
    CloseDrawList();
    if (linkedModel != nullptr) {
        if (model != nullptr) ModelUnlinkModels(model, linkKey, linkedModel);
        HandleClose(linkedModel);
    }
    HandleCloseSafe(composite);
    HandleCloseSafe(model);
}

// A null pointer stays null through the cast, so callers test the result.
ChModel* Of(UiChModel* model) { return reinterpret_cast<ChModel*>(model); }

// random mod n for n > 0.
uint32_t RandomBelow(uint32_t n) { return RandomGet() % n; }

// Chooses at random twice: an id from the row, then one of the sequences the model has for that
// id. With first 12 and count 3 the sequence is 12, 13 or 14. An empty row falls back to the first
// id of row 1, so row 1 must never be empty when such a row is played.
void PlayRow(ChModel* m, uint32_t row, uint32_t flags)
{
    ED_ASSERT(m->model != nullptr);
    ED_ASSERT(row < UI_CHMODEL_ROWS);
    const TArray<uint32_t>& ids = m->rows[row];
    uint32_t id = 0;
    if (ids.Count() > 0) {
        id = ids[RandomBelow(ids.Count())];
    } else {
        ED_ASSERT_MSG(m->rows[1].Count() > 0, "UiChModel: the idle row is empty");
        id = m->rows[1][0];
    }
    uint32_t first = 0, count = 0;
    ModelGetSequenceInfo(m->model, id, &first, &count);
    // A model without sequences for the id plays sequence 0.
    m->sequence = count > 0 ? first + RandomBelow(count) : 0;
    ModelSequenceState state{};
    ModelGetSequenceState(m->model, m->sequence, &state);
    // Kept for the random phase, which is a share of this length.
    m->duration = state.length;
    m->time = 0;
    ModelSetSequence(m->model, m->sequence, flags);
}

void SetAppearance(ChModel* m, uint32_t word)
{
    m->appearance = word;
    // The cheap way: a composite that accepts the new word keeps its model, its sequence and its
    // time. Everything below is the rebuild for when there is none or it refuses.
    if (m->composite != nullptr && CompositeSetAppearance(m->composite, word, nullptr) != 0) return;
    HandleCloseSafe(m->composite);
    m->composite = nullptr;
    HModel built = nullptr;
    const float position[3] = {m->position.x, m->position.y, m->position.z};
    m->composite = CompositePlayerCreate(kCompositeKind, 0, word, position, &built, nullptr);
    if (m->composite == nullptr || built == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "UiChModel: no composite for appearance %#x", word);
        HandleCloseSafe(m->composite);
        HandleCloseSafe(built);
        m->composite = nullptr;
        // Neither without the other: the old model goes with its composite.
        m->CloseDrawList();
        // Detached before the model it hangs on is closed.
        if (m->linkedModel != nullptr) {
            if (m->model != nullptr) ModelUnlinkModels(m->model, m->linkKey, m->linkedModel);
            HandleClose(m->linkedModel);
            m->linkedModel = nullptr;
        }
        HandleCloseSafe(m->model);
        m->model = nullptr;
        return;
    }
    // The old composite was closed above, so the local player must be pointed at the new one.
    if (g_local == m) CompositeSetLocalPlayer(m->composite);
    if (m->model != nullptr) {
        // PlayRow sets the time to 0, so it is saved around the call and the new model is advanced
        // by it. At 1.5 seconds the replacement starts row 1 at 1.5 and not at its beginning.
        const float time = m->time;
        HandleClose(m->model);
        m->model = built;
        PlayRow(m, 1, 2);
        m->time = time;
        ModelUpdateAnimation(m->model, nullptr, time, 0);
    } else {
        m->model = built;
        PlayRow(m, 1, 0);
    }
    // The new model knows neither the material key nor the facing; both are applied from the
    // stored values.
    m->ApplyMaterialKey();
    m->Place();
    // The listed entries belonged to the model just replaced and must not be drawn again.
    m->CloseDrawList();
}

} // namespace

// The new model has a count of 0: the creator must add a reference before anything may release it.
UiChModel* UiChModelCreate() { return reinterpret_cast<UiChModel*>(new ChModel()); }

void UiChModelAddRef(UiChModel* model)
{
    if (ChModel* m = Of(model)) ++m->refs;
}

void UiChModelRelease(UiChModel* model)
{
    ChModel* m = Of(model);
    if (m == nullptr) return;
    ED_ASSERT_MSG(m->refs > 0, "UiChModel: released with no reference");
    // The release that brings the count to 0 destroys the model, so the caller's pointer is dead
    // afterwards.
    if (--m->refs == 0) delete m;
}

void UiChModelSetAppearance(UiChModel* model, uint32_t appearance)
{
    if (ChModel* m = Of(model)) SetAppearance(m, appearance);
}

void UiChModelSetPlacement(UiChModel* model, const Vec3& position, const Vec3& forward)
{
    ChModel* m = Of(model);
    if (m == nullptr) return;
    m->position = position;
    m->forward = forward;
    m->Place();
}

void UiChModelUpdate(UiChModel* model, float seconds, TArray<HGrModel>* models)
{
    ChModel* m = Of(model);
    if (m == nullptr) return;
    // Emptied before the early returns, so a model that is missing or invisible leaves nothing to
    // draw.
    m->CloseDrawList();
    if (m->model == nullptr) return;
    if (m->opacity != m->targetOpacity) {
        // A full fade takes a quarter of a second: an update of 0.05 seconds moves the opacity by
        // 0.2. The limits below stop it exactly at the target, which the comparison above needs to
        // end the fade.
        const float step = 4 * seconds;
        if (m->opacity < m->targetOpacity) m->opacity = std::fmin(m->opacity + step, m->targetOpacity);
        else m->opacity = std::fmax(m->opacity - step, m->targetOpacity);
        // Scaled to 0..255 and rounded: 0.5 gives 127.5 and so 128.
        ModelSetOpacity(m->model, uint32_t(std::lround(m->opacity * 255)));
    }
    m->time += seconds;
    // An invisible model is neither animated nor drawn.
    if (m->opacity == 0) return;
    float advance = seconds;
    // Used up once, and only by a visible update; a request made while the model is invisible
    // waits until it shows.
    if ((m->flags & 1) != 0) {
        m->flags &= ~1u;
        // A phase of 0 to 49 percent of the sequence: a draw of 25 with a duration of 4 seconds
        // gives 1 second, which replaces both the time and this update's advance.
        m->time = float(RandomBelow(50)) * m->duration * 0.01f;
        advance = m->time;
    }
    ModelUpdateAnimation(m->model, &m->drawList, advance, 0);
    if (models != nullptr) models->Append(m->drawList.Data(), m->drawList.Count());
}

// Replaces the row's ids and leaves the running sequence alone; they count from the next play of
// the row. A count of 0 empties the row, which then falls back to row 1, so row 1 itself needs at
// least one id.
void UiChModelSetRow(UiChModel* model, uint32_t row, uint32_t count, const uint32_t* ids)
{
    ED_ASSERT_MSG(row < UI_CHMODEL_ROWS, "UiChModel: animation row above 6");
    ChModel* m = Of(model);
    if (m == nullptr) return;
    m->rows[row].Shrink(0);
    if (count > 0) m->rows[row].Append(ids, count);
}

void UiChModelPlayRow(UiChModel* model, uint32_t row, uint32_t flags)
{
    ChModel* m = Of(model);
    if (m != nullptr && m->model != nullptr) PlayRow(m, row, flags);
}

void UiChModelRequestRandomPhase(UiChModel* model)
{
    if (ChModel* m = Of(model)) m->flags |= 1;
}

// The target is limited to 0..1. With jump 0 the updates fade towards it; otherwise the opacity is
// there at once and the model is told here, since the update sees no difference any more.
void UiChModelSetOpacity(UiChModel* model, float target, uint32_t jump)
{
    ChModel* m = Of(model);
    if (m == nullptr) return;
    m->targetOpacity = std::fmin(std::fmax(target, 0.0f), 1.0f);
    if (jump == 0) return;
    m->opacity = m->targetOpacity;
    if (m->model != nullptr) ModelSetOpacity(m->model, uint32_t(std::lround(m->opacity * 255)));
}

void UiChModelSetItem(UiChModel* model, uint32_t item, uint32_t colour, uint32_t third)
{
    ChModel* m = Of(model);
    if (m != nullptr && m->composite != nullptr) CompositeSetItem(m->composite, item, colour, third);
}

void UiChModelDressInSet(UiChModel* model, uint32_t set, uint32_t colour)
{
    ChModel* m = Of(model);
    if (m == nullptr || m->composite == nullptr) return;
    CompositeRemoveAllItems(m->composite);
    uint32_t entries = 0;
    bool found = false;
    // Looks for the colour and counts the table in one walk: with 3 entries the index reaches 3,
    // the lookup returns null and entries is 3.
    for (const uint32_t* e = ConstGetGuildTable(0); e != nullptr; e = ConstGetGuildTable(++entries))
        found = found || (colour != 0 && *e == colour);
    // A colour of 0 or one not in the table is replaced by a random entry's; an empty table leaves
    // it as it is.
    if (!found && entries > 0) colour = *ConstGetGuildTable(RandomBelow(entries));
    const uint32_t profession = CharDataGetField(3, m->appearance);
    for (uint32_t slot = 0; slot < 4; ++slot) {
        uint32_t third = 0;
        const uint32_t item = ConstGetSetItem(set, profession, slot, &third);
        // A slot the set has no item for stays bare, as all items were removed above.
        if (item != 0) CompositeSetItem(m->composite, item, colour, third);
    }
}

void UiChModelSetPartValue(UiChModel* model, uint32_t value, uint32_t slot)
{
    ED_ASSERT(slot < UI_CHMODEL_PARTS);
    ChModel* m = Of(model);
    if (m == nullptr) return;
    // Stored even without a model; the apply call gets the whole array and the slot that changed.
    m->partValues[slot] = value;
    if (m->composite != nullptr && m->model != nullptr)
        UiCharModelApplyPart(m->composite, m->model, m->partValues, nullptr, slot, 0);
}

void UiChModelClearParts(UiChModel* model)
{
    ChModel* m = Of(model);
    if (m != nullptr && m->composite != nullptr) CompositeRemoveAllItems(m->composite);
}

void UiChModelLinkModel(UiChModel* model, uint32_t fileId)
{
    ChModel* m = Of(model);
    if (m == nullptr) return;
    ED_ASSERT_MSG(m->linkedModel == nullptr, "UiChModel: a second linked model");
    if (m->model == nullptr || fileId == 0) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    const float position[3] = {m->position.x, m->position.y, m->position.z};
    HModel linked = ModelCreate(name, position, 0, nullptr);
    if (linked == nullptr) return;
    // A model that cannot be rendered is closed here, as nothing else holds its handle yet.
    if (ModelIsRenderable(linked) == 0) {
        HandleClose(linked);
        return;
    }
    m->linkKey = ModelGetAttachKey(linked);
    ModelLinkModels(m->model, m->linkKey, linked, 0);
    // From here the handle belongs to this object, which unlinks and closes it.
    m->linkedModel = linked;
}

void UiChModelSetMaterialKey(UiChModel* model, uint32_t on)
{
    ChModel* m = Of(model);
    if (m == nullptr) return;
    // Remembered so that a model built later gets the key as well.
    m->materialKey = on != 0 ? 1 : 0;
    m->ApplyMaterialKey();
}

void UiChModelGetLinkPoints(UiChModel* model, uint32_t linkId, TArray<Vec3>* positions, TArray<Vec3>* directions)
{
    ChModel* m = Of(model);
    // Without a renderable model both arrays are left as they were.
    if (m != nullptr && m->model != nullptr && ModelIsRenderable(m->model) != 0)
        ModelGetLinkPoints(m->model, linkId, positions, directions);
}

float UiChModelGetScale(UiChModel* model)
{
    ChModel* m = Of(model);
    return m != nullptr && m->model != nullptr ? ModelGetScale(m->model) : 1.0f;
}

void UiChModelGetHeightRange(UiChModel* model, float* range, float* height)
{
    ED_ASSERT(range != nullptr);
    range[0] = range[1] = 0;
    if (height != nullptr) *height = 0;
    ChModel* m = Of(model);
    // The height is measured on the drawn models, so an update that filled the list must have come
    // first; otherwise the results stay 0.
    if (m == nullptr || m->composite == nullptr || m->model == nullptr || ModelIsRenderable(m->model) == 0 ||
        m->drawList.Count() == 0)
        return;
    const uint32_t keep = m->appearance & ~CharDataPackField(kFieldHeight, 0xF);
    float low = 1, high = 1;
    // The height field is set to its two ends, 0 and 15, just to read the scale of each. The third
    // call puts the real appearance back; without it the composite would stay at the tallest.
    CompositeSetAppearance(m->composite, keep | CharDataPackField(kFieldHeight, 0), &low);
    CompositeSetAppearance(m->composite, keep | CharDataPackField(kFieldHeight, 15), &high);
    CompositeSetAppearance(m->composite, m->appearance, nullptr);
    float reach = 0, z[2] = {0, 0};
    GrBoundModels(m->drawList.Count(), m->drawList.Data(), m->position.x, m->position.y, &reach, z);
    const float h = z[1] > z[0] ? z[1] - z[0] : 0;
    if (height != nullptr) *height = h;
    const float scale = ModelGetScale(m->model);
    // The height is already in its output here; only the range stays 0 when there is no scale to
    // divide by.
    if (scale <= 0) return;
    // Dividing by the present scale gives the unscaled height, which each end's scale multiplies:
    // 72 at scale 0.9 is 80, and with 0.8 and 1.1 the range is 64 to 88.
    range[0] = h / scale * low;
    range[1] = h / scale * high;
}

void UiChModelAppendDrawList(UiChModel* model, TArray<HGrModel>* models)
{
    ED_ASSERT(models != nullptr);
    if (ChModel* m = Of(model)) models->Append(m->drawList.Data(), m->drawList.Count());
}

void UiChModelMakeLocalPlayer(UiChModel* model)
{
    ChModel* m = Of(model);
    if (m == nullptr) return;
    // Remembered so that a rebuild can register the new composite and the destructor can withdraw
    // it; a later call for another model takes its place.
    g_local = m;
    CompositeSetLocalPlayer(m->composite);
}

void UiChModelGetState(UiChModel* model, UiChModelState* out)
{
    ED_ASSERT(out != nullptr);
    *out = UiChModelState{};
    const ChModel* m = Of(model);
    if (m == nullptr) return;
    out->refs = m->refs;
    out->appearance = m->appearance;
    // The handles are copied without taking a reference, so they are good only while the model
    // keeps them.
    out->composite = m->composite;
    out->model = m->model;
    out->linkedModel = m->linkedModel;
    out->opacity = m->opacity;
    out->targetOpacity = m->targetOpacity;
    out->time = m->time;
    out->duration = m->duration;
    out->sequence = m->sequence;
    out->drawCount = m->drawList.Count();
    std::memcpy(out->partValues, m->partValues, sizeof out->partValues);
    out->position = m->position;
    out->forward = m->forward;
}
