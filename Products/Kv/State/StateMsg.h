// StateMsg: how the game-state modules tell the interface what changed. Every
// UI message of a game-state module (an id of the interface broadcast table,
// Engine/Controls/FrUiMsgTable.h, with the argument the table gives it) goes
// out through StateMsgSend: first to the observers registered for a range of
// ids that holds it, in the order they were added, then to the frames
// through FrBroadcastMsg.
//
// Main context only: the modules, their observers and the interface all run
// on the main event context's thread, so nothing here takes a lock. An
// observer added during a broadcast gets the next broadcast, not this one; an
// observer removed during a broadcast is not called again, not even by the
// broadcast that is running. The argument record lives only during the call:
// an observer that keeps a value copies it. Observers may call the modules'
// queries, never their message handlers.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateRec.h"

class IStateObserver {
public:
    // One UI message; arg is the module's record (or the value itself, or
    // null), valid only during the call.
    virtual void OnStateMsg(uint32_t id, const void* arg) = 0;

protected:
    ~IStateObserver() = default;
};

// Registers observer for the ids first..last (inclusive). One observer may
// hold several ranges; a range it holds already is not added again.
void StateMsgAddObserver(uint32_t first, uint32_t last, IStateObserver* observer);
// Removes every range of observer (nothing happens when it holds none).
void StateMsgRemoveObserver(IStateObserver* observer);
// Delivers id and its argument word to the observers of the id, then to the
// frames. The modules send through StateMsgSend, which types the argument.
void StateMsgBroadcast(uint32_t id, const void* arg);
// StateMsgBroadcast with a plain value as the argument word.
void StateMsgBroadcastValue(uint32_t id, uint32_t value);

// Sends Id with the argument the interface broadcast table gives it.
template <uint32_t Id>
    requires(!fr_ui::kHasArg<Id>)
void StateMsgSend()
{
    StateMsgBroadcast(Id, nullptr);
}
template <uint32_t Id>
    requires fr_ui::kHasArg<Id>
void StateMsgSend(fr_ui::ParamOf<Id> arg)
{
    FrUiPass<Id>(arg, [](const void* word) { StateMsgBroadcast(Id, word); });
}

// The handler of a message whose fields go to the interface as they came:
// reads the fields of the kinds K (StateRec.h) and sends Id with them, in
// order, as its argument; with no kinds, Id alone. The message is taken.
template <uint32_t Id, class... K>
uint32_t StateMsgRelay([[maybe_unused]] const void* record)
{
    if constexpr (sizeof...(K) == 0) {
        StateMsgSend<Id>();
    } else {
        CStateRec r(record);
        StateRecCall<K...>(r, [](auto... fields) { StateMsgSend<Id>({fields...}); });
    }
    return 1;
}
