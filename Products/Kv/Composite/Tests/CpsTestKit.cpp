// Shared set-up of the composite tests (CpsTestKit.h).
#include "Products/Kv/Composite/Tests/CpsTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex2d.h"
#include "TestSupport/KvTest.h"

namespace fs = std::filesystem;

namespace cpstest {

namespace {

// Gtest's ASSERT macros can't be used in a constructor, so each failure is recorded with
// ADD_FAILURE and followed by a return, which leaves archive null.
struct CpsSetup {
    std::string folder;
    HArchive archive = nullptr;
    CpsSetup() {
        // mkdtemp overwrites the X's in place, so this must be a writable array; the result points
        // into it and is copied to folder.
        char pattern[] = "/tmp/kv-cps-XXXXXX";
        const char* const dir = mkdtemp(pattern);
        if (dir == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        folder = dir;
        uint32_t error = 0;
        archive = ArchiveOpen(fs::path(folder + "/Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                              &error, nullptr);
        if (archive == nullptr) {
            ADD_FAILURE() << "no archive (" << error << ")";
            return;
        }
        ArchiveSetDefault(archive);
        // No frames run here: texture changes run at once, not by a frame's budget.
        GrTextureSetThrottle(0);
    }
};

CpsSetup& CpsGet() {
    // Built once, on the first call; a failed set-up is kept and not tried again.
    static CpsSetup setup;
    return setup;
}

std::vector<std::string> g_cpsLines;
std::mutex g_cpsLinesLock;

// Works per UTF-16 unit: level 2 with u"é1" gives "E ?1", and a surrogate pair gives two question
// marks.
void CpsRecord(int32_t level, const char16_t* text) {
    std::string line = level >= 2 ? "E " : level == 1 ? "W " : "I ";
    for (const char16_t* p = text; *p; ++p)
        line.push_back(*p < 128 ? char(*p) : '?');
    std::lock_guard<std::mutex> lock(g_cpsLinesLock);
    g_cpsLines.push_back(line);
}

}  // namespace

const std::string& Folder() { return CpsGet().folder; }

void Store(uint32_t id, const std::vector<uint8_t>& bytes, uint32_t stream) {
    // Called for its side effect: the null archive passed below means the default one, which the
    // set-up installs.
    CpsGet();
    const HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
    // A failure here leaves only Store; the calling test runs on.
    ASSERT_NE(file, nullptr) << id;
    static const uint8_t kNothing = 0;   // an empty file still needs a data pointer
    FileWrite(file, bytes.empty() ? &kNothing : bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

void Remove(uint32_t id) {
    CpsGet();
    ArchiveFileDelete(nullptr, id);
}

bool Held(uint32_t id) {
    CpsGet();
    return ArchiveStreamExists(nullptr, id, 0);
}

bool RunTool(const std::string& tool, const std::string& arguments) {
    const std::string command = "python3 " + std::string(KV_SOURCE_DIR) + "/Tools/" + tool + " " + arguments;
    return KvRunCommand(command) == 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened yields an empty vector, not an error.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = Folder() + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a tool gets the path.
    std::ofstream(path) << text;
    return path;
}

std::vector<uint8_t> CpsFile(const std::string& json) {
    const std::string description = WriteText("cps.json", json);
    const std::string out = Folder() + "/cps.bin";
    // Every call reuses the same output name; without this, a failed run would return the previous
    // call's bytes.
    fs::remove(out);
    EXPECT_TRUE(RunTool("CpsWrite.py", "write " + description + " " + out)) << json;
    return ReadFile(out);
}

CpsLog::CpsLog() {
    // Set-up runs before the sink is added, so its own log lines aren't recorded.
    CpsGet();
    std::lock_guard<std::mutex> lock(g_cpsLinesLock);
    // The lines are shared by all CpsLog objects, so a new one also empties what an older one
    // sees.
    g_cpsLines.clear();
    LogAddSink(CpsRecord);
}

CpsLog::~CpsLog() { LogRemoveSink(CpsRecord); }

bool CpsLog::Has(const std::string& text) const { return Count(text) != 0; }

// Compares whole lines, prefix included: "W x" matches a level 1 "x", but "x" alone doesn't.
uint32_t CpsLog::Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(g_cpsLinesLock);
    uint32_t n = 0;
    for (const std::string& line : g_cpsLines)
        n += line == text ? 1 : 0;
    return n;
}

std::vector<std::string> CpsLog::Lines() const {
    std::lock_guard<std::mutex> lock(g_cpsLinesLock);
    return g_cpsLines;
}

}  // namespace cpstest
