// The game library's senders the game-state modules call, recorded in the
// kit (an executable that links the game library, like the end-to-end
// tests, sends them for real instead and leaves this unit out).
#include "Products/Kv/Game/CharMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <bit>

void CharMsgSend57(uint32_t value1, uint32_t value2)
{
    g_stateKit.sent57.push_back({std::bit_cast<float>(value1), std::bit_cast<float>(value2)});
}

// The attribute and skill requests, recorded in calls ("CharMsgSend7(a,b,c)";
// a list is recorded as its count and values).
namespace {

void RecordSend(const char* name, std::initializer_list<uint64_t> args)
{
    g_stateKit.calls.push_back(StateKitCall(name, args));
}

std::string WithList(std::string call, uint32_t count, const uint32_t* list)
{
    call.pop_back();
    for (uint32_t i = 0; i < count; ++i)
        call += "," + std::to_string(list[i]);
    return call + ")";
}

} // namespace

void CharMsgSend6(uint32_t a, uint32_t b, uint32_t c) { RecordSend("CharMsgSend6", {a, b, c}); }
void CharMsgSend7(uint32_t a, uint32_t b, uint32_t c) { RecordSend("CharMsgSend7", {a, b, c}); }
void CharMsgSend8(uint32_t value1, uint32_t count, const uint32_t* list1, const uint32_t* list2)
{
    std::string call = WithList(StateKitCall("CharMsgSend8", {value1, count}), count, list1);
    g_stateKit.calls.push_back(WithList(call, count, list2));
}
void CharMsgSend20(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { RecordSend("CharMsgSend20", {a, b, c, d}); }
void CharMsgSend21(uint32_t a, uint32_t b, uint32_t c) { RecordSend("CharMsgSend21", {a, b, c}); }
void CharMsgSend84(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { RecordSend("CharMsgSend84", {a, b, c, d}); }
void CharMsgSend85(uint32_t value1, uint32_t count, const uint32_t* list)
{
    g_stateKit.calls.push_back(WithList(StateKitCall("CharMsgSend85", {value1, count}), count, list));
}
void CharMsgSend86(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
{
    RecordSend("CharMsgSend86", {a, b, c, d, e});
}
void CharMsgSend87(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { RecordSend("CharMsgSend87", {a, b, c, d}); }
