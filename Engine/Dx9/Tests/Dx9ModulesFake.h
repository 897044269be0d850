// Recording stand-ins of the Direct3D 9 back end's modules built apart
// (drawing, textures, material shader objects, performance display),
// linked into the back end's tests in place of the library's placeholders:
// each call is logged with its name and first numbers, and answers 0; the
// shader objects come from the makers below, and the textures that have a
// size and surface are the Host textures registered below.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct Dx9FakeCall {
    std::string name;
    uint32_t a = 0, b = 0;
    bool operator==(const Dx9FakeCall&) const = default;
};

// The calls since the last clear, in order.
std::vector<Dx9FakeCall>& Dx9FakeCalls();
// The names of the calls, in order.
std::vector<std::string> Dx9FakeNames();

// Textures by engine id that Dx9TexGetSize and Dx9TexGetSurface know (not
// owned); a render target must be created with the render-target usage.
class IHostTexture9;
std::map<uint32_t, IHostTexture9*>& Dx9FakeTextures();

// When set, the draw-batch stand-in hands the batch on to the real draw
// code (after noting it); the state-cache reset always resets the real
// draw cache too.
bool& Dx9FakeRealDraw();

// When set, texture sizes and surfaces come from the back end's own texture
// table (render targets the engine made) instead of the map above.
bool& Dx9FakeRealTextures();

// Makers of the two kinds of material shader object that
// Dx9ShaderBinaryCreate and Dx9ShaderStageCreate return (none: null).
class Dx9ShaderObject;
struct Dx9Device;
using Dx9FakeShaderMaker = std::function<Dx9ShaderObject*(Dx9Device*, uint32_t definitionId)>;
Dx9FakeShaderMaker& Dx9FakeBinaryMaker();
Dx9FakeShaderMaker& Dx9FakeStageMaker();
