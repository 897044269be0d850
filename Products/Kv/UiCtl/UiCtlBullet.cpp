// UiCtlBullet: a two-state bullet image (base: the engine image-list
// control) over a shared list of two 13 x 13 cells, made at the class's
// start-up and released at its shut-down.
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

// One list for all bullets. ClassStartup has to fill it before the first bullet is created, since
// the created message hands this handle to the base control.
HFrameImageList g_bullets = 0;

class CBullet : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlImageListProc;
        info->baseParam = 0;
    }
    static void ClassStartup()
    {
        UiCtlArtMakeList(&g_bullets, UI_CTL_ART_BULLET, 13, 13, 32, 16, 2, "UiCtlBullet: made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_bullets); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CREATED: {
            // A new bullet shows cell 0, the same cell as a non-zero state message.
            const CtlImageListCell cell = {g_bullets, 0};
            FrSendMsg(frame, CTL_IMAGELIST_MSG_SET, reinterpret_cast<uintptr_t>(&cell), nullptr);
            return false;
        }
        case FR_MSG_INSETS:
            // Leaves 2 units free at the right edge and none at the others.
            UiCtlArtInsets(out, 0, 0, 2, 0, "UiCtlBullet: no insets out");
            return true;
        case FR_MSG_MEASURE:
            // Asks for 10 x 10 although the cells are 13 x 13. A missing record or size is still
            // answered as handled, with nothing written.
            if (const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
                measure != nullptr && measure->size != nullptr) {
                measure->size[0] = 10;
                measure->size[1] = 10;
            }
            return true;
        case UI_CTL_BULLET_MSG_STATE:
            // The cells are in reverse order of the state: 0 picks cell 1, anything else picks
            // cell 0.
            FrSendMsg(frame, CTL_IMAGELIST_MSG_SET_CELL, arg == 0 ? 1 : 0, nullptr);
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t UiCtlBulletProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CBullet>::Proc(record, arg, out);
}
