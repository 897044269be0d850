// GmDmgMonitor: see the header.
//
// The panel's child 0 is a frame list of the entries. An entry's children:
// 0 the icon (an effect floater that pops the skill's icon in, made again on
// every hit), 1 the skill's name, 2 the repeat count (hidden at 1). A panel
// lower than one row records no hit: it has no entry to reuse.
#include "Products/Kv/GameView/GmDmgMonitor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvHud.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmEffectFloater.h"
#include "Products/Kv/GameView/GmScreen.h"
#include "Products/Kv/GameView/GmTipNeighbour.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/UiIcon.h"

namespace {

constexpr uint32_t kTextColour = 0xFFFF8080;
constexpr int32_t kTextFont = 7;
constexpr uint32_t kTextEffects = 16;
constexpr uint32_t kCountString = 55319;
constexpr uint32_t kDeadFlag = 0x10;
constexpr float kIconSize = 32;
constexpr float kMinCountWidth = 25;
constexpr float kMinNameWidth = 100;
constexpr float kExpiredOpacity = 0.05f;
constexpr uint32_t kIconMouseFlag = 16;

// The pop-in: opacity 1; the position held at (16, 16) for 0.45 s; the
// scale from 8 up to 48 at 0.05 s and down to 32 at 0.1 s.
constexpr GmFloaterScalarKey kPopOpacity[1] = {{0, 0, 1.0f}};
constexpr GmFloaterPointKey kPopPosition[10] = {
    {0, GMFLOATER_EASE_IN, 16, 16},     {0.05f, GMFLOATER_EASE_IN, 16, 16}, {0.10f, GMFLOATER_EASE_IN, 16, 16},
    {0.15f, GMFLOATER_EASE_IN, 16, 16}, {0.20f, GMFLOATER_EASE_IN, 16, 16}, {0.25f, GMFLOATER_EASE_IN, 16, 16},
    {0.30f, GMFLOATER_EASE_IN, 16, 16}, {0.35f, GMFLOATER_EASE_IN, 16, 16}, {0.40f, GMFLOATER_EASE_IN, 16, 16},
    {0.45f, GMFLOATER_EASE_IN, 16, 16}};
constexpr GmFloaterScalarKey kPopScale[3] = {
    {0, 0, 8.0f}, {0.05f, GMFLOATER_EASE_IN, 48.0f}, {0.1f, GMFLOATER_EASE_IN, 32.0f}};

// The size stays 0 until the first FR_MSG_CLIENT_SIZE. A hit that arrives before then finds no
// room for a row in RecordHit and, with no entry to reuse, is dropped.
struct CDmgMonitor {
    HFrame frame = 0;
    float width = 0, height = 0;
    // The child id of the next entry. Ids only count up, because Trim removes an entry by its id
    // and two live entries must not share one.
    int32_t nextId = 1;
};

// One row's state. A skill of 0 marks the entry as expired: its frame stays in the list and keeps
// its row until RecordHit gives it another hit.
struct CDmgEntry {
    HFrame frame = 0;
    float age = 0;
    int32_t count = 1;
    // The cell of the entry's own image list, allocated once in CreateEntry and drawn over on each
    // hit.
    uint32_t cell = 0;
    HFrameImageList list = 0;
    uint32_t total = 0;
    uint32_t skill = 0;
    bool fading = false;   // the fade-out after the hold time runs
};

float RowHeight(HFrame frame) { return GmDmgRowHeight(FrGetFontHeight(frame)); }

// Returns the entries in creation order, as a copy, so Trim can remove frames without disturbing a
// walk over the siblings.
std::vector<HFrame> Entries(HFrame list)
{
    std::vector<HFrame> out;
    for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(list, FR_REL_NEXT_CREATED, c))
        out.push_back(c);
    return out;
}

// Entries ------------------------------------------------------------------------------------

// Whether the entry lies in the screen's right quarter.
bool Mirrored(HFrame frame)
{
    // Maps the corner at the frame's full width to the screen and compares it with the root's
    // width. On a root 1600 wide the limit is 1200, so a right edge at 1300 mirrors the entry and
    // one at 1200 does not.
    float size[2];
    FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
    const float corner[2] = {size[0], 0};
    float mapped[2], rootSize[2];
    GmScreenPoint(frame, corner, mapped, rootSize);
    return mapped[0] > 0.75f * rootSize[0];
}

