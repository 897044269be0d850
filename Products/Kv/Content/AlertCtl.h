// AlertCtl: the two control kinds of the alert windows.
#pragma once

#include "Products/Kv/Content/DnCtl.h"

// A DnButton that also takes the focus after 500 ms of hovering.
class AlertButton : public DnButton {
public:
    AlertButton(uint32_t id, const DnRect& rect, uint32_t face, uint32_t textColour, uint32_t extraFlags,
                const char* text);
};

// An underlined link: the hover colour while hovered, and while focused a
// dotted rectangle around its text (the text's width by the font's height).
class AlertLink : public DnControl {
public:
    uint32_t normalColour;
    uint32_t hoverColour;
    uint32_t textFlags;
    AlertLink(uint32_t id, const DnRect& rect, uint32_t normalColour, uint32_t hoverColour, uint32_t textFlags,
              const char* text);
    void Draw(DnCanvas* canvas) override;
};
