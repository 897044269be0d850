// GrMat: collages, materials and their creation.
//
// Creation translates the creation flags into definition flags, interns the
// collage, the definition and the material and hands out a handle. Materials
// given a sort order by the caller live in one intern table (identity: the
// collage, definition, flags and sort order); file-form materials, whose
// sort order comes from their image, in a second one (identity without the
// sort order).
//
// A file-form material is finished (GrMaterialPrepare) by the first render
// query: its file is read at once, and its 'GRMT' header is checked against
// the material. While its archive file is not there yet it stays unfinished
// and draws with the default pass; it is finished once the file is read.

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrTex.h"

// Turns the caller's textures and layer, pass, program or file descriptions into a shared
// CGrMaterial and answers the renderer's questions about it. Each creation path resolves texture
// handles, interns a collage, then a definition, and ends in InternMaterial, so equal requests
// share one object. References travel down the same chain: InternMaterial takes over those on
// collage and definition, and Hand gives up the material's once a handle exists. Materials with a
// caller's sort order are complete at creation; file-form ones carry provisional values until
// Prepare has read their header, so queries that depend on the header run Prepare first.
class CGrMaterial : public CRefCounted {
public:
    ~CGrMaterial() override;
    // Holds one reference, as does def; the destructor releases both.
    CGrCollage* collage = nullptr;
    uint32_t flags = 0;
    // 0 just for a file-form material that Prepare has not settled yet. It becomes 1 even when the
    // header turns out unusable, so 1 does not mean drawable; enabled tells that.
    uint32_t prepared = 1;
    CGrMaterialDef* def = nullptr;
    // File-form materials hold a provisional 2 here until Prepare replaces it with the order from
    // the header.
    uint32_t sortOrder = 0;
    // Cleared by Prepare when the header cannot be used; nothing here sets it again.
    uint32_t enabled = 1;
    // Records which table node is linked into, so that the destructor unlinks it from the same
    // one.
    bool fileTable = false;
    GrInternNode node;
};

