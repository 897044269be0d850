// The recording fakes of CharFakes.h.
#include "Products/Kv/Ui/Tests/Char/CharFakes.h"

#include <gtest/gtest.h>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Tests/ModelFake.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSetItem.h"

namespace {

// Answers the composite, model instance, item and mission calls from one shared CharFakeState, so
// a test can set the answers beforehand and read back what was asked. A composite handle wraps an
// object that holds just an index into the composites vector, where the record lives, so the
// record can be inspected after the handle is closed. Resetting the state restarts those indexes
// at 0, so a handle kept across a reset may refer to another record or to none. Models come from
// ModelFake, and many calls here ignore which model they are given and share one log or answer.
constexpr uint32_t kCompositeKey = HandleKey("cmpf");

class FakeComposite : public CRefCounted {
public:
    explicit FakeComposite(uint32_t index) : m_index(index) {}
    ~FakeComposite() override
    {
        // A reset may have emptied the vector before the last handle closes, so an index past its
        // end is ignored.
        if (m_index < CharFakes().composites.size()) CharFakes().composites[m_index].alive = false;
    }
    uint32_t m_index;
};

// Finds the record that a call applies to. A null handle means the local player's composite,
// stored as index + 1 so that 0 can mean none: localComposite 1 gives composites[0]. The pointer
// is into the vector and is valid only until another composite is added.
CharFakeComposite* Rec(HCompositePlayer composite)
{
    if (composite == nullptr) {
        const uint32_t local = CharFakes().localComposite;
        return local != 0 ? &CharFakes().composites[local - 1] : nullptr;
    }
    return CharFakeCompositeOf(composite);
}

} // namespace

CharFakeState& CharFakes()
{
    static CharFakeState state;
    return state;
}

// Frees the records, so pointers and references into the composites vector must not be used
// afterwards.
void CharFakesReset() { CharFakes() = CharFakeState{}; }

CharFakeComposite* CharFakeCompositeOf(HCompositePlayer composite)
{
    auto* object = static_cast<FakeComposite*>(HandleGet(composite, kCompositeKey));
    // The at() call throws if the index lies beyond the records, as it can after a reset.
    return object != nullptr ? &CharFakes().composites.at(object->m_index) : nullptr;
}

// A raw field 5 of 8 gives 1.08, and 15 gives 1.15.
float CharFakeScale(uint32_t appearance) { return 1.0f + float(CharDataGetField(5, appearance)) / 100.0f; }

// Composites ------------------------------------------------------------------------------

HCompositePlayer CompositePlayerCreate(uint32_t flags, uint32_t, uint32_t appearance, const float* position,
                                       HModel* model, float* scale)
{
    // Logged before the failure switch, so a refused creation still shows in the call order.
    CharFakes().calls.push_back("CompositePlayerCreate");
    // Returns before a model is made or an output is written.
    if (CharFakes().failCreate) return nullptr;
    CharFakeComposite record;
    record.flags = flags;
    record.appearance = appearance;
    for (int i = 0; i < 3; ++i) record.position[i] = position[i];
    const HModel made = ModelCreate(u"composite", position, 0, nullptr);
    record.model = ModelFakeIdOf(made);
    CharFakes().composites.push_back(record);
    // A caller that asks for the model takes over its handle; otherwise it is closed here so that
    // it does not count as live.
    if (model != nullptr) *model = made;
    else HandleClose(made);
    if (scale != nullptr) *scale = CharFakeScale(appearance);
    return HandleCreate(new FakeComposite(uint32_t(CharFakes().composites.size() - 1)), u"HCompositePlayer",
                        kCompositeKey, nullptr, nullptr);
}

uint32_t CompositeSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale)
{
    CharFakeComposite* c = Rec(composite);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return 0;
    // The word is logged even when the change is refused below.
    c->appearanceCalls.push_back(appearance);
    // A difference in field 3, 4 or 6 refuses the change with 0, leaving the record and the scale
    // as they were, which makes the character model rebuild. Changing field 3 from 2 to 6 is
    // refused; changing field 0 from 3 to 7 is accepted.
    for (const uint32_t field : {3u, 4u, 6u})
        if (CharDataGetField(field, appearance) != CharDataGetField(field, c->appearance)) return 0;
    c->appearance = appearance;
    if (scale != nullptr) *scale = CharFakeScale(appearance);
    return 1;
}

void CompositeSetItem(HCompositePlayer composite, uint32_t id, uint32_t colour, uint32_t dye)
{
    if (CharFakeComposite* c = Rec(composite)) c->items.push_back({id, colour, dye});
}

void CompositeSetPart(HCompositePlayer composite, uint32_t slot, uint32_t item, uint32_t dye)
{
    if (CharFakeComposite* c = Rec(composite)) c->parts.push_back({slot, item, dye});
}

void CompositeRemoveAllItems(HCompositePlayer composite)
{
    if (CharFakeComposite* c = Rec(composite)) ++c->cleared;
}

void CompositeSetLocalPlayer(HCompositePlayer composite)
{
    ++CharFakes().localCalls;
    // Null is handled here and not through Rec, which would return the current local composite and
    // so keep the registration that null must clear.
    const CharFakeComposite* c = composite != nullptr ? CharFakeCompositeOf(composite) : nullptr;
    CharFakes().localComposite = c != nullptr ? uint32_t(c - CharFakes().composites.data()) + 1 : 0;
}

