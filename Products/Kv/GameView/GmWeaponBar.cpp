// GmWeaponBar: see the header.
//
// A slot's model has two parts: the slot square (52 x 52) with the
// background's two halves and the items' icons as texture stages, and the
// key label (24 x 24) at its lower left corner. It is built at the size the
// slot was laid out in and made anew when that size or the set's items
// change (or an item's icon arrives). Transform 0 places it: the square
// shrinks about its centre by the grow factor; the colour's alpha follows
// the grow factor so only the active set's highlight shows.
#include "Products/Kv/GameView/GmWeaponBar.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiIcon.h"

namespace {

// Draws the weapon sets and carries a choice from press to server answer. Slot presses, drops and
// the panel messages end in Select, which moves the highlight, sends the request and leaves it
// pending until GMWEAPON_UI_ACTIVE or GMWEAPON_UI_REFUSED reaches the bar. The bar passes the
// active set on to its slots, which then animate on FR_MSG_TIME. A slot makes its model when its
// frame content is built, from the items, key cell and size it keeps, and the slots share one
// background texture that the bars count.
constexpr const char* kModule = "GmWeaponBar";
constexpr uint32_t kBackground = 144758;
constexpr uint32_t kKeyAtlas = 143032;
constexpr uint32_t kLoadFlags = 16;
constexpr uint32_t kOp = 7;
constexpr uint32_t kStageFlags = 2432;
constexpr uint32_t kStageFlagsRight = 2458;
constexpr uint32_t kMaterialFlags = 992;
constexpr uint32_t kSlotSort = 11;
constexpr uint32_t kLabelSort = 15;
constexpr uint32_t kModelLayer = 6;
constexpr uint32_t kContentLayer = 4;
constexpr float kLabelSize = 24;
// Neighbouring slot frames overlap by a quarter of their side, which is just the margin an
// inactive slot leaves empty. At size 52 the slots stand 39 apart and inactive squares are 39
// wide, so they touch without covering each other.
constexpr float kOverlap = 0.25f;
// Grow units per second: the way from 0.75 to 1 takes an eighth of a second.
constexpr float kGrowRate = 2;
constexpr uint32_t kNotifyPressed = 6;
// Key action of set 0; the others follow in order, so set 3 is action 132.
constexpr uint32_t kKeyActionFirstSet = 129;
constexpr uint32_t kKeyNone = 117;
// Lies outside 0-3, so it cannot be mistaken for a set.
constexpr uint32_t kNoRequest = ~0u;
constexpr uint32_t kTipNameFlags = 255;
constexpr uint32_t kAccepted = 6;
// The slot's answer with its instance (GmWeaponSlotGet).
constexpr uint32_t kMsgGetSlot = FR_MSG_CONTROL + 100;

// The background texture, shared by the slots while a panel exists. A
// panel whose destruction the framework has not finished may still hold it
// when the next game view makes its own: the panels count their holds.
HGrTexture s_background = nullptr;
// Raised in the bar's OnAttach and lowered in its OnDetach; the texture is loaded on the step from
// 0 to 1 and closed on the step back to 0.
uint32_t s_backgroundHolds = 0;

// `shown` is the set to return to on a refusal, `requested` the one waiting for an answer. While a
// request waits, the highlight is on `requested` and `shown` still holds the old set.
struct CWeaponBar : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t shown = 0;
    uint32_t requested = kNoRequest;
};

// `scale` comes from the client size and serves the hit test, `modelSize` comes from the frame
// build and serves the drawing. The model stays null until the first build with a size, so the
// Apply functions accept a slot without one.
struct CWeaponSlot : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    float modelSize[2] = {};
    int32_t set = -1;
    uint32_t active = 0;
    float scale = 1.0f;
    float grow = GMWEAPON_GROW_INACTIVE;
    HGrModel model = nullptr;
    // A replaced model that the frame's content still shows: closed when the
    // content is built again (or with the slot).
    HGrModel retired = nullptr;
    // True while the frame's content refers to `model`; RetireModel then may not close it at once.
    bool drawn = false;
    uint32_t items[2] = {};
    // -1 matches no key code, so the first RefreshKey always works out the cell.
    int32_t keyIndex = -1;
    uint32_t cell = GMWEAPON_CELL_NONE;
};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

