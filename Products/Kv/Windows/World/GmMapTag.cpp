// GmMapTag: see the header.
#include "Products/Kv/Windows/World/GmMapTag.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/GmMapKind.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/World/GmMapRules.h"

namespace {

// The cell layouts of the image sets: texture size, cell size, cells,
// anchor, insets {left, top, right, bottom}.
struct Layout {
    uint32_t texture[2];
    uint32_t cell[2];
    uint32_t cells;
    // Cells on the whole sheet; BuildImageSets replaces this by 1 for a row marked single.
    uint32_t anchor[2];
    // Margins that OnMeasure takes off the cell size. Placement still uses the full cell, so a
    // layer may reach beyond its tag's client area by these amounts.
    uint32_t insets[4];
};
// Rows are addressed by position from kSets, so a new layout belongs at the end; inserting one
// earlier would shift the layout of the sets that follow.
constexpr Layout kLayouts[] = {
    {{256, 128}, {128, 128}, 2, {64, 64}, {40, 27, 40, 27}},
    {{128, 64}, {64, 64}, 2, {30, 40}, {8, 2, 8, 2}},
    {{128, 128}, {32, 32}, 16, {16, 2}, {2, 0, 2, 0}},
    {{64, 32}, {32, 32}, 2, {15, 20}, {3, 2, 3, 2}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {15, 23, 23, 15}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {10, 10, 10, 10}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {16, 13, 16, 13}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {30, 30, 30, 30}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {28, 22, 28, 22}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {7, 2, 7, 2}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {21, 21, 21, 21}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {23, 16, 23, 16}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {18, 18, 18, 18}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {17, 17, 17, 17}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {8, 8, 8, 8}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {36, 36, 36, 36}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {20, 20, 20, 20}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {0, 0, 0, 0}},
    {{64, 32}, {32, 32}, 2, {16, 16}, {0, 0, 0, 0}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {16, 9, 16, 9}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {12, 12, 12, 12}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {18, 18, 18, 18}},
    {{256, 128}, {256, 64}, 2, {128, 56}, {0, 0, 0, 0}},
};
constexpr uint32_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];

// The image sets in index order: texture file id, layout, single cell (the
// texture is one cell), the image list's format and op.
struct SetRow {
    uint32_t file;
    // Index into kLayouts, checked when the sets are built.
    uint32_t layout;
    bool single;
    uint32_t format, op;
};
// The row index is the set number that a layer carries, and kSideBaseSet names row 14, so the
// order must be kept. A file may appear twice with different layouts, as 265594 does with layouts
// 13 and 14.
constexpr SetRow kSets[] = {
    {55410, 1, false, 17, 7},     {79517, 2, false, 17, 7},     {79518, 2, false, 21, 4},
    {164508, 4, false, 17, 7},    {164510, 5, false, 19, 7},    {164512, 0, false, 17, 7},
    {337393, 1, false, 17, 7},    {175139, 0, false, 17, 7},    {175141, 0, true, 21, 4},
    {175143, 0, true, 17, 7},     {175145, 0, true, 17, 7},     {175147, 1, false, 17, 7},
    {175149, 3, false, 17, 7},    {175151, 1, false, 17, 7},    {175153, 6, false, 19, 7},
    {175155, 8, false, 19, 7},    {175157, 7, false, 19, 7},    {175159, 7, true, 19, 4},
    {175161, 7, true, 19, 7},     {175163, 7, true, 19, 7},     {175165, 7, true, 19, 7},
    {175167, 8, false, 19, 7},    {175169, 9, false, 19, 7},    {175171, 7, false, 19, 7},
    {265592, 12, true, 21, 4},    {265594, 13, true, 19, 7},    {265596, 13, false, 19, 4},
    {265594, 14, true, 19, 7},    {265596, 14, false, 19, 4},   {229446, 11, false, 19, 7},
    {229448, 12, false, 19, 7},   {229452, 12, true, 19, 7},    {229454, 12, true, 19, 7},
    {229456, 12, true, 19, 7},    {229458, 12, false, 19, 7},   {205483, 15, false, 19, 7},
    {205485, 16, false, 19, 7},   {275558, 10, false, 19, 7},   {229462, 11, false, 19, 7},
    {229464, 12, false, 19, 7},   {229468, 12, true, 19, 7},    {229470, 12, true, 19, 7},
    {229472, 12, true, 19, 7},    {205487, 15, false, 19, 7},   {205489, 16, false, 19, 7},
    {329775, 17, false, 0, 7},    {329775, 18, false, 0, 7},    {329777, 19, false, 0, 7},
    {329776, 20, false, 0, 7},    {284001, 22, false, 19, 7},   {284003, 21, false, 19, 7},
    {284005, 21, true, 21, 4},    {284007, 21, true, 19, 7},    {284009, 21, true, 19, 7},
    {284011, 21, true, 19, 7},    {284013, 21, false, 19, 7},   {329779, 19, false, 0, 7},
    {329778, 20, false, 0, 7},
};
// This catches a missing or surplus row, but not two rows in the wrong order.
static_assert(sizeof kSets / sizeof kSets[0] == GM_MAP_TAG_SET_COUNT, "one row per image set");
constexpr uint32_t kImageListFlags = 18;

