// EnvFireworks: the fireworks show of the environment. Rockets rise from the
// ground and burst into coloured sparks, distant flashes light the sky and
// every burst briefly lights the world through one directional flash light.
// The show is a small particle system: three spawn timers create effects
// (a flash, a ring rocket, a sphere rocket), the effects add particles to
// four arrays, and every update moves the particles and writes each array as
// camera-facing quads into a dynamic vertex set of the show's model.
//
// Invariants: at most one particle holds the flash (the flash-active flag
// says whether one does); the process-wide count of live effects equals the
// effects constructed and not yet destroyed; a new effect joins the live
// list only while that count, itself included, is below 20.
//
// The show lives on the map's thread; nothing here takes a lock.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Random.h"

constexpr uint32_t ENV_SHOW_ARRAYS = 4;
constexpr uint32_t ENV_SHOW_MAX_EFFECTS = 20;
constexpr float ENV_SHOW_SKY_DISTANCE = 14036.0f;

struct EnvParticle {
    Vec3 position;
    Vec3 velocity;
    Vec3 acceleration;
    float age;
    float lifetime;
    float startSize;
    float endSize;
    uint32_t colour;   // the vertex colour: ARGB
    uint32_t flash;    // holds the flash light
    float fadeIn;
    float hold;
};

struct EnvShow;

// An effect: updated each frame until it reports itself finished.
class EnvEffect {
public:
    EnvEffect();
    virtual ~EnvEffect();
    // Advances the effect; false when it is finished.
    virtual bool Update(EnvShow* show, float elapsed) = 0;
};

struct EnvShow {
    HHandle dynasets[ENV_SHOW_ARRAYS] = {};
    TArray<EnvEffect*> effects{8};
    HHandle flash = nullptr;
    bool flashActive = false;
    HHandle model = nullptr;
    float timers[3] = {};
    TArray<EnvParticle> particles[ENV_SHOW_ARRAYS] = {TArray<EnvParticle>(3), TArray<EnvParticle>(3),
                                                      TArray<EnvParticle>(3), TArray<EnvParticle>(3)};
    HHandle sound = nullptr;
    uint32_t palette = 0;
    RandomGen gen{};   // P(): 15 bits of the show's own generator
};

// Builds the show: the flash light, the four dynamic vertex sets with their
// materials (textures loaded by the four names), the model and the sound
// (none when null).
EnvShow* EnvShowCreate(const char16_t* const textures[ENV_SHOW_ARRAYS], const char16_t* sound, uint32_t palette);
// Appends the show's model.
void EnvShowAddDrawModels(const EnvShow* show, TArray<HHandle>* list);
// The seed of the next show's generator (0: a value of the environment's
// random source).
void EnvShowSetSeed(uint32_t seed);
// The live effects of every show (the process-wide count).
uint32_t EnvShowLiveEffects();

// The parts of an update, for tests and for EnvShowUpdate's order: the
// spawn timers, the particles, the effects and the vertex output along the
// unit view direction.
void EnvShowSpawn(EnvShow* show, float elapsed);
void EnvShowMoveParticles(EnvShow* show, float elapsed);
void EnvShowUpdateEffects(EnvShow* show, float elapsed);
void EnvShowOutput(EnvShow* show, const Vec3& direction);

// Appends a particle to array i; the flash is granted only when requested
// and no flash is active.
void EnvShowAddParticle(EnvShow* show, uint32_t i, const EnvParticle& p, bool wantsFlash);
// The particle's fade (0..1) at its age.
float EnvParticleFade(const EnvParticle& p);
// A point of the sky where the show's effects appear.
Vec3 EnvShowSkyPoint();
// A direction from three 15-bit values of the show (unnormalised).
Vec3 EnvShowRandomDirection(EnvShow* show);
// A palette entry of the selector (0..5), as an ARGB vertex colour.
uint32_t EnvShowPaletteColour(uint32_t selector, uint32_t entry);
