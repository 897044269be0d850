// The model block the character client reads of an item: in a unit of its
// own, so the character client's tests keep their scripted items.
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliInt.h"

bool ItCliGetItemModel(uint32_t id, ItCliItemModel* out)
{
    ItCliContext* ctx = ItCliCtx();
    const ItemClient::CItem* item = ctx != nullptr ? ItCliFindItem(ctx, id) : nullptr;
    if (item == nullptr)
        return false;
    out->model = item->modelFileId;
    out->type = item->type;
    out->flags = item->modelFlags;
    out->colour = item->modelValue;
    out->itemFlags = item->flags;
    out->value = item->appearance;
    return true;
}
