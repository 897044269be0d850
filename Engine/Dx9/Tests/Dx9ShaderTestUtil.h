// Shader-generator tests: listings and structural checks by Tools/d3dtok.py
// (a disassembler and validator written from the public token description,
// sharing nothing with the generators), run through python3.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/KvTest.h"

// For each program, d3dtok.py's disassembly (what "dis") or "ok" / the
// first error of its checker (what "check"), in the given dialect (9 or 8).
inline std::vector<std::string> D3dTokEach(const std::vector<std::vector<uint32_t>>& programs, int dialect,
                                           const std::string& what)
{
    std::string input;
    for (const std::vector<uint32_t>& p : programs) {
        for (uint32_t w : p)
            input += std::to_string(w) + " ";
        input += "\n";
    }
    const std::string script = "import sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                               "import d3dtok\n"
                               "for line in sys.stdin.read().splitlines():\n"
                               "    words = [int(w) for w in line.split()]\n"
                               "    try:\n"
                               "        if '" +
                               what +
                               "' == 'dis':\n"
                               "            out = d3dtok.disassemble(words, " +
                               std::to_string(dialect) +
                               ")\n"
                               "        else:\n"
                               "            d3dtok.check(words, " +
                               std::to_string(dialect) +
                               ", vs_constants=" + (dialect == 8 ? "96" : "256") +
                               ")\n"
                               "            out = 'ok\\n'\n"
                               "    except Exception as e:\n"
                               "        out = 'error: %s\\n' % e\n"
                               "    sys.stdout.write(out + '=====\\n')\n";
    std::vector<std::string> out;
    std::istringstream lines(KvRunPython(script, input));
    std::string line, current;
    while (std::getline(lines, line)) {
        if (line == "=====") {
            out.push_back(current);
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    EXPECT_EQ(out.size(), programs.size()) << "python3 with Tools/d3dtok.py is needed";
    return out;
}

inline std::string D3dTokListing(const std::vector<uint32_t>& program, int dialect)
{
    const std::vector<std::string> out = D3dTokEach({program}, dialect, "dis");
    return out.empty() ? std::string() : out[0];
}

// Tokens of a program text, by d3dtok.py's assembler.
inline std::vector<uint32_t> D3dTokAssemble(const std::string& text)
{
    const std::string script = "import sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                               "import d3dtok\n"
                               "print(' '.join(str(t) for t in d3dtok.assemble(sys.stdin.read())))\n";
    std::vector<uint32_t> out;
    std::istringstream words(KvRunPython(script, text));
    uint64_t w;
    while (words >> w)
        out.push_back(uint32_t(w));
    EXPECT_FALSE(out.empty()) << text;
    return out;
}

// Runs vsref.py (numpy formulas against d3dtok.py's interpreter of the
// program) on JSON requests, one a line; "ok" or the differences for each.
inline std::vector<std::string> VsRef(const std::vector<std::string>& requests)
{
    std::string input;
    for (const std::string& r : requests)
        input += r + "\n";
    const std::string script = "import os, sys\n"
                               "os.environ['KV_TOOLS'] = '" KV_SOURCE_DIR "/Tools'\n"
                               "path = '" KV_SOURCE_DIR "/Engine/Dx9/Tests/vsref.py'\n"
                               "exec(compile(open(path).read(), path, 'exec'))\n";
    std::vector<std::string> out;
    std::istringstream lines(KvRunPython(script, input));
    std::string line;
    while (std::getline(lines, line))
        out.push_back(line);
    EXPECT_EQ(out.size(), requests.size()) << "python3 with numpy is needed";
    return out;
}

inline std::string JsonWords(const std::vector<uint32_t>& words)
{
    std::string s = "[";
    for (size_t i = 0; i < words.size(); ++i)
        s += (i ? "," : "") + std::to_string(words[i]);
    return s + "]";
}

// A scene of vsref.py's draw request: the constants, the fog colour, and
// per sample vertex the zoomed position matrix (at register reg), three
// object-space corners, the normal, the ARGB colour, the bone, the pixel
// and the expected colour (0-255) after fog.
struct VsRefSample {
    uint32_t reg = 0;
    float rows[16] = {};
    float corners[9] = {};
    float normal[3] = {};
    uint32_t argb = 0, bone = 0;
    int px = 0, py = 0;
    double rgb[3] = {};
    double uv[2] = {};   // the first texture coordinate output
};
struct VsRefScene {
    std::vector<float> consts;
    uint32_t fog = 0;
    std::vector<VsRefSample> samples;
};

inline VsRefScene VsRefDraw(const std::string& request)
{
    const std::string script = "import os, sys\n"
                               "os.environ['KV_TOOLS'] = '" KV_SOURCE_DIR "/Tools'\n"
                               "path = '" KV_SOURCE_DIR "/Engine/Dx9/Tests/vsref.py'\n"
                               "exec(compile(open(path).read(), path, 'exec'))\n";
    VsRefScene scene;
    std::istringstream lines(KvRunPython(script, request + "\n"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "consts") {
            size_t n = 0;
            in >> n;
            scene.consts.resize(4 * n);
            for (float& f : scene.consts)
                in >> f;
        } else if (word == "fog") {
            in >> scene.fog;
        } else if (word == "sample") {
            VsRefSample s;
            in >> s.reg;
            for (float& f : s.rows)
                in >> f;
            for (float& f : s.corners)
                in >> f;
            for (float& f : s.normal)
                in >> f;
            in >> s.argb >> s.bone >> s.px >> s.py >> s.rgb[0] >> s.rgb[1] >> s.rgb[2] >> s.uv[0] >> s.uv[1];
            scene.samples.push_back(s);
        }
    }
    EXPECT_FALSE(scene.samples.empty()) << "python3 with numpy is needed";
    return scene;
}

// The vertex of the device tests: position, blend index (a D3DCOLOR or
// UBYTE4 whose low byte is the bone), normal, diffuse colour.
struct VsRefVertex {
    float x, y, z;
    uint32_t blend;
    float nx, ny, nz;
    uint32_t colour;
};

// The texel column (or row) a point-filtered 256-texel wrapped texture
// samples at coordinate u.
inline double VsRefTexel(double u)
{
    return std::floor((u - std::floor(u)) * 256.0);
}

inline std::vector<VsRefVertex> VsRefTriangle(const VsRefSample& s)
{
    std::vector<VsRefVertex> v;
    for (int k = 0; k < 3; ++k)
        v.push_back({s.corners[3 * k], s.corners[3 * k + 1], s.corners[3 * k + 2], s.bone, s.normal[0], s.normal[1],
                     s.normal[2], s.argb});
    return v;
}
