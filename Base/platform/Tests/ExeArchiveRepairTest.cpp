// Opening, checking and repairing archives: the scan with its progress
// reports, generations, corrupt streams, directory and table disagreements,
// damaged headers and read failures.
#include "Base/platform/ExeArchiveRepair.h"

#include "Base/platform/Tests/ExeArchiveTestFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

using Reports = std::vector<std::pair<uint32_t, uint32_t>>;
// Shared by all tests because the progress callback receives nothing but two numbers. A test that
// checks the reports must clear this before it opens an archive.
Reports g_reports;

void Record(uint32_t current, uint32_t total) {
    g_reports.emplace_back(current, total);
}

// Pumps after each write, so callers can look at the image and the header's table offset right
// away. The trailer length is fixed at 0.
uint32_t Put(MemArchiveFile& file, uint32_t id, uint8_t stream, const Bytes& data) {
    const uint32_t index = ExeArchiveWriteStream(file.store, id, stream, data.data(), uint32_t(data.size()), 0);
    file.Pump();
    return index;
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one.
std::unique_ptr<MemArchiveFile> NewArchive() {
    auto file = std::make_unique<MemArchiveFile>();
    EXPECT_NE(file->Open(true), nullptr);
    return file;
}

// Changes only the table offset at byte 16 and the flags at byte 28. The first 16 bytes and the
// table size at byte 24 stay, so the header still passes its own check and just the pointer or the
// flag is wrong.
void SetHeaderTail(Bytes* image, uint64_t mftOffset, uint32_t flags) {
    memcpy(image->data() + 16, &mftOffset, 8);
    memcpy(image->data() + 28, &flags, 4);
}

// Three files of 900 000 bytes (entries 16-18) in a file of exactly 3 MiB.
Bytes ThreeMegabyteArchive() {
    auto file = NewArchive();
    for (uint32_t i = 0; i < 3; ++i)
        Put(*file, 100 * (i + 1), 0, Noise(900000, i));
    // 16 reserved entries plus one for each of the three files.
    EXPECT_EQ(file->store->mft.Count(), 19u);
    Bytes image = file->image;
    // The resize below must only append zeros. If the image were already larger, it would cut off
    // archive data.
    EXPECT_LT(image.size(), 3u << 20);
    image.resize(3u << 20);
    return image;
}

TEST(ExeArchiveRepair, HeaderPastTheEndScansTheWholeFile) {
    const Bytes good = ThreeMegabyteArchive();
    bool ok = false;
    const ArchiveState before = StateOfImage(good, &ok);
    Bytes image = good;
    SetHeaderTail(&image, image.size() + 512, 0);   // the table "never reached the disk"

    MemArchiveFile file(image);
    LogCapture log;
    g_reports.clear();
    ASSERT_NE(file.Open(true, Record), nullptr);
    // The total is 3 more than the 10 in the test that verifies without a scan. The three scan
    // steps come first, then that test's sequence 0, 1, 2, 10 follows shifted by 3 as 3, 4, 5, 13.
    const Reports expected = {{0, 13}, {1, 13}, {2, 13}, {3, 13}, {4, 13}, {5, 13}, {13, 13}};
    EXPECT_EQ(g_reports, expected);
    EXPECT_TRUE(log.Saw(u"Repairing corrupt archive"));
    EXPECT_EQ(StateOf(file.store, file.image), before);
    // Committed with a fresh table; it opens clean now.
    EXPECT_EQ(HeaderOf(file.image).flags, 0u);
    EXPECT_LE(HeaderOf(file.image).mftOffset + HeaderOf(file.image).mftSize, file.image.size());
    file.Close();
    LogCapture again;
    // Opens the repaired image once more. The second log capture begins after the repair, so it
    // can only see messages from this open.
    EXPECT_EQ(StateOfImage(file.image, &ok), before);
    EXPECT_FALSE(again.Saw(u"Repairing corrupt archive"));
    ExpectCheckerAccepts(file.image);
}

TEST(ExeArchiveRepair, CorruptFlagVerifiesWithTheLoadedTable) {
    Bytes image = ThreeMegabyteArchive();
    const ArchiveHeader header = HeaderOf(image);
    // The offset is kept, so the table loads normally and no scan is needed. That is why the
    // reports below count to 10 and not 13.
    SetHeaderTail(&image, header.mftOffset, ARCHIVE_FLAG_CORRUPT);
    // Read-only: repaired in memory, nothing written.
    MemArchiveFile readOnly(image);
    g_reports.clear();
    ASSERT_NE(readOnly.Open(false, Record), nullptr);
    const Reports expected = {{0, 10}, {1, 10}, {2, 10}, {10, 10}};
    EXPECT_EQ(g_reports, expected);
    EXPECT_EQ(readOnly.image, image);
    EXPECT_EQ(readOnly.Count(MemOpKind::WriteSync), 0u);
    // Writable: the flag is gone after the commit.
    MemArchiveFile writable(image);
    ASSERT_NE(writable.Open(true), nullptr);
    EXPECT_EQ(HeaderOf(writable.image).flags, 0u);
    // Both modes must reach the same state; they differ only in whether the result is written to
    // the file.
    EXPECT_EQ(StateOf(writable.store, writable.image), StateOf(readOnly.store, readOnly.image));
}

// Sets the generation of the table copy at offset and reseals its CRC.
void SetGeneration(Bytes* image, uint64_t offset, uint32_t generation) {
    // The head occupies the start of the table's first entry. It is written back before the table
    // is read, so the CRC is computed over the new generation; in the other order the seal would
    // belong to the old one.
    MftHead head;
    memcpy(&head, image->data() + offset, sizeof(head));
    head.generation = generation;
    memcpy(image->data() + offset, &head, sizeof(head));
    std::vector<MftEntry> table(head.count);
    memcpy(table.data(), image->data() + offset, head.count * sizeof(MftEntry));
    table[MFT_INDEX_TABLE].crc = ExeArchiveTableCrc(table.data(), head.count);
    memcpy(image->data() + offset, table.data(), head.count * sizeof(MftEntry));
}

TEST(ExeArchiveRepair, NewerGenerationWinsAcrossTheWrap) {
    auto file = NewArchive();
    const uint64_t first = file->store->header.mftOffset;
    Put(*file, 100, 0, Noise(3000, 1));
    const uint64_t lower = file->store->header.mftOffset;    // holds file 100
    Put(*file, 200, 0, Noise(3000, 2));
    const uint64_t higher = file->store->header.mftOffset;   // holds 100 and 200
    // The cases below name the copies by their position in the file, so this order must hold
    // before they mean anything.
    ASSERT_LT(lower, higher);
    // The creation's copy is free by now; cleared, it cannot tie.
    ASSERT_TRUE(IsFree(file->store, first));
    Bytes image = file->image;
    // 384 bytes is the whole creation table: 16 entries of 24 bytes.
    std::fill(image.begin() + long(first), image.begin() + long(first + 384), 0);
    SetHeaderTail(&image, image.size(), 0);   // the header's table is lost: scan

    // Both orders in the file: 1 follows 0xFFFFFFFF wherever it lies.
    struct Case {
        uint32_t lowerGeneration, higherGeneration;
        uint64_t winner;
    };
    // Compared as plain numbers 0xFFFFFFFF would win both times. In 32-bit arithmetic 1 -
    // 0xFFFFFFFF is 2, so 1 is the newer one. Swapping the generations shows that the position in
    // the file does not decide.
    for (const Case& c : {Case{0xFFFFFFFFu, 1, higher}, Case{1, 0xFFFFFFFFu, lower}}) {
        Bytes damaged = image;
        SetGeneration(&damaged, lower, c.lowerGeneration);
        SetGeneration(&damaged, higher, c.higherGeneration);
        MemArchiveFile repaired(damaged);
        ASSERT_NE(repaired.Open(false), nullptr);
        // The table has an entry describing itself, so that entry's offset tells which copy was
        // chosen. File 200 confirms it, since only the higher copy knows that file.
        EXPECT_EQ(repaired.store->mft[MFT_INDEX_TABLE].offset, c.winner);
        EXPECT_EQ(ExeArchiveFindStream(repaired.store, 200, 0) != 0, c.winner == higher);
        EXPECT_NE(ExeArchiveFindStream(repaired.store, 100, 0), 0u);
    }
}

// An archive of four files: 100 (two streams), 200 (ids 200, 201), 300, 400.
Bytes FourFiles() {
    // Entries are handed out in order: file 100 takes 16 and 17, chained, then 200 takes 18, 300
    // takes 19 and 400 takes 20. The extra id 201 takes no entry. The broken-table cases at the
    // end of the tests depend on these numbers.
    auto file = NewArchive();
    Put(*file, 100, 0, Noise(2000, 1));
    Put(*file, 100, 1, Noise(700, 2));
    Put(*file, 200, 0, Noise(1500, 3));
    ExeArchiveLinkId(file->store, 201, 200);
    file->Pump();
    Put(*file, 300, 0, Noise(800, 4));
    Put(*file, 400, 0, Noise(900, 5));
    return file->image;
}

TEST(ExeArchiveRepair, CorruptStreamDropsOnlyItsFile) {
    const Bytes good = FourFiles();
    bool ok = false;
    const ArchiveState before = StateOfImage(good, &ok);
    Bytes image = good;
    uint64_t generation = 0;
    {
        MemArchiveFile probe(good);
        probe.Open(false);
        const MftEntry& entry = probe.store->mft[ExeArchiveFindStream(probe.store, 200, 0)];
        // File 200 is 1500 bytes long, so byte 777 lies inside its data. Table and directory stay
        // intact, and only the stream's CRC can reveal the change.
        image[entry.offset + 777] ^= 0x20;
        generation = ExeArchiveMftGetHead(probe.store).generation;
    }
    // A reader finds the bad CRC and marks the archive for repair.
    {
        MemArchiveFile file(image);
        ASSERT_NE(file.Open(true), nullptr);
        bool crcOk = true;
        // Reads through the linked id 201, which leads to the same stored data as 200. The flag
        // starts as true, so false can only come from the read.
        StoredStream(file.store, file.image, 201, 0, &crcOk);
        EXPECT_FALSE(crcOk);
        ExeArchiveMarkCorrupt(file.store);
        // The mark must be in the file's header at once, without a pump, because the next open
        // works from this image.
        EXPECT_EQ(HeaderOf(file.image).flags & ARCHIVE_FLAG_CORRUPT, uint32_t(ARCHIVE_FLAG_CORRUPT));
        image = file.image;
    }
    MemArchiveFile file(image);
    LogCapture log;
    ASSERT_NE(file.Open(true), nullptr);
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"Repairing corrupt archive"});
    // Both ids name the damaged file, so both disappear with it. Files 100, 300 and 400 must
    // remain exactly as they were.
    ArchiveState expected = before;
    for (uint32_t id : {200u, 201u}) {
        expected.streams.erase(id);
        expected.fileOf.erase(id);
    }
    EXPECT_EQ(StateOf(file.store, file.image), expected);
    // Recommitted: a newer table, clean header.
    EXPECT_EQ(ExeArchiveMftGetHead(file.store).generation, generation + 1);
    EXPECT_EQ(HeaderOf(file.image).flags, 0u);
    file.Close();
    EXPECT_EQ(StateOfImage(file.image, &ok), expected);
    ExpectCheckerAccepts(file.image);
}

