// BTree: node splits, borrowing and merging on small trees, a long random run
// against std::multiset with the node invariants checked along the way, the
// best-fit search of the archive's free-block tree, and iteration.

#include "Base/rtl/BTree.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Ed.h"

namespace {

// The dot is escaped, so the pattern matches a literal dot in the name and not just any character
// there.
#define SOURCE_FILE_RE "BTree\\.cpp"

// The checked statement comes in through the variadic part, because the preprocessor would split a
// braced block at commas that stand outside parentheses.
#define EXPECT_ASSERTS(check, ...) KV_EXPECT_ASSERTS(SOURCE_FILE_RE, check, __VA_ARGS__)

// A record ordered by its key alone, so that records with equal keys but
// different tags are distinct copies that compare equal.
struct Rec {
    uint64_t key;
    uint32_t tag;
    uint32_t extra;
};

// Compares the keys instead of subtracting them: a 64-bit difference cut to int could lose its
// value, for example keys 0 and 0x100000000 would look equal. The context pointer is unused.
int CompareRec(const void* a, const void* b, void*) {
    const uint64_t x = static_cast<const Rec*>(a)->key;
    const uint64_t y = static_cast<const Rec*>(b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

uint64_t KeyOf(const void* record) {
    return static_cast<const Rec*>(record)->key;
}

class BTreeTest : public ::testing::Test {
protected:
    void SetUp() override { BTreeInit(&tree_, CompareRec, sizeof(Rec)); }
    void TearDown() override { BTreeDestroy(&tree_); }

    // The record lives on this function's stack, so the tree has to keep its own copy of it. The
    // tag tells apart records that share a key.
    void Insert(uint64_t key, uint32_t tag = 0) {
        const Rec rec{key, tag, 0};
        BTreeInsert(&tree_, &rec);
    }
    // The tag given here plays no part in the match, since CompareRec reads only the key: one
    // record with this key goes, whatever its tag.
    void Remove(uint64_t key) {
        const Rec rec{key, 0, 0};
        BTreeRemove(&tree_, &rec);
    }
    // The result points to the tree's own record, not to the local one used for searching, and is
    // null when no record has the key.
    const Rec* Find(uint64_t key) {
        const Rec rec{key, 0, 0};
        return static_cast<const Rec*>(BTreeFind(&tree_, &rec, CompareRec, nullptr));
    }

    // The keys of a node, e.g. "1 2 3".
    static std::string Keys(const BTreeNode* node) {
        std::ostringstream out;
        for (uint32_t i = 0; i < node->count; ++i)
            out << (i ? " " : "") << KeyOf(node->keys[i]);
        return out.str();
    }

    // The whole tree as nested keys, e.g. "[[1 2] 3 [4 5]]".
    static std::string Shape(const BTreeNode* node) {
        // Stands for an empty tree, whose root is null; null children of a leaf are skipped below
        // and do not print.
        if (!node)
            return "-";
        std::ostringstream out;
        out << "[";
        // Child i holds the keys before key i, so it is printed first; the last child follows the
        // loop. Each key is followed by a space, also the last of a leaf, so a leaf of 1 and 2
        // prints as "[1 2 ]". The expected shapes in the tests depend on this spacing.
        for (uint32_t i = 0; i < node->count; ++i) {
            if (node->children[i])
                out << Shape(node->children[i]) << " ";
            out << KeyOf(node->keys[i]) << " ";
        }
        if (node->children[node->count])
            out << Shape(node->children[node->count]);
        out << "]";
        return out.str();
    }

    // Checks the node invariants and gathers the keys in order.
    ::testing::AssertionResult Check(std::vector<uint64_t>* keys = nullptr) {
        std::vector<uint64_t> gathered;
        // -1 means that no leaf has been reached yet; the first leaf sets the depth that the
        // others must share.
        int leafDepth = -1;
        std::string error;
        if (tree_.root)
            Walk(tree_.root, 0, true, &gathered, &leafDepth, &error);
        // Tested before the order, because Walk stops at the first broken node and the gathered
        // keys are then incomplete.
        if (!error.empty())
            return ::testing::AssertionFailure() << error;
        // Equal neighbours pass, as the tree may hold several records with one key. An empty tree
        // passes too, with no keys gathered.
        if (!std::is_sorted(gathered.begin(), gathered.end()))
            return ::testing::AssertionFailure() << "keys out of order";
        if (keys)
            *keys = std::move(gathered);
        return ::testing::AssertionSuccess();
    }

    // Visits the subtree in key order, appending keys as it goes. The first broken rule is written
    // to error, and every loop and recursion then stops, so that message is the one reported.
    static void Walk(const BTreeNode* node, int depth, bool root, std::vector<uint64_t>* keys, int* leafDepth,
                     std::string* error) {
        // The root may go down to a single key, as after its first split; other nodes must keep at
        // least BTREE_MIN_KEYS. Returning on a bad count also keeps the loops below from indexing
        // by it.
        const uint32_t low = root ? 1 : BTREE_MIN_KEYS;
        if (node->count < low || node->count > BTREE_MAX_KEYS) {
            *error = "node of " + std::to_string(node->count) + " keys at depth " + std::to_string(depth);
            return;
        }
        // The first child decides what the node is, and the loop demands the same of the rest. It
        // runs up to and including count, because a node with n keys has n + 1 children.
        const bool leaf = node->children[0] == nullptr;
        for (uint32_t i = 0; i <= node->count; ++i)
            if ((node->children[i] == nullptr) != leaf) {
                *error = "leaf and inner children mixed";
                return;
            }
        if (leaf) {
            if (*leafDepth >= 0 && *leafDepth != depth)
                *error = "leaves at depths " + std::to_string(*leafDepth) + " and " + std::to_string(depth);
            *leafDepth = depth;
        }
        for (uint32_t i = 0; i < node->count && error->empty(); ++i) {
            if (!leaf)
                Walk(node->children[i], depth + 1, false, keys, leafDepth, error);
            keys->push_back(KeyOf(node->keys[i]));
        }
        if (!leaf && error->empty())
            Walk(node->children[node->count], depth + 1, false, keys, leafDepth, error);
    }

    // Every record from largest to smallest, by iteration.
    std::vector<uint64_t> Iterate() {
        std::vector<uint64_t> keys;
        BTreeIter iter;
        for (void* rec = BTreeIterBegin(&iter, &tree_); rec; rec = BTreeIterNext(&iter))
            keys.push_back(KeyOf(rec));
        // Needed even though the loop ran to the end: the iterator stays counted in
        // activeIterators until it is ended, and changing the tree before that asserts.
        BTreeIterEnd(&iter);
        return keys;
    }

    BTree tree_;
};

// Sixteen keys fill one leaf. The seventeenth splits it around the median of 1 to 17, which is 9,
// leaving (17 - 1) / 2 = 8 keys on each side, whether the keys arrive ascending, descending or
// shuffled.
TEST_F(BTreeTest, SeventeenthInsertSplitsTheRootLeaf) {
    std::vector<uint64_t> orders[3] = {{}, {}, {}};
    for (uint64_t k = 1; k <= 17; ++k) {
        orders[0].push_back(k);
        orders[1].push_back(18 - k);
        orders[2].push_back(k);
    }
    std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(7));
    for (const auto& order : orders) {
        for (size_t i = 0; i < 16; ++i)
            Insert(order[i]);
        ASSERT_NE(tree_.root, nullptr);
        EXPECT_EQ(tree_.root->count, 16u);
        EXPECT_EQ(tree_.root->children[0], nullptr);
        Insert(order[16]);
        ASSERT_EQ(tree_.root->count, 1u);
        EXPECT_EQ(KeyOf(tree_.root->keys[0]), 9u);
        EXPECT_EQ(Keys(tree_.root->children[0]), "1 2 3 4 5 6 7 8");
        EXPECT_EQ(Keys(tree_.root->children[1]), "10 11 12 13 14 15 16 17");
        EXPECT_TRUE(Check());
        BTreeClear(&tree_);
        EXPECT_EQ(tree_.root, nullptr);
    }
}

// Keys 1 to 17 give two leaves of 8 around the separator 9, so any removal leaves one of them
// short. With a ninth key, the sibling can lend: removing 1 from 1 to 18 brings 9 down into the
// left leaf and moves 10 up. Without one, 7 keys, the separator and 8 keys merge into a single
// root of 16.
TEST_F(BTreeTest, ShortLeafBorrowsOrMerges) {
    struct Case {
        const char* name;
        std::vector<uint64_t> inserts;
        uint64_t removed;
        const char* shape;
    };
    std::vector<uint64_t> upTo17, upTo18, zeroTo17;
    for (uint64_t k = 1; k <= 18; ++k) {
        upTo18.push_back(k);
        if (k <= 17) {
            upTo17.push_back(k);
            zeroTo17.push_back(k);
        }
    }
    // Inserted last, after 17 keys have already split the root, so 0 lands in the left leaf and
    // makes that the one with a key to spare.
    zeroTo17.push_back(0);
    const Case cases[] = {
        {"borrow from the right", upTo18, 1, "[[2 3 4 5 6 7 8 9 ] 10 [11 12 13 14 15 16 17 18 ]]"},
        {"borrow from the left", zeroTo17, 17, "[[0 1 2 3 4 5 6 7 ] 8 [9 10 11 12 13 14 15 16 ]]"},
        {"merge with the right", upTo17, 1, "[2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 ]"},
        {"merge with the left", upTo17, 17, "[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 ]"},
        {"separator", upTo17, 9, "[1 2 3 4 5 6 7 8 10 11 12 13 14 15 16 17 ]"},
    };
    for (const Case& c : cases) {
        for (const uint64_t k : c.inserts)
            Insert(k);
        Remove(c.removed);
        EXPECT_EQ(Shape(tree_.root), c.shape) << c.name;
        EXPECT_TRUE(Check()) << c.name;
        BTreeClear(&tree_);
    }
}

TEST_F(BTreeTest, RemovingEverythingLeavesANullRoot) {
    // Two levels hold at most 16 + 17 * 16 = 288 keys, so 500 force a third level, and the
    // removals have to shrink the tree through inner nodes as well.
    std::vector<uint64_t> keys(500);
    for (uint64_t k = 0; k < keys.size(); ++k)
        keys[k] = k;
    std::mt19937 rng(11);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (const uint64_t k : keys)
        Insert(k);
    ASSERT_TRUE(Check());
    std::shuffle(keys.begin(), keys.end(), rng);
    for (const uint64_t k : keys) {
        Remove(k);
        ASSERT_EQ(Find(k), nullptr);
    }
    EXPECT_EQ(tree_.root, nullptr);
    Insert(3);   // still usable
    EXPECT_EQ(Iterate(), std::vector<uint64_t>{3});
}

TEST_F(BTreeTest, RemovingAnAbsentRecordChangesNothing) {
    Remove(5);   // empty tree
    EXPECT_EQ(tree_.root, nullptr);
    for (uint64_t k = 0; k < 300; ++k)
        Insert(2 * k);
    // The shape is compared, not just the keys, so that a removal which finds nothing but still
    // moves keys between nodes is noticed.
    const std::string before = Shape(tree_.root);
    // The tree holds the even numbers 0 to 598: 1 and 299 fall into gaps between keys, and the
    // others lie beyond the largest.
    for (const uint64_t absent : {1ull, 299ull, 599ull, 601ull, 100000ull})
        Remove(absent);
    EXPECT_EQ(Shape(tree_.root), before);
}

TEST_F(BTreeTest, EqualRecordsAreKeptSideBySide) {
    Insert(5, 1);
    Insert(5, 2);
    Insert(4, 3);
    EXPECT_EQ(Iterate(), (std::vector<uint64_t>{5, 5, 4}));
    const Rec* found = Find(5);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, 5u);
    // Either copy is acceptable, since the comparison cannot tell them apart.
    EXPECT_TRUE(found->tag == 1 || found->tag == 2);
    Remove(5);
    EXPECT_EQ(Iterate(), (std::vector<uint64_t>{5, 4}));
    Remove(5);
    EXPECT_EQ(Find(5), nullptr);
    EXPECT_EQ(Iterate(), std::vector<uint64_t>{4});

    // Many equal records spread over several levels.
    for (uint32_t i = 0; i < 200; ++i)
        Insert(i % 3, i);
    EXPECT_TRUE(Check());
    // Of the values 0 to 199, 67 are divisible by 3 (0, 3, up to 198), so this removes exactly the
    // records with key 0, one per call.
    for (uint32_t i = 0; i < 67; ++i)
        Remove(0);
    EXPECT_EQ(Find(0), nullptr);
    EXPECT_NE(Find(1), nullptr);
    EXPECT_TRUE(Check());
}

TEST_F(BTreeTest, IterationRunsFromLargestToSmallest) {
    BTreeIter iter;
    EXPECT_EQ(BTreeIterBegin(&iter, &tree_), nullptr);
    // Beginning on an empty tree returns null but still registers the iterator, so it has to be
    // ended like any other.
    EXPECT_EQ(tree_.activeIterators, 1u);
    BTreeIterEnd(&iter);
    EXPECT_EQ(tree_.activeIterators, 0u);
    BTreeIterEnd(&iter);   // ending twice does nothing
    EXPECT_EQ(tree_.activeIterators, 0u);

    for (const uint64_t k : {3, 1, 5, 2, 4})
        Insert(k);
    EXPECT_EQ(Iterate(), (std::vector<uint64_t>{5, 4, 3, 2, 1}));

    void* first = BTreeIterBegin(&iter, &tree_);
    EXPECT_EQ(KeyOf(first), 5u);
    // Four steps return 4, 3, 2 and 1; the next one runs off the end, and asking again keeps
    // giving null.
    for (int i = 0; i < 4; ++i)
        BTreeIterNext(&iter);
    EXPECT_EQ(BTreeIterNext(&iter), nullptr);
    EXPECT_EQ(BTreeIterNext(&iter), nullptr);
    BTreeIterEnd(&iter);
}

TEST_F(BTreeTest, RecordsAreCopies) {
    Rec rec{7, 70, 700};
    BTreeInsert(&tree_, &rec);
    rec.tag = 0;
    const Rec* found = Find(7);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, &rec);
    EXPECT_EQ(found->tag, 70u);
    EXPECT_EQ(found->extra, 700u);
    // The key is read straight through the returned pointer, so the stored copy must be aligned
    // for a 64-bit value.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(found) % alignof(uint64_t), 0u);
}

