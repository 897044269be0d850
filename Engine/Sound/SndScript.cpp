// SndScript: the sound-script code, its running contexts and the 48-operation
// machine. Values are 32-bit signed integers on a stack of 32; percent
// operands are integers scaled by 0.01. An instruction that meets a bad
// operand (a push onto a full stack, a pop from an empty one, a local index
// of 32 or more, a value outside its range) marks the script as failed and
// goes on with a substitute value (the value is dropped, slot 1 is read,
// local 0 is used, the range's lower bound is taken): script files rely on
// that. Only an invalid or truncated instruction, the budget, OpEnd and an
// OpWait time outside 1..300000 end a script.
#include "Engine/Sound/SndScript.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndMusic.h"

namespace {

constexpr uint32_t kPathChars = 260;
constexpr uint32_t kStack = 32;
constexpr uint32_t kMaxWaitMs = 300000;
constexpr uint32_t kWaitForSoundsMs = 500;
constexpr uint32_t kEndedPollMs = 100;
constexpr uint32_t kNoHandleBit = SND_PLAY_DETACHED;
constexpr uint32_t kContextFlagMask = 0x8001A000;   // no handle, level meter, 0x8000, raised priority
constexpr uint32_t kMusicRequest = 0x10000000;
// Indexed by the 3-D mode. Mode 0 adds no flags.
constexpr uint32_t kMode3dFlags[3] = {0, 0x1400, 0x1C00};   // 3-D with range; and movable

// One generator for every script: seeded with 1 at program start and again
// by SndStartup.
RandomGen g_random = {1, 1};
bool g_trace = false;

// Compiled script shared by the contexts that run it. It is filled by SndScriptCodeCreate and only
// read afterwards; each string in chars ends with a zero.
class CSndScriptCode final : public CRefCounted {
public:
    TArray<uint8_t> code{256};
    TArray<char16_t> chars{256};
    TArray<uint32_t> starts{32};   // offsets into chars
    // Empty when the script came by an archive name; its strings are then used as they stand.
    char16_t directory[kPathChars] = {};
};

// One running script. The program counter, stack, locals and parameters survive between runs,
// which is how a script goes on after a wait. It holds a reference on its code and owns the sound
// and music handles.
class CSndScriptContext final : public CRefCounted {
public:
    CSndScriptCode* code = nullptr;
    // Built up by the setter instructions and consumed by the next play.
    SndPlayParams params;
    std::vector<HSound> sounds;
    HMusic music = nullptr;
    bool posted = false;
    int32_t postedValue = -1;
    uint32_t baseFlags = 0;
    uint32_t mode3d = 3;      // 3: the category's, at the first play
    int32_t pc = 0;           // -1: ended
    uint32_t depth = 0;
    int32_t stack[kStack] = {};
    int32_t locals[kStack] = {};
    std::unordered_map<uint32_t, uint32_t> values;
    // Sticky: neither a new run nor SndScriptReset clears it or errorLogged.
    bool failed = false;
    bool errorLogged = false;
    uint32_t steps = 0;
    uint32_t runs = 0;

