// Recording fakes of the chat window's tests: the lines the text channel
// would send (game message 93) and the notices it would show, the developer
// map flag, the agent shown as selected, the kinds template codes decode to
// and the chat dumps asked for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ChatSent {
    std::u16string line;
    uint32_t agent;
};
struct ChatShown {
    uint32_t channel;
    std::vector<uint16_t> text;   // encoded words, terminator included
};

struct ChatFakes {
    std::vector<ChatSent> sent;
    std::vector<ChatShown> shown;
    bool mapFlag3 = false;
    uint32_t currentSelected = 0;
    std::map<std::u16string, uint32_t> codeKinds;   // unlisted: 2 (not a template)
    uint32_t dumps = 0;
};
ChatFakes& ChatFake();
void ChatFakeReset();
