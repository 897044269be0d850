// Thousands of randomly damaged archives: flipped bytes (anywhere, or in
// the header, table and directory), truncation, stale or random table
// pointers. Each is opened read-only or for writing and used; nothing may
// crash, assert, hang or trip a sanitizer, and an archive opened for writing
// must afterwards be sound: it reopens without repair to the same state,
// and the independent checker accepts a sample of them.
#include "Base/platform/ExeArchiveRepair.h"

#include "Base/platform/Tests/ExeArchiveTestFile.h"

#include <gtest/gtest.h>

namespace {

struct Base {
    Bytes image;
    std::vector<uint64_t> tables;   // offsets of every table copy written (older ones may be stale)
};

void Put(MemArchiveFile& file, uint32_t id, uint8_t stream, const Bytes& data, uint32_t trailer = 0) {
    ExeArchiveWriteStream(file.store, id, stream, data.data(), uint32_t(data.size()), trailer);
    file.Pump();
}

// An archive after a history of changes: several files, streams, ids, an
// empty stream, a trailer, deletions (so free space and stale copies exist).
Base MakeBase() {
    Base base;
    MemArchiveFile file;
    file.Open(true);
    auto note = [&] { base.tables.push_back(file.store->header.mftOffset); };
    note();
    for (uint32_t i = 0; i < 12; ++i) {
        Put(file, 1000 + i, 0, Noise(40 + 90 * i, i));
        note();
    }
    Put(file, 1003, 1, Noise(700, 50));
    Put(file, 1003, 9, Bytes());
    Bytes packed = Noise(40, 51);
    const Bytes record = {8, 0, 0x01, 0x80, 200, 0, 0, 0};
    packed.insert(packed.end(), record.begin(), record.end());
    Put(file, 1004, 2, packed, 8);
    ExeArchiveLinkId(file.store, 77, 1005);
    ExeArchiveDeleteId(file.store, 1001);
    ExeArchiveDeleteId(file.store, 1007);
    file.Pump();
    note();
    Put(file, 1002, 0, Noise(900, 52));
    note();
    base.image = file.image;
    return base;
}

// Uses an opened archive as a client would: looks streams up, reads them,
// and when writable changes it.
void Exercise(MemArchiveFile& file, bool writable, std::mt19937& random) {
    ExeArchive* store = file.store;
    TArray<ExeArchiveListRecord> list;
    ExeArchiveList(store, &list);
    for (const ExeArchiveListRecord& r : list) {
        uint32_t index = 0, size = 0, trailer = 0;
        ASSERT_TRUE(ExeArchiveGetStreamInfo(store, r.largestId, r.stream, &index, &size, &trailer));
        ASSERT_LE(trailer, size);
        bool ok = false;
        const Bytes stored = StoredStream(store, file.image, r.largestId, r.stream, &ok);
        uint32_t uncompressed = 0;
        if (ok)
            ExeArchiveParseTrailer(stored.data(), uint32_t(stored.size()), trailer, &uncompressed);
        else if (writable)
            ExeArchiveMarkCorrupt(store);
        uint32_t lo = 0, hi = 0;
        ASSERT_TRUE(ExeArchiveGetIdRange(store, r.smallestId, &lo, &hi));
    }
    if (!writable)
        return;
    const uint32_t id = 1000 + random() % 16;
    Put(file, id, uint8_t(random() % 3), Noise(random() % 1200, random()));
    ExeArchiveDeleteId(store, 1000 + random() % 16);
    ExeArchiveLinkId(store, 2000 + random() % 4, 1000 + random() % 16);
    file.Pump();
}

// Points the header at the table copy that was written at offset.
void PointAtOlderTable(Bytes* image, const Bytes& good, uint64_t offset) {
    MftHead head;
    memcpy(&head, good.data() + offset, sizeof(head));
    const uint32_t size = head.count * uint32_t(sizeof(MftEntry));
    memcpy(image->data() + 16, &offset, 8);
    memcpy(image->data() + 24, &size, 4);
}

TEST(ExeArchiveFuzz, DamagedArchivesNeverCrash) {
    const Base base = MakeBase();
    const Bytes& good = base.image;
    const ArchiveHeader header = HeaderOf(good);
    std::mt19937 random(20240601);
    std::vector<Bytes> sample;
    int opened = 0, refused = 0;
    for (int round = 0; round < 2400; ++round) {
        Bytes image = good;
        switch (round % 6) {
        case 0:   // bytes flipped anywhere
            for (uint32_t n = 1 + random() % 8; n--;)
                image[random() % image.size()] ^= uint8_t(1 + random() % 255);
            break;
        case 1: {   // bytes flipped in the header, the table or the directory
            MftEntry dir;
            memcpy(&dir, good.data() + header.mftOffset + MFT_INDEX_DIRECTORY * sizeof(MftEntry), sizeof(dir));
            const uint64_t regions[][2] = {{0, 32}, {header.mftOffset, header.mftSize}, {dir.offset, dir.size}};
            const auto& region = regions[random() % 3];
            for (uint32_t n = 1 + random() % 3; n--;)
                image[region[0] + random() % region[1]] ^= uint8_t(1 << (random() % 8));
            break;
        }
        case 2:   // truncated
            image.resize(random() % image.size());
            break;
        case 3:   // stale header: an older table copy
            PointAtOlderTable(&image, good, base.tables[random() % base.tables.size()]);
            break;
        case 4: {   // random table pointer and flags
            const uint64_t offset = random() % (image.size() + 1024);
            const uint32_t size = random() % 2 ? 24 * (16 + random() % 8) : random();
            const uint32_t flags = random() % 4;
            memcpy(image.data() + 16, &offset, 8);
            memcpy(image.data() + 24, &size, 4);
            memcpy(image.data() + 28, &flags, 4);
            break;
        }
        default:   // several kinds at once
            image[random() % image.size()] ^= 0xFF;
            if (random() % 2)
                PointAtOlderTable(&image, good, base.tables[random() % base.tables.size()]);
            image.resize(image.size() - random() % 600);
            break;
        }
        const bool writable = random() % 2;
        MemArchiveFile file(image);
        if (!file.Open(writable)) {
            ++refused;
            EXPECT_FALSE(writable) << "round " << round;
            continue;
        }
        ++opened;
        Exercise(file, writable, random);
        if (HasFatalFailure())
            return;
        file.Close();
        if (!writable)
            continue;
        // Written archives are sound. One whose reader met a bad stream is
        // marked and repaired at its next open; after that (or at once) it
        // reopens unchanged without repair.
        Bytes written = file.image;
        if (HeaderOf(written).flags & ARCHIVE_FLAG_CORRUPT) {
            MemArchiveFile repair(written);
            ASSERT_NE(repair.Open(true), nullptr) << "round " << round;
            repair.Close();
            written = repair.image;
        }
        MemArchiveFile settled(written);
        ASSERT_NE(settled.Open(true), nullptr);
        const ArchiveState state = StateOf(settled.store, settled.image);
        settled.Close();
        LogCapture log;
        bool ok = false;
        EXPECT_EQ(StateOfImage(settled.image, &ok), state) << "round " << round;
        EXPECT_TRUE(ok && !log.Saw(u"Repairing corrupt archive")) << "round " << round;
        EXPECT_EQ(settled.image, written) << "round " << round;   // nothing to correct
        if (round % 25 == 1)
            sample.push_back(written);
    }
    EXPECT_GT(opened, 800);
    EXPECT_GT(refused, 100);
    ExpectCheckerAccepts(sample);
}

}  // namespace
