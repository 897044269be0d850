// The archive store: the layout of a new archive, the commit order, crash
// consistency with the I/O cut after every request, free space and ids.
#include "Base/platform/ExeArchive.h"

#include "Base/platform/Tests/ExeArchiveTestFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Step = std::function<void(ExeArchive*)>;

// Writes a stream stored raw and runs the I/O it started.
uint32_t Put(MemArchiveFile& file, uint32_t id, uint8_t stream, const Bytes& data) {
    // The last argument is the length of the trailer at the end of the data; 0 stores a stream
    // without one.
    const uint32_t index = ExeArchiveWriteStream(file.store, id, stream, data.data(), uint32_t(data.size()), 0);
    // With auto commit on, the write has also started a commit, so this carries the change through
    // to its final header write. The returned index stays usable for looking at the stream's table
    // entry.
    file.Pump();
    return index;
}

std::unique_ptr<MemArchiveFile> NewArchive() {
    auto file = std::make_unique<MemArchiveFile>();
    // EXPECT rather than ASSERT, because the fatal form needs a function that returns void. A
    // failed open is reported here, and the caller then works with a null store.
    EXPECT_NE(file->Open(true), nullptr);
    return file;
}

uint32_t GenerationOf(const Bytes& image) {
    // Reads the image and not the store, so the result is the generation that reached the file.
    // The header leads to the current table, whose first entry slot holds the head.
    const ArchiveHeader header = HeaderOf(image);
    MftHead head;
    memcpy(&head, image.data() + header.mftOffset, sizeof(head));
    return head.generation;
}

// The base archive of the crash tests: three files, one of them with two
// ids, one with two streams.
Bytes BaseImage() {
    // Each change is pumped before the next, so the image is the result of five separate commits.
    // Their replaced directory and table copies leave free blocks between the streams, which the
    // crash scenarios can then reuse.
    auto file = NewArchive();
    Put(*file, 100, 0, Noise(1200, 1));
    Put(*file, 100, 1, Noise(300, 2));
    Put(*file, 200, 0, Noise(512, 3));
    ExeArchiveLinkId(file->store, 201, 200);
    file->Pump();
    Put(*file, 300, 0, Noise(5000, 4));
    return file->image;
}

TEST(ExeArchiveNew, EmptyFileBecomesTheSmallestArchive) {
    MemArchiveFile file;
    ASSERT_NE(file.Open(true), nullptr);
    const Bytes& image = file.image;
    // One 512-byte block for the header plus a table of 16 entries of 24 bytes: 512 + 384 = 896.
    // The last block is not padded in the file.
    ASSERT_EQ(image.size(), 896u);
    const uint8_t magic[] = {0x33, 'V', 'Y', 0x1A};
    EXPECT_EQ(memcmp(image.data(), magic, 4), 0);
    const ArchiveHeader header = HeaderOf(image);
    EXPECT_EQ(header.headerSize, 32u);
    EXPECT_EQ(header.blockSize, 512u);
    // The CRC covers just the first 12 bytes. A commit rewrites bytes 16 to 31, the table's place
    // and the flags, so it can do that without touching the CRC.
    EXPECT_EQ(header.headerCrc, CrcCompute(0, image.data(), 12));
    EXPECT_EQ(header.mftOffset, 512u);
    EXPECT_EQ(header.mftSize, 384u);
    EXPECT_EQ(header.flags, 0u);

    const uint8_t tableMagic[] = {'M', 'f', 't', 0x1A};
    EXPECT_EQ(memcmp(image.data() + 512, tableMagic, 4), 0);
    MftHead head;
    memcpy(&head, image.data() + 512, sizeof(head));
    EXPECT_EQ(head.generation, 1u);
    // The count includes the head itself, which takes the place of entry 0: 384 / 24 = 16. That is
    // why the same bytes are read again below as an array of 16 entries.
    EXPECT_EQ(head.count, 16u);
    MftEntry entries[16];
    memcpy(entries, image.data() + 512, sizeof(entries));
    const auto expectSystem = [](const MftEntry& e, uint64_t offset, uint32_t size) {
        EXPECT_EQ(e.offset, offset);
        EXPECT_EQ(e.size, size);
        EXPECT_EQ(e.trailerLength, 0u);
        EXPECT_EQ(e.flags, 3u);
        EXPECT_EQ(e.stream, 0u);
        EXPECT_EQ(e.next, 0u);
    };
    // Entry 1 describes the header, entry 2 the still empty directory and entry 3 the table
    // itself. Files get their entries from 16 on.
    expectSystem(entries[1], 0, 32);
    expectSystem(entries[2], 0, 0);
    expectSystem(entries[3], 512, 384);
    EXPECT_EQ(entries[1].crc, 0u);
    EXPECT_EQ(entries[2].crc, 0u);
    // Entries 4 to 15 must be zero in all their 24 bytes. For i = 4 the range is bytes 608 to 631,
    // for i = 15 it ends at 896, the end of the image.
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(Bytes(image.begin() + 512 + 24 * i, image.begin() + 536 + 24 * i), Bytes(24, 0)) << i;

    // Made with the header pending, committed, then the flag cleared.
    const std::vector<std::tuple<MemOpKind, uint64_t, uint32_t>> expected = {
        {MemOpKind::WriteSync, 0, 32},  {MemOpKind::WriteSync, 512, 384}, {MemOpKind::Flush, 0, 0},
        {MemOpKind::WriteSync, 16, 16}, {MemOpKind::Flush, 0, 0},         {MemOpKind::Barrier, 0, 0},
        {MemOpKind::WriteSync, 16, 16},
    };
    // Fatal, because the loop indexes both lists by the expected length. The seven requests
    // counted here are also the upper bound of the cut in NewArchiveIsAbsentOrEmptyAfterAnyCut, so
    // a change of the sequence must be made in both tests.
    ASSERT_EQ(file.ops.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(file.ops[i].kind, std::get<0>(expected[i])) << i;
        EXPECT_EQ(file.ops[i].offset, std::get<1>(expected[i])) << i;
        EXPECT_EQ(file.ops[i].size, std::get<2>(expected[i])) << i;
    }
    ExpectCheckerAccepts(image);
}

