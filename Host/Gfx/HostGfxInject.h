// Instrumentation inside the graphics stand-ins: the calls and state
// changes front ends report, the scripted results and exceptions tests set
// up, strict mode's rule reports, the GL counters and the log.
//
// Compiled in always, like a debug runtime; nothing here changes behaviour
// unless a test (HostGfxTest.h) or a HOST_GFX_* setting asks. Every
// function is thread-safe unless it says otherwise.
#pragma once

#include "Host/HostCom.h"

#include <cstdint>
#include <initializer_list>

// A call as scripts and predicates see it: the method name and its integer
// arguments (pointers as addresses, floats as their bits).
struct HostGfxCall {
    const char* method;
    uint32_t count;           // arguments used
    uint64_t args[8];
    uint32_t nth;             // this call's number for its method since the last test reset (1 = first)
};

// Counts and (when the call log is on) logs the call, then applies the
// scripts: throws HostGfxFault, or returns the scripted failure (the caller
// then returns it before any effect), else HOST_S_OK. At most 8 arguments
// are kept.
HostHResult HostGfxInjectCall(const char* method, std::initializer_list<uint64_t> args = {});

// Kinds of state whose changes are counted (HostGfxTestStateCount).
enum HostGfxStateKind : uint32_t {
    HOST_GFX_STATE_RENDER = 0,       // render state number
    HOST_GFX_STATE_STAGE = 1,        // stage << 16 | texture-stage state
    HOST_GFX_STATE_SAMPLER = 2,      // sampler << 16 | sampler state
    HOST_GFX_STATE_TRANSFORM = 3,    // transform state
    HOST_GFX_STATE_TEXTURE = 4,      // stage
    HOST_GFX_STATE_VS_CONSTANT = 5,  // first register
    HOST_GFX_STATE_PS_CONSTANT = 6,  // first register
};
// Counts one state change as the caller made it, before any filtering.
void HostGfxInjectState(HostGfxStateKind kind, uint32_t state);

// Whether strict mode is on (HostGfxTestSetStrict, or HOST_GFX_STRICT=1 at
// the last test reset).
bool HostGfxStrictOn();
// Reports a rule violation (lock misuse, Reset rules, GL errors, ...): kept
// for HostGfxTestStrictErrors when strict mode is on, and logged once per
// distinct text either way.
void HostGfxStrict(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "[Gfx] text" to standard error and keeps it for HostGfxTestLogText.
void HostGfxLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Counters of the GL work the Host issues (HostGfxTestGlCounters). Updated
// on a device's thread.
struct HostGfxGlCounters {
    uint64_t compiles;         // shaders compiled
    uint64_t links;            // programs linked
    uint64_t programHits;      // program cache hits
    uint64_t programMisses;    // program cache misses
    uint64_t draws;            // GL draw calls
    uint64_t stateCalls;       // GL state calls issued
    uint64_t stateSkipped;     // GL state calls skipped as redundant
    uint64_t uploads;          // texture and buffer uploads
    uint64_t uploadBytes;      // bytes given to GL by them
    uint64_t orphanings;       // buffer storage orphaned by DISCARD
    uint64_t renames;          // dynamic buffers moved to a fresh ring segment
    uint64_t vertexFormats;    // vertex attribute sets specified (formats or pointers)
    uint64_t readbacks;        // reads of GL memory back to the CPU
    uint64_t waits;            // waits for the GPU
    uint64_t bufferStores;      // GL buffer storage (re)specified: glBufferData, glBufferStorage
    uint64_t fences;           // fences placed (each makes the driver start the work before it)
};
// The counters to update (the Host's own modules only).
HostGfxGlCounters& HostGfxCounters();

// Kinds of GL object whose live numbers are counted (made minus deleted,
// through the HostGfxGl* makers in HostGfxGl.h). Never reset: they hold
// across tests, so a test compares them before and after.
enum HostGfxGlKind : uint32_t {
    HOST_GFX_GL_BUFFER,
    HOST_GFX_GL_TEXTURE,
    HOST_GFX_GL_FRAMEBUFFER,
    HOST_GFX_GL_VERTEX_ARRAY,
    HOST_GFX_GL_SAMPLER,
    HOST_GFX_GL_SHADER,
    HOST_GFX_GL_PROGRAM,
    HOST_GFX_GL_SYNC,
    HOST_GFX_GL_KINDS
};
struct HostGfxGlLive {
    int64_t objects[HOST_GFX_GL_KINDS];
    int64_t Total() const
    {
        int64_t n = 0;
        for (int64_t o : objects)
            n += o;
        return n;
    }
};
// Adds `delta` live objects of `kind`.
void HostGfxInjectLive(HostGfxGlKind kind, int64_t delta);

// Drops scripts, counts, logs and strict reports (part of HostGfxTestReset).
void HostGfxInjectReset();
