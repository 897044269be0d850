// The intrusive ring: linking modes, the tagged terminator, moving between
// lists, splicing and the assertions, with a model check over random work.

#include "Base/rtl/List.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <list>
#include <random>
#include <vector>

namespace {

// One element with two independent links, so that it can be in two lists at once, one for each
// link offset.
struct Node {
    int value = 0;
    ListNode link;
    ListNode second;

    // Each link starts as a ring of its own, which is what lets an element be unlinked before it
    // was ever linked. The ring words hold addresses, so a Node must not be copied or moved to
    // another place afterwards.
    explicit Node(int v = 0) : value(v) {
        ListLinkInitAt(this, offsetof(Node, link));
        ListLinkInitAt(this, offsetof(Node, second));
    }
};

// Distance from the start of an element to its link. A list stores one such offset and uses it for
// all its elements, so the offset decides which of the two links a list runs through.
constexpr int32_t kLink = offsetof(Node, link);
constexpr int32_t kSecond = offsetof(Node, second);

// Returns the values from head to tail and checks the ring on the way: the backward walk and the
// count must agree with the forward walk. A wrong prev pointer would go unnoticed if the list were
// read forwards alone.
std::vector<int> Values(const List& list) {
    std::vector<int> values;
    for (Node* n = ListHeadT<Node>(&list); n; n = ListNextT(&list, n))
        values.push_back(n->value);
    // The walk backwards gives the same elements in reverse.
    std::vector<int> backwards;
    // Inserting at the front turns the reverse order round again, so the two vectors can be
    // compared directly.
    for (Node* n = ListTailT<Node>(&list); n; n = ListPrevT(&list, n))
        backwards.insert(backwards.begin(), n->value);
    EXPECT_EQ(values, backwards);
    EXPECT_EQ(ListCount(&list), values.size());
    return values;
}

TEST(ListTest, FirstElementAndTerminatorTag) {
    List list;
    ListSetLinkOffset(&list, kLink);
    EXPECT_TRUE(ListIsEmpty(&list));
    EXPECT_EQ(ListHead(&list), nullptr);
    EXPECT_EQ(ListTail(&list), nullptr);
    // An empty list's terminator holds its own pseudo-element, tagged.
    const uintptr_t pseudo = reinterpret_cast<uintptr_t>(&list.terminator) - kLink;
    // The pseudo-element is the address at which an element would start if the terminator were its
    // link, so the same offset arithmetic serves both. With a terminator at 0x1000 and an offset
    // of 8 it is 0xFF8, stored as 0xFF9; the low bit tells a walk that it has reached the end.
    EXPECT_EQ(list.terminator.next, pseudo | 1);

    Node a(1);
    ListLink(&list, &a, LIST_LINK_BEFORE, nullptr);
    EXPECT_FALSE(ListIsEmpty(&list));
    EXPECT_EQ(ListHead(&list), &a);
    EXPECT_EQ(ListTail(&list), &a);
    EXPECT_EQ(ListNext(&list, &a), nullptr);
    EXPECT_EQ(ListPrev(&list, &a), nullptr);
    // The last element's next word is the terminator's pseudo-element, tagged.
    EXPECT_EQ(a.link.next, pseudo | 1);
    // A real element is stored without the tag, and as the address of the element, not of its
    // link.
    EXPECT_EQ(list.terminator.next, reinterpret_cast<uintptr_t>(&a));
    // These calls get a link and no list, so the offset has to come out of the ring: the next word
    // that leads to a holds the element's address, and the distance from there to a.link is kLink.
    EXPECT_EQ(ListLinkOffset(&a.link), kLink);
    EXPECT_EQ(ListLinkNextLink(&a.link), &list.terminator);
    EXPECT_EQ(ListLinkNextAt(&a.link, &a), &list.terminator);
    // The raw form strips the tag but does not turn the end into null, unlike ListNext above.
    EXPECT_EQ(ListLinkNextRaw(&a.link), reinterpret_cast<void*>(pseudo));
    ListUnlink(&list, &a);
    EXPECT_TRUE(ListIsEmpty(&list));
}

TEST(ListTest, LinkModes) {
    List list;
    ListSetLinkOffset(&list, kLink);
    Node n[5] = {Node(0), Node(1), Node(2), Node(3), Node(4)};
    // A null reference stands for the terminator: after it is the head of the ring, before it is
    // the tail. The order grows as 2, then 0 2, then 0 2 4, then 0 1 2 4, then 0 1 2 3 4.
    ListLink(&list, &n[2], LIST_LINK_AFTER, nullptr);   // first
    ListLink(&list, &n[0], LIST_LINK_AFTER, nullptr);   // first again
    ListLink(&list, &n[4], LIST_LINK_BEFORE, nullptr);  // last
    ListLink(&list, &n[1], LIST_LINK_AFTER, &n[0]);
    ListLink(&list, &n[3], LIST_LINK_BEFORE, &n[4]);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4}));
    // Linking a linked element moves it.
    ListLink(&list, &n[0], LIST_LINK_AFTER, &n[4]);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4, 0}));
    ListLink(&list, &n[2], LIST_LINK_BEFORE, &n[1]);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 1, 3, 4, 0}));
    // The nodes were declared after the list and are destroyed before it, so they are taken out
    // first; otherwise the terminator would point at dead nodes.
    ListUnlinkAll(&list);
}

