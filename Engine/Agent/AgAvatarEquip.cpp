// AgAvatarEquip: the character client's equipment of a character's body
// parts 0-8: the composite part is set or cleared and the dyes applied
// again. A part number outside 0-8 comes from the server's data: it is
// logged and ignored.
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharParts.h"

namespace {

constexpr uint32_t kParts = 9;

CCharAvatar* PartOwner(uint32_t agent, uint32_t part)
{
    if (part >= kParts) {
        LogMsg(LOG_LEVEL_ERROR, "Av: agent %u has no body part %u", agent, part);
        return nullptr;
    }
    return AvCharOf(agent);
}

} // namespace

void AvEquipCharPart(uint32_t agent, uint32_t part, uint32_t item)
{
    if (CCharAvatar* c = PartOwner(agent, part)) {
        AvCharSetPart(c, part, item);
        AvCharApplyDyes(c);
    }
}

void AvUnequipCharPart(uint32_t agent, uint32_t part)
{
    if (CCharAvatar* c = PartOwner(agent, part)) {
        AvCharSetPart(c, part, 0);
        AvCharApplyDyes(c);
    }
}
