// EnvFireworks: the fireworks show (EnvFireworks.h). R() is the
// environment-wide random float (RandomGetFloat); P() is 15 bits of the
// show's own generator, seeded when the show is made.
#include "Engine/Map/EnvFireworks.h"

#include <bit>
#include <cmath>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/Env.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Sound/Snd.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kMaxEffects = ENV_SHOW_MAX_EFFECTS;
// Vertex format 265: position, colour, one texture coordinate pair.
constexpr GrFvf kFormat = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEX0;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kTrailColour = 0x30FFFFFFu;   // (255, 255, 255, 48)

// The member order and packing must match kFormat, because EnvShowOutput writes these structs
// straight into locked dynaset memory.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex) == 24);

// Spawn table: interval bounds a and b of each row.
constexpr float kSpawn[3][2] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};

// Palettes as bytes in vertex-colour order: blue, green, red, alpha.
constexpr uint8_t kPalettes[2][6][4] = {
    {{255, 247, 16, 255}, {233, 150, 0, 255}, {255, 211, 0, 255}, {0, 69, 238, 255}, {0, 41, 200, 255},
     {0, 158, 247, 255}},
    {{90, 135, 33, 255}, {230, 255, 7, 255}, {63, 200, 76, 255}, {6, 137, 41, 255}, {131, 185, 44, 255},
     {144, 105, 163, 255}},
};

// Counts every constructed effect across all shows, whether or not it has joined a list, so the
// cap in EnvShowSpawn is shared by all shows.
uint32_t g_liveEffects = 0;
// Zero means that EnvShowCreate draws a seed with RandomGet. Any other value stays in force for
// every later show until it is set again.
uint32_t g_nextSeed = 0;

float R()
{
    return RandomGetFloat();
}

float RR(float a, float b)
{
    return a + R() * (b - a);
}

// Each call advances the show's generator, so adding, removing or reordering calls changes
// everything that follows for a given seed.
uint32_t P(EnvShow* show)
{
    return RandomNextState(&show->gen) & 0x7FFFu;
}