bool SetEnabled(uint32_t set) { return PrefGetFlag(GMWEAPON_PREF_FIRST + set) != 0; }

// Gives 0 for a set whose preference is off, because MakeSlot keeps no frame for it; callers have
// to check.
HFrame SlotOf(HFrame bar, uint32_t set) { return FrGetChildById(bar, GMWEAPON_SLOT_CHILD + int32_t(set)); }

// Accepts an item that fits at least one of the two lowest equipment slots in its mask; item 0
// means none.
bool IsWeapon(uint32_t item)
{
    return item != 0 && ItCliIsItemEquippable(item) && (ItCliGetItemSlotMask(item) & 3u) != 0;
}

// The slot's model --------------------------------------------------------------------------------

HGrGeoset Quad(float side)
{
    // Position and texture coordinates per corner. The v coordinate runs against y, so the
    // picture's top edge lies at y = side.
    const float vertices[4][5] = {
        {0, 0, 0, 0, 1},
        {side, 0, 0, 1, 1},
        {0, side, 0, 0, 0},
        {side, side, 0, 1, 0},
    };
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GrFvf(0x101), vertices, 6, indices, 0);
}

// Stages 0 and 1 are the background's halves, and up to two icons follow. The numbers in
// `transforms` are the model's texture transforms that BuildModel sets, so both places must change
// together.
HGrMaterial SlotMaterial(const CWeaponSlot* s)
{
    HGrTexture textures[4] = {s_background, s_background, nullptr, nullptr};
    uint32_t ops[4] = {kOp, kOp, kOp, kOp};
    uint32_t flags[4] = {kStageFlags, kStageFlagsRight, kStageFlags, kStageFlags};
    uint32_t transforms[4] = {0, 1, 3, 3};
    uint32_t count = 2;
    HGrTexture icons[2] = {};
    // Runs from the second item to the first, so the first item's icon takes the last stage. An
    // icon that is not there yet takes no stage; GMWEAPON_UI_ICON later causes a rebuild with it.
    for (int32_t i = 1; i >= 0; --i) {
        if (s->items[i] == 0)
            continue;
        icons[i] = UiIconGetTexture(s->items[i]);
        if (icons[i] != nullptr)
            textures[count++] = icons[i];
    }
    HGrMaterial material = s_background != nullptr
                               ? GrMaterialCreate(count, textures, ops, flags, nullptr, transforms, kMaterialFlags, kSlotSort)
                               : nullptr;
    // The icon handles are this function's own and are closed whether or not a material was made.
    for (HGrTexture icon : icons)
        HandleCloseSafe(icon);
    return material;
}

HGrMaterial LabelMaterial()
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kKeyAtlas, name);
    HGrTexture atlas = GrTextureLoad(name, kLoadFlags);
    if (atlas == nullptr)
        return nullptr;
    const uint32_t op = kOp;
    const uint32_t flags = kStageFlags;
    // The texture transform that ApplyCell sets on the model.
    const uint32_t transform = 2;
    HGrMaterial material = GrMaterialCreate(1, &atlas, &op, &flags, nullptr, &transform, kMaterialFlags, kLabelSort);
    HandleClose(atlas);
    return material;
}

// Points the label's texture at one cell of an atlas with five cells to a row. The translation
// counts in cells because it comes after the scale: cell 7 gives column 2, row 1, and
// GMWEAPON_CELL_NONE (24) gives column 4, row 4.
void ApplyCell(CWeaponSlot* s)
{
    if (s->model == nullptr)
        return;
    GrTransIdentity(3);
    GrTransScale(3, 0.1875f, 0.1875f, 0);
    GrTransTranslate(3, Vec3{float(s->cell % 5) + 0.0390625f, float(s->cell / 5) + 0.0390625f, 0});
    GrModelSetTexTransform(s->model, 2);
}

