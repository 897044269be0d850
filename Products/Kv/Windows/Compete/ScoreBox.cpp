// ScoreBox: see the header.
//
// The boxes share one class-wide image list of the icon art, made when the
// box class starts and closed when it ends. A box keeps only its frame, the
// slot of its tooltip look, its clock key and the seconds its clock shows;
// everything else lives in its child controls. Records from the server are
// read during the broadcast only.
#include "Products/Kv/Windows/Compete/ScoreBox.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/MsnScore.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/Windows/World/CompassTarget.h"

namespace {

// Draws score boxes and arranges them in an area of the screen. The area turns a server score
// message into a child box whose frame id is the score key, or hands the record on to the box that
// already has that key. A box's Show makes, updates or destroys its child controls to match the
// record, and its Measure and OnClientSize then work from whichever children exist. A box with a
// clock ticks itself through a timer that RefreshClock sets again on each run. The area's
// placement flags, worked out when it is placed, steer where its boxes go, so both layout passes
// depend on state left by earlier messages.
constexpr uint32_t kBoxStyle = FR_STYLE_MEASURE_PARENT;
constexpr uint32_t kBurstStyle = FR_STYLE_MEASURE_PARENT;
constexpr int32_t kBurstOrder = 1;
constexpr uint32_t kIconStyle = 0x300;
constexpr uint32_t kClockStyle = 0x20300;
constexpr uint32_t kLabelStyle = 0x8300;
constexpr uint32_t kSecondStyle = 0x1300;
constexpr uint32_t kSmallFont = 8, kLabelLargeFont = 10, kLabelFont = 0, kTextStyleWord = 8;
// The icon art's image list: its creation numbers and sheet.
constexpr uint32_t kIconFormat = 2, kIconOp = 7, kIconListFlags = 0;
constexpr uint32_t kIconSheet[2] = {512, 128};
// The tinted icon's material.
constexpr uint32_t kIconMaterialOp = 7, kIconLayerFlags = 18, kMaterialFlags = 992, kIconSort = 0;
// Box layout: the gap under the second line, the text's shift beside a tooltip look.
constexpr float kSecondGap = 4.0f, kTipShift = 26.0f;
// Area layout: the gap between boxes and the spacing of wide and tall areas.
constexpr float kGap = 8.0f, kWideSpacing = 150.0f, kTallSpacing = 100.0f;
// The area's desired sizes.
constexpr float kTallSize[2] = {308.0f, 316.0f}, kWideSize[2] = {466.0f, 208.0f};
// Colour indexes of the icon tint.
constexpr uint32_t kLastColour = 7;

// Null outside the span between ClassStartup and ClassShutdown; TintedIcon checks for that and
// then gives no icon.
HFrameImageList g_icons = nullptr;

// Folds null and empty strings into null, so Show treats both as "no such line" and removes the
// child.
const char16_t* Text(const char16_t* t) { return t != nullptr && t[0] != 0 ? t : nullptr; }
const uint16_t* Encoded(const char16_t* t) { return reinterpret_cast<const uint16_t*>(t); }

// Yields 0 when there is no such child; the callers use that to tell which parts a box has at the
// moment.
HFrame Child(HFrame frame, int32_t id) { return FrGetChildById(frame, id); }

// A text child: made when missing with its style, font and text style word.
HFrame TextChild(HFrame frame, int32_t id, uint32_t style, uint32_t font)
{
    HFrame child = Child(frame, id);
    if (child == 0) {
        child = FrCreate(frame, style, id, CtlTextProc, 0, nullptr);
        if (child == 0) return 0;
    }
    // Font and effects are applied to an existing child too, because the label's font can change
    // from one record to the next.
    FrSetFont(child, font);
    FrSendMsg(child, CTL_TEXT_MSG_EFFECTS, kTextStyleWord, nullptr);
    return child;
}

void DestroyChild(HFrame frame, int32_t id)
{
    if (const HFrame child = Child(frame, id); child != 0) FrDestroy(child);
}

// The text child's measured size against an offer.
void MeasureText(HFrame text, float width, float height, float* out)
{
    const float offer[2] = {width, height};
    // Zeroed first, so a measurement that writes nothing reads as an empty size. The caller's
    // array must hold two floats.
    out[0] = out[1] = 0;
    FrMeasure(text, offer, out);
}

class CScoreBox final : public CtlInstanceOps {
public:
    static void ClassStartup();
    static void ClassShutdown();

    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    void OnTimer(const FrTimerMsg* timer) override;
    void OnClientSize(uintptr_t arg) override;