namespace {

// Objects stay linked in these tables until their destructors remove them, so an entry does not
// keep its object alive.
GrInternTable g_collages;
GrInternTable g_materials;       // sort order from the caller
// Prepare changes sortOrder after the object was added here, so it cannot take part in the lookup.
GrInternTable g_fileMaterials;   // file form

// Creation bits that MakeFileMaterial refuses. TranslateFlags returns before it reaches them in
// the file form, so they would otherwise be dropped silently.
constexpr uint32_t kFileForbidden = 0x8 | 0x10 | 0x400 | 0x8000 | 0x10000 | 0x100000 | 0x200000 | 0x400000;

// Creation flags to definition flags.
uint32_t TranslateFlags(uint32_t f, uint32_t sortOrder, bool fileForm)
{
    uint32_t d = 0;
    if (f & 0x1)
        d |= GR_DEF_ALPHA_TEST;
    if (f & 0x20)
        d |= 0x80;
    if (f & 0x40)
        d |= 0x100;
    if (f & 0x80)
        d |= GR_DEF_TWO_SIDED;
    // The file form stops here and gets no culling flag from the creation flags, not even the
    // default one; Prepare later adds the flags derived from the header.
    if (fileForm) {
        if (f & 0x4000)
            d |= 0x1000;
        return d;
    }
    if (f & 0x8)
        d |= 0x20;
    if (f & 0x10)
        d |= 0x40;
    if (f & 0x400)
        d |= 0x800 | GR_DEF_VERTEX_PROGRAMS;
    if (f & 0x8000)
        d |= 0x8000 | GR_DEF_VERTEX_PROGRAMS;
    // Any of 0x100000, 0x200000 and 0x400000 suppresses this bit: 0x10000 with 0x400000 yields
    // 0x2000000 but not 0x10000.
    if ((f & 0x10000) && !(f & 0x700000))
        d |= 0x10000;
    if (f & 0x100000)
        d |= 0x800000;
    // 0x200000 alone gives GR_DEF_CULL_CW and 0x1000000. Together with 0x100000 it still sets the
    // culling, but 0x800000 from the step above stands in place of 0x1000000.
    if (f & 0x200000) {
        if (!(f & 0x80))
            d |= GR_DEF_CULL_CW;
        if (!(f & 0x100000))
            d |= 0x1000000;
    }
    if ((f & 0x400000) && !(f & 0x300000))
        d |= 0x2000000;
    if (f & 0x800000)
        d |= GR_DEF_CONSTANT_COLOUR;
    if (f & 0x1000000)
        d |= GR_DEF_VERTEX_COLOUR;
    // This tests the caller's number, before ResolveSortOrder may replace it.
    if (sortOrder == 1)
        d |= GR_DEF_SORT_ORDER_1;
    // Two-sided materials get neither culling flag and 0x200000 has chosen clockwise above, so at
    // most one of the two culling flags is ever set.
    if (!(f & 0x80) && !(f & 0x200000))
        d |= GR_DEF_CULL_CCW;
    return d;
}

// Needs the flags of the interned definition, because translucency is read from there. An order
// that does not fit is logged and replaced instead of failing the creation: a translucent material
// asking for 3 gets 11, an opaque one asking for 11 gets 2. The result is never 0, which
// GrMaterialGetRenderInfo asserts.
uint32_t ResolveSortOrder(uint32_t order, uint32_t creationFlags, uint32_t defFlags)
{
    const bool translucent = (defFlags & GR_DEF_TRANSLUCENT) != 0;
    // 0 asks for a default. The creation bits win over translucency and are tested in this order,
    // so 0x300000 gives 12, not 13.
    if (order == 0) {
        if (creationFlags & 0x100000)
            return 12;
        if (creationFlags & 0x200000)
            return 13;
        if (creationFlags & 0x400000)
            return 14;
        return translucent ? 11 : 2;
    }
    if (translucent) {
        if (order <= 3) {
            LogMsgW(LOG_LEVEL_ERROR, u"Sort order %u not valid for translucent material", order);
            return 11;
        }
        return order;
    }
    if (!(order <= 3 || (order >= 12 && order <= 14))) {
        LogMsgW(LOG_LEVEL_ERROR, u"Sort order %u not valid for opaque material", order);
        return 2;
    }
    return order;
}

// The layer flag rules of the layer form (assertions).
void CheckLayerFlags(uint32_t count, const uint32_t* flags)
{
    // One bit per layer, compared after the loop. Texture alpha on layer 0 and a constant on layer
    // 1 give 1 and 2 and fail; both on layer 2 give 4 and 4 and pass; both on layers 0 and 1 give
    // 3 and 3 and fail, since just one layer may combine them. Layer numbers wrap at 32.
    uint32_t textureAlpha = 0, constant = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t f = flags[i];
        const uint32_t s = f & GR_LAYER_COMBINE_MASK;
        const uint32_t c = f & GR_LAYER_SOURCE_MASK;
        ED_ASSERT(!(f & GR_LAYER_NO_TEXTURE) || s != 0);
        // A combine mode and its source must be given together or both left out.
        ED_ASSERT((s != 0) == (c != 0));
        // 0x8 excludes 0x20, and in the next check 0x10 excludes 0x40, on the same layer.
        ED_ASSERT((f & 0x28) != 0x28);
        ED_ASSERT((f & 0x50) != 0x50);
        ED_ASSERT(!(f & GR_LAYER_TEXTURE_ALPHA) || s == 0);
        if (f & GR_LAYER_TEXTURE_ALPHA)
            textureAlpha |= 1u << (i & 31);
        if (f & (GR_LAYER_CONSTANT_COLOUR | GR_LAYER_CONSTANT_ALPHA))
            constant |= 1u << (i & 31);
    }
    // 0x100000 on one layer excludes 0x8 and 0x10 on another.
    ED_ASSERT(textureAlpha == 0 || constant == 0 || (textureAlpha == constant && (textureAlpha & (textureAlpha - 1)) == 0));
}

// Accepts a null handle, unlike ResolveAll; GrMaterialCreateEx relies on this for layers without a
// texture.
CIGrTextureRef* RefOf(HGrTexture texture)
{
    return texture != nullptr ? GrTextureGetRef(texture) : nullptr;
}

// The interned material; takes over the caller's references on collage and
// definition. One reference for the caller.
CGrMaterial* InternMaterial(CGrCollage* collage, CGrMaterialDef* def, uint32_t flags, uint32_t sortOrder, bool fileForm)
{
    GrInternTable& table = fileForm ? g_fileMaterials : g_materials;
    // The sort order is left out of the hash, so materials differing only in it share a hash and
    // are told apart by the comparison below. The multiplication keeps the two ids from being
    // interchangeable: with a plain xor, ids 5 and 6 would hash like 6 and 5.
    const uint32_t hash = collage->Id() ^ flags ^ (def->Id() * 0x9E3779B9u);
    CGrMaterial* found = table.Find<CGrMaterial>(hash, [&](const CGrMaterial* m) {
        return m->collage == collage && m->def == def && m->flags == flags && (fileForm || m->sortOrder == sortOrder);
    });
    // An existing material already owns references to the same collage and definition, so the ones
    // passed in are surplus and must be dropped here or they would leak.
    if (found != nullptr) {
        collage->RefRelease();
        def->RefRelease();
    } else {
        found = new CGrMaterial;
        found->collage = collage;
        found->def = def;
        found->flags = flags;
        found->sortOrder = sortOrder;
        found->prepared = fileForm ? 0 : 1;
        found->fileTable = fileForm;
        table.Add(&found->node, found, hash);
    }
    // Runs for found and new objects alike, so the caller owes exactly one release either way.
    found->RefAdd();
    return found;
}

