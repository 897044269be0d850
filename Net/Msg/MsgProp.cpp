// MsgProp: the connection array kept in slot 9 of each property context.

#include "Net/Msg/MsgProp.h"

#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

namespace {

constexpr uint32_t kGrowthChunk = 64;

}  // namespace

void* MsgPropCreate() {
    MsgProp* prop = new (MEM_ALLOC(sizeof(MsgProp), MEM_FLAG_ZERO)) MsgProp {};
    ArrayInitHint(&prop->connections, kGrowthChunk);
    return prop;
}

void MsgPropDestroy(void* state) {
    if (!state)
        return;
    MsgProp* prop = static_cast<MsgProp*>(state);
    ArrayFree(&prop->connections);
    prop->~MsgProp();
    MemFree(prop);
}

void MsgPropRegister() {
    PropRegisterCtor(MSG_PROP_SLOT, MsgPropCreate);
    PropRegisterDtor(MSG_PROP_SLOT, MsgPropDestroy);
}

MsgProp* MsgPropGet() {
    return static_cast<MsgProp*>(PropGetSlot(MSG_PROP_SLOT));
}

void MsgPropClearSlot(CMsgConn* connection, uint32_t index) {
    MsgProp* prop = MsgPropGet();
    ED_ASSERT(prop);
    ED_ASSERT(index < ArrayCount(&prop->connections));
    CMsgConn** entry = static_cast<CMsgConn**>(ArrayAt(&prop->connections, sizeof(CMsgConn*), index));
    ED_ASSERT(*entry == connection);
    *entry = nullptr;
}

namespace {

// The message layer's slot is registered before main, so every property
// context made at start-up already holds its connection array.
struct CMsgPropRegistrar {
    CMsgPropRegistrar() { MsgPropRegister(); }
};
const CMsgPropRegistrar kMsgPropRegistrar;

}  // namespace
