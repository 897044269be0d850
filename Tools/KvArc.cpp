// kvarc: makes and examines data archives, for building test archives and
// looking into the client's own.
//
//   kvarc create ARCHIVE
//       Makes ARCHIVE a new, empty archive (an existing archive is kept).
//   kvarc list ARCHIVE
//       One line per stream: "<smallest id> <largest id> <stream> <stored
//       size> <offset>", ids in hex, ordered by smallest id and stream.
//   kvarc add [-s STREAM] [-r] ARCHIVE ID FILE
//       Stores FILE as stream STREAM (default 0) of the file named ID,
//       compressed unless -r asks for it to be stored raw.
//   kvarc add -l LIST ARCHIVE
//       Stores every file that LIST names, one a line "ID [stream S] [raw]
//       FILE" (FILE is the rest of the line; blank lines are skipped), in
//       one open of the archive and one commit. The whole list and every
//       file are read first: a bad line or an unreadable file leaves the
//       archive as it was.
//   kvarc extract [-s STREAM] ARCHIVE ID OUT
//       Writes the decoded data of a stream to OUT.
//   kvarc delete ARCHIVE ID
//   kvarc link ARCHIVE NEWID ID
//       Removes an id; names the file of ID also NEWID.
//
// Ids are decimal or 0x-prefixed hex. The archive is opened (and repaired
// when damaged) as the client opens it; after a change the file is cut to
// its end of space when that lies before the file's end. Exit code 0 on
// success, 1 on bad data or a file error, 2 on a bad command line.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/platform/ExeArchive.h"
#include "Base/rtl/Crc.h"
#include "Host/HostFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kExitData = 1;
constexpr int kExitUsage = 2;

int Usage() {
    fputs("usage: kvarc create ARCHIVE\n"
          "       kvarc list ARCHIVE\n"
          "       kvarc add [-s STREAM] [-r] ARCHIVE ID FILE\n"
          "       kvarc add -l LIST ARCHIVE\n"
          "       kvarc extract [-s STREAM] ARCHIVE ID OUT\n"
          "       kvarc delete ARCHIVE ID\n"
          "       kvarc link ARCHIVE NEWID ID\n",
          stderr);
    return kExitUsage;
}

bool ParseNumber(const char* text, uint32_t limit, uint32_t* value) {
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = strtoull(text, &end, 0);
    if (errno || *end || text[0] == '-' || parsed > limit)
        return false;
    *value = uint32_t(parsed);
    return true;
}

// The archive file: the store's I/O done at once on the disk file. Flushes
// and barriers complete as soon as they are issued (every earlier request
// is done by then); their completions are handed to the store after the
// call that issued them returns.
struct Disk {
    HHostFile file = nullptr;
    std::deque<uint32_t> completions;
    bool failed = false;
    ExeArchive* store = nullptr;

    static Disk* Of(void* user) { return static_cast<Disk*>(user); }

    static void Write(void* user, const void* bytes, uint64_t offset, uint32_t size) {
        if (!HostFileWrite(Of(user)->file, bytes, offset, size))
            Of(user)->failed = true;
    }

    static ExeArchiveIo Io() {
        ExeArchiveIo io;
        io.commitFlush = [](void* user) {
            if (!HostFileFlush(Of(user)->file))
                Of(user)->failed = true;
            Of(user)->completions.push_back(EXE_ARCHIVE_IO_FLUSH);
        };
        io.readAsync = [](void* user, void* buffer, uint64_t offset, uint32_t size) {
            uint32_t done = 0;
            if (!HostFileRead(Of(user)->file, buffer, offset, size, &done) || done != size)
                memset(buffer, 0, size);
        };
        io.readSync = [](void* user, void* buffer, uint64_t offset, uint32_t size) {
            uint32_t done = 0;
            return HostFileRead(Of(user)->file, buffer, offset, size, &done) && done == size;
        };
        io.barrier = [](void* user) { Of(user)->completions.push_back(EXE_ARCHIVE_IO_BARRIER); };
        io.writeAsync = Write;
        io.writeSync = Write;
        return io;
    }

