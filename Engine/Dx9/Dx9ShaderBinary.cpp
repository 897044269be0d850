/*
 * Turns the precompiled shader chunk of a material definition into a shader object and sets up its
 * passes for drawing. Dx9ChunkValidate checks all the offsets and counts used later, after which
 * Build picks one technique and unpacks its passes, following offsets with no further checks.
 * SetupPass then applies a pass's states through the Dx9Shader caches, sets its pixel shader and
 * remembers the pass, and VertexDescription reports the vertex shader of that remembered pass, so
 * SetupPass must run first. Pass records point into the chunk, which therefore has to outlive the
 * program.
 */
#include "Engine/Dx9/Dx9ShaderBinary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3d9.h"

namespace {

// Means "none" in several places: a generated vertex shader, a stage without transform, or a cull
// mode to leave alone.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr char kSource[] = "Dx9ShaderBinary";
constexpr uint32_t kMaxStages = 7;
// Samplers a pass may name: the texture stages the draw code binds.
constexpr uint32_t kMaxPassTextures = 7;
constexpr uint32_t kStateAnisotropy = 12;   // engine setting: 1 = anisotropic filtering
constexpr uint32_t kStateQuality = 9;       // engine setting: shader quality level

// Copies the bytes, so the address need not be aligned and the chunk is not read through a pointer
// of another type.
uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t Read16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
// The target of the self-relative offset stored at `field`.
const uint8_t* Target(const uint8_t* field)
{
    // The offset is signed and counted from the field itself, not from the chunk's start: a field
    // at byte 12 holding 20 leads to byte 32. Nothing is checked here, so the field must have
    // passed validation.
    return field + int64_t(int32_t(Read32(field)));
}

// Bounds of the chunk being checked: every range must lie wholly inside.
class Bounds {
public:
    // The range is half open: `end` is the first byte outside.
    Bounds(const uint8_t* begin, const uint8_t* end) : begin_(begin), end_(end) {}

