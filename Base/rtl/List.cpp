// The intrusive doubly linked ring with its tagged terminator.

#include "Base/rtl/List.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

uintptr_t Addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

ListNode* LinkAt(uintptr_t address) {
    return reinterpret_cast<ListNode*>(address);
}

bool IsTagged(uintptr_t word) {
    return (word & 1) != 0;
}

// The terminator's pseudo-element: its link address minus the link offset
// (an unset offset counts as 0).
uintptr_t PseudoElement(const List* list) {
    const intptr_t offset = list->linkOffset == LIST_OFFSET_UNSET ? 0 : list->linkOffset;
    // With the terminator at 0x1000 and offset 8 this gives 0xFF8. Adding the offset back yields
    // 0x1000, so the terminator is reached by the same arithmetic as a real element's link.
    return Addr(&list->terminator) - static_cast<uintptr_t>(offset);
}

// An empty ring is the terminator pointing at itself with a tagged next word. The offset must
// already be stored, since the tagged address is computed from it.
void ResetTerminator(List* list) {
    list->terminator.prev = &list->terminator;
    list->terminator.next = ListTag(reinterpret_cast<const void*>(PseudoElement(list)));
}

// The element that a link belongs to, read from its previous link's next
// word; the link's consistency is checked on the way.
uintptr_t OwnerOf(const ListNode* link) {
    // Holds only while the link is in a ring or is a self-ring. Once detached, its previous link
    // names another element.
    return ListStripTag(link->prev->next);
}

void SelfRing(ListNode* link, uintptr_t element) {
    link->prev = link;
    link->next = ListTag(reinterpret_cast<const void*>(element));
}

// Inserts the free link of element after the link at, in a ring whose links
// sit offset bytes into their elements.
void InsertAfter(ListNode* link, uintptr_t element, ListNode* at, intptr_t offset) {
    // Found from the old next word, so it must be read before at->next is replaced. For the last
    // position this resolves to the terminator's link.
    ListNode* following = LinkAt(ListStripTag(at->next) + static_cast<uintptr_t>(offset));
    link->prev = at;
    // Copied with its tag, so an element inserted at the end becomes the one that stops iteration.
    link->next = at->next;
    following->prev = link;
    at->next = element;
}

// The reference link of an insertion: the element's link, or the terminator.
ListNode* ReferenceLink(List* list, void* reference) {
    if (!reference)
        return &list->terminator;
    ListNode* link = ListLinkOf(list, reference);
    ED_ASSERT(OwnerOf(link) == Addr(reference));
    return link;
}

}  // namespace

List::List() {
    ListInit(this);
}

uintptr_t ListTag(const void* address) {
    // An odd address would lose its lowest bit when the tag is stripped.
    ED_ASSERT((Addr(address) & 1) == 0);
    return Addr(address) | 1;
}

// Heads -------------------------------------------------------------------------

void ListInit(List* list) {
    ED_ASSERT(list);
    ED_ASSERT((Addr(list) & 3) == 0);
    list->linkOffset = LIST_OFFSET_UNSET;
    ResetTerminator(list);
}

void ListSetLinkOffset(List* list, int32_t offset) {
    ED_ASSERT(list);
    // Linked elements were placed with the old offset, and the last one's next word encodes it, so
    // the offset may change only while the ring is empty.
    ED_ASSERT(ListIsEmpty(list));
    list->linkOffset = offset;
    ResetTerminator(list);
}

void ListInitAt(List* list, int32_t offset) {
    ListInit(list);
    ListSetLinkOffset(list, offset);
}

void ListUnlinkAll(List* list) {
    ED_ASSERT(list);
    ListNode* link = list->terminator.prev;
    while (link != &list->terminator) {
        // Read first, because SelfRing overwrites prev. Neighbours need no repair, as the whole
        // ring is being taken apart.
        ListNode* previous = link->prev;
        SelfRing(link, Addr(link) - static_cast<uintptr_t>(static_cast<intptr_t>(list->linkOffset)));
        link = previous;
    }
    ResetTerminator(list);
}

