// Shader-generator tests: listings and structural checks by Tools/d3dtok.py
// (a disassembler and validator written from the public token description,
// sharing nothing with the generators), run through python3.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Dx9/Dx9ShaderGen.h"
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

// A constant map or binding list as JSON pairs [[id, register word], ...].
inline std::string JsonPairs(const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
{
    std::string s = "[";
    for (size_t i = 0; i < pairs.size(); ++i)
        s += std::string(i ? "," : "") + "[" + std::to_string(pairs[i].first) + "," + std::to_string(pairs[i].second) + "]";
    return s + "]";
}

// A generated program's constant map as JSON pairs.
inline std::string MapJson(const std::vector<Dx9ShaderGenConstant>& map)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (const Dx9ShaderGenConstant& c : map)
        pairs.emplace_back(c.id, c.registers);
    return JsonPairs(pairs);
}

// Temporaries and instruction slots a version 1.1 program uses.
inline void VsUsage(const std::vector<uint32_t>& tokens, uint32_t* temps, uint32_t* slots)
{
    *temps = 0;
    *slots = 0;
    for (size_t i = 1; i < tokens.size();) {
        const uint32_t op = tokens[i] & 0xFFFF;
        if (op == 0xFFFF)
            break;
        ++i;
        if (op == 81) {   // def: a register and four values
            i += 5;
            continue;
        }
        if (op == 31) {   // dcl: usage and register
            i += 2;
            continue;
        }
        *slots += op == 20 ? 4 : op == 21 || op == 23 ? 3 : 1;   // m4x4, m4x3, m3x3
        for (; i < tokens.size() && (tokens[i] & 0x80000000u); ++i) {
            const uint32_t type = ((tokens[i] >> 28) & 7) | ((tokens[i] >> 8) & 0x18);
            if (type == 0)
                *temps = std::max(*temps, (tokens[i] & 0x7FF) + 1);
        }
    }
}

// A program within version 1.1's limits (12 temporaries, 128 slots) passes
// d3dtok.py's checker and the device; one beyond them is refused by both
// (the callers lower such keys). Counts the accepted ones.
inline void ExpectValidOrBeyondLimits(const std::vector<uint32_t>& tokens, const std::string& checked, bool created,
                                      uint32_t* accepted)
{
    uint32_t temps = 0, slots = 0;
    VsUsage(tokens, &temps, &slots);
    if (temps <= 12 && slots <= 128) {
        EXPECT_EQ(checked, "ok\n");
        EXPECT_TRUE(created);
        *accepted += created ? 1 : 0;
    } else {
        EXPECT_NE(checked, "ok\n");
        EXPECT_FALSE(created);
    }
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

// Whether a texel channel read back is the one coordinate u samples, one
// texel either way where u falls near a texel edge (wrapping).
inline bool VsRefTexelMatches(double got, double u)
{
    const double d = std::fabs(got - VsRefTexel(u));
    return d <= 1.0 || std::fabs(d - 256.0) <= 1.0;
}

// The pixel of sample s (drawn alone on a 64 x 64 target, RGBA rows) has
// the expected colour within 2 units, and the pixel half the target away
// is still clear. Texture mode: the red and green channels are the texels
// the first coordinate output samples instead.
inline void VsRefExpectPixel(const std::vector<uint8_t>& rgba, const VsRefSample& s, size_t index, bool texture)
{
    ASSERT_EQ(rgba.size(), 64u * 64u * 4u);
    ASSERT_TRUE(s.px >= 0 && s.px < 64 && s.py >= 0 && s.py < 64);
    const uint8_t* p = &rgba[(size_t(s.py) * 64 + size_t(s.px)) * 4];
    for (int k = 0; k < (texture ? 2 : 3); ++k) {
        if (texture) {
            EXPECT_TRUE(VsRefTexelMatches(p[k], s.uv[k]))
                << "sample " << index << " coordinate " << k << ": texel " << int(p[k]) << ", numpy " << s.uv[k];
        } else {
            EXPECT_NEAR(double(p[k]), s.rgb[k], 2.0)
                << "sample " << index << " channel " << k << " at " << s.px << ", " << s.py;
        }
    }
    const uint8_t* away = &rgba[(size_t((s.py + 32) % 64) * 64 + size_t((s.px + 32) % 64)) * 4];
    if (!texture) {
        EXPECT_EQ(away[0] | away[1] | away[2], 0) << "sample " << index;
    }
}

inline std::vector<VsRefVertex> VsRefTriangle(const VsRefSample& s)
{
    std::vector<VsRefVertex> v;
    for (int k = 0; k < 3; ++k)
        v.push_back({s.corners[3 * k], s.corners[3 * k + 1], s.corners[3 * k + 2], s.bone, s.normal[0], s.normal[1],
                     s.normal[2], s.argb});
    return v;
}

// A point light at its range: the light at the origin, a triangle whose
// corners (d, 0, 0), (0, d, 0), (0, 0, d) all lie at distance d from it,
// every corner with the normal (-1, -1, -1), so each has N.L = 1/sqrt(3),
// and the light's attenuation term d, so a lit corner adds
// diffuse / sqrt(3). With d = 1 or 5 the squared distance, its root and
// the reciprocals round to the exact values, so the comparison
// distance < range is exact. The triangle covers the target's centre.
struct VsRangeProbe {
    float d;
    float clip[16];         // position rows (x, y, z, w)
    float world[12];        // identity rows
    float ambient[4];
    float lightPos[4];      // origin, w = d (1 / attenuation)
    float lightDiffuse[4];  // w = range
    float vertices[3][6];   // position, normal
};

inline VsRangeProbe VsRangeProbeMake(float d, float range)
{
    const float k = 0.5f / d;
    return {d,
            {k, -k, 0, 0, -0.5f * k, -0.5f * k, k, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1},
            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
            {0.1f, 0.1f, 0.1f, 1},
            {0, 0, 0, d},
            {0.6f, 0.5f, 0.4f, range},
            {{d, 0, 0, -1, -1, -1}, {0, d, 0, -1, -1, -1}, {0, 0, d, -1, -1, -1}}};
}

// Distances 1 and 5, each with the range one float step nearer (dark),
// exactly the distance (dark) and one step further (lit).
struct VsRangeCase {
    float d, range;
    bool lit;
};
inline std::vector<VsRangeCase> VsRangeProbeCases()
{
    std::vector<VsRangeCase> cases;
    for (const float d : {1.0f, 5.0f}) {
        cases.push_back({d, std::nextafter(d, 0.0f), false});
        cases.push_back({d, d, false});
        cases.push_back({d, std::nextafter(d, 10.0f), true});
    }
    return cases;
}

// The centre pixel: ambient alone, or ambient plus the light, within 2.
inline void VsRangeProbeExpect(const std::vector<uint8_t>& rgba, const VsRangeProbe& p, bool lit)
{
    ASSERT_EQ(rgba.size(), 64u * 64u * 4u);
    const uint8_t* px = &rgba[(32u * 64u + 32u) * 4u];
    for (int c = 0; c < 3; ++c) {
        const double want = 255.0 * (p.ambient[c] + (lit ? p.lightDiffuse[c] / std::sqrt(3.0) : 0.0));
        EXPECT_NEAR(double(px[c]), want, 2.0)
            << "distance " << p.d << ", range " << p.lightDiffuse[3] << ", channel " << c;
    }
}
