// GmCtlSkImage: see the header.
//
// Ownership: the class resources (a cache reference, the grey texture, the
// border atlas, the empty-slot lock and its two materials, twelve border
// geosets) live from the class-start message to class shutdown. An instance
// owns its material and model (made lazily, closed by every change of skill
// or dimmed flag) and the cache lock of its current skill's icon.
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"

#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImageEffect.h"
#include "Products/Kv/Windows/Controls/GmCtlTextureCache.h"

// The shared icon texture cache -----------------------------------------------------------------

namespace {
// Draws a skill icon inside a border cut from an atlas and stacks optional child layers over it.
// Class start takes a reference to the shared texture cache and builds the resources that the
// instances use, so it must come before any of them. Control messages change an instance's fields
// or its layers, while broadcasts only work out the requirement marks again. A change of skill or
// dimming drops the model and invalidates the content, and the next build makes a new one. Which
// competing layers may show together is settled in one place, Visibility.
CTextureCache* s_cache = nullptr;
// Between calls s_cache is non-null exactly while this count is above zero. It is a plain integer,
// so acquiring and releasing belong on one thread.
uint32_t s_cacheRefs = 0;
} // namespace

// The first call builds the cache and later calls share it. Each call must be paired with one
// GmCtlSkCacheRelease.
CTextureCache* GmCtlSkCacheAcquire()
{
    if (s_cacheRefs == 0) {
        ED_ASSERT_MSG(s_cache == nullptr, "a second shared icon cache");
        // The object is constructed in a block from MEM_ALLOC, which is why the release runs the
        // destructor by hand and then calls MemFree instead of using delete.
        void* const block = MEM_ALLOC(sizeof(CTextureCache), 0);
        s_cache = new (block) CTextureCache();
    }
    ++s_cacheRefs;
    return s_cache;
}

void GmCtlSkCacheRelease()
{
    ED_ASSERT_MSG(s_cacheRefs != 0, "shared icon cache released more often than acquired");
    if (--s_cacheRefs != 0) return;
    ED_ASSERT_MSG(s_cache != nullptr, "shared icon cache missing");
    s_cache->~CTextureCache();
    MemFree(s_cache);
    // Cleared so that a later acquire can build a fresh cache; its assertion expects null here.
    s_cache = nullptr;
}

// The icon's rules --------------------------------------------------------------------------------

namespace {

constexpr uint32_t kEliteFlag = 0x4;
constexpr uint32_t kProfessionAlt = 10;

// The skill record's fields this control reads beyond the named ones: the
// target kinds (low five bits), the weapon requirement and the indicator kind.
uint32_t TargetKinds(const ConstSkillRecord* s) { return s->values5[1] & 0x1F; }
uint32_t WeaponRequirement(const ConstSkillRecord* s) { return s->values5[2]; }
uint32_t IndicatorKind(const ConstSkillRecord* s) { return s->value55; }

} // namespace

// Adds 1 for an elite skill to an even base chosen by type. An elite skill of type 6 gives 2 + 1 =
// 3, or 11 with profession 10. The results cover 0 to 11, which matches the size of the cell table
// and of the border geosets.
uint32_t GmCtlSkBorderIndex(uint32_t skill, bool kind)
{
    if (skill == 0) return 8;
    const ConstSkillRecord* const s = ConstGetSkill(skill);
    const uint32_t elite = (s->flags & kEliteFlag) != 0 ? 1 : 0;
    if (!kind) return elite != 0 ? 9 : 8;
    switch (s->type) {
    case 4: return 4 + elite;
    case 6: return 2 + elite + (s->profession == kProfessionAlt ? 8 : 0);
    case 8: return elite;
    default: return 6 + elite;
    }
}

// Uses the same type and profession cases as GmCtlSkBorderIndex, so a change to one usually needs
// the other. The elite flag makes no difference to the colour.
uint32_t GmCtlSkKindColour(uint32_t skill, bool kind)
{
    if (skill == 0) return 0xFFFFFFFFu;
    if (!kind) return 0xFFC3C1BBu;
    const ConstSkillRecord* const s = ConstGetSkill(skill);
    switch (s->type) {
    case 4: return 0xFFE93DB5u;
    case 6: return s->profession == kProfessionAlt ? 0xFFBE9F49u : 0xFFA8D438u;
    case 8: return 0xFFDFB13Eu;
    default: return 0xFF4E9C49u;
    }
}

// Translates a border index to its position in the atlas, where the pairs lie in another order:
// border 3 is cell 7 and border 8 is cell 0. The remainder keeps the lookup inside the table
// should the assertion return.
uint32_t GmCtlSkBorderCell(uint32_t border)
{
    static constexpr uint32_t kCells[12] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
    ED_ASSERT_MSG(border < 12, "skill icon border index outside its table");
    return kCells[border % 12];
}