// Places and tints the model for the present grow factor without rebuilding it, so it can run on
// each animation step. In a 104 x 104 frame with grow 0.75 the offset is 13 and the factor 1.5,
// which makes the 52 square 78 wide and centred.
void ApplyGrow(CWeaponSlot* s)
{
    if (s->model == nullptr)
        return;
    const float w = s->modelSize[0];
    const float h = s->modelSize[1];
    const float g = s->grow;
    GrTransIdentity(2);
    GrTransTranslate(2, Vec3{(1 - g) * w / 2, (1 - g) * h / 2, 0});
    const float k = g * std::min(w, h) / GMWEAPON_SLOT_SIZE;
    GrTransScale(2, k, k, k);
    GrModelSetTransform(s->model, 0);
    // Maps grow 0.75 to alpha 0 and grow 1 to 255; halfway, at 0.875, it is 127. The clamp keeps
    // the value within the top byte it is shifted into.
    const uint32_t alpha = uint32_t(std::clamp((g - GMWEAPON_GROW_INACTIVE) * 4 * 255, 0.0f, 255.0f));
    GrModelSetColor(s->model, (alpha << 24) | 0xFFFFFFu);
}

// Lets go of the current model; one the content shows is kept until the
// content is built again, which is asked for.
void RetireModel(CWeaponSlot* s)
{
    if (s->model == nullptr)
        return;
    if (s->drawn) {
        HandleCloseSafe(s->retired);
        s->retired = s->model;
        // The replacement is not in the content yet, so a further change before the next build may
        // close it directly and leaves `retired` alone.
        s->drawn = false;
        FrInvalidate(s->frame);
    } else {
        HandleClose(s->model);
    }
    s->model = nullptr;
}

// Makes the model from the slot's current items and size, and leaves it null when there is no size
// or a part fails. It does not add the model to the frame; SlotBuild does that, after the
// FrInvalidate that RetireModel asks for when the old model was on show.
void BuildModel(CWeaponSlot* s)
{
    RetireModel(s);
    if (s->modelSize[0] == 0 || s->modelSize[1] == 0)
        return;
    HGrMaterial materials[2] = {SlotMaterial(s), LabelMaterial()};
    HGrGeoset geosets[2] = {Quad(GMWEAPON_SLOT_SIZE), Quad(kLabelSize)};
    if (materials[0] != nullptr && materials[1] != nullptr && geosets[0] != nullptr && geosets[1] != nullptr)
        s->model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    // The local handles are closed on success and on failure alike; CloseSafe is needed because
    // any of them may be null here.
    for (HGrMaterial m : materials)
        HandleCloseSafe(m);
    for (HGrGeoset g : geosets)
        HandleCloseSafe(g);
    if (s->model == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "%s: the model of slot %d could not be made", kModule, s->set);
        return;
    }
    GrModelSetLayer(s->model, kModelLayer);
    GrTransIdentity(3);
    GrTransScale(3, 0.5f, 1, 0);
    GrModelSetTexTransform(s->model, 0);
    // Builds on the half-width scale still in matrix 3, which turns the left half into the right
    // half. An identity in between would lose the scale.
    GrTransTranslate(3, Vec3{1, 0, 0});
    GrModelSetTexTransform(s->model, 1);
    // Texture transform 3 belongs to the icon stages, which exist only if the set has an item.
    if (s->items[0] != 0 || s->items[1] != 0) {
        GrTransIdentity(3);
        GrTransTranslate(3, Vec3{-0.09375f, 0, 0});
        GrModelSetTexTransform(s->model, 3);
    }
    // A new model knows nothing of the slot's state, so the key cell and the grow factor are
    // applied to it again.
    ApplyCell(s);
    ApplyGrow(s);
}

void ReadItems(CWeaponSlot* s) { ItCliGetWeaponSet(uint32_t(s->set), &s->items[0], &s->items[1]); }

// Two items get the pair tip, one item the single tip whichever hand it is in, and an empty set
// none. It reads the stored items, so ReadItems has to run first.
void UpdateTip(const CWeaponSlot* s)
{
    if (s->items[0] != 0 && s->items[1] != 0) {
        const uint32_t tip[3] = {s->items[0], s->items[1], kTipNameFlags};
        FrSetTip(s->frame, 0, GmTipItemPairProc, tip, sizeof tip);
    } else if (s->items[0] != 0 || s->items[1] != 0) {
        const uint32_t tip[2] = {s->items[0] != 0 ? s->items[0] : s->items[1], kTipNameFlags};
        FrSetTip(s->frame, 0, GmTipItemProc, tip, sizeof tip);
    } else {
        FrClearTip(s->frame);
    }
}

