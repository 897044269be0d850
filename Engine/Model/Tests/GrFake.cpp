// The recording graphics engine of the model tests (see GrFake.h).
#include "Engine/Model/Tests/GrFake.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"

// Answers the graphics engine's creation calls with recording objects: a call copies its arguments
// into a FakeTexture, FakeMaterial or FakeProgram and returns a real handle to it. The live counts
// rise at creation and fall in the destructors, so a count that stays up after a test points to a
// handle left open. Tests read an object back through its handle and steer the device's answers
// through the globals. Nothing here resets the counters or g_fakeConstants, so a test that needs a
// fresh start must clear them itself.
int g_fakeTextures = 0;
int g_fakeMaterials = 0;
// Never falls, unlike g_fakeMaterials, so a test can tell a reused material from one that was
// destroyed and made again.
int g_fakeMaterialsMade = 0;
int g_fakePrograms = 0;
uint32_t g_fakeCaps = 0;
uint32_t g_fakeAcceptPrograms = 1;
int g_fakePrepareCalls = 0;
std::vector<FakeConstant> g_fakeConstants;

namespace {

constexpr uint32_t kTextureKey = HandleKey("grtx");
constexpr uint32_t kMaterialKey = HandleKey("grmt");
constexpr uint32_t kProgramKey = HandleKey("grmp");

// Counting here pairs with the destructor's decrement: a texture wrapped without this helper would
// leave the count one too low once destroyed.
HGrTexture NewTexture(FakeTexture* t) {
    ++g_fakeTextures;
    return HandleCreate(t, u"HGrTexture", kTextureKey, nullptr, nullptr);
}

HGrMaterial NewMaterial(FakeMaterial* m) {
    ++g_fakeMaterials;
    ++g_fakeMaterialsMade;
    return HandleCreate(m, u"HGrMaterial", kMaterialKey, nullptr, nullptr);
}

}  // namespace

FakeTexture::~FakeTexture() { --g_fakeTextures; }
FakeMaterial::~FakeMaterial() { --g_fakeMaterials; }

const FakeTexture* FakeTextureOf(HGrTexture texture) { return HandleGetAs<FakeTexture>(texture, kTextureKey); }
const FakeMaterial* FakeMaterialOf(HGrMaterial material) {
    return HandleGetAs<FakeMaterial>(material, kMaterialKey);
}

std::string FakeTextureText(HGrTexture texture) {
    const FakeTexture* t = FakeTextureOf(texture);
    if (!t)
        return "none";
    if (t->how == "solid") {
        char text[32];
        snprintf(text, sizeof(text), "solid:%08x", t->colour);
        return text;
    }
    std::string name;
    // Characters from 128 up become '?', so two names that differ only in those give the same
    // text. An image texture has no name and reads "image:".
    for (char16_t c : t->name)
        name.push_back(c < 128 ? char(c) : '?');
    return t->how + ":" + name;
}

// Opens no file, so a name that does not exist still yields a texture; tests see what was asked
// for.
HGrTexture GrTextureLoad(const char16_t* name, uint32_t flags) {
    auto* t = new FakeTexture();
    t->how = "load";
    t->name = name;
    t->flags = flags;
    return NewTexture(t);
}

// A cube shares FakeTexture and its key, so it counts in g_fakeTextures and FakeTextureOf reads
// it; the text in how tells it apart.
HGrTextureCube GrTextureCubeLoad(const char16_t* name, uint32_t flags) {
    auto* t = new FakeTexture();
    t->how = "cube";
    t->name = name;
    t->flags = flags;
    return NewTexture(t);
}

// Makes no new FakeTexture, so g_fakeTextures does not rise for a duplicate.
HGrTexture GrTextureDuplicate(HGrTexture texture) { return HandleDuplicate(texture); }

HGrTexture GrBuildSolidTexture(const uint32_t* colour) {
    auto* t = new FakeTexture();
    t->how = "solid";
    t->colour = *colour;
    return NewTexture(t);
}

HGrTexture GrTextureCreateFromImage(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                                    uint32_t flags) {
    auto* t = new FakeTexture();
    t->how = "image";
    t->format = uint32_t(format);
    t->width = size->width;
    t->height = size->height;
    t->levels = levelCount;
    t->flags = flags;
    // Copies 8 bytes from the start of each level whatever the level's size, so every image[i]
    // must have at least 8 readable bytes.
    for (uint32_t i = 0; i < levelCount; ++i)
        t->levelBytes.emplace_back(image[i], image[i] + 8);
    return NewTexture(t);
}

HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                             const uint32_t* layerFlags, const uint32_t* coordSources,
                             const uint32_t* transformIndices, uint32_t flags, uint32_t sortOrder) {
    auto* m = new FakeMaterial();
    // Copies the handle values without duplicating them: they can be compared later, but reading
    // one needs someone else to keep the texture open.
    m->textures.assign(textures, textures + count);
    m->ops.assign(ops, ops + count);
    m->stageFlags.assign(layerFlags, layerFlags + count);
    // Parameters and fields are named differently: coordSources lands in slots, transformIndices
    // in keys, layerFlags in stageFlags and sortOrder in kind.
    m->slots.assign(coordSources, coordSources + count);
    m->keys.assign(transformIndices, transformIndices + count);
    m->flags = flags;
    m->kind = sortOrder;
    return NewMaterial(m);
}

HGrMaterial GrMaterialCreateFromFile(const char16_t* path, uint32_t textureCount, const HGrTexture* textures,
                                     uint32_t transformCount, const uint32_t* transformIndices, uint32_t flags) {
    auto* m = new FakeMaterial();
    m->fromFile = true;
    m->form = "file";
    m->file = path;
    m->textures.assign(textures, textures + textureCount);
    m->transforms.assign(transformIndices, transformIndices + transformCount);
    m->flags = flags;
    return NewMaterial(m);
}

HGrMaterialProgram GrMaterialProgramCreate(uint32_t vertex, uint32_t byteCount, const void* bytes,
                                           uint32_t nameCount, const char* const* names) {
    EXPECT_EQ(vertex, 0u);
    auto* p = new FakeProgram();
    // Bytes and names are copied, so the caller may free its buffers once the call returns.
    p->bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + byteCount);
    for (uint32_t i = 0; i < nameCount; ++i)
        p->names.emplace_back(names[i]);
    ++g_fakePrograms;
    return HandleCreate(p, u"HGrMaterialProgram", kProgramKey, nullptr, nullptr);
}

FakeProgram::~FakeProgram() { --g_fakePrograms; }

HGrMaterial GrMaterialCreateFromPrograms(uint32_t passCount, const HGrMaterialProgram* pixelPrograms,
                                         const HGrMaterialProgram* vertexPrograms, const uint32_t* passLayerCounts,
                                         const HGrTexture* textures, const uint32_t* layerFlags,
                                         const int32_t* coordSources, const int32_t* transformIndices,
                                         const uint32_t* passBlendModes, uint32_t flags, uint32_t sortOrder) {
    EXPECT_EQ(passCount, 1u);
    EXPECT_EQ(vertexPrograms, nullptr);
    // Just the first pass is read, which is why passCount must be 1; its program must be a live
    // handle from GrMaterialProgramCreate.
    const auto* program = HandleGetAs<FakeProgram>(pixelPrograms[0], kProgramKey);
    EXPECT_NE(program, nullptr);
    const uint32_t n = passLayerCounts[0];
    auto* m = new FakeMaterial();
    m->form = "programs";
    m->program = program->bytes;
    m->programNames = uint32_t(program->names.size());
    m->blend = passBlendModes[0];
    m->textures.assign(textures, textures + n);
    m->stageFlags.assign(layerFlags, layerFlags + n);
    // Signed values are stored as unsigned: -1 reads back as 0xffffffff.
    m->slots.assign(coordSources, coordSources + n);
    m->keys.assign(transformIndices, transformIndices + n);
    m->flags = flags;
    m->kind = sortOrder;
    return NewMaterial(m);
}

HGrMaterial GrMaterialCreateFromData(uint32_t byteCount, const void* bytes, uint32_t textureCount,
                                     const HGrTexture* textures, uint32_t transformCount,
                                     const uint32_t* transformIndices, uint32_t flags) {
    auto* m = new FakeMaterial();
    m->form = "data";
    m->program.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + byteCount);
    m->textures.assign(textures, textures + textureCount);
    m->transforms.assign(transformIndices, transformIndices + transformCount);
    m->flags = flags;
    return NewMaterial(m);
}

uint32_t GrDeviceGetState(HGrDevice, uint32_t id) { return id == 18 ? g_fakeCaps : 0; }

uint32_t GrDevicePrepareMaterial(HGrDevice, HGrMaterial material) {
    EXPECT_NE(FakeMaterialOf(material), nullptr);
    // Counts refused materials too, since the answer is g_fakeAcceptPrograms whatever the
    // material.
    ++g_fakePrepareCalls;
    return g_fakeAcceptPrograms;
}

void GrModelSetPartConstant(HGrModel model, uint32_t part, uint32_t key, const float values[4]) {
    FakeConstant c{model, part, key, {}};
    // The size comes from c.value, 16 bytes; values is an array parameter and so a pointer, whose
    // sizeof would be the pointer's.
    std::memcpy(c.value, values, sizeof(c.value));
    g_fakeConstants.push_back(c);
}
