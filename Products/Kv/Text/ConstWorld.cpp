// ConstWorld: worlds and emblems.
#include "Products/Kv/Text/ConstWorld.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

const ConstWorldRecord* ConstGetWorld(uint32_t world) {
    ED_ASSERT(world < CONST_WORLD_COUNT);
    return &kConstWorlds[world];
}

uint32_t ConstGetEmblemEntry(uint32_t index) {
    ED_ASSERT(index != 0);
    // Emblem ids start at 1 and the table at 0: 1 reads element 0 and 173 reads element 172. From
    // 174 on, the last element, 173, is read.
    return kConstEmblems[index < CONST_EMBLEM_COUNT ? index - 1 : CONST_EMBLEM_COUNT - 1];
}

uint32_t ConstGetEmblemCount() {
    return CONST_EMBLEM_COUNT;
}
