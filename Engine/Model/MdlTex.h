// MdlTex: model textures and material sets. A geometry's materials come in
// two tables: table-1 materials made of texture stages and table-2
// materials naming a material file. This module loads a geometry's textures
// once, builds one engine material per geometry material for a material key
// word and six blit textures (with the effect substitutions of MdlEffect),
// and shares the result as a material set among the instances that ask for
// the same key word, blit textures and creation flags.
//
// Invariants:
// - A set is on its geometry's list for its whole life; with a count of 0 it
//   is also on the idle list (release order, oldest first) until the clock
//   is 1,000,000 units (10 s) past its release stamp, or until the texture
//   setting changes, or a negative clock frees every idle set.
// - A set holds its own references to its blit textures and materials.
// - The key word holds up to four byte keys in descending order, zeros
//   after them; byte 0 is the largest.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

struct ModelCachedGeometry;
struct MdlEffectSet;
struct MdlMaterialSet;

constexpr uint32_t MDL_BLIT_SLOTS = 6;
constexpr uint32_t MDL_BLIT_NONE = 6;
constexpr uint32_t MDL_BLIT_PAIRED = 0x20;
constexpr uint32_t MDL_MAX_STAGES = 16;
// Special key words.
constexpr int32_t MDL_KEY_MIP_DISPLAY = -1;
constexpr int32_t MDL_KEY_FLAT_DISPLAY = -2;
constexpr int32_t MDL_KEY_TRANSLUCENT = 1;
constexpr int32_t MDL_KEY_EXTRA_STAGE = 2;
// Result flags of a set.
constexpr uint32_t MDL_SET_FIXED_COLOURS = 0x1000;
constexpr uint32_t MDL_SET_ENV_TRANSFORM = 0x800;
constexpr uint32_t MDL_SET_TRANSLUCENT = 0x20000000;
// The material-set clock's idle period (units of 0.00001 s).
constexpr int32_t MDL_SET_IDLE_UNITS = 1000000;

// The texture state a geometry gains on first use (freed with it).
struct MdlTexGeometry {
    std::vector<HGrTexture> textures;               // one per texture name (null until loaded)
    HGrTexture defaults[MDL_BLIT_SLOTS] = {};
    HGrTexture paired[MDL_BLIT_SLOTS] = {};
    std::list<MdlMaterialSet*> sets;                // searched from the front
    bool whiteLogged = false;                       // a stage without its texture was logged
    std::vector<HGrTexture> mipTextures;            // the mip-level display's, one per texture name (made once)
    // The collision hull display's geosets and their colours, made on first
    // use from the model file's collision stream.
    std::vector<HGrGeoset> debugHulls;
    std::vector<uint32_t> debugHullColours;
    bool debugHullsBuilt = false;
};

// A shared material set.
struct MdlMaterialSet {
    ModelCachedGeometry* geometry = nullptr;
    int32_t key = 0;
    HGrTexture blits[MDL_BLIT_SLOTS] = {};          // duplicates held by the set
    uint32_t creationFlags = 0;
    uint32_t resultFlags = 0;
    std::vector<HGrMaterial> materials;             // table 1, then table 2
    std::vector<const uint8_t*> effectEntries;      // per table-2 material (null: none)
    std::vector<uint32_t> rangeFirst, rangeEnd;     // per material, into values
    std::vector<uint32_t> values;                   // animated-value indices
    const MdlEffectSet* effects = nullptr;
    int32_t refs = 0;
    int32_t stamp = 0;
    bool idle = false;
    std::list<MdlMaterialSet*>::iterator idleLink;
};

// Adds key k (< 256) to a key word: inserted in descending order, the
// smallest of five falling out; present, or smaller than four present keys:
// unchanged. *changed tells whether anything moved.
uint32_t MdlKeyWordAdd(uint32_t word, uint32_t key, bool* changed);
// Removes key k from a key word (unchanged when absent).
uint32_t MdlKeyWordRemove(uint32_t word, uint32_t key, bool* changed);

// Loads what the blit textures need (model flags m): the geometry's
// textures and slot defaults; an empty instance slot gets a duplicate of
// its default.
void MdlTexLoadTextures(ModelCachedGeometry* geometry, HGrTexture blits[MDL_BLIT_SLOTS], uint32_t modelFlags);
// Finds or builds the set for (key word, blit textures, creation flags of
// *flags); releases *current, makes the set current and moves result flags
// in *flags. Returns the set's result flags.
uint32_t MdlTexBuildSet(ModelCachedGeometry* geometry, int32_t key, const HGrTexture blits[MDL_BLIT_SLOTS],
                        uint32_t transformCount, MdlMaterialSet** current, uint32_t* flags);
// Drops one holder of a set (its count must be above 0).
void MdlTexReleaseSet(MdlMaterialSet* set);
// Advances the material-set clock and frees idle sets 10 s old.
void MdlTexTick(int32_t units);
// Frees every idle set.
void MdlTexFreeIdleSets();
// Frees the geometry's texture state (its sets must all be idle).
void MdlTexFreeGeometry(ModelCachedGeometry* geometry);
// Frees the shared default textures and materials.
void MdlTexFreeDefaults();
// The texture a stage draws: the shared dark-red texture for an index
// beyond the texture table, else the blit slot's texture, else the
// geometry's texture.
HGrTexture MdlTexStageTexture(ModelCachedGeometry* geometry, uint32_t textureIndex, uint32_t blit,
                              const HGrTexture blits[MDL_BLIT_SLOTS]);
// The path (out: MDL_PATH_CHARS) of a texture or material file named inside
// the geometry's model; false when the name is refused.
bool MdlTexPath(const ModelCachedGeometry* geometry, const char16_t* name, char16_t* out);
// The shared missing-effect material (a new duplicate handle).
HGrMaterial MdlTexMissingEffectMaterial();
// The mip-level display's texture of texture index (Engine: each level from
// 1 down recoloured red, green, then blue); the shared dark-red texture for
// an index beyond the table and the shared white one for a file that cannot
// be read, has sides that are not powers of two or is not block-compressed.
// Made once per geometry and name; the geometry holds it.
HGrTexture MdlTexMipLevelTexture(ModelCachedGeometry* geometry, uint32_t textureIndex);
// Recolours levels 1 .. of a block-compressed image (formats 15, 17, 19) of
// size: level 1 red, 2 green, deeper blue, down to the first level narrower
// or lower than 2 pixels (included) or the last of levelCount; keeps each
// 8-byte block's mode. The number of levels kept (0: not block-compressed).
uint32_t MdlTexRecolourMipLevels(uint8_t** image, uint32_t format, const ImgSize& size, uint32_t levelCount);
// The shared flat material (white, op 7, stage flags 26: the part colour;
// a new duplicate handle).
HGrMaterial MdlTexFlatMaterial();
// A 4 x 4 white texture of format 15 (DXT1) with three levels.
HGrTexture MdlTexWhiteBlockTexture(uint32_t flags);
// Creates an engine material from stages (the texture setting applied).
HGrMaterial MdlTexCreateMaterial(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                                 const uint32_t* stageFlags, const int32_t* slots, const uint32_t* keys,
                                 uint32_t materialFlags, uint32_t kind);

int32_t ModelGetTextureSetting();
// A new value frees every idle set first.
void ModelSetTextureSetting(int32_t value);
// Non-zero raises, 0 lowers the defer counter.
void ModelDeferTextureLoads(uint32_t flag);
uint32_t MdlTexDeferCount();

// Test views.
uint32_t MdlTexIdleCount();
int32_t MdlTexClock();
