// GmCtlItemImage: see the header.
//
// Ownership: the class resources (seven art materials, nine geosets) exist
// from the class-start message to class shutdown and are shared by every
// item icon; an instance owns its nine models (made on demand, kept across
// rebuilds except the icon's) and its icon material (rebuilt with every
// content rebuild). The placeholder child holds its own handle to the icon
// material.
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/UiCtl/UiIcon.h"

namespace {

// Model slots.
enum : uint32_t {
    // The slot numbers index the instance's models, the shared geosets, kGeometry and
    // kSlotMaterial alike, so a change here must be made in both tables too. kSlotDigit0 starts a
    // run of three slots, 6 to 8, one for each digit place.
    kSlotBackground = 0,
    kSlotKey = 1,
    kSlotIcon = 2,
    kSlotOverlay = 3,
    kSlotMarkerA = 4,
    kSlotMarkerB = 5,
    kSlotDigit0 = 6,
    kSlotCount = 9,
};

// Shared art materials.
enum : uint32_t {
    // The order must match kArt, which is read by these values. kMatCount also stands in
    // kSlotMaterial as the icon's entry, where it means that there is no shared material.
    kMatBackground,
    kMatMarkerA,
    kMatKeys,
    kMatSubstitute,
    kMatMarkerB,
    kMatOverlay,
    kMatDigits,
    kMatCount,
};

// The texture file of one shared material and the flags its texture is set up with. The same file
// may appear twice with different flags, as it does for marker A and the digits; each entry still
// gets a material of its own.
struct ArtMaterial {
    uint32_t fileId;
    uint32_t texFlags;
};
constexpr ArtMaterial kArt[kMatCount] = {
    {108152, 0x99a}, {107278, 0x19a}, {143031, 0x99a}, {197730, 0x19a},
    {337391, 0x19a}, {108154, 0x99a}, {107278, 0x99a},
};

constexpr uint32_t kTexOpBlend = 7;
constexpr uint32_t kIconTexFlags = 0x19a;
constexpr uint32_t kMaterialMode = 994;
constexpr uint32_t kArtLoadFlags = 0x30;
constexpr uint32_t kModelLayer = 6;
// The geosets are in icon units, and this factor times the frame height is the size of one unit. A
// frame 45 high gives a scale of 50, so the background quad becomes about 36.7 wide and 50 high.
constexpr float kIconScale = 10.0f / 9.0f;
constexpr uint32_t kMaxCount = 250;
constexpr uint32_t kBuildFlag = 0x20;
constexpr uint32_t kTipStyle = 1024;
constexpr uint32_t kPlaceholderFile = 257172;
constexpr float kPollSeconds = 0.1f;
constexpr float kFadeSeconds = 0.75f;

// The 52 x 64 cells of the background and overlay atlases (128 x 128).
constexpr GmCtlRect kSlotUv = {0, 0, 51.0f / 128, 63.0f / 128};

// Position rectangles and uv of the nine geosets (icon units).
struct SlotGeometry {
    GmCtlRect position;
    // For slots shown through AddCell this is the area of cell 0, which the texture transform then
    // shifts to the wanted cell. The two markers are never shifted, so theirs are final: marker
    // A's equals cell 11 of the digit atlas (column 5, row 1 of 20 x 20 cells in 128 x 64).
    GmCtlRect uv;
};
// Smaller than a digit quad's width of 0.3125, so neighbouring digit quads overlap by 0.125: the
// first spans 0 to 0.3125, the second 0.1875 to 0.5.
constexpr float kDigitStep = 0.1875f;
const SlotGeometry kGeometry[kSlotCount] = {
    {{0, 0, 0.734375f, 1}, kSlotUv},
    {{0.34375f, -0.03125f, 0.84375f, 0.46875f}, {0, 0, 0.1875f, 0.1875f}},
    {{0, 0, 0.8125f, 1}, {0, 0, 0.8125f, 1}},
    {{0, 0, 0.734375f, 1}, kSlotUv},
    {{0.4375f, 0.0625f, 0.75f, 0.375f}, {0.78125f, 0.3125f, 0.9375f, 0.625f}},
    {{0.3125f, 0, 0.8125f, 0.5f}, {0, 0, 1, 1}},
    {{0 * kDigitStep, 0.625f, 0 * kDigitStep + 0.3125f, 0.9375f}, {0, 0, 0.15625f, 0.3125f}},
    {{1 * kDigitStep, 0.625f, 1 * kDigitStep + 0.3125f, 0.9375f}, {0, 0, 0.15625f, 0.3125f}},
    {{2 * kDigitStep, 0.625f, 2 * kDigitStep + 0.3125f, 0.9375f}, {0, 0, 0.15625f, 0.3125f}},
};
// The shared material of each slot (the icon's is the instance's).
constexpr uint32_t kSlotMaterial[kSlotCount] = {
    kMatBackground, kMatKeys, kMatCount, kMatOverlay, kMatMarkerA, kMatMarkerB, kMatDigits, kMatDigits, kMatDigits,
};

// The handles shared by all icons. Instances build models from them but must not close them,
// because other icons still draw with them.
struct ClassResources {
    HGrMaterial materials[kMatCount] = {};
    HGrGeoset geosets[kSlotCount] = {};
};
ClassResources s_class;

// The item icon; its handlers are defined after the helpers they call.
class CItemImage : public CtlInstanceOps {
public:
    uint32_t style = 0;
    uint32_t keyCode = 0;
    HGrMaterial iconMaterial = nullptr;
    HGrModel models[kSlotCount] = {};
    uint32_t itemId = 0;
    // The size reported to the layout by the measure message. It doesn't scale the drawing, which
    // follows the height in the build record.
    float size[2] = {1, 1};
    uint32_t iconParam = 0;
    // -1 means that the item's own quantity counts. Any other value replaces it, and it survives a
    // change of item until message 66 sets it again.
    int32_t countOverride = -1;
    uint32_t kind = GMCTL_ITEM_KIND_NONE;

