// The party search board: entries, the own entry, the request sets with
// their trimmed words, the changes of entries, the refused messages and the
// requests 163-167.
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/Tests/PyCliKit.h"
#include "Products/Kv/State/Tests/PyCliTestFixture.h"

namespace {

using Msgs = std::vector<PyUiMsg>;
using S = std::vector<std::string>;

// Delivers numbered messages to the party client and checks both the board it holds and the UI
// messages it raises. Message 462 brings an entry, 464 removes it, and 463 sets the own index. 460
// and 461 start and end a request, and set or clear a bit only when one side is the own entry, so
// entries and 463 come first. The last test runs the other way: it calls the client's functions
// and compares what g_pyKit.sent collected.
class PyCliSearchTest : public PyCliTest {
protected:
    // f6 and f7 are the two values that message 466 later compares and changes. Each call also
    // leaves a UI message in the recorder.
    static void Entry(uint32_t index, uint32_t f6 = 1, uint32_t f7 = 2, const std::u16string& message = u"LFG")
    {
        CPyRecord r(462);
        r.U(index).U(300).U(3).U(4).U(5).U(f6).U(f7).S(message, 32).S(u"Name", 20).U(10).U(11).U(12).U(13);
        PyKitDeliver(r);
    }
};

TEST_F(PyCliSearchTest, EntriesAreAddedThenOverwrittenInPlace)
{
    Entry(5);
    const PyCliSearchEntry* first = PyCliFindSearchEntry(5);
    ASSERT_NE(first, nullptr);
    // The same index must reuse the same object, so a pointer handed out earlier stays valid and
    // shows the new values.
    Entry(5, 7, 8, u"Second");
    EXPECT_EQ(PyCliFindSearchEntry(5), first);
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_SEARCH_ADDED, {5, 0}, ""}, {UI_MSG_SEARCH_CHANGED, {5, 0}, ""}}));
    const PyCliSearchEntry e = *first;
    EXPECT_EQ(std::vector<uint32_t>({e.index, e.f2, e.f3, e.f4, e.f5, e.f6, e.f7, e.f10, e.f11, e.f12, e.f13}),
              std::vector<uint32_t>({5, 300, 3, 4, 5, 7, 8, 10, 11, 12, 13}));
    EXPECT_EQ(std::u16string(e.message), u"Second");
    EXPECT_EQ(std::u16string(e.name), u"Name");
    // Index 4 is a gap below the held 5, while 600 lies past every held index; both must give
    // null.
    EXPECT_EQ(PyCliFindSearchEntry(4), nullptr);
    EXPECT_EQ(PyCliFindSearchEntry(600), nullptr);

    Entry(2);
    // The walk starts from cursor 0 and goes by index, not by arrival: 2 was added after 5 but
    // comes first.
    uint32_t cursor = 0;
    std::vector<uint32_t> walked;
    while (const PyCliSearchEntry* n = PyCliNextSearchEntry(&cursor))
        walked.push_back(n->index);
    EXPECT_EQ(walked, (std::vector<uint32_t>{2, 5}));
}

TEST_F(PyCliSearchTest, RequestSetsBetweenTheOwnEntryAndOthers)
{
    for (uint32_t i : {1u, 3u, 7u, 70u})
        Entry(i);
    PyKitSend(463, {1});
    m_rec.Take();
    // The own index on the left marks 7 as sent to (B); on the right, as with {70, 1}, the other
    // entry is marked as received from (A).
    PyKitSend(460, {1, 7});
    EXPECT_TRUE(PyCliIsSearchEntryB(7));
    EXPECT_FALSE(PyCliIsSearchEntryA(7));
    PyKitSend(460, {70, 1});
    EXPECT_TRUE(PyCliIsSearchEntryA(70));
    PyKitSend(460, {3, 7});   // neither is the own entry: nothing
    PyKitSend(460, {1, 9});   // no entry 9: nothing
    PyKitSend(461, {1, 7});
    EXPECT_FALSE(PyCliIsSearchEntryB(7));
    PyKitSend(461, {3, 7});   // both exist, neither own: {0}
    PyKitSend(461, {9, 1});   // no entry: nothing
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_SEARCH_REQUEST_OUT, {7}, ""},
                                  {UI_MSG_SEARCH_REQUEST_IN, {70}, ""},
                                  {UI_MSG_SEARCH_REQUEST_ENDED, {7}, ""},
                                  {UI_MSG_SEARCH_REQUEST_ENDED, {0}, ""}}));

    // Bit 70 alone leaves no word when cleared; with bit 3, one word.
    PyKitSend(461, {70, 1});
    EXPECT_TRUE(Ctx()->searchReceived.empty());
    PyKitSend(460, {1, 70});
    // Bit 70 lies in word 70 / 32 = 2, so the set grows to three words.
    EXPECT_EQ(Ctx()->searchSent.size(), 3u);
    PyKitSend(461, {1, 70});
    EXPECT_TRUE(Ctx()->searchSent.empty());
    PyKitSend(460, {1, 3});
    PyKitSend(460, {1, 70});
    PyKitSend(461, {1, 70});
    EXPECT_EQ(Ctx()->searchSent, std::vector<uint32_t>{1u << 3});

    // 463 empties both sets, even for the held own index.
    PyKitSend(460, {7, 1});
    PyKitSend(463, {1});
    EXPECT_TRUE(Ctx()->searchSent.empty());
    EXPECT_TRUE(Ctx()->searchReceived.empty());
    EXPECT_EQ(PyCliGetOwnSearchIndex(), 1u);
}