// A zero vector comes back unchanged instead of dividing by zero; EnvShowOutput relies on this to
// recognise a vertical view.
Vec3 Normalised(const Vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vec3{v.x / length, v.y / length, v.z / length} : v;
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// fadeIn and hold are fractions of the lifetime, not seconds. With lifetime 2, fadeIn 0.1 and hold
// 0.3 the particle brightens for 0.2 s, stays full until 0.8 s and fades out until 2 s. Callers
// that want motion set the velocity on the result.
EnvParticle Particle(const Vec3& at, float lifetime, float startSize, float endSize, uint32_t colour, float fadeIn,
                     float hold)
{
    EnvParticle p{};
    p.position = at;
    p.lifetime = lifetime;
    p.startSize = startSize;
    p.endSize = endSize;
    p.colour = colour;
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

// Row 0: one flash particle in the sky, then finished.
class FlashEffect : public EnvEffect {
public:
    // Returning false makes EnvShowUpdateEffects delete the effect in the same pass; the particle
    // lives on in the show's array. It peaks at 0.06 s (a tenth of 0.6 s) and then fades.
    bool Update(EnvShow* show, float) override
    {
        EnvShowAddParticle(show, 0, Particle(EnvShowSkyPoint(), 0.6f, 250.0f, 5000.0f, kWhite, 0.1f, 0.0f), true);
        return false;
    }
};

// Rows 1 and 2: a rocket rising from the ground under a sky point for one
// second, leaving a trail, then bursting.
class Rocket : public EnvEffect {
public:
    // start_ reads target_, so target_ must stay declared before start_: members are initialised
    // in declaration order. The start is at z = 0, and the climb goes towards negative z.
    Rocket() : target_(EnvShowSkyPoint()), start_{target_.x, target_.y, 0.0f} {}

    bool Update(EnvShow* show, float elapsed) override
    {
        clock_ += elapsed;
        // Clamped so that a long last step puts the rocket, and any trail particle it drops, at
        // the target and not beyond it.
        const float t = std::fmin(clock_ / 1.0f, 1.0f);
        const Vec3 at = {start_.x + (target_.x - start_.x) * t, start_.y + (target_.y - start_.y) * t,
                         start_.z + (target_.z - start_.z) * t};
        trail_ += elapsed;
        // The timer restarts from zero and does not carry the remainder, so an update adds at most
        // one trail particle. With steps of 1/60 s the second step reaches 0.033, past 0.025,
        // giving one particle every two updates.
        if (trail_ > 1.0f / 40.0f) {
            trail_ = 0.0f;
            EnvShowAddParticle(show, 2, Particle(at, 2.0f, 100.0f, 2000.0f, kTrailColour, 0.1f, 0.4f), false);
        }
        // A single palette entry is drawn per burst, so all its sparks share one colour. The same
        // update returns false, so Burst runs at most once per rocket.
        if (clock_ > 1.0f)
            Burst(show, EnvShowPaletteColour(show->palette, P(show) % 6));
        return clock_ < 1.0f;
    }

protected:
    virtual void Burst(EnvShow* show, uint32_t colour) = 0;

    Vec3 target_;
    Vec3 start_;
    float clock_ = 0.0f;
    float trail_ = 0.0f;
};

class SphereRocket : public Rocket {
protected:
    void Burst(EnvShow* show, uint32_t colour) override
    {
        for (uint32_t i = 0; i < 99; ++i) {
            EnvParticle p = Particle(target_, 2.0f, 100.0f, 1000.0f, colour, 0.1f, 0.3f);
            // Normalising gives each spark the same speed, so the 99 sparks spread as the surface
            // of a sphere and do not fill it.
            const Vec3 d = Normalised(EnvShowRandomDirection(show));
            p.velocity = {d.x * 2000.0f, d.y * 2000.0f, d.z * 2000.0f};
            EnvShowAddParticle(show, 1, p, false);
        }
        // Has no size and so shows nothing; it is there to claim the flash light, which then
        // follows this particle's fade for two seconds.
        EnvShowAddParticle(show, 1, Particle(target_, 2.0f, 0.0f, 0.0f, colour, 0.1f, 0.3f), true);
    }
};

class RingRocket : public Rocket {
protected:
    void Burst(EnvShow* show, uint32_t colour) override
    {
        // One random number sets both the ring's speed and the size of its flash, so faster rings
        // get bigger flashes: 0.5 gives speed 1850 and end size 5750.
        const float r0 = R();
        const float speed = 1200.0f + (2500.0f - 1200.0f) * r0;
        const Vec3 axis = Normalised(EnvShowRandomDirection(show));
        const float fadeIn = RR(0.05f, 0.15f);
        const float hold = RR(0.0f, 0.6f);
        EnvShowAddParticle(show, 0,
                           Particle(target_, 0.6f, 250.0f, 4000.0f + (7500.0f - 4000.0f) * r0, kWhite, fadeIn, hold),
                           false);
        for (uint32_t i = 0; i < 59; ++i) {
            EnvParticle p = Particle(target_, 2.0f, 100.0f, 500.0f, colour, 0.1f, 0.3f);
            Vec3 d = Normalised(EnvShowRandomDirection(show));
            // A dot product of 0.95 means within about 18 degrees of the axis, where little is
            // left once the part along the axis is removed, so another direction is drawn.
            if (Dot(d, axis) >= 0.95f)
                d = Normalised(EnvShowRandomDirection(show));
            // Taking away the part along the axis leaves a vector in the ring's plane. With axis
            // (0, 0, 1) and d (0.6, 0, 0.8), along is 0.8, the rest is (0.6, 0, 0) and the ring
            // direction is (1, 0, 0). Equal speeds then keep the sparks on a circle.
            const float along = Dot(d, axis);
            const Vec3 ring = Normalised({d.x - along * axis.x, d.y - along * axis.y, d.z - along * axis.z});
            p.velocity = {ring.x * speed, ring.y * speed, ring.z * speed};
            EnvShowAddParticle(show, 0, p, false);
        }
        EnvShowAddParticle(show, 0, Particle(target_, 2.0f, 0.0f, 0.0f, colour, 0.1f, 0.3f), true);
    }
};

// The row numbers are those of kSpawn and the show's timers, so the three must change together.
// The caller owns the result.
EnvEffect* NewEffect(uint32_t row)
{
    if (row == 0)
        return new FlashEffect;
    if (row == 1)
        return new RingRocket;
    return new SphereRocket;
}

// The light colour of a particle: the vertex colour's own red, green and
// blue (its stored bytes are blue, green, red), so that a burst lights the
// world in the colour its sparks are drawn in.
uint32_t FlashColour(uint32_t colour)
{
    return 0xFF000000u | (colour & 0x00FFFFFFu);
}

} // namespace

EnvEffect::EnvEffect()
{
    ++g_liveEffects;
}

EnvEffect::~EnvEffect()
{
    --g_liveEffects;
}

// Covers the calls needed to build and fill the quads. GrTransIdentity and GrModelSetTransform are
// not among them, which is why EnvShowCreate tests those two separately.
bool EnvHasModels()
{
    return GrDynasetCreate && GrDynasetLockVertices && GrDynasetUnlockVertices && GrDynasetLockIndices &&
           GrDynasetUnlockIndices && GrMaterialCreate && GrTextureLoad && GrModelCreate && PropIsInteractive();
}

uint32_t EnvShowLiveEffects()
{
    return g_liveEffects;
}

void EnvShowSetSeed(uint32_t seed)
{
    g_nextSeed = seed;
}

// Any nonzero selector picks the second palette, and entry wraps at 6. The first entry's bytes
// 255, 247, 16, 255 pack to 0xFF10F7FF.
uint32_t EnvShowPaletteColour(uint32_t selector, uint32_t entry)
{
    const uint8_t* const b = kPalettes[selector != 0 ? 1 : 0][entry % 6];
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The horizontal distance is the same for all points, and the height runs from about 0.195 to
// 0.951 of it (the sines of 11.25 and 72 degrees). The azimuth keeps y at or below zero. The
// numbers come from R(), so a set show seed does not fix the positions.
Vec3 EnvShowSkyPoint()
{
    const float a1 = RR(-kPi, 0.0f);
    const float a2 = RR(kPi / 16.0f, 0.4f * kPi);
    return {ENV_SHOW_SKY_DISTANCE * std::cos(a1), ENV_SHOW_SKY_DISTANCE * std::sin(a1),
            -ENV_SHOW_SKY_DISTANCE * std::sin(a2)};
}

// P() spans 0 to 32767, which maps to -1 to 1 per axis. The result is a point in a cube, not a
// unit vector, so callers normalise it. Points too close to the centre to give a steady direction
// are replaced by straight up.
Vec3 EnvShowRandomDirection(EnvShow* show)
{
    const float z = float(P(show)) * (1.0f / 16383.5f) - 1.0f;
    const float y = float(P(show)) * (1.0f / 16383.5f) - 1.0f;
    const float x = float(P(show)) * (1.0f / 16383.5f) - 1.0f;
    if (x * x + y * y + z * z < 0.01f)
        return {0.0f, 0.0f, -1.0f};
    return {x, y, z};
}

EnvShow* EnvShowCreate(const char16_t* const textures[ENV_SHOW_ARRAYS], const char16_t* sound, uint32_t palette)
{
    auto* show = new EnvShow;
    show->palette = palette;
    RandomSeed(&show->gen, g_nextSeed != 0 ? g_nextSeed : RandomGet());
    if (EnvHasLights()) {
        // Starts black with zero intensity, so the light adds nothing until a particle claims the
        // flash.
        show->flash = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFF000000u, 0.0f);
        GrLightSetDirection(show->flash, Vec3{0.0f, 0.0f, 1.0f}, 0);
    }
    if (EnvHasModels()) {
        HGrMaterial materials[ENV_SHOW_ARRAYS] = {};
        for (uint32_t i = 0; i < ENV_SHOW_ARRAYS; ++i) {
            show->dynasets[i] = GrDynasetCreate(kFormat, 0);
            const HGrTexture texture = textures && textures[i] ? GrTextureLoad(textures[i], 0) : nullptr;
            // Array 2, which takes the rocket trails, gets its own op and last material argument;
            // the other arrays share theirs.
            const uint32_t op = i == 2 ? 7 : 4;
            const uint32_t layerFlags = 0x1E2;
            materials[i] = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 448, i == 2 ? 9 : 10);
            if (texture)
                HandleClose(texture);
        }
        bool complete = true;
        for (uint32_t i = 0; i < ENV_SHOW_ARRAYS; ++i)
            complete = complete && show->dynasets[i] && materials[i];
        // A texture or material the device refuses leaves the show unseen
        // (its light and sound still run).
        if (complete)
            show->model = GrModelCreate(ENV_SHOW_ARRAYS, show->dynasets, materials, nullptr, nullptr);
        // The quads are written in world space: the model's transform is
        // the identity.
        if (show->model && GrTransIdentity && GrModelSetTransform) {
            GrTransIdentity(GR_STACK_MODEL);
            GrModelSetTransform(show->model, 0);
        }
        // Runs whether or not the model was made, so a partial failure does not leak the materials
        // that did succeed.
        for (HGrMaterial m : materials)
            if (m)
                HandleClose(m);
    }
    if (sound)
        show->sound = SndPlay(sound, 1);
    return show;
}

