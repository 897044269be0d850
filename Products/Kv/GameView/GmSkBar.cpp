// GmSkBar: see the header.
//
// The character client's skill queries answer 0 for an agent without a bar,
// so a slot of an agent the client does not know shows an empty slot. The
// recharge query answers 0x7FFFFFFF (or the full 32-bit maximum) for a
// recharge the server holds: the icon then shows an unending sweep.
#include "Products/Kv/GameView/GmSkBar.h"

#include <cmath>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmCursor.h"
#include "Products/Kv/GameView/GmOverlay.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"


namespace {

// Runs the skill bar as two frame procedures. The bar creates one child per slot, fits the grid,
// draws the border for its side and relays agent and side changes. Each slot shows one skill bar
// entry of the character client through an icon child. Clicks and drops become calls to the
// character client, and the slot's own skill and copy number stay as they were. They are reread
// when the agent changes or UI_MSG_SKILL_BAR arrives. That reread must come before a full refresh,
// which asserts that the cached pair equals the client's.
constexpr const char* kModule = "GmSkBar";
constexpr uint32_t kSides = 4;
constexpr uint32_t kLocks = 2;
// One past the last valid side, so it differs from each real side and fails the range test in
// BarBuild. kLockUnset does the same for the lock.
constexpr uint32_t kSideUnset = 4;
constexpr uint32_t kLockUnset = 2;
// The style bits that the bar hands down to its slots, which then test them on their own frame.
constexpr uint32_t kSlotStyleMask = GMSKBAR_STYLE_TIPS | GMSKBAR_STYLE_EDIT | GMSKBAR_STYLE_USE;
constexpr uint32_t kIconStyle = 0x880;
constexpr uint32_t kPrefConciseTips = 52;
constexpr uint32_t kPrefSealedSeed = 34;
constexpr uint32_t kKeyActionFirstSlot = 164;
constexpr uint32_t kKeyNone = 117;
constexpr uint32_t kHintFirstSlot = 6;
constexpr uint32_t kCallOutBar = 9;
constexpr uint32_t kAccepted = 3;
constexpr uint32_t kDimColour = 0xA0000000u;   // black at alpha 160
constexpr int32_t kDimOrder = 2;
constexpr uint32_t kSkillMoved = 411;
constexpr uint32_t kSkillMovedFrom = 3068;
constexpr uint32_t kLimitedText = 72196;
constexpr uint32_t kLimitedChannel = 10;
// From this value up a recharge counts as unending, which also takes in 0xFFFFFFFF.
constexpr uint32_t kUnending = 0x7FFFFFFFu;
constexpr uint32_t kDragBytes = sizeof(GmSkBarDrag);
constexpr uint32_t kDragSize = 12;
// Private question to a slot frame: arg is the address of a pointer that receives the slot's
// state. GmSkBarSlotGet sends it.
constexpr uint32_t kMsgGetSlot = FR_MSG_CONTROL + 100;
// The drag record is three 32-bit words (skill, agent, source slot), and its size is passed with
// every drag begun here.
static_assert(kDragBytes == kDragSize);

// Side + 4 x lock: locked rows first.
constexpr GmSkBarSide kRows[kSides * kLocks] = {
    {143021, {16, 11, 16, 7}, 0, 10, 3, {0, 18}},
    {143022, {11, 16, 7, 16}, 0, 12, 10, {18, 0}},
    {143022, {7, 16, 11, 16}, 1, 10, 12, {-18, 0}},
    {143021, {16, 7, 16, 11}, 2, 3, 10, {0, -18}},
    {143023, {16, 11, 16, 7}, 0, 10, 3, {0, 18}},
    {143024, {11, 16, 7, 16}, 0, 12, 10, {18, 0}},
    {143024, {7, 16, 11, 16}, 1, 10, 12, {-18, 0}},
    {143023, {16, 7, 16, 11}, 2, 3, 10, {0, -18}},
};

// State of the bar frame. The slots keep their own copies of agent, side and lock, so a change
// here has to be sent on to them with SendSlots.
struct CSkBar : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t agent = 0;
    uint32_t side = kSideUnset;
    uint32_t lock = kLockUnset;
};

// State of one slot frame. Agent, skill and data are a cached view of the character client, and
// the icon child only receives values derived from them.
struct CSkSlot : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t agent = 0;
    int32_t slot = -1;
    // True while the slot is dimmed; ApplyDim changes it together with the overlay child and
    // relies on the two agreeing.
    bool dimmed = false;
    uint32_t skill = 0;
    // The copy number of the skill. The same skill can stand in several slots, so skill and data
    // together pick the slot a broadcast means.
    uint32_t data = 0;
    uint32_t side = kSideUnset;
    uint32_t lock = kLockUnset;
};

// Guards the ConstGetSkill lookups: skill ids arrive from the client and from drags and may lie
// beyond the table.
bool InTable(uint32_t skill) { return skill < CONST_SKILL_COUNT; }

bool IsHero(uint32_t agent) { return agent != 0 && CharCliFindHero(agent) != nullptr; }

// Agent 0 is excluded first, so a bar without an agent is not taken for the own bar even if the
// player's agent id reads 0.
bool IsOwn(uint32_t agent) { return agent != 0 && agent == CharCliGetPlayerAgentId(); }

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Sends nothing when the icon child does not exist, so callers need no check after a failed
// creation.
void Icon(const CSkSlot* s, uint32_t message, uintptr_t arg)
{
    if (const HFrame icon = FrGetChildById(s->frame, GMSKBAR_ICON_CHILD); icon != 0)
        FrSendMsg(icon, message, arg, nullptr);
}

// Both outputs are zeroed first, so agent 0 reads as an empty slot and the client is not asked.
void ReadSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* data)
{
    *skill = 0;
    *data = 0;
    if (agent != 0)
        CharCliGetSkillBarSlot(agent, slot, skill, data);
}

// The bar ---------------------------------------------------------------------------------------

