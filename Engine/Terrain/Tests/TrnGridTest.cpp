// Block grids and their iterators against a plain (W + 1) x (H + 1) array,
// the shadow store, and the chunk records, chain pool and scratch slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Terrain/MapIter.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCodec.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnMaps.h"
#include "TestSupport/KvTest.h"

namespace {

// Each grid is checked in two ways: one vertex at a time, then through iterators over random
// rectangles.
TEST(MapIterTest, EveryVertexHasItsOwnElementAndIteratorsWalkRuns)
{
    // A grid of w by h cells has one more vertex than cells each way, and the extra column and row
    // need a block of their own. A width of 64 gives 64 / 32 + 1 = 3 blocks, and 1056 gives 34.
    // The three sizes cover a square, a tall and a very wide map.
    for (auto [w, h] : {std::pair{64u, 64u}, std::pair{32u, 96u}, std::pair{1056u, 32u}}) {
        TrnFloatGrid grid;
        TrnGridCreate(&grid, w, h);
        EXPECT_EQ(grid.blocksAcross, w / 32 + 1);
        EXPECT_EQ(grid.blockRows, h / 32 + 1);
        // Distinct values everywhere: no two vertices share storage.
        for (uint32_t y = 0; y <= h; ++y)
            for (uint32_t x = 0; x <= w; ++x)
                *TrnGridAt(&grid, x, y) = float(y * 4096 + x);
        // Reading starts only after every vertex is written, so two vertices sharing storage would
        // show up as an overwritten value. The pattern y * 4096 + x stays distinct because x never
        // reaches 4096, and a float holds the largest value used here exactly.
        for (uint32_t y = 0; y <= h; ++y)
            for (uint32_t x = 0; x <= w; ++x)
                ASSERT_EQ(TrnGridGet(&grid, x, y), float(y * 4096 + x)) << w << "x" << h << " at " << x << "," << y;

        // Random rectangles read run by run give the same values, row by row.
        std::mt19937 rng(w + h);
        for (int round = 0; round < 200; ++round) {
            const uint32_t x0 = rng() % (w + 1), y0 = rng() % (h + 1);
            // The end corner is exclusive and lies at least one past the start. With w = 64 and x0
            // = 64 the modulus is 1, so x1 is 65: the last column alone, never an empty rectangle.
            const uint32_t x1 = x0 + 1 + rng() % (w + 1 - x0), y1 = y0 + 1 + rng() % (h + 1 - y0);
            TrnFloatIter it;
            TrnGridIterInit(&it, &grid, x0, y0, x1, y1);
            for (uint32_t y = y0; y < y1; ++y) {
                for (uint32_t x = x0; x < x1; ++x) {
                    // The caller steps current itself, and last is the run's final element, not
                    // one past it. Advancing just before a read, rather than after one, means the
                    // iterator is never moved on once the rectangle's last element has been read.
                    if (it.current > it.last)
                        TrnGridIterAdvance(&it);
                    ASSERT_EQ(*it.current, float(y * 4096 + x)) << x0 << "," << y0 << "-" << x1 << "," << y1;
                    ++it.current;
                }
            }
        }
        TrnGridDestroy(&grid);
    }
}

TEST(MapIterTest, RunsCornersAndRestarts)
{
    TrnByteGrid grid;
    TrnGridCreate(&grid, 64, 64);
    ASSERT_EQ(grid.blocks.Count(), 9u);
    *TrnGridAt(&grid, 64, 64) = 77;
    // Vertex (64, 64) falls in block (2, 2) of a 3 x 3 arrangement, index 2 + 2 * 3 = 8, and is
    // that block's first element.
    EXPECT_EQ(TrnGridAt(&grid, 64, 64), grid.blocks[8]);   // the corner edge block
    EXPECT_EQ(TrnGridGet(&grid, 64, 64), 77);

    TrnByteIter it;
    TrnGridIterInit(&it, &grid, 30, 5, 40, 6);   // columns 30 to 39
    // A run ends at a block border. Columns 30 and 31 lie in the first block, so the run is 2 long
    // and last is 1 past current; columns 32 to 39 follow as a run of 8.
    EXPECT_EQ(it.run, 2u);
    EXPECT_EQ(it.last - it.current, 1);
    TrnGridIterAdvance(&it);
    EXPECT_EQ(it.x, 32u);
    EXPECT_EQ(it.run, 8u);
    EXPECT_EQ(it.current, TrnGridAt(&grid, 32, 5));

    // Past the last row of the last block row the iterator starts over at
    // (0, 0); rows of the edge block row before it are still inside.
    TrnGridIterInit(&it, &grid, 10, 64, 20, 65);
    // Columns 10 to 19 sit in one block, so a single advance finishes the row. It steps to row 65
    // although the rectangle ended there: the caller has to count the rows.
    TrnGridIterAdvance(&it);
    EXPECT_EQ(it.y, 65u);
    TrnGridIterInit(&it, &grid, 10, 95, 20, 96);
    // Three block rows of 32 hold rows 0 to 95, so the step from row 95 to 96 leaves the storage.
    TrnGridIterAdvance(&it);
    EXPECT_EQ(it.x, 0u);
    EXPECT_EQ(it.y, 0u);
    EXPECT_EQ(it.current, TrnGridAt(&grid, 0, 0));
    // A seek to a row outside the blocks lands on the same origin as an advance does.
    TrnGridIterSeek(&it, 3, 97);
    EXPECT_EQ(it.x, 0u);
    EXPECT_EQ(it.y, 0u);
    TrnGridDestroy(&grid);
}

TEST(MapIterTest, ABlockOutsideTheGridIsAProgrammingError)
{
    // A 32 x 32 grid has two block rows, which hold rows 0 to 63. Row 64 is the first one without
    // a block; row 33 would still be inside.
    KV_EXPECT_ASSERTS("MapIter\\.cpp", ".*", {
        TrnByteGrid grid;
        TrnGridCreate(&grid, 32, 32);
        TrnGridGet(&grid, 0, 64);
    });
}

TEST(TrnShadowStoreTest, ClearSharesOneEncodingAndWriteReadRoundTrips)
{
    TrnMaps maps;
    // A map of 96 x 64 has 3 x 2 chunks, which is why six entries are walked below with k = column
    // + 3 * row.
    TrnMapsCreate(&maps, 96, 64);
    TrnShadowStore& store = maps.shadows;
    TrnShadowStoreClear(&store);
    // The buffer starts with non-zero bytes, so a decode that left part of it unwritten would not
    // compare equal to zeros.
    std::vector<uint8_t> grid(TRN_SHADOW_GRID_BYTES, 0xCC);
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(store.entries[k].offset, store.entries[0].offset);
        EXPECT_EQ(store.entries[k].length, store.entries[0].length);
        ASSERT_TRUE(TrnShadowStoreDecode(&store, k % 3, k / 3, grid.data()));
        EXPECT_EQ(grid, std::vector<uint8_t>(TRN_SHADOW_GRID_BYTES, 0));
    }
    // The coded bytes amount to a single encoding, though six entries refer to it.
    EXPECT_EQ(store.coded.Count(), store.entries[0].length);