    // Delivers the completions until the store asks for nothing more.
    void Settle() {
        while (!completions.empty()) {
            const uint32_t kind = completions.front();
            completions.pop_front();
            ExeArchiveOnIoDone(store, kind);
        }
    }
};

// An open archive; closing it cuts a changed file to its end of space
// (the free blocks at the end; the file is never grown).
class Archive {
public:
    bool Open(const char* path, bool writable) {
        uint32_t flags = HOST_FILE_READ | (writable ? HOST_FILE_WRITE | HOST_FILE_CREATE | HOST_FILE_EXCLUSIVE : 0);
        disk.file = HostFileOpen(path, flags);
        if (!disk.file) {
            fprintf(stderr, "kvarc: cannot open %s (error %u)\n", path, HostGetLastError());
            return false;
        }
        uint64_t size = 0;
        if (!HostFileGetSize(disk.file, &size)) {
            fprintf(stderr, "kvarc: cannot get the size of %s\n", path);
            return false;
        }
        const ExeArchiveIo io = Disk::Io();
        disk.store = ExeArchiveCreate(writable, size, &io, nullptr, &disk);
        if (!disk.store) {
            fprintf(stderr, "kvarc: %s holds no valid archive\n", path);
            return false;
        }
        disk.Settle();
        return true;
    }

    ExeArchive* Store() { return disk.store; }
    // The archive was changed: cut the file to its end of space at the close.
    void MarkChanged() { changed = true; }
    Disk& Io() { return disk; }

    // Runs the pending I/O, closes the archive; false when a write failed.
    bool Close() {
        bool ok = !disk.failed;
        if (disk.store) {
            disk.Settle();
            const uint64_t end = ExeArchiveDestroy(disk.store);
            disk.store = nullptr;
            uint64_t size = 0;
            if (changed && ok && HostFileGetSize(disk.file, &size) && end < size)
                ok = HostFileSetSize(disk.file, end) && HostFileFlush(disk.file);
        }
        HostFileClose(disk.file);
        disk.file = nullptr;
        if (!ok)
            fputs("kvarc: writing the archive failed\n", stderr);
        return ok;
    }

    ~Archive() {
        if (disk.file)
            Close();
    }

private:
    Disk disk;
    bool changed = false;
};

bool ReadWholeFile(const char* name, Bytes* data) {
    FILE* file = fopen(name, "rb");
    if (!file) {
        fprintf(stderr, "kvarc: cannot open %s: %s\n", name, strerror(errno));
        return false;
    }
    data->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        data->insert(data->end(), buffer, buffer + got);
    const bool ok = !ferror(file);
    fclose(file);
    if (!ok || data->size() > 0x7FFFFFF0u) {
        fprintf(stderr, "kvarc: cannot read %s\n", name);
        return false;
    }
    return true;
}