void SendSlots(const CSkBar* b, uint32_t message, uintptr_t arg)
{
    for (uint32_t i = 0; i < GMSKBAR_SLOTS; ++i)
        if (const HFrame slot = FrGetChildById(b->frame, int32_t(i)); slot != 0)
            FrSendMsg(slot, message, arg, nullptr);
}

// Stores the pair before telling the slots, then invalidates the bar because BarBuild picks its
// texture and insets from it.
void ApplySide(CSkBar* b, uint32_t side, uint32_t lock)
{
    b->side = side;
    b->lock = lock;
    const uint32_t record[2] = {side, lock};
    SendSlots(b, GMSKBAR_SLOT_MSG_SIDE, Ptr(record));
    FrInvalidate(b->frame);
}

void CSkBar::OnAttach(const uintptr_t*)
{
    // The masked bits serve directly as the style of the new slots.
    const uint32_t slotStyle = FrTestStyle(frame, kSlotStyleMask);
    // The index is both the child id and the creation parameter. SendSlots and BarLayout find the
    // slots again by that id.
    for (uint32_t i = 0; i < GMSKBAR_SLOTS; ++i)
        FrCreate(frame, slotStyle, int32_t(i), GmSkBarSlotProc, i, nullptr);
    // Has to follow the creation loop, since the side message only reaches children that exist.
    // Instance type 0 selects lock 1, the second half of the row table; other types select the
    // locked rows.
    ApplySide(this, 0, MsCliGetInstanceType() == 0 ? 1 : 0);
}

// Picks the side from the bar's shape and from which half of the parent its centre lies in. A bar
// 50 wide and 400 high at x 30 in a parent 800 wide has its centre at 55, not beyond 400, so it
// gets side 1; at x 700 the centre is 725 and it gets side 2.
void BarPlaced(CSkBar* b, const FrPlacedMsg* m)
{
    uint32_t side = 0;
    if (m->width < m->height)
        side = m->parentWidth / 2 >= m->width / 2 + m->x ? 1 : 2;
    else
        side = m->parentHeight / 2 >= m->height / 2 + m->y ? 0 : 3;
    // The slots are only told when the side really changes, not on every move. The lock stays as
    // set at attach.
    if (side != b->side)
        ApplySide(b, side, b->lock);
}

void BarLayout(const CSkBar* b, float width, float height)
{
    const GmSkBarGrid grid = GmSkBarFit(width, height, FrTestStyle(b->frame, GMSKBAR_STYLE_FIXED) != 0);
    float x = 0;
    // The first row takes the largest y and later rows step down by one slot size. With 4 columns
    // of size 50 in a height of 100, slots 0 to 3 sit at y 50 and slot 4 starts the next row at x
    // 0, y 0.
    float y = height - grid.size;
    for (uint32_t i = 0; i < GMSKBAR_SLOTS; ++i) {
        if (const HFrame slot = FrGetChildById(b->frame, int32_t(i)); slot != 0) {
            const float pos[2] = {x, y};
            const float size[2] = {grid.size, grid.size};
            FrSetPos(slot, pos, size);
        }
        // The position advances even when a slot child is missing, so the others keep their
        // places.
        x += grid.size;
        if ((i + 1) % grid.columns == 0) {
            x = 0;
            y -= grid.size;
        }
    }
}

void BarBuild(const CSkBar* b, const FrBuildRecord* build)
{
    // Unset side or lock values stop here too, which keeps them out of the row lookup and its
    // assert.
    if (FrTestStyle(b->frame, GMSKBAR_STYLE_BORDER) == 0 || b->side >= kSides || b->lock >= kLocks ||
        (build->layers & 1u) == 0)
        return;
    const GmSkBarSide& row = GmSkBarSideRow(b->side, b->lock);
    float rect[4];
    GmSkBarBackgroundRect(row, build->width, build->height, rect);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(row.texture, name);
    static constexpr uint32_t kTexSize[2] = {64, 64};
    FrAddTextureBorder(b->frame, rect, name, kTexSize, 7, 26, 0, nullptr);
}

// The slots --------------------------------------------------------------------------------------

bool Usable(const CSkSlot* s) { return FrTestStyle(s->frame, GMSKBAR_STYLE_USE) != 0; }
bool Editable(const CSkSlot* s) { return FrTestStyle(s->frame, GMSKBAR_STYLE_EDIT) != 0; }

// Without the tips style a tip still shows unless the concise tips preference is set; with the
// style the preference does not matter. Empty slots and ids beyond the table have their tip
// cleared.
void TipRefresh(const CSkSlot* s)
{
    const bool hidden = FrTestStyle(s->frame, GMSKBAR_STYLE_TIPS) == 0 && PrefGetFlag(kPrefConciseTips) != 0;
    if (s->skill == 0 || !InTable(s->skill) || hidden) {
        FrClearTip(s->frame);
        return;
    }
    uint32_t kind = 0;
    // Kind is 0 for agents that are not heroes. For a hero it is 1 plus the disabled mark, so a
    // mark of 1 gives 2; the tip therefore has to be set again when that mark changes.
    if (IsHero(s->agent))
        kind = 1 + CharCliIsSkillDisabled(s->agent, uint32_t(s->slot));
    const GmTipSkillParam tip{s->skill, kind, GMTIP_SKILL_AGENT_RANK, s->agent, 0};
    FrSetTip(s->frame, 0, GmTipSkillProc, &tip, sizeof tip);
}

// Only a usable slot of the player's own agent shows a key. Its action is 164 plus the slot index,
// so slot 2 looks up action 166; without a binding the icon gets kKeyNone.
void KeyRefresh(const CSkSlot* s)
{
    uint32_t key = kKeyNone;
    if (Usable(s) && IsOwn(s->agent)) {
        uint32_t start = 0;
        uint32_t index = 0;
        if (FrKeyMapFind(kKeyActionFirstSlot + uint32_t(s->slot), &start, &index) != 0)
            key = index;
    }
    Icon(s, GMCTL_SK_MSG_KEY, key);
}

