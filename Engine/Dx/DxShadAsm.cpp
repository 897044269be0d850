// DxShadAsm: the fixed vertex program and program relocation (see DxShadAsm.h).

#include "Engine/Dx/DxShadAsm.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9ShaderTokens.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMatConst.h"

namespace {

// Produces version 1.1 shader token streams, either by generating a complete vertex program from
// an 84-byte key or by copying a supplied program with its constants renumbered. Both routes run
// through one Assembler, which hands out temporaries and constant registers, records a binding for
// each constant it places, and collects a mask of the matrix groups the code reads. Supplied
// vertex programs may contain macro opcodes, which expand through the same fog, texture-coordinate
// and world-space routines that the generated program uses. Errors do not unwind: the first one is
// remembered, and Finish then empties both outputs and returns 0. Finish must therefore be the
// last step, as it also sorts the bindings.
constexpr uint32_t kVersionVs = 0xFFFE0101u, kVersionPs = 0xFFFF0101u;
constexpr uint32_t kEndToken = 0x0000FFFFu;
constexpr uint32_t kMacroFog = 0xF000, kMacroTex = 0xF001, kMacroWorldPos = 0xF002, kMacroWorldNormal = 0xF003;
// Logical constants may take registers 0 to 74 of a vertex program. The bone rows start at 75,
// which leaves them 21 of the 96 registers, or seven bones of three rows.
constexpr uint32_t kVertexRegisters = 75, kPixelRegisters = 8, kTableSize = 96;
constexpr uint32_t kBones = 75;
constexpr uint32_t kMaxSets = 7;
// Fixed ids.
enum : uint32_t {
    // Ids are consecutive within a group, so a routine reaches row r or light i by adding it to
    // the first id. The light groups are eight apart (18, 26, 34, 42), which is why light counts
    // are capped at 8.
    kWvp = 0, kWorld = 4, kView = 7, kWorldView = 10, kViewProj = 13, kAmbient = 17, kLightDir = 18,
    kLightDirDiffuse = 26, kPointPos = 34, kPointDiffuse = 42, kTexTrans = 50, kFogParams = 67, kHaze = 68,
    kCamera = 69, kZhot = 71, kSkinScale = 74,
};
// FVF bits read here.
constexpr uint32_t kFvfPositionMask = 0x00E, kFvfXyzb1 = 0x006, kFvfDiffuse = 0x040;

// Constant names of programs, sorted for binary search.
struct NameTable {
    std::vector<std::pair<std::string, uint32_t>> names;
    NameTable()
    {
        // Each name gets its row number appended and the id that goes with it: row 1 of
        // grTexTrans2T is 50 + 8 + 1 = 59.
        auto rows = [this](const char* base, uint32_t first, uint32_t count) {
            for (uint32_t r = 0; r < count; ++r)
                names.emplace_back(std::string(base) + std::to_string(r), first + r);
        };
        rows("grWorldViewProjT", kWvp, 4);
        rows("grWorldT", kWorld, 3);
        rows("grViewT", kView, 3);
        rows("grWorldViewT", kWorldView, 3);
        rows("grViewProjT", kViewProj, 4);
        for (uint32_t k = 0; k < 4; ++k)
            rows(("grTexTrans" + std::to_string(k) + "T").c_str(), kTexTrans + 4 * k, 4);
        names.emplace_back("grLightAmbient", kAmbient);
        names.emplace_back("grLightDir0", kLightDir);
        names.emplace_back("grLightDirDiffuse0", kLightDirDiffuse);
        names.emplace_back("grFogColor", 66);
        names.emplace_back("grFogParams", kFogParams);
        names.emplace_back("grCamera", kCamera);
        names.emplace_back("grConstColor", 70);
        names.emplace_back("grZhot", kZhot);
        names.emplace_back("grHalf", 72);
        names.emplace_back("grOne", 73);
        // The lookup is a binary search using strcmp order, so new names may be added anywhere
        // above this sort but not after it.
        std::sort(names.begin(), names.end());
    }
};

// Splits a parameter token into register type, number and write mask. The type is stored in two
// pieces, bits 28-30 and bits 11-12, and the latter become bits 3-4. For example 0xC0010001 gives
// type 4, number 1 and mask x, which is oFog. Swizzles and source modifiers are not kept.
Dx9Reg ParamReg(uint32_t token)
{
    Dx9Reg r;
    r.type = uint8_t(((token >> 28) & 7) | ((token >> 8) & 0x18));
    r.number = uint16_t(token & 0x7FF);
    r.mask = uint8_t((token >> 16) & 0xF);
    return r;
}

// Holds the state of one build: registers in use, constants placed, values already computed and
// the first refusal. Construct a new one for each program, since the constructor is what clears
// this state and the caller's vectors. The key may be null for pixel programs, because the
// routines that read it are reached through vertex code.
class Assembler {
public:
    Assembler(uint32_t caps, const DxShadKey* key, uint32_t materialSet, bool pixel, std::vector<uint32_t>* tokens,
              std::vector<DxShadBinding>* bindings)
        : m_caps(caps), m_key(key), m_materialSet(materialSet), m_pixel(pixel), m_out(tokens), m_bindings(bindings)
    {
        std::fill(std::begin(m_constMap), std::end(m_constMap), -1);
        std::fill(std::begin(m_table), std::end(m_table), -1);
        m_out->clear();
        m_out->reserve(512);
        m_bindings->clear();
        if (key != nullptr)
            m_skinned = (key->word[DX_SHAD_KEY_FVF] & kFvfPositionMask) == kFvfXyzb1;
        Forget();
    }