// Rewrites the directory slot of id so that it names head, and reseals.
void Rename(Bytes* image, uint32_t id, uint32_t head) {
    // Finds the directory through table entry 2 and walks all its slots. Changing a slot alters
    // the directory's data, so the reseal is asked to cover the directory as well; tests that
    // damage only the table pass false.
    const ArchiveHeader header = HeaderOf(*image);
    MftEntry dir;
    memcpy(&dir, image->data() + header.mftOffset + 2 * sizeof(MftEntry), sizeof(dir));
    for (uint32_t at = 0; at < dir.size; at += sizeof(DirEntry)) {
        DirEntry slot;
        memcpy(&slot, image->data() + dir.offset + at, sizeof(slot));
        if (slot.fileId == id) {
            slot.head = head;
            memcpy(image->data() + dir.offset + at, &slot, sizeof(slot));
        }
    }
    ResealTable(image, true);
}

TEST(ExeArchiveRepair, DirectoryAndTableDisagreementsAreCorrected) {
    auto file = NewArchive();
    for (uint32_t id : {100u, 200u, 300u, 400u, 500u})
        Put(*file, id, 0, Noise(600, id));
    ExeArchiveDeleteId(file->store, 200);    // entry 17 becomes free
    file->Pump();
    ASSERT_EQ(ExeArchiveDirLookup(file->store, 400), 19u);
    // The offsets are taken now because the repair clears these entries, and afterwards nothing
    // would tell where the data lay.
    const uint64_t orphanData = file->store->mft[19].offset;
    const uint64_t strayData = file->store->mft[20].offset;
    Bytes image = file->image;
    Rename(&image, 400, 17);     // names a free entry; entry 19 loses its only id
    Rename(&image, 500, 5000);   // names an entry past the table

    MemArchiveFile opened(image);
    LogCapture log;
    ASSERT_NE(opened.Open(true), nullptr);
    // Each renamed slot gives two messages, one for the target it wrongly names and one for the
    // entry nobody names any more. They come in ascending entry order, not grouped by kind.
    const std::vector<std::u16string> expected = {
        u"Entry 17 exists in directory but not mft",
        u"Entry 19 exists in mft but not directory",
        u"Entry 20 exists in mft but not directory",
        u"Entry 5000 exists in directory but not mft",
    };
    EXPECT_EQ(log.Lines(), expected);
    ExeArchive* store = opened.store;
    EXPECT_EQ(ExeArchiveDirLookup(store, 400), 0u);
    EXPECT_EQ(ExeArchiveDirLookup(store, 500), 0u);
    EXPECT_EQ(store->mft[19].flags, 0u);
    EXPECT_EQ(StateOf(store, opened.image).streams.size(), 2u);   // 100 and 300
    // The corrections reach the file with the next commit, and the dropped
    // files' blocks are free after it.
    EXPECT_FALSE(IsFree(store, orphanData));   // released, waiting for a commit
    // Any change would do; this write brings about the commit. Until then the table in the file
    // still names the dropped blocks, so reusing them earlier could overwrite data that table
    // relies on.
    ExeArchiveWriteStream(store, 600, 0, Noise(10, 6).data(), 10, 0);
    opened.Pump();
    EXPECT_TRUE(IsFree(store, orphanData));
    EXPECT_TRUE(IsFree(store, strayData));
    opened.Close();
    bool ok = false;
    const ArchiveState after = StateOfImage(opened.image, &ok);
    // Files 100 and 300 survived, and 600 was just added.
    EXPECT_EQ(after.streams.size(), 3u);
    ExpectCheckerAccepts(opened.image);
}