// A non-file material of an interned definition, with the sort order given.
CGrMaterial* MakeMaterial(CGrCollage* collage, CGrMaterialDef* def, uint32_t creationFlags, uint32_t sortOrder)
{
    const uint32_t order = ResolveSortOrder(sortOrder, creationFlags, def->flags);
    uint32_t flags = creationFlags;
    // These three bits are kept only for an order-dependent definition. Clearing them before
    // interning lets materials that differ in nothing else share one object.
    if (!(def->flags & GR_DEF_ORDER_DEPENDENT))
        flags &= ~(0x20000u | 0x40000u | 0x80000u);
    return InternMaterial(collage, def, flags, order, false);
}

// Leaves the caller's reference alone; Hand is the variant that gives it up.
HGrMaterial HandleOf(CGrMaterial* material)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(material, u"HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
}

// The handle of a new object reference (the handle takes it over).
HGrMaterial Hand(CGrMaterial* material)
{
    // The handle must exist before the release below, which could otherwise drop the last
    // reference and destroy the material.
    const HGrMaterial handle = HandleOf(material);
    material->RefRelease();
    return handle;
}

// Finishes a file-form material: it reads the header, copies its values into the definition and
// data, and decides whether the material can be drawn. It returns at once for a settled material,
// so queries may call it freely.
void Prepare(CGrMaterial* m)
{
    if (m->prepared)
        return;
    CGrMaterialDef* const d = m->def;
    CGrMaterialData* const data = d->data;
    GrMaterialDataForceRead(data);
    // prepared is still 0 here, so the next query tries again.
    if (GrMaterialDataPending(data))
        return;   // an archive file not there yet: finished once it is read
    // Set before the checks, so that a bad header is judged and logged once and not again on each
    // query.
    m->prepared = 1;
    GrMaterialHeader h{};
    if (!GrMaterialReadHeader(data, &h)) {
        m->enabled = 0;
        return;
    }
    // Both ranges may be 0 to 8. When both are too large, only the texArrayRange message is
    // logged.
    if (h.texArrayRange > 8 || h.texTransformRange > 8) {
        if (h.texArrayRange > 8)
            LogFormatMsg(LOG_LEVEL_INFO, __FILE_NAME__, __LINE__, "Material texArrayRange %u invalid.", h.texArrayRange);
        else
            LogFormatMsg(LOG_LEVEL_INFO, __FILE_NAME__, __LINE__, "Material texTransformRange %u invalid.", h.texTransformRange);
        m->enabled = 0;
        return;
    }
    // The definition may be shared by materials with other collages. They share its data too, so
    // each of them writes the same header values here.
    d->coordSets = h.texArrayRange;
    d->flags |= GrMaterialFileDefFlags(h.flags);
    std::copy(h.levelMasks, h.levelMasks + 4, data->levelMasks);
    const uint32_t textures = uint32_t(m->collage->textures.size());
    // Surplus textures are logged but tolerated; missing ones disable the material. With 3
    // expected, 4 still draws and 2 does not.
    if (h.textureCount != textures) {
        LogFormatMsg(LOG_LEVEL_INFO, __FILE_NAME__, __LINE__, "Material expected %u textures but got %u.", h.textureCount, textures);
        if (textures < h.textureCount) {
            m->enabled = 0;
            return;
        }
    }
    char16_t label[300];
    GrMaterialDataLabel(data, label, 300);
    // A mismatch of cube textures is only reported; the material stays enabled.
    if (h.cubeMask != m->collage->cubeMask) {
        if (data->file != nullptr)
            LogMsg(LOG_LEVEL_ERROR, "Material '%S' texture types 0x%x don't match collage 0x%x!", label, h.cubeMask,
                   m->collage->cubeMask);
        else
            LogMsg(LOG_LEVEL_ERROR, "Embedded material texture types 0x%x don't match collage 0x%x!", h.cubeMask,
                   m->collage->cubeMask);
    }
    // The same rule as for textures: a list longer than the header asks for is logged, a shorter
    // one disables the material.
    const uint32_t listLength = uint32_t(d->transformList.size());
    if (h.texTransformRange != listLength) {
        LogFormatMsg(LOG_LEVEL_INFO, __FILE_NAME__, __LINE__, "Material %S expected %u texture transform indices but got %u.", label,
                     h.texTransformRange, listLength);
        if (listLength < h.texTransformRange) {
            m->enabled = 0;
            return;
        }
    }
    // Reached only when the checks above passed; a disabled material keeps the provisional 2.
    m->sortOrder = GrMaterialFileSortOrder(h.sortIndex);
}

