// Intrusive doubly linked lists.
//
// Every node carries a TLink at a fixed offset (the list's link offset). A
// link holds the address of the previous link and the address of the next
// node. A "next" value with bit 0 set is not a node but the list's
// terminator: the terminator's address less the link offset, tagged with
// bit 0. Given a link, the next link lies at the untagged next value plus
// the offset, and the offset is the link's address less the node address
// that the previous link's next holds, so a node can unlink itself without
// knowing its list. A link that belongs to no list points at itself.
//
// Lists allocate nothing and lock nothing: their owners hold the locks.
// Misuse (inserting into a list without an offset, inserting a node relative
// to itself, destroying a non-empty list) is an assertion.
#pragma once

#include "Core/Basics/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The link offset of a list that has none yet.
constexpr size_t LINK_OFFSET_UNINIT = 0xDDDDDDDD;

// Where ListSplice and LinkNode put nodes relative to their reference.
enum : int {
    LIST_LINK_AFTER = 1,
    LIST_LINK_BEFORE = 2,
};

class CBaseList;

class TLink {
public:
    TLink() { InitUnlinked(); }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    // Whether the link belongs to a list.
    bool IsLinked() const { return m_prevLink != this; }
    // Removes the node from its list and leaves the link unlinked; does
    // nothing when it is not linked.
    void Unlink()
    {
        if (!IsLinked())
            return;
        const uintptr_t node = m_prevLink->m_nextNode & ~uintptr_t{1};
        const uintptr_t offset = reinterpret_cast<uintptr_t>(this) - node;
        NextLink(offset)->m_prevLink = m_prevLink;
        m_prevLink->m_nextNode = m_nextNode;
        InitUnlinked();
    }
    // Makes the link point at itself (unlinked), whatever it held.
    void InitUnlinked()
    {
        CORE_ASSERT_MSG(!(reinterpret_cast<uintptr_t>(this) & 3), "!((unsigned_ptr)this & 3)");
        m_prevLink = this;
        m_nextNode = reinterpret_cast<uintptr_t>(this) | 1;
    }

private:
    friend class CBaseList;
    friend void ListSplice(CBaseList* dest, CBaseList* source, void* before, void* after, int linkType,
                           void* reference);

    // The link after this one in a list whose link offset is offset.
    TLink* NextLink(uintptr_t offset) const
    {
        return reinterpret_cast<TLink*>((m_nextNode & ~uintptr_t{1}) + offset);
    }

    TLink* m_prevLink;
    uintptr_t m_nextNode;   // a node's address, or the tagged terminator
};
static_assert(sizeof(TLink) == 2 * sizeof(void*), "a link is two pointer-sized words");

// The offset of a member inside T, for the link offset of a list of T (or of
// a hash table's hash link). On this platform's ABI a pointer to data
// member holds exactly that offset.
template <class M, class T>
size_t CalcLinkOffset(M T::*member)
{
    static_assert(sizeof(member) == sizeof(ptrdiff_t), "data member pointers are offsets");
    ptrdiff_t offset;
    std::memcpy(&offset, &member, sizeof(offset));
    return static_cast<size_t>(offset);
}

// The untyped list: nodes are addresses, their links lie at the offset.
class CBaseList {
public:
    explicit CBaseList(size_t linkOffset = LINK_OFFSET_UNINIT) : m_linkOffset(linkOffset)
    {
        CheckOffset(linkOffset);
        ResetTerminator();
    }
    ~CBaseList() { CORE_ASSERT_MSG(HeadNode() == nullptr, "!Head()"); }
    CBaseList(const CBaseList&) = delete;
    CBaseList& operator=(const CBaseList&) = delete;

    // Sets the link offset; only while the list is empty.
    void SetLinkOffset(size_t linkOffset)
    {
        CORE_ASSERT_MSG(HeadNode() == nullptr, "!Head()");
        CheckOffset(linkOffset);
        m_linkOffset = linkOffset;
        ResetTerminator();
    }
    size_t GetLinkOffset() const { return m_linkOffset; }
    bool IsEmpty() const { return HeadNode() == nullptr; }

