// Dx9ShaderGen: the generated vertex shaders (see Dx9ShaderGen.h).

#include "Engine/Dx9/Dx9ShaderGen.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9ShaderTokens.h"

namespace {

// A literal's final register depends on how many built-in constants the program ends up using, so
// its source token first carries a number from here up. Finish() replaces that number once the
// count is known.
constexpr uint32_t kLiteralBase = 512;   // constant numbers from here on name literal slots
constexpr uint32_t kBuiltinEnd = 53;     // built-in constants end at or below this register
constexpr uint32_t kInputs = 16;         // v0 .. v15
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The 4x4 projection products take four registers, while the matrices that produce xyz need three
// rows. Light arrays have one id per element, so each light counts as one register, whereas one
// texture matrix id covers three.
uint32_t RegisterCount(uint32_t id)
{
    switch (id) {
    case DX9_CONST_VIEW_PROJ:
    case DX9_CONST_WORLD_VIEW_PROJ:
        return 4;
    case DX9_CONST_VIEW:
    case DX9_CONST_WORLD:
    case DX9_CONST_WORLD_VIEW:
        return 3;
    default:
        return id >= DX9_CONST_TEX_TRANS0 && id < DX9_CONST_TEX_TRANS0 + 8 ? 3 : 1;
    }
}

// A lazily computed vector: its temporary, or none yet.
struct Lazy {
    int32_t reg = -1;
    bool Has() const { return reg >= 0; }
};

// Writes one straight-line program into m_out while tracking free temporaries, assigned constants
// and pooled literals. The sections run in the order set by Build() and ask accessors such as P(),
// Nw() or Vw() for vectors. The first request emits the instructions and later ones return the
// same temporary, so an unused vector costs nothing. With no branches in the program, a vector
// computed once stays valid to the end. That requires later code to leave a lazy register
// unmodified, and none of them is freed.
class Generator {
public:
    Generator(std::vector<uint32_t>* tokens, std::vector<Dx9ShaderGenConstant>* map, uint32_t options,
              uint32_t format, uint32_t stageCount, const uint32_t* stages, uint32_t boneCount)
        : m_out(tokens), m_map(map), m_options(options), m_format(format), m_stageCount(stageCount),
          m_stages(stages), m_boneCount(boneCount)
    {
        // Register 0 is a valid assignment, so an unassigned id needs a value of its own.
        std::fill(std::begin(m_builtin), std::end(m_builtin), kNone);
    }

    void Build();

private:
    // Registers ---------------------------------------------------------------------------------
    Dx9Reg Alloc()
    {
        // The lowest free number is taken first, which keeps the program's registers packed at the
        // bottom.
        for (uint32_t i = 0; i < 32; ++i) {
            if (!(m_temps & (1u << i))) {
                m_temps |= 1u << i;
                return Dx9Temp(i);
            }
        }
        ED_ASSERT_MSG(false, "Dx9ShaderGen: all 32 temporaries in use");
        return Dx9Temp(31);
    }
    // Only the register number counts, so a copy carrying another swizzle or mask frees the same
    // temporary.
    void Free(const Dx9Reg& r)
    {
        ED_ASSERT_MSG(r.type == HOST_D3DSPR_TEMP && (m_temps & (1u << r.number)), "Dx9ShaderGen: freeing a free temporary");
        m_temps &= ~(1u << r.number);
    }
    Dx9Reg Builtin(uint32_t id)
    {
        // The palette has a fixed start and does not advance m_constants. With 20 bones the map
        // entry is 53 | 60 << 16. The register returned is relative to a0.x, so Position() has to
        // load a0 before anything reads it.
        if (id == DX9_CONST_BONES) {
            if (m_builtin[id] == kNone) {
                m_builtin[id] = kBuiltinEnd;
                m_map->push_back({id, kBuiltinEnd | (3 * m_boneCount) << 16});
            }
            return Dx9ConstRel(kBuiltinEnd);
        }
        // The first use fixes both the register and the place in the map; later uses return the
        // same register. If WORLD_VIEW_PROJ comes first it gets c0 to c3, and a three-row matrix
        // after it starts at c4.
        if (m_builtin[id] == kNone) {
            const uint32_t count = RegisterCount(id);
            ED_ASSERT_MSG(m_constants + count <= kBuiltinEnd, "Dx9ShaderGen: built-in constants past register 53");
            m_builtin[id] = m_constants;
            m_constants += count;
            m_map->push_back({id, m_builtin[id] | count << 16});
        }
        return Dx9Const(m_builtin[id]);
    }
    // Equal values share one slot. The result names the slot without a component, because Finish()
    // supplies a replicate swizzle and drops any swizzle or negation set here. A negative constant
    // must therefore be requested as its own value, as in Literal(-1.0f).
    Dx9Reg Literal(float value)
    {
        size_t slot = 0;
        while (slot < m_literals.size() && !(m_literals[slot] == value))
            ++slot;
        if (slot == m_literals.size())
            m_literals.push_back(value);
        return Dx9Const(uint32_t(kLiteralBase + slot));
    }
    static bool IsLiteral(const Dx9Reg& r) { return r.type == HOST_D3DSPR_CONST && !r.relative && r.number >= kLiteralBase; }
    // Which register a source reads, for the rule that an instruction reads
    // at most one input and one constant register.
    static uint32_t ReadKey(const Dx9Reg& r)
    {
        // Four slots end up in one register, so slots 0 to 3 share a key and can be read together,
        // while slot 4 gets a different key. The high bits keep literals, palette reads and plain
        // registers apart.
        if (IsLiteral(r))
            return 0x20000u | (r.number - kLiteralBase) / 4;
        return (r.relative ? 0x10000u : 0u) | r.number;
    }