    // The class's shared art materials and slot geosets.
    static void ClassStartup()
    {
        // Each texture handle is given up as soon as its material has been made, so the materials
        // are what is left to release at class shutdown.
        for (uint32_t i = 0; i < kMatCount; ++i) {
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(kArt[i].fileId, name);
            HGrTexture texture = GrTextureLoad(name, kArtLoadFlags);
            const uint32_t op = kTexOpBlend, flags = kArt[i].texFlags;
            s_class.materials[i] = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kMaterialMode, 0);
            HandleCloseSafe(texture);
        }
        for (uint32_t slot = 0; slot < kSlotCount; ++slot)
            s_class.geosets[slot] = GmCtlIconQuad(kGeometry[slot].position, kGeometry[slot].uv);
    }
    static void ClassShutdown()
    {
        for (HGrMaterial& material : s_class.materials) {
            HandleCloseSafe(material);
            material = nullptr;
        }
        for (HGrGeoset& geoset : s_class.geosets) {
            HandleCloseSafe(geoset);
            geoset = nullptr;
        }
    }

    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    void OnBuildContent(uintptr_t arg) override;
    void OnChildNotify(const FrNotifyRecord* note) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

// The placeholder shown while the item's file is not stored yet.
class CItemImageLoader : public CtlInstanceOps {
public:
    uint32_t itemId = 0;
    HGrMaterial material = nullptr;
    uint32_t kind = 0;