void ListDestroy(List* list) {
    ListUnlinkAll(list);
}

void ListDelete(List* list, uint32_t flags) {
    ListUnlinkAll(list);
    if (flags & 1)
        MemFree(list);
}

uint32_t ListCount(const List* list) {
    ED_ASSERT(list);
    uint32_t count = 0;
    // Follows prev, which points straight at links, so neither the offset nor the tag is needed.
    for (const ListNode* link = list->terminator.prev; link != &list->terminator; link = link->prev)
        ++count;
    return count;
}

// Element links -----------------------------------------------------------------

void ListLinkInit(ListNode* link) {
    ED_ASSERT(link);
    ED_ASSERT((Addr(link) & 3) == 0);
    SelfRing(link, Addr(link));
}

// Must run before the element's first ListLink, which detaches the link and so follows its prev
// pointer.
void ListLinkInitAt(void* element, int32_t offset) {
    ED_ASSERT(element);
    ListNode* link = LinkAt(Addr(element) + static_cast<uintptr_t>(static_cast<intptr_t>(offset)));
    ED_ASSERT((Addr(link) & 3) == 0);
    SelfRing(link, Addr(element));
}

// Linking -----------------------------------------------------------------------

void ListLink(List* list, void* element, uint32_t mode, void* reference) {
    ED_ASSERT(list && element);
    ED_ASSERT(element != reference);
    ED_ASSERT(list->linkOffset != LIST_OFFSET_UNSET);
    ED_ASSERT(mode == LIST_LINK_AFTER || mode == LIST_LINK_BEFORE);
    ListNode* link = ListLinkOf(list, element);
    // Detaching comes before the reference is resolved. Moving A before B in the ring A, B would
    // otherwise choose A's own link as the insertion point.
    ListLinkDetach(link);
    ListNode* at = ReferenceLink(list, reference);
    if (mode == LIST_LINK_BEFORE)
        at = at->prev;
    InsertAfter(link, Addr(element), at, list->linkOffset);
}

void ListUnlink(List* list, void* element) {
    ED_ASSERT(list && element);
    ED_ASSERT(list->linkOffset != LIST_OFFSET_UNSET);
    ListNode* link = ListLinkOf(list, element);
    ListLinkDetach(link);
    // Detaching leaves the old neighbours in the link. The self-ring makes a second unlink
    // harmless and lets ListIsLinked report false.
    SelfRing(link, Addr(element));
}

void ListLinkInsertBefore(ListNode* link, void* element, ListNode* position) {
    ED_ASSERT(link && element && position);
    // There is no list head here, so the offset comes from the two addresses. The target ring must
    // use the same one.
    const intptr_t offset = static_cast<intptr_t>(Addr(link) - Addr(element));
    InsertAfter(link, Addr(element), position->prev, offset);
}

void ListLinkDetach(ListNode* link) {
    ED_ASSERT(link);
    // Must be read before the previous link's next word is overwritten, since the offset is
    // derived from that word. On a self-ring both writes store back the values already there.
    const intptr_t offset = ListLinkOffset(link);
    ListNode* following = LinkAt(ListStripTag(link->next) + static_cast<uintptr_t>(offset));
    link->prev->next = link->next;
    following->prev = link->prev;
}

void ListDetachPair(ListNode* first, ListNode* second) {
    ED_ASSERT(first && second);
    // Both owners are read while the links are still in their rings, because detaching destroys
    // the words that name them.
    const uintptr_t element = OwnerOf(first);
    const uintptr_t element2 = OwnerOf(second);
    ED_ASSERT(element == element2);
    ListLinkDetach(first);
    ListLinkDetach(second);
    SelfRing(first, element);
    SelfRing(second, element);
}

