// MdlEffect: model effect definitions (see MdlEffect.h).
//
// Block layout (offsets from the block's first byte; "rel" is a signed
// 32-bit offset from the field's own position):
//   12 flags, 16 N, 20 rel keys, 28 rel N rel key entries, 32 M,
//   36 rel M identifiers, 40 rel N rel material-entry arrays,
//   48 rel constant-name table, 52 T1, 56 rel effect textures,
//   60 T2, 64 rel solid colours, 72 rel constant values.
// Key entry: flags, S, rel ops, rel kinds, rel indices, rel stage flags,
// rel slots. Material entry: replacement, T, rel kinds, rel indices, P,
// rel name indices, rel kinds, rel value indices.
#include "Engine/Model/MdlEffect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlCache.h"

namespace {

// The release set is filled from a file id and the development set from a path, both by
// ModelEffectsLoad. A set goes through check, translation, second check and texture creation
// before its block pointer is used. The lookups further down read the block without bounds checks
// and rely on that order.
MdlEffectSet g_release;
MdlEffectSet g_development;

// The last header field is the rel offset at 72, four bytes long, so 72 + 4 = 76 bytes must be
// present before any header field is read.
constexpr uint32_t kHeaderSize = 76;
// The largest file id an encoded archive name can stand for (65280 ids per
// name character, two characters).
constexpr uint32_t kLargestFileId = 65280u * 65280u;
// Used when the ArtRoot environment variable is not set; see ArtRoot().
constexpr char16_t kDefaultArtRoot[] = u"C:\\art\\";

// Checked reading of the block: every offset and extent must stay inside.
class Block {
public:
    Block(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    // The sum is made in 64 bits, so a large 32-bit count times its element size cannot wrap round
    // and appear to fit. A negative offset, including the -1 that Rel returns, is refused first.
    bool Fits(int64_t at, uint64_t bytes) const { return at >= 0 && uint64_t(at) + bytes <= m_size; }
    // Reads without a check: the caller must have established with Fits, Rel or Array that the
    // four bytes lie in the block.
    uint32_t U32(int64_t at) const { return ModelGet32(m_data + at); }
    // The target of the rel field at `at`, or -1 when the field or the
    // target's `bytes` do not fit.
    int64_t Rel(int64_t at, uint64_t bytes) const {
        if (!Fits(at, 4))
            return -1;
        // The offset counts from the field itself and is signed, so a target may lie before its
        // field. A field at 20 that holds 56 leads to 20 + 56 = 76; one that holds -30 leads to
        // -10, which Fits refuses.
        const int64_t target = at + int32_t(U32(at));
        return Fits(target, bytes) ? target : -1;
    }
    // An array of count uint32 reached by the rel field at `at`.
    int64_t Array(int64_t at, uint64_t count) const { return Rel(at, 4 * count); }
    // A zero-terminated string of 16-bit characters at `at`.
    bool String16(int64_t at) const {
        // Steps by whole characters and stops at the end of the block, so a string that runs off
        // the end without a terminator is refused.
        for (int64_t p = at; Fits(p, 2); p += 2)
            if (ModelGet16(m_data + p) == 0)
                return true;
        return false;
    }
    bool String8(int64_t at) const {
        // The start is tested first, which keeps the length given to memchr above zero and the
        // search inside the block.
        return at >= 0 && uint64_t(at) < m_size && memchr(m_data + at, 0, m_size - size_t(at)) != nullptr;
    }
    // Has no bound of its own and stops at the terminator alone, so String16 must have accepted
    // the same offset before.
    std::u16string Read16(int64_t at) const {
        std::u16string text;
        for (int64_t p = at; ModelGet16(m_data + p) != 0; p += 2)
            text.push_back(char16_t(ModelGet16(m_data + p)));
        return text;
    }

private:
    const uint8_t* m_data;
    uint32_t m_size;
};

// Checks the whole block and fills the set's tables; false on the first
// offset, extent or index that does not hold.
bool Accept(MdlEffectSet* set) {
    // Accept runs twice on a set, before and after Translate. Without clearing, the second run
    // would append to the tables of the first and every index into them would be off.
    set->keys.clear();
    set->keyEntries.clear();
    set->materialArrays.clear();
    set->ids.clear();
    set->names.clear();
    const Block b(set->bytes.data(), uint32_t(set->bytes.size()));
    if (!b.Fits(0, kHeaderSize))
        return false;
    set->flags = b.U32(12);
    const bool byId = (set->flags & 1) != 0;
    const uint32_t n = b.U32(16), m = b.U32(32), t1 = b.U32(52), t2 = b.U32(60);
    // Each array is checked for its full extent here, so the loops below can index keys, entries,
    // identifiers, textures and colours up to their counts without further checks.
    const int64_t keys = b.Array(20, n), entries = b.Array(28, n), ids = b.Array(36, m), arrays = b.Array(40, n);
    const int64_t textures = b.Array(56, t1), colours = b.Array(64, t2);
    // The header holds no count for the name table or the value table, so just their starts are
    // checked here. Each name and value that a material parameter refers to is checked on its own
    // further down.
    const int64_t names = b.Rel(48, 0), values = b.Rel(72, 0);
    if (keys < 0 || entries < 0 || ids < 0 || arrays < 0 || textures < 0 || colours < 0 || names < 0 || values < 0)
        return false;
    set->nameTable = uint32_t(names);
    set->valueTable = uint32_t(values);
    for (uint32_t i = 0; i < t1; ++i) {
        if (byId) {
            const uint32_t id = b.U32(textures + 4 * i);
            // An effect texture must have a real id, so 0 is refused here, whereas a material
            // entry may hold 0, which means that it has no replacement.
            if (id == 0 || id > kLargestFileId)
                return false;
        } else {
            // Two bytes is the smallest string, the terminator alone; String16 then looks for the
            // terminator from there on.
            const int64_t text = b.Rel(textures + 4 * i, 2);
            if (text < 0 || !b.String16(text))
                return false;
        }
    }
    for (uint32_t i = 0; i < m; ++i) {
        if (byId) {
            // ids or names is filled in block order, so the position of an identifier is also the
            // row of its material entry in each key's array. ModelEffectsBuildFileMaterial depends
            // on this.
            set->ids.push_back(b.U32(ids + 4 * i));
        } else {
            const int64_t text = b.Rel(ids + 4 * i, 2);
            if (text < 0 || !b.String16(text))
                return false;
            set->names.push_back(b.Read16(text));
        }
    }
    for (uint32_t k = 0; k < n; ++k) {
        set->keys.push_back(b.U32(keys + 4 * k));
        const int64_t entry = b.Rel(entries + 4 * k, MDL_EFFECT_KEY_ENTRY_SIZE);
        if (entry < 0)
            return false;
        const uint32_t stages = b.U32(entry + 4);
        // The columns stand for the fields at 8, 12, 16, 20 and 24 of the key entry: ops, kinds,
        // indices, stage flags and slots. Columns 1 and 2 are therefore the kinds and indices
        // tested below.
        int64_t columns[5];
        for (uint32_t c = 0; c < 5; ++c)
            if ((columns[c] = b.Array(entry + 8 + 4 * c, stages)) < 0)
                return false;
        for (uint32_t s = 0; s < stages; ++s) {
            const uint32_t kind = b.U32(columns[1] + 4 * s), index = b.U32(columns[2] + 4 * s);
            // Kind 0 takes a solid colour and kind 1 an effect texture, so their index must be
            // below t2 or t1. Kind 2 has no texture and its index is not used by
            // ModelEffectsLookup, so it is not tested.
            if (kind > 2 || (kind == 0 && index >= t2) || (kind == 1 && index >= t1))
                return false;
        }
        set->keyEntries.push_back(uint32_t(entry));

        // Every key has its own array of m material entries, one for each identifier, so the
        // extent is m entries and not the header's count of keys.
        const int64_t materials = b.Rel(arrays + 4 * k, uint64_t(m) * MDL_EFFECT_MATERIAL_ENTRY_SIZE);
        if (materials < 0)
            return false;
        for (uint32_t w = 0; w < m; ++w) {
            const int64_t e = materials + int64_t(w) * MDL_EFFECT_MATERIAL_ENTRY_SIZE;
            // An id of 0 passes: it marks a material that this key does not replace, and building
            // that material then gives the missing-effect material.
            if (byId && b.U32(e) > kLargestFileId)
                return false;
            if (!byId) {
                const int64_t text = b.Rel(e, 2);
                if (text < 0 || !b.String16(text))
                    return false;
            }
            const uint32_t count = b.U32(e + 4), params = b.U32(e + 16);
            const int64_t kinds = b.Array(e + 8, count), indices = b.Array(e + 12, count);
            const int64_t nameIdx = b.Array(e + 20, params), paramKinds = b.Array(e + 24, params),
                          valueIdx = b.Array(e + 28, params);
            if (kinds < 0 || indices < 0 || nameIdx < 0 || paramKinds < 0 || valueIdx < 0)
                return false;
            for (uint32_t j = 0; j < count; ++j) {
                const uint32_t kind = b.U32(kinds + 4 * j);
                // Kind 1 indexes the effect textures and can be tested now. Kind 2 indexes the
                // stages of a geometry that is not known here, so its index is tested when the
                // material is built.
                if ((kind != 1 && kind != 2) || (kind == 1 && b.U32(indices + 4 * j) >= t1))
                    return false;
            }
            for (uint32_t p = 0; p < params; ++p) {
                const uint32_t kind = b.U32(paramKinds + 4 * p);
                if (kind == 4)
                    continue;   // an index into the material's own values, checked where it is used
                if (kind != 3)
                    return false;
                // The name index picks a rel field in the name table, and that field leads to the
                // string. Both steps are checked, as is the value's 16 bytes: value index 2 needs
                // bytes 32 to 47 of the value table.
                const int64_t nameAt = names + 4 * int64_t(b.U32(nameIdx + 4 * p));
                const int64_t name = b.Rel(nameAt, 1);
                if (name < 0 || !b.String8(name) || !b.Fits(values + 16 * int64_t(b.U32(valueIdx + 4 * p)), 16))
                    return false;
            }
        }
        set->materialArrays.push_back(uint32_t(materials));
    }
    return true;
}

// Translates the ops, stage flags and slots of every key entry in place,
// each word once even when entries share their arrays.
void Translate(MdlEffectSet* set) {
    uint8_t* data = set->bytes.data();
    // Holds the offsets already rewritten, for all three columns together. A word reached twice
    // would otherwise have its translated value translated again.
    std::set<int64_t> done;
    // Follows a rel field of a key entry without a check, which holds because Accept has tested
    // the same five fields just before Translate.
    auto column = [&](uint32_t entry, uint32_t field) {
        const int64_t at = int64_t(entry) + field;
        return at + int32_t(ModelGet32(data + at));
    };
    for (uint32_t entry : set->keyEntries) {
        const uint32_t stages = ModelGet32(data + entry + 4);
        const int64_t ops = column(entry, 8), flags = column(entry, 20), slots = column(entry, 24);
        for (uint32_t s = 0; s < stages; ++s) {
            auto rewrite = [&](int64_t at, uint32_t value) {
                // insert reports whether the offset is new, so the first rewrite of a word wins
                // and later ones leave it as it is.
                if (done.insert(at).second)
                    std::memcpy(data + at, &value, 4);
            };
            rewrite(ops + 4 * s, ModelTranslateTextureOp(ModelGet32(data + ops + 4 * s)));
            rewrite(flags + 4 * s, ModelTranslateStageFlags(ModelGet32(data + flags + 4 * s)));
            // Keeps the low byte as a signed slot number and widens it: 0x000000FF becomes
            // 0xFFFFFFFF, read back as -1, while 0x00000003 stays 3.
            rewrite(slots + 4 * s, uint32_t(int32_t(int8_t(ModelGet32(data + slots + 4 * s)))));
        }
    }
}

std::u16string ArtRoot() {
    const char* value = std::getenv("ArtRoot");
    if (!value)
        return kDefaultArtRoot;
    std::u16string root;
    // Leaves room for a terminator within MDL_PATH_CHARS and cuts a longer value. Each byte
    // becomes one 16-bit character, so a multi-byte sequence is not decoded; the cast to uint8_t
    // keeps bytes from 0x80 up from being sign-extended.
    for (const char* p = value; *p && root.size() + 1 < MDL_PATH_CHARS; ++p)
        root.push_back(char16_t(uint8_t(*p)));
    return root;
}

std::u16string ArtPath(const MdlEffectSet* set, const std::u16string& relative) {
    char16_t path[MDL_PATH_CHARS];
    PathMake(path, set->artRoot.c_str(), relative.c_str(), MDL_PATH_CHARS);
    return path;
}

// Unlike the Block class this reads without bounds checks. It goes through set->block, so it may
// be used once ModelEffectsInitializeBytes has accepted the block and set that pointer.
uint32_t At(const MdlEffectSet* set, int64_t at) { return ModelGet32(set->block + at); }
int64_t RelAt(const MdlEffectSet* set, int64_t at) { return at + int32_t(At(set, at)); }
std::u16string StringAt(const MdlEffectSet* set, int64_t at) {
    return Block(set->block, uint32_t(set->bytes.size())).Read16(at);
}

// The index of key in the set's keys, or -1.
int32_t FindKey(const MdlEffectSet* set, uint32_t key) {
    // Covers a missing set and one without an accepted block, so callers can treat both as a key
    // that was not found.
    if (!set || !set->block)
        return -1;
    // The binary search needs the keys in ascending order. The result is an index that fits
    // keyEntries and materialArrays as well, since Accept adds to the three tables together.
    const auto it = std::lower_bound(set->keys.begin(), set->keys.end(), key);
    return it != set->keys.end() && *it == key ? int32_t(it - set->keys.begin()) : -1;
}

// Compares paths ignoring case, with both separators equal.
int ComparePath(const std::u16string& a, const std::u16string& b) {
    auto fold = [](char16_t c) { return c == u'/' ? u'\\' : StrCharLowerW(c); };
    const size_t n = std::min(a.size(), b.size());
    // The first differing folded character decides, and if there is none the shorter path comes
    // first. "Tex/A" and "tex\a" compare equal, and "tex" sorts before "tex\a". The search in
    // set->names uses this same order, so the names must be sorted by it.
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The file's path relative to the art root (both made full), or false.
bool RelativeToArtRoot(const MdlEffectSet* set, const char16_t* path, std::u16string* relative) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path full = fs::absolute(fs::path(std::u16string(path)).lexically_normal(), error);
    const fs::path root = fs::absolute(fs::path(set->artRoot).lexically_normal(), error);
    if (error)
        return false;
    const std::u16string f = full.generic_u16string(), r = root.generic_u16string();
    // The prefix must end in a separator, or a root C:/art would also match C:/artwork/x. With the
    // prefix C:/art/ the file C:/art/a/b gives a/b.
    std::u16string prefix = r;
    if (!prefix.empty() && prefix.back() != u'/')
        prefix.push_back(u'/');
    // A path no longer than the prefix has nothing left to return, so the root directory itself
    // gives false.
    if (f.size() <= prefix.size() || ComparePath(f.substr(0, prefix.size()), prefix) != 0)
        return false;
    *relative = f.substr(prefix.size());
    return true;
}

}  // namespace

// Returns the address of a static set, so it stays the same while loads and releases change what
// the set holds.
MdlEffectSet* ModelEffectsGetSet(bool development) { return development ? &g_development : &g_release; }

// The textures must be closed before the assignment, which drops the handles. The empty tables
// left behind mean that a second release closes nothing. Pointers into the old block are invalid
// afterwards.
void ModelEffectsRelease(MdlEffectSet* set) {
    for (HGrTexture t : set->textures)
        HandleCloseSafe(t);
    for (HGrTexture t : set->solids)
        HandleCloseSafe(t);
    *set = MdlEffectSet();
}

void ModelEffectsLoad(uint32_t fileId, const char16_t* path) {
    // Idle material sets point into the blocks: they go first.
    MdlTexFreeIdleSets();
    ModelEffectsRelease(&g_release);
    ModelEffectsRelease(&g_development);
    // A file id of 0 leaves the release set empty, and a null path does the same for the
    // development set, because both were released above.
    if (fileId) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(fileId, name);
        ModelEffectsInitialize(&g_release, name);
    }
    if (path)
        ModelEffectsInitialize(&g_development, path);
}

