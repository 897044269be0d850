// GmCtlSkStat: one cost or time of a skill as a small icon with its number
// to the left of it, and a tooltip naming the statistic. The skill tip shows
// a row of them; the parameter is {skill id, statistic kind 0-9}
// (GmCtlSkStatParam, GmTipNeighbour.h).
//
// Fields of the skill record behind each kind, under the names the table
// uses: kind 1 the adrenaline (low 16 bits of word 14, shown as
// ceil(x 0.04)), kind 3 the energy of the cost step, kind 4 the sacrifice
// byte inside string 858, kind 5 the activation time in quarters of a
// second, kind 6 the recharge word, kind 9 the plain cost byte. A skill id
// beyond the table is logged and the control stays empty.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/GameView/GmTipNeighbour.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

constexpr uint32_t kStatArt = 9131;
constexpr uint32_t kStatCells = 11;
constexpr uint32_t kKinds = 10;
constexpr uint32_t kImageStyle = 0x300;
constexpr uint32_t kTextStyle = 0x22300;
constexpr uint32_t kTextFont = 1;
constexpr uint32_t kPlace = MARGINS_RIGHT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH;   // 0x8A

// Per kind: the icon cell and the tooltip's string.
constexpr int32_t kCell[kKinds] = {8, 4, 5, 1, 7, 2, 3, 0, 6, 10};
constexpr uint32_t kTipString[kKinds] = {3, 905, 906, 907, 73188, 910, 908, 909, 3, 3};

HFrameImageList g_statList = 0;

class CStatTipSource final : public IUiTipSource {
public:
    CUiTipProvider* CreateProvider() override;
    GmCtlSkStatParam param{};
};

struct CSkStat {
    HFrame frame = 0;
    CStatTipSource tip;   // the tooltip's parameter, living with the control
};

CSkStat* StatOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CSkStat>(record);
}

EncodedText Number(uint32_t n) { return TextEncodeIdArgs(4, 1, n, 0); }

class CStatTipProvider final : public CUiTipProvider {
public:
    explicit CStatTipProvider(const GmCtlSkStatParam& p)
    {
        const EncodedText t = TextEncodeIdArgs(kTipString[p.stat], 10, GmCtlSkStatValueText(p.skill, p.stat), 0);
        text_.assign(t, t + TextLength(t));
        text_.push_back(0);
    }
    const uint16_t* GetText() override { return text_.data(); }
    bool HandleMsg(const FrMsgRecord*, uintptr_t) override { return false; }
    uint32_t ListMsgs(uint32_t*, uint32_t) override { return 0; }

private:
    std::vector<uint16_t> text_;
};

CUiTipProvider* CStatTipSource::CreateProvider() { return new CStatTipProvider(param); }

void Create(const FrMsgRecord* record, uintptr_t arg)
{
    const auto* const p = arg != 0 ? reinterpret_cast<const GmCtlSkStatParam*>(*reinterpret_cast<const uintptr_t*>(arg)) : nullptr;
    ED_ASSERT_MSG(p != nullptr, "GmCtlSkStat: no record");
    ED_ASSERT_MSG(p == nullptr || p->stat < kKinds, "GmCtlSkStat: unknown statistic kind");
    if (p == nullptr || p->stat >= kKinds) return;
    if (p->skill >= CONST_SKILL_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "GmCtlSkStat: skill %u is not in the skill table", p->skill);
        return;
    }
    auto* const s = new CSkStat;
    *record->param = reinterpret_cast<uintptr_t>(s);
    s->frame = record->frame;
    s->tip.param = *p;
    const CtlImageListCell cell{g_statList, kCell[p->stat]};
    FrCreate(record->frame, kImageStyle, 0, CtlImageListProc, reinterpret_cast<uintptr_t>(&cell), nullptr);
    const HFrame text = FrCreate(record->frame, kTextStyle, 1, CtlTextMlProc, 0, nullptr);
    FrSetFont(text, kTextFont);
    CtlTextMlSetText(text, GmCtlSkStatValueText(p->skill, p->stat));
    FrSetTip(record->frame, 0, UiTipDynamicProc, static_cast<IUiTipSource*>(&s->tip), 0);
}

void Layout(HFrame frame, float w, float h)
{
    float rect[4] = {0, 0, w, h};
    if (const HFrame image = FrGetChildById(frame, 0); image != 0) MarginsPlace(image, kPlace, rect, nullptr);
    MarginsInset(MARGINS_TOP, rect, 4);
    if (const HFrame text = FrGetChildById(frame, 1); text != 0) MarginsPlace(text, kPlace, rect, nullptr);
}

void Measure(HFrame frame, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    const float available[2] = {m->width, m->height};
    m->size[0] = m->size[1] = 0;
    for (const int32_t id : {0, 1}) {
        const HFrame child = FrGetChildById(frame, id);
        if (child == 0) continue;
        float s[2] = {0, 0};
        FrMeasure(child, available, s);
        m->size[0] += s[0];
        m->size[1] = std::max(m->size[1], s[1]);
    }
}

} // namespace

EncodedText GmCtlSkStatValueText(uint32_t skill, uint32_t stat)
{
    ED_ASSERT_MSG(skill < CONST_SKILL_COUNT && stat < kKinds, "GmCtlSkStat: skill or kind out of range");
    const ConstSkillRecord* const r = ConstGetSkill(skill);
    switch (stat) {
    case 1: return Number(uint32_t(std::ceil(float(r->costScaled & 0xFFFF) * 0.04f)));
    case 2: return TextEncodeIdArgs(858, 10, Number(5), 0);
    case 3: return Number(ConstGetSkillValue(r->costStep));
    case 4: return TextEncodeIdArgs(858, 10, Number(r->costText), 0);
    case 5: return GmSkFormatQuarters(std::max(0.0f, GmSkGetActivationTime(skill)));
    case 6: return Number(r->value19);
    case 7: return TextEncodeIdArgs(5, 1, 1, 0);
    case 9: return Number(r->cost);
    default: return TextEncodeId(3);
    }
}

int32_t GmCtlSkStatCell(uint32_t stat) { return stat < kKinds ? kCell[stat] : -1; }

uint32_t GmCtlSkStatProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: {
        const uint32_t cellSize[2] = {16, 16};
        const uint32_t sheet[2] = {128, 32};
        g_statList = FrImageListCreate(IMG_FORMAT_DXT5, 7, 18, cellSize, sheet, UiCtlArtName(kStatArt).text, kStatCells);
        return 0;
    }
    case FR_MSG_CLASS_SHUTDOWN:
        if (g_statList != 0) HandleClose(g_statList);
        g_statList = 0;
        return 0;
    case FR_MSG_ATTACH:
        Create(record, arg);
        break;
    case FR_MSG_DETACH:
        if (CSkStat* const s = StatOf(record); s != nullptr) {
            if (FrHasTip(record->frame) != 0) FrClearTip(record->frame);
            delete s;
            *record->param = 0;
        }
        break;
    case FR_MSG_CLIENT_SIZE:
        if (arg != 0 && StatOf(record) != nullptr) {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            Layout(record->frame, size->width, size->height);
        }
        break;
    case FR_MSG_MEASURE:
        if (StatOf(record) != nullptr) {
            Measure(record->frame, reinterpret_cast<const FrMeasureMsg*>(arg));
            return 0;
        }
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