// Finds the key bound to the set's action and updates the label only when it has changed. Without
// a binding the code is kKeyNone (117), for which GmWeaponKeyCell gives GMWEAPON_CELL_NONE. Before
// the first build only the cell is stored, and BuildModel applies it.
void RefreshKey(CWeaponSlot* s)
{
    uint32_t start = 0;
    uint32_t index = kKeyNone;
    uint32_t found = 0;
    if (FrKeyMapFind(kKeyActionFirstSet + uint32_t(s->set), &start, &found) != 0)
        index = found;
    if (int32_t(index) == s->keyIndex)
        return;
    s->keyIndex = int32_t(index);
    s->cell = GmWeaponKeyCell(index);
    ApplyCell(s);
}

// Only starts the change: Step moves the grow factor on each FR_MSG_TIME and unregisters the
// message at the end. The order changes at once because a full-size square reaches into its
// neighbours: at size 52 it ends at 52, while the next inactive square begins at 45.5.
void SetActive(CWeaponSlot* s, uint32_t active)
{
    s->active = active;
    FrSetOrder(s->frame, int32_t(active));
    FrRegisterMsg(s->frame, FR_MSG_TIME);
}

// Brings the slot to its final state without animation. The active set is read from ItCli, not
// from the last message, and grow jumps to its end value; a running animation then ends at the
// next Step.
void Refresh(CWeaponSlot* s)
{
    ReadItems(s);
    BuildModel(s);
    s->active = ItCliGetActiveWeaponSet() == uint32_t(s->set) ? 1 : 0;
    s->grow = s->active != 0 ? 1.0f : GMWEAPON_GROW_INACTIVE;
    FrSetOrder(s->frame, int32_t(s->active));
    // Needed after BuildModel, which applied the grow factor from before the lines above changed
    // it.
    ApplyGrow(s);
    ApplyCell(s);
    UpdateTip(s);
}

// Moves grow towards the end that `active` names, so a reversal in mid-animation continues from
// the present size. The end is noticed one step after it is reached, and the time message is
// dropped then.
void Step(CWeaponSlot* s, float dt)
{
    if (s->active != 0) {
        if (s->grow >= 1.0f) {
            FrUnregisterMsg(s->frame, FR_MSG_TIME);
            return;
        }
        s->grow = std::min(1.0f, s->grow + kGrowRate * dt);
    } else {
        if (s->grow <= GMWEAPON_GROW_INACTIVE) {
            FrUnregisterMsg(s->frame, FR_MSG_TIME);
            return;
        }
        s->grow = std::max(GMWEAPON_GROW_INACTIVE, s->grow - kGrowRate * dt);
    }
    ApplyGrow(s);
}

void SlotBuild(CWeaponSlot* s, const FrBuildRecord* build)
{
    // Only a build of the model's layer replaces what it shows.
    if ((build->layers & (1u << kContentLayer)) == 0)
        return;
    // The content that showed the retired model is gone.
    HandleCloseSafe(s->retired);
    s->retired = nullptr;
    // Has to be cleared before Refresh: the old content is gone, so RetireModel may close the old
    // model directly instead of retiring it and invalidating the frame during its own build.
    s->drawn = false;
    s->modelSize[0] = build->width;
    s->modelSize[1] = build->height;
    Refresh(s);
    if (s->model != nullptr) {
        FrAddModels(s->frame, 1, &s->model, kContentLayer);
        s->drawn = true;
    }
}

