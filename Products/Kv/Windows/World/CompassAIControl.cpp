// CompassAIControl: see the header.
#include "Products/Kv/Windows/World/CompassAIControl.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/World/Compass.h"
#include "Products/Kv/Windows/World/CompassWindow.h"

namespace {

// The sectors of the four slots by c = a / |(a, b)|, each open at both ends;
// the clear button's sector follows.
constexpr float kSectors[] = {-0.520667f, -0.251113f, 0.0528229f, 0.337979f, 0.619561f, 0.887481f};
// Indexed by the tip index that CompassTipIndex returns. The last three entries repeat one string,
// which UpdateTip completes with the hero's name.
constexpr uint32_t kTipStrings[] = {24, 51741, 50495, 51766, 50496, 50496, 50496};
// The backdrop's texture, material and render layer; the content layers of
// the backdrop, the slot buttons and the clear button.
constexpr uint32_t kArcTextureFlags = 16, kArcOp = 7, kArcLayerFlags = 2432, kMaterialFlags = 992, kArcSort = 15;
constexpr uint32_t kRenderLayer = 6;
constexpr uint32_t kBackdropContent = 4, kSlotContent = 5, kClearContent = 2;
// The buttons' quads in 256ths of the width: slot i from 53 + 32 i, 64
// wide, from -1 to 63; the clear button (165, 14)-(229, 78).
constexpr float kSlotLeft = 53, kSlotStep = 32, kButtonSide = 64, kSlotBottom = -1;
constexpr float kClearLeft = 165, kClearBottom = 14;
// A plain name as a text: string 8 with the name as literal parameter 7.
constexpr uint32_t kLiteralString = 8, kLiteralParam = 7;

// Textures are loaded by name, so a file id is first written out as one into a buffer of
// FILE_ID_NAME_CHARS.
std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// Asks the compass window slot by slot and stops at the first placed flag. The window owns the
// flag state and this control keeps no copy; a query that writes nothing counts as not placed.
bool AnyPlaced(HFrame compass)
{
    for (uint32_t slot = 0; slot < 4; ++slot) {
        uint32_t placed = 0;
        FrSendMsg(compass, COMPASS_MSG_PLACED, slot, &placed);
        if (placed != 0) return true;
    }
    return false;
}

bool Placed(HFrame compass, uint32_t slot)
{
    uint32_t placed = 0;
    FrSendMsg(compass, COMPASS_MSG_PLACED, slot, &placed);
    return placed != 0;
}

// Builds the arc as a quad over the unit square, which Resize later scales to the disc. Each stage
// runs only if the one before succeeded, so a missing texture or material ends in a null model,
// which the other methods accept.
HGrModel Backdrop()
{
    HGrTexture texture = GrTextureLoad(IdName(COMPASS_BUTTON_ARC_FILE).c_str(), kArcTextureFlags);
    uint32_t op = kArcOp, layerFlags = kArcLayerFlags;
    HGrMaterial material =
        texture != nullptr ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, kArcSort)
                           : nullptr;
    const float rect[4] = {0, 0, 1, 1};
    HGrModel model = material != nullptr ? GrBuildQuadModel(rect, 0, 0, material) : nullptr;
    // The texture and material handles are local to this function and are closed on success and
    // failure alike; only the model goes to the caller.
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    if (model == nullptr) return nullptr;
    GrModelSetLayer(model, kRenderLayer);
    // The arc's texture is drawn flipped upright over the unit square.
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransLoadAxes(GR_STACK_TEXTURE, Vec4{1, 0, 0, 0.5f}, Vec4{0, -1, 0, 0.5f}, Vec4{0, 0, 1, 0});
    GrTransScale(GR_STACK_TEXTURE, 0.5f, 0.5f, 0.5f);
    // The model takes its texture transform from the top of the stack, so this must come before
    // the pop that restores the previous one.
    GrModelSetTexTransform(model, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
    return model;
}

} // namespace