    void Show(const MsnScoreEntry* data, bool flashAllowed);
    void RefreshClock(bool force);
    void Burst();
    void Measure(const FrMeasureMsg* m) const;

    // The handle FrAddProc returned, 0 while no tooltip look is attached. Layout also reads it, to
    // narrow and shift the text.
    uint32_t tipSlot = 0;
    // The score key whose remaining time the clock asks for. It must be set before Show, which may
    // read the clock at once.
    uint32_t clockKey = 0;
    // The seconds last written to the clock's text, kept so that a tick within the same second
    // leaves the text alone.
    uint32_t shownSeconds = 0;
};

void CScoreBox::ClassStartup()
{
    // Startup and shutdown must alternate: a second startup would overwrite the handle and leak
    // the first list.
    ED_ASSERT_MSG(g_icons == nullptr, "ScoreBox");
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(SCORE_BOX_ICON_FILE, name);
    const uint32_t cell[2] = {uint32_t(SCORE_BOX_ICON_SIZE), uint32_t(SCORE_BOX_ICON_SIZE)};
    g_icons = FrImageListCreate(static_cast<ImgFormat>(kIconFormat), kIconOp, kIconListFlags, cell, kIconSheet, name,
                                SCORE_BOX_ICON_CELLS);
}

void CScoreBox::ClassShutdown()
{
    HandleCloseSafe(g_icons);
    // Cleared so that a later ClassStartup passes its assert and TintedIcon cannot use a closed
    // list.
    g_icons = nullptr;
}

void CScoreBox::OnAttach(const uintptr_t* param)
{
    FrSetMouseFlags(frame, 0, ~0u);
    // The parameter points at the creation argument, which itself holds the address of the score
    // record that OnScore passed to FrCreate.
    const auto* const record = param != nullptr ? reinterpret_cast<const StateMsgScore*>(*param) : nullptr;
    ED_ASSERT_MSG(record != nullptr && record->entry != nullptr, "ScoreBox");
    // Set ahead of Show, whose forced clock refresh looks the time up by this key.
    clockKey = record->slot;
    // The first record fills the box without a burst; records that arrive later by message may
    // flash.
    Show(record->entry, false);
}

void CScoreBox::OnDetach() { FrKillTimer(frame, SCORE_BOX_TIMER); }

void CScoreBox::OnTimer(const FrTimerMsg* timer)
{
    if (timer != nullptr && timer->id == SCORE_BOX_TIMER) RefreshClock(false);
}

// The icon of a kind tinted with a colour index, as a material, with the
// cell's texture window; null when the cell cannot be read.
HGrMaterial TintedIcon(uint32_t kind, uint32_t colour, float* uvSize, float* uvOrigin)
{
    if (g_icons == nullptr) return nullptr;
    // The extracted texture is this function's own handle, closed below once the material is
    // built. The returned material belongs to the caller, who must close it.
    HGrTexture texture = FrImageListExtractCell(g_icons, kind, uvSize, uvOrigin);
    if (texture == nullptr) return nullptr;
    // The colour index comes from the server: 0 names no colour, so the
    // icon keeps its own; above 7 reads as 7.
    if (colour != 0) {
        // The clamp keeps the table lookup in range: index 3 stays 3, while 12 becomes 7.
        const ConstColorRecord* const c = ConstGetColorRecord(std::min(colour, kLastColour));
        GrTextureAdjust(texture, c->dye[0], c->dye[1], c->dye[2], c->dye[3], c->dye[4]);
    }
    const HGrMaterial material =
        GrMaterialCreate(1, &texture, &kIconMaterialOp, &kIconLayerFlags, nullptr, nullptr, kMaterialFlags, kIconSort);
    HandleClose(texture);
    return material;
}

// Brings the children in line with a record, and can be run again on the same box. Each optional
// part is either made or updated, or else destroyed, so nothing of the previous record lingers.
// The record is read during the call and its address is not kept.
void CScoreBox::Show(const MsnScoreEntry* data, bool flashAllowed)
{
    const HFrame self = frame;
    // 1. The tooltip look.
    if ((data->flags & SCORE_BOX_TOOLTIP) != 0) {
        // Added just once however many records carry the flag; a second add would lose the first
        // slot and leave that look attached.
        if (tipSlot == 0) tipSlot = FrAddProc(self, UiCtlTipProc, 0);
    } else if (tipSlot != 0) {
        FrRemoveProc(self, tipSlot);
        tipSlot = 0;
    }
    FrInvalidateSize(self);
    // 2. The clock.
    FrKillTimer(self, SCORE_BOX_TIMER);
    if ((data->flags & SCORE_BOX_CLOCK) != 0) {
        shownSeconds = 0;
        TextChild(self, SCORE_BOX_CLOCK_TEXT, kClockStyle, kSmallFont);
        // Forced, because the text child may be new and empty: with 0 seconds left the value
        // equals shownSeconds and an unforced refresh would write nothing.
        RefreshClock(true);
    } else {
        DestroyChild(self, SCORE_BOX_CLOCK_TEXT);
    }
    // 3. The label (MsnScoreEntry::text2 with colour values[0]).
    bool flash = false;
    if (const char16_t* const label = Text(data->text2); label != nullptr) {
        HFrame text = Child(self, SCORE_BOX_LABEL);
        // A label that did not exist before counts as changed. The old text has to be read here,
        // before CtlTextSetText replaces it, or the comparison would find no difference.
        bool changed = true;
        if (text != 0) {
            TArray<char16_t> current;
            CtlTextGetText(text, &current);
            changed = current.Count() == 0 || StrCmpNW(current.Data(), label) != 0;
        }
        const uint32_t font = (data->flags & SCORE_BOX_LABEL_LARGE) != 0 ? kLabelLargeFont : kLabelFont;
        text = TextChild(self, SCORE_BOX_LABEL, kLabelStyle, font);
        if (text != 0) {
            CtlTextSetText(text, Encoded(label));
            const uint32_t colour = data->values[0];
            FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        }
        // Both conditions are needed: a record that repeats the same label, say with only a new
        // colour, does not flash.
        flash = flashAllowed && changed;
    } else {
        DestroyChild(self, SCORE_BOX_LABEL);
    }
    // 4. The icon (values[1] the kind, values[2] the colour index).
    const uint32_t kind = data->values[1];
    float uvSize[2] = {1, 1}, uvOrigin[2] = {0, 0};
    // Kinds without a cell skip the extraction and give null, which takes the same path as a
    // failed extraction: the icon child is removed.
    const HGrMaterial material = ScoreBoxIconKindHasCell(kind) ? TintedIcon(kind, data->values[2], uvSize, uvOrigin) : nullptr;
    if (material != nullptr) {
        HFrame icon = Child(self, SCORE_BOX_ICON);
        if (icon == 0) icon = FrCreate(self, kIconStyle, SCORE_BOX_ICON, CtlImgProc, 0, nullptr);
        const float size[2] = {SCORE_BOX_ICON_SIZE, SCORE_BOX_ICON_SIZE};
        if (icon != 0) CtlImgSetImage(icon, material, uvOrigin, uvSize, size);
        // Drops this function's own handle, also when the icon child could not be made, so the
        // material does not leak on either path.
        HandleClose(material);
    } else {
        DestroyChild(self, SCORE_BOX_ICON);
    }
    // 5. The second line (text1 with colour value).
    if (const char16_t* const second = Text(data->text1); second != nullptr) {
        if (const HFrame text = TextChild(self, SCORE_BOX_SECOND, kSecondStyle, kSmallFont); text != 0) {
            CtlTextSetText(text, Encoded(second));
            const uint32_t colour = data->value;
            FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        }
    } else {
        DestroyChild(self, SCORE_BOX_SECOND);
    }
    // Left until last because Burst sizes its effect from the label child, which must exist with
    // its final font by then.
    if (flash) Burst();
}

void CScoreBox::RefreshClock(bool force)
{
    // Whole seconds, rounded down from milliseconds: 61999 left shows as 61, and anything below
    // 1000 as 0.
    const uint32_t seconds = MsCliGetScoreRemaining(clockKey) / 1000;
    if (force || seconds != shownSeconds) {
        shownSeconds = seconds;
        if (const HFrame clock = Child(frame, SCORE_BOX_CLOCK_TEXT); clock != 0)
            CtlTextSetText(clock, ConstFormatDuration(seconds));
    }
    // Set again on every run, changed or not, so the clock keeps ticking until Show or OnDetach
    // kills the timer. Returning early on an unchanged second would stop it.
    FrSetTimer(frame, SCORE_BOX_TIMER, SCORE_BOX_TICK);
}

void CScoreBox::Burst()
{
    // Removes a burst still running from an earlier change, so the effect starts afresh and its
    // child id is free.
    DestroyChild(frame, SCORE_BOX_BURST);
    const HFrame label = Child(frame, SCORE_BOX_LABEL);
    // Twice the label's font height, so a height of 12 gives 24; without a label the base is 0. It
    // is passed by address and lives only for this call.
    const float base = 2.0f * (label != 0 ? FrGetFontHeight(label) : 0.0f);
    const HFrame burst =
        FrCreate(frame, kBurstStyle, SCORE_BOX_BURST, CompassQuestEffectProc, reinterpret_cast<uintptr_t>(&base), nullptr);
    // The validity test covers a burst frame that is already gone by the time FrCreate returns.
    if (burst != 0 && FrIsValid(burst) != 0) FrSetOrder(burst, kBurstOrder);
}

// The text a box lays out: the label, else the clock.
HFrame BoxText(HFrame frame)
{
    // The label wins when both exist; the clock child then stays alive but takes no part in
    // measuring or layout.
    const HFrame label = Child(frame, SCORE_BOX_LABEL);
    return label != 0 ? label : Child(frame, SCORE_BOX_CLOCK_TEXT);
}

// Places the children by cutting strips off the rectangle r, so the order of the steps decides who
// gets which space. The branches on text and icon correspond to those in Measure; change the two
// together, or a box's measured size will no longer suit its contents.
void CScoreBox::OnClientSize(uintptr_t arg)
{
    float r[4];
    if (!MarginsClientRect(arg, r)) return;
    // The full width, read before any inset changes r.
    const float w = r[2];
    // 1. The second line across the top, then a gap.
    if (const HFrame second = Child(frame, SCORE_BOX_SECOND); second != 0) {
        MarginsPlace(second, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
        MarginsInset(MARGINS_TOP, r, kSecondGap);
    }
    const HFrame text = BoxText(frame);
    const HFrame icon = Child(frame, SCORE_BOX_ICON);
    const HFrame burst = Child(frame, SCORE_BOX_BURST);
    MarginsSpec iconDesc = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, SCORE_BOX_ICON_SIZE, SCORE_BOX_ICON_SIZE, 0, 0, 0, 0};
    // 2. The icon alone.
    if (text == 0) {
        if (icon != 0) MarginsPlace(icon, MARGINS_TOP | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT, r, &iconDesc);
        return;
    }
    float size[2];
    if (tipSlot != 0)
        MeasureText(text, w - SCORE_BOX_ICON_SIZE, 0, size);
    else
        MeasureText(text, 0, 0, size);
    MarginsSpec textDesc = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, size[0], size[1], 0, 0, 0, 0};
    if (icon != 0) {
        // 3. Text and icon side by side, centred together.
        const float inset = (w - size[0]) / 2 - (tipSlot != 0 ? kTipShift : 0.0f);
        if (inset > 0) MarginsInset(MARGINS_LEFT, r, inset);
        // Taking the width moves r's left edge past the text, which is what puts the icon beside
        // it in the next step. The two calls cannot be swapped.
        MarginsPlace(text, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, &textDesc);
        MarginsPlace(icon, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, &iconDesc);
        MarginsInset(MARGINS_TOP, r, std::max(textDesc.resultHeight, iconDesc.resultHeight));
    } else {
        // 4. The text alone.
        MarginsPlace(text, MARGINS_TOP | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT, r, &textDesc);
    }
    // The burst covers the text exactly, using the position and size that MarginsPlace wrote into
    // textDesc; it therefore has to come after both text branches.
    if (burst != 0) {
        const float pos[2] = {textDesc.x, textDesc.y}, burstSize[2] = {textDesc.resultWidth, textDesc.resultHeight};
        FrSetPos(burst, pos, burstSize);
    }
}

