// What the interface broadcast table refuses at compile time. Compiled only
// for its syntax by the ui_msg_misuse tests (Engine/Controls/CMakeLists.txt):
// KV_MISUSE 0 is the right use of every helper and must compile; each other
// case is one mistake the table exists to stop, and must fail with the
// diagnostic its test expects.
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#ifndef KV_MISUSE
#error "KV_MISUSE names the case"
#endif

uint32_t Produce([[maybe_unused]] uint32_t agent)
{
#if KV_MISUSE == 0
    // A record, words, a value, a text, a reply: each as the table types it.
    const StateMsgChatPlayer line{0, nullptr, 2};
    FrUiBroadcast<UI_MSG_CHAT_PLAYER>(line);
    FrUiBroadcast<UI_MSG_OWN_AGENT_COMMAND>({agent});
    FrUiBroadcast<UI_MSG_TOTAL>(agent);
    FrUiBroadcast<UI_MSG_OPEN_URL>("https://example.org/");
    uint32_t held = 0;
    FrUiBroadcast<UI_MSG_HOLD_MODIFIER>(&held);
    return held;
#elif KV_MISUSE == 1
    // A chat line of a player sent with the named speaker's record.
    const StateMsgChatNamed named{0, nullptr, u"Wren Walker", u""};
    FrUiBroadcast<UI_MSG_CHAT_PLAYER>(named);
    return 0;
#elif KV_MISUSE == 2
    // The own agent's command sent as a plain value where the avatars' record goes.
    FrUiBroadcast<UI_MSG_OWN_AGENT_COMMAND>(agent);
    return 0;
#elif KV_MISUSE == 3
    // A reply of another type.
    float held = 0;
    FrUiBroadcast<UI_MSG_HOLD_MODIFIER>(&held);
    return 0;
#else
    return agent;
#endif
}

uint32_t Consume([[maybe_unused]] uint32_t id, [[maybe_unused]] uintptr_t arg)
{
#if KV_MISUSE == 0
    const StateMsgChatPlayer* player = FrUiArg<UI_MSG_CHAT_PLAYER>(arg);
    const uint32_t title = FrUiArg<UI_MSG_TITLE>(arg);
    const auto* select = FrUiArgOf<UI_MSG_SELECT_AGENT, UI_MSG_SELECT_PLAYER>(id, arg);
    return (player != nullptr ? player->player : 0) + title + (select != nullptr ? select->w[1] : 0);
#elif KV_MISUSE == 4
    // A player's chat line read with the named speaker's layout.
    const StateMsgChatNamed* named = FrUiArg<UI_MSG_CHAT_PLAYER>(arg);
    return named != nullptr ? named->channel : id;
#elif KV_MISUSE == 5
    // A title number (a value) read as a record.
    const uint32_t* title = FrUiArg<UI_MSG_TITLE>(arg);
    return title != nullptr ? *title : id;
#elif KV_MISUSE == 6
    // A word past the record {click flags, agent}.
    const auto* select = FrUiArg<UI_MSG_SELECT_AGENT>(arg);
    return select != nullptr ? select->w[2] : id;
#elif KV_MISUSE == 7
    // One handler for two messages of different types.
    const auto* either = FrUiArgOf<UI_MSG_CHAT_LINE, UI_MSG_CHAT_PLAYER>(id, arg);
    return either != nullptr ? 1 : 0;
#elif KV_MISUSE == 8
    // An id the table does not hold.
    return FrUiArg<0x1000ff00>(arg);
#else
    return id + uint32_t(arg);
#endif
}

#if KV_MISUSE == 9
// A second meaning for an id the table gives one already.
template <>
struct FrUiMsgOf<0x10000007> {
    using Arg = FrUiValue<uint32_t>;
    using Out = void;
    static constexpr const char* kName = "UI_MSG_SECOND_MEANING";
};
#endif