void EnvShowDestroy(EnvShow* show)
{
    if (!show)
        return;
    // Deleting the effects also lowers g_liveEffects; effects left behind would use up the cap for
    // later shows.
    for (EnvEffect* e : show->effects)
        delete e;
    show->effects.Free();
    // The dynasets are listed one by one, so a larger ENV_SHOW_ARRAYS needs this list extended
    // too.
    for (HHandle* h : {&show->flash, &show->model, &show->sound, &show->dynasets[0], &show->dynasets[1],
                       &show->dynasets[2], &show->dynasets[3]})
        if (*h) {
            HandleClose(*h);
            *h = nullptr;
        }
    for (TArray<EnvParticle>& a : show->particles)
        a.Free();
    delete show;
}

// The show has one light, and one particle at a time may hold it. A request made while it is held
// still adds the particle, but without the flash. The flash field of p is ignored, and i must be
// below ENV_SHOW_ARRAYS.
void EnvShowAddParticle(EnvShow* show, uint32_t i, const EnvParticle& p, bool wantsFlash)
{
    EnvParticle added = p;
    added.flash = 0;
    if (wantsFlash && !show->flashActive) {
        show->flashActive = true;
        added.flash = 1;
    }
    show->particles[i].Add(added);
}

float EnvParticleFade(const EnvParticle& p)
{
    float f = p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f;
    f = std::fmin(std::fmax(f, 0.0f), 1.0f);
    const float in = p.fadeIn, full = p.fadeIn + p.hold;
    float fade = 1.0f;
    if (in > 0.0f && f < in)
        fade = f / in;
    else if (f >= full)
        fade = full < 1.0f ? 1.0f - (f - full) / (1.0f - full) : 0.0f;
    return std::fmin(std::fmax(fade, 0.0f), 1.0f);
}