    // Distinct records per chunk: some empty, some coded images.
    std::mt19937 rng(3);
    // The body is built by hand in the store's serialized form. Each chunk, row by row, has a
    // four-byte length with the low byte first, that many coded bytes, and then a mask of 128
    // bytes.
    Array body;
    ArrayInit(&body);
    std::vector<std::vector<uint8_t>> images;
    for (uint32_t k = 0; k < 6; ++k) {
        std::vector<uint8_t> image(TRN_SHADOW_GRID_BYTES);
        for (auto& b : image)
            b = (rng() % 4 == 0) ? uint8_t(rng()) : 0;
        Array coded;
        ArrayInit(&coded);
        // Chunk 2 gets length 0 and so no coded bytes, but its mask still follows. This covers the
        // empty record in the middle of the sequence.
        const uint32_t length = k == 2 ? 0 : TrnShadowEncodeRows(image.data(), 272, 34, 272, &coded);
        const uint8_t len[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 0};
        ArrayAppend(&body, 1, len, 4);
        if (length)
            ArrayAppend(&body, 1, coded.data, length);
        std::vector<uint8_t> mask(128);
        for (auto& b : mask)
            b = uint8_t(rng());
        ArrayAppend(&body, 1, mask.data(), 128);
        ArrayFree(&coded);
        images.push_back(image);
    }
    const uint8_t* cursor = static_cast<const uint8_t*>(body.data);
    const uint8_t* end = cursor + body.count;
    ASSERT_TRUE(TrnShadowStoreRead(&store, &cursor, end));
    EXPECT_EQ(cursor, end);
    for (uint32_t k = 0; k < 6; ++k) {
        // The image made for chunk 2 never went into the body, so there is nothing to compare its
        // decode with.
        if (k == 2)
            continue;
        ASSERT_TRUE(TrnShadowStoreDecode(&store, k % 3, k / 3, grid.data()));
        EXPECT_EQ(grid, images[k]) << k;
    }
    Array again;
    ArrayInit(&again);
    // Writing straight after reading must give back the same bytes, which also covers the masks
    // and the empty record that the decode loop does not check.
    TrnShadowStoreWrite(&store, &again);
    ASSERT_EQ(again.count, body.count);
    EXPECT_EQ(std::memcmp(again.data, body.data, body.count), 0);