HGrModel GmCtlSkBuildQuadModel(const float* rect, HGrMaterial material, const float* uvOrigin, const float* uvSize)
{
    ED_ASSERT_MSG(material != nullptr, "skill quad model without a material");
    if (material == nullptr) return nullptr;
    const GmCtlRect position = {rect[0], rect[1], rect[2], rect[3]};
    // Turns origin and size into two corners: origin 0.25 with size 0.5 becomes 0.25 to 0.75.
    const GmCtlRect uv = {uvOrigin[0], uvOrigin[1], uvOrigin[0] + uvSize[0], uvOrigin[1] + uvSize[1]};
    HGrGeoset geoset = GmCtlIconQuad(position, uv);
    HGrModel model = GmCtlIconModel(geoset, material);
    // Only the local geoset handle is closed here; the returned model is left for the caller to
    // close.
    HandleCloseSafe(geoset);
    return model;
}

// The control --------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kMaterialMode = 994;
// This is bit 5, matching the layer number 5 that Build passes to FrAddModels. The two must change
// together, or invalidating would not rebuild the icon.
constexpr uint32_t kBuildFlag = 0x20;
constexpr uint32_t kGreyColour = 0xC0404040u;
constexpr uint32_t kAtlasLoadFlags = 0x10;
constexpr uint32_t kCapsDirectIcons = 0x1000, kCapsNoDirectIcons = 0x80;
constexpr uint32_t kBorderCount = 12;
constexpr uint32_t kChildStyle = FR_STYLE_FILL;

// One set of resources for the whole class. IconMaterial and MakeModel read it without checking
// started, so they depend on StartClass having filled it.
struct SkClass {
    bool started = false;
    HGrTexture grey = nullptr;
    HGrTexture atlas = nullptr;
    HGrMaterial empty = nullptr;
    HGrMaterial emptyDimmed = nullptr;
    HGrGeoset borders[kBorderCount] = {};
};
SkClass s_sk;

// The skill icon; its handlers are defined after the helpers they call.
class CSkillImage : public CtlInstanceOps {
public:
    uint32_t dimmed = 0;
    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    uint32_t skill = 0;
    // Non-zero means that this instance holds one cache lock on the file, to be released exactly
    // once, by SetSkill or OnDetach.
    uint32_t iconFile = 0;
    uint32_t ready = 0;
    // The agent whose target and weapon are checked; zero turns both checks off.
    uint32_t owner = 0;
    // A model that the frame's content still shows when it was replaced:
    // closed when the content is rebuilt (or with the frame).
    HGrModel retired = nullptr;
    uint32_t drawn = 0;      // the current model was added to the content