TEST(ExeArchiveNew, ReadOnlyFileWithoutArchiveIsRefused) {
    MemArchiveFile empty;
    EXPECT_EQ(empty.Open(false), nullptr);
    MemArchiveFile text(Bytes(3000, 'x'));
    EXPECT_EQ(text.Open(false), nullptr);
    // Some request must have been made, which shows that the file was looked at, and none of them
    // may be a synchronous write: refusing a file leaves it unchanged.
    EXPECT_TRUE(text.ops.size() > 0 && text.Count(MemOpKind::WriteSync) == 0);
    // Writable, the same file becomes a new archive; its old bytes past the
    // new data stay until the file is cut.
    MemArchiveFile writable(Bytes(3000, 'x'));
    ASSERT_NE(writable.Open(true), nullptr);
    // The 896 bytes of a new archive rounded up to whole blocks. The end of space comes from the
    // archive's own contents and not from the 3000 bytes of the file.
    EXPECT_EQ(writable.store->end, 1024u);
    EXPECT_TRUE(StateOf(writable.store, writable.image).streams.empty());
}

TEST(ExeArchiveCommit, OneStreamWriteFollowsTheCommitOrder) {
    MemArchiveFile file(BaseImage());
    ASSERT_NE(file.Open(true), nullptr);
    // Taken before the write, because the commit moves the table and updates this field.
    const uint64_t oldTable = file.store->header.mftOffset;
    // Requests before this index belong to opening the file and are left out of the comparison.
    const size_t first = file.ops.size();
    const Bytes data = Noise(700, 9);
    const uint32_t index = Put(file, 400, 0, data);
    // The entries are looked up after Put has finished, so they hold the places that this commit
    // chose for the data, the directory and the table.
    const MftEntry& entry = file.store->mft[index];
    const MftEntry& dir = file.store->mft[MFT_INDEX_DIRECTORY];
    const MftEntry& table = file.store->mft[MFT_INDEX_TABLE];

    struct Expect {
        MemOpKind kind;
        uint64_t offset;
        uint32_t size;
    };
    // The order is what makes a commit atomic. Data, directory and table are written and flushed
    // before the header names the new table, and the header is flushed before the pending flag is
    // cleared. The data request has the stream's 700 bytes, not the 1024 of its two blocks.
    const Expect expected[] = {
        {MemOpKind::WriteSync, 16, 16},                  // header: changes pending
        {MemOpKind::WriteAsync, entry.offset, 700},      // the data
        {MemOpKind::WriteSync, dir.offset, dir.size},    // the directory
        {MemOpKind::WriteSync, table.offset, table.size},  // the table
        {MemOpKind::Flush, 0, 0},
        {MemOpKind::WriteSync, 16, 16},                  // header: the new table
        {MemOpKind::Flush, 0, 0},
        {MemOpKind::Barrier, 0, 0},
        {MemOpKind::WriteSync, 16, 16},                  // header: clean
    };
    ASSERT_EQ(file.ops.size() - first, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const MemOp& op = file.ops[first + i];
        EXPECT_EQ(op.kind, expected[i].kind) << i;
        EXPECT_EQ(op.offset, expected[i].offset) << i;
        EXPECT_EQ(op.size, expected[i].size) << i;
    }
    EXPECT_EQ(file.ops[first + 1].data, data);
    // The three header writes: pending with the old table, pending with the
    // new one, clean with the new one.
    const auto tail = [&](size_t i) {
        // The captured request holds bytes 16 to 31 of the header. Copying them into the second
        // half of a zeroed header lets the fields be read by name.
        ArchiveHeader h{};
        memcpy(reinterpret_cast<uint8_t*>(&h) + 16, file.ops[first + i].data.data(), 16);
        return std::make_pair(h.mftOffset, h.flags);
    };
    EXPECT_EQ(tail(0), std::make_pair(oldTable, uint32_t(1)));
    EXPECT_EQ(tail(5), std::make_pair(table.offset, uint32_t(1)));
    EXPECT_EQ(tail(8), std::make_pair(table.offset, uint32_t(0)));
    // The new table goes to other blocks. Overwriting the old one in place would leave nothing to
    // open if the I/O stopped before the header write.
    EXPECT_NE(table.offset, oldTable);
    ExpectCheckerAccepts(file.image);
}

// Crash consistency: every scenario runs once to learn the state after each
// step, then again with the I/O cut after each request in turn. Every image
// the disk may hold after that crash (durable writes plus any subset of the
// writes not yet flushed) must open without repair to the state of the last
// completed commit or of the one in flight.
struct CrashScenario {
    const char* name;
    // Every step must cause exactly one commit, because the crash test uses the number of finished
    // barriers as an index into the states recorded after each step.
    std::vector<Step> steps;
};

void PutRaw(ExeArchive* store, uint32_t id, uint8_t stream, const Bytes& data) {
    // Unlike Put, this does not pump, so a test can act while the commit it started is still
    // waiting for I/O.
    ExeArchiveWriteStream(store, id, stream, data.data(), uint32_t(data.size()), 0);
}