// The image sets, made on the class's start.
struct ImageSets {
    // Set once all the lists are made and cleared on shutdown; SetOf and GmMapTagGetImageSet check
    // it before they hand out a set.
    bool built = false;
    GmMapTagImageSet sets[GM_MAP_TAG_SET_COUNT] = {};
};
ImageSets& Sets()
{
    // One instance serves all tags, so a tag refers to a set by number and owns none of the lists.
    static ImageSets sets;
    return sets;
}

void BuildImageSets()
{
    ImageSets& s = Sets();
    // Building again without closing first would overwrite the list handles and leak them.
    ED_ASSERT_MSG(!s.built, "GmMapTag: the image sets are built already");
    uint32_t count = 0;
    for (const SetRow& row : kSets) {
        ED_ASSERT(row.layout < kLayoutCount);
        const Layout& layout = kLayouts[row.layout];
        GmMapTagImageSet& set = s.sets[count++];
        // A single row passes the cell size as the sheet size: layout 0 then describes one 128 x
        // 128 image instead of a 256 x 128 sheet with two cells.
        const uint32_t* const sheet = row.single ? layout.cell : layout.texture;
        const uint32_t cells = row.single ? 1 : layout.cells;
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(row.file, name);
        set.list = FrImageListCreate(static_cast<ImgFormat>(row.format), row.op, kImageListFlags, layout.cell, sheet,
                                     name, cells);
        set.anchor[0] = layout.anchor[0];
        set.anchor[1] = layout.anchor[1];
        set.cells = cells;
        set.cellSize[0] = layout.cell[0];
        set.cellSize[1] = layout.cell[1];
        std::copy(layout.insets, layout.insets + 4, set.insets);
        set.format = row.format;
        set.op = row.op;
    }
    ED_ASSERT(count == GM_MAP_TAG_SET_COUNT);
    s.built = true;
}

void CloseImageSets()
{
    ImageSets& s = Sets();
    for (GmMapTagImageSet& set : s.sets) {
        if (set.list != nullptr) HandleClose(set.list);
        // Resetting the entry drops the closed handle, and clearing the built flag afterwards lets
        // a later class start build the sets again.
        set = GmMapTagImageSet{};
    }
    s.built = false;
}

const GmMapTagImageSet& SetOf(uint32_t set)
{
    // Inside this file a missing set is a programming error and asserts; the public
    // GmMapTagGetImageSet answers null for the same cases.
    ED_ASSERT_MSG(Sets().built, "GmMapTag: the image sets are not built");
    ED_ASSERT(set < GM_MAP_TAG_SET_COUNT);
    return Sets().sets[set];
}

// Drawing constants.
constexpr uint32_t kSideBaseSet = 14;
constexpr uint32_t kMaterialFlags = 992;
constexpr uint32_t kTextureOp = 7;
constexpr uint32_t kSideBaseLayerFlags = 0x12, kEmblemLayerFlags = 0x812;
constexpr uint32_t kEmblemLoadFlags = 80;
constexpr uint32_t kEmblemSize = 24;
// Indexed by the layer's cell, so the emblem in cell 1 is drawn brighter than in cell 0.
constexpr float kEmblemBrightness[2] = {0.7f, 0.9f};
constexpr uint32_t kPlaceholderSize = 64;
constexpr uint32_t kPlaceholderHover = 0xFFFF00FFu, kPlaceholderPlain = 0xFFB000B0u;
constexpr uint32_t kEmblemUnpackMode = 1;
constexpr uint32_t kLayerStyle = 0x300;

// Fills in the geometry alone, so a layer can be measured and placed without making a material.
void CopyGeometry(const GmMapTagImageSet& set, GmMapTagDrawing* d)
{
    d->anchor[0] = set.anchor[0];
    d->anchor[1] = set.anchor[1];
    d->size[0] = set.cellSize[0];
    d->size[1] = set.cellSize[1];
    std::copy(set.insets, set.insets + 4, d->insets);
}

