// GmCursor: see the header.
#include "Products/Kv/GameView/GmCursor.h"

#include "Base/rtl/File.h"

// Turns archive file ids into names and sets them as a frame's cursor. GmCursorDragFeedback picks
// the dropping image or GmCursorRefuse, which sets an image through GmCursorImage first, then a
// cursor by name.
void GmCursorImage(HFrame frame, uint32_t fileId, uint32_t hotX, uint32_t hotY)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    FrSetCursorImage(frame, name, hotX, hotY);
}

void GmCursorRefuse(HFrame frame)
{
    GmCursorImage(frame, GM_CURSOR_REFUSE);
    char16_t named[FILE_ID_NAME_CHARS];
    FileIdName(GM_CURSOR_REFUSE_NAMED, named);
    FrSetCursorByName(frame, named);
}

void GmCursorDragFeedback(HFrame frame, bool taken)
{
    if (taken)
        GmCursorImage(frame, GM_CURSOR_DROP);
    else
        GmCursorRefuse(frame);
}
