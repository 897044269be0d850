// The character client's relation query that the character objects call;
// kept apart so their tests can give scripted relations in its place.
#include "Products/Kv/State/CharCliApi.h"

uint32_t CharCliGetAgentRelation(uint32_t agent)
{
    return ChCliRelationOf(ChCliGetContext(), agent);
}
