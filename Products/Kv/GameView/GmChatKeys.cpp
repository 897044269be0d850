// GmChatKeys: the call-target modifier of the chat window. The key map may
// bind several physical keys to the action; any one of them held counts.
#include "Products/Kv/GameView/GmChat.h"

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/MsCliApi.h"

bool GmChatIsActionHeld(uint32_t action)
{
    uint32_t start = 0;
    uint32_t key = 0;
    while (FrKeyMapFind(action, &start, &key) != 0) {
        if (FrIsKeyDown(key) != 0)
            return true;
    }
    return false;
}

bool GmChatIsAction148Held()
{
    return !MsCliIsObserving() && GmChatIsActionHeld(GMCHAT_ACTION_CALL_TARGET);
}
