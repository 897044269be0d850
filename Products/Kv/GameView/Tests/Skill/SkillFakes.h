// Recording fakes of the skill windows' tests: the skill list, skill image
// and skill card controls, the hero roster (it keeps the chosen agent) of the character windows (not linked into the game
// view's tests), the requests the windows send, and the player's known and
// unlocked skills. Linked before the libraries, so they stand in for them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// One skill list control's state as the windows set it.
struct SkillListState {
    std::vector<std::pair<uint32_t, uint32_t>> entries;   // {skill, flags} in order
    uint32_t selected = 0;
    uint32_t agent = 0;
    int32_t modeA = 0;
    int32_t modeB = 0;
    std::vector<uint16_t> title;
    std::vector<uint32_t> messages;   // every control message in order
};
SkillListState& SkillList(HFrame list);
// Selects a skill in the list as the player would and raises the list's
// notification 8.
void SkillListPick(HFrame list, uint32_t skill);

// The skill image and card controls' messages {message, arg} by frame.
std::vector<std::pair<uint32_t, uintptr_t>>& SkillImageMessages(HFrame frame);

// The requests, each as {message, fields...}: 53 {slot}, 58 {agent,
// profession}, 82 {}, 83 {skill}, 102 {item, skill}.
std::vector<std::vector<uint32_t>>& SkillRequests();

// The player's known skills and the account's unlocked skills.
std::set<uint32_t>& SkillKnown();
std::set<uint32_t>& SkillUnlocked();

// Resets every fake.
void SkillFakesReset();

// The own character's unlocked professions (bit n = profession n).
uint32_t& SkillUnlockedProfessions();
