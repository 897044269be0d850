// The attribute tool tip and the character stat line (see GmCharAttrib.h).
// Each instance lives in its slot's parameter word from message 9 to 11.
#include "Products/Kv/UiCtl/GmCharAttrib.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

constexpr uint32_t kTextStyle = 640;
constexpr uint32_t kTipWidth = 400;
constexpr uint32_t kLineBreak = 2;
constexpr uint32_t kUnknown = 3;
// Valid stats run from 0 to 14; the count itself, 15, doubles as the value for "no stat given".
constexpr uint32_t kStatCount = 15;

// Attribute tool tip -------------------------------------------------------------------------------

// Appends a segment (or starts the text with it).
template <typename... Args>
EncodedText Append(EncodedText text, uint32_t id, Args... args)
{
    // The arguments after the id are pairs of a slot number and its value, closed by a single 0,
    // so each call must end with that 0.
    return text == nullptr ? TextEncodeIdArgs(id, args...) : TextAppendIdArgs(text, id, args...);
}

// Builds the tip from up to three sections, in the fixed order rank, lower, raise, one for each
// style bit that is set. When none of them is set the text is still null at the end, and the
// attribute's name and description are used instead.
EncodedText AttribTipText(uint32_t style, uint32_t agent, uint32_t attribute)
{
    // Stands in when the agent has no record for the attribute, so the sections below can read
    // zeros without testing for null each time.
    const ChCliAttribRecord none = {attribute, 0, 0, 0, 0};
    const ChCliAttribRecord* found = CharCliGetAttribute(agent, attribute);
    const ChCliAttribRecord& w = found != nullptr ? *found : none;
    const EncodedText name = TextEncodeId(ConstGetAttributeName(attribute));
    const auto w1 = static_cast<uint32_t>(w.level);
    EncodedText text = nullptr;
    // Puts two line breaks between sections but none before the first, because a null text means
    // that nothing has been written yet.
    auto startSection = [&text]() {
        if (text != nullptr) text = TextAppendId(TextAppendId(text, kLineBreak), kLineBreak);
    };
    if ((style & GM_TIP_ATTRIB_RANK) != 0) {
        // String 708 is chosen when the shown rank differs from the level: level 9 shown as 11
        // gives 708 with 9 and 11, while 9 shown as 9 gives 707. A negative shown rank is raised
        // to 0 before the cast, which would otherwise turn it into a huge number.
        const uint32_t id = w.shown != w.level ? 708 : 707;
        text = Append(text, id, 1, w1, 2, static_cast<uint32_t>(std::max(w.shown, 0)), 10, name, 0);
    }
    if ((style & GM_TIP_ATTRIB_LOWER) != 0) {
        startSection();
        text = Append(text, 709, 1, w.refund, 2, w1, 3, w1 - 1, 10, name, 0);
        // This extra string needs both a nonzero instance type and flag 0 unset.
        if (MsCliGetInstanceType() != 0 && !MsCliIsFlag0()) text = TextAppendId(text, 710);
    }
    if ((style & GM_TIP_ATTRIB_RAISE) != 0) {
        startSection();
        const auto cost = static_cast<uint32_t>(w.cost);
        text = Append(text, 711, 1, cost, 2, w1, 3, w1 + 1, 10, name, 0);
        const int32_t points = CharCliGetAttributePoints(agent);
        // Adds the shortfall only when the points do not cover the cost: cost 20 with 15 points
        // appends string 712 with 5, while exactly 20 points appends nothing.
        if (points < w.cost)
            text = TextAppendIdArgs(text, 712, 10, name, 1, static_cast<uint32_t>(w.cost - points), 0);
    }
    if (text == nullptr) {
        text = TextAppendId(TextEncodeId(ConstGetAttributeName(attribute)), kLineBreak);
        text = TextAppendId(text, ConstGetAttributeDesc(attribute));
    }
    return text;
}

// The tip of one attribute of an agent, its text built again when the
// agent's attribute points or that attribute's record change.
class CAttribTip : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlTipProc; }
    void OnAttach(const uintptr_t* word)
    {
        // The word holds a pointer to the parameter block. Its fields are copied here and the
        // pointer is not kept, so the block is not read after attach.
        const auto* const param = word != nullptr ? reinterpret_cast<const GmTipCharAttribParam*>(*word) : nullptr;
        ED_ASSERT_MSG(param != nullptr, "GmTipCharAttrib: no parameter");
        ED_ASSERT_MSG(param == nullptr || param->attribute < CONST_ATTRIBUTE_COUNT, "GmTipCharAttrib: attribute above 45");
        if (param != nullptr) {
            agent = param->agent;
            // Keeps the index within the attribute table even if execution continues past the
            // assert above.
            attribute = std::min(param->attribute, CONST_ATTRIBUTE_COUNT - 1);
        }
        text = FrCreate(frame, kTextStyle, 0, CtlTextMlProc, 0, nullptr);
        FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
        // Must come after the fields are set and the text frame exists, since it reads all three.
        Rebuild();
        FrRegisterMsg(frame, UI_MSG_ATTRIB_POINTS);
        FrRegisterMsg(frame, UI_MSG_ATTRIB_RECORD);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_MEASURE: {
            const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (measure == nullptr || measure->size == nullptr) return false;
            // The width is capped at 400 units and a smaller offer is kept: 600 becomes 400, 250
            // stays 250. The height passes through unchanged, and the text's measured size becomes
            // the tip's.
            const float available[2] = {std::min(static_cast<float>(kTipWidth), measure->width), measure->height};
            FrMeasure(text, available, measure->size);
            return true;
        }
        case UI_MSG_ATTRIB_POINTS: {
            const auto* const msg = FrUiArg<UI_MSG_ATTRIB_POINTS>(arg);
            // The points matter to the text through the shortfall in the raise section.
            if (msg != nullptr && msg->agent == agent) Rebuild();
            return true;
        }
        case UI_MSG_ATTRIB_RECORD: {
            const auto* const msg = FrUiArg<UI_MSG_ATTRIB_RECORD>(arg);
            // The record pointer is tested before its attribute is read; changes to the agent's
            // other attributes leave the text alone.
            if (msg != nullptr && msg->record != nullptr && msg->agent == agent && msg->record->attribute == attribute)
                Rebuild();
            return true;
        }
        default:
            return false;
        }
    }