bool WriteWholeFile(const char* name, const uint8_t* data, size_t size) {
    FILE* file = fopen(name, "wb");
    if (!file) {
        fprintf(stderr, "kvarc: cannot create %s: %s\n", name, strerror(errno));
        return false;
    }
    const bool ok = !size || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

// The stored form of data: compressed with a size record when that saves
// at least 8 bytes, else the data itself.
Bytes StoredForm(const Bytes& data, bool raw, uint32_t* trailer) {
    *trailer = 0;
    const uint32_t n = uint32_t(data.size());
    if (raw || n == 0)
        return data;
    Bytes out(n);
    uint32_t length = n;
    CmpCompress(out.data(), &length, data.data(), n, nullptr, 0, 0);
    if (length >= n || n - length < 8)
        return data;
    out.resize(length);
    const uint8_t record[8] = {8, 0, 0x01, 0x80, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    out.insert(out.end(), record, record + 8);
    *trailer = 8;
    return out;
}

int Create(const char* path) {
    Archive archive;
    if (!archive.Open(path, true))
        return kExitData;
    archive.MarkChanged();
    return archive.Close() ? 0 : kExitData;
}

int ListArchive(const char* path) {
    Archive archive;
    if (!archive.Open(path, false))
        return kExitData;
    TArray<ExeArchiveListRecord> list;
    ExeArchiveList(archive.Store(), &list);
    std::sort(list.begin(), list.end(), [](const ExeArchiveListRecord& a, const ExeArchiveListRecord& b) {
        return a.smallestId != b.smallestId ? a.smallestId < b.smallestId : a.stream < b.stream;
    });
    for (const ExeArchiveListRecord& r : list)
        printf("0x%08x 0x%08x %u %u %llu\n", r.smallestId, r.largestId, r.stream, r.size,
               (unsigned long long)r.offset);
    return archive.Close() ? 0 : kExitData;
}

int Add(const char* path, uint32_t id, uint32_t stream, bool raw, const char* input) {
    Bytes data;
    if (!ReadWholeFile(input, &data))
        return kExitData;
    uint32_t trailer = 0;
    const Bytes stored = StoredForm(data, raw, &trailer);
    Archive archive;
    if (!archive.Open(path, true))
        return kExitData;
    ExeArchiveWriteStream(archive.Store(), id, uint8_t(stream), stored.data(), uint32_t(stored.size()), trailer);
    archive.Io().Settle();
    archive.MarkChanged();
    return archive.Close() ? 0 : kExitData;
}

// One line of an add list: the stream to store and where its data comes from.
struct ListItem {
    uint32_t id = 0;
    uint32_t stream = 0;
    bool raw = false;
    std::string file;
    Bytes stored;
    uint32_t trailer = 0;
};

constexpr size_t kMaxListLine = 4096;

// Parses "ID [stream S] [raw] FILE" (FILE: the rest of the line).
bool ParseListLine(const std::string& line, ListItem* item) {
    size_t at = 0;
    const auto word = [&]() {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        return line.substr(start, at - start);
    };
    if (!ParseNumber(word().c_str(), 0xFFFFFFFFu, &item->id) || item->id == 0)
        return false;
    for (;;) {
        const size_t before = at;
        const std::string w = word();
        if (w == "stream") {
            if (!ParseNumber(word().c_str(), 255, &item->stream))
                return false;
        } else if (w == "raw") {
            item->raw = true;
        } else {
            at = before;
            break;
        }
    }
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    item->file = line.substr(at);
    return !item->file.empty();
}

int AddList(const char* listPath, const char* path) {
    Bytes text;
    if (!ReadWholeFile(listPath, &text))
        return kExitData;
    std::vector<ListItem> items;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = start;
        while (end < text.size() && text[end] != '\n')
            ++end;
        ++number;
        std::string line(text.begin() + long(start), text.begin() + long(end));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxListLine) {
            fprintf(stderr, "kvarc: %s line %zu is longer than %zu characters\n", listPath, number, kMaxListLine);
            return kExitUsage;
        }
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        if (line.find('\0') != std::string::npos) {
            fprintf(stderr, "kvarc: %s line %zu holds a null character\n", listPath, number);
            return kExitUsage;
        }
        ListItem item;
        if (!ParseListLine(line, &item)) {
            fprintf(stderr, "kvarc: %s line %zu is not \"ID [stream S] [raw] FILE\"\n", listPath, number);
            return kExitUsage;
        }
        items.push_back(std::move(item));
    }
    for (ListItem& item : items) {
        Bytes data;
        if (!ReadWholeFile(item.file.c_str(), &data))
            return kExitData;
        item.stored = StoredForm(data, item.raw, &item.trailer);
    }
    Archive archive;
    if (!archive.Open(path, true))
        return kExitData;
    // One commit for the whole list: auto-commit is off while the streams are written.
    ExeArchiveSetAutoCommit(archive.Store(), false);
    for (const ListItem& item : items) {
        ExeArchiveWriteStream(archive.Store(), item.id, uint8_t(item.stream), item.stored.data(),
                              uint32_t(item.stored.size()), item.trailer);
        archive.Io().Settle();
    }
    ExeArchiveSetAutoCommit(archive.Store(), true);
    archive.Io().Settle();
    archive.MarkChanged();
    return archive.Close() ? 0 : kExitData;
}

