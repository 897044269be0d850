// An in-memory archive file for the store's tests: it records every read,
// write, flush and barrier the store issues, runs asynchronous requests in
// the order issued when the test pumps it, and can cut the I/O after any
// request, as a crash would. It also knows which writes a completed flush
// has made durable, so it can list every image the disk might hold after a
// crash at that moment.
#pragma once

#include "Base/platform/ExeArchive.h"
#include "Base/platform/ExeArchiveRepair.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

enum class MemOpKind { ReadSync, ReadAsync, WriteSync, WriteAsync, Flush, Barrier };

struct MemOp {
    MemOpKind kind;
    uint64_t offset;
    uint32_t size;
    Bytes data;          // what a write wrote
    bool lost;           // issued after the cut: never executed
};

class MemArchiveFile {
public:
    Bytes image;                  // the bytes as every executed write left them
    Bytes durable;                // the bytes a completed flush has made sure of
    std::vector<MemOp> ops;       // every request, in the order issued
    size_t cutAfter = SIZE_MAX;   // requests from this index on are lost
    uint32_t barriersDone = 0;
    uint32_t flushesDone = 0;
    bool failReads = false;       // every synchronous read fails
    ExeArchive* store = nullptr;

    MemArchiveFile() = default;
    explicit MemArchiveFile(Bytes bytes) : image(bytes), durable(std::move(bytes)) {}
    MemArchiveFile(const MemArchiveFile&) = delete;
    MemArchiveFile& operator=(const MemArchiveFile&) = delete;
    ~MemArchiveFile() { Close(); }

    static ExeArchiveIo Io() {
        ExeArchiveIo io;
        io.commitFlush = [](void* user) { Self(user)->Issue(MemOpKind::Flush, 0, 0, nullptr); };
        io.readAsync = [](void* user, void* buffer, uint64_t offset, uint32_t size) {
            Self(user)->Issue(MemOpKind::ReadAsync, offset, size, nullptr);
            Self(user)->readTargets.push_back(buffer);
        };
        io.readSync = [](void* user, void* buffer, uint64_t offset, uint32_t size) {
            return Self(user)->ReadNow(buffer, offset, size);
        };
        io.barrier = [](void* user) { Self(user)->Issue(MemOpKind::Barrier, 0, 0, nullptr); };
        io.writeAsync = [](void* user, const void* bytes, uint64_t offset, uint32_t size) {
            Self(user)->Issue(MemOpKind::WriteAsync, offset, size, bytes);
        };
        io.writeSync = [](void* user, const void* bytes, uint64_t offset, uint32_t size) {
            Self(user)->Issue(MemOpKind::WriteSync, offset, size, bytes);
        };
        return io;
    }

    // Opens the store over the file (and runs the open's commit, if any).
    ExeArchive* Open(bool writable, ExeArchiveProgress progress = nullptr) {
        const ExeArchiveIo io = Io();
        store = ExeArchiveCreate(writable, image.size(), &io, progress, this);
        Pump();
        return store;
    }

    // Destroys the store; returns its end of space.
    uint64_t Close() {
        uint64_t end = 0;
        if (store)
            end = ExeArchiveDestroy(store);
        store = nullptr;
        return end;
    }

    // Runs the queued asynchronous requests in order, delivering the
    // completions of flushes and barriers (which may queue more).
    void Pump() {
        while (!queue.empty()) {
            const size_t index = queue.front();
            queue.pop_front();
            Execute(index);
        }
    }

    // Runs one queued request; false when none is queued.
    bool Step() {
        if (queue.empty())
            return false;
        const size_t index = queue.front();
        queue.pop_front();
        Execute(index);
        return true;
    }

    bool Idle() const { return queue.empty(); }

    // Writes issued (and not lost) but not yet durable, as indexes into ops.
    std::vector<size_t> PendingWrites() const {
        std::vector<size_t> pending;
        for (size_t i = durableWrites; i < ops.size(); ++i)
            if (IsWrite(ops[i]) && !ops[i].lost)
                pending.push_back(i);
        return pending;
    }

    // The disk after a crash now, when exactly the pending writes selected by
    // mask (bit i: pending write i) reached it.
    Bytes CrashImage(const std::vector<size_t>& pending, uint64_t mask) const {
        Bytes bytes = durable;
        for (size_t i = 0; i < pending.size(); ++i)
            if (mask >> i & 1)
                Apply(&bytes, ops[pending[i]]);
        return bytes;
    }

    // The requests of one kind.
    size_t Count(MemOpKind kind) const {
        size_t n = 0;
        for (const MemOp& op : ops)
            n += op.kind == kind && !op.lost;
        return n;
    }

private:
    std::deque<size_t> queue;        // asynchronous requests not yet run
    std::vector<bool> executed;
    std::vector<void*> readTargets;  // buffers of queued asynchronous reads
    size_t durableWrites = 0;        // writes before this index are durable

