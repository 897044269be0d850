// GrFake: the recording fake of the graphics engine's handle API that the
// frame framework's tests link in place of the engine.
//
// Every call is recorded as {function name, integer arguments (stacks,
// handles, ids, flags), float arguments} in call order, and the fake keeps
// enough state to answer what the framework reads back (for the transform
// stacks: the current matrix of each stack, composed as the engine composes
// it, with push and pop). GrFakeDump prints the calls one per line for the
// messages of failing tests.
//
// To fake a further engine call: define it in GrFake.cpp with the engine
// header's signature, record it with GrFakeRecord, and keep in g the state it
// needs (reset by GrFakeReset).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTypes.h"

struct GrFakeCall {
    std::string fn;
    std::vector<uint64_t> ids;
    std::vector<float> values;
};

// Every recorded call since the last GrFakeReset.
std::vector<GrFakeCall>& GrFakeCalls();
// The calls of one function.
std::vector<GrFakeCall> GrFakeCallsOf(const std::string& fn);
// Forgets the calls and resets the state (every stack: depth 0, identity top;
// no object records: every fake object must have died).
void GrFakeReset();
// Drops the records of objects that died (their ids are not reused: looking
// one up afterwards fails). For long runs such as benchmarks, whose objects
// come and go every step; tests keep the records to inspect dead objects.
void GrFakeForgetDeadRecords();
// Appends a call.
void GrFakeRecord(const char* fn, std::initializer_list<uint64_t> ids, std::initializer_list<float> values);
// The calls, one per line.
std::string GrFakeDump();

// The current matrix of transform stack s as the fake composed it.
const GrMatrix& GrFakeTop(uint32_t s);
// p' = M p with M the current matrix of stack s.
void GrFakeTransform(uint32_t s, const float* p, float* out);

// Engine objects -------------------------------------------------------------------------------
//
// Geosets, models, materials and textures are real handles (the engine's
// type names and keys) to fake objects; each object has a record, found by
// its id (1, 2, ... per kind, in creation order) and kept after it died. A
// model holds its own handles to its geosets and materials, as the engine's
// do. Closing a handle of a cached model fails the test, as the engine
// asserts on it.

struct GrFakeGeoset {
    uint32_t format = 0;
    uint32_t flags = 0;               // the ownership flags given
    std::vector<float> vertices;      // per vertex five floats of format 0x101 (x, y, z, u, v), eight of 0x105 (with a normal), seven of 0x301 (two texture sets), six of 0x109 (x, y, z, colour bits, u, v)
    std::vector<uint16_t> indices;
    bool alive = true;
};

struct GrFakeModel {
    std::vector<uint32_t> geosets;    // ids
    std::vector<uint32_t> materials;  // ids
    uint32_t tag = 0;
    uint32_t layer = 0;
    uint32_t transform = ~0u;         // index given to GrModelSetTransform
    GrMatrix transformMatrix = {};    // stack 2's top at that call
    uint32_t alpha = 255;
    uint32_t shown = 1;
    uint32_t cached = 0;
    uint32_t views = 0;               // GrModelsAttachView calls
    GrMatrix projection = {};         // stacks 0 and 1 at the last attach
    GrMatrix view = {};
    uint32_t colour = 0xFFFFFFFF;     // GrModelSetColor, or a text model's colour
    // Text models (GrFontBuildModel): the line's characters and what the layout passed.
    bool isText = false;
    uint32_t font = 0;                // font id
    std::u16string text;
    float lineHeight = 0;
    float origin[2] = {};
    float clip[4] = {};
    uint32_t effects = 0;
    bool alive = true;
};

struct GrFakeMaterial {
    std::vector<uint32_t> textures;   // ids
    std::vector<uint32_t> ops;
    std::vector<uint32_t> layerFlags;
    std::vector<uint32_t> transforms; // the stages' texture transforms (empty: none given)
    uint32_t flags = 0;
    uint32_t sortOrder = 0;
    bool alive = true;
};

struct GrFakeTexture {
    std::u16string name;              // loaded by name, else empty
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
    uint32_t flags = 0;
    uint32_t colour = 0;              // solid textures
    std::vector<uint32_t> pixels;     // level 0 of textures made from an image (32-bit formats)
    std::vector<uint8_t> blocks;      // level 0 of textures made from a DXT1, DXT3 or 8-bit grey image
    bool alive = true;
};

// Fonts: every character (a space included) advances half the line height
// (the scale asked for); with effect flag 0x2 an underscore takes no room (it
// marks the next character), as the engine's fonts do. Measuring stops before
// the character whose right edge passes the width.
struct GrFakeFont {
    bool builtin = false;
    uint32_t size[2] = {};
    struct Range {
        uint32_t first, end;
        std::u16string path;
    };
    std::vector<Range> ranges;
    bool alive = true;
};
const GrFakeFont& GrFakeFontRec(uint32_t id);
// Text models made since the last reset, in order.
std::vector<uint32_t> GrFakeTextModels();

const GrFakeGeoset& GrFakeGeosetRec(uint32_t id);
const GrFakeModel& GrFakeModelRec(uint32_t id);
const GrFakeMaterial& GrFakeMaterialRec(uint32_t id);
const GrFakeTexture& GrFakeTextureRec(uint32_t id);
// The id of a live handle's object.
uint32_t GrFakeIdOf(HHandle handle);
// Objects of each kind made since the last reset, and those still alive.
uint32_t GrFakeCount(char kind);       // 'g' geosets, 'm' models, 'a' materials, 't' textures, 'f' fonts
uint32_t GrFakeLiveCount(char kind);
// GrTextureLoad fails for this name (ignoring case) until the next reset.
void GrFakeFailTexture(const std::u16string& name);
// The next GrModelCreate fails.
void GrFakeFailNextModel();

// The device ------------------------------------------------------------------------------------
//
// One fake device handle; the calls on it are recorded (GrDeviceValidate,
// GrDeviceClear {flags, value}, GrDeviceEndFrame, GrDeviceSetCursor {texture
// id, hot x, hot y}, GrDeviceSetState {set, id, value}, GrDeviceSelectStateSet
// {set}, GrDeviceCaptureBackBuffer {format, width, height}, EvtGrSetDevice).
// The device keeps its render-state values (0 until written), answers the
// capability query with the flags set here and fills captures with one
// colour. Images (GrImageAlloc, GrImageBlt from ARGB 8888 to RGB 888,
// GrImageSaveFile of a ".bmp" path) are real, written with the image
// library's BMP writer.

HGrDevice GrFakeDevice();
// GrDeviceValidate answers with answer() (until the next GrFakeReset; none: true).
void GrFakeScriptValidate(std::function<bool()> answer);
// GrDeviceImeCommand hands its commands to the shell's ImeCommand for this
// window (null: only recorded).
struct HostWnd;
void GrFakeSetImeWindow(HostWnd* wnd);
// The capability word GrDeviceQueryCaps answers (0 after a reset: no hardware cursor).
void GrFakeSetCaps(uint32_t caps);
// The ARGB colour of every back-buffer pixel a capture reads.
void GrFakeSetBackBuffer(uint32_t argb);
// A render-state value of the device.
uint32_t GrFakeState(uint32_t set, uint32_t id);
void GrFakeSetStateValue(uint32_t set, uint32_t id, uint32_t value);
