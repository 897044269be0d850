// HudKit: the UI kit's fixture resets its scripted map state; here the real
// map and mission client answers instead, so the state is kept and unread.
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

UiKitMapState& UiKitMap()
{
    static UiKitMapState state;
    return state;
}
