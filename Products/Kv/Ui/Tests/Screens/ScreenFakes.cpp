// The recording fakes of ScreenFakes.h.
#include "Products/Kv/Ui/Tests/Screens/ScreenFakes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Controls/Tests/ModelFake.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Sound/Snd.h"
#include "Base/platform/OsLocale.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/UiChModel.h"
#include "Products/Kv/Ui/UiChSummaryStore.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"

// Stands in for the screens, models, sound and locale calls around the login and pre-game frames,
// with one process-wide state behind it. A test fills the state's answer fields, drives the frame,
// then reads back what the fakes stored there or added to GrFake's call list. The state outlives a
// single test, so a reset has to come between tests. Summary handles tie two of the calls
// together: the find call gives out a position in the summaries map and the field call looks the
// same position up again.
ScreenFakeState& ScreenFakes()
{
    static ScreenFakeState state;
    return state;
}

void ScreenFakesReset()
{
    // The state holds plain pointers, so the models must be deleted before the assignment drops
    // the list. A model pointer a test still keeps dangles afterwards. Calls already in GrFake's
    // list stay there.
    for (UiChModel* m : ScreenFakes().models) delete m;
    ScreenFakes() = ScreenFakeState{};
}

UiChModel* ScreenFakeModel()
{
    auto* m = new UiChModel;
    // Ids count from 1 in order of creation, which leaves 0 free for a null model in the recorded
    // calls.
    m->id = uint32_t(ScreenFakes().models.size()) + 1;
    ScreenFakes().models.push_back(m);
    return m;
}

// Returns copies in order of creation, so a result taken earlier does not grow when the frame
// opens more screens.
std::vector<ScreenFakeState::Created> ScreenCreated(const std::string& proc)
{
    std::vector<ScreenFakeState::Created> out;
    for (const auto& c : ScreenFakes().created)
        if (c.proc == proc) out.push_back(c);
    return out;
}