void CScoreBox::Measure(const FrMeasureMsg* m) const
{
    float height = 0, width = 0;
    if (const HFrame second = Child(frame, SCORE_BOX_SECOND); second != 0) {
        float size[2];
        MeasureText(second, m->width, m->height, size);
        height += size[1] + kSecondGap;
        width = size[0];
    }
    const HFrame text = BoxText(frame);
    const bool icon = Child(frame, SCORE_BOX_ICON) != 0;
    if (text == 0) {
        // Without text the box reserves an icon's height and width whether or not an icon child
        // exists, so it does not collapse to nothing.
        height += SCORE_BOX_ICON_SIZE;
        width = std::max(width, SCORE_BOX_ICON_SIZE);
    } else if (icon) {
        float size[2];
        MeasureText(text, m->width - SCORE_BOX_ICON_SIZE, 0, size);
        // Side by side, the heights do not add up: the taller of icon and text counts, while the
        // widths are summed.
        height += std::max(SCORE_BOX_ICON_SIZE, size[1]);
        width = std::max(width, size[0] + SCORE_BOX_ICON_SIZE);
    } else {
        float size[2];
        MeasureText(text, 0, 0, size);
        height += size[1];
        width = std::max(width, size[0]);
    }
    m->size[0] = width;
    m->size[1] = height;
}

