/*
 * Turns the layer records of a material's passes into compact token blocks and replays those
 * blocks on the device as fixed-function texture, sampler and render states. Dx9ShaderStageMake
 * creates a program whose Build fetches the records of one pass after another and has
 * Dx9ShaderStageCompile append a block to one shared token vector. SetupPass later walks a block
 * in the order in which it was written, so a layout change has to be made on both sides. Compiling
 * is all or nothing: on failure the vector is cut back to its former length, and a pass that stays
 * unbuilt leaves the program with no passes.
 */
#include "Engine/Dx9/Dx9ShaderStage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrStage.h"
#include "Host/Gfx/HostD3d9.h"

namespace {

constexpr char kSource[] = "Dx9ShaderStage";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxPasses = 8;
constexpr uint32_t kMaxRecords = 7;

// Direct3D values used here.
enum : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG2 = 3,
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_COMPLEMENT = 0x10,
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTCOLOR = 9,
    CMP_LESS = 2,
    CMP_LESSEQUAL = 4,
    CMP_GREATEREQUAL = 7,
    STENCIL_REPLACE = 3,
    STENCIL_INCRSAT = 4,
    STENCIL_DECRSAT = 5,
    FILTER_POINT = 1,
    FILTER_LINEAR = 2,
    FILTER_ANISOTROPIC = 3,
    ADDRESS_CLAMP = 3,
};
// Texture-stage, sampler and render states.
enum : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    SAMP_MIPMAPLODBIAS = 8,
    SAMP_MAXANISOTROPY = 10,
    RS_FILLMODE = 8,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
};

// Engine texture operation -> Direct3D operation, arguments swapped,
// complement sense.
struct TextureOp {
    uint32_t op;
    bool swapped;
    bool sense;
};
// Indexes not assigned below keep TOP_DISABLE, which StageBlock takes as "cannot be drawn this
// way". Two indexes can share an operation and differ in argument order: 5 and 19 both give 18,
// but 19 puts the source in argument 2.
constexpr std::array<TextureOp, 24> kTextureOps = [] {
    std::array<TextureOp, 24> t{};
    for (TextureOp& e : t)
        e = {TOP_DISABLE, false, false};
    t[0] = {2, false, false};
    t[3] = {7, false, false};
    t[5] = {18, false, false};
    t[6] = {11, false, false};
    t[7] = {13, false, false};
    t[11] = {15, false, false};
    t[13] = {4, false, false};
    t[14] = {5, false, false};
    t[15] = {4, false, true};
    t[16] = {3, false, false};
    t[19] = {18, true, false};
    t[21] = {16, false, false};
    t[22] = {16, true, false};
    t[23] = {22, false, false};
    return t;
}();
// An index into kTextureOps, not a Direct3D operation value; StageBlock compares it with the
// record's modes.
constexpr uint32_t kBumpOp = 23;

