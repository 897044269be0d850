// ConstEula: the licence agreement of each territory.
#include "Products/Kv/Text/ConstEula.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

const ConstEulaRecord* ConstGetEula(uint32_t territory) {
    ED_ASSERT(territory < CONST_EULA_COUNT);
    const ConstEulaRecord* const record = &kConstEula[territory];
    // The generator checks it too: a record's id is its index.
    ED_ASSERT(record->id == territory);
    return record;
}
