// BTree: insertion with node splits, removal with borrowing and merging,
// searches and the reverse in-order iteration.

#include "Base/rtl/BTree.h"

#include <cstring>
#include <utility>

#include "Base/rtl/Ed.h"

namespace {

// The pool's "source file": the name the pool's chunks are reported under.
const char* const kPoolName = "BTreeSpare";

// Pool blocks hold at least a pointer (the free-list link) and are 8-byte
// multiples, so records with 64-bit fields stay aligned inside a chunk.
size_t BlockSize(const BTree* tree) {
    const size_t size = (size_t(tree->recordSize) + 7) & ~size_t(7);
    return size < sizeof(void*) ? sizeof(void*) : size;
}

BTreeNode* NewNode() {
    return static_cast<BTreeNode*>(MEM_ALLOC(sizeof(BTreeNode), MEM_FLAG_ZERO));
}

bool IsLeaf(const BTreeNode* node) {
    return node->children[0] == nullptr;
}

// Where x falls in a node: p is the last key (1-based) at or below x, 0 when
// x sorts before key 1; found when key p compares equal. Key 1 is seen first,
// then the keys from the last one down to p.
struct Place {
    uint32_t p;
    bool found;
};

Place SearchNode(const BTreeNode* node, const void* x, BTreeCompareFunc compare, void* user) {
    if (compare(x, node->keys[0], user) < 0)
        return {0, false};
    uint32_t p = node->count;
    int order = compare(x, node->keys[p - 1], user);
    while (order < 0 && p > 1) {
        --p;
        order = compare(x, node->keys[p - 1], user);
    }
    return {p, order == 0};
}

// Puts key after key p (1-based; 0 = first) with its right child. A full node
// splits 8 + 1 + 8: it keeps the first 8 keys, a new node (*right) takes the
// last 8, and the middle key is returned for the parent. Returns null when
// the node had room.
void* PutKey(BTreeNode* node, uint32_t p, void* key, BTreeNode* child, BTreeNode** right) {
    if (node->count < BTREE_MAX_KEYS) {
        memmove(&node->keys[p + 1], &node->keys[p], (node->count - p) * sizeof(void*));
        memmove(&node->children[p + 2], &node->children[p + 1], (node->count - p) * sizeof(BTreeNode*));
        node->keys[p] = key;
        node->children[p + 1] = child;
        ++node->count;
        return nullptr;
    }
    // The 17 keys and 18 children in order, then divided.
    void* keys[BTREE_MAX_KEYS + 1];
    BTreeNode* children[BTREE_MAX_KEYS + 2];
    memcpy(keys, node->keys, p * sizeof(void*));
    keys[p] = key;
    memcpy(&keys[p + 1], &node->keys[p], (BTREE_MAX_KEYS - p) * sizeof(void*));
    memcpy(children, node->children, (p + 1) * sizeof(BTreeNode*));
    children[p + 1] = child;
    memcpy(&children[p + 2], &node->children[p + 1], (BTREE_MAX_KEYS - p) * sizeof(BTreeNode*));

    BTreeNode* sibling = NewNode();
    constexpr uint32_t kHalf = BTREE_MIN_KEYS;
    memcpy(node->keys, keys, kHalf * sizeof(void*));
    memcpy(node->children, children, (kHalf + 1) * sizeof(BTreeNode*));
    memset(&node->children[kHalf + 1], 0, (BTREE_MAX_KEYS - kHalf) * sizeof(BTreeNode*));
    node->count = kHalf;
    memcpy(sibling->keys, &keys[kHalf + 1], kHalf * sizeof(void*));
    memcpy(sibling->children, &children[kHalf + 1], (kHalf + 1) * sizeof(BTreeNode*));
    sibling->count = kHalf;
    *right = sibling;
    return keys[kHalf];
}

// Inserts key into node's subtree, after any equal keys on its path. When
// node splits, returns the key for its parent and the new node in *right.
void* InsertInto(const BTree* tree, BTreeNode* node, void* key, BTreeNode** right) {
    const uint32_t p = SearchNode(node, key, tree->compare, nullptr).p;
    BTreeNode* up = nullptr;
    void* rising = key;
    if (!IsLeaf(node)) {
        rising = InsertInto(tree, node->children[p], key, &up);
        if (!rising)
            return nullptr;
    }
    return PutKey(node, p, rising, up, right);
}

// Takes key i (0-based) and the child after it out of node.
void DropKey(BTreeNode* node, uint32_t i) {
    memmove(&node->keys[i], &node->keys[i + 1], (node->count - i - 1) * sizeof(void*));
    memmove(&node->children[i + 1], &node->children[i + 2], (node->count - i - 1) * sizeof(BTreeNode*));
    node->children[node->count] = nullptr;
    --node->count;
}

// Child i of parent takes the separator before it as its first key; the left
// sibling's last key (and last child) replace the separator.
void BorrowFromLeft(BTreeNode* parent, uint32_t i) {
    BTreeNode* child = parent->children[i];
    BTreeNode* left = parent->children[i - 1];
    memmove(&child->keys[1], &child->keys[0], child->count * sizeof(void*));
    memmove(&child->children[1], &child->children[0], (child->count + 1) * sizeof(BTreeNode*));
    child->keys[0] = parent->keys[i - 1];
    child->children[0] = left->children[left->count];
    ++child->count;
    parent->keys[i - 1] = left->keys[left->count - 1];
    left->children[left->count] = nullptr;
    --left->count;
}

// The mirror image: the separator after child i becomes its last key; the
// right sibling's first key (and first child) replace the separator.
void BorrowFromRight(BTreeNode* parent, uint32_t i) {
    BTreeNode* child = parent->children[i];
    BTreeNode* right = parent->children[i + 1];
    child->keys[child->count] = parent->keys[i];
    child->children[child->count + 1] = right->children[0];
    ++child->count;
    parent->keys[i] = right->keys[0];
    memmove(&right->keys[0], &right->keys[1], (right->count - 1) * sizeof(void*));
    memmove(&right->children[0], &right->children[1], right->count * sizeof(BTreeNode*));
    right->children[right->count] = nullptr;
    --right->count;
}

// Joins children j and j + 1 of parent with the separator between them into
// child j, and frees child j + 1.
void Merge(BTreeNode* parent, uint32_t j) {
    BTreeNode* left = parent->children[j];
    BTreeNode* right = parent->children[j + 1];
    ED_ASSERT(left->count + 1 + right->count <= BTREE_MAX_KEYS);
    left->keys[left->count] = parent->keys[j];
    memcpy(&left->keys[left->count + 1], right->keys, right->count * sizeof(void*));
    memcpy(&left->children[left->count + 1], right->children, (right->count + 1) * sizeof(BTreeNode*));
    left->count += 1 + right->count;
    DropKey(parent, j);
    MemFree(right);
}

// Brings child i of parent, left with fewer than 8 keys, back to 8 or more.
void Repair(BTreeNode* parent, uint32_t i) {
    if (i > 0 && parent->children[i - 1]->count > BTREE_MIN_KEYS)
        BorrowFromLeft(parent, i);
    else if (i < parent->count && parent->children[i + 1]->count > BTREE_MIN_KEYS)
        BorrowFromRight(parent, i);
    else
        Merge(parent, i > 0 ? i - 1 : 0);
}

// Removes one key equal to x from node's subtree and returns it (null when
// there is none). Children left short are repaired; node itself is left to
// its parent.
void* RemoveFrom(const BTree* tree, BTreeNode* node, const void* x) {
    const Place place = SearchNode(node, x, tree->compare, nullptr);
    if (IsLeaf(node)) {
        if (!place.found)
            return nullptr;
        void* key = node->keys[place.p - 1];
        memmove(&node->keys[place.p - 1], &node->keys[place.p], (node->count - place.p) * sizeof(void*));
        --node->count;
        return key;
    }
    const uint32_t i = place.p;
    BTreeNode* child = node->children[i];
    if (place.found) {
        // The key changes places with the smallest key of the subtree after
        // it, which keeps the order, and is removed from there.
        BTreeNode* leaf = child;
        while (!IsLeaf(leaf))
            leaf = leaf->children[0];
        std::swap(node->keys[i - 1], leaf->keys[0]);
    }
    void* removed = RemoveFrom(tree, child, x);
    if (removed && child->count < BTREE_MIN_KEYS)
        Repair(node, i);
    return removed;
}

void FreeNodes(BTreeNode* node) {
    if (!node)
        return;
    if (!IsLeaf(node))
        for (uint32_t i = 0; i <= node->count; ++i)
            FreeNodes(node->children[i]);
    MemFree(node);
}

// Pushes the path from node down to its rightmost leaf.
void PushRightPath(BTreeIter* iter, BTreeNode* node) {
    while (node) {
        ED_ASSERT(iter->depth < BTREE_MAX_DEPTH);
        iter->stack[iter->depth++] = {node, node->count};
        node = node->children[node->count];
    }
}

}  // namespace

