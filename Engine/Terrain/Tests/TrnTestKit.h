// Shared by the terrain tests: runs the terrain writer (Tools/TerrainChunk.py)
// under Debian's python3 (with numpy) and reads back the files it wrote, and
// captures log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "TestSupport/KvTest.h"

namespace trntest {

using Bytes = std::vector<uint8_t>;

// A scratch folder the script writes into; removed with the object.
class ToolRun {
public:
    // Runs script (after a prelude importing TerrainChunk as T, numpy as np,
    // and setting OUT to the folder). ok() tells whether it exited with 0.
    explicit ToolRun(const std::string& script)
    {
        namespace fs = std::filesystem;
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("kv-terrain-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(dir_);
        const std::string prelude = std::string("import sys, os, json, struct\nsys.dont_write_bytecode = True\n"
                                                "sys.path.insert(0, '") +
                                    KV_SOURCE_DIR + "/Tools')\nimport TerrainChunk as T\nimport numpy as np\nOUT = '" +
                                    dir_.string() + "'\n";
        std::ofstream(dir_ / "script.py") << prelude << script;
        const std::string command = "/usr/bin/python3 '" + (dir_ / "script.py").string() + "' > '" +
                                    (dir_ / "stdout.txt").string() + "'";
        ok_ = KvRunCommand(command) == 0;
    }
    ~ToolRun()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return ok_; }
    Bytes File(const std::string& name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Text(const std::string& name) const
    {
        const Bytes b = File(name);
        return std::string(b.begin(), b.end());
    }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

// Collects the log lines written while it lives (narrow copies). The
// archive's and the loaders' worker threads log too, so the lines are kept
// under a lock and read as copies.
class LogCapture {
public:
    LogCapture()
    {
        {
            std::lock_guard<std::mutex> hold(Lock());
            Lines().clear();
        }
        LogAddSink(&Sink);
    }
    ~LogCapture() { LogRemoveSink(&Sink); }
    bool Has(const std::string& text) const
    {
        for (const std::string& l : All())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    size_t Count() const { return All().size(); }
    // The lines in order.
    std::vector<std::string> All() const
    {
        std::lock_guard<std::mutex> hold(Lock());
        return Lines();
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Sink(int32_t, const char16_t* text)
    {
        std::string s;
        for (const char16_t* p = text; *p; ++p)
            s += char(*p < 128 ? *p : '?');
        std::lock_guard<std::mutex> hold(Lock());
        Lines().push_back(s);
    }
};

inline uint32_t U32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// An MSB-first bit writer for hand-made streams.
struct Bits {
    Bytes data;
    uint32_t n = 0;
    void Put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = bits; i-- > 0;) {
            if (n % 8 == 0)
                data.push_back(0);
            if ((value >> i) & 1)
                data.back() |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
    }
    void Align() { n = (n + 7) / 8 * 8; }
};

}  // namespace trntest