private:
    // The text follows the frame's style bits (GM_TIP_ATTRIB_*).
    void Rebuild() const { CtlTextMlSetText(text, AttribTipText(FrTestStyle(frame, 0xFFFFFFFFu), agent, attribute)); }

    HFrame text = 0;
    uint32_t agent = 0;
    uint32_t attribute = 0;
};

// Character stat line ------------------------------------------------------------------------------

uint32_t StatLabel(uint32_t stat)
{
    // Only stats 9 and 13 have a label; any other valid stat is logged and gets the placeholder
    // string.
    if (stat == 9) return 768;
    if (stat == 13) return 772;
    LogMsg(LOG_LEVEL_WARNING, "GmCharStat has no name for stat %u.", stat);
    return kUnknown;
}

// Holds the encoded tip of one stat in its own buffer, filled at construction and again when a
// total it depends on changes.
class CStatTipProvider final : public CUiTipProvider {
public:
    explicit CStatTipProvider(uint32_t stat) : m_stat(stat) { Refresh(); }
    // The pointer leads into the provider's own buffer, so it must not be used after the provider
    // is gone or across a refresh.
    const uint16_t* GetText() override { return m_text.Count() != 0 ? m_text.Data() : nullptr; }
    bool HandleMsg(const FrMsgRecord* record, uintptr_t arg) override
    {
        // Only the tip of stat 13 contains totals, and it uses both 13 and 14, so a change of
        // either rebuilds it. True is returned only when the text was rebuilt.
        if (record->message != UI_MSG_TOTAL || m_stat != 13 || (arg != 13 && arg != 14)) return false;
        Refresh();
        return true;
    }
    uint32_t ListMsgs(uint32_t* ids, uint32_t capacity) override
    {
        // Writes nothing when there is no room for the single id.
        if (capacity == 0) return 0;
        ids[0] = UI_MSG_TOTAL;
        return 1;
    }

private:
    void Refresh()
    {
        m_text.Shrink(0);
        if (m_stat == 9) {
            TextBufferEncodeId(&m_text, 769);
        } else if (m_stat == 13) {
            // With totals of 1500 for 13 and 2000 for 14, the string receives the difference, 500,
            // and then 2000.
            const uint32_t t13 = CharCliGetCharTotal(13), t14 = CharCliGetCharTotal(14);
            TextBufferEncodeIdArgs(&m_text, 773, 1, t14 - t13, 2, t14, 0);
        } else {
            TextBufferEncodeId(&m_text, kUnknown);
        }
    }

    uint32_t m_stat;
    TArray<uint16_t> m_text;
};

// A stat line: the stat's label and total on a UiCtlStat line, whose tip
// the line's own provider fills.
class CStatLine final : public CtlInstanceOps, public IUiTipSource {
public:
    // Relies on the stat set at attach, since the provider copies it and never asks the line
    // again.
    CUiTipProvider* CreateProvider() override { return GmCharStatCreateTipProvider(stat); }

    void OnAttach(const uintptr_t* word) override
    {
        // Here the word is the stat number itself, not a pointer. A missing word reads as 15,
        // which trips the assert and is then clamped to 14.
        const uintptr_t given = word != nullptr ? *word : kStatCount;
        ED_ASSERT_MSG(given < kStatCount, "GmCharStat: stat above 14");
        // Clamping happens at full pointer width before narrowing, so an oversized value cannot
        // wrap round into a valid stat.
        stat = static_cast<uint32_t>(std::min<uintptr_t>(given, kStatCount - 1));
        line = FrCreate(frame, kTextStyle, 0, UiCtlStatProc, 0, nullptr);
        const HFrame label = FrGetChildById(line, 0);
        if (label != 0) CtlTextSetText(label, TextEncodeId(StatLabel(stat)));
        // The cast selects the IUiTipSource part of this object, whose address can differ from
        // that of the object itself because the class has two bases.
        FrSetTip(line, 0, UiTipDynamicProc, static_cast<IUiTipSource*>(this), 0);
        ShowTotal();
        FrRegisterMsg(frame, UI_MSG_TOTAL);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_MEASURE: {
            const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (measure == nullptr || measure->size == nullptr) return false;
            const float available[2] = {measure->width, measure->height};
            FrMeasure(line, available, measure->size);
            return true;
        }
        case UI_MSG_TOTAL:
            // The argument is the index of the changed total, not its value, so the new value is
            // fetched again.
            if (arg == stat) ShowTotal();
            return true;
        default:
            return false;
        }
    }

private:
    void ShowTotal() const { FrSendMsg(line, UI_CTL_STAT_MSG_VALUE, CharCliGetCharTotal(stat), nullptr); }

    HFrame line = 0;
    uint32_t stat = kStatCount;
};

} // namespace

// Allocates a new provider on each call and passes it to the caller; no pointer to it is kept
// here.
CUiTipProvider* GmCharStatCreateTipProvider(uint32_t stat) { return new CStatTipProvider(stat); }

uint32_t GmTipCharAttribProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CAttribTip>::Proc(record, arg, out);
}

uint32_t GmCharStatProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CStatLine>::Proc(record, arg, out);
}
