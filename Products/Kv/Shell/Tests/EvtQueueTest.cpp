// Event queues: block sizes and reuse, reading with put-back, closing, and
// posts from several threads while a reader runs.
#include "Products/Kv/Shell/EvtQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Seen {
    uint32_t type;
    uint32_t size;
    bool live;
    std::vector<uint8_t> data;
};

struct Reader {
    std::vector<Seen> seen;
    uint32_t putBackAt = UINT32_MAX;   // record index answered with 0
    uint32_t stopAfter = UINT32_MAX;   // record index answered with 2
};

uint32_t Read(void* user, uint32_t type, uint32_t size, const void* data, bool live)
{
    auto* const reader = static_cast<Reader*>(user);
    const uint32_t index = static_cast<uint32_t>(reader->seen.size());
    if (index == reader->putBackAt)
        return 0;
    const auto* const bytes = static_cast<const uint8_t*>(data);
    reader->seen.push_back({type, size, live, std::vector<uint8_t>(bytes, bytes + size)});
    return index == reader->stopAfter ? 2 : 1;
}

class EvtQueueTest : public ::testing::Test {
protected:
    void SetUp() override { EvtQueueInit(&queue, true); }
    void TearDown() override { EvtQueueDestroy(&queue); }
    CEvtQueue queue {};
};

TEST_F(EvtQueueTest, BlockSizesFollowTheRecordSize)
{
    std::vector<uint8_t> big(20000, 0xAB);
    const uint8_t small[100] = {};
    ASSERT_EQ(EvtQueueTailCapacity(&queue), 0u);
    ASSERT_EQ(EvtQueuePost(&queue, 30, sizeof(small), small), 1u);
    EXPECT_EQ(EvtQueueTailCapacity(&queue), 8192u);
    // 4 + 20000 bytes do not fit the rest of the first block: a block of the
    // record's size rounded up to 1024.
    ASSERT_EQ(EvtQueuePost(&queue, 30, static_cast<uint32_t>(big.size()), big.data()), 1u);
    EXPECT_EQ(EvtQueueTailCapacity(&queue), 20480u);
    // A small record still fits the large tail block.
    ASSERT_EQ(EvtQueuePost(&queue, 30, sizeof(small), small), 1u);
    EXPECT_EQ(EvtQueueTailCapacity(&queue), 20480u);
    EXPECT_EQ(EvtQueuePending(&queue), 104u + 20004u + 104u);

    Reader reader;
    EXPECT_EQ(EvtQueueRun(&queue, Read, &reader), 3u);
    ASSERT_EQ(reader.seen.size(), 3u);
    EXPECT_EQ(reader.seen[1].data, big);
    EXPECT_TRUE(EvtQueueIsEmpty(&queue));
    EXPECT_EQ(EvtQueueSpareCount(&queue), 2u);
}

TEST_F(EvtQueueTest, SparesAreReusedAndFreedWhenAReaderStarts)
{
    const uint32_t word = 7;
    for (int i = 0; i < 3000; ++i)   // 8 bytes each: three blocks of 8192
        ASSERT_EQ(EvtQueuePost(&queue, 1, 4, &word), 1u);
    Reader reader;
    EvtQueueRun(&queue, Read, &reader);
    EXPECT_EQ(EvtQueueSpareCount(&queue), 3u);
    // A post takes a spare block instead of a new one.
    ASSERT_EQ(EvtQueuePost(&queue, 1, 4, &word), 1u);
    EXPECT_EQ(EvtQueueSpareCount(&queue), 2u);
    // The next reader frees the remaining spares first; the block it empties
    // becomes the only spare.
    EvtQueueRun(&queue, Read, &reader);
    EXPECT_EQ(EvtQueueSpareCount(&queue), 1u);
    // A reader on an empty queue leaves the spares alone.
    EvtQueueRun(&queue, Read, &reader);
    EXPECT_EQ(EvtQueueSpareCount(&queue), 1u);
    EXPECT_EQ(reader.seen.size(), 3001u);
}

// A block that carried a login record keeps none of its bytes once read.
TEST_F(EvtQueueTest, ReadBlocksAreWipedBeforeTheyWaitAsSpares)
{
    const char16_t record[] = u"account\0password: hunter2-secret";
    ASSERT_EQ(EvtQueuePost(&queue, 30, sizeof record, record), 1u);
    Reader reader;
    EXPECT_EQ(EvtQueueRun(&queue, Read, &reader), 1u);
    ASSERT_EQ(reader.seen.size(), 1u);
    EXPECT_EQ(std::memcmp(reader.seen[0].data.data(), record, sizeof record), 0);
    ASSERT_EQ(EvtQueueSpareCount(&queue), 1u);
    const char16_t secret[] = u"hunter2-secret";
    EXPECT_FALSE(EvtQueueSparesHold(&queue, secret, sizeof secret - sizeof(char16_t)));
    // Where the record was, the block now holds zeros.
    const uint8_t zeros[sizeof record] = {};
    EXPECT_TRUE(EvtQueueSparesHold(&queue, zeros, sizeof zeros));
}

