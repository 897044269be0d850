// CiMsgStub: the handlers of the cinematic group's server messages. Each
// calls one function of the cut-scene player with the fields of its message
// and returns 1; nothing keeps a pointer into the record.
#include "Products/Kv/Game/GameMsgRec.h"
#include "Products/Kv/State/CiCli.h"

uint32_t CiMsgStub244(const void* record, void*) { return GameMsgCall(record, CiCliAbort); }

uint32_t CiMsgStub245(const void* record, void*) { return GameMsgCall(record, CiCliUiEvent); }

uint32_t CiMsgStub246(const void* record, void*) { return GameMsgCall(record, CiCliPlayScene); }

uint32_t CiMsgStub247(const void* record, void*) { return GameMsgCall(record, CiCliStart); }

uint32_t CiMsgStub248(const void* record, void*) { return GameMsgCall(record, CiCliBindCharacter); }

// The server's begin: the player begins with its UI flag set.
uint32_t CiMsgStub249(const void*, void*)
{
    CiCliBegin(1);
    return 1;
}

uint32_t CiMsgStub250(const void* record, void*) { return GameMsgCall(record, CiCliReceiveData); }

uint32_t CiMsgStub251(const void* record, void*) { return GameMsgCall(record, CiCliRequestEnd); }