    static void ClassStartup();
    static void ClassShutdown();
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override { HandleCloseSafe(material); }
    void OnBuildContent(uintptr_t arg) override;
    void OnTimer(const FrTimerMsg* timer) override;
};
// Shared by all placeholders. It stays 0 until the loader's class start, and drawing is skipped
// while it is 0.
HFrameImageList s_loaderList = 0;

// The flag bytes of the PvP records: the low byte of a PvP item's fourth
// word and of an entry's third (as the icon caches read them).
uint32_t PvpItemFlagByte(const ConstPvpItem* item) { return item->w[3] & 0xFF; }
uint32_t PvpEntryFlagByte(const ConstPvpItemEntry* entry) { return entry->w[2] & 0xFF; }

// The file an item needs before it can be shown as it is: its model file,
// or the geometry file of a composite item. 0 when there is none to wait
// for, also for an item the item client no longer holds (logged).
uint32_t NeededFile(uint32_t itemId, uint32_t kind)
{
    ED_ASSERT_MSG(itemId != 0 && kind <= GMCTL_ITEM_KIND_PVP_ENTRY, "item icon without an item");
    uint32_t file = 0, flags = 0;
    if (kind == GMCTL_ITEM_KIND_ITEM) {
        ItCliItemModel model{};
        if (!ItCliGetItemModel(itemId, &model)) {
            LogMsg(LOG_LEVEL_WARNING, "GmCtlItemImage: item %u is no longer held; shown empty", itemId);
            return 0;
        }
        file = model.model;
        flags = model.flags;
    } else if (kind == GMCTL_ITEM_KIND_PVP_ITEM) {
        const ConstPvpItem* const item = ConstGetPvpItem(itemId);
        file = item->w[0];
        flags = PvpItemFlagByte(item);
    } else {
        const ConstPvpItemEntry* const entry = ConstGetPvpItemEntry(itemId);
        file = entry->w[0];
        flags = PvpEntryFlagByte(entry);
    }
    // With bit 0x4 set, the number read above names a composite item rather than a file, so it is
    // translated into that item's geometry file before anyone looks for it in the archive.
    if (file != 0 && (flags & 0x4) != 0) file = CompositeGetItemGeometry(file);
    return file;
}

// True also when there is no file to wait for. Rebuild then creates no placeholder, and a
// placeholder whose item vanishes while it waits finishes instead of polling on.
bool FileStored(uint32_t itemId, uint32_t kind)
{
    const uint32_t file = NeededFile(itemId, kind);
    return file == 0 || ArchiveStreamExists(nullptr, file, 0);
}

// The number behind both the digits and message 65. An override wins even when the icon holds no
// item; otherwise an empty icon counts 0 without asking the item client.
uint32_t ItemCount(const CItemImage* image)
{
    if (image->countOverride != -1) return uint32_t(image->countOverride);
    return image->itemId != 0 ? ItCliGetItemQuantity(image->itemId) : 0;
}

void UpdateTip(CItemImage* image)
{
    if ((image->style & (GMCTL_ITEM_NO_TIP | GMCTL_ITEM_DIMMED)) != 0) return;
    const HFrame frame = image->frame;
    if (image->itemId == 0) {
        FrClearTip(frame);
        return;
    }
    // The override changes the tooltip only for ordinary items, where the quantity tip takes the
    // count from its data. Setting the count back to -1 returns to the plain item tip.
    if (image->kind == GMCTL_ITEM_KIND_ITEM && image->countOverride != -1) {
        const uint32_t data[3] = {image->itemId, uint32_t(image->countOverride), 255};
        FrSetTip(frame, kTipStyle, GmTipItemQuantityProc, data, sizeof data);
    } else {
        FrProc proc = GmTipItemProc;
        if (image->kind == GMCTL_ITEM_KIND_PVP_ITEM) proc = GmTipPvpItemProc;
        if (image->kind == GMCTL_ITEM_KIND_PVP_ENTRY) proc = GmTipAcctPvpItemProc;
        const uint32_t data[2] = {image->itemId, 255};
        FrSetTip(frame, kTipStyle, proc, data, sizeof data);
    }
    const float offset[2] = {0, 0};
    if ((image->style & GMCTL_ITEM_TIP_BELOW) != 0)
        FrSetTipParams(frame, 10, 5, offset);
    else
        FrSetTipParams(frame, 12, 3, offset);
}

// Clearing the entry matters: EnsureModel builds a model only where the entry is null, and the Add
// functions skip null entries.
void CloseModel(CItemImage* image, uint32_t slot)
{
    HandleCloseSafe(image->models[slot]);
    image->models[slot] = nullptr;
}

// The icon material of the current item, or null for an item the item
// client no longer holds.
HGrMaterial MakeIconMaterial(const CItemImage* image)
{
    // The shared material is duplicated so that the caller owns a handle in either case and can
    // close it without touching the class's one. As this comes before the item lookup, the
    // substitute shows even for an item the client no longer holds.
    if ((image->style & GMCTL_ITEM_SUBSTITUTE) != 0) return HandleDuplicate(s_class.materials[kMatSubstitute]);
    HGrTexture texture = nullptr;
    switch (image->kind) {
    case GMCTL_ITEM_KIND_ITEM: {
        ItCliItemModel model{};
        // The lookup serves as a check that the item is still held; its result isn't used.
        // Returning null makes Rebuild draw the slot as empty rather than reach the texture
        // assertion below.
        if (!ItCliGetItemModel(image->itemId, &model)) {
            LogMsg(LOG_LEVEL_WARNING, "GmCtlItemImage: item %u is no longer held; shown empty", image->itemId);
            return nullptr;
        }
        texture = UiIconGetTexture(image->itemId);
        break;
    }
    case GMCTL_ITEM_KIND_PVP_ITEM:
        texture = UiIconGetPvpItemTexture(image->itemId, image->iconParam);
        break;
    default:
        texture = UiIconGetPvpEntryTexture(image->itemId);
        break;
    }
    ED_ASSERT_MSG(texture != nullptr, "item icon without a texture");
    const uint32_t op = kTexOpBlend, flags = kIconTexFlags;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kMaterialMode, 0);
    HandleClose(texture);
    return material;
}