TEST(ExeArchiveRepair, DamagedHeaderIsRebuiltFromTheTable) {
    const Bytes good = FourFiles();
    bool ok = false;
    const ArchiveState before = StateOfImage(good, &ok);
    for (size_t at : {size_t(1), size_t(5), size_t(9), size_t(13)}) {   // magic, size, block size, CRC
        SCOPED_TRACE(at);
        Bytes image = good;
        // Flips a single bit in one of the four header fields. The table offset and size from byte
        // 16 on stay intact, so the table can still be found.
        image[at] ^= 0x40;
        MemArchiveFile readOnly(image);
        ASSERT_NE(readOnly.Open(false), nullptr);
        EXPECT_EQ(StateOf(readOnly.store, readOnly.image), before);
        EXPECT_EQ(readOnly.image, image);   // nothing written

        MemArchiveFile writable(image);
        LogCapture log;
        ASSERT_NE(writable.Open(true), nullptr);
        EXPECT_TRUE(log.Saw(u"Repairing corrupt archive"));
        EXPECT_EQ(StateOf(writable.store, writable.image), before);
        // The rebuilt fields must match the original byte for byte. The bytes after them are not
        // compared, since the commit may place the table elsewhere.
        EXPECT_EQ(Bytes(writable.image.begin(), writable.image.begin() + 16), Bytes(good.begin(), good.begin() + 16));
        writable.Close();
        LogCapture again;
        EXPECT_EQ(StateOfImage(writable.image, &ok), before);
        EXPECT_FALSE(again.Saw(u"Repairing corrupt archive"));
    }
    // With no table copy anywhere the file becomes a new archive.
    Bytes nothing(5000, 0);
    // The old table pointer is kept, but nothing except zeros follows the header, so neither the
    // pointer nor a scan can find a table. Read-only open then has to refuse, while a writable
    // open may start afresh.
    memcpy(nothing.data(), good.data(), 32);
    nothing[0] ^= 1;
    MemArchiveFile none(nothing);
    EXPECT_EQ(none.Open(false), nullptr);
    MemArchiveFile fresh(nothing);
    ASSERT_NE(fresh.Open(true), nullptr);
    EXPECT_TRUE(StateOf(fresh.store, fresh.image).streams.empty());
    EXPECT_EQ(HeaderOf(fresh.image).magic, ARCHIVE_MAGIC);
}

