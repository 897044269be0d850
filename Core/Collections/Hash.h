// Intrusive hash tables.
//
// Every node embeds a CHashLink: the 32-bit hash of its key, a link in the
// table's list of all nodes (in insertion order) and a link in its bucket's
// list. The bucket count is a power of two, at least 8 after set-up and at
// most 1024. Before a node is linked the table doubles its buckets when that
// stays within 1024 and the node's bucket already holds four or more nodes
// whose hash differs from the new one; every node is then re-linked into its
// new bucket in the order of the all-nodes list.
//
// A typed table THash<T, K> holds nodes of type T derived from the key type
// K, which gives GetHash() and operator==. Tables lock nothing.
#pragma once

#include "Core/Basics/Str.h"
#include "Core/Collections/List.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CHashLink {
    uint32_t m_hash = 0;
    TLink m_all;      // in the table's list of all nodes
    TLink m_bucket;   // in the bucket's list

    bool IsLinked() const { return m_all.IsLinked(); }
};

constexpr uint32_t HASH_MIN_BUCKETS = 8;
constexpr uint32_t HASH_MAX_BUCKETS = 1024;

// The bucket count a set-up with count gives: a power of two, at least 8.
constexpr uint32_t HashBucketCount(uint32_t count)
{
    uint32_t buckets = HASH_MIN_BUCKETS;
    while (buckets < count && buckets < 0x80000000u)
        buckets <<= 1;
    return buckets;
}
// The bytes of bucket memory that a set-up with count buckets uses.
constexpr size_t HashBucketBytes(uint32_t count)
{
    return size_t{HashBucketCount(count)} * sizeof(CBaseList);
}

// The untyped table: nodes are addresses, their hash links lie at the offset.
class CBaseHash {
public:
    // The buckets are allocated on the first insertion.
    explicit CBaseHash(size_t hashLinkOffset = LINK_OFFSET_UNINIT, uint32_t bucketCount = HASH_MIN_BUCKETS);
    // The table must be empty.
    ~CBaseHash();
    CBaseHash(const CBaseHash&) = delete;
    CBaseHash& operator=(const CBaseHash&) = delete;

    // Sets the hash-link offset and the bucket count (rounded up to a power
    // of two, at least 8); only on an empty table. bucketMemory, when given,
    // holds HashBucketBytes(bucketCount) bytes, 8-byte aligned, and serves
    // until the table grows; the table never frees it.
    void Setup(size_t hashLinkOffset, void* bucketMemory, uint32_t bucketCount);
    uint32_t GetBucketCount() const { return m_mask + 1; }
    size_t GetHashLinkOffset() const { return m_hashLinkOffset; }

    // Links node with its hash (growing first when the rule says so).
    void InsertNode(void* node, uint32_t hash);
    // Unlinks node from the table (nothing when it is not linked).
    void RemoveNode(void* node);
    // Unlinks every node; nodes are not freed.
    void ClearNodes();

    // All nodes in insertion order; null at the end.
    void* HeadNode() const { return m_all.HeadNode(); }
    void* NextNode(const void* node) const { return m_all.NextNode(node); }
    // The nodes of the bucket of a hash; null at the end.
    void* BucketHead(uint32_t hash) const
    {
        return m_buckets != nullptr ? m_buckets[hash & m_mask].HeadNode() : nullptr;
    }
    void* BucketNext(const void* node) const { return m_buckets[HashLinkOf(node)->m_hash & m_mask].NextNode(node); }

    CHashLink* HashLinkOf(const void* node) const
    {
        return reinterpret_cast<CHashLink*>(const_cast<char*>(static_cast<const char*>(node)) + m_hashLinkOffset);
    }

private:
    void MakeBuckets(void* memory, uint32_t count);
    void FreeBuckets();
    void Grow();
    size_t BucketLinkOffset() const { return m_hashLinkOffset + offsetof(CHashLink, m_bucket); }

    CBaseList m_all;
    size_t m_hashLinkOffset;
    CBaseList* m_buckets = nullptr;
    uint32_t m_mask;
    uint32_t m_maxBuckets = HASH_MAX_BUCKETS;
    bool m_ownsBuckets = false;
};

template <class T, class K>
class THash : public CBaseHash {
public:
    explicit THash(size_t hashLinkOffset = LINK_OFFSET_UNINIT, uint32_t bucketCount = HASH_MIN_BUCKETS)
        : CBaseHash(hashLinkOffset, bucketCount)
    {
    }

    // The first node whose key equals key (stored hash compared first), or null.
    T* Find(const K& key) const { return Scan(key, static_cast<T*>(BucketHead(key.GetHash()))); }
    // The next node after node with an equal key, or null.
    T* FindNext(const K& key, const T* node) const { return Scan(key, static_cast<T*>(BucketNext(node))); }
    // Links node under the hash of its own key.
    void Add(T* node) { InsertNode(node, static_cast<const K&>(*node).GetHash()); }
    void Insert(T* node, uint32_t hash) { InsertNode(node, hash); }
    void Remove(T* node) { RemoveNode(node); }
    void Clear() { ClearNodes(); }

    T* Head() const { return static_cast<T*>(HeadNode()); }
    T* Next(const T* node) const { return static_cast<T*>(NextNode(node)); }

private:
    T* Scan(const K& key, T* node) const
    {
        const uint32_t hash = key.GetHash();
        for (; node != nullptr; node = static_cast<T*>(BucketNext(node))) {
            if (HashLinkOf(node)->m_hash == hash && static_cast<const K&>(*node) == key)
                return node;
        }
        return nullptr;
    }
};

// A key of text compared without the case of A-Z, hashed with StrHashI. The
// text is not copied.
template <class C>
class THashKeyStrCmpI {
public:
    THashKeyStrCmpI() = default;
    explicit THashKeyStrCmpI(const C* text) : m_str(text) {}

    uint32_t GetHash() const
    {
        if constexpr (std::is_same_v<C, char>)
            return StrHashI(m_str);
        else
            return StrHashIW(m_str);
    }
    bool operator==(const THashKeyStrCmpI& other) const
    {
        if constexpr (std::is_same_v<C, char>)
            return StrCmpNI(m_str, other.m_str, -1) == 0;
        else
            return StrCmpNIW(m_str, other.m_str, -1) == 0;
    }
    const C* GetString() const { return m_str; }
    void SetString(const C* text) { m_str = text; }

protected:
    const C* m_str = nullptr;
};

// A key of a plain value, hashed with HashBytes over its bytes.
template <class V>
class THashKeyVal {
    static_assert(std::has_unique_object_representations_v<V>, "the value's bytes must be its identity");

public:
    THashKeyVal() = default;
    explicit THashKeyVal(const V& value) : m_value(value) {}

    uint32_t GetHash() const { return HashBytes(&m_value, sizeof(m_value)); }
    bool operator==(const THashKeyVal& other) const { return m_value == other.m_value; }
    const V& GetValue() const { return m_value; }
    void SetValue(const V& value) { m_value = value; }

protected:
    V m_value{};
};
