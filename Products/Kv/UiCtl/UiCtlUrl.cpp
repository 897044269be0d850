// UiCtlUrl: the web link text (UiCtlPanel.h).
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

// Index: link id, caption string id.
constexpr UiCtlUrlLink kLinks[UI_CTL_URL_COUNT] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

void AssertIndex(uintptr_t index, const char* what)
{
    ED_ASSERT_MSG(index < UI_CTL_URL_COUNT, what);
}

} // namespace

const UiCtlUrlLink& UiCtlUrlGetLink(uint32_t index)
{
    AssertIndex(index, "UiCtlUrl: link index above 25");
    return kLinks[index];
}

uint32_t UiCtlUrlProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_INFO: {
        // The engine text button is created with the index's caption.
        auto* const info = reinterpret_cast<FrClassInfo*>(arg);
        AssertIndex(info->param, "UiCtlUrl: link index above 25");
        info->base = CtlTextBtnProc;
        info->baseParam = reinterpret_cast<uintptr_t>(TextEncodeId(kLinks[info->param].captionId));
        return 0;
    }
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH:
        // The private word keeps the index.
        if (record->param != nullptr && arg != 0) *record->param = *reinterpret_cast<const uintptr_t*>(arg);
        break;
    case UI_CTL_URL_MSG_SET:
        AssertIndex(arg, "UiCtlUrl: link index above 25");
        CtlTextBtnSetText(frame, TextEncodeId(kLinks[arg].captionId));
        if (record->param != nullptr) *record->param = arg;
        return 0;
    case FR_MSG_OWN_NOTIFY: {
        const auto* const notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (notify != nullptr && notify->code == FR_NOTIFY_CONTROL && record->param != nullptr) {
            const uintptr_t index = *record->param;
            AssertIndex(index, "UiCtlUrl: link index above 25");
            UiOpenUrl(kLinks[index].linkId);
        }
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