void ModelEffectsInitialize(MdlEffectSet* set, const char16_t* path) {
    std::vector<uint8_t> bytes;
    const HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    // A file that cannot be opened or loaded leaves bytes empty. That is not reported here: the
    // empty block fails the header check in ModelEffectsInitializeBytes, which logs the error and
    // leaves the set empty.
    if (file) {
        uint32_t size = 0;
        const void* content = FileLoad(file, &size);
        if (content) {
            // The set needs its own copy because Translate writes into the block and the loaded
            // content is given back right after.
            bytes.assign(static_cast<const uint8_t*>(content), static_cast<const uint8_t*>(content) + size);
            FileUnload(file, content);
        }
        HandleClose(file);
    }
    char16_t shown[MDL_PATH_CHARS];
    ModelDisplayName(path, shown);
    ModelEffectsInitializeBytes(set, std::move(bytes), shown);
}

// Takes over the bytes and releases what the set held before, so it can be called again on a
// filled set. The shown name serves just for the error message.
void ModelEffectsInitializeBytes(MdlEffectSet* set, std::vector<uint8_t> bytes, const char16_t* shown) {
    ModelEffectsRelease(set);
    set->bytes = std::move(bytes);
    // The translation rewrites words in place, and in a damaged block those
    // may be counts, offsets or indices of other records: the block is
    // checked again after it.
    bool accepted = ModelEffectsCheckBlock(set->bytes.data(), uint32_t(set->bytes.size()), nullptr) && Accept(set);
    if (accepted) {
        Translate(set);
        accepted = Accept(set);
    }
    if (!accepted) {
        LogMsg(LOG_LEVEL_ERROR, "ModelEffectsInitialize() failed on file '%S'", shown);
        ModelEffectsRelease(set);
        return;
    }
    // From here on block, keyEntries and materialArrays refer to positions in bytes, so bytes must
    // not be resized or replaced without a release.
    set->block = set->bytes.data();
    set->artRoot = ArtRoot();
    const bool byId = (set->flags & 1) != 0;
    const int64_t textures = RelAt(set, 56), colours = RelAt(set, 64);
    // One handle is added for every entry, whatever the load returns, so that textures[i] stays in
    // step with the block's index i that Accept compared with t1. The solids below follow the same
    // rule.
    for (uint32_t i = 0; i < At(set, 52); ++i) {
        std::u16string name;
        if (byId) {
            char16_t encoded[FILE_ID_NAME_CHARS];
            FileIdName(At(set, textures + 4 * i), encoded);
            name = encoded;
        } else {
            name = ArtPath(set, StringAt(set, RelAt(set, textures + 4 * i)));
        }
        set->textures.push_back(GrTextureLoad(name.c_str(), 0));
    }
    for (uint32_t i = 0; i < At(set, 60); ++i) {
        const uint32_t colour = At(set, colours + 4 * i);
        set->solids.push_back(GrBuildSolidTexture(&colour));
    }
}

