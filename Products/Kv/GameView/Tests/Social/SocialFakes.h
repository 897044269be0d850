// Recording fakes of the social windows' tests: the vote request as the
// character client would send it (game message 90 {name, choice}).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SocialVote {
    std::u16string name;
    uint32_t choice;
    bool operator==(const SocialVote&) const = default;
};
std::vector<SocialVote>& SocialVotes();
