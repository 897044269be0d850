// Reverb presets: the reverb file (a profile, one section per preset, in
// section order), the listener reverb blended from the presets the sounds'
// scripts posted, weighted by their volumes, the neutral preset sent when
// EAX is switched off, the reverb-level fade, and each voice's own record
// (reverb send and occlusion by the map's line of sight).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Random.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapSight.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"

namespace {

// One field of the listener record: its key (and the element of a pan key),
// its type, the default for a missing key and the blend's bounds.
struct Field {
    const char16_t* key;
    uint32_t element;
    // Picks which member of the word is used, `i` or `f`. Integer fields keep their default and
    // bounds here as floats, which is exact for values of this size.
    bool integer;
    float def, lo, hi;
};

// An entry's position is the word index in SndReverbEnv, so reordering rows would write values
// into the wrong words. A pan key takes three rows, one for each element. SndReverbNeutral also
// relies on rows 0 to 2 being the room levels.
constexpr Field kFields[23] = {
    {u"RoomEffect", 0, true, -1000, -10000, 0},
    {u"RoomEffectHF", 0, true, -100, -10000, 0},
    {u"RoomEffectLF", 0, true, 0, -10000, 0},
    {u"RoomRolloffFactor", 0, false, 0.0f, 0.0f, 10.0f},
    {u"DecayTime", 0, false, 1.49f, 0.1f, 20.1f},
    {u"DecayHFRatio", 0, false, 0.83f, 0.1f, 2.0f},
    {u"DecayLFRatio", 0, false, 1.0f, 0.1f, 2.0f},
    {u"Reflections", 0, true, -2602, -10000, 1000},
    {u"ReflectionsDelay", 0, false, 0.007f, 0.0f, 0.3f},
    {u"ReflectionsPan", 0, false, 0.0f, -1.0f, 1.0f},
    {u"ReflectionsPan", 1, false, 0.0f, -1.0f, 1.0f},
    {u"ReflectionsPan", 2, false, 0.0f, -1.0f, 1.0f},
    {u"EchoTime", 0, false, 0.25f, 0.075f, 0.25f},
    {u"EchoDepth", 0, false, 0.0f, 0.0f, 1.0f},
    {u"ModulationTime", 0, false, 0.25f, 0.04f, 4.0f},
    {u"ModulationDepth", 0, false, 0.0f, 0.0f, 1.0f},
    {u"Reverb", 0, true, 200, -10000, 2000},
    {u"ReverbDelay", 0, false, 0.011f, 0.0f, 1.0f},
    {u"ReverbPan", 0, false, 1.0f, -1.0f, 1.0f},
    {u"ReverbPan", 1, false, 0.0f, -1.0f, 1.0f},
    {u"ReverbPan", 2, false, 0.0f, -1.0f, 1.0f},
    {u"EnvironmentDiffusion", 0, false, 0.0f, 0.0f, 1.0f},
    {u"AirAbsorptionHF", 0, false, -5.0f, -100.0f, 0.0f},
};

using Word = SndReverbWord;
Word* Words(SndReverbEnv* env) { return env->words; }

std::vector<SndReverbEnv> g_presets;
SndReverbEnv g_current{};
SndFade g_fade;
// The order matters: SndReverbBlend reads only the first four entries.
std::vector<CSoundImp*> g_list;   // sounds whose scripts posted a preset, oldest first
uint32_t g_testsThisFrame = 0;
bool g_badIndexLogged = false;

SndReverbEnv Defaults()
{
    SndReverbEnv env{};
    Word* w = Words(&env);
    for (uint32_t i = 0; i < 23; ++i) {
        if (kFields[i].integer)
            w[i].i = int32_t(kFields[i].def);
        else
            w[i].f = kFields[i].def;
    }
    return env;
}

// Callers store the record in g_current first, so with EAX off the state still advances and only
// the device call is dropped.
void Send(const SndReverbEnv* env)
{
    if (SndGetEaxEnabled()) g_sndDevice.load()->SetEnvironment(env);
}

} // namespace

// Presets are appended to those already held, and SndReverbFree empties the list. Returns false
// for a null name, a file that does not load, or when no preset is held at the end.
bool SndLoadEnvironments(const char16_t* name)
{
    // A fade of 0 ms to full level. It stands before the early returns so that the level is set
    // even when there is no reverb file.
    SndFadeRecordStart(&g_fade, 0, 1.0f);
    if (!name) return false;
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, name)) {
        if (const uint32_t id = FileNameToId(name))
            LogMsg(LOG_LEVEL_ERROR, "Sound: Failed to load eax init file %#08x", id);
        else
            LogMsgW(LOG_LEVEL_ERROR, u"Sound: Failed to load eax init file %s", name);
        HandleClose(profile);
        return false;
    }
    // The order of the sections gives each preset its index, and scripts post that index.
    HProfSectionEnum sections = ProfileSectionEnumOpen(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        SndReverbEnv env{};
        Word* w = Words(&env);
        for (uint32_t i = 0; i < 23; ++i) {
            const Field& f = kFields[i];
            if (f.integer)
                w[i].i = ProfileGetInt(profile, section, f.key, int32_t(f.def), f.element);
            else
                w[i].f = ProfileGetFloat(profile, section, f.key, f.def, f.element);
            // Outside data: a value that is not a finite number would make
            // the blend (and what the device is sent) not a number.
            if (!f.integer && !std::isfinite(w[i].f)) {
                LogMsgW(LOG_LEVEL_ERROR, u"Sound: Reverb preset '%s' %s is not a number; the default is used", section, f.key);
                w[i].f = f.def;
            }
        }
        g_presets.push_back(env);
    }
    // The enumeration is closed before the profile it was opened on.
    HandleClose(sections);
    HandleClose(profile);
    return !g_presets.empty();
}

