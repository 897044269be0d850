// ConstEula: the end-user licence agreements, one per territory.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_EULA_COUNT = 7;
// Agreement files per record: the default and the ten language variants of
// the built-in texts (ConstTxtEmbVariant), in that order.
constexpr uint32_t CONST_EULA_FILE_COUNT = 11;

// An agreement: its id (the territory), its value (the agreement's version;
// 0 asks for none) and its text files as encoded archive names.
struct ConstEulaRecord {
    uint32_t id;
    uint32_t value;
    const char16_t* files[CONST_EULA_FILE_COUNT];
};

// Territory 0-6 (above is an assertion; a territory from a server is
// checked against CONST_EULA_COUNT first).
const ConstEulaRecord* ConstGetEula(uint32_t territory);