    // A record that runs past the body fails the read with a log line.
    cursor = static_cast<const uint8_t*>(body.data);
    // The cursor was moved by the first read and is set back before this one. An end one byte
    // short cuts into the last chunk's mask.
    EXPECT_FALSE(TrnShadowStoreRead(&store, &cursor, end - 1));
    ArrayFree(&again);
    ArrayFree(&body);
    TrnMapsDestroy(&maps);
}

// Every test gets its own table of 4 x 3 chunks. TearDown destroys it unconditionally, so a test
// that destroys the table itself must create it again.
struct ChunkFixture : ::testing::Test {
    TrnChunkTable table;
    void SetUp() override { TrnChunkTableCreate(&table, 4, 3); }
    void TearDown() override { TrnChunkTableDestroy(&table); }
};

TEST_F(ChunkFixture, RecordsAreSharedAndReusedFromTheFreeList)
{
    TrnChunkRec* a = TrnChunkAcquire(&table, 1, 2);
    // Acquiring an occupied slot returns the record already there. Acquires are not counted: the
    // single release further down empties the slot.
    EXPECT_EQ(TrnChunkAcquire(&table, 1, 2), a);
    EXPECT_EQ(TrnChunkGet(&table, 1, 2), a);
    EXPECT_EQ(a->flags, 0xa00u);
    EXPECT_EQ(a->textureLevel, -1);
    EXPECT_EQ(a->box, &a->boxA);
    EXPECT_EQ(a->boxA.leafCount, 1u);
    EXPECT_EQ(a->boxA.splitBits[0], 255);
    // Chunk rows count down from the rectangle's upper y. For chunk (1, 2), x is 1000 + 3072 =
    // 4072 and y is 9216 - 2 * 3072 = 3072.
    const float rect[4] = {1000, 0, 1000 + 4 * 3072, 3 * 3072};
    TrnChunkSetPosition(a, 1, 2, rect);
    EXPECT_EQ(a->x, 1000.0f + 3072.0f);
    EXPECT_EQ(a->y, 3072.0f);

    const uint16_t values[20] = {1, 2, 3};
    a->boxA.chainHead = TrnChainAlloc(&table.chains, values, 20);
    // The 24 entries are the 4 inline ones plus the 20 in the chain, so the counts agree with the
    // chain when the record is released.
    a->boxA.entryCount = 24;
    a->boxA.inlineCount = 4;
    TrnChunkRelease(&table, 1, 2);
    EXPECT_EQ(TrnChunkGet(&table, 1, 2), nullptr);
    EXPECT_TRUE(a->flags & TRN_CHUNK_FREE);
    // The freed record comes back for a different slot, and must look newly made: no flag, chain
    // head or count from its earlier use may remain.
    TrnChunkRec* b = TrnChunkAcquire(&table, 3, 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->flags, 0xa00u);
    EXPECT_EQ(b->boxA.chainHead, 0);
    EXPECT_EQ(b->boxA.entryCount, 0);
}