// Blend mode -> source, destination, alpha test (0 none, 1 plain, 2
// inverted) and, for a mode with a fog colour of its own, that colour while
// fog is on (the others keep the device's). Every frame-buffer blend the
// engine's layer compiler writes (0-22) has a row: the post-processing
// fallback quad, for one, blends with 14.
struct BlendMode {
    uint32_t src, dst, alphaTest;
    bool ownFog;
    uint32_t fogColour;
};
// The zero factors of row 0 do not reach the device, because RenderBlock sets no blend states for
// mode 0. SetupPass still reads the fog fields of that row.
constexpr BlendMode kBlendModes[23] = {
    {0, 0, 0, false, 0},
    {BLEND_ONE, BLEND_ZERO, 1, false, 0},
    {BLEND_ONE, BLEND_ZERO, 2, false, 0},
    {BLEND_ONE, BLEND_ONE, 0, true, 0},
    {BLEND_SRCALPHA, BLEND_ONE, 1, true, 0},
    {BLEND_ONE, BLEND_SRCALPHA, 1, true, 0},
    {BLEND_ONE, BLEND_INVSRCCOLOR, 0, true, 0},
    {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, false, 0},
    {BLEND_INVSRCALPHA, BLEND_SRCALPHA, 2, false, 0},
    {BLEND_SRCCOLOR, BLEND_INVSRCCOLOR, 0, true, 0},
    {BLEND_INVSRCCOLOR, BLEND_SRCCOLOR, 0, true, 0xFFFFFFFFu},
    {BLEND_ONE, BLEND_INVSRCALPHA, 0, true, 0},
    {BLEND_INVSRCALPHA, BLEND_ONE, 0, true, 0},
    {BLEND_DESTCOLOR, BLEND_ZERO, 0, true, 0xFFFFFFFFu},
    {BLEND_DESTCOLOR, BLEND_SRCCOLOR, 0, true, 0xFF7F7F7Fu},
    {BLEND_ZERO, BLEND_INVSRCCOLOR, 0, true, 0},
    {BLEND_ZERO, BLEND_ONE, 0, false, 0},
    {BLEND_ONE, BLEND_ZERO, 1, false, 0},
    {BLEND_ONE, BLEND_ZERO, 1, false, 0},
    {BLEND_SRCALPHA, BLEND_ONE, 1, true, 0},
    {BLEND_ONE, BLEND_SRCALPHA, 1, true, 0},
    {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1, false, 0},
    {BLEND_INVSRCALPHA, BLEND_SRCALPHA, 1, false, 0},
};

// Stage flags of a record.
enum : uint32_t {
    SF_VERTEX_COLOURS = 0x60,
    SF_CLAMP_U = 0x80,
    SF_CLAMP_V = 0x100,
    SF_PROJECTED = 0x1000,
    SF_ANISOTROPIC = 0x2000,
    SF_BIAS_UP = 0x4000,
    SF_BIAS_DOWN = 0x8000,
    SF_MIP_POINT = 0x10000,
    SF_MIP_LINEAR = 0x20000,
    SF_ALPHA_REF_HIGH = 0x40000,
    SF_KEEP_EQUAL = 0x80000,
    SF_WIREFRAME = 0x400000,
    SF_BUMP = 0x800000,
    SF_CAMERA_SPACE = 0x1000000,
};

// A list of state values by type, emitted as a mask and the values that
// differ from their defaults.
struct StateSet {
    // Left uninitialised: an entry has a meaning only when its bit in `present` is set. State
    // numbers must stay below 64.
    uint32_t values[64];
    uint64_t present = 0;
    void Set(uint32_t state, uint32_t value)
    {
        values[state] = value;
        present |= uint64_t(1) << state;
    }
};
// Reserves the mask words first, then appends the values in ascending state order, so that a
// reader can pair them with the mask bits. `masks` must cover the highest state used: state 55
// sets bit 23 of the second word, which needs two masks.
template <typename Default>
void Emit(const StateSet& set, uint32_t masks, Default defaultOf, std::vector<uint32_t>* out)
{
    const size_t head = out->size();
    out->resize(head + masks, 0);
    // Clearing the lowest set bit on each turn visits just the states that were set.
    for (uint64_t bits = set.present; bits != 0; bits &= bits - 1) {
        const uint32_t state = uint32_t(std::countr_zero(bits));
        // A default value leaves its mask bit clear and takes no token, so bits and values stay
        // equal in number. SetupPass relies on this when it measures a block by counting bits.
        if (set.values[state] == defaultOf(state))
            continue;
        (*out)[head + state / 32] |= 1u << (state % 32);
        out->push_back(set.values[state]);
    }
}

// A failed read gives 0, so callers cannot tell it from a stored 0.
uint32_t Setting(const Dx9Device* dev, uint32_t id)
{
    uint32_t value = 0;
    return Dx9DevGetState(dev, id, &value) ? value : 0;
}

