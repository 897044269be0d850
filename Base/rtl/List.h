// List: the intrusive doubly linked ring. The link lives inside the element,
// so an element is linked, moved or removed in constant time without any
// allocation, and one element can sit in several lists through several
// links. The list never allocates or frees elements.
//
// A link is {previous link; next element's address}. The last element's
// next word holds the terminator's pseudo-element address (the terminator
// link's address minus the link offset) with bit 0 set, so iteration stops
// at the tag without comparing against the head. An element in no list has
// a self-ring link (previous = its own link, next = its own address | 1);
// unlinking it is harmless, so every linking operation first unlinks.
#pragma once

#include <cstddef>
#include <cstdint>

// A link (ListNode: the type of a link; ListLink is the linking operation).
struct ListNode {
    ListNode* prev;   // previous element's link, or the terminator
    uintptr_t next;   // next element's address, or tagged pseudo-element of the terminator
};

// List head: the byte offset of the link inside the element type and the
// terminator link. Not copyable (the ring points at the terminator).
struct List {
    int32_t linkOffset;
    ListNode terminator;

    List();
    List(const List&) = delete;
    List& operator=(const List&) = delete;
};

// The link offset of a list whose offset was not set yet.
constexpr int32_t LIST_OFFSET_UNSET = static_cast<int32_t>(0xDDDDDDDDu);

// Insertion modes of ListLink and ListSplice.
enum : uint32_t {
    LIST_LINK_AFTER = 1,    // after the reference (null reference: first)
    LIST_LINK_BEFORE = 2,   // before the reference (null reference: last)
};

// Tags --------------------------------------------------------------------------

// The word with bit 0 cleared.
inline uintptr_t ListStripTag(uintptr_t word) {
    return word & ~static_cast<uintptr_t>(1);
}
// The address with bit 0 set; the address must be even.
uintptr_t ListTag(const void* address);

// Heads -------------------------------------------------------------------------

// Empty list with the offset unset. The head must be 4-byte aligned.
void ListInit(List* list);
// Sets the link offset; only on an empty list.
void ListSetLinkOffset(List* list, int32_t offset);
// Empty list with the given link offset.
void ListInitAt(List* list, int32_t offset);
// Unlinks every element (each gets a self-ring link), back to front.
void ListUnlinkAll(List* list);
// The list's destruction: unlinks all and resets the terminator.
void ListDestroy(List* list);
// Unlinks all, and with flag bit 0 also MemFree of the head.
void ListDelete(List* list, uint32_t flags);

// Whether the list holds no element.
inline bool ListIsEmpty(const List* list) {
    return list->terminator.prev == &list->terminator;
}
// Number of elements (walks the list).
uint32_t ListCount(const List* list);

// Element links -----------------------------------------------------------------

// Makes a link the self-ring of an element whose link is its first member.
void ListLinkInit(ListNode* link);
// Makes the link at offset inside element a self-ring.
void ListLinkInitAt(void* element, int32_t offset);
// The link of an element in this list.
inline ListNode* ListLinkOf(const List* list, const void* element) {
    return reinterpret_cast<ListNode*>(reinterpret_cast<uintptr_t>(element) + static_cast<intptr_t>(list->linkOffset));
}
// Whether the element's link (of this list's offset) is in some list.
inline bool ListIsLinked(const List* list, const void* element) {
    const ListNode* link = ListLinkOf(list, element);
    return link->prev != link;
}

// Linking -----------------------------------------------------------------------

// Unlinks the element, then inserts it after (LIST_LINK_AFTER) or before
// (LIST_LINK_BEFORE) the reference element; a null reference means the
// terminator (after = first, before = last).
void ListLink(List* list, void* element, uint32_t mode, void* reference);
// Unlinks the element (if linked) and gives it a self-ring link.
void ListUnlink(List* list, void* element);
// Inserts link (of element) before the link at position; link must be free
// (a self-ring or detached).
void ListLinkInsertBefore(ListNode* link, void* element, ListNode* position);
// Removes a link from its ring, joining its neighbours; the link itself is
// not reset.
void ListLinkDetach(ListNode* link);
// Detaches both links of a two-link element and makes them self-rings.
void ListDetachPair(ListNode* first, ListNode* second);

// Moves the run of source elements after start (null: from the first) up to
// but not including end (null: to the last) into the destination, after or
// before the reference element (null: the destination's terminator).
void ListSplice(List* dst, List* src, void* start, void* end, uint32_t mode, void* reference);

// Walking -----------------------------------------------------------------------

// The first element, or null.
void* ListHead(const List* list);
// The last element, or null.
void* ListTail(const List* list);
// The element after element (not null), or null at the end.
void* ListNext(const List* list, const void* element);
// The element before element (not null), or null at the start.
void* ListPrev(const List* list, const void* element);

// Raw link access -----------------------------------------------------------------

// The next word of a link without its tag.
void* ListLinkNextRaw(const ListNode* link);
// The byte offset of a link inside its element (link address minus the
// element address that the previous link points to).
intptr_t ListLinkOffset(const ListNode* link);
// The link of the following element (the terminator after the last).
ListNode* ListLinkNextLink(const ListNode* link);
// The following element's link; element must own link.
ListNode* ListLinkNextAt(const ListNode* link, const void* element);

// Typed walking: for (T* e = ListHeadT<T>(&list); e; e = ListNextT(&list, e)).
template <typename T>
inline T* ListHeadT(const List* list) {
    return static_cast<T*>(ListHead(list));
}
template <typename T>
inline T* ListTailT(const List* list) {
    return static_cast<T*>(ListTail(list));
}
template <typename T>
inline T* ListNextT(const List* list, const T* element) {
    return static_cast<T*>(ListNext(list, element));
}
template <typename T>
inline T* ListPrevT(const List* list, const T* element) {
    return static_cast<T*>(ListPrev(list, element));
}
