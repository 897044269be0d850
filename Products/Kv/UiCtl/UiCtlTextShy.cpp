// UiCtlTextShy: an engine text that fades away while the pointer is over a
// watched sibling frame or any of its descendants: to 0.2 over 0.2 s when
// the pointer enters, back to 1 over 0.6 s when it leaves; moving between
// the sibling's own children starts no fade.
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

constexpr float kShy = 0.2f;
constexpr float kFadeOut = 0.2f;
constexpr float kFadeIn = 0.6f;

struct CShyText {
    HFrame frame = 0;
    int32_t watched = 0;
};

CShyText* ShyOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CShyText>(record);
}

bool Contains(HFrame outer, HFrame frame) { return outer != 0 && frame != 0 && FrIsDescendant(outer, frame) != 0; }

HFrame Watched(const CShyText* shy, int32_t childId)
{
    const HFrame parent = FrGetParent(shy->frame);
    return parent != 0 ? FrGetChildById(parent, childId) : 0;
}

void Fade(HFrame frame, bool entered)
{
    if (entered)
        FrFadeAlpha(frame, 0, 1.0f, kShy, kFadeOut);
    else
        FrFadeAlpha(frame, 0, kShy, 1.0f, kFadeIn);
}

} // namespace

uint32_t UiCtlShyTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, CtlTextProc);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH: {
        CShyText* const shy = new CShyText;
        shy->frame = record->frame;
        *record->param = reinterpret_cast<uintptr_t>(shy);
        FrRegisterMsg(record->frame, FR_MSG_HOVER_FRAME);
        return 0;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CShyText>(record);
        return 0;
    case FR_MSG_HOVER_FRAME: {
        const CShyText* const shy = ShyOf(record);
        const auto* const change = reinterpret_cast<const HFrame*>(arg);
        if (shy == nullptr || change == nullptr) break;
        const HFrame watched = Watched(shy, shy->watched);
        const bool inNew = Contains(watched, change[0]), inOld = Contains(watched, change[1]);
        if (inNew != inOld) Fade(record->frame, inNew);
        return 0;
    }
    case UI_CTL_SHY_MSG_WATCH: {
        CShyText* const shy = ShyOf(record);
        const auto id = static_cast<int32_t>(arg);
        if (shy == nullptr || id == shy->watched) return 0;
        const HFrame pointer = FrGetMouseOver();
        const bool inOld = Contains(Watched(shy, shy->watched), pointer);
        shy->watched = id;
        const bool inNew = Contains(Watched(shy, id), pointer);
        if (inNew != inOld) Fade(record->frame, inNew);
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