// The common part of both file-form creations.
CGrMaterial* MakeFileMaterial(CGrCollage* collage, CGrMaterialData* data, uint32_t transformCount,
                              const uint32_t* transforms, uint32_t flags)
{
    ED_ASSERT((flags & kFileForbidden) == 0);
    // With a count of 0 the pointer may be null, which gives an empty list.
    std::vector<uint32_t> list(transforms, transforms + transformCount);
    // The sort order passed to TranslateFlags has no effect in the file form, which returns before
    // testing it.
    CGrMaterialDef* const def = GrMatDefInternFile(TranslateFlags(flags, 2, true), data, std::move(list));
    // Ends the creator's reference. From here on the data has to be reached through the
    // definition, as GrMaterialCreateFromFile does.
    data->RefRelease();
    return InternMaterial(collage, def, flags, 2, true);
}

uint32_t LayerTotal(uint32_t passCount, const uint32_t* passLayerCounts)
{
    uint32_t total = 0;
    for (uint32_t j = 0; j < passCount; ++j)
        total += passLayerCounts[j];
    return total;
}

// Keeps the caller's order, so result i belongs to handle i. GrCollageIntern adds the references
// that the collage keeps.
std::vector<CIGrTextureRef*> ResolveAll(uint32_t count, const HGrTexture* textures)
{
    std::vector<CIGrTextureRef*> refs(count);
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(textures[i] != nullptr);
        refs[i] = GrTextureGetRef(textures[i]);
    }
    return refs;
}

}  // namespace

// Unlinks the object from its table so that no later lookup can find it, then gives back the
// references taken over in InternMaterial.
CGrMaterial::~CGrMaterial()
{
    (fileTable ? g_fileMaterials : g_materials).Remove(&node);
    if (collage != nullptr)
        collage->RefRelease();
    if (def != nullptr)
        def->RefRelease();
}

// Collages ---------------------------------------------------------------------------

CGrCollage::~CGrCollage()
{
    g_collages.Remove(&node);
    for (CIGrTextureRef* texture : textures)
        GrTextureRefRelease(texture);
    // Only a collage that was registered has an id to give back.
    if (Id() != GR_ID_NONE)
        GrIdFree(this);
}

// Identity is the same textures in the same order, so {A, B} and {B, A} are two collages, while
// all empty requests share one. Returns one reference for the caller.
CGrCollage* GrCollageIntern(uint32_t count, CIGrTextureRef* const* textures)
{
    for (uint32_t i = 0; i < count; ++i)
        ED_ASSERT(textures[i] != nullptr);
    // An empty list may come with a null pointer, so nothing is hashed for it.
    const uint32_t hash = count == 0 ? 0 : GrMatHash(textures, count * sizeof(textures[0]));
    CGrCollage* found = g_collages.Find<CGrCollage>(hash, [&](const CGrCollage* c) {
        return c->textures.size() == count && std::equal(c->textures.begin(), c->textures.end(), textures);
    });
    if (found == nullptr) {
        found = new CGrCollage;
        found->textures.assign(textures, textures + count);
        for (uint32_t i = 0; i < count; ++i) {
            // These references last as long as the collage. They keep the texture objects alive,
            // so a pointer compared in the lookup cannot come to mean another texture.
            GrTextureRefAdd(textures[i]);
            found->ids.push_back(GrTextureRefGetId(textures[i]));
            // One bit per cube texture, wrapping at 32: cubes at positions 0 and 2 give 5. Prepare
            // compares this mask with the header's.
            if (GrTextureGetKind(textures[i]) == GR_TEX_KIND_CUBE)
                found->cubeMask |= 1u << (i % 32);
        }
        // Notes the copy count for which ids is current; GrCollageRefreshIds compares against it.
        found->idStamp = GrTextureGetCopyCount();
        g_collages.Add(&found->node, found, hash);
        GrIdRegister(found, GR_KIND_COLLAGE);
    }
    found->RefAdd();
    return found;
}