// The icon's recharge sweep {remaining, total} in seconds for r ms left.
void RechargeOf(uint32_t skill, uint32_t r, float* out)
{
    GmSkBarRecharge(skill != 0 && InTable(skill) ? ConstGetSkill(skill)->value19 : 0, r, out);
}

// The character client's marks of a slot; none without an agent (agent 0
// stands for the own bar in its queries, which is not this bar's meaning).
struct SlotMarks {
    uint32_t charge = 0;
    uint32_t disabled = 0;
    uint32_t waiting = 0;
    uint32_t active = 0;
    uint32_t recharge = 0;
};

// With agent 0 all marks stay 0 and no query is made.
SlotMarks ReadMarks(const CSkSlot* s)
{
    SlotMarks m;
    if (s->agent == 0)
        return m;
    const uint32_t slot = uint32_t(s->slot);
    m.charge = CharCliGetSkillShownCharge(s->agent, slot);
    m.disabled = CharCliIsSkillDisabled(s->agent, slot);
    m.waiting = CharCliIsSkillWaiting(s->agent, slot);
    m.active = CharCliIsSkillActive(s->agent, slot);
    m.recharge = CharCliGetSkillRechargeLeft(s->agent, slot);
    return m;
}

// Pushes the whole state of the slot to the icon, then renews the tip. It reads the marks fresh
// from the client but shows the cached skill, so callers must store the new skill and data first.
void FullRefresh(CSkSlot* s)
{
    const uint32_t slot = uint32_t(s->slot);
    uint32_t skill = 0;
    uint32_t data = 0;
    ReadSlot(s->agent, slot, &skill, &data);
    // Holds at attach as well: the agent is still 0 there, and ReadSlot then answers the same 0
    // and 0 the fields start with.
    ED_ASSERT_MSG(skill == s->skill && data == s->data, "GmSkBar: the slot no longer matches the character client");
    const bool known = s->skill != 0 && InTable(s->skill);
    const SlotMarks marks = ReadMarks(s);
    // An id beyond the table is sent as 0, so the icon is not asked to show a skill that has no
    // record.
    Icon(s, GMCTL_SK_MSG_SET_SKILL, known ? s->skill : 0);
    const uint32_t instance = MsCliGetInstanceType();
    if (known && instance == 1) {
        // The pair is the current charge and the full cost, the cost being the low 16 bits of
        // costScaled: 0x00050064 gives 100. Outside instance type 1 the fill is cleared with a
        // null argument.
        const uint32_t charge[2] = {marks.charge, ConstGetSkill(s->skill)->costScaled & 0xFFFFu};
        Icon(s, GMCTL_SK_MSG_FILL, Ptr(charge));
    } else {
        Icon(s, GMCTL_SK_MSG_FILL, 0);
    }
    Icon(s, GMCTL_SK_MSG_HIGHLIGHT_A, s->skill != 0 ? marks.disabled : 0);
    Icon(s, GMCTL_SK_MSG_HIGHLIGHT_E, marks.waiting);
    Icon(s, GMCTL_SK_MSG_HIGHLIGHT_F, marks.active);
    float recharge[2];
    RechargeOf(known ? s->skill : 0, marks.recharge, recharge);
    Icon(s, GMCTL_SK_MSG_RECHARGE, Ptr(recharge));
    Icon(s, GMCTL_SK_MSG_NOT_USABLE, known && GmSkIsSkillAllowed(s->skill) == 0 ? 1 : 0);
    Icon(s, GMCTL_SK_MSG_READY, Usable(s) && known && instance == 1 ? 1 : 0);
    TipRefresh(s);
}

// A slot without the edit style is never dimmed, whatever is asked. A repeated request returns
// early, so a second overlay is not created and a missing one is not destroyed.
void ApplyDim(CSkSlot* s, uint32_t on)
{
    const bool dimmed = Editable(s) && on != 0;
    if (dimmed == s->dimmed)
        return;
    s->dimmed = dimmed;
    Icon(s, GMCTL_SK_MSG_DIMMED, dimmed ? 1 : 0);
    const HFrame overlay = FrGetChildById(s->frame, GMSKBAR_DIM_CHILD);
    if (dimmed) {
        ED_ASSERT(overlay == 0);
        // Static, so the address handed to the overlay stays valid after this function returns.
        static const GmOverlayArg kDim{kDimColour};
        const HFrame dim = FrCreate(s->frame, FR_STYLE_FILL, GMSKBAR_DIM_CHILD, GmOverlayProc, Ptr(&kDim), nullptr);
        if (dim != 0) {
            FrSetMouseFlags(dim, 0, 0xFFFFFFFFu);
            // The icon has order 0 and the overlay order 2, which keeps the two layers apart.
            FrSetOrder(dim, kDimOrder);
        }
    } else {
        ED_ASSERT(overlay != 0);
        FrDestroy(overlay);
    }
}

void SetAgent(CSkSlot* s, uint32_t agent)
{
    if (agent == s->agent)
        return;
    s->agent = agent;
    Icon(s, GMCTL_SK_MSG_SET_OWNER, agent);
    // Reads straight into the cached fields, so the assert in FullRefresh compares the new agent's
    // slot with itself.
    ReadSlot(agent, uint32_t(s->slot), &s->skill, &s->data);
    FullRefresh(s);
    KeyRefresh(s);
    // Asks through a broadcast whether the deck is open. If nobody answers, open stays 0 and the
    // slot is not dimmed.
    uint32_t open = 0;
    FrUiBroadcast<GMSKBAR_UI_DECK_OPEN>(&open);
    ApplyDim(s, open);
}

