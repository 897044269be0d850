// ConstAttrib: the attributes of the professions.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_ATTRIBUTE_COUNT = 46;
// The attribute id that means no attribute.
constexpr uint32_t CONST_ATTRIBUTE_NONE = 46;
// Professions are 1-10; 0 means none, and in a profession word of a table 11
// means any (or no) profession.
constexpr uint32_t CONST_PROFESSION_COUNT = 11;
constexpr uint32_t CONST_PROFESSION_ANY = 11;

// An attribute: its profession (1-10, 11 none), its id (the index), its
// name and description string ids, and 1 for the primary attribute of its
// profession.
struct ConstAttribRecord {
    uint32_t profession;
    uint32_t id;
    uint32_t name;
    uint32_t desc;
    uint32_t primary;
};

// The words of attribute 0-45 (above is an assertion: an attribute id from
// a server or a template code is checked against CONST_ATTRIBUTE_COUNT first).
uint32_t ConstGetAttributeProfession(uint32_t attribute);
uint32_t ConstGetAttributeName(uint32_t attribute);
uint32_t ConstGetAttributeDesc(uint32_t attribute);
uint32_t ConstAttributeIsPrimary(uint32_t attribute);

// The attributes of a profession (1-11), one a call, in table order:
// *cursor starts at 0; each call returns the next attribute id and advances
// the cursor, CONST_ATTRIBUTE_NONE once there is no further one.
uint32_t ConstNextAttributeOfProfession(uint32_t profession, uint32_t* cursor);