int Extract(const char* path, uint32_t id, uint32_t stream, const char* output) {
    Archive archive;
    if (!archive.Open(path, false))
        return kExitData;
    uint32_t index = 0, size = 0, trailer = 0;
    if (!ExeArchiveGetStreamInfo(archive.Store(), id, uint8_t(stream), &index, &size, &trailer)) {
        fprintf(stderr, "kvarc: no stream %u of file 0x%x\n", stream, id);
        return kExitData;
    }
    Bytes stored(size);
    uint32_t expected = 0;
    if (size)
        ExeArchiveReadStream(archive.Store(), index, stored.data(), &expected);
    uint32_t uncompressed = 0;
    const uint32_t payload = size - trailer;
    if ((size ? CrcCompute(0, stored.data(), size) : 0) != expected ||
        !ExeArchiveParseTrailer(stored.data(), size, trailer, &uncompressed) ||
        (uncompressed && payload > uncompressed)) {
        fprintf(stderr, "kvarc: file 0x%x stream %u is corrupt\n", id, stream);
        return kExitData;
    }
    Bytes data(stored.begin(), stored.begin() + payload);
    if (uncompressed) {
        data.assign(uncompressed, 0);
        if (!CmpDecompress(data.data(), uncompressed, stored.data(), payload, nullptr, 0)) {
            fprintf(stderr, "kvarc: file 0x%x stream %u is corrupt\n", id, stream);
            return kExitData;
        }
    }
    if (!WriteWholeFile(output, data.data(), data.size()))
        return kExitData;
    return archive.Close() ? 0 : kExitData;
}

int Delete(const char* path, uint32_t id) {
    Archive archive;
    if (!archive.Open(path, true))
        return kExitData;
    if (!ExeArchiveDeleteId(archive.Store(), id)) {
        fprintf(stderr, "kvarc: no file 0x%x\n", id);
        archive.Close();
        return kExitData;
    }
    archive.MarkChanged();
    return archive.Close() ? 0 : kExitData;
}

int Link(const char* path, uint32_t newId, uint32_t id) {
    Archive archive;
    if (!archive.Open(path, true))
        return kExitData;
    if (!ExeArchiveLinkId(archive.Store(), newId, id)) {
        fprintf(stderr, "kvarc: no file 0x%x\n", id);
        archive.Close();
        return kExitData;
    }
    archive.MarkChanged();
    return archive.Close() ? 0 : kExitData;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    uint32_t stream = 0;
    bool raw = false;
    const char* list = nullptr;
    std::vector<const char*> args;
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "-s") && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 255, &stream))
                return Usage();
        } else if (!strcmp(argv[i], "-l") && i + 1 < argc && command == "add") {
            list = argv[++i];
        } else if (!strcmp(argv[i], "-r")) {
            raw = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    uint32_t id = 0, other = 0;
    const auto idAt = [&](size_t i, uint32_t* value) { return ParseNumber(args[i], 0xFFFFFFFFu, value) && *value; };
    if (command == "create" && args.size() == 1)
        return Create(args[0]);
    if (command == "list" && args.size() == 1)
        return ListArchive(args[0]);
    if (list)
        return command == "add" && args.size() == 1 && stream == 0 && !raw ? AddList(list, args[0]) : Usage();
    if (command == "add" && args.size() == 3 && idAt(1, &id))
        return Add(args[0], id, stream, raw, args[2]);
    if (command == "extract" && args.size() == 3 && idAt(1, &id))
        return Extract(args[0], id, stream, args[2]);
    if (command == "delete" && args.size() == 2 && idAt(1, &id))
        return Delete(args[0], id);
    if (command == "link" && args.size() == 3 && idAt(1, &id) && idAt(2, &other))
        return Link(args[0], id, other);
    return Usage();
}