// Serves both hovering and dropping. Hovering only writes the acceptance code through the pointer
// in the record, while a drop switches to this set if needed and then broadcasts the equip request
// with the item and the player's agent.
void SlotDrop(CWeaponSlot* s, const FrDragRecord* drag, bool drop)
{
    if (drag == nullptr || drag->value != GMWEAPON_DRAG_ITEM || drag->data == nullptr)
        return;
    const uint32_t item = *static_cast<const uint32_t*>(drag->data);
    if (!IsWeapon(item))
        return;
    if (!drop) {
        if (drag->acceptance != 0)
            *reinterpret_cast<uint32_t*>(drag->acceptance) = kAccepted;
        return;
    }
    // The press runs through the bar's Select, which sets `active` through TellSlots before the
    // call returns. If it is still 0, the bar declined, for instance because another switch is
    // pending, and the item must not go into a different set.
    if (s->active == 0) {
        FrNotifyParent(s->frame, kNotifyPressed, uint32_t(s->set), 0);
        if (s->active == 0)
            return;
    }
    const uint32_t record[2] = {item, CharCliGetPlayerAgentId()};
    FrUiBroadcast<GMWEAPON_UI_EQUIP>(record);
}

// The panel ----------------------------------------------------------------------------------------

void TellSlots(const CWeaponBar* b, uint32_t set)
{
    // Each slot gets the same set number and compares it with its own, so this one message lights
    // one slot and dims the others.
    for (uint32_t i = 0; i < GMWEAPON_SETS; ++i)
        if (const HFrame slot = SlotOf(b->frame, i); slot != 0)
            FrUiSend<GMWEAPON_UI_ACTIVE>(slot, {0, set});
}

// Brings the slot frame in line with the preference and does nothing if it already is, so it can
// be called for every preference message. The set number goes along as the creation parameter that
// the slot's OnAttach reads.
void MakeSlot(const CWeaponBar* b, uint32_t set, bool on)
{
    const HFrame slot = SlotOf(b->frame, set);
    if (on && slot == 0) {
        char16_t name[8] = u"Slot1";
        name[4] = char16_t(u'1' + set);
        FrCreate(b->frame, 0, GMWEAPON_SLOT_CHILD + int32_t(set), GmWeaponSlotProc, set, name);
    } else if (!on && slot != 0) {
        FrDestroy(slot);
    }
}

// Nothing happens while an earlier request is unanswered or when the set is switched off.
// Otherwise a different set is highlighted and requested, while choosing the set already shown
// drops the bundle the player carries, if any. `shown` is not touched, so a refusal can restore
// it.
void Select(CWeaponBar* b, uint32_t set)
{
    ED_ASSERT(set < GMWEAPON_SETS);
    if (b->requested != kNoRequest || !SetEnabled(set))
        return;
    if (set != b->shown) {
        TellSlots(b, set);
        b->requested = set;
        CharCliSendRequest43(set);
    } else if (const uint32_t agent = CharCliGetPlayerAgentId();
               agent != 0 && CharCliGetAgentBundleItem(agent) != 0) {
        CharCliSendDropBundle();
    }
    // Also runs when the set was already the shown one; an empty set is not sent.
    if (GmChatIsAction148Held()) {
        uint32_t first = 0;
        uint32_t second = 0;
        ItCliGetWeaponSet(set, &first, &second);
        if (first != 0 || second != 0)
            CharCliSendWeaponSet(CharCliGetPlayerAgentId(), first, second);
    }
}

// Steps to the next set that is switched on. With sets 0 and 2 on and 0 shown, forward passes 1
// and selects 2. If no other set is on, the walk returns to its start and selects that, which acts
// like a press on the shown slot.
void Cycle(CWeaponBar* b, bool forward)
{
    // The active set is the server's word: one beyond the four sets starts
    // the walk at set 0.
    uint32_t start = b->shown < GMWEAPON_SETS ? b->shown : ItCliGetActiveWeaponSet();
    if (start >= GMWEAPON_SETS)
        start = 0;
    uint32_t set = start;
    for (uint32_t i = 0; i < GMWEAPON_SETS; ++i) {
        // Backwards adds 3 instead of subtracting 1, which keeps the unsigned value from wrapping
        // below 0: from 0 it gives 3.
        set = (set + (forward ? 1 : GMWEAPON_SETS - 1)) % GMWEAPON_SETS;
        if (set == start || SetEnabled(set))
            break;
    }
    Select(b, set);
}

