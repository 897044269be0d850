// Shader-generator tests: listings and structural checks by Tools/d3dtok.py
// (a disassembler and validator written from the public token description,
// sharing nothing with the generators), run through python3.
#pragma once

#include <gtest/gtest.h>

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
