// BkDrag: what the book's draggable slots share: the left press that turns
// into a drag once the mouse has moved three pixels from it, and the cursor
// a drag over the book shows (accepted, or refused with the refusal's
// named cursor). Main context's thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/File.h"
#include "Engine/Controls/Fr.h"

constexpr uint32_t BK_CURSOR_ACCEPTED = 9075, BK_CURSOR_REFUSED = 8957, BK_CURSOR_REFUSED_NAME = 89820;

struct BkDragPress {
    static constexpr float kDistance2 = 9;   // three pixels, squared
    float x = 0, y = 0;
    bool pressed = false;

    // Message 28: a left press where allowed() says a drag may start.
    template <class Allowed>
    void Down(uintptr_t arg, Allowed&& allowed)
    {
        const auto* const m = reinterpret_cast<const FrMouseRecord*>(arg);
        if (m != nullptr && m->button == 0 && allowed()) {
            x = m->x;
            y = m->y;
            pressed = true;
        }
    }
    // Message 38: the left button let go.
    void Up(uintptr_t arg)
    {
        const auto* const m = reinterpret_cast<const FrMouseRecord*>(arg);
        if (m != nullptr && m->button == 0) pressed = false;
    }
    // Message 36: whether the pressed mouse, where allowed() still says a
    // drag may start, has moved far enough to begin it.
    template <class Allowed>
    bool Moved(uintptr_t arg, Allowed&& allowed) const
    {
        const auto* const m = reinterpret_cast<const FrMouseRecord*>(arg);
        if (m == nullptr || !pressed || !allowed()) return false;
        const float dx = m->x - x, dy = m->y - y;
        return dx * dx + dy * dy >= kDistance2;
    }
};

// The cursor of a drag over the frame: accepted, or refused.
inline void BkDragCursor(HFrame frame, bool accepted)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(accepted ? BK_CURSOR_ACCEPTED : BK_CURSOR_REFUSED, name);
    FrSetCursorImage(frame, name, 0, 0);
    if (accepted) return;
    FileIdName(BK_CURSOR_REFUSED_NAME, name);
    FrSetCursorByName(frame, name);
}