// Does nothing for a slot that already has a model, so repeated rebuilds reuse it. If creation
// fails the entry stays null, and the next rebuild tries again.
void EnsureModel(CItemImage* image, uint32_t slot)
{
    if (image->models[slot] != nullptr) return;
    // The icon must be told apart before the table is read, since its table entry is kMatCount,
    // one past the end of the shared materials.
    const HGrMaterial material = slot == kSlotIcon ? image->iconMaterial : s_class.materials[kSlotMaterial[slot]];
    if (material == nullptr) return;
    image->models[slot] = GmCtlIconModel(s_class.geosets[slot], material);
}

void AddModel(CItemImage* image, uint32_t slot, uint32_t layer)
{
    if (image->models[slot] != nullptr) FrAddModels(image->frame, 1, &image->models[slot], layer);
}

void AddCell(CItemImage* image, uint32_t slot, const GmCtlRect& cell, uint32_t layer)
{
    if (image->models[slot] == nullptr) return;
    GmCtlShowAtlasCell(image->models[slot], cell);
    AddModel(image, slot, layer);
}

// The 128 x 128 atlas holds two columns and two rows of 52 x 64 cells, so 0 to 3 are the valid
// results. GMCTL_ITEM_BACKGROUND_2 wins over GMCTL_ITEM_SLOT_B when both are set.
uint32_t BackgroundCell(uint32_t style)
{
    if ((style & GMCTL_ITEM_BACKGROUND_2) != 0) return 2;
    return (style & GMCTL_ITEM_SLOT_B) != 0 ? 3 : 0;
}

// Here GMCTL_ITEM_SLOT_B comes first, ahead of dimming and then overlay 1. A style of 0xC thus
// shows overlay cell 3, while Rebuild still draws the icon at the dimmed alpha.
uint32_t OverlayCell(uint32_t style)
{
    if ((style & GMCTL_ITEM_SLOT_B) != 0) return 3;
    if ((style & GMCTL_ITEM_DIMMED) != 0) return 2;
    return (style & GMCTL_ITEM_OVERLAY_1) != 0 ? 1 : 0;
}

