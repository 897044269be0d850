// Shared set-up of the model cache, texture and effect tests (MdlTestKit.h).
#include "Engine/Model/Tests/MdlTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace mdltest {

namespace {

// Builds the fixtures on first use and gives tests access to them. Get() runs Setup once per
// process: a script writes the models to a temporary folder, and each file named id_stream.bin is
// copied into an archive that becomes the default. Later calls reread the same folder, so its
// files must stay on disk. Recorded log lines live in one locked global list, and Held pairs each
// cache reference it takes with a release. A file that cannot be read gives empty bytes, not an
// error.
std::vector<uint8_t> ReadBytes(const std::string& folder, uint32_t id, uint32_t stream) {
    std::ifstream in(folder + "/" + std::to_string(id) + "_" + std::to_string(stream) + ".bin", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(uint32_t id, uint32_t stream, const std::vector<uint8_t>& bytes) {
    const HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
    // A failed ASSERT returns from the function at once, so nothing is written to or closed on a
    // null handle.
    ASSERT_NE(file, nullptr) << id << ":" << stream;
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

struct Setup {
    std::string folder;
    HArchive archive = nullptr;
    Setup() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/kv-mdl-cache-XXXXXX";
        const char* const dir = mkdtemp(pattern);
        if (!dir) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        folder = dir;
        const std::string command =
            std::string("python3 ") + KV_SOURCE_DIR + "/Engine/Model/Tests/cache_fixtures.py " + folder;
        if (KvRunCommand(command) != 0)
            ADD_FAILURE() << "the fixture writer failed";
        uint32_t error = 0;
        archive = ArchiveOpen(fs::path(folder + "/Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                              &error, nullptr);
        if (!archive) {
            ADD_FAILURE() << "no archive (" << error << ")";
            return;
        }
        ArchiveSetDefault(archive);
        for (const auto& entry : fs::directory_iterator(folder)) {
            unsigned id = 0, stream = 0;
            // Both numbers must be read for a file to count: 1100_0.bin gives id 1100 and stream
            // 0, while Kv.dat gives none and is skipped.
            if (sscanf(entry.path().filename().c_str(), "%u_%u.bin", &id, &stream) == 2)
                Write(id, stream, ReadBytes(folder, id, stream));
        }
    }
};

Setup& Get() {
    static Setup setup;
    return setup;
}

// The sink is a plain function without a context, so the recorders share this list; creating or
// clearing one empties it for the others too.
std::vector<std::string> g_lines;
std::mutex g_linesLock;

void Record(int32_t level, const char16_t* text) {
    std::string line = level >= 2 ? "E " : level == 1 ? "W " : "I ";
    // Characters outside ASCII become '?', so a text passed to Has must be written the same way,
    // with its level prefix.
    for (const char16_t* p = text; *p; ++p)
        line.push_back(*p < 128 ? char(*p) : '?');
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.push_back(line);
}

}  // namespace

std::u16string Encoded(uint32_t id) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

const std::string& Folder() { return Get().folder; }

std::u16string Loose(const std::string& relative) { return fs::path(Folder() + "/" + relative).u16string(); }

std::vector<uint8_t> StreamBytes(uint32_t id, uint32_t stream) { return ReadBytes(Get().folder, id, stream); }

void WriteStream(uint32_t id, uint32_t stream, const std::vector<uint8_t>& bytes) {
    Get();
    Write(id, stream, bytes);
}

void Store(uint32_t id) {
    for (uint32_t stream : {0u, 1u, 2u, 11u, 12u}) {
        const std::vector<uint8_t> bytes = StreamBytes(id, stream);
        // A stream without a fixture file reads as empty and is left as it is in the archive.
        if (!bytes.empty())
            WriteStream(id, stream, bytes);
    }
}

void Remove(uint32_t id) { ArchiveFileDelete(nullptr, id); }

LogRecorder::LogRecorder() {
    // Set-up comes before the sink is added, so the log lines of a first set-up are not recorded.
    Get();
    Clear();
    LogAddSink(Record);
}

LogRecorder::~LogRecorder() { LogRemoveSink(Record); }

const std::vector<std::string>& LogRecorder::Lines() const { return g_lines; }

bool LogRecorder::Has(const std::string& text) const {
    std::lock_guard<std::mutex> lock(g_linesLock);
    for (const std::string& line : g_lines)
        if (line == text)
            return true;
    return false;
}

void LogRecorder::Clear() {
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.clear();
}

Held::Held(const std::u16string& name, bool geometry, bool skeleton) {
    Get();
    ModelLoadFile(name.c_str(), geometry ? &g : nullptr, skeleton ? &s : nullptr, nullptr);
    // A half that was not asked for, or that the load did not deliver, stays null; it takes no
    // reference here and the destructor skips it.
    if (g)
        ModelCacheAddRef(g);
    if (s)
        ModelCacheAddRef(s);
}

Held::~Held() {
    if (g)
        ModelCacheRelease(g, 1);
    if (s)
        ModelCacheRelease(s, 1);
}

}  // namespace mdltest