// The creation parameter is the slot index, and it must be stored before the refreshes below,
// which use it in their client queries.
void CSkSlot::OnAttach(const uintptr_t* param)
{
    CSkSlot* const s = this;
    s->slot = int32_t(*param);
    ED_ASSERT(s->slot >= 0 && s->slot < int32_t(GMSKBAR_SLOTS));
    const HFrame icon = FrCreate(s->frame, kIconStyle, GMSKBAR_ICON_CHILD,
                                 GmSkImageProc(), 0, nullptr);
    if (icon != 0) {
        FrSetMouseFlags(icon, 0, 0xFFFFFFFFu);
        FrSetOrder(icon, 0);
    }
    FullRefresh(s);
    KeyRefresh(s);
    // The slot frame takes the drops while the icon is given no mouse flags, so mouse handling
    // stays in one place.
    FrSetMouseFlags(s->frame, FR_MOUSE_DROP, 0);
    FrRegisterMsg(s->frame, FR_MSG_KEY_MAP);
    // Only editable slots react to the hover frame, so only they register for it.
    if (Editable(s))
        FrRegisterMsg(s->frame, FR_MSG_HOVER_FRAME);
    // Registers the whole id range, so it relies on the skill messages being numbered between
    // these two. An id in the range that SkillAgentOf does not know yields agent 0 and is dropped
    // in Broadcast.
    for (uint32_t id = UI_MSG_SKILL_CHARGE_GAINED; id <= UI_MSG_SKILL_BAR; ++id)
        FrRegisterMsg(s->frame, id);
    FrRegisterMsg(s->frame, GMSKBAR_UI_PREF);
    FrRegisterMsg(s->frame, GMSKBAR_UI_DECK_DIM);
    FrRegisterMsg(s->frame, GMSKBAR_UI_HINT);
}

void SetTipParams(CSkSlot* s, const uint32_t* record)
{
    ED_ASSERT(record != nullptr && record[0] < kSides && record[1] < kLocks);
    // Unset starting values match no valid record, so the first side message always sets the tip
    // parameters.
    if (record[0] == s->side && record[1] == s->lock)
        return;
    s->side = record[0];
    s->lock = record[1];
    const GmSkBarSide& row = GmSkBarSideRow(s->side, s->lock);
    FrSetTipParams(s->frame, row.tipReference, row.tipAlignment, row.tipOffset);
}

// Click -------------------------------------------------------------------------------------------

void BeginDrag(const CSkSlot* s, uint32_t button)
{
    const HFrame icon = FrGetChildById(s->frame, GMSKBAR_ICON_CHILD);
    float pos[2] = {};
    float size[2] = {};
    if (icon != 0)
        FrGetGeometry(icon, pos, size, nullptr, nullptr);
    if (&GmCtlSkImageProc != nullptr) {
        // Half the icon size puts the image's centre at the drag point: an icon of 48 by 48 gives
        // an offset of 24, 24.
        const float offset[2] = {size[0] / 2, size[1] / 2};
        if (const HFrame image = FrCreateDragImage(0, GmCtlSkImageProc, 0, size, offset); image != 0)
            FrSendMsg(image, GMCTL_SK_MSG_SET_SKILL, s->skill, nullptr);
    }
    // The source slot travels along so that Drop can tell a move within the bar from a skill taken
    // from the list.
    const GmSkBarDrag drag{s->skill, s->agent, uint32_t(s->slot)};
    FrBeginDrag(s->frame, button, 0, GMSKBAR_DRAG_SKILL, &drag, kDragBytes);
}

// Only button 0 counts, and the first matching case wins: ally skill mode for a filled hero slot,
// the call-out key in instance type 0, opening the deck, using the skill, then dragging. A slot
// with the edit or use style therefore never reaches the drag.
void Click(CSkSlot* s, const FrMouseRecord* mouse)
{
    if (mouse == nullptr || mouse->button != 0)
        return;
    const uint32_t slot = uint32_t(s->slot);
    const bool hero = IsHero(s->agent);
    if (hero && s->skill != 0) {
        uint32_t mode = 0;
        FrUiBroadcast<GMSKBAR_UI_MODE_FLAG>(&mode);
        if (mode != 0) {
            CharCliSendAllySkill(s->agent, slot);
            return;
        }
    }
    if (GmChatIsAction148Held() && MsCliGetInstanceType() == 0) {
        CharCliSendRequest27(kCallOutBar, s->agent);
        return;
    }
    if (Editable(s)) {
        FrUiBroadcast<GMSKBAR_UI_OPEN_DECK>({s->agent});
        return;
    }
    if (Usable(s)) {
        if (IsOwn(s->agent)) {
            GmSkUseBarSlot(s->agent, slot);
        } else if (hero) {
            // A click on a hero's active skill cancels it; otherwise the skill is used on the
            // first selected agent.
            if (CharCliIsSkillActive(s->agent, slot) != 0)
                CharCliCancelSkillSlot(s->agent, slot);
            else
                CharCliUseSkillSlot(s->agent, slot, AvSelectGetFirst());
        }
        // Returns for other agents too, so a usable slot that is neither the player's nor a hero's
        // ignores the click.
        return;
    }
    if (s->skill != 0)
        BeginDrag(s, mouse->button);
}

// Drag and drop -----------------------------------------------------------------------------------

const GmSkBarDrag* SkillDrag(const FrDragRecord* drag)
{
    return drag != nullptr && drag->value == GMSKBAR_DRAG_SKILL ? static_cast<const GmSkBarDrag*>(drag->data)
                                                                  : nullptr;
}

// A drop must stay with the same agent and bring a different skill. Outside instance type 0 a
// skill from the list is refused, while moves between slots remain possible.
bool Accepts(const CSkSlot* s, const GmSkBarDrag* d)
{
    return s->agent != 0 && d->agent == s->agent && d->skill != s->skill &&
           !(MsCliGetInstanceType() != 0 && d->slot == GMSKBAR_FROM_LIST);
}

