// Helpers of the social windows' tests (see SocialKit.h).
#include "Products/Kv/GameView/Tests/Social/SocialKit.h"

#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"

namespace {

// Turns root coordinates into fractions of the screen size, the form the event carries: on a 1024
// by 768 screen, x 512 becomes 0.5.
void Send(uint32_t type, uint32_t button, uint32_t flags, float x, float y, uint32_t buttons)
{
    float screen[2];
    FrGetScreenSize(screen);
    const FrMouseEvent e = {button, flags, x / screen[0], y / screen[1], buttons, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof(e), &consumed, nullptr};
    FrMouseOnEvent(&event, &e);
}

} // namespace

void SocialMouseMove(float x, float y, uint32_t buttons) { Send(EVT_MOUSE_MOVE, 5, 0, x, y, buttons); }
// The last argument is the button state after the event, 1 here and 0 on release, so a move made
// during a drag has to pass 1 itself.
void SocialMouseDown(float x, float y, bool doubleClick) { Send(EVT_BUTTON_DOWN, 0, doubleClick ? 1 : 0, x, y, 1); }
void SocialMouseUp(float x, float y) { Send(EVT_BUTTON_UP, 0, 0, x, y, 0); }

void SocialRect(HFrame frame, float* out)
{
    float pos[2], size[2];
    FrGetGeometry(frame, pos, size, nullptr, nullptr);
    const float origin[2] = {0, 0};
    const float corner[2] = {size[0], size[1]};
    float a[2], b[2];
    // Both corners are mapped from the frame's own space, so the position read above isn't needed
    // and any scaling in the mapping reaches the far corner too.
    FrMapPoint(frame, origin, 0, a);
    FrMapPoint(frame, corner, 0, b);
    out[0] = a[0];
    out[1] = a[1];
    out[2] = b[0];
    out[3] = b[1];
}

void SocialCentre(HFrame frame, float* out)
{
    float r[4];
    SocialRect(frame, r);
    // Midpoint of the mapped corners: {10, 20, 110, 60} gives (60, 40).
    out[0] = (r[0] + r[2]) / 2;
    out[1] = (r[1] + r[3]) / 2;
}

std::string SocialTextOf(HFrame text, bool markup)
{
    TArray<char16_t> words;
    FrSendMsg(text, markup ? uint32_t(CTL_TEXTML_MSG_GET_TEXT) : uint32_t(CTL_TEXT_MSG_GET_TEXT), 0, &words);
    std::vector<uint16_t> w;
    // Stops at the first zero or at the array's end, so an empty or unterminated array still
    // yields one terminated string.
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}
