// CiMsgStub: the handlers of the cinematic group's server messages. Each
// calls one function of the cut-scene player with the fields of its message
// and returns 1; nothing keeps a pointer into the record.
#include "Products/Kv/Game/GameMsgRec.h"
#include "Products/Kv/State/CiCli.h"

// Message 244 (cinematic): no field.
uint32_t CiMsgStub244(const void* record, void*) { return GameMsgCall(record, CiCliAbort); }

// Message 245 (cinematic): Int(1) x2.
uint32_t CiMsgStub245(const void* record, void*) { return GameMsgCall(record, CiCliUiEvent); }

// Message 246 (cinematic): Int(1).
uint32_t CiMsgStub246(const void* record, void*) { return GameMsgCall(record, CiCliPlayScene); }

// Message 247 (cinematic): Int(1).
uint32_t CiMsgStub247(const void* record, void*) { return GameMsgCall(record, CiCliStart); }

// Message 248 (cinematic): Int(4), Int(2), String(80).
uint32_t CiMsgStub248(const void* record, void*) { return GameMsgCall(record, CiCliBindCharacter); }

// The server's begin: the player begins with its UI flag set.
uint32_t CiMsgStub249(const void*, void*)
{
    CiCliBegin(1);
    return 1;
}

// Message 250 (cinematic): Count(1024), Array.
uint32_t CiMsgStub250(const void* record, void*) { return GameMsgCall(record, CiCliReceiveData); }

// Message 251 (cinematic): no field.
uint32_t CiMsgStub251(const void* record, void*) { return GameMsgCall(record, CiCliRequestEnd); }
