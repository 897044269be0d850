// ConstAttrib: attribute records and the index by profession.
#include "Products/Kv/Text/ConstAttrib.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstIndex.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

// The shared lookup of the four getters below: the id is the row number, so 45 is the last one
// accepted, and CONST_ATTRIBUTE_NONE (46) asserts instead of reading as an empty record.
const ConstAttribRecord& Attrib(uint32_t attribute)
{
    ED_ASSERT(attribute < CONST_ATTRIBUTE_COUNT);
    return kConstAttribs[attribute];
}

} // namespace

uint32_t ConstGetAttributeProfession(uint32_t attribute) { return Attrib(attribute).profession; }
uint32_t ConstGetAttributeName(uint32_t attribute) { return Attrib(attribute).name; }
uint32_t ConstGetAttributeDesc(uint32_t attribute) { return Attrib(attribute).desc; }
uint32_t ConstAttributeIsPrimary(uint32_t attribute) { return Attrib(attribute).primary; }

uint32_t ConstNextAttributeOfProfession(uint32_t profession, uint32_t* cursor)
{
    ED_ASSERT(cursor != nullptr);
    // The index holds attribute ids as bytes; the lambda turns one into its profession, the key of
    // the search.
    return ConstIndexNext(
        kConstAttribByProfession, CONST_ATTRIBUTE_COUNT, [](uint8_t a) { return kConstAttribs[a].profession; },
        profession, cursor);
}
