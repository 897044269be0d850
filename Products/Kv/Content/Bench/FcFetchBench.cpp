// Fetch throughput: 2,000 game files (sizes log-uniform from 1 KiB to
// 256 KiB, text- and binary-like, about 100 MB, one in ten sent as a delta
// against an older version the archive holds) served by the test file
// server on loopback.
//
// - Fetch: one FcApiRequestFiles of every BaseId into a fresh archive, timed
//   from the request to the completion and the final commit on disk (the
//   fetch client stopped, the archive closed): receive, decompress, check,
//   compress again for storage, write, sync.
// - ZlibPeer: the same stages in a minimal loop over plain TCP with the
//   field's standard codec: the server's raw mode sends the same files
//   zlib-deflated; each is inflated, checked with zlib's crc32, deflated at
//   level 6 and appended to one file, synced at the end.
// - StoreFromMemory: the storing side alone, fed the same transfers from
//   memory (check, attach, then decompress, check, store and commit), which
//   separates the transport from the codec and the archive.
//
// Figures: files/s and bytes/s of content; compare the three on one run.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/compress/Tests/CmpTestUtil.h"
#include "Base/platform/ExeFile.h"
#include "Base/platform/ExeFileInternal.h"
#include "Base/platform/ExeTime.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Host/HostLookup.h"
#include "Products/Kv/Content/FcApi.h"
#include "Products/Kv/Content/FcArchive.h"
#include "Products/Kv/Content/FcDep.h"
#include "Products/Kv/Content/FcSrv.h"
#include "Products/Kv/Content/Tests/FileServerProcess.h"
#include "Products/Kv/Shell/EvtApi.h"

namespace {

using content::FileServer;
using content::TempDir;

// The id ranges below must stay apart, since the dependency list, base ids, old versions and files
// share one store or archive. Each range uses 2,000 ids (0x7D0), far less than the gaps between
// the starting values.
constexpr uint32_t kFiles = 2000;
constexpr uint32_t kFirstFile = 0x200000;
constexpr uint32_t kFirstBase = 0x20000;
constexpr uint32_t kFirstOld = 0x100000;
constexpr uint32_t kDepList = 0x10000;
constexpr double kMinSize = 1024.0;
constexpr double kMaxSize = 256.0 * 1024.0;

struct File {
    uint32_t fileId = 0;
    uint32_t baseId = 0;
    uint32_t oldId = 0;    // 0: sent whole
    Bytes content;
    Bytes old;
    Bytes transfer;        // whole, or the delta against old
    uint32_t checksum = 0; // CRC-32 of the content continued over the FileId
};

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// The CRC of the content is the starting value for the four bytes of the id, so equal content
// under two ids gives different checksums.
uint32_t Checksum(uint32_t fileId, const Bytes& content)
{
    return CrcCompute(CrcCompute(0, content.data(), static_cast<uint32_t>(content.size())), &fileId, 4);
}

// The corpus, its content store for the file server and the server itself
// (made once).
struct Corpus {
    // Members are destroyed in reverse order, so the server goes before the folder it serves from.
    TempDir dir;
    std::vector<File> files;
    uint64_t bytes = 0;
    std::unique_ptr<FileServer> server;
    uint16_t ports[2] = {};
    uint16_t rawPort = 0;

