// AvItemState: an item avatar re-evaluates its dimmed label after the
// controlled agent changed.
#include "Engine/Agent/AvItem.h"
#include "Engine/Agent/AvNeighbour.h"

void ItemAvatarRefreshState(IAgentView::CAvatar* avatar)
{
    if (avatar->kind == AV_KIND_ITEM) ItemAvatarUpdateLabelFlag(static_cast<CItemAvatar*>(avatar));
}
