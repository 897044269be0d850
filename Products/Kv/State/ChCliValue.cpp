// The character client's agent values (messages 147/148 and 150/151) and the
// messages that only forward to the avatar layer: what the client keeps of
// a value goes to the agent's pool record, its character object and the
// context; the avatar is told unless the context's effect flags hold bit 1.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"

#include "Base/rtl/File.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Sound/Snd.h"

#include <bit>
#include <cmath>

namespace {

constexpr const char* kModule = "ChCli";
// Effect flag bit 1: the avatars show no agent values.
constexpr uint32_t kEffectsOff = 2;
constexpr uint32_t kCharacterType = 1;
constexpr uint32_t kGadgetType = 2;
// Kind 28's word 1 carries this bit to its operation.
constexpr uint32_t kWord1Bit = 0x10;
constexpr uint32_t kOne = 0x3f800000;         // float bits of 1.0
constexpr uint32_t kFourTenths = 0x3ecccccd;  // float bits of 0.4
// Message 156's sound: started with flag 1, no range, the altitude searched
// from 1.0 above the ground.
constexpr uint32_t kSoundFlags = 1;
constexpr float kAltitudeSearch = 1.0f;

// File ids that have a name: 1 to two name characters' worth.
constexpr uint32_t kLargestFileId = 65280u * 65280u;

// The name of a message's file id; false (reported) for an id that names
// no file.
bool FileName(uint32_t code, uint32_t file, char16_t* name)
{
    if (file == 0 || file > kLargestFileId) {
        StateProtocolError(kModule, code, "file id that names no file");
        return false;
    }
    FileIdName(file, name);
    return true;
}

// The pool record of a value message's agent (grown); null (reported) for
// agent 0 or an agent beyond the table.
ChCliAgentPools* Pools(ChCliContext* context, uint32_t code, uint32_t agent)
{
    if (agent == 0 || agent >= STATE_CAP_AGENT_ID) {
        StateProtocolError(kModule, code, "agent value for agent 0 or beyond the table");
        return nullptr;
    }
    return ChCliPoolsGrow(context, agent);
}

// The character object of a character agent, or null.
CChCliChar* CharacterObject(ChCliContext* context, uint32_t agent)
{
    uint32_t type = 0;
    void* data = nullptr;
    if (AgGetAgentInfo(agent, &type, &data) == 0 || type != kCharacterType)
        return nullptr;
    return ChCliCharFind(context, agent);
}

void ClearPending(ChCliContext* context)
{
    for (uint32_t& word : context->pendingCommand)
        word = 0;
}

// Kind 22: the first pending word set among 4, 5 and 3, else words 2 and 1.
void Command22(ChCliContext* context, uint32_t agent, uint32_t value)
{
    const uint32_t* const w = context->pendingCommand;  // words 1-5 at 0-4
    if (w[3] != 0)
        AvCharValue22A(agent, value, w[3]);
    else if (w[4] != 0)
        AvCharValue22B(agent, value, w[4]);
    else if (w[2] != 0)
        AvCharValue22C(agent, value, w[2]);
    else
        AvCharValue22D(agent, value, w[1], w[0]);
    ClearPending(context);
}

void ShowValue(ChCliContext* context, uint32_t kind, uint32_t agent, uint32_t extra, uint32_t value)
{
    switch (kind) {
    case 0:
        ChCliAgentCharGrow(context, agent)->value = value;
        AvCharRefreshLook(agent);
        break;
    case 1: AvCharValue1(agent); break;
    case 2: AvCharValue2(agent); break;
    case 3: AvCharValue3(agent); break;
    case 4: AvCharValue4(agent, extra, 0); break;
    case 6: AvSetCharAura(agent, value, 1); break;
    case 7: AvSetCharAura(agent, value, 0); break;
    case 9: AvCharValue9(agent); break;
    case 11: AvCharValue11(agent, value); break;
    case 12: AvCharValue12(agent); break;
    case 13: AvCharValue13(agent); break;
    case 14:
        ChCliAgentCharGrow(context, agent)->groupA[extra] = value;
        AvCharRefreshLook(agent);
        break;
    case 15:
        ChCliAgentCharGrow(context, agent)->groupB[extra] = value;
        AvCharRefreshLook(agent);
        break;
    case 19: AvCharValue19(agent); break;
    case 20: AvCharValue20(agent, extra, value); break;
    case 21: AvCharValue20(agent, agent, value); break;
    case 22: Command22(context, agent, value); break;
    case 23:
    case 24:
    case 25:
    case 26:
    case 27: context->pendingCommand[kind - 23] = value; break;
    case 28:
        AvCharValue22D(agent, value, context->pendingCommand[1], context->pendingCommand[0] | kWord1Bit);
        ClearPending(context);
        break;
    case 29: AvCharValue29(agent, value); break;
    case 30: AvCharValue30(agent, value); break;
    case 31: AvCharValue31(agent, value); break;
    case 32:
        AvCharValue43(agent, 1, 0);
        AvCharValue33(agent, 1, kOne);
        break;
    case 35: AvCharValue63(agent, kFourTenths); break;
    case 36:
        ChCliAgentCharGrow(context, agent)->level = value;
        AvCharValue36(agent, value);
        break;
    case 37:
        ChCliAgentCharGrow(context, agent)->level = value;
        HeroSetLevelByAgent(agent, value);
        AvCharValue37(agent, value);
        break;
    case 38: AvCharValue38(agent, extra, value); break;
    case 39: AvCharValue39(agent, value); break;
    case 41: AvCharValue41(agent, 0, value); break;
    case 42: AvCharValue41(agent, 1, value); break;
    case 45:
    case 57: AvCharValue45(agent); break;
    case 46: AvCharValue46(agent); break;
    case 47: AvCharValue47(agent); break;
    case 49: AvCharValue49(agent); break;
    case 48: {
        const StateMsgPair record{agent, value};
        StateMsgSend<UI_MSG_AGENT_VALUE_48>(record);
        break;
    }
    case 50: AvCharValue50(agent, extra, value); break;
    case 54: AvCharValue54(agent, 0, value); break;
    case 58: AvCharValue58(agent); break;
    case 59: AvCharValue59(agent); break;
    case 60: AvCharValue60(agent, extra, value); break;
    case 65: AvCharValue65(agent, value); break;
    case 66: AvCharValue66(agent, value); break;
    default: break;
    }
}

} // namespace