// The area -----------------------------------------------------------------------------------

class CScoreArea final : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        FrSetMouseFlags(frame, 0, ~0u);
        // ScoreBoxAreaProc handles both messages; without these registrations the area would not
        // hear of scores.
        FrRegisterMsg(frame, UI_MSG_SCORE_ADDED);
        FrRegisterMsg(frame, UI_MSG_SCORE_REMOVED);
    }
    void OnPlaced(uintptr_t arg) override;
    void OnClientSize(uintptr_t arg) override;
    void OnScore(const StateMsgScore* record);

    // SCORE_AREA_ flags from the last OnPlaced, 0 before it: left, lower and wide.
    uint32_t placement = 0;
};

void CScoreArea::OnPlaced(uintptr_t arg)
{
    // The area's centre from the placement (relative to the parent's client
    // area, which is laid out already) mapped to the root.
    const auto* const placed = reinterpret_cast<const FrPlacedMsg*>(arg);
    if (placed == nullptr) return;
    const float centre[2] = {placed->x + placed->width / 2, placed->y + placed->height / 2};
    float mapped[2] = {0, 0};
    // The placement is in the parent's coordinates, so it is mapped from the parent and not from
    // the area itself.
    FrMapPoint(FrGetParent(frame), centre, 0, mapped);
    float rootPos[2], rootSize[2], rootParent[2];
    uint32_t flags = 0;
    FrGetGeometry(0, rootPos, rootSize, rootParent, &flags);
    uint32_t placedFlags = 0;
    // The comparisons are strict. In a root of 1600 by 900, a centre mapped to (1200, 300) sets
    // only the right flag, and one exactly in the middle sets neither. A square area counts as
    // wide.
    if (mapped[0] > rootSize[0] / 2) placedFlags |= SCORE_AREA_RIGHT;
    if (mapped[1] > rootSize[1] / 2) placedFlags |= SCORE_AREA_UPPER;
    if (placed->height > placed->width) placedFlags |= SCORE_AREA_TALL;
    // A new layout is requested only when a flag flips; invalidating on every placement could make
    // layout and placement trigger each other without end.
    if (placedFlags != placement) {
        placement = placedFlags;
        FrInvalidateSize(frame);
    }
}