std::vector<CrashScenario> CrashScenarios() {
    // Linking 300 to 100 drops the whole file of 300, which had no other id. In the last scenario,
    // deleting 300 releases the ten blocks of its 5000 bytes, and the later 4000 bytes need eight,
    // so new data can land where old data was.
    return {
        {"write a new file", {[](ExeArchive* s) { PutRaw(s, 400, 0, Noise(3000, 11)); }}},
        {"rewrite a stream", {[](ExeArchive* s) { PutRaw(s, 100, 1, Noise(700, 12)); }}},
        {"add a stream", {[](ExeArchive* s) { PutRaw(s, 100, 7, Noise(100, 13)); }}},
        {"delete a file", {[](ExeArchive* s) { ExeArchiveDeleteId(s, 300); }}},
        {"delete one of two ids", {[](ExeArchive* s) { ExeArchiveDeleteId(s, 201); }}},
        {"link moves an only id", {[](ExeArchive* s) { ExeArchiveLinkId(s, 300, 100); }}},
        {"a sequence reusing freed blocks",
         {[](ExeArchive* s) { PutRaw(s, 400, 0, Noise(2000, 14)); },
          [](ExeArchive* s) { PutRaw(s, 100, 0, Noise(1500, 15)); },
          [](ExeArchive* s) { ExeArchiveDeleteId(s, 300); },
          [](ExeArchive* s) { PutRaw(s, 500, 3, Bytes()); },
          [](ExeArchive* s) { PutRaw(s, 600, 0, Noise(4000, 16)); },
          [](ExeArchive* s) { ExeArchiveLinkId(s, 700, 200); }}},
    };
}

TEST(ExeArchiveCrash, EveryCutLeavesTheOldOrTheNewStateComplete) {
    const Bytes base = BaseImage();
    std::vector<Bytes> reopened;   // for the independent checker, all at once
    for (const CrashScenario& scenario : CrashScenarios()) {
        SCOPED_TRACE(scenario.name);
        // The reference run.
        std::vector<ArchiveState> states;
        // Request counts after opening and after the last step; they bound the cuts tried below.
        size_t opened = 0, total = 0;
        {
            MemArchiveFile file(base);
            ASSERT_NE(file.Open(true), nullptr);
            opened = file.ops.size();
            // states[0] is the base before any step, and states[n] the archive after n commits.
            states.push_back(StateOf(file.store, file.image));
            for (const Step& step : scenario.steps) {
                step(file.store);
                // Finishing the I/O of each step keeps its commit apart from the next one. Without
                // this, two changes could share a commit and the indices into states would no
                // longer match.
                file.Pump();
                states.push_back(StateOf(file.store, file.image));
            }
            total = file.ops.size();
        }
        // A fixed seed, set anew for each scenario, picks the same subsets on every run, so a
        // failure can be repeated.
        std::mt19937 random(5);
        // Both ends are included: the first cut lets none of the steps' requests through, the last
        // lets all of them through.
        for (size_t cut = opened; cut <= total; ++cut) {
            SCOPED_TRACE("cut after request " + std::to_string(cut));
            MemArchiveFile file(base);
            // Set before Open because the count includes the requests made by opening, just as
            // opened and total do.
            file.cutAfter = cut;
            ASSERT_NE(file.Open(true), nullptr);
            for (const Step& step : scenario.steps) {
                step(file.store);
                file.Pump();
            }
            // Commits that reached their barrier before the cut. The image must hold at least this
            // many.
            const uint32_t done = file.barriersDone;
            const std::vector<size_t> pending = file.PendingWrites();
            std::vector<uint64_t> masks;
            // Up to 10 unflushed writes, every subset is tried, at most 1024 images. Beyond that
            // the number doubles with each write, so a sample is used: none of them, all of them
            // and 200 random subsets.
            if (pending.size() <= 10) {
                for (uint64_t m = 0; m < (uint64_t(1) << pending.size()); ++m)
                    masks.push_back(m);
            } else {
                masks = {0, ~uint64_t(0)};
                for (int i = 0; i < 200; ++i)
                    masks.push_back(random());
            }
            for (uint64_t mask : masks) {
                const Bytes image = file.CrashImage(pending, mask);
                LogCapture log;
                bool ok = false;
                const ArchiveState state = StateOfImage(image, &ok);
                ASSERT_TRUE(ok) << "mask " << mask;
                // The right state is not enough, since a repair could also arrive at it. The log
                // shows whether the archive opened by itself.
                EXPECT_FALSE(log.Saw(u"Repairing corrupt archive")) << "mask " << mask;
                // With one commit done, the image must equal states[1] or states[2], and a mixture
                // of the two equals neither. After the last commit there is no next state, hence
                // the bounds check.
                const bool old = state == states[done];
                const bool next = done + 1 < states.size() && state == states[done + 1];
                ASSERT_TRUE(old || next) << "mask " << mask << " after " << done << " commits: "
                                         << Describe(state) << "\nold: " << Describe(states[done]);
                // Just the first and the last mask of each cut take this slower path, which keeps
                // the number of images for the checker small.
                if (mask == 0 || mask == masks.back()) {
                    // Opened for writing, it stays the same and is sound.
                    MemArchiveFile again(image);
                    ASSERT_NE(again.Open(true), nullptr);
                    EXPECT_EQ(StateOf(again.store, again.image), state);
                    again.Close();
                    bool ok2 = false;
                    EXPECT_EQ(StateOfImage(again.image, &ok2), state);
                    // Taken after Close, so the checker sees what a writer leaves behind after
                    // opening a crashed archive.
                    reopened.push_back(again.image);
                }
            }
        }
        EXPECT_GT(states.size(), 1u);
    }
    // One call for the images of all scenarios rather than one per image.
    ExpectCheckerAccepts(reopened);
}