// Renews the icon, makes whichever models are missing, scales them to the frame and adds those the
// style asks for. The layers run from the background at 1 through icon 2, overlay 4, and markers
// and key label 5 to the digits at 6.
void Rebuild(CItemImage* image, const FrBuildRecord* build)
{
    // The icon material and its model go together on each rebuild, because the item, the icon
    // parameter or the substitute style may have changed. Without closing the model, EnsureModel
    // would keep the one built on the old material.
    HandleCloseSafe(image->iconMaterial);
    image->iconMaterial = nullptr;
    CloseModel(image, kSlotIcon);

    bool hasItem = image->itemId != 0;
    if (hasItem) {
        image->iconMaterial = MakeIconMaterial(image);
        hasItem = image->iconMaterial != nullptr;   // a stale item shows as empty
    }
    EnsureModel(image, kSlotBackground);
    EnsureModel(image, kSlotOverlay);
    if (hasItem)
        for (uint32_t slot = 1; slot < kSlotCount; ++slot) EnsureModel(image, slot);

    const float scale = build->height * kIconScale;
    // The scale is set again on kept models as well, since the frame's height may differ from that
    // of the last build.
    for (HGrModel model : image->models) {
        if (model == nullptr) continue;
        GrTransIdentity(2);
        GrTransScale(2, scale, scale, 1);
        GrModelSetTransform(model, 0);
    }

    if ((image->style & GMCTL_ITEM_NO_BACKGROUND) == 0)
        AddCell(image, kSlotBackground, GmCtlAtlasCell(128, 128, 52, 64, BackgroundCell(image->style), true), 1);
    // The overlay is drawn for an empty slot too, so it comes before the return. Models left from
    // an earlier item, such as key label and digits, stay in memory but aren't added past this
    // point.
    AddCell(image, kSlotOverlay, GmCtlAtlasCell(128, 128, 52, 64, OverlayCell(image->style), true), 4);
    if (!hasItem) return;

    if (image->models[kSlotIcon] != nullptr) {
        GrModelSetAlpha(image->models[kSlotIcon], (image->style & GMCTL_ITEM_DIMMED) != 0 ? 192 : 255);
        AddModel(image, kSlotIcon, 2);
    }
    if ((image->style & GMCTL_ITEM_MARKER_B) != 0)
        AddModel(image, kSlotMarkerB, 5);
    else if ((image->style & GMCTL_ITEM_MARKER_A) != 0)
        AddModel(image, kSlotMarkerA, 5);

    const int32_t keyCell = GmCtlItemKeyCell(image->keyCode);
    // The key atlas has 5 x 5 cells of 24 x 24. GmCtlItemKeyCell answers at most 21, so a valid
    // label stays below the atlas limit of 25.
    if (keyCell >= 0) AddCell(image, kSlotKey, GmCtlAtlasCell(128, 128, 24, 24, uint32_t(keyCell), false), 5);

    if ((image->style & GMCTL_ITEM_QUANTITY) != 0) {
        uint32_t digits[3];
        // The array has room for the three digits the function can write. A quantity of 205 uses
        // slots 6, 7 and 8 with cells 2, 0 and 5; a quantity of 1 adds none.
        const uint32_t n = GmCtlItemDigits(ItemCount(image), digits);
        for (uint32_t k = 0; k < n; ++k)
            AddCell(image, kSlotDigit0 + k, GmCtlAtlasCell(128, 64, 20, 20, digits[k], false), 6);
    }

    if (FileStored(image->itemId, image->kind)) return;
    // Child 0 is the placeholder. Rebuilds during the wait find it here and don't stack a second
    // one on top.
    if (FrGetChildById(image->frame, 0) != 0) return;
    const GmCtlItemImageLoaderCreate loader = {image->itemId, image->iconMaterial, image->kind};
    const HFrame child = FrCreate(image->frame, FR_STYLE_FILL, 0, GmCtlItemImageLoaderProc,
                                  reinterpret_cast<uintptr_t>(&loader), nullptr);
    if (FrIsValid(child) == 0) return;
    FrSetOrder(child, 1);
    FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
}

// Switches the icon to another item, or to none with id 0. Style, key code and count override are
// kept, so a caller that had set a count for the old item must reset it if it shouldn't apply to
// the new one.
void SetItem(CItemImage* image, const GmCtlItemImageItem* item)
{
    ED_ASSERT_MSG(item != nullptr, "item icon message 69 without a record");
    image->iconParam = item->iconParam;
    image->itemId = item->itemId;
    image->kind = item->kind;
    // A PvP item whose constant names no model file is no item.
    if (image->kind == GMCTL_ITEM_KIND_PVP_ITEM && image->itemId != 0 && ConstGetPvpItem(image->itemId)->w[0] == 0)
        image->itemId = 0;
    FrInvalidate(image->frame);
    // The placeholder polls for the file of the old item, and even a faded one would stop Rebuild
    // from creating its successor. It is removed here so that the next build can start afresh for
    // the new item.
    const HFrame loader = FrGetChildById(image->frame, 0);
    if (loader != 0) FrDestroy(loader);
    UpdateTip(image);
}

void CItemImage::OnAttach(const uintptr_t* param)
{
    // Without a creation record the defaults stand: item id 0, hence an empty slot until message
    // 69 names an item.
    if (param == nullptr || *param == 0) return;
    const auto* const create = reinterpret_cast<const GmCtlItemImageCreate*>(*param);
    style = create->style;
    iconParam = create->iconParam;
    itemId = create->itemId;
    kind = create->kind;
}

void CItemImage::OnDetach()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) CloseModel(this, slot);
    HandleCloseSafe(iconMaterial);
}

void CItemImage::OnBuildContent(uintptr_t arg)
{
    const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
    if ((build->layers & kBuildFlag) != 0) Rebuild(this, build);
}