// Source argument of a record: TEXTURE, TFACTOR, DIFFUSE or CURRENT.
uint32_t SourceArg(uint32_t flags, uint32_t texture, uint32_t factor, uint32_t diffuse)
{
    // When several flags are set the first match wins: texture, then factor, then diffuse. CURRENT
    // is what remains when none is set.
    return (flags & texture) ? TA_TEXTURE : (flags & factor) ? TA_TFACTOR : (flags & diffuse) ? TA_DIFFUSE : TA_CURRENT;
}
uint32_t OtherArg(uint32_t flags, uint32_t factor, uint32_t diffuse)
{
    return (flags & factor) ? TA_TFACTOR : (flags & diffuse) ? TA_DIFFUSE : TA_CURRENT;
}

// The state block of texture stage `stage`; false when the device cannot
// do it.
bool StageBlock(const Dx9Device* dev, uint32_t stage, const GrLayerRecord& r, std::vector<uint32_t>* out)
{
    // Both modes come straight from the record, so they are checked against the table size before
    // they index it.
    const uint32_t colourIndex = r.colourMode, alphaIndex = r.alphaMode;
    if (colourIndex >= kTextureOps.size() || alphaIndex >= kTextureOps.size())
        return false;
    if ((dev->adapter.compatFlags & 0x400) && (colourIndex == kBumpOp || alphaIndex == kBumpOp))
        return false;
    const TextureOp& colour = kTextureOps[colourIndex];
    const TextureOp& alpha = kTextureOps[alphaIndex];
    if (colour.op == TOP_DISABLE || alpha.op == TOP_DISABLE)
        return false;
    const uint32_t f = r.argFlags;
    StateSet stageStates;
    // Colour uses bits 0x1, 0x4 and 0x10 for its source, and alpha the bit just above each of
    // them. Flags of 0x5 give TA_TEXTURE, since texture is tested before factor.
    uint32_t source = SourceArg(f, 0x1, 0x4, 0x10);
    // The first stage has no current colour to read: a record that asks
    // for it is not drawable (layer records come from material files).
    if (stage == 0 && source == TA_CURRENT)
        return false;
    // The flag and the operation's sense cancel each other out. Index 15 has its sense set, so
    // with flags 0x1 the source becomes 0x2 | 0x10 = 0x12, while with flags 0x41 it stays a plain
    // 0x2.
    if (((f & 0x40) != 0) != colour.sense)
        source |= TA_COMPLEMENT;
    // The second argument has a complement flag of its own, which the operation's sense does not
    // affect.
    uint32_t other = OtherArg(f, 0x100, 0x400) | ((f & 0x1000) ? uint32_t(TA_COMPLEMENT) : 0u);
    stageStates.Set(TSS_COLOROP, colour.op);
    stageStates.Set(colour.swapped ? TSS_COLORARG2 : TSS_COLORARG1, source);
    stageStates.Set(colour.swapped ? TSS_COLORARG1 : TSS_COLORARG2, other);
    // Alpha mode 16 takes over argument 2 and sets neither alpha argument, so both stay at their
    // defaults and the first-stage check on the alpha source does not apply. RenderBlock also
    // passes over such layers when it looks for the alpha reference.
    if (alphaIndex == 16) {
        stageStates.Set(TSS_ALPHAOP, TOP_SELECTARG2);
    } else {
        uint32_t alphaSource = SourceArg(f, 0x2, 0x8, 0x20);
        if (stage == 0 && alphaSource == TA_CURRENT)
            return false;
        if (((f & 0x80) != 0) != alpha.sense)
            alphaSource |= TA_COMPLEMENT;
        const uint32_t alphaOther = OtherArg(f, 0x200, 0x800) | ((f & 0x2000) ? uint32_t(TA_COMPLEMENT) : 0u);
        stageStates.Set(TSS_ALPHAOP, alpha.op);
        stageStates.Set(alpha.swapped ? TSS_ALPHAARG2 : TSS_ALPHAARG1, alphaSource);
        stageStates.Set(alpha.swapped ? TSS_ALPHAARG1 : TSS_ALPHAARG2, alphaOther);
    }

    StateSet samplers;
    const uint32_t s = r.layerFlags;
    // Read while compiling, so the choice is fixed in the tokens; a later change of the setting
    // does not alter a block already built. The same holds for the device's trilinear switch
    // below.
    const bool engineFilter = Setting(dev, GR_STATE_TEXTURE_OPTION) == 1;
    samplers.Set(SAMP_MAGFILTER, FILTER_LINEAR);
    // Anisotropic filtering needs the device capability even when the record asks for it, and a
    // bump stage gets linear filtering in any case.
    if ((s & SF_ANISOTROPIC || engineFilter) && (dev->adapter.capsFlags & DX9_CAPS_ANISOTROPY) &&
        colourIndex != kBumpOp && alphaIndex != kBumpOp) {
        samplers.Set(SAMP_MINFILTER, FILTER_ANISOTROPIC);
        samplers.Set(SAMP_MAXANISOTROPY, 4);
    } else {
        samplers.Set(SAMP_MINFILTER, FILTER_LINEAR);
    }
    // SF_MIP_POINT overrides each of the three reasons for linear mip filtering.
    samplers.Set(SAMP_MIPFILTER,
                 ((dev->trilinear || (s & SF_MIP_LINEAR) || engineFilter) && !(s & SF_MIP_POINT)) ? FILTER_LINEAR
                                                                                                  : FILTER_POINT);
    // The downward bias wins when both flags are set. Sampler states are 32-bit words, so the
    // float's bit pattern is stored rather than a converted number: -0.5 becomes 0xBF000000.
    if (s & (SF_BIAS_DOWN | SF_BIAS_UP)) {
        const float bias = (s & SF_BIAS_DOWN) ? -0.5f : 0.5f;
        uint32_t bits;
        std::memcpy(&bits, &bias, 4);
        samplers.Set(SAMP_MIPMAPLODBIAS, bits);
    }
    // Projection and clamping are set only for a record that has a texture; otherwise these states
    // stay at their defaults.
    if (r.texture != -1) {
        if (s & SF_PROJECTED)
            stageStates.Set(TSS_TEXTURETRANSFORMFLAGS, 256);
        if (s & SF_CLAMP_U)
            samplers.Set(SAMP_ADDRESSU, ADDRESS_CLAMP);
        if (s & SF_CLAMP_V)
            samplers.Set(SAMP_ADDRESSV, ADDRESS_CLAMP);
    }
    // The stage block goes before the sampler block because SetupPass applies them in that order.
    // Stage defaults depend on the stage number, which is why the lambda captures it. One mask
    // word each is enough, as the states used are below 32.
    Emit(stageStates, 1, [stage](uint32_t state) { return Dx9ShaderStageStateDefault(stage, state); }, out);
    Emit(samplers, 1, [](uint32_t state) { return Dx9ShaderSamplerStateDefault(state); }, out);
    return true;
}

