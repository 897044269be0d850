// Recording fakes of the commander and NPC dialogue windows' tests: the
// game messages as the character client hands them to the message layer
// (after its own checks), the front end's web links, the HUD controls the
// windows create as children (the messages they receive), and the avatars'
// type, activity and allegiance, the agents' names and bundles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CommanderFakes {
    // Game messages sent: "13(31,1)".
    std::vector<std::string> sent;
    // Web links opened.
    std::vector<uint32_t> links;
    // Messages of 64 and above to the HUD child controls: "<child id>:<message>:<argument>"
    // (pointer arguments of the doll's 82 and 84 as their words, "{0,0,14}";
    // the doll's composite (68) as "composite" or "model", the portrait
    // handle it names).
    std::vector<std::string> childMsgs;
    // Avatars: character agents (type 219) with their allegiance; active agents.
    std::map<uint32_t, uint32_t> characters;
    std::map<uint32_t, bool> inactive;
    // Names (plain) and carried bundles by agent.
    std::map<uint32_t, std::u16string> names;
    std::map<uint32_t, uint32_t> bundles;
    // Avatars with a portrait model; the character client's composite word
    // and equipment words {A, B} of agents.
    std::map<uint32_t, bool> portraits;
    // The handles the last portrait was given as: its composite and its
    // model (both closed by the caller; compared while the call runs).
    void* portraitComposite = nullptr;
    void* portraitModel = nullptr;
    std::map<uint32_t, uint32_t> composites;
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> equipment;
    // The flags word (the fifth) of agents' name records; agents without
    // one have no name record.
    std::map<uint32_t, uint32_t> nameFlags;
};
CommanderFakes& CommanderFake();