void CWeaponBar::OnAttach(const uintptr_t*)
{
    CWeaponBar* const b = this;
    b->shown = ItCliGetActiveWeaponSet();
    // Comes before the slots are made, since SlotMaterial makes no material without the
    // background.
    if (s_backgroundHolds++ == 0) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(kBackground, name);
        s_background = GrTextureLoad(name, kLoadFlags);
    }
    FrRegisterMsg(b->frame, GMWEAPON_UI_PREF);
    FrRegisterMsg(b->frame, GMWEAPON_UI_ACTIVE);
    FrRegisterMsg(b->frame, GMWEAPON_UI_REFUSED);
    FrSetMouseFlags(b->frame, 0, 0xFFFFFFFFu);
    for (uint32_t set = 0; set < GMWEAPON_SETS; ++set)
        MakeSlot(b, set, SetEnabled(set));
}

// Positions go by set number, not by the count of existing slots, so a set that is switched off
// leaves its place empty. Row 0 ends at `height` and later rows lie below it: a 2 x 2 grid of size
// 52 in a 91 x 91 area puts row 0 at y = 39 and row 1 at 0.
void BarLayout(const CWeaponBar* b, float width, float height)
{
    const GmWeaponGrid grid = GmWeaponBarFit(width, height);
    const float step = grid.size * (1 - kOverlap);
    for (uint32_t i = 0; i < GMWEAPON_SETS; ++i) {
        const HFrame slot = SlotOf(b->frame, i);
        if (slot == 0)
            continue;
        const float pos[2] = {float(i % grid.columns) * step, height - float(i / grid.columns) * step - grid.size};
        const float size[2] = {grid.size, grid.size};
        FrSetPos(slot, pos, size);
    }
}

void BarBroadcast(CWeaponBar* b, uint32_t id, uintptr_t arg)
{
    switch (id) {
    case GMWEAPON_UI_PREF:
        if (const PrefMsgValue* pref = FrUiArg<GMWEAPON_UI_PREF>(arg);
            pref != nullptr && pref->index >= GMWEAPON_PREF_FIRST && pref->index < GMWEAPON_PREF_FIRST + GMWEAPON_SETS) {
            MakeSlot(b, pref->index - GMWEAPON_PREF_FIRST, SetEnabled(pref->index - GMWEAPON_PREF_FIRST));
            // The new slot has no place until the layout runs again.
            FrInvalidateSize(b->frame);
        }
        return;
    case GMWEAPON_UI_ACTIVE:
        // {key, set}
        if (const auto* active = FrUiArg<GMWEAPON_UI_ACTIVE>(arg);
            active != nullptr && b->requested != kNoRequest && active->w[1] == b->requested) {
            b->shown = b->requested;
            TellSlots(b, b->shown);
        }
        // Ends the wait; until then Select ignores every choice.
        b->requested = kNoRequest;
        return;
    case GMWEAPON_UI_REFUSED:
        b->requested = kNoRequest;
        // Moves the highlight back from the refused set to `shown`.
        TellSlots(b, b->shown);
        return;
    default:
        return;
    }
}

void SlotBroadcast(CWeaponSlot* s, uint32_t id, uintptr_t arg)
{
    switch (id) {
    case GMWEAPON_UI_SET_ITEMS:
        // {key, set}
        if (const auto* given = FrUiArg<GMWEAPON_UI_SET_ITEMS>(arg); given != nullptr && given->w[1] == uint32_t(s->set)) {
            ReadItems(s);
            // Without a model nothing has to be replaced: the first SlotBuild reads the items
            // again itself.
            if (s->model != nullptr)
                BuildModel(s);
            UpdateTip(s);
        }
        return;
    case GMWEAPON_UI_ICON:
        // {item}
        if (const auto* icon = FrUiArg<GMWEAPON_UI_ICON>(arg); icon != nullptr && s->model != nullptr && icon->w[0] != 0 &&
                                                              (icon->w[0] == s->items[0] || icon->w[0] == s->items[1]))
            BuildModel(s);
        return;
    default:
        return;
    }
}

} // namespace