// Reloads the cached ids only when the global copy count has moved since the last time, so
// repeated calls cost one comparison. ids always has one entry per texture, which the loop relies
// on.
void GrCollageRefreshIds(CGrCollage* collage)
{
    const uint32_t copies = GrTextureGetCopyCount();
    if (collage->idStamp == copies)
        return;
    for (size_t i = 0; i < collage->textures.size(); ++i)
        collage->ids[i] = GrTextureRefGetId(collage->textures[i]);
    collage->idStamp = copies;
}

// The array returned belongs to the collage: it must not be used after the collage is gone, and a
// later refresh rewrites it in place. An empty collage gives 0 and null.
void GrCollageGetTextureIds(uint32_t collageId, uint32_t* count, const uint32_t** ids)
{
    auto* const collage = static_cast<CGrCollage*>(GrIdGetLive(GR_KIND_COLLAGE, collageId));
    ED_ASSERT(collage != nullptr && count != nullptr && ids != nullptr);
    GrCollageRefreshIds(collage);
    *count = uint32_t(collage->ids.size());
    *ids = collage->ids.empty() ? nullptr : collage->ids.data();
}

// Creation ---------------------------------------------------------------------------

CGrMaterial* GrMaterialCreateObject(uint32_t count, CIGrTextureRef* const* textures, const uint32_t* ops,
                                    const uint32_t* layerFlags, const int32_t* coordSources,
                                    const int32_t* transformIndices, uint32_t flags, uint32_t sortOrder)
{
    // The arrays are copied because the definition takes over vectors, so the caller's memory is
    // free after the call. Optional arrays left out count as zeros.
    std::vector<uint32_t> layerOps(ops, ops + count);
    std::vector<uint32_t> flagsOf(count, 0);
    std::vector<int32_t> sources(count, 0), transforms(count, 0);
    if (layerFlags != nullptr) {
        CheckLayerFlags(count, layerFlags);
        flagsOf.assign(layerFlags, layerFlags + count);
    }
    if (coordSources != nullptr)
        sources.assign(coordSources, coordSources + count);
    if (transformIndices != nullptr)
        transforms.assign(transformIndices, transformIndices + count);
    CGrCollage* const collage = GrCollageIntern(count, textures);
    const uint32_t defFlags = TranslateFlags(flags, sortOrder, false) & GR_DEF_INPUT_MASK;
    CGrMaterialDef* const def =
        GrMatDefInternLayers(defFlags, std::move(layerOps), std::move(flagsOf), std::move(sources), std::move(transforms));
    // Hands on both references and returns the caller's reference to the material, not a handle.
    return MakeMaterial(collage, def, flags, sortOrder);
}

HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                             const uint32_t* layerFlags, const uint32_t* coordSources,
                             const uint32_t* transformIndices, uint32_t flags, uint32_t sortOrder)
{
    ED_ASSERT(count > 0);
    ED_ASSERT(textures != nullptr);
    ED_ASSERT(ops != nullptr);
    ED_ASSERT(sortOrder <= 16);
    // Layers under the last layer that replaces (op 0) are hidden.
    uint32_t start = 0;
    // Searches from the top down to layer 1; layer 0 needs no test because start is already 0. Ops
    // {3, 0, 5, 0, 2} stop at k = 3, so start is 3 and two layers remain.
    for (uint32_t k = count; k-- > 1;) {
        ED_ASSERT(ops[k] <= 15);
        if (ops[k] == 0) {
            start = k;
            break;
        }
    }
    // Covers layer 0, which the loop never looks at. Layers below start are not checked at all,
    // nor are their textures resolved.
    ED_ASSERT(ops[start] <= 15);
    const uint32_t n = count - start;
    const std::vector<CIGrTextureRef*> refs = ResolveAll(n, textures + start);
    std::vector<int32_t> sources(n, 0), transforms(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        if (coordSources != nullptr)
            sources[i] = int32_t(coordSources[start + i]);
        if (transformIndices != nullptr)
            transforms[i] = int32_t(transformIndices[start + i]);
    }
    // Every array has to be shifted by start alike, or the layers would get each other's settings.
    CGrMaterial* const material =
        GrMaterialCreateObject(n, refs.data(), ops + start, layerFlags != nullptr ? layerFlags + start : nullptr,
                               sources.data(), transforms.data(), flags, sortOrder);
    return Hand(material);
}

