// The queue tests' fixture: real character avatars (animation sets,
// control, action and effect queues, attached effects, pending models) of
// real agents over fake models whose every action has a sequence, the world
// avatar started and stopped around each case.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Agent/AnimTests/AvAnimKit.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Agent/QueueTests/AvQueueFakes.h"

constexpr float kInf = std::numeric_limits<float>::infinity();

inline uint32_t Bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline float FloatOf(uint32_t u)
{
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

class QueueTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        AvQueueFakesReset();
        AvMapStartup();
        AvCharStartup();
        AvSetCamera(Vec3{1000, 1000, -500}, Vec3{1000, 1000, 0});
    }
    void TearDown() override
    {
        // The avatars go before the module, as at the map's end (removal
        // flushes and deletes them).
        for (uint32_t id : ids_)
            if (CAvatar* a = AvManagerGetChar(id)) AvManagerRemove(a);
        ids_.clear();
        AvCharShutdown();
        AvMapShutdown();
        AnimTest::TearDown();
        AvPoolsShutdown();
    }

    static uint32_t KeyOf(uint32_t action) { return Key(CharActionTable[action].group, 'u'); }

    // A model with every action's group in stance 'u' (length 1.0); the
    // actions in special get their own length and markers.
    HModel ActionModel(const std::vector<std::pair<uint32_t, AnimSeq>>& special = {})
    {
        std::vector<AnimSeq> seqs;
        std::vector<uint32_t> seen;
        for (const auto& [action, seq] : special) {
            AnimSeq s = seq;
            s.key = KeyOf(action);
            seqs.push_back(s);
            seen.push_back(s.key);
        }
        for (const AvCharActionRow& row : CharActionTable) {
            const uint32_t key = Key(row.group, 'u');
            if (row.group >= 0xfffffffc || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            seqs.push_back({key, 1.0f});
        }
        return MakeModel(u"queue" + std::u16string(1, static_cast<char16_t>(u'a' + models_.size())), seqs);
    }

    CCharAvatar* Char(uint32_t id, HModel model = nullptr, float x = 1000, float y = 1000)
    {
        CCharAvatar* c = MakeChar(id, model ? model : ActionModel(), 0, x, y);
        ids_.push_back(id);
        AvCharSetAttackTiming(c, 1.0f, 1.0f);
        return c;
    }

    // The avatar's pending triggers as (kind, seconds from now), by due time.
    static std::vector<std::pair<uint32_t, float>> Pending(const CCharAvatar* c, uint32_t minKind = 2)
    {
        std::vector<std::pair<uint32_t, float>> out;
        const float now = static_cast<float>(AvTriggerClock());
        for (auto* t = ListHeadT<CTrigger>(&c->triggers); t; t = ListNextT<CTrigger>(&c->triggers, t))
            if (!t->fired && t->kind >= minKind && t->kind != AV_TRIG_FIDGET && t->kind != AV_TRIG_END &&
                t->kind != AV_TRIG_FOOTSTEP)
                out.emplace_back(t->kind, t->Due() - now);
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return out;
    }

    static CTrigger* FindTrigger(const CCharAvatar* c, uint32_t kind)
    {
        for (auto* t = ListHeadT<CTrigger>(&c->triggers); t; t = ListNextT<CTrigger>(&c->triggers, t))
            if (t->kind == kind && !t->fired) return t;
        return nullptr;
    }

    IAgentView::ActionChar* Act(CCharAvatar* c, uint32_t kind, std::vector<uint32_t> p = {})
    {
        IAgentView::ActionChar* a = AvCharQueueAction(c, kind);
        EXPECT_NE(a, nullptr);
        for (size_t i = 0; a && i < p.size(); ++i) a->p[i] = p[i];
        return a;
    }

    static float Health(const CCharAvatar* c) { return std::fmin(c->copy.bars[1].valueA, c->copy.bars[1].valueB); }

    std::vector<uint32_t> ids_;
};
