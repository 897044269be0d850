// The party client's test fixture: a property context with every game-state
// slot (the party context in slot 19), the party UI recorder, the kit's
// records cleared, and helpers that build parties through the messages.
#pragma once

#include "Products/Kv/State/Tests/PyCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

class PyCliTest : public ::testing::Test {
protected:
    PyCliTest()
    {
        g_pyKit.Reset();
        g_stateKit.Reset();
    }
    PyCliContext* Ctx() { return PyCliCtx(); }
    static CPyRecord Henchman(uint32_t party, uint32_t agent, const std::u16string& name)
    {
        CPyRecord r(432);
        r.U(party).U(agent).S(name, 20).U(1).U(2);
        return r;
    }
    static void BattleEntry(uint32_t code, uint32_t index, uint32_t kind, uint32_t tournament)
    {
        CPyRecord r(code);
        r.U(index).U(kind).S(u"Arena", 32).U(5).U(6).U(tournament);
        PyKitDeliver(r);
    }
    // Builds party id with these players, henchmen and heroes {agent,
    // owner} through 451, 444, 432, 435 and 452.
    static void Build(uint32_t id, const std::vector<uint32_t>& players, const std::vector<uint32_t>& henchmen,
                      const std::vector<std::pair<uint32_t, uint32_t>>& heroes)
    {
        PyKitSend(451, {id});
        for (uint32_t p : players)
            PyKitSend(444, {id, p, 0});
        for (uint32_t h : henchmen)
            PyKitDeliver(Henchman(id, h, u"H"));
        for (const auto& [agent, owner] : heroes)
            PyKitSend(435, {id, owner, agent, 1, 1});
        PyKitSend(452, {id});
    }

    CStateContext m_context;
    CPyRecorder m_rec;
};