TEST(ExeArchiveRepair, CleanArchiveOpensWithThreeReads) {
    auto empty = NewArchive();
    MemArchiveFile noFiles(empty->image);
    ASSERT_NE(noFiles.Open(false), nullptr);
    EXPECT_EQ(noFiles.Count(MemOpKind::ReadSync), 2u);   // header, table: no directory to read

    // The first table read covers 16 entries, 16 * 24 = 384 bytes, and the second fetches the one
    // remaining entry of 24 bytes. With the header before and the directory after them that makes
    // four reads.
    Put(*empty, 100, 0, Noise(10, 1));   // 17 entries: the table is read in two parts
    MemArchiveFile oneFile(empty->image);
    ASSERT_NE(oneFile.Open(false), nullptr);
    ASSERT_EQ(oneFile.Count(MemOpKind::ReadSync), 4u);
    EXPECT_EQ(oneFile.ops[0].offset, 0u);
    EXPECT_EQ(oneFile.ops[1].size, 384u);
    EXPECT_EQ(oneFile.ops[2].size, 24u);
    EXPECT_EQ(oneFile.ops[3].offset, oneFile.store->mft[MFT_INDEX_DIRECTORY].offset);
}

TEST(ExeArchiveRepair, FailedReadsNeverReplaceTheArchive) {
    const Bytes good = FourFiles();
    for (bool writable : {false, true}) {
        MemArchiveFile file(good);
        // Unreadable must not be taken for empty. A writable open turns a file without any table
        // into a new archive, and doing so after a mere read error would destroy good data, hence
        // the demand for zero writes.
        file.failReads = true;
        LogCapture log;
        EXPECT_EQ(file.Open(writable), nullptr);
        EXPECT_EQ(file.Count(MemOpKind::WriteSync), 0u);
        EXPECT_TRUE(log.Saw(u"Archive could not be read"));
    }
}