HGrMaterial GrMaterialCreateEx(uint32_t passCount, const uint32_t* passBlendModes, const uint32_t* passLayerCounts,
                               uint32_t layerCount, const uint32_t* argFlags, const HGrTexture* textures,
                               const uint32_t* colourModes, const uint32_t* alphaModes, const uint32_t* layerFlags,
                               const int32_t* coordSources, const int32_t* transformIndices, uint32_t flags,
                               uint32_t sortOrder)
{
    ED_ASSERT(passCount > 0);
    ED_ASSERT(passBlendModes != nullptr);
    ED_ASSERT(passLayerCounts != nullptr);
    ED_ASSERT(layerCount > 0);
    ED_ASSERT(argFlags != nullptr);
    ED_ASSERT(textures != nullptr);
    ED_ASSERT(colourModes != nullptr);
    ED_ASSERT(alphaModes != nullptr);
    ED_ASSERT(sortOrder <= 16);
    // The layer index below runs on through all passes, so a larger total would read past the end
    // of the arrays.
    ED_ASSERT(LayerTotal(passCount, passLayerCounts) == layerCount);
    // Unresolvable textures are no error: the layer samples none.
    std::vector<CIGrTextureRef*> refs;
    // The collage holds only textures that resolved, so each layer notes its position there, or
    // -1. Textures {A, null, B} give refs {A, B} and indices {0, -1, 1}.
    std::vector<int32_t> textureIndex(layerCount, -1);
    for (uint32_t i = 0; i < layerCount; ++i) {
        if (CIGrTextureRef* const ref = RefOf(textures[i])) {
            textureIndex[i] = int32_t(refs.size());
            refs.push_back(ref);
        }
    }
    std::vector<uint32_t> counts;
    std::vector<GrLayerRecord> records;
    uint32_t layer = 0;
    for (uint32_t j = 0; j < passCount; ++j) {
        // Collects the carried flags of the layers seen so far in this pass. They apply to the
        // layers after them and to the pass's closing record, and start afresh with the next pass.
        uint32_t accumulated = 0;
        for (uint32_t k = 0; k < passLayerCounts[j]; ++k, ++layer) {
            ED_ASSERT(colourModes[layer] <= 23);
            ED_ASSERT(alphaModes[layer] <= 23);
            uint32_t f = (layerFlags != nullptr ? layerFlags[layer] : 0) | accumulated;
            const int32_t source = coordSources != nullptr ? coordSources[layer] : 0;
            // A negative source marks generated coordinates. Any other source clears
            // GR_LAYER_PROJECTED, even if an earlier layer carried it in.
            if (source < 0)
                f |= GR_LAYER_GENERATED;
            else
                f &= ~GR_LAYER_PROJECTED;
            if (colourModes[layer] == GR_BLEND_BUMP || alphaModes[layer] == GR_BLEND_BUMP)
                f |= GR_LAYER_BUMP;
            // -1 means no transform; an index is used only when the layer's flags ask for one, and
            // defaults to 0 without an array.
            const int32_t transform =
                (f & GR_LAYER_TRANSFORM) ? (transformIndices != nullptr ? transformIndices[layer] : 0) : -1;
            records.push_back({argFlags[layer], colourModes[layer], alphaModes[layer], f, textureIndex[layer], source,
                               transform, -1, -1});
            // Comes after the record is stored, so a layer's own flags reach only later ones.
            accumulated |= f & (GR_LAYER_CARRIED | GR_LAYER_NEW_PASS);
        }
        uint32_t blend = passBlendModes[j];
        ED_ASSERT(blend <= 23);
        static const uint32_t kStored[6] = {1, 2, 4, 5, 7, 8};
        // Modes 17 to 22 are other numbers for 1, 2, 4, 5, 7 and 8, so 19 becomes 4. Mapping them
        // before interning makes both spellings yield the same record.
        if (blend >= 17 && blend <= 22)
            blend = kStored[blend - 17];
        records.push_back({0x7FFFFFFF, blend, GR_BLEND_END, accumulated, -1, GR_COORD_NONE, GR_COORD_NONE, -1, -1});
        // Each pass ends with a closing record holding its blend mode, so a pass of 2 layers
        // counts 3 records.
        counts.push_back(passLayerCounts[j] + 1);
    }
    CGrCollage* const collage = GrCollageIntern(uint32_t(refs.size()), refs.data());
    const uint32_t defFlags = TranslateFlags(flags, sortOrder, false) & GR_DEF_INPUT_MASK;
    CGrMaterialDef* const def = GrMatDefInternPasses(defFlags, std::move(counts), std::move(records));
    return Hand(MakeMaterial(collage, def, flags, sortOrder));
}