void EnvShowSpawn(EnvShow* show, float elapsed)
{
    for (uint32_t row = 0; row < 3; ++row) {
        show->timers[row] -= elapsed;
        if (show->timers[row] > 0.0f)
            continue;
        const float r1 = R();
        const float r2 = R();
        // r1 picks a length between the row's bounds and r2 scales it down, so waits can be close
        // to zero. For row 0, r1 = r2 = 0.5 gives 0.5 * 3 = 1.5 s. The timer is set, not added to,
        // so a long step starts at most one effect per row.
        show->timers[row] = r2 * (kSpawn[row][0] + r1 * (kSpawn[row][1] - kSpawn[row][0]));
        EnvEffect* const effect = NewEffect(row);
        // The new effect has already counted itself in its constructor. A refused one is not
        // retried: its row's timer has been restarted, so the row waits out the new interval.
        if (g_liveEffects < kMaxEffects)
            show->effects.Add(effect);
        else
            delete effect;
    }
}

void EnvShowMoveParticles(EnvShow* show, float elapsed)
{
    for (TArray<EnvParticle>& a : show->particles) {
        // Walks backwards because a dead particle is replaced by the last one, which has then
        // already been moved in this pass and must not be aged twice.
        for (uint32_t n = a.Count(); n-- > 0;) {
            EnvParticle& p = a[n];
            p.age += elapsed;
            if (p.age > p.lifetime) {
                // Blackens the light and frees the claim, so that a later particle can take the
                // flash.
                if (p.flash) {
                    if (show->flash)
                        GrLightSetAltColor(show->flash, 0xFF000000u, 0.0f);
                    show->flashActive = false;
                }
                a[n] = a[a.Count() - 1];
                a.Shrink(a.Count() - 1);
                continue;
            }
            // The position must be stepped before the velocity, since the half-acceleration term
            // expects the velocity at the start of the step. Velocity 10, acceleration -4 and a
            // step of 0.5 move it by 0.5 * (10 - 1) = 4.5 and leave velocity 8.
            p.position.x += elapsed * (p.velocity.x + 0.5f * elapsed * p.acceleration.x);
            p.position.y += elapsed * (p.velocity.y + 0.5f * elapsed * p.acceleration.y);
            p.position.z += elapsed * (p.velocity.z + 0.5f * elapsed * p.acceleration.z);
            p.velocity.x += elapsed * p.acceleration.x;
            p.velocity.y += elapsed * p.acceleration.y;
            p.velocity.z += elapsed * p.acceleration.z;
        }
    }
}

