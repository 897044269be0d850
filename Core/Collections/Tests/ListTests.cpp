// Intrusive lists: order of insertions, self-unlinking without the list,
// splicing runs between lists, clearing, the link offset of typed nodes,
// and the assertions of misuse.
#include "Core/Collections/List.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Node {
    int value;
    TLink link;
    explicit Node(int v = 0) : value(v) {}
};

// A node whose link is not at a standard-layout offset: a base with a
// virtual table ahead of it.
class CBase {
public:
    virtual ~CBase() = default;
    int64_t m_padding = 0;
};
class CDerived : public CBase {
public:
    int m_value = 0;
    TLink m_link;
};

template <size_t N>
void Number(Node (&nodes)[N])
{
    for (size_t i = 0; i < N; ++i)
        nodes[i].value = static_cast<int>(i);
}

std::vector<int> Values(const TList<Node>& list)
{
    std::vector<int> values;
    for (Node* n = list.Head(); n != nullptr; n = list.Next(n))
        values.push_back(n->value);
    // Walking backwards gives the same nodes in reverse.
    std::vector<int> backwards;
    for (Node* n = list.Tail(); n != nullptr; n = list.Prev(n))
        backwards.insert(backwards.begin(), n->value);
    EXPECT_EQ(values, backwards);
    return values;
}

TEST(TList, InsertionsAndUnlinking)
{
    Node n[6];
    Number(n);
    TList<Node> list(CalcLinkOffset(&Node::link));
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    list.InsertTail(&n[1]);
    list.InsertHead(&n[0]);
    list.InsertTail(&n[3]);
    list.InsertBefore(&n[2], &n[3]);
    list.InsertAfter(&n[4], &n[3]);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4}));

    // A node unlinks itself through its link alone.
    n[2].link.Unlink();
    EXPECT_FALSE(n[2].link.IsLinked());
    n[0].link.Unlink();
    n[4].link.Unlink();
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    // Unlinking an unlinked node changes nothing.
    n[4].link.Unlink();
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    // Inserting a linked node moves it.
    list.InsertHead(&n[3]);
    EXPECT_EQ(Values(list), (std::vector<int>{3, 1}));
    EXPECT_TRUE(list.IsLinked(&n[1]));
    list.Unlink(&n[1]);
    list.Unlink(&n[3]);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TList, LinkOffsetOfAPolymorphicNode)
{
    CDerived node;
    const size_t offset = CalcLinkOffset(&CDerived::m_link);
    EXPECT_EQ(reinterpret_cast<char*>(&node.m_link) - reinterpret_cast<char*>(&node), static_cast<ptrdiff_t>(offset));
    TList<CDerived> list(offset);
    CDerived other;
    list.InsertTail(&node);
    list.InsertTail(&other);
    EXPECT_EQ(list.Head(), &node);
    EXPECT_EQ(list.Next(&node), &other);
    CoreListClear(&list);
}

TEST(TList, SpliceMovesRunsInOrder)
{
    Node nodes[10];
    Number(nodes);
    const size_t offset = CalcLinkOffset(&Node::link);
    TList<Node> a(offset), b(offset);
    for (int i = 0; i < 5; ++i)
        a.InsertTail(&nodes[i]);
    for (int i = 5; i < 10; ++i)
        b.InsertTail(&nodes[i]);

    // The whole of a into the head of b.
    ListSplice(&b, &a, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(Values(b), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // The run strictly between 2 and 6 (3, 4, 5) to the tail of a.
    ListSplice(&a, &b, &nodes[2], &nodes[6], LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(Values(a), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(Values(b), (std::vector<int>{0, 1, 2, 6, 7, 8, 9}));

    // From 8 to the source's end, before node 4; from the start up to 1, after 5.
    ListSplice(&a, &b, &nodes[8], nullptr, LIST_LINK_BEFORE, &nodes[4]);
    EXPECT_EQ(Values(a), (std::vector<int>{3, 9, 4, 5}));
    ListSplice(&a, &b, nullptr, &nodes[1], LIST_LINK_AFTER, &nodes[5]);
    EXPECT_EQ(Values(a), (std::vector<int>{3, 9, 4, 5, 0}));
    EXPECT_EQ(Values(b), (std::vector<int>{1, 2, 6, 7, 8}));

    // Empty runs do nothing: adjacent bounds, an empty source.
    ListSplice(&a, &b, &nodes[6], &nodes[7], LIST_LINK_AFTER, nullptr);
    TList<Node> empty(offset);
    ListSplice(&a, &empty, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    EXPECT_EQ(Values(a), (std::vector<int>{3, 9, 4, 5, 0}));
    EXPECT_EQ(Values(b), (std::vector<int>{1, 2, 6, 7, 8}));

    // Moved nodes unlink themselves from their new list.
    nodes[9].link.Unlink();
    nodes[0].link.Unlink();
    EXPECT_EQ(Values(a), (std::vector<int>{3, 4, 5}));
    CoreListClear(&a);
    CoreListClear(&b);
}

TEST(TList, ClearLeavesEveryNodeUnlinked)
{
    Node n[3];
    Number(n);
    TList<Node> list(CalcLinkOffset(&Node::link));
    for (Node& node : n)
        list.InsertTail(&node);
    CoreListClear(&list);
    EXPECT_TRUE(list.IsEmpty());
    for (Node& node : n) {
        EXPECT_FALSE(node.link.IsLinked());
        node.link.Unlink();
    }
    EXPECT_TRUE(list.IsEmpty());
    // The list works again after the clear.
    list.InsertTail(&n[2]);
    EXPECT_EQ(Values(list), (std::vector<int>{2}));
    list.Unlink(&n[2]);
}

TEST(TListDeathTest, MisuseAsserts)
{
    coretest::ScopedReportFolder reports;
    Node a(1), b(2);
    EXPECT_EXIT(
        {
            TList<Node> list;   // no link offset
            list.InsertTail(&a);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): m_linkOffset != LINK_OFFSET_UNINIT\r\n"), std::string::npos);

    const size_t offset = CalcLinkOffset(&Node::link);
    EXPECT_EXIT(
        {
            TList<Node> list(offset);
            list.InsertTail(&a);
            list.InsertAfter(&a, &a);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): node != existing\r\n"), std::string::npos);

    EXPECT_EXIT(
        {
            TList<Node> list(offset);
            list.InsertTail(&a);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): !Head()\r\n"), std::string::npos);

    EXPECT_EXIT(
        {
            TList<Node> x(offset);
            TList<Node> y(offset);
            x.InsertTail(&a);
            ListSplice(&y, &x, nullptr, nullptr, 3, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): No valid case for switch variable 'linkType'\r\n"),
              std::string::npos);

    EXPECT_EXIT(
        {
            TList<Node> x(offset);
            x.InsertTail(&a);
            ListSplice(&x, &x, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): sourceTerminator != &dest->m_terminator\r\n"),
              std::string::npos);

    EXPECT_EXIT(
        {
            TList<Node> x(offset);
            TList<Node> y(offset + 8);
            x.InsertTail(&b);
            ListSplice(&y, &x, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): m_linkOffset == list->m_linkOffset\r\n"), std::string::npos);
}

} // namespace
