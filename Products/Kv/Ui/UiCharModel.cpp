// UiCharModel: equipment parts with their weapon stance, and the shared light
// zone of the front end's character models.
#include "Products/Kv/Ui/UiCharModel.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelSequence.h"
#include "Products/Kv/State/ChCliInt.h"

namespace {

// Tested against itemFlags of the main-hand item in UiCharModelApplyPart; when set, the off-hand
// part is emptied.
constexpr uint32_t kTwoHanded = 0x200000;
// Has no case in UiCharModelStanceClass, so it falls to class 0.
constexpr uint32_t kNoItemType = 46;

// The stance letters of classes 0-11, tried in order.
constexpr const char* kStances[12] = {"usthbcr", "stuhbcr", "wstuhcr", "hbwsucr", "bswuhcr", "tsrcubh",
                                      "phbuscr", "rswcubh", "crswuhb", "dswtuhc", "yhcwsur", "atrswch"};

// Gives the id back when the item client has a model for it, else 0, so that callers can treat
// unknown items and empty slots alike.
uint32_t Known(uint32_t item)
{
    ItCliItemModel m{};
    return item != 0 && ItCliGetItemModel(item, &m) ? item : 0;
}

// The shared light zone --------------------------------------------------------------------

struct LightDef {
    uint8_t colour[3];
    float intensity;
    Vec3 direction;
    uint8_t second[3];
};
constexpr LightDef kLights[2] = {
    {{134, 164, 209}, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {112, 98, 98}},
    {{255, 205, 125}, 0.323232f, {0, -1, 0}, {0, 0, 0}},
};

// The zone and the lights are held while refs is above 0. Either may still be null then if its
// creation failed.
struct Lights {
    uint32_t refs = 0;
    HGrLightZone zone = nullptr;
    HGrLight lights[2] = {};
};
Lights g_lights;

// Packs three bytes under a full top byte: {134, 164, 209} gives 0xFF86A4D1.
uint32_t Rgb(const uint8_t* c) { return 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]; }

} // namespace

// Types without a case share class 0 with "no item". Each result must stay below 12, the length of
// kStances.
uint32_t UiCharModelStanceClass(uint32_t itemType)
{
    switch (itemType) {
    case 1: case 2: case 12: case 27: return 2;
    case 5: return 4;
    case 6: return 6;
    case 15: return 3;
    case 22: return 7;
    case 24: return 1;
    case 26: return 8;
    case 28: return 5;
    case 32: return 9;
    case 35: return 10;
    case 36: return 11;
    default: return 0;
    }
}

const char* UiCharModelStanceLetters(uint32_t stanceClass)
{
    ED_ASSERT(stanceClass < 12);
    return kStances[stanceClass];
}

uint32_t UiCharModelStanceSequence(char letter)
{
    // The unsigned cast keeps a negative char from passing as a letter.
    const uint32_t c = uint8_t(letter);
    uint32_t k = 1, l = 0;
    if (c >= 'a' && c <= 'z') {
        // The letters k, v and z are left out of the numbering (v takes four places back).
        k = 23;
        // For example 'u' gives 117 - 97 - 1 = 19 and 'w' gives 119 - 97 - 2 = 20, while 'v' gives
        // 21 - 2 - 4 = 15, the same as 'q'. The stance table uses none of k, v and z, so its
        // letters have distinct numbers.
        l = c - 97 - (c >= 107) - (c >= 118) - (c >= 122) - (c == 122) - 4 * (c == 118);
    }
    return 0x30000000u + k * 65302307u + l;
}

void UiCharModelPlayStance(HModel model, uint32_t item, uint32_t blend)
{
    ED_ASSERT(model != nullptr);
    uint32_t type = kNoItemType;
    ItCliItemModel m{};
    if (item != 0 && ItCliGetItemModel(item, &m)) type = m.type;
    uint32_t sequence = 0;
    // Type 5, for example, is class 4 with "bswuhcr": b is tried first, then s, and the search
    // stops at the first letter with a nonzero count. An unknown item keeps kNoItemType and
    // searches the letters of class 0.
    for (const char* p = kStances[UiCharModelStanceClass(type)]; *p != 0; ++p) {
        uint32_t first = 0, count = 0;
        ModelGetSequenceInfo(model, UiCharModelStanceSequence(*p), &first, &count);
        if (count > 0) {
            sequence = first;
            break;
        }
    }
    ModelSetSequence(model, sequence, blend != 0 ? 18 : 16);
}

