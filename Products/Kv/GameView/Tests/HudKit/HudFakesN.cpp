// HudKit: recording fakes of the agents and avatars (track N) that the
// heads-up panels call: the avatars' existence, the avatar selection and the
// agent layer's per-agent data (the character objects the kit made).
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Fr.h"

bool AvExists(uint32_t agent)
{
    return HudFake().avatars.count(agent) != 0;
}

uint32_t AvSelectGetFirst()
{
    return HudFake().firstSelected;
}

uint32_t AvSelectGetSecond()
{
    return HudFake().secondSelected;
}

uint32_t AvSelectGetHover()
{
    return HudFake().hovered;
}

// As the real selection: a change of the first slot raises 0x10000020 with
// {current, changed, second, changed, first, changed}.
void AvSelectSetFirst(uint32_t agent)
{
    HudFake().calls.push_back("AvSelectSetFirst(" + std::to_string(agent) + ")");
    const uint32_t before = HudFake().firstSelected;
    HudFake().firstSelected = agent;
    if (before == agent) return;
    const uint32_t second = HudFake().secondSelected;
    const uint32_t current = agent != 0 ? agent : second;
    const uint32_t record[6] = {current, 1, second, 0, agent, 1};
    FrBroadcastMsg(0x10000020, record, nullptr);
}

uint32_t AgGetAgentInfo(uint32_t agent, uint32_t* type, void** data)
{
    const auto it = HudFake().agentInfo.find(agent);
    *type = it != HudFake().agentInfo.end() ? it->second.first : 0;
    *data = it != HudFake().agentInfo.end() ? it->second.second : nullptr;
    return it != HudFake().agentInfo.end() ? 1 : 0;
}

uint32_t AgGetAllegiance(uint32_t agent)
{
    const auto it = HudFake().allegiances.find(agent);
    return it != HudFake().allegiances.end() ? it->second : 0;
}

void AgRegisterType(uint32_t, AgFactory) {}
