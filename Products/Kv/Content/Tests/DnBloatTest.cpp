// Unpacking of downloaded files: the kind and flags of a file from its first
// bytes, each kind's unpacker (the recording fakes of the other areas'
// unpackers), slices, failures, and the storing side calling it: textures
// and terrain textures stored in their unpacked form, models and maps
// writing the archive themselves, maps only on the owning context, kinds the
// client cannot store requested again.
#include "Products/Kv/Content/DnBloat.h"

#include "Base/rtl/Array.h"
#include "Products/Kv/Content/Tests/ContentTestSupport.h"
#include "Products/Kv/Content/Tests/FcApiTestFixture.h"
#include "Products/Kv/Content/Tests/UnpackFake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace content;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// "ffyv" and a type byte, then some bytes.
std::vector<uint8_t> Chunk(uint8_t type, size_t extra = 8)
{
    std::vector<uint8_t> data = Bytes("ffyv");
    data.push_back(type);
    for (size_t i = 0; i < extra; ++i)
        data.push_back(static_cast<uint8_t>('a' + i % 26));
    return data;
}

class DnBloatTest : public ::testing::Test {
protected:
    void SetUp() override { UnpackFakeReset(); }
    void TearDown() override { UnpackFakeReset(); }

    // Unpacks with or without a slot until done; the calls it took.
    uint32_t Unpack(uint32_t fileId, const std::vector<uint8_t>& data, bool slot, uint32_t* error, Array* output)
    {
        void* continuation = nullptr;
        uint32_t calls = 0;
        do {
            DnBloatUnpack(fileId, static_cast<uint32_t>(data.size()), data.data(), error, output,
                          slot ? &continuation : nullptr);
            ++calls;
        } while (slot && continuation != nullptr && calls < 100);
        EXPECT_EQ(continuation, nullptr);
        return calls;
    }

    LogCapture m_log;
};

TEST_F(DnBloatTest, KindsAndFlagsFollowTheFirstBytes)
{
    struct Case {
        std::vector<uint8_t> data;
        uint32_t kind;
        uint32_t flags;
    };
    const std::vector<Case> cases = {
        {Bytes("ATE"), DN_BLOAT_PLAIN, 0},           // 3 bytes
        {Bytes("ATEX"), DN_BLOAT_TEXTURE, 0},
        {Bytes("ATEXdata"), DN_BLOAT_TEXTURE, 0},
        {Bytes("ATTXdata"), DN_BLOAT_TERRAIN_TEXTURE, 0},
        {Bytes("atex"), DN_BLOAT_PLAIN, 0},
        {Bytes("ffyv"), DN_BLOAT_PLAIN, 0},          // no type byte
        {Chunk(0), DN_BLOAT_PLAIN, 0},
        {Chunk(1), DN_BLOAT_SERVER_MAP, 0},
        {Chunk(2), DN_BLOAT_MODEL, 0},
        {Chunk(3), DN_BLOAT_CLIENT_MAP, 3},
        {Chunk(3, 0), DN_BLOAT_CLIENT_MAP, 3},       // 5 bytes
        {Chunk(4), DN_BLOAT_INVALID, 0},
        {Chunk(5), DN_BLOAT_MODEL_IMPOSTOR, 0},
        {Chunk(6), DN_BLOAT_INVALID, 0},
        {Chunk(7), DN_BLOAT_INVALID, 0},
        {Chunk(8), DN_BLOAT_SOUND_SCRIPTS, 0},
        {Chunk(9), DN_BLOAT_PLAIN, 0},
        {Chunk(200), DN_BLOAT_PLAIN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data.begin(), c.data.begin() + std::min<size_t>(c.data.size(), 5)));
        const uint32_t size = static_cast<uint32_t>(c.data.size());
        EXPECT_EQ(DnBloatGetType(size, c.data.data()), c.kind);
        EXPECT_EQ(DnBloatGetFlags(size, c.data.data()), c.flags);
    }
    EXPECT_EQ(DnBloatGetType(0, nullptr), uint32_t {DN_BLOAT_PLAIN});
}