void UiCharModelApplyPart(HCompositePlayer composite, HModel model, const uint32_t* values, const uint32_t* colours,
                          uint32_t slot, uint32_t flags)
{
    ED_ASSERT(values != nullptr && slot < 9);
    // The hide flags touch only slots 4, 7 and 8, so the hands and their stance are unaffected by
    // them.
    if (((flags & UI_CHARMODEL_HIDE_HEAD) != 0 && slot == 4) ||
        ((flags & UI_CHARMODEL_HIDE_COSTUME) != 0 && slot == 7) ||
        ((flags & UI_CHARMODEL_HIDE_HEAD_COSTUME) != 0 && slot == 8)) {
        CompositeSetPart(composite, slot, 0, 0);
        return;
    }
    auto colour = [colours](uint32_t s) { return colours != nullptr ? colours[s] : 0; };
    if (slot != 0 && slot != 1) {
        CompositeSetPart(composite, slot, Known(values[slot]), colour(slot));
        return;
    }
    // Both hands are read whichever of the two slots is applied, because a two-handed main item
    // decides what the off hand shows. values must therefore hold entries 0 and 1 for either slot.
    const uint32_t main = Known(values[0]);
    const uint32_t off = Known(values[1]);
    ItCliItemModel block{};
    uint32_t stance = 0;
    if (main != 0 && ItCliGetItemModel(main, &block) && (block.itemFlags & kTwoHanded) != 0) {
        // The off hand is emptied before the two-handed item goes in, even when values[1] names a
        // known item.
        CompositeSetPart(composite, 1, 0, 0);
        CompositeSetPart(composite, 0, main, colour(0));
        stance = main;
    } else {
        CompositeSetPart(composite, 1, off, colour(1));
        CompositeSetPart(composite, 0, main, colour(0));
        // Slot 0 plays the stance of values[0]. Slot 1 plays the main item's stance if there is
        // one, else the off-hand item's. With an empty main hand, applying slot 0 and then slot 1
        // thus ends in the off-hand stance, while the reverse order ends in the stance of no item.
        stance = values[slot];
        if (slot == 1 && main != 0) stance = main;
    }
    if (model != nullptr) UiCharModelPlayStance(model, stance, flags & UI_CHARMODEL_BLEND);
}

void UiCharModelAcquireLights()
{
    const float f = ModelGetTextureSetting() == 0 ? 1.0f : 0.5f;
    // The count rises even if the zone then fails, so each acquisition needs its release. The
    // texture setting counts only for the first one: the intensity factor stays as it was until
    // the last release.
    if (g_lights.refs++ != 0) return;
    g_lights.zone = GrLightZoneCreate(1);
    if (g_lights.zone == nullptr) return;
    for (uint32_t i = 0; i < 2; ++i) {
        const LightDef& d = kLights[i];
        HGrLight light = GrLightCreateInZone(g_lights.zone, 0, Rgb(d.colour), d.intensity * f);
        g_lights.lights[i] = light;
        if (light == nullptr) continue;
        GrLightSetColor(light, Rgb(d.second), f);
        GrLightSetDirection(light, d.direction, 0);
    }
}

void UiCharModelReleaseLights()
{
    ED_ASSERT_MSG(g_lights.refs > 0, "UiCharModel: lights released with no reference");
    if (--g_lights.refs != 0) return;
    // The lights are closed before the zone they were made in, and all handles are nulled so that
    // the next acquisition starts empty.
    for (HGrLight& light : g_lights.lights) {
        HandleCloseSafe(light);
        light = nullptr;
    }
    HandleCloseSafe(g_lights.zone);
    g_lights.zone = nullptr;
}

void UiCharModelApplyLights(uint32_t count, const HGrModel* models)
{
    ED_ASSERT(g_lights.zone != nullptr && count != 0 && models != nullptr);
    GrModelsSetLightZone(count, models, g_lights.zone);
}

HGrLightZone UiCharModelLightZone() { return g_lights.zone; }