    // Instructions ------------------------------------------------------------------------------
    void Op(uint32_t opcode, const Dx9Reg& dst, std::initializer_list<Dx9Reg> sources)
    {
        Dx9Reg src[4];
        size_t n = 0;
        uint32_t inputKey = kNone, constKey = kNone;
        Dx9Reg copies[4];
        size_t copied = 0;
        for (const Dx9Reg& s0 : sources) {
            Dx9Reg s = s0;
            uint32_t* key = s.type == HOST_D3DSPR_INPUT ? &inputKey : s.type == HOST_D3DSPR_CONST ? &constKey : nullptr;
            if (key != nullptr) {
                const uint32_t k = ReadKey(s);
                if (*key == kNone) {
                    *key = k;
                } else if (*key != k) {
                    // A second input or constant register: read it through a temporary.
                    const Dx9Reg t = Alloc();
                    // The whole register is copied without swizzle or sign, and both are then
                    // applied to the temporary, so the instruction sees the same value as before.
                    Dx9Reg whole = s;
                    whole.swizzle = DX9_SWIZZLE_XYZW;
                    whole.neg = false;
                    // This goes straight to the output, so the copy lands ahead of the instruction
                    // that needs it. That is why the opcode is not written until all sources are
                    // settled.
                    Put(HOST_D3DSIO_MOV, t, {whole});
                    copies[copied++] = t;
                    Dx9Reg via = t;
                    via.swizzle = s.swizzle;
                    via.neg = s.neg;
                    s = via;
                }
            }
            src[n++] = s;
        }
        m_out->push_back(opcode);
        m_out->push_back(dst.DstToken());
        for (size_t i = 0; i < n; ++i) {
            if (IsLiteral(src[i]))
                m_literalTokens.push_back(m_out->size());
            m_out->push_back(src[i].SrcToken());
        }
        // The copies are needed by this one instruction and can be reused by the next.
        for (size_t i = 0; i < copied; ++i)
            Free(copies[i]);
    }
    // Emits the instruction exactly as given, without checking the register read rule.
    void Put(uint32_t opcode, const Dx9Reg& dst, std::initializer_list<Dx9Reg> sources)
    {
        m_out->push_back(opcode);
        m_out->push_back(dst.DstToken());
        for (const Dx9Reg& s : sources) {
            if (IsLiteral(s))
                m_literalTokens.push_back(m_out->size());
            m_out->push_back(s.SrcToken());
        }
    }
    // Scales xyz to unit length and overwrites w with the reciprocal of the old length. For (3, 4,
    // 0) w becomes 25, then 0.2, and xyz becomes (0.6, 0.8, 0).
    void Normalize(const Dx9Reg& r)
    {
        Op(HOST_D3DSIO_DP3, r.M(DX9_W), {r, r});
        Op(HOST_D3DSIO_RSQ, r.M(DX9_W), {r.W()});
        Op(HOST_D3DSIO_MUL, r.M(DX9_XYZ), {r, r.W()});
    }
    void Declare(uint32_t usage, uint32_t index, uint32_t input)
    {
        m_out->push_back(HOST_D3DSIO_DCL);
        m_out->push_back(0x80000000u | usage | index << 16);
        m_out->push_back(Dx9Input(input).DstToken());
    }

    // Vertex ------------------------------------------------------------------------------------
    bool Skinned() const { return (m_format & DX9_GEN_FORMAT_POSITION_MASK) == DX9_GEN_FORMAT_SKINNED; }
    bool Packed() const { return (m_format & DX9_GEN_FORMAT_PACKED_FRAME) != 0; }
    bool HasNormal() const { return (m_format & DX9_GEN_FORMAT_NORMAL) || Packed(); }
    // A packed frame supplies all three vectors; otherwise each one must be present in the format.
    bool HasTangentFrame() const
    {
        const uint32_t all = DX9_GEN_FORMAT_NORMAL | DX9_GEN_FORMAT_TANGENT | DX9_GEN_FORMAT_BINORMAL;
        return Packed() || (m_format & all) == all;
    }
    uint32_t SetCount() const
    {
        // Texture coordinates begin at v7, which leaves nine inputs. A format that asks for 12
        // sets gets 9.
        return std::min((m_format >> DX9_GEN_FORMAT_SETS_SHIFT) & 0xF, kInputs - 7);
    }
    // The three registers of the world rotation, or of the bone palette.
    Dx9Reg WorldRow(uint32_t r) { return Skinned() ? Builtin(DX9_CONST_BONES).Plus(r) : Builtin(DX9_CONST_WORLD).Plus(r); }

    // For a packed vertex these three accessors return the unpacked temporaries, which Position()
    // fills. They must not be called before it has run.
    Dx9Reg No() { return Packed() ? Dx9Temp(uint32_t(m_n.reg)) : Dx9Input(2); }
    Dx9Reg Tangent() { return Packed() ? Dx9Temp(uint32_t(m_t.reg)) : Dx9Input(3); }
    Dx9Reg Binormal() { return Packed() ? Dx9Temp(uint32_t(m_b.reg)) : Dx9Input(4); }

    Dx9Reg Get(Lazy& lazy) { return Dx9Temp(uint32_t(lazy.reg)); }
    // True tells the caller that the register was just reserved and that it must now emit the code
    // that fills it.
    bool Start(Lazy& lazy)
    {
        if (lazy.Has())
            return false;
        lazy.reg = Alloc().number;
        return true;
    }