void EnvShowUpdateEffects(EnvShow* show, float elapsed)
{
    for (uint32_t i = 0; i < show->effects.Count();) {
        EnvEffect* const e = show->effects[i];
        if (e->Update(show, elapsed)) {
            ++i;
            continue;
        }
        // The index stays put after a removal, because the next effect moves into this place.
        delete e;
        // Keep the order of the others: later effects update after earlier ones.
        for (uint32_t j = i + 1; j < show->effects.Count(); ++j)
            show->effects[j - 1] = show->effects[j];
        show->effects.Shrink(show->effects.Count() - 1);
    }
}

// Rebuilds all quads each time, facing along the view direction d. d should have unit length,
// since the quads' up axis takes its length from d. The axes are halved so that a particle's size
// is the full edge of its quad.
void EnvShowOutput(EnvShow* show, const Vec3& d)
{
    Vec3 right = Normalised({d.y, -d.x, 0.0f});
    if (right.x == 0.0f && right.y == 0.0f)
        right = {1.0f, 0.0f, 0.0f};   // a vertical view: any horizontal axis
    const Vec3 up = Cross(right, d);
    right = {right.x * 0.5f, right.y * 0.5f, right.z * 0.5f};
    const Vec3 half = {up.x * 0.5f, up.y * 0.5f, up.z * 0.5f};
    for (uint32_t i = 0; i < ENV_SHOW_ARRAYS; ++i) {
        const TArray<EnvParticle>& a = show->particles[i];
        const uint32_t n = a.Count();
        Vertex* const vertices =
            show->dynasets[i] ? static_cast<Vertex*>(GrDynasetLockVertices(show->dynasets[i], 4 * n)) : nullptr;
        uint16_t* const indices = show->dynasets[i] ? GrDynasetLockIndices(show->dynasets[i], 6 * n) : nullptr;
        // The box holds the particle centres. It starts from the first particle and not from zero,
        // so the origin is not drawn into it; an empty array passes a zero box.
        Vec3 lo{}, hi{};
        for (uint32_t k = 0; k < n; ++k) {
            const EnvParticle& p = a[k];
            const Vec3& c = p.position;
            if (k == 0) {
                lo = hi = c;
            } else {
                lo = {std::fmin(lo.x, c.x), std::fmin(lo.y, c.y), std::fmin(lo.z, c.z)};
                hi = {std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z)};
            }
            float f = p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f;
            f = std::fmin(std::fmax(f, 0.0f), 1.0f);
            const float size = p.startSize + (p.endSize - p.startSize) * f;
            const float fade = EnvParticleFade(p);
            // Scales the colour's own alpha by the fade, in whole numbers. A trail's alpha of 48
            // at fade 0.5 gives 127 * 48 / 255 = 23.
            const uint32_t alpha = uint32_t(fade * 255.0f) * (p.colour >> 24) / 255;
            const uint32_t colour = (p.colour & 0x00FFFFFFu) | alpha << 24;
            // Without a dynaset only the quad is skipped; the loop goes on so that the flash light
            // still follows its particle.
            if (vertices && indices) {
                const Vec3 r = {right.x * size, right.y * size, right.z * size};
                const Vec3 u = {half.x * size, half.y * size, half.z * size};
                Vertex* const q = vertices + 4 * k;
                q[0] = {c.x - r.x + u.x, c.y - r.y + u.y, c.z - r.z + u.z, colour, 0.0f, 0.0f};
                q[1] = {c.x + r.x + u.x, c.y + r.y + u.y, c.z + r.z + u.z, colour, 1.0f, 0.0f};
                q[2] = {c.x + r.x - u.x, c.y + r.y - u.y, c.z + r.z - u.z, colour, 1.0f, 1.0f};
                q[3] = {c.x - r.x - u.x, c.y - r.y - u.y, c.z - r.z - u.z, colour, 0.0f, 1.0f};
                // Indices are 16 bits wide, and four vertices per particle fill that range at
                // 16384 particles in one array.
                const uint16_t b = uint16_t(4 * k);
                // Two triangles, 0-1-3 and 3-1-2, share the diagonal from corner 1 to corner 3 and
                // wind the same way.
                const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 3), uint16_t(b + 1),
                                         uint16_t(b + 2)};
                for (uint32_t j = 0; j < 6; ++j)
                    indices[6 * k + j] = six[j];
            }
            if (p.flash && show->flash) {
                // The light shines from the particle towards the world's origin, at up to
                // intensity 2 when the fade is full.
                GrLightSetDirection(show->flash, Normalised({-c.x, -c.y, -c.z}), 0);
                GrLightSetAltColor(show->flash, FlashColour(p.colour), fade * 2.0f);
            }
        }
        // Both were opened (an empty array's memory may be null).
        if (show->dynasets[i]) {
            GrDynasetUnlockIndices(show->dynasets[i]);
            GrDynasetUnlockVertices(show->dynasets[i], &lo, &hi);
        }
    }
}