    void BuildFixed();
    void Relocate(uint32_t size, const uint32_t* tokens, uint32_t nameCount, const char* const* names);
    // 1 on success; on a refusal the log line, and nothing built.
    uint32_t Finish(const char* what);
    uint32_t Groups() const { return m_groups; }

private:
    void Refuse(const char* reason)
    {
        // Later refusals are often consequences of the first, so the first reason is the one kept
        // for the log.
        if (m_refused == nullptr)
            m_refused = reason;
    }
    bool Refused() const { return m_refused != nullptr; }

    // Temporaries --------------------------------------------------------------------------------
    Dx9Reg Alloc()
    {
        // Takes the lowest register whose bit is clear. When none is left it still returns r0, so
        // the calling routine can run on to its end and the output is discarded later.
        for (uint32_t i = 0; i < 32; ++i) {
            if (!(m_temps & (1u << i))) {
                m_temps |= 1u << i;
                return Dx9Temp(i);
            }
        }
        Refuse("more than 32 temporaries");
        return Dx9Temp(0);
    }
    void Free(const Dx9Reg& r)
    {
        // After a refusal the same r0 may have been handed out more than once, so a second free of
        // it is tolerated then.
        ED_ASSERT_MSG((m_temps & (1u << r.number)) || Refused(), "DxShadAsm: freeing a free temporary");
        m_temps &= ~(1u << r.number);
    }
    void Forget()
    {
        // Cached values are dropped without clearing their bits in m_temps, so the caller has to
        // set that mask itself.
        for (int32_t& c : m_cached)
            c = -1;
    }

    // Constants ----------------------------------------------------------------------------------
    uint32_t Assign(uint32_t id)
    {
        const uint32_t m = m_pixel ? kPixelRegisters : kVertexRegisters;
        // The preferred register is the id modulo the register count, so a vertex id below 75
        // keeps its own number while that is free. If it is taken, the lowest free register is
        // used. In a pixel program id 96 gets register 0, and id 104, also 0 modulo 8, gets the
        // first free one.
        uint32_t reg = id % m;
        if (m_table[reg] != -1) {
            reg = 0;
            while (reg < m && m_table[reg] != -1)
                ++reg;
            if (reg == m) {
                Refuse(m_pixel ? "more than 8 constant registers" : "more than 75 constant registers");
                return 0;
            }
        }
        m_table[reg] = int32_t(id);
        // Each call takes a new register, even for an id seen before. Avoiding duplicates is left
        // to the callers, through m_constMap for built-in ids and a per-name table in Relocate.
        m_bindings->push_back({id, reg});
        return reg;
    }
    // A built-in id through the constant map: the first use assigns.
    Dx9Reg C(uint32_t id)
    {
        ED_ASSERT_MSG(id < kTableSize, "DxShadAsm");
        // A program's own use of a built-in constant and a macro's use of it meet in this map and
        // share one register.
        if (m_constMap[id] < 0)
            m_constMap[id] = int32_t(Assign(id));
        return Dx9Const(uint32_t(m_constMap[id]));
    }

    void Put(uint32_t opcode, const Dx9Reg& dst, std::initializer_list<Dx9Reg> src) { Dx9Emit(m_out, opcode, dst, src); }
    // x and y from the constants of ids m and m + 1, z and w together from m + 2.
    void ThreeRows(uint32_t opcode, const Dx9Reg& dst, const Dx9Reg& from, uint32_t m)
    {
        Put(opcode, dst.M(DX9_X), {from, C(m)});
        Put(opcode, dst.M(DX9_Y), {from, C(m + 1)});
        // The third row goes to w as well as z, so a projected texture coordinate finds its
        // divisor in w without another instruction.
        Put(opcode, dst.M(DX9_ZW), {from, C(m + 2)});
    }

    // Routines -----------------------------------------------------------------------------------
    enum Cached { kW, kN, kD, kP, kV, kE, kC, kCount };
    // Valid after Has(c) is true; an empty slot holds -1, which would become a meaningless
    // register number. Cached registers are not passed to Free, so they stay reserved while later
    // routines may still read them.
    Dx9Reg Cache(Cached c) { return Dx9Temp(uint32_t(m_cached[c])); }
    bool Has(Cached c) const { return m_cached[c] >= 0; }
    Dx9Reg NewCache(Cached c)
    {
        const Dx9Reg r = Alloc();
        m_cached[c] = r.number;
        return r;
    }

