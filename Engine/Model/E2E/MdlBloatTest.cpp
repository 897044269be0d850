// The model unpacker on packed files written by Tools/MdlPack.py from
// MdlWrite descriptions (bloat_fixtures.py), unpacked into a writable
// archive and checked against MdlWrite's unpacked form of the same
// description (bloat_check.py) and against the chunk rules directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlFile.h"
#include "TestSupport/KvTest.h"

namespace {

std::mutex g_bloatLogLock;
std::vector<std::string> g_bloatLog;

void BloatLogSink(int32_t, const char16_t* text) {
    std::string line;
    for (const char16_t* p = text; *p; ++p)
        line.push_back(*p < 0x80 ? char(*p) : '?');
    std::lock_guard<std::mutex> hold(g_bloatLogLock);
    g_bloatLog.push_back(line);
}

uint32_t BloatLogged(const std::string& part) {
    std::lock_guard<std::mutex> hold(g_bloatLogLock);
    uint32_t n = 0;
    for (const std::string& line : g_bloatLog)
        n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

std::string BloatHex(uint32_t v, bool alt = false) {
    char buf[32];
    std::snprintf(buf, sizeof buf, alt ? "%#08x" : "%x", v);
    return buf;
}

// The chunks of a chunk-file image.
std::map<uint32_t, std::vector<uint8_t>> BloatChunks(const std::vector<uint8_t>& image) {
    std::map<uint32_t, std::vector<uint8_t>> out;
    size_t pos = 5;
    while (pos + 8 <= image.size()) {
        uint32_t id, size;
        std::memcpy(&id, &image[pos], 4);
        std::memcpy(&size, &image[pos + 4], 4);
        out[id].assign(image.begin() + long(pos) + 8, image.begin() + long(pos + 8 + size));
        pos += 8 + size;
    }
    return out;
}

class MdlBloatTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Folder().empty())
            return;
        char pattern[] = "/tmp/kv-mdl-bloat-XXXXXX";
        const char* const dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Folder() = dir;
        const std::string command = std::string("python3 ") + KV_SOURCE_DIR +
                                    "/Engine/Model/E2E/bloat_fixtures.py " + Folder() + " " + KV_KVARC;
        ASSERT_EQ(KvRunCommand(command), 0) << command;
        std::filesystem::create_directories(Folder() + "/out");
    }
    static std::string& Folder() {
        static std::string folder;
        return folder;
    }

    void SetUp() override { Open(FILE_OPEN_READ | FILE_OPEN_WRITE); }
    void TearDown() override {
        Close();
        std::lock_guard<std::mutex> hold(g_bloatLogLock);
        g_bloatLog.clear();
    }
    void Open(uint32_t flags) {
        uint32_t error = 0;
        const std::string path = Folder() + "/Kv.dat";
        archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), flags, &error, nullptr);
        ASSERT_NE(archive_, nullptr) << error;
        ArchiveSetDefault(archive_);
        LogAddSink(BloatLogSink);
    }
    void Close() {
        LogRemoveSink(BloatLogSink);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
    }

    static std::vector<uint8_t> Case(const std::string& name) {
        std::ifstream in(Folder() + "/cases/" + name + ".bin", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // A stream of the default archive (empty when absent).
    static std::vector<uint8_t> Stream(uint32_t id, uint32_t stream) {
        if (!ArchiveStreamExists(nullptr, id, stream))
            return {};
        const HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_READ, nullptr);
        if (file == nullptr)
            return {};
        uint32_t size = 0;
        const void* data = FileLoad(file, &size);
        std::vector<uint8_t> out;
        if (data != nullptr) {
            out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            FileUnload(file, data);
        }
        HandleClose(file);
        return out;
    }
    // Unpacks a case under id and writes its streams to out/<name>.s<n>.
    static uint32_t Bloat(const std::string& name, uint32_t id) {
        const std::vector<uint8_t> image = Case(name);
        EXPECT_FALSE(image.empty()) << name;
        const uint32_t result = MdlBloat(id, uint32_t(image.size()), image.data(), nullptr);
        Dump(name, id);
        return result;
    }
    static void Dump(const std::string& name, uint32_t id) {
        for (const uint32_t n : {1u, 2u, 11u, 12u}) {
            const std::vector<uint8_t> bytes = Stream(id, n);
            const std::string path = Folder() + "/out/" + name + ".s" + std::to_string(n);
            std::remove(path.c_str());
            if (ArchiveStreamExists(nullptr, id, n)) {
                std::ofstream out(path, std::ios::binary);
                out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
        }
    }
    // The result codes of the model file readers on stream 2 (geometry in
    // the high half, skeleton in the low).
    static uint32_t ReadBack(uint32_t id) {
        const std::vector<uint8_t> s2 = Stream(id, 2);
        if (RiffGetType(uint32_t(s2.size()), s2.data()) == 0)
            return ~0u;
        const HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, uint32_t(s2.size()), s2.data());
        ModelGeometry geometry;
        ModelSkeleton skeleton;
        const uint32_t g = ModelLoadGeometry(&geometry, riff);
        const uint32_t k = ModelLoadSkeleton(&skeleton, riff);
        ModelGeometryClear(&geometry);
        ModelSkeletonClear(&skeleton);
        HandleClose(riff);
        return (g << 16) | k;
    }
    static int Check(const std::string& name) {
        const std::string command = std::string("python3 ") + KV_SOURCE_DIR + "/Engine/Model/E2E/bloat_check.py " +
                                    Folder() + " " + name;
        return KvRunCommand(command);
    }

    HArchive archive_ = nullptr;
};