HGrMaterial SideBaseMaterial(uint32_t location, uint32_t cell)
{
    const GmMapTagImageSet& set = SetOf(kSideBaseSet);
    float uvSize[2], uvOrigin[2];
    // The tint depends on the location's allegiance, so the cell is extracted as a texture and
    // gets its own material here, while a plain cell layer takes its material straight from the
    // list.
    const HGrTexture texture = FrImageListExtractCell(set.list, cell, uvSize, uvOrigin);
    if (texture == nullptr) return nullptr;
    // Allegiance 0 picks colour record 1, allegiance 1 picks record 2, and anything else picks
    // record 5.
    const ConstColorRecord* const colour = ConstGetColorRecord(MapAllegianceStyle(MapMissionAllegiance(location)));
    GrTextureAdjust(texture, colour->dye[0], colour->dye[1], colour->dye[2], colour->dye[3], colour->dye[4]);
    const HGrMaterial material =
        GrMaterialCreate(1, &texture, &kTextureOp, &kSideBaseLayerFlags, nullptr, nullptr, kMaterialFlags, 0);
    // The local texture handle is released whether or not the material was made; the material goes
    // to the caller, who must close it.
    HandleClose(texture);
    return material;
}

HGrMaterial EmblemMaterial(uint32_t location, uint32_t cell)
{
    // The cell indexes the two brightness values below, so it must be 0 or 1.
    ED_ASSERT(cell < 2);
    GuCliLocationOwner owner;
    // A location without an owner yields no material. This is an ordinary case and is not logged,
    // unlike an unusable emblem or a failed load.
    if (!GuCliFindLocationOwner(location, &owner)) return nullptr;
    // The emblem index comes from the server: one without a picture draws
    // the side base alone.
    if (owner.emblem == 0 || owner.emblem >= ConstGetEmblemCount()) {
        LogMsg(2, "GmMapTag: location %u has an owner with emblem %u, which has no picture", location, owner.emblem);
        return nullptr;
    }
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(ConstGetEmblemEntry(owner.emblem), name);
    const HGrTexture texture = GrTextureLoad(name, kEmblemLoadFlags);
    if (texture == nullptr) {
        LogMsg(2, "GmMapTag: emblem %u of location %u cannot be loaded", owner.emblem, location);
        return nullptr;
    }
    // The texture is changed in place, so these three steps must be finished before the material
    // is made from it and the handle is closed.
    GrTextureRemoveLevel(texture, 0);
    GrTextureUnpack(texture, kEmblemUnpackMode);
    GrTextureAdjust(texture, kEmblemBrightness[cell], 1.0f, 0.0f, 0.0f, 1.0f);
    const HGrMaterial material =
        GrMaterialCreate(1, &texture, &kTextureOp, &kEmblemLayerFlags, nullptr, nullptr, kMaterialFlags, 0);
    HandleClose(texture);
    return material;
}

} // namespace

const GmMapTagImageSet* GmMapTagGetImageSet(uint32_t set)
{
    return Sets().built && set < GM_MAP_TAG_SET_COUNT ? &Sets().sets[set] : nullptr;
}

// With draw false only the geometry is filled in, which is all that measuring and placing need.
// With draw true the result may also carry a material, which the caller must close; it can be null
// when an emblem or texture is not available, and the geometry is valid all the same.
GmMapTagDrawing GmMapTagDraw(uint32_t location, const GmMapTagLayer& layer, bool draw)
{
    GmMapTagDrawing d;
    switch (layer.kind) {
    case GM_MAP_TAG_CELL: {
        const GmMapTagImageSet& set = SetOf(layer.set);
        // The bound is the set's own cell count, so a set built from a single row accepts cell 0
        // only.
        ED_ASSERT(layer.cell < set.cells);
        if (draw) d.material = FrImageListGetCell(set.list, layer.cell, d.uvSize, d.uvOrigin);
        CopyGeometry(set, &d);
        break;
    }
    case GM_MAP_TAG_PLACEHOLDER:
        if (draw) d.material = GrBuildSolidMaterialEx(layer.cell == 1 ? &kPlaceholderHover : &kPlaceholderPlain,
                                                      kMaterialFlags, 0);
        // The placeholder needs no image set: it is a solid 64 x 64 square anchored at its middle,
        // with the hover colour for cell 1.
        d.anchor[0] = d.anchor[1] = kPlaceholderSize / 2;
        d.size[0] = d.size[1] = kPlaceholderSize;
        break;
    case GM_MAP_TAG_SIDE_BASE:
        CopyGeometry(SetOf(kSideBaseSet), &d);
        if (draw) d.material = SideBaseMaterial(location, layer.cell);
        break;
    case GM_MAP_TAG_EMBLEM:
        // The emblem has its own 24 x 24 size and is anchored at (12, 12). Placing puts each
        // layer's anchor on the client's centre, so it lands on the anchor of the side base.
        d.anchor[0] = d.anchor[1] = kEmblemSize / 2;
        d.size[0] = d.size[1] = kEmblemSize;
        if (draw) {
            d.material = EmblemMaterial(location, layer.cell);
            // The emblem is turned a quarter in texture space.
            d.transformCount = 1;
            d.transform = CtlImgTransform{0, {{0, -1.0f, 0, 0}, {1.0f, 0, 0, 0}, {0, 0, 1.0f, 0}}};
        }
        break;
    default:
        ED_ASSERT_MSG(false, "GmMapTag: unknown layer kind");
    }
    return d;
}