    // The target of the offset at `field` when `bytes` bytes from it lie
    // inside [lo, hi) (default: the chunk) and, for word arrays, the target
    // is 4-byte aligned; else null.
    const uint8_t* Range(const uint8_t* field, uint64_t bytes, bool words = true, const uint8_t* lo = nullptr,
                         const uint8_t* hi = nullptr) const
    {
        lo = lo != nullptr ? lo : begin_;
        hi = hi != nullptr ? hi : end_;
        // The four bytes of the offset must themselves lie inside the chunk before they are read.
        if (field < begin_ || end_ - field < 4)
            return nullptr;
        const int64_t offset = int32_t(Read32(field));
        // Worked out as a 64-bit number and not as a pointer, so that a wild offset can neither
        // overflow nor form an address outside the chunk.
        const int64_t at = (field - lo) + offset;   // position from lo
        // In a 100-byte chunk, a field at 12 holding 80 leads to 92: 8 bytes fit there, 12 do not.
        // A position equal to the end passes when zero bytes are asked for, as with an empty
        // array.
        if (at < 0 || at > hi - lo || uint64_t(hi - lo - at) < bytes)
            return nullptr;
        const uint8_t* target = lo + at;
        // Callers read the target as an array of uint32_t, which needs this alignment.
        if (words && reinterpret_cast<uintptr_t>(target) % 4 != 0)
            return nullptr;
        return target;
    }
    // A zero-terminated name at the offset in `field`, inside [lo, hi).
    bool Name(const uint8_t* field, const uint8_t* lo = nullptr, const uint8_t* hi = nullptr) const
    {
        // One byte is enough for Range, since the search below proves that the zero comes before
        // `hi`. An empty name passes.
        const uint8_t* name = Range(field, 1, false, lo, hi);
        hi = hi != nullptr ? hi : end_;
        return name != nullptr && std::memchr(name, 0, size_t(hi - name)) != nullptr;
    }
    bool Inside(const uint8_t* p, uint64_t bytes) const
    {
        // Checks a pointer already at hand, where Range checks an offset still to be followed.
        return p >= begin_ && p <= end_ && uint64_t(end_ - p) >= bytes && reinterpret_cast<uintptr_t>(p) % 4 == 0;
    }

private:
    const uint8_t* begin_;
    const uint8_t* end_;
};

// A token stream is well formed when it starts with a vertex (0xFFFE) or
// pixel (0xFFFF) version token of version 1-3, its instructions and
// comments fit, and the end token comes within the count. Version 1
// instructions carry no length: their parameter tokens have bit 31 set,
// except the four values of def.
bool TokensWellFormed(const uint32_t* t, uint32_t count, bool pixel)
{
    // The shortest stream is a version token and an end token. The upper half of the first must
    // match the kind of shader.
    if (count < 2 || (t[0] >> 16) != (pixel ? 0xFFFFu : 0xFFFEu))
        return false;
    // The major version is in bits 8 to 15: 0xFFFF0200 is a pixel shader of version 2.
    const uint32_t major = (t[0] >> 8) & 0xFF;
    if (major < 1 || major > 3)
        return false;
    uint32_t i = 1;
    while (i < count) {
        const uint32_t token = t[i];
        // Tokens after the end token are not looked at.
        if (token == 0x0000FFFFu)
            return true;
        if ((token & 0xFFFF) == 0xFFFE) {   // comment
            // Bits 16 to 30 hold the comment's length in tokens, not counting its first one.
            i += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        // Bit 31 marks a parameter token, so finding it where an instruction should start means
        // the stream is out of step.
        if ((token & 0x80000000u) != 0)
            return false;
        if (major >= 2) {
            // From version 2 on, bits 24 to 27 hold the number of parameter tokens: 0x02000001 is
            // followed by two, so the step is three.
            i += 1 + ((token >> 24) & 0xF);
        } else if ((token & 0xFFFF) == 0x51) {   // def: destination and four values
            // Skipped by a fixed length, because the four values are raw floats and bit 31 is just
            // their sign.
            i += 6;
        } else {
            ++i;
            while (i < count && (t[i] & 0x80000000u) != 0)
                ++i;
        }
    }
    // Reached when the stream runs out without an end token, or when a length jumps past the
    // count.
    return false;
}

// A shader record lies wholly inside the chunk, and every range it names
// inside itself.
bool ValidRecord(const Bounds& b, const uint8_t* rec, bool* pixel)
{
    // The fixed 28 bytes are checked first, so that the length word at 4 can be read. That length
    // leaves out the first eight bytes: a value of 92 makes a record of 100.
    if (!b.Inside(rec, 28) || !b.Inside(rec, 8 + uint64_t(Read32(rec + 4))))
        return false;
    const uint8_t* end = rec + 8 + Read32(rec + 4);
    const uint32_t tokenCount = Read32(rec + 8);
    const uint32_t constantCount = Read32(rec + 16);
    // Limited to the record instead of the whole chunk, so a record cannot borrow tokens from its
    // neighbour.
    const uint8_t* tokens = b.Range(rec + 12, 4 * uint64_t(tokenCount), true, rec, end);
    if (tokenCount == 0 || tokens == nullptr)
        return false;
    const auto* words = reinterpret_cast<const uint32_t*>(tokens);
    *pixel = (words[0] >> 16) == 0xFFFFu;
    if (!TokensWellFormed(words, tokenCount, *pixel))
        return false;
    // Without constants, the two offsets at 20 and 24 are never followed and may hold anything.
    if (constantCount == 0)
        return true;
    const uint8_t* constants = b.Range(rec + 20, 4 * uint64_t(constantCount), true, rec, end);
    const uint8_t* names = b.Range(rec + 24, 4 * uint64_t(constantCount), true, rec, end);
    if (constants == nullptr || names == nullptr)
        return false;
    // The upper half of a constant word must not be zero, and its name must end inside the record.
    for (uint32_t i = 0; i < constantCount; ++i)
        if (Read32(constants + 4 * i) < 0x10000 || !b.Name(names + 4 * i, rec, end))
            return false;
    return true;
}

// A state list of `count` words: masks, then one value per set bit, every
// named state with a default.
bool ValidStateList(const uint32_t* list, uint32_t count, uint32_t masks, bool render)
{
    if (count < masks)
        return false;
    uint32_t bits = 0;
    for (uint32_t w = 0; w < masks; ++w) {
        bits += uint32_t(std::popcount(list[w]));
        for (uint32_t m = list[w]; m != 0; m &= m - 1) {
            const uint32_t state = 32 * w + uint32_t(std::countr_zero(m));
            // A state left out of a later record is reset through its default, and asking for a
            // missing default asserts; so such states are refused here.
            if (render ? !Dx9ShaderRenderStateHasDefault(state) : !Dx9ShaderSamplerStateHasDefault(state))
                return false;
        }
    }
    // The length must match exactly, as the functions that apply the lists assert it: one mask of
    // 0x60 requires 3 words.
    return count == bits + masks;
}

// A pass record and every range it names.
bool ValidPass(const Bounds& b, const uint8_t* pass, uint32_t textureCount, uint32_t shaderCount,
               const std::vector<bool>& pixelShaders)
{
    if (!b.Inside(pass, 52) || Read32(pass) != DX9_CHUNK_PASS_TAG)
        return false;
    const uint32_t renderCount = Read32(pass + 8);
    // A count of zero means the pass has no list, and its offset is ignored.
    if (renderCount != 0) {
        const uint8_t* list = b.Range(pass + 12, 4 * uint64_t(renderCount));
        if (list == nullptr || !ValidStateList(reinterpret_cast<const uint32_t*>(list), renderCount, 2, true))
            return false;
    }
    // The limit of 7 also keeps the sampler and stage numbers used by SetupPass below
    // DX9_SHADER_STAGES.
    const uint32_t passTextures = Read32(pass + 16);
    if (passTextures > kMaxPassTextures)
        return false;
    if (passTextures != 0) {
        const uint8_t* list = b.Range(pass + 20, 4 * uint64_t(passTextures));
        if (list == nullptr)
            return false;
        // Each entry is an index into the chunk's texture table, which Build follows unchecked.
        for (uint32_t i = 0; i < passTextures; ++i)
            if (Read32(list + 4 * i) >= textureCount)
                return false;
    }
    // The pixel shader must exist and be of that kind.
    const uint32_t pixelIndex = Read32(pass + 24), vertexIndex = Read32(pass + 28);
    if (pixelIndex >= shaderCount || !pixelShaders[pixelIndex])
        return false;
    // A vertex index past the table is valid and asks for a generated shader; one inside the table
    // must not name a pixel shader.
    if (vertexIndex < shaderCount && pixelShaders[vertexIndex])
        return false;
    const uint32_t stageCount = Read32(pass + 32);
    if (stageCount > kMaxStages)
        return false;
    const uint64_t stageBytes = 4 * uint64_t(stageCount);
    // Two arrays of one word per stage: the stage words at 36 and the transform references at 40.
    if (stageCount != 0 && (b.Range(pass + 36, stageBytes) == nullptr || b.Range(pass + 40, stageBytes) == nullptr))
        return false;
    return true;
}

// The in-memory pass of a chunk program.
struct ChunkPass {
    const uint8_t* record;   // in the chunk
    uint32_t cullMode;
    // A cache record id. The pass holds one reference to it, given back in Destroy.
    uint32_t pixelRecord;
    uint32_t vertexRecord;   // kNone: generated
    // Reported as the object's flags by VertexDescription, and so part of the vertex shader key.
    uint32_t stateWord;
    std::vector<uint32_t> textures;     // pass texture values
    std::vector<uint32_t> transforms;   // per stage
    // The positions count words from the start of this vector, so they stay right when it grows or
    // the pass is moved.
    std::vector<uint32_t> samplers;     // n, n word positions, the lists
};

// Holds the cache references that Build takes for its passes. An empty pass list is the sign of a
// failed build, and Dx9ShaderGetObject then falls back to the other kind of object.
class Dx9ChunkProgram final : public Dx9ShaderObject {
public:
    Dx9ChunkProgram(Dx9Device* dev, uint32_t id) : dev_(dev), id_(id) {}

    void Build();

    void Destroy(bool free) override
    {
        Dx9ShaderCache* cache = dev_->shader.cache;
        if (cache != nullptr)
            for (const ChunkPass& p : passes_) {
                // Mirrors Build, which adds a record for each use: one shared by two passes was
                // added twice and is released twice.
                Dx9ShaderCacheReleaseRecord(cache, p.pixelRecord);
                if (p.vertexRecord != kNone)
                    Dx9ShaderCacheReleaseRecord(cache, p.vertexRecord);
            }
        // A second call finds no passes and so releases nothing twice.
        passes_.clear();
        if (free)
            delete this;
    }
    const void* SetupPass(uint32_t pass, void* outputs) override;
    uint32_t PassCount() override { return uint32_t(passes_.size()); }
    void VertexDescription(uint32_t* recordId, uint32_t* flags, uint32_t* stageCount,
                           const uint32_t** stages) override
    {
        // The pass last set up: the draw code selects the vertex shader
        // right after it.
        ED_ASSERT_MSG(current_ < passes_.size() && technique_ >= 0, kSource);
        // The stage words are handed out as a pointer into the chunk, or null when the pass has
        // none.
        const ChunkPass& p = passes_[current_];
        *recordId = p.vertexRecord;
        *flags = p.stateWord;
        *stageCount = Read32(p.record + 32);
        *stages = *stageCount != 0 ? reinterpret_cast<const uint32_t*>(Target(p.record + 36)) : nullptr;
    }
    // Does no work of its own: it reports whether Build produced any pass.
    uint32_t Prepare() override { return passes_.empty() ? 0 : 1; }

    // Gives pointers into the pass's own vectors, valid until Destroy clears them. False leaves
    // the view untouched.
    bool View(uint32_t pass, Dx9ChunkPassView* view) const
    {
        if (pass >= passes_.size())
            return false;
        const ChunkPass& p = passes_[pass];
        *view = {p.cullMode,          p.pixelRecord,        p.vertexRecord,     p.stateWord, p.textures.data(),
                 uint32_t(p.textures.size()), p.transforms.data(), p.samplers.data(), technique_};
        return true;
    }

private:
    Dx9Device* dev_;
    uint32_t id_;
    // Not owned: Destroy does not free it.
    const uint8_t* chunk_ = nullptr;
    std::vector<ChunkPass> passes_;
    int32_t technique_ = -1;
    // Written by SetupPass once it has a pixel shader.
    uint32_t current_ = 0;
};

// Follows two offsets: the field leads to an array of offset words, and the word at `index`,
// relative to its own address, leads to the element. The index must already be known to be in
// range.
const uint8_t* Element(const uint8_t* arrayField, uint32_t index)
{
    return Target(Target(arrayField) + 4 * size_t(index));
}

void Dx9ChunkProgram::Build()
{
    uint32_t flags = 0, transformCount = 0;
    const uint32_t* transforms = nullptr;
    // This early return and the ones below leave the pass list empty, which is how failure is
    // reported.
    if (g_dx9Services.materialDefGetChunk == nullptr)
        return;
    chunk_ = g_dx9Services.materialDefGetChunk(id_, DX9_CHUNK_TAG, &flags, &transformCount, &transforms);
    if (chunk_ == nullptr)
        return;
    if (!Dx9ChunkValidate(chunk_)) {
        LogMsg(LOG_LEVEL_ERROR, "Invalid shader data for %u.", id_);
        return;
    }
    uint32_t quality = 3;
    // Set again after a failed query, whatever the call may have left in the variable. 3 is the
    // highest level a technique name can ask for.
    if (!Dx9DevGetState(dev_, kStateQuality, &quality))
        quality = 3;
    // The low 16 bits hold major and minor version: 0xFFFE0300 becomes 0x0300, which compares
    // directly with a technique's requirement.
    technique_ = Dx9ChunkChooseTechnique(chunk_, quality, dev_->adapter.vertexShaderVersion & 0xFFFF,
                                         dev_->adapter.pixelShaderVersion & 0xFFFF, id_);
    if (technique_ < 0)
        return;
    uint32_t anisotropy = 0;
    const bool forceFilter = Dx9DevGetState(dev_, kStateAnisotropy, &anisotropy) && anisotropy == 1;

    const uint8_t* tech = Element(chunk_ + 28, uint32_t(technique_));
    const uint32_t shaderCount = Read32(chunk_ + 16);
    const uint32_t passCount = Read32(tech + 16);
    for (uint32_t n = 0; n < passCount; ++n) {
        const uint8_t* rec = Element(tech + 20, n);
        ChunkPass p{};
        p.record = rec;
        const uint32_t passFlags = Read32(rec + 48);
        // The definition's cull bits 2, 3, 4 come before the pass's bits 0, 1.
        p.cullMode = (flags & 0x4)       ? 3
                     : (flags & 0x8)     ? 2
                     : (flags & 0x10)    ? 1
                     : (passFlags & 0x1) ? 3
                     : (passFlags & 0x2) ? 2
                                         : 1;
        const uint32_t textureCount = Read32(rec + 16);
        for (uint32_t i = 0; i < textureCount; ++i) {
            // The pass names its textures by index into the chunk's table; the first word of the
            // texture's record is the value kept.
            const uint8_t* tex = Element(chunk_ + 12, Read32(Target(rec + 20) + 4 * size_t(i)));
            p.textures.push_back(Read32(tex));
        }
        const uint32_t stageCount = Read32(rec + 32);
        for (uint32_t i = 0; i < stageCount; ++i) {
            const uint32_t r = Read32(Target(rec + 40) + 4 * size_t(i));
            uint32_t word = kNone;
            // The low byte picks one of the definition's transforms and bit 0x100 is carried over:
            // 0x102 with transforms[2] = 5 gives 0x105. An index past the definition's count
            // leaves kNone.
            if (r != kNone && (r & 0xFF) < transformCount)
                word = transforms[r & 0xFF] | (r & 0x100);
            p.transforms.push_back(word);
        }
        Dx9ShaderCache* cache = dev_->shader.cache;
        // Takes the reference that Destroy gives back, so a new early exit after this point must
        // not lose the pass.
        p.pixelRecord = Dx9ShaderCacheAddRecord(
            cache, reinterpret_cast<const Dx9ShaderRecord*>(Element(chunk_ + 20, Read32(rec + 24))));
        const uint32_t vertexIndex = Read32(rec + 28);
        p.vertexRecord = vertexIndex < shaderCount
                             ? Dx9ShaderCacheAddRecord(
                                   cache, reinterpret_cast<const Dx9ShaderRecord*>(Element(chunk_ + 20, vertexIndex)))
                             : kNone;
        // Definition flag 0x1000 becomes 0x10 here, which the vertex key's shift by 8 turns into
        // bit 12.
        p.stateWord = Read32(rec + 44) | ((flags & 0x1000) ? 0x10 : 0);
        // Sampler words: the count, a position per texture, then each
        // texture's list (mask and values), with minification 3, mip 2 and
        // anisotropy 4 forced in when the engine asks for anisotropic
        // filtering.
        p.samplers.assign(1 + textureCount, 0);
        p.samplers[0] = textureCount;
        for (uint32_t i = 0; i < textureCount; ++i) {
            // The current size is where this list will start. With two textures the first starts
            // at 3; if it holds a mask and one value, the second starts at 5.
            p.samplers[1 + i] = uint32_t(p.samplers.size());
            const uint8_t* tex = Element(chunk_ + 12, Read32(Target(rec + 20) + 4 * size_t(i)));
            const uint32_t words = Read32(tex + 4);
            uint32_t mask = words != 0 ? Read32(Target(tex + 8)) : 0;
            // Spread out by state number, so that forced states can be added without working out
            // where they fall among the packed values.
            uint32_t values[32] = {};
            const uint8_t* v = words != 0 ? Target(tex + 8) + 4 : nullptr;
            for (uint32_t m = mask; m != 0; m &= m - 1) {
                values[std::countr_zero(m)] = Read32(v);
                v += 4;
            }
            if (forceFilter) {
                // A list with mask 0x60 becomes 0x4E0: state 5 keeps its own value, state 6 is
                // overwritten, and 7 and 10 are added.
                mask |= 1u << 6 | 1u << 7 | 1u << 10;
                values[6] = 3;
                values[7] = 2;
                values[10] = 4;
            }
            p.samplers.push_back(mask);
            // Packed again with the lowest state first, the order Dx9ShaderApplySamplerStates
            // consumes.
            for (uint32_t m = mask; m != 0; m &= m - 1)
                p.samplers.push_back(values[std::countr_zero(m)]);
        }
        passes_.push_back(std::move(p));
    }
    // Reported only when a pass was built, so a failed build does not mark the definition.
    if (!passes_.empty() && g_dx9Services.idSetResident != nullptr)
        g_dx9Services.idSetResident(dev_->slot, 8, id_);
}

const void* Dx9ChunkProgram::SetupPass(uint32_t pass, void* outputs)
{
    if (pass >= passes_.size())
        return nullptr;
    Dx9ShaderState& s = dev_->shader;
    const ChunkPass& p = passes_[pass];
    const uint8_t* rec = p.record;

    // The pixel shader first: without it the pass cannot be drawn.
    const Dx9ConstantMap* map = nullptr;
    IHostPixelShader9* shader = Dx9ShaderCacheGetPixelShader(s.cache, p.pixelRecord, &map);
    if (shader == nullptr)
        return nullptr;
    // Set only after the shader is found, so a failed set-up leaves both this index and the
    // device's states as they were.
    current_ = pass;

    const uint32_t passFlags = Read32(rec + 48);
    // The first matching bit decides, so 0x80 wins over 0x100 and 0x200. With none of them, the
    // device's own fog colour is used.
    const uint32_t fog = (passFlags & 0x80)    ? 0u
                         : (passFlags & 0x100) ? 0xFF7F7F7Fu
                         : (passFlags & 0x200) ? 0xFFFFFFFFu
                                               : dev_->fogArgb;
    const uint32_t renderCount = Read32(rec + 8);
    Dx9ApplyPassRenderStates(dev_, renderCount != 0 ? reinterpret_cast<const uint32_t*>(Target(rec + 12)) : nullptr,
                             p.cullMode, fog);

    // An empty mask is still a full record: it sends every state cached for the stage back to its
    // default.
    static const uint32_t kNoStates[1] = {0};
    const uint32_t stageCount = Read32(rec + 32);
    const auto* stageWords = stageCount != 0 ? reinterpret_cast<const uint32_t*>(Target(rec + 36)) : nullptr;
    // State 24, TEXTURETRANSFORMFLAGS, with 0x100, the Direct3D flag for projected coordinates.
    static const uint32_t kProjected[2] = {1u << 24, 0x100};
    for (uint32_t h = 0; h < p.textures.size(); ++h) {
        // The "none" word has bit 0x100 set too, so it must be ruled out before the bit is tested.
        // Textures past the stage count are not projected.
        const bool projected = h < stageCount && stageWords[h] != kNone && (stageWords[h] & 0x100) != 0;
        Dx9ShaderApplyStageStates(dev_, h, projected ? 2 : 1, projected ? kProjected : kNoStates);
    }
    for (uint32_t h = 0; h < p.textures.size(); ++h) {
        // The pass stores a position for each list; the length follows from the mask, one word
        // plus one per set bit.
        const uint32_t* list = p.samplers.data() + p.samplers[1 + h];
        Dx9ShaderApplySamplerStates(dev_, h, 1 + uint32_t(std::popcount(list[0])), list);
    }
    // Compares with the pointer that Dx9ShaderResetFixed and Dx9ShaderReset clear, so a pass after
    // either sends its shader again.
    if (shader != s.pixelShader) {
        Dx9CheckResult(dev_->device->SetPixelShader(shader), kSource, __LINE__);
        s.pixelShader = shader;
    }
    // The caller must pass a Dx9PassOutputs. It is filled only on success, so a null result means
    // its content must not be used.
    auto* out = static_cast<Dx9PassOutputs*>(outputs);
    out->pixelMap = map;
    out->textureCount = uint32_t(p.textures.size());
    out->textures = p.textures.data();
    out->stageCount = stageCount;
    out->stageWords = stageWords;
    out->transformWords = p.transforms.data();
    out->passFlags = Read32(rec + 48);
    return this;
}

}   // namespace

// Merges three sources into one record: the pass's list, the cull mode and the fog colour. They go
// out together because Dx9ShaderApplyRenderStates resets whatever a record leaves out.
void Dx9ApplyPassRenderStates(Dx9Device* dev, const uint32_t* list, uint32_t cullMode, uint32_t fogColour)
{
    Dx9ShaderState& s = dev->shader;
    uint32_t values[64] = {};
    uint32_t masks[2] = {0, 0};
    if (list != nullptr) {
        // Values are spread by state number first, so that the cull mode and fog colour can
        // replace or join them whatever the list names.
        const uint32_t* v = list + 2;
        for (uint32_t w = 0; w < 2; ++w)
            for (uint32_t m = list[w]; m != 0; m &= m - 1)
                values[32 * w + uint32_t(std::countr_zero(m))] = *v++;
        masks[0] = list[0];
        masks[1] = list[1];
    }
    if (cullMode != kNone) {
        // Replaces a cull mode from the list; kNone leaves the list's own.
        masks[0] |= 1u << 22;
        values[22] = cullMode;
    }
    // State 34 is FOGCOLOR, found in the second mask word as bit 2.
    constexpr uint32_t kFogBit = 1u << (34 - 32);
    if (dev->fogOn) {
        masks[1] |= kFogBit;
        values[34] = fogColour;
    } else if (s.renderMask[1] & kFogBit) {
        // Fog is off: the colour last set stays.
        masks[1] |= kFogBit;
        // Without the bit the record would send the default colour. Carrying the cached value over
        // costs no device call, as it equals what is held.
        values[34] = s.render[34];
    }
    // Two masks and at most 64 values. A list that sets state 27 to 1, with cull mode 3 and no fog
    // colour, becomes {0x08400000, 0, 3, 1}, where state 22 comes before 27.
    uint32_t merged[66] = {masks[0], masks[1]};
    uint32_t count = 2;
    for (uint32_t w = 0; w < 2; ++w)
        for (uint32_t m = masks[w]; m != 0; m &= m - 1)
            merged[count++] = values[32 * w + uint32_t(std::countr_zero(m))];
    Dx9ShaderApplyRenderStates(dev, count, merged);
}

bool Dx9ChunkValidate(const uint8_t* chunk)
{
    // The header's fields end at byte 32, which is the 8 leading bytes plus the 24 demanded here.
    // The caller must provide at least the first 8 bytes.
    if (chunk == nullptr || reinterpret_cast<uintptr_t>(chunk) % 4 != 0 || Read32(chunk + 4) < 24)
        return false;
    // The end comes from the chunk's own length word, so the caller must make sure that this many
    // bytes are really there.
    const Bounds b(chunk, chunk + 8 + uint64_t(Read32(chunk + 4)));
    const uint32_t textureCount = Read32(chunk + 8);
    const uint32_t shaderCount = Read32(chunk + 16);
    const uint32_t techniqueCount = Read32(chunk + 24);
    // Each of the three tables holds 4-byte offsets. An empty table still needs an offset that
    // lands inside the chunk or at its end.
    const uint8_t* textures = b.Range(chunk + 12, 4 * uint64_t(textureCount));
    const uint8_t* shaders = b.Range(chunk + 20, 4 * uint64_t(shaderCount));
    const uint8_t* techniques = b.Range(chunk + 28, 4 * uint64_t(techniqueCount));
    if (textures == nullptr || shaders == nullptr || techniques == nullptr)
        return false;
    for (uint32_t i = 0; i < textureCount; ++i) {
        const uint8_t* tex = b.Range(textures + 4 * i, 12);
        if (tex == nullptr)
            return false;
        const uint32_t words = Read32(tex + 4);
        // A texture without sampler states: its list offset is not followed, here or in Build.
        if (words == 0)
            continue;
        const uint8_t* list = b.Range(tex + 8, 4 * uint64_t(words));
        if (list == nullptr || !ValidStateList(reinterpret_cast<const uint32_t*>(list), words, 1, false))
            return false;
    }
    // Sized after the shader table was found to fit, so a wild count cannot ask for a huge
    // allocation. Filled before the techniques, because passes are checked against the kind of
    // each shader.
    std::vector<bool> pixel(shaderCount);
    for (uint32_t i = 0; i < shaderCount; ++i) {
        bool isPixel = false;
        const uint8_t* rec = b.Range(shaders + 4 * i, 28);
        if (rec == nullptr || !ValidRecord(b, rec, &isPixel))
            return false;
        pixel[i] = isPixel;
    }
    // No technique at all is still a valid chunk; the choice then finds none and gives -1.
    for (uint32_t t = 0; t < techniqueCount; ++t) {
        const uint8_t* tech = b.Range(techniques + 4 * t, 28);
        if (tech == nullptr || Read32(tech) != DX9_CHUNK_TECH_TAG || !b.Name(tech + 8))
            return false;
        const uint32_t passCount = Read32(tech + 16);
        const uint8_t* passes = b.Range(tech + 20, 4 * uint64_t(passCount));
        if (passes == nullptr)
            return false;
        for (uint32_t n = 0; n < passCount; ++n) {
            const uint8_t* pass = b.Range(passes + 4 * n, 52);
            if (pass == nullptr || !ValidPass(b, pass, textureCount, shaderCount, pixel))
                return false;
        }
    }
    // From here on, Target and Element may be used on the fields checked above.
    return true;
}

int32_t Dx9ChunkChooseTechnique(const uint8_t* chunk, uint32_t quality, uint32_t vertexVersion,
                                uint32_t pixelVersion, uint32_t definitionId)
{
    // Quality 0 selects no technique at all, so the build ends without passes.
    if (quality == 0)
        return -1;
    const uint32_t count = Read32(chunk + 24);
    int32_t lastCompatible = -1;
    for (uint32_t t = 0; t < count; ++t) {
        const uint8_t* tech = Element(chunk + 28, t);
        // The technique states the least vertex and pixel shader versions it needs at bytes 24 and
        // 26; both must be met.
        if (vertexVersion < Read16(tech + 24) || pixelVersion < Read16(tech + 26))
            continue;
        lastCompatible = int32_t(t);
        const char first = char(*Target(tech + 8));
        // The first letter of the name gives the level: h is 3, m is 2, l is 1.
        const uint32_t level = first == 'h' ? 3 : first == 'm' ? 2 : first == 'l' ? 1 : 0;
        if (level == 0) {
            LogMsg(LOG_LEVEL_ERROR, "Invalid shader technique name for %u.", definitionId);
            // A compatible technique with any other first letter is logged and still taken at
            // once, ahead of those after it.
            return int32_t(t);
        }
        // The first match wins, so the order in the chunk matters: with h, m, l and quality 2, h
        // is passed over and m is taken. If l came first, it would win at any quality.
        if (quality >= level)
            return int32_t(t);
    }
    // Nothing suited the quality, so the last technique the hardware can run is used: a lone h
    // technique is taken even at quality 1. It is -1 when none can run.
    return lastCompatible;
}

// A failed build still returns an object, with no passes, so callers have to check PassCount. The
// caller owns the object and ends it with Destroy(true).
Dx9ShaderObject* Dx9ChunkProgramCreate(Dx9Device* dev, uint32_t definitionId)
{
    auto* program = new Dx9ChunkProgram(dev, definitionId);
    program->Build();
    return program;
}

bool Dx9ChunkProgramPass(Dx9ShaderObject* program, uint32_t pass, Dx9ChunkPassView* view)
{
    // Gives null for a null pointer or the other kind of shader object, so both lead to false.
    auto* chunk = dynamic_cast<Dx9ChunkProgram*>(program);
    return chunk != nullptr && chunk->View(pass, view);
}