    Dx9Reg P()
    {
        if (Start(m_p)) {
            const Dx9Reg p = Get(m_p);
            Op(HOST_D3DSIO_M4x3, p.M(DX9_XYZ), {Dx9Input(0), Skinned() ? Builtin(DX9_CONST_BONES) : Builtin(DX9_CONST_WORLD)});
            // With w at 1, four-component products with this position pick up the matrix
            // translation; Fog() relies on it.
            Op(HOST_D3DSIO_MOV, p.M(DX9_W), {Literal(1.0f)});
        }
        return Get(m_p);
    }
    Dx9Reg E()
    {
        if (!m_e.Has()) {
            // A skinned vertex has no single world matrix to combine with the view, so it goes
            // through its world position. An unskinned one gets there with a single matrix. The
            // position is requested first so that its instructions precede the ones that read it.
            const Dx9Reg from = Skinned() ? P() : Dx9Input(0);
            const Dx9Reg m = Skinned() ? Builtin(DX9_CONST_VIEW) : Builtin(DX9_CONST_WORLD_VIEW);
            Start(m_e);
            const Dx9Reg e = Get(m_e);
            Op(HOST_D3DSIO_M4x3, e.M(DX9_XYZ), {from, m});
            Op(HOST_D3DSIO_MOV, e.M(DX9_W), {Literal(1.0f)});
        }
        return Get(m_e);
    }
    Dx9Reg Nw()
    {
        if (!m_nw.Has()) {
            const Dx9Reg n = No();
            const Dx9Reg m = Skinned() ? Builtin(DX9_CONST_BONES) : Builtin(DX9_CONST_WORLD);
            Start(m_nw);
            const Dx9Reg r = Get(m_nw);
            Op(HOST_D3DSIO_M3x3, r.M(DX9_XYZ), {n, m});
            // The rotation rows may carry scale, so the length is restored after the transform.
            Normalize(r);
        }
        return Get(m_nw);
    }
    Dx9Reg Ne()
    {
        if (!m_ne.Has()) {
            const Dx9Reg n = Skinned() ? Nw() : No();
            const Dx9Reg m = Skinned() ? Builtin(DX9_CONST_VIEW) : Builtin(DX9_CONST_WORLD_VIEW);
            Start(m_ne);
            const Dx9Reg r = Get(m_ne);
            Op(HOST_D3DSIO_M3x3, r.M(DX9_XYZ), {n, m});
            Normalize(r);
        }
        return Get(m_ne);
    }
    Dx9Reg Vw()
    {
        if (!m_vw.Has()) {
            const Dx9Reg p = P();
            Start(m_vw);
            const Dx9Reg r = Get(m_vw);
            // Points from the vertex towards the camera. Normalize() leaves the reciprocal
            // distance in w.
            Op(HOST_D3DSIO_ADD, r.M(DX9_XYZ), {Builtin(DX9_CONST_CAMERA_POSITION), -p});
            Normalize(r);
        }
        return Get(m_vw);
    }
    Dx9Reg Ve()
    {
        if (!m_ve.Has()) {
            const Dx9Reg e = E();
            Start(m_ve);
            const Dx9Reg r = Get(m_ve);
            // The camera is the origin of eye space, so the direction to it is the negated
            // position. The steps of Normalize() are written out because the sign changes on the
            // way and the cached position must stay intact.
            Op(HOST_D3DSIO_DP3, r.M(DX9_W), {e, e});
            Op(HOST_D3DSIO_RSQ, r.M(DX9_W), {r.W()});
            Op(HOST_D3DSIO_MUL, r.M(DX9_XYZ), {-e, r.W()});
        }
        return Get(m_ve);
    }
    // The object-space form of world vector u into a new temporary.
    Dx9Reg ObjectForm(const Dx9Reg& u)
    {
        const Dx9Reg r = Alloc();
        Op(HOST_D3DSIO_MUL, r.M(DX9_XYZ), {WorldRow(0), u.X()});
        Op(HOST_D3DSIO_MAD, r.M(DX9_XYZ), {WorldRow(1), u.Y(), r});
        Op(HOST_D3DSIO_MAD, r.M(DX9_XYZ), {WorldRow(2), u.Z(), r});
        return r;
    }
    // (T.u, B.u, No.u), normalized, into the lazy slot.
    void ToTangent(Lazy& lazy, const Dx9Reg& u, bool negate)
    {
        Start(lazy);
        const Dx9Reg r = Get(lazy);
        const Dx9Reg v = negate ? -u : u;
        Op(HOST_D3DSIO_DP3, r.M(DX9_X), {Tangent(), v});
        Op(HOST_D3DSIO_DP3, r.M(DX9_Y), {Binormal(), v});
        Op(HOST_D3DSIO_DP3, r.M(DX9_Z), {No(), v});
        Normalize(r);
    }
    Dx9Reg Vt()
    {
        if (!m_vt.Has()) {
            const Dx9Reg u = ObjectForm(Vw());
            // The negation makes this vector run from the camera to the vertex, opposite to the
            // world-space view vector. The half and light vectors keep their direction.
            ToTangent(m_vt, u, true);
            Free(u);
        }
        return Get(m_vt);
    }
    Dx9Reg Hw()
    {
        if (!m_hw.Has()) {
            const Dx9Reg v = Vw();
            Start(m_hw);
            const Dx9Reg r = Get(m_hw);
            // The light constant holds the direction of travel, so its negative points to the
            // light. Adding the view vector and normalizing gives the half vector.
            Op(HOST_D3DSIO_ADD, r.M(DX9_XYZ), {v, -Builtin(DX9_CONST_LIGHT_DIR_DIR0)});
            Normalize(r);
        }
        return Get(m_hw);
    }
    Dx9Reg He()
    {
        if (!m_he.Has()) {
            const Dx9Reg h = Hw();
            Start(m_he);
            const Dx9Reg r = Get(m_he);
            // Rotating a unit vector needs no further normalization here. Only xyz is written, and
            // w keeps whatever the register held.
            const Dx9Reg view = Builtin(DX9_CONST_VIEW);
            Op(HOST_D3DSIO_DP3, r.M(DX9_X), {h, view});
            Op(HOST_D3DSIO_DP3, r.M(DX9_Y), {h, view.Plus(1)});
            Op(HOST_D3DSIO_DP3, r.M(DX9_Z), {h, view.Plus(2)});
        }
        return Get(m_he);
    }
    Dx9Reg Ht()
    {
        if (!m_ht.Has()) {
            const Dx9Reg u = ObjectForm(Hw());
            ToTangent(m_ht, u, false);
            Free(u);
        }
        return Get(m_ht);
    }
    Dx9Reg Lw()
    {
        if (Start(m_lw))
            Op(HOST_D3DSIO_MOV, Get(m_lw).M(DX9_XYZ), {-Builtin(DX9_CONST_LIGHT_DIR_DIR0)});
        return Get(m_lw);
    }
    Dx9Reg Lo()
    {
        if (!m_lo.Has()) {
            const Dx9Reg u = ObjectForm(Lw());
            // The slot takes over the temporary from ObjectForm(), so it is not freed here, unlike
            // in Vt() and Ht(). The tangent-space light reuses it.
            m_lo.reg = u.number;
        }
        return Get(m_lo);
    }
    Dx9Reg Lt()
    {
        if (!m_lt.Has())
            ToTangent(m_lt, Lo(), false);
        return Get(m_lt);
    }
    Dx9Reg NV()
    {
        if (!m_nv.Has()) {
            const Dx9Reg v = Vw(), n = Nw();
            Start(m_nv);
            // Only x is written, so readers must select it explicitly.
            Op(HOST_D3DSIO_DP3, Get(m_nv).M(DX9_X), {v, n});
        }
        return Get(m_nv);
    }
    // In tangent space the surface normal is the z axis, so this is the constant (0, 0, 1, 1).
    Dx9Reg TangentNormal()
    {
        if (Start(m_zt)) {
            Op(HOST_D3DSIO_MOV, Get(m_zt).M(DX9_XY), {Literal(0.0f)});
            Op(HOST_D3DSIO_MOV, Get(m_zt).M(DX9_ZW), {Literal(1.0f)});
        }
        return Get(m_zt);
    }

