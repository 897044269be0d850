// End to end: 500 game files (raw and compressed transfers, deltas against
// older versions the archive holds, files over 32 KiB, dependencies) in one
// request into a fresh archive, from two server instances, the first of
// which sends one file with a bad checksum and closes in the middle of
// another. The closed archive passes the independent checker, whose reading
// of every file, decoded by the format's reference decoder, is the content
// the fixture made; kvarc reads a sample back the same.
#include "Products/Kv/Content/FcApi.h"

#include "Products/Kv/Content/Tests/FcApiTestFixture.h"
#include "TestSupport/KvWait.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace content;

constexpr uint32_t kFiles = 500;
constexpr uint32_t kFirstFile = 0x100000;
constexpr uint32_t kFirstBase = 0x10000;
constexpr uint32_t kFirstOld = 0xF0000;

bool HasOld(uint32_t i)
{
    return i % 10 == 4;
}

TEST_F(FcApiTest, FiveHundredFilesFromTwoServersOneFaultyArriveWholeInACheckedArchive)
{
    std::string desc = R"({"seed": 5, "deplist": 131073, "files": [)";
    for (uint32_t i = 0; i < kFiles; ++i) {
        const uint32_t size = i % 25 == 7 ? 33000 + (i * 977) % 37000 : 200 + (i * 7919) % 5800;
        desc += (i != 0 ? ", " : "") + std::string(R"({"file": )") + std::to_string(kFirstFile + i) +
                R"(, "base": )" + std::to_string(kFirstBase + i) + R"(, "size": )" + std::to_string(size) +
                R"(, "kind": ")" + (i % 5 == 0 ? "random" : "text") + "\"";
        if (HasOld(i))
            desc += R"(, "old": [)" + std::to_string(kFirstOld + i) + "]";
        else if (i % 3 != 0)
            desc += R"(, "raw": true)";
        if (i % 7 == 3)
            desc += R"(, "deps": [)" + std::to_string(kFirstBase + i - 1) + "]";
        desc += "}";
    }
    const std::string store = Store(desc + "]}");
    // 0x100064: a bad checksum once; 0x100133 (over 32 KiB): closed after 2000 bytes once.
    // The transcript is long: it is read through the control port only.
    FileServer server(Config({R"("info": {"root": 4102, "deplist": 131073}, "faults": {)"
                              R"("0x100064": {"kind": "bad_crc", "times": 1},)"
                              R"("0x100133": {"kind": "drop", "n": 2000, "times": 1}})",
                              R"("info": {"root": 4102, "deplist": 131073}, "latency": 0.1)"},
                             store, R"("print": false)"));
    ASSERT_TRUE(server.Ok());
    UseTickingClock();
    OpenArchive();
    for (uint32_t i = 0; i < kFiles; ++i) {
        if (HasOld(i)) {
            Put(kFirstOld + i, Content(kFirstOld + i));
            Link(kFirstBase + i, kFirstOld + i);
        }
    }
    Start(server, {1, 2});
    std::vector<uint32_t> baseIds;
    for (uint32_t i = 0; i < kFiles; ++i)
        baseIds.push_back(kFirstBase + i);
    const uint32_t id = Request(baseIds);
    ASSERT_TRUE(server.WaitLines("drop 0", 1, kvtest::kWaitMs));
    Reconnect(2);
    ASSERT_TRUE(WaitDone(id, kvtest::kWaitMs));
    EXPECT_EQ(Signals(), std::vector<uint32_t> {id});

    EXPECT_EQ(Requested(server, 0x100064), 2u);
    EXPECT_GE(Requested(server, 0x100133), 2u);
    size_t deltas = 0;
    for (const std::string& line : server.Lines("file ")) {
        // "file I C FILEID BASE TRANSFER SIZE CRC"
        unsigned inst, conn, fileId, base;
        if (std::sscanf(line.c_str(), "file %u %u %x %x", &inst, &conn, &fileId, &base) == 4 && base != 0) {
            EXPECT_EQ(base, fileId - kFirstFile + kFirstOld);
            ++deltas;
        }
    }
    EXPECT_EQ(deltas, kFiles / 10);
    for (uint32_t i = 0; i < kFiles; ++i)
        ASSERT_EQ(Range(kFirstBase + i), std::make_pair(kFirstBase + i, kFirstFile + i)) << i;
    for (const uint32_t any : AllIds())
        EXPECT_EQ(any & FC_ARCHIVE_STAGING, 0u) << std::hex << any;
    uint32_t status = 0;
    const FcProgress progress = Progress(&status);
    EXPECT_EQ(status, FC_STATUS_DONE);
    EXPECT_EQ(progress.created, kFiles + 1);
    EXPECT_EQ(progress.settled, progress.created);
    EXPECT_EQ(progress.finished, progress.created);
    EXPECT_EQ(progress.notDownloaded, 0u);

    Shutdown();
    CloseArchive();
    EXPECT_EQ(CheckArchive(), "ok\n");
    // Every stream 0 as the checker reads it, decoded by the format's
    // reference decoder; a sample (the large ones, the deltas) through kvarc.
    const std::string script =
        "import json, os, subprocess, sys\n"
        "sys.path.insert(0, sys.argv[1] + '/Base/compress/Tests')\n"
        "import cmp_ref\n"
        "dump = subprocess.run([sys.executable, sys.argv[1] + '/Base/platform/Tests/ExeArchiveCheck.py', '--dump',"
        " sys.argv[2]], capture_output=True, text=True).stdout\n"
        "files = {i: f for f in json.loads(dump)['files'] for i in f['ids']}\n"
        "bad = []\n"
        "for n in range(int(sys.argv[4])):\n"
        "    file_id = int(sys.argv[5], 0) + n\n"
        "    s = files[file_id]['streams']['0']\n"
        "    payload = bytes.fromhex(s['payload'])\n"
        "    data = cmp_ref.decode(s['uncompressed'], payload) if s['uncompressed'] else payload\n"
        "    with open(os.path.join(sys.argv[3], 'content', '%08x.bin' % file_id), 'rb') as f:\n"
        "        if f.read() != data:\n"
        "            bad.append('%#x' % file_id)\n"
        "print('ok' if not bad else ' '.join(bad))\n";
    std::ofstream(m_dir.Path() / "verify.py") << script;
    const std::string out = (m_dir.Path() / "verify.out").string();
    const std::string command = "python3 " + Quote((m_dir.Path() / "verify.py").string()) + " " +
                                Quote(KV_SOURCE_DIR) + " " + Quote(ArchivePath()) + " " +
                                Quote((m_dir.Path() / "store").string()) + " " + std::to_string(kFiles) + " " +
                                std::to_string(kFirstFile) + " > " + Quote(out) + " 2>&1";
    KvRunCommand(command);
    std::ifstream in(out);
    std::string verdict;
    std::getline(in, verdict);
    EXPECT_EQ(verdict, "ok");
    for (uint32_t i = 7; i < kFiles; i += 25)
        ASSERT_EQ(Extract(kFirstFile + i), Content(kFirstFile + i)) << i;
    for (uint32_t i = 4; i < kFiles; i += 50)
        ASSERT_EQ(Extract(kFirstFile + i), Content(kFirstFile + i)) << i;
}

} // namespace