void CScoreArea::OnClientSize(uintptr_t arg)
{
    const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
    if (size == nullptr) return;
    for (HFrame box = FrGetRelated(frame, FR_REL_FIRST_CREATED, 0); box != 0;
         box = FrGetRelated(frame, FR_REL_NEXT_CREATED, box)) {
        // The child id is the score key cast to signed, so a key such as 0xFFFFFFFF comes back as
        // -1. The test for negative ids below skips it before the cast back.
        const int32_t key = FrGetChildId(box);
        const float offer[2] = {SCORE_AREA_SLOT_W, SCORE_AREA_SLOT_H};
        float measured[2] = {0, 0};
        FrMeasure(box, offer, measured);
        float pos[2];
        if (key < 0 || !ScoreBoxAreaPlace(placement, size->width, size->height, uint32_t(key), measured[1], pos))
            continue;
        // The width is fixed to the slot; only the height follows the box's contents.
        const float boxSize[2] = {SCORE_AREA_SLOT_W, measured[1]};
        FrSetPos(box, pos, boxSize);
    }
}

void CScoreArea::OnScore(const StateMsgScore* record)
{
    // Checked here because a new box asserts on a missing record or entry when it attaches.
    if (record == nullptr || record->entry == nullptr) return;
    // Keys come from the server; only 0-5 have a place in the area.
    if (record->slot >= SCORE_AREA_KEYS)
        LogMsg(LOG_LEVEL_ERROR, "ScoreBox: score key %u has no place in the area; its box is not laid out", record->slot);
    // One box per key: a known key updates its box, which may flash, while a new key creates a box
    // with the record as its creation argument.
    if (const HFrame box = FrGetChildById(frame, int32_t(record->slot)); box != 0) {
        FrSendMsg(box, SCORE_BOX_MSG_RECORD, reinterpret_cast<uintptr_t>(record), nullptr);
        return;
    }
    FrCreate(frame, kBoxStyle, int32_t(record->slot), ScoreBoxProc, reinterpret_cast<uintptr_t>(record), nullptr);
}

} // namespace