namespace {

bool Pulsing(const std::vector<GmMapTagLayer>& layers)
{
    // One animated layer is enough to keep the tag's pulse timers running.
    return std::any_of(layers.begin(), layers.end(), [](const GmMapTagLayer& l) { return l.animated != 0; });
}

uint32_t StateBits(uint32_t location) { return MapMissionState(location); }

// The tag is a stack of image child frames, one for each entry of layers, with the child id
// derived from the index. Events do not draw; they call Rebuild, which works out the wanted layers
// afresh, and Apply changes only the frames that differ. The list and the child frames must
// therefore stay in step.
class LocationTag : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param)
    {
        location = param != nullptr ? static_cast<uint32_t>(*param) : CONST_MISSION_NONE;
        ED_ASSERT_MSG(location < CONST_MISSION_COUNT, "GmMapTag: location id out of range");
        // Only a location that offers travel gets the cursor image. The state is read once, when
        // the tag is attached.
        if (StateBits(location) & MAP_STATE_TRAVEL) {
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(GM_MAP_TAG_CURSOR_FILE, name);
            FrSetCursorImage(frame, name, 0, 0);
        }
        // The list is still empty at this point, so this first rebuild creates a frame for each
        // layer.
        Rebuild();
        // These are the broadcasts that OnMessage answers; a new case for a broadcast there needs
        // its id here as well.
        for (const uint32_t id : {uint32_t(UI_MSG_GUILD_MAP_LIST), uint32_t(UI_MSG_PARTY_OPTION_FLAG),
                                  uint32_t(UI_MSG_QUEST_REMOVED), uint32_t(UI_MSG_FOUR_VALUES),
                                  uint32_t(UI_MSG_QUEST_LIST_138)})
            FrRegisterMsg(frame, id);
    }
    void OnDetach() { layers.clear(); }

    // Queries and the mode message return true with a result, which ends their handling here.
    // Broadcasts return false even after a rebuild, so they pass on as if unhandled.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        const ConstMissionRecord* const mission = ConstGetMission(location);
        switch (record->message) {
        case FR_MSG_HIT_CLIENT: {
            const bool special = (mission->flags & (GM_MAP_TAG_FLAG_SPECIAL | GM_MAP_TAG_FLAG_PORT)) != 0;
            // The default hit test applies unless the map kind is 2, or the mode is 1 and neither
            // flag is set. In mode 1 a port therefore keeps the default, while a plain location of
            // another kind answers code 0.
            if (GmGetMapKind(location) != 2 && (mode != 1 || special)) return false;
            const auto* const hit = reinterpret_cast<const FrHitTestMsg*>(arg);
            if (hit != nullptr && hit->code != nullptr) *hit->code = 0;
            if (out != nullptr) *static_cast<uint32_t*>(out) = 0;
            *result = 0;
            return true;
        }
        case GM_MAP_TAG_MSG_LOCATION:
            if (out != nullptr) *static_cast<uint32_t*>(out) = location;
            *result = 0;
            return true;
        case GM_MAP_TAG_MSG_MODE:
            // A repeated mode is ignored, so sending it again costs neither a rebuild nor a
            // layout.
            if (static_cast<uint32_t>(arg) != mode) {
                mode = static_cast<uint32_t>(arg);
                Rebuild();
                FrRequestLayout(frame);
            }
            *result = 0;
            return true;
        case UI_MSG_GUILD_MAP_LIST:
            if (mission->value10 != 0) {
                // The emblem and the side tint come from guild data that a layer entry does not
                // record. Apply would find the entries equal and leave the old pictures, so the
                // frames are destroyed and the list emptied to force new ones. The frames must go
                // first, because their ids are derived from the list.
                for (uint32_t i = 0; i < layers.size(); ++i) FrDestroy(FrGetChildById(frame, LayerId(i)));
                layers.clear();
                Rebuild();
            }
            return false;
        case UI_MSG_PARTY_OPTION_FLAG:
            Rebuild();
            return false;
        case UI_MSG_QUEST_REMOVED: {
            const uint32_t quest = FrUiArg<UI_MSG_QUEST_REMOVED>(arg);
            // Only the quest named in this location's record matters, and only when its completed
            // bit is set; dropping it unfinished leaves the tag alone.
            if (quest == mission->value14 && QuestBit(quest)) Rebuild();
            return false;
        }
        case UI_MSG_FOUR_VALUES:
        case UI_MSG_QUEST_LIST_138:
            // These two broadcasts concern only the tag of the map the player is on.
            if (MsCliGetMapId() == location) Rebuild();
            return false;
        default:
            return false;
        }
    }

    void OnMouseDown(uintptr_t arg)
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse == nullptr || mouse->button != 0) return;
        // Button 0 is reported to the parent as code 6 for a single press and 7 for a double one.
        // LocationLabel passes on exactly these two codes.
        FrNotifyParent(frame, mouse->doubleClick != 0 ? 7 : 6, 0, 0);
    }
    // Whether the mouse is over the frame is one of the inputs Rebuild gathers, so the layers are
    // worked out again here.
    void OnMouseOver(uintptr_t) { Rebuild(); }

    void OnClientSize(uintptr_t arg)
    {
        const auto* const client = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (client == nullptr) return;
        for (uint32_t i = uint32_t(layers.size()); i-- > 0;) {
            const HFrame image = FrGetChildById(frame, LayerId(i));
            if (image == 0) continue;
            const GmMapTagDrawing d = GmMapTagDraw(location, layers[i], false);
            // The layer's anchor goes to the client's centre. A side base of 64 x 64 with anchor
            // (32, 32) in a 32 x 38 client lands at (-16, -13), so just its insets of 16 and 13
            // hang over the edges.
            const float pos[2] = {client->width / 2 - float(d.anchor[0]), client->height / 2 - float(d.anchor[1])};
            const float size[2] = {float(d.size[0]), float(d.size[1])};
            FrSetPos(image, pos, size);
        }
    }

    void OnMeasure(uintptr_t arg)
    {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr || measure->size == nullptr) return;
        float w = 0, h = 0;
        for (const GmMapTagLayer& layer : layers) {
            const GmMapTagDrawing d = GmMapTagDraw(location, layer, false);
            // Width and height are maximised separately, so they may come from different layers. A
            // side base alone gives 64 - 32 = 32 by 64 - 26 = 38, and a tag without layers
            // measures 0 by 0.
            w = std::max(w, float(d.size[0]) - float(d.insets[0]) - float(d.insets[2]));
            h = std::max(h, float(d.size[1]) - float(d.insets[1]) - float(d.insets[3]));
        }
        measure->size[0] = w;
        measure->size[1] = h;
    }

    void OnTimer(const FrTimerMsg* timer)
    {
        if (timer == nullptr) return;
        // Each timer starts its fade and then arms the other one for when that fade ends, so the
        // pulse goes on by itself until Apply kills both timers. The delay must equal the fade's
        // length, or the alpha would jump or pause.
        if (timer->id == GM_MAP_TAG_TIMER_RISE) {
            FadeAnimated(GM_MAP_TAG_PULSE_LOW, GM_MAP_TAG_PULSE_HIGH, GM_MAP_TAG_PULSE_RISE);
            FrSetTimer(frame, GM_MAP_TAG_TIMER_FALL, GM_MAP_TAG_PULSE_RISE);
        } else if (timer->id == GM_MAP_TAG_TIMER_FALL) {
            FadeAnimated(GM_MAP_TAG_PULSE_HIGH, GM_MAP_TAG_PULSE_LOW, GM_MAP_TAG_PULSE_FALL);
            FrSetTimer(frame, GM_MAP_TAG_TIMER_RISE, GM_MAP_TAG_PULSE_FALL);
        }
    }

    uint32_t location = CONST_MISSION_NONE;
    std::vector<GmMapTagLayer> layers;
    uint32_t mode = 0;