uint32_t SndReverbPresetCount() { return uint32_t(g_presets.size()); }
const SndReverbEnv* SndReverbPreset(uint32_t index) { return &g_presets.at(index); }
const SndReverbEnv* SndReverbCurrent() { return &g_current; }

// Each preset adds its height above the field's lower bound times the sound's linear volume, and
// the sum is put back on that bound and clamped. For "Reverb" (-10000 to 2000), two presets of 200
// at weight 0.5 add 5100 each, giving 200 again. At weight 1 they add 20400, and the result 10400
// is cut to 2000.
void SndReverbBlend()
{
    // With nothing to blend, the last record stays in force on the device.
    if (g_presets.empty() || g_list.empty()) return;
    float sum[23] = {};
    // An entry skipped for a bad index still uses up one of the four places.
    for (size_t n = 0; n < g_list.size() && n < 4; ++n) {
        const int32_t index = SndObjectPostedPreset(g_list[n]);
        // The negative test has to come first, because the cast would turn -1 into a huge index.
        if (index < 0 || uint32_t(index) >= g_presets.size()) {
            // Script data: a preset the file does not hold leaves the sound out.
            if (!g_badIndexLogged) LogMsg(LOG_LEVEL_ERROR, "Sound: Reverb preset %d does not exist", int(index));
            g_badIndexLogged = true;
            continue;
        }
        const float weight = SndMbToLinear(SndObjectOwnVolume(g_list[n]));
        const Word* p = Words(&g_presets[size_t(index)]);
        for (uint32_t i = 0; i < 23; ++i) {
            const float v = kFields[i].integer ? float(p[i].i) : p[i].f;
            sum[i] += weight * (v - kFields[i].lo);
        }
    }
    SndReverbEnv result{};
    Word* w = Words(&result);
    for (uint32_t i = 0; i < 23; ++i) {
        const Field& f = kFields[i];
        const float v = std::clamp(f.lo + sum[i], f.lo, f.hi);
        if (f.integer)
            w[i].i = int32_t(v);
        else
            w[i].f = v;
    }
    // The device is called only when some word changed. Both records start zeroed, so the byte
    // comparison is meaningful.
    if (std::memcmp(&result, &g_current, sizeof result) == 0) return;
    g_current = result;
    Send(&g_current);
}

// Starts from the defaults but puts the room level at its lower bound and the two other room words
// at 0. It calls the device directly because Send would drop the record once EAX is off.
void SndReverbNeutral()
{
    g_current = Defaults();
    Words(&g_current)[0].i = -10000;
    Words(&g_current)[1].i = 0;
    Words(&g_current)[2].i = 0;
    g_sndDevice.load()->SetEnvironment(&g_current);
}

void SndReverbFade(float level, uint32_t timeMs)
{
    SndFadeRecordStart(&g_fade, timeMs, std::clamp(level, 0.0f, 1.0f));
}

int32_t SndReverbLevel() { return g_fade.current; }

// Has to run once a frame: it advances the reverb fade and gives back the sight tests that
// SndVoiceEnvironment counts.
void SndReverbFrame()
{
    if (g_fade.active) SndFadeRecordStep(&g_fade);
    g_testsThisFrame = 0;
}

uint32_t SndReverbTestsThisFrame() { return g_testsThisFrame; }

namespace {

// The per-voice record's words: default, bounds, float or integer. Word 6
// is not clamped.
struct VoiceField {
    bool integer;
    float def, lo, hi;
};
// Indexed by word number like the record itself. Word 6 has bounds of 0 and 0, so clamping it
// would wipe out its default of 1.5.
constexpr VoiceField kVoiceFields[12] = {
    {true, 0, -10000, 1000}, {true, 0, -10000, 0},    {true, 0, -10000, 1000}, {true, 0, -10000, 0},
    {false, 0.0f, 0.0f, 10.0f}, {true, 0, -10000, 0}, {false, 1.5f, 0, 0},     {false, 0.25f, 0.0f, 1.0f},
    {true, 0, -10000, 0},    {false, 0.25f, 0.0f, 1.0f}, {true, 0, -10000, 0},  {false, 1.0f, 0.0f, 1.0f},
};
constexpr uint32_t kUnclampedWord = 6;
constexpr uint32_t kOcclusionWord = 8;
// Tests a frame may make for sounds already tested once.
constexpr uint32_t kTestsPerFrame = 3;
// Sounds nearer than 240 units are never occluded.
constexpr float kNearest2 = 57600.0f;
// The listener's ears are 120 units above the point the game gives.
constexpr float kEarHeight = 120.0f;
constexpr uint32_t kSightFlags = 0x1C;
constexpr float kHitFraction = 0.75f;
constexpr uint32_t kRetestMs = 1500;
constexpr uint32_t kRetestSpreadMs = 500;
constexpr float kDistanceScale = 2.7822294e-8f;
constexpr float kApproachPerSecond = 0.5f;

} // namespace

