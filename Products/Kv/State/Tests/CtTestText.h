// Helpers of the chat modules' tests: a string block that the text decoder
// reads from disk (id 2 a line break, id 10 its first literal), and python
// as the reader of a chat dump file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Products/Kv/Text/TextApi.h"

// The path of string block 0 (ids 0-63) as a file of plain records, written
// once per process.
inline const std::u16string& CtStringBlockPath()
{
    static std::u16string name;
    if (!name.empty())
        return name;
    char pattern[] = "/tmp/kv-chat-strings-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return name;
    const std::string path = std::string(pattern) + "/block0.dat";
    std::vector<uint8_t> block;
    for (uint32_t id = 0; id < 64; ++id) {
        const std::u16string text = id == 2 ? u"\n" : id == 10 ? u"%str1%" : u"?";
        const uint32_t size = 6 + 2 * uint32_t(text.size());
        const uint8_t header[6] = {uint8_t(size), uint8_t(size >> 8), 0, 0, 16, 0};
        block.insert(block.end(), header, header + 6);
        for (char16_t c : text) {
            block.push_back(uint8_t(c));
            block.push_back(uint8_t(c >> 8));
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
    name = std::u16string(path.begin(), path.end());
    return name;
}

// Gives the current text context language 0 with the block (once per context).
inline void CtUseStringBlock()
{
    static const char16_t* names[1];
    names[0] = CtStringBlockPath().c_str();
    TextCacheSetLoadCallback([](uint32_t) {}, 64);
    TextCacheSetLanguageFiles(0, 1, names);
    TextSetLanguage(0);
}

// Python reads the dump: no byte-order mark, UTF-16LE, every LF after a
// CR, one 0 character at the end; prints the text (UTF-8) with CR LF as "|".
inline std::string CtPythonReadDump(const std::filesystem::path& file)
{
    const std::string command =
        "python3 -c \"import sys\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "assert not b.startswith(b'\\xff\\xfe'), 'BOM'\n"
        "assert len(b) % 2 == 0 and b.endswith(b'\\x00\\x00'), 'end'\n"
        "t = b.decode('utf-16-le')\n"
        "assert t.count('\\x00') == 1, 'zeros'\n"
        "t = t[:-1]\n"
        "assert t.count('\\n') == t.count('\\r\\n'), 'bare LF'\n"
        "sys.stdout.buffer.write(t.replace('\\r\\n', '|').encode('utf-8'))\" '" +
        file.string() + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        if (pclose(pipe) != 0)
            return "python failed: " + out;
    }
    return out;
}