uint32_t ScreenParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code >= 6) ScreenFakes().notes.push_back({n->code, n->arg});   // not the framework's own codes
        return 0;
    }
    if (record->message >= FR_MSG_UI) {
        // Broadcasts are kept by number only; their arguments are dropped, and the base procedure
        // does not see them.
        ScreenFakes().heard.push_back(record->message);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

uint64_t IdOf(const UiChModel* m) { return m != nullptr ? m->id : 0; }

// A handle is the 1-based position in the map, which is sorted by name. With "Known" alone its
// handle is 1; adding "Alpha" makes it 2, so handles hold only while the map is unchanged.
const ScreenSummary* SummaryOf(uint32_t handle)
{
    uint32_t i = 1;
    for (const auto& [name, summary] : ScreenFakes().summaries) {
        if (i == handle) return &summary;
        ++i;
    }
    return nullptr;
}

// An empty hosted screen recording its creation and control messages.
uint32_t Hosted(const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // An attach is recorded and still goes on to the base procedure, while a control message ends
    // here. For an attach, arg points to the word holding the creation parameter; a null arg is
    // recorded as parameter 0.
    if (record->message == FR_MSG_ATTACH) {
        ScreenFakes().created.push_back({name, FrGetChildId(record->frame),
                                         arg != 0 ? *reinterpret_cast<const uintptr_t*>(arg) : 0, record->frame});
    } else if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) {
        ScreenFakes().sent.push_back({name, record->message, arg});
        // The one control message that gets an answer; for the others out is left untouched, so
        // the caller keeps its own initial value.
        if (std::string(name) == "UiChSelectProc" && record->message == UI_CHSELECT_MSG_CHOSEN && out != nullptr)
            *static_cast<int32_t*>(out) = ScreenFakes().selectionChosen;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

// The hosted screens ------------------------------------------------------------------------

#define KV_HOSTED(fn) \
    uint32_t fn(const FrMsgRecord* record, uintptr_t arg, void* out) { return Hosted(#fn, record, arg, out); }
// The macro turns the procedure's name into the recorded string, so tests must look creations up
// by exactly this spelling.
KV_HOSTED(UiChSelectProc)
KV_HOSTED(UiCharKindChoiceProc)
KV_HOSTED(LdStatusIndicatorProc)
KV_HOSTED(ActCtlChangeEmailProc)
KV_HOSTED(ActDlgValidationErrorProc)
KV_HOSTED(ActDlgLoginProc)
KV_HOSTED(ActDlgChooseAcctProc)
KV_HOSTED(ActMatrixCardProc)
KV_HOSTED(ActDlgEulaProc)
KV_HOSTED(ActMotdProc)
#undef KV_HOSTED

// The character model ------------------------------------------------------------------------

UiChModel* UiChModelCreate()
{
    UiChModel* m = ScreenFakeModel();
    GrFakeRecord("UiChModelCreate", {m->id}, {});
    return m;
}
void UiChModelAddRef(UiChModel* m)
{
    if (m == nullptr) return;
    // Taking a reference after the last one was released fails the test; the object itself still
    // exists, as only the reset deletes it.
    EXPECT_FALSE(m->destroyed);
    ++m->refs;
}
void UiChModelRelease(UiChModel* m)
{
    if (m == nullptr) return;
    EXPECT_GT(m->refs, 0) << "UiChModel " << m->id << " released at 0";
    // Only the step from 1 to 0 marks the model destroyed. A release at 0 fails the check above,
    // takes the count to -1 and leaves the flag alone. The memory is kept so that tests can read
    // the flag.
    if (--m->refs == 0) m->destroyed = true;
    GrFakeRecord("UiChModelRelease", {m->id}, {});
}
void UiChModelSetAppearance(UiChModel* m, uint32_t appearance)
{
    if (m == nullptr) return;
    m->appearance = appearance;
    m->hasAppearance = true;
    GrFakeRecord("UiChModelSetAppearance", {m->id, appearance}, {});
}
void UiChModelSetPlacement(UiChModel* m, const Vec3& position, const Vec3& forward)
{
    // Placement is stored on the model but not added to the call list, so tests read position and
    // forward from the model.
    if (m == nullptr) return;
    m->position = position;
    m->forward = forward;
}
void UiChModelUpdate(UiChModel* m, float seconds, TArray<HGrModel>*) { GrFakeRecord("UiChModelUpdate", {IdOf(m)}, {seconds}); }
void UiChModelSetItem(UiChModel* m, uint32_t item, uint32_t colour, uint32_t third)
{
    if (m == nullptr) return;
    // Items are appended in call order and nothing is replaced, so putting on the same item twice
    // leaves two entries.
    m->items.push_back({item, colour, third});
    GrFakeRecord("UiChModelSetItem", {m->id, item, colour, third}, {});
}
void UiChModelDressInSet(UiChModel* m, uint32_t set, uint32_t colour)
{
    if (m == nullptr) return;
    m->dressSet = set;
    m->dressColour = colour;
    GrFakeRecord("UiChModelDressInSet", {m->id, set, colour}, {});
}
void UiChModelLinkModel(UiChModel* m, uint32_t fileId) { GrFakeRecord("UiChModelLinkModel", {IdOf(m), fileId}, {}); }
void UiChModelGetLinkPoints(UiChModel* m, uint32_t linkId, TArray<Vec3>* positions, TArray<Vec3>*)
{
    // Other links add nothing, and the directions array is left as it was even for this link.
    if (m == nullptr || linkId != 39456 || positions == nullptr) return;
    for (const Vec3& p : m->linkPoints) positions->Add(p);
}
void UiChModelGetHeightRange(UiChModel* m, float* range, float* height)
{
    range[0] = m != nullptr ? m->range[0] : 0;
    range[1] = m != nullptr ? m->range[1] : 0;
    *height = m != nullptr ? m->height : 0;
}

// The summary store ---------------------------------------------------------------------------

uint32_t UiChSummaryFind(const GcCharSummary* summary)
{
    if (summary == nullptr) return 0;
    // At most 20 characters form the key, so an entry stored under a longer name is not found.
    std::u16string name(summary->name, std::char_traits<char16_t>::length(summary->name) < 20
                                           ? std::char_traits<char16_t>::length(summary->name)
                                           : 20);
    uint32_t i = 1;
    for (const auto& entry : ScreenFakes().summaries) {
        // Counts the same way as SummaryOf, with 0 for a name the map lacks.
        if (entry.first == name) return i;
        ++i;
    }
    return 0;
}

uint32_t UiChSummaryGetField(uint32_t handle, uint32_t field, uint32_t index)
{
    const ScreenSummary* s = SummaryOf(handle);
    if (s == nullptr) return 0;
    switch (field) {
    case UI_CHSUM_APPEARANCE: return s->appearance;
    case UI_CHSUM_PROFESSION: return s->profession;
    case UI_CHSUM_ITEM_COUNT: return uint32_t(s->items.size());
    case UI_CHSUM_ITEM:
    case UI_CHSUM_ITEM_SECOND:
    case UI_CHSUM_ITEM_THIRD:
        // The three item fields must have consecutive values, as their distance from UI_CHSUM_ITEM
        // picks the column. For {5001, 7, 9} the third field gives 9. An index past the end gives
        // 0, but each entry needs all three columns.
        return index < s->items.size() ? s->items[index][field - UI_CHSUM_ITEM] : 0;
    case UI_CHSUM_COSTUME: return s->costume;
    case UI_CHSUM_VALUE: return s->value;
    default: return 0;
    }
}

// The model layer -----------------------------------------------------------------------------

void ModelSetPositionForward(HModel model, const Vec3& p, const Vec3& f)
{
    GrFakeRecord("ModelSetPositionForward", {ModelFakeIdOf(model)}, {p.x, p.y, p.z, f.x, f.y, f.z});
}
void ModelUpdateTime(float seconds) { GrFakeRecord("ModelUpdateTime", {}, {seconds}); }
void ModelSetView(const Vec3& p, const Vec3& d) { GrFakeRecord("ModelSetView", {}, {p.x, p.y, p.z, d.x, d.y, d.z}); }
void ModelSetWind(const Vec3& w) { GrFakeRecord("ModelSetWind", {}, {w.x, w.y, w.z}); }
void ModelSetTexture(HModel model, uint32_t blit, HGrTexture texture)
{
    // The texture is recorded only as present (1) or null (0), not which one it was.
    GrFakeRecord("ModelSetTexture", {ModelFakeIdOf(model), blit, texture != nullptr ? 1u : 0u}, {});
}
void ModelGetLinkPoints(HModel model, uint32_t key, TArray<Vec3>* points, TArray<Vec3>* directions)
{
    GrFakeRecord("ModelGetLinkPoints", {ModelFakeIdOf(model), key}, {});
    // The call is recorded for any key, but only this one is answered. Directions may be null;
    // points must not be when stage points are set.
    if (key != 36543) return;
    for (const Vec3& p : ScreenFakes().stagePoints) points->Add(p);
    if (directions != nullptr)
        for (const Vec3& d : ScreenFakes().stageDirections) directions->Add(d);
}
void CompositeUpdate() { GrFakeRecord("CompositeUpdate", {}, {}); }
uint32_t CompositeGetKind(uint32_t id)
{
    const auto it = ScreenFakes().compositeKinds.find(id);
    // An unlisted composite has kind 20 here, yet CompositeIsItem answers 0 for it: that call
    // wants a listed id of kind 14 or more. So 5001 listed as 14 is an item, 77 listed as 3 is
    // not.
    return it != ScreenFakes().compositeKinds.end() ? it->second : 20;
}
uint32_t CompositeIsItem(uint32_t id)
{
    const auto it = ScreenFakes().compositeKinds.find(id);
    return it != ScreenFakes().compositeKinds.end() && it->second >= 14 ? 1 : 0;
}
void CompositeCollectItemFiles(uint32_t count, const uint32_t* ids, std::vector<uint32_t>* files)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Files are appended in the order of the ids, with duplicates kept and unlisted ids
        // skipped. For 5001 with {900, 901} and 5002 with {902}, the list gains 900, 901, 902.
        const auto it = ScreenFakes().compositeFiles.find(ids[i]);
        if (it != ScreenFakes().compositeFiles.end()) files->insert(files->end(), it->second.begin(), it->second.end());
    }
}

// The engine calls the graphics fake lacks -------------------------------------------------------

void PostProcReset() { GrFakeRecord("PostProcReset", {}, {}); }
void PostProcSetParams(uint32_t variant, float bloomBase) { GrFakeRecord("PostProcSetParams", {variant}, {bloomBase}); }
void PostProcUpdate(float dt) { GrFakeRecord("PostProcUpdate", {}, {dt}); }
HGrTexture PostProcGetTarget(uint32_t) { return nullptr; }
void PostProcRender(uint32_t sceneCount, const HGrModel*, uint32_t distortionCount, const HGrModel*, uint32_t clearDepth,
                    const uint32_t* clearColour)
{
    // The clear colour is the fourth id; a null pointer is recorded as 0, the same as a colour
    // whose value is 0.
    GrFakeRecord("PostProcRender", {sceneCount, distortionCount, clearDepth, clearColour != nullptr ? *clearColour : 0},
                 {});
}
uint32_t GrDeviceFlush(HGrDevice)
{
    GrFakeRecord("GrDeviceFlush", {}, {});
    return 1;
}
void GrTransUnproject(Vec3* result, uint32_t far, float x, float y)
{
    // The screen point is only recorded; the answer is the near point the test set, whatever x and
    // y are.
    GrFakeRecord("GrTransUnproject", {far}, {x, y});
    *result = ScreenFakes().nearPoint;
}
// A fixed ray along y, not recorded.
void GrTransScreenRay(Vec3* result, float, float) { *result = Vec3{0, 1, 0}; }

// Sound, locale and session ----------------------------------------------------------------------

void SndStopAll(uint32_t fadeMs) { GrFakeRecord("SndStopAll", {fadeMs}, {}); }
void SndSetListener(const Vec3* p, const Vec3* f)
{
    GrFakeRecord("SndSetListener", {}, {p->x, p->y, p->z, f->x, f->y, f->z});
}
// Read from the state at each call, so a test must set the group before it creates the frame that
// asks for it.
int32_t OsGetUserCountryGroup() { return ScreenFakes().countryGroup; }
uint32_t OsGetUserLanguage() { return ScreenFakes().userLanguage; }
int32_t GcGetMotdState() { return ScreenFakes().motdState; }

// The character client's calls (its library stays unlinked) ------------------------------------

// Field 4 of a packed appearance word: the fake keeps it in bits 28-31.
uint32_t CharCliUnpackCharField(uint32_t word, uint32_t field) { return field == 4 ? word >> 28 : 0; }
// Drops the block without recording it, so tests cannot observe this call.
void CharCliSendPrefsBlock(uint32_t, const void*) {}
