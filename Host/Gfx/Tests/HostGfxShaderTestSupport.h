// Shared pieces of the shader tests: Tools/d3dtok.py (assembler, decoder,
// interpreter and random programs, written independently of the Host's
// translator) driven through python3, and small token helpers.
#pragma once

#include "Host/Gfx/HostGfxShader.h"
#include "TestSupport/KvTest.h"

#include <cstdint>
#include <cstdlib>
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
