// The character client's buff store: per agent, the buffs it keeps on others
// (source buffs) and the buffs on it (target buffs), each list ascending by
// buff id. An agent's buff state outlives its last buff; it goes with
// message 236 or the context reset. Duplicates and unknown ids are the
// server's ordinary races: logged and ignored.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"

#include <algorithm>

namespace {

BuffState* State(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    return context != nullptr ? ChCliAgentFind(context->buffs, agent) : nullptr;
}

BuffState* FindOrCreate(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return nullptr;
    auto it = ChCliAgentPlace(context->buffs, agent);
    if (it == context->buffs.end() || it->agent != agent) {
        it = context->buffs.insert(it, BuffState{});
        it->agent = agent;
    }
    return &*it;
}

// The entry with buff id in list, or the place it would take.
template <typename T>
typename std::vector<T>::iterator Place(std::vector<T>& list, uint32_t buff)
{
    return std::lower_bound(list.begin(), list.end(), buff, [](const T& e, uint32_t key) { return e.buff < key; });
}

template <typename T>
T* Entry(std::vector<T>& list, uint32_t buff)
{
    const auto it = Place(list, buff);
    return it != list.end() && it->buff == buff ? &*it : nullptr;
}

int Arg(uint32_t value)
{
    return static_cast<int>(value);
}

// Adds a target entry unless its buff id is on the agent already.
void AddTarget(const char* name, uint32_t agent, const ChCliBuffTarget& entry)
{
    BuffState* const state = FindOrCreate(agent);
    if (state == nullptr)
        return;
    auto it = Place(state->targets, entry.buff);
    if (it != state->targets.end() && it->buff == entry.buff) {
        LogMsg(LOG_LEVEL_ERROR, "%s (agent %d, skill %d, buffId %d): BuffId exists on agent already", name, Arg(agent),
               Arg(entry.skill), Arg(entry.buff));
        return;
    }
    it = state->targets.insert(it, entry);
    const StateMsgBuffTarget record{agent, &*it};
    StateMsgSend<UI_MSG_BUFF_TARGET_ADDED>(record);
}

// The agent's buff state; a missing one is logged under the message's name.
BuffState* StateOf(const char* name, uint32_t agent, uint32_t buff)
{
    BuffState* const state = State(agent);
    if (state == nullptr)
        LogMsg(LOG_LEVEL_ERROR, "%s (agent %d, buffId %d): No BuffState exists for agent", name, Arg(agent), Arg(buff));
    return state;
}

// Removes the entry of buff id from the agent's list (its sources or
// targets); a missing state or entry is logged under the message's name.
// True when the entry was removed.
template <typename T>
bool RemoveEntry(const char* name, uint32_t agent, uint32_t buff, std::vector<T> BuffState::*list)
{
    BuffState* const state = StateOf(name, agent, buff);
    if (state == nullptr)
        return false;
    std::vector<T>& entries = state->*list;
    const auto it = Place(entries, buff);
    if (it == entries.end() || it->buff != buff) {
        LogMsg(LOG_LEVEL_ERROR, "%s (agent %d, buffId %d): BuffId is not on agent", name, Arg(agent), Arg(buff));
        return false;
    }
    entries.erase(it);
    return true;
}

} // namespace

void BuffSourceAdd(uint32_t target, uint32_t agent, uint32_t skill, uint32_t value, uint32_t buff)
{
    BuffState* const state = FindOrCreate(agent);
    if (state == nullptr)
        return;
    auto it = Place(state->sources, buff);
    if (it != state->sources.end() && it->buff == buff) {
        LogMsg(LOG_LEVEL_ERROR, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", Arg(agent), Arg(skill));
        return;
    }
    it = state->sources.insert(it, ChCliBuffSource{skill, value, buff, target});
    const StateMsgBuffSource record{agent, &*it};
    StateMsgSend<UI_MSG_BUFF_SOURCE_ADDED>(record);
}

void BuffSourceRemove(uint32_t agent, uint32_t buff)
{
    if (!RemoveEntry("BuffSourceRemove", agent, buff, &BuffState::sources))
        return;
    const StateMsgAgentValue record{agent, buff};
    StateMsgSend<UI_MSG_BUFF_SOURCE_REMOVED>(record);
}

void BuffTargetAdd(uint32_t agent, uint32_t source, uint32_t skill, uint32_t value, uint32_t buff)
{
    AddTarget("BuffTargetAdd", agent, ChCliBuffTarget{skill, value, buff, source, 0, 0});
}

void ChCliBuffAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buff, uint32_t duration)
{
    AddTarget("BuffTargetAdd", agent, ChCliBuffTarget{skill, value, buff, 0, duration, TimeGetMs()});
}

void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buff, uint32_t duration)
{
    BuffState* const state = StateOf("BuffTargetExtendTimed", agent, buff);
    if (state == nullptr)
        return;
    ChCliBuffTarget* const entry = Entry(state->targets, buff);
    if (entry == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", Arg(agent), Arg(buff));
        return;
    }
    if (entry->source != 0) {
        StateProtocolError("ChCli", 55, "renewal of a buff that has a source");
        return;
    }
    entry->duration = duration;
    entry->start = TimeGetMs();
    const StateMsgBuffRenewed record{buff, value, duration};
    StateMsgSend<UI_MSG_BUFF_TARGET_RENEWED>(record);
}

void BuffTargetRemove(uint32_t agent, uint32_t buff)
{
    if (RemoveEntry("BuffTargetRemove", agent, buff, &BuffState::targets))
        StateMsgSend<UI_MSG_BUFF_TARGET_REMOVED>(buff);
}

void ChCliBuffForgetAgent(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    ChCliAgentErase(context->buffs, agent);
}

const ChCliBuffSource* ChCliBuffNextSource(uint32_t agent, uint32_t* cursor)
{
    const BuffState* const state = State(agent);
    if (state == nullptr || *cursor >= state->sources.size())
        return nullptr;
    return &state->sources[(*cursor)++];
}

const ChCliBuffTarget* ChCliBuffNextTarget(uint32_t agent, uint32_t* cursor)
{
    const BuffState* const state = State(agent);
    if (state == nullptr || *cursor >= state->targets.size())
        return nullptr;
    return &state->targets[(*cursor)++];
}