// The render-state block of the blend record; false for a mode the table
// does not have.
bool RenderBlock(const GrLayerRecord* records, uint32_t count, uint32_t flags, std::vector<uint32_t>* out)
{
    // The last record describes the frame-buffer blend, so its colourMode is an index into
    // kBlendModes and not a texture operation.
    const GrLayerRecord& blend = records[count - 1];
    const uint32_t mode = blend.colourMode;
    // This check also covers SetupPass, which later indexes the table with the stored mode without
    // testing it again.
    if (mode >= std::size(kBlendModes))
        return false;
    StateSet states;
    const BlendMode& m = kBlendModes[mode];
    // Mode 0 leaves blending and the alpha test at their defaults.
    if (mode != 0) {
        states.Set(RS_ALPHABLENDENABLE, 1);
        states.Set(RS_SRCBLEND, m.src);
        states.Set(RS_DESTBLEND, m.dst);
        if (m.alphaTest != 0) {
            states.Set(RS_ALPHATESTENABLE, 1);
            uint32_t reference = 1;
            // With reference 0 and GREATEREQUAL every pixel passes, even one with alpha 0. Mode 5
            // adds the source colour in full whatever its alpha, so such pixels still count.
            if (mode == 5) {
                reference = 0;
            } else {
                // The last texture layer whose alpha mode is not 16 decides on the high reference.
                // The loop stops before the blend record, and with no such layer the reference
                // depends on the mode alone.
                const GrLayerRecord* last = nullptr;
                for (uint32_t i = 0; i + 1 < count; ++i)
                    if (records[i].alphaMode != 16)
                        last = &records[i];
                if (last != nullptr && (last->layerFlags & SF_ALPHA_REF_HIGH))
                    reference = 192;
                else if (mode == 1 || mode == 2)
                    reference = 128;
            }
            // The inverted test mirrors the reference. Mode 2 without the high flag has reference
            // 128 and so keeps alpha up to 255 - 128 = 127; with the flag it keeps alpha up to 63.
            if (m.alphaTest == 2) {
                states.Set(RS_ALPHAFUNC, CMP_LESSEQUAL);
                states.Set(RS_ALPHAREF, 255 - reference);
            } else {
                states.Set(RS_ALPHAFUNC, CMP_GREATEREQUAL);
                states.Set(RS_ALPHAREF, reference);
            }
        }
    }
    // Flag 0x4 takes precedence over 0x8 when both are set.
    states.Set(RS_CULLMODE, (flags & 0x4) ? 3 : (flags & 0x8) ? 2 : 1);
    // Only the first matching flag counts. The third case changes the comparison and leaves the
    // pass operation at its default. The two counting flags, 0x800000 and 0x1000000, are also part
    // of the mask 0x1800020 with which Dx9ShaderStageCompile turns colour writes off.
    if (flags & 0x800000)
        states.Set(RS_STENCILPASS, STENCIL_INCRSAT);
    else if (flags & 0x1000000)
        states.Set(RS_STENCILPASS, STENCIL_DECRSAT);
    else if (flags & 0x2000000)
        states.Set(RS_STENCILFUNC, CMP_LESS);
    else
        states.Set(RS_STENCILPASS, STENCIL_REPLACE);
    if (blend.layerFlags & SF_WIREFRAME)
        states.Set(RS_FILLMODE, 2);
    // Two mask words are needed because the stencil states, 55 and 56, lie beyond the first 32.
    Emit(states, 2, [](uint32_t state) { return Dx9ShaderRenderStateDefault(state); }, out);
    return true;
}