void CItemImage::OnChildNotify(const FrNotifyRecord* note)
{
    // The redraw builds the icon material anew now that the file is there. FileStored then holds,
    // so Rebuild ends before it looks for a placeholder.
    if (note->code == GMCTL_ITEM_NOTIFY_LOADED) FrInvalidate(frame);
}

// The measure asks the base first and answers the icon's size; the control
// messages are handled here, then go on to the base.
bool CItemImage::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    switch (record->message) {
    case FR_MSG_MEASURE: {
        *result = FrCallBaseProc(record, arg, out);
        // The base's measurements are overwritten and only its result is kept. Returning true
        // marks the message as done; the other cases fall through to false.
        if (auto* const measured = static_cast<float*>(out)) {
            measured[0] = size[0];
            measured[1] = size[1];
        }
        return true;
    }
    case GMCTL_ITEM_MSG_GET_ITEM:
        if (out != nullptr) *static_cast<uint32_t*>(out) = itemId;
        break;
    case GMCTL_ITEM_MSG_GET_COUNT:
        if (out != nullptr) *static_cast<uint32_t*>(out) = ItemCount(this);
        break;
    case GMCTL_ITEM_MSG_SET_COUNT: {
        // The narrowing turns a -1 that was passed as a pointer-sized argument back into -1, which
        // the assertion accepts beside 0 to 250.
        const auto count = int32_t(arg);
        ED_ASSERT_MSG(count == -1 || (count >= 0 && uint32_t(count) <= kMaxCount), "item icon count above 250");
        countOverride = count;
        UpdateTip(this);
        break;
    }
    case GMCTL_ITEM_MSG_SET_STYLE:
        style = uint32_t(arg);
        FrInvalidate(frame);
        break;
    case GMCTL_ITEM_MSG_SET_KEY:
        keyCode = uint32_t(arg);
        FrInvalidate(frame);
        break;
    case GMCTL_ITEM_MSG_SET_ITEM: SetItem(this, reinterpret_cast<const GmCtlItemImageItem*>(arg)); break;
    case GMCTL_ITEM_MSG_SET_SIZE: {
        const auto* const wanted = reinterpret_cast<const float*>(arg);
        ED_ASSERT_MSG(wanted != nullptr, "item icon message 70 without a record");
        size[0] = wanted[0];
        size[1] = wanted[1];
        // The layout has to run again because the new size takes effect only through the measure
        // message.
        FrRequestLayout(frame);
        break;
    }
    default: break;
    }
    return false;
}

void CItemImageLoader::ClassStartup()
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kPlaceholderFile, name);
    const uint32_t cell[2] = {56, 56}, sheet[2] = {64, 64};
    s_loaderList = FrImageListCreate(ImgFormat(19), kTexOpBlend, 410, cell, sheet, name, 1);
}

void CItemImageLoader::ClassShutdown()
{
    HandleCloseSafe(s_loaderList);
    s_loaderList = 0;
}

void CItemImageLoader::OnAttach(const uintptr_t* param)
{
    const auto* const create = reinterpret_cast<const GmCtlItemImageLoaderCreate*>(param != nullptr ? *param : 0);
    ED_ASSERT_MSG(create != nullptr && create->itemId != 0, "placeholder without an item");
    ED_ASSERT_MSG(create->kind <= GMCTL_ITEM_KIND_PVP_ENTRY, "placeholder of an unknown item kind");
    ED_ASSERT_MSG(create->material != nullptr, "placeholder without a material");
    itemId = create->itemId;
    // The icon closes its own material handle on each rebuild, which can happen while this child
    // is alive, so the child can't rely on the handle in the record.
    material = HandleDuplicate(create->material);
    kind = create->kind;
    // Starts the polling. OnTimer sets the timer again after each miss and not after a hit, so the
    // parent is notified once.
    FrSetTimer(frame, 0, kPollSeconds);
}

void CItemImageLoader::OnBuildContent(uintptr_t arg)
{
    const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
    if ((build->layers & 0x1) != 0 && s_loaderList != 0) FrAddImageListItem(frame, build->client, s_loaderList, 0, 0, nullptr);
}