void ListSplice(List* dst, List* src, void* start, void* end, uint32_t mode, void* reference) {
    ED_ASSERT(dst && src);
    ED_ASSERT(dst->linkOffset != LIST_OFFSET_UNSET && src->linkOffset != LIST_OFFSET_UNSET);
    ED_ASSERT(dst->linkOffset == src->linkOffset);
    ED_ASSERT(dst != src);
    ED_ASSERT(mode == LIST_LINK_AFTER || mode == LIST_LINK_BEFORE);
    // start itself stays behind. From A, B, C, D with start A and end D, the run is B, C and the
    // source keeps A, D.
    void* first = start ? ListNext(src, start) : ListHead(src);
    if (!first || first == end)
        return;   // empty run
    const intptr_t offset = src->linkOffset;
    ListNode* firstLink = ListLinkOf(src, first);
    ListNode* stopLink = end ? ListLinkOf(src, end) : &src->terminator;
    ED_ASSERT(OwnerOf(firstLink) == Addr(first));
    ED_ASSERT(!end || OwnerOf(stopLink) == Addr(end));
    ListNode* lastLink = stopLink->prev;
    ED_ASSERT(lastLink != &src->terminator);

    // Cut the run out of the source.
    ListNode* before = firstLink->prev;
    // If the run reached the end of the source, this hands the tagged terminator word to the
    // element before it. Links inside the run are untouched, so the cost does not depend on its
    // length.
    before->next = lastLink->next;
    stopLink->prev = before;

    // Put it into the destination after the link at.
    ListNode* at = ReferenceLink(dst, reference);
    if (mode == LIST_LINK_BEFORE)
        at = at->prev;
    ListNode* following = LinkAt(ListStripTag(at->next) + static_cast<uintptr_t>(offset));
    firstLink->prev = at;
    // Takes over the destination's word, tag included, replacing the one that led back into the
    // source. It has to precede the write to at->next.
    lastLink->next = at->next;
    following->prev = lastLink;
    at->next = Addr(first);
}

// Walking -----------------------------------------------------------------------

void* ListHead(const List* list) {
    ED_ASSERT(list);
    const uintptr_t next = list->terminator.next;
    return IsTagged(next) ? nullptr : reinterpret_cast<void*>(next);
}

void* ListTail(const List* list) {
    ED_ASSERT(list);
    // Without this test an empty list would return the terminator's pseudo-element as if it were
    // an object.
    if (ListIsEmpty(list))
        return nullptr;
    return reinterpret_cast<void*>(Addr(list->terminator.prev) - static_cast<uintptr_t>(static_cast<intptr_t>(list->linkOffset)));
}

void* ListNext(const List* list, const void* element) {
    ED_ASSERT(list);
    ED_ASSERT(element);
    // An unlinked element's self-ring word is tagged too, so it yields null like the last element.
    const uintptr_t next = ListLinkOf(list, element)->next;
    return IsTagged(next) ? nullptr : reinterpret_cast<void*>(next);
}

void* ListPrev(const List* list, const void* element) {
    ED_ASSERT(list);
    ED_ASSERT(element);
    const ListNode* previous = ListLinkOf(list, element)->prev;
    // The second test covers an unlinked element, whose prev is its own link.
    if (previous == &list->terminator || previous == ListLinkOf(list, element))
        return nullptr;
    return reinterpret_cast<void*>(Addr(previous) - static_cast<uintptr_t>(static_cast<intptr_t>(list->linkOffset)));
}

// Raw link access -----------------------------------------------------------------

void* ListLinkNextRaw(const ListNode* link) {
    ED_ASSERT(link);
    // After the last element this is the pseudo-element address, which must not be used as an
    // object.
    return reinterpret_cast<void*>(ListStripTag(link->next));
}

intptr_t ListLinkOffset(const ListNode* link) {
    ED_ASSERT(link);
    return static_cast<intptr_t>(Addr(link) - OwnerOf(link));
}

ListNode* ListLinkNextLink(const ListNode* link) {
    return LinkAt(ListStripTag(link->next) + static_cast<uintptr_t>(ListLinkOffset(link)));
}

ListNode* ListLinkNextAt(const ListNode* link, const void* element) {
    ED_ASSERT(link && element);
    ED_ASSERT(OwnerOf(link) == Addr(element));
    // Takes the offset from the element passed in, so a tagged next word still leads to the
    // terminator's link.
    return LinkAt(ListStripTag(link->next) + (Addr(link) - Addr(element)));
}