TEST_F(PyCliSearchTest, RemovalsAndChanges)
{
    Entry(1);
    Entry(4, 1, 2);
    PyKitSend(463, {1});
    PyKitSend(460, {4, 1});
    m_rec.Take();
    PyKitSend(466, {4, 1, 2});  // the held values: nothing
    // The second word of the UI message is a mask: 4 for the first value, 2 for the second. {1, 2}
    // to {6, 2} gives 4, then {7, 3} gives 4 + 2 = 6. Message 465 reports 1.
    PyKitSend(466, {4, 6, 2});
    PyKitSend(466, {4, 7, 3});
    PyKitSend(465, {4, 8, 9});
    // Removing an entry with a pending request ends the request first, then reports the removal.
    PyKitSend(464, {4});
    PyKitSend(465, {4, 1, 1});  // an empty slot: nothing
    PyKitSend(466, {4, 1, 1});
    EXPECT_EQ(m_rec.Take(), (Msgs{{UI_MSG_SEARCH_CHANGED, {4, 4}, ""},
                                  {UI_MSG_SEARCH_CHANGED, {4, 6}, ""},
                                  {UI_MSG_SEARCH_CHANGED, {4, 1}, ""},
                                  {UI_MSG_SEARCH_REQUEST_ENDED, {4}, ""},
                                  {UI_MSG_SEARCH_REMOVED, {4}, ""}}));
    EXPECT_FALSE(PyCliIsSearchEntryA(4));
    EXPECT_EQ(PyCliFindSearchEntry(4), nullptr);

    // The counts are taken here so that only the three messages below are measured.
    const uint32_t e464 = StateProtocolErrorCount(464), e465 = StateProtocolErrorCount(465),
                   e466 = StateProtocolErrorCount(466);
    PyKitSend(464, {4});
    PyKitSend(465, {5, 1, 1});
    PyKitSend(466, {500, 1, 1});
    EXPECT_EQ(StateProtocolErrorCount(464), e464 + 1);
    EXPECT_EQ(StateProtocolErrorCount(465), e465 + 1);
    EXPECT_EQ(StateProtocolErrorCount(466), e466 + 1);
    EXPECT_EQ(m_rec.Take(), Msgs{});

    // The reset frees the entries and keeps the own index and the sets.
    PyKitSend(460, {1, 1});
    PyCliResetOf(Ctx());
    EXPECT_EQ(PyCliFindSearchEntry(1), nullptr);
    EXPECT_EQ(PyCliGetOwnSearchIndex(), 1u);
    EXPECT_TRUE(PyCliIsSearchEntryB(1));
}

TEST_F(PyCliSearchTest, RequestsCheckLeaderEntriesAndTheOwnEntry)
{
    Build(4, {1}, {}, {});
    PyKitSend(419, {4, 0});
    Entry(3);
    PyCliPublishSearchEntry(2, u"Join us", 3);  // not the leader
    PyCliWithdrawSearchEntry();
    PyCliSendSearchRequest(9);     // no entry
    PyCliWithdrawSearchRequest(9);
    PyCliSetSearchValue(1);        // no own entry
    EXPECT_EQ(g_pyKit.sent, S{});
    // After this message the publish refused above goes through.
    PyKitSend(443, {1});
    PyCliPublishSearchEntry(2, u"Join us", 3);
    PyCliPublishSearchEntry(2, u"Join us", 9);  // no entry 9: target 0
    PyCliWithdrawSearchEntry();
    // No own entry is set yet: a request needs only its target entry, whereas the value call has
    // to wait for 463.
    PyCliSendSearchRequest(3);
    PyCliWithdrawSearchRequest(3);
    PyKitSend(463, {3});
    PyCliSetSearchValue(1);
    EXPECT_EQ(g_pyKit.sent, (S{"163(2,Join us,3)", "163(2,Join us,0)", "164", "165(3)", "166(3)", "167(1)"}));
}

} // namespace