private:
    // Layer i always has this child id, which is how a list entry finds its frame again.
    static int32_t LayerId(uint32_t i) { return GM_MAP_TAG_LAYER_CHILD + int32_t(i); }

    static bool QuestBit(uint32_t quest)
    {
        const std::vector<uint32_t>* const set = CharCliGetCompletedQuests();
        return set != nullptr && quest / 32 < set->size() && (((*set)[quest / 32] >> (quest % 32)) & 1) != 0;
    }

    void FadeAnimated(float from, float to, float seconds)
    {
        for (uint32_t i = 0; i < layers.size(); ++i)
            if (layers[i].animated != 0)
                if (const HFrame image = FrGetChildById(frame, LayerId(i)); image != 0)
                    FrFadeAlpha(image, 0, from, to, seconds);
    }

    // Gives a new or reused image frame the picture of one layer. It is the only place in this
    // class that asks for materials, so it also closes them.
    void BuildImage(HFrame image, const GmMapTagLayer& layer)
    {
        const GmMapTagDrawing d = GmMapTagDraw(location, layer, true);
        // The picture and the transforms live on the stack, so the image control has to take what
        // it needs while the message is being handled.
        CtlImgImage picture = {d.material, {d.uvOrigin[0], d.uvOrigin[1]}, {d.uvSize[0], d.uvSize[1]},
                               {float(d.size[0]), float(d.size[1])}};
        FrSendMsg(image, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&picture), nullptr);
        if (d.material != nullptr) HandleClose(d.material);
        // Sent for each kind of layer, also without a turn, because a reused frame may have shown
        // an emblem before and must not keep its transform.
        const CtlImgTransforms transforms = {d.transformCount, &d.transform};
        FrSendMsg(image, CTL_IMG_MSG_TRANSFORMS, reinterpret_cast<uintptr_t>(&transforms), nullptr);
        // A pulsing layer starts at the low alpha, where the rising fade begins. Any other layer
        // is brought to full alpha at once, which matters when a reused frame was pulsing before.
        if (layer.animated != 0)
            FrSetAlpha(image, GM_MAP_TAG_PULSE_LOW);
        else
            FrFadeAlpha(image, 4, 1, 1, 0);
    }

    void Rebuild()
    {
        const GmMapTagLayers next = GmMapTagLayersFor(GmMapTagGather(location, mode, FrIsMouseOver(frame)));
        Apply(next);
    }

    // Turns the current stack into the wanted one with as few changes as possible: shared indices
    // are compared and redrawn only when they differ, then missing frames are created or surplus
    // ones destroyed. Timers and layout follow from comparing the state before and after.
    void Apply(const GmMapTagLayers& next)
    {
        ED_ASSERT(next.count < uint32_t(GM_MAP_TAG_LAYER_CHILD));
        const bool wasPulsing = Pulsing(layers);
        float oldSize[2] = {0, 0};
        const float unbounded[2] = {0, 0};
        // The old size has to be measured before the list changes, because OnMeasure works from
        // layers.
        FrMeasure(frame, unbounded, oldSize);
        const uint32_t kept = std::min(uint32_t(layers.size()), next.count);
        for (uint32_t i = 0; i < kept; ++i) {
            // An unchanged layer keeps its frame, material and running fade, so a rebuild on mouse
            // movement does not disturb it.
            if (layers[i] == next.layers[i]) continue;
            layers[i] = next.layers[i];
            BuildImage(FrGetChildById(frame, LayerId(i)), layers[i]);
        }
        // Going from 3 layers to 5 keeps 3 and creates indices 3 and 4; going from 3 to 2 skips
        // this loop and the next one destroys index 2.
        for (uint32_t i = kept; i < next.count; ++i) {
            ED_ASSERT_MSG(FrGetChildById(frame, LayerId(i)) == 0, "GmMapTag: layer frame exists already");
            const HFrame image = FrCreate(frame, kLayerStyle, LayerId(i), CtlImgProc, 0, nullptr);
            // The order follows the index, so the stacking of the list carries over to the frames.
            FrSetOrder(image, int32_t(i));
            BuildImage(image, next.layers[i]);
            layers.push_back(next.layers[i]);
        }
        // The list still has its old length here; it is cut only after the surplus frames are
        // gone, since the loop needs their indices.
        for (uint32_t i = next.count; i < layers.size(); ++i) {
            const HFrame image = FrGetChildById(frame, LayerId(i));
            ED_ASSERT_MSG(image != 0, "GmMapTag: layer frame missing");
            FrDestroy(image);
        }
        layers.resize(next.count);
        const bool isPulsing = Pulsing(layers);
        // Timers are touched only when pulsing starts or stops. Restarting them on each rebuild
        // would break the rhythm whenever the mouse moved over the tag. Either timer may be
        // pending, so both are killed.
        if (wasPulsing && !isPulsing) {
            FrKillTimer(frame, GM_MAP_TAG_TIMER_RISE);
            FrKillTimer(frame, GM_MAP_TAG_TIMER_FALL);
        } else if (!wasPulsing && isPulsing) {
            // The random part of the delay lets tags that start together pulse out of step.
            FrSetTimer(frame, GM_MAP_TAG_TIMER_RISE, RandomGetFloat() * GM_MAP_TAG_PULSE_DELAY);
        }
        float newSize[2] = {0, 0};
        FrMeasure(frame, unbounded, newSize);
        // A new layout is requested only when the size really changed; the tolerance keeps float
        // noise from causing one.
        if (std::fabs(newSize[0] - oldSize[0]) > 0.01f || std::fabs(newSize[1] - oldSize[1]) > 0.01f)
            FrRequestLayout(frame);
    }
};