// Gives the first word of the key entry as stored; Translate does not change it. When the key is
// not found, *flags keeps its old value.
bool ModelEffectsKeyFlags(const MdlEffectSet* set, uint32_t key, uint32_t* flags) {
    const int32_t k = FindKey(set, key);
    if (k < 0)
        return false;
    *flags = At(set, set->keyEntries[k]);
    return true;
}

bool ModelEffectsLookup(const MdlEffectSet* set, uint32_t key, uint32_t stageValue, HGrTexture* textures,
                        uint32_t* ops, uint32_t* stageFlags, int32_t* slots, uint32_t* keys, uint32_t* count,
                        uint32_t* resultFlags) {
    const int32_t k = FindKey(set, key);
    if (k < 0)
        return false;
    const int64_t entry = set->keyEntries[k];
    const uint32_t flags = At(set, entry), stages = At(set, entry + 4);
    const int64_t opsAt = RelAt(set, entry + 8), kinds = RelAt(set, entry + 12), indices = RelAt(set, entry + 16),
                  flagsAt = RelAt(set, entry + 20), slotsAt = RelAt(set, entry + 24);
    // Appends after the stages the caller already has: with *count at 2, a key of three stages
    // fills slots 2, 3 and 4. Stages beyond MDL_MAX_STAGES are dropped and the result is still
    // true.
    for (uint32_t s = 0; s < stages && *count < MDL_MAX_STAGES; ++s) {
        const uint32_t at = *count;
        const uint32_t kind = At(set, kinds + 4 * s), index = At(set, indices + 4 * s);
        // The indices need no test here because Accept has compared them with the table sizes;
        // kind 2 gives a stage without a texture.
        textures[at] = kind == 0 ? set->solids[index] : kind == 1 ? set->textures[index] : nullptr;
        ops[at] = At(set, opsAt + 4 * s);
        stageFlags[at] = At(set, flagsAt + 4 * s);
        slots[at] = int32_t(At(set, slotsAt + 4 * s));
        // Bit 2 of the key's flags passes the caller's stage value to all stages of this key;
        // otherwise they get 0. The same bit reports MDL_SET_ENV_TRANSFORM below.
        keys[at] = (flags & 2) ? stageValue : 0;
        ++*count;
    }
    // The result bits are added to those already present, so several lookups can collect into one
    // value.
    if (flags & 1)
        *resultFlags |= MDL_SET_FIXED_COLOURS;
    if (flags & 2)
        *resultFlags |= MDL_SET_ENV_TRANSFORM;
    return true;
}

