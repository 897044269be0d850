// AvCharProfession: a character's professions as shown: the avatar's copy,
// where a hero or henchman whose primary profession the server has not
// reported shows the one of its name record.
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharParts.h"
#include "Products/Kv/State/CharCliApi.h"

namespace {

constexpr uint32_t kCompanionFlags = 0x2030;

} // namespace

uint32_t AvCharGetProfession(const CCharAvatar* c, uint32_t which)
{
    if (which != 0) return c->copy.secondary;
    if (c->copy.primary != 0) return c->copy.primary;
    const uint32_t* record = CharCliGetNameRecord(c->nameId);
    if (record != nullptr && (record[AV_CHAR_NAME_FLAGS_WORD] & kCompanionFlags))
        return record[AV_CHAR_NAME_PROFESSION_WORD];
    return 0;
}
