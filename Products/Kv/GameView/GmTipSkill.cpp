// GmTipSkill: see the header.
//
// Fields of the skill record read here under the names the table uses
// (docs/names.md): the low 16 bits of word 14 are the adrenaline cost, byte
// 53 the energy-cost step, byte 54 the sacrifice percentage, byte 52 the
// value of stat 9 (shown with flag bit 0), word 19 the recharge (none when 0
// or 0x7FFFFFFF), word 15 the activation time and word 21 the word stat 7
// tests. A skill id beyond the table (a window may hand one on from a
// server record) is logged and the tip stays empty.
#include "Products/Kv/GameView/GmTipSkill.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/GameView/GmTipBind.h"
#include "Products/Kv/GameView/GmTipNeighbour.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

// Builds a skill's tooltip: the name at the top left, a row of stat controls at the top right and
// the description below both. On attachment the record is copied, the stats that apply to the
// skill are picked, and the children are made with the stat number as child id. Layout, Measure
// and the stat choice all walk kStatOrder, so a stat missing from it is neither made nor placed.
// Broadcasts about attributes, titles or a preference rewrite only the description; name and stats
// stay as built.
constexpr uint32_t kTextStyle = 0x300;
constexpr uint32_t kNameColour = 0xFFFFEAB8;
constexpr uint32_t kDescColour = 0xFFF0F0F0;
// The index of the preference whose change rewrites the description, in each mode.
constexpr uint32_t kConcisePref = 50;
constexpr uint32_t kKeyAction = 208;
constexpr float kStatMinWidth = 35;
constexpr float kMinWidth = 200;
constexpr float kUnbounded = 100000;
// The stats in the order they stand from the right.
constexpr uint32_t kStatOrder[7] = {6, 5, 1, 3, 9, 4, 7};

struct CTipSkill : public GmTipOps {
    GmTipSkillParam param{};
    // Each stat control is created with a pointer to its entry here, so the entries live as long
    // as the tip and not just during Build.
    GmCtlSkStatParam stats[7]{};
};

bool StatApplies(const ConstSkillRecord& s, uint32_t stat)
{
    switch (stat) {
    case 1: return (s.costScaled & 0xFFFF) != 0;
    case 3: return ConstGetSkillValue(s.costStep) != 0;
    case 4: return s.costText != 0;
    case 5: return s.time1 != 0.0f;
    // Both 0 and 0x7FFFFFFF stand for no value here, so either one hides the stat.
    case 6: return s.value19 != 0 && s.value19 != 0x7FFFFFFFu;
    // Compares the whole word, not one bit: 0x20001 would not show the stat.
    case 7: return s.values20[1] == 0x20000u;
    case 9: return s.cost != 0 && (s.flags & 1) != 0;
    default: return false;
    }
}