// The python reference of the failure checksum.
uint32_t BloatPythonChecksum(const std::vector<uint8_t>& bytes) {
    std::string hex;
    for (const uint8_t b : bytes)
        hex += BloatHex(b).size() == 1 ? "0" + BloatHex(b) : BloatHex(b);
    const std::string command = "python3 -c \"import sys\nc=0xa20b56f5\nfor x in bytes.fromhex('" + hex +
                                "'):\n    c=((c^x^(x<<2))<<1)&0xffffffff\nprint(c)\"";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    char line[64] = {};
    if (pipe != nullptr) {
        EXPECT_NE(std::fgets(line, sizeof line, pipe), nullptr);
        pclose(pipe);
    }
    return uint32_t(std::strtoul(line, nullptr, 10));
}

TEST_F(MdlBloatTest, ChunkMapEdgeCases) {
    // A 48-byte 3000 with flags 0: the header and 36 zero bytes.
    EXPECT_EQ(Bloat("geo48", 9001), 1u);
    auto s2 = BloatChunks(Stream(9001, 2));
    ASSERT_EQ(s2[4000].size(), 84u);
    const std::vector<uint8_t> packed = BloatChunks(Case("geo48"))[3000];
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), s2[4000].begin()));
    EXPECT_TRUE(std::all_of(s2[4000].begin() + 48, s2[4000].end(), [](uint8_t b) { return b == 0; }));
    // B = 0 with C = 5: no strings are read.
    EXPECT_EQ(Bloat("b0strings", 9002), 1u);
    EXPECT_EQ(BloatChunks(Stream(9002, 2))[4000].size(), 84u);
    // No 3000: no 4000, success, the string chunk without its version.
    EXPECT_EQ(Bloat("no3000", 9003), 1u);
    s2 = BloatChunks(Stream(9003, 2));
    EXPECT_EQ(s2.count(4000), 0u);
    const std::vector<uint8_t> strings = BloatChunks(Case("no3000"))[3003];
    EXPECT_EQ(s2[4005], std::vector<uint8_t>(strings.begin() + 4, strings.end()));
    // A 4-byte 3002 is absent.
    EXPECT_EQ(Bloat("short3002", 9004), 1u);
    EXPECT_EQ(BloatChunks(Stream(9004, 11)).count(4004), 0u);
    // Not a model: success with nothing written.
    EXPECT_EQ(Bloat("not_model", 9005), 1u);
    EXPECT_FALSE(ArchiveStreamExists(nullptr, 9005, 2));
}

TEST_F(MdlBloatTest, FailedChunkIsReportedAndTheRestWritten) {
    EXPECT_EQ(Bloat("bad3003", 9010), 0u);
    const std::vector<uint8_t> bad = BloatChunks(Case("bad3003"))[3003];
    EXPECT_EQ(BloatLogged("Model Decomp failed on '" + BloatHex(9010, true) + "' chunk 3003 size " +
                          std::to_string(bad.size()) + " flags 0"),
              1u);
    EXPECT_EQ(BloatLogged("checksum " + BloatHex(BloatPythonChecksum(bad))), 1u);
    auto s2 = BloatChunks(Stream(9010, 2));
    EXPECT_EQ(s2.count(4005), 0u);
    EXPECT_EQ(s2.count(4006), 1u);
    EXPECT_EQ(s2[4000].size(), 84u);
}

