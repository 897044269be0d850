// GmMissionProgress: see the header.
//
// The objectives are outside data: an objective without a caption shows an
// empty caption, and a bar whose objective the server removed while the
// item fades out keeps its last values (each logged once) instead of
// stopping the program.
#include "Products/Kv/GameView/GmMissionProgress.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmScreen.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlProgress.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// The styles are engine flag words handed to FrCreate as they are. The three float sizes further
// down set the geometry: a bar is at least 150 long and 16 thick, and the two gaps separate
// neighbouring items in GmMissionProgressPlace.
constexpr uint32_t kItemStyle = 0x100;
constexpr uint32_t kBarStyle = 0x300;
constexpr uint32_t kCaptionStyle = 0x20300;
constexpr uint32_t kBorderTexture = 143005;
constexpr float kBarMin = 150.0f;
constexpr float kBarThickness = 16.0f;
constexpr float kGapUpright = 2.0f;
constexpr float kGapAcross = 3.0f;

// The attach parameter points to a word that holds the creation argument, and that argument is
// itself a pointer to the slot, hence two reads. Item and bar both copy the slot out here and keep
// no pointer to the creator's record.
uint32_t SlotOf(uintptr_t arg)
{
    const auto* const slot = reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(arg));
    ED_ASSERT_MSG(slot != nullptr, "GmMissionProgress: no objective record");
    // A null record gives slot 0 if execution gets past the assertion.
    return slot != nullptr ? *slot : 0;
}

// The frame's centre against half of a reference size: below the middle
// (flag A) and left of it (flag B).
void CentreFlags(const float* centre, const float* reference, bool* flagA, bool* flagB)
{
    *flagA = centre[1] < reference[1] * 0.5f;
    *flagB = centre[0] < reference[0] * 0.5f;
}

// Needed after a change that alters both the frame's own size and the places of its children: a
// new item, a new orientation or a crossed middle line.
void Remeasure(HFrame frame)
{
    FrInvalidateSize(frame);
    FrRequestLayout(frame);
}

// The panel ------------------------------------------------------------------------------

struct CPanel : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // Both flags start false, which stacks from the upper right corner until the first placed
    // message has compared the panel with its parent.
    bool flagA = false;
    bool flagB = false;
};

void PanelPlaced(CPanel* p)
{
    float pos[2], size[2], parentSize[2];
    FrGetGeometry(p->frame, pos, size, parentSize, nullptr);
    const float centre[2] = {pos[0] + size[0] * 0.5f, pos[1] + size[1] * 0.5f};
    bool a = false, b = false;
    CentreFlags(centre, parentSize, &a, &b);
    // Being placed again within the same quarter of the parent changes nothing in the stacking, so
    // a new layout is asked for only when the centre crosses a middle line.
    if (a == p->flagA && b == p->flagB) return;
    p->flagA = a;
    p->flagB = b;
    Remeasure(p->frame);
}

void PanelLayout(CPanel* p, float w, float h)
{
    // This must stay the same test as in GmMissionProgressPlace. If the two differed, upright
    // items would be stacked as if they lay across, or the reverse.
    const uint32_t orientation = h >= w ? 1 : 0;
    std::vector<HFrame> items;
    std::vector<float> sizes;
    // The panel keeps no list of its items; the creation order of its children is the stacking
    // order, so the oldest item sits nearest the corner.
    for (HFrame c = FrGetRelated(p->frame, FR_REL_FIRST_CREATED); c != 0;
         c = FrGetRelated(p->frame, FR_REL_NEXT_CREATED, c)) {
        // The orientation has to reach the item before it is measured, because the item and its
        // bar choose their size by it.
        FrSendMsg(c, GMMPROG_MSG_ORIENTATION, orientation, nullptr);
        float size[2];
        CtlMeasureOffer(c, w, h, size);
        items.push_back(c);
        sizes.push_back(size[0]);
        sizes.push_back(size[1]);
    }
    // Corners use the same pair layout as the sizes: item i has its x at 2i and its y at 2i + 1.
    std::vector<float> corners(sizes.size());
    GmMissionProgressPlace(w, h, p->flagA, p->flagB, uint32_t(items.size()), sizes.data(), corners.data());
    for (size_t i = 0; i < items.size(); ++i) FrSetPos(items[i], &corners[2 * i], &sizes[2 * i]);
}

