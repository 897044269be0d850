// SndScript: sound scripts. A sound reference may name a chunk file of kind
// 8 holding compiled byte code (chunk 2) and a table of UTF-16 strings
// (chunk 1). The cache compiles it once into an HSndScriptCode; each sound
// object that plays it runs its own HSndScriptContext, scheduled by the
// sound core by due time. Main thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Riff.h"
#include "Engine/Sound/SndInt.h"

typedef HHandle HSndScriptCode;
typedef HHandle HSndScriptContext;
constexpr uint32_t SND_SCRIPT_CODE_KEY = HandleKey("scod");
constexpr uint32_t SND_SCRIPT_CONTEXT_KEY = HandleKey("sctx");
// The chunk-file kind of a sound script.
constexpr uint32_t SND_SCRIPT_CHUNK_KIND = 8;

// Instructions a run executes at most; a run that reaches the budget without
// waiting ends the script.
constexpr uint32_t SND_SCRIPT_BUDGET = 499;
// Opcodes; 48 and above are invalid.
enum SndScriptOp : uint8_t {
    OpPushLocal, OpStoreLocal, OpPushConst, OpPop, OpAdd, OpSub, OpLess, OpJumpIfZero,
    OpJumpIfNotZero, OpJump, OpEnd, OpWait, OpRandom, OpPlay, OpSetPan, OpSetVolume,
    OpSetPitch, OpSet3dMode, OpCheckRange, OpSetDuration, OpVolumePoint, OpPanPoint, OpPitchPoint,
    OpSetVolumeMb, OpSetCategory, OpPushMusicValue, OpPlayMusic, OpWaitForSounds, OpEqual,
    OpPostValue, OpPushMusicPlaying, OpStopMusic, OpSetMusicValue, OpPushRaised, OpPushMusicBits,
    OpTestMusicBit, OpWantLevelMeter, OpInvokeCallback, OpFadeOutMusic, OpRandomExcept, OpNotEqual,
    OpFadeChannel, OpFadeReverb, OpSetRange, OpSetValue, OpGetValue, OpSetGlobalValue,
    OpGetGlobalValue, SND_SCRIPT_OP_COUNT
};
static_assert(SND_SCRIPT_OP_COUNT == 48);
// Bytes of an opcode's operand.
uint32_t SndScriptOperandBytes(uint8_t op);

// Compiles the chunk file read for reference (the strings of a script read
// from a path resolve in its folder; those of an archive file as they stand).
HSndScriptCode SndScriptCodeCreate(const char16_t* reference, HRiff riff);
// A context running the code for a sound at this position and range factor
// with the sound's flags; closing the handle destroys it.
HSndScriptContext SndScriptCreate(HSndScriptCode code, const Vec3* position, float range, uint32_t flags);
// Runs until a wait: the time until the next run in ms, 0 once finished.
uint32_t SndScriptRun(HSndScriptContext context);
// Ends the script, stops every sound it started with the fade and releases
// them and its music.
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs);
void SndScriptSetPosition(HSndScriptContext context, const Vec3* position);
void SndScriptSetVolume(HSndScriptContext context, float linear);
void SndScriptSetValue(HSndScriptContext context, uint32_t key, uint32_t value);
// True once after each value the script posted.
bool SndScriptTakePosted(HSndScriptContext context);
int32_t SndScriptGetPosted(HSndScriptContext context);
// The first non-zero output level among the script's sounds.
float SndScriptGetLevel(HSndScriptContext context);
// Releases every sound and the music; the script runs again from its start.
void SndScriptReset(HSndScriptContext context);
// Seeds the generator every script draws from (1 at program start).
void SndScriptSeed(uint32_t seed);
// Logs each string a script resolves in its folder (off unless set).
void SndScriptSetTrace(bool on);

// The script a sound object runs (null: none).
HSndScriptContext SndObjectScript(const CSoundImp* sound);

// Test access.
struct SndScriptState {
    int32_t pc;
    uint32_t depth;
    int32_t stack[32];
    int32_t locals[32];
    bool failed;           // an instruction met bad operands
    uint32_t steps;        // instructions the last run executed
    uint32_t runs;         // runs so far
    uint32_t sounds;       // sound handles it holds
    bool music;            // holds a music handle
    uint32_t mode3d;
};
void SndScriptTestState(HSndScriptContext context, SndScriptState* state);
const SndPlayParams* SndScriptTestParams(HSndScriptContext context);
// The script context of the sound behind the handle (null: none).
HSndScriptContext SndTestScriptOf(HSound sound);