// Kinds 0 to 10, 14, 16 and 17 have art; 11 to 13, 15 and anything above 17 show no icon.
bool ScoreBoxIconKindHasCell(uint32_t kind) { return kind <= 10 || kind == 14 || kind == 16 || kind == 17; }

// Finds a box's position from its key, and returns false with pos untouched for a key that has no
// place. It works with "along", the coordinate on the area's long side, and "row", the one across
// it, and swaps them at the end for a tall area. It keeps no state, so the result depends on the
// arguments alone.
bool ScoreBoxAreaPlace(uint32_t flags, float w, float h, uint32_t key, float boxHeight, float* pos)
{
    if (key >= SCORE_AREA_KEYS) return false;
    const bool tall = (flags & SCORE_AREA_TALL) != 0;
    float p = 0, m = 0, q = 0, dq = 0;
    if (!tall) {
        const bool upper = (flags & SCORE_AREA_UPPER) != 0;
        p = kWideSpacing;
        m = w / 2;
        // The first row lies on one edge of the area and dq points inward from there to the
        // second, so the sign of dq has to match the edge chosen.
        q = upper ? 0.0f : h - SCORE_AREA_SLOT_H;
        dq = upper ? SCORE_AREA_SLOT_H + kGap : -(SCORE_AREA_SLOT_H + kGap);
    } else {
        const bool right = (flags & SCORE_AREA_RIGHT) != 0;
        p = kTallSpacing;
        m = h / 2;
        q = right ? w - SCORE_AREA_SLOT_W : 0.0f;
        dq = right ? -(SCORE_AREA_SLOT_W + kGap) : SCORE_AREA_SLOT_W + kGap;
    }
    float along = 0, row = q;
    // Along the long side, 1, 0 and 2 stand in that order with 0 in the middle. For a wide area of
    // 466, m is 233 and they start at 0, 158 and 316, the last ending at 466. Keys 4 and 5 sit
    // either side of the middle of that same row, at 79 and 237. The remaining key, 3, is centred
    // at 158 in the second row.
    switch (key) {
    case 1: along = m - (1.5f * p + kGap); break;
    case 0: along = m - (1.5f * p + kGap) + (p + kGap); break;
    case 2: along = m - (1.5f * p + kGap) + 2 * (p + kGap); break;
    case 4: along = m - (p + kGap / 2); break;
    case 5: along = m + kGap / 2; break;
    default:
        along = m - p / 2;
        row = q + dq;
        break;
    }
    // In a wide area this lines boxes of different heights up on the slot's far edge: a box 10
    // shorter than the slot starts 10 further on.
    const float a = along, b = row + SCORE_AREA_SLOT_H - boxHeight;
    pos[0] = tall ? b : a;
    pos[1] = tall ? a : b;
    return true;
}

