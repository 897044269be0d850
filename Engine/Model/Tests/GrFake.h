// The recording graphics engine of the model tests (GrFake.cpp): textures
// and materials are real handles to recording objects, so duplicates,
// closes and leaks behave as with the engine, and a test reads back what
// each object was made from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"

// A texture: loaded by name, a solid colour, or made from an image.
struct FakeTexture : CRefCounted {
    std::string how;            // "load", "cube", "solid", "image"
    std::u16string name;
    uint32_t flags = 0;
    uint32_t colour = 0;        // solid
    uint32_t format = 0, width = 0, height = 0, levels = 0;   // image
    std::vector<std::vector<uint8_t>> levelBytes;              // image: 8 bytes a level for block formats
    ~FakeTexture() override;
};

// A material program.
struct FakeProgram : CRefCounted {
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    ~FakeProgram() override;
};

// A material: from stages, from a material file, from one program pass or
// from a material description in memory.
struct FakeMaterial : CRefCounted {
    bool fromFile = false;
    std::u16string file;
    std::string form = "stages";        // "stages", "file", "programs", "data"
    std::vector<uint8_t> program;       // programs: the pixel program's bytes; data: the description
    uint32_t programNames = 0;          // programs: the pixel program's constant names
    uint32_t blend = 0;                 // programs: the pass's frame-buffer blend
    std::vector<HGrTexture> textures;   // as passed (not held)
    std::vector<uint32_t> ops, stageFlags, slots, keys, transforms;
    uint32_t flags = 0, kind = 0;
    ~FakeMaterial() override;
};

// The capability word GrDeviceGetState answers for state 18, and what
// GrDevicePrepareMaterial answers (with the number of its calls).
extern uint32_t g_fakeCaps;
extern uint32_t g_fakeAcceptPrograms;
extern int g_fakePrepareCalls;
extern int g_fakePrograms;

// Objects alive now.
extern int g_fakeTextures;
extern int g_fakeMaterials;
// Materials created so far (a count that tests compare before and after).
extern int g_fakeMaterialsMade;

// A part constant written to a graphics model.
struct FakeConstant {
    HGrModel model;
    uint32_t part, key;
    float value[4];
};
extern std::vector<FakeConstant> g_fakeConstants;

const FakeTexture* FakeTextureOf(HGrTexture texture);
const FakeMaterial* FakeMaterialOf(HGrMaterial material);
// A short description of a texture ("load:name", "solid:ff300000", ...).
std::string FakeTextureText(HGrTexture texture);