// The icon is a new frame after each hit, so SetEntry has to attach the tip again each time. It
// reads e->skill, which must be set before the call.
void IconTip(const CDmgEntry* e, HFrame icon)
{
    const GmTipSkillParam tip{e->skill, 0, 1, 0, 0};
    FrSetTip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
    const float none[2] = {0, 0};
    if (Mirrored(e->frame))
        FrSetTipParams(icon, 12, 10, none);
    else
        FrSetTipParams(icon, 10, 12, none);
    FrSetMouseFlags(icon, kIconMouseFlag, ~kIconMouseFlag);
}

// Rewrites the text only. Showing and hiding the count is left to the COUNT_UP and RESET_COUNT
// messages.
void SetCountText(const CDmgEntry* e)
{
    CtlTextMlSetText(FrGetChildById(e->frame, 2), TextEncodeIdArgs(kCountString, 1, uint32_t(e->count), 0));
}

// Replaces what the entry shows and restarts its life, but leaves the count's value alone, so
// callers send RESET_COUNT or COUNT_UP themselves. A null hit changes nothing, which leaves a new
// entry with skill 0 and so free for reuse.
void SetEntry(CDmgEntry* e, const GmDmgHit* hit)
{
    if (hit == nullptr) return;
    // Fading from 1 to 1 brings back full opacity when a hit lands during the fade-out. Clearing
    // fading and age lets Age start a later fade.
    FrFadeAlpha(e->frame, FR_FADE_FROM_START, 1, 1, GMDMG_ENTRY_FADE);
    e->fading = false;
    e->age = 0;
    // Assigned, not added: for a repeated skill RecordHit has already summed the old and new
    // amounts.
    e->total = hit->amount;
    e->skill = hit->skill;
    // The old icon goes first because the new one takes the same child id 0, by which Age and
    // LayoutEntry find it.
    if (const HFrame old = FrGetChildById(e->frame, 0); old != 0) FrDestroy(old);
    HGrModel model = nullptr;
    float uvSize[2] = {0, 0};
    float uvOrigin[2] = {0, 0};
    if (e->list != 0) {
        UiIconDrawSkill(e->list, e->cell, e->skill, 0);
        if (const HGrMaterial material = FrImageListGetCell(e->list, e->cell, uvSize, uvOrigin); material != nullptr) {
            const float rect[4] = {0, 0, 1, 1};
            // The cell gives an origin and a size, while the quad wants two corners: origin 0.5
            // with size 0.25 ends at 0.75.
            const float uvEnd[2] = {uvOrigin[0] + uvSize[0], uvOrigin[1] + uvSize[1]};
            model = FrModelQuad(rect, uvOrigin, uvEnd, material);
            HandleClose(material);
        }
    }
    // Without a model (the engine made none) the entry keeps a plain frame
    // in the icon's place, so the pointer test and the layout still work.
    HFrame icon = 0;
    if (model != nullptr) {
        // The counts 1, 10 and 3 must match the lengths of the three key arrays.
        const GmEffectFloaterArg arg{model, {0, 0, 1, 1}, {1, 1}, kPopOpacity, 1, kPopPosition, 10, kPopScale, 3};
        icon = FrCreate(e->frame, 0x100, 0, GmEffectFloaterProc, reinterpret_cast<uintptr_t>(&arg), nullptr);
        HandleClose(model);
    }
    // Covers both a missing model and a floater that could not be created.
    if (FrIsValid(icon) == 0) icon = FrCreate(e->frame, 0x100, 0, nullptr, 0, nullptr);
    // The range check comes before the lookup. An id outside the table gets the text of string 3
    // and no tip.
    const ConstSkillRecord* const r = e->skill < CONST_SKILL_COUNT ? ConstGetSkill(e->skill) : nullptr;
    CtlTextMlSetText(FrGetChildById(e->frame, 1), r != nullptr ? TextEncodeId(r->name) : TextEncodeId(3));
    if (r != nullptr) IconTip(e, icon);
    SetCountText(e);
}