// Each kind goes to its unpacker; textures and terrain textures give the
// output, maps and models write the archive themselves (no output), plain
// data and sound scripts are not touched; the kinds the client cannot store
// are errors with a log line.
TEST_F(DnBloatTest, EachKindGoesToItsUnpacker)
{
    struct Case {
        std::vector<uint8_t> data;
        const char* unpacker;   // null: none
        bool output;
        uint32_t error;
    };
    const std::vector<Case> cases = {
        {Bytes("abc"), nullptr, false, 0},
        {Bytes("plain text"), nullptr, false, 0},
        {Bytes("ATEX0123"), "texture", true, 0},
        {Bytes("ATTX0123"), "terrain", true, 0},
        {Chunk(2), "model", false, 0},
        {Chunk(5), "model", false, 0},
        {Chunk(3), "map", false, 0},
        {Chunk(8), nullptr, false, 0},
        {Chunk(1), nullptr, false, 1},
        {Chunk(4), nullptr, false, 1},
        {Chunk(6), nullptr, false, 1},
        {Chunk(7), nullptr, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data.begin(), c.data.begin() + std::min<size_t>(c.data.size(), 5)));
        UnpackFakeReset();
        TArray<uint8_t> output;
        uint32_t error = 7;
        Unpack(0x1234, c.data, false, &error, &output);
        EXPECT_EQ(error, c.error);
        const std::vector<UnpackCall> calls = UnpackFakeCalls();
        ASSERT_EQ(calls.size(), c.unpacker != nullptr ? 1u : 0u);
        if (c.unpacker != nullptr) {
            EXPECT_EQ(calls[0].unpacker, c.unpacker);
            EXPECT_EQ(calls[0].size, c.data.size());
            const bool takesId = calls[0].unpacker == "model" || calls[0].unpacker == "map";
            EXPECT_EQ(calls[0].fileId, takesId ? 0x1234u : 0u);
        }
        std::vector<uint8_t> expected;
        if (c.output) {
            expected = c.data;
            for (const char ch : std::string("+bloated"))
                expected.push_back(static_cast<uint8_t>(ch));
        }
        EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.end()), expected);
    }
    EXPECT_EQ(m_log.Count("which the client cannot store"), 4);
    EXPECT_EQ(m_log.Count("Bloating mismatch"), 0);
}

// With a slot, textures and models work in slices until the continuation
// is gone; without one, in one call. A failing unpacker sets the error flag
// (a terrain texture counts as unpacked all the same). Output that does not
// begin with the input is logged and kept.
TEST_F(DnBloatTest, SlicesFailuresAndMismatches)
{
    UnpackFakeSet(UnpackMode::Succeed, 4);
    for (const std::vector<uint8_t>& data : {Bytes("ATEXdata"), Chunk(2), Chunk(5)}) {
        TArray<uint8_t> output;
        uint32_t error = 7;
        EXPECT_EQ(Unpack(9, data, true, &error, &output), 4u);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(Unpack(9, data, false, &error, &output), 1u);
        EXPECT_EQ(error, 0u);
    }
    UnpackFakeSet(UnpackMode::Fail);
    for (const std::vector<uint8_t>& data : {Bytes("ATEXdata"), Chunk(2), Chunk(3)}) {
        TArray<uint8_t> output;
        uint32_t error = 0;
        Unpack(9, data, true, &error, &output);
        EXPECT_EQ(error, 1u);
    }
    TArray<uint8_t> output;
    uint32_t error = 7;
    Unpack(9, Bytes("ATTXdata"), false, &error, &output);
    EXPECT_EQ(error, 0u);

    UnpackFakeSet(UnpackMode::Mismatch);
    output.Free();
    Unpack(0x77, Bytes("ATEXdata"), false, &error, &output);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(std::string(output.begin(), output.end()), "different");
    EXPECT_EQ(m_log.Count("Bloating mismatch 0x77 type 1"), 1);
}

std::string FileSpec(uint32_t fileId, const std::vector<uint8_t>& content)
{
    return R"({"file": )" + std::to_string(fileId) + R"(, "base": )" + std::to_string(fileId >> 4) + R"(, "hex": ")" +
           HexOf(content) + R"("})";
}

