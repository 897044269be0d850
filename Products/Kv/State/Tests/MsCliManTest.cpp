// Download manifests: the delta decoder (against the Python reference codec),
// the phases and their refusals, download modes and priorities, the done
// callback, the pending map queue, and the manifest cache as archive file 5
// (checked and written by Python's struct).
#include "Products/Kv/State/MsCliMan.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/Tests/MsCliStoreKit.h"

#include "Base/rtl/IdCache.h"
#include "Base/rtl/Time.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const Bytes& bytes)
{
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Runs the reference codec with arguments (and stdin from a file when
// given); its standard output.
std::string Codec(const std::string& args, const std::string& input = "")
{
    std::string command = std::string("/usr/bin/python3 ") + KV_SOURCE_DIR +
                          "/Products/Kv/State/Tests/manifest_codec.py " + args;
    std::string inputFile;
    if (!input.empty()) {
        inputFile = (std::filesystem::temp_directory_path() / ("kv-man-" + std::to_string(random()))).string();
        std::ofstream(inputFile) << input;
        command += " < " + inputFile;
    }
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    EXPECT_EQ(pipe != nullptr ? pclose(pipe) : -1, 0) << out;
    if (!inputFile.empty())
        std::filesystem::remove(inputFile);
    return out;
}

std::vector<uint32_t> Decode(const Bytes& bytes, bool* ok)
{
    std::vector<uint32_t> ids;
    *ok = MsCliManDecode(bytes.data(), uint32_t(bytes.size()), &ids);
    return ids;
}

void Phase(uint32_t phase, const Bytes& bytes)
{
    CItRec begin(394);
    begin.U(phase);
    MsCliMsg394(begin.Data(), nullptr);
    for (size_t at = 0; at < bytes.size(); at += 1024) {
        const uint32_t n = uint32_t(std::min<size_t>(1024, bytes.size() - at));
        CItRec r(392);
        r.U(n);
        Bytes slot(1024, 0);
        std::memcpy(slot.data(), bytes.data() + at, n);
        for (size_t i = 0; i < 1024; i += 4) {
            uint32_t w;
            std::memcpy(&w, slot.data() + i, 4);
            r.U(w);
        }
        MsCliMsg392(r.Data(), nullptr);
    }
}

void Manifest(uint32_t mode, uint32_t map, uint32_t id)
{
    CItRec r(393);
    r.U(mode).U(map).U(id);
    MsCliMsg393(r.Data(), nullptr);
}

void Send393(uint32_t mode) { Manifest(mode, 5, 1); }

void Known(const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
{
    CItRec r(400);
    r.U(uint32_t(pairs.size()));
    for (const auto& [map, id] : pairs)
        r.U(map).U(id);
    MsCliMsg400(r.Data(), nullptr);
}

// A phase of the given ids, encoded as the format says (first id, then one
// byte per step of at most 254).
Bytes Ids(std::initializer_list<uint32_t> ids)
{
    Bytes out;
    if (ids.size() == 0)
        return out;
    const uint32_t count = uint32_t(ids.size());
    out = {uint8_t(count), uint8_t(count >> 8)};
    uint32_t prev = 0;
    bool first = true;
    for (uint32_t id : ids) {
        if (first) {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(id >> (8 * i)));
            first = false;
        } else {
            EXPECT_TRUE(id > prev && id - prev <= 254);
            out.push_back(uint8_t(id - prev - 1));
        }
        prev = id;
    }
    return out;
}

class MsCliManTest : public MsCliStoreTest {
protected:
    void SetUp() override { Start(true); }

    // A manifest of mode for a map: the file ids in phase 1, composites in 0.
    void Send(uint32_t mode, uint32_t map, uint32_t id, const Bytes& files, const Bytes& composites = {})
    {
        Phase(0, composites);
        Phase(1, files);
        Manifest(mode, map, id);
    }

    Bytes File5()
    {
        const HFile file = FileOpenId(MSCLI_MAN_CACHE_FILE, FILE_OPEN_READ, nullptr);
        if (file == nullptr)
            return {};
        uint32_t size = 0;
        const auto* content = static_cast<const uint8_t*>(FileLoad(file, &size));
        Bytes bytes = content != nullptr ? Bytes(content, content + size) : Bytes();
        if (content != nullptr)
            FileUnload(file, content);
        HandleClose(file);
        return bytes;
    }
    void WriteFile5(const Bytes& bytes)
    {
        const HFile file = FileOpenId(MSCLI_MAN_CACHE_FILE, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    // The maps whose bit is set in the last request 139.
    static std::vector<uint32_t> SentBits()
    {
        std::vector<uint32_t> maps;
        for (uint32_t m = 0; m < 8 * g_msKit.sent139.size(); ++m)
            if ((g_msKit.sent139[m >> 3] >> (m & 7)) & 1)
                maps.push_back(m);
        return maps;
    }
};

TEST_F(MsCliManTest, PhasesDecodeAsTheFormatSays)
{
    struct Case {
        const char* hex;
        bool ok;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {"02000500000000fe0100", true, {5, 6, 262}},
        {"000005000000010203", true, {}},                  // count 0: no ids, whatever follows
        {"", true, {}},
        {"0100ffffffff00", true, {0xFFFFFFFFu, 0}},        // wraps
        {"0100fffffffffe0000", true, {0xFFFFFFFFu, 254}},
        {"010001000000" "00" "ff02000000", true, {1, 2, 4}},
        {"01", false, {}},                                  // one byte
        {"0100050000", false, {}},                          // a count with fewer than 6 bytes
        {"0100050000" "00" "fe01", false, {}},              // 254 without its u16
        {"0100050000" "00" "ff010203", false, {}},          // 255 without its u32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        bool ok = false;
        const auto ids = Decode(Hex(c.hex), &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(ids, c.ids);
        }
    }
}

// 1,000 random id lists encoded by the reference codec decode to the same
// ids here, and random cuts of them agree on being cut short or not.
TEST_F(MsCliManTest, RandomListsRoundTripThroughTheReferenceCodec)
{
    std::istringstream lines(Codec("cases 1000 117"));
    std::string line;
    uint32_t checked = 0, cut = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string hex, word;
        fields >> hex;
        std::vector<uint32_t> expected;
        bool expectCut = false;
        while (fields >> word) {
            if (word == "cut")
                expectCut = true;
            else
                expected.push_back(uint32_t(std::stoul(word)));
        }
        bool ok = false;
        const auto ids = Decode(Hex(hex == "-" ? "" : hex), &ok);
        ASSERT_EQ(ok, !expectCut) << line.substr(0, 80);
        if (ok) {
            ASSERT_EQ(ids, expected) << line.substr(0, 80);
        }
        ++checked;
        cut += expectCut ? 1 : 0;
    }
    EXPECT_EQ(checked, 2000u);
    EXPECT_GT(cut, 100u);
}

TEST_F(MsCliManTest, BrokenPhasesAndManifestsAreRefused)
{
    Ctx()->instanceType = 0;
    struct Refusal {
        uint32_t code;
        std::function<void()> send;
    };
    const Refusal refusals[] = {
        {394, [] { Phase(2, {}); }},
        {392, [] {
             Phase(1, Ids({7}));
             Manifest(2, 5, 1);   // the phase ends with its manifest
             CItRec r(392);
             r.U(1);
             for (int i = 0; i < 256; ++i)
                 r.U(0);
             MsCliMsg392(r.Data(), nullptr);
         }},
        {393, [] { Send393(4); }},
        {393, [this] {
             Ctx()->instanceType = 2;
             Send393(0);
             Ctx()->instanceType = 0;
         }},
        {393, [] {
             Phase(0, {});
             Phase(1, Hex("0100050000" "00" "fe01"));
             Manifest(0, 5, 1);
         }},
    };
    for (const Refusal& r : refusals) {
        const uint32_t before = StateProtocolErrorCount(r.code);
        const size_t requests = g_itKit.requests.size();
        r.send();
        EXPECT_EQ(StateProtocolErrorCount(r.code), before + 1) << r.code;
        EXPECT_LE(g_itKit.requests.size(), requests + 1) << r.code;
    }
    // The broken manifest was dropped whole: nothing asked for, nothing running.
    EXPECT_EQ(g_itKit.requests.size(), 1u);
    EXPECT_EQ(Ctx()->man.mode, 2u);

    // A phase holds at most 1 MiB.
    const uint32_t before = StateProtocolErrorCount(392);
    Phase(1, Bytes(MSCLI_MAN_PHASE_MAX + 1024, 0));
    EXPECT_EQ(StateProtocolErrorCount(392), before + 1);
    EXPECT_EQ(Ctx()->man.phase[1].size(), MSCLI_MAN_PHASE_MAX);
}

TEST_F(MsCliManTest, ModesRequestWithTheirFlagsAndCallbackLists)
{
    Ctx()->instanceType = 1;
    struct Row {
        uint32_t mode, flags;
        const char* callback;
    };
    const Row rows[] = {{0, 3, "DnAddCallback(1)"}, {1, 0x11, "DnAddCallback(1)"}, {2, 1, nullptr},
                        {3, 9, "DnAddCallback(0)"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        g_itKit.Reset();
        Ctx()->man.mode = 4;
        Send(row.mode, 10 + row.mode, 99, Ids({40, 41}));
        ASSERT_EQ(g_itKit.requests.size(), 1u);
        EXPECT_EQ(g_itKit.requests[0].ids, std::vector<uint32_t>({40, 41}));
        EXPECT_EQ(g_itKit.requests[0].flags, row.flags);
        EXPECT_EQ(Dn("DnAdd"), row.callback ? std::vector<std::string>({row.callback}) : std::vector<std::string>());
        EXPECT_EQ(Ctx()->man.mode, row.mode);
        EXPECT_EQ(Ctx()->man.pendingMap, 10 + row.mode);
        EXPECT_EQ(Ctx()->man.currentPhase, 2u);
        EXPECT_TRUE(Ctx()->man.phase[0].empty() && Ctx()->man.phase[1].empty());
    }
}

TEST_F(MsCliManTest, PrioritiesDecideBetweenRunningAndNewManifests)
{
    Ctx()->instanceType = 1;
    Send(0, 10, 1, Ids({50}));
    // Mode 2 (equal priority) starts without cancelling.
    Send(2, 11, 2, Ids({51}));
    EXPECT_EQ(g_itKit.requests.size(), 2u);
    EXPECT_TRUE(Dn("DnCancelAll").empty());
    // Mode 1 (lower) during mode 0 is dropped, its phases freed.
    Ctx()->man.mode = 0;
    Send(1, 12, 3, Ids({52}));
    EXPECT_EQ(g_itKit.requests.size(), 2u);
    EXPECT_TRUE(Ctx()->man.phase[1].empty());
    EXPECT_EQ(Ctx()->man.pendingMap, 11u);
    // Mode 0 during mode 3 cancels it: callback removed, downloads cancelled.
    Ctx()->man.mode = 3;
    g_itKit.calls.clear();
    Send(0, 13, 4, Ids({53}));
    EXPECT_EQ(g_itKit.calls,
              std::vector<std::string>({"DnRemoveCallback()", "DnCancelAll()", "DnAddCallback(1)"}));
    EXPECT_EQ(g_itKit.requests.back().ids, std::vector<uint32_t>({53}));
    EXPECT_EQ(Ctx()->man.pendingMap, 13u);
    // Mode 3 while the loading screen drives the downloads is dropped.
    Ctx()->man.mode = 4;
    g_itKit.trackingRestricted = true;
    Send(3, 14, 5, Ids({54}));
    EXPECT_EQ(g_itKit.requests.size(), 3u);
    EXPECT_TRUE(Ctx()->man.phase[1].empty());
    EXPECT_EQ(Ctx()->man.mode, 4u);
}

TEST_F(MsCliManTest, CompositesAndSkillIdsExpandTheFiles)
{
    IdCacheInit(&Ctx()->skillIds, 8);
    const uint32_t skills[] = {61, 91};
    IdCacheAddMany(&Ctx()->skillIds, 2, skills);
    g_itKit.allCompositeFiles = {90, 91};
    g_itKit.compositeFiles = {70};
    // Mode 0 in a town: every composite's files, then the item composites'.
    Ctx()->instanceType = 0;
    Send(0, 10, 1, Ids({60, 61}), Ids({500, 501}));
    EXPECT_EQ(g_itKit.requests.back().ids, std::vector<uint32_t>({60, 61, 90, 91, 70}));
    EXPECT_EQ(Dn("Composite"),
              std::vector<std::string>({"CompositeCollectAllFiles()", "CompositeCollectItemFiles(2,500)"}));
    EXPECT_TRUE(Ctx()->man.skillList.empty());
    // In a combat instance the files the skill set holds are collected
    // (not for mode 2), and all composites are not asked for.
    Ctx()->instanceType = 1;
    Ctx()->man.mode = 4;
    g_itKit.calls.clear();
    Send(2, 11, 1, Ids({61}));
    EXPECT_TRUE(Ctx()->man.skillList.empty());
    Ctx()->man.mode = 4;
    Send(1, 11, 1, Ids({60, 61}), Ids({500}));
    EXPECT_EQ(Ctx()->man.skillList, std::vector<uint32_t>({61}));
    EXPECT_TRUE(Dn("CompositeCollectAll").empty());
}

TEST_F(MsCliManTest, DoneStoresSavesAndAsksForTheNextMap)
{
    CStoreRecorder recorder;
    // Mode 3: stored, saved, then 139 (the queue is empty).
    Ctx()->instanceType = 0;
    Send(3, 20, 700, Ids({1}));
    EXPECT_TRUE(Ms("MsMsgSend139").empty());
    ItKitCompleteDownloads();
    EXPECT_EQ(Ms("MsMsgSend139"), std::vector<std::string>({"MsMsgSend139(112)"}));
    EXPECT_EQ(SentBits(), std::vector<uint32_t>({20}));
    EXPECT_EQ(Ctx()->man.mode, 4u);
    EXPECT_EQ(Ctx()->man.pendingMap, MSCLI_NO_MAP);
    EXPECT_FALSE(File5().empty());
    // With maps queued, 140 with the oldest.
    Known({{30, 1}, {31, 2}});
    EXPECT_EQ(Ms("MsMsgSend140"), std::vector<std::string>({"MsMsgSend140(30)"}));
    Send(3, 30, 1, Ids({2}));
    ItKitCompleteDownloads();
    EXPECT_EQ(Ms("MsMsgSend140"), std::vector<std::string>({"MsMsgSend140(30)", "MsMsgSend140(31)"}));

    // Mode 0 in a town only sends 129.
    g_msKit.calls.clear();
    Send(0, 40, 5, Ids({3}));
    ItKitCompleteDownloads();
    EXPECT_EQ(g_msKit.calls, std::vector<std::string>({"MsMsgSend129()"}));
    EXPECT_EQ(Ctx()->man.cache.ids[40], 0u);

    // Mode 0 in a combat instance: stored and saved, the skill ids, then 129;
    // here the manager calls back at once (nothing pending).
    IdCacheInit(&Ctx()->skillIds, 8);
    const uint32_t skills[] = {61, 62};
    IdCacheAddMany(&Ctx()->skillIds, 2, skills);
    Ctx()->instanceType = 1;
    g_itKit.callAtOnce = true;
    g_msKit.calls.clear();
    Send(0, 41, 6, Ids({60, 61, 62}));
    EXPECT_EQ(g_msKit.calls, std::vector<std::string>({"MsMsgSend129()"}));
    const auto skillMsgs = recorder.Of(UI_MSG_MANIFEST_SKILLS);
    ASSERT_EQ(skillMsgs.size(), 1u);
    EXPECT_EQ(skillMsgs[0].words, std::vector<uint32_t>({2, 61, 62}));
    EXPECT_TRUE(Ctx()->man.skillList.empty());
    EXPECT_EQ(Ctx()->man.cache.ids[41], 6u);
    EXPECT_EQ(Ctx()->man.mode, 4u);
    // Mode 1 ends with nothing sent.
    g_msKit.calls.clear();
    Send(1, 42, 7, Ids({63}));
    EXPECT_TRUE(g_msKit.calls.empty());

    // A map id out of range downloads but is not kept.
    g_itKit.callAtOnce = false;
    Send(3, MSCLI_MAN_MAPS + 3, 8, Ids({64}));
    EXPECT_EQ(g_itKit.requests.back().ids, std::vector<uint32_t>({64}));
    ItKitCompleteDownloads();
    EXPECT_EQ(Ctx()->man.mode, 4u);

    // The file python reads: kind 4, chunks of 12, 112 and 3,508 bytes, 877.
    const std::string check = Codec("cache", ToHex(File5()));
    EXPECT_NE(check.find("known 20:700 30:1 41:6\n"), std::string::npos) << check;
}

TEST_F(MsCliManTest, TheCacheLastsADayInTheArchive)
{
    const std::string now = std::to_string(TimeGetFileTime());
    // Written 23 hours ago: used; maps 0-99 known.
    WriteFile5(Hex(Codec("write good 23 " + now)));
    MsCliManStartOfMap();
    EXPECT_EQ(SentBits().size(), 100u);
    EXPECT_FALSE(Ctx()->man.cache.changed);
    // 400 with every map known sends 139 at once.
    g_msKit.calls.clear();
    Known({{5, 1005}, {99, 1099}});
    EXPECT_EQ(g_msKit.calls, std::vector<std::string>({"MsMsgSend139(112)"}));
    // A known map whose id differs is queued.
    // A map whose stored id differs is queued; one whose id matches (map
    // 200: stored, its bit clear) becomes known.
    Known({{5, 1006}, {200, 1200}, {300, 1}});
    EXPECT_EQ(Ms("MsMsgSend140"), std::vector<std::string>({"MsMsgSend140(5)"}));
    EXPECT_EQ(Ctx()->man.pendingMaps, std::deque<uint32_t>({300}));
    EXPECT_TRUE((Ctx()->man.cache.bits[200 >> 3] >> (200 & 7)) & 1);

    // Older than a day, or damaged: an empty cache.
    struct Case {
        const char* kind;
        double hours;
        size_t known;
    };
    const Case cases[] = {{"good", 25, 0}, {"good", -2, 0}, {"kind3", 1, 0}, {"shortbits", 1, 0},
                          {"maps876", 1, 0}, {"nochunk2", 1, 0}, {"cut", 1, 0}, {"good", 0.5, 100}};
    Ctx()->man.pendingMaps.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.hours));
        MsCliManEndGame();
        g_msKit.sent139.clear();
        WriteFile5(Hex(Codec(std::string("write ") + c.kind + " " + std::to_string(c.hours) + " " + now)));
        MsCliManStartOfMap();
        EXPECT_EQ(SentBits().size(), c.known);
        EXPECT_TRUE(Ctx()->man.cache.loaded);
    }
    // An aged cache keeps its ids but not its bits, and is stamped now.
    MsCliManEndGame();
    WriteFile5(Hex(Codec("write good 25 " + now)));
    MsCliManStartOfMap();
    EXPECT_EQ(Ctx()->man.cache.ids[7], 1007u);
    EXPECT_EQ(Ctx()->man.cache.time, TimeGetFileTime());
}

TEST_F(MsCliManTest, EndOfGameAndLanguageChange)
{
    Ctx()->instanceType = 0;
    Send(3, 20, 700, Ids({1}));
    ItKitCompleteDownloads();
    Send(3, 21, 701, Ids({2}));
    // The end of the game cancels the running manifest, saves, and unloads.
    g_itKit.calls.clear();
    MsCliManEndGame();
    EXPECT_EQ(g_itKit.calls, std::vector<std::string>({"DnRemoveCallback()", "DnCancelAll()"}));
    EXPECT_EQ(Ctx()->man.mode, 4u);
    EXPECT_FALSE(Ctx()->man.cache.loaded);
    // A later context reads it back from the archive.
    NewContext();
    MsCliManStartOfMap();
    EXPECT_EQ(SentBits(), std::vector<uint32_t>({20}));
    EXPECT_EQ(Ctx()->man.cache.ids[20], 700u);

    // A language change outside a game clears, stamps and saves the cache.
    HostClockAdvance(5000);
    MsCliSetLanguage(5);
    EXPECT_TRUE(Ms("MsMsgSend141").empty());
    const std::string check = Codec("cache", ToHex(File5()));
    EXPECT_NE(check.find("time " + std::to_string(TimeGetFileTime()) + "\n"), std::string::npos) << check;
    EXPECT_NE(check.find("known \n"), std::string::npos) << check;
    // A language out of range leaves it alone.
    Ctx()->man.cache.bits[0] = 1;
    MsCliSetLanguage(11);
    EXPECT_EQ(Ctx()->man.cache.bits[0], 1u);
}

// Random manifest messages and random cache files end without a crash, an
// assertion or a sanitizer report.
TEST_F(MsCliManTest, RandomMessagesAndCacheFilesAreSurvived)
{
    std::mt19937 rng(117);
    for (int round = 0; round < 300; ++round) {
        Ctx()->instanceType = rng() % 3;
        g_itKit.callAtOnce = rng() % 2 != 0;
        g_itKit.trackingRestricted = rng() % 4 == 0;
        const uint32_t code = std::vector<uint32_t>({392, 393, 394, 400})[rng() % 4];
        CItRec r(code);
        r.U(code == 392 ? rng() % 1100 : code == 400 ? rng() % 20 : rng() % 6);
        for (int i = 0; i < 300; ++i)
            r.U(rng() % 4 == 0 ? rng() : rng() % 1000);
        MsCliStoreDispatch(code, r.Data());
        if (rng() % 10 == 0)
            ItKitCompleteDownloads();
        if (rng() % 25 == 0) {
            MsCliManEndGame();
            Bytes junk(rng() % 4000);
            for (auto& b : junk)
                b = uint8_t(rng());
            if (junk.size() > 5 && rng() % 2 == 0)
                std::memcpy(junk.data(), "ffyv\x04", 5);
            WriteFile5(junk);
            MsCliManStartOfMap();
        }
        ASSERT_LE(Ctx()->man.mode, 4u);
        ASSERT_LE(Ctx()->man.phase[0].size(), MSCLI_MAN_PHASE_MAX);
        ASSERT_LE(Ctx()->man.phase[1].size(), MSCLI_MAN_PHASE_MAX);
    }
}

} // namespace