// An object that counts its destructions.
struct CCounted : CRefCounted {
    explicit CCounted(int* gone) : gone_(gone) {}
    ~CCounted() override { ++*gone_; }
    // Points to the test's own counter, which has to outlive every object made with it.
    int* gone_;
};

// Every handle a chunk record holds (its geosets, materials, models and
// light texture) is closed when the record is released and when the
// table goes with a record still in use: no object is left alive.
TEST_F(ChunkFixture, ReleasedAndDestroyedRecordsCloseEveryHandle)
{
    int gone = 0;
    auto fill = [&](TrnChunkRec* rec) {
        for (HHandle* h : {&rec->geoset, &rec->pendingGeoset, &rec->material, &rec->pendingMaterial, &rec->model,
                           &rec->chunkTexture, &rec->borderModel})
            *h = HandleCreate(new CCounted(&gone), u"HTest", HANDLE_KEY_NONE, nullptr, nullptr);
    };
    // Taken before any handle is made, so the last comparison finds leaked handles as well as
    // leaked objects.
    const uint32_t live = HandleLiveCount();
    fill(TrnChunkAcquire(&table, 0, 0));
    TrnChunkRelease(&table, 0, 0);
    EXPECT_EQ(gone, 7);
    fill(TrnChunkAcquire(&table, 2, 1));
    // The record at (2, 1) is still in its slot here, so the table has to close its seven handles
    // itself, bringing the count to 14.
    TrnChunkTableDestroy(&table);
    EXPECT_EQ(gone, 14);
    EXPECT_EQ(HandleLiveCount(), live);
    // The fixture's TearDown destroys the table once more and needs a valid one.
    TrnChunkTableCreate(&table, 4, 3);
}

TEST_F(ChunkFixture, ChainsTakeCeilOfSixteenBlocksAndFreedBlocksComeFirst)
{
    uint16_t values[40];
    for (uint16_t i = 0; i < 40; ++i)
        values[i] = uint16_t(100 + i);
    // A block holds 16 values, so 17 values take two blocks. Block 0 is never handed out, because
    // index 0 marks the end of a chain.
    const uint16_t chain = TrnChainAlloc(&table.chains, values, 17);
    EXPECT_EQ(table.chains.blocks.Count(), 3u);   // block 0 and two blocks
    const TrnChainBlock& first = table.chains.blocks[chain];
    ASSERT_NE(first.next, 0);
    EXPECT_EQ(first.values[15], 115);
    EXPECT_EQ(table.chains.blocks[first.next].values[0], 116);
    EXPECT_EQ(table.chains.blocks[first.next].next, 0);
    TrnChainFree(&table.chains, chain);
    // 32 values fill exactly two blocks. Both come from the chain just freed, so the pool stays at
    // 3; the next single value finds none free and the pool grows to 4.
    const uint16_t again = TrnChainAlloc(&table.chains, values, 32);
    EXPECT_EQ(table.chains.blocks.Count(), 3u);
    EXPECT_NE(again, 0);
    TrnChainAlloc(&table.chains, values, 1);
    EXPECT_EQ(table.chains.blocks.Count(), 4u);
}

