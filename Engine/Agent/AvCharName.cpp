// AvCharName: the name shown over a character: a player's name with its
// guild's tag (in the form for the own guild, for a guild of the own
// alliance, or any other guild; in explorable areas always the plain
// tagged form), and a dead non-player's name in the form for the dead.
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvMap.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

constexpr uint32_t kTaggedText = 2067;
constexpr uint32_t kOwnGuildText = 2068;
constexpr uint32_t kAllianceText = 32577;
constexpr uint32_t kDeadText = 2027;
constexpr uint32_t kAllianceMember = 1;   // alliance roles above it: member or leading guild

} // namespace

const uint16_t* AvCharDisplayName(CCharAvatar* c)
{
    const EncodedText n = CharCliGetAgentName(c->agent).encoded;
    if (n == nullptr) return nullptr;
    if (c->player == 0) return (c->state & AV_CHAR_DEAD) ? TextEncodeIdArgs(kDeadText, 10, n, 0) : n;
    // The own character's name is shown without its tag.
    if (c->state & AV_CHAR_OWN) return n;
    const uint32_t guild = c->data ? c->data->guild : c->copy.guild;
    const char16_t* tag = guild != 0 ? GuCliGetGuildTag(guild) : nullptr;
    if (tag == nullptr) return n;
    uint32_t text = kTaggedText;
    if (AvMapGetInstanceType() == 0) {
        if (guild == GuCliGetOwnGuildId())
            text = kOwnGuildText;
        else if (GuCliIsGuildInAlliance(guild) && GuCliGetAllianceKind(guild) > kAllianceMember)
            text = kAllianceText;
    }
    return TextEncodeIdArgs(text, 10, n, 8, tag, 0);
}
