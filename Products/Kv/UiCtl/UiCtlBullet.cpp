// UiCtlBullet: a two-state bullet image (base: the engine image-list
// control) over a shared list of two 13 x 13 cells, made at the class's
// start-up and released at its shut-down.
#include "Engine/Controls/CtlImg.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

HFrameImageList g_bullets = 0;

} // namespace

uint32_t UiCtlBulletProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlImageListProc;
        reinterpret_cast<FrClassInfo*>(arg)->baseParam = 0;
        return 0;
    case FR_MSG_CLASS_STARTUP:
        UiCtlArtMakeList(&g_bullets, UI_CTL_ART_BULLET, 13, 13, 32, 16, 2, "UiCtlBullet: made twice");
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        UiCtlArtCloseList(&g_bullets);
        return 0;
    case FR_MSG_CREATED: {
        const CtlImageListCell cell = {g_bullets, 0};
        FrSendMsg(record->frame, CTL_IMAGELIST_MSG_SET, reinterpret_cast<uintptr_t>(&cell), nullptr);
        break;
    }
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 0, 0, 2, 0, "UiCtlBullet: no insets out");
        return 0;
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure != nullptr && measure->size != nullptr) {
            measure->size[0] = 10;
            measure->size[1] = 10;
        }
        return 0;
    }
    case UI_CTL_BULLET_MSG_STATE:
        FrSendMsg(record->frame, CTL_IMAGELIST_MSG_SET_CELL, arg == 0 ? 1 : 0, nullptr);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