    // Loads a0 with the vertex's bone offset. It has to come before any read relative to a0, so
    // both build paths emit it directly after the version token.
    void BoneIndex()
    {
        const Dx9Reg t = Alloc();
        const Dx9Reg v2 = Dx9Input(2);
        // The index is in x when the device takes UBYTE4 elements. Otherwise it is read from z,
        // where a D3DCOLOR element delivers its first byte.
        Put(HOST_D3DSIO_MUL, t.M(DX9_X), {(m_caps & DX_SHAD_CAPS_UBYTE4) ? v2.X() : v2.Z(), C(kSkinScale).X()});
        Put(HOST_D3DSIO_MOV, Dx9A0(), {t.X()});
        Free(t);
    }
    void WorldPositionInto(const Dx9Reg& w)
    {
        // Skinned code reads the bone rows instead, so it does not ask for the world matrix group.
        if (!m_skinned)
            m_groups |= DX_SHAD_GROUP_WORLD;
        for (uint32_t r = 0; r < 3; ++r)
            Put(HOST_D3DSIO_DP4, w.M(uint8_t(1u << r)), {Dx9Input(0), m_skinned ? Dx9ConstRel(kBones + r) : C(kWorld + r)});
        // Later four-component products with the view matrices use this w to pick up the
        // translation.
        Put(HOST_D3DSIO_MOV, w.M(DX9_W), {C(kZhot).Z()});
    }
    void WorldNormalInto(const Dx9Reg& n0)
    {
        // A macro may name a target with a narrower mask. It is widened because Normalize needs w
        // as scratch, so the target's w is overwritten whatever mask the program gave.
        const Dx9Reg n = n0.M(DX9_XYZW);
        if (!m_skinned)
            m_groups |= DX_SHAD_GROUP_WORLD;
        for (uint32_t r = 0; r < 3; ++r)
            Put(HOST_D3DSIO_DP3, n.M(uint8_t(1u << r)), {Dx9Input(3), m_skinned ? Dx9ConstRel(kBones + r) : C(kWorld + r)});
        Normalize(n);
    }
    // Scales xyz to unit length and leaves 1/length in w. For (0, 3, 4) the dot product is 25, w
    // becomes 0.2 and the result is (0, 0.6, 0.8). Users of the result must not expect a
    // homogeneous w.
    void Normalize(const Dx9Reg& n)
    {
        Put(HOST_D3DSIO_DP3, n.M(DX9_W), {n, n});
        Put(HOST_D3DSIO_RSQ, n.M(DX9_W), {n.W()});
        Put(HOST_D3DSIO_MUL, n.M(DX9_XYZ), {n, n.W()});
    }
    Dx9Reg W()
    {
        if (!Has(kW))
            WorldPositionInto(NewCache(kW));
        return Cache(kW);
    }
    Dx9Reg N()
    {
        if (!Has(kN))
            WorldNormalInto(NewCache(kN));
        return Cache(kN);
    }
    // A rigid vertex goes straight from model space to clip space with one matrix. A skinned one
    // needs its world position first and then the view-projection matrix; that position stays
    // cached for the lighting, fog and texture code.
    void Position()
    {
        const Dx9Reg from = m_skinned ? W() : Dx9Input(0);
        const uint32_t m = m_skinned ? kViewProj : kWvp;
        m_groups |= m_skinned ? DX_SHAD_GROUP_VIEW_PROJ : DX_SHAD_GROUP_WORLD_VIEW_PROJ;
        Put(HOST_D3DSIO_DP4, Dx9OPos().M(DX9_X), {from, C(m)});
        Put(HOST_D3DSIO_DP4, Dx9OPos().M(DX9_Y), {from, C(m + 1)});
        if (m_key->word[DX_SHAD_KEY_FAR_PLANE] != 0) {
            // Depth equals w: the vertex lies on the far plane.
            Put(HOST_D3DSIO_DP4, Dx9OPos().M(DX9_ZW), {from, C(m + 2)});
        } else {
            Put(HOST_D3DSIO_DP4, Dx9OPos().M(DX9_Z), {from, C(m + 2)});
            Put(HOST_D3DSIO_DP4, Dx9OPos().M(DX9_W), {from, C(m + 3)});
        }
    }
    // Sums diffuse colour times the clamped cosine for n lights, without ambient. The direction is
    // negated because it points the way the light travels. n must be at least 1, since the first
    // light initialises the sum.
    void DirectionalLights(uint32_t n)
    {
        const Dx9Reg normal = N();
        ED_ASSERT_MSG(!Has(kD), "DxShadAsm: light sum computed twice");
        const Dx9Reg d = NewCache(kD);
        const Dx9Reg t = Alloc();
        for (uint32_t i = 0; i < n; ++i) {
            Put(HOST_D3DSIO_DP3, t, {normal, -C(kLightDir + i)});
            Put(HOST_D3DSIO_MAX, t, {t, C(kZhot).X()});
            // The first light multiplies instead of accumulating, which saves clearing the
            // register beforehand.
            if (i == 0)
                Put(HOST_D3DSIO_MUL, d, {t, C(kLightDirDiffuse + i)});
            else
                Put(HOST_D3DSIO_MAD, d, {t, C(kLightDirDiffuse + i), d});
        }
        Free(t);
    }
    // Adds, per light, cosine / distance * position.w, cut to nothing from the range in diffuse.w
    // outwards. With cosine 1, distance 4, position.w 2 and range 10 the factor is 1 * 0.25 * 2 =
    // 0.5. n must be at least 1 here too.
    void PointLights(uint32_t n)
    {
        const Dx9Reg normal = N(), w = W();
        ED_ASSERT_MSG(!Has(kP), "DxShadAsm: light sum computed twice");
        const Dx9Reg p = NewCache(kP);
        const Dx9Reg b = Alloc(), a = Alloc(), s = Alloc();
        for (uint32_t i = 0; i < n; ++i) {
            const Dx9Reg pos = C(kPointPos + i), diffuse = C(kPointDiffuse + i);
            Put(HOST_D3DSIO_ADD, b, {pos, -w});
            // This overwrites the meaningless w difference left by the subtraction. From here b.w
            // holds the squared distance, then its reciprocal root, then the distance itself.
            Put(HOST_D3DSIO_DP3, b.M(DX9_W), {b, b});
            Put(HOST_D3DSIO_RSQ, b.M(DX9_W), {b.W()});
            Put(HOST_D3DSIO_MUL, b.M(DX9_XYZ), {b, b.W()});
            Put(HOST_D3DSIO_DP3, a, {normal, b});
            Put(HOST_D3DSIO_MAX, a, {a, C(kZhot).X()});
            // Must precede the RCP below: b.w is still 1/distance here, and the distance
            // afterwards.
            Put(HOST_D3DSIO_MUL, a, {a, b.W()});
            Put(HOST_D3DSIO_RCP, b.M(DX9_W), {b.W()});
            Put(HOST_D3DSIO_MUL, a, {a, pos.W()});
            // The comparison is strict, so a vertex exactly at the range gets no light.
            Put(HOST_D3DSIO_SLT, s.M(DX9_X), {b.W(), diffuse.W()});
            Put(HOST_D3DSIO_MUL, a, {a, s.X()});
            if (i == 0)
                Put(HOST_D3DSIO_MUL, p, {a, diffuse});
            else
                Put(HOST_D3DSIO_MAD, p, {a, diffuse, p});
        }
        Free(s);
        Free(a);
        Free(b);
    }
    void SingleOutput()
    {
        ED_ASSERT_MSG(Has(kD) || Has(kP), "DxShadAsm: single output without lights");
        // The total is written over the directional sum and the point sum is left untouched,
        // because DualOutput still needs it. Calling this twice would count the point lights
        // twice.
        if (Has(kD) && Has(kP))
            Put(HOST_D3DSIO_ADD, Cache(kD), {Cache(kD), Cache(kP)});
        Put(HOST_D3DSIO_ADD, Dx9OD(0), {Has(kD) ? Cache(kD) : Cache(kP), C(kAmbient)});
    }
    // Puts the full light sum in the first colour and the point lights alone in the second, each
    // with ambient added. Without point lights the second colour is just ambient.
    void DualOutput()
    {
        SingleOutput();
        if (Has(kP))
            Put(HOST_D3DSIO_ADD, Dx9OD(1), {Cache(kP), C(kAmbient)});
        else
            Put(HOST_D3DSIO_MOV, Dx9OD(1), {C(kAmbient)});
    }
    // The view-space depth in .z of the returned register; scratch set when
    // it is a new temporary the caller frees.
    Dx9Reg Depth(bool* scratch)
    {
        *scratch = false;
        // Uses the cheapest source at hand: a cached view position, then the view row on a cached
        // world position, then the combined world-view row on the raw input. The last two compute
        // z alone, so the result is not entered in the cache as a view position.
        if (Has(kV))
            return Cache(kV);
        const Dx9Reg z = Alloc();
        *scratch = true;
        if (Has(kW)) {
            m_groups |= DX_SHAD_GROUP_VIEW;
            Put(HOST_D3DSIO_DP4, z.M(DX9_Z), {Cache(kW), C(kView + 2)});
        } else {
            m_groups |= DX_SHAD_GROUP_WORLD_VIEW;
            Put(HOST_D3DSIO_DP4, z.M(DX9_Z), {Dx9Input(0), C(kWorldView + 2)});
        }
        return z;
    }
    Dx9Reg V()
    {
        if (!Has(kV)) {
            // An existing world position is preferred because it already includes the bone
            // transform of a skinned vertex.
            const bool world = Has(kW);
            const Dx9Reg from = world ? Cache(kW) : Dx9Input(0);
            const uint32_t m = world ? kView : kWorldView;
            m_groups |= world ? DX_SHAD_GROUP_VIEW : DX_SHAD_GROUP_WORLD_VIEW;
            ThreeRows(HOST_D3DSIO_DP4, NewCache(kV), from, m);
        }
        return Cache(kV);
    }
    // The unit vector from the vertex to the eye. The eye is the origin of view space, so negating
    // the view position is enough.
    Dx9Reg E()
    {
        if (!Has(kE)) {
            const Dx9Reg v = V();
            const Dx9Reg e = NewCache(kE);
            Put(HOST_D3DSIO_DP3, e.M(DX9_W), {v, v});
            Put(HOST_D3DSIO_RSQ, e.M(DX9_W), {e.W()});
            Put(HOST_D3DSIO_MUL, e.M(DX9_XYZ), {-v, e.W()});
        }
        return Cache(kE);
    }
    // A rigid normal is taken through the world-view matrix in one step. A skinned one goes
    // through the bone-transformed world normal and then the view matrix.
    Dx9Reg CameraNormal()
    {
        if (!Has(kC)) {
            const Dx9Reg from = m_skinned ? N() : Dx9Input(3);
            const uint32_t m = m_skinned ? kView : kWorldView;
            m_groups |= m_skinned ? DX_SHAD_GROUP_VIEW : DX_SHAD_GROUP_WORLD_VIEW;
            const Dx9Reg c = NewCache(kC);
            ThreeRows(HOST_D3DSIO_DP3, c, from, m);
            Normalize(c);
        }
        return Cache(kC);
    }
    // Computes i - 2(i.c)c with i = -e, the direction from the eye. For e = (0, 0, -1) and c = (0,
    // 0, -1), t is -1, doubled to -2, and the result is (0, 0, -1), straight back to the eye.
    void Reflection(const Dx9Reg& r)
    {
        const Dx9Reg e = E(), c = CameraNormal();
        const Dx9Reg t = Alloc();
        Put(HOST_D3DSIO_DP3, t, {-e, c});
        Put(HOST_D3DSIO_ADD, t, {t, t});
        Put(HOST_D3DSIO_MAD, r, {c, -t, -e});
        Free(t);
    }
    // Mode 0 is linear fog from view depth. Mode 1 takes the smaller of that and a term linear in
    // world z, then keeps it from falling below a second term that depends on depth. Other modes
    // leave the fog output unwritten.
    void Fog(const Dx9Reg& f)
    {
        const uint32_t mode = m_key->word[DX_SHAD_KEY_HAZE];
        const bool output = f.type == HOST_D3DSPR_RASTOUT;
        if (mode == 0 || mode == 1) {
            // Fetched before the depth, so that the world position is cached and Depth can build
            // on it.
            const Dx9Reg w = mode == 1 ? W() : Dx9Reg{};
            bool scratch = false;
            const Dx9Reg z = Depth(&scratch);
            if (mode == 0) {
                Put(HOST_D3DSIO_MAD, f.M(DX9_X), {-z.Z(), C(kFogParams).Z(), C(kFogParams).W()});
            } else {
                const Dx9Reg t = Alloc();
                Put(HOST_D3DSIO_MAD, t.M(DX9_X), {-z.Z(), C(kFogParams).Z(), C(kFogParams).W()});
                Put(HOST_D3DSIO_MAD, t.M(DX9_Y), {-w.Z(), C(kHaze).Z(), C(kHaze).W()});
                // A version 1.1 vertex instruction may read one constant register, and the MAD
                // below already reads the haze constant. The addend therefore has to come from a
                // temporary.
                Put(HOST_D3DSIO_MOV, t.M(DX9_W), {C(kZhot).Z()});
                Put(HOST_D3DSIO_MAD, t.M(DX9_Z), {-z.Z(), C(kHaze).Y(), t.W()});
                Put(HOST_D3DSIO_MIN, t.M(DX9_X), {t.X(), t.Y()});
                Put(HOST_D3DSIO_MAX, f.M(DX9_X), {t.X(), t.Z()});
                Free(t);
            }
            if (scratch)
                Free(z);
        } else if (!output) {
            // A program that asked for the factor in a temporary will read it later, so it gets a
            // constant value even when there is no fog.
            Put(HOST_D3DSIO_MOV, f.M(DX9_X), {C(kZhot).Z()});
        }
    }
    void TexCoords();