    static MemArchiveFile* Self(void* user) { return static_cast<MemArchiveFile*>(user); }
    static bool IsWrite(const MemOp& op) {
        return op.kind == MemOpKind::WriteSync || op.kind == MemOpKind::WriteAsync;
    }

    static void Apply(Bytes* bytes, const MemOp& op) {
        if (bytes->size() < op.offset + op.size)
            bytes->resize(op.offset + op.size);
        memcpy(bytes->data() + op.offset, op.data.data(), op.size);
    }

    bool ReadNow(void* buffer, uint64_t offset, uint32_t size) {
        const size_t index = ops.size();
        ops.push_back(MemOp{MemOpKind::ReadSync, offset, size, {}, index >= cutAfter});
        executed.push_back(!ops.back().lost);
        if (ops.back().lost || failReads || offset + size > image.size())
            return false;
        memcpy(buffer, image.data() + offset, size);
        return true;
    }

    void Issue(MemOpKind kind, uint64_t offset, uint32_t size, const void* bytes) {
        const size_t index = ops.size();
        MemOp op{kind, offset, size, {}, index >= cutAfter};
        if (bytes)
            op.data.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
        ops.push_back(std::move(op));
        executed.push_back(false);
        if (ops.back().lost)
            return;
        if (kind == MemOpKind::WriteSync)
            Execute(index);
        else
            queue.push_back(index);
    }

    void Execute(size_t index) {
        MemOp& op = ops[index];
        executed[index] = true;
        switch (op.kind) {
        case MemOpKind::WriteSync:
        case MemOpKind::WriteAsync:
            Apply(&image, op);
            break;
        case MemOpKind::ReadAsync: {
            void* target = readTargets.front();
            readTargets.erase(readTargets.begin());
            if (op.offset + op.size <= image.size())
                memcpy(target, image.data() + op.offset, op.size);
            break;
        }
        case MemOpKind::Flush:
            // Every write issued before the flush ran before it (requests run in
            // order), so all of them are on the disk now.
            for (size_t i = durableWrites; i < index; ++i)
                if (IsWrite(ops[i]) && !ops[i].lost)
                    Apply(&durable, ops[i]);
            durableWrites = index;
            ++flushesDone;
            if (store)
                ExeArchiveOnIoDone(store, EXE_ARCHIVE_IO_FLUSH);
            break;
        case MemOpKind::Barrier:
            ++barriersDone;
            if (store)
                ExeArchiveOnIoDone(store, EXE_ARCHIVE_IO_BARRIER);
            break;
        default:
            break;
        }
    }
};

// Whether the block at offset is free: in a free extent or past the end of space.
inline bool IsFree(ExeArchive* store, uint64_t offset) {
    if (offset >= store->end)
        return true;
    BTreeIter iter;
    bool found = false;
    for (void* e = BTreeIterBegin(&iter, &store->offsetIndex); e && !found; e = BTreeIterNext(&iter)) {
        const auto* extent = static_cast<const ExeArchiveExtent*>(e);
        found = offset >= extent->offset && offset < extent->offset + extent->size;
    }
    BTreeIterEnd(&iter);
    return found;
}

// Test data -------------------------------------------------------------------------

// Bytes that do not compress: a fixed pseudo-random sequence.
inline Bytes Noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// The stored bytes of a stream as a reader finds them (empty when absent);
// *crcOk tells whether they match the entry's CRC.
inline Bytes StoredStream(const ExeArchive* store, const Bytes& image, uint32_t fileId, uint8_t stream,
                          bool* crcOk = nullptr) {
    const uint32_t index = ExeArchiveFindStream(store, fileId, stream);
    if (!index)
        return {};
    const MftEntry& entry = store->mft[index];
    if (entry.offset + entry.size > image.size()) {
        if (crcOk)
            *crcOk = false;
        return {};
    }
    const uint8_t* at = image.data() + entry.offset;
    Bytes bytes(at, at + entry.size);
    if (crcOk)
        *crcOk = (entry.size ? CrcCompute(0, bytes.data(), entry.size) : 0) == entry.crc;
    return bytes;
}

// What an archive holds: per id, per stream, the stored bytes (or "bad"
// when they fail their CRC), and per id the smallest id of its file.
struct ArchiveState {
    std::map<uint32_t, std::map<int, std::string>> streams;
    std::map<uint32_t, uint32_t> fileOf;
    bool operator==(const ArchiveState& other) const {
        return streams == other.streams && fileOf == other.fileOf;
    }
};