namespace {

// The engine material of a material file over textures, with the
// geometry's texture transforms and the material's flags.
HGrMaterial CreateFromFile(const ModelGeometry& geo, const ModelMaterial& w, const std::u16string& file,
                           const std::vector<HGrTexture>& textures, uint32_t creationFlags) {
    std::vector<uint32_t> transforms(geo.valuePairCount);
    // The transforms are the second half of valuePairs, after valuePairCount words of the first
    // half. With a count of 3 they are read from bytes 12, 16 and 20.
    for (uint32_t i = 0; i < geo.valuePairCount; ++i)
        transforms[i] = ModelGet32(geo.valuePairs + 4ull * geo.valuePairCount + 4 * i);
    uint32_t flags = creationFlags | w.flags;
    if (ModelGetTextureSetting() == 0)
        flags |= 0x4000;
    const HGrMaterial result = GrMaterialCreateFromFile(file.c_str(), uint32_t(textures.size()), textures.data(),
                                                        uint32_t(transforms.size()), transforms.data(), flags);
    ED_ASSERT(result != nullptr);
    return result;
}

}  // namespace

// With a non-zero key and a loaded set, the material's file and textures come from the effect
// block; otherwise from the model itself. *entry is set just in the first case and on success, and
// points into the set's block, so it must not outlive the set. Failures log or return the
// missing-effect material with *entry null.
HGrMaterial ModelEffectsBuildFileMaterial(ModelCachedGeometry* g, uint32_t material, uint32_t firstStage,
                                          const HGrTexture blits[MDL_BLIT_SLOTS], uint32_t creationFlags,
                                          int32_t key, const MdlEffectSet* set, const uint8_t** entry) {
    ED_ASSERT(entry != nullptr);
    *entry = nullptr;
    const ModelGeometry& geo = g->geometry;
    const ModelMaterial& w = geo.materials[material];
    if (w.program >= geo.programNames.count) {
        LogMsg(LOG_LEVEL_ERROR, "Model: material %u names no material file", material);
        return MdlTexMissingEffectMaterial();
    }
    const char16_t* const n = geo.programNames.strings[w.program];
    std::u16string file;
    std::vector<HGrTexture> textures;
    // Key 0 means no effect. A set without a block also falls back to the model's own material
    // file, whereas a loaded set that lacks the key gives the missing-effect material.
    const bool withBlock = key != 0 && set && set->block;
    if (withBlock) {
        const int32_t k = FindKey(set, uint32_t(key));
        if (k < 0) {
            LogMsg(LOG_LEVEL_ERROR, "no effect found for 0x%x", uint32_t(key));
            return MdlTexMissingEffectMaterial();
        }
        int64_t found = -1;
        if (set->flags & 1) {
            const uint32_t id = FileNameToId(n);
            // The ids must be ascending for this search. The position found is the row in key k's
            // array: the third id leads to the array's start plus two entries.
            const auto it = std::lower_bound(set->ids.begin(), set->ids.end(), id);
            if (it != set->ids.end() && *it == id)
                found = set->materialArrays[k] + int64_t(it - set->ids.begin()) * MDL_EFFECT_MATERIAL_ENTRY_SIZE;
            // An identifier that is not in the block and one whose replacement is 0 end in the
            // same way, with a warning and the missing-effect material.
            const uint32_t replacement = found >= 0 ? At(set, found) : 0;
            if (replacement == 0) {
                LogMsg(LOG_LEVEL_WARNING, "binary material 0x%x lacks effect entry for for 0x%x", id, uint32_t(key));
                return MdlTexMissingEffectMaterial();
            }
            char16_t encoded[FILE_ID_NAME_CHARS];
            FileIdName(replacement, encoded);
            file = encoded;
        } else {
            char16_t path[MDL_PATH_CHARS];
            std::u16string relative;
            // The block's names are relative to the art root, so the model's inner name is first
            // resolved to a path and then cut down to that form. A material file outside the art
            // root cannot be matched.
            if (!ModelResolveInnerName(g->name.c_str(), n, "material file", path) ||
                !RelativeToArtRoot(set, path, &relative)) {
                char model[MDL_PATH_CHARS * 3];
                StrToUtf8(model, g->name.c_str(), sizeof(model));
                LogMsg(LOG_LEVEL_WARNING, "unable to create effect key for model %s", model);
                return MdlTexMissingEffectMaterial();
            }
            const auto it = std::lower_bound(set->names.begin(), set->names.end(), relative,
                                             [](const std::u16string& a, const std::u16string& b) {
                                                 return ComparePath(a, b) < 0;
                                             });
            if (it != set->names.end() && ComparePath(*it, relative) == 0)
                found = set->materialArrays[k] + int64_t(it - set->names.begin()) * MDL_EFFECT_MATERIAL_ENTRY_SIZE;
            const std::u16string replacement = found >= 0 ? StringAt(set, RelAt(set, found)) : std::u16string();
            if (replacement.empty()) {
                char text[MDL_PATH_CHARS * 3];
                StrToUtf8(text, relative.c_str(), sizeof(text));
                LogMsg(LOG_LEVEL_WARNING, "binary material '%s' lacks effect entry for 0x%x", text, uint32_t(key));
                return MdlTexMissingEffectMaterial();
            }
            file = ArtPath(set, replacement);
        }
        const uint32_t count = At(set, found + 4);
        const int64_t kinds = RelAt(set, found + 8), indices = RelAt(set, found + 12);
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t index = At(set, indices + 4 * j);
            // Kind 1 takes a texture of the effect set, and the other accepted kind takes one of
            // the model's own stages, counted from the material's first. With firstStage 4, index
            // 1 means stages2[5]; the 64-bit sum keeps a large index from wrapping into range.
            if (At(set, kinds + 4 * j) == 1) {
                textures.push_back(set->textures[index]);
            } else if (uint64_t(firstStage) + index < geo.stages2.size()) {
                const ModelStage& st = geo.stages2[firstStage + index];
                textures.push_back(MdlTexStageTexture(g, st.textureIndex, st.blit, blits));
            } else {
                LogMsg(LOG_LEVEL_ERROR, "Model: effect entry names stage %u beyond the material's stages", index);
                return MdlTexMissingEffectMaterial();
            }
        }
        *entry = set->block + found;
    } else {
        char16_t path[MDL_PATH_CHARS];
        if (!MdlTexPath(g, n, path))
            return MdlTexMissingEffectMaterial();
        file = path;
        // Without an effect, all stages from firstStage to the end of stages2 are passed on, in
        // order, not just a number given by the material.
        for (size_t s = firstStage; s < geo.stages2.size(); ++s)
            textures.push_back(MdlTexStageTexture(g, geo.stages2[s].textureIndex, geo.stages2[s].blit, blits));
    }
    return CreateFromFile(geo, w, file, textures, creationFlags);
}

