// The character objects: one per character agent, kept in the context's
// list, with the equipment the server reports for the agent.
#include "Products/Kv/State/ChCliInt.h"

#include <algorithm>

CChCliChar* ChCliCharCreate(ChCliContext* context, uint32_t agent, uint32_t nameId)
{
    CChCliChar* const object = new CChCliChar();
    object->agent = agent;
    object->nameId = nameId;
    context->chars.push_back(object);
    return object;
}

void ChCliCharDestroy(ChCliContext* context, CChCliChar* object)
{
    std::erase(context->chars, object);
    if (context->ownChar == object)
        context->ownChar = nullptr;
    delete object;
}

CChCliChar* ChCliCharFind(ChCliContext* context, uint32_t agent)
{
    for (CChCliChar* object : context->chars)
        if (object->agent == agent)
            return object;
    return nullptr;
}

void ChCliCharSetEquipment(CChCliChar* object, uint32_t slot, uint32_t item)
{
    object->equipment[slot] = item;
    if (slot != 0)
        return;
    ItCliItemModel model{};
    object->slot0Type = item != 0 && ItCliGetItemModel(item, &model) ? model.type : CHCLI_ITEM_TYPE_NONE;
}