TEST_F(MdlBloatTest, UnpackedFormsMatchTheWriters) {
    // The skinned model, a model with every skeleton section, and the same
    // with 20-byte sound records: against MdlWrite's form of the description.
    const struct {
        const char* name;
        uint32_t id;
    } cases[] = {{"skinned", 9020}, {"full", 9021}, {"narrow", 9022}};
    for (const auto& c : cases) {
        EXPECT_EQ(Bloat(c.name, c.id), 1u) << c.name;
        EXPECT_EQ(Check(c.name), 0) << c.name;
    }
    // The sound bound to no sequence of "full" takes index 0x10000; none is missing.
    EXPECT_EQ(BloatLogged("Sound effect missing sequence"), 0u);
    // The unpacked models read back through the model file readers.
    for (const auto& c : cases)
        EXPECT_EQ(ReadBack(c.id), 0u) << c.name;
}

TEST_F(MdlBloatTest, SecondReducedListOnly) {
    EXPECT_EQ(Bloat("lod2", 9030), 1u);
    EXPECT_EQ(Check("lod2"), 0);
}

// Model flag bit 0 forces the bone index into the vertices of a geoset of
// one bone group: the unpacked form is MdlWrite's with the bone index.
TEST_F(MdlBloatTest, ModelFlagBitZeroForcesTheBoneIndex) {
    EXPECT_EQ(Bloat("forced", 9031), 1u);
    EXPECT_EQ(Check("forced"), 0);
    EXPECT_EQ(ReadBack(9031), 0u);
}

// A packed track set F section whose count is 0 fails the skeleton chunk:
// reported, chunk 4001 left out, the geometry written.
TEST_F(MdlBloatTest, TrackSetFWithNoRecordsFailsTheSkeleton) {
    EXPECT_EQ(Bloat("setf0", 9032), 0u);
    const std::vector<uint8_t> packed = BloatChunks(Case("setf0"))[3001];
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(BloatLogged("Model Decomp failed on '" + BloatHex(9032, true) + "' chunk 3001 size " +
                          std::to_string(packed.size())),
              1u);
    auto s2 = BloatChunks(Stream(9032, 2));
    EXPECT_EQ(s2.count(4001), 0u);
    EXPECT_EQ(s2.count(4000), 1u);
}

// Merged event keys stop at 255: a sequence whose keys would pass it keeps
// none (logged once), a later one that fits keeps its own.
TEST_F(MdlBloatTest, MergedEventKeysStopAt255) {
    EXPECT_EQ(Bloat("cap", 8060), 1u);
    auto s2 = BloatChunks(Stream(8060, 2));
    ASSERT_GE(s2[4001].size(), 62u);
    EXPECT_EQ(uint32_t(s2[4001][60] | s2[4001][61] << 8), 210u);   // 200 + sequence 3's 10
    EXPECT_EQ(BloatLogged("MdlBloat: " + BloatHex(8060, true) + " has more than 255 event keys"), 1u);
    EXPECT_EQ(ReadBack(8060), 0u);
}

// A reduced list is kept only below 90 % of the full list: one free flat
// vertex removed leaves exactly 90 % (not kept: k1 = ni), two leave 80 %
// (kept).
TEST_F(MdlBloatTest, AReducedListOfExactlyNinetyPercentIsNotKept) {
    const struct {
        const char* name;
        uint32_t id, k1;
    } cases[] = {{"ninety", 9033, 60}, {"eighty", 9034, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bloat(c.name, c.id), 1u);
        auto s2 = BloatChunks(Stream(c.id, 2));
        const std::vector<uint8_t>& g = s2[4000];
        ASSERT_GE(g.size(), 84u + 8u + 36u);
        // The geoset follows the header and the one material without stages.
        const uint8_t* const set = g.data() + 84 + 8;
        auto u32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); };
        EXPECT_EQ(u32(set + 4), 60u);
        EXPECT_EQ(u32(set + 8), c.k1);
        EXPECT_EQ(ReadBack(c.id), 0u);
    }
}

TEST_F(MdlBloatTest, AnimationFilesAreCombined) {
    EXPECT_EQ(Bloat("combo", 8050), 1u);
    EXPECT_EQ(Check("combo"), 0);
    EXPECT_EQ(BloatLogged("MdlBloat: Animation counts differ"), 1u);
    EXPECT_EQ(BloatLogged("failed to combine skeleton " + BloatHex(8102, true)), 1u);
    // The top model listed by two files and OK listed again by LOOP: refused.
    EXPECT_EQ(BloatLogged("failed to combine skeleton " + BloatHex(8050, true)), 2u);
    EXPECT_EQ(BloatLogged("failed to combine skeleton " + BloatHex(8101, true)), 1u);
    EXPECT_EQ(BloatLogged("Model (" + BloatHex(8050, true) + "): Sound effect missing sequence 2:1"), 1u);
    EXPECT_EQ(ReadBack(8050), 0u);
}