// Builds the model's own material file as the route without an effect does, but with the mip level
// texture of each stage. Effect sets, blits and replacements play no part.
HGrMaterial ModelEffectsBuildMipFileMaterial(ModelCachedGeometry* g, uint32_t material, uint32_t firstStage,
                                             uint32_t creationFlags) {
    const ModelGeometry& geo = g->geometry;
    const ModelMaterial& w = geo.materials[material];
    char16_t path[MDL_PATH_CHARS];
    if (w.program >= geo.programNames.count || !MdlTexPath(g, geo.programNames.strings[w.program], path)) {
        LogMsg(LOG_LEVEL_ERROR, "Model: material %u names no material file", material);
        return MdlTexMissingEffectMaterial();
    }
    std::vector<HGrTexture> textures;
    for (size_t s = firstStage; s < geo.stages2.size(); ++s)
        textures.push_back(MdlTexMipLevelTexture(g, geo.stages2[s].textureIndex));
    return CreateFromFile(geo, w, path, textures, creationFlags);
}

// Collects the parameters of kind 4 in block order and appends their raw indices to values. These
// are indices into the material's own values that Accept did not test, so the user of the list
// must check them. entry must come from this set's block.
void ModelEffectsAnimatedValues(const MdlEffectSet* set, const uint8_t* entry, std::vector<uint32_t>* values) {
    const int64_t e = entry - set->block;
    const uint32_t params = At(set, e + 16);
    const int64_t kinds = RelAt(set, e + 24), indices = RelAt(set, e + 28);
    for (uint32_t p = 0; p < params; ++p)
        if (At(set, kinds + 4 * p) == 4)
            values->push_back(At(set, indices + 4 * p));
}