void SndEnvironmentDefaults(SndVoiceEnv* env)
{
    for (uint32_t i = 0; i < 12; ++i) {
        if (kVoiceFields[i].integer)
            env->words[i].i = int32_t(kVoiceFields[i].def);
        else
            env->words[i].f = kVoiceFields[i].def;
    }
}

// Updates one voice's record and sends it. A sight test now and then sets the occlusion target,
// and each call moves the current value a little towards it.
void SndVoiceEnvironment(SndVoiceEnvState* state, const Vec3* position, const SndCategory* category, void* voice)
{
    SndVoiceEnv& env = state->env;
    const bool eax = SndGetEaxEnabled();
    env.words[2].i = env.words[3].i = eax ? category->effects : -10000;
    // The running value is not stored separately. It is read back from the word written by the
    // previous call.
    float current = SndMbToLinear(env.words[kOcclusionWord].i);
    const uint32_t now = SndNow();
    const bool wasTested = state->tested;
    // The signed difference keeps working when the 32-bit millisecond clock wraps: now 0xFFFFFFF0
    // against nextTest 0x10 gives -32, so the test is not due yet.
    if (!state->tested || int32_t(now - state->nextTest) > 0) {
        const Vec3* l = SndListenerPosition();
        // Up is negative z here, hence the subtraction.
        const Vec3 ear{l->x, l->y, l->z - kEarHeight};
        const float dx = position->x - ear.x, dy = position->y - ear.y, dz = position->z - ear.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // A sound not tested before ignores the frame's limit, so it starts with a real result.
        // When the condition fails, nextTest stays unchanged and the next call tries again.
        if (MapIsLoaded() && eax && d2 > kNearest2 && SndGetQuality() > 2 &&
            (g_testsThisFrame < kTestsPerFrame || !state->tested)) {
            float fraction = 1.0f;
            // A hit reported at a fraction of 0.75 or more does not count as occlusion.
            const bool occluded = MapTestSight(&ear, position, kSightFlags, &fraction, 0) && fraction < kHitFraction;
            // The random part spreads the retests, so that sounds started together do not all come
            // due in the same frame.
            state->nextTest = now + kRetestMs + uint32_t(RandomRange(0, int32_t(kRetestSpreadMs)));
            state->tested = true;
            ++g_testsThisFrame;
            // An occluded sound gets 0.4 when near, falling with the squared distance to 0.2 at
            // about 5995 units. At 3000 units the scaled distance is 0.25, so the target is 0.35.
            state->target = occluded ? 0.4f - 0.2f * std::min(d2 * kDistanceScale, 1.0f) : 1.0f;
        } else {
            state->target = 1.0f;
        }
    }
    // Until a first test has been made the value jumps straight to the target, so a sound that
    // starts behind a wall does not slide into its muffled state. wasTested was read earlier
    // because the block above changes the flag.
    if (!wasTested) {
        current = state->target;
    } else {
        // The step is 0.5 per second: a frame of 20 ms moves the value by 0.01, and going from 1.0
        // to 0.4 takes 1.2 seconds.
        const float step = kApproachPerSecond * float(SndFrameDelta()) * 0.001f;
        current = current < state->target ? std::min(current + step, state->target)
                                          : std::max(current - step, state->target);
    }
    // The reverb fade acts as a ceiling on this word, so SndReverbFade reaches every voice updated
    // here.
    env.words[kOcclusionWord].i = std::min(SndLinearToMb(std::clamp(current, 0.0f, 1.0f)), SndReverbLevel());
    for (uint32_t i = 0; i < 12; ++i) {
        if (i == kUnclampedWord) continue;
        const VoiceField& f = kVoiceFields[i];
        if (f.integer)
            env.words[i].i = std::clamp(env.words[i].i, int32_t(f.lo), int32_t(f.hi));
        else
            env.words[i].f = std::clamp(env.words[i].f, f.lo, f.hi);
    }
    g_sndDevice.load()->SetSoundEax(voice, &env);
}

void SndReverbJoin(CSoundImp* sound)
{
    // Removing the sound first keeps it in the list at most once. A sound that joins again moves
    // to the end.
    SndReverbLeave(sound);
    g_list.push_back(sound);
}

void SndReverbLeave(CSoundImp* sound) { g_list.erase(std::remove(g_list.begin(), g_list.end(), sound), g_list.end()); }

// Also rearms the log of bad preset indexes. Scripts have to join their sounds again after this.
void SndReverbFree()
{
    g_presets.clear();
    g_list.clear();
    g_current = SndReverbEnv{};
    g_fade = SndFade{};
    g_badIndexLogged = false;
}