void ChCliCharFace(CChCliChar* object, uint32_t speaker)
{
    if (object == nullptr || !AgIsActive(speaker) || (object->objectFlags & CHCLI_OBJ_NO_TURN) != 0)
        return;
    AgPoint self{};
    AgPoint other{};
    if (!AgGetPosition(&self, object->agent) || !AgGetPosition(&other, speaker))
        return;
    if (self.x == other.x && self.y == other.y)
        return;
    AgRotateTo(object->agent, 0, std::atan2(other.y - self.y, other.x - self.x), CHCLI_TURN_RATE);
}

// Message 148 (character): Int(4), Word x2, Int(4).
void ChCliMsg148(uint32_t kind, uint32_t agent, uint32_t extra, uint32_t value)
{
    ChCliContext* const context = ChCliContextOf(148);
    if (context == nullptr)
        return;
    if ((kind == 14 || kind == 15) && extra > 4) {
        StateProtocolError(kModule, 148, "look value group word beyond 4");
        return;
    }
    ChCliAgentPools* const pools = Pools(context, 148, agent);
    if (pools == nullptr)
        return;
    ChCliPoolsSetMax(pools, kind, value);
    CChCliChar* const object = CharacterObject(context, agent);
    if (object != nullptr)
        ChCliCharOnValue(object, kind, extra, value, AgGetServerTime());
    if ((kind == 4 || kind == 50 || kind == 60) && extra != 0)
        ChCliCharFace(object, extra);
    if (kind == 10)
        context->storedCommand = value;
    if (kind == 64)
        context->commandAgent = agent;
    if ((context->effectFlags & kEffectsOff) == 0)
        ShowValue(context, kind, agent, extra, value);
}

