// GrMatConst: the registry of named shader constants, and material programs
// ("HGrMaterialProgram", key 'grmp'): opaque pixel or vertex program bytes
// with the names of the constants they read, for materials of the program
// form. The back ends read programs through service entries 27 and 28 and
// bind named constants by the registry's ids (entries 24 and 25).
//
// Constant ids are handed out from 0 in order of first registration and are
// never removed. Programs and their name lists are interned: equal bytes and
// kind give the first program (with its names).
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

// The id of a named constant, registering it with registerCount registers
// the first time. A repeated name with another count logs "Constant %s
// already specified as %u registers not %u." and keeps the smaller count.
// Service entry 24.
uint32_t GrMatConstRegister(const char* name, uint32_t registerCount);
// GrMatConstRegister(name, 1).
uint32_t GrMatConstRegisterVector(const char* name);
// The name of an id, "" for an id never handed out. Service entry 25.
const char* GrMatConstGetName(uint32_t id);
// The register count of an id, 0 for an id never handed out.
uint32_t GrMatConstGetRegisterCount(uint32_t id);

// A program of byteCount (> 0) bytes, a vertex program when vertex is not 0
// (kind 10) else a pixel program (kind 9), reading nameCount named constants.
// Null when the arguments are wrong (asserted).
HGrMaterialProgram GrMaterialProgramCreate(uint32_t vertex, uint32_t byteCount, const void* bytes,
                                           uint32_t nameCount, const char* const* names);

// Service entries 27 (pixel, kind 9) and 28 (vertex, kind 10): the program's
// bytes and constant names (0 and null without names).
void GrMaterialProgramGetPixel(uint32_t id, uint32_t* byteCount, const uint8_t** bytes, uint32_t* nameCount,
                               const char* const** names);
void GrMaterialProgramGetVertex(uint32_t id, uint32_t* byteCount, const uint8_t** bytes, uint32_t* nameCount,
                                const char* const** names);
