// Recording stand-ins of the Direct3D 9 back end's modules built apart
// (frames and render targets, drawing, buffers, vertex formats, textures,
// material shader objects, performance display), linked into the back
// end's tests in place of the library's placeholders: each call is logged
// with its name and first numbers, and answers 0; the shader objects come
// from the makers below.
#pragma once

#include <cstdint>
#include <functional>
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

// Makers of the two kinds of material shader object that
// Dx9ShaderBinaryCreate and Dx9ShaderStageCreate return (none: null).
class Dx9ShaderObject;
struct Dx9Device;
using Dx9FakeShaderMaker = std::function<Dx9ShaderObject*(Dx9Device*, uint32_t definitionId)>;
Dx9FakeShaderMaker& Dx9FakeBinaryMaker();
Dx9FakeShaderMaker& Dx9FakeStageMaker();