void DragOver(const CSkSlot* s, const FrDragRecord* drag)
{
    const GmSkBarDrag* d = SkillDrag(drag);
    if (d == nullptr)
        return;
    const bool accepted = Accepts(s, d);
    Icon(s, GMCTL_SK_MSG_HIGHLIGHT_G, accepted ? 1 : 0);
    // In this message acceptance is the address of a result word. DragEnded and DragMoved read the
    // same field as a plain yes or no.
    if (drag->acceptance != 0)
        *reinterpret_cast<uint32_t*>(drag->acceptance) = accepted ? kAccepted : 0;
}

// One bit per skill in 32-bit words: skill 70 is bit 6 of word 2. A skill past the end of the
// words counts as locked.
bool AccountUnlocked(uint32_t skill)
{
    uint32_t words = 0;
    const uint32_t* bits = AcctCliGetSkillBits(&words);
    return bits != nullptr && skill / 32 < words && ((bits[skill / 32] >> (skill % 32)) & 1u) != 0;
}

// Expects a skill inside the table, since the sealed deck test reads its record. The own bar
// refuses silently; the hero and foreign agent refusals are logged.
bool MayPlace(const CSkSlot* s, uint32_t skill)
{
    if (IsOwn(s->agent)) {
        if (CharCliIsSkillKnown(skill) != 0)
            return true;
        const uint32_t map = MsCliGetMapId();
        if (ConstIsMapInSetB(map))
            return true;
        const uint32_t seed = PrefGetValue(kPrefSealedSeed);
        if (ConstIsSealedDeckMap(map) && seed != 0) {
            const ConstSkillRecord* r = ConstGetSkill(skill);
            const bool elite = (r->flags & CONST_SKILL_FLAG_ELITE) != 0;
            // A profession above 10 is treated as 0. The deck is then asked for the skill's
            // profession and for profession 0, and either one suffices.
            const uint32_t profession = r->profession <= 10 ? r->profession : 0;
            return ConstSealedDeckContains(skill, seed, profession, elite) ||
                   ConstSealedDeckContains(skill, seed, 0, elite);
        }
        return false;
    }
    if (IsHero(s->agent)) {
        if (!AccountUnlocked(skill)) {
            LogMsg(LOG_LEVEL_ERROR, "%s: skill %u is not unlocked for the account; the hero's bar refuses it", kModule, skill);
            return false;
        }
        return true;
    }
    LogMsg(LOG_LEVEL_ERROR, "%s: agent %u has no bar the player may edit", kModule, s->agent);
    return false;
}

// Resolves the dragged skill to the one really stored, checks permission, chooses a copy number
// and clears what stands in the way before setting the slot. Drop has already refused skill 0 and
// the skill the slot holds.
void PlaceFromList(CSkSlot* s, uint32_t dragged)
{
    ED_ASSERT(dragged != 0 && dragged != s->skill);
    if (!InTable(dragged)) {
        LogMsg(LOG_LEVEL_ERROR, "%s: skill %u is beyond the skill table; not placed", kModule, dragged);
        return;
    }
    uint32_t skill = dragged;
    const ConstSkillRecord* record = ConstGetSkill(skill);
    // All three conditions are needed: a skill with a link but without the flag is placed as
    // itself, and a link beyond the table is not followed.
    if (record->linked != CONST_SKILL_NONE && (record->flags & CONST_SKILL_FLAG_USE_LINKED) != 0 &&
        InTable(record->linked))
        skill = record->linked;
    if (skill == kSkillMovedFrom)
        skill = kSkillMoved;
    if (!MayPlace(s, skill))
        return;
    const uint32_t slot = uint32_t(s->slot);
    uint32_t mask = 0;
    int32_t single = -1;
    // Gathers the copy numbers in use as bits. Counting down leaves single at the lowest slot that
    // holds copy 0.
    for (int32_t i = int32_t(GMSKBAR_SLOTS) - 1; i >= 0; --i) {
        uint32_t held = 0;
        uint32_t data = 0;
        CharCliGetSkillBarSlot(s->agent, uint32_t(i), &held, &data);
        if (held != skill)
            continue;
        // A copy number from the server of 32 or more stands for no bit.
        if (data < 32)
            mask |= 1u << data;
        else
            LogMsg(LOG_LEVEL_ERROR, "%s: slot %d holds copy %u of skill %u; ignored", kModule, i, data, skill);
        if (data == 0)
            single = i;
    }
    // The lowest free copy number. No copies give 0, copy 0 alone gives 1, copies 0 and 1 give 2.
    uint32_t next = 0;
    while (next < 32 && ((mask >> next) & 1u) != 0)
        ++next;
    uint32_t data = 0;
    // A result of 1 means copy 0 is present and copy 1 is not, so single was set in the scan. The
    // skill is then moved: its old slot is emptied and data stays 0, so it remains copy 0 instead
    // of becoming a second copy.
    if (next == 1) {
        ED_ASSERT(single >= 0);
        CharCliSetSkillSlot(s->agent, uint32_t(single), 0, 0);
    } else {
        // The whole bar is copied before anything is cleared, because the conflict test and the
        // messages below need the old skills.
        uint32_t bar[GMSKBAR_SLOTS];
        for (uint32_t i = 0; i < GMSKBAR_SLOTS; ++i) {
            uint32_t copy = 0;
            CharCliGetSkillBarSlot(s->agent, i, &bar[i], &copy);
        }
        // Bit i stands for slot i: a result of 5 clears slots 0 and 2.
        const uint32_t conflicts = ConstSkillBarConflicts(dragged, slot, bar);
        for (uint32_t i = 0; i < GMSKBAR_SLOTS; ++i) {
            if (((conflicts >> i) & 1u) == 0)
                continue;
            CharCliSetSkillSlot(s->agent, i, 0, 0);
            // The slot is already cleared here; only the text is skipped, as there is no record to
            // take the name from.
            if (!InTable(bar[i])) {
                LogMsg(LOG_LEVEL_ERROR, "%s: slot %u held skill %u beyond the skill table", kModule, i, bar[i]);
                continue;
            }
            const ConstSkillRecord* cleared = ConstGetSkill(bar[i]);
            if ((cleared->flags & CONST_SKILL_FLAG_LIMITED) != 0)
                CommCliShowText(kLimitedChannel, TextEncodeIdArgs(kLimitedText, 1, 3u, 10, TextEncodeId(cleared->name), 0));
        }
        data = next;
    }
    // The fields of this slot are not touched. The new skill shows once UI_MSG_SKILL_BAR makes it
    // reread the client.
    CharCliSetSkillSlot(s->agent, slot, skill, data);
}