TEST(ExeArchiveCrash, NewArchiveIsAbsentOrEmptyAfterAnyCut) {
    std::vector<Bytes> reopened;
    // Creation takes seven requests, so cut 0 leaves an empty file and cut 7 lets everything
    // through.
    for (size_t cut = 0; cut <= 7; ++cut) {
        SCOPED_TRACE("cut after request " + std::to_string(cut));
        MemArchiveFile file;
        file.cutAfter = cut;
        // Open still succeeds when the I/O is cut, as the store goes on in memory. The effect of
        // the cut shows in the crash images built below.
        ASSERT_NE(file.Open(true), nullptr);
        const std::vector<size_t> pending = file.PendingWrites();
        // All subsets can be tried without a limit here: at most two writes, the header and the
        // first table, are unflushed at the same time.
        for (uint64_t mask = 0; mask < (uint64_t(1) << pending.size()); ++mask) {
            const Bytes image = file.CrashImage(pending, mask);
            bool ok = false;
            const ArchiveState state = StateOfImage(image, &ok);
            EXPECT_TRUE(state.streams.empty());
            // After an earlier cut the image may open or be refused, and both are accepted as long
            // as no stream appears. With all seven requests through, just the clearing of the
            // pending flag may be missing, and that must not prevent opening.
            if (cut == 7) {
                EXPECT_TRUE(ok) << "a completed creation must open";
            }
            // Writable, it becomes (or stays) an empty archive.
            MemArchiveFile again(image);
            ASSERT_NE(again.Open(true), nullptr);
            again.Close();
            reopened.push_back(again.image);
        }
    }
    ExpectCheckerAccepts(reopened);
}

TEST(ExeArchiveCommit, ChangeDuringACommitIsCommittedRightAfterIt) {
    MemArchiveFile file(BaseImage());
    ASSERT_NE(file.Open(true), nullptr);
    const size_t first = file.ops.size();
    PutRaw(file.store, 400, 0, Noise(100, 1));   // starts a commit, not run yet
    // The call itself has gone as far as the flush. The rest of the commit waits for Pump, which
    // opens the window for the second change.
    EXPECT_EQ(file.store->commitState, uint32_t(EXE_ARCHIVE_WAIT_FLUSH));
    PutRaw(file.store, 500, 0, Noise(100, 2));   // a change while it runs
    file.Pump();
    // Two barriers mean two commits: the second change neither joined the running commit nor got
    // lost.
    EXPECT_EQ(file.barriersDone, 2u);
    EXPECT_EQ(file.store->commitState, uint32_t(EXE_ARCHIVE_IDLE));
    // Every header write but the last keeps the pending flag.
    std::vector<uint32_t> flags;
    for (size_t i = first; i < file.ops.size(); ++i)
        if (file.ops[i].kind == MemOpKind::WriteSync && file.ops[i].offset == 16)
            flags.push_back(file.ops[i].data[12]);
    // Keeps the loop and flags.back() below from running on an empty list, and makes sure there
    // are header writes before the last to look at.
    ASSERT_GE(flags.size(), 3u);
    for (size_t i = 0; i + 1 < flags.size(); ++i)
        EXPECT_EQ(flags[i], 1u) << i;
    EXPECT_EQ(flags.back(), 0u);
    bool ok = false;
    const ArchiveState state = StateOfImage(file.image, &ok);
    EXPECT_TRUE(state.streams.count(400) && state.streams.count(500));
}

TEST(ExeArchiveCommit, AutoCommitOffAccumulatesAndUncommittedChangesAreLost) {
    MemArchiveFile file(BaseImage());
    ASSERT_NE(file.Open(true), nullptr);
    const ArchiveState before = StateOf(file.store, file.image);
    ExeArchiveSetAutoCommit(file.store, false);
    PutRaw(file.store, 400, 0, Noise(100, 1));
    ExeArchiveDeleteId(file.store, 100);
    file.Pump();
    // No flush means that no commit ran, although Pump completed all the I/O that was started.
    EXPECT_EQ(file.Count(MemOpKind::Flush), 0u);
    EXPECT_EQ(file.store->header.flags & ARCHIVE_FLAG_PENDING, uint32_t(ARCHIVE_FLAG_PENDING));
    // Closed without a commit: the file reopens in its last committed state.
    file.Close();
    bool ok = false;
    // The old state survives because the deleted file's blocks are not reused before a barrier,
    // and because the header in the file still names the old table.
    EXPECT_EQ(StateOfImage(file.image, &ok), before);
    // Turned on again, the accumulated changes go in one commit.
    MemArchiveFile second(BaseImage());
    ASSERT_NE(second.Open(true), nullptr);
    ExeArchiveSetAutoCommit(second.store, false);
    PutRaw(second.store, 400, 0, Noise(100, 1));
    ExeArchiveDeleteId(second.store, 100);
    // Turning auto commit on starts the commit by itself, so no further change is needed to save
    // the two waiting ones.
    ExeArchiveSetAutoCommit(second.store, true);
    second.Pump();
    EXPECT_EQ(second.barriersDone, 1u);
    const ArchiveState after = StateOfImage(second.image, &ok);
    EXPECT_TRUE(after.streams.count(400) && !after.streams.count(100));
    ExpectCheckerAccepts(second.image);
}

// Free space -------------------------------------------------------------------------