TEST(ListTest, MoveBetweenListsAndTwoLinks) {
    List one, two, other;
    ListSetLinkOffset(&one, kLink);
    ListSetLinkOffset(&two, kLink);
    ListSetLinkOffset(&other, kSecond);
    Node a(1), b(2);
    ListLink(&one, &a, LIST_LINK_BEFORE, nullptr);
    ListLink(&one, &b, LIST_LINK_BEFORE, nullptr);
    ListLink(&other, &a, LIST_LINK_BEFORE, nullptr);   // same element, second link
    // The call names the new list alone. The element leaves its old ring through its own link, and
    // the ring through its second link is not touched.
    ListLink(&two, &a, LIST_LINK_BEFORE, nullptr);     // moves a out of one
    EXPECT_EQ(Values(one), (std::vector<int>{2}));
    EXPECT_EQ(Values(two), (std::vector<int>{1}));
    EXPECT_EQ(Values(other), (std::vector<int>{1}));
    // Takes a out of both rings in one call, again without naming the lists.
    ListDetachPair(&a.link, &a.second);
    EXPECT_TRUE(ListIsEmpty(&two));
    EXPECT_TRUE(ListIsEmpty(&other));
    EXPECT_FALSE(ListIsLinked(&two, &a));
    ListUnlinkAll(&one);
}

TEST(ListTest, UnlinkAllLeavesReusableSelfRings) {
    List list;
    ListSetLinkOffset(&list, kLink);
    Node n[3] = {Node(0), Node(1), Node(2)};
    for (Node& node : n)
        ListLink(&list, &node, LIST_LINK_BEFORE, nullptr);
    ListUnlinkAll(&list);
    EXPECT_TRUE(ListIsEmpty(&list));
    for (Node& node : n) {
        // In a self-ring prev holds the address of the link, while next holds the tagged address
        // of the element, the same form as the terminator of an empty list.
        EXPECT_EQ(node.link.prev, &node.link);
        EXPECT_EQ(node.link.next, reinterpret_cast<uintptr_t>(&node) | 1);
        ListUnlink(&list, &node);   // harmless on a self-ring
    }
    ListLink(&list, &n[2], LIST_LINK_BEFORE, nullptr);
    ListLink(&list, &n[0], LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 0}));
    // The offset can be set again once the list is empty.
    ListDestroy(&list);
    ListSetLinkOffset(&list, kSecond);
    // This list now runs through the second link, which was idle until here; the first link of
    // n[1] is still the self-ring left by ListUnlinkAll.
    ListLink(&list, &n[1], LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
    ListDestroy(&list);
}

