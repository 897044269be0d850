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

bool Contains(HFrame outer, HFrame frame) { return outer != 0 && frame != 0 && FrIsDescendant(outer, frame) != 0; }

// The sibling of frame with the child id.
HFrame Watched(HFrame frame, int32_t childId)
{
    const HFrame parent = FrGetParent(frame);
    return parent != 0 ? FrGetChildById(parent, childId) : 0;
}

void Fade(HFrame frame, bool entered)
{
    if (entered)
        FrFadeAlpha(frame, 0, 1.0f, kShy, kFadeOut);
    else
        FrFadeAlpha(frame, 0, kShy, 1.0f, kFadeIn);
}

class CShyText : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlTextProc; }
    void OnAttach(const uintptr_t*) { FrRegisterMsg(frame, FR_MSG_HOVER_FRAME); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_HOVER_FRAME: {
            const auto* const change = reinterpret_cast<const HFrame*>(arg);
            if (change == nullptr) return false;
            const HFrame shown = Watched(frame, watched);
            const bool inNew = Contains(shown, change[0]), inOld = Contains(shown, change[1]);
            if (inNew != inOld) Fade(frame, inNew);
            return true;
        }
        case UI_CTL_SHY_MSG_WATCH: {
            const auto id = static_cast<int32_t>(arg);
            if (id == watched) return true;
            const HFrame pointer = FrGetMouseOver();
            const bool inOld = Contains(Watched(frame, watched), pointer);
            watched = id;
            const bool inNew = Contains(Watched(frame, id), pointer);
            if (inNew != inOld) Fade(frame, inNew);
            return true;
        }
        default:
            return false;
        }
    }

private:
    int32_t watched = 0;
};

} // namespace

uint32_t UiCtlShyTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CShyText>::Proc(record, arg, out);
}
