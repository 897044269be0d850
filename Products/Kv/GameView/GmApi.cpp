// GmApi: how long a text stays shown, item type description lines and the
// friendliness tests of players and agents.
#include "Products/Kv/GameView/GmContext.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/AvWalk.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"

namespace {

// Answer for a type in neither table, and for a table row whose flags ask for no text.
constexpr uint32_t kNoText = 99835;
constexpr uint32_t kFlagA = 0x10000;
constexpr uint32_t kFlagB = 0x100000;
constexpr uint32_t kFlagAny = 0x4000000;
constexpr uint32_t kOwnPartyFlag = 0x10;

struct TwoTexts {
    uint32_t type;
    uint32_t a;
    uint32_t b;
};
constexpr TwoTexts kTwoTexts[] = {{2, 8624, 8636},    {5, 8625, 8637},    {15, 8626, 8638},   {26, 8627, 8639},
                                  {27, 8628, 8640},   {32, 21694, 21697}, {35, 39535, 39539}, {36, 39536, 39540}};
// Column a is a placeholder here: the lookup reads b alone, so kFlagA without kFlagB gives kNoText
// for these types.
constexpr TwoTexts kOneText[] = {{12, 0, 39659}, {22, 0, 39660}, {24, 0, 39661}};

// Whether the own character's avatar carries the flag that lets its party count.
bool OwnPartyCounts()
{
    // Agent 0 means there is no own character yet; the avatar must exist before its flags are
    // read.
    const uint32_t own = CharCliGetPlayerAgentId();
    return own != 0 && AvExists(own) && (AvGetCharFlags(own) & kOwnPartyFlag) != 0;
}

} // namespace

float GmTextDisplayTime(const char16_t* text)
{
    ED_ASSERT(text != nullptr);
    // One second plus 0.075 s per character: 40 characters stay 4 seconds, and an empty text still
    // stays 1 second.
    return 0.075f * static_cast<float>(StrLenW(text)) + 1.0f;
}

uint32_t GmGetItemTypeTextId(uint32_t type, uint32_t flags)
{
    // This flag outranks the type, so it is tested before any table.
    if ((flags & kFlagAny) != 0)
        return 39906;
    const bool a = (flags & kFlagA) != 0;
    const bool b = (flags & kFlagB) != 0;
    switch (type) {
    case 0:
    case 4:
    case 7:
    case 13:
    case 16:
    case 19:
        // These types have a text whatever the flags; kFlagB makes no difference to them.
        return a ? 53717 : 8629;
    default:
        break;
    }
    // kFlagA wins when both flags are set: type 5 gives 8625 with both, 8637 with kFlagB alone and
    // kNoText with neither.
    for (const TwoTexts& row : kTwoTexts) {
        if (row.type == type)
            return a ? row.a : b ? row.b : kNoText;
    }
    for (const TwoTexts& row : kOneText) {
        if (row.type == type)
            return b ? row.b : kNoText;
    }
    return kNoText;
}

uint32_t GmIsFriendlyPlayer(uint32_t player)
{
    if (player == 0)
        return 0;
    // While observing, every player number except 0 counts as friendly.
    if (MsCliIsObserving() || player == MsCliGetOwnPlayerNumber())
        return 1;
    return OwnPartyCounts() && PyCliFindPartyPlayer(0, player, nullptr) ? 1 : 0;
}

uint32_t GmIsFriendlyAgent(uint32_t agent)
{
    if (agent == 0)
        return 0;
    // A nonzero value is taken as the agent's player number and settles the answer; the party
    // member and hero tests below see the remaining agents.
    if (const uint32_t player = AvHasExtra(agent); player != 0)
        return GmIsFriendlyPlayer(player);
    if (MsCliIsObserving() || agent == CharCliGetPlayerAgentId())
        return 1;
    if (!OwnPartyCounts())
        return 0;
    uint32_t owner = 0;
    return PyCliFindPartyMember(0, agent, nullptr) || PyCliFindPartyHeroOwner(0, agent, &owner) ? 1 : 0;
}