TEST(ListTest, InsertBeforeByLink) {
    List list;
    ListSetLinkOffset(&list, kLink);
    Node a(1), b(2);
    ListLink(&list, &a, LIST_LINK_BEFORE, nullptr);
    // No list is passed. The element is given beside its link because the next words store element
    // addresses. The predecessor of a is the terminator, so b becomes the new head.
    ListLinkInsertBefore(&b.link, &b, &a.link);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 1}));
    ListLinkDetach(&b.link);
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
    ListUnlinkAll(&list);
}

TEST(ListTest, Splice) {
    List src, dst;
    ListSetLinkOffset(&src, kLink);
    ListSetLinkOffset(&dst, kLink);
    std::vector<Node> nodes;
    // Reserving up front keeps the nodes in place while the vector fills. A reallocation would
    // copy the links to new addresses while their words still pointed to the old ones.
    nodes.reserve(8);
    for (int i = 0; i < 8; ++i)
        nodes.emplace_back(i);
    for (int i = 0; i < 5; ++i)
        ListLink(&src, &nodes[i], LIST_LINK_BEFORE, nullptr);
    for (int i = 5; i < 8; ++i)
        ListLink(&dst, &nodes[i], LIST_LINK_BEFORE, nullptr);

    // The run after 0 up to (not including) 3 goes before 6.
    ListSplice(&dst, &src, &nodes[0], &nodes[3], LIST_LINK_BEFORE, &nodes[6]);
    // The start of the run is exclusive and so is its end: 1 and 2 move, while 0 and 3 stay and
    // become neighbours.
    EXPECT_EQ(Values(src), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(Values(dst), (std::vector<int>{5, 1, 2, 6, 7}));
    // An empty run does nothing.
    ListSplice(&dst, &src, &nodes[0], &nodes[3], LIST_LINK_AFTER, nullptr);
    // Nothing follows 4, so this run is empty too. In the call above, 0 is followed directly by 3
    // since 1 and 2 have left.
    ListSplice(&dst, &src, &nodes[4], nullptr, LIST_LINK_AFTER, nullptr);
    EXPECT_EQ(Values(src), (std::vector<int>{0, 3, 4}));
    // The whole list into the head of another keeps the order and empties the source.
    ListSplice(&dst, &src, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    // A null start means from the head and a null end means through the tail.
    EXPECT_TRUE(ListIsEmpty(&src));
    EXPECT_EQ(Values(dst), (std::vector<int>{0, 3, 4, 5, 1, 2, 6, 7}));
    // The tail of one list to the tail of the other.
    ListSplice(&src, &dst, &nodes[2], nullptr, LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(Values(src), (std::vector<int>{6, 7}));
    EXPECT_EQ(Values(dst), (std::vector<int>{0, 3, 4, 5, 1, 2}));
    ListUnlinkAll(&src);
    ListUnlinkAll(&dst);
}

// Each statement runs in a child process that must exit with code 1, so a list left half changed
// cannot reach the next case. The empty pattern accepts any output; just the exit code is checked.
TEST(ListTest, Assertions) {
    // Changing the offset while an element is linked would make the list read that element through
    // the wrong link.
    EXPECT_EXIT(
        {
            List list;
            ListSetLinkOffset(&list, kLink);
            Node a;
            ListLink(&list, &a, LIST_LINK_BEFORE, nullptr);
            ListSetLinkOffset(&list, kSecond);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            List list;   // offset not set
            Node a;
            ListLink(&list, &a, LIST_LINK_BEFORE, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            List list;
            ListSetLinkOffset(&list, kLink);
            Node a;
            ListLink(&list, &a, 3, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    // An element cannot be its own reference, as linking first takes it out of the place it should
    // be put next to.
    EXPECT_EXIT(
        {
            List list;
            ListSetLinkOffset(&list, kLink);
            Node a;
            ListLink(&list, &a, LIST_LINK_AFTER, &a);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            List list;
            ListSetLinkOffset(&list, kLink);
            ListNext(&list, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    // The elements of a splice keep their links, so both lists must use the same offset. The check
    // holds even though both lists are empty here.
    EXPECT_EXIT(
        {
            List a;
            List b;
            ListSetLinkOffset(&a, kLink);
            ListSetLinkOffset(&b, kSecond);
            ListSplice(&a, &b, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            List a;
            ListSetLinkOffset(&a, kLink);
            ListSplice(&a, &a, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    // A mode that names neither side is refused, also when there is nothing to move.
    EXPECT_EXIT(
        {
            List a;
            List b;
            ListSetLinkOffset(&a, kLink);
            ListSetLinkOffset(&b, kLink);
            ListSplice(&a, &b, nullptr, nullptr, 0, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    // The address already has its low bit set, so a tag could no longer be told apart from the
    // address.
    EXPECT_EXIT(ListTag(reinterpret_cast<void*>(uintptr_t{0x1001})), ::testing::ExitedWithCode(1), "");
}

// Random linking, moving and unlinking across two lists, checked against
// std::list after every step.
TEST(ListTest, RandomWorkMatchesAModel) {
    std::mt19937 random(12345);
    List lists[2];
    ListSetLinkOffset(&lists[0], kLink);
    ListSetLinkOffset(&lists[1], kLink);
    std::list<int> model[2];
    std::vector<Node> nodes;
    nodes.reserve(40);
    for (int i = 0; i < 40; ++i)
        nodes.emplace_back(i);
    // Index of the list that holds each value, or -1 while it is in neither.
    std::vector<int> where(40, -1);

    // Finds a value in a model list. The result may be end(), which must not be erased, so callers
    // look up a value just in the list that where names.
    auto position = [&](int list, int value) {
        for (auto it = model[list].begin(); it != model[list].end(); ++it) {
            if (*it == value)
                return it;
        }
        return model[list].end();
    };
    for (int step = 0; step < 4000; ++step) {
        const int v = static_cast<int>(random() % 40);
        const int target = static_cast<int>(random() % 2);
        // The model drops v before the operation, as linking moves an element. It also has to
        // happen before a reference is picked: v can then never be its own reference, which
        // ListLink asserts on.
        if (where[v] >= 0)
            model[where[v]].erase(position(where[v], v));
        const int op = static_cast<int>(random() % 5);
        if (op == 0) {
            // The target is random and may not be the list that holds v, or v may be in no list at
            // all; unlinking must work from the links alone.
            ListUnlink(&lists[target], &nodes[v]);
            where[v] = -1;
        } else if (op <= 2 || model[target].empty()) {
            // Operations 3 and 4 also land here when the target is empty, as there is no element
            // to refer to. They then link at the tail.
            const uint32_t mode = op == 1 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
            ListLink(&lists[target], &nodes[v], mode, nullptr);
            if (mode == LIST_LINK_AFTER)
                model[target].push_front(v);
            else
                model[target].push_back(v);
            where[v] = target;
        } else {
            auto ref = model[target].begin();
            // The branch above took the empty case, so the remainder is never taken by zero.
            std::advance(ref, random() % model[target].size());
            const uint32_t mode = op == 3 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
            ListLink(&lists[target], &nodes[v], mode, &nodes[*ref]);
            // std::list inserts in front of an iterator, so linking after the reference means
            // inserting before its successor.
            model[target].insert(mode == LIST_LINK_AFTER ? std::next(ref) : ref, v);
            where[v] = target;
        }
        // Both lists are compared, since a move changes the one that v left as well as the target.
        for (int l = 0; l < 2; ++l)
            ASSERT_EQ(Values(lists[l]), std::vector<int>(model[l].begin(), model[l].end())) << step;
    }
    ListUnlinkAll(&lists[0]);
    ListUnlinkAll(&lists[1]);
}

}  // namespace