    static void ClassStartup();
    static void ClassShutdown();
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    void OnBuildContent(uintptr_t arg) override;
    void OnChildNotify(const FrNotifyRecord* note) override;
    void OnClientSize(uintptr_t arg) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

// The texture order is fixed: the icon first and the atlas second, in step with the two uv sets of
// BorderGeoset, then the grey texture for the dimmed form. The atlas and grey textures must be
// loaded before the first call.
HGrMaterial IconMaterial(HGrTexture texture, bool dimmed)
{
    if (!dimmed) {
        const HGrTexture textures[2] = {texture, s_sk.atlas};
        return GrMaterialCreateFromData(g_gmCtlSkIconMaterial.size, g_gmCtlSkIconMaterial.bytes, 2, textures, 0,
                                        nullptr, kMaterialMode);
    }
    const HGrTexture textures[3] = {texture, s_sk.atlas, s_sk.grey};
    return GrMaterialCreateFromData(g_gmCtlSkIconDimmedMaterial.size, g_gmCtlSkIconDimmedMaterial.bytes, 3,
                                    textures, 0, nullptr, kMaterialMode);
}

// Builds a unit square that Build later scales to the frame. The crop drops a sixteenth on each
// side of the icon: on a 64-texel texture that is 4 texels per edge, leaving 56, the size of an
// atlas cell.
HGrGeoset BorderGeoset(uint32_t border)
{
    const GmCtlRect crop = {0.0625f, 0.0625f, 0.9375f, 0.9375f};
    const GmCtlRect cell = GmCtlAtlasCell(256, 256, 56, 56, GmCtlSkBorderCell(border), true);
    // x, y, z, then uv set 0 (the cropped icon) and set 1 (the atlas cell);
    // t runs opposite to y.
    const float vertices[4][7] = {
        {0, 0, 0, crop.x0, crop.y1, cell.x0, cell.y1},
        {1, 0, 0, crop.x1, crop.y1, cell.x1, cell.y1},
        {0, 1, 0, crop.x0, crop.y0, cell.x0, cell.y0},
        {1, 1, 0, crop.x1, crop.y0, cell.x1, cell.y0},
    };
    // Two triangles that share the edge between vertices 1 and 2.
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreateEx(4, GrFvf(0x301), vertices, 6, indices, 0, nullptr, 0, nullptr, 0);
}

void StartClass()
{
    ED_ASSERT_MSG(!s_sk.started, "a second class start of the skill icon");
    s_sk.started = true;
    CTextureCache* const cache = GmCtlSkCacheAcquire();
    const uint32_t caps = GrDeviceGetState(FrGetDevice(), GR_STATE_CAPS);
    // Conversion is skipped only when the first bit is present and the second absent: caps 0x1000
    // keeps the icons as they are, 0x1080 converts them. The format is set before the first
    // Acquire so that the empty icon gets it as well.
    if ((caps & kCapsDirectIcons) == 0 || (caps & kCapsNoDirectIcons) != 0) {
        const CTextureCacheFormat format = {15, 64, 64};   // DXT1, 64 x 64
        cache->SetConvertFormat(&format);
    }
    const uint32_t grey = kGreyColour;
    s_sk.grey = GrBuildSolidTexture(&grey);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(GMCTL_SK_BORDER_ATLAS, name);
    s_sk.atlas = GrTextureLoad(name, kAtlasLoadFlags);
    HGrTexture empty = nullptr;
    // Besides the lock this hands out a texture handle. The handle is closed once both materials
    // are made, while the lock stays until ShutdownClass.
    cache->Acquire(GMCTL_SK_EMPTY_ICON, &empty);
    s_sk.empty = IconMaterial(empty, false);
    s_sk.emptyDimmed = IconMaterial(empty, true);
    HandleCloseSafe(empty);
    for (uint32_t b = 0; b < kBorderCount; ++b) s_sk.borders[b] = BorderGeoset(b);
}

// Undoes StartClass. The empty icon's lock has to be released while the cache still exists, so the
// cache reference is given up last.
void ShutdownClass()
{
    ED_ASSERT_MSG(s_sk.started, "skill icon class shut down without a start");
    if (!s_sk.started) return;
    if (s_cache != nullptr) s_cache->Release(GMCTL_SK_EMPTY_ICON);
    ED_ASSERT_MSG(s_sk.grey != nullptr && s_sk.atlas != nullptr, "skill icon textures missing at shutdown");
    ED_ASSERT_MSG(s_sk.empty != nullptr && s_sk.emptyDimmed != nullptr, "skill icon materials missing at shutdown");
    HandleCloseSafe(s_sk.grey);
    HandleCloseSafe(s_sk.atlas);
    HandleCloseSafe(s_sk.empty);
    HandleCloseSafe(s_sk.emptyDimmed);
    for (HGrGeoset& g : s_sk.borders) {
        ED_ASSERT_MSG(g != nullptr, "skill icon border geoset missing at shutdown");
        HandleCloseSafe(g);
    }
    // Clears the started mark along with the closed handles, so that the class can be started
    // again.
    s_sk = SkClass();
    GmCtlSkCacheRelease();
}

// A drawn model may still be in the frame's content, so it is parked in retired instead of being
// closed. If the dimmed flag changes twice before a build, the first call parks the model and the
// second finds none, so retired is not overwritten. A model made only for a GET_MODEL request was
// not drawn and is closed at once.
void CloseModel(CSkillImage* image)
{
    if (image->drawn != 0 && image->model != nullptr) {
        ED_ASSERT_MSG(image->retired == nullptr, "skill icon model retired twice between builds");
        HandleCloseSafe(image->retired);
        image->retired = image->model;
    } else {
        HandleCloseSafe(image->model);
    }
    HandleCloseSafe(image->material);
    image->model = nullptr;
    image->material = nullptr;
    image->drawn = 0;
}

// Closes the retired model: its content is gone.
void CloseRetired(CSkillImage* image)
{
    HandleCloseSafe(image->retired);
    image->retired = nullptr;
}

// Makes only what is missing, so repeated calls are cheap and the result stays until CloseModel.
// Both Build and the GET_MODEL message rely on this.
void MakeModel(CSkillImage* image)
{
    if (image->material == nullptr) {
        if (image->skill != 0) {
            ED_ASSERT_MSG(image->iconFile != 0, "skill icon without its icon file");
            HGrTexture texture = nullptr;
            // The texture handle is needed only to make the material and is closed right after;
            // the cache lock taken in SetSkill is separate and stays.
            s_cache->GetTexture(image->iconFile, &texture);
            image->material = IconMaterial(texture, image->dimmed != 0);
            HandleCloseSafe(texture);
        } else {
            // A duplicate handle, because CloseModel closes image->material and must not take away
            // the class's shared one.
            image->material = HandleDuplicate(image->dimmed != 0 ? s_sk.emptyDimmed : s_sk.empty);
        }
    }
    if (image->model == nullptr && image->material != nullptr) {
        const uint32_t border = GmCtlSkBorderIndex(image->skill, FrTestStyle(image->frame, GMCTL_SK_STYLE_KIND) != 0);
        image->model = GmCtlIconModel(s_sk.borders[border], image->material);   // on model layer 6
    }
}

// Indexed directly by child id, without a range check: the entries must stay in the order of the
// GMCTL_SK_CHILD_ ids, as must those in ChildOrder.
FrProc ChildProc(int32_t id)
{
    static constexpr FrProc kProcs[GMCTL_SK_CHILD_COUNT] = {
        GmCtlSkHighlightAProc, GmCtlSkFillProc, GmCtlSkCaptureProc, GmCtlSkTimerStripProc, GmCtlSkNotUsableProc,
        GmCtlSkHighlightCProc, GmCtlSkKeyLabelProc, GmCtlSkDownloadProc, GmCtlSkHighlightDProc,
        GmCtlSkHighlightEProc, GmCtlSkHighlightFProc, GmCtlSkReadyProc, GmCtlSkRechargeProc,
        GmCtlSkRequirementProc, GmCtlSkHighlightGProc,
    };
    return kProcs[id];
}

// Each of the fifteen ids has its own number from 0 to 14, so no two layers tie. The download
// layer has 0 and the capture layer 14.
int32_t ChildOrder(int32_t id)
{
    static constexpr int32_t kOrders[GMCTL_SK_CHILD_COUNT] = {8, 3, 14, 2, 11, 12, 10, 0, 13, 6, 9, 7, 4, 1, 5};
    return kOrders[id];
}

HFrame Child(const CSkillImage* image, int32_t id) { return FrGetChildById(image->frame, id); }

// Returns 0 when the frame is not valid after creation, so callers test the result before sending
// to it. The key label is the one child that does not fill the icon; OnClientSize places it
// instead.
HFrame CreateChild(CSkillImage* image, int32_t id, uintptr_t param = 0)
{
    const uint32_t style = id == GMCTL_SK_CHILD_KEY ? FR_STYLE_MEASURE_PARENT : kChildStyle;
    const HFrame child = FrCreate(image->frame, style, id, ChildProc(id), param, nullptr);
    if (FrIsValid(child) == 0) return 0;
    FrSetOrder(child, ChildOrder(id));
    FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
    return child;
}

void DestroyChild(CSkillImage* image, int32_t id)
{
    const HFrame child = Child(image, id);
    if (child != 0) FrDestroy(child);
}

// On/off messages: a non-zero value creates the child when missing, zero
// destroys it when present. True when anything changed.
bool SetChild(CSkillImage* image, int32_t id, uintptr_t on)
{
    const HFrame child = Child(image, id);
    // A repeated "on" leaves the existing child untouched, so whatever state it has is kept.
    if (on != 0 && child == 0) return CreateChild(image, id) != 0;
    if (on == 0 && child != 0) {
        FrDestroy(child);
        return true;
    }
    return false;
}

// The order of these tests is the priority. Each layer that counts sets a bit in marks, and later
// layers look at the bits set so far. Call this after creating or destroying a layer that is
// tested here, because a new child does not know what should hide it.
void Visibility(CSkillImage* image)
{
    uint32_t marks = 0;
    if (Child(image, GMCTL_SK_CHILD_NOT_USABLE) != 0) {
        FrShow(Child(image, GMCTL_SK_CHILD_NOT_USABLE), 1);
        marks |= 2;
    }
    if (const HFrame clock = Child(image, GMCTL_SK_CHILD_RECHARGE); clock != 0) {
        // The not-usable mark hides the clock. A hidden clock sets no bit, since the mark already
        // blocks the layers below it.
        FrShow(clock, marks == 0 ? 1 : 0);
        if (marks == 0) marks |= 8;
    }
    if (const HFrame e = Child(image, GMCTL_SK_CHILD_HIGHLIGHT_E); e != 0) {
        FrShow(e, marks == 0 ? 1 : 0);
        if (marks == 0) marks |= 4;
    }
    if (const HFrame fill = Child(image, GMCTL_SK_CHILD_FILL); fill != 0) {
        // The fill gives way to the not-usable mark and to highlight E, but not to the clock: with
        // clock and fill present, marks goes from 8 to 9 and both show.
        const bool hidden = (marks & (2 | 4)) != 0;
        FrShow(fill, hidden ? 0 : 1);
        if (!hidden) marks |= 1;
    }
    // The requirement layer is not hidden by the others. It is only asked whether it reports the
    // skill as unusable, which keeps the ready layer away.
    if (const HFrame req = Child(image, GMCTL_SK_CHILD_REQUIREMENTS); req != 0) {
        uint32_t unusable = 0;
        FrSendMsg(req, GMCTL_SKFX_MSG_SET, 0, &unusable);
        if (unusable != 0) marks |= 0x10;
    }
    // Ready is created and destroyed rather than shown and hidden, and exists only when no bit at
    // all is set.
    SetChild(image, GMCTL_SK_CHILD_READY, image->ready != 0 && marks == 0 ? 1 : 0);
}

// The bit an equipped weapon of item type t satisfies.
uint32_t WeaponBit(uint32_t type)
{
    switch (type) {
    case 2: return 0x1;
    case 5: return 0x2;
    case 15: return 0x10;
    case 22:
    case 26: return 0x4;
    case 27: return 0x80;
    case 32: return 0x8;
    case 35: return 0x20;
    case 36: return 0x40;
    // Zero matches no requirement, so an item of any other type counts as the wrong weapon.
    default: return 0;
    }
}

// Turns a requirement mask into one display state, with 9 for none. The two groups are tested
// before the single bits, since otherwise 0xB9 would match bit 0x1 and give 0 instead of 4. A
// group needs all of its bits: 0x18 is no group and gives 2, for bit 0x8.
uint32_t WeaponState(uint32_t r)
{
    if ((r & 0xB9) == 0xB9) return 4;
    if ((r & 0x46) == 0x46) return 5;
    static constexpr struct {
        uint32_t bit, state;
    } kOrder[] = {{0x1, 0}, {0x2, 1}, {0x8, 2}, {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8}};
    for (const auto& o : kOrder)
        if ((r & o.bit) != 0) return o.state;
    return 9;
}

// Works out three display states, where 6, 6 and 9 mean nothing to show, and sends them to one
// child layer. It starts from the current skill, owner, selection and equipment each time, so
// callers need only report that something changed.
void RefreshRequirements(CSkillImage* image)
{
    const ConstSkillRecord* const s = image->skill != 0 ? ConstGetSkill(image->skill) : nullptr;
    // 1. The indicator kind.
    uint32_t k = 6;
    if (s != nullptr) {
        switch (IndicatorKind(s)) {
        case 1: k = 1; break;
        case 2: k = 2; break;
        case 3: k = 0; break;
        default:
            // Other indicator values fall back to the skill type: 4 gives 4, 6 gives 3, 25 gives
            // 5, and the rest show nothing.
            k = s->type == 4 ? 4 : s->type == 6 ? 3 : s->type == 25 ? 5 : 6;
            break;
        }
    }
    // 2. The target state.
    uint32_t t = 6;
    bool targetMissing = false;
    const uint32_t f = s != nullptr ? TargetKinds(s) : 0;
    // The check reads the player's own selection, so it makes sense only for an icon whose owner
    // is the player's agent.
    if (image->owner != 0 && image->owner == CharCliGetPlayerAgentId() && f != 0) {
        const uint32_t agent = AvSelectGetCurrent();
        // Stays zero without a valid selected agent of allegiance 2 or 3, so every required kind
        // then counts as missing.
        uint32_t satisfied = 0;
        if (agent != 0 && AvExists(agent)) {
            const uint32_t allegiance = AvGetCharAllegiance(agent);
            if (allegiance == 2 || allegiance == 3) {
                const uint32_t mark = AvGetCharStatusByte(agent);
                if (mark == 3) satisfied |= 1;
                if (mark == 1) satisfied |= 2;
                if (mark == 2) satisfied |= 4;
                const uint32_t flags = AvGetCharFlags(agent);
                if ((flags & 0x80) != 0) satisfied |= 8;
                if ((flags & 0x800) != 0) satisfied |= 16;
                satisfied &= f;
            }
        }
        // Only one state can be shown, and the first match in this order wins: with f = 3 the
        // entry for bit 2 comes first and gives state 1.
        static constexpr struct {
            uint32_t bit, state;
        } kTargets[] = {{2, 1}, {4, 2}, {1, 0}, {8, 3}, {16, 4}};
        for (const auto& o : kTargets)
            if ((f & o.bit) != 0) {
                t = o.state;
                break;
            }
        // Every required kind must be met: f = 9 with satisfied = 1 leaves 8, which is missing.
        targetMissing = (f & ~satisfied) != 0;
    }
    // 3. The weapon state.
    uint32_t w = 9;
    bool weaponMissing = false;
    const uint32_t r = s != nullptr ? WeaponRequirement(s) : 0;
    if (image->owner != 0 && s != nullptr && r != 0) {
        w = WeaponState(r);
        // While observing, the weapon is not checked and weaponMissing stays false.
        if (w != 9 && !MsCliIsObserving()) {
            uint32_t bit = 0;
            uint32_t usable = 0;
            const uint32_t inventory = GmItemGetAgentInventory(image->owner);
            const uint32_t weapon = inventory != 0 ? ItCliGetEquippedItem(inventory, 0, &usable) : 0;
            ItCliItemModel model{};
            // With no inventory, no weapon, an unusable one or no item model, bit stays zero and
            // the weapon counts as missing.
            if (weapon != 0 && usable != 0 && ItCliGetItemModel(weapon, &model)) bit = WeaponBit(model.type);
            // One matching bit is enough, unlike the target kinds: r = 0xB9 is met by an item of
            // type 32, whose bit is 0x8.
            weaponMissing = (r & bit) == 0;
        }
    }
    uint32_t unusable = 0;
    if (FrTestStyle(image->frame, GMCTL_SK_STYLE_REQUIREMENTS) == 0) {
        // 4. Without the requirement style only the kind and target show.
        w = 9;
    } else {
        // 5. With it, only what is missing.
        if (!targetMissing) t = 6;
        if (!weaponMissing) w = 9;
        // Passed on with the states; Visibility later asks the layer for it to decide on the ready
        // layer.
        unusable = targetMissing || weaponMissing ? 1 : 0;
    }
    // 6. The layer.
    if (k == 6 && t == 6 && w == 9) {
        DestroyChild(image, GMCTL_SK_CHILD_REQUIREMENTS);
        return;
    }
    HFrame child = Child(image, GMCTL_SK_CHILD_REQUIREMENTS);
    if (child == 0) child = CreateChild(image, GMCTL_SK_CHILD_REQUIREMENTS);
    if (child == 0) return;
    const GmCtlSkRequirement values = {k, t, w, unusable};
    uint32_t changed = 0;
    FrSendMsg(child, GMCTL_SKFX_MSG_SET2, reinterpret_cast<uintptr_t>(&values), &changed);
    // The layer reports whether the values differ from before, which saves a pass over the layers
    // when a broadcast changes nothing.
    if (changed != 0) Visibility(image);
}

} // namespace

