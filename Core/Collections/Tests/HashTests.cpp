// Intrusive hash tables: the growth rule (a fifth different hash in a
// bucket of four doubles the buckets, never beyond 1024), lookups after
// growth, case-insensitive text keys, removal and clearing.
#include "Core/Collections/Hash.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A key whose hash the test chooses.
struct ChosenKey {
    uint32_t hash;
    int id;
    uint32_t GetHash() const { return hash; }
    // Equality rests on id alone, so nodes can share a hash and still be different keys.
    bool operator==(const ChosenKey& other) const { return id == other.id; }
};

struct ChosenNode : ChosenKey {
    CHashLink m_hashLink;
    ChosenNode(uint32_t h, int i) : ChosenKey{h, i} {}
};

using ChosenHash = THash<ChosenNode, ChosenKey>;

// The key base only points at text, which the node itself owns. SetString runs in the
// constructor's body because the base is built before text exists.
struct TextNode : THashKeyStrCmpI<char> {
    std::string text;
    CHashLink m_hashLink;
    explicit TextNode(std::string t) : text(std::move(t)) { SetString(text.c_str()); }
};

TEST(THash, AFifthDifferentHashInABucketOfFourDoublesTheBuckets)
{
    ChosenHash hash(CalcLinkOffset(&ChosenNode::m_hashLink));
    EXPECT_EQ(hash.GetBucketCount(), 8u);
    std::vector<std::unique_ptr<ChosenNode>> nodes;
    // Four nodes in bucket 3 of 8 with different hashes.
    for (int i = 0; i < 4; ++i) {
        // The hashes are 3, 11, 19 and 27, and each gives 3 under the mask 7. The fourth insertion
        // finds only three others, so nothing grows.
        nodes.push_back(std::make_unique<ChosenNode>(3 + 8 * i, i));
        hash.Add(nodes.back().get());
    }
    EXPECT_EQ(hash.GetBucketCount(), 8u);
    // A fifth with the same hash as one of them does not count as different...
    nodes.push_back(std::make_unique<ChosenNode>(3, 100));
    // Hash 3 is already present, so only 11, 19 and 27 count as different: three, one short of
    // growth.
    hash.Add(nodes.back().get());
    EXPECT_EQ(hash.GetBucketCount(), 8u);
    // ...one with another hash finds four different ones and grows the table.
    nodes.push_back(std::make_unique<ChosenNode>(3 + 8 * 4, 4));
    // Hash 35 also falls in bucket 3 and differs from 3, 11, 19 and 27, which makes four. With 16
    // buckets, 11 and 27 move to bucket 11 and the others stay in bucket 3.
    hash.Add(nodes.back().get());
    EXPECT_EQ(hash.GetBucketCount(), 16u);
    for (const auto& node : nodes)
        EXPECT_EQ(hash.Find(*node), node.get());
    // The all-nodes list keeps the insertion order through the growth.
    size_t index = 0;
    for (ChosenNode* n = hash.Head(); n != nullptr; n = hash.Next(n))
        EXPECT_EQ(n, nodes[index++].get());
    EXPECT_EQ(index, nodes.size());
    // The nodes are declared after the table and so are destroyed first. Without the clear, the
    // table's destructor would find its lists still holding them and assert.
    hash.Clear();
}

TEST(THash, NeverGrowsBeyond1024Buckets)
{
    // The requested count of 3 is rounded up to the minimum of 8.
    ChosenHash hash(CalcLinkOffset(&ChosenNode::m_hashLink), 3);
    EXPECT_EQ(hash.GetBucketCount(), 8u);
    // Hashes that collide in every bucket count up to 1024: multiples of 1024.
    std::vector<std::unique_ptr<ChosenNode>> nodes;
    // Every node lands in bucket 0. The fifth insertion doubles 8 to 16, and each of the next six
    // doubles again, reaching 1024 at the eleventh; the remaining 29 only lengthen that bucket's
    // list.
    for (int i = 0; i < 40; ++i) {
        nodes.push_back(std::make_unique<ChosenNode>(1024u * static_cast<uint32_t>(i), i));
        hash.Add(nodes.back().get());
    }
    EXPECT_EQ(hash.GetBucketCount(), 1024u);
    for (const auto& node : nodes)
        EXPECT_EQ(hash.Find(*node), node.get());
    hash.Clear();
    for (const auto& node : nodes)
        EXPECT_FALSE(node->m_hashLink.IsLinked());
}