TEST_F(ChunkFixture, TheRectangleWalkVisitsRowByRowAndChecksItsBounds)
{
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    TrnChunkAcquire(&table, 2, 1);
    uint32_t held = 0;
    struct Ctx {
        std::vector<std::pair<uint32_t, uint32_t>>* seen;
        uint32_t* held;
        TrnChunkTable* table;
    } ctx{&seen, &held, &table};
    // The end column and row are exclusive: columns 1 to 3 and rows 1 to 2, six slots in all. The
    // callback captures nothing, so its state travels through the user pointer.
    TrnChunkWalk(&table, 1, 1, 4, 3,
                 [](TrnChunkRec** slot, uint32_t cx, uint32_t cy, void* user) {
                     Ctx* c = static_cast<Ctx*>(user);
                     c->seen->push_back({cx, cy});
                     // The walk passes the slot's address even where no record is held, hence the
                     // null check; only (2, 1) adds to the count.
                     EXPECT_EQ(slot, &c->table->slots[cx + cy * 4]);
                     *c->held += *slot != nullptr;
                 },
                 &ctx);
    const std::vector<std::pair<uint32_t, uint32_t>> expect = {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}};
    EXPECT_EQ(seen, expect);
    EXPECT_EQ(held, 1u);
    auto none = [](TrnChunkRec**, uint32_t, uint32_t, void*) {};
    TrnChunkWalk(&table, 2, 2, 2, 3, none, nullptr);   // empty: nothing visited
    // An end column of 5 exceeds the table's 4 columns. The next call has its start past its end,
    // which asserts too, while an equal start and end is merely empty.
    KV_EXPECT_ASSERTS("TrnChunk\\.cpp", ".*", TrnChunkWalk(&table, 0, 0, 5, 1, none, nullptr));
    KV_EXPECT_ASSERTS("TrnChunk\\.cpp", ".*", TrnChunkWalk(&table, 2, 0, 1, 1, none, nullptr));
}

TEST(TrnChunkLinkTest, NeighboursLinkOnlyInsideTheGridAndWhenBuilt)
{
    const float rect[4] = {0, 0, 3 * 3072, 2 * 3072};
    ITerrain* t = TrnCreateEmpty(rect, 0);
    ASSERT_EQ(t->chunksAcross, 3u);
    ASSERT_EQ(t->chunksDown, 2u);
    TrnChunkRec* left = TrnChunkAcquire(&t->chunks, 0, 0);
    TrnChunkRec* right = TrnChunkAcquire(&t->chunks, 1, 0);
    TrnChunkRec* below = TrnChunkAcquire(&t->chunks, 0, 1);
    // Only the right chunk is marked built. The one below exists but is not, which tells the two
    // conditions for linking apart.
    right->flags |= TRN_CHUNK_BUILT;
    left->neighbours[0] = left;   // stale value that linking must clear
    // Linking works both ways: the built neighbour also gets its pointer back to this chunk.
    // Indices 0 to 3 are left, right, above and below, so 0 and 2 fall outside the grid for chunk
    // (0, 0).
    TrnChunkLinkNeighbours(t, 3, 2, 0, 0);
    EXPECT_EQ(left->neighbours[0], nullptr);
    EXPECT_EQ(left->neighbours[1], right);
    EXPECT_EQ(right->neighbours[0], left);
    EXPECT_EQ(left->neighbours[2], nullptr);
    EXPECT_EQ(left->neighbours[3], nullptr);   // not built
    (void)below;
    // A released record is forgotten by its neighbours.
    TrnChunkRelease(&t->chunks, 0, 0);
    // Without this, the neighbour would keep pointing to a record that the free list may hand out
    // for another chunk.
    EXPECT_EQ(right->neighbours[0], nullptr);
    TrnDestroy(t);
}