// {slot}: the objective's item, made with its slot word as its creation record.
void PanelAdd(CPanel* p, const FrUiWords<1>* added)
{
    if (added == nullptr) return;
    const uint32_t* const slot = added->w;
    // The slot doubles as the child id, so a second message for the same objective finds the
    // existing item and merely fades it in again.
    HFrame item = FrGetChildById(p->frame, int32_t(*slot));
    if (item == 0) {
        item = FrCreate(p->frame, kItemStyle, int32_t(*slot), GmMissionProgressItemProc,
                        reinterpret_cast<uintptr_t>(slot), nullptr);
        if (item == 0) return;
        // A new item starts invisible; otherwise it could show at full strength before its fade
        // begins.
        FrSetAlpha(item, 0);
        Remeasure(p->frame);
    }
    // Unlike the fade in PanelRemove, this one does not pass FR_FADE_FROM_START, as the item found
    // may already be partly visible.
    FrFadeAlpha(item, 0, 0, 1, GMMPROG_FADE_IN);
}

void PanelRemove(CPanel* p, const FrUiWords<1>* slot)
{
    if (slot == nullptr) return;
    // The item stays a child while it fades, so it still takes part in the layout; the fade
    // destroys it at its end. A slot without an item is ignored.
    if (const HFrame item = FrGetChildById(p->frame, int32_t(slot->w[0])); item != 0)
        FrFadeAlpha(item, FR_FADE_FROM_START | FR_FADE_DESTROY, 1, 0, GMMPROG_FADE_OUT);
}

// The item -------------------------------------------------------------------------------

struct CItem : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // The key is the objective's slot. It serves for the lookup and for picking this item's change
    // messages out of those for other objectives.
    uint32_t key = 0;
    uint32_t orientation = 0;
    // These flags describe the item's place on the whole screen, while the flags of CPanel
    // describe the panel's place in its parent.
    bool flagA = false;
    bool flagB = false;
};

// Depends on flagB alone: the two anchor values swap when the item changes between the left and
// right half. It must therefore run again after each change of flagB, as ItemPlaced does.
void ItemTipPlacement(CItem* it)
{
    const float offset[2] = {0, 0};
    if (it->flagB) FrSetTipParams(it->frame, 12, 10, offset);
    else FrSetTipParams(it->frame, 10, 12, offset);
}

// Reads the objective afresh and sets both texts. When the objective is gone, it returns before
// touching either, so caption and tooltip stay readable during the fade-out.
void ItemCaption(CItem* it)
{
    MsCliObjectiveInfo info{};
    if (MsCliGetObjective(it->key, &info) == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmMissionProgress: objective %u is gone; its item keeps its caption\n", it->key);
        return;
    }
    const HFrame caption = FrGetChildById(it->frame, GMMPROG_ITEM_CAPTION);
    static const uint16_t kEmpty[1] = {0};
    // An absent caption becomes an empty string, so that the text of an earlier state is replaced
    // and does not stay on show.
    const auto* const text = info.text1 != nullptr ? reinterpret_cast<const uint16_t*>(info.text1) : kEmpty;
    if (info.text1 == nullptr) LogMsg(LOG_LEVEL_ERROR, "GmMissionProgress: objective %u has no caption\n", it->key);
    if (caption != 0) FrSendMsg(caption, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
    if (info.text2 != nullptr && info.text2[0] != 0) {
        const auto* const tip = reinterpret_cast<const uint16_t*>(info.text2);
        // The size is in bytes and includes the terminator: a tip of 5 characters gives (5 + 1) x
        // 2 = 12.
        FrSetTip(it->frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
    } else {
        // Without this, an objective whose second text became empty would keep its former tooltip.
        FrClearTip(it->frame);
    }
}

void ItemPlaced(CItem* it)
{
    float screen[2], rootSize[2];
    GmScreenCentre(it->frame, screen, rootSize);
    bool a = false, b = false;
    CentreFlags(screen, rootSize, &a, &b);
    if (a == it->flagA && b == it->flagB) return;
    it->flagA = a;
    it->flagB = b;
    // The tooltip anchors follow the new flagB, so they are set after the flags are stored.
    ItemTipPlacement(it);
    Remeasure(it->frame);
}

void ItemLayout(CItem* it, float w, float h)
{
    const HFrame bar = FrGetChildById(it->frame, GMMPROG_ITEM_BAR);
    const HFrame caption = FrGetChildById(it->frame, GMMPROG_ITEM_CAPTION);
    float captionHeight = 0;
    // An upright item gives its caption no room; captionHeight stays 0 and the bar below gets the
    // full height.
    if (caption != 0 && it->orientation == 0) {
        float size[2];
        CtlMeasureOffer(caption, w, h, size);
        // The limit to h keeps the bar's height from going negative in a low item. With h 40 and a
        // caption 18 high, the caption sits at y 22 and the bar fills 0 to 22.
        captionHeight = std::min(size[1], h);
        const float at[2] = {0, h - captionHeight}, extent[2] = {w, captionHeight};
        FrSetPos(caption, at, extent);
    }
    if (bar != 0) {
        const float at[2] = {0, 0}, extent[2] = {w, h - captionHeight};
        FrSetPos(bar, at, extent);
    }
}

// The bar alone sets the width, so a long caption does not widen the item. Across, the heights add
// up: a bar of 16 and a caption of 20 give 36. Upright, the item takes the whole height offered.
void ItemMeasure(CItem* it, const FrMeasureMsg* m)
{
    float bar[2] = {0, 0};
    if (const HFrame b = FrGetChildById(it->frame, GMMPROG_ITEM_BAR); b != 0)
        CtlMeasureOffer(b, m->width, m->height, bar);
    if (it->orientation == 1) {
        m->size[0] = bar[0];
        m->size[1] = m->height;
        return;
    }
    float caption[2] = {0, 0};
    if (const HFrame c = FrGetChildById(it->frame, GMMPROG_ITEM_CAPTION); c != 0)
        CtlMeasureOffer(c, m->width, m->height, caption);
    m->size[0] = bar[0];
    m->size[1] = bar[1] + caption[1];
}

// The caption: a one-line text with insets 5, 2, 5, 5.
// The caption: the engine text with its insets.
class CCaption : public CtlInstanceOps {
public:
    // With the text control as base class, the caption accepts CTL_TEXT_MSG_SET_TEXT from
    // ItemCaption although this class handles nothing but the insets.
    static void ClassInfo(FrClassInfo* info) { info->base = CtlTextProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_INSETS) return false;
        if (out != nullptr) {
            auto* const insets = static_cast<float*>(out);
            insets[0] = 5;
            insets[1] = 2;
            insets[2] = 5;
            insets[3] = 5;
        }
        *result = 0;
        return true;
    }
};

uint32_t CaptionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CCaption>::Proc(record, arg, out);
}

