// VnProfessionButton: a 32 x 32 button showing a profession's icon, the
// filter button of the trader and the skill unlock vendor
// (VnProfessionButtonProc, over the engine button; its creator gives it the
// check or radio style). It draws the icon cell, the checked overlay while
// checked and the hover overlay under the pointer, from three image lists
// shared by every profession button (made at class start, closed at class
// shutdown). A click raises the button's notifications (7 checked,
// 8 unchecked, 6 the click). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

// Control messages.
enum : uint32_t {
    VN_PROFESSION_MSG_GET = 75,   // out: uint32_t profession
    VN_PROFESSION_MSG_SET = 76,   // arg: profession 0-10; the tooltip names it
};
// The profession of a new button (none).
constexpr uint32_t VN_PROFESSION_NONE = 11;
// The art: the icons (22 cells of 32 x 32 in 256 x 128), the checked and the
// hover overlays (32 x 32).
enum : uint32_t {
    VN_PROFESSION_ART_ICONS = 152638,
    VN_PROFESSION_ART_CHECKED = 152641,
    VN_PROFESSION_ART_HOVER = 152639,
};
constexpr uint32_t VN_PROFESSION_ICON_CELLS = 22;

// The icon cell of profession 0-11, the next cell while held down.
uint32_t VnProfessionCell(uint32_t profession, bool held);

uint32_t VnProfessionButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The side of the square icon buttons.
constexpr float VN_ICON_BUTTON_SIDE = 32;
// The procedure of a square icon button over the engine button, bound to B
// (this one, and the item unlock vendor's type button): B draws the whole
// face (OnDrawElement; the base draws nothing of its own), it has no insets
// and measures VN_ICON_BUTTON_SIDE square; getMsg answers B's Value() in
// the out word, setMsg calls B's Set(arg). what names the button in the
// assertion of an insets query without its out.
template <class B>
uint32_t VnIconButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t getMsg, uint32_t setMsg,
                          const char* what)
{
    const uint32_t message = record->message;
    if (message == FR_MSG_ELEMENT) {
        if (VnAttached(record)) UiCtlInstance<B>::Get(record)->OnDrawElement(reinterpret_cast<const FrElementRecord*>(arg));
        return 0;
    }
    if (message == FR_MSG_INSETS) {
        if (out != nullptr) UiCtlArtInsets(out, 0, 0, 0, 0, what);
        return 0;
    }
    if (message == FR_MSG_MEASURE) {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            m->size[0] = VN_ICON_BUTTON_SIDE;
            m->size[1] = VN_ICON_BUTTON_SIDE;
        }
        return 0;
    }
    if (message == getMsg) {
        if (VnAttached(record) && out != nullptr) *static_cast<uint32_t*>(out) = UiCtlInstance<B>::Get(record)->Value();
        return 0;
    }
    if (message == setMsg) {
        if (VnAttached(record)) UiCtlInstance<B>::Get(record)->Set(uint32_t(arg));
        return 0;
    }
    return UiCtlInstance<B>::Proc(record, arg, out);
}