TEST_F(MdlBloatTest, KindFiveTakesTwoCalls) {
    const std::vector<uint8_t> image = Case("impostor");
    void* slot = nullptr;
    EXPECT_EQ(MdlBloat(9040, uint32_t(image.size()), image.data(), &slot), 1u);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(ArchiveStreamExists(nullptr, 9040, 2));
    EXPECT_TRUE(ArchiveStreamExists(nullptr, 9040, 11));
    EXPECT_FALSE(ArchiveStreamExists(nullptr, 9040, 1));
    EXPECT_FALSE(ArchiveStreamExists(nullptr, 9040, 12));
    EXPECT_EQ(MdlBloat(9040, uint32_t(image.size()), image.data(), &slot), 1u);
    EXPECT_EQ(slot, nullptr);
    auto packed = BloatChunks(image);
    EXPECT_EQ(Stream(9040, 1), packed[4003]);
    EXPECT_EQ(Stream(9040, 12), packed[4010]);
    Dump("impostor", 9040);
    EXPECT_EQ(Check("impostor"), 0);
    // Without a slot one call does all.
    EXPECT_EQ(MdlBloat(9041, uint32_t(image.size()), image.data(), nullptr), 1u);
    EXPECT_EQ(Stream(9041, 12), packed[4010]);
    EXPECT_EQ(Stream(9041, 2), Stream(9040, 2));
}

TEST_F(MdlBloatTest, ImpostorStreamsFromStoredFile) {
    // An empty stream 0: logged, 0.
    const HFile empty = FileOpenInArchive(nullptr, 9050, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(empty, nullptr);
    FileWrite(empty, "", 0);
    HandleClose(empty);
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(9050), 0);
    EXPECT_EQ(BloatLogged("IMdlDecompUnpackUiImpostor: unable to lock file " + BloatHex(9050)), 1u);
    // A stored kind-5 file: streams 1 and 12 from its chunks.
    const std::vector<uint8_t> image = Case("impostor");
    const HFile file = FileOpenInArchive(nullptr, 9051, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, image.data(), uint32_t(image.size()));
    HandleClose(file);
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(9051), 1);
    EXPECT_EQ(Stream(9051, 1), BloatChunks(image)[4003]);
}

TEST_F(MdlBloatTest, ThreadsGiveTheSameBytes) {
    const std::vector<uint8_t> a = Case("full"), b = Case("combo");
    ASSERT_EQ(MdlBloat(9070, uint32_t(a.size()), a.data(), nullptr), 1u);
    ASSERT_EQ(MdlBloat(9071, uint32_t(b.size()), b.data(), nullptr), 1u);
    for (int round = 0; round < 3; ++round) {
        std::thread t1([&] { MdlBloat(9072, uint32_t(a.size()), a.data(), nullptr); });
        std::thread t2([&] { MdlBloat(9073, uint32_t(b.size()), b.data(), nullptr); });
        t1.join();
        t2.join();
        EXPECT_EQ(Stream(9072, 2), Stream(9070, 2));
        EXPECT_EQ(Stream(9073, 2), Stream(9071, 2));
        EXPECT_EQ(Stream(9072, 11), Stream(9070, 11));
    }
}

TEST_F(MdlBloatTest, MutatedFilesEndCleanly) {
    // Mutated and cut-short packed images through every expansion step (in
    // memory: no archive writes), then a few through MdlBloat itself.
    std::mt19937 rng(7);
    const std::vector<std::vector<uint8_t>> seeds = {Case("full"), Case("combo"), Case("skinned"), Case("impostor")};
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> image = seeds[size_t(i) % seeds.size()];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = 5 + rng() % (image.size() - 5);
            switch (rng() % 4) {
            case 0: image[at] = uint8_t(rng()); break;
            case 1: image[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: image.resize(std::max<size_t>(6, at)); break;
            default: image[at] = uint8_t(image[at] + 1); break;
            }
        }
        if (RiffGetType(uint32_t(image.size()), image.data()) == 0)
            continue;
        const HRiff packed = RiffOpen(RIFF_FLAG_IN_PLACE, uint32_t(image.size()), image.data());
        const HRiff bloat = RiffCreate(2), collision = RiffCreate(2);
        MdlBloatExpandAll(9080, packed, bloat, collision);
        HandleClose(packed);
        HandleClose(bloat);
        HandleClose(collision);
        if (i % 1000 == 0)
            MdlBloat(9081, uint32_t(image.size()), image.data(), nullptr);
    }
    SUCCEED();
}

}  // namespace