TEST(ExeArchiveFree, OneByteTakesABlockAndZeroBytesNothing) {
    auto file = NewArchive();
    ExeArchive* store = file->store;
    // Keeps commits out of the test. Their directory and table copies would take blocks too and
    // move the end of space.
    ExeArchiveSetAutoCommit(store, false);
    const uint64_t end = store->end;
    const size_t writes = file->Count(MemOpKind::WriteAsync);
    const uint32_t empty = Put(*file, 100, 0, Bytes());
    // An empty stream has a table entry but no blocks and no write request; its offset, size and
    // CRC stay 0.
    EXPECT_EQ(store->end, end);
    EXPECT_EQ(file->Count(MemOpKind::WriteAsync), writes);
    EXPECT_EQ(store->mft[empty].offset, 0u);
    EXPECT_EQ(store->mft[empty].size, 0u);
    EXPECT_EQ(store->mft[empty].crc, 0u);
    const uint32_t one = Put(*file, 100, 1, Bytes{7});
    EXPECT_EQ(store->mft[one].offset, end);
    EXPECT_EQ(store->mft[one].size, 1u);
    // The size in the entry is the exact 1, while the space taken is a whole block.
    EXPECT_EQ(store->end, end + 512);
    // 512 bytes fit one block and 513 need two. Together with the one-byte stream that makes four
    // blocks, so the end has moved by 2048.
    EXPECT_EQ(ExeArchiveAlloc(store, 512), end + 512);
    EXPECT_EQ(ExeArchiveAlloc(store, 513), end + 1024);
    EXPECT_EQ(store->end, end + 2048);
}

TEST(ExeArchiveFree, ReleasedBlocksWaitForTheNextBarrier) {
    auto file = NewArchive();
    ExeArchive* store = file->store;
    const uint32_t index = Put(*file, 100, 0, Noise(512, 1));
    const uint64_t old = store->mft[index].offset;
    const uint64_t oldTable = store->mft[MFT_INDEX_TABLE].offset;

    // Holds the commit back so that the released block can be watched before any barrier.
    ExeArchiveSetAutoCommit(store, false);
    Put(*file, 100, 0, Noise(512, 2));                  // releases the old block
    EXPECT_NE(store->mft[index].offset, old);
    // The block just released would be a perfect fit for these 512 bytes, so best fit would pick
    // it if it were already free.
    EXPECT_NE(store->mft[Put(*file, 200, 0, Noise(512, 3))].offset, old);   // exactly its size
    EXPECT_FALSE(IsFree(store, old));

    const uint32_t barriers = file->barriersDone;
    ExeArchiveSetAutoCommit(store, true);               // the commit starts
    EXPECT_NE(store->commitState, uint32_t(EXE_ARCHIVE_IDLE));
    // Written while the commit is running. It must not get the old block either, because until the
    // barrier the table in the file may still be the one that uses it.
    const uint32_t during = ExeArchiveWriteStream(store, 300, 0, Noise(512, 4).data(), 512, 0);
    EXPECT_NE(store->mft[during].offset, old);
    EXPECT_FALSE(IsFree(store, old));

    // Run the first commit to its barrier only: the old block is free then;
    // the table copy it replaced waits for the next commit.
    while (file->barriersDone == barriers) {
        EXPECT_FALSE(IsFree(store, old));
        // Step must find a request to run. If none is left before the barrier, the assertion ends
        // a loop that would otherwise spin forever.
        ASSERT_TRUE(file->Step());
    }
    // The next commit (of the change made meanwhile) started at once and may
    // have put its directory or table there.
    EXPECT_TRUE(IsFree(store, old) || store->mft[MFT_INDEX_DIRECTORY].offset == old ||
                store->mft[MFT_INDEX_TABLE].offset == old);
    file->Pump();
    // The second commit (the change made during the first) is done too; the
    // table copy of the first commit's predecessor is free only now.
    EXPECT_EQ(file->barriersDone, barriers + 2);
    EXPECT_TRUE(IsFree(store, oldTable));
}

TEST(ExeArchiveFree, ReplacedTableCopyStaysIntactForOneMoreCommit) {
    auto file = NewArchive();
    ExeArchive* store = file->store;
    Put(*file, 100, 0, Noise(600, 1));
    const uint64_t table1 = store->mft[MFT_INDEX_TABLE].offset;
    // The bytes of the first table copy are kept for comparison, since its blocks may be given out
    // again later.
    const Bytes copy1(file->image.begin() + long(table1), file->image.begin() + long(table1 + store->header.mftSize));
    Put(*file, 200, 0, Noise(600, 2));   // commit 2 replaces table 1
    EXPECT_FALSE(IsFree(store, table1));
    // Commit 3 can't use those blocks either: the copy survives it.
    Put(*file, 300, 0, Noise(100, 3));
    // Comparing contents shows that nothing was written over the copy, which the free list alone
    // could not prove.
    EXPECT_EQ(Bytes(file->image.begin() + long(table1), file->image.begin() + long(table1 + copy1.size())), copy1);
    EXPECT_TRUE(IsFree(store, table1));   // free after commit 3's barrier
}