namespace {

void SetSkill(CSkillImage* image, uint32_t skill)
{
    if (skill > GMCTL_SK_MAX_SKILL) {
        // Skill bars and lists come from the server: an id outside the
        // table shows the empty icon instead of ending the process.
        LogMsg(LOG_LEVEL_WARNING, "GmCtlSkImage: skill %u is outside the skill table; the icon shows an empty slot", skill);
        skill = 0;
    }
    // Tested after the range check, so a bad id sent to an empty icon counts as no change.
    if (skill == image->skill) return;
    image->skill = skill;
    // The material and border both depend on the skill, so they are dropped here and made again at
    // the next build.
    CloseModel(image);
    FrInvalidateLayers(image->frame, kBuildFlag);
    // This layer was created for the old icon file. Build adds a new one only when none exists, so
    // the old one must go.
    DestroyChild(image, GMCTL_SK_CHILD_DOWNLOAD);
    // Uses iconFile while it still names the old file; the new file is locked further down.
    if (image->iconFile != 0) s_cache->Release(image->iconFile);
    image->iconFile = 0;
    if (skill != 0) {
        image->iconFile = UiGetSkillImageId(skill);
        if (image->iconFile == 0) {
            LogMsg(LOG_LEVEL_WARNING, "GmCtlSkImage: skill %u names no icon file; the icon shows an empty slot", skill);
            // Puts the icon back to the empty state, keeping the rule that a non-zero skill has an
            // icon file, which MakeModel asserts.
            image->skill = 0;
        } else {
            s_cache->Acquire(image->iconFile, nullptr);
        }
    }
    // TimerStrip sends a colour only when it creates the strip, so one that is already running is
    // recoloured here.
    if (const HFrame strip = Child(image, GMCTL_SK_CHILD_TIMER_STRIP); strip != 0) {
        const uint32_t colour = GmCtlSkKindColour(image->skill, FrTestStyle(image->frame, GMCTL_SK_STYLE_KIND) != 0);
        FrSendMsg(strip, GMCTL_SKFX_MSG_SET, reinterpret_cast<uintptr_t>(&colour), nullptr);
    }
    RefreshRequirements(image);
}

void Build(CSkillImage* image, const FrBuildRecord* build)
{
    // The content is being built anew and no longer shows the parked model, so this is the point
    // where it can be closed.
    CloseRetired(image);
    MakeModel(image);
    if (image->model == nullptr) return;
    GrTransIdentity(2);
    // The border geosets are unit squares, so scaling by the frame's width and height makes the
    // icon fill it.
    GrTransScale(2, build->width, build->height, 1);
    GrModelSetTransform(image->model, 0);
    FrAddModels(image->frame, 1, &image->model, 5);
    // From here on CloseModel has to park the model rather than close it.
    image->drawn = 1;
    // When the icon's stream is not in the archive, a download layer is added and given the file
    // id. The test for an existing child prevents a second one on later builds.
    if (image->iconFile != 0 && !ArchiveStreamExists(nullptr, image->iconFile, 0) &&
        Child(image, GMCTL_SK_CHILD_DOWNLOAD) == 0)
        CreateChild(image, GMCTL_SK_CHILD_DOWNLOAD, image->iconFile);
}

// Shows the layer while current is below total: 3 of 4 sends 0.75. A full count, a total of zero
// or a null pointer removes it, so the division never sees zero.
void Fill(CSkillImage* image, const uint32_t* fill)
{
    const uint32_t current = fill != nullptr ? fill[0] : 0, total = fill != nullptr ? fill[1] : 0;
    if (current < total) {
        HFrame child = Child(image, GMCTL_SK_CHILD_FILL);
        if (child == 0) {
            child = CreateChild(image, GMCTL_SK_CHILD_FILL);
            // A new fill may have to be hidden at once by the not-usable mark or highlight E.
            Visibility(image);
        }
        const float fraction = float(current) / float(total);
        if (child != 0) FrSendMsg(child, GMCTL_SKFX_MSG_SET, reinterpret_cast<uintptr_t>(&fraction), nullptr);
    } else if (Child(image, GMCTL_SK_CHILD_FILL) != 0) {
        DestroyChild(image, GMCTL_SK_CHILD_FILL);
        Visibility(image);
    }
}

// Only the first value is read here; a null pointer or a remaining time of zero or less removes
// the strip. The pointer is handed on whole to the strip.
void TimerStrip(CSkillImage* image, const float* times)
{
    const float remaining = times != nullptr ? times[0] : 0;
    if (remaining > 0) {
        HFrame strip = Child(image, GMCTL_SK_CHILD_TIMER_STRIP);
        if (strip == 0) {
            strip = CreateChild(image, GMCTL_SK_CHILD_TIMER_STRIP);
            const uint32_t colour =
                GmCtlSkKindColour(image->skill, FrTestStyle(image->frame, GMCTL_SK_STYLE_KIND) != 0);
            if (strip != 0) FrSendMsg(strip, GMCTL_SKFX_MSG_SET, reinterpret_cast<uintptr_t>(&colour), nullptr);
        }
        if (strip != 0) FrSendMsg(strip, GMCTL_SKFX_MSG_SET2, reinterpret_cast<uintptr_t>(times), nullptr);
    } else {
        DestroyChild(image, GMCTL_SK_CHILD_TIMER_STRIP);
    }
}

// Follows the same rule as TimerStrip, but both ways also run Visibility, because the clock
// competes with highlight E and the ready layer.
void Recharge(CSkillImage* image, const float* times)
{
    const float remaining = times != nullptr ? times[0] : 0;
    if (remaining > 0) {
        HFrame clock = Child(image, GMCTL_SK_CHILD_RECHARGE);
        if (clock == 0) {
            clock = CreateChild(image, GMCTL_SK_CHILD_RECHARGE);
            Visibility(image);
        }
        if (clock != 0) FrSendMsg(clock, GMCTL_SKFX_MSG_SET, reinterpret_cast<uintptr_t>(times), nullptr);
    } else {
        DestroyChild(image, GMCTL_SK_CHILD_RECHARGE);
        Visibility(image);
    }
}

// The messages that show (arg 1) or hide (arg 0) one layer, and whether the
// layers' visibility is worked out again after it.
struct LayerToggle {
    uint32_t message;
    int32_t child;
    bool visibility;
};
// Control falls back to this table for messages without a case of their own, so a new on/off layer
// needs a row here, with its message inside the range that OnMessage forwards.
constexpr LayerToggle kLayerToggles[] = {
    {GMCTL_SK_MSG_HIGHLIGHT_A, GMCTL_SK_CHILD_HIGHLIGHT_A, false},
    {GMCTL_SK_MSG_NOT_USABLE, GMCTL_SK_CHILD_NOT_USABLE, true},
    {GMCTL_SK_MSG_HIGHLIGHT_C, GMCTL_SK_CHILD_HIGHLIGHT_C, false},
    {GMCTL_SK_MSG_HIGHLIGHT_D, GMCTL_SK_CHILD_HIGHLIGHT_D, false},
    {GMCTL_SK_MSG_HIGHLIGHT_E, GMCTL_SK_CHILD_HIGHLIGHT_E, true},
    {GMCTL_SK_MSG_HIGHLIGHT_F, GMCTL_SK_CHILD_HIGHLIGHT_F, false},
    {GMCTL_SK_MSG_HIGHLIGHT_G, GMCTL_SK_CHILD_HIGHLIGHT_G, false},
};

void Control(CSkillImage* image, uint32_t message, uintptr_t arg, void* out)
{
    switch (message) {
    case GMCTL_SK_MSG_CAPTURE:
        CreateChild(image, GMCTL_SK_CHILD_CAPTURE);
        return;
    case GMCTL_SK_MSG_GET_MODEL: {
        ED_ASSERT_MSG(out != nullptr, "skill icon message 65 without an out record");
        if (out == nullptr) return;
        // The request may come before the first build, so the model is made on demand. The caller
        // receives a clone, which a later CloseModel on this icon does not close, or null if no
        // model could be made.
        MakeModel(image);
        auto* const answer = static_cast<GmCtlSkModelAnswer*>(out);
        *answer = {image->model != nullptr ? GrModelClone(image->model) : nullptr, {0, 0}, 1.0f, 1.0f};
        return;
    }
    case GMCTL_SK_MSG_SET_OWNER:
        if (uint32_t(arg) == image->owner) return;
        image->owner = uint32_t(arg);
        RefreshRequirements(image);
        return;
    case GMCTL_SK_MSG_FILL:
        Fill(image, reinterpret_cast<const uint32_t*>(arg));
        return;
    case GMCTL_SK_MSG_FILL_TIMER: {
        ED_ASSERT_MSG(arg != 0, "skill icon message 68 without seconds");
        const HFrame fill = Child(image, GMCTL_SK_CHILD_FILL);
        // Passes the time only to a fill layer that already exists; it does not create one, so a
        // FILL message has to come first.
        if (fill != 0 && arg != 0) FrSendMsg(fill, GMCTL_SKFX_MSG_SET2, arg, nullptr);
        return;
    }
    case GMCTL_SK_MSG_DIMMED:
        if (uint32_t(arg) == image->dimmed) return;
        image->dimmed = uint32_t(arg);
        // Dimming selects a different material, so the model is dropped and the invalidated layer
        // builds it again.
        CloseModel(image);
        FrInvalidateLayers(image->frame, kBuildFlag);
        return;
    case GMCTL_SK_MSG_TIMER_STRIP:
        TimerStrip(image, reinterpret_cast<const float*>(arg));
        return;
    case GMCTL_SK_MSG_KEY: {
        ED_ASSERT_MSG(arg <= GMCTL_SK_KEY_NONE, "skill icon key code above 117");
        // The highest code removes the label. Anything above it is treated the same way should the
        // assertion return.
        if (arg == GMCTL_SK_KEY_NONE || arg > GMCTL_SK_KEY_NONE) {
            DestroyChild(image, GMCTL_SK_CHILD_KEY);
            return;
        }
        HFrame key = Child(image, GMCTL_SK_CHILD_KEY);
        if (key == 0) key = CreateChild(image, GMCTL_SK_CHILD_KEY);
        if (key != 0) FrSendMsg(key, GMCTL_SKFX_MSG_SET, arg, nullptr);
        return;
    }
    case GMCTL_SK_MSG_RECHARGE:
        Recharge(image, reinterpret_cast<const float*>(arg));
        return;
    case GMCTL_SK_MSG_READY:
        if (uint32_t(arg) == image->ready) return;
        // The value is only stored here; Visibility decides whether the layer may appear now or
        // when the other marks clear.
        image->ready = uint32_t(arg);
        Visibility(image);
        return;
    case GMCTL_SK_MSG_SET_SKILL:
        SetSkill(image, uint32_t(arg));
        return;
    default:
        for (const LayerToggle& toggle : kLayerToggles) {
            if (toggle.message != message) continue;
            SetChild(image, toggle.child, arg);
            if (toggle.visibility) Visibility(image);
            return;
        }
        return;
    }
}

// The weapon check reads equipment slot 0 of the owner's inventory, so changes to other slots or
// inventories cannot affect the result.
void OwnerSlotChanged(CSkillImage* image, uint32_t key, uint32_t slot)
{
    if (image->owner != 0 && key == GmItemGetAgentInventory(image->owner) && slot == 0) RefreshRequirements(image);
}

void UiMessage(CSkillImage* image, uint32_t message, uintptr_t arg)
{
    // Holds because OnAttach registers these broadcasts only for icons with this style.
    ED_ASSERT_MSG(FrTestStyle(image->frame, GMCTL_SK_STYLE_REQUIREMENTS) != 0,
                  "skill icon got a requirement message without the requirement style");
    switch (message) {
    case AV_MSG_CHAR_STATUS:
        // {agent, flags, changed}
        if (const auto* status = FrUiArg<AV_MSG_CHAR_STATUS>(arg);
            status != nullptr && status->w[0] != 0 && status->w[0] == AvSelectGetCurrent())
            RefreshRequirements(image);
        return;
    case AV_MSG_CHAR_MARKER:
    case AV_MSG_SELECTION:
        RefreshRequirements(image);
        return;
    // {key, item, equipment slot, ...}: the owner's equipment slot 0 changed.
    case UI_MSG_ITEM_EQUIPPED:
        if (const auto* e = FrUiArg<UI_MSG_ITEM_EQUIPPED>(arg); e != nullptr) OwnerSlotChanged(image, e->w[0], e->w[2]);
        return;
    case UI_MSG_ITEM_UNEQUIPPED:
        if (const auto* e = FrUiArg<UI_MSG_ITEM_UNEQUIPPED>(arg); e != nullptr) OwnerSlotChanged(image, e->w[0], e->w[2]);
        return;
    default:
        return;
    }
}


void CSkillImage::ClassStartup() { StartClass(); }
void CSkillImage::ClassShutdown() { ShutdownClass(); }

void CSkillImage::OnAttach(const uintptr_t*)
{
    RefreshRequirements(this);
    // Without the style only the kind and the required target show, and neither depends on the
    // selection or the equipment, so there is nothing to listen for.
    if (FrTestStyle(frame, GMCTL_SK_STYLE_REQUIREMENTS) != 0)
        for (uint32_t id : {AV_MSG_CHAR_STATUS, AV_MSG_CHAR_MARKER, AV_MSG_SELECTION, UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_UNEQUIPPED})
            FrRegisterMsg(frame, id);
}

void CSkillImage::OnDetach()
{
    // Makes CloseModel close the current model outright instead of parking it. A model parked
    // earlier is closed separately just after.
    drawn = 0;
    CloseModel(this);
    CloseRetired(this);
    if (iconFile != 0 && s_cache != nullptr) s_cache->Release(iconFile);
}

void CSkillImage::OnBuildContent(uintptr_t arg)
{
    const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
    // Builds of other layers must not reach Build, which closes the parked model and adds the
    // icon's model again.
    if ((build->layers & kBuildFlag) != 0) Build(this, build);
}

// The recharge clock ran out: it goes, and the layers show again.
void CSkillImage::OnChildNotify(const FrNotifyRecord* note)
{
    if (note->childId == GMCTL_SK_CHILD_RECHARGE && note->code == FR_NOTIFY_CONTROL) {
        // The clock is destroyed before Visibility looks, so it no longer counts and highlight E
        // or the ready layer can come back.
        FrDestroy(note->frame);
        Visibility(this);
    }
}

void CSkillImage::OnClientSize(uintptr_t)
{
    // The key label was created without the fill style, so it is placed again within the icon's
    // new size.
    if (const HFrame key = Child(this, GMCTL_SK_CHILD_KEY); key != 0) {
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(frame, pos, size, nullptr, nullptr);
        float rect[4] = {0, 0, size[0], size[1]};
        MarginsPlace(key, 0x09, rect, nullptr);
    }
}

// The control messages and the broadcasts; each then goes on to the base.
bool CSkillImage::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t*)
{
    // Only messages from the control range reach Control, and those from FR_MSG_UI upwards go to
    // UiMessage; others pass straight on.
    if (record->message >= GMCTL_SK_MSG_CAPTURE && record->message <= GMCTL_SK_MSG_SET_SKILL)
        Control(this, record->message, arg, out);
    else if (record->message >= FR_MSG_UI)
        UiMessage(this, record->message, arg);
    return false;
}

} // namespace

uint32_t GmCtlSkImageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSkillImage>::Proc(record, arg, out);
}
