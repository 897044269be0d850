// The download screens' common start and the download error box.
//
// The box loops over the toolkit's pump with a 10 ms sleep between passes
// until OK was pressed or its own window is gone. It watches its own window,
// not whether any toolkit window is left, so a splash window that stays open
// behind it cannot keep the loop running after the box was closed.
#include "Products/Kv/Content/DnError.h"

#include "Base/platform/ExeIo.h"
#include "Products/Kv/Text/ConstTxtEmb.h"

namespace {

// The error box's own copy of the background pattern.
const uint32_t kErrorPattern[DN_PATTERN_COUNT] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};

constexpr uint32_t kOkId = 1;
// Built-in text 13: "OK".
constexpr uint32_t kTextOk = 13;

class DnErrorBox : public DnDialog {
public:
    bool finished = false;
    void OnCommand(uint32_t id) override
    {
        if (id == kOkId)
            finished = true;
    }
};

} // namespace

DnControl* DnScreenPattern(const uint32_t colours[DN_PATTERN_COUNT])
{
    return new DnPattern(0, {0, 0, int32_t(DN_WINDOW_SIZE.width), int32_t(DN_WINDOW_SIZE.height)}, DN_PATTERN_COUNT,
                         colours);
}

DnControl* DnScreenBanner()
{
    const DnPicture* picture = DnPictureBanner();
    DnRect rect {};
    DnRectCentre(&rect, {28, 50, 488, 186}, {picture->width, picture->height}, DN_WINDOW_SIZE);
    return new DnImage(0, rect, picture);
}

void DnErrorShow(const char* text)
{
    DnErrorBox box;
    DnDialogInit(&box, DN_WINDOW_TITLE, DN_WINDOW_SIZE, false);
    DnDialogAddControls(&box, {
                                  DnScreenPattern(kErrorPattern),
                                  DnScreenBanner(),
                                  new DnFill(0, {32, 158, 480, 294}, 0xF0804040u),
                                  new DnFrame(0, {32, 158, 480, 294}, 0xFF000000u),
                                  new DnLabel(0, {36, 162, 476, 290}, 0xFFFFFFFFu, DN_TEXT_WRAP | DN_TEXT_BOLD, text),
                                  new DnButton(kOkId, {388, 258, 468, 282}, 0xFFD4D0C8u, 0xFF000000u, 0,
                                               ConstGetTxtEmb(kTextOk)),
                              });
    while (!box.finished && box.windowMade && OsWindowGetHandle(&box) != nullptr) {
        OsWindowPump(false);
        if (!box.finished)
            ExeSleep(10);
    }
    DnDialogDestroy(&box);
}
