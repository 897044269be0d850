// BTree: an in-memory ordered multiset of fixed-size records with a
// caller-supplied order. Inserted records are copied into a block pool of the
// tree's own ("BTreeSpare"); nodes of at most 16 keys point at the copies.
// Every node but the root holds 8-16 keys once an insertion or removal is
// done. Equal records may be stored side by side. Not locked: the owner
// serialises access. Changing a tree while an iterator runs asserts.
#pragma once

#include <cstdint>

#include "Base/rtl/Mem.h"

// Order of two records: negative, zero or positive as a sorts before, with
// or after b. user is the value passed to BTreeFind (null inside the tree).
typedef int (*BTreeCompareFunc)(const void* a, const void* b, void* user);

constexpr uint32_t BTREE_MAX_KEYS = 16;
constexpr uint32_t BTREE_MIN_KEYS = 8;

// A node (allocated singly). Key k (1-16) is keys[k - 1]; it lies between
// children[k - 1] and children[k]. Every child of a leaf is null.
struct BTreeNode {
    uint32_t count;                            // keys held: 1-16 (0 only transiently in the root)
    BTreeNode* children[BTREE_MAX_KEYS + 1];
    void* keys[BTREE_MAX_KEYS];
};

struct BTree {
    BTreeNode* root;               // null when empty
    BTreeCompareFunc compare;
    MemPool pool;                  // the record copies
    uint32_t recordSize;
    uint32_t activeIterators;
};

// Deepest path an iterator can follow (far more than 2^32 records need).
constexpr uint32_t BTREE_MAX_DEPTH = 24;

struct BTreeIter {
    BTree* tree;
    struct Frame {
        BTreeNode* node;
        uint32_t next;   // the key to report next (1-based); its right child is done
    } stack[BTREE_MAX_DEPTH];
    uint32_t depth;
    bool running;
};

// Makes an empty tree of records of recordSize bytes (at least 1) ordered by compare.
void BTreeInit(BTree* tree, BTreeCompareFunc compare, uint32_t recordSize);
// Copies recordSize bytes of record into the tree; equal records are kept too.
void BTreeInsert(BTree* tree, const void* record);
// Removes one stored record that compares equal to record; nothing when none.
void BTreeRemove(BTree* tree, const void* record);
// The stored record that compare (ordering the keys as the tree's own
// function does) reports equal to record, or null. compare gets user and may
// note candidates there: in each node on the search path it sees the first
// key, then the keys from the last one down to the place of record.
void* BTreeFind(const BTree* tree, const void* record, BTreeCompareFunc compare, void* user);
// Frees every node and record and the pool's memory; the tree stays usable.
void BTreeClear(BTree* tree);
// BTreeClear at the end of the tree's life.
void BTreeDestroy(BTree* tree);

// Starts an iteration (from largest to smallest) and returns the largest
// record, or null for an empty tree. Until BTreeIterEnd the tree must not change.
void* BTreeIterBegin(BTreeIter* iter, BTree* tree);
// The next smaller record, or null after the smallest.
void* BTreeIterNext(BTreeIter* iter);
// Ends an iteration (nothing when none runs).
void BTreeIterEnd(BTreeIter* iter);