// The bar --------------------------------------------------------------------------------

struct CBar : CtlInstanceOps {
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t key = 0;
    uint32_t orientation = 0;
    // Chosen once, when the bar is attached, from the current map. It decides whether the spring
    // below or the progress control itself moves the bar between values.
    bool eased = false;
    // The spring's state, used by an eased bar only. Shown starts at 0, so such a bar grows from
    // empty to its first value. Shown and target are fractions, not steps of the 2048 range.
    float shown = 0;
    float target = 0;
    float velocity = 0;
    // The latest values that a lookup delivered; they are what gets drawn once the objective can
    // no longer be found.
    MsCliObjectiveInfo last{};
    bool hasLast = false;
};

// Runs at attach, on each change of this bar's objective and, for an eased bar, after every spring
// step. It draws from the stored copy, so a failed lookup matters only if none has succeeded
// before.
void BarRefresh(CBar* b)
{
    MsCliObjectiveInfo info{};
    if (MsCliGetObjective(b->key, &info) != 0) {
        b->last = info;
        b->hasLast = true;
    } else if (!b->hasLast) {
        LogMsg(LOG_LEVEL_ERROR, "GmMissionProgress: no objective %u for its bar\n", b->key);
        return;
    }
    const MsCliObjectiveInfo& r = b->last;
    const HFrame control = FrGetChildById(b->frame, GMMPROG_BAR_CONTROL);
    if (control == 0) return;
    if (b->eased) {
        // An eased bar merely notes the new goal here and draws the spring's present position; the
        // time messages carry it towards the goal.
        b->target = r.fraction;
        FrSendMsg(control, CTL_PROGRESS_MSG_SET_VALUE, GmMissionProgressBarValue(b->shown), nullptr);
    } else {
        FrSendMsg(control, CTL_PROGRESS_MSG_SET_VALUE, GmMissionProgressBarValue(r.fraction), nullptr);
        // The rate is a fraction, so it is scaled to the bar's range like the value: 0.01 becomes
        // 20.48. The float travels by address and lives on the stack, so the control has to read
        // it during the send.
        const float speed = r.rate * float(GMMPROG_RANGE);
        FrSendMsg(control, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<uintptr_t>(&speed), nullptr);
    }
    // The tinted bar: the value as its signed mark count, value A its bar
    // colour and value B its border colour (ARGB words).
    FrSendMsg(control, UI_PROGRESS_MSG_76, uint32_t(r.value), nullptr);
    FrSendMsg(control, UI_PROGRESS_MSG_75, reinterpret_cast<uintptr_t>(&r.valueA), nullptr);
    FrSendMsg(control, UI_PROGRESS_MSG_74, reinterpret_cast<uintptr_t>(&r.valueB), nullptr);
}

} // namespace