// All callers share one flag, so just the first failure in the process is logged, whatever its
// message. The constant false lets a caller return the result directly.
bool FailOnce(const char* what)
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        LogMsg(LOG_LEVEL_ERROR, "Dx9ShaderStage: %s; the pass is not built.", what);
    }
    return false;
}

// Holds the token blocks of all passes of one definition. Build runs once after construction;
// SetupPass then selects the pass that VertexDescription reports on. Pointers handed out by
// SetupPass, VertexDescription and Block lead into tokens_ and hold only until Destroy.
class Dx9StageProgram final : public Dx9ShaderObject {
public:
    Dx9StageProgram(Dx9Device* dev, uint32_t id) : dev_(dev), id_(id) { tokens_.reserve(64); }

    void Build();
    bool BuildPass(uint32_t pass, bool* last);

    // Afterwards SetupPass and Block return null, because the pass count is 0. With `free` set the
    // object deletes itself, so it must come from new and must not be touched again.
    void Destroy(bool free) override
    {
        tokens_.clear();
        passCount_ = 0;
        if (free)
            delete this;
    }
    const void* SetupPass(uint32_t pass, void* outputs) override;
    uint32_t PassCount() override { return passCount_; }
    void VertexDescription(uint32_t* recordId, uint32_t* flags, uint32_t* stageCount,
                           const uint32_t** stages) override
    {
        // The pass is the one last given to SetupPass, or pass 0 before any such call. The
        // assertion fails for a program without passes.
        ED_ASSERT_MSG(current_ < passCount_, kSource);
        const uint32_t* block = tokens_.data() + passes_[current_].offset;
        *recordId = DX9_SHADER_GENERATED;
        *flags = block[2];
        *stageCount = passes_[current_].records - 1;
        *stages = block + 3;
    }
    uint32_t Prepare() override { return passCount_ != 0 ? 1 : 0; }