void Drop(CSkSlot* s, const FrDragRecord* drag)
{
    const GmSkBarDrag* d = SkillDrag(drag);
    if (d == nullptr)
        return;
    // A refused drop still has to remove the highlight that DragOver may have set.
    if (!Accepts(s, d) || d->slot > GMSKBAR_FROM_LIST || d->skill == 0) {
        Icon(s, GMCTL_SK_MSG_HIGHLIGHT_G, 0);
        return;
    }
    if (d->slot == GMSKBAR_FROM_LIST) {
        PlaceFromList(s, d->skill);
    } else {
        uint32_t held = 0;
        uint32_t data = 0;
        CharCliGetSkillBarSlot(s->agent, d->slot, &held, &data);
        // The bar can change while the drag is under way, so the swap only happens if the source
        // slot still holds the dragged skill.
        if (held == d->skill)
            CharCliSwapSkillSlots(s->agent, d->slot, uint32_t(s->slot));
    }
    Icon(s, GMCTL_SK_MSG_HIGHLIGHT_G, 0);
}

// The drag of this slot's skill ended: unaccepted and outside the bar, the
// skill leaves the bar.
void DragEnded(const CSkSlot* s, const FrDragRecord* drag)
{
    const GmSkBarDrag* d = SkillDrag(drag);
    if (d == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "%s: a drag of kind %u ended at a slot", kModule, drag != nullptr ? uint32_t(drag->value) : 0u);
        return;
    }
    if (drag->acceptance == 0 && s->agent != 0) {
        const HFrame bar = FrGetParent(s->frame);
        const float point[2] = {drag->x, drag->y};
        float at[2] = {};
        // The mouse point is relative to the slot and is mapped to the bar, whose size decides.
        // The edges count as inside, so a drop on a gap or the rim leaves the skill in place.
        FrMapPoint(s->frame, point, bar, at);
        float pos[2] = {};
        float size[2] = {};
        FrGetGeometry(bar, pos, size, nullptr, nullptr);
        const bool inside = at[0] >= 0 && at[1] >= 0 && at[0] <= size[0] && at[1] <= size[1];
        if (!inside)
            CharCliSetSkillSlot(s->agent, uint32_t(s->slot), 0, 0);
    }
    // Runs whether or not the drop was accepted, so the cursor and the image from BeginDrag do not
    // outlast the drag.
    FrClearCursor(s->frame);
    FrDestroyDragImage();
}

void DragMoved(const CSkSlot* s, const FrDragRecord* drag)
{
    if (SkillDrag(drag) == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "%s: a drag of kind %u moved at a slot", kModule, drag != nullptr ? uint32_t(drag->value) : 0u);
        return;
    }
    GmCursorDragFeedback(s->frame, drag->acceptance != 0);
}

// Broadcasts -----------------------------------------------------------------------------------

// The agent of a skill bar broadcast's record (0 without one).
uint32_t SkillAgentOf(uint32_t id, uintptr_t arg)
{
    switch (id) {
    case UI_MSG_SKILL_CHARGE_GAINED:
        if (const StateMsgSkillCharge* r = FrUiArg<UI_MSG_SKILL_CHARGE_GAINED>(arg); r != nullptr) return r->agent;
        break;
    case UI_MSG_SKILL_CHARGES:
    case UI_MSG_SKILL_BAR:
        if (const StateMsgAgent* r = FrUiArgOf<UI_MSG_SKILL_CHARGES, UI_MSG_SKILL_BAR>(id, arg); r != nullptr)
            return r->agent;
        break;
    case UI_MSG_SKILL_DISABLED:
        if (const StateMsgSkillSlot* r = FrUiArg<UI_MSG_SKILL_DISABLED>(arg); r != nullptr) return r->agent;
        break;
    case UI_MSG_SKILL_WAITING:
    case UI_MSG_SKILL_ACTIVATION:
        if (const StateMsgSkill* r = FrUiArgOf<UI_MSG_SKILL_WAITING, UI_MSG_SKILL_ACTIVATION>(id, arg); r != nullptr)
            return r->agent;
        break;
    case UI_MSG_SKILL_RECHARGE:
        if (const StateMsgSkillRecharge* r = FrUiArg<UI_MSG_SKILL_RECHARGE>(arg); r != nullptr) return r->agent;
        break;
    default:
        break;
    }
    // Matches no slot, since Broadcast drops slots without an agent before comparing.
    return 0;
}

