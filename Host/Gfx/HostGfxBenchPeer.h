// Straight-OpenGL peers of the graphics benchmarks (Tools/Bench): the same
// work the engine sends through a back end and the Direct3D stand-ins,
// written directly in OpenGL with fixed GLSL programs and no state tracking
// beyond what the work needs, so that a benchmark can report its figure as
// a ratio to this peer in the same run. Only the Host touches OpenGL, so the
// peers live here; nothing but benchmarks calls them.
//
// A peer owns a headless context of the Host's kind (HostGfxContextCreate)
// and an off-screen frame of the given size (colour and depth). Every call
// runs on the thread that made the peer and ends with glFinish, so the time
// of a call is the time of its drawing.
#pragma once

#include <cstdint>

struct HostGfxBenchPeer;

// A vertex of the peers' meshes: position, normal, one texture set.
struct HostGfxPeerVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// A mesh of a scene with its placement and look.
struct HostGfxPeerMesh {
    const HostGfxPeerVertex* vertices;
    uint32_t vertexCount;
    const uint16_t* indices;
    uint32_t indexCount;
    float clipFromModel[16];    // row-major: clip = M (x, y, z, 1)
    float worldFromModel[12];   // row-major 3 x 4, for the lights
    uint32_t texture;           // 0 the DXT1 texture, 1 white, 2 the glyph sheet
    uint32_t colour;            // ARGB, multiplied in
    bool lit;                   // a directional and a point light with ambient
    bool blend;                 // alpha blended, no depth write
};

// Null when there is no GL.
HostGfxBenchPeer* HostGfxBenchPeerCreate(uint32_t width, uint32_t height);
void HostGfxBenchPeerDestroy(HostGfxBenchPeer* peer);

// Draw submission: one mesh drawn `count` times, each draw with its own
// clip matrix (16 floats each) set as a uniform, one fixed program, depth
// test on; a clear first, glFinish last.
void HostGfxBenchPeerSetMesh(HostGfxBenchPeer* peer, const HostGfxPeerVertex* vertices, uint32_t vertexCount,
                             const uint16_t* indices, uint32_t indexCount);
void HostGfxBenchPeerDrawMeshes(HostGfxBenchPeer* peer, const float* clipMatrices, uint32_t count);

// A scene: meshes drawn in order into a full-size target, then (with
// postProcessing) the bloom and tint chain: a downsample into a quarter
// target, four separable blur passes between two quarter targets and the
// composition onto the frame; without it the meshes go straight into the
// frame. The DXT1 texture is `dxtSize` texels square (its blocks given);
// the glyph sheet is 256 x 256 ARGB 4444.
void HostGfxBenchPeerSetScene(HostGfxBenchPeer* peer, const HostGfxPeerMesh* meshes, uint32_t count,
                              const uint8_t* dxt1Blocks, uint32_t dxtSize, const uint16_t* glyphSheet);
void HostGfxBenchPeerDrawScene(HostGfxBenchPeer* peer, bool postProcessing);

// A GLSL program of a vertex and a fragment shader on the current context;
// a compile error is printed on stderr (the benchmarks then draw nothing).
uint32_t HostGfxBenchLink(const char* vertexSource, const char* fragmentSource);

// glFinish on the calling thread's current context (a device's, after a
// device call): ends the timing of a frame drawn through the stand-ins as
// the peers end theirs.
void HostGfxBenchFinishCurrent();