    const uint32_t* Block(uint32_t pass, uint32_t* records) const
    {
        // `*records` is left unwritten when the pass does not exist.
        if (pass >= passCount_)
            return nullptr;
        *records = passes_[pass].records;
        return tokens_.data() + passes_[pass].offset;
    }

private:
    // `records` counts the blend record too, and 0 means the pass is not built. A position is kept
    // instead of a pointer because tokens_ can move as later passes are appended.
    struct Pass {
        uint32_t records = 0;
        uint32_t offset = 0;
    };
    Dx9Device* dev_;
    uint32_t id_;
    uint32_t passCount_ = 0;
    Pass passes_[kMaxPasses];
    std::vector<uint32_t> tokens_;
    // Used in both directions by materialDefGetPass: the entry of a pass holds the record limit
    // before the call and the number of records given after it.
    uint32_t limits_[kMaxPasses] = {};
    uint32_t current_ = 0;
};

bool Dx9StageProgram::BuildPass(uint32_t pass, bool* last)
{
    ED_ASSERT_MSG(pass < kMaxPasses && passes_[pass].records == 0, kSource);
    // One record more than there are texture stages, for the blend. Two stages allow 3 records;
    // eight would allow 9, which is cut to 7.
    uint32_t limit = std::min(dev_->adapter.textureStages + 1, kMaxRecords);
    const size_t offset = tokens_.size();
    GrLayerRecord records[kMaxRecords + 1];
    // Two records, one texture layer and the blend, are the smallest pass. A device with no
    // texture stages starts at limit 1, so the loop does not run and the build fails.
    for (; limit >= 2; --limit) {
        limits_[pass] = limit;
        uint32_t flags = 0, lastPass = 0;
        // A refusal by the engine ends the attempt at once; only a failed compile leads to a try
        // with fewer records.
        if (g_dx9Services.materialDefGetPass == nullptr ||
            g_dx9Services.materialDefGetPass(id_, pass, limits_, records, &flags, &lastPass) == 0)
            return false;
        // The engine's count is checked before it is used to index the records or the table.
        const uint32_t count = limits_[pass];
        if (count < 2 || count > limit)
            return FailOnce("the engine gave a pass past its record limit");
        if (Dx9ShaderStageCompile(dev_, pass, records, count, flags, &tokens_)) {
            passes_[pass] = {count, uint32_t(offset)};
            *last = lastPass != 0;
            return true;
        }
        tokens_.resize(offset);
    }
    return false;
}

void Dx9StageProgram::Build()
{
    for (uint32_t pass = 0; pass < kMaxPasses; ++pass) {
        bool last = false;
        if (!BuildPass(pass, &last))
            break;
        // The pass count is set only when the pass marked as last has been built. A definition
        // whose second pass fails, or that has no last pass among the first eight, therefore ends
        // up with none.
        if (last) {
            passCount_ = pass + 1;
            tokens_.shrink_to_fit();
            break;
        }
    }
    // A pass that failed leaves the program without passes. It is reported
    // resident all the same: the engine then releases it with its
    // definition, so that a definition made later under the same id gets a
    // program of its own instead of this empty one.
    if (passCount_ == 0)
        tokens_.clear();
    if (g_dx9Services.idSetResident != nullptr)
        g_dx9Services.idSetResident(dev_->slot, 8, id_);
}

