// CpsPlayer: the player composite (CpsPlayer.h).
//
// Invariants: a component holds a record id only when that id is inside the
// record array; the item file indexes and combine results describe the last
// combination; every change of a component sets its bit in the changed
// masks and puts the composite on the pending list.
#include "Products/Kv/Composite/CpsPlayer.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Map/MapCubeMap.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelInstApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstColorHair.h"
#include "Products/Kv/Text/ConstColorSkin.h"
#include "Products/Kv/Text/ConstComposite.h"
#include "Products/Kv/Text/ConstCostume.h"
#include "Products/Kv/Text/ConstItemColor.h"

namespace {

// Appearance word fields.
constexpr uint32_t kFieldFace = 0;
// These numbers also index the differs array in SetAppearance, which walks fields 0 to 7.
constexpr uint32_t kFieldHairColour = 1;
constexpr uint32_t kFieldHairStyle = 2;
constexpr uint32_t kFieldProfession = 3;
constexpr uint32_t kFieldRace = 4;
constexpr uint32_t kFieldHeight = 5;
constexpr uint32_t kFieldSex = 6;
constexpr uint32_t kFieldSkin = 7;

// In slot 7 this id hides components 0 to 2 of both base and items.
constexpr uint32_t kBodyCostume = 2801;
// In slot 8 these ids hide component 0 alone.
constexpr uint32_t kHeadCostumes[] = {2784, 2795, 2804, 3548, 3668};
// Components 0 to 2: Update redraws them together, and costumes hide or show them.
constexpr uint32_t kFaceHairMask = 0x7;
// The substitution search keeps races at 0 to 2, while the colour lookup also accepts set 3.
constexpr uint32_t kRaces = 3;

// The middle of the height range for each profession; CompositeHeightScale goes 0.08 to either
// side.
constexpr float kHeightFactors[COMPOSITE_PROFESSIONS] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f,
                                                          1.05f, 1.0f, 1.03f, 1.0f, 1.0f};

uint32_t CpsField(uint32_t word, uint32_t field) { return CharCliUnpackCharField(word, field); }

bool CpsHeadCostume(uint32_t id) {
    for (uint32_t head : kHeadCostumes)
        if (head == id)
            return true;
    return false;
}

// The first id of list kind for (race, profession), 0 when the list is empty.
uint32_t CpsFirstOfList(uint32_t kind, uint32_t race, uint32_t profession) {
    // Returns the id that has no record, so a bad profession ends like an empty list for the
    // callers.
    if (profession >= COMPOSITE_PROFESSIONS)
        return 0;
    uint32_t count = 0;
    const uint16_t* list = CompositeDataGetList(kind, race, profession, &count);
    return list != nullptr && count != 0 ? list[0] : 0;
}

// The id at position index mod count of list kind, 0 when empty.
uint32_t CpsListAt(uint32_t kind, uint32_t race, uint32_t profession, uint32_t index) {
    if (profession >= COMPOSITE_PROFESSIONS)
        return 0;
    uint32_t count = 0;
    const uint16_t* list = CompositeDataGetList(kind, race, profession, &count);
    // The modulo keeps any appearance value inside the list: index 7 in a list of 5 takes entry 2.
    // The count is tested first, so there is no division by zero.
    return list != nullptr && count != 0 ? list[index % count] : 0;
}

// Field 5 serves sex 1 and field 0 any other value. The record must not be null.
uint32_t CpsSexGeometry(const CompositeRecord* record, uint32_t sex) {
    return record->fields[sex == 1 ? 5 : 0];
}

// The skin (or hair) colour entry of the appearance, null when the table has none.
const ConstDyeBytes* CpsColourEntry(uint32_t word, uint32_t race, uint32_t sex, uint32_t profession, bool hair) {
    if (profession >= COMPOSITE_PROFESSIONS || race > 3 || sex > 1)
        return nullptr;
    uint32_t local = 0;
    uint32_t set = race;
    if (hair)
        ConstCharSplitIndex1(CpsField(word, kFieldHairColour), profession, &local, &set);
    else
        ConstCharSplitIndex7(CpsField(word, kFieldSkin), profession, &local, &set);
    // The split can name a set past the tables; the character's own race then stands in for it.
    if (set > 3)
        set = race;
    uint32_t count = 0;
    const ConstDyeBytes* entries = hair ? ConstGetHairColor(set, sex, profession, &count)
                                        : ConstGetSkinColor(set, sex, profession, &count);
    // The local index wraps round the table, as in CpsListAt, and an empty table gives null, which
    // the callers test before they set a colour.
    return count != 0 ? &entries[local % count] : nullptr;
}

// Finds the face id by counting the field through three groups laid end to end. With group sizes
// 5, 4 and 3, value 7 is past the first five, so it becomes position 2 of group 1. Value 12 is
// past all three: it keeps the race as its group and is wrapped by CpsListAt.
uint32_t CpsFaceId(uint32_t word, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t f = CpsField(word, kFieldFace);
    uint32_t group = race;
    if (profession >= 1 && profession <= 10) {
        const uint32_t a = ConstCharGetAppearanceValue(0, 0, profession, sex);
        const uint32_t b = ConstCharGetAppearanceValue(0, 1, profession, sex);
        const uint32_t c = ConstCharGetAppearanceValue(0, 2, profession, sex);
        if (f < a) {
            group = 0;
        } else if (f < a + b) {
            group = 1;
            f -= a;
        } else if (f < a + b + c) {
            group = 2;
            f -= a + b;
        }
    }
    return CpsListAt(sex == 1 ? 10 : 11, group, profession, f);
}