TEST(ExeArchiveFree, BestFitMergeAndEndOfSpace) {
    auto file = NewArchive();
    ExeArchive* store = file->store;
    const uint64_t e = store->end;
    // Holes of 1024, 512 and 2048 bytes between used blocks.
    const uint64_t a = ExeArchiveAlloc(store, 1024), g1 = ExeArchiveAlloc(store, 1);
    // The one-byte allocations g1, g2 and g3 each take a block and keep the three holes from
    // touching. From e on, a is at 0, g1 at 1024, b at 1536, g2 at 2048, c at 2560 and g3 at 4608.
    const uint64_t b = ExeArchiveAlloc(store, 512), g2 = ExeArchiveAlloc(store, 1);
    const uint64_t c = ExeArchiveAlloc(store, 2048), g3 = ExeArchiveAlloc(store, 1);
    EXPECT_EQ(a, e);
    EXPECT_EQ(store->end, e + 1024 + 512 + 512 + 512 + 2048 + 512);
    ExeArchiveRelease(store, a, 1024);
    ExeArchiveRelease(store, b, 512);
    ExeArchiveRelease(store, c, 2048);
    EXPECT_EQ(ExeArchiveFreeExtentCount(store), 0u);   // only queued
    // Moves the queued extents to the free list by hand, so the test needs no commit.
    ExeArchiveDrain(store, &store->released);
    EXPECT_EQ(ExeArchiveFreeExtentCount(store), 3u);
    EXPECT_EQ(ExeArchiveAlloc(store, 512), b);     // the smallest that fits
    // 513 bytes are rounded to 1024, which fits a exactly; the larger hole c is left alone.
    EXPECT_EQ(ExeArchiveAlloc(store, 513), a);     // 1024 after rounding
    // Just c is left. Its first block is handed out and the remaining 1536 bytes stay free from c
    // + 512.
    EXPECT_EQ(ExeArchiveAlloc(store, 1), c);       // split: the rest stays free
    EXPECT_TRUE(IsFree(store, c + 512));
    EXPECT_EQ(ExeArchiveFreeExtentCount(store), 1u);

    // Neighbours merge: g2 joins the free rest of c on one side... and b on the other.
    ExeArchiveRelease(store, b, 512);
    // The size is rounded up to blocks here too, so releasing 1 byte gives back all of g2.
    ExeArchiveRelease(store, g2, 1);
    ExeArchiveDrain(store, &store->released);
    // The first block of c is still in use, so it separates the 1024 free bytes at b from the 1536
    // at c + 512.
    EXPECT_EQ(ExeArchiveFreeExtentCount(store), 2u);   // {b, g2} and the rest of c
    ExeArchiveRelease(store, c, 1);
    ExeArchiveDrain(store, &store->released);
    EXPECT_EQ(ExeArchiveFreeExtentCount(store), 1u);   // b .. end of c as one extent
    // The merged extent is 512 + 512 + 2048 = 3072 bytes, and a request of just that size gets its
    // start. Three separate extents could not have served it.
    EXPECT_EQ(ExeArchiveAlloc(store, 512 + 512 + 2048), b);
    ExeArchiveRelease(store, b, 512 + 512 + 2048);
    ExeArchiveDrain(store, &store->released);

    // Releasing the last extent lowers the end, and past the free extent before it.
    const uint64_t end = store->end;
    ExeArchiveRelease(store, g3, 1);
    ExeArchiveDrain(store, &store->released);
    // Releasing g3 first brings the end down to its start, where the free extent from b now ends,
    // so the end drops on to b. There g1, still in use, stops it.
    EXPECT_EQ(store->end, b);
    EXPECT_LT(store->end, end);
    // Space beyond the end is not kept as a free extent, so the list is empty again.
    EXPECT_EQ(ExeArchiveFreeExtentCount(store), 0u);
    (void)g1;
}

// Ids ------------------------------------------------------------------------------

TEST(ExeArchiveIds, TwoIdsKeepTheFileUntilTheLastGoes) {
    auto file = NewArchive();
    ExeArchive* store = file->store;
    const uint32_t index = Put(*file, 100, 0, Noise(600, 1));
    Put(*file, 900, 0, Noise(600, 2));   // keeps the end of space after the file
    const uint64_t offset = store->mft[index].offset;
    ASSERT_TRUE(ExeArchiveLinkId(store, 101, 100));
    file->Pump();
    uint32_t lo = 0, hi = 0;
    EXPECT_TRUE(ExeArchiveGetIdRange(store, 101, &lo, &hi));
    // Both ids now lead to one file, and the range gives its smallest and largest id.
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(100u, 101u));

    ASSERT_TRUE(ExeArchiveDeleteId(store, 100));
    file->Pump();
    // 0 means not found. It cannot be mistaken for a stream, because slot 0 of the table holds its
    // head.
    EXPECT_EQ(ExeArchiveFindStream(store, 100, 0), 0u);
    EXPECT_EQ(ExeArchiveFindStream(store, 101, 0), index);
    // Removing one of two ids releases nothing, as 101 still needs the data.
    EXPECT_FALSE(IsFree(store, offset));
    bool ok = false;
    EXPECT_EQ(StateOfImage(file->image, &ok).streams.at(101).at(0).size(), 600u);

    ASSERT_TRUE(ExeArchiveDeleteId(store, 101));
    // The entry is cleared in memory at once, before any I/O has run, while the blocks become free
    // only with the commit.
    EXPECT_EQ(store->mft[index].flags, 0u);
    file->Pump();
    EXPECT_TRUE(IsFree(store, offset));
    EXPECT_FALSE(ExeArchiveDeleteId(store, 101));
    EXPECT_FALSE(ExeArchiveGetIdRange(store, 101, &lo, &hi));
    // lo and hi still held 100 and 101 from the earlier call, so this shows that a failed lookup
    // sets both to 0.
    EXPECT_EQ(lo + hi, 0u);
    ExpectCheckerAccepts(file->image);
}

