// GrMatDef: material definitions (kind 8), the part of a material that a
// back end compiles, in four forms: layers compiled by GrStage, explicit
// passes, passes of shader programs, and an AMAT image.
//
// Definitions are interned in one table: equal form, equal flags within the
// input mask and equal content give one definition. The flags outside the
// input mask are derived from the content when the definition is made (and,
// for the file form, or-ed in from the image's 'GRMT' chunk when a material
// is finished), so they never decide identity.

#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"

namespace {

// Definitions of all four forms share this table. It holds no references; a definition unlinks
// itself when destroyed.
GrInternTable g_defs;

// Compares raw bytes, so a difference in any field separates two lists, even in a field the pass
// does not use. The check for empty lists keeps a possibly null data() away from memcmp.
bool SameRecords(const std::vector<GrLayerRecord>& a, const std::vector<GrLayerRecord>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// Decides identity. Flags outside the input mask are left out because they follow from the
// content. Whatever ContentHash mixes in must be compared here too, or equal definitions could get
// different hashes and never meet.
bool SameContent(const CGrMaterialDef* a, const CGrMaterialDef* b)
{
    if (a->form != b->form || (a->flags & GR_DEF_INPUT_MASK) != (b->flags & GR_DEF_INPUT_MASK))
        return false;
    switch (a->form) {
    case GR_DEF_LAYERS:
        return a->ops == b->ops && a->layerFlags == b->layerFlags && a->sources == b->sources &&
               a->transforms == b->transforms;
    case GR_DEF_PASSES:
        return a->passCounts == b->passCounts && SameRecords(a->records, b->records);
    // Programs are compared by address, which is enough because equal programs are already one
    // object.
    case GR_DEF_PROGRAMS:
        return a->passCounts == b->passCounts && SameRecords(a->records, b->records) && a->pixel == b->pixel &&
               a->vertexPrograms == b->vertexPrograms;
    // The image is compared by its data object, not by its bytes, so the definition can be
    // interned before the file has been read.
    default:
        return a->data == b->data && a->transformList == b->transformList;
    }
}

template <typename T>
uint32_t HashOf(const std::vector<T>& v)
{
    return v.empty() ? 0 : GrMatHash(v.data(), v.size() * sizeof(T));
}

uint32_t ContentHash(const CGrMaterialDef* d)
{
    uint32_t h = (d->flags & GR_DEF_INPUT_MASK) ^ (d->form * 0x9E3779B9u);
    switch (d->form) {
    case GR_DEF_LAYERS:
        // The factors keep the roles of the arrays apart. Without them, equal ops and layer flags
        // would cancel each other in the xor, and swapping two arrays would give the same hash.
        return h ^ HashOf(d->ops) ^ (HashOf(d->layerFlags) * 3) ^ (HashOf(d->sources) * 5) ^ (HashOf(d->transforms) * 7);
    case GR_DEF_PASSES:
    case GR_DEF_PROGRAMS:
        // The programs are not hashed: definitions that differ only in their programs share a hash
        // value and are told apart by SameContent.
        return h ^ HashOf(d->passCounts) ^ (HashOf(d->records) * 3);
    default:
        // The lowest address bits are shifted out, as alignment tends to make them equal for every
        // object.
        return h ^ uint32_t(reinterpret_cast<uintptr_t>(d->data) >> 4) ^ (HashOf(d->transformList) * 3);
    }
}

// The interned definition equal to fresh (which is destroyed when one
// exists), with one reference for the caller.
CGrMaterialDef* Intern(CGrMaterialDef* fresh)
{
    const uint32_t hash = ContentHash(fresh);
    CGrMaterialDef* const found =
        g_defs.Find<CGrMaterialDef>(hash, [&](const CGrMaterialDef* d) { return SameContent(d, fresh); });
    if (found != nullptr) {
        // A fresh definition has no reference yet, so taking one and releasing it runs its
        // destructor, which also gives back the programs or image data it had taken.
        fresh->RefAdd();
        fresh->RefRelease();
        found->RefAdd();
        return found;
    }
    g_defs.Add(&fresh->node, fresh, hash);
    // Only a definition that stays gets an id; a discarded one never had one, which the destructor
    // checks.
    GrIdRegister(fresh, GR_KIND_MATERIAL_DEF);
    fresh->RefAdd();
    return fresh;
}

// Pass and program forms: pass p copied when it fits the limit.
bool CopyPass(const CGrMaterialDef* d, uint32_t p, uint32_t* limits, GrLayerRecord* records, uint32_t* lastPass)
{
    // Asking for a pass past the end fails, and GrMaterialDefGetPass then answers with the default
    // pass.
    if (p >= d->passCounts.size())
        return false;
    uint32_t start = 0;
    // Passes lie one after another in the record list. With counts 2 and 3, pass 1 starts at
    // record 2 and covers records 2 to 4.
    for (uint32_t k = 0; k < p; ++k)
        start += d->passCounts[k];
    const uint32_t count = d->passCounts[p];
    // A pass that does not fit is refused whole, never cut short, because its last record carries
    // the blend mode.
    if (limits[p] < count)
        return false;
    limits[p] = count;
    std::memcpy(records, d->records.data() + start, count * sizeof(GrLayerRecord));
    *lastPass = p + 1 == d->passCounts.size() ? 1 : 0;
    return true;
}

// Compiles its layers anew on each call and caches nothing, so the limits given may differ from
// call to call.
class CDefLayers final : public CGrMaterialDef {
public:
    bool GetPass(uint32_t p, uint32_t* limits, GrLayerRecord* out, uint32_t* lastPass) override
    {
        if (!GrStageCompile(uint32_t(ops.size()), ops.data(), layerFlags.data(), p, limits, out, lastPass))
            return false;
        GrStageComplete(out, limits[p]);
        for (uint32_t k = 0; k < limits[p]; ++k) {
            GrLayerRecord& r = out[k];
            // After compiling, the texture field holds the layer number, which also indexes the
            // sources and transforms. Records without a texture keep what the compile step gave
            // them.
            if (r.texture >= 0) {
                r.coordSource = sources[size_t(r.texture)];
                r.transform = transforms[size_t(r.texture)];
            }
        }
        return true;
    }
};

class CDefPasses final : public CGrMaterialDef {
public:
    bool GetPass(uint32_t p, uint32_t* limits, GrLayerRecord* out, uint32_t* lastPass) override
    {
        return CopyPass(this, p, limits, out, lastPass);
    }
};

class CDefPrograms final : public CGrMaterialDef {
public:
    ~CDefPrograms() override
    {
        // Releases the references GrMatDefInternPrograms took. Entries may be null where a pass
        // has no program.
        for (CGrMaterialProgram* program : pixel)
            if (program != nullptr)
                program->RefRelease();
        for (CGrMaterialProgram* program : vertexPrograms)
            if (program != nullptr)
                program->RefRelease();
    }
    bool GetPass(uint32_t p, uint32_t* limits, GrLayerRecord* out, uint32_t* lastPass) override
    {
        return CopyPass(this, p, limits, out, lastPass);
    }
};

// The five arrays of a 'GRSN' chunk, each of n entries inside the chunk.
struct Layers {
    uint32_t n = 0;
    const uint8_t* arrays[5] = {};   // ops, texArray, transform, flags, texture
};

// Checks the chunk before anyone reads the arrays, so GetPass can index them by layer without
// further tests. False for a missing, damaged or empty chunk, which leads to the default pass.
bool ReadLayers(const CGrMaterialData* data, Layers* layers)
{
    const uint8_t* const chunk = GrMaterialFindChunk(data->bytes.data(), uint32_t(data->bytes.size()), GR_CHUNK_GRSN);
    if (chunk == nullptr)
        return false;
    // Offsets here count from the chunk's tag, so the 8 bytes of tag and size word are added to
    // the data size.
    const uint64_t end = 8 + uint64_t(GrMatRead32(chunk + 4));
    // The layer count at 8 and the five offset words at 12 to 28 end at byte 32; a shorter chunk
    // could not hold them.
    if (end < 32) {
        LogMsg(LOG_LEVEL_ERROR, "Material 'GRSN' chunk of %u bytes is too short.", GrMatRead32(chunk + 4));
        return false;
    }
    layers->n = GrMatRead32(chunk + 8);
    for (uint32_t k = 0; k < 5; ++k) {
        const uint64_t field = 12 + 4 * k;
        // Each offset is relative to its own word. With three layers, array 0 (word at 12)
        // directly after the offsets stores 20 and spans bytes 32 to 44; array 1 (word at 16)
        // following it stores 28.
        const uint64_t start = field + GrMatRead32(chunk + field);
        // Done in 64 bits, so a huge layer count or offset cannot wrap round and pass the test.
        if (start + 4 * uint64_t(layers->n) > end) {
            LogMsg(LOG_LEVEL_ERROR, "Material 'GRSN' array %u lies outside its chunk.", k);
            return false;
        }
        layers->arrays[k] = chunk + start;
    }
    return layers->n != 0;
}

// Works on an image that may not have been read yet, so each method here that needs its content
// forces the read first.
class CDefFile final : public CGrMaterialDef {
public:
    ~CDefFile() override
    {
        if (data != nullptr)
            data->RefRelease();
    }

    uint32_t LevelMask(uint32_t level) override
    {
        GrMaterialDataForceRead(data);
        // Four masks are kept and higher levels wrap round: level 5 uses mask 1.
        return data->levelMasks[level & 3];
    }

    bool GetPass(uint32_t p, uint32_t* limits, GrLayerRecord* out, uint32_t* lastPass) override
    {
        GrMaterialDataForceRead(data);
        Layers layers;
        if (!ReadLayers(data, &layers))
            return false;
        std::vector<uint32_t> layerOps(layers.n), layerFlagsOf(layers.n);
        for (uint32_t i = 0; i < layers.n; ++i) {
            // The file stores ops and layer flags in its own numbering; they are translated first
            // so that the same compile step serves this form and the layer form.
            layerOps[i] = GrMaterialFileOp(GrMatRead32(layers.arrays[0] + 4 * i));
            layerFlagsOf[i] = GrMaterialFileLayerFlags(GrMatRead32(layers.arrays[3] + 4 * i));
        }
        if (!GrStageCompile(layers.n, layerOps.data(), layerFlagsOf.data(), p, limits, out, lastPass))
            return false;
        GrStageComplete(out, limits[p]);
        GrMaterialHeader header{};
        // Without a readable header the count is 0, so each texture number below is out of range
        // and the layers draw without textures.
        const uint32_t textureCount = GrMaterialReadHeader(data, &header) ? header.textureCount : 0;
        for (uint32_t k = 0; k < limits[p]; ++k) {
            GrLayerRecord& r = out[k];
            if (r.texture < 0)
                continue;
            // The layer number must be saved here: the texture field is overwritten below, while
            // the chunk's arrays are still indexed by layer.
            const uint32_t t = uint32_t(r.texture);
            ED_ASSERT(t < layers.n);
            r.coordSource = GrMaterialFileCoordSource(int32_t(GrMatRead32(layers.arrays[1] + 4 * t)));
            const int32_t texture = int32_t(GrMatRead32(layers.arrays[4] + 4 * t));
            r.texture = texture;
            // With two textures, numbers 0 and 1 pass; 2 or a negative number is logged and
            // becomes -1.
            if (texture < 0 || uint32_t(texture) >= textureCount) {
                // Passes can be asked for again and again, so each kind of message is logged once
                // per definition: bit 1 for textures, bit 2 for transforms.
                if (!(warned & 1))
                    LogMsg(LOG_LEVEL_ERROR, "Material layer %u samples texture %d of %u; it draws without one.", t, texture,
                           textureCount);
                warned |= 1;
                r.texture = -1;
            }
            const int32_t transform = int32_t(GrMatRead32(layers.arrays[2] + 4 * t));
            r.transform = -1;
            // In the file -1 means no transform and is not an error; other numbers out of range
            // are logged and treated like it.
            if (transform != -1) {
                if (transform >= 0 && uint32_t(transform) < transformList.size()) {
                    // The file's number selects an entry of the caller's list: with a list of 4
                    // and 7, transform 1 becomes index 7.
                    r.transform = int32_t(transformList[size_t(transform)]);
                } else {
                    if (!(warned & 2))
                        LogMsg(LOG_LEVEL_ERROR, "Material layer %u uses transform %d of %u; it draws without one.", t, transform,
                               uint32_t(transformList.size()));
                    warned |= 2;
                }
            }
        }
        return true;
    }
};

// Shared by the pass and program forms: works out coordinate sets, transform count and some flags
// from the records. It writes straight into d->flags, so callers must or their own flags in
// afterwards and not assign them.
void DeriveFromRecords(CGrMaterialDef* d)
{
    uint32_t start = 0;
    std::vector<bool> used;
    int32_t maxTransform = -1;
    for (uint32_t count : d->passCounts) {
        // Stops before the last record of each pass, which holds the blend mode and samples
        // nothing. A pass of 3 records starting at 2 looks at records 2 and 3.
        for (uint32_t k = start; k + 1 < start + count; ++k) {
            const GrLayerRecord& r = d->records[k];
            if (r.coordSource >= 0 && r.coordSource != GR_COORD_NONE) {
                if (used.size() <= size_t(r.coordSource))
                    used.resize(size_t(r.coordSource) + 1);
                used[size_t(r.coordSource)] = true;
            }
            if (r.coordSource == -2 || r.coordSource == -3)
                d->flags |= GR_DEF_NORMALS;
            // A transform index counts only when the layer flag switches it on.
            if ((r.layerFlags & GR_LAYER_TRANSFORM) && r.transform > maxTransform)
                maxTransform = r.transform;
            if (r.colourMode == GR_BLEND_BUMP || r.alphaMode == GR_BLEND_BUMP || (r.layerFlags & GR_LAYER_BUMP))
                d->flags |= GR_DEF_BUMP;
            if (r.layerFlags & GR_LAYER_NEW_PASS)
                d->flags |= GR_DEF_WIREFRAME;
        }
        start += count;
    }
    // One more than the highest set used, not the number of different sets: sources 0 and 2 give
    // 3.
    d->coordSets = uint32_t(used.size());
    d->transformCount = uint32_t(maxTransform + 1);
    // The pass form must use its sets without gaps, so sources 0 and 2 assert on the missing 1.
    // The program form may leave gaps.
    if (d->form == GR_DEF_PASSES)
        for (bool u : used)
            ED_ASSERT_MSG(u, "coordinate sources must be 0..count-1");
}

}  // namespace

CGrMaterialDef::~CGrMaterialDef()
{
    g_defs.Remove(&node);
    if (Id() != GR_ID_NONE)
        GrIdFree(this);
}

uint32_t CGrMaterialDef::LevelMask(uint32_t)
{
    // Forms without level masks use all their textures at every level.
    return 0xFFFFFFFF;
}

// First brings the layers into one normal form, so that inputs differing only in values without
// effect intern to the same definition, and then derives the counts and flags. The four arrays
// must have equal length and at least one entry.
CGrMaterialDef* GrMatDefInternLayers(uint32_t flags, std::vector<uint32_t> ops, std::vector<uint32_t> layerFlags,
                                     std::vector<int32_t> sources, std::vector<int32_t> transforms)
{
    auto* const d = new CDefLayers;
    const size_t n = ops.size();
    ED_ASSERT(n > 0 && layerFlags.size() == n && sources.size() == n && transforms.size() == n);
    int32_t maxSource = -1, maxTransform = -1;
    bool anyTextureAlpha = false, anyConstant = false, anyVertex = false, allStrict = true;
    for (size_t i = 0; i < n; ++i) {
        uint32_t& f = layerFlags[i];
        const uint32_t op = ops[i];
        // Strict alpha is kept only for these ops. Clearing it elsewhere also means that a single
        // layer with another op, such as 0 or 3, makes allStrict false below.
        if (!(op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8))
            f &= ~GR_LAYER_STRICT_ALPHA;
        // The generated flag always follows the sign of the source, whatever the caller passed;
        // the projected flag survives only on generated sources.
        if (sources[i] < 0)
            f |= GR_LAYER_GENERATED;
        else
            f &= ~GR_LAYER_PROJECTED;
        // An unused index must not decide identity: layers with index 5 and 9 but no transform
        // flag become equal.
        if (!(f & GR_LAYER_TRANSFORM))
            transforms[i] = -1;
        maxSource = std::max(maxSource, sources[i]);
        if (f & GR_LAYER_TRANSFORM)
            maxTransform = std::max(maxTransform, transforms[i]);
        if (sources[i] == -2 || sources[i] == -3)
            flags |= GR_DEF_NORMALS;
        anyTextureAlpha |= (f & GR_LAYER_TEXTURE_ALPHA) != 0;
        anyConstant |= (f & (GR_LAYER_CONSTANT_COLOUR | GR_LAYER_CONSTANT_ALPHA)) != 0;
        anyVertex |= (f & (GR_LAYER_VERTEX_COLOUR | GR_LAYER_VERTEX_ALPHA)) != 0;
        allStrict &= (f & GR_LAYER_STRICT_ALPHA) != 0;
        if (f & GR_LAYER_NEW_PASS)
            flags |= GR_DEF_WIREFRAME;
    }
    // Generated sources are negative and need no set: sources 0, -2 and 1 give 2 sets, only
    // generated ones give 0.
    d->coordSets = uint32_t(maxSource + 1);
    d->transformCount = uint32_t(maxTransform + 1);
    // Texture alpha takes precedence, and the constant flag is set only without it. The vertex
    // flag is independent of both.
    if (anyTextureAlpha)
        flags |= GR_DEF_TEXTURE_ALPHA;
    else if (anyConstant)
        flags |= GR_DEF_CONSTANT_COLOUR;
    if (anyVertex)
        flags |= GR_DEF_VERTEX_COLOUR;
    if (ops[0] != 0)
        flags |= GR_DEF_BLENDS_FIRST;
    const uint32_t last = ops[n - 1];
    // Ops 4, 0 are translucent unless strict everywhere, as the first op decides; 3, 1 are not,
    // because the last op is 1. Translucent layers that are all op 3 or all op 13 do not depend on
    // order; a mixture such as 3, 13 does.
    if (ops[0] > 2 && last != 1 && last != 2 && !allStrict) {
        flags |= GR_DEF_TRANSLUCENT;
        const bool uniform =
            (ops[0] == 3 || ops[0] == 13) && std::all_of(ops.begin(), ops.end(), [&](uint32_t op) { return op == ops[0]; });
        if (!uniform)
            flags |= GR_DEF_ORDER_DEPENDENT;
    }
    d->form = GR_DEF_LAYERS;
    d->flags = flags;
    // The arrays may be moved only here, since the tests above still read them.
    d->ops = std::move(ops);
    d->layerFlags = std::move(layerFlags);
    d->sources = std::move(sources);
    d->transforms = std::move(transforms);
    return Intern(d);
}

CGrMaterialDef* GrMatDefInternPasses(uint32_t flags, std::vector<uint32_t> passCounts,
                                     std::vector<GrLayerRecord> records)
{
    auto* const d = new CDefPasses;
    d->form = GR_DEF_PASSES;
    d->passCounts = std::move(passCounts);
    d->records = std::move(records);
    DeriveFromRecords(d);
    uint32_t start = 0;
    bool blendZero = false, scanning = true, uniform = true;
    // The last record of a pass holds its blend mode in colourMode. This needs at least one pass
    // and at least one record in each.
    const uint32_t firstBlend = d->records[d->passCounts[0] - 1].colourMode;
    for (uint32_t count : d->passCounts) {
        const GrLayerRecord* const pass = d->records.data() + start;
        for (uint32_t k = 0; k + 1 < count; ++k) {
            if (pass[k].argFlags & 0x30C)
                flags |= GR_DEF_CONSTANT_COLOUR;
            if (pass[k].argFlags & 0xC30)
                flags |= GR_DEF_VERTEX_COLOUR;
        }
        const uint32_t blend = pass[count - 1].colourMode;
        blendZero |= blend == 0;
        uniform &= blend == firstBlend;
        // Looks for translucency up to the first pass with blend 0, which clears the flag and ends
        // the search. Blends 3, 0, 3 are therefore opaque: the first pass sets the flag, the
        // second clears it and the third is not examined.
        if (scanning) {
            if (blend == 0) {
                flags &= ~GR_DEF_TRANSLUCENT;
                scanning = false;
            } else if (!(blend == 1 || blend == 2 || blend == 16 || blend == 17 || blend == 18)) {
                // The last layer that writes alpha decides: a strict alpha test counts as opaque.
                bool strict = false;
                // Walks back from the record before the blend record. A pass with no layer, or
                // whose layers all keep alpha, is not strict and counts as translucent.
                for (uint32_t k = count - 1; k-- > 0;)
                    if (pass[k].alphaMode != GR_BLEND_KEEP) {
                        strict = (pass[k].layerFlags & GR_LAYER_STRICT_ALPHA) != 0;
                        break;
                    }
                if (!strict)
                    flags |= GR_DEF_TRANSLUCENT;
            }
        }
        start += count;
    }
    // One pass with blend 0 anywhere is enough to leave this flag off, while the layer form looks
    // at its first op alone.
    if (!blendZero)
        flags |= GR_DEF_BLENDS_FIRST;
    // Here every pass counts, also those after the search ended: translucent passes with blends 3,
    // 3 are independent of order, 3, 2 are not.
    if ((flags & GR_DEF_TRANSLUCENT) && !(uniform && (firstBlend == 3 || firstBlend == 13)))
        flags |= GR_DEF_ORDER_DEPENDENT;
    d->flags |= flags;
    return Intern(d);
}

CGrMaterialDef* GrMatDefInternPrograms(uint32_t flags, std::vector<uint32_t> passCounts,
                                       std::vector<GrLayerRecord> records, std::vector<CGrMaterialProgram*> pixel,
                                       std::vector<CGrMaterialProgram*> vertex)
{
    auto* const d = new CDefPrograms;
    d->form = GR_DEF_PROGRAMS;
    d->passCounts = std::move(passCounts);
    d->records = std::move(records);
    d->pixel = std::move(pixel);
    d->vertexPrograms = std::move(vertex);
    // Taken before interning, because a definition that turns out to be a duplicate releases them
    // in its destructor.
    for (CGrMaterialProgram* program : d->pixel)
        if (program != nullptr)
            program->RefAdd();
    for (CGrMaterialProgram* program : d->vertexPrograms)
        if (program != nullptr)
            program->RefAdd();
    DeriveFromRecords(d);
    uint32_t start = 0;
    bool orderDependent = false;
    uint32_t firstBlend = 0;
    for (size_t p = 0; p < d->passCounts.size(); ++p) {
        // Moved past the pass first, so start - 1 is its blend record: counts 2 and 3 give records
        // 1 and 4.
        start += d->passCounts[p];
        const uint32_t blend = d->records[start - 1].colourMode;
        if (p == 0)
            firstBlend = blend;
        if (blend != 3 && blend != 13)
            orderDependent = true;
    }
    // Only the first pass decides translucency in this form, and order matters only when it is
    // translucent. Blends 0, 5 set neither flag; 3, 5 set both.
    if (firstBlend > 2) {
        flags |= GR_DEF_TRANSLUCENT;
        if (orderDependent)
            flags |= GR_DEF_ORDER_DEPENDENT;
    }
    d->flags |= flags;
    return Intern(d);
}

// Takes nothing from the image, which may still be unread; only the transform list is evaluated,
// so entries 4 and 7 give a count of 8.
CGrMaterialDef* GrMatDefInternFile(uint32_t flags, CGrMaterialData* data, std::vector<uint32_t> transformList)
{
    auto* const d = new CDefFile;
    d->form = GR_DEF_FILE;
    d->flags = flags;
    data->RefAdd();
    d->data = data;
    for (uint32_t entry : transformList)
        d->transformCount = std::max(d->transformCount, entry + 1);
    d->transformList = std::move(transformList);
    return Intern(d);
}

void GrMatDefDefaultPass(GrLayerRecord* records)
{
    // One record taking the vertex colour and one ending the pass. It uses none of the material's
    // textures, so it can be drawn whatever is wrong with the definition.
    records[0] = {GR_ARG_COLOUR_VERTEX, 0, GR_BLEND_KEEP, 0, -1, -1, -1, -1, -1};
    records[1] = {0, 0, GR_BLEND_END, 0, -1, -1, -1, -1, -1};
}

uint32_t GrMaterialDefGetPass(uint32_t definitionId, uint32_t pass, uint32_t* limits, GrLayerRecord* records,
                              uint32_t* definitionFlags, uint32_t* lastPass)
{
    auto* const d = static_cast<CGrMaterialDef*>(GrIdGetLive(GR_KIND_MATERIAL_DEF, definitionId));
    ED_ASSERT(d != nullptr && limits != nullptr && records != nullptr && lastPass != nullptr);
    const bool ok = d->GetPass(pass, limits, records, lastPass);
    if (definitionFlags != nullptr)
        *definitionFlags = d->flags;
    if (ok)
        return 1;
    // Overrides the caller's limit, so the record buffer needs room for two records even when a
    // smaller limit was passed.
    limits[pass] = 2;
    GrMatDefDefaultPass(records);
    *lastPass = 1;
    return 0;
}

const uint8_t* GrMaterialDefGetChunk(uint32_t definitionId, uint32_t tag, uint32_t* definitionFlags,
                                     uint32_t* transformCount, const uint32_t** transforms)
{
    auto* const d = static_cast<CGrMaterialDef*>(GrIdGetLive(GR_KIND_MATERIAL_DEF, definitionId));
    ED_ASSERT(d != nullptr);
    // Other forms have no image; ask GrMaterialDefIsFile first.
    ED_ASSERT_MSG(d->form == GR_DEF_FILE, "GrMaterialDefGetChunk on a definition not of the file form");
    GrMaterialDataForceRead(d->data);
    if (definitionFlags != nullptr)
        *definitionFlags = d->flags;
    if (transformCount != nullptr)
        *transformCount = uint32_t(d->transformList.size());
    if (transforms != nullptr)
        *transforms = d->transformList.empty() ? nullptr : d->transformList.data();
    // The result points into the image bytes, which the definition keeps alive through its
    // reference to the data.
    return GrMaterialFindChunk(d->data->bytes.data(), uint32_t(d->data->bytes.size()), tag);
}

uint32_t GrMaterialDefIsFile(uint32_t definitionId)
{
    const auto* const d = static_cast<const CGrMaterialDef*>(GrIdGetLive(GR_KIND_MATERIAL_DEF, definitionId));
    ED_ASSERT(d != nullptr);
    return d->form == GR_DEF_FILE ? 1 : 0;
}