const void* Dx9StageProgram::SetupPass(uint32_t pass, void* outputs)
{
    if (pass >= passCount_)
        return nullptr;
    current_ = pass;
    const uint32_t n = passes_[pass].records;
    const uint32_t* block = tokens_.data() + passes_[pass].offset;
    const uint32_t mode = block[0];
    // Skips the three header words and the three arrays of n words. With n = 3 the stage words
    // begin at 3, the textures at 6, the transforms at 9 and the first state block at 12.
    const uint32_t* p = block + 3 + 3 * n;
    for (uint32_t stage = 0; stage + 1 < n; ++stage) {
        // A piece is one mask word plus one value for each bit set in it. The returned pointer
        // serves as the start of the next piece, so the calls must keep this order.
        p = Dx9ShaderApplyStageStates(dev_, stage, 1 + uint32_t(std::popcount(p[0])), p);
        p = Dx9ShaderApplySamplerStates(dev_, stage, 1 + uint32_t(std::popcount(p[0])), p);
    }
    // The stage after the pass's last one ends the cascade: it goes back to
    // its defaults (colour operation disabled), whatever a pass of more
    // stages left there, else a one-stage pass drawn after a two-stage one
    // would go on combining with the unbound second stage.
    if (n - 1 < DX9_SHADER_STAGES) {
        // A mask with no bits set and no values after it.
        static const uint32_t kEmpty[1] = {0};
        Dx9ShaderApplyStageStates(dev_, n - 1, 1, kEmpty);
    }
    // The fog colour goes with the render states, so that applying them
    // does not return it to its default.
    const BlendMode& blend = kBlendModes[mode];
    // After the loop `p` stands at the render-state block.
    Dx9ApplyPassRenderStates(dev_, p, kNone, blend.ownFog ? blend.fogColour : dev_->fogArgb);
    Dx9ShaderState& s = dev_->shader;
    // Fixed-function texture stages take effect only with no pixel shader bound. The cached
    // pointer is cleared along with the device's, so the next pass can skip the call.
    if (s.pixelShader != nullptr) {
        Dx9CheckResult(dev_->device->SetPixelShader(nullptr), kSource, __LINE__);
        s.pixelShader = nullptr;
    }
    // The outputs point into the token block and are not copies. The counts are n - 1 because the
    // last entry of each array belongs to the blend record.
    auto* out = static_cast<Dx9PassOutputs*>(outputs);
    out->pixelMap = nullptr;
    out->textureCount = n - 1;
    out->textures = block + 3 + n;
    out->stageCount = n - 1;
    out->stageWords = block + 3;
    out->transformWords = block + 3 + 2 * n;
    out->passFlags = block[1];
    return this;
}

}   // namespace