void Broadcast(CSkSlot* s, uint32_t id, uintptr_t arg)
{
    const uint32_t slot = uint32_t(s->slot);
    // These three messages are not tied to a skill bar agent, so they are handled ahead of the
    // agent filter below.
    switch (id) {
    case GMSKBAR_UI_PREF:
        if (const PrefMsgValue* pref = FrUiArg<GMSKBAR_UI_PREF>(arg); pref != nullptr && pref->index == kPrefConciseTips)
            TipRefresh(s);
        return;
    case GMSKBAR_UI_DECK_DIM:
        if (const auto* deck = FrUiArg<GMSKBAR_UI_DECK_DIM>(arg); deck != nullptr)
            ApplyDim(s, deck->w[0]);
        return;
    case GMSKBAR_UI_HINT:
        // Hints number the slots from 6: slot 0 answers to 6 and slot 3 to 9. Only the player's
        // own bar reacts.
        if (const auto* hint = FrUiArg<GMSKBAR_UI_HINT>(arg);
            hint != nullptr && IsOwn(s->agent) && hint->w[0] == slot + kHintFirstSlot)
            Icon(s, GMCTL_SK_MSG_CAPTURE, 0);
        return;
    default:
        break;
    }
    // Also lets the cases below use their records without a null test: a missing record yields
    // agent 0, which cannot equal the slot's agent here.
    if (s->agent == 0 || SkillAgentOf(id, arg) != s->agent)
        return;
    switch (id) {
    case UI_MSG_SKILL_CHARGE_GAINED:
        Icon(s, GMCTL_SK_MSG_FILL_TIMER, Ptr(&FrUiArg<UI_MSG_SKILL_CHARGE_GAINED>(arg)->amount));
        return;
    case UI_MSG_SKILL_CHARGES:
        if (s->skill != 0 && InTable(s->skill) && MsCliGetInstanceType() == 1) {
            const uint32_t charge[2] = {CharCliGetSkillShownCharge(s->agent, slot),
                                        ConstGetSkill(s->skill)->costScaled & 0xFFFFu};
            Icon(s, GMCTL_SK_MSG_FILL, Ptr(charge));
        } else {
            Icon(s, GMCTL_SK_MSG_FILL, 0);
        }
        return;
    case UI_MSG_SKILL_DISABLED: {
        const StateMsgSkillSlot* m = FrUiArg<UI_MSG_SKILL_DISABLED>(arg);
        if (m->slot == slot) {
            Icon(s, GMCTL_SK_MSG_HIGHLIGHT_A, m->on);
            // A hero's tip kind includes the disabled mark, so the tip is renewed with the
            // highlight.
            TipRefresh(s);
        }
        return;
    }
    case UI_MSG_SKILL_WAITING:
    case UI_MSG_SKILL_ACTIVATION: {
        const StateMsgSkill* m = FrUiArgOf<UI_MSG_SKILL_WAITING, UI_MSG_SKILL_ACTIVATION>(id, arg);
        // Without the copy number, every slot holding this skill would light up.
        if (m->skill == s->skill && m->copy == s->data)
            Icon(s, id == UI_MSG_SKILL_WAITING ? GMCTL_SK_MSG_HIGHLIGHT_E : GMCTL_SK_MSG_HIGHLIGHT_F, m->flag);
        return;
    }
    case UI_MSG_SKILL_RECHARGE: {
        const StateMsgSkillRecharge* m = FrUiArg<UI_MSG_SKILL_RECHARGE>(arg);
        if (m->skill == s->skill && m->copy == s->data) {
            const float recharge[2] = {m->left, m->total};
            Icon(s, GMCTL_SK_MSG_RECHARGE, Ptr(recharge));
        }
        return;
    }
    case UI_MSG_SKILL_BAR: {
        uint32_t skill = 0;
        uint32_t data = 0;
        ReadSlot(s->agent, slot, &skill, &data);
        // Compared before the cache is overwritten, since afterwards the change could not be seen.
        // Emptied slots and unchanged skills give no capture effect.
        if (skill != 0 && skill != s->skill && MsCliGetInstanceType() == 1)
            Icon(s, GMCTL_SK_MSG_CAPTURE, 0);
        s->skill = skill;
        s->data = data;
        FullRefresh(s);
        return;
    }
    default:
        return;
    }
}

// Each editable slot tests the whole bar rather than itself, so they light up together while the
// pointer is on the bar or anything inside it.
void Hover(const CSkSlot* s, const HFrame* change)
{
    const HFrame now = change != nullptr ? change[0] : 0;
    const HFrame bar = FrGetParent(s->frame);
    const bool over = now != 0 && (now == bar || FrIsDescendant(bar, now) != 0);
    Icon(s, GMCTL_SK_MSG_HIGHLIGHT_D, over ? 1 : 0);
}

} // namespace

const GmSkBarSide& GmSkBarSideRow(uint32_t side, uint32_t lock)
{
    ED_ASSERT(side < kSides && lock < kLocks);
    // Side 2 with lock 1 is entry 2 + 4 x 1 = 6.
    return kRows[side + kSides * lock];
}

void GmSkBarRecharge(uint32_t rechargeTime, uint32_t ms, float* out)
{
    if (ms == 0) {
        out[0] = out[1] = 0;
        return;
    }
    if (ms >= kUnending) {
        out[0] = out[1] = std::numeric_limits<float>::infinity();
        return;
    }
    out[0] = float(ms) * 0.001f;
    // The total is never below the time left, so the sweep cannot exceed a full turn. With a
    // recharge time of 20, 5000 ms gives {5, 20} and 25000 ms gives {25, 25}. A time of 0xFFFFFFFF
    // also falls back to the time left.
    out[1] = rechargeTime != 0xFFFFFFFFu && float(rechargeTime) >= out[0] ? float(rechargeTime) : out[0];
}

GmSkBarGrid GmSkBarFit(float width, float height, bool fixed)
{
    // Avoids dividing by a zero height; the column count stays nonzero because BarLayout takes a
    // remainder by it.
    if (height == 0)
        return {GMSKBAR_SLOTS, 1, 0};
    if (fixed)
        return {GMSKBAR_SLOTS, 1, std::fmin(width / float(GMSKBAR_SLOTS), height)};
    // A grid of c columns has the shape c x c / slots, and the closest one to the given shape
    // wins; on a tie the fewer columns stay. For 8 slots in 400 by 100 the ratio is 4, and 4
    // columns (shape 2) beat 8 (shape 8): 2 rows of size 50. The fixed style gives one row of size
    // 50 instead.
    const float ratio = width / height;
    uint32_t best = 1;
    float bestError = std::numeric_limits<float>::infinity();
    for (uint32_t c = 1; c <= GMSKBAR_SLOTS; c *= 2) {
        const float error = std::fabs(ratio - float(c * c) / float(GMSKBAR_SLOTS));
        if (error < bestError) {
            bestError = error;
            best = c;
        }
    }
    const uint32_t rows = GMSKBAR_SLOTS / best;
    return {best, rows, std::fmin(width / float(best), height / float(rows))};
}