// Walks from the chosen corner and moves on by each item's own size plus the gap. Upright with w
// 60 and two items 16 wide, x is 0 and 18 from the left, or 44 and 26 from the right. Across with
// h 100 and two items 36 high, y is 0 and 39 from below, or 64 and 25 from above.
void GmMissionProgressPlace(float w, float h, bool flagA, bool flagB, uint32_t count, const float* sizes,
                            float* corners)
{
    if (h >= w) {
        float x = flagB ? 0 : w;
        for (uint32_t i = 0; i < count; ++i) {
            const float iw = sizes[2 * i], ih = sizes[2 * i + 1];
            const float y = flagA ? 0 : h - ih;
            if (flagB) {
                corners[2 * i] = x;
                x += iw + kGapUpright;
            } else {
                corners[2 * i] = x - iw;
                x -= iw + kGapUpright;
            }
            corners[2 * i + 1] = y;
        }
        return;
    }
    float y = flagA ? 0 : h;
    for (uint32_t i = 0; i < count; ++i) {
        const float iw = sizes[2 * i], ih = sizes[2 * i + 1];
        corners[2 * i] = flagB ? 0 : w - iw;
        if (flagA) {
            corners[2 * i + 1] = y;
            y += ih + kGapAcross;
        } else {
            corners[2 * i + 1] = y - ih;
            y -= ih + kGapAcross;
        }
    }
}

uint32_t GmMissionProgressBarValue(float fraction)
{
    // Written as a negated comparison so that NaN gives 0 too, along with zero and negative
    // fractions. Above 1 the value stays at 2048; 0.3 gives 614.4, rounded to 614.
    if (!(fraction > 0)) return 0;
    return uint32_t(std::lround(std::min(fraction, 1.0f) * float(GMMPROG_RANGE)));
}

void CPanel::OnAttach(const uintptr_t*)
{
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    // The panel listens only for arrivals and removals; items and bars register for changes
    // themselves.
    FrRegisterMsg(frame, UI_MSG_OBJECTIVE_ADDED);
    FrRegisterMsg(frame, UI_MSG_OBJECTIVE_REMOVING);
}

bool CPanel::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CPanel* const p = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_PLACED:
        PanelPlaced(p);
        break;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [p](float w, float h) { PanelLayout(p, w, h); });
        break;
    case FR_MSG_MEASURE:
        // The panel claims all the space it is offered, whatever its items need, so their number
        // does not change its size.
        if (CtlOnMeasure(arg, [](const FrMeasureMsg* m) { m->size[0] = m->width; m->size[1] = m->height; }))
            return true;
        break;
    case UI_MSG_OBJECTIVE_ADDED:
        PanelAdd(p, FrUiArg<UI_MSG_OBJECTIVE_ADDED>(arg));
        break;
    case UI_MSG_OBJECTIVE_REMOVING:
        PanelRemove(p, FrUiArg<UI_MSG_OBJECTIVE_REMOVING>(arg));
        break;
    default:
        break;
    }
    return false;
}

uint32_t GmMissionProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPanel>::Proc(record, arg, out);
}

void CItem::OnAttach(const uintptr_t* param)
{
    const auto arg = reinterpret_cast<uintptr_t>(param);
    CItem* const it = this;
    // The key comes first because ItemCaption looks the objective up by it.
    it->key = SlotOf(arg);
    const uint32_t slot = it->key;
    // The bar gets the address of a local; this works because CBar::OnAttach copies the slot while
    // the bar is being created.
    FrCreate(frame, kBarStyle, GMMPROG_ITEM_BAR, GmMissionProgressBarProc,
             reinterpret_cast<uintptr_t>(&slot), nullptr);
    FrCreate(frame, kCaptionStyle, GMMPROG_ITEM_CAPTION, CaptionProc, 0, nullptr);
    ItemTipPlacement(it);
    // Runs after the caption child exists, since the text is sent straight to that child.
    ItemCaption(it);
    FrRegisterMsg(frame, UI_MSG_OBJECTIVE_CHANGED);
}

