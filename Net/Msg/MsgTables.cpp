// MsgTables: access to the generated message-table groups.
#include "Net/Msg/MsgTables.h"

#include "Base/rtl/Ed.h"

#include <cstring>

// Defined by the generated tables (MsgTablesGen.py).
extern const MsgTableGroup kMsgTableGroups[];
extern const uint32_t kMsgTableGroupCount;

uint32_t MsgTablesGroupCount()
{
    return kMsgTableGroupCount;
}

const MsgTableGroup* MsgTablesGroupAt(uint32_t index)
{
    // The count itself is already out of range: with 5 groups, 4 is the last index accepted.
    ED_ASSERT(index < kMsgTableGroupCount);
    return &kMsgTableGroups[index];
}

const MsgTableGroup* MsgTablesFind(const char* name)
{
    for (uint32_t i = 0; i < kMsgTableGroupCount; ++i) {
        if (std::strcmp(kMsgTableGroups[i].name, name) == 0)
            return &kMsgTableGroups[i];
    }
    return nullptr;
}

const MsgDef* MsgTablesFindDef(const MsgDef* defs, uint32_t count, uint32_t code)
{
    for (uint32_t i = 0; i < count; ++i) {
        // A layout of length 0 has no first code to read, so the length is tested before codes[0];
        // when two layouts share a code, the earlier one is returned.
        if (defs[i].length != 0 && defs[i].codes[0] == code)
            return &defs[i];
    }
    return nullptr;
}