bool Dx9ShaderStageCompile(const Dx9Device* dev, uint32_t pass, const GrLayerRecord* records, uint32_t count,
                           uint32_t flags, std::vector<uint32_t>* tokens)
{
    ED_ASSERT_MSG(count >= 2 && count <= kMaxRecords, kSource);
    const GrLayerRecord& blend = records[count - 1];
    // A blend record that names a pixel or vertex program cannot be drawn with texture stages.
    // Nothing has been appended yet, so there is nothing to undo.
    if (blend.pixelProgram != -1 || blend.vertexProgram != -1)
        return false;
    // Earlier passes may already be in the vector, so failures below cut it back to this length
    // and not to zero.
    const size_t start = tokens->size();
    std::vector<uint32_t>& t = *tokens;
    t.push_back(blend.colourMode);
    // Places for the pass flags and the vertex-colour word, filled in at the end because the loops
    // below still add flags.
    t.push_back(0);
    t.push_back(0);
    uint32_t passFlags = 0, vertexColours = 0;
    if (pass > 0 && (flags & 0x44000000))
        passFlags |= DX9_PASS_NO_EQUAL;
    // No colour takes precedence over alpha only when both are asked for.
    if (flags & 0x1800020)
        passFlags |= DX9_PASS_NO_COLOUR;
    else if (flags & 0x40)
        passFlags |= DX9_PASS_ALPHA_ONLY;
    bool keepEqual = false;
    for (uint32_t i = 0; i < count; ++i) {
        const GrLayerRecord& r = records[i];
        // Bits 0x30 are the diffuse source flags that StageBlock reads for colour and alpha.
        if ((r.layerFlags & SF_VERTEX_COLOURS) || (r.argFlags & 0x30))
            vertexColours = 1;
        keepEqual |= (r.layerFlags & SF_KEEP_EQUAL) != 0;
    }
    // One record with SF_KEEP_EQUAL cancels the flag for the whole pass.
    if (keepEqual)
        passFlags &= ~uint32_t(DX9_PASS_NO_EQUAL);
    // Stage words.
    for (uint32_t i = 0; i < count; ++i) {
        const GrLayerRecord& r = records[i];
        // A record without texture or coordinates still gets a word, so the stage words stay n
        // long and the arrays after them keep their positions.
        if (r.texture == -1 || r.coordSource == GR_COORD_NONE) {
            t.push_back(kNone);
            continue;
        }
        const bool generated = r.coordSource < 0;
        if (generated && r.coordSource < -3) {
            tokens->resize(start);
            return FailOnce("a record names an unknown coordinate source");
        }
        uint32_t word = !generated             ? uint32_t(r.coordSource)
                        : r.coordSource == -1 ? 44u
                        : r.coordSource == -2 ? 43u
                                              : 0x2028u;
        if (r.layerFlags & SF_PROJECTED) {
            // Projected coordinates come from camera-space generated ones.
            if (!(r.layerFlags & SF_CAMERA_SPACE) || !generated) {
                tokens->resize(start);
                return FailOnce("a record projects coordinates that are not generated in camera space");
            }
            word += 0x100;
        }
        // The parts occupy separate bits, so adding them does not carry. Source -2, projected and
        // without a transform, gives 43 + 0x100 + 0x200 = 0x32B; with a camera-space transform it
        // gives 43 + 0x100 + 0x10000 = 0x1012B.
        if (r.transform != -1)
            word += (r.layerFlags & SF_CAMERA_SPACE) ? 0x10000 : 0x8000;
        else if (generated)
            word += 0x200;
        t.push_back(word);
    }
    // A texture of -1 turns into 0xFFFFFFFF, the same value as kNone.
    for (uint32_t i = 0; i < count; ++i)
        t.push_back(uint32_t(records[i].texture));
    for (uint32_t i = 0; i < count; ++i) {
        const GrLayerRecord& r = records[i];
        if (r.transform == -1) {
            t.push_back(kNone);
            continue;
        }
        passFlags |= DX9_PASS_TEX_TRANSFORMS;
        // Transform 2 on a bump record is stored as 0x102.
        t.push_back(uint32_t(r.transform) + ((r.layerFlags & SF_BUMP) ? 0x100 : 0));
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
        if (records[i].layerFlags & SF_BUMP)
            passFlags |= DX9_PASS_BUMP;
        // The failure goes back to BuildPass, which then asks for the pass with one record fewer.
        if (!StageBlock(dev, i, records[i], tokens)) {
            tokens->resize(start);
            return false;
        }
    }
    if (!RenderBlock(records, count, flags, tokens)) {
        tokens->resize(start);
        return false;
    }
    // Written by position, since the vector may have moved while it grew.
    t[start + 1] = passFlags;
    t[start + 2] = vertexColours;
    return true;
}

// The caller gets the object even when no pass could be built, and releases it through Destroy
// with `free` set.
Dx9ShaderObject* Dx9ShaderStageMake(Dx9Device* dev, uint32_t definitionId)
{
    auto* program = new Dx9StageProgram(dev, definitionId);
    program->Build();
    return program;
}

const uint32_t* Dx9ShaderStageBlock(Dx9ShaderObject* program, uint32_t pass, uint32_t* records)
{
    // The cast gives null for a null pointer or another kind of shader object, and the function
    // then returns null without writing `*records`.
    auto* stage = dynamic_cast<Dx9StageProgram*>(program);
    return stage != nullptr ? stage->Block(pass, records) : nullptr;
}