uint32_t CompositeGetEquipment(HHandle, CompositeEquipment* out)
{
    *out = CompositeEquipment{};
    if (!CharFakes().hasEquipment) return 0;
    const uint32_t* e = CharFakes().equipment;
    out->appearance = e[0];
    out->count = e[1];
    // Words 2 to 6 are the ids and 7 to 11 the colours. All five pairs are copied whatever the
    // count in word 1 says.
    for (uint32_t i = 0; i < 5; ++i) {
        out->composites[i] = e[2 + i];
        out->colours[i] = e[7 + i];
    }
    return 1;
}

uint32_t CompositeIsItem(uint32_t id) { return id >= 100 ? 1 : 0; }

// Model instances -------------------------------------------------------------------------

void ModelGetSequenceInfo(HModel, uint32_t id, uint32_t* first, uint32_t* count)
{
    // An id that the test did not register has count 0, which is how a test makes a model lack a
    // sequence.
    const auto it = CharFakes().sequences.find(id);
    *first = it != CharFakes().sequences.end() ? it->second.first : 0;
    *count = it != CharFakes().sequences.end() ? it->second.second : 0;
}

uint32_t ModelGetSequenceState(HModel, uint32_t index, ModelSequenceState* out)
{
    // A sequence without a registered length lasts 1 second.
    const auto it = CharFakes().lengths.find(index);
    *out = ModelSequenceState{0, it != CharFakes().lengths.end() ? it->second : 1.0f, 0};
    return 0;
}

void ModelSetSequence(HModel, uint32_t index, uint32_t flags)
{
    CharFakes().played.emplace_back(index, flags);
    CharFakes().calls.push_back("ModelSetSequence");
}

void ModelSetOpacity(HModel, uint32_t opacity) { CharFakes().opacities.push_back(opacity); }
float ModelGetScale(HModel) { return CharFakes().scale; }
uint32_t ModelIsRenderable(HModel) { return CharFakes().renderable; }
// Derived from the fake id, so each model has its own key: id 3 gives 0x1003.
uint32_t ModelGetAttachKey(HModel model) { return 0x1000 + ModelFakeIdOf(model); }
void ModelLinkModels(HModel, uint32_t key, HModel child, uint32_t)
{
    // The key is written in decimal, so key 0x1003 with child 3 reads "ModelLinkModels 4099 3".
    CharFakes().calls.push_back("ModelLinkModels " + std::to_string(key) + " " + std::to_string(ModelFakeIdOf(child)));
}
void ModelUnlinkModels(HModel, uint32_t key, HModel)
{
    CharFakes().calls.push_back("ModelUnlinkModels " + std::to_string(key));
}
void ModelGetLinkPoints(HModel, uint32_t key, TArray<Vec3>* points, TArray<Vec3>*)
{
    if (points != nullptr) points->Add(Vec3{float(key), 0, 0});
}
int32_t ModelGetTextureSetting() { return CharFakes().textureSetting; }
void ModelSetPositionForward(HModel, const Vec3&, const Vec3&) { CharFakes().calls.push_back("ModelSetPositionForward"); }
void ModelAddMaterialKey(HModel, uint32_t key) { CharFakes().calls.push_back("ModelAddMaterialKey " + std::to_string(key)); }
void ModelRemoveMaterialKey(HModel, uint32_t key)
{
    CharFakes().calls.push_back("ModelRemoveMaterialKey " + std::to_string(key));
}
void GrBoundModels(uint32_t, const HGrModel*, float, float, float* reach, float zRange[2])
{
    *reach = 1;
    zRange[0] = CharFakes().zRange[0];
    zRange[1] = CharFakes().zRange[1];
}

// Items ------------------------------------------------------------------------------------

bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    const auto it = CharFakes().itemModels.find(item);
    if (it == CharFakes().itemModels.end()) return false;
    // The one-byte model flags stay 0: the item flags word alone
    // carries the two-handed bit.
    *out = ItCliItemModel{item + 1000, it->second.first, 0, 57400, it->second.second};
    return true;
}

uint32_t ConstGetSetItem(uint32_t set, uint32_t, uint32_t slot, uint32_t* third)
{
    // Set 2, slot 2 is looked up as 2002, so slots must stay below 1000 to keep sets apart. A
    // found entry also yields slot + 40 as its third value, here 42.
    const auto it = CharFakes().setItems.find(set * 1000 + slot);
    if (third != nullptr) *third = it != CharFakes().setItems.end() ? slot + 40 : 0;
    return it != CharFakes().setItems.end() ? it->second : 0;
}

// Missions: the game's table holds no map that is not remembered as a last
// place, so the tests read records of their own: map 40 has flag 0x400, and
// every map's name is string 20000 + its id.
const ConstMissionRecord* ConstGetMission(uint32_t mission)
{
    static ConstMissionRecord records[CONST_MISSION_COUNT];
    // The expectation reports a bad id but does not stop, so the remainder below keeps the index
    // inside the array.
    EXPECT_LT(mission, CONST_MISSION_COUNT);
    ConstMissionRecord& r = records[mission % CONST_MISSION_COUNT];
    r.flags = mission == kCharFakeForgottenMap ? 0x400 : 0;
    r.name = 20000 + mission;
    return &r;
}

// The preferences' store is sent to nobody here.
void CharCliSendPrefsBlock(uint32_t, const void*) {}
