// The vote request's recording fake (see SocialFakes.h). Linked before the
// libraries, so it stands in for the character client's request.
#include "Products/Kv/GameView/Tests/Social/SocialFakes.h"

#include "Products/Kv/State/CharCliRequest.h"

std::vector<SocialVote>& SocialVotes()
{
    static std::vector<SocialVote> votes;
    return votes;
}

void CharCliSendVote(const char16_t* text, uint32_t value)
{
    SocialVotes().push_back({text != nullptr ? std::u16string(text) : std::u16string(u"(null)"), value});
}