uint32_t TagProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Class start and shutdown concern the shared image sets and have no tag to go to, so they are
    // answered here; all other messages reach the instance.
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: BuildImageSets(); return 0;
    case FR_MSG_CLASS_SHUTDOWN: CloseImageSets(); return 0;
    default: return CtlInstance<LocationTag>::Proc(record, arg, out);
    }
}

// The labelled tag ---------------------------------------------------------------------------

constexpr uint32_t kNameStyle = 0x300, kTagStyle = 0x300;
constexpr uint32_t kNameFontLarge = 8, kNameFontSmall = 7;
// Read only in UpdateTag, where it lets a location of map type 2 show a tag without MAP_STATE_TAG.
constexpr uint32_t kShownExplorableFlag = 0x10000000;
constexpr uint32_t kTipKind = 0;

// Stacks an optional name text above an optional location tag. The name is decided once on attach,
// while the tag comes and goes with the party option; each handler therefore looks up both
// children and accepts that either may be absent.
class LocationLabel : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param)
    {
        location = param != nullptr ? static_cast<uint32_t>(*param) : CONST_MISSION_NONE;
        ED_ASSERT_MSG(location < CONST_MISSION_COUNT, "GmMapTag: location id out of range");
        FrSetMouseFlags(frame, 0, ~0u);
        const uint32_t state = MapMissionState(location);
        if (state & MAP_STATE_TAG_QUEST) {
            const HFrame name = FrCreate(frame, kNameStyle, GM_MAP_LABEL_NAME, CtlTextProc, 0, nullptr);
            FrSetOrder(name, 1);
            // A location that also has a tag gets the large font. An explorable area, which can
            // only have bit 0x4, gets the small one.
            FrSetFont(name, (state & MAP_STATE_TAG) ? kNameFontLarge : kNameFontSmall);
            FrSendMsg(name, CTL_TEXT_MSG_SET_TEXT,
                      reinterpret_cast<uintptr_t>(TextEncodeId(ConstGetMission(location)->name)), nullptr);
        }
        UpdateTag();
        // Colouring needs the name frame, so it comes after its creation; without a name it does
        // nothing.
        Recolour();
        for (const uint32_t id : {uint32_t(UI_MSG_PARTY_OPTION_FLAG), uint32_t(UI_MSG_QUEST_ACTIVE),
                                  uint32_t(UI_MSG_ACTIVE_QUEST_CLEARED)})
            FrRegisterMsg(frame, id);
    }
    void OnDetach() {}

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case GM_MAP_TAG_MSG_LOCATION:
            if (out != nullptr) *static_cast<uint32_t*>(out) = location;
            *result = 0;
            return true;
        case GM_MAP_TAG_MSG_MODE: {
            const uint32_t mode = static_cast<uint32_t>(arg);
            ED_ASSERT_MSG(mode <= 1, "GmMapTag: a label's mode is 0 or 1");
            // Mode 1 hides the name and mode 0 shows it again. The tag receives the same mode and
            // rebuilds its own layers.
            if (const HFrame name = FrGetChildById(frame, GM_MAP_LABEL_NAME); name != 0) FrShow(name, mode == 0);
            if (const HFrame tag = FrGetChildById(frame, GM_MAP_LABEL_TAG); tag != 0)
                FrSendMsg(tag, GM_MAP_TAG_MSG_MODE, mode, nullptr);
            *result = 0;
            return true;
        }
        case UI_MSG_PARTY_OPTION_FLAG:
            UpdateTag();
            return false;
        case UI_MSG_QUEST_ACTIVE:
        case UI_MSG_ACTIVE_QUEST_CLEARED:
            Recolour();
            return false;
        default:
            return false;
        }
    }

    void OnChildNotify(const FrNotifyRecord* notify)
    {
        if (notify == nullptr || notify->childId != GM_MAP_LABEL_TAG) return;
        // Only single and double presses from the tag travel on to this label's parent; other
        // codes and other children are dropped.
        if (notify->code == 6 || notify->code == 7) FrNotifyParent(frame, notify->code, notify->arg, notify->data);
    }

    void OnClientSize(uintptr_t arg)
    {
        const auto* const client = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (client == nullptr || client->width == 0 || client->height == 0) return;
        float bottom = 0;
        // The id order is the stacking order: the name takes the top, and the tag is measured
        // against the height left below it. Each child is centred horizontally by itself.
        for (const int32_t id : {GM_MAP_LABEL_NAME, GM_MAP_LABEL_TAG}) {
            const HFrame child = FrGetChildById(frame, id);
            if (child == 0) continue;
            const float available[2] = {client->width, client->height - bottom};
            float size[2] = {0, 0};
            FrMeasure(child, available, size);
            const float pos[2] = {(client->width - size[0]) / 2, bottom};
            FrSetPos(child, pos, size);
            bottom += size[1];
        }
    }

    void OnMeasure(uintptr_t arg)
    {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr || measure->size == nullptr) return;
        const float available[2] = {measure->width, measure->height};
        float name[2] = {0, 0}, tag[2] = {0, 0};
        if (const HFrame child = FrGetChildById(frame, GM_MAP_LABEL_NAME); child != 0) FrMeasure(child, available, name);
        const HFrame tagFrame = FrGetChildById(frame, GM_MAP_LABEL_TAG);
        if (tagFrame == 0) {
            measure->size[0] = name[0];
            measure->size[1] = name[1];
            return;
        }
        FrMeasure(tagFrame, available, tag);
        measure->size[0] = std::max(tag[0], name[0]);
        // The name's height counts twice, which leaves as much room below the tag as the name
        // takes above it. With a name 20 high and a tag 38 high the label is 78 high, and the tag,
        // placed at 20, has its middle at 39, the middle of the label.
        measure->size[1] = tag[1] + 2 * name[1];
    }

    uint32_t location = CONST_MISSION_NONE;