HGrMaterial GrMaterialCreateFromPrograms(uint32_t passCount, const HGrMaterialProgram* pixelPrograms,
                                         const HGrMaterialProgram* vertexPrograms, const uint32_t* passLayerCounts,
                                         const HGrTexture* textures, const uint32_t* layerFlags,
                                         const int32_t* coordSources, const int32_t* transformIndices,
                                         const uint32_t* passBlendModes, uint32_t flags, uint32_t sortOrder)
{
    ED_ASSERT(passCount > 0);
    ED_ASSERT(pixelPrograms != nullptr);
    ED_ASSERT(passLayerCounts != nullptr);
    ED_ASSERT(passBlendModes != nullptr);
    ED_ASSERT(sortOrder <= 16);
    const uint32_t total = LayerTotal(passCount, passLayerCounts);
    ED_ASSERT(total == 0 || textures != nullptr);
    // Every texture must resolve here, so the collage has one entry per layer and the layer number
    // serves directly as texture index.
    const std::vector<CIGrTextureRef*> refs = ResolveAll(total, textures);
    std::vector<CGrMaterialProgram*> pixel(passCount), vertex(passCount, nullptr);
    std::vector<uint32_t> counts;
    std::vector<GrLayerRecord> records;
    uint32_t layer = 0;
    for (uint32_t j = 0; j < passCount; ++j) {
        pixel[j] = HandleGetAs<CGrMaterialProgram>(pixelPrograms[j], GR_KEY_PROGRAM);
        ED_ASSERT(pixel[j] != nullptr && pixel[j]->Kind() == GR_KIND_PIXEL_PROGRAM);
        // A pass may go without a vertex program; its entry stays null and its closing record gets
        // -1.
        if (vertexPrograms != nullptr && vertexPrograms[j] != nullptr) {
            vertex[j] = HandleGetAs<CGrMaterialProgram>(vertexPrograms[j], GR_KEY_PROGRAM);
            ED_ASSERT(vertex[j]->Kind() == GR_KIND_VERTEX_PROGRAM);
        }
        for (uint32_t k = 0; k < passLayerCounts[j]; ++k, ++layer) {
            uint32_t f = layerFlags != nullptr ? layerFlags[layer] : 0;
            const int32_t source = coordSources != nullptr ? coordSources[layer] : 0;
            if (source < 0)
                f |= GR_LAYER_GENERATED;
            const int32_t transform =
                (f & GR_LAYER_TRANSFORM) ? (transformIndices != nullptr ? transformIndices[layer] : 0) : -1;
            // The combine fields are the same for each layer, because the pass's programs are
            // named in the closing record.
            records.push_back({0x3, 0, GR_BLEND_KEEP, f, int32_t(layer), source, transform, -1, -1});
        }
        ED_ASSERT(passBlendModes[j] <= 23);
        records.push_back({0x7FFFFFFF, passBlendModes[j], GR_BLEND_END, 0, -1, GR_COORD_NONE, GR_COORD_NONE,
                           int32_t(pixel[j]->Id()), vertex[j] != nullptr ? int32_t(vertex[j]->Id()) : -1});
        counts.push_back(passLayerCounts[j] + 1);
    }
    CGrCollage* const collage = GrCollageIntern(total, refs.data());
    uint32_t defFlags = (TranslateFlags(flags, sortOrder, false) & ~GR_DEF_PROGRAMS_FLAG) | GR_DEF_PROGRAMS_FLAG;
    // Depends on the array being given, not on its entries: it is set even if each pass leaves its
    // program null.
    if (vertexPrograms != nullptr)
        defFlags |= GR_DEF_VERTEX_PROGRAMS;
    CGrMaterialDef* const def =
        GrMatDefInternPrograms(defFlags, std::move(counts), std::move(records), std::move(pixel), std::move(vertex));
    return Hand(MakeMaterial(collage, def, flags, sortOrder));
}

HGrMaterial GrMaterialCreateFromData(uint32_t byteCount, const void* bytes, uint32_t textureCount,
                                     const HGrTexture* textures, uint32_t transformCount,
                                     const uint32_t* transformIndices, uint32_t flags)
{
    ED_ASSERT(bytes != nullptr);
    ED_ASSERT(textureCount == 0 || textures != nullptr);
    ED_ASSERT(transformCount == 0 || transformIndices != nullptr);
    const std::vector<CIGrTextureRef*> refs = ResolveAll(textureCount, textures);
    CGrCollage* const collage = GrCollageIntern(textureCount, refs.data());
    CGrMaterialData* const data = GrMaterialDataFromBytes(byteCount, bytes);
    CGrMaterial* const material = MakeFileMaterial(collage, data, transformCount, transformIndices, flags);
    // Data from memory is prepared at creation, whereas GrMaterialCreateFromFile leaves this to
    // the first query that needs it.
    Prepare(material);
    return Hand(material);
}