    uint32_t m_caps;
    // Null for a pixel program. Fog and TexCoords dereference it, and Relocate rejects macros
    // there before reaching them.
    const DxShadKey* m_key;
    uint32_t m_materialSet;
    bool m_pixel;
    std::vector<uint32_t>* m_out;
    std::vector<DxShadBinding>* m_bindings;
    // Bit i set means temporary i is in use. A macro replaces the whole mask with the one its
    // program supplies.
    uint32_t m_temps = 0;
    uint32_t m_groups = 0;
    bool m_skinned = false;
    // Built-in id to register, -1 until first used.
    int32_t m_constMap[kTableSize];
    int32_t m_table[kTableSize];   // register -> logical id, -1 free
    int32_t m_cached[kCount];
    const char* m_refused = nullptr;
};

// Writes one texture output per stage. The high half of a stage's index word selects a generated
// coordinate (1 normal, 2 position, 3 reflection, all in view space), and the low half selects a
// vertex set. The flags hold the component count in the low four bits and the projected flag in
// 0x100.
void Assembler::TexCoords()
{
    const uint32_t fvf = m_key->word[DX_SHAD_KEY_FVF];
    const uint32_t sets = (fvf >> 8) & 0xF;
    if (sets > kMaxSets) {
        Refuse("more than 7 texture-coordinate sets");
        return;
    }
    int32_t written = -1;
    for (uint32_t k = 0; k < kMaxSets; ++k) {
        const uint32_t x = m_key->word[DX_SHAD_KEY_TEX_INDEX + k];
        const uint32_t f = m_key->word[DX_SHAD_KEY_TEX_FLAGS + k];
        // The stage keeps its default index and the vertex has no such set, so there is nothing to
        // output. With one set, stage 1 with index 0 is not skipped and reuses set 0.
        if (k >= sets && x == k)
            continue;
        Dx9Reg s;
        Dx9Reg scratch[3];
        uint32_t scratchCount = 0;
        const uint32_t high = x >> 16;
        bool generated = true;
        if (high == 1) {
            s = CameraNormal();
        } else if (high == 2) {
            s = V();
        } else if (high == 3) {
            s = scratch[scratchCount++] = Alloc();
            Reflection(s);
        } else {
            // Input registers end at v15: a set index from material data
            // past them would make a program no device takes.
            if ((x & 0xFFFF) > 8) {
                Refuse("a texture-coordinate set past the input registers");
                return;
            }
            // Sets start at v7, so index 8 is v15, the last input register.
            s = Dx9Input(7 + (x & 0xFFFF));
            generated = false;
        }
        // Generated coordinates are vectors, so they go through three rows whatever component
        // count the flags give.
        const bool three = (f & 0xF) == 3 || generated;
        if (f != 0) {
            const Dx9Reg g = scratch[scratchCount++] = Alloc();
            const Dx9Reg h = scratch[scratchCount++] = Alloc();
            const uint32_t base = kTexTrans + 4 * k;
            if (three) {
                Put(HOST_D3DSIO_MOV, g.M(DX9_XYZ), {s});
                Put(HOST_D3DSIO_MOV, g.M(DX9_W), {C(kZhot).Z()});
                ThreeRows(HOST_D3DSIO_DP4, h, g, base);
            } else {
                // The unused z and w get the same constant, so both translation columns of a
                // two-component transform take effect.
                Put(HOST_D3DSIO_MOV, g.M(DX9_XY), {s});
                Put(HOST_D3DSIO_MOV, g.M(DX9_ZW), {C(kZhot).Z()});
                Put(HOST_D3DSIO_DP4, h.M(DX9_X), {g, C(base)});
                Put(HOST_D3DSIO_DP4, h.M(DX9_Y), {g, C(base + 1)});
            }
            s = h;
        }
        // Fills the outputs of skipped stages so that no gap is left: if stages 0 and 2 are
        // written and 1 was skipped, oT1 is written just before oT2. Skipped stages after the last
        // written one stay unwritten.
        for (int32_t j = written + 1; j < int32_t(k); ++j)
            Put(HOST_D3DSIO_MOV, Dx9OT(uint32_t(j)).M(DX9_XY), {C(kZhot).Z()});
        // All four components go out for a projected three-component coordinate, whose w repeats
        // z. The source may be a scratch register, so the frees come after this move.
        Put(HOST_D3DSIO_MOV, Dx9OT(k).M(three && (f & 0x100) ? DX9_XYZW : DX9_XY), {s});
        written = int32_t(k);
        while (scratchCount > 0)
            Free(scratch[--scratchCount]);
    }
}

// The order matters. Position caches the world position of a skinned vertex, and fog and texture
// code then start from it instead of from the untransformed input.
void Assembler::BuildFixed()
{
    m_out->push_back(kVersionVs);
    if (m_skinned)
        BoneIndex();
    Position();
    const uint32_t dir = m_key->word[DX_SHAD_KEY_DIR_LIGHTS], point = m_key->word[DX_SHAD_KEY_POINT_LIGHTS];
    if (dir != 0)
        DirectionalLights(std::min(dir, 8u));
    if (point != 0)
        PointLights(std::min(point, 8u));
    if (dir != 0 || point != 0) {
        if (m_key->word[DX_SHAD_KEY_DUAL_LIGHT] != 0)
            DualOutput();
        else
            SingleOutput();
    } else if (m_key->word[DX_SHAD_KEY_FVF] & kFvfDiffuse) {
        Put(HOST_D3DSIO_MOV, Dx9OD(0), {Dx9Input(5)});
    }
    Fog(Dx9OFog());
    if (m_materialSet != 0)
        TexCoords();
    m_out->push_back(kEndToken);
}

// Copies a program whose constant register numbers are indices into its name list, giving each
// name a real register on first use. The size is in bytes. If names[2] is grWorldT1, c2 becomes c5
// when that register is free.
void Assembler::Relocate(uint32_t size, const uint32_t* tokens, uint32_t nameCount, const char* const* names)
{
    const uint32_t version = m_pixel ? kVersionPs : kVersionVs;
    const size_t n = tokens != nullptr ? size / 4 : 0;
    if (n == 0 || tokens[0] != version) {
        Refuse("not a version 1.1 program");
        return;
    }
    m_out->push_back(version);
    if (!m_pixel && m_skinned)
        BoneIndex();
    std::vector<int32_t> registers(nameCount, -1);
    auto relocate = [&](uint32_t token) -> uint32_t {
        if (ParamReg(token).type != HOST_D3DSPR_CONST)
            return token;
        // The register number serves as the index into the names here, so it has to be checked
        // before the lookup.
        const uint32_t g = token & 0x7FF;
        if (g >= nameCount || names == nullptr || names[g] == nullptr) {
            Refuse("a constant register past the program's names");
            return token;
        }
        if (registers[g] < 0) {
            const uint32_t id = DxShadAsmConstId(names[g]);
            uint32_t reg = 0;
            // Built-in ids of vertex programs go through the shared map so that macros find the
            // same registers. Pixel programs, with 8 registers, take theirs directly.
            if (!m_pixel && id < kTableSize) {
                if (id <= 16 || id == kCamera) {
                    // Group bit by built-in id, covering the five matrices: ids 0-3, 4-6, 7-9,
                    // 10-12 and 13-16. Id 8, a view row, gives 0x2.
                    static const uint32_t kGroupOf[17] = {0x20, 0x20, 0x20, 0x20, 0x8, 0x8, 0x8, 0x2, 0x2,
                                                          0x2,  0x10, 0x10, 0x10, 0x4, 0x4, 0x4, 0x4};
                    m_groups |= id == kCamera ? DX_SHAD_GROUP_CAMERA : kGroupOf[id];
                }
                reg = C(id).number;
            } else {
                reg = Assign(id);
            }
            registers[g] = int32_t(reg);
        }
        // Replaces the low 11 bits alone, so type, swizzle, mask and modifiers survive.
        return (token & ~0x7FFu) | uint32_t(registers[g]);
    };
    size_t i = 1;
    for (;;) {
        // The relocate lambda cannot leave the loop itself, so a refusal inside it is picked up
        // here.
        if (Refused())
            return;
        if (i >= n) {
            Refuse("no end token");
            return;
        }
        const uint32_t t = tokens[i];
        if (t == kEndToken)
            break;
        const uint32_t op = t & 0xFFFF;
        if (t & 0x80000000u) {
            Refuse("a parameter token where an instruction belongs");
            return;
        }
        // Comment data may look like any token, the end token included, so it is stepped over by
        // its length in bits 16-30 and copied unread.
        if (op == HOST_D3DSIO_COMMENT) {
            const size_t length = (t >> 16) & 0x7FFF;
            if (i + 1 + length > n) {
                Refuse("a comment past the end");
                return;
            }
            m_out->insert(m_out->end(), tokens + i, tokens + i + 1 + length);
            i += 1 + length;
            continue;
        }
        if (op >= kMacroFog && op <= kMacroWorldNormal) {
            if (m_pixel) {
                Refuse("a macro in a pixel program");
                return;
            }
            const size_t operands = op == kMacroTex ? 1 : 2;
            if (i + operands >= n || (operands == 2 && !(tokens[i + 2] & 0x80000000u))) {
                Refuse("a macro without its operands");
                return;
            }
            // The first operand is a mask of the temporaries the program has in use, not a
            // parameter token. With mask 0x3 the macro's scratch registers start at r2.
            m_temps = tokens[i + 1];
            // The program's own instructions may have overwritten values computed by an earlier
            // macro, so each macro starts with nothing cached.
            Forget();
            const Dx9Reg r = operands == 2 ? ParamReg(tokens[i + 2]) : Dx9Reg{};
            // The macro's own scratch registers never alias its target.
            if (operands == 2 && r.type == HOST_D3DSPR_TEMP && r.number < 32)
                m_temps |= 1u << r.number;
            if (op == kMacroFog)
                Fog(r);
            else if (op == kMacroTex && m_materialSet != 0)
                TexCoords();
            else if (op == kMacroWorldPos)
                WorldPositionInto(r.M(DX9_XYZW));
            else if (op == kMacroWorldNormal)
                WorldNormalInto(r);
            i += 1 + operands;
            continue;
        }
        m_out->push_back(t);
        ++i;
        if (op == HOST_D3DSIO_DEF) {
            // One destination token and four floats must follow.
            if (i + 5 > n) {
                Refuse("a def past the end");
                return;
            }
            m_out->push_back(relocate(tokens[i]));
            // The floats are copied raw. A negative one, such as 0xBF800000 for -1.0, has bit 31
            // set and would pass for a parameter token.
            m_out->insert(m_out->end(), tokens + i + 1, tokens + i + 5);
            i += 5;
            continue;
        }
        // Parameter tokens are recognised by bit 31, so no table of operand counts per opcode is
        // needed.
        while (i < n && (tokens[i] & 0x80000000u))
            m_out->push_back(relocate(tokens[i++]));
    }
    m_out->push_back(kEndToken);
}

uint32_t Assembler::Finish(const char* what)
{
    if (Refused()) {
        LogMsg(LOG_LEVEL_WARNING, "DxShadAsm: %s refused: %s.", what, m_refused);
        m_out->clear();
        m_bindings->clear();
        return 0;
    }
    // Uploads go in runs of consecutive registers, which relies on this order. No register appears
    // twice, because Assign hands out free ones.
    std::sort(m_bindings->begin(), m_bindings->end(),
              [](const DxShadBinding& a, const DxShadBinding& b) { return a.reg < b.reg; });
    return 1;
}

}  // namespace