// Tells whether a point lies in the lower half of the button ring (y is up, so b < 0 is below the
// middle). The radius is compared squared, so both ring constants are squared shares of the disc
// size. w and h must not be 0.
bool CompassButtonRing(float x, float y, float w, float h)
{
    const float a = x / w - 0.5f, b = y / h - 0.5f;
    const float r2 = a * a + b * b;
    return r2 > COMPASS_RING_INNER && r2 < COMPASS_RING_OUTER && b < 0;
}

CompassButtonHit CompassButtonHitTest(float x, float y, float w, float h, bool anyPlaced)
{
    if (!CompassButtonRing(x, y, w, h)) return {COMPASS_SLOT_NONE, false};
    const float a = x / w - 0.5f, b = y / h - 0.5f;
    // The ring test has left b below 0, so the length divided by is not 0. Example: the middle of
    // slot 0's quad, (85, 31) on a disc of 256, gives a = -0.168, b = -0.379 and c = -0.405,
    // inside the first sector.
    return CompassButtonElementOf(a / std::sqrt(a * a + b * b), anyPlaced);
}

// In the lower half c grows steadily from left to right, so one number picks the button. The
// comparisons are strict: a point exactly on a boundary belongs to no button.
CompassButtonHit CompassButtonElementOf(float c, bool anyPlaced)
{
    for (uint32_t slot = 0; slot < 4; ++slot)
        if (kSectors[slot] < c && c < kSectors[slot + 1]) return {slot, false};
    if (kSectors[4] < c && c < kSectors[5]) return {COMPASS_SLOT_NONE, anyPlaced};
    return {COMPASS_SLOT_NONE, false};
}

// A hero slot is usable when at least that many heroes are activated: with two, slots 1 and 2 give
// 1 and slot 3 gives 0. The party slot needs one activated hero, or else the party conditions at
// the end. Instance type 0 rules out every slot.
uint32_t CompassFlagAvailable(uint32_t slot)
{
    if (MsCliGetInstanceType() == 0) return 0;
    const uint32_t heroes = CompassHeroCount();
    if (slot >= 1 && slot <= COMPASS_HERO_SLOTS) return heroes >= slot ? 1 : 0;
    if (slot != COMPASS_SLOT_PARTY) return 0;
    if (heroes != 0) return 1;
    const uint32_t party = PyCliGetOwnPartyId();
    return PyCliIsFlag7() && (PyCliGetPartyMemberCount(party) != 0 || PyCliGetPartyHeroCount(party) != 0) ? 1 : 0;
}

// The cells come in groups of one per slot, so the state picks the group and the slot is added.
// The order of the tests is the precedence: unusable hides everything else, and hovering outranks
// armed and placed, which then only choose the active hover group.
uint32_t CompassButtonCell(uint32_t slot, bool usable, bool hovered, bool armed, bool placed)
{
    if (!usable) return COMPASS_CELL_UNUSABLE + slot;
    if (hovered) return (placed || armed ? COMPASS_CELL_HOVERED_ACTIVE : COMPASS_CELL_HOVERED) + slot;
    if (armed) return COMPASS_CELL_ARMED + slot;
    if (placed) return COMPASS_CELL_PLACED + slot;
    return slot;
}

uint32_t CompassClearCell(bool anyPlaced, bool hovered)
{
    if (!anyPlaced) return COMPASS_CELL_CLEAR_INERT;
    return hovered ? COMPASS_CELL_CLEAR_HOVERED : COMPASS_CELL_CLEAR;
}

// A placed flag gets the same tip whichever slot it belongs to, so this test precedes the split
// into party and heroes. Hero tips follow the leader's tip directly, hero 1 at one past it.
uint32_t CompassTipIndex(bool clearHovered, uint32_t element, bool placed, bool leader)
{
    if (clearHovered) return COMPASS_TIP_CLEAR;
    if (element >= COMPASS_SLOT_NONE) return COMPASS_TIP_NONE;
    if (placed) return COMPASS_TIP_PLACED;
    if (element == COMPASS_SLOT_PARTY) return leader ? COMPASS_TIP_PARTY_LEADER : COMPASS_TIP_PARTY;
    return COMPASS_TIP_PARTY_LEADER + element;
}

uint32_t CompassTipString(uint32_t index) { return index < COMPASS_TIP_NONE ? kTipStrings[index] : 0; }