void CItemImageLoader::OnTimer(const FrTimerMsg* timer)
{
    if (timer->id != 0) return;
    if (FileStored(itemId, kind)) {
        // The placeholder fades out and stays as an invisible child.
        FrFadeAlpha(frame, 0, 1.0f, 0.0f, kFadeSeconds);
        // The parent answers by redrawing and leaves this child in place, which lets the fade run
        // to its end over the new icon.
        FrNotifyParent(frame, GMCTL_ITEM_NOTIFY_LOADED, 0, 0);
    } else {
        FrSetTimer(frame, 0, kPollSeconds);
    }
}

} // namespace

uint32_t GmCtlItemImageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CItemImage>::Proc(record, arg, out);
}

uint32_t GmCtlItemImageLoaderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CItemImageLoader>::Proc(record, arg, out);
}

// Shared icon helpers -------------------------------------------------------------------

HGrGeoset GmCtlIconQuad(const GmCtlRect& p, const GmCtlRect& uv)
{
    // Positions have y up while the texture's second coordinate runs down, so the lower edge y0
    // takes uv.y1 and the upper edge y1 takes uv.y0. Otherwise the picture would stand on its
    // head.
    const float vertices[4][5] = {
        {p.x0, p.y0, 0, uv.x0, uv.y1},
        {p.x1, p.y0, 0, uv.x1, uv.y1},
        {p.x0, p.y1, 0, uv.x0, uv.y0},
        {p.x1, p.y1, 0, uv.x1, uv.y0},
    };
    // Both triangles run clockwise when y points up. Keep that if the vertices are reordered, or
    // culling could drop one half of the quad.
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GrFvf(0x101), vertices, 6, indices, 0);
}

HGrModel GmCtlIconModel(HGrGeoset geoset, HGrMaterial material)
{
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    if (model != nullptr) GrModelSetLayer(model, kModelLayer);
    return model;
}

GmCtlRect GmCtlAtlasCell(uint32_t tw, uint32_t th, uint32_t cw, uint32_t ch, uint32_t n, bool inset)
{
    // Whole cells only: a remainder at the right or bottom edge is left out, as with 128 / 24 = 5
    // columns and 8 spare texels.
    const uint32_t columns = tw / cw, rows = th / ch;
    ED_ASSERT_MSG(n < columns * rows, "atlas cell outside its atlas");
    // Cells count row by row from the top left. Cell 13 of the 24 x 24 key atlas is column 3, row
    // 2, so it starts at texel (72, 48), which is uv (0.5625, 0.375) without the inset.
    const float x = float(cw * (n % columns)), y = float(ch * (n / columns));
    // Half a texel keeps linear filtering from mixing in the neighbouring cell at the edges.
    const float d = inset ? 0.5f : 0.0f;
    return {(x + d) / float(tw), (y + d) / float(th), (x + float(cw) - d) / float(tw), (y + float(ch) - d) / float(th)};
}

void GmCtlShowAtlasCell(HGrModel model, const GmCtlRect& cell)
{
    GrTransIdentity(3);
    // Only the cell's corner is used; its extent comes from the geoset's own uv. The geoset must
    // therefore start at uv (0, 0) and be as large as the cell, or the picture is offset or
    // cropped.
    GrTransTranslate(3, Vec3{cell.x0, cell.y0, 0});
    GrModelSetTexTransform(model, 0);
}

int32_t GmCtlItemKeyCell(uint32_t keyCode)
{
    // Two key ranges share the first nine cells: 49 and 96 both give 0, 57 and 104 both give 8.
    // Codes 48 and 95 give 9, and 32 to 43 continue with 10 to 21. Code 0 falls through to -1, so
    // no label is drawn.
    if (keyCode >= 49 && keyCode <= 57) return int32_t(keyCode - 49);
    if (keyCode >= 96 && keyCode <= 104) return int32_t(keyCode - 96);
    if (keyCode == 48 || keyCode == 95) return 9;
    if (keyCode >= 32 && keyCode <= 43) return int32_t(keyCode - 32 + 10);
    return -1;
}

uint32_t GmCtlItemDigits(uint32_t n, uint32_t* digits)
{
    uint32_t count = 0;
    // Meant for n below 1000; from there on the first value would exceed 9 and name a cell that is
    // no digit. Inner and trailing zeros are kept: 205 gives 2, 0, 5 and 40 gives 4, 0.
    if (n >= 100) digits[count++] = n / 100;
    if (n >= 10) digits[count++] = (n % 100) / 10;
    if (n > 1) digits[count++] = n % 10;
    return count;
}