// Through the storing side: every kind is stored in its final form, the map
// only by the owning context (this thread), models in slices under the
// deferral flag.
TEST_F(FcApiTest, DownloadedFilesAreStoredUnpackedAndMapsOnlyOnTheOwningContext)
{
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files = {
        {0x70010, Bytes("abc")},          {0x70020, Bytes("ATEX texture bytes")},
        {0x70030, Bytes("ATTX terrain")}, {0x70040, Chunk(8, 300)},
        {0x70050, Chunk(2, 400)},         {0x70060, Chunk(5, 500)},
        {0x70070, Chunk(3, 600)},
    };
    std::string desc = R"({"deplist": 131073, "files": [)";
    std::vector<uint32_t> baseIds;
    for (size_t i = 0; i < files.size(); ++i) {
        desc += (i != 0 ? ", " : "") + FileSpec(files[i].first, files[i].second);
        baseIds.push_back(files[i].first >> 4);
    }
    const std::string store = Store(desc + "]}");
    FileServer server(Config({R"("info": {"root": 4102, "deplist": 131073})"}, store));
    ASSERT_TRUE(server.Ok());
    Start(server);
    UnpackFakeSet(UnpackMode::Succeed, 3);
    Inside([] { FcApiSetMode(FC_MODE_DEFER); });
    const uint32_t id = Request(baseIds);
    // The map waits on the owning context while maps are deferred.
    ASSERT_TRUE(WaitUntil([] {
        const FcArchiveTestRecord r = RecordOf(0x70070);
        return r.list == FC_ARCHIVE_LIST_OWNER && r.hasData == 1;
    }));
    ASSERT_TRUE(WaitUntil([] { return Records().size() == 1; }));
    EXPECT_EQ(Process(), 0u);
    EXPECT_EQ(UnpackFakeCount("map"), 0u);
    Inside([] { FcApiSetMode(0); });
    ASSERT_TRUE(WaitUntil([&] {
        Process();
        return Status(id) == FC_STATUS_DONE;
    }));

    auto with = [](std::vector<uint8_t> data, const std::string& suffix) {
        data.insert(data.end(), suffix.begin(), suffix.end());
        return data;
    };
    EXPECT_EQ(Stream(0x70010), files[0].second);
    EXPECT_EQ(Stream(0x70020), with(files[1].second, "+bloated"));
    EXPECT_EQ(Stream(0x70030), with(files[2].second, "+bloated"));
    EXPECT_EQ(Stream(0x70040), files[3].second);
    for (const size_t model : {4u, 5u}) {
        EXPECT_EQ(Stream(files[model].first), files[model].second);
        EXPECT_EQ(Stream(files[model].first, 2), files[model].second);   // written by the model unpacker
    }
    EXPECT_EQ(Stream(0x70070), files[6].second);
    for (const auto& [fileId, content] : files)
        EXPECT_EQ(Range(fileId >> 4), std::make_pair(fileId >> 4, fileId));

    uint32_t textures = 0, models = 0, maps = 0;
    for (const UnpackCall& call : UnpackFakeCalls()) {
        if (call.unpacker == "texture") {
            ++textures;
            EXPECT_TRUE(call.slot);
        } else if (call.unpacker == "model") {
            ++models;
            EXPECT_TRUE(call.slot);
        } else if (call.unpacker == "map") {
            ++maps;
            EXPECT_EQ(call.fileId, 0x70070u);
            EXPECT_EQ(call.thread, UnpackFakeThisThread());
        }
    }
    EXPECT_EQ(textures, 3u);   // three slices under the deferral flag
    EXPECT_EQ(models, 6u);
    EXPECT_EQ(maps, 1u);
    EXPECT_EQ(UnpackFakeCount("terrain"), 1u);
    EXPECT_EQ(m_log.Count("Bloating mismatch"), 0);
}

// A model unpacked in slices when the client stops is finished by the stop
// (flush mode), then stored.
TEST_F(FcApiTest, AnUnpackInSlicesIsFinishedAtShutdown)
{
    const std::vector<uint8_t> model = Chunk(2, 700);
    const std::string store = Store(R"({"deplist": 131073, "files": [)" + FileSpec(0x70080, model) + "]}");
    FileServer server(Config({R"("info": {"root": 4102, "deplist": 131073})"}, store));
    ASSERT_TRUE(server.Ok());
    Start(server);
    constexpr uint32_t kSlices = 200000;
    UnpackFakeSet(UnpackMode::Succeed, kSlices);
    Inside([] { FcApiSetMode(FC_MODE_DEFER); });
    Request({0x7008});
    ASSERT_TRUE(WaitUntil([] { return RecordOf(0x70080).sliced == 1; }));
    Shutdown();
    EXPECT_EQ(UnpackFakeCount("model"), size_t {kSlices});
    EXPECT_EQ(Stream(0x70080), model);
    EXPECT_EQ(Stream(0x70080, 2), model);
    EXPECT_EQ(Range(0x7008), std::make_pair(0x7008u, 0x70080u));
}