// Writes the constants of kind 3 to each part whose material came from an effect entry. Kind 4
// parameters are skipped here and collected by ModelEffectsAnimatedValues.
void ModelEffectsApplyConstants(HGrModel model, uint32_t partCount, const uint32_t* partMaterials,
                                const MdlMaterialSet* set) {
    const MdlEffectSet* effects = set->effects;
    // The materials that can have effect entries are the last ones in the set. With 5 materials
    // and 2 entries count1 is 3, so material 4 uses effectEntries[1] and materials 0 to 2 have
    // none.
    const uint32_t count1 = uint32_t(set->materials.size() - set->effectEntries.size());
    for (uint32_t part = 0; part < partCount; ++part) {
        const uint32_t material = partMaterials[part];
        // The range tests come before the entry is read, since a lower material number would wrap
        // in the subtraction. A null entry means that the material was built without an effect.
        if (material < count1 || material >= set->materials.size() || !set->effectEntries[material - count1])
            continue;
        const int64_t e = set->effectEntries[material - count1] - effects->block;
        const uint32_t params = At(effects, e + 16);
        const int64_t names = RelAt(effects, e + 20), kinds = RelAt(effects, e + 24),
                      indices = RelAt(effects, e + 28);
        for (uint32_t p = 0; p < params; ++p) {
            if (At(effects, kinds + 4 * p) != 3)
                continue;
            // Name index 3 reads the rel field 12 bytes into the name table, and that field leads
            // to the constant's name.
            const int64_t nameAt = RelAt(effects, int64_t(effects->nameTable) + 4 * int64_t(At(effects, names + 4 * p)));
            const char* const name = reinterpret_cast<const char*>(effects->block + nameAt);
            float value[4];
            // A value is four floats, 16 bytes. It is copied out because its offset in the block
            // need not be aligned for float.
            std::memcpy(value, effects->block + effects->valueTable + 16 * int64_t(At(effects, indices + 4 * p)), 16);
            GrModelSetPartConstant(model, part, GrMatConstRegisterVector(name), value);
        }
    }
}