void ScoreBoxAreaMeasure(float availableWidth, float availableHeight, float* out)
{
    // The choice depends on the offer's shape alone; an equal width and height gives the wide
    // size, in agreement with OnPlaced's tall test.
    const float* const size = availableHeight > availableWidth ? kTallSize : kWideSize;
    out[0] = size[0];
    out[1] = size[1];
}

// Handles measuring and new records itself and passes the rest to the shared instance handler.
// Both need a live CScoreBox, hence the test that the frame's parameter word is set before Get is
// called.
uint32_t ScoreBoxProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_MEASURE && record->param != nullptr && *record->param != 0) {
        if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            UiCtlInstance<CScoreBox>::Get(record)->Measure(m);
            return 0;
        }
    }
    if (record->message == SCORE_BOX_MSG_RECORD && record->param != nullptr && *record->param != 0) {
        const auto* const score = reinterpret_cast<const StateMsgScore*>(arg);
        if (score == nullptr || score->entry == nullptr) return 0;
        CScoreBox* const box = UiCtlInstance<CScoreBox>::Get(record);
        // The key is refreshed before Show so that its clock reads the time of this record's
        // score.
        box->clockKey = score->slot;
        box->Show(score->entry, true);
        return 0;
    }
    return UiCtlInstance<CScoreBox>::Proc(record, arg, out);
}

uint32_t ScoreBoxAreaProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // True once the frame has its CScoreArea; the score messages do nothing before that.
    const bool bound = record->param != nullptr && *record->param != 0;
    switch (record->message) {
    case FR_MSG_MEASURE:
        if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            // Needs no instance, since the size follows from the offer, so it also works before
            // the area is attached.
            ScoreBoxAreaMeasure(m->width, m->height, m->size);
            return 0;
        }
        break;
    case UI_MSG_SCORE_ADDED:
        if (bound) UiCtlInstance<CScoreArea>::Get(record)->OnScore(FrUiArg<UI_MSG_SCORE_ADDED>(arg));
        return 0;
    case UI_MSG_SCORE_REMOVED:
        if (const auto* const words = FrUiArg<UI_MSG_SCORE_REMOVED>(arg); bound && words != nullptr) {
            // The first word is the score key, which is also the box's child id. A key without a
            // box is ignored.
            if (const HFrame box = FrGetChildById(record->frame, int32_t(words->w[0])); box != 0) FrDestroy(box);
        }
        return 0;
    default: break;
    }
    return UiCtlInstance<CScoreArea>::Proc(record, arg, out);
}
