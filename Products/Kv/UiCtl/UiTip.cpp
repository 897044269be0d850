// UiTip: see the header. The instance of a tip lives in its slot's
// parameter word from message 9 to message 11: the text frame and, for the
// dynamic tip, the provider.
#include "Products/Kv/UiCtl/UiTip.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

constexpr uint32_t kTextStyle = 640;

struct CTip {
    HFrame text = 0;
    CUiTipProvider* provider = nullptr;
};

CTip* TipOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CTip>(record);
}

HFrame MakeText(HFrame frame, const uint16_t* text)
{
    const HFrame child = FrCreate(frame, kTextStyle, 0, CtlTextMlProc, 0, nullptr);
    FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
    if (text != nullptr) CtlTextMlSetText(child, text);
    return child;
}

// Message 46: the text measured within the style's width limit.
void Measure(const FrMsgRecord* record, const CTip* tip, uintptr_t arg)
{
    const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (tip == nullptr || measure == nullptr || measure->size == nullptr) return;
    const float limit = (record->style & UI_TIP_NARROW) != 0 ? 200.0f
                        : (record->style & UI_TIP_WIDE) != 0 ? 600.0f
                                                              : 400.0f;
    const float available[2] = {std::min(limit, measure->width), measure->height};
    FrMeasure(tip->text, available, measure->size);
}

uint32_t ClassInfo(uintptr_t arg)
{
    reinterpret_cast<FrClassInfo*>(arg)->base = UiCtlTipProc;
    return 0;
}

} // namespace

uint32_t UiTipProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        return ClassInfo(arg);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH: {
        const auto* const param = reinterpret_cast<const uintptr_t*>(arg);
        const auto* const text = param != nullptr ? reinterpret_cast<const uint16_t*>(*param) : nullptr;
        ED_ASSERT_MSG(text != nullptr, "UiTip: a tip without a text");
        const uint32_t result = FrCallBaseProc(record, arg, out);
        CTip* const tip = new CTip;
        *record->param = reinterpret_cast<uintptr_t>(tip);
        tip->text = MakeText(record->frame, text);
        return result;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CTip>(record);
        break;
    case FR_MSG_MEASURE:
        Measure(record, TipOf(record), arg);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiTipDynamicProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        return ClassInfo(arg);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH: {
        const auto* const param = reinterpret_cast<const uintptr_t*>(arg);
        auto* const source = param != nullptr ? reinterpret_cast<IUiTipSource*>(*param) : nullptr;
        ED_ASSERT_MSG(source != nullptr, "UiTip: a dynamic tip without a source");
        const uint32_t result = FrCallBaseProc(record, arg, out);
        CTip* const tip = new CTip;
        *record->param = reinterpret_cast<uintptr_t>(tip);
        tip->provider = source->CreateProvider();
        ED_ASSERT_MSG(tip->provider != nullptr, "UiTip: the tip source made no provider");
        tip->text = MakeText(record->frame, tip->provider->GetText());
        uint32_t ids[UI_TIP_MAX_MSGS] = {};
        const uint32_t count = std::min(tip->provider->ListMsgs(ids, UI_TIP_MAX_MSGS), UI_TIP_MAX_MSGS);
        for (uint32_t i = 0; i < count; ++i) FrRegisterMsg(record->frame, ids[i]);
        return result;
    }
    case FR_MSG_DETACH: {
        CTip* const tip = TipOf(record);
        if (tip != nullptr && tip->provider != nullptr) tip->provider->Destroy(1);
        delete tip;
        if (record->param != nullptr) *record->param = 0;
        break;
    }
    case FR_MSG_MEASURE:
        Measure(record, TipOf(record), arg);
        return 0;
    default: {
        CTip* const tip = TipOf(record);
        if (tip != nullptr && tip->provider != nullptr && tip->provider->HandleMsg(record, arg))
            CtlTextMlSetText(tip->text, tip->provider->GetText());
        break;
    }
    }
    return FrCallBaseProc(record, arg, out);
}
