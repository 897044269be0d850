// AttribStats: the attributes window's experience panel: the experience
// within the current level as a stat bar with a live tip, the level and the
// character's points below it.
#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/UiCtl/GmCharAttrib.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Character/AttribInt.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"

namespace {

// Shows the character's total experience as progress through the current level, beside two more
// character totals. AttribXpBarOf turns the total into the numbers used by both the bar and its
// tip, so the two agree. OnAttach builds the children, fills the bar once through Refresh and then
// registers for UI_MSG_TOTAL. AttribStatsProc answers that message itself and calls Refresh when
// the experience total is named; other messages go on to the instance. No total is kept here:
// Refresh and the tip read the character client anew.
constexpr uint32_t kBarStyle = 0x300, kStatStyle = 0x300;
constexpr uint32_t kBarLook = 4, kBarMouseFlags = 17;
constexpr uint32_t kTotalXp = 0, kTotalLevel = 9, kTotalPoints = 13;
constexpr uint32_t kCaption = 776;
// The tip: experience to the next level, worded for the low and high levels.
constexpr uint32_t kTipLow = 774, kTipHigh = 775, kLowLevelTop = 19;

// The buffer is cut to nothing before the new words are encoded, so an earlier tip cannot remain
// in it. The number given to the text is what is left to the next level, not the total.
EncodedText XpTipText(TArray<uint16_t>* buffer)
{
    const AttribXpBar bar = AttribXpBarOf(CharCliGetCharTotal(kTotalXp));
    // The limit belongs to the low wording: level 19 still takes string 774, level 20 takes 775.
    const uint32_t id = CharCliGetCharTotal(kTotalLevel) <= kLowLevelTop ? kTipLow : kTipHigh;
    const TextParam left = TextParam::Number(1, bar.toNext);
    buffer->Shrink(0);
    return TextBufferEncodeIdPairs(buffer, id, &left, 1);
}

class CAttribStats : public CtlInstanceOps, public IUiTipSource {
public:
    CUiTipProvider* CreateProvider() override
    {
        // The provider gets the same message and index that AttribStatsProc tests for. The
        // function captures nothing, so it holds no pointer to the panel.
        return new CAttribTip(UI_MSG_TOTAL, kTotalXp, [](TArray<uint16_t>* text) { XpTipText(text); });
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*) override
    {
        const HFrame bar = FrCreate(frame, kBarStyle, ATTRIB_STATS_BAR, UiCtlProgressStatProc, 0, nullptr);
        FrSendMsg(bar, UI_PROGRESS_STAT_TYPE, kBarLook, nullptr);
        FrSetMouseFlags(bar, kBarMouseFlags, 0);
        // The class has two bases, so the pointer is converted to its IUiTipSource part before it
        // is handed over; that address need not equal this.
        FrSetTip(bar, 0, UiTipDynamicProc, static_cast<IUiTipSource*>(this), 0);
        const float offset[2] = {0, 0};
        FrSetTipParams(bar, 8, 1, offset);
        FrCreate(frame, kStatStyle, ATTRIB_STATS_LEVEL, GmCharStatProc, kTotalLevel, nullptr);
        FrCreate(frame, kStatStyle, ATTRIB_STATS_SKILL_POINTS, GmCharStatProc, kTotalPoints, nullptr);
        // Refresh looks the bar up by its child id, so it has to come after the bar is created.
        Refresh();
        FrRegisterMsg(frame, UI_MSG_TOTAL);
    }

    void Refresh() const
    {
        // One read serves both the bar and the caption, so they describe the same total.
        const uint32_t xp = CharCliGetCharTotal(kTotalXp);
        const AttribXpBar bar = AttribXpBarOf(xp);
        const HFrame control = Child(ATTRIB_STATS_BAR);
        // The maximum goes before the value, so after a level change the new value does not arrive
        // while the old level's range still stands.
        FrSendMsg(control, CTL_PROGRESS_MSG_SET_MAX, bar.maximum, nullptr);
        FrSendMsg(control, CTL_PROGRESS_MSG_SET_VALUE, bar.value, nullptr);
        // The caption carries the whole total, while the bar carries only the part within the
        // level.
        const TextParam total = TextParam::Number(1, xp);
        FrSendMsg(control, CTL_PROGRESS_MSG_SET_CAPTION, reinterpret_cast<uintptr_t>(TextEncodeIdPairs(kCaption, &total, 1)),
                  nullptr);
    }

    // The bar across the bottom, the level at its left above it, the points at its right.
    void Lay(float* r, float* total) const
    {
        MarginsSpec desc = {MARGINS_SPEC_HEIGHT, 0, ATTRIB_BAR_HEIGHT, 0, 0, 0, 0};
        // The bar takes its strip first; the two stat lines are then placed at the bottom of what
        // remains, which puts them above it. Another order would change the stacking.
        MarginsLay(Child(ATTRIB_STATS_BAR), MARGINS_FILL_WIDTH | MARGINS_BOTTOM | MARGINS_TAKE_HEIGHT, r, total, &desc);
        MarginsLay(Child(ATTRIB_STATS_LEVEL), MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TAKE_WIDTH, r, total);
        MarginsLay(Child(ATTRIB_STATS_SKILL_POINTS), MARGINS_RIGHT | MARGINS_BOTTOM | MARGINS_TAKE_WIDTH, r, total);
    }

    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }

    // As wide as the bar asks; as high as the bar and the taller stat line.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        const float offered[2] = {m->width, m->height};
        float bar[2] = {0, 0}, level[2] = {0, 0}, points[2] = {0, 0};
        FrMeasure(Child(ATTRIB_STATS_BAR), offered, bar);
        // The measured height is replaced by the fixed one that Lay gives the bar, so the size
        // asked for matches the layout.
        bar[1] = ATTRIB_BAR_HEIGHT;
        FrMeasure(Child(ATTRIB_STATS_LEVEL), offered, level);
        FrMeasure(Child(ATTRIB_STATS_SKILL_POINTS), offered, points);
        m->size[0] = bar[0];
        // The stat lines stand side by side, so only the taller counts: heights of 14 and 18 add
        // 18 to the bar.
        m->size[1] = bar[1] + std::max(level[1], points[1]);
    }
};

} // namespace

AttribXpBar AttribXpBarOf(uint32_t xp)
{
    // With a level running from 1000 to 3000, a total of 1500 gives a maximum of 2000, a value of
    // 500 and 1500 left. Value and remainder add up to the maximum.
    uint32_t start = 0, next = 0;
    CharCliGetLevelXpRange(xp, &start, &next);
    // The range comes from the level table the client owns: the total must lie in it.
    ED_ASSERT_MSG(start <= xp && xp <= next, "AttribStats: experience outside its level");
    // The subtractions below are unsigned and would wrap to huge numbers for a total outside the
    // range, so such a total gets a full bar with nothing left.
    if (xp < start || xp > next) return {1, 1, 0};
    return {next - start, xp - start, next - xp};
}

uint32_t AttribStatsProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_TOTAL) {
        // The instance word must be set before Get is used. A total with another index needs no
        // work here, since the bar depends on experience alone.
        if (FrUiArg<UI_MSG_TOTAL>(arg) == kTotalXp && record->param != nullptr && *record->param != 0)
            UiCtlInstance<CAttribStats>::Get(record)->Refresh();
        return 0;
    }
    return UiCtlInstance<CAttribStats>::Proc(record, arg, out);
}