TEST_F(BTreeTest, RandomRunMatchesMultiset) {
    std::mt19937 rng(0xB7EE);
    std::multiset<uint64_t> model;
    for (uint32_t op = 0; op < 100000; ++op) {
        // Phases of growth and shrinkage, so that the tree gains and loses levels.
        const bool growing = (op / 20000) % 2 == 0;
        // With only 3000 possible keys in 100000 operations, the run meets both duplicates and
        // removals of absent keys.
        const uint64_t key = rng() % 3000;
        if (rng() % 100 < (growing ? 70u : 30u)) {
            Insert(key, op);
            model.insert(key);
        } else {
            Remove(key);
            // Erases through an iterator to drop one copy, as the tree does; erasing by key would
            // drop all equal ones.
            const auto it = model.find(key);
            if (it != model.end())
                model.erase(it);
        }
        if (op % 1000 == 999) {
            std::vector<uint64_t> keys;
            ASSERT_TRUE(Check(&keys)) << "after operation " << op;
            ASSERT_EQ(keys, std::vector<uint64_t>(model.begin(), model.end())) << "after operation " << op;
            const uint64_t probe = rng() % 3000;
            ASSERT_EQ(Find(probe) != nullptr, model.count(probe) > 0) << probe;
        }
    }
    EXPECT_GT(model.size(), 1000u);
    EXPECT_EQ(Iterate(), std::vector<uint64_t>(model.rbegin(), model.rend()));
    // Drains the tree in ascending order, so that each removal takes the smallest remaining key.
    for (const uint64_t k : std::vector<uint64_t>(model.begin(), model.end()))
        Remove(k);
    EXPECT_EQ(tree_.root, nullptr);
}