HFrame MakeText(HFrame parent, int32_t id, uint32_t colour)
{
    const HFrame text = FrCreate(parent, kTextStyle, id, CtlTextMlProc, 0, nullptr);
    FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
    // The message carries the address of the parameter, which is valid only during this call.
    FrSendMsg(text, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    return text;
}

EncodedText KeyName()
{
    uint32_t start = 0;
    uint32_t key = 0;
    // Without a mapped key the action number itself is turned into text. The lookup runs whenever
    // the description is set, so a hint names the key mapped at that moment.
    return ConstGetKeyText(FrKeyMapFind(kKeyAction, &start, &key) != 0 ? key : kKeyAction);
}

// Rebuilds the whole text, hints included, from the stored record, so it can be called again after
// any change without adding a hint twice. In agent mode the rank is asked for anew each time,
// which is how a broadcast brings in a new rank.
void SetDescription(const CTipSkill* tip)
{
    const HFrame desc = FrGetChildById(tip->frame, GMTIP_SKILL_CHILD_DESC);
    if (desc == 0) return;
    const uint32_t skill = tip->param.skill;
    EncodedText text = nullptr;
    switch (tip->param.mode) {
    case GMTIP_SKILL_AGENT_RANK:
        text = GmSkDescribeAtRank(skill, GmSkGetSkillRank(skill, tip->param.agent));
        break;
    case GMTIP_SKILL_NO_RANK:
        text = GmSkDescribe(skill);
        break;
    // The given-rank mode; Build asserts that no other mode gets here.
    default:
        text = GmSkDescribeAtRank(skill, tip->param.rank);
        break;
    }
    // Text 7 goes between the description and the key hint. At most one hint is added, since Build
    // asserts that the two bits are not both set.
    if ((tip->param.hints & GMTIP_SKILL_HINT_USE) != 0) {
        text = TextAppendId(text, 7);
        text = TextAppendIdArgs(text, 54515, 10, KeyName(), 0);
    } else if ((tip->param.hints & GMTIP_SKILL_HINT_OTHER) != 0) {
        text = TextAppendId(text, 7);
        text = TextAppendIdArgs(text, 56680, 10, KeyName(), 0);
    }
    CtlTextMlSetText(desc, text);
}

void Build(CTipSkill* tip)
{
    const GmTipSkillParam& p = tip->param;
    ED_ASSERT_MSG(p.skill != 0, "GmTipSkill: skill 0");
    ED_ASSERT_MSG(p.mode >= GMTIP_SKILL_AGENT_RANK && p.mode <= GMTIP_SKILL_GIVEN_RANK, "GmTipSkill: unknown mode");
    ED_ASSERT_MSG((p.hints & 3) != 3, "GmTipSkill: both key hints");
    // Returning before any child exists is enough to keep the tip empty: Layout and Measure stop
    // when name or description is missing, and OnBroadcast tests the skill itself.
    if (p.skill >= CONST_SKILL_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "GmTipSkill: skill %u is not in the skill table", p.skill);
        return;
    }
    uint32_t stats[7];
    const uint32_t count = GmTipSkillStats(p.skill, stats);
    for (uint32_t i = 0; i < count; ++i) {
        tip->stats[i] = {p.skill, stats[i]};
        const HFrame stat = FrCreate(tip->frame, kTextStyle, int32_t(stats[i]), GmCtlSkStatProc,
                                     reinterpret_cast<uintptr_t>(&tip->stats[i]), nullptr);
        FrSetMouseFlags(stat, 0, 0xFFFFFFFFu);
    }
    const HFrame name = MakeText(tip->frame, GMTIP_SKILL_CHILD_NAME, kNameColour);
    CtlTextMlSetText(name, TextEncodeId(ConstGetSkill(p.skill)->name));
    MakeText(tip->frame, GMTIP_SKILL_CHILD_DESC, kDescColour);
    SetDescription(tip);
    // Only this mode takes its rank from the agent, so only it has to follow attribute and title
    // changes. The preference concerns every mode.
    if (p.mode == GMTIP_SKILL_AGENT_RANK) {
        FrRegisterMsg(tip->frame, UI_MSG_ATTRIB_RECORD);
        FrRegisterMsg(tip->frame, UI_MSG_TITLE);
    }
    FrRegisterMsg(tip->frame, PREF_MSG_FLAG);
}

void Natural(HFrame frame, float* size)
{
    const float available[2] = {kUnbounded, kUnbounded};
    size[0] = size[1] = 0;
    FrMeasure(frame, available, size);
}

void Layout(const CTipSkill* tip, const FrClientSizeMsg* size)
{
    const HFrame name = FrGetChildById(tip->frame, GMTIP_SKILL_CHILD_NAME);
    const HFrame desc = FrGetChildById(tip->frame, GMTIP_SKILL_CHILD_DESC);
    // Without both texts nothing is placed; this is the case of a skill beyond the table.
    if (name == 0 || desc == 0) return;
    float rect[4] = {0, 0, size->width, size->height};
    MarginsSpec nameBox{};
    MarginsPlace(name, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, &nameBox);
    // Raises the top edge by 4 for the stats only, so they stand 4 higher than the name. That is
    // why only their height less 4 counts below and in Measure.
    rect[3] += 4;
    float tallest = 0;
    for (const uint32_t stat : kStatOrder) {
        const HFrame control = FrGetChildById(tip->frame, int32_t(stat));
        if (control == 0) continue;
        // Each stat gets at least 35 of width and takes its share off the right side of rect, so
        // the next one in kStatOrder lands to its left.
        MarginsSpec place{MARGINS_SPEC_WIDTH_AT_LEAST, kStatMinWidth, 0, 0, 0, 0, 0};
        MarginsPlace(control, MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, rect, &place);
        tallest = std::max(tallest, place.resultHeight);
    }
    // Starts again from the full box, because the description runs the whole width under the
    // header. With a name height of 16 and a tallest stat of 24 the header is max(16, 24 - 4) =
    // 20, and the description begins 5 below that, at 25.
    float rest[4] = {0, 0, size->width, size->height};
    MarginsInset(MARGINS_TOP, rest, std::max(nameBox.resultHeight, std::max(0.0f, tallest - 4)));
    MarginsInset(MARGINS_TOP, rest, 5);
    MarginsPlace(desc, MARGINS_TOP | MARGINS_LEFT, rest, nullptr);
}

