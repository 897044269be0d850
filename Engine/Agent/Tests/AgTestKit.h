// The agent tests' kit: a property context holding a real agent manager, a
// scriptable fake of the map's path calls (static disc obstacles) and an
// agent type whose callback records every notification.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Tests/AgFakeMap.h"


struct AgRecorded {
    AgNotification n;
    uint32_t clock;  // view clock at delivery
};
extern std::vector<AgRecorded> g_agRecorded;
// Called by the recording callback after it records (may be null).
extern void (*g_agOnNotify)(const AgNotification* n);

class AgTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CAgentMgr* mgr = nullptr;
    // Creates both copies with the record's defaults for type 1.
    static AgCreateRecord Record(uint32_t id, float x, float y, float radius = 20.0f, uint32_t flags = 0);
    static CAgent* Server(uint32_t id) { return AgFind(AgMgrGet(), 0, id); }
    static CAgent* View(uint32_t id) { return AgFind(AgMgrGet(), 1, id); }
    void AdvanceView(uint32_t ms) { AgTimerAdvance(&mgr->tables[1].queue, ms); }
    void AdvanceServer(uint32_t ms) { AgTimerAdvance(&mgr->tables[0].queue, ms); }
    std::vector<uint32_t> Kinds() const;

private:
    PropContext* previous_ = nullptr;
    PropContext* context_ = nullptr;
};

AgPoint AgAt(float x, float y);
// Hands a receive record (the code 19-36, then the 32-bit slots) to its
// agent message handler, as the message layer does; the handler's answer.
uint32_t AgTestHandle(const std::vector<uint32_t>& record);