bool CItem::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CItem* const it = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_BUILD: UiCtlArtBuildBorder(record->frame, arg, kBorderTexture); break;
    case FR_MSG_PLACED:
        ItemPlaced(it);
        break;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [it](float w, float h) { ItemLayout(it, w, h); });
        break;
    case FR_MSG_MEASURE:
        if (CtlOnMeasure(arg, [it](const FrMeasureMsg* m) { ItemMeasure(it, m); })) return true;
        break;
    case GMMPROG_MSG_ORIENTATION: {
        ED_ASSERT_MSG(arg <= 1, "GmMissionProgress: orientation above 1");
        const uint32_t orientation = arg != 0 ? 1 : 0;
        if (const HFrame bar = FrGetChildById(it->frame, GMMPROG_ITEM_BAR); bar != 0)
            FrSendMsg(bar, GMMPROG_MSG_ORIENTATION, orientation, nullptr);
        if (const HFrame caption = FrGetChildById(it->frame, GMMPROG_ITEM_CAPTION); caption != 0)
            FrShow(caption, orientation == 0 ? 1 : 0);
        // The panel sends the orientation in every layout pass. Asking for a new layout without a
        // change would make each pass cause the next one.
        if (orientation != it->orientation) {
            it->orientation = orientation;
            Remeasure(it->frame);
        }
        return true;
    }
    case UI_MSG_OBJECTIVE_CHANGED:
        if (const auto* const slot = FrUiArg<UI_MSG_OBJECTIVE_CHANGED>(arg); slot != nullptr && slot->w[0] == it->key)
            ItemCaption(it);
        break;
    default:
        break;
    }
    return false;
}

uint32_t GmMissionProgressItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CItem>::Proc(record, arg, out);
}

void CBar::OnAttach(const uintptr_t* param)
{
    const auto arg = reinterpret_cast<uintptr_t>(param);
    CBar* const b = this;
    b->key = SlotOf(arg);
    // The time message is registered below only for an eased bar, so the flag has to be set before
    // that.
    b->eased = MsCliGetMapId() == GMMPROG_EASED_MAP;
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    const HFrame control =
        FrCreate(frame, FR_STYLE_FILL, GMMPROG_BAR_CONTROL, UiCtlProgressTintedProc, 0, nullptr);
    // The range must be set before the first refresh, whose values are steps of 0 to 2048.
    if (control != 0) FrSendMsg(control, CTL_PROGRESS_MSG_SET_MAX, GMMPROG_RANGE, nullptr);
    BarRefresh(b);
    FrRegisterMsg(frame, UI_MSG_OBJECTIVE_CHANGED);
    if (b->eased) FrRegisterMsg(frame, FR_MSG_TIME);
}

bool CBar::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CBar* const b = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_MEASURE:
        if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            if (b->orientation == 0) {
                // The bar takes the length offered but at least 150: an offer of 120 gives 150, an
                // offer of 400 stays 400.
                m->size[0] = std::max(m->width, kBarMin);
                m->size[1] = kBarThickness;
            } else {
                m->size[0] = kBarThickness;
                m->size[1] = std::max(m->height, kBarMin);
            }
            return true;
        }
        break;
    case FR_MSG_TIME:
        if (b->eased && arg != 0) {
            // The argument points to the elapsed time as a float. The step uses the target of the
            // previous refresh; the refresh that follows draws the new position and reads the
            // target for the next step.
            UiProgressSpringStep(&b->shown, &b->velocity, b->target, GMMPROG_SMOOTHING,
                                 *reinterpret_cast<const float*>(arg));
            BarRefresh(b);
        }
        break;
    case GMMPROG_MSG_ORIENTATION:
        ED_ASSERT_MSG(arg <= 1, "GmMissionProgress: orientation above 1");
        // The item forwards the orientation even when it is unchanged, so the repeat is filtered
        // out here.
        if ((arg != 0 ? 1u : 0u) != b->orientation) {
            b->orientation = arg != 0 ? 1 : 0;
            Remeasure(b->frame);
        }
        return true;
    case UI_MSG_OBJECTIVE_CHANGED:
        if (const auto* const slot = FrUiArg<UI_MSG_OBJECTIVE_CHANGED>(arg); slot != nullptr && slot->w[0] == b->key)
            BarRefresh(b);
        break;
    default:
        break;
    }
    return false;
}

uint32_t GmMissionProgressBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CBar>::Proc(record, arg, out);
}

