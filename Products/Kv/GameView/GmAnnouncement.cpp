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

} // namespace

uint32_t AnnouncementWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, CtlDefGroupProc);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH: {
        const uintptr_t text = arg != 0 ? *reinterpret_cast<const uintptr_t*>(arg) : 0;
        ED_ASSERT_MSG(text != 0, "GmAnnouncement: opened without its text");
        if (text == 0) return 0;
        const CtlViewFrameDesc content{0, CtlTextMlProc, text};
        FrCreate(record->frame, kAnnouncementViewStyle, 0, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