uint32_t CpsHairId(uint32_t word, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t local = CpsField(word, kFieldHairStyle);
    uint32_t group = race;
    // The split replaces both the style value and the group; for other professions the raw value
    // is used with the race as group.
    if (profession >= 1 && profession <= 10)
        ConstCharSplitIndex2(local, profession, &local, &group, sex);
    return CpsListAt(sex == 1 ? 12 : 13, group, profession, local);
}

// The fallback of the constructor and CreateItemModel when assets are missing. A null position
// means the origin.
HModel CpsEmptyModel(const float* position) {
    // A name that no file carries: the model library makes it as it makes
    // the model of any missing file, without geometry (an empty name is a
    // programming error there).
    const float origin[3] = {0, 0, 0};
    return ModelCreate(u"composite-empty.none", position != nullptr ? position : origin, 0, nullptr);
}

// The composite base model of skeleton file at position: blit textures 1,
// 2 and 0 (only 1 with model flags bit 0) and the cube texture.
HModel CpsCreateBaseModel(uint32_t skeleton, const float* position, uint32_t modelFlags, uint32_t level) {
    HGrTexture textures[COMPOSITE_BLIT_COUNT] = {};
    textures[COMPOSITE_BLIT_ARMOR] = CompositeCreateBlitTexture(COMPOSITE_BLIT_ARMOR, level, 64);
    // CreateItemModel passes bit 0 and gets the armor texture alone. The constructor passes 0x100
    // or 0x110, where bit 0 is clear, and gets all three.
    if ((modelFlags & 1) == 0) {
        textures[COMPOSITE_BLIT_EMBLEM] = CompositeCreateBlitTexture(COMPOSITE_BLIT_EMBLEM, level, 64);
        textures[COMPOSITE_BLIT_SKIN] = CompositeCreateBlitTexture(COMPOSITE_BLIT_SKIN, level, 64);
    }
    // The map's own cube map comes first; the fixed file is loaded only when the map has none at
    // index 1.
    HGrTextureCube cube = MapGetCubeMapByIndex(1);
    if (cube == nullptr) {
        char16_t cubeName[FILE_ID_NAME_CHARS];
        FileIdName(COMPOSITE_CUBE_FILE_ID, cubeName);
        cube = GrTextureCubeLoad(cubeName, 0);
    }
    // The cube texture sits in the same array as the blit textures, so COMPOSITE_BLIT_COUNT has to
    // be above 4.
    textures[4] = cube;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(skeleton, name);
    const HModel model = ModelCreateComposite(name, position, modelFlags, textures);
    if (model == nullptr)
        LogMsg(LOG_LEVEL_ERROR, "Composite: skeleton file %#08x could not be created", skeleton);
    // Runs on failure too, so the references taken above end here either way. Slots that were not
    // filled are null.
    for (HGrTexture& texture : textures)
        HandleCloseSafe(texture);
    return model;
}

}  // namespace

// ---- Tables and checks -------------------------------------------------------------------------------

const CompositeRecord* CompositeFindRecord(uint32_t id) {
    uint32_t count = 0;
    const CompositeRecord* records = CompositeDataGetRecords(&count);
    // An id is the position in the array and 0 stands for no composite. The pointer leads into the
    // record array itself, so callers must not free it.
    return id != 0 && id < count ? &records[id] : nullptr;
}

uint32_t CompositeComponentOf(uint32_t id) {
    const CompositeRecord* record = CompositeFindRecord(id);
    if (record == nullptr)
        return COMPOSITE_NO_COMPONENT;
    const uint32_t kind = CompositeHeaderKind(record->header);
    // Kinds from 20 up have no component, and the table is not asked for them.
    return kind < 20 ? ConstGetCompositeValue(kind) : COMPOSITE_NO_COMPONENT;
}

uint32_t CompositeSkeletonFile(uint32_t list, uint32_t race, uint32_t sex, uint32_t profession) {
    // An empty list gives id 0, which has no record, so an empty list, a bad profession and a
    // missing geometry all come out as 0.
    const CompositeRecord* record = CompositeFindRecord(CpsFirstOfList(list, race, profession));
    return record != nullptr ? CpsSexGeometry(record, sex) : 0;
}