// Picks 1, 2 or 4 columns by comparing the area's ratio with 0.25, 1 and 4, the ratios of columns
// to rows, then takes the largest slot that fits both ways. For 200 x 100 the ratio 2 is nearest
// to 1, so the grid is 2 x 2 and the size 100 / 1.75, about 57.1. On a tie the smaller column
// count stays.
GmWeaponGrid GmWeaponBarFit(float width, float height)
{
    // Avoids dividing by zero; the size 0 gives slots without extent.
    if (height == 0)
        return {GMWEAPON_SETS, 1, 0};
    const float ratio = width / height;
    uint32_t best = 1;
    float bestError = INFINITY;
    for (uint32_t c : {1u, 2u, 4u}) {
        const float error = std::fabs(ratio - float(c * c) / 4);
        if (error < bestError) {
            bestError = error;
            best = c;
        }
    }
    const uint32_t rows = GMWEAPON_SETS / best;
    const float size = std::min(width / (float(best) - float(best - 1) * kOverlap),
                                height / (float(rows) - float(rows - 1) * kOverlap));
    return {best, rows, size};
}

// The reverse of the size formula in GmWeaponBarFit: four columns of size 52 take 208 - 39 = 169.
void GmWeaponBarMeasure(const GmWeaponGrid& grid, float* out)
{
    out[0] = float(grid.columns) * grid.size - float(grid.columns - 1) * grid.size * kOverlap;
    out[1] = float(grid.rows) * grid.size - float(grid.rows - 1) * grid.size * kOverlap;
}

// Two code ranges share the cells 0-8, and 48 and 95 share cell 9. The codes 32-43 take the cells
// 10-21, for example 32 gives 10. Every other code, kKeyNone included, gives the cell for no key.
uint32_t GmWeaponKeyCell(uint32_t code)
{
    if (code >= 49 && code <= 57)
        return code - 49;
    if (code >= 96 && code <= 104)
        return code - 96;
    if (code == 48 || code == 95)
        return 9;
    if (code >= 32 && code <= 43)
        return code - 22;
    return GMWEAPON_CELL_NONE;
}

void GmWeaponDrawnSquare(float scale, float grow, float* offset, float* side)
{
    *side = scale * grow * GMWEAPON_SLOT_SIZE;
    *offset = (1 - grow) * scale * GMWEAPON_SLOT_SIZE / 2;
}

// Follows the animated size, so the margin around an inactive slot is no target: at scale 1 and
// grow 0.75 a point must lie between 6.5 and 45.5 on both axes. On the shared edge of two inactive
// slots neither is hit.
bool GmWeaponHits(float scale, float grow, float x, float y)
{
    float offset = 0;
    float side = 0;
    GmWeaponDrawnSquare(scale, grow, &offset, &side);
    return 0 < x - offset && x - offset < side && 0 < y - offset && y - offset < side;
}

// The procedure check comes first because only a weapon slot understands kMsgGetSlot and fills the
// pointer. The model in the result is the slot's own handle, so the caller must not close it.
bool GmWeaponSlotGet(HFrame slot, GmWeaponSlotState* out)
{
    if (slot == 0 || FrHasProc(slot, GmWeaponSlotProc) == 0)
        return false;
    const CWeaponSlot* s = nullptr;
    FrSendMsg(slot, kMsgGetSlot, Ptr(&s), nullptr);
    if (s == nullptr)
        return false;
    *out = {uint32_t(s->set), s->active, s->scale, s->grow, {s->items[0], s->items[1]}, s->cell, s->model};
    return true;
}

namespace {

void CWeaponBar::OnDetach()
{
    // Slots have to be built while a bar holds the texture, as they read s_background directly.
    if (--s_backgroundHolds == 0)
        HandleCloseSafe(s_background);
}

// What the bar handles ends here, without the base: a slot's press, its
// size, its own messages and every broadcast.
bool CWeaponBar::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CWeaponBar* const b = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // The child and argument ranges are checked here because Select asserts on a set beyond 3.
        if (n->childId >= GMWEAPON_SLOT_CHILD && n->childId < GMWEAPON_SLOT_CHILD + int32_t(GMWEAPON_SETS) &&
            n->code == kNotifyPressed && n->arg < GMWEAPON_SETS)
            Select(b, uint32_t(n->arg));
        return true;
    }
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [b](float w, float h) { BarLayout(b, w, h); });
        return true;
    case FR_MSG_MEASURE:
        CtlOnMeasure(arg, [](const FrMeasureMsg* m) { GmWeaponBarMeasure(GmWeaponBarFit(m->width, m->height), m->size); });
        return true;
    case GMWEAPON_MSG_SELECT:
        Select(b, uint32_t(arg));
        return true;
    case GMWEAPON_MSG_CYCLE:
        Cycle(b, arg != 0);
        return true;
    default:
        // Lower messages go on to the base; from FR_MSG_UI upwards they count as broadcasts and
        // end here, known or not.
        if (record->message < FR_MSG_UI) return false;
        BarBroadcast(b, record->message, arg);
        return true;
    }
}