void BTreeInit(BTree* tree, BTreeCompareFunc compare, uint32_t recordSize) {
    ED_ASSERT(tree && compare && recordSize > 0);
    tree->root = nullptr;
    tree->compare = compare;
    tree->pool = MemPool{};
    tree->recordSize = recordSize;
    tree->activeIterators = 0;
}

void BTreeInsert(BTree* tree, const void* record) {
    ED_ASSERT(tree && record);
    ED_ASSERT_MSG(tree->activeIterators == 0, "tree changed while iterated");
    void* copy = MemPoolAlloc(&tree->pool, BlockSize(tree), kPoolName);
    memcpy(copy, record, tree->recordSize);
    if (!tree->root) {
        tree->root = NewNode();
        tree->root->keys[0] = copy;
        tree->root->count = 1;
        return;
    }
    BTreeNode* right = nullptr;
    void* rising = InsertInto(tree, tree->root, copy, &right);
    if (rising) {
        BTreeNode* root = NewNode();
        root->keys[0] = rising;
        root->children[0] = tree->root;
        root->children[1] = right;
        root->count = 1;
        tree->root = root;
    }
}

void BTreeRemove(BTree* tree, const void* record) {
    ED_ASSERT(tree && record);
    ED_ASSERT_MSG(tree->activeIterators == 0, "tree changed while iterated");
    if (!tree->root)
        return;
    void* removed = RemoveFrom(tree, tree->root, record);
    if (!removed)
        return;
    MemPoolFree(&tree->pool, removed);
    if (tree->root->count == 0) {
        BTreeNode* old = tree->root;
        tree->root = old->children[0];
        MemFree(old);
    }
}