// Tells whether the tables hold what BuildAppearance needs for this race, sex and profession. The
// checks stop at the first gap, and that one is named in the log.
bool CompositeCheckAssets(uint32_t race, uint32_t sex, uint32_t profession, bool log) {
    const char* missing = nullptr;
    uint32_t count = 0;
    // The comma expressions below make the list call just to fill count, then compare count with
    // 0; the list pointer is dropped.
    if (CompositeSkeletonFile(1, race, sex, profession) == 0)
        missing = "Missing skeleton";
    else if ((CompositeDataGetList(sex == 1 ? 10 : 11, race, profession, &count), count) == 0)
        missing = "Missing face";
    else if ((CompositeDataGetList(sex == 1 ? 12 : 13, race, profession, &count), count) == 0)
        missing = "Missing hair";
    else if ((ConstGetSkinColor(race, sex, profession, &count), count) == 0)
        missing = "Missing skin color";
    else if ((ConstGetHairColor(race, sex, profession, &count), count) == 0)
        missing = "Missing hair color";
    // BuildAppearance loads base components 3 to 6 from these four lists and takes the first entry
    // of each, so that entry is the one checked here.
    if (missing == nullptr)
        for (uint32_t kind : {3u, 4u, 5u, 6u}) {
            const CompositeRecord* record = CompositeFindRecord(CpsFirstOfList(kind, race, profession));
            if (record == nullptr) {
                missing = "Missing base composite";
                break;
            }
            if (CpsSexGeometry(record, sex) == 0) {
                missing = "Missing base geometry";
                break;
            }
        }
    if (missing != nullptr && log)
        LogMsg(LOG_LEVEL_WARNING, "Composite: %s [race %u, sex %u, profession %u]", missing, race, sex, profession);
    return missing == nullptr;
}

// Searches for a combination with complete assets, turning race fastest, then sex, then
// profession. From race 1, sex 0, profession 2 it goes on to races 2 and 0, then to race 1 with
// sex 1. On false the caller's three values are unchanged.
bool CompositeFindAssets(uint32_t* race, uint32_t* sex, uint32_t* profession) {
    // A race or profession beyond the tables (outside data) never comes
    // round again: the search compares with its place in the cycle.
    const uint32_t raceStart = *race % kRaces;
    const uint32_t sexStart = *sex & 1;
    const uint32_t professionStart = *profession % COMPOSITE_PROFESSIONS;
    uint32_t r = *race;
    uint32_t s = *sex & 1;
    uint32_t p = *profession;
    bool first = true;
    // The range test comes before CompositeCheckAssets, so outside values do not reach the tables.
    // Only the first round may log its gap; the later ones stay quiet.
    while (!(r < kRaces && p < COMPOSITE_PROFESSIONS && CompositeCheckAssets(r, s, p, first))) {
        first = false;
        // The modulo also brings an outside race into range: race 7 has start 1 and goes on with 8
        // % 3 = 2.
        r = (r + 1) % kRaces;
        if (r != raceStart)
            continue;
        s = 1 - s;
        if (s != sexStart)
            continue;
        p = (p + 1) % COMPOSITE_PROFESSIONS;
        if (p == professionStart)
            return false;
    }
    // The sex was cut to one bit, so an input of 3 counts as a substitution too and is written
    // back as 1.
    if (r != *race || s != *sex || p != *profession)
        LogMsg(LOG_LEVEL_WARNING, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", r, s, p);
    *race = r;
    *sex = s;
    *profession = p;
    return true;
}

float CompositeHeightScale(uint32_t word) {
    const uint32_t profession = CpsField(word, kFieldProfession);
    const uint32_t sex = CpsField(word, kFieldSex);
    const uint32_t raw = CpsField(word, kFieldHeight) & 15;
    // The four bits are a signed number: 0 to 7 stay as they are and 8 to 15 become -8 to -1, so
    // 15 reads as -1.
    const int32_t height = raw >= 8 ? int32_t(raw) - 16 : int32_t(raw);
    const float base = profession < COMPOSITE_PROFESSIONS ? kHeightFactors[profession] : 1.0f;
    // Sex 1 moves the whole range down by 0.06; its width of 0.16 stays the same.
    const float lower = sex == 1 ? 0.06f : 0.0f;
    const float low = base - 0.08f - lower;
    const float high = base + 0.08f - lower;
    // Sixteen heights spread over fifteen equal steps. With base 1.0 and sex 0, height -8 gives
    // 0.92, height 7 gives 1.08, and height 0 gives 0.92 + 8 * 0.16 / 15, about 1.005.
    return low + float(height + 8) * (high - low) / 15.0f;
}

// SetItem calls this before it changes anything, so a refused id leaves the composite as it was.
// An id passes with a record, the same profession and a clear DEV bit.
uint32_t Composite::ValidateComposite(uint32_t profession, uint32_t id) {
    const CompositeRecord* record = CompositeFindRecord(id);
    if (record == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Composite item %u is not in the composite data file", id);
        return 0;
    }
    if (CompositeHeaderProfession(record->header) != profession) {
        LogMsg(LOG_LEVEL_ERROR, "Composite item %u is not compatible with character profession %u", id, profession);
        return 0;
    }
    if ((record->header & COMPOSITE_HEADER_DEV) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build", id);
        return 0;
    }
    return 1;
}

// ---- Construction -----------------------------------------------------------------------------------

CICompositePlayer::CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t word, const float* position)
    : appearance(word), createFlags(flags), level(resolution != 0 ? 1 : 0) {
    // Until the first combination no item has a file index, and GetItemClassFlags answers 0 for
    // composite items.
    std::memset(itemFileIndex, COMPOSITE_NO_FILE, sizeof(itemFileIndex));
    race = CpsField(word, kFieldRace);
    sex = CpsField(word, kFieldSex);
    profession = CpsField(word, kFieldProfession);
    // The search may replace these members, so they can differ from the fields of the appearance
    // word. Table lookups for this composite have to use the members.
    if (!CompositeFindAssets(&race, &sex, &profession)) {
        // Outside data must not stop the client: the composite stands on
        // the empty model, as item models without geometry do.
        LogMsg(LOG_LEVEL_ERROR, "Failed to find any composite assets [race %u, sex %u, profession %u]", race, sex, profession);
        // A failed search left the values as the word gave them. They are brought into table range
        // because later calls use them for lookups.
        race = race % kRaces;
        sex &= 1;
        profession = profession % COMPOSITE_PROFESSIONS;
        model = CpsEmptyModel(position);
        MarkPending();
        return;
    }
    const uint32_t skeleton =
        CompositeSkeletonFile((createFlags & COMPOSITE_CREATE_SKELETON2) != 0 ? 2 : 1, race, sex, profession);
    const uint32_t modelFlags = (createFlags & COMPOSITE_CREATE_FLAGS110) != 0 ? 0x110 : 0x100;
    if (skeleton != 0)
        model = CpsCreateBaseModel(skeleton, position, modelFlags, level);
    // Reached both without a skeleton file and after a failed load. The components are still built
    // on the empty model.
    if (model == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Composite: no skeleton model [race %u, sex %u, profession %u]", race, sex, profession);
        model = CpsEmptyModel(position);
    }
    // The scale is worked out from the word's own profession and sex, not from substituted ones,
    // the same way SetAppearance does it.
    scale = CompositeHeightScale(word);
    if (model != nullptr)
        ModelSetScale(model, scale);
    // Needs race, sex, profession and level settled, since the component loads depend on them.
    BuildAppearance();
    MarkPending();
}

