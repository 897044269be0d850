// StateMsg: how the game-state modules tell the interface what changed. Every
// UI message of a game-state module (an id 0x10000000 + n and its argument
// record, see StateUiMsg.h) goes through StateMsgBroadcast: first to the
// observers registered for a range of ids that holds it, in the order they
// were added, then to the frames through FrBroadcastMsg.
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
// Delivers id and arg to the observers of the id, then to the frames.
void StateMsgBroadcast(uint32_t id, const void* arg);
// StateMsgBroadcast with a plain value as the argument (messages whose
// argument is the value itself rather than a record).
void StateMsgBroadcastValue(uint32_t id, uint32_t value);
