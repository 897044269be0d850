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

// A material: from stages, or from a material file.
struct FakeMaterial : CRefCounted {
    bool fromFile = false;
    std::u16string file;
    std::vector<HGrTexture> textures;   // as passed (not held)
    std::vector<uint32_t> ops, stageFlags, slots, keys, transforms;
    uint32_t flags = 0, kind = 0;
    ~FakeMaterial() override;
};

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