inline ArchiveState StateOf(const ExeArchive* store, const Bytes& image) {
    ArchiveState state;
    for (const DirEntry& slot : store->dir.slots) {
        if (!slot.fileId || !ExeArchiveDirLookup(store, slot.fileId))
            continue;
        uint32_t smallest = 0, largest = 0;
        ExeArchiveGetIdRange(store, slot.fileId, &smallest, &largest);
        state.fileOf[slot.fileId] = smallest;
        for (uint32_t i = ExeArchiveDirLookup(store, slot.fileId); i; i = store->mft[i].next) {
            bool ok = false;
            const Bytes bytes = StoredStream(store, image, slot.fileId, store->mft[i].stream, &ok);
            state.streams[slot.fileId][store->mft[i].stream] =
                ok ? std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) : "bad";
        }
    }
    return state;
}

inline std::string Describe(const ArchiveState& state) {
    std::ostringstream text;
    for (const auto& [id, streams] : state.streams) {
        text << std::hex << id << "(" << state.fileOf.at(id) << "):";
        for (const auto& [stream, bytes] : streams)
            text << " " << stream << "=" << bytes.size() << "b/" << std::hex
                 << CrcCompute(0, bytes.data(), uint32_t(bytes.size()));
        text << "; ";
    }
    return text.str();
}

// Opens an image read-only in a fresh file and returns its state; *opened
// tells whether it held an archive.
inline ArchiveState StateOfImage(const Bytes& image, bool* opened) {
    MemArchiveFile file(image);
    *opened = file.Open(false) != nullptr;
    return *opened ? StateOf(file.store, file.image) : ArchiveState{};
}

// The header of an image, for tests that damage it.
inline ArchiveHeader HeaderOf(const Bytes& image) {
    ArchiveHeader header{};
    memcpy(&header, image.data(), sizeof(header));
    return header;
}

// Recomputes the CRCs of the table copy the header points at (after a test
// changed it or its directory) so that only the intended damage remains.
inline void ResealTable(Bytes* image, bool resealDirectory) {
    const ArchiveHeader header = HeaderOf(*image);
    const uint32_t count = header.mftSize / sizeof(MftEntry);
    std::vector<MftEntry> table(count);
    memcpy(table.data(), image->data() + header.mftOffset, header.mftSize);
    if (resealDirectory) {
        MftEntry& dir = table[MFT_INDEX_DIRECTORY];
        dir.crc = CrcCompute(0, image->data() + dir.offset, dir.size);
    }
    table[MFT_INDEX_TABLE].crc = ExeArchiveTableCrc(table.data(), count);
    memcpy(image->data() + header.mftOffset, table.data(), header.mftSize);
}

// Log lines logged while one of these lives.
class LogCapture {
public:
    LogCapture() : reader(LogReaderOpen(0)) {}
    ~LogCapture() { LogReaderClose(reader); }
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> lines;
        while (const char16_t* line = LogReaderNext(reader, nullptr))
            lines.push_back(line);
        return lines;
    }
    bool Saw(const std::u16string& text) {
        for (const std::u16string& line : Lines())
            seen.push_back(line);
        for (const std::u16string& line : seen)
            if (line == text)
                return true;
        return false;
    }

private:
    LogReader* reader;
    std::vector<std::u16string> seen;
};

// Runs the independent python3 checker once over several images; returns
// each image's output (its lines, without the file name prefix).
inline std::vector<std::string> RunChecker(const std::vector<Bytes>& images, bool dump) {
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("kv-archive-check-" + std::to_string(random()));
    fs::create_directories(dir);
    std::string command = std::string("cd '") + dir.string() + "' && python3 '" + KV_SOURCE_DIR +
                          "/Base/platform/Tests/ExeArchiveCheck.py'" + (dump ? " --dump" : "");
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string name = std::to_string(i) + ".dat";
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(images[i].data()), std::streamsize(images[i].size()));
        command += " " + name;
    }
    command += " > out.txt 2>&1";
    const int status = std::system(command.c_str());
    std::vector<std::string> outputs(images.size());
    std::ifstream in(dir / "out.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(".dat: ");
        if (images.size() == 1) {
            outputs[0] += line + "\n";
        } else if (colon != std::string::npos) {
            outputs[std::stoul(line.substr(0, colon))] += line.substr(colon + 6) + "\n";
        } else {
            ADD_FAILURE() << "checker: " << line;
        }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "checker did not run";
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return outputs;
}

// Asserts that the checker accepts every image.
inline void ExpectCheckerAccepts(const std::vector<Bytes>& images) {
    const std::vector<std::string> outputs = RunChecker(images, false);
    for (size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i], "ok\n") << "image " << i;
}

inline void ExpectCheckerAccepts(const Bytes& image) {
    ExpectCheckerAccepts(std::vector<Bytes>{image});
}