TEST(TrnChunkLinkTest, ProgrammingErrorsAssert)
{
    // Column 2 is the first outside a table two chunks wide.
    KV_EXPECT_ASSERTS("TrnChunk\\.cpp", ".*", {
        TrnChunkTable table;
        TrnChunkTableCreate(&table, 2, 2);
        TrnChunkGet(&table, 2, 0);
    });
    // Slot (1, 1) was never acquired, so there is no record to release.
    KV_EXPECT_ASSERTS("TrnChunk\\.cpp", ".*", {
        TrnChunkTable table;
        TrnChunkTableCreate(&table, 2, 2);
        TrnChunkRelease(&table, 1, 1);
    });
    // Slots run from 0 to 3. The two checks after this one cover beginning a slot twice without
    // ending it, and getting a slot that was not begun.
    KV_EXPECT_ASSERTS("TrnChunk\\.cpp", ".*", TrnQueryScratchBegin(4));
    KV_EXPECT_ASSERTS("TrnChunk\\.cpp", ".*", {
        TrnQueryScratchBegin(1);
        TrnQueryScratchBegin(1);
    });
    KV_EXPECT_ASSERTS("TrnChunk\\.cpp", ".*", TrnQueryScratchGet(2));
    // Slots begun and ended in turn.
    for (uint32_t slot = 0; slot < 4; ++slot) {
        // All four slots are open at the same time, and each is written over its full size before
        // any is ended.
        void* p = TrnQueryScratchBegin(slot);
        EXPECT_EQ(TrnQueryScratchGet(slot), p);
        std::memset(p, 1, TRN_QUERY_SCRATCH_BYTES);
    }
    for (uint32_t slot = 0; slot < 4; ++slot)
        TrnQueryScratchEnd(slot);
}

}  // namespace

namespace {

// A chunk's height bounds take its 33 x 33 vertices: the column and the row
// it shares with its right and lower neighbours included. A peak or a pit
// on a shared edge belongs to both chunks; the terrain's last column and
// row belong to the chunks beside them.
TEST(TrnHeightBoundsTest, ASharedEdgeVertexCountsForBothChunks)
{
    struct Case {
        const char* what;
        uint32_t x, y;     // the vertex raised (or lowered)
        float height;
        // For example, vertex (32, 5) is the last column of chunk (0, 0) and the first of chunk
        // (1, 0), giving bits 0 and 1. Vertex (64, 40) has no chunk to its right, so only chunk
        // (1, 1) takes it, bit 3.
        uint32_t chunks;   // bit c + 2r: the chunks (c, r) of the 2 x 2 whose bounds take it
    } const cases[] = {
        {"a peak on the shared column", 32, 5, 400, 0x1 | 0x2},
        {"a pit on the shared row", 7, 32, -900, 0x1 | 0x4},
        {"the shared corner", 32, 32, 250, 0xF},
        {"the last column", 64, 40, 300, 0x8},
        {"the last row", 10, 64, -50, 0x4},
        {"inside chunk (1, 0)", 40, 31, 600, 0x2},
    };
    // Two chunks of 3072 each way, which makes 64 cells and 65 vertices across.
    const float rect[4] = {0, 0, 6144, 6144};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ITerrain* t = TrnCreateEmpty(rect, 0);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->width, 64u);
        for (uint32_t y = 0; y <= 64; ++y)
            for (uint32_t x = 0; x <= 64; ++x)
                *TrnGridAt(&t->maps.heights, x, y) = 100;
        *TrnGridAt(&t->maps.heights, c.x, c.y) = c.height;
        // The bounds are computed from the heights as they now stand, so this has to follow the
        // writes. With all other vertices at 100, any difference comes from the one changed.
        TrnComputeHeightBounds(&t->maps);
        for (uint32_t k = 0; k < 4; ++k) {
            const bool takes = ((c.chunks >> k) & 1) != 0;
            const TrnHeightBounds& b = t->maps.bounds[k];
            // A peak moves only the highest value and a pit only the lowest. For the pit of -900,
            // chunks 0 and 2 expect -900 to 100, and the other two expect 100 for both.
            EXPECT_EQ(b.lowest, takes ? std::min(100.0f, c.height) : 100.0f) << "chunk " << k;
            EXPECT_EQ(b.highest, takes ? std::max(100.0f, c.height) : 100.0f) << "chunk " << k;
        }
        TrnDestroy(t);
    }
}

} // namespace