void CWeaponSlot::OnAttach(const uintptr_t* param)
{
    CWeaponSlot* const s = this;
    // Comes first: the items, the tip and the key lookup below all depend on the set number.
    s->set = int32_t(*param);
    ED_ASSERT(s->set >= 0 && s->set < int32_t(GMWEAPON_SETS));
    FrSetMouseFlags(s->frame, FR_MOUSE_DROP, 0);
    static constexpr float kTipOffset[2] = {0, 0};
    FrSetTipParams(s->frame, 10, 3, kTipOffset);
    ReadItems(s);
    UpdateTip(s);
    // GMWEAPON_UI_ACTIVE is not registered here. Only the bar listens to that broadcast and passes
    // it on with TellSlots, which lets it show a requested set before the answer.
    FrRegisterMsg(s->frame, GMWEAPON_UI_ICON);
    FrRegisterMsg(s->frame, GMWEAPON_UI_SET_ITEMS);
    FrRegisterMsg(s->frame, FR_MSG_KEY_MAP);
    RefreshKey(s);
}

void CWeaponSlot::OnDetach()
{
    // Both may exist at once when the slot goes between a model change and the next content build.
    HandleCloseSafe(model);
    HandleCloseSafe(retired);
}

// What the slot handles ends here, without the base: its drawing, hit
// test, press, drops, size, steps, keys, the pointer to it and every
// broadcast.
bool CWeaponSlot::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CWeaponSlot* const s = this;
    *result = 0;
    switch (record->message) {
    case kMsgGetSlot:
        *reinterpret_cast<const CWeaponSlot**>(arg) = s;
        return true;
    case FR_MSG_BUILD:
        SlotBuild(s, reinterpret_cast<const FrBuildRecord*>(arg));
        return true;
    case FR_MSG_HIT_CLIENT: {
        const auto* m = reinterpret_cast<const FrHitTestMsg*>(arg);
        *m->code = GmWeaponHits(s->scale, s->grow, m->x, m->y) ? 1 : 0;
        return true;
    }
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseRecord*>(arg);
        // Only button 0 selects, and the slot merely reports it; the highlight comes back from the
        // bar.
        if (m != nullptr && m->button == 0)
            FrNotifyParent(s->frame, kNotifyPressed, uint32_t(s->set), 0);
        return true;
    }
    case FR_MSG_DROP:
        SlotDrop(s, reinterpret_cast<const FrDragRecord*>(arg), true);
        return true;
    case FR_MSG_DRAG_OVER:
        SlotDrop(s, reinterpret_cast<const FrDragRecord*>(arg), false);
        return true;
    case FR_MSG_CLIENT_SIZE:
        // The smaller side counts, as in ApplyGrow, so the hit area and the drawn square agree in
        // size.
        CtlOnClientSize(arg, [s](float w, float h) { s->scale = std::min(w, h) / GMWEAPON_SLOT_SIZE; });
        return true;
    case FR_MSG_TIME:
        Step(s, *reinterpret_cast<const float*>(arg));
        return true;
    case FR_MSG_KEY_MAP:
        RefreshKey(s);
        return true;
    case GMWEAPON_UI_ACTIVE: {
        if (const auto* active = FrUiArg<GMWEAPON_UI_ACTIVE>(arg); active != nullptr)
            SetActive(s, active->w[1] == uint32_t(s->set) ? 1 : 0);
        return true;
    }
    default:
        if (record->message < FR_MSG_UI) return false;
        SlotBroadcast(s, record->message, arg);
        return true;
    }
}

} // namespace

uint32_t GmWeaponBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CWeaponBar>::Proc(record, arg, out);
}

uint32_t GmWeaponSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CWeaponSlot>::Proc(record, arg, out);
}