private:
    void UpdateTag()
    {
        const uint32_t state = MapMissionState(location);
        const ConstMissionRecord* const mission = ConstGetMission(location);
        // A location of map type 2 can show a tag without the state bit when its record has the
        // flag and the party's flag 4 is on. That is why the party option broadcast calls this
        // method again.
        const bool shown = (state & MAP_STATE_TAG) != 0 ||
                           (mission->mapType == 2 && (mission->flags & kShownExplorableFlag) != 0 && PyCliIsFlag4());
        HFrame tag = FrGetChildById(frame, GM_MAP_LABEL_TAG);
        // Acts only on a difference, so a tag that stays shown keeps its frame, mode and pulse.
        if (shown && tag == 0) {
            tag = FrCreate(frame, kTagStyle, GM_MAP_LABEL_TAG, GmMapCtlLocationTagProc, location, nullptr);
            FrSetOrder(tag, 0);
            // Without bit 0x4 OnAttach made no name text, so the tag carries the name as a tip
            // instead. Kinds 17 and 18 are such cases, as only bit 0x2 is allowed for them.
            if ((state & MAP_STATE_TAG) != 0 && (state & MAP_STATE_TAG_QUEST) == 0) {
                const EncodedText tip = TextEncodeId(mission->name);
                // The size is in bytes and includes the terminator: a text of 5 units takes (5 +
                // 1) * 2 = 12.
                FrSetTip(tag, kTipKind, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
            }
        } else if (!shown && tag != 0) {
            FrDestroy(tag);
        }
    }

    void Recolour()
    {
        const HFrame name = FrGetChildById(frame, GM_MAP_LABEL_NAME);
        if (name == 0) return;
        const uint32_t quest = MapActiveQuestMap();
        // The quest's map matches by id, with one exception: the alias location also counts as
        // active while the quest points to the map it stands in for.
        const bool active = location == quest || (location == GM_MAP_TAG_QUEST_ALIAS && quest == GM_MAP_TAG_QUEST_ALIAS_OF);
        // Zero is sent when the location is not active, so a label that was highlighted loses the
        // quest colour once the quest changes or is cleared.
        const uint32_t colour = active ? GM_MAP_TAG_QUEST_COLOUR : 0;
        FrSendMsg(name, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    }
};

} // namespace

uint32_t GmMapCtlLocationTagProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The class messages have to pass through TagProc, since a tag that went straight to its
    // instance would find no image sets.
    return TagProc(record, arg, out);
}

uint32_t GmMapCtlLocationLabelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The label needs no class data of its own; the sets are built by the class of the tag it
    // creates.
    return CtlInstance<LocationLabel>::Proc(record, arg, out);
}