// The archive's free-block records: ordered by size, then offset.
struct FreeBlock {
    uint64_t offset;
    uint32_t size;
    uint32_t flags;
};

int CompareBySize(const void* a, const void* b, void*) {
    const FreeBlock* x = static_cast<const FreeBlock*>(a);
    const FreeBlock* y = static_cast<const FreeBlock*>(b);
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    return x->offset < y->offset ? -1 : x->offset > y->offset ? 1 : 0;
}

// The same order, noting the smallest visited block at or above the sought one.
int CompareNotingFit(const void* a, const void* b, void* user) {
    const int order = CompareBySize(a, b, nullptr);
    const FreeBlock** best = static_cast<const FreeBlock**>(user);
    const FreeBlock* key = static_cast<const FreeBlock*>(b);
    // The first argument is the sought block and the second the visited one. Seeking size 100 and
    // visiting 150, 80 and 120 notes 150, skips 80 and then replaces 150 with 120. The best fit
    // lies on the search path, so noting visited blocks is enough to find it.
    if (order <= 0 && (!*best || CompareBySize(key, *best, nullptr) < 0))
        *best = key;
    return order;
}

TEST(BTreeFind, NotedCandidatesGiveTheBestFit) {
    BTree tree;
    BTreeInit(&tree, CompareBySize, sizeof(FreeBlock));
    std::set<std::pair<uint32_t, uint64_t>> model;
    std::mt19937 rng(99);
    for (uint32_t i = 0; i < 5000; ++i) {
        const FreeBlock block{uint64_t(rng() % 100000) * 4096, uint32_t(1 + rng() % 20000), 0};
        // The set refuses a repeated size and offset, and the tree then skips it too, so both hold
        // the same distinct blocks.
        if (model.insert({block.size, block.offset}).second)
            BTreeInsert(&tree, &block);
    }
    for (uint32_t i = 0; i < 3000; ++i) {
        // Offset 0 sorts no later than any block of the same size, so an exact size counts as a
        // fit. Sizes above 20000 exceed every block and must leave best null.
        const FreeBlock want{0, uint32_t(rng() % 21000), 0};
        const FreeBlock* best = nullptr;
        BTreeFind(&tree, &want, CompareNotingFit, &best);
        const auto fit = model.lower_bound({want.size, 0});
        if (fit == model.end()) {
            EXPECT_EQ(best, nullptr) << want.size;
        } else {
            ASSERT_NE(best, nullptr) << want.size;
            EXPECT_EQ(best->size, fit->first);
            EXPECT_EQ(best->offset, fit->second);
        }
    }
    // The tree's own order finds exact blocks.
    const auto some = *std::next(model.begin(), long(model.size() / 2));
    // The pair holds size before offset, while the record starts with the offset, hence the
    // swapped order.
    const FreeBlock exact{some.second, some.first, 0};
    const FreeBlock* found = static_cast<const FreeBlock*>(BTreeFind(&tree, &exact, CompareBySize, nullptr));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->offset, some.second);
    BTreeDestroy(&tree);
}

// Each block leaves its iterator open, so the change that follows must assert. This holds for an
// empty tree as well: the first and third blocks begin iterating with no records.
TEST(BTreeDeathTest, ChangingAnIteratedTreeAsserts) {
    const Rec rec{1, 0, 0};
    EXPECT_ASSERTS("tree changed while iterated", {
        BTree tree;
        BTreeInit(&tree, CompareRec, sizeof(Rec));
        BTreeIter iter;
        BTreeIterBegin(&iter, &tree);
        BTreeInsert(&tree, &rec);
    });
    EXPECT_ASSERTS("tree changed while iterated", {
        BTree tree;
        BTreeInit(&tree, CompareRec, sizeof(Rec));
        BTreeInsert(&tree, &rec);
        BTreeIter iter;
        BTreeIterBegin(&iter, &tree);
        BTreeRemove(&tree, &rec);
    });
    EXPECT_ASSERTS("tree changed while iterated", {
        BTree tree;
        BTreeInit(&tree, CompareRec, sizeof(Rec));
        BTreeIter iter;
        BTreeIterBegin(&iter, &tree);
        BTreeClear(&tree);
    });
}

}  // namespace