TEST(ExeArchiveRepair, LoadMftRejectsBrokenTables) {
    const Bytes good = FourFiles();
    const ArchiveHeader header = HeaderOf(good);
    // Each case damages the current table and reseals it, so only the rule
    // under test is broken.
    struct Case {
        const char* name;
        std::function<void(std::vector<MftEntry>&)> damage;
    };
    const Case cases[] = {
        {"chain into a head", [](std::vector<MftEntry>& t) { t[17].next = 18; }},
        {"cycle no head reaches",
         [](std::vector<MftEntry>& t) {
             // Plain assignment leaves the used bit alone, so neither entry counts as a head any
             // longer. A check that only follows chains from heads would never visit this loop.
             t[19].flags = t[20].flags = MFT_FLAG_USED;
             t[19].next = 20;
             t[20].next = 19;
         }},
        {"chain to itself", [](std::vector<MftEntry>& t) { t[16].next = 16; }},
        {"chain below 16", [](std::vector<MftEntry>& t) { t[16].next = 5; }},
        {"chain past the table", [](std::vector<MftEntry>& t) { t[16].next = uint32_t(t.size()); }},
        {"chain into another file", [](std::vector<MftEntry>& t) { t[18].next = 17; }},
        {"unaligned extent", [](std::vector<MftEntry>& t) { t[18].offset += 8; }},
        {"extent past the end", [](std::vector<MftEntry>& t) { t[18].size = 0x7FFFFFF0; }},
        {"overlapping extents", [](std::vector<MftEntry>& t) { t[18].offset = t[16].offset; }},
        {"trailer longer than the extent", [](std::vector<MftEntry>& t) { t[18].trailerLength = 0xFFFF; }},
        {"entry 1 moved", [](std::vector<MftEntry>& t) { t[1].offset = 512; }},
        {"wrong count",
         [](std::vector<MftEntry>& t) {
             // The head's count now disagrees with the table size in the header, which stays as it
             // was.
             MftHead head;
             memcpy(&head, &t[0], sizeof(head));
             head.count += 1;
             memcpy(&t[0], &head, sizeof(head));
         }},
    };
    for (const Case& c : cases) {
        Bytes image = good;
        std::vector<MftEntry> table(header.mftSize / sizeof(MftEntry));
        memcpy(table.data(), image.data() + header.mftOffset, header.mftSize);
        // The cases rely on this layout. If entries were assigned differently, they would damage
        // something other than what their names say.
        ASSERT_EQ(table[16].next, 17u) << "file 100 heads at 16 with stream 1 at 17";
        c.damage(table);
        memcpy(image.data() + header.mftOffset, table.data(), header.mftSize);
        // Without a fresh CRC the table would be refused for its checksum, and the rule under test
        // would never be reached.
        ResealTable(&image, false);
        MemArchiveFile file(image);
        const ExeArchiveIo io = MemArchiveFile::Io();
        // Builds the store by hand and calls the header check and the table load directly, because
        // a full open would go on to repair the damage and hide the refusal. The store made here
        // must also be destroyed here.
        ExeArchive* store = ExeArchiveAllocStore(&io, &file, image.size());
        bool needsRepair = true;
        ASSERT_TRUE(ExeArchiveCheckHeader(store, image.size(), &needsRepair)) << c.name;
        uint32_t generation = 0;
        EXPECT_FALSE(ExeArchiveLoadMft(store, header.mftOffset, header.mftSize, image.size(), &generation)) << c.name;
        ExeArchiveDestroy(store);
    }
}

}  // namespace
