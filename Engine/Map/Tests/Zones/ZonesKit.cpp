// The zones tests' shared parts (ZonesKit.h) and the model layer's fake.
#include "Engine/Map/Tests/Zones/ZonesKit.h"

#include "Base/rtl/Handle.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace zntest {

// Tests fill this map to say which model files exist; both model-layer functions at the end look
// names up in it.
std::map<std::u16string, FakeModelFile> g_modelFiles;
std::vector<std::u16string> g_opened;

namespace {

std::vector<LogCatch*> g_catches;

// One sink serves every living LogCatch, so nested catchers each get the line. Characters outside
// ASCII become '?', which tests must allow for when they search the text.
void Sink(int32_t level, const char16_t* text)
{
    std::string s;
    for (const char16_t* p = text; *p; ++p) s += char(*p < 128 ? *p : '?');
    for (LogCatch* c : g_catches) c->lines.emplace_back(level, s);
}

// Holds only the name, so the shapes are looked up when the stream is read, not when it is opened.
struct FakeStream : CRefCounted {
    std::u16string name;
};

} // namespace

const char16_t* Names()
{
    // Built on the first call and kept for the whole program, which keeps the returned pointer
    // valid. The string has zeros inside it, so its length cannot be taken from the pointer.
    static const std::u16string list = [] {
        std::u16string s;
        for (int i = 0; i < 16; ++i) {
            for (char c : "gc" + std::to_string(i) + ".mdl") s += char16_t(c);
            s += char16_t(0);
        }
        return s + char16_t(0);
    }();
    return list.c_str();
}

const Bytes& Fixture(const std::string& name)
{
    // The Python tool runs once, on the first request. If it fails, the map stays empty and each
    // later request fails its own test without running the tool again.
    static const std::map<std::string, Bytes> files = [] {
        trntest::ToolRun run(std::string("exec(open('") + KV_SOURCE_DIR +
                             "/Engine/Map/Tests/Zones/zones_fixtures.py').read())\n");
        std::map<std::string, Bytes> out;
        if (!run.ok())
            return out;
        for (const char* n : {"e2e.stored", "e2e.imported", "random.stored", "random.imported", "bsp.bin"})
            out[n] = run.File(n);
        for (const char* n : {"v100", "v101", "nibble", "nomodels", "twovertices", "undefined", "badindex", "scale",
                              "reused", "zerodef", "idzero"})
            out[std::string("focus_") + n] = run.File(std::string("focus_") + n + ".imported");
        return out;
    }();
    // Gives the failure path something that outlives the call, since the function returns a
    // reference.
    static const Bytes none;
    const auto it = files.find(name);
    EXPECT_TRUE(it != files.end() && !it->second.empty()) << "fixture " << name
                                                          << " (python3 with numpy, shapely, Tools/ZonesChunk.py)";
    return it == files.end() ? none : it->second;
}

LogCatch::LogCatch()
{
    // Only the first living catcher registers the sink; a second registration would store each
    // line twice.
    if (g_catches.empty())
        LogAddSink(Sink);
    g_catches.push_back(this);
}

LogCatch::~LogCatch()
{
    std::erase(g_catches, this);
    if (g_catches.empty())
        LogRemoveSink(Sink);
}

size_t LogCatch::Count(const std::string& part, int32_t level) const
{
    size_t n = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one. A negative level
    // matches every level.
    for (const auto& [l, s] : lines) n += s.find(part) != std::string::npos && (level < 0 || l == level);
    return n;
}

// Walks the entries after an 8-byte header, each a one-byte id, a 4-byte size and the body. With
// size 4 in the entry at 8, the body is bytes 13 to 16 and the next entry starts at 17. A repeated
// id keeps the last body.
std::map<uint8_t, Bytes> SubChunks(const Bytes& chunk)
{
    std::map<uint8_t, Bytes> out;
    size_t at = 8;
    while (at + 5 <= chunk.size()) {
        const uint8_t id = chunk[at];
        const uint32_t size = Get<uint32_t>(chunk, at + 1);
        at += 5;
        // A size that runs past the end yields the bytes that are there, and the loop then stops.
        out[id] = Bytes(chunk.begin() + long(at), chunk.begin() + long(std::min(chunk.size(), at + size)));
        at += size;
    }
    return out;
}

} // namespace zntest

// The model layer: a collision stream for each described file.
HFile ModelOpenCollisionStream(const char16_t* name, uint32_t*)
{
    // Recorded before the lookup, so names without a file are listed too.
    zntest::g_opened.push_back(name);
    if (!zntest::g_modelFiles.count(name))
        return nullptr;
    auto* s = new zntest::FakeStream;
    s->name = name;
    return HandleCreate(s, u"HFile", 0, nullptr, nullptr);
}

void ModelReadCollision(HFile stream, uint32_t* first, uint32_t* second, TArray<ModelCollisionRecord>* records,
                        TArray<ModelCollisionRecord>* recordsV1)
{
    // The entry must still be in the map at this point: at() throws for a name removed since the
    // stream was opened.
    const auto& f = zntest::g_modelFiles.at(static_cast<zntest::FakeStream*>(HandleGet(stream, 0))->name);
    if (first)
        *first = f.flags;
    if (second)
        *second = 0;
    (void)records;
    if (recordsV1)
        for (const zntest::FakeShape& s : f.shapes) {
            // Zeroed first, so the bytes after the 12 written here are defined.
            ModelCollisionRecord r{};
            std::memcpy(r.bytes, &s.type, 4);
            std::memcpy(r.bytes + 4, &s.a, 4);
            std::memcpy(r.bytes + 8, &s.b, 4);
            recordsV1->Add(r);
        }
}