// Message 151 (character): Int(4), Word x2, Int(4).
void ChCliMsg151(uint32_t kind, uint32_t agent, uint32_t target, uint32_t value)
{
    ChCliContext* const context = ChCliContextOf(151);
    if (context == nullptr)
        return;
    ChCliAgentPools* const pools = Pools(context, 151, agent);
    if (pools == nullptr)
        return;
    ChCliPoolsSetValue(pools, kind, std::bit_cast<float>(value));
    if (CChCliChar* const object = CharacterObject(context, agent))
        ChCliCharOnValue2(object, kind, value);
    if ((context->effectFlags & kEffectsOff) != 0)
        return;
    uint32_t& stored = context->storedCommand;
    switch (kind) {
    case 16:
    case 17:
    case 18:
        AvCharValue16(agent, target, value, stored, kind - 16);
        stored = 0;
        break;
    case 33:
    case 34: AvCharValue33(agent, kind - 33, value); break;
    case 43:
    case 44: AvCharValue43(agent, kind - 43, value); break;
    case 52:
    case 53: AvCharValue52(agent, target, 0, value, 0, kind - 52); break;
    case 55:
    case 56:
        AvCharValue52(agent, target, 1, value, stored, kind - 55);
        stored = 0;
        break;
    case 61: AvCharValue61(agent, value); break;
    case 62: AvCharValue62(agent, 0, value); break;
    case 63: AvCharValue63(agent, value); break;
    default: break;
    }
}

// ---- Avatar commands -----------------------------------------------------------------------------

// Message 149 (character): Vec2, Int(2), Word, Int(2), Int(1) x2.
void ChCliMsg149(const ChCliPos* pos, uint32_t agent, uint32_t b, uint32_t c, uint32_t d)
{
    const AgPoint point{pos->x, pos->y, pos->plane, 0};
    AvPlayEffectAt(&point, agent, b, c, d);
}

// Message 152 (character): Word, Vec2, Int(2), Int(4) x3, Int(1).
void ChCliMsg152(uint32_t agent, const ChCliPos* pos, uint32_t a, uint32_t b, uint32_t c, uint32_t)
{
    uint32_t type = 0;
    void* data = nullptr;
    if (AgGetAgentInfo(agent, &type, &data) == 0) {
        StateProtocolError(kModule, 152, "no such agent");
        return;
    }
    const AgPoint point{pos->x, pos->y, pos->plane, 0};
    if (type == kCharacterType)
        AvCharValue152(agent, &point, a, b, c);
    else if (type == kGadgetType)
        AvGadgetCommand152(agent, &point, a, b, c);
}

// Message 154 (character): Word, Int(1) x2.
void ChCliMsg154(uint32_t agent, uint32_t a, uint32_t b)
{
    AvCharCommand77(agent, a, b);
}

// Message 155 (character): Word, Int(4) x2.
void ChCliMsg155(uint32_t agent, uint32_t a, uint32_t b)
{
    uint32_t type = 0;
    void* data = nullptr;
    if (AgGetAgentInfo(agent, &type, &data) == 0)
        return;
    if (type == kCharacterType)
        AvCharValue155(agent, a, b);
    else if (type == kGadgetType)
        AvGadgetCommand155(agent, a, b);
}

// Message 123 (character): Int(1), Int(4) x7, Int(2) x5, Int(1) x5.
void ChCliMsg123(uint32_t a, uint32_t b, uint32_t c, const uint32_t* group1, const uint32_t* group2,
                 const uint32_t* group3)
{
    AvCharCommand123(a, b, c, group1, group2, group3);
}

// Message 124 (character): Int(1).
void ChCliMsg124(uint32_t a)
{
    AvCharCommand124(a);
}

// Message 125 (character): Int(1), Vec3, Vec2.
void ChCliMsg125(uint32_t a, const float* three, const float* position)
{
    AvCharCommand125(a, three, position);
}

// Message 157 (character): Word, Int(4).
void ChCliMsg157(uint32_t agent, uint32_t file)
{
    char16_t name[FILE_ID_NAME_CHARS];
    if (!FileName(157, file, name))
        return;
    AvPlayCharSound(agent, name, 4);
}

// Message 156 (character): Vec2, Int(2), Int(4).
void ChCliMsg156(const ChCliPos* pos, uint32_t file)
{
    ChCliContext* const context = ChCliContextOf(156);
    if (context == nullptr)
        return;
    char16_t name[FILE_ID_NAME_CHARS];
    if (!FileName(156, file, name))
        return;
    const Vec3 position{pos->x, pos->y, MapGetAltitude(pos->x, pos->y, pos->plane, kAltitudeSearch)};
    if (const HSound sound = SndPlay3d(name, kSoundFlags, &position, 0.0f))
        context->sounds.push_back(sound);
}
