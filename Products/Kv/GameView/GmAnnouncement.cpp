// The "Announcement" game window: one server announcement in a scrolling
// text view. The game view opens it with the text as its creation parameter
// and closes an open one first, so a newer announcement replaces the older.
// The window keeps no state; its text view (child 0) holds the copy of the
// text, a marked-up text control inside the front end's view.
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"

namespace {

constexpr uint32_t kAnnouncementViewStyle = 0x8080;

class CAnnouncement : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefGroupProc; }
    void OnAttach(const uintptr_t* param) override
    {
        const uintptr_t text = param != nullptr ? *param : 0;
        ED_ASSERT_MSG(text != 0, "GmAnnouncement: opened without its text");
        if (text == 0) return;
        const CtlViewFrameDesc content{0, CtlTextMlProc, text};
        FrCreate(frame, kAnnouncementViewStyle, 0, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    }
};

} // namespace

uint32_t AnnouncementWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CAnnouncement>::Proc(record, arg, out);
}
