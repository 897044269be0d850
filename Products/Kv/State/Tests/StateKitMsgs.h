// What the UI message recorders of the test kits answer about the messages
// they hold (records of any type with an id): the ids in order, and the
// messages of one id.
#pragma once

#include <cstdint>
#include <vector>

template <class Msg>
std::vector<uint32_t> StateKitIds(const std::vector<Msg>& msgs)
{
    std::vector<uint32_t> ids;
    for (const Msg& m : msgs)
        ids.push_back(m.id);
    return ids;
}

template <class Msg>
std::vector<Msg> StateKitOf(const std::vector<Msg>& msgs, uint32_t id)
{
    std::vector<Msg> out;
    for (const Msg& m : msgs)
        if (m.id == id)
            out.push_back(m);
    return out;
}
