// The list operations that are not inline (see List.h).
#include "Core/Collections/List.h"

void CoreListClear(CBaseList* list)
{
    CORE_ASSERT(list != nullptr);
    for (void* node = list->HeadNode(); node != nullptr;) {
        void* next = list->NextNode(node);
        list->LinkOf(node)->InitUnlinked();
        node = next;
    }
    list->ResetTerminator();
}

void ListSplice(CBaseList* dest, CBaseList* source, void* before, void* after, int linkType, void* reference)
{
    CORE_ASSERT(dest != nullptr && source != nullptr);
    TLink* const sourceTerminator = &source->m_terminator;
    CORE_ASSERT(sourceTerminator != &dest->m_terminator);
    CORE_ASSERT_MSG(dest->m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    CORE_ASSERT_MSG(dest->m_linkOffset == source->m_linkOffset, "m_linkOffset == list->m_linkOffset");
    const uintptr_t offset = dest->m_linkOffset;

    // The run: from the node after "before" to the node ahead of "after".
    TLink* beforeLink = before != nullptr ? source->LinkOf(before) : sourceTerminator;
    TLink* afterLink = after != nullptr ? source->LinkOf(after) : sourceTerminator;
    const uintptr_t firstNode = beforeLink->m_nextNode;
    if ((firstNode & 1) != 0 || beforeLink->NextLink(offset) == afterLink)
        return;
    TLink* firstLink = beforeLink->NextLink(offset);
    TLink* lastLink = afterLink->m_prevLink;

    // Where the run goes: behind this link of dest.
    TLink* referenceLink = reference != nullptr ? dest->LinkOf(reference) : &dest->m_terminator;
    TLink* behind;
    switch (linkType) {
    case LIST_LINK_AFTER: behind = referenceLink; break;
    case LIST_LINK_BEFORE: behind = referenceLink->m_prevLink; break;
    default: CORE_ASSERT_FAIL("No valid case for switch variable 'linkType'");
    }

    // Close the gap in source.
    beforeLink->m_nextNode = lastLink->m_nextNode;
    afterLink->m_prevLink = beforeLink;

    // Open dest behind the chosen link and put the run in.
    TLink* next = behind->NextLink(offset);
    firstLink->m_prevLink = behind;
    lastLink->m_nextNode = behind->m_nextNode;
    next->m_prevLink = lastLink;
    behind->m_nextNode = firstNode;
}
