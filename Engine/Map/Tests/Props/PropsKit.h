// Shared pieces of the props tests: a writer of client-form chunks for the
// focused cases, a reader of the records a chunk holds, the map and name
// list, a log catcher and a runner of Tools/PropsChunk.py.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Log.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/PropsInt.h"
#include "Engine/Map/Tests/Props/PropsFakes.h"
#include "TestSupport/KvTest.h"

namespace propkit {

using Bytes = std::vector<uint8_t>;

// Model files 0-2, a texture name at 3.
inline const char16_t kNames[] = u"a.mdl\0b.mdl\0c.mdl\0tex.dds\0";

// Appends the value's bytes in host order, so T must be plain data without padding. Callers name T
// where a literal or wider value needs a fixed width.
template <typename T> void Put(Bytes* b, T v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b->insert(b->end(), p, p + sizeof(T));
}

// Five bytes: the id, then the size of the body alone. A 4-byte body therefore takes 9 bytes of
// the chunk.
inline void Header(Bytes* b, uint8_t id, uint32_t size)
{
    Put<uint8_t>(b, id);
    Put<uint32_t>(b, size);
}

// Build writes the fields in this order, unpadded: 48 bytes per record plus 8 for each point. The
// point count is one byte, so a record can have at most 255 points.
struct Rec {
    uint16_t model = 0;
    float pos[3] = {1000, 1000, 0};
    float up[3] = {0, 0, -1};
    float forward[3] = {0, 1, 0};
    float scale = 1.0f;
    float radius = 100.0f;
    uint8_t flags = 0;
    std::vector<std::pair<float, float>> points;
};

// A client-form chunk of the records, empty collision data, the keys and
// (when given) the texture records.
struct Client {
    uint32_t magic = PROPS_MAGIC;
    uint8_t version = 17;
    std::vector<Rec> recs;
    std::vector<std::pair<uint16_t, uint16_t>> keys;
    std::vector<std::pair<uint16_t, uint16_t>> textures;
    bool withTextures = false;
    uint8_t textureFlag = 0;
    bool end = true;

