// The alert windows' button and link.
#include "Products/Kv/Content/AlertCtl.h"

#include <cstring>

AlertButton::AlertButton(uint32_t controlId, const DnRect& r, uint32_t faceColour, uint32_t textColourIn,
                         uint32_t extraFlags, const char* text)
    : DnButton(controlId, r, faceColour, textColourIn, extraFlags | DN_CTL_HOVER_FOCUS, text)
{
}

// The length handed to the base counts the terminating zero: "abc" gives 4, while a null text
// gives 0.
AlertLink::AlertLink(uint32_t controlId, const DnRect& r, uint32_t normal, uint32_t hover, uint32_t flagsOfText,
                     const char* text)
    : DnControl(controlId, r, DN_CTL_PUSH | DN_CTL_HOVER_FOCUS | DN_CTL_TAB_STOP, text,
                text != nullptr ? uint32_t(std::strlen(text) + 1) : 0u),
      normalColour(normal), hoverColour(hover), textFlags(flagsOfText | DN_TEXT_UNDERLINE)
{
}

// Text and focus frame use the same textFlags, so the measured size matches the drawn text. The
// frame starts at the control's top left corner but ignores its right and bottom: at {16, 128} a
// text 200 wide in a font 14 high is framed to {216, 142}. A null text is measured as an empty
// one.
void AlertLink::Draw(DnCanvas* canvas)
{
    const char* text = Text();
    if (text != nullptr)
        DnCanvasText(canvas, text, rect, (flags & DN_CTL_HOVERED) != 0 ? hoverColour : normalColour, textFlags);
    if ((flags & DN_CTL_FOCUSED) != 0) {
        const auto textWidth = static_cast<int32_t>(DnCanvasTextWidth(canvas, textFlags, text != nullptr ? text : ""));
        const auto fontHeight = static_cast<int32_t>(DnCanvasFontHeight(canvas, textFlags));
        DnCanvasDotted(canvas, 0xFF000000u, {rect.left, rect.top, rect.left + textWidth, rect.top + fontHeight});
    }
}