// Kinds the client cannot store (a server map, chunk-file types 4, 6 and 7)
// are unpack errors: nothing is stored, each file is requested again, and
// the second failure of one drops the server.
TEST_F(FcApiTest, FilesThatCannotBeUnpackedAreRequestedAgainAndASecondFailureDropsTheServer)
{
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files = {
        {0x71010, Chunk(1)}, {0x71020, Chunk(4)}, {0x71030, Chunk(6)}, {0x71040, Chunk(7)}};
    std::string desc = R"({"deplist": 131073, "files": [)";
    for (size_t i = 0; i < files.size(); ++i)
        desc += (i != 0 ? ", " : "") + FileSpec(files[i].first, files[i].second);
    const std::string store = Store(desc + "]}");
    FileServer server(Config({R"("info": {"root": 4102, "deplist": 131073})"}, store));
    ASSERT_TRUE(server.Ok());
    Start(server);
    const uint32_t id = Request({0x7101, 0x7102, 0x7103, 0x7104});
    ASSERT_TRUE(WaitUntil([&] { return m_log.Count("arrived damaged again") >= 1; }));
    size_t requests = 0;
    bool twice = false;
    for (const auto& [fileId, content] : files) {
        char text[48];
        std::snprintf(text, sizeof text, "%#x could not be unpacked", fileId);
        EXPECT_GE(m_log.Count(text), 1) << text;
        EXPECT_FALSE(Exists(fileId));
        requests += Requested(server, fileId);
        twice = twice || Requested(server, fileId) >= 2;
    }
    EXPECT_GE(requests, 5u);
    EXPECT_TRUE(twice);
    EXPECT_NE(Status(id), FC_STATUS_DONE);
    EXPECT_EQ(UnpackFakeCalls().size(), 0u);
}

// A map whose unpacking fails on the owning context is requested again;
// when the owner quits before the new copy arrives, the record waits on in
// the timer's list, and the copy, with no owner left to unpack it, is parked
// for the next run.
TEST_F(FcApiTest, AMapArrivingAfterItsOwnerQuitIsParkedForTheNextRun)
{
    const std::vector<uint8_t> map = Chunk(3, 300);
    std::string file = FileSpec(0x72010, map);
    file.insert(file.size() - 1, R"(, "raw": true)");   // 305 bytes on the wire
    const std::string store = Store(R"({"deplist": 131073, "files": [)" + file + "]}");
    // The second copy comes slowly: 200 bytes, then the rest a second later.
    FileServer server(Config({R"("info": {"root": 4102, "deplist": 131073},)"
                              R"( "faults": {"0x72010": {"kind": "rate", "n": 200, "after": 1}})"},
                             store));
    ASSERT_TRUE(server.Ok());
    Start(server);
    UnpackFakeSet(UnpackMode::Fail);
    Request({0x7201});
    ASSERT_TRUE(WaitUntil([] {
        const FcArchiveTestRecord r = RecordOf(0x72010);
        return r.list == FC_ARCHIVE_LIST_OWNER && r.hasData == 1;
    }));
    Process();
    EXPECT_EQ(UnpackFakeCount("map"), 1u);
    ASSERT_TRUE(server.WaitLines("request 0 0 0x72010", 2));
    m_owner.reset();   // the owning context quits
    EXPECT_EQ(RecordOf(0x72010).fileId, 0x72010u);
    EXPECT_EQ(RecordOf(0x72010).list, uint32_t {FC_ARCHIVE_LIST_TIMER});
    ASSERT_TRUE(server.WaitLines("sent 0 0 0x72010", 2));
    ASSERT_TRUE(WaitUntil([] { return RecordOf(0x72010).fileId == 0; }));
    EXPECT_TRUE(Exists(0x72010, FC_ARCHIVE_PARK_STREAM));
    EXPECT_FALSE(Exists(0x72010));
    Shutdown();
    EXPECT_TRUE(Exists(0x72010, FC_ARCHIVE_PARK_STREAM));
    EXPECT_EQ(UnpackFakeCount("map"), 1u);
}

} // namespace