void* BTreeFind(const BTree* tree, const void* record, BTreeCompareFunc compare, void* user) {
    ED_ASSERT(tree && record && compare);
    for (const BTreeNode* node = tree->root; node;) {
        const Place place = SearchNode(node, record, compare, user);
        if (place.found)
            return node->keys[place.p - 1];
        node = node->children[place.p];
    }
    return nullptr;
}

void BTreeClear(BTree* tree) {
    ED_ASSERT(tree);
    ED_ASSERT_MSG(tree->activeIterators == 0, "tree changed while iterated");
    FreeNodes(tree->root);
    tree->root = nullptr;
    MemPoolDestroy(&tree->pool);
}

void BTreeDestroy(BTree* tree) {
    BTreeClear(tree);
}

void* BTreeIterBegin(BTreeIter* iter, BTree* tree) {
    ED_ASSERT(iter && tree);
    iter->tree = tree;
    iter->depth = 0;
    iter->running = true;
    ++tree->activeIterators;
    PushRightPath(iter, tree->root);
    return BTreeIterNext(iter);
}

void* BTreeIterNext(BTreeIter* iter) {
    ED_ASSERT(iter && iter->running);
    while (iter->depth > 0) {
        BTreeIter::Frame& top = iter->stack[iter->depth - 1];
        if (top.next == 0) {
            --iter->depth;
            continue;
        }
        void* key = top.node->keys[top.next - 1];
        --top.next;
        PushRightPath(iter, top.node->children[top.next]);
        return key;
    }
    return nullptr;
}

void BTreeIterEnd(BTreeIter* iter) {
    ED_ASSERT(iter);
    if (!iter->running)
        return;
    iter->running = false;
    ED_ASSERT(iter->tree->activeIterators > 0);
    --iter->tree->activeIterators;
}
