// HudKit: the account's chapter sets (track F: the account's access words
// are kept by the front end's login) as the test sets them.
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

#include "Products/Kv/State/MsCliChapter.h"

uint32_t MsCliGetChapterAccess()
{
    return HudFake().chapterAccess;
}

uint32_t MsCliGetChapterSet()
{
    return HudFake().chapterFurther;
}
