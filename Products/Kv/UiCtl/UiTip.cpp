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

HFrame MakeText(HFrame frame, const uint16_t* text)
{
    const HFrame child = FrCreate(frame, kTextStyle, 0, CtlTextMlProc, 0, nullptr);
    FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
    if (text != nullptr) CtlTextMlSetText(child, text);
    return child;
}

// Both tips: the tip look, and the text measured within the style's width
// limit (message 46).
class CTip : public CtlInstanceOps {
public:
    HFrame text = 0;

    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlTipProc; }

    bool Measure(const FrMsgRecord* record, uintptr_t arg) const
    {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr || measure->size == nullptr) return true;
        const float limit = (record->style & UI_TIP_NARROW) != 0 ? 200.0f
                            : (record->style & UI_TIP_WIDE) != 0 ? 600.0f
                                                                  : 400.0f;
        const float available[2] = {std::min(limit, measure->width), measure->height};
        FrMeasure(text, available, measure->size);
        return true;
    }
};

// The fixed tip: the creation parameter's text.
class CStaticTip : public CTip {
public:
    void OnAttach(const uintptr_t* param)
    {
        const auto* const given = param != nullptr ? reinterpret_cast<const uint16_t*>(*param) : nullptr;
        ED_ASSERT_MSG(given != nullptr, "UiTip: a tip without a text");
        text = MakeText(frame, given);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        return record->message == FR_MSG_MEASURE && Measure(record, arg);
    }
};

// The dynamic tip: the text of a provider made by the creation parameter's
// source, set again whenever a message the provider listens to changes it.
class CDynamicTip : public CTip {
public:
    void OnAttach(const uintptr_t* param)
    {
        auto* const source = param != nullptr ? reinterpret_cast<IUiTipSource*>(*param) : nullptr;
        ED_ASSERT_MSG(source != nullptr, "UiTip: a dynamic tip without a source");
        provider = source->CreateProvider();
        ED_ASSERT_MSG(provider != nullptr, "UiTip: the tip source made no provider");
        text = MakeText(frame, provider->GetText());
        uint32_t ids[UI_TIP_MAX_MSGS] = {};
        const uint32_t count = std::min(provider->ListMsgs(ids, UI_TIP_MAX_MSGS), UI_TIP_MAX_MSGS);
        for (uint32_t i = 0; i < count; ++i) FrRegisterMsg(frame, ids[i]);
    }
    void OnDetach()
    {
        if (provider != nullptr) provider->Destroy(1);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        if (record->message == FR_MSG_MEASURE) return Measure(record, arg);
        if (provider != nullptr && provider->HandleMsg(record, arg)) CtlTextMlSetText(text, provider->GetText());
        return false;
    }

private:
    CUiTipProvider* provider = nullptr;
};

} // namespace

uint32_t UiTipProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CStaticTip>::Proc(record, arg, out);
}

uint32_t UiTipDynamicProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CDynamicTip>::Proc(record, arg, out);
}