HGrMaterial GrMaterialCreateFromFile(const char16_t* path, uint32_t textureCount, const HGrTexture* textures,
                                     uint32_t transformCount, const uint32_t* transformIndices, uint32_t flags)
{
    ED_ASSERT(path != nullptr);
    ED_ASSERT(textureCount == 0 || textures != nullptr);
    ED_ASSERT(transformCount == 0 || transformIndices != nullptr);
    const std::vector<CIGrTextureRef*> refs = ResolveAll(textureCount, textures);
    CGrCollage* const collage = GrCollageIntern(textureCount, refs.data());
    bool isNew = false;
    CGrMaterialData* const data = GrMaterialDataFromPath(path, &isNew);
    CGrMaterial* const material = MakeFileMaterial(collage, data, transformCount, transformIndices, flags);
    // Only the call that created the data object takes this read step; later materials of the same
    // path share that object.
    if (isNew)
        GrMaterialDataReadStep(material->def->data, false);
    return Hand(material);
}

// Queries ------------------------------------------------------------------------------

CGrMaterial* GrMaterialFromHandle(HGrMaterial material)
{
    ED_ASSERT(material != nullptr);
    return HandleGetAs<CGrMaterial>(material, GR_KEY_MATERIAL);
}

void GrMaterialAddRef(CGrMaterial* material)
{
    material->RefAdd();
}

void GrMaterialRelease(CGrMaterial* material)
{
    material->RefRelease();
}

// Does not run Prepare. Without GR_MAT_WAIT_FOR_TEXTURES an enabled material passes even while
// unprepared; with the flag it must be prepared and have all its textures ready.
bool GrMaterialCanDraw(CGrMaterial* m)
{
    ED_ASSERT(m != nullptr);
    if (!m->enabled)
        return false;
    if (!(m->flags & GR_MAT_WAIT_FOR_TEXTURES))
        return true;
    if (!m->prepared)
        return false;
    CGrCollage* const collage = m->collage;
    // Readiness is remembered on the collage, so all its materials profit, and once set the
    // textures are not asked again.
    if (collage->allReady)
        return true;
    for (CIGrTextureRef* texture : collage->textures)
        if (!GrTextureIsReady(texture))
            return false;
    collage->allReady = 1;
    return true;
}

uint32_t GrMaterialIsReady(HGrMaterial material)
{
    return GrMaterialCanDraw(GrMaterialFromHandle(material)) ? 1 : 0;
}

void GrMaterialGetRenderInfo(CGrMaterial* m, GrMaterialRenderInfo* info)
{
    ED_ASSERT(m != nullptr && info != nullptr);
    // Must come before the fields are read, since it can change the definition's flags and the
    // sort order.
    Prepare(m);
    ED_ASSERT(m->sortOrder != 0 && m->def != nullptr);
    info->definitionId = m->def->Id();
    info->definitionFlags = m->def->flags;
    info->collageId = m->collage->Id();
    info->materialFlags = m->flags;
    info->sortOrder = m->sortOrder;
}

uint32_t GrMaterialGetCoordSetCount(CGrMaterial* m)
{
    Prepare(m);
    return m->def->coordSets;
}

uint32_t GrMaterialGetTransformCount(CGrMaterial* m)
{
    Prepare(m);
    return m->def->transformCount;
}

uint32_t GrMaterialIsEnabled(CGrMaterial* m)
{
    // A file-form material counts as enabled until its header is judged, so the answer is only
    // meaningful after this call, and provisional while the file is pending.
    Prepare(m);
    return m->enabled;
}

void GrMaterialTouch(CGrMaterial* m, uint32_t slot, uint32_t level, float priority)
{
    ED_ASSERT(m != nullptr);
    CGrCollage* const collage = m->collage;
    // The ids must be current before they are touched, or the call would name textures by outdated
    // ids.
    GrCollageRefreshIds(collage);
    const uint32_t mask = m->def->LevelMask(level);
    if (!collage->ids.empty())
        GrIdTouch(slot, uint32_t(collage->ids.size()), collage->ids.data(), mask, priority);
}

// Returns false for a disabled material and leaves the output unwritten, so callers must test the
// result first.
bool GrMaterialGetDefinition(HGrMaterial material, uint32_t* definitionId)
{
    CGrMaterial* const m = GrMaterialFromHandle(material);
    Prepare(m);
    if (!m->enabled)
        return false;
    *definitionId = m->def->Id();
    return true;
}