TEST(ExeArchiveIds, LinkingAnOnlyIdDeletesItsFile) {
    auto file = NewArchive();
    ExeArchive* store = file->store;
    const uint32_t a = Put(*file, 100, 0, Noise(600, 1));
    const uint32_t b = Put(*file, 200, 0, Noise(600, 2));
    Put(*file, 200, 5, Noise(50, 3));
    // Linking to an id that does not exist fails.
    EXPECT_FALSE(ExeArchiveLinkId(store, 300, 999));
    // Linking an id to itself succeeds and must not count as taking away the file's only id, which
    // would delete the file.
    EXPECT_TRUE(ExeArchiveLinkId(store, 100, 100));
    ASSERT_TRUE(ExeArchiveLinkId(store, 200, 100));   // 200 was its file's only id
    file->Pump();
    EXPECT_EQ(ExeArchiveFindStream(store, 200, 0), a);
    // Stream 5 belonged to the old file of 200 and went with it; the file that 200 now leads to
    // has just stream 0.
    EXPECT_EQ(ExeArchiveFindStream(store, 200, 5), 0u);
    EXPECT_EQ(store->mft[b].flags & MFT_FLAG_USED, 0);
    bool ok = false;
    const ArchiveState state = StateOfImage(file->image, &ok);
    EXPECT_EQ(state.fileOf.at(200), 100u);
    EXPECT_EQ(state.streams.at(200), state.streams.at(100));
    ExpectCheckerAccepts(file->image);
}

TEST(ExeArchiveIds, GenerationAfterTheLastIsOne) {
    auto file = NewArchive();
    // The head is changed in memory to get near the end of the range without billions of commits.
    // The next commit writes the value increased by one.
    MftHead head = ExeArchiveMftGetHead(file->store);
    head.generation = 0xFFFFFFFEu;
    ExeArchiveMftSetHead(file->store, head);
    Put(*file, 100, 0, Noise(10, 1));
    EXPECT_EQ(GenerationOf(file->image), 0xFFFFFFFFu);
    Put(*file, 200, 0, Noise(10, 2));
    // The generation goes from 0xFFFFFFFF to 1 and skips 0.
    EXPECT_EQ(GenerationOf(file->image), 1u);
    bool ok = false;
    EXPECT_EQ(StateOfImage(file->image, &ok).streams.size(), 2u);
}

TEST(ExeArchiveIds, ListGivesEveryStreamWithItsFilesIdRange) {
    auto file = NewArchive();
    ExeArchive* store = file->store;
    Put(*file, 100, 0, Noise(10, 1));
    Put(*file, 100, 4, Noise(20, 2));
    Put(*file, 300, 0, Noise(30, 3));
    ExeArchiveLinkId(store, 50, 300);
    // The file of 300 now has the ids 50, 70 and 300, so its range is 50 to 300.
    ExeArchiveLinkId(store, 70, 300);
    file->Pump();
    TArray<ExeArchiveListRecord> list;
    ExeArchiveList(store, &list);
    EXPECT_GE(list.capacity, 65536u);
    std::map<std::pair<uint32_t, int>, std::pair<uint32_t, uint32_t>> seen;   // (smallest, stream) -> (largest, size)
    for (const ExeArchiveListRecord& r : list) {
        EXPECT_EQ(r.flags, 0);
        // The record gives a range rather than an index, so the entry is found again through the
        // largest id, which leads to the same file as the others.
        EXPECT_EQ(r.offset, store->mft[ExeArchiveFindStream(store, r.largestId, r.stream)].offset);
        seen[{r.smallestId, r.stream}] = {r.largestId, r.size};
    }
    // One record per stream, not per id: the file with three ids appears once, and 70 shows up
    // nowhere because it lies inside the range.
    const std::map<std::pair<uint32_t, int>, std::pair<uint32_t, uint32_t>> expected = {
        {{100, 0}, {100, 10}}, {{100, 4}, {100, 20}}, {{50, 0}, {300, 30}}};
    EXPECT_EQ(seen, expected);
}

// Trailers ----------------------------------------------------------------------------

