// GmCursor: the pointer images the game view's panels show over themselves,
// by archive file id: the drag feedback every drag source gives (the
// dropping image over a taker, the refusing image and the system's named
// refusing cursor elsewhere) and the grabbing hand over what can be dragged.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// A drag that the frame under the pointer takes.
constexpr uint32_t GM_CURSOR_DROP = 9075;
// A drag that nothing takes: the image, then the system cursor of the name.
constexpr uint32_t GM_CURSOR_REFUSE = 8957;
constexpr uint32_t GM_CURSOR_REFUSE_NAMED = 89820;
// The hand over something to drag; its hot spot is (7, 14).
constexpr uint32_t GM_CURSOR_GRAB = 134684;

// Shows the archive image file as the frame's cursor with the hot spot.
void GmCursorImage(HFrame frame, uint32_t fileId, uint32_t hotX = 0, uint32_t hotY = 0);
// The refusing cursor: the refusing image, then the named system cursor.
void GmCursorRefuse(HFrame frame);
// A drag's feedback over its source: the dropping image when taken, else
// the refusing cursor.
void GmCursorDragFeedback(HFrame frame, bool taken);