// Chooses the tip's side from the frame's mapped x. On a screen 1600 wide the limit is 400, and
// exactly 400 still takes the second placement. The horizontal offsets mirror each other: 50 or
// -50 for a width of 200.
CompassTipPlace CompassTipPlacement(float mappedX, float screenWidth, float w, float h)
{
    if (mappedX > screenWidth / 4) return {{w / 4, h * 0.1f}, 3, 12};
    return {{-w / 4, h * 0.1f}, 5, 10};
}

// The flag buttons' object ------------------------------------------------------------------------

CompassAIControl::CompassAIControl(HFrame compass, float s, HFrameImageList list) : frame(compass)
{
    backdrop = Backdrop();
    // The control holds its own duplicate of the image list, closed in the destructor, so the
    // caller's handle remains the caller's to close.
    images = list != nullptr ? static_cast<HFrameImageList>(HandleDuplicate(list)) : nullptr;
    // Must follow the creation of the backdrop, since Resize also sets that model's scale.
    Resize(s);
}

CompassAIControl::~CompassAIControl()
{
    HandleCloseSafe(backdrop);
    HandleCloseSafe(images);
}

void CompassAIControl::Resize(float s)
{
    // Stored before the backdrop check because hit testing and the button quads depend on the size
    // even without a backdrop.
    size[0] = size[1] = s;
    if (backdrop == nullptr) return;
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    const float k = std::min(size[0], size[1]);
    GrTransScale(GR_STACK_MODEL, k, k, k);
    GrModelSetTransform(backdrop, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

CompassButtonHit CompassAIControl::HitTest(float x, float y) const
{
    if (size[0] <= 0 || size[1] <= 0) return {COMPASS_SLOT_NONE, false};
    if (!CompassButtonRing(x, y, size[0], size[1])) return {COMPASS_SLOT_NONE, false};
    // Passing true reports the clear sector unconditionally, so the window is asked about placed
    // flags only when the point is really on that button.
    const CompassButtonHit hit = CompassButtonHitTest(x, y, size[0], size[1], true);
    // The clear button counts only while some flag is placed.
    if (hit.clear && !AnyPlaced(frame)) return {COMPASS_SLOT_NONE, false};
    return hit;
}

void CompassAIControl::Hover(float x, float y)
{
    const CompassButtonHit hit = HitTest(x, y);
    if (hit.element < COMPASS_SLOT_NONE && CompassFlagAvailable(hit.element) == 0) return;
    // Moving within one button changes nothing, so the frame is invalidated only when the hovered
    // element changes.
    if (hit.element == hovered && hit.clear == clearHovered) return;
    hovered = hit.element;
    clearHovered = hit.clear;
    FrInvalidate(frame);
}

// Only the hover state is reset here; the tip goes away in UpdateTip, which Build calls at its
// end.
void CompassAIControl::MouseLeft()
{
    hovered = COMPASS_SLOT_NONE;
    clearHovered = false;
    FrInvalidate(frame);
}

// While something is hovered, any point is claimed. Otherwise the whole lower ring is, including
// the parts outside the sectors where HitTest finds no button.
bool CompassAIControl::Claims(float x, float y) const
{
    if (hovered != COMPASS_SLOT_NONE || clearHovered) return true;
    return size[0] > 0 && size[1] > 0 && CompassButtonRing(x, y, size[0], size[1]);
}

// Unlike Hover, this still reports a slot that is not available, with unusable set, so the caller
// can tell it from a press beside the buttons. It changes no state.
CompassFlagHit CompassAIControl::PressTest(float x, float y) const
{
    const CompassButtonHit hit = HitTest(x, y);
    CompassFlagHit out;
    out.element = hit.element;
    out.clear = hit.clear;
    out.unusable = hit.element < COMPASS_SLOT_NONE && CompassFlagAvailable(hit.element) == 0;
    return out;
}

void CompassAIControl::Build()
{
    if (backdrop != nullptr) FrAddModels(frame, 1, &backdrop, kBackdropContent);
    uint32_t armed = COMPASS_SLOT_NONE;
    FrSendMsg(frame, COMPASS_MSG_ARMED, 0, &armed);
    // One 256th of the disc size. At size 512 it is 2, so slot 1 spans x from (53 + 32) * 2 = 170
    // to 298 and y from -2 to 126.
    const float e = size[0] / 256;
    bool any = false;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        const bool placed = Placed(frame, slot);
        any = any || placed;
        const uint32_t cell = CompassButtonCell(slot, CompassFlagAvailable(slot) != 0, hovered == slot, armed == slot, placed);
        cells[slot] = cell;
        // Quads are 64 wide but only 32 apart, so neighbours overlap by half. That is why hits are
        // decided by sector and not by these rectangles.
        const float left = (kSlotLeft + kSlotStep * float(slot)) * e;
        const float rect[4] = {left, kSlotBottom * e, left + kButtonSide * e, (kSlotBottom + kButtonSide) * e};
        HGrModel model = nullptr;
        if (images != nullptr) FrAddImageListItem(frame, rect, images, cell, kSlotContent, &model);
        HandleCloseSafe(model);
    }
    const float rect[4] = {kClearLeft * e, kClearBottom * e, (kClearLeft + kButtonSide) * e, (kClearBottom + kButtonSide) * e};
    // Needs the loop finished, since any is complete only after all four slots were asked.
    cells[4] = CompassClearCell(any, clearHovered);
    HGrModel model = nullptr;
    if (images != nullptr) FrAddImageListItem(frame, rect, images, cells[4], kClearContent, &model);
    HandleCloseSafe(model);
    UpdateTip();
}

void CompassAIControl::UpdateTip()
{
    float origin[2] = {0, 0}, mapped[2] = {0, 0}, screen[2] = {0, 0};
    FrMapPoint(frame, origin, 0, mapped);
    FrGetGeometry(0, nullptr, screen, nullptr, nullptr);
    const CompassTipPlace place = CompassTipPlacement(mapped[0], screen[0], size[0], size[1]);
    uint32_t index;
    if (clearHovered) {
        index = COMPASS_TIP_CLEAR;
    } else if (hovered >= COMPASS_SLOT_NONE) {
        if (shownTip != COMPASS_TIP_NONE) FrClearTip(frame);
        shownTip = COMPASS_TIP_NONE;
        return;
    } else {
        index = CompassTipIndex(false, hovered, Placed(frame, hovered), PyCliIsFlag7());
    }
    if (index == COMPASS_TIP_NONE) {
        FrClearTip(frame);
        shownTip = index;
        return;
    }
    // The tip is left alone while it is the right one and still up; if the frame has lost it, it
    // is set again.
    if (index == shownTip && FrHasTip(frame) != 0) return;
    shownTip = index;
    EncodedText text;
    if (index >= COMPASS_TIP_HERO) {
        // Turns the tip index back into a slot from 1 to 3. CompassHeroAgent asserts that this
        // hero is activated; Hover admits only slots available at that moment.
        const CharCliName name = CharCliGetAgentName(CompassHeroAgent(index - COMPASS_TIP_HERO + 1));
        // An encoded name can be a parameter as it is, a plain one must first be wrapped as a
        // literal text, and with neither the string is shown without a name.
        if (name.encoded != nullptr)
            text = TextEncodeIdArgs(CompassTipString(index), COMPASS_TIP_HERO_NAME_PARAM, name.encoded, 0);
        else if (name.plain != nullptr)
            text = TextEncodeIdArgs(CompassTipString(index), COMPASS_TIP_HERO_NAME_PARAM,
                                    TextEncodeIdArgs(kLiteralString, kLiteralParam, name.plain, 0), 0);
        else
            text = TextEncodeId(CompassTipString(index));
    } else {
        text = TextEncodeId(CompassTipString(index));
    }
    if (text == nullptr) return;
    // The size is in bytes and includes the terminator: a text of length 10 passes 22.
    FrSetTip(frame, 0, UiTipProc, text, uint32_t((TextLength(text) + 1) * sizeof(uint16_t)));
    FrSetTipParams(frame, place.reference, place.alignment, place.offset);
}
