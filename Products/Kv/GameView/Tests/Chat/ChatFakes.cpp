// The chat window tests' recording fakes (see ChatFakes.h).
#include "Products/Kv/GameView/Tests/Chat/ChatFakes.h"

#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/Text/TextApi.h"

ChatFakes& ChatFake()
{
    static ChatFakes fakes;
    return fakes;
}

void ChatFakeReset() { ChatFake() = ChatFakes{}; }

void CommCliSendText(const char16_t* text, uint32_t agent)
{
    // A null text is recorded as an empty line, since a string cannot be built from null.
    ChatFake().sent.push_back({text != nullptr ? text : u"", agent});
}

void CommCliShowText(uint32_t channel, EncodedText text)
{
    ChatFake().shown.push_back({channel, HudWords(text)});
}

bool MsCliIsMapFlag3() { return ChatFake().mapFlag3; }

uint32_t AvSelectGetCurrent() { return ChatFake().currentSelected; }

uint32_t AcctCliGetTemplateCodeKind(const char16_t* code)
{
    // Codes a test has not listed answer 2, so a template link appears only after its code is
    // entered in codeKinds.
    const auto it = ChatFake().codeKinds.find(code != nullptr ? code : u"");
    return it != ChatFake().codeKinds.end() ? it->second : 2;
}

void CtChatLogDump() { ++ChatFake().dumps; }

uint32_t PrefGetChatFilterLevel() { return 0; }
