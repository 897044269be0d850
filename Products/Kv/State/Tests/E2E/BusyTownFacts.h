// The busy-town stream's side of the end-to-end tests (the stream and its
// model come from Tests/busy_town.py): the codes it uses, the chat log fed
// as the root interface feeds it, and the client's state as the model's
// facts.
#pragma once

#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/StateMsg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The codes the stream uses: none may be refused.
inline constexpr uint32_t kBusyTownCodes[] = {51,  52,  53,  56,  81,  82,  147, 148, 149, 150, 151,
                                              197, 206, 217, 218, 285, 286, 303, 308, 309, 314, 321,
                                              343, 419, 444, 447, 448, 449, 450, 451, 452};

// The root interface's part: every chat line shown goes to the chat log.
class CChatLogFeeder : public IStateObserver {
public:
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        if (id != UI_MSG_CHAT_LINE || arg == nullptr)
            return;
        const auto* line = static_cast<const StateMsgChatLine*>(arg);
        if (line->line != nullptr)
            CtChatLogAdd(line->line, line->channel);
    }
};

// The facts of the client's state in the model's notation, sorted (inside
// the main context: pools, skill bars, buffs, guild members, the bags 10
// and 30 and the items, the own party's players, the chat log's lines).
std::vector<std::string> BusyTownClientFacts();
// The client's facts against the model's: success when equal, else the
// counts and the first difference.
::testing::AssertionResult BusyTownSameFacts(const std::vector<std::string>& client,
                                             const std::vector<std::string>& model);
// The protocol-error counts of the stream's codes, in kBusyTownCodes' order
// (taken before and after the stream: none may grow).
std::vector<uint32_t> BusyTownErrorCounts();
// The non-empty lines of a file (the model's facts, the stream's steps).
std::vector<std::string> BusyTownReadLines(const std::filesystem::path& path);