// Maps a constant name to a logical id: below 96 for the built-in names, 96 plus the registry's id
// for others. A gr name missing from the table also goes to the registry.
uint32_t DxShadAsmConstId(const char* name)
{
    static const NameTable table;
    ED_ASSERT(name != nullptr);
    if (std::strncmp(name, "gr", 2) == 0) {
        const auto at = std::lower_bound(table.names.begin(), table.names.end(), name,
                                         [](const std::pair<std::string, uint32_t>& e, const char* n) {
                                             return std::strcmp(e.first.c_str(), n) < 0;
                                         });
        if (at != table.names.end() && at->first == name)
            return at->second;
    }
    // The engine's registry through the service table, as the back end
    // reaches the engine; before a device gave the table, directly.
    auto* const registerConstant =
        g_dxServices.matConstRegister != nullptr ? g_dxServices.matConstRegister : &GrMatConstRegister;
    // The offset keeps the two id ranges apart. Registry id 3 becomes 99, which prefers register
    // 24 in a vertex program and 3 in a pixel program.
    return kTableSize + registerConstant(name, 1);
}

// Returns 1, or 0 with both vectors empty and a zero group mask. Program id 0xFFFFFFFF selects the
// generated program. For other ids a null program is passed on as size 0, which Relocate refuses.
uint32_t DxShadAsmBuild(uint32_t caps, const DxShadKey& key, uint32_t materialSet, const DxShadProgram* program,
                        std::vector<uint32_t>* tokens, std::vector<DxShadBinding>* bindings, uint32_t* groupMask)
{
    ED_ASSERT(tokens != nullptr && bindings != nullptr);
    Assembler assembler(caps, &key, materialSet, false, tokens, bindings);
    const bool fixed = key.word[DX_SHAD_KEY_PROGRAM] == 0xFFFFFFFFu;
    if (fixed)
        assembler.BuildFixed();
    else
        assembler.Relocate(program != nullptr ? program->size : 0, program != nullptr ? program->tokens : nullptr,
                           program != nullptr ? program->nameCount : 0, program != nullptr ? program->names : nullptr);
    const uint32_t ok = assembler.Finish(fixed ? "the fixed vertex program" : "a vertex program");
    if (groupMask != nullptr)
        *groupMask = ok ? assembler.Groups() : 0;
    return ok;
}

// Works without a key or capabilities, so a macro in the tokens is refused. Returns 1, or 0 with
// both vectors empty.
uint32_t DxShadAsmRelocatePixel(uint32_t size, const uint32_t* tokens, uint32_t nameCount, const char* const* names,
                                std::vector<uint32_t>* out, std::vector<DxShadBinding>* bindings)
{
    ED_ASSERT(out != nullptr && bindings != nullptr);
    Assembler assembler(0, nullptr, 0, true, out, bindings);
    assembler.Relocate(size, tokens, nameCount, names);
    return assembler.Finish("a pixel program");
}