// Sizes the tip from its contents alone; the width and height offered in the message are not read.
// The header sum must match Layout, or the description is given the wrong height.
void Measure(const CTipSkill* tip, const FrMeasureMsg* measure)
{
    const HFrame name = FrGetChildById(tip->frame, GMTIP_SKILL_CHILD_NAME);
    const HFrame desc = FrGetChildById(tip->frame, GMTIP_SKILL_CHILD_DESC);
    if (name == 0 || desc == 0 || measure == nullptr || measure->size == nullptr) return;
    float nameSize[2];
    Natural(name, nameSize);
    float statsWidth = 0;
    float tallest = 0;
    for (const uint32_t stat : kStatOrder) {
        const HFrame control = FrGetChildById(tip->frame, int32_t(stat));
        if (control == 0) continue;
        float s[2];
        Natural(control, s);
        // The same minimum as in Layout: stats of 30, 35 and 42 count as 35 + 35 + 42 = 112.
        statsWidth += std::max(kStatMinWidth, s[0]);
        tallest = std::max(tallest, s[1]);
    }
    const float statsHeight = std::max(0.0f, tallest - 4);
    float width = nameSize[0] + statsWidth + 2;
    float descSize[2] = {0, 0};
    // A narrow header may be widened by the description, up to the width it uses when offered 200.
    // A name of 100 with one stat of 35 gives 137; a description that uses 180 makes the tip 180
    // wide, one that uses 90 leaves it at 137.
    if (width < kMinWidth) {
        const float narrow[2] = {kMinWidth, kUnbounded};
        FrMeasure(desc, narrow, descSize);
        width = std::max(width, descSize[0]);
    }
    const float final[2] = {width, kUnbounded};
    descSize[0] = descSize[1] = 0;
    // Measured again at the final width, because lines may wrap differently there and the height
    // would no longer fit.
    FrMeasure(desc, final, descSize);
    measure->size[0] = width;
    measure->size[1] = std::max(nameSize[1], statsHeight) + descSize[1] + 5;
}

void OnBroadcast(const CTipSkill* tip, uint32_t message, uintptr_t arg)
{
    // Keeps ConstGetSkill below from being asked for a skill beyond the table.
    if (tip->param.skill >= CONST_SKILL_COUNT) return;
    const ConstSkillRecord* const s = ConstGetSkill(tip->param.skill);
    switch (message) {
    case UI_MSG_ATTRIB_RECORD: {
        const auto* const r = FrUiArg<UI_MSG_ATTRIB_RECORD>(arg);
        // Ranks of other agents and of attributes this skill doesn't use leave the text as it is.
        if (r != nullptr && r->record != nullptr && r->agent == tip->param.agent && r->record->attribute == s->attribute)
            SetDescription(tip);
        break;
    }
    case UI_MSG_TITLE:
        // Here the message argument is the title itself, not a pointer to a record.
        if (FrUiArg<UI_MSG_TITLE>(arg) == s->title) SetDescription(tip);
        break;
    case PREF_MSG_FLAG: {
        const auto* const m = FrUiArg<PREF_MSG_FLAG>(arg);
        if (m != nullptr && m->index == kConcisePref) SetDescription(tip);
        break;
    }
    default:
        break;
    }
}

} // namespace

// stats needs room for seven entries. They come out in kStatOrder, from the right: a skill with
// only stats 3, 5 and 6 gives 6, 5, 3 and a count of 3.
uint32_t GmTipSkillStatsOf(const ConstSkillRecord* record, uint32_t* stats)
{
    uint32_t count = 0;
    for (const uint32_t stat : kStatOrder)
        if (StatApplies(*record, stat)) stats[count++] = stat;
    return count;
}

uint32_t GmTipSkillStats(uint32_t skill, uint32_t* stats)
{
    // For skill 0 or one beyond the table the count is 0 and stats is left unwritten.
    if (skill == 0 || skill >= CONST_SKILL_COUNT) return 0;
    return GmTipSkillStatsOf(ConstGetSkill(skill), stats);
}

namespace {

// The skill tip: built on attachment, its lines rebuilt by the broadcasts
// they depend on.
class CSkillTip : public CTipSkill {
public:
    void OnAttach(const uintptr_t* given) override
    {
        // Copied because the description is rebuilt from it at later broadcasts.
        param = *TipRecord<GmTipSkillParam>(given);
        Build(this);
    }

protected:
    void TipLayout(const FrClientSizeMsg* size) override { Layout(this, size); }
    bool TipMeasure(uintptr_t arg) override
    {
        Measure(this, reinterpret_cast<const FrMeasureMsg*>(arg));
        // Reports the measure as answered even when Measure returned early, so the look never
        // sizes a skill tip.
        return true;
    }
    void TipBroadcast(uint32_t id, uintptr_t arg) override { OnBroadcast(this, id, arg); }
};

} // namespace

uint32_t GmTipSkillProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSkillTip>::Proc(record, arg, out);
}