    // The first and last nodes, and a node's neighbours; null at the terminator.
    void* HeadNode() const { return NodeOrNull(m_terminator.m_nextNode); }
    void* TailNode() const
    {
        return m_terminator.m_prevLink == &m_terminator ? nullptr : NodeOfLink(m_terminator.m_prevLink);
    }
    void* NextNode(const void* node) const { return NodeOrNull(LinkOf(node)->m_nextNode); }
    void* PrevNode(const void* node) const
    {
        const TLink* prev = LinkOf(node)->m_prevLink;
        return prev == &m_terminator ? nullptr : NodeOfLink(prev);
    }

    // Links node after or before existing (null: the terminator, so after is
    // the head and before the tail). A linked node is first unlinked.
    void LinkNode(void* node, int linkType, void* existing)
    {
        CORE_ASSERT_MSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
        CORE_ASSERT(node != existing);
        TLink* link = LinkOf(node);
        link->Unlink();
        TLink* reference = existing != nullptr ? LinkOf(existing) : &m_terminator;
        TLink* after;
        switch (linkType) {
        case LIST_LINK_AFTER: after = reference; break;
        case LIST_LINK_BEFORE: after = reference->m_prevLink; break;
        default: CORE_ASSERT_FAIL("No valid case for switch variable 'linkType'");
        }
        TLink* next = after->NextLink(m_linkOffset);
        link->m_prevLink = after;
        link->m_nextNode = after->m_nextNode;
        next->m_prevLink = link;
        after->m_nextNode = reinterpret_cast<uintptr_t>(node);
    }

    // The link of a node of this list.
    TLink* LinkOf(const void* node) const
    {
        return reinterpret_cast<TLink*>(const_cast<char*>(static_cast<const char*>(node)) + m_linkOffset);
    }

private:
    friend void CoreListClear(CBaseList* list);
    friend void ListSplice(CBaseList* dest, CBaseList* source, void* before, void* after, int linkType,
                           void* reference);

    // Links are 4-byte aligned inside their nodes, so tagged values stay
    // distinct from node addresses.
    static void CheckOffset(size_t linkOffset)
    {
        CORE_ASSERT(linkOffset == LINK_OFFSET_UNINIT || (linkOffset & 3) == 0);
    }
    static void* NodeOrNull(uintptr_t next) { return (next & 1) != 0 ? nullptr : reinterpret_cast<void*>(next); }
    void* NodeOfLink(const TLink* link) const
    {
        return const_cast<char*>(reinterpret_cast<const char*>(link)) - m_linkOffset;
    }
    // The terminator of an empty list: "previous" is itself, "next" its
    // tagged address.
    void ResetTerminator()
    {
        m_terminator.m_prevLink = &m_terminator;
        m_terminator.m_nextNode = (reinterpret_cast<uintptr_t>(&m_terminator) - m_linkOffset) | 1;
    }

    size_t m_linkOffset;
    TLink m_terminator;
};

// Unlinks every node of the list (each link then points at itself) and
// empties it; the nodes are not freed.
void CoreListClear(CBaseList* list);

// Moves the run of source's nodes strictly between before and after (null:
// the source's start / end) into dest, after (LIST_LINK_AFTER) or before
// (LIST_LINK_BEFORE) reference (null: dest's terminator, so after means at
// the head and before at the tail), keeping their order. Both lists must be
// different and share a set link offset. An empty run does nothing.
void ListSplice(CBaseList* dest, CBaseList* source, void* before, void* after, int linkType, void* reference);

// A list of T, whose link lies at the list's offset.
template <class T>
class TList : public CBaseList {
public:
    TList() = default;
    explicit TList(size_t linkOffset) : CBaseList(linkOffset) {}

    T* Head() const { return static_cast<T*>(HeadNode()); }
    T* Tail() const { return static_cast<T*>(TailNode()); }
    T* Next(const T* node) const { return static_cast<T*>(NextNode(node)); }
    T* Prev(const T* node) const { return static_cast<T*>(PrevNode(node)); }

    void InsertHead(T* node) { LinkNode(node, LIST_LINK_AFTER, nullptr); }
    void InsertTail(T* node) { LinkNode(node, LIST_LINK_BEFORE, nullptr); }
    void InsertAfter(T* node, T* existing) { LinkNode(node, LIST_LINK_AFTER, existing); }
    void InsertBefore(T* node, T* existing) { LinkNode(node, LIST_LINK_BEFORE, existing); }
    // Unlinks a node (nothing when it is not linked).
    void Unlink(T* node) { LinkOf(node)->Unlink(); }
    bool IsLinked(const T* node) const { return LinkOf(node)->IsLinked(); }
};