TEST(ExeArchiveTrailer, RecordsAreCheckedAsTheFormatSays) {
    struct Case {
        const char* name;
        Bytes trailer;
        bool valid;
        // Compared for valid trailers alone; in the refused cases the 0 is just a filler.
        uint32_t uncompressed;
    };
    // A record is a 16-bit length that includes its 4-byte head, a 16-bit type and the data, low
    // byte first. So 8, 0, 0x01, 0x80, 0x10, 0x27, 0, 0 is a record of 8 bytes, type 0x8001, with
    // the value 0x2710 = 10000. The unknown type 5 is skipped, while the unknown 0x8002, with its
    // high bit set, is refused.
    const Case cases[] = {
        {"none", {}, true, 0},
        {"size record", {8, 0, 0x01, 0x80, 0x10, 0x27, 0, 0}, true, 10000},
        {"skipped record then size", {8, 0, 5, 0, 1, 2, 3, 4, 8, 0, 0x01, 0x80, 0x40, 0, 0, 0}, true, 64},
        {"size 0 means plain", {8, 0, 0x01, 0x80, 0, 0, 0, 0}, true, 0},
        {"record longer than the rest", {12, 0, 0x01, 0x80, 0x10, 0, 0, 0}, false, 0},
        {"size record of length 12", {12, 0, 0x01, 0x80, 1, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"unknown high type", {4, 0, 0x02, 0x80}, false, 0},
        {"record length below its head", {2, 0, 5, 0}, false, 0},
        {"two bytes left over", {4, 0, 5, 0, 1, 1}, false, 0},
    };
    for (const Case& c : cases) {
        // The trailer sits at the end of the stream, so 20 bytes of data go before it and the
        // parser has to find its start from the two lengths.
        Bytes stored = Noise(20, 1);
        stored.insert(stored.end(), c.trailer.begin(), c.trailer.end());
        // Starts at a value no case expects, so the cases with 0 show that the parser really sets
        // it.
        uint32_t size = 99;
        EXPECT_EQ(ExeArchiveParseTrailer(stored.data(), uint32_t(stored.size()), uint32_t(c.trailer.size()), &size),
                  c.valid)
            << c.name;
        if (c.valid) {
            EXPECT_EQ(size, c.uncompressed) << c.name;
        }
    }
    uint32_t size = 0;
    EXPECT_FALSE(ExeArchiveParseTrailer(Bytes(4).data(), 4, 8, &size));   // longer than the stream
}

TEST(ExeArchiveTrailer, CompressedStreamsAreStoredWithTheirTrailer) {
    auto file = NewArchive();
    Bytes stored = Noise(60, 1);
    const Bytes record = {8, 0, 0x01, 0x80, 100, 0, 0, 0};
    stored.insert(stored.end(), record.begin(), record.end());
    // The stored size of 68 is 60 bytes of data plus the 8-byte trailer, and the last argument
    // says how much of it is trailer.
    const uint32_t index = ExeArchiveWriteStream(file->store, 100, 0, stored.data(), 68, 8);
    file->Pump();
    uint32_t found = 0, size = 0, trailer = 0;
    ASSERT_TRUE(ExeArchiveGetStreamInfo(file->store, 100, 0, &found, &size, &trailer));
    EXPECT_EQ(std::make_tuple(found, size, trailer), std::make_tuple(index, 68u, 8u));
    EXPECT_FALSE(ExeArchiveGetStreamInfo(file->store, 100, 1, &found, &size, &trailer));
    const std::string dump = RunChecker({file->image}, true)[0];
    // The uncompressed size of 100 is in the record alone, so finding it in the dump shows that
    // the checker parsed the trailer from the image.
    EXPECT_NE(dump.find("\"trailer\": 8, \"uncompressed\": 100"), std::string::npos) << dump;
}

TEST(ExeArchiveRead, ReadStreamHandsTheEntrysCrcAndPlace) {
    auto file = NewArchive();
    const Bytes data = Noise(1000, 7);
    const uint32_t index = Put(*file, 100, 0, data);
    Bytes buffer(1000);
    uint32_t expected = 0;
    // This starts the read and hands out the CRC from the entry. The buffer must live until Pump
    // has run and is not filled before that; comparing the CRC is left to the caller.
    ExeArchiveReadStream(file->store, index, buffer.data(), &expected);
    file->Pump();
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(expected, CrcCompute(0, data.data(), 1000));
}

// Broken invariants ----------------------------------------------------------------

TEST(ExeArchiveDeathTest, BrokenInvariantsAreAssertions) {
    // In this style each death test runs in a newly started process instead of a plain fork, which
    // also works when the test program has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Bytes base = BaseImage();
    // Writing to an archive that was opened read-only.
    EXPECT_EXIT(
        {
            MemArchiveFile file(base);
            file.Open(false);
            PutRaw(file.store, 1, 0, Bytes{1});
        },
        ::testing::ExitedWithCode(1), "");
    // Adding an id that the directory already holds.
    EXPECT_EXIT(
        {
            MemArchiveFile file(base);
            file.Open(true);
            ExeArchiveDirAdd(file.store, 100, 16);
        },
        ::testing::ExitedWithCode(1), "");
    // Asking for a commit right after opening, when nothing has changed.
    EXPECT_EXIT(
        {
            MemArchiveFile file(base);
            file.Open(true);
            ExeArchiveCommit(file.store);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            MemArchiveFile file(base);
            file.Open(true);
            const uint32_t head = ExeArchiveDirLookup(file.store, 100);
            ExeArchiveMftNewEntry(file.store, 1, head);   // the file holds stream 1 already
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

// The independent checker must see damage, or its approval means nothing.
TEST(ExeArchiveChecker, ReportsDamage) {
    const Bytes good = BaseImage();
    // Opened read-only just to learn where the stream, directory and table lie. The damage is done
    // to copies of the image.
    MemArchiveFile probe(good);
    ASSERT_NE(probe.Open(false), nullptr);
    const MftEntry data = probe.store->mft[ExeArchiveFindStream(probe.store, 300, 0)];
    const MftEntry dir = probe.store->mft[MFT_INDEX_DIRECTORY];
    const uint64_t table = probe.store->header.mftOffset;
    struct Case {
        const char* name;
        uint64_t at;
        uint8_t flip;
        const char* fault;   // a word of the checker's report
    };
    // The table byte lies in entry 16, the first one after the system entries, and offset 28 is
    // the flags field of the header. Each case names the part of the report that must point to its
    // own kind of damage, so a checker that fails for another reason does not pass.
    const Case cases[] = {
        {"stream byte", data.offset + 100, 0x01, "CRC"},
        {"directory byte", dir.offset + 2, 0x10, "directory CRC"},
        {"table byte", table + 16 * 24 + 9, 0x02, "table CRC"},
        {"header magic", 0, 0x01, "magic"},
        {"corrupt flag", 28, 0x02, "marked corrupt"},
    };
    std::vector<Bytes> images;
    for (const Case& c : cases) {
        images.push_back(good);
        // XOR changes the byte whatever it held before, so no case can turn out to be undamaged.
        images.back()[c.at] ^= c.flip;
    }
    images.push_back(good);
    images.back()[28] |= 1;   // pending changes: readers do not consult the flag
    const std::vector<std::string> outputs = RunChecker(images, false);
    // Outputs come in the order of the images. The loop covers the damaged ones and leaves the
    // last, which must pass, for the check below.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(outputs[i].find(cases[i].fault), std::string::npos) << cases[i].name << ": " << outputs[i];
    EXPECT_EQ(outputs.back(), "ok\n");
}

}  // namespace
