// CiMsgStub: the handlers of the cinematic group's server messages. Each
// calls one function of the cut-scene player with the fields of its message
// and returns 1; nothing keeps a pointer into the record.
#include "Products/Kv/Game/GameMsgRec.h"
#include "Products/Kv/State/CiCli.h"

uint32_t CiMsgStub244(const void*, void*)
{
    CiCliAbort();
    return 1;
}

uint32_t CiMsgStub245(const void* record, void*)
{
    const GameMsgRec r{record};
    CiCliUiEvent(r.U(4), r.U(8));
    return 1;
}

uint32_t CiMsgStub246(const void* record, void*)
{
    CiCliPlayScene(GameMsgRec{record}.U(4));
    return 1;
}

uint32_t CiMsgStub247(const void* record, void*)
{
    CiCliStart(GameMsgRec{record}.U(4));
    return 1;
}

uint32_t CiMsgStub248(const void* record, void*)
{
    const GameMsgRec r{record};
    CiCliBindCharacter(r.U(4), r.U(8), r.S(12));
    return 1;
}

// The server's begin: the player begins with its UI flag set.
uint32_t CiMsgStub249(const void*, void*)
{
    CiCliBegin(1);
    return 1;
}

uint32_t CiMsgStub250(const void* record, void*)
{
    const GameMsgRec r{record};
    CiCliReceiveData(r.U(4), r.B(8));
    return 1;
}

uint32_t CiMsgStub251(const void*, void*)
{
    CiCliRequestEnd();
    return 1;
}