TEST_F(EvtQueueTest, PutBackAndStopKeepTheRestInOrder)
{
    for (uint32_t i = 0; i < 6; ++i)
        ASSERT_EQ(EvtQueuePost(&queue, i, 4, &i), 1u);
    Reader first;
    first.putBackAt = 2;
    EXPECT_EQ(EvtQueueRun(&queue, Read, &first), 2u);
    EXPECT_EQ(EvtQueuePending(&queue), 4u * 8u);
    // Posted after the put-back: read after the records put back.
    const uint32_t later = 99;
    ASSERT_EQ(EvtQueuePost(&queue, 9, 4, &later), 1u);
    Reader second;
    second.stopAfter = 1;
    EXPECT_EQ(EvtQueueRun(&queue, Read, &second), 2u);
    Reader third;
    EXPECT_EQ(EvtQueueRun(&queue, Read, &third), 3u);
    std::vector<uint32_t> types;
    for (const Reader* r : {&first, &second, &third})
        for (const Seen& s : r->seen)
            types.push_back(s.type);
    EXPECT_EQ(types, (std::vector<uint32_t> {0, 1, 2, 3, 4, 5, 9}));
}

TEST_F(EvtQueueTest, LiveBitGatherPaddingAndClosing)
{
    CEvtQueue stream {};
    EvtQueueInit(&stream, false);
    const uint8_t three[3] = {1, 2, 3};
    ASSERT_EQ(EvtQueuePost(&stream, 5, sizeof(three), three), 1u);
    ASSERT_EQ(EvtQueuePostRecord(&stream, 6, true, 0, nullptr), 1u);
    EXPECT_TRUE(EvtQueueIsClosed(&stream));
    EXPECT_EQ(EvtQueuePostRecord(&stream, 7, false, 0, nullptr), 0u);
    EXPECT_EQ(EvtQueuePending(&stream), 8u + 4u);   // 3 bytes padded to 4
    Reader reader;
    EvtQueueRun(&stream, Read, &reader);
    ASSERT_EQ(reader.seen.size(), 2u);
    EXPECT_FALSE(reader.seen[0].live);
    EXPECT_EQ(reader.seen[0].data, (std::vector<uint8_t> {1, 2, 3}));
    EXPECT_TRUE(reader.seen[1].live);
    EvtQueueDestroy(&stream);

    const uint32_t header[3] = {8, 1, 5};
    const char* parts[2] = {"ab", "cde"};
    const void* pointers[2] = {parts[0], parts[1]};
    const uint32_t sizes[2] = {2, 3};
    ASSERT_EQ(EvtQueuePostGather(&queue, 30, sizeof(header), header, 2, pointers, sizes), 1u);
    ASSERT_EQ(EvtQueuePost(&queue, 4, 2, "xy", 3, "zzz"), 1u);
    EvtQueueRun(&queue, Read, &reader);
    ASSERT_EQ(reader.seen.size(), 4u);
    EXPECT_TRUE(reader.seen[2].live);
    ASSERT_EQ(reader.seen[2].size, 17u);
    EXPECT_EQ(std::memcmp(reader.seen[2].data.data() + 12, "abcde", 5), 0);
    EXPECT_EQ(std::string(reader.seen[3].data.begin(), reader.seen[3].data.end()), "xyzzz");
}

TEST_F(EvtQueueTest, PostsFromManyThreadsWhileReadingArriveOnceInOrder)
{
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kPerThread = 5000;
    std::atomic<uint32_t> done {0};
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (uint32_t i = 0; i < kPerThread; ++i) {
                const uint32_t value[2] = {t, i};
                // Sizes vary so that records of several block sizes interleave.
                std::vector<uint8_t> data(8 + (i % 7) * 1500, 0);
                std::memcpy(data.data(), value, sizeof(value));
                EvtQueuePost(&queue, 30, static_cast<uint32_t>(data.size()), data.data());
            }
            done.fetch_add(1);
        });
    }
    std::vector<uint32_t> next(kThreads, 0);
    bool ordered = true;
    auto drain = [&] {
        Reader reader;
        EvtQueueRun(&queue, Read, &reader);
        for (const Seen& s : reader.seen) {
            uint32_t value[2];
            std::memcpy(value, s.data.data(), sizeof(value));
            ordered = ordered && value[0] < kThreads && value[1] == next[value[0]];
            if (value[0] < kThreads)
                ++next[value[0]];
        }
    };
    while (done.load() < kThreads)
        drain();
    for (std::thread& poster : posters)
        poster.join();
    drain();
    EXPECT_TRUE(ordered);
    for (uint32_t t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kPerThread);
}

} // namespace
