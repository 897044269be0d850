// AvItemPickup: the picker's pickup moment: every item the picker was
// picking up leaves the world; the controlled agent's pickups play the
// item's pickup sound and tell the interface.
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvItem.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Controls/Fr.h"

void ItemAvatarFinishPickup(uint32_t picker)
{
    TArray<AvItemPickup>& pickups = ItemAvatarPickups();
    for (uint32_t i = 0; i < pickups.Count();) {
        if (pickups[i].picker != picker) {
            ++i;
            continue;
        }
        const uint32_t agent = pickups[i].item;
        // The last pair moves into this place and is examined next.
        pickups[i] = pickups.Back();
        pickups.PopBack();
        CAvatar* avatar = AvManagerGetItem(agent);
        if (avatar == nullptr) continue;
        auto* item = static_cast<CItemAvatar*>(avatar);
        if (picker == AvManagerGetControlled()) {
            ItemAvatarPlaySound(item, ItemAvatarPickupSound(ItemAvatarType(item)));
            const uint32_t record[2] = {item->itemId, picker};
            FrUiBroadcast<AV_MSG_ITEM_PICKED>(record);
        }
        item->flags &= ~AV_ITEM_PICKUP_PENDING;
        AvManagerRemove(item);
    }
}