CICompositePlayer::~CICompositePlayer() {
    for (CICompositeComponent& c : item)
        c.Destroy();
    for (CICompositeComponent& c : base)
        c.Destroy();
}

// Puts a record into a component, or empties the component when the id has none. With report set,
// a nonzero substitute marks the bit in pendingTextures, and Update goes on refreshing that
// component until nothing is left to wait for.
void CICompositePlayer::LoadComponent(CICompositeComponent* component, uint32_t id, uint32_t bit, bool report) {
    if (CompositeFindRecord(id) == nullptr) {
        component->Destroy();
        return;
    }
    uint32_t substitute = 0;
    component->Set(id, sex, level, &substitute);
    if (report && substitute != 0)
        pendingTextures |= bit;
}

// Loads the base look: the face into component 0, the hair into 2 and the four body parts into 3
// to 6. Component 1 is left alone and 7 belongs to SetEmblem. Hair colour goes in as colour A and
// skin colour as colour B, after the load of the component they belong to.
void CICompositePlayer::BuildAppearance() {
    const ConstDyeBytes* hair = CpsColourEntry(appearance, race, sex, profession, true);
    const ConstDyeBytes* skin = CpsColourEntry(appearance, race, sex, profession, false);
    LoadComponent(&base[0], CpsFaceId(appearance, race, sex, profession), 1u << 0, true);
    if (hair != nullptr)
        base[0].SetColourA(hair->b);
    if (skin != nullptr)
        base[0].SetColourB(skin->b);
    LoadComponent(&base[2], CpsHairId(appearance, race, sex, profession), 1u << 2, true);
    if (hair != nullptr)
        base[2].SetColourA(hair->b);
    // The lists are not in component order: components 3, 4, 5 and 6 take lists 3, 5, 6 and 4.
    static constexpr uint32_t kLists[4] = {3, 5, 6, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        LoadComponent(&base[3 + i], CpsFirstOfList(kLists[i], race, profession), 1u << (3 + i), true);
        if (skin != nullptr)
            base[3 + i].SetColourB(skin->b);
    }
}

// ---- Appearance ----------------------------------------------------------------------------------------