    // The order is magic, version, then the sized sub-chunks 0 to 4, optionally 6, and the end
    // mark. Magic, version and the end mark can be changed per case to write a chunk that departs
    // from the usual form.
    Bytes Build() const
    {
        Bytes b;
        Put(&b, magic);
        Put(&b, version);
        // Built apart because its header, with the size, must come before it. One record without
        // points makes 2 + 48 = 50 bytes.
        Bytes list;
        Put<uint16_t>(&list, uint16_t(recs.size()));
        for (const Rec& r : recs) {
            Put(&list, r.model);
            for (float v : r.pos) Put(&list, v);
            for (float v : r.up) Put(&list, v);
            for (float v : r.forward) Put(&list, v);
            Put(&list, r.scale);
            Put(&list, r.radius);
            Put(&list, r.flags);
            Put<uint8_t>(&list, uint8_t(r.points.size()));
            for (auto [x, y] : r.points) {
                Put(&list, x);
                Put(&list, y);
            }
        }
        Header(&b, 0, uint32_t(list.size()));
        b.insert(b.end(), list.begin(), list.end());
        for (uint8_t id = 1; id <= 3; ++id) {
            Header(&b, id, 4);
            Put<uint32_t>(&b, 0);
        }
        // A 2-byte count and two 16-bit values per key: three keys give 14. The size must follow
        // any change to the loop below, or readers land in the wrong place for the next header.
        Header(&b, 4, uint32_t(2 + 4 * keys.size()));
        Put<uint16_t>(&b, uint16_t(keys.size()));
        for (auto [k, i] : keys) {
            Put(&b, k);
            Put(&b, i);
        }
        if (withTextures) {
            // Flag byte, 2-byte count, then 4 bytes per texture: two textures give 11.
            Header(&b, 6, uint32_t(3 + 4 * textures.size()));
            Put(&b, textureFlag);
            Put<uint16_t>(&b, uint16_t(textures.size()));
            for (auto [i, n] : textures) {
                Put(&b, i);
                Put(&b, n);
            }
        }
        if (end)
            Header(&b, 255, 0);
        return b;
    }
};

// The map the props live on: 20 x 20 partition cells of 1536 units.
struct MapFixture : ::testing::Test {
    MapContext map;
    std::vector<Props*> owned;
    void SetUp() override
    {
        // The fakes' state is global and outlives a test, so each one starts by clearing it.
        propfake::Reset();
        map.params.rect[0] = 0;
        map.params.rect[1] = 0;
        map.params.rect[2] = 30720;
        map.params.rect[3] = 30720;
    }
    void TearDown() override
    {
        // Props go first, while the fakes still hold their models and textures; Reset then drops
        // those last references.
        for (Props* p : owned) PrDestroy(p);
        propfake::Reset();
    }
    // Returns null when PrImport does, and then nothing is kept. Otherwise TearDown destroys the
    // props, so a test must not destroy them itself.
    Props* Import(const Bytes& chunk, uint32_t keep = 0)
    {
        Props* p = PrImport(&map, uint32_t(chunk.size()), chunk.data(), kNames, keep);
        if (p)
            owned.push_back(p);
        return p;
    }
};

// Global because the sink is a plain function with no object to write to.
inline std::vector<std::string> g_lines;
inline void KeepLine(int32_t, const char16_t* text)
{
    std::string s;
    // Narrows each UTF-16 unit to one char, so only ASCII text can be matched reliably.
    for (const char16_t* p = text; *p; ++p) s += char(*p);
    g_lines.push_back(s);
}

// Catches the log lines of its lifetime.
struct LogCatch {
    LogCatch()
    {
        // Clears the shared list, so a second catcher would discard what the first one collected;
        // use one at a time.
        g_lines.clear();
        LogAddSink(KeepLine);
    }
    ~LogCatch() { LogRemoveSink(KeepLine); }
    size_t Count(const std::string& part) const
    {
        size_t n = 0;
        // Counts lines, not occurrences: a line holding the part twice adds one.
        for (const std::string& l : g_lines) n += l.find(part) != std::string::npos;
        return n;
    }
};

// Runs a script after a prelude that imports PropsChunk as P, numpy as np,
// and sets OUT to a fresh folder.
class ToolRun {
public:
    // Writes and runs the script before returning, so its output files can be read straight away;
    // check ok() first.
    explicit ToolRun(const std::string& script)
    {
        namespace fs = std::filesystem;
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("kv-props-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(dir_);
        // The unnamed stream closes at the end of this statement, which puts the whole script on
        // disk before the command starts.
        std::ofstream(dir_ / "script.py") << "import sys, struct, math, random\nsys.dont_write_bytecode = True\n"
                                             "sys.path.insert(0, '"
                                          << KV_SOURCE_DIR << "/Tools')\nimport PropsChunk as P\nimport numpy as np\n"
                                          << "OUT = '" << dir_.string() << "'\n"
                                          << script;
        const std::string command = "/usr/bin/python3 '" + (dir_ / "script.py").string() + "'";
        ok_ = KvRunCommand(command) == 0;
    }
    ~ToolRun()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return ok_; }
    // A file that can't be opened gives empty bytes. The folder goes with the ToolRun, so read
    // while it lives.
    Bytes File(const std::string& name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

// The fake's model files as a Python dict literal of shapes.
inline std::string ShapesLiteral()
{
    // Lists only the names registered in g_files. They are narrowed and quoted without escaping,
    // so they must be ASCII without quotes or backslashes.
    std::string s = "{";
    for (const auto& [name, f] : propfake::g_files) {
        s += "'" + std::string(name.begin(), name.end()) + "': {'entries': [";
        for (const ModelCollisionRecord& e : f.entries) {
            float xyz[3];
            std::memcpy(xyz, e.bytes + 4, 12);
            char buf[160];
            // Nine significant digits bring each float back exactly. Python accepts the trailing
            // comma, so no last-item case is needed.
            std::snprintf(buf, sizeof buf, "(%u,%u,%u,%u,%.9g,%.9g,%.9g),", e.bytes[0], e.bytes[1], e.bytes[2],
                          e.bytes[3], double(xyz[0]), double(xyz[1]), double(xyz[2]));
            s += buf;
        }
        s += "], 'kinds': [";
        for (const ModelCollisionRecord& k : f.kinds) {
            uint32_t kind;
            float value;
            std::memcpy(&kind, k.bytes, 4);
            std::memcpy(&value, k.bytes + 4, 4);
            char buf[64];
            std::snprintf(buf, sizeof buf, "(%u,%.9g),", kind, double(value));
            s += buf;
        }
        s += "]},";
    }
    return s + "}";
}

// A little-endian reader of chunk bytes.
struct Cursor {
    // A reference, so the bytes must outlive the cursor.
    const Bytes& b;
    size_t at = 0;
    template <typename T> T Get()
    {
        T v{};
        if (at + sizeof(T) <= b.size())
            std::memcpy(&v, b.data() + at, sizeof(T));
        // Advances even past the end, where the value is zero. With 3 bytes left, a uint32_t reads
        // as 0 and leaves at one beyond the size, which shows the overrun.
        at += sizeof(T);
        return v;
    }
};

// The sized sub-chunk bodies of a client-form chunk, by id.
inline std::map<uint8_t, Bytes> SubChunks(const Bytes& chunk)
{
    std::map<uint8_t, Bytes> out;
    // Skips the 4-byte magic and the version byte.
    size_t at = 5;
    while (at + 5 <= chunk.size()) {
        const uint8_t id = chunk[at];
        uint32_t size;
        std::memcpy(&size, chunk.data() + at + 1, 4);
        at += 5;
        // A body running past the chunk is cut at its end, and the loop then stops. If an id
        // repeats, the later body replaces the earlier one.
        out[id] = Bytes(chunk.begin() + long(at), chunk.begin() + long(std::min(chunk.size(), at + size)));
        at += size;
    }
    return out;
}

} // namespace propkit