TEST(THash, TextKeysCaseInsensitiveWithRemoval)
{
    THash<TextNode, THashKeyStrCmpI<char>> hash(CalcLinkOffset(&TextNode::m_hashLink));
    std::vector<std::unique_ptr<TextNode>> nodes;
    // A fixed seed gives the same keys on each run.
    std::mt19937 random(3);
    for (int i = 0; i < 2000; ++i) {
        // The trailing index keeps the texts distinct even if a random number repeats.
        nodes.push_back(std::make_unique<TextNode>("Key-" + std::to_string(random()) + "-" + std::to_string(i)));
        hash.Add(nodes.back().get());
    }
    EXPECT_GT(hash.GetBucketCount(), 8u);
    EXPECT_LE(hash.GetBucketCount(), 1024u);
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::string upper = nodes[i]->text;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The temporary key only points at upper, which has to live until the search returns.
        ASSERT_EQ(hash.Find(THashKeyStrCmpI<char>(upper.c_str())), nodes[i].get()) << upper;
        // Removing while the loop goes on also checks that later nodes are still found after their
        // neighbours have been unlinked.
        if (i % 2 == 0)
            hash.Remove(nodes[i].get());
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        TextNode* found = hash.Find(THashKeyStrCmpI<char>(nodes[i]->text.c_str()));
        EXPECT_EQ(found, i % 2 == 0 ? nullptr : nodes[i].get());
    }
    EXPECT_EQ(hash.Find(THashKeyStrCmpI<char>("missing")), nullptr);

    // Two nodes with one key: FindNext reaches the second.
    TextNode twin(nodes[1]->text);
    // nodes[1] has an odd index and so survived the removals. The twin is linked at the tail of
    // the same bucket, which is why Find meets nodes[1] first.
    hash.Add(&twin);
    TextNode* first = hash.Find(THashKeyStrCmpI<char>(twin.text.c_str()));
    EXPECT_EQ(first, nodes[1].get());
    EXPECT_EQ(hash.FindNext(THashKeyStrCmpI<char>(twin.text.c_str()), first), &twin);
    EXPECT_EQ(hash.FindNext(THashKeyStrCmpI<char>(twin.text.c_str()), &twin), nullptr);
    hash.Clear();
}

TEST(THash, GivenBucketMemoryServesUntilGrowth)
{
    // Declared ahead of the table, so the buckets' memory outlives it. Setup rounds 10 up to 16,
    // so the space for 16 buckets is exactly what it uses.
    alignas(16) unsigned char memory[HashBucketBytes(16)];
    ChosenHash hash;
    hash.Setup(CalcLinkOffset(&ChosenNode::m_hashLink), memory, 10);
    EXPECT_EQ(hash.GetBucketCount(), 16u);
    std::vector<std::unique_ptr<ChosenNode>> nodes;
    for (int i = 0; i < 200; ++i) {
        // The multiplier is odd, so the 200 hashes are all different modulo 2^32. Sixteen buckets
        // can take at most 64 such nodes before one of them must grow the table, so the given
        // memory is certainly left behind.
        nodes.push_back(std::make_unique<ChosenNode>(static_cast<uint32_t>(i) * 2654435761u, i));
        hash.Add(nodes.back().get());
    }
    for (const auto& node : nodes)
        EXPECT_EQ(hash.Find(*node), node.get());
    hash.Clear();
}

TEST(THash, ByteKeysHashTheirBytes)
{
    struct AddressNode : THashKeyVal<uint64_t> {
        CHashLink m_hashLink;
    };
    THash<AddressNode, THashKeyVal<uint64_t>> hash(CalcLinkOffset(&AddressNode::m_hashLink));
    AddressNode a, b;
    // The two values differ only in their top byte, so the lookup below has to tell them apart by
    // that byte.
    a.SetValue(0x0100007F00001A2Bull);
    b.SetValue(0x0200007F00001A2Bull);
    hash.Add(&a);
    hash.Add(&b);
    const uint64_t value = 0x0200007F00001A2Bull;
    // Add stores the hash in the link, so it can be compared directly with a hash of the value's
    // eight bytes.
    EXPECT_EQ(a.m_hashLink.m_hash, HashBytes(&a.GetValue(), 8));
    EXPECT_EQ(hash.Find(THashKeyVal<uint64_t>(value)), &b);
    hash.Clear();
}

TEST(THashDeathTest, MisuseAsserts)
{
    coretest::ScopedReportFolder reports;
    // The statement runs in a child process, where the second Add stops at the assertion before it
    // changes a link. The table in the child is never destroyed normally, so it needs no clear.
    EXPECT_EXIT(
        {
            ChosenHash hash(CalcLinkOffset(&ChosenNode::m_hashLink));
            ChosenNode node(1, 1);
            hash.Add(&node);
            hash.Add(&node);
        },
        ::testing::ExitedWithCode(1), "");
    // The report quotes the asserted expression, which shows that this check ended the child and
    // not another one with the same exit code.
    EXPECT_NE(reports.Report().find("Fatal error (0): !link->IsLinked()\r\n"), std::string::npos);
}

} // namespace