uint32_t CICompositePlayer::SetAppearance(uint32_t word, float* outScale) {
    bool differs[8] = {};
    bool any = false;
    for (uint32_t f = 0; f < 8; ++f) {
        // Compared with the stored word, so appearance may only be overwritten at the end of the
        // method.
        differs[f] = CpsField(word, f) != CpsField(appearance, f);
        any |= differs[f];
    }
    if (!any) {
        if (outScale != nullptr)
            *outScale = scale;
        return 1;
    }
    // The skeleton and the lists depend on these three, so the composite cannot take the change.
    // The 0 goes back before anything is altered, and outScale is not written.
    if (differs[kFieldProfession] || differs[kFieldRace] || differs[kFieldSex])
        return 0;
    const float newScale = CompositeHeightScale(word);
    if (differs[kFieldHeight] && model != nullptr)
        ModelSetScale(model, newScale);
    scale = newScale;
    if (outScale != nullptr)
        *outScale = newScale;
    const ConstDyeBytes* hair = CpsColourEntry(word, race, sex, profession, true);
    const ConstDyeBytes* skin = CpsColourEntry(word, race, sex, profession, false);
    // The face and the four body parts carry the skin colour. Empty components are passed over.
    if (differs[kFieldSkin]) {
        for (uint32_t i : {0u, 3u, 4u, 5u, 6u})
            if (skin != nullptr && base[i].id != 0)
                base[i].SetColourB(skin->b);
        // Marks items as well as base parts, because Update uses the same bit for both halves of a
        // component.
        texturesChanged = 0xFFFF;
    }
    // A new colour loads the face again and redraws it, but only another face sets the files bit
    // and so asks for a new combination.
    if (differs[kFieldFace] || differs[kFieldHairColour] || differs[kFieldSkin]) {
        LoadComponent(&base[0], CpsFaceId(word, race, sex, profession), 1u << 0, false);
        if (hair != nullptr)
            base[0].SetColourA(hair->b);
        if (skin != nullptr)
            base[0].SetColourB(skin->b);
        texturesChanged |= 1u << 0;
        if (differs[kFieldFace])
            filesChanged |= 1u << 0;
    }
    // The same split for the hair: a colour change redraws it, a style change also combines the
    // geometry again.
    if (differs[kFieldHairColour] || differs[kFieldHairStyle]) {
        LoadComponent(&base[2], CpsHairId(word, race, sex, profession), 1u << 2, false);
        if (hair != nullptr)
            base[2].SetColourA(hair->b);
        texturesChanged |= 1u << 2;
        if (differs[kFieldHairStyle])
            filesChanged |= 1u << 2;
    }
    // A change of height alone sets no bit here, because the scale went straight to the model.
    if (texturesChanged != 0)
        MarkPending();
    appearance = word;
    return 1;
}

// ---- Items ------------------------------------------------------------------------------------------------