    ~CSndScriptContext() override
    {
        ReleaseAll();
        code->RefRelease();
    }
    // Only closes the handles. SndScriptStop asks the sounds to stop before it calls this.
    void ReleaseAll()
    {
        for (HSound h : sounds) HandleClose(h);
        sounds.clear();
        if (music) HandleClose(music);
        music = nullptr;
    }
};

CSndScriptCode* CodeOf(HSndScriptCode code)
{
    auto* c = HandleGetAs<CSndScriptCode>(code, SND_SCRIPT_CODE_KEY);
    ED_ASSERT(c);
    return c;
}

CSndScriptContext* Resolve(HSndScriptContext context)
{
    auto* c = HandleGetAs<CSndScriptContext>(context, SND_SCRIPT_CONTEXT_KEY);
    ED_ASSERT(c);
    return c;
}

// Marks the script and lets it go on; only the first error of a context is logged. During
// execution pc already points past the instruction, so the logged offset is that of the following
// one.
void Fail(CSndScriptContext* c, const char* what)
{
    c->failed = true;
    if (c->errorLogged) return;
    c->errorLogged = true;
    LogMsg(LOG_LEVEL_WARNING, "Sound: script error (%s) at offset %d", what, c->pc);
}

void Push(CSndScriptContext* c, int32_t v)
{
    if (c->depth == kStack) {
        Fail(c, "stack overflow");
        return;
    }
    c->stack[c->depth++] = v;
}

// On an empty stack this returns whatever slot 0 last held: after pushing 7 and popping twice, the
// second pop gives 7 again.
int32_t Pop(CSndScriptContext* c)
{
    if (c->depth == 0) {
        Fail(c, "stack underflow");
        return c->stack[0];
    }
    return c->stack[--c->depth];
}

// Returns a reference so that loads and stores share the check. Index 40 reads or writes local 0.
int32_t& Local(CSndScriptContext* c, uint8_t index)
{
    if (index >= kStack) {
        Fail(c, "local index");
        return c->locals[0];
    }
    return c->locals[index];
}

// The value when it lies in [lo, hi], else lo (and the script is marked).
int32_t Ranged(CSndScriptContext* c, int32_t v, int32_t lo, int32_t hi)
{
    // The substitute is the lower bound even for a value that is too high: 250 in 0..100 becomes
    // 0, not 100.
    if (v >= lo && v <= hi) return v;
    Fail(c, "value out of range");
    return lo;
}

// lo + next mod (hi - lo + 1); over the whole 32-bit range that modulus
// would be 0, so the state itself is the value.
int32_t Random(int32_t a, int32_t b)
{
    // Scripts may give the two bounds in either order.
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    if (int64_t(hi) - int64_t(lo) >= 0xFFFFFFFFll) return int32_t(RandomNextState(&g_random));
    return RandomRangeInclusive(&g_random, lo, hi);
}

bool AnyPlaying(const CSndScriptContext* c)
{
    for (HSound h : c->sounds)
        if (SndIsPlaying(h)) return true;
    return c->music && SndMusicExists(c->music);
}

// Strings come from downloaded files and reach the file layer as paths:
// only relative names (or encoded archive names) may play, never an
// absolute path, a drive or a ".." segment.
bool SafeName(const char16_t* s)
{
    // A name that yields an archive id skips the path checks.
    if (FileNameToId(s)) return true;
    if (s[0] == u'/' || s[0] == u'\\') return false;
    if (s[0] && s[1] == u':') return false;
    // Walks the segments between slashes of either kind. Only a segment of exactly two dots is
    // refused, so "a/../b" fails while "a..b" passes.
    for (const char16_t* p = s; *p;) {
        const char16_t* end = p;
        while (*end && *end != u'/' && *end != u'\\') ++end;
        if (end - p == 2 && p[0] == u'.' && p[1] == u'.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

// Turns a string index into a playable name. On false, out has not been written, so callers have
// to stop there.
bool ResolveString(CSndScriptContext* c, int32_t index, char16_t out[kPathChars])
{
    const CSndScriptCode* code = c->code;
    if (index < 0 || uint32_t(index) >= code->starts.Count()) return false;
    const char16_t* s = code->chars.Data() + code->starts[uint32_t(index)];
    if (!SafeName(s)) {
        LogMsgW(LOG_LEVEL_ERROR, u"Sound: script string '%s' is not a relative name; it does not play", s);
        return false;
    }
    if (!code->directory[0]) {
        StrCopyW(out, s, kPathChars);
        return true;
    }
    PathMake(out, code->directory, s, kPathChars);
    if (g_trace)
        LogMsgW(LOG_LEVEL_INFO, u"[%0x] %s SndFile(%s)", unsigned(reinterpret_cast<uintptr_t>(c)),
                (c->params.flags & SND_PLAY_3D) ? u"3D" : u"2D", out);
    return true;
}

void PlayMusic(CSndScriptContext* c, int32_t s, uint32_t p1, uint32_t p2, uint32_t p3)
{
    char16_t name[kPathChars];
    if (!ResolveString(c, s, name)) return;
    // Makes the low four bits 3, the type that Play sends to music.
    c->params.flags = (c->params.flags & ~0xCu) | 3;
    SndMusicSetContext3(p1, p2, p3);
    // The old handle is closed only after the new name has resolved, so a bad string leaves the
    // current music alone.
    if (c->music) HandleClose(c->music);
    c->music = SndMusicOpen(name, &c->params);
}

void Play(CSndScriptContext* c, int32_t s)
{
    SndPlayParams& p = c->params;
    // Type 3, usually set through OpSetCategory, goes to the music player with zero for the three
    // context values.
    if ((p.flags & 0xF) == 3) {
        p.flags |= kMusicRequest;
        PlayMusic(c, s, 0, 0, 0);
        return;
    }
    if (c->mode3d == 3) {
        const uint32_t key = (p.flags & SND_PLAY_CATEGORY) ? p.categoryKey : SndDefaultCategoryKey();
        // The category's mode is cut to 2 so that it stays inside the flag table. Storing it means
        // the category is asked only once in a context's life.
        c->mode3d = std::min<uint32_t>(SndCategoryFind(key)->mode3d, 2);
        p.flags |= kMode3dFlags[c->mode3d];
    }
    char16_t name[kPathChars];
    if (!ResolveString(c, s, name)) {
        Fail(c, "string");
        return;
    }
    // A null handle is not kept, so the list holds only handles that can be queried and closed.
    if (HSound h = SndStart(name, &p)) c->sounds.push_back(h);
}

// Keeps the points in time order and makes the envelope start at time 0. A first point of -600 at
// 200 ms is stored as -600 at 0 and -600 at 200; a later point at 100 ms is dropped, while one at
// 200 ms is accepted.
void AddPoint(SndEnvelope* env, float value, uint32_t time)
{
    const uint32_t n = env->points.Count();
    if (n && time < env->points[n - 1].time) return;
    if (!n && time != 0) env->points.Add({value, 0});
    env->points.Add({value, time});
}

float Percent(int32_t v) { return float(v) / 100.0f; }

enum class Step { Next, Wait, End, BadWait };

// Executes one instruction whose operand starts at arg; c->pc already holds
// the next instruction. A wait stores its time in *wait.
Step Execute(CSndScriptContext* c, uint8_t op, const uint8_t* arg, uint32_t here, uint32_t* wait)
{
    SndPlayParams& p = c->params;
    int32_t a = 0, b = 0;
    switch (op) {
    case OpPushLocal: Push(c, Local(c, arg[0])); break;
    case OpStoreLocal: {
        // The value is only copied and stays on the stack; a script that is done with it needs an
        // OpPop.
        const int32_t top = c->depth ? c->stack[c->depth - 1] : c->stack[0];
        if (!c->depth) Fail(c, "stack underflow");
        Local(c, arg[0]) = top;
        break;
    }
    case OpPushConst: {
        int32_t v;
        // The operand can lie at any byte offset, so it is copied rather than read through an
        // int32_t pointer.
        std::memcpy(&v, arg, 4);
        Push(c, v);
        break;
    }
    case OpPop: Pop(c); break;
    // Binary operators pop the right operand first. The sum is made unsigned so that it wraps
    // instead of overflowing.
    case OpAdd: b = Pop(c); a = Pop(c); Push(c, int32_t(uint32_t(a) + uint32_t(b))); break;
    case OpSub: b = Pop(c); a = Pop(c); Push(c, int32_t(uint32_t(a) - uint32_t(b))); break;
    case OpLess: b = Pop(c); a = Pop(c); Push(c, a < b ? 1 : 0); break;
    case OpEqual: b = Pop(c); a = Pop(c); Push(c, a == b ? 1 : 0); break;
    case OpNotEqual: b = Pop(c); a = Pop(c); Push(c, a != b ? 1 : 0); break;
    case OpJumpIfZero:
    case OpJumpIfNotZero:
    case OpJump: {
        // An unconditional jump leaves the stack untouched.
        const int32_t v = op == OpJump ? 0 : Pop(c);
        // The target is an absolute offset, low byte first: bytes 0x2C 0x01 mean 300. A target
        // beyond the code is caught by SndScriptRun before the next instruction.
        if (op == OpJump || (op == OpJumpIfZero) == (v == 0)) c->pc = int32_t(arg[0] | (arg[1] << 8));
        break;
    }
    case OpEnd: return Step::End;
    case OpWait: {
        const int32_t t = Pop(c);
        if (t < 1 || uint32_t(t) > kMaxWaitMs) return Step::BadWait;
        *wait = uint32_t(t);
        return Step::Wait;
    }
    case OpRandom: a = Pop(c); b = Pop(c); Push(c, Random(a, b)); break;
    case OpPlay:
        Play(c, Pop(c));
        // Each play starts again from the base flags and empty envelopes. Pan, pitch and volume
        // offset keep their numbers but lose the flags that go with them.
        p.flags = c->baseFlags;
        p.volume = SndEnvelope{};
        p.pitchEnvelope = SndEnvelope{};
        p.panEnvelope = SndEnvelope{};
        break;
    case OpSetPan: p.pan = Percent(Ranged(c, Pop(c), -100, 100)); p.flags |= SND_PLAY_PANNED; break;
    case OpSetVolume: p.volumeOffset = SndLinearToMb(Percent(Ranged(c, Pop(c), 0, 100))); p.flags |= SND_PLAY_OFFSET; break;
    case OpSetPitch: p.pitch = Percent(Ranged(c, Pop(c), 20, 200)); p.flags |= SND_PLAY_PITCH; break;
    case OpSet3dMode: {
        // The cast makes a negative number large, so it is ignored like any other mode above 2. A
        // panned sound accepts only mode 0, and since flags are only added, mode 0 does not undo
        // an earlier choice.
        const uint32_t i = uint32_t(Pop(c));
        if (i < 3 && (i == 0 || !(p.flags & SND_PLAY_PANNED))) p.flags |= kMode3dFlags[i];
        break;
    }
    // The value is dropped; the one effect is to mark the script as failed when it is outside
    // 0..4.
    case OpCheckRange: Ranged(c, Pop(c), 0, 4); break;
    case OpSetDuration:
        // A duration of 0 asks for a loop. With the no-handle bit set the loop is refused, as the
        // script would hold nothing to stop it with.
        p.duration = uint32_t(Pop(c));
        if (p.duration)
            p.flags |= SND_PLAY_TIMED;
        else if (!(c->baseFlags & kNoHandleBit))
            p.flags |= SND_PLAY_LOOP;
        break;
    case OpVolumePoint: {
        // The value is on top with its time below it, so scripts push the time first. The pan and
        // pitch points work the same way.
        const int32_t v = Ranged(c, Pop(c), -10000, 0);
        const uint32_t t = uint32_t(Pop(c));
        p.flags |= SND_PLAY_ENV_VOLUME | SND_PLAY_OFFSET;
        AddPoint(&p.volume, float(v), t);
        break;
    }
    case OpPanPoint: {
        const int32_t v = Ranged(c, Pop(c), -100, 100);
        const uint32_t t = uint32_t(Pop(c));
        p.flags |= uint32_t(SND_PLAY_ENV_PAN) | SND_PLAY_PANNED;
        AddPoint(&p.panEnvelope, Percent(v), t);
        break;
    }
    case OpPitchPoint: {
        const int32_t v = Ranged(c, Pop(c), 20, 200);
        const uint32_t t = uint32_t(Pop(c));
        p.flags |= SND_PLAY_ENV_PITCH | SND_PLAY_PITCH;
        AddPoint(&p.pitchEnvelope, Percent(v), t);
        break;
    }
    case OpSetVolumeMb: p.volumeOffset = Ranged(c, Pop(c), -10000, 0); p.flags |= SND_PLAY_OFFSET; break;
    case OpSetCategory:
        // Replaces the whole type in the low four bits with that of the category; type 3 makes the
        // next OpPlay start music.
        p.flags = (p.flags & ~0xFu) | SND_PLAY_CATEGORY;
        p.categoryKey = uint32_t(Pop(c));
        p.flags |= SndCategoryFind(p.categoryKey)->soundType;
        break;
    case OpPushMusicValue: Push(c, int32_t(SndGetValue(SND_VALUE_MUSIC_A))); break;
    case OpPlayMusic: {
        const int32_t s = Pop(c);
        // The pops run from left to right, so p1 is the one nearest the top of the stack.
        const uint32_t p1 = uint32_t(Pop(c)), p2 = uint32_t(Pop(c)), p3 = uint32_t(Pop(c));
        PlayMusic(c, s, p1, p2, p3);
        break;
    }
    case OpWaitForSounds:
        if (AnyPlaying(c)) {
            // Points pc back at this instruction, so every later run repeats the check until
            // nothing plays.
            c->pc = int32_t(here);
            *wait = kWaitForSoundsMs;
            return Step::Wait;
        }
        break;
    case OpPostValue:
        c->postedValue = Pop(c);
        c->posted = true;
        break;
    case OpPushMusicPlaying: Push(c, c->music && SndMusicExists(c->music) ? 1 : 0); break;
    case OpStopMusic: SndMusicStopAll(); break;
    case OpSetMusicValue: SndSetMusicParams(uint32_t(Pop(c)), 0); break;
    case OpPushRaised: Push(c, int32_t(p.flags & SND_PLAY_PRIORITY)); break;
    case OpPushMusicBits: Push(c, int32_t(SndGetValue(SND_VALUE_MUSIC))); break;
    case OpTestMusicBit: {
        // The mask keeps the shift below 32: bit number 33 tests bit 1. The pushed result is the
        // bit itself, not 1.
        const uint32_t n = uint32_t(Pop(c));
        Push(c, int32_t((1u << (n & 31)) & SndGetValue(SND_VALUE_MUSIC)));
        break;
    }
    case OpWantLevelMeter: p.flags |= SND_PLAY_LEVEL_METER; break;
    case OpInvokeCallback: SndInvokeCallback(uint32_t(Pop(c))); break;
    // A negative time becomes a huge unsigned number and is cut to the longest fade.
    case OpFadeOutMusic: SndMusicFadeAll(std::min(uint32_t(Pop(c)), SND_MUSIC_MAX_FADE_MS)); break;
    case OpRandomExcept: {
        a = Pop(c);
        b = Pop(c);
        const int32_t x = Pop(c);
        const int32_t lo = std::min(a, b), hi = std::max(a, b);
        // Held in 64 bits because adding the second draw could pass the 32-bit limit.
        int64_t v = Random(lo, hi);
        // A draw that hits the excluded value is moved on by a second draw and wrapped into the
        // range. For 1..5 without 3, drawing 3 adds 1 to 3: 4 and 5 stand, and 6 wraps to 1. When
        // the range holds only the excluded value, that value is returned.
        if (v == x) {
            v += Random(1, int32_t(std::clamp<int64_t>(int64_t(hi) - lo - 1, 1, INT32_MAX)));
            if (v > hi) v = v + lo - hi - 1;
        }
        Push(c, int32_t(v));
        break;
    }
    case OpFadeChannel: {
        const uint32_t channel = uint32_t(Pop(c));
        const float level = std::clamp(Percent(Pop(c)), 0.0f, 1.0f);
        const uint32_t t = uint32_t(Pop(c));
        // Channels are 0-4; another number from the file is ignored.
        if (channel < SND_CHANNELS) SndFadeLevel(channel, t, level);
        else Fail(c, "channel");
        break;
    }
    case OpFadeReverb: {
        // The level is popped before the time; SndReverbFade clamps it to 0..1.
        const float level = Percent(Pop(c));
        SndReverbFade(level, uint32_t(Pop(c)));
        break;
    }
    // An operand of 10 gives a range of 120.
    case OpSetRange: p.range = float(Pop(c)) * 12.0f; break;
    case OpSetValue: {
        // The key is popped in its own statement so that the order of the two pops is fixed.
        const uint32_t k = uint32_t(Pop(c));
        c->values[k] = uint32_t(Pop(c));
        break;
    }
    case OpGetValue: {
        // A key that was never set reads as 0.
        const auto it = c->values.find(uint32_t(Pop(c)));
        Push(c, it == c->values.end() ? 0 : int32_t(it->second));
        break;
    }
    case OpSetGlobalValue: {
        const uint32_t k = uint32_t(Pop(c));
        SndSetValue(k, uint32_t(Pop(c)));
        break;
    }
    case OpGetGlobalValue: Push(c, int32_t(SndGetValue(uint32_t(Pop(c))))); break;
    default: ED_ASSERT(false); return Step::End;
    }
    return Step::Next;
}

} // namespace

// SndScriptRun uses this both to check that an instruction is complete and to find the next one,
// so an opcode given an operand has to be listed here.
uint32_t SndScriptOperandBytes(uint8_t op)
{
    switch (op) {
    case OpPushLocal:
    case OpStoreLocal: return 1;
    case OpPushConst: return 4;
    case OpJumpIfZero:
    case OpJumpIfNotZero:
    case OpJump: return 2;
    default: return 0;
    }
}

HSndScriptCode SndScriptCodeCreate(const char16_t* reference, HRiff riff)
{
    ED_ASSERT(reference && riff);
    auto* code = new CSndScriptCode();
    if (!FileNameToId(reference)) PathGetDirectory(code->directory, reference, kPathChars);
    uint32_t size = 0;
    if (const void* strings = RiffGetChunk(riff, 1, &size)) {
        // The chunk size is in bytes; an odd last byte is ignored.
        const uint32_t n = size / 2;
        code->chars.Append(static_cast<const char16_t*>(strings), n);
        RiffReleaseChunk(riff, 1);
    }
    const uint32_t stringChars = code->chars.Count();
    // Ends a last string that has no zero of its own, so the scan below always stops. The loop
    // bound was taken before this, so the extra zero does not count as a string: "ab", zero, "c"
    // gives starts 0 and 3.
    code->chars.Add(u'\0');
    for (uint32_t i = 0; i < stringChars;) {
        code->starts.Add(i);
        while (code->chars[i]) ++i;
        ++i;
    }
    if (const void* bytes = RiffGetChunk(riff, 2, &size)) {
        code->code.Append(static_cast<const uint8_t*>(bytes), size);
        RiffReleaseChunk(riff, 2);
    }
    // Code that runs off its end, or a file without a code chunk, thus ends normally.
    code->code.Add(uint8_t(OpEnd));
    return HandleCreate(code, u"HSndScriptCode", SND_SCRIPT_CODE_KEY, nullptr, nullptr);
}

HSndScriptContext SndScriptCreate(HSndScriptCode code, const Vec3* position, float range, uint32_t flags)
{
    auto* c = new CSndScriptContext();
    c->code = CodeOf(code);
    // The context's own reference keeps the code alive after the code handle is closed.
    c->code->RefAdd();
    c->params.position = *position;
    c->params.range = range;
    // Only the masked flags are taken over from the sound, and the type starts as 1. Every OpPlay
    // returns to this value.
    c->baseFlags = (flags & kContextFlagMask) | 1;
    c->params.flags = c->baseFlags;
    return HandleCreate(c, u"HSndScriptContext", SND_SCRIPT_CONTEXT_KEY, nullptr, nullptr);
}

// Each run first lets go of sounds and music that have finished, then continues at pc. A result
// above 0 means the caller has to run it again after that many ms.
uint32_t SndScriptRun(HSndScriptContext context)
{
    CSndScriptContext* c = Resolve(context);
    std::erase_if(c->sounds, [](HSound h) {
        if (SndIsPlaying(h)) return false;
        HandleClose(h);
        return true;
    });
    if (c->music && !SndMusicExists(c->music)) {
        HandleClose(c->music);
        c->music = nullptr;
    }
    c->steps = 0;
    ++c->runs;
    const uint8_t* code = c->code->code.Data();
    const uint32_t size = c->code->code.Count();
    while (c->pc >= 0) {
        // The count starts at 0 in each run, so a loop is fine as long as it waits in time.
        if (c->steps == SND_SCRIPT_BUDGET) {
            c->pc = -1;
            break;
        }
        const uint32_t here = uint32_t(c->pc);
        // The order matters: the offset is checked before the opcode is read, and the opcode
        // before its operand size is used.
        if (here >= size || code[here] >= SND_SCRIPT_OP_COUNT ||
            here + 1 + SndScriptOperandBytes(code[here]) > size) {
            c->pc = -1;
            break;
        }
        const uint8_t op = code[here];
        // Set before executing, so that jumps and OpWaitForSounds can overwrite it.
        c->pc = int32_t(here + 1 + SndScriptOperandBytes(op));
        ++c->steps;
        uint32_t wait = 0;
        switch (Execute(c, op, code + here + 1, here, &wait)) {
        case Step::Next: continue;
        case Step::Wait: return wait;
        // The script has ended, but the result of 1 brings one more run, which then reports
        // whether its sounds still play.
        case Step::BadWait: c->pc = -1; return 1;
        case Step::End: c->pc = -1; break;
        }
    }
    // An ended script is still polled until its last sound or music is over; only then does it
    // return 0.
    return AnyPlaying(c) ? kEndedPollMs : 0;
}

void SndScriptStop(HSndScriptContext context, uint32_t fadeMs)
{
    CSndScriptContext* c = Resolve(context);
    // The sounds have to be stopped while their handles are open, so ReleaseAll comes last. With
    // pc at -1 a later run executes nothing.
    c->pc = -1;
    for (HSound h : c->sounds) SndStop(h, fadeMs);
    c->ReleaseAll();
}

void SndScriptSetPosition(HSndScriptContext context, const Vec3* position)
{
    CSndScriptContext* c = Resolve(context);
    // Stored as well, so that sounds started later use the new position.
    c->params.position = *position;
    for (HSound h : c->sounds) SndSetPosition(h, position);
}

// Reaches only what is playing now. The volume is not stored, so sounds the script starts later do
// not receive it.
void SndScriptSetVolume(HSndScriptContext context, float linear)
{
    CSndScriptContext* c = Resolve(context);
    for (HSound h : c->sounds) SndSetVolume(h, linear);
    if (c->music) SndMusicSetVolume(c->music, linear);
}

void SndScriptSetValue(HSndScriptContext context, uint32_t key, uint32_t value)
{
    // The same table that OpSetValue and OpGetValue use, so this is how the program passes values
    // to a script.
    Resolve(context)->values[key] = value;
}

bool SndScriptTakePosted(HSndScriptContext context)
{
    CSndScriptContext* c = Resolve(context);
    // Reading clears the mark but not the value. Two posts between calls are reported once, and
    // SndScriptGetPosted gives the later value.
    const bool posted = c->posted;
    c->posted = false;
    return posted;
}

int32_t SndScriptGetPosted(HSndScriptContext context) { return Resolve(context)->postedValue; }

float SndScriptGetLevel(HSndScriptContext context)
{
    for (HSound h : Resolve(context)->sounds)
        if (const float level = SndGetSoundLevel(h); level != 0.0f) return level;
    return 0.0f;
}

// Restarts the machine only: the keyed values, play parameters, posted value and error marks stay
// as they are.
void SndScriptReset(HSndScriptContext context)
{
    CSndScriptContext* c = Resolve(context);
    c->ReleaseAll();
    c->pc = 0;
    c->depth = 0;
    std::fill(std::begin(c->stack), std::end(c->stack), 0);
    std::fill(std::begin(c->locals), std::end(c->locals), 0);
}

// The generator is shared, so the draws of one script depend on how many the others have made.
void SndScriptSeed(uint32_t seed) { RandomSeed(&g_random, seed); }
void SndScriptSetTrace(bool on) { g_trace = on; }

void SndScriptTestState(HSndScriptContext context, SndScriptState* state)
{
    const CSndScriptContext* c = Resolve(context);
    state->pc = c->pc;
    state->depth = c->depth;
    std::copy(std::begin(c->stack), std::end(c->stack), state->stack);
    std::copy(std::begin(c->locals), std::end(c->locals), state->locals);
    state->failed = c->failed;
    state->steps = c->steps;
    state->runs = c->runs;
    // Counts held handles; a finished sound is included until the next run drops it.
    state->sounds = uint32_t(c->sounds.size());
    state->music = c->music != nullptr;
    state->mode3d = c->mode3d;
}

// Points into the context, so it is valid only while the context lives.
const SndPlayParams* SndScriptTestParams(HSndScriptContext context) { return &Resolve(context)->params; }
