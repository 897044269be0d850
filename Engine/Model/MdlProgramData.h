// MdlProgramData: the program data of the model materials' programmable
// builder (generated into MdlProgramData.cpp by Tools/mk_amat.py model from
// Tools/ModelPrograms): the shared pixel program with its named constants,
// AMAT material descriptions for the two- and three-stage combinations the
// builder knows, and composed pixel programs for two to four stages.
#pragma once

#include <cstdint>

struct MdlProgramBlob {
    const uint8_t* bytes;
    uint32_t size;
};

constexpr uint32_t MDL_SHARED_PROGRAM_NAMES = 12;
// Composed programs: 1 of one stage, 4 of two, 16 of three, 64 of four.
constexpr uint32_t MDL_COMPOSED_COUNT = 85;

extern const MdlProgramBlob g_mdlSharedProgram;
extern const char* const g_mdlSharedProgramNames[MDL_SHARED_PROGRAM_NAMES];
// Two stages, the second laid over the first (full and half colour).
extern const MdlProgramBlob g_mdlDesc_blend2;
extern const MdlProgramBlob g_mdlDesc_blend2Half;
// Two stages multiplied (full and half colour).
extern const MdlProgramBlob g_mdlDesc_modulate2;
extern const MdlProgramBlob g_mdlDesc_modulate2Half;
// Three stages, the third an environment texture masked by the second.
extern const MdlProgramBlob g_mdlDesc_gloss3;
// The composed program of n stages (1..4): the first texture tinted by the
// vertex colour, each later one combined by its class (0 multiply, 1
// multiply doubled, 2 add, 3 laid over by the stage's alpha). Its entry is
// (4^(n-1) - 1) / 3 + the classes read as base-4 digits, the first the most
// significant.
extern const MdlProgramBlob g_mdlComposed[MDL_COMPOSED_COUNT];
// The impostor pictures' material (generated into MdlImpostorMaterial.cpp by
// Tools/mk_amat.py impostor): one layer, the sheet texture modulated by the
// quad's colour and alpha, alpha-blended.
extern const MdlProgramBlob g_mdlImpostorMaterial;