uint32_t CICompositePlayer::SetItem(uint32_t id, uint32_t colour, uint32_t flags, uint32_t dye) {
    if (Composite::ValidateComposite(profession, id) == 0)
        return 0;
    const uint32_t c = CompositeComponentOf(id);
    if (c == COMPOSITE_NO_COMPONENT) {
        LogMsg(LOG_LEVEL_ERROR, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", id);
        return 0;
    }
    // The component number is both the index into item and the bit in the change masks.
    const uint32_t bit = 1u << c;
    // The same id again skips the load and the new combination; colours, visibility and textures
    // are still handled below.
    if (item[c].id != id) {
        LoadComponent(&item[c], id, bit, true);
        filesChanged |= bit;
    }
    // An item without a colour does not touch the component's colours.
    if (!ConstIsItemColorNone(colour, flags)) {
        ConstDyeParams params;
        ConstGetItemColorDefault(colour, flags, dye, &params);
        item[c].SetColours(params.p);
    }
    // The costume tables count professions from 0 for profession 1. The guard also keeps the
    // unsigned subtraction from wrapping at 0.
    if (profession >= 1) {
        // Value 15 hides components 0 to 2, for base and items alike.
        if (ConstGetCostumeSetValue(id, profession - 1) == 15)
            SetMasks(0, kFaceHairMask, 0, kFaceHairMask);
        const uint32_t row = ConstGetCostumeValue(id, profession - 1);
        // These rows hide component 0 and leave 1 and 2 visible.
        if (row == 10 || row == 12 || row == 13 || row == 16 || row == 17)
            SetMasks(0, 1, 0, 1);
    }
    // Set even when the id stayed the same, since the colour or dye may be new.
    texturesChanged |= bit;
    MarkPending();
    return 1;
}

// Sets the visibility of components 0 to 2 afresh from slots 7 and 8. The body costume hides all
// three and settles the matter. Otherwise all three are shown first, and a head costume then hides
// component 0 again; in the other order the show would undo the hide.
void CICompositePlayer::CostumeVisibility() {
    if (slots[7].id == kBodyCostume) {
        SetMasks(0, kFaceHairMask, 0, kFaceHairMask);
        return;
    }
    SetMasks(kFaceHairMask, 0, kFaceHairMask, 0);
    if (CpsHeadCostume(slots[8].id))
        SetMasks(0, 1, 0, 1);
}

void CICompositePlayer::ApplySlot(uint32_t slot) {
    ED_ASSERT(slot < COMPOSITE_SLOTS);
    // Slots 7 and 8 are handled before the flag test, so they change visibility here and do not go
    // through SetItem.
    if (slot == 8) {
        item[1].Destroy();
        item[2].Destroy();
        // 0x6 is the bits of components 1 and 2, the two just emptied.
        filesChanged |= 0x6;
        texturesChanged |= 0x6;
        CostumeVisibility();
    } else if (slot == 7) {
        CostumeVisibility();
    } else if ((slots[slot].flags & COMPOSITE_ITEM_COMPOSITE) != 0) {
        SetItem(slots[slot].id, slots[slot].colour, slots[slot].flags, slots[slot].dye);
    } else {
        CIComposite::ApplySlot(slot);
    }
}

void CICompositePlayer::RefreshSlot(uint32_t slot) {
    ED_ASSERT(slot < COMPOSITE_SLOTS);
    // Slots 7 and 8 are left to the base class even when their block has the composite flag.
    if ((slots[slot].flags & COMPOSITE_ITEM_COMPOSITE) != 0 && slot != 7 && slot != 8)
        SetItem(slots[slot].id, slots[slot].colour, slots[slot].flags, slots[slot].dye);
    else
        CIComposite::RefreshSlot(slot);
}

void CICompositePlayer::RemoveSlot(uint32_t slot) {
    ED_ASSERT(slot < COMPOSITE_SLOTS);
    // The slot must still hold the id being removed, since that id decides what is shown again.
    // Showing comes first, so a head costume still in slot 8 gets its hide of component 0 back.
    if (slot == 7) {
        if (slots[7].id == kBodyCostume)
            SetMasks(kFaceHairMask, 0, kFaceHairMask, 0);
        if (CpsHeadCostume(slots[8].id))
            SetMasks(0, 1, 0, 1);
        return;
    }
    // The mirror case: component 0 is shown again, then a body costume still in slot 7 hides all
    // three.
    if (slot == 8) {
        if (CpsHeadCostume(slots[8].id))
            SetMasks(1, 0, 1, 0);
        if (slots[7].id == kBodyCostume)
            SetMasks(0, kFaceHairMask, 0, kFaceHairMask);
        return;
    }
    if ((slots[slot].flags & COMPOSITE_ITEM_COMPOSITE) == 0) {
        CIComposite::RemoveSlot(slot);
        return;
    }
    const uint32_t c = CompositeComponentOf(slots[slot].id);
    if (c == COMPOSITE_NO_COMPONENT) {
        LogMsg(LOG_LEVEL_ERROR, "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.", slots[slot].id);
        return;
    }
    uint32_t bits = 1u << c;
    item[c].Destroy();
    // Components 1 and 2 are emptied together, whichever of them the item used. For component 2
    // the bits become 0x4 | 0x2 = 0x6, so Update looks at both.
    if (c == 2 || c == 1) {
        const uint32_t other = c == 2 ? 1 : 2;
        item[other].Destroy();
        bits |= 1u << other;
    }
    filesChanged |= bits;
    texturesChanged |= bits;
    MarkPending();
}

void CICompositePlayer::SetMasks(uint32_t showBase, uint32_t hideBase, uint32_t showItem, uint32_t hideItem) {
    // Hiding is applied before showing, so a bit given in both arguments ends up visible. The
    // masks keep 16 bits.
    const uint32_t newBase = ((baseVisible & ~hideBase) | showBase) & 0xFFFF;
    const uint32_t newItem = ((itemVisible & ~hideItem) | showItem) & 0xFFFF;
    // Only components whose visibility flipped are marked. Hiding 0x7 from 0xFFFF gives 0xFFF8 and
    // marks 0x7; the same call again marks nothing.
    const uint32_t changed = (newBase ^ baseVisible) | (newItem ^ itemVisible);
    baseVisible = newBase;
    itemVisible = newItem;
    filesChanged |= changed;
    texturesChanged |= changed;
    MarkPending();
}

// Empties the components only: the slots and visibility masks stay as they are, and base parts
// under the items can show again after the next Update.
void CICompositePlayer::RemoveAllItems() {
    for (CICompositeComponent& c : item)
        c.Destroy();
    filesChanged = 0xFFFF;
    texturesChanged = 0xFFFF;
    MarkPending();
}

// ---- Emblem ---------------------------------------------------------------------------------------------

void CICompositePlayer::SetEmblem(uint32_t colourIndex, const EmblemRecord* record) {
    uint32_t count = 0;
    // List 9 holds the emblem composites. Without one the method ends before the model's texture
    // is touched.
    const uint16_t* list = CompositeDataGetList(9, race, profession, &count);
    if (list == nullptr || count == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Composite: no emblems found for profession %u", profession);
        return;
    }
    HGrTexture texture = nullptr;
    HGrTexture second = nullptr;
    if (model != nullptr)
        ModelGetTexture(model, COMPOSITE_BLIT_EMBLEM, &texture, &second);
    // Only the first texture is drawn on; the second handle is a reference as well and has to be
    // closed.
    HandleCloseSafe(second);
    if (texture == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Composite: emblem texture not found in model for profession %u", profession);
        return;
    }
    CompositeDrawEmblem(texture, level, colourIndex, record);
    // The model's handle was a reference of its own, which the drawing
    // copied: the model takes the drawn texture back.
    ModelSetTexture(model, COMPOSITE_BLIT_EMBLEM, texture);
    HandleClose(texture);
    // Index 0 means no colour, so vector slot 3 of the model keeps what it had.
    if (colourIndex != 0) {
        uint32_t argb = 0;
        ConstGetColorA(colourIndex, &argb);
        // Red, green and blue as 0 to 1, without the alpha: 0xFF804000 gives about 0.502, 0.251
        // and 0. The fourth value is fixed at 0.
        const float values[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                                 float(argb & 0xFF) / 255.0f, 0.0f};
        ModelSetVectorSlot(model, 3, values);
    }
    // A repeated call usually loads the same list entry. Comparing the ids then avoids a new
    // combination, while the texture bit is set either way.
    const uint32_t before = base[7].id;
    LoadComponent(&base[7], list[0], 1u << 7, false);
    texturesChanged |= 1u << 7;
    if (base[7].id != before)
        filesChanged |= 1u << 7;
    MarkPending();
}

// Takes away the emblem's component. The texture drawn by SetEmblem stays in the model.
void CICompositePlayer::RemoveEmblem() {
    base[7].Destroy();
    filesChanged |= 1u << 7;
    texturesChanged |= 1u << 7;
    MarkPending();
}

// ---- Update ----------------------------------------------------------------------------------------------

bool CICompositePlayer::Update() {
    // A change in one of components 0 to 2 redraws all three.
    if ((texturesChanged & kFaceHairMask) != 0)
        texturesChanged |= kFaceHairMask;
    UpdateBase();
    for (uint32_t i = 0; i < COMPOSITE_COMPONENT_COUNT && pendingTextures != 0; ++i) {
        const uint32_t bit = 1u << i;
        if ((pendingTextures & bit) == 0)
            continue;
        // The bitwise or calls Refresh on both halves; a logical or would skip the item while the
        // base still waits.
        const uint32_t left = base[i].Refresh() | item[i].Refresh();
        if (left == 0) {
            pendingTextures &= ~bit;
            // Now that nothing is left to wait for, the component is marked so that this same pass
            // brings its files and textures into the model.
            filesChanged |= bit;
            texturesChanged |= bit;
        }
    }
    // Nothing to apply. A false result means textures are still awaited and Update has to run
    // again.
    if (filesChanged == 0 && texturesChanged == 0)
        return pendingTextures == 0;
    // The file list is gathered again even for a change of textures alone, so the indexes are
    // rebuilt from scratch with it.
    std::memset(itemFileIndex, COMPOSITE_NO_FILE, sizeof(itemFileIndex));
    uint32_t files[COMPOSITE_MAX_FILES] = {};
    uint32_t count = 0;
    for (uint32_t i = 0; i < COMPOSITE_COMPONENT_COUNT; ++i) {
        const uint32_t bit = 1u << i;
        const bool baseTakes = (baseVisible & bit) != 0 && base[i].id != 0;
        const bool itemTakes = (itemVisible & bit) != 0 && item[i].id != 0;
        if (baseTakes) {
            uint32_t keepsBase = 0;
            const uint32_t itemGeometry = itemTakes ? item[i].Geometry(&keepsBase) : 0;
            // The base part gives way only to a visible item that has geometry of its own and does
            // not ask to keep the base.
            if (!itemTakes || itemGeometry == 0 || keepsBase != 0) {
                const uint32_t geometry = base[i].Geometry(nullptr);
                if (geometry != 0 && count < COMPOSITE_MAX_FILES)
                    files[count++] = geometry;
            }
            if ((texturesChanged & bit) != 0 && model != nullptr)
                CompositeApplyComponentTextures(&base[i], model, profession, sex, i, level);
        }
        if (itemTakes) {
            const uint32_t geometry = item[i].Geometry(nullptr);
            if (geometry != 0 && count < COMPOSITE_MAX_FILES) {
                // Noted before count goes up, because GetItemClassFlags later reads the combine
                // result at this position.
                itemFileIndex[i] = uint8_t(count);
                files[count++] = geometry;
            }
            // Applied after the base part's textures, so the item comes last within its component.
            if ((texturesChanged & bit) != 0 && model != nullptr)
                CompositeApplyComponentTextures(&item[i], model, profession, sex, i, level);
        }
    }
    // Texture changes alone leave the geometry and the combine results in place. The results are
    // cleared first, so no value of an earlier combination remains in them.
    if (count != 0 && filesChanged != 0 && model != nullptr) {
        std::memset(combineResults, 0, sizeof(combineResults));
        ModelRebuildCombined(model, count, files, combineResults);
    }
    // Cleared only now, since the component loop and the combination both read the masks.
    filesChanged = 0;
    texturesChanged = 0;
    return pendingTextures == 0;
}

bool CICompositePlayer::AcceptPartModel(HModel part) {
    // Without the create flag a part is accepted unasked; ModelIsRenderable is called only when
    // the flag is set.
    return (createFlags & COMPOSITE_CREATE_RENDERABLE) == 0 || ModelIsRenderable(part) != 0;
}

// ---- Queries ----------------------------------------------------------------------------------------------

uint32_t CICompositePlayer::GetItemClassFlags(uint32_t slot) {
    ED_ASSERT(slot < COMPOSITE_SLOTS);
    if (slots[slot].id == 0)
        return 0;
    if ((slots[slot].flags & COMPOSITE_ITEM_COMPOSITE) == 0)
        return CIComposite::GetItemClassFlags(slot);
    const uint32_t c = CompositeComponentOf(slots[slot].id);
    if (c == COMPOSITE_NO_COMPONENT) {
        LogMsg(LOG_LEVEL_ERROR, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.",
               slots[slot].id);
        return 0;
    }
    // An item has an index only if it was visible and gave a file in the last Update. Until the
    // next Update the answer describes that earlier state.
    return itemFileIndex[c] != COMPOSITE_NO_FILE ? combineResults[itemFileIndex[c]] : 0;
}

void CICompositePlayer::GetEquipment(CompositeEquipment* out) const {
    *out = CompositeEquipment{};
    out->appearance = appearance;
    // This slot order fixes the order of the entries. Slots without a composite item are passed
    // over, so the arrays fill without gaps and count matches them.
    for (uint32_t slot : {4u, 2u, 6u, 3u, 5u}) {
        const ItemModelBlock& block = slots[slot];
        if (block.id == 0 || (block.flags & COMPOSITE_ITEM_COMPOSITE) == 0)
            continue;
        const uint32_t n = out->count++;
        out->composites[n] = block.id;
        out->colours[n] = block.colour;
        // Without the packed dye flag the dye is 0; with it the block's dye is used, or 43 when
        // the block has none.
        out->dyes[n] = (block.flags & COMPOSITE_ITEM_PACKED_DYE) == 0 ? 0 : block.dye != 0 ? block.dye : 43;
    }
}

uint32_t CICompositePlayer::GetCompositeGeometry(uint32_t id, const CICompositePlayer* player) {
    const CompositeRecord* record = CompositeFindRecord(id);
    if (record == nullptr || CompositeHeaderKind(record->header) < COMPOSITE_KIND_ITEM) {
        LogMsg(LOG_LEVEL_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", id);
        return 0;
    }
    // Field 10 takes precedence over the geometry by sex, as it does in CreateItemModel.
    if (record->fields[10] != 0)
        return record->fields[10];
    // Without a player the geometry of sex 0 is used. There is no turn to the other sex here, so a
    // missing one returns 0 with a log entry.
    const uint32_t geometry = CpsSexGeometry(record, player != nullptr ? player->sex : 0);
    if (geometry == 0)
        LogMsg(LOG_LEVEL_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.", id);
    return geometry;
}

// Builds a model that shows one item on a skeleton, without a player composite behind it. The
// failure paths log a reason or fall back quietly to the empty model rather than return null
// directly.
HModel CICompositePlayer::CreateItemModel(const CICompositePlayer* player, uint32_t itemId, const float* position) {
    const float origin[3] = {0, 0, 0};
    const ItemModelBlock block = CompositeReadItem(itemId);
    if ((block.flags & COMPOSITE_ITEM_COMPOSITE) == 0) {
        LogMsg(LOG_LEVEL_ERROR, "CICompositePlayer::CreateItemModel(): Item %u is not a composite item.", itemId);
        return CpsEmptyModel(origin);
    }
    const uint32_t id = block.id;
    const CompositeRecord* record = CompositeFindRecord(id);
    if (record == nullptr || CompositeHeaderKind(record->header) < COMPOSITE_KIND_ITEM) {
        LogMsg(LOG_LEVEL_ERROR, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return CpsEmptyModel(origin);
    }
    // The file in field 10 is used as it is, with no skeleton, combination or dye.
    if (record->fields[10] != 0)
        return CompositeCreatePlainModel(record->fields[10], origin, 0, nullptr);
    uint32_t sex = player != nullptr ? player->sex : 0;
    uint32_t geometry = CpsSexGeometry(record, sex);
    // An item with geometry for one sex only is shown with that one. The sex itself is switched,
    // so the skeleton and textures below follow the geometry.
    if (geometry == 0) {
        sex = 1 - sex;
        geometry = CpsSexGeometry(record, sex);
    }
    if (geometry == 0) {
        LogMsg(LOG_LEVEL_ERROR, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", id);
        return CpsEmptyModel(origin);
    }
    const uint32_t itemProfession = CompositeHeaderProfession(record->header);
    // The profession comes from the data file, so it is checked before it is used in table
    // lookups.
    if (itemProfession >= COMPOSITE_PROFESSIONS) {
        LogMsg(LOG_LEVEL_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return CpsEmptyModel(origin);
    }
    const uint32_t value = ConstGetProfessionValue(itemProfession);
    // The table value is one above the race: 3 means race 2, and 0 falls back to race 0.
    const uint32_t race = value != 0 ? value - 1 : 0;
    const uint32_t skeleton = CompositeSkeletonFile(1, race, sex, itemProfession);
    if (skeleton == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return CpsEmptyModel(origin);
    }
    // Model flag 1 asks for the armor texture alone. The level of 1 has to match the one given to
    // the component and its textures below.
    const HModel model = CpsCreateBaseModel(skeleton, position != nullptr ? position : origin, 1, 1);
    if (model == nullptr)
        return CpsEmptyModel(origin);
    ModelRebuildCombined(model, 1, &geometry, nullptr);
    // A component on the stack is enough, since its textures are applied to the model before the
    // method returns.
    CICompositeComponent temporary;
    uint32_t substitute = 0;
    temporary.Set(id, sex, 1, &substitute);
    if (!ConstIsItemColorNone(block.colour, block.flags)) {
        ConstDyeParams params;
        ConstGetItemColorDefault(block.colour, block.flags, block.dye, &params);
        temporary.SetColours(params.p);
    }
    const uint32_t c = CompositeComponentOf(id);
    if (c != COMPOSITE_NO_COMPONENT)
        CompositeApplyComponentTextures(&temporary, model, itemProfession, sex, c, 1);
    return model;
}