HFrame MakeText(HFrame parent, uint32_t style, int32_t id)
{
    const HFrame text = FrCreate(parent, style, id, CtlTextMlProc, 0, nullptr);
    FrSetFont(text, kTextFont);
    // The message takes the colour by address, so it needs a local variable to point at.
    const uint32_t colour = kTextColour;
    FrSendMsg(text, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    FrSendMsg(text, CTL_TEXTML_MSG_EFFECTS, kTextEffects, nullptr);
    FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
    return text;
}

// The two texts are made before SetEntry runs, because it looks them up by id to fill them.
void CreateEntry(const FrMsgRecord* record, uintptr_t arg)
{
    auto* const e = new CDmgEntry;
    *record->param = reinterpret_cast<uintptr_t>(e);
    e->frame = record->frame;
    e->list = UiIconCreateImageList(UI_ICON_LIST_COMPRESSED);
    if (e->list != 0) e->cell = FrImageListAllocCell(e->list);
    FrShow(MakeText(record->frame, 0x2101, 2), 0);
    MakeText(record->frame, 0x100, 1);
    // The creation argument points to a word that holds the hit's address, hence the two steps.
    // The hit may be a local of the sender, so SetEntry copies its values and the pointer is not
    // kept.
    const auto* const hit = arg != 0 ? reinterpret_cast<const GmDmgHit*>(*reinterpret_cast<const uintptr_t*>(arg)) : nullptr;
    SetEntry(e, hit);
    FrRegisterMsg(record->frame, FR_MSG_FRAME_TIME);
    FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
}

// Runs on each frame-time message. The age grows even while death or the pointer holds the entry,
// so an entry already past 4.75 s starts to fade on the first frame after the hold ends.
void Age(CDmgEntry* e, float dt)
{
    e->age += dt;
    FrInvalidate(e->frame);
    if (!MsCliIsObserving()) {
        // Zeroed first, so if the call fills nothing in, the character counts as alive.
        AvBarInfo health{};
        AvGetCharHealth(CharCliGetPlayerAgentId(), &health);
        if ((health.flags & kDeadFlag) != 0) return;
    }
    const HFrame icon = FrGetChildById(e->frame, 0);
    // This does not stop a fade that has already begun, but it keeps the skill from being cleared
    // while the pointer is on the icon.
    if (icon != 0 && FrGetMouseOver() == icon) return;
    if (e->age > GMDMG_ENTRY_HOLD) {
        // Without this flag the fade-out would be requested again on every frame.
        if (!e->fading) {
            FrFadeAlpha(e->frame, 0, 1, 0, GMDMG_ENTRY_FADE);
            e->fading = true;
        }
        // The entry is freed for reuse only once it is nearly invisible, so until then a hit of
        // the same skill still finds it and adds to its total.
        if (FrGetAlpha(e->frame) < kExpiredOpacity) e->skill = 0;
    }
}

// Places icon, count and name in turn, each from what is left of rect, starting at the left or,
// when mirrored, the right. With font height 16 and a count 25 wide, width 200 leaves 200 - 40 -
// 25 - 16 = 119 for the name, which is shown; width 180 leaves 99, under the minimum of 100, and
// the name is hidden.
void LayoutEntry(const CDmgEntry* e, float w, float h)
{
    if (w == 0 || h == 0) return;
    const bool mirror = Mirrored(e->frame);
    const float half = FrGetFontHeight(e->frame) / 2;
    const float font = FrGetFontHeight(e->frame);
    const float offset[2] = {mirror ? -32.0f : 32.0f, 0};
    FrSetTipParams(e->frame, mirror ? 12 : 10, mirror ? 12 : 10, offset);
    const uint32_t side = mirror ? MARGINS_RIGHT : MARGINS_LEFT;
    float rect[4] = {0, 0, w, h};
    MarginsInset(MARGINS_BOTTOM, rect, half);
    if (const HFrame icon = FrGetChildById(e->frame, 0); icon != 0) {
        MarginsSpec sizing{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, kIconSize, kIconSize, 0, 0, 0, 0};
        MarginsPlace(icon, MARGINS_TOP | side, rect, &sizing);
    }
    MarginsInset(side, rect, half + kIconSize);
    // The count takes its width even while hidden, so the name does not jump when the count first
    // appears.
    if (const HFrame count = FrGetChildById(e->frame, 2); count != 0) {
        MarginsSpec sizing{MARGINS_SPEC_WIDTH_AT_LEAST, kMinCountWidth, 0, 0, 0, 0, 0};
        MarginsPlace(count, side | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, rect, &sizing);
    }
    MarginsInset(side, rect, font);
    if (const HFrame name = FrGetChildById(e->frame, 1); name != 0) {
        const bool room = rect[2] - rect[0] >= kMinNameWidth;
        FrShow(name, room ? 1 : 0);
        if (room) MarginsPlace(name, side | MARGINS_CENTRE, rect, nullptr);
    }
}

// The panel ----------------------------------------------------------------------------------

void Trim(const CDmgMonitor* m)
{
    const HFrame list = FrGetChildById(m->frame, 0);
    const float row = RowHeight(m->frame);
    // Written as a negated test so that a NaN row height is rejected along with zero, before the
    // division.
    if (list == 0 || !(row > 0)) return;
    const size_t capacity = size_t(std::max(0.0f, std::floor(m->height / row)));
    const std::vector<HFrame> entries = Entries(list);
    for (size_t i = entries.size(); i > capacity; --i)
        FrSendMsg(list, CTL_FRAMELIST_MSG_REMOVE, uint32_t(FrGetChildId(entries[i - 1])), nullptr);
}

// Looks for a place in a fixed order: the entry of the same skill, the first expired entry, a new
// row, then the oldest entry. Skill 0 is refused at the start because in an entry it means
// expired.
void RecordHit(CDmgMonitor* m, const GmDmgHit* hit)
{
    if (hit == nullptr || hit->skill == 0) return;
    GmHelpGuideNoteSkill(hit->skill);
    const HFrame list = FrGetChildById(m->frame, 0);
    if (list == 0) return;
    const std::vector<HFrame> entries = Entries(list);
    HFrame expired = 0;
    for (const HFrame entry : entries) {
        GmDmgHit held{};
        FrSendMsg(entry, GMDMG_ENTRY_MSG_GET, 0, &held);
        if (held.skill == hit->skill) {
            // SET replaces the total, so the sum is made here: 30 held and 12 new are sent as 42.
            const GmDmgHit sum{held.amount + hit->amount, hit->skill};
            FrSendMsg(entry, GMDMG_ENTRY_MSG_SET, reinterpret_cast<uintptr_t>(&sum), nullptr);
            FrSendMsg(entry, GMDMG_ENTRY_MSG_COUNT_UP, 0, nullptr);
            return;
        }
        // Only noted, not used yet: a later entry may still hold this skill, and taking the
        // expired one now would list the skill twice.
        if (held.skill == 0 && expired == 0) expired = entry;
    }
    if (expired != 0) {
        // The reset goes before SET, since SetEntry writes the count text from the current count.
        FrSendMsg(expired, GMDMG_ENTRY_MSG_RESET_COUNT, 0, nullptr);
        FrSendMsg(expired, GMDMG_ENTRY_MSG_SET, reinterpret_cast<uintptr_t>(hit), nullptr);
        return;
    }
    const float row = RowHeight(m->frame);
    // Asks for room for one row more than there are entries. With height 130 and rows of 40 a
    // third entry fits (120) and a fourth does not (160), the same limit that Trim applies.
    if (m->height >= row * float(entries.size() + 1)) {
        const CtlFrameListAdd add{0, m->nextId++, GmDmgMonitorEntryProc, reinterpret_cast<uintptr_t>(hit)};
        FrSendMsg(list, CTL_FRAMELIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
        return;
    }
    // Full: the oldest entry (the first of equal ages) takes the hit. A
    // panel lower than one row has none and records nothing.
    HFrame oldest = 0;
    // Starts below zero so that an entry hit in this same frame, with age 0, can still be chosen.
    float oldestAge = -1;
    for (const HFrame entry : entries) {
        float age = 0;
        FrSendMsg(entry, GMDMG_ENTRY_MSG_AGE, 0, &age);
        if (age > oldestAge) {
            oldest = entry;
            oldestAge = age;
        }
    }
    if (oldest == 0) return;
    FrSendMsg(oldest, GMDMG_ENTRY_MSG_RESET_COUNT, 0, nullptr);
    FrSendMsg(oldest, GMDMG_ENTRY_MSG_SET, reinterpret_cast<uintptr_t>(hit), nullptr);
}

} // namespace

// The 32 is the icon's height (kIconSize) and the half font height is the gap LayoutEntry cuts
// from the bottom, so the three must change together. Font height 16 gives a row of 40.
float GmDmgRowHeight(float fontHeight) { return fontHeight / 2 + 32; }

uint32_t GmDmgMonitorProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        auto* const m = new CDmgMonitor;
        *record->param = reinterpret_cast<uintptr_t>(m);
        m->frame = record->frame;
        FrRegisterMsg(record->frame, GMDMG_MSG_DAMAGE);
        const HFrame list = FrCreate(record->frame, 0, 0, CtlFrameListProc, 0, nullptr);
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        FrSetMouseFlags(list, 0, 0xFFFFFFFFu);
        break;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CDmgMonitor>(record);
        break;
    default:
        break;
    }
    // Looked up after the first switch, so that attach already finds its new instance; without an
    // instance the message goes straight to the base procedure.
    CDmgMonitor* const m = CtlInstanceOf<CDmgMonitor>(record);
    if (m == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_CLIENT_SIZE:
        if (arg != 0) {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            m->width = size->width;
            m->height = size->height;
            const float pos[2] = {0, 0};
            const float full[2] = {size->width, size->height};
            // The list is resized to fill the panel before Trim drops the rows that exceed the new
            // height.
            if (const HFrame list = FrGetChildById(record->frame, 0); list != 0) FrSetPos(list, pos, full);
            Trim(m);
        }
        break;
    case GMDMG_MSG_DAMAGE:
        // {amount, skill}
        if (const auto* const hit = FrUiArg<GMDMG_MSG_DAMAGE>(arg)) {
            const GmDmgHit damage{hit->w[0], hit->w[1]};
            RecordHit(m, &damage);
        }
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t GmDmgMonitorEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        CreateEntry(record, arg);
        break;
    case FR_MSG_DETACH:
        // The image list has to be closed while the entry still exists, because the next call
        // deletes the entry that holds its handle.
        if (CDmgEntry* const e = CtlInstanceOf<CDmgEntry>(record); e != nullptr && e->list != 0) HandleClose(e->list);
        CtlInstanceDelete<CDmgEntry>(record);
        break;
    default:
        break;
    }
    CDmgEntry* const e = CtlInstanceOf<CDmgEntry>(record);
    if (e == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_CLIENT_SIZE:
        if (arg != 0) {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            LayoutEntry(e, size->width, size->height);
        }
        break;
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr || measure->size == nullptr) break;
        measure->size[0] = -1;
        measure->size[1] = RowHeight(record->frame);
        return 0;
    }
    case FR_MSG_FRAME_TIME:
        if (arg != 0) Age(e, *reinterpret_cast<const float*>(arg));
        break;
    // Sets the value and hides the text but does not rewrite it; the SET that RecordHit sends next
    // does that.
    case GMDMG_ENTRY_MSG_RESET_COUNT:
        e->count = 1;
        FrShow(FrGetChildById(e->frame, 2), 0);
        return 0;
    case GMDMG_ENTRY_MSG_AGE:
        if (out != nullptr) *static_cast<float*>(out) = e->age;
        return 0;
    case GMDMG_ENTRY_MSG_GET:
        if (out != nullptr) *static_cast<GmDmgHit*>(out) = {e->total, e->skill};
        return 0;
    // The one place that shows the count, so it first appears at 2.
    case GMDMG_ENTRY_MSG_COUNT_UP:
        ++e->count;
        SetCountText(e);
        FrShow(FrGetChildById(e->frame, 2), 1);
        return 0;
    case GMDMG_ENTRY_MSG_SET:
        SetEntry(e, reinterpret_cast<const GmDmgHit*>(arg));
        return 0;
    case GMDMG_ENTRY_MSG_COUNT:
        if (out != nullptr) *static_cast<int32_t*>(out) = e->count;
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
