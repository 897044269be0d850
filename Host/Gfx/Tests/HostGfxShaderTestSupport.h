// Shared pieces of the shader tests: Tools/d3dtok.py (assembler, decoder,
// interpreter and random programs, written independently of the Host's
// translator) driven through python3, and small token helpers.
#pragma once

#include "Host/Gfx/HostGfxShader.h"
#include "TestSupport/KvTest.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// Runs d3dtok.py's main with `args` on `input`; its standard output.
inline std::string D3dTok(const std::string& args, const std::string& input = "")
{
    const std::string script = "import sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                               "import d3dtok\n"
                               "d3dtok.main(" +
                               args + ")\n";
    return KvRunPython(script, input);
}

// Hex words of a line ("fffe0101 00000001 ...").
inline std::vector<uint32_t> HexWords(const std::string& line)
{
    std::vector<uint32_t> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(uint32_t(std::strtoul(w.c_str(), nullptr, 16)));
    return out;
}

inline std::string HexLine(const std::vector<uint32_t>& words)
{
    std::string out;
    char text[16];
    for (size_t i = 0; i < words.size(); ++i) {
        std::snprintf(text, sizeof text, "%s%08x", i == 0 ? "" : " ", words[i]);
        out += text;
    }
    return out;
}

// Assembles programs with d3dtok.py; an empty list when one fails (the
// test then fails on the count).
inline std::vector<std::vector<uint32_t>> Assemble(const std::vector<std::string>& texts)
{
    std::string input;
    for (const std::string& t : texts)
        input += t + "\n=====\n";
    const std::string script = "import sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                               "import d3dtok\n"
                               "for text in sys.stdin.read().split('\\n=====\\n')[:-1]:\n"
                               "    print(' '.join('%08x' % t for t in d3dtok.assemble(text)))\n";
    std::vector<std::vector<uint32_t>> out;
    std::istringstream lines(KvRunPython(script, input));
    std::string line;
    while (std::getline(lines, line))
        out.push_back(HexWords(line));
    if (out.size() != texts.size())
        out.clear();
    return out;
}

// Float bits as a float and back.
inline float FloatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline uint32_t BitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A program of d3dtok.py's generator with its inputs ("gen" output).
struct GenProgram {
    uint32_t index = 0;
    std::string version;
    uint32_t lanes = 0;
    std::vector<uint32_t> tokens;
    // vertex programs: declared inputs (register, usage, index) and their lanes × 4 floats
    std::vector<std::array<uint32_t, 3>> decl;
    std::vector<std::vector<float>> inputs;
    std::vector<float> consts;      // 4 floats a register
    std::vector<int32_t> ints;      // 4 a register
    std::vector<int32_t> bools;
    // pixel programs
    std::vector<std::array<uint32_t, 4>> colors;   // r, g, b, a bytes of v0 and v1
    std::vector<std::array<float, 4>> texcoords;   // sets 0-7
    struct Texture {
        uint32_t stage;
        std::string kind;            // "2d", "cube", "v8u8"
        std::vector<uint32_t> bytes; // r, g, b, a (v8u8: du, dv)
    };
    std::vector<Texture> textures;
    std::vector<std::array<float, 6>> bump;        // per stage M00, M01, M10, M11, LSCALE, LOFFSET
};

inline std::vector<GenProgram> ParsePrograms(const std::string& text)
{
    std::vector<GenProgram> out;
    std::istringstream lines(text);
    std::string line;
    auto floats = [](std::istringstream& in) {
        std::vector<float> v;
        std::string w;
        while (in >> w)
            v.push_back(FloatOf(uint32_t(std::strtoul(w.c_str(), nullptr, 16))));
        return v;
    };
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "program") {
            out.emplace_back();
            in >> out.back().index >> out.back().version >> out.back().lanes;
            continue;
        }
        if (out.empty())
            continue;
        GenProgram& p = out.back();
        if (word == "tokens") {
            std::string rest;
            std::getline(in, rest);
            p.tokens = HexWords(rest);
        } else if (word == "decl") {
            std::array<uint32_t, 3> d {};
            in >> d[0] >> d[1] >> d[2];
            p.decl.push_back(d);
        } else if (word == "input") {
            uint32_t reg = 0;
            in >> reg;
            p.inputs.push_back(floats(in));
        } else if (word == "const") {
            uint32_t reg = 0;
            in >> reg;
            for (float f : floats(in))
                p.consts.push_back(f);
        } else if (word == "int") {
            int32_t reg = 0, v = 0;
            in >> reg;
            for (int k = 0; k < 4; ++k) {
                in >> v;
                p.ints.push_back(v);
            }
        } else if (word == "bool") {
            int32_t reg = 0, v = 0;
            in >> reg >> v;
            p.bools.push_back(v);
        } else if (word == "color") {
            std::array<uint32_t, 4> c {};
            uint32_t reg = 0;
            in >> reg >> c[0] >> c[1] >> c[2] >> c[3];
            p.colors.push_back(c);
        } else if (word == "texcoord") {
            uint32_t reg = 0;
            in >> reg;
            const std::vector<float> v = floats(in);
            p.texcoords.push_back({v.at(0), v.at(1), v.at(2), v.at(3)});
        } else if (word == "texture") {
            GenProgram::Texture t;
            in >> t.stage >> t.kind;
            uint32_t b = 0;
            while (in >> b)
                t.bytes.push_back(b);
            p.textures.push_back(t);
        } else if (word == "bump") {
            uint32_t reg = 0;
            in >> reg;
            const std::vector<float> v = floats(in);
            p.bump.push_back({v.at(0), v.at(1), v.at(2), v.at(3), v.at(4), v.at(5)});
        }
    }
    return out;
}

// "got INDEX NAME HEX..." for d3dtok.py's run command.
inline std::string GotLine(uint32_t index, const std::string& name, const float* values, size_t count)
{
    std::string out = "got " + std::to_string(index) + " " + name;
    char text[16];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, " %08x", BitsOf(values[i]));
        out += text;
    }
    return out + "\n";
}

// How many random programs of a version a differential test runs:
// HOST_GFX_SHADER_PROGRAMS when set, else `fallback`.
inline uint32_t ProgramCount(uint32_t fallback)
{
    const char* v = std::getenv("HOST_GFX_SHADER_PROGRAMS");
    return v != nullptr && std::atoi(v) > 0 ? uint32_t(std::atoi(v)) : fallback;
}