    // Builds each file with its transfers, writes them under dir, describes them in store.json and
    // only then starts the server, which is given that path.
    Corpus()
    {
        // The fixed seed repeats the same draws in each run, so figures from different runs of one
        // build cover the same files.
        std::mt19937 random(2024);
        std::uniform_real_distribution<double> logSize(std::log(kMinSize), std::log(kMaxSize));
        std::string json = "{\"files\": {";
        // The dependency list: four zero bytes, then three words for each file, namely its file
        // id, its base id and 0.
        Bytes list(4, 0);
        // Appends a word lowest byte first: 0x200001 becomes 01 00 20 00.
        auto word = [&](uint32_t w) {
            for (int i = 0; i < 4; ++i)
                list.push_back(static_cast<uint8_t>(w >> (8 * i)));
        };
        // Writes one file's content and whole transfer, and adds its entry to the JSON. The
        // separator depends on the last character so far: after the opening brace there is none,
        // later entries get a comma.
        auto entry = [&](uint32_t fileId, uint32_t baseId, const Bytes& content, const Bytes& full,
                         const std::string& deltas) {
            char name[64];
            std::snprintf(name, sizeof name, "%08x", fileId);
            WriteFile(dir.Path() / "content" / (std::string(name) + ".bin"), content);
            WriteFile(dir.Path() / "xfer" / (std::string(name) + ".cmp"), full);
            json += std::string(json.back() == '{' ? "" : ", ") + "\"" + std::to_string(fileId) +
                    "\": {\"base\": " + std::to_string(baseId) + ", \"content\": \"content/" + name +
                    ".bin\", \"full\": \"xfer/" + name + ".cmp\", \"deltas\": {" + deltas + "}}";
        };
        for (uint32_t i = 0; i < kFiles; ++i) {
            File f;
            f.fileId = kFirstFile + i;
            f.baseId = kFirstBase + i;
            // Drawing the logarithm evenly makes each doubling equally likely: 1 to 2 KiB comes up
            // as often as 128 to 256 KiB. The mean is about 46 KiB, so 2,000 files come to roughly
            // 94 MB.
            const size_t size = static_cast<size_t>(std::exp(logSize(random)));
            f.content = i % 2 == 0 ? MakeText(size, random()) : MakeRecords(size, random());
            f.checksum = Checksum(f.fileId, f.content);
            const Bytes full = Compress(f.content, nullptr);
            std::string deltas;
            // Picks indexes 5, 15, 25 and so on, 200 files in all. They are all odd, so each delta
            // is made on MakeRecords content.
            if (i % 10 == 5) {
                // An older version: one byte in 64 differs.
                f.oldId = kFirstOld + i;
                f.old = f.content;
                // A 6,400 byte file gets 100 random writes. Positions can repeat and a write can
                // hit the value already there, so the number of changed bytes may be a little
                // lower.
                for (size_t k = 0; k < f.old.size() / 64; ++k)
                    f.old[random() % f.old.size()] = static_cast<uint8_t>(random());
                f.transfer = Compress(f.content, &f.old);
                char name[64];
                std::snprintf(name, sizeof name, "%08x-%08x.cmp", f.fileId, f.oldId);
                WriteFile(dir.Path() / "xfer" / name, f.transfer);
                deltas = "\"" + std::to_string(f.oldId) + "\": \"xfer/" + name + "\"";
            } else {
                f.transfer = full;
            }
            // The whole transfer is listed for delta files too, so the store describes both forms.
            entry(f.fileId, f.baseId, f.content, full, deltas);
            word(f.fileId);
            word(f.baseId);
            word(0);
            // Counted before the move below, which takes the content out of f.
            bytes += f.content.size();
            files.push_back(std::move(f));
        }
        // Added after the loop because the list is complete only then.
        entry(kDepList, FCDEP_BASE_ID_LIST, list, Compress(list, nullptr), "");
        json += "}}";
        std::ofstream(dir.Path() / "store.json") << json;

        const std::string info = "\"info\": {\"root\": 4102, \"deplist\": " + std::to_string(kDepList) + "}";
        // Two instances: one with two ports for the fetch client, one in raw mode for the zlib
        // peer. Port 0 lets the system choose, so the real numbers are asked for afterwards.
        server = std::make_unique<FileServer>("{\"store\": \"" + (dir.Path() / "store.json").string() +
                                              "\", \"print\": false, \"instances\": [{\"ports\": [0, 0], " + info +
                                              ", \"chunk\": 32768}, {\"ports\": [0], \"raw\": true}]}");
        // Without exactly two ports both entries stay 0, which BM_Fetch takes as a server that did
        // not start.
        const std::vector<uint16_t> served = server->Ports(0);
        if (served.size() == 2) {
            ports[0] = served[0];
            ports[1] = served[1];
        }
        rawPort = server->Port(1);
    }
};

Corpus& GetCorpus()
{
    // Built on the first call. Each benchmark calls this before its loop, so the cost of building
    // stays out of the measured times.
    static Corpus corpus;
    return corpus;
}

// A fresh archive holding the older versions the deltas need.
ExeFileArchive* FreshArchive(const std::filesystem::path& path)
{
    // Removing the last iteration's file makes each iteration store into the same starting state.
    std::filesystem::remove(path);
    ExeFileArchive* archive = ExeFileOpenArchive(path.u16string().c_str(), EXE_FILE_OPEN_WRITE, nullptr, nullptr);
    for (const File& f : GetCorpus().files) {
        if (f.oldId == 0)
            continue;
        uint32_t token = 0;
        // The old content is stored under its own id and the base id is then linked to it, so the
        // archive holds a version for that base when the delta arrives.
        ExeFileWriteStream(archive, f.oldId, 0, f.old.data(), static_cast<uint32_t>(f.old.size()), 0, &token);
        ExeFileCloseStream(archive, f.oldId, 0, &token);
        ExeFileLinkId(archive, f.baseId, f.oldId);
    }
    return archive;
}

// Closes the archive and waits until its last commit is on disk.
void CloseArchive(ExeFileArchive* archive)
{
    // Closing does not wait for the commit, so the table is polled until it is empty. That covers
    // the whole table: another archive left open would keep this waiting. The inner scope drops
    // the guard before each sleep.
    ExeFileCloseArchive(archive);
    for (;;) {
        {
            ExeFileGuard guard;
            if (ExeFileTableEmpty())
                return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Lines of the fetch client and the storing side mean trouble (a damaged
// transfer, a dropped server): the run would not measure what it claims.
std::atomic<uint32_t> g_troubles {0};

// Narrows the text to ASCII, with a question mark for other characters, which is enough to find
// the markers. The level is ignored, so a matching line counts whatever its severity.
void TroubleSink(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* p = text; *p != 0; ++p)
        line += static_cast<char>(*p < 0x80 ? *p : '?');
    if (line.find("FcArchive:") != std::string::npos || line.find("FcApi:") != std::string::npos ||
        line.find("corrupt") != std::string::npos) {
        std::fprintf(stderr, "%s\n", line.c_str());
        ++g_troubles;
    }
}

// The initialiser exists for its side effect: the sink is registered during static initialisation,
// before a benchmark runs.
const bool g_sink = (LogAddSink(TroubleSink), true);

// The count is never reset, so trouble in one benchmark also stops a later one that asks here.
bool Troubled(benchmark::State& state)
{
    if (g_troubles.load() == 0)
        return false;
    state.SkipWithError("the storing side logged trouble (see above)");
    return true;
}

// All three benchmarks count content bytes, not bytes sent, so their rates compare directly
// although the transfers differ in size. Three iterations count as 6,000 files.
void SetResults(benchmark::State& state)
{
    const double files = static_cast<double>(state.iterations()) * kFiles;
    state.counters["files/s"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GetCorpus().bytes));
    state.counters["MB"] = static_cast<double>(GetCorpus().bytes) / 1e6;
}

void NoCallback(EvtPoolCallback) {}
void NoQuit() {}
constexpr EvtExeHooks kHooks = {NoCallback, NoCallback, NoQuit};

void BM_Fetch(benchmark::State& state)
{
    Corpus& corpus = GetCorpus();
    if (corpus.ports[0] == 0) {
        state.SkipWithError("the file server did not start");
        return;
    }
    // Points the fetch client's server name at loopback without a real lookup. The calls after the
    // loop undo this and the port settings.
    HostLookupUseResolver(false);
    HostLookupSetHost("File1.veyranth.net", "127.0.0.1");
    const FcSrvSettings settings = {corpus.ports[0], corpus.ports[1]};
    FcSrvSetSettings(&settings);
    std::vector<uint32_t> baseIds;
    for (const File& f : corpus.files)
        baseIds.push_back(f.baseId);
    const std::filesystem::path path = corpus.dir.Path() / "Fetch.dat";
    for (auto _ : state) {
        ExeFileArchive* archive = FreshArchive(path);
        EvtSetExeHooks(&kHooks);
        CEvtContext* owner = EvtCreateContext(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        PropSetContext(EvtContextProp(owner));
        FcApiInitialize(archive, 0);
        uint32_t root = 0;
        // The clock starts only once the root is known, so starting the client is not part of the
        // figure.
        while (FcApiGetRoot(&root) != FC_STATUS_DONE)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        const auto start = std::chrono::steady_clock::now();
        const uint32_t id = FcApiRequestFiles(baseIds.data(), kFiles, 2);
        while (FcApiGetRequestStatus(id) != FC_STATUS_DONE)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        PropSetContext(nullptr);
        // The owner context is stepped by hand until it reports 0, which lets it finish before the
        // client is shut down.
        EvtRequestQuit();
        while (owner != nullptr) {
            if (EvtContextStep(owner, ExeTimeGetMs()) == 0)
                owner = nullptr;
            PropSetContext(nullptr);
        }
        FcApiShutdown();
        CloseArchive(archive);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Clean-up after the time is taken; the next iteration sets the hooks and creates a
        // context again.
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        if (Troubled(state))
            break;
    }
    FcSrvSetSettings(nullptr);
    HostLookupClearHosts();
    HostLookupUseResolver(true);
    SetResults(state);
}

// A read on a socket may return less than asked, for example 10 bytes as 4 and then 6, so it
// repeats until n is used up. An error or a connection closed early gives false.
bool ReadAll(int fd, void* buffer, size_t n)
{
    auto* at = static_cast<uint8_t*>(buffer);
    while (n != 0) {
        const ssize_t got = read(fd, at, n);
        if (got <= 0)
            return false;
        at += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const void* buffer, size_t n)
{
    const auto* at = static_cast<const uint8_t*>(buffer);
    while (n != 0) {
        const ssize_t put = write(fd, at, n);
        if (put <= 0)
            return false;
        at += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// The peer: the same files over plain TCP, zlib-deflated by the server.
bool PeerFetch(const std::filesystem::path& path)
{
    Corpus& corpus = GetCorpus();
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(corpus.rawPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return false;
    }
    // The braces make a vector of one element with the value 2,000, not 2,000 elements. With the
    // ids appended, the request is 2,001 words: the count, then each file id.
    std::vector<uint32_t> ask = {kFiles};
    for (const File& f : corpus.files)
        ask.push_back(f.fileId);
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool ok = out >= 0 && WriteAll(s, ask.data(), ask.size() * 4);
    Bytes deflated, plain, packed;
    for (uint32_t i = 0; ok && i < kFiles; ++i) {
        // The four words are file id, content size, CRC-32 of the content and deflated size. Files
        // must arrive in the order asked for, and a content size of 0 ends the transfer as failed.
        uint32_t header[4];
        ok = ReadAll(s, header, sizeof header) && header[0] == corpus.files[i].fileId && header[1] != 0;
        if (!ok)
            break;
        deflated.resize(header[3]);
        plain.resize(header[1]);
        // Goes in as the room in plain and comes back as the bytes produced, which must equal the
        // announced size.
        uLongf size = header[1];
        ok = ReadAll(s, deflated.data(), deflated.size()) &&
             uncompress(plain.data(), &size, deflated.data(), deflated.size()) == Z_OK && size == header[1] &&
             crc32(0, plain.data(), static_cast<uInt>(size)) == header[2];
        // compressBound gives the worst case, so the output always fits. compress2 then replaces
        // packedSize with the real length, and only that much is written.
        uLongf packedSize = compressBound(size);
        packed.resize(packedSize);
        ok = ok && compress2(packed.data(), &packedSize, plain.data(), size, 6) == Z_OK &&
             WriteAll(out, packed.data(), packedSize);
    }
    // Waits for the data to reach the disk, as CloseArchive does for the other two benchmarks.
    ok = ok && fdatasync(out) == 0;
    if (out >= 0)
        close(out);
    close(s);
    return ok;
}

void BM_ZlibPeer(benchmark::State& state)
{
    if (GetCorpus().rawPort == 0) {
        state.SkipWithError("the file server did not start");
        return;
    }
    const std::filesystem::path path = GetCorpus().dir.Path() / "peer.bin";
    for (auto _ : state) {
        // Connecting is inside the timed part here, unlike in BM_Fetch.
        const auto start = std::chrono::steady_clock::now();
        if (!PeerFetch(path)) {
            state.SkipWithError("the raw transfer failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    SetResults(state);
}

void BM_StoreFromMemory(benchmark::State& state)
{
    Corpus& corpus = GetCorpus();
    const std::filesystem::path path = corpus.dir.Path() / "Store.dat";
    PropContext* prop = PropCreate(PROP_FLAG_BARE);
    for (auto _ : state) {
        ExeFileArchive* archive = FreshArchive(path);
        FcArchiveStart(archive, prop);
        const auto start = std::chrono::steady_clock::now();
        // Starts null, is passed to each check in the loop and is destroyed once after the last
        // file.
        FcDepSort* sort = nullptr;
        for (const File& f : corpus.files) {
            uint32_t base = 0, inWork = 0;
            FcArchiveCheck(&sort, 2, f.fileId, f.baseId, &base, &inWork);
            // Each transfer is copied into a block of its own, which is handed to FcArchiveAttach
            // and not freed here. The copying is part of the measured time.
            void* data = MemAlloc(f.transfer.size(), 0, __FILE_NAME__, __LINE__);
            std::memcpy(data, f.transfer.data(), f.transfer.size());
            FcArchiveAttach(f.fileId, base, f.checksum, static_cast<uint32_t>(f.content.size()),
                            static_cast<uint32_t>(f.transfer.size()), data);
        }
        FcDepSortDestroy(sort);
        // A damaged transfer would wait for ever here: nobody fetches it again.
        while (FcArchiveTestGetRecords(nullptr, 0) != 0 && g_troubles.load() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The storing side stops before its archive is closed, and both fall within the measured
        // time.
        FcArchiveStop();
        CloseArchive(archive);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (Troubled(state))
            break;
    }
    PropDestroy(prop);
    SetResults(state);
}

// Manual time means only the spans given to SetIterationTime count, so preparing a fresh archive
// is left out.
BENCHMARK(BM_Fetch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ZlibPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_StoreFromMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