void GmSkBarBackgroundRect(const GmSkBarSide& row, float width, float height, float* rect)
{
    rect[0] = -row.insets[0];
    rect[1] = -row.insets[1];
    rect[2] = width + row.insets[2];
    rect[3] = height + row.insets[3];
    // Swapped edges mirror the texture: bit 0 exchanges left and right, bit 1 the other pair. Side
    // 2, locked, at 100 by 400 gives {-7, -16, 111, 416} and after the swap {111, -16, -7, 416}.
    if ((row.mirror & 1u) != 0)
        std::swap(rect[0], rect[2]);
    if ((row.mirror & 2u) != 0)
        std::swap(rect[1], rect[3]);
}

bool GmSkBarSlotGet(HFrame slot, uint32_t* agent, uint32_t* skill, uint32_t* data)
{
    // The procedure is checked first because the private message number means this only to a slot.
    // On false the outputs are left untouched.
    if (slot == 0 || FrHasProc(slot, GmSkBarSlotProc) == 0)
        return false;
    const CSkSlot* s = nullptr;
    FrSendMsg(slot, kMsgGetSlot, Ptr(&s), nullptr);
    if (s == nullptr)
        return false;
    *agent = s->agent;
    *skill = s->skill;
    *data = s->data;
    return true;
}

namespace {

// What the bar handles ends here, without the base; its placement goes on
// to the base too.
bool CSkBar::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CSkBar* const b = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_BUILD:
        BarBuild(b, reinterpret_cast<const FrBuildRecord*>(arg));
        return true;
    case FR_MSG_PLACED:
        BarPlaced(b, reinterpret_cast<const FrPlacedMsg*>(arg));
        return false;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [b](float w, float h) { BarLayout(b, w, h); });
        return true;
    case FR_MSG_MEASURE:
        CtlOnMeasure(arg, [b](const FrMeasureMsg* m) {
            // Uses the same fit as BarLayout, so the measured size is exactly what the slots will
            // cover.
            const GmSkBarGrid grid = GmSkBarFit(m->width, m->height, FrTestStyle(b->frame, GMSKBAR_STYLE_FIXED) != 0);
            m->size[0] = float(grid.columns) * grid.size;
            m->size[1] = float(grid.rows) * grid.size;
        });
        return true;
    case GMSKBAR_MSG_SLOT_SIZE:
        if (out != nullptr) {
            float pos[2] = {};
            auto* size = static_cast<float*>(out);
            // Zeroed first, so a bar without its first slot answers 0 by 0. Slot 0 speaks for all,
            // as the layout gives them one size.
            size[0] = size[1] = 0;
            if (const HFrame slot = FrGetChildById(b->frame, 0); slot != 0)
                FrGetGeometry(slot, pos, size, nullptr, nullptr);
        }
        return true;
    case GMSKBAR_MSG_AGENT:
        // The same agent again sends nothing, so the slots are not refreshed without need.
        if (b->agent != uint32_t(arg)) {
            b->agent = uint32_t(arg);
            SendSlots(b, GMSKBAR_SLOT_MSG_AGENT, arg);
        }
        return true;
    default:
        return false;
    }
}

// What the slot handles ends here, without the base: the pointer, drags,
// keys, its own messages and every broadcast.
bool CSkSlot::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CSkSlot* const s = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_MOUSE_DOWN:
        Click(s, reinterpret_cast<const FrMouseRecord*>(arg));
        return true;
    case FR_MSG_MOUSE_OVER:
        // Slots that are not editable light up singly and only when filled; editable ones follow
        // Hover instead.
        if (!Editable(s))
            Icon(s, GMCTL_SK_MSG_HIGHLIGHT_D, arg != 0 && s->skill != 0 ? 1 : 0);
        return true;
    case FR_MSG_DRAG_END:
        DragEnded(s, reinterpret_cast<const FrDragRecord*>(arg));
        return true;
    case FR_MSG_DRAG_MOVE:
        DragMoved(s, reinterpret_cast<const FrDragRecord*>(arg));
        return true;
    case FR_MSG_DROP:
        Drop(s, reinterpret_cast<const FrDragRecord*>(arg));
        return true;
    case FR_MSG_DROP_TARGET:
        // Only an argument of 0 matters, which removes the accept highlight; setting it is left to
        // DragOver.
        if (arg == 0)
            Icon(s, GMCTL_SK_MSG_HIGHLIGHT_G, 0);
        return true;
    case FR_MSG_DRAG_OVER:
        DragOver(s, reinterpret_cast<const FrDragRecord*>(arg));
        return true;
    case FR_MSG_KEY_MAP:
        KeyRefresh(s);
        return true;
    case FR_MSG_HOVER_FRAME:
        if (Editable(s))
            Hover(s, reinterpret_cast<const HFrame*>(arg));
        return true;
    case kMsgGetSlot:
        *reinterpret_cast<const CSkSlot**>(arg) = s;
        return true;
    case GMSKBAR_SLOT_MSG_AGENT:
        SetAgent(s, uint32_t(arg));
        return true;
    case GMSKBAR_SLOT_MSG_SIDE:
        SetTipParams(s, reinterpret_cast<const uint32_t*>(arg));
        return true;
    default:
        // Messages below the broadcast range go on to the base, so any new message of the slot
        // needs its own case above.
        if (record->message < FR_MSG_UI) return false;
        Broadcast(s, record->message, arg);
        return true;
    }
}

} // namespace

uint32_t GmSkBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSkBar>::Proc(record, arg, out);
}

uint32_t GmSkBarSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSkSlot>::Proc(record, arg, out);
}