    // Sections ----------------------------------------------------------------------------------
    void Inputs();
    void Position();
    void Colours();
    void Lighting();
    void TexCoords();
    bool Source(uint32_t word, Dx9Reg* a, bool* three);
    void Fog(const Dx9Reg& f);
    void Unhandled(uint32_t source, uint32_t space)
    {
        // One message per generated program is enough; further bad combinations stay silent.
        if (m_logged)
            return;
        m_logged = true;
        LogMsg(LOG_LEVEL_ERROR, "Unhandled vector / space combination %u, %u.", source, space);
    }
    void Finish();

    std::vector<uint32_t>* m_out;
    std::vector<Dx9ShaderGenConstant>* m_map;
    uint32_t m_options, m_format, m_stageCount;
    const uint32_t* m_stages;
    uint32_t m_boneCount;
    uint32_t m_temps = 0;
    uint32_t m_constants = 0;
    // Indexed by constant id, with the bone palette's id 53 as the last entry.
    uint32_t m_builtin[54];
    std::vector<float> m_literals;
    std::vector<size_t> m_literalTokens;
    bool m_logged = false;
    std::vector<Dx9Reg> m_scratch;   // the current stage's temporaries
    Lazy m_p, m_e, m_k, m_n, m_t, m_b, m_nw, m_ne, m_vw, m_ve, m_vt, m_hw, m_he, m_ht, m_lw, m_lo, m_lt, m_nv, m_zt;
};

// Each attribute has a fixed input number whether or not its neighbours are present, so other
// sections can refer to v2 or v7 without consulting the format. Absent attributes leave gaps.
void Generator::Inputs()
{
    Declare(HOST_D3DDECLUSAGE_POSITION, 0, 0);
    if (Skinned())
        Declare(HOST_D3DDECLUSAGE_BLENDINDICES, 0, 1);
    if (HasNormal())
        Declare(HOST_D3DDECLUSAGE_NORMAL, 0, 2);
    if ((m_format & DX9_GEN_FORMAT_TANGENT) || Packed())
        Declare(HOST_D3DDECLUSAGE_TANGENT, 0, 3);
    if ((m_format & DX9_GEN_FORMAT_BINORMAL) || Packed())
        Declare(HOST_D3DDECLUSAGE_BINORMAL, 0, 4);
    if (m_format & DX9_GEN_FORMAT_DIFFUSE)
        Declare(HOST_D3DDECLUSAGE_COLOR, 0, 5);
    for (uint32_t i = 0; i < SetCount(); ++i)
        Declare(HOST_D3DDECLUSAGE_TEXCOORD, i, 7 + i);
}

// Runs before the other sections because it loads a0 and unpacks the tangent frame, both of which
// the lazy vectors depend on.
void Generator::Position()
{
    if (Skinned()) {
        // The blend index arrives as a normalised byte: 768 gives three
        // registers a bone.
        const Dx9Reg t = Alloc();
        // Bone 10 arrives as 10/255 and becomes 30.12, and the move into a0 rounds down to 30, the
        // offset of its first row. The excess stays below one for indices up to 84.
        Op(HOST_D3DSIO_MUL, t.M(DX9_X), {Dx9Input(1).Z(), Literal(768.0f)});
        Op(HOST_D3DSIO_MOV, Dx9A0(), {t.X()});
        Free(t);
    }
    if (Packed()) {
        for (auto [lazy, input] : {std::pair{&m_t, 3u}, std::pair{&m_b, 4u}, std::pair{&m_n, 2u}}) {
            Start(*lazy);
            // Maps the stored 0 to 1 range back to -1 to 1, so 0.5 becomes 0.
            Op(HOST_D3DSIO_MAD, Get(*lazy).M(DX9_XYZ), {Dx9Input(input), Literal(2.0f), Literal(-1.0f)});
        }
    }
    bool depth = false;
    for (uint32_t i = 0; i < m_stageCount; ++i)
        depth = depth || m_stages[i] == DX9_STAGE_DEPTH;
    // For a skinned vertex this always creates the world position, and Fog() counts on finding it.
    const Dx9Reg from = Skinned() ? P() : Dx9Input(0);
    const Dx9Reg m = Skinned() ? Builtin(DX9_CONST_VIEW_PROJ) : Builtin(DX9_CONST_WORLD_VIEW_PROJ);
    if (depth) {
        // Output registers cannot be read back, so a depth stage needs the clip-space position in
        // a temporary, from which Source() later takes z and w.
        Start(m_k);
        Op(HOST_D3DSIO_M4x4, Get(m_k), {from, m});
        Op(HOST_D3DSIO_MOV, Dx9OPos(), {Get(m_k)});
    } else {
        Op(HOST_D3DSIO_M4x4, Dx9OPos(), {from, m});
    }
}

void Generator::Colours()
{
    if (!(m_options & (DX9_GEN_COLOR0 | DX9_GEN_COLOR1)))
        return;
    // N.V (options bit 10) is computed by the lighting that reads it: a
    // vertex with a colour or without a normal has no use for it.
    if (m_format & DX9_GEN_FORMAT_DIFFUSE) {
        // A colour in the vertex replaces lighting altogether and goes unchanged to each requested
        // output.
        if (m_options & DX9_GEN_COLOR0)
            Op(HOST_D3DSIO_MOV, Dx9OD(0), {Dx9Input(5)});
        if (m_options & DX9_GEN_COLOR1)
            Op(HOST_D3DSIO_MOV, Dx9OD(1), {Dx9Input(5)});
        return;
    }
    if (HasNormal()) {
        Lighting();
        return;
    }
    if (m_options & DX9_GEN_COLOR0)
        Op(HOST_D3DSIO_MOV, Dx9OD(0), {Literal(1.0f)});
    if (m_options & DX9_GEN_COLOR1)
        Op(HOST_D3DSIO_MOV, Dx9OD(1), {Literal(1.0f)});
}

// Accumulates light in a0 for the first colour and a1 for the second. With both requested, a0 gets
// directional light 0 alone, and a1 gets the ambient term and all other lights. With one
// requested, that one starts from the ambient term.
void Generator::Lighting()
{
    const bool first = (m_options & DX9_GEN_COLOR0) != 0, second = (m_options & DX9_GEN_COLOR1) != 0;
    Dx9Reg a0, a1;
    if (first) {
        a0 = Alloc();
        Op(HOST_D3DSIO_MOV, a0, {second ? Literal(0.0f) : Builtin(DX9_CONST_LIGHT_AMBIENT)});
    }
    if (second) {
        a1 = Alloc();
        Op(HOST_D3DSIO_MOV, a1, {Builtin(DX9_CONST_LIGHT_AMBIENT)});
    }
    const uint32_t n = m_options & DX9_GEN_DIR_LIGHTS_MASK;
    const uint32_t m = (m_options >> DX9_GEN_POINT_LIGHTS_SHIFT) & 7;
    // N.L clamped at 0, or scaled by N.V.
    auto shade = [&](const Dx9Reg& s) {
        // Scaling by N.V does not clamp, so a surface facing away from the light can contribute a
        // negative amount. The colour 0 output below takes account of that.
        if (m_options & DX9_GEN_NDOTV)
            Op(HOST_D3DSIO_MUL, s.M(DX9_X), {s.X(), NV().X()});
        else
            Op(HOST_D3DSIO_MAX, s.M(DX9_X), {s.X(), Literal(0.0f)});
    };
    for (uint32_t k = 0; k < n; ++k) {
        // Light 0 belongs to the first colour. Without that colour a0 was never allocated, so the
        // light is skipped.
        if (k == 0 && !first)
            continue;
        const Dx9Reg normal = Nw();
        const Dx9Reg s = Alloc();
        Op(HOST_D3DSIO_DP3, s.M(DX9_X), {normal, -Builtin(DX9_CONST_LIGHT_DIR_DIR0 + k)});
        if (m_options & DX9_GEN_WRAP) {
            // Remaps N.L to (0.5 * N.L + 0.5) squared: -1 gives 0, 0 gives 0.25 and 1 gives 1, so
            // light reaches past the edge of the lit side.
            Op(HOST_D3DSIO_MAD, s.M(DX9_X), {s.X(), Literal(0.5f), Literal(0.5f)});
            Op(HOST_D3DSIO_MUL, s.M(DX9_X), {s.X(), s.X()});
        }
        shade(s);
        const Dx9Reg& target = second && k >= 1 ? a1 : a0;
        Op(HOST_D3DSIO_MAD, target, {s.X(), Builtin(DX9_CONST_LIGHT_DIR_DIFFUSE0 + k), target});
        Free(s);
    }
    for (uint32_t k = 0; k < m; ++k) {
        const Dx9Reg normal = Nw(), p = P();
        const Dx9Reg l = Alloc(), s = Alloc();
        const Dx9Reg pos = Builtin(DX9_CONST_LIGHT_PT_POS0 + k);
        Op(HOST_D3DSIO_ADD, l.M(DX9_XYZ), {pos, -p});
        // These are the steps of Normalize(), and w is left holding 1/distance, which the
        // attenuation below uses.
        Op(HOST_D3DSIO_DP3, l.M(DX9_W), {l, l});
        Op(HOST_D3DSIO_RSQ, l.M(DX9_W), {l.W()});
        Op(HOST_D3DSIO_MUL, l.M(DX9_XYZ), {l, l.W()});
        Op(HOST_D3DSIO_DP3, s.M(DX9_X), {normal, l});
        shade(s);
        // Brightness falls off as the position constant's w divided by distance. With w = 2 and a
        // distance of 4, N.L is multiplied by 0.5.
        Op(HOST_D3DSIO_MUL, s.M(DX9_X), {s.X(), l.W()});
        // The reciprocal of 1/distance recovers the distance itself for the range test.
        Op(HOST_D3DSIO_RCP, s.M(DX9_Y), {l.W()});
        Op(HOST_D3DSIO_MUL, s.M(DX9_X), {s.X(), pos.W()});
        const Dx9Reg diffuse = Builtin(DX9_CONST_LIGHT_PT_DIFFUSE0 + k);
        // Gives 1 while the distance is below the diffuse constant's w and 0 otherwise, which cuts
        // the light off at its range. A light with range 3 adds nothing at distance 4.
        Op(HOST_D3DSIO_SLT, s.M(DX9_Y), {s.Y(), diffuse.W()});
        Op(HOST_D3DSIO_MUL, s.M(DX9_X), {s.X(), s.Y()});
        const Dx9Reg& target = second ? a1 : a0;
        Op(HOST_D3DSIO_MAD, target, {s.X(), diffuse, target});
        Free(s);
        Free(l);
    }
    const bool halve = (m_options & DX9_GEN_HALVE) != 0;
    auto write = [&](const Dx9Reg& out, const Dx9Reg& value, uint8_t mask) {
        if (halve)
            Op(HOST_D3DSIO_MUL, out.M(mask), {value, Literal(0.5f)});
        else
            Op(HOST_D3DSIO_MOV, out.M(mask), {value});
    };
    if (!second) {
        write(Dx9OD(0), a0, DX9_XYZ);
        // The running sum's w has also collected the lights' w values, such as the range, so alpha
        // is written separately as 1 and is not halved.
        Op(HOST_D3DSIO_MOV, Dx9OD(0).M(DX9_W), {Literal(1.0f)});
    } else {
        if (first) {
            if (n + m == 1) {
                write(Dx9OD(0), a0, DX9_XYZW);
            } else {
                const Dx9Reg t = Alloc();
                // Moves the negative part of the second sum into the first colour, since a colour
                // output cannot carry it. With a0 = 0.5 and a1 = -0.2 the result is 0.3; a
                // positive a1 leaves a0 unchanged.
                Op(HOST_D3DSIO_MIN, t, {a1, Literal(0.0f)});
                Op(HOST_D3DSIO_ADD, t, {a0, t});
                write(Dx9OD(0), t, DX9_XYZW);
                Free(t);
            }
        }
        write(Dx9OD(1), a1, DX9_XYZ);
        Op(HOST_D3DSIO_MOV, Dx9OD(1).M(DX9_W), {Literal(1.0f)});
    }
    // Returning the accumulators makes room for the texture stages.
    if (first)
        Free(a0);
    if (second)
        Free(a1);
}

// The stage's source vector; false for a combination the generator does not
// handle (a is then the literal 0).
bool Generator::Source(uint32_t word, Dx9Reg* a, bool* three)
{
    const uint32_t source = word & DX9_STAGE_SOURCE_MASK;
    const uint32_t space = (word >> DX9_STAGE_SPACE_SHIFT) & 0xF;
    *three = false;
    // The caller has already handled sets the vertex does not have.
    if (source < 8) {
        *a = Dx9Input(7 + source);
        return true;
    }
    if (source == 13) {
        if (m_k.Has()) {
            const Dx9Reg k = Get(m_k);
            const Dx9Reg d = Alloc();
            // Depth is z/w of the clip-space position, found in x; y is used for the reciprocal of
            // w.
            Op(HOST_D3DSIO_RCP, d.M(DX9_Y), {k.W()});
            Op(HOST_D3DSIO_MUL, d.M(DX9_X), {k.Z(), d.Y()});
            m_scratch.push_back(d);
            *a = d;
            return true;
        }
    } else if (source <= 12 && space <= 3 && !(space == 1 && source >= 8 && source <= 10 && !HasTangentFrame()) &&
               !(source == 11 && space != 1 && !HasNormal())) {
        // Source and space are folded into one key, so half vector in eye space is 9 * 4 + 2 = 38.
        // This works because the space was limited to 3 above; a larger one would run into the
        // next source. Cases that set three produce directions that need all three components in
        // the output.
        switch (source * 4 + space) {
        case 8 * 4 + 1: *a = Vt(); *three = true; return true;
        case 8 * 4 + 2: *a = Ve(); return true;
        case 8 * 4 + 3: *a = Vw(); return true;
        case 9 * 4 + 1: *a = Ht(); *three = true; return true;
        case 9 * 4 + 2: *a = He(); *three = true; return true;
        case 9 * 4 + 3: *a = Hw(); *three = true; return true;
        case 10 * 4 + 0: *a = Lo(); *three = true; return true;
        case 10 * 4 + 1: *a = Lt(); *three = true; return true;
        case 10 * 4 + 3: *a = Lw(); *three = true; return true;
        case 11 * 4 + 0: *a = No(); return true;
        case 11 * 4 + 1: *a = TangentNormal(); return true;
        case 11 * 4 + 2: *a = Ne(); return true;
        case 11 * 4 + 3: *a = Nw(); return true;
        case 12 * 4 + 0:
        case 12 * 4 + 1: *a = Dx9Input(0); return true;
        case 12 * 4 + 2: *a = E(); return true;
        case 12 * 4 + 3: *a = P(); return true;
        default: break;
        }
    }
    // Stage words come from material data: a combination without a vector
    // (including depth when no stage word keeps the clip-space position,
    // sources 14 and 15, and vectors built from a normal or tangent frame
    // the vertex does not have) is logged and reads zeros.
    Unhandled(source, space);
    *a = Literal(0.0f);
    // The literal zero remains valid whatever the caller does next, because losing a sign or a
    // swizzle makes no difference to it.
    return false;
}

void Generator::TexCoords()
{
    // Texture and colour outputs are numbered separately and in order of use, so an output number
    // can differ from the stage index.
    uint32_t t = 0, c = 0;
    const uint32_t sets = SetCount();
    for (uint32_t i = 0; i < m_stageCount; ++i) {
        const uint32_t word = m_stages[i];
        const bool toColour = word != DX9_STAGE_EMPTY && (word & DX9_STAGE_TO_COLOR);
        // Outputs beyond the two colours and eight coordinates do not exist.
        if ((toColour && c > 1) || (!toColour && t > 7)) {
            Unhandled(word & DX9_STAGE_SOURCE_MASK, (word >> DX9_STAGE_SPACE_SHIFT) & 0xF);
            continue;
        }
        if (word == DX9_STAGE_EMPTY) {
            // The stage writes the next texture output (its own index could
            // write one output twice and leave another unwritten).
            Op(HOST_D3DSIO_MOV, Dx9OT(t++).M(DX9_XY), {Literal(0.0f)});
            continue;
        }
        const uint32_t source = word & DX9_STAGE_SOURCE_MASK;
        // A coordinate set missing from the vertex reads as zero without a log message, and the
        // output is still written.
        if (source < 8 && source >= sets) {
            if (toColour)
                Op(HOST_D3DSIO_MOV, Dx9OD(c++), {Literal(0.0f)});
            else
                Op(HOST_D3DSIO_MOV, Dx9OT(t++).M(DX9_XY), {Literal(0.0f)});
            continue;
        }
        Dx9Reg a;
        bool three = false;
        Source(word, &a, &three);
        three = three || (word & DX9_STAGE_THREE);
        const uint32_t space = (word >> DX9_STAGE_SPACE_SHIFT) & 0xF;
        // Without a normal there is nothing to reflect about, so the vector goes on unreflected.
        if ((word & DX9_STAGE_REFLECT) && space >= 2 && space <= 3 && !HasNormal()) {
            Unhandled(source, space);
        } else if ((word & DX9_STAGE_REFLECT) && space <= 3) {
            const Dx9Reg h = space == 0 ? Dx9Input(0) : space == 1 ? TangentNormal() : space == 2 ? Ne() : Nw();
            const Dx9Reg w = Alloc();
            m_scratch.push_back(w);
            // Computes 2(a.h)h - a with the signs carried through. For a = (0.6, 0, 0.8) and h =
            // (0, 0, 1) the sum is -1.6 and the result (-0.6, 0, 0.8). In object space h is the
            // vertex position, not the normal.
            Op(HOST_D3DSIO_DP3, w, {-a, h});
            Op(HOST_D3DSIO_ADD, w, {w, w});
            Op(HOST_D3DSIO_MAD, w.M(DX9_XYZ), {-w, h, -a});
            a = w;
        }
        if (word & DX9_STAGE_SCREEN) {
            const Dx9Reg s = Alloc();
            m_scratch.push_back(s);
            // Maps -1 to 1 onto 0 to 1 with y flipped: (-1, 1) becomes (0, 0) and (1, -1) becomes
            // (1, 1). No division by w takes place.
            Op(HOST_D3DSIO_MAD, s.M(DX9_X), {a.X(), Literal(0.5f), Literal(0.5f)});
            Op(HOST_D3DSIO_MAD, s.M(DX9_Y), {a.Y(), Literal(-0.5f), Literal(0.5f)});
            a = s;
            three = false;
        }
        if (word & (DX9_STAGE_MATRIX2 | DX9_STAGE_MATRIX3)) {
            // If both matrix bits are set, the two-component form wins. Its input is (x, y, 1, 1),
            // so the third and fourth matrix columns both act as translation.
            const bool two = (word & DX9_STAGE_MATRIX2) != 0;
            const Dx9Reg w = Alloc(), x = Alloc();
            m_scratch.push_back(w);
            m_scratch.push_back(x);
            if (two) {
                Op(HOST_D3DSIO_MOV, w.M(DX9_XY), {a});
                Op(HOST_D3DSIO_MOV, w.M(DX9_ZW), {Literal(1.0f)});
            } else {
                Op(HOST_D3DSIO_MOV, w.M(DX9_XYZ), {a});
                Op(HOST_D3DSIO_MOV, w.M(DX9_W), {Literal(1.0f)});
            }
            // The matrix follows the stage index, not the output number. If stage 0 writes a
            // colour, stage 1 writes the first texture output but still uses matrix 1.
            const Dx9Reg r = Builtin(DX9_CONST_TEX_TRANS0 + i);
            Op(HOST_D3DSIO_DP4, x.M(DX9_X), {w, r});
            Op(HOST_D3DSIO_DP4, x.M(DX9_Y), {w, r.Plus(1)});
            // The third row is needed for projection or for a three-component vector. It goes to
            // both z and w, so a projected lookup divides by it. Otherwise the output shrinks to
            // two components.
            if ((word & DX9_STAGE_PROJECTED) || (!two && three))
                Op(HOST_D3DSIO_DP4, x.M(DX9_ZW), {w, r.Plus(2)});
            else
                three = false;
            a = x;
        }
        if (!toColour) {
            const uint8_t mask = (word & DX9_STAGE_PROJECTED) ? DX9_XYZW : three ? DX9_XYZ : DX9_XY;
            Op(HOST_D3DSIO_MOV, Dx9OT(t++).M(mask), {a});
        } else {
            const Dx9Reg v = (word & DX9_STAGE_WYZX) ? a.S(DX9_SWIZZLE_WYZX) : a;
            // Colour outputs hold 0 to 1, so signed components are compressed: -1 becomes 0 and 0
            // becomes 0.5.
            Op(HOST_D3DSIO_MAD, Dx9OD(c++), {v, Literal(0.5f), Literal(0.5f)});
        }
        // Only the stage's own temporaries are returned, while lazy vectors stay for later stages.
        // Each early exit from the loop comes before the first of these is allocated.
        for (const Dx9Reg& r : m_scratch)
            Free(r);
        m_scratch.clear();
    }
}

// Writes the fog factor from eye depth, and in height mode from the world z as well. It runs after
// the texture stages so that it can reuse an eye-space position they may have created.
void Generator::Fog(const Dx9Reg& f)
{
    const uint32_t mode = (m_options >> DX9_GEN_FOG_SHIFT) & 3;
    ED_ASSERT_MSG(mode != 3, "Dx9ShaderGen: fog mode 3");
    if (mode >= 2) {
        // Without fog, a destination that is a rasterizer output is left unwritten; another
        // register gets the neutral factor 1.
        if (f.type != HOST_D3DSPR_RASTOUT)
            Op(HOST_D3DSIO_MOV, f.M(DX9_X), {Literal(1.0f)});
        return;
    }
    Dx9Reg z, depth;
    const bool own = !m_e.Has();
    if (!own) {
        z = Get(m_e).Z();
    } else {
        depth = Alloc();
        // Only eye z is needed, so one dot product with the third matrix row replaces a full
        // transform. A skinned vertex always has its world position by now, so the object-space
        // branch serves unskinned ones.
        if (m_p.Has())
            Op(HOST_D3DSIO_DP4, depth.M(DX9_Z), {Get(m_p), Builtin(DX9_CONST_VIEW).Plus(2)});
        else
            Op(HOST_D3DSIO_DP4, depth.M(DX9_Z), {Dx9Input(0), Builtin(DX9_CONST_WORLD_VIEW).Plus(2)});
        z = depth.Z();
    }
    const Dx9Reg haze = Builtin(DX9_CONST_HAZE_PARAMS);
    if (mode == 0) {
        // The factor falls linearly with depth. With haze z = 0.01 and w = 1.5, a depth of 100
        // gives 0.5.
        Op(HOST_D3DSIO_MAD, f.M(DX9_X), {-z, haze.Z(), haze.W()});
    } else {
        const Dx9Reg h = P();
        const Dx9Reg height = Builtin(DX9_CONST_HAZE_HEIGHT);
        const Dx9Reg t = Alloc();
        Op(HOST_D3DSIO_MAD, t.M(DX9_X), {-z, haze.Z(), haze.W()});
        Op(HOST_D3DSIO_MAD, t.M(DX9_Y), {-h.Z(), height.Z(), height.W()});
        // Holding 1 in a temporary lets the next instruction read the height constant as its
        // single constant register.
        Op(HOST_D3DSIO_MOV, t.M(DX9_W), {Literal(1.0f)});
        Op(HOST_D3DSIO_MAD, t.M(DX9_Z), {-z, height.Y(), t.W()});
        // The stronger of distance and height fog wins, but not below the limit 1 - depth *
        // height.y. Factors 0.4 and 0.7 with a limit of 0.5 give 0.5.
        Op(HOST_D3DSIO_MIN, t.M(DX9_X), {t.X(), t.Y()});
        Op(HOST_D3DSIO_MAX, f.M(DX9_X), {t.X(), t.Z()});
        Free(t);
    }
    if (own)
        Free(depth);
}

// Places the literals after the built-in constants, so it has to run once no section can request
// another constant.
void Generator::Finish()
{
    m_out->push_back(HOST_D3DSIO_END);
    while (m_literals.size() % 4 != 0)
        m_literals.push_back(0.0f);
    const uint32_t first = m_constants;
    ED_ASSERT_MSG(first + m_literals.size() / 4 <= kLiteralBase, "Dx9ShaderGen: more than 512 constant registers");
    for (size_t at : m_literalTokens) {
        Dx9Reg r;
        const uint32_t token = (*m_out)[at];
        // With nine built-in registers in use, slot 6 becomes component z of c10: 9 + 6 / 4 is 10,
        // and 6 % 4 is 2.
        const uint32_t slot = (token & 0x7FFu) - kLiteralBase;
        r = Dx9Const(first + slot / 4).S(Dx9Replicate(slot % 4));
        (*m_out)[at] = r.SrcToken();
    }
    std::vector<uint32_t> defs;
    for (size_t i = 0; i < m_literals.size(); i += 4) {
        defs.push_back(HOST_D3DSIO_DEF);
        defs.push_back(Dx9Const(first + uint32_t(i / 4)).DstToken());
        for (size_t k = 0; k < 4; ++k) {
            uint32_t bits;
            // The definition token holds the float's bit pattern, not a converted integer.
            std::memcpy(&bits, &m_literals[i + k], 4);
            defs.push_back(bits);
        }
    }
    // Inserting the definitions shifts every later token, so the recorded literal positions must
    // be patched before this.
    m_out->insert(m_out->begin() + 1, defs.begin(), defs.end());
}

// The order matters: Position() prepares state the other sections read, and Finish() resolves what
// they left open. The map is filled as constants are first used, so reordering sections also
// changes register numbers.
void Generator::Build()
{
    m_out->clear();
    m_out->reserve(512);
    m_map->clear();
    m_out->push_back(HostD3dVsVersion(1, 1));
    Inputs();
    Position();
    Colours();
    TexCoords();
    Fog(Dx9OFog());
    Finish();
}

}  // namespace

void Dx9ShaderGenBuild(std::vector<uint32_t>* tokens, std::vector<Dx9ShaderGenConstant>* map, uint32_t options,
                       uint32_t format, uint32_t stageCount, const uint32_t* stages, uint32_t boneCount)
{
    // The count is clamped again below, so a larger one cannot index past the eight texture
    // matrices even where assertions are disabled. The stage array is read only during this call.
    ED_ASSERT(tokens != nullptr && map != nullptr && stageCount <= 8 && (stageCount == 0 || stages != nullptr));
    Generator generator(tokens, map, options, format, std::min(stageCount, 8u), stages, boneCount);
    generator.Build();
}