// The order matters: a newly spawned effect gets its first update at once, and particles added by
// effects are drawn at age zero, because the moving step has already run. Output comes last so
// that it shows the final state.
void EnvShowUpdate(EnvShow* show, float elapsed, const Vec3&, const Vec3& direction)
{
    EnvShowSpawn(show, elapsed);
    EnvShowMoveParticles(show, elapsed);
    EnvShowUpdateEffects(show, elapsed);
    EnvShowOutput(show, direction);
}

void EnvShowAddDrawModels(const EnvShow* show, TArray<HHandle>* list)
{
    if (show->model)
        list->Add(show->model);
}

// The environment's side of the show ----------------------------------------------

void EnvNightSettings(EnvSettings* s)
{
    // Changes the settings in place; whatever is not assigned here keeps its current value.
    s->sun.colour[0] = 118;
    s->sun.colour[1] = 116;
    s->sun.colour[2] = 105;
    s->sun.intensity = 0.2f;
    s->sun.colour2[0] = 255;
    s->sun.colour2[1] = 127;
    s->sun.colour2[2] = 118;
    s->sun.intensity2 = std::bit_cast<float>(0x3F65666Bu);
    s->post.values[0] = 0.6f;
    s->fog.colour[0] = s->fog.colour[1] = s->fog.colour[2] = 0;
    s->sky.hazeHeight = 1.0f;
    s->sky.sunSize = 0.0f;
    for (uint32_t i = 1; i <= 2; ++i) {
        // Cleared after the release so that a later EnvSettingsReleaseNames does not give up the
        // same reference twice.
        EnvNameRelease(s->sky.textures[i]);
        s->sky.textures[i] = nullptr;
    }
}

// Does nothing while a show is running, so the saved settings are never overwritten by the night
// ones.
void EnvStartFireworks(EnvContext* env, const char16_t* const particles[4], const char16_t* sky,
                       const char16_t* sound, uint32_t value)
{
    if (env->show)
        return;
    env->show = EnvShowCreate(particles, sound, value);
    ED_ASSERT(!env->saved);
    env->saved = new EnvSettings(env->def.s);
    // The saved copy needs its own name references before EnvNightSettings releases two of the
    // sky's textures; otherwise it could be left with names already given up.
    EnvSettingsAddRefNames(env->saved);
    EnvNightSettings(&env->def.s);
    env->sky.key = -2;
    EnvSkyCacheTexture(&env->sky, sky);
}

void EnvStopFireworks(EnvContext* env)
{
    if (!env->show)
        return;
    EnvShowDestroy(env->show);
    env->show = nullptr;
    if (env->saved) {
        // The night settings' names are released before being overwritten. The saved copy's
        // references then pass to def.s with the assignment, so they are not released when the
        // copy is deleted.
        EnvSettingsReleaseNames(&env->def.s);
        env->def.s = *env->saved;
        delete env->saved;
        env->saved = nullptr;
    }
}

void EnvAddDrawModels(EnvContext* env, const Vec3& camera, TArray<HHandle>* list)
{
    EnvCloudsAddDrawModels(&env->clouds, camera, list);
    EnvSkyAddDrawModels(&env->sky, &env->effective.sky, list);
    if (env->show)
        EnvShowAddDrawModels(env->show, list);
}
