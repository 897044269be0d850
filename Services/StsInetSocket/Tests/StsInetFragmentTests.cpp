// Fragments: splitting large bodies, the hole list of a record, the table
// with its time-outs, and reassembly of received fragments, checked against
// an independent Python model of the hole list with random fragment sets.
#include "Services/StsInetSocket/StsInetFragment.h"

#include "Core/Platform/Common/Address.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Services/InetMsg/InetHeader.h"
#include "Services/InetMsg/InetMsg.h"
#include "Services/InetMsg/InetMsgOut.h"
#include "Services/StsInetSocket/StsError.h"
#include "Services/StsInetSocket/StsInetSocket.h"
#include "Services/StsInetSocket/Tests/StsInetTestSupport.h"
#include "Services/StsLib/StsMain.h"
#include "TestSupport/KvTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Readable outcomes in failure messages.
void PrintTo(StsInetFragmentResult result, std::ostream* out)
{
    // The enumerator's numeric value is the index, so the names must stand in the order of the
    // enum and a new enumerator needs a name here, or the read runs past the array. The function
    // stays outside the unnamed namespace because gtest finds it by argument-dependent lookup on
    // the enum's type.
    static const char* const names[] = {"NotFragment", "Invalid", "Refused", "Waiting", "Complete", "Overflow"};
    *out << names[static_cast<int>(result)];
}

namespace {

using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Result = StsInetFragmentResult;

// Literals below such as "0-10485759" and "2-10485760" spell this limit out as 10485760 and have
// to change with it.
constexpr uint32_t kLimit = STS_INET_FRAGMENT_MAX_TOTAL;

// A table used directly as the table of received fragments.
class CTestTable final : public IStsInetIncompleteNotify {
public:
    // Take hands the record over and the table no longer holds it until PutIncomplete brings it
    // back. Reassembly reaches the table through this pair only, so the tests can look into the
    // same table between fragments.
    StsInetMsgIncomplete* TakeIncomplete(const StsInetTransHashKey& key) override { return table.Take(key); }
    void PutIncomplete(StsInetMsgIncomplete* record) override { table.Put(record); }

    // The missing ranges of the record with the id (taken out and put back),
    // "-" for no record, "unsized" for a record without a total.
    std::string Holes(uint32_t id)
    {
        // Only the id is set in the key, so a record whose fragments carried a route line is not
        // found this way.
        StsInetTransHashKey key;
        key.m_txnId = id;
        StsInetMsgIncomplete* record = table.Take(key);
        if (record == nullptr)
            return "-";
        // A sized record without holes gives an empty text, which differs from "-" for no record
        // at all. The ranges are half open: "0-3 5-10" means that bytes 0 to 2 and 5 to 9 are
        // missing.
        std::string text = record->IsSized() ? "" : "unsized";
        for (uint32_t i = 0; i < record->holes.Count(); ++i)
            text += (text.empty() ? "" : " ") + std::to_string(record->holes[i].start) + "-" +
                    std::to_string(record->holes[i].end);
        // Without this the look would remove the record, and the next fragment of the same id
        // would open a new one with all earlier bytes missing.
        table.Put(record);
        return text;
    }

    CStsInetIncompleteTable table;
};

// A received message parsed from text that stays alive with it.
class CReceived {
public:
    explicit CReceived(std::string text) : m_text(std::move(text)), m_msg(CInetMsg::Create())
    {
        // The parse reads the member, since the parameter of the constructor has been moved from
        // by now.
        m_msg->ParseWhole(m_text.data(), static_cast<uint32_t>(m_text.size()));
    }
    CInetMsg* Get() const { return m_msg.get(); }
    std::string Body() const
    {
        // A message without a body may give a null pointer, which must not reach the string
        // constructor; it counts as an empty body.
        const char* body = m_msg->GetBody();
        return body != nullptr ? std::string(body, m_msg->GetBodyLength()) : "";
    }

private:
    struct Deleter {
        void operator()(CInetMsg* msg) const { delete msg; }
    };
    // Declared before m_msg on purpose of order: members are built in this order and destroyed in
    // reverse, so the text exists before the message is parsed from it and outlasts the message.
    std::string m_text;
    std::unique_ptr<CInetMsg, Deleter> m_msg;
};

// Head lines of a fragment: the request line, then the given lines.
std::string Fragment(const std::string& lines, const std::string& range, const std::string& body)
{
    // The l: line gives the real size of the body, whatever the range says. A mismatch is
    // therefore made by the caller: Range(0, 9, 20) with the body "short" announces 10 bytes and
    // carries l:5. An empty range leaves out the n: line, which makes the text a whole message
    // instead of a fragment.
    std::string text = "P /Files/Put STS/1.0\r\n" + lines;
    if (!range.empty())
        text += "n:" + range + "\r\n";
    return text + "l:" + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Range(uint32_t first, uint32_t last, uint32_t total)
{
    // Here last is inclusive, unlike the end of a hole. A piece of 10 bytes at offset 10 of 25 is
    // Range(10, 19, 25), giving "bytes 10-19/25", and it fills the hole 10-20.
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total);
}

// Bytes that show where they came from.
std::string Pattern(uint32_t length, uint32_t seed)
{
    // Byte i is (seed * 131 + i * 7 + 3) modulo 256, so seed 1 starts 134, 141, 148. Neighbouring
    // bytes differ, and so do the same offsets under seeds 1 and 2, which lets a byte written by
    // the wrong piece show up.
    std::string bytes(length, '\0');
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((seed * 131 + i * 7 + 3) & 0xFF);
    return bytes;
}

// The flattened wire text of a finished builder.
std::string Wire(CInetMsgOut* out)
{
    // The count is written through the pointer, and the segments are joined in the order given.
    // The bytes are copied, so the text stays usable after the builder is gone.
    uint32_t count = 0;
    const Segment* segments = out->GetMessageChunks(&count);
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text.append(static_cast<const char*>(segments[i].data), segments[i].length);
    return text;
}

// Fresh error lines and counters' start, the manual clock, dumps kept in
// the test's own folder.
class FragmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With a clock that moves only when a test moves it, the 30 second time-out can be checked
        // to the millisecond. The error reset matters because repeated error lines are held back
        // otherwise, and an earlier test may have logged the same text.
        HostClockUseManual(5'000'000);
        StsErrorResetForTests();
        StsSetProgram(302);
        // The counters run on across the tests of one process, so the fixture keeps their values
        // from before the first fragment and the helpers below compare differences.
        m_currentBefore = StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_CURRENT);
        m_totalBefore = StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_TOTAL);
    }
    void TearDown() override
    {
        // The program number and the clock are global to the process; both go back so that later
        // tests do not inherit them.
        StsSetProgram(0);
        HostClockUseSystem();
    }
    // Feeds one fragment text.
    Result Add(const std::string& text)
    {
        // The message and its text end with this call, so a waiting record has to hold its own
        // copy of the bytes. When the fragment completes a message, the whole body ends here too;
        // tests that want to see it parse the last fragment themselves.
        CReceived msg(text);
        return StsInetFragmentAdd(msg.Get(), &m_table);
    }
    // The error lines logged since the last call, without the numbers.
    std::vector<std::string> Reports()
    {
        std::vector<std::string> texts;
        for (const auto& line : m_log.Take()) {
            // The prefix ends at the first "): ", and three characters further on the text begins:
            // "10 (0:9001:7): StsInetSocket: bad fragment" becomes "StsInetSocket: bad fragment".
            // The last number varies, so it is matched by pattern and cut off instead of compared.
            const size_t colon = line.text.find("): ");
            texts.push_back(colon == std::string::npos ? line.text : line.text.substr(colon + 3));
            EXPECT_THAT(line.text, ContainsRegex("^10 \\(0:9001:[0-9]+\\): ")) << line.text;
        }
        // Without the reset a second error with the same text would be held back, and the next
        // call would miss a report the test expects.
        StsErrorResetForTests();
        return texts;
    }
    uint32_t CurrentRecords() const
    {
        return StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_CURRENT) - m_currentBefore;
    }
    uint32_t RecordsMade() const { return StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_TOTAL) - m_totalBefore; }

    coretest::ScopedReportFolder m_folder;
    coretest::LogCapture m_log;
    CTestTable m_table;
    uint32_t m_currentBefore = 0;
    uint32_t m_totalBefore = 0;
};

// ------------------------------------------------------------ hole list

struct PieceCase {
    const char* name;
    // Each inner list is one call of AddPiece in argument order, followed by 1 when the piece must
    // be placed and 0 when it must be refused.
    std::vector<std::vector<uint32_t>> pieces;   // {first, length, total, accepted}
    const char* holes;                           // after the last piece
};

TEST(StsInetFragmentRecord, PlacesPiecesOnlyIntoMissingBytes)
{
    // A refused piece can still fix the total. For "past the total", 8 + 3 = 11 exceeds 10 and
    // nothing is placed, yet the record is sized and shows 0-10. A total of 0 or one above the
    // limit leaves it unsized, so a later real total still counts. In "first near 2^32", first +
    // length wraps to 0 in 32 bits, so a plain comparison of that sum with the total would let the
    // piece in.
    const PieceCase cases[] = {
        {"whole in one", {{0, 10, 10, 1}}, ""},
        {"front, then rest", {{0, 4, 10, 1}, {4, 6, 10, 1}}, ""},
        {"middle splits the hole", {{3, 2, 10, 1}}, "0-3 5-10"},
        {"tail shortens the hole", {{7, 3, 10, 1}}, "0-7"},
        {"repeat refused", {{3, 2, 10, 1}, {3, 2, 10, 0}}, "0-3 5-10"},
        {"overlap at a hole's end refused", {{3, 2, 10, 1}, {2, 2, 10, 0}}, "0-3 5-10"},
        {"overlap at a hole's start refused", {{3, 2, 10, 1}, {4, 2, 10, 0}}, "0-3 5-10"},
        {"spanning two holes refused", {{3, 2, 10, 1}, {0, 10, 10, 0}}, "0-3 5-10"},
        {"fills a hole between two", {{0, 2, 10, 1}, {5, 5, 10, 1}, {2, 3, 10, 1}}, ""},
        {"past the total refused", {{8, 3, 10, 0}}, "0-10"},
        {"first beyond every hole refused", {{12, 1, 10, 0}}, "0-10"},
        {"another total refused", {{0, 2, 10, 1}, {2, 2, 11, 0}}, "2-10"},
        {"total 0 places nothing", {{0, 1, 0, 0}}, "unsized"},
        {"total 0 then a real total", {{0, 1, 0, 0}, {0, 1, 3, 1}}, "1-3"},
        {"above the limit refused", {{0, 1, kLimit + 1, 0}}, "unsized"},
        {"the limit itself accepted", {{kLimit - 1, 1, kLimit, 1}}, "0-10485759"},
        {"empty piece refused", {{0, 2, 10, 1}, {5, 0, 10, 0}}, "2-10"},
        {"first near 2^32 refused", {{0xFFFFFFFFu, 1, 10, 0}}, "0-10"},
        {"reverse order", {{8, 2, 10, 1}, {6, 2, 10, 1}, {4, 2, 10, 1}, {2, 2, 10, 1}, {0, 2, 10, 1}}, ""},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        StsInetTransHashKey key;
        key.m_txnId = 1;
        // The record stands alone on the stack, without a table or a budget, so only its own
        // placing rules are at work. Each case gets a fresh one.
        StsInetMsgIncomplete record(key, 0);
        // What the body must hold, one entry per byte of the total. It is an int so that -1 can
        // stand beside the byte values 0 to 255.
        std::vector<int> expected;   // -1: not placed
        uint32_t index = 0;
        for (const auto& p : c.pieces) {
            // Each piece has its own seed. A refused repeat therefore carries other bytes than the
            // piece it overlaps, and it would be noticed below if it wrote over them.
            const std::string bytes = Pattern(p[1], ++index);
            // All outcomes other than Placed count alike here; which kind of refusal it was does
            // not matter to the table of cases.
            EXPECT_EQ(record.AddPiece(bytes.data(), p[0], p[1], p[2]) == StsInetPieceResult::Placed, p[3] != 0) << "piece " << index;
            if (p[3] != 0) {
                // The first accepted piece sets the length. Later accepted ones have the same
                // total, so the resize changes nothing and keeps the entries already filled.
                expected.resize(p[2], -1);
                for (uint32_t i = 0; i < p[1]; ++i)
                    expected[p[0] + i] = static_cast<unsigned char>(bytes[i]);
            }
        }
        std::string holes = record.IsSized() ? "" : "unsized";
        for (uint32_t i = 0; i < record.holes.Count(); ++i)
            holes += (holes.empty() ? "" : " ") + std::to_string(record.holes[i].start) + "-" +
                     std::to_string(record.holes[i].end);
        EXPECT_EQ(holes, c.holes);
        // Every byte placed is where its piece put it.
        for (size_t at = 0; at < expected.size() && at < record.body.Count(); ++at) {
            if (expected[at] >= 0) {
                // The cast brings the body's char to 0 to 255, the form in which the expected
                // bytes are stored; a plain char may be negative. The assertion ends the test at
                // the first wrong byte, where the limit case alone has over ten million entries.
                ASSERT_EQ(static_cast<unsigned char>(record.body[static_cast<uint32_t>(at)]), expected[at])
                    << "byte " << at;
            }
        }
        // Complete needs a total as well as an empty hole list. An unsized record has no holes
        // either, but its text is "unsized" and it must not count as complete.
        EXPECT_EQ(record.IsComplete(), std::string(c.holes).empty());
    }
}

// ----------------------------------------------------------- reassembly

TEST_F(FragmentTest, ReverseOrderAndRepeatsStillGiveTheWholeMessage)
{
    const std::string body = Pattern(25, 9);
    struct Order {
        const char* name;
        std::vector<int> pieces;   // indexes of the 10-byte pieces 0, 1, 2; -1: piece 1 again
        std::vector<Result> results;
    };
    // In the last row the middle piece comes twice. The second copy finds bytes 10 to 19 already
    // filled and is refused, but the record stays as it was and the two remaining pieces complete
    // it.
    const Order orders[] = {
        {"in order", {0, 1, 2}, {Result::Waiting, Result::Waiting, Result::Complete}},
        {"reversed", {2, 1, 0}, {Result::Waiting, Result::Waiting, Result::Complete}},
        {"repeated", {1, 1, 2, 0}, {Result::Waiting, Result::Refused, Result::Waiting, Result::Complete}},
    };
    uint32_t id = 40;
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        // A new id per order, 41 to 43, gives each its own record, which is what the count of
        // three records at the end relies on.
        ++id;
        std::vector<Result> results;
        // The fragment that fills the last hole is itself turned into the whole message, so it has
        // to outlive the loop that feeds the pieces.
        std::unique_ptr<CReceived> last;
        for (int piece : order.pieces) {
            const uint32_t first = static_cast<uint32_t>(piece) * 10;
            // The 25 bytes are cut into 0-9, 10-19 and 20-24; the minimum shortens the last piece
            // to five bytes.
            const uint32_t end = std::min<uint32_t>(first + 10, 25);
            last = std::make_unique<CReceived>(Fragment("c:text/plain\r\nX-Sequence: " + std::to_string(id) + "\r\n",
                                                        Range(first, end - 1, 25), body.substr(first, end - first)));
            results.push_back(StsInetFragmentAdd(last->Get(), &m_table));
        }
        EXPECT_EQ(results, order.results);
        // The completed message: whole body, its other headers, no trace of
        // the fragments.
        CInetMsg* msg = last->Get();
        EXPECT_EQ(last->Body(), body);
        EXPECT_EQ(msg->FindHeaderCode(INET_CONTENT_RANGE), nullptr);
        // X-Sequence served only to join the fragments and is removed with the range. A Subject
        // belongs to the message itself and stays, as the next test shows.
        EXPECT_EQ(msg->FindHeader("X-Sequence"), nullptr);
        ASSERT_NE(msg->FirstValueCode(INET_CONTENT_TYPE), nullptr);
        EXPECT_STREQ(msg->FirstValueCode(INET_CONTENT_TYPE)->Text(), "text/plain");
        EXPECT_EQ(std::string(msg->GetProtocol()) + "/" + msg->GetCommand(), "Files/Put");
        // A completed record has left the table. Had it been put back, the text would be empty and
        // not "-".
        EXPECT_EQ(m_table.Holes(id), "-");
        if (order.pieces.size() == 4)
            EXPECT_THAT(Reports(), ElementsAre("StsInetSocket: bad fragment, 'Files/Put'"));
        else
            EXPECT_THAT(Reports(), IsEmpty());
    }
    // One record per order: the refused repeat did not open a second one. None is still alive, so
    // completing a message also frees its record.
    EXPECT_EQ(RecordsMade(), 3u);
    EXPECT_EQ(CurrentRecords(), 0u);
}

TEST_F(FragmentTest, TransactionIdKeepsItsSubjectAndKeysTheRecord)
{
    // Both pieces carry the id in their Subject: one record, and the whole
    // message keeps its transaction fields.
    EXPECT_EQ(Add(Fragment("s:77;timeout=5000\r\n", Range(0, 1, 4), "ab")), Result::Waiting);
    // Parsed here and not through Add, because the whole message replaces this last fragment and
    // is examined afterwards.
    CReceived last(Fragment("s:77;timeout=5000\r\n", Range(2, 3, 4), "cd"));
    EXPECT_EQ(StsInetFragmentAdd(last.Get(), &m_table), Result::Complete);
    EXPECT_EQ(last.Body(), "abcd");
    EXPECT_EQ(last.Get()->GetSequence(), 77u);
    EXPECT_EQ(last.Get()->GetTimeout(), 5000u);
    // X-Sequence read with C base prefixes: "0x10" and "020" are 16.
    EXPECT_EQ(Add(Fragment("X-Sequence: 0x10\r\n", Range(0, 0, 2), "x")), Result::Waiting);
    EXPECT_EQ(Add(Fragment("X-Sequence: 020\r\n", Range(1, 1, 2), "y")), Result::Complete);
    // Different routes are different records.
    EXPECT_EQ(Add(Fragment("X-Sequence: 5\r\np:routeA\r\n", Range(0, 0, 2), "x")), Result::Waiting);
    EXPECT_EQ(Add(Fragment("X-Sequence: 5\r\np:routeB\r\n", Range(1, 1, 2), "y")), Result::Waiting);
    // Ids 77 and 16 completed and left the table; what remains are the two halves that share
    // sequence 5 but differ in their route.
    EXPECT_EQ(m_table.table.Count(), 2u);
    EXPECT_THAT(Reports(), IsEmpty());
}

TEST_F(FragmentTest, BadFragmentsAreReportedAndDropped)
{
    struct Case {
        const char* name;
        std::string text;
        Result result;
        // A null report means that the fragment must log nothing.
        const char* report;
    };
    // The rows share one table and run in this order: the second total for id 6 is refused only
    // because the row before fixed 10. The row "last before first" is less obvious: 5-4 gives a
    // length of 4 - 5 + 1 = 0, which equals its empty body, so comparing lengths alone would
    // accept it.
    const Case cases[] = {
        {"length below the range", Fragment("X-Sequence: 3\r\n", Range(0, 9, 20), "short"), Result::Invalid,
         "StsInetSocket: invalid content range, 'Files/Put'"},
        {"length above the range", Fragment("X-Sequence: 3\r\n", Range(0, 1, 20), "long"), Result::Invalid,
         "StsInetSocket: invalid content range, 'Files/Put'"},
        {"last before first", Fragment("X-Sequence: 3\r\n", Range(5, 4, 20), ""), Result::Invalid,
         "StsInetSocket: invalid content range, 'Files/Put'"},
        {"not a range", Fragment("X-Sequence: 3\r\n", "bytes 0-1", "ab"), Result::Invalid,
         "StsInetSocket: invalid content range, 'Files/Put'"},
        {"other unit", Fragment("X-Sequence: 3\r\n", "items 0-1/4", "ab"), Result::Invalid,
         "StsInetSocket: invalid content range, 'Files/Put'"},
        {"no id at all", Fragment("", Range(0, 1, 4), "ab"), Result::Invalid,
         "StsInetSocket: message fragment without txnId or sequence, 'Files/Put'"},
        {"sequence 0", Fragment("X-Sequence: 0\r\n", Range(0, 1, 4), "ab"), Result::Invalid,
         "StsInetSocket: message fragment without txnId or sequence, 'Files/Put'"},
        {"sequence not a number", Fragment("X-Sequence: many\r\n", Range(0, 1, 4), "ab"), Result::Invalid,
         "StsInetSocket: message fragment without txnId or sequence, 'Files/Put'"},
        {"total above 10 MiB", Fragment("X-Sequence: 4\r\n", Range(0, 1, kLimit + 1), "ab"), Result::Refused,
         "StsInetSocket: bad fragment, 'Files/Put'"},
        {"total of 10 MiB", Fragment("X-Sequence: 5\r\n", Range(0, 1, kLimit), "ab"), Result::Waiting, nullptr},
        {"first total", Fragment("X-Sequence: 6\r\n", Range(0, 1, 10), "ab"), Result::Waiting, nullptr},
        {"second total refused", Fragment("X-Sequence: 6\r\n", Range(2, 3, 11), "cd"), Result::Refused,
         "StsInetSocket: bad fragment, 'Files/Put'"},
        {"not a fragment", Fragment("X-Sequence: 6\r\n", "", "whole"), Result::NotFragment, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Add(c.text), c.result);
        if (c.report != nullptr)
            EXPECT_THAT(Reports(), ElementsAre(c.report));
        else
            EXPECT_THAT(Reports(), IsEmpty());
    }
    // Invalid fragments made no record; refused ones leave their record
    // with what it had.
    EXPECT_EQ(m_table.Holes(3), "-");
    // The refusal for the total above the limit came after the record had been made but without
    // giving it a total. For id 6 the refused second total left the first one and its hole in
    // place.
    EXPECT_EQ(m_table.Holes(4), "unsized");
    EXPECT_EQ(m_table.Holes(5), "2-10485760");
    EXPECT_EQ(m_table.Holes(6), "2-10");
    // The first report of the run also left a dump of the message.
    bool dumped = false;
    // A search with rfind from position 0 matches only at the start of the name, so this asks
    // whether any file name begins with that prefix. The rest of the name is left open.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Folder()))
        dumped = dumped || entry.path().filename().string().rfind("StsInetSocket_", 0) == 0;
    EXPECT_TRUE(dumped);
}

TEST_F(FragmentTest, ARecordExpiresThirtySecondsAfterItsFirstFragment)
{
    const uint32_t start = HostGetTickCount();
    EXPECT_EQ(Add(Fragment("X-Sequence: 9\r\n", Range(0, 1, 4), "ab")), Result::Waiting);
    // DropDue frees the records whose tick has come and returns the milliseconds until the next
    // one is due, or -1 when none is left. At start + 1000 a record due at start + 30000 leaves
    // 29000.
    EXPECT_EQ(m_table.table.DropDue(start + 1000), 29000);
    // A later fragment does not move the due tick.
    coretest::AdvanceTimerClock(20'000);
    EXPECT_EQ(Add(Fragment("X-Sequence: 9\r\n", Range(2, 2, 4), "c")), Result::Waiting);
    EXPECT_EQ(m_table.table.NextDue(), start + 30000);
    // The two calls pin the boundary: one millisecond before the due tick the record stays,
    // exactly at the tick it goes.
    EXPECT_EQ(m_table.table.DropDue(start + 29999), 1);
    EXPECT_EQ(m_table.table.DropDue(start + 30000), -1);
    EXPECT_TRUE(m_table.table.Empty());
    EXPECT_EQ(CurrentRecords(), 0u);

    // The last fragment 31 s after the first starts a new record, which
    // never completes and goes 30 s later, without any report.
    coretest::AdvanceTimerClock(11'000);
    // The clock now stands at start + 31000. The bytes a, b and c went with the first record, so
    // this byte opens a new one that still misses 0 to 2 and is due 30 seconds from now, at start
    // + 61000.
    EXPECT_EQ(Add(Fragment("X-Sequence: 9\r\n", Range(3, 3, 4), "d")), Result::Waiting);
    EXPECT_EQ(m_table.Holes(9), "0-3");
    EXPECT_EQ(RecordsMade(), 2u);
    // The tick is passed in, so the expiry is tried ahead of time without moving the clock itself.
    EXPECT_EQ(m_table.table.DropDue(HostGetTickCount() + 29999), 1);
    EXPECT_EQ(m_table.table.DropDue(HostGetTickCount() + 30000), -1);
    EXPECT_EQ(CurrentRecords(), 0u);
    EXPECT_THAT(Reports(), IsEmpty());
}

TEST_F(FragmentTest, TableKeepsManyRecordsAndFreesThemAll)
{
    // Enough records to grow the buckets, due at different ticks.
    for (uint32_t id = 1; id <= 100; ++id) {
        // Each record opens 10 ms after the one before, so the due ticks are 10 ms apart too: id n
        // is due (n - 1) * 10 after the first.
        EXPECT_EQ(Add(Fragment("X-Sequence: " + std::to_string(id) + "\r\n", Range(0, 0, 2), "a")), Result::Waiting);
        coretest::AdvanceTimerClock(10);
    }
    EXPECT_EQ(m_table.table.Count(), 100u);
    EXPECT_EQ(CurrentRecords(), 100u);
    // The oldest half goes first.
    const uint32_t firstDue = m_table.table.NextDue();
    // Ids 1 to 50 are due at offsets 0 to 490 and go. Id 51 is due at offset 500, so 5 ms remain.
    EXPECT_EQ(m_table.table.DropDue(firstDue + 495), 5);
    EXPECT_EQ(m_table.table.Count(), 50u);
    EXPECT_EQ(m_table.Holes(50), "-");
    EXPECT_EQ(m_table.Holes(51), "1-2");
    // The survivors must still be found by their keys after the buckets grew and half of the
    // entries were removed; completing each of them proves it.
    for (uint32_t id = 51; id <= 100; ++id)
        ASSERT_EQ(Add(Fragment("X-Sequence: " + std::to_string(id) + "\r\n", Range(1, 1, 2), "b")), Result::Complete);
    EXPECT_TRUE(m_table.table.Empty());
    // These stay incomplete on purpose of the next step: DropAll has to free records that are not
    // due yet, which the counter of current records confirms.
    for (uint32_t id = 1; id <= 10; ++id)
        Add(Fragment("X-Sequence: " + std::to_string(id) + "\r\n", Range(0, 0, 2), "a"));
    m_table.table.DropAll();
    EXPECT_TRUE(m_table.table.Empty());
    EXPECT_EQ(CurrentRecords(), 0u);
}

// A connection's fragments are bounded: records open, bytes held (buffers
// grow with the pieces, not with the announced total), and none before TLS.
TEST_F(FragmentTest, AConnectionsFragmentsStayWithinItsBounds)
{
    const auto seq = [](uint32_t id) { return "X-Sequence: " + std::to_string(id) + "\r\n"; };
    // Counts the refusal lines since the last call. The capture is emptied and the error state
    // reset, so each block below starts anew and its first refusal is logged again.
    const auto refusals = [&] {
        size_t count = 0;
        for (const auto& line : m_log.Take())
            count += line.text.find("message fragments refused") != std::string::npos ? 1 : 0;
        StsErrorResetForTests();
        return count;
    };
    {
        // 2000 one-byte fragments, each opening a record of 10 MiB announced
        // at its start: the cap on records ends the connection.
        auto budget = std::make_shared<StsInetFragmentBudget>();
        // Shared between the caller and the records: dropping the table later brings the numbers
        // down, so a record gives its share back when it is freed and needs the budget to be still
        // there.
        std::vector<Result> results;
        // The loop goes on after the first overflow. That shows that later fragments stay refused
        // and gives an exact count: every fragment past the cap overflows.
        for (uint32_t id = 1; id <= 2000; ++id) {
            CReceived msg(Fragment(seq(id), Range(0, 0, kLimit), "a"));
            results.push_back(StsInetFragmentAdd(msg.Get(), &m_table, budget));
            // Checked after each fragment, so a bound exceeded for a moment and corrected later
            // would also fail.
            ASSERT_LE(budget->records.load(), STS_INET_FRAGMENT_MAX_RECORDS);
            ASSERT_LE(budget->reserved.load(), STS_INET_FRAGMENT_MAX_RESERVED);
        }
        EXPECT_EQ(std::count(results.begin(), results.end(), Result::Waiting), STS_INET_FRAGMENT_MAX_RECORDS);
        EXPECT_EQ(std::count(results.begin(), results.end(), Result::Overflow), 2000 - STS_INET_FRAGMENT_MAX_RECORDS);
        // Each open record holds what arrived, not the 10 MiB announced.
        EXPECT_LT(budget->reserved.load(), 64u * STS_INET_FRAGMENT_MAX_RECORDS * 1024);
        // One line in the log stands for all the fragments refused above.
        EXPECT_EQ(refusals(), 1u);
        m_table.table.DropAll();
        // Freeing the records returns both their number and their bytes, down to zero, so the two
        // counts stay balanced.
        EXPECT_EQ(budget->records.load(), 0u);
        EXPECT_EQ(budget->reserved.load(), 0u);
    }
    {
        // One-byte fragments at the far end of 10 MiB records: the byte
        // bound ends the connection before a third record's buffer.
        auto budget = std::make_shared<StsInetFragmentBudget>();
        Result last = Result::Waiting;
        uint32_t id = 1;
        // The step of the loop runs before its condition is tested again. Ids 1 and 2 wait, id 3
        // overflows, id then becomes 4 and the loop ends, so id - 1 is the number of fragments
        // sent.
        for (; id <= 100 && last == Result::Waiting; ++id) {
            // A single byte at the last offset forces a buffer for everything before it. A
            // one-byte fragment can thus cost the full 10 MiB, and two such buffers fit within the
            // bound but not three.
            CReceived msg(Fragment(seq(id), Range(kLimit - 1, kLimit - 1, kLimit), "z"));
            last = StsInetFragmentAdd(msg.Get(), &m_table, budget);
            ASSERT_LE(budget->reserved.load(), STS_INET_FRAGMENT_MAX_RESERVED);
        }
        EXPECT_EQ(last, Result::Overflow);
        EXPECT_EQ(id - 1, 3u);
        EXPECT_EQ(budget->records.load(), 2u);   // the refused record went at once
        EXPECT_EQ(refusals(), 1u);
        m_table.table.DropAll();
    }
    {
        // 100 records of 256 scattered pieces: the records' cap again, and
        // the hole lists count against the bytes.
        auto budget = std::make_shared<StsInetFragmentBudget>();
        size_t overflows = 0;
        for (uint32_t id = 1; id <= 100; ++id) {
            for (uint32_t piece = 0; piece < 256; ++piece) {
                // Offsets 1, 4097, 8193 and so on, so no two pieces touch and each splits a hole.
                // After 256 pieces the record has 257 holes, from 0-1 to 1044482-1048576, which
                // makes the hole list as long as these pieces allow.
                const uint32_t at = piece * 4096 + 1;
                CReceived msg(Fragment(seq(id), Range(at, at, 256 * 4096), "p"));
                overflows += StsInetFragmentAdd(msg.Get(), &m_table, budget) == Result::Overflow ? 1 : 0;
                ASSERT_LE(budget->reserved.load(), STS_INET_FRAGMENT_MAX_RESERVED);
            }
        }
        // A record past the cap is refused with each of its 256 pieces, while all pieces of the
        // records within the cap are taken. Any other number would mean that the byte bound struck
        // first.
        EXPECT_EQ(overflows, (100 - STS_INET_FRAGMENT_MAX_RECORDS) * 256u);
        EXPECT_EQ(refusals(), 1u);
        m_table.table.DropAll();
    }
    {
        // Before the connection's TLS handshake no fragment is taken.
        auto budget = std::make_shared<StsInetFragmentBudget>();
        // The switch is looked at for fragments only; the whole message at the end of this block
        // passes with it still off.
        budget->allowed = false;
        for (int i = 0; i < 3; ++i) {
            CReceived msg(Fragment(seq(1), Range(0, 1, 4), "ab"));
            EXPECT_EQ(StsInetFragmentAdd(msg.Get(), &m_table, budget), Result::Overflow);
        }
        // Refused before any record was made, so the table has no trace of id 1.
        EXPECT_EQ(m_table.Holes(1), "-");
        EXPECT_EQ(refusals(), 1u);
        // A whole message is no fragment and passes.
        CReceived whole(Fragment(seq(1), "", "whole"));
        EXPECT_EQ(StsInetFragmentAdd(whole.Get(), &m_table, budget), Result::NotFragment);
    }
    // A record that fills up in order still gives the whole body.
    auto budget = std::make_shared<StsInetFragmentBudget>();
    const std::string bodyText = Pattern(300000, 5);
    Result result = Result::Waiting;
    // 300 pieces of 1000 bytes. The total divides evenly, so at + 999 is the right last byte for
    // the final piece as well.
    for (uint32_t at = 0; at < bodyText.size(); at += 1000) {
        CReceived msg(Fragment(seq(77), Range(at, at + 999, 300000), bodyText.substr(at, 1000)));
        result = StsInetFragmentAdd(msg.Get(), &m_table, budget);
        // The body has to be compared inside the loop: the completed message is this round's msg
        // and ends with the round.
        if (result == Result::Complete) {
            EXPECT_EQ(msg.Body(), bodyText);
        }
    }
    EXPECT_EQ(result, Result::Complete);
    // A completed record gives its bytes back like a dropped one, so a connection can send any
    // number of large messages one after another.
    EXPECT_EQ(budget->reserved.load(), 0u);
    EXPECT_EQ(refusals(), 0u);
}

TEST(StsInetFragmentTable, RecordWithoutIdIsAProgrammingError)
{
    // An id of 0 means that there is none, the same rule that makes the fragment with "X-Sequence:
    // 0" invalid. Such fragments are turned away before they reach the table, so a record with
    // this key can only come from a mistake in the calling code.
    CORE_EXPECT_ASSERTS("incom->m_txnId", {
        CStsInetIncompleteTable table;
        table.Put(new StsInetMsgIncomplete(StsInetTransHashKey{}, 0));
    });
}

// -------------------------------------------------------------- sending

// The pieces a message leaves as, each as wire text.
std::vector<std::string> Split(CInetMsgOut* msg, uint32_t sequence, const char* replyTo)
{
    std::vector<std::string> pieces;
    // Each piece is flattened to text inside the callback, so no pointer to its builder is kept.
    // Its head must already be ended there, since the wire text is taken as final.
    StsInetFragmentSend(msg, sequence, replyTo, [&](CInetMsgOut* piece) {
        EXPECT_TRUE(piece->IsHeadEnded());
        pieces.push_back(Wire(piece));
    });
    return pieces;
}

// Reads the pieces with python3: their heads, and whether their bodies put
// together by range give the original body.
std::string ReadPieces(const std::vector<std::string>& pieces, const std::string& body)
{
    std::string input;
    for (const std::string& piece : pieces)
        input += std::to_string(piece.size()) + "\n" + piece;
    // The body goes last and the script takes the last item as the original. Every item is
    // preceded by its size and a newline; reading by size and not up to a mark lets the bodies
    // hold any byte.
    input += std::to_string(body.size()) + "\n" + body;
    // Python parses the pieces on its own, without the C++ parser or reassembly. It prints one
    // line per piece, the start line and headers joined by '|' without the l: line, then "same" or
    // "different". Printing is its last step, so a failed assert leaves no lines and the
    // comparison in the caller fails.
    return KvRunPython(R"(
import re, sys
data = sys.stdin.buffer.read()
items = []
while data:
    n, _, data = data.partition(b'\n')
    items.append(data[:int(n)])
    data = data[int(n):]
whole, pieces = items[-1], items[:-1]
out = []
rebuilt = bytearray(len(whole))
for piece in pieces:
    head, _, body = piece.partition(b'\r\n\r\n')
    lines = head.decode().split('\r\n')
    fields = dict(l.split(':', 1) for l in lines[1:])
    assert int(fields['l']) == len(body), (fields, len(body))
    m = re.fullmatch(r'bytes (\d+)-(\d+)/(\d+)', fields['n'])
    first, last, total = map(int, m.groups())
    assert total == len(whole) and last - first + 1 == len(body)
    rebuilt[first:last + 1] = body
    out.append(lines[0] + '|' + '|'.join(l for l in lines[1:] if not l.startswith('l:')))
out.append('same' if bytes(rebuilt) == whole else 'different')
print('\n'.join(out))
)",
                       input);
}

TEST(StsInetFragmentSend, LargeBodiesLeaveAsRangesOfAtMost64KiB)
{
    struct Case {
        uint32_t bytes;
        uint32_t sequence;
        const char* replyTo;
        std::vector<std::string> heads;
    };
    const std::string start = "P /Files/Put STS/1.0|c:text/plain|";
    // The sizes lie around multiples of 65536. One byte more gives a last piece of a single byte,
    // exactly twice the size gives two full pieces and no empty third, and 196613 = 3 * 65536 + 5
    // ends in a piece of five bytes.
    const Case cases[] = {
        {65537, 0, nullptr,
         {start + "s:12|n:bytes 0-65535/65537", start + "s:12|n:bytes 65536-65536/65537", "same"}},
        {65536 * 2, 0, nullptr,
         {start + "s:12|n:bytes 0-65535/131072", start + "s:12|n:bytes 65536-131071/131072", "same"}},
        {65536 * 3 + 5, 0, nullptr,
         {start + "s:12|n:bytes 0-65535/196613", start + "s:12|n:bytes 65536-131071/196613",
          start + "s:12|n:bytes 131072-196607/196613", start + "s:12|n:bytes 196608-196612/196613", "same"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string body = Pattern(c.bytes, c.bytes);
        CInetMsgOut msg;
        msg.BeginRequest("Put", "Files");
        msg.BeginHeaderCode(INET_CONTENT_TYPE);
        msg.AddValue("text/plain");
        msg.EndHeader();
        // The message has an id of its own, so every piece repeats s:12 and none has an X-Sequence
        // line. The timeout of 0 adds nothing to the field.
        msg.WriteTransaction(12, 0);
        msg.PutText(body.data(), static_cast<int32_t>(body.size()));
        msg.EndHead();
        const uint32_t before = StsInetSocketPerfValue(STS_INET_PERF_MSGS_FRAGMENTED);
        const std::vector<std::string> pieces = Split(&msg, c.sequence, c.replyTo);
        // The counter goes up once per split message, not once per piece.
        EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_MSGS_FRAGMENTED) - before, 1u);
        std::vector<std::string> heads;
        std::istringstream lines(ReadPieces(pieces, body));
        for (std::string line; std::getline(lines, line);)
            heads.push_back(line);
        EXPECT_EQ(heads, c.heads);
    }
}

TEST(StsInetFragmentSend, MessagesWithoutIdCarryTheirSequenceAndRoute)
{
    const std::string body = Pattern(70000, 3);
    CInetMsgOut reply;
    reply.WriteStatusLine(200);
    reply.PutText(body.data(), static_cast<int32_t>(body.size()));
    reply.EndHead();
    // The reply has no transaction id, so the sequence and the route passed in are what ties its
    // pieces together. Both have to stand in every piece, because the receiver may see them in any
    // order.
    const std::vector<std::string> pieces = Split(&reply, 99, "mgr-route;protocol=Files");
    std::istringstream lines(ReadPieces(pieces, body));
    std::vector<std::string> heads;
    for (std::string line; std::getline(lines, line);)
        heads.push_back(line);
    EXPECT_THAT(heads, ElementsAre("STS/1.0 200 OK|X-Sequence:99|p:mgr-route;protocol=Files|n:bytes 0-65535/70000",
                                   "STS/1.0 200 OK|X-Sequence:99|p:mgr-route;protocol=Files|n:bytes 65536-69999/70000",
                                   "same"));
}

TEST_F(FragmentTest, SplitPiecesReassembleInAnyOrder)
{
    // Every order of the four pieces of a 200000-byte body gives it back.
    const std::string body = Pattern(200000, 1);
    CInetMsgOut msg;
    msg.BeginRequest("Put", "Files");
    msg.PutText(body.data(), static_cast<int32_t>(body.size()));
    msg.EndHead();
    // 200000 bytes make three pieces of 65536 and one of 3392. They all carry sequence 31, and
    // every order below uses that key again; this works because the completed record has left the
    // table before the next order begins.
    std::vector<std::string> pieces = Split(&msg, 31, nullptr);
    ASSERT_EQ(pieces.size(), 4u);
    // Sorted at the start, because next_permutation runs through all 24 orders only from the
    // lowest one and returns false after the highest.
    std::vector<int> order = {0, 1, 2, 3};
    int orders = 0;
    do {
        std::vector<Result> results;
        std::string whole;
        for (int index : order) {
            CReceived piece(pieces[static_cast<size_t>(index)]);
            results.push_back(StsInetFragmentAdd(piece.Get(), &m_table));
            // The whole body belongs to the piece that completed it and is copied out before that
            // piece goes.
            if (results.back() == Result::Complete)
                whole = piece.Body();
        }
        ASSERT_THAT(results, ElementsAre(Result::Waiting, Result::Waiting, Result::Waiting, Result::Complete));
        // Compared as a plain truth value, so a failure names the order and does not print two
        // strings of 200000 bytes.
        ASSERT_TRUE(whole == body) << "order " << orders;
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_THAT(Reports(), IsEmpty());
}

TEST_F(FragmentTest, HeadTooLargeForAnyReceiverSendsNothing)
{
    const std::string body = Pattern(70000, 2);
    CInetMsgOut msg;
    msg.BeginRequest("Put", "Files");
    msg.BeginHeader("X-Large");
    // The value alone has the length of the largest head allowed, so with its name and the request
    // line the head is over it. Splitting the body cannot help, as every piece would repeat this
    // header.
    msg.AddValue(std::string(INET_MAX_HEAD_BYTES, 'h').c_str());
    msg.EndHeader();
    msg.PutText(body.data(), static_cast<int32_t>(body.size()));
    msg.EndHead();
    EXPECT_THAT(Split(&msg, 0, nullptr), IsEmpty());
    // Only the start of the report is fixed here; what follows it may vary.
    EXPECT_THAT(Reports(), ElementsAre(::testing::StartsWith("StsInetSocket: message head too large to fragment")));
}

// ---------------------------------------------------- randomised check

// One fragment of the random sets.
struct RandomOp {
    // The range runs from first to last inclusive, while length is the size of the body really
    // sent, so the two can disagree. An id of 0 stands for a fragment without id. The index is the
    // place in the sending order, from 1, and also the seed of the bytes.
    uint32_t index, id, first, last, total, length;
};

// Random fragment sets of two messages each: a partition of the body,
// shuffled, with repeats, overlaps, wrong totals, totals above the limit,
// wrong lengths and fragments without id.
std::vector<RandomOp> RandomOps(std::mt19937* random, uint32_t trials)
{
    // Both ends are included, so pick(0, 6) has seven outcomes.
    auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(*random); };
    std::vector<RandomOp> all;
    uint32_t index = 0;
    for (uint32_t trial = 0; trial < trials; ++trial) {
        std::vector<RandomOp> ops;
        // Each trial uses an odd and an even id, 1 and 2, then 3 and 4, and so on. None is 0, and
        // no id comes back in a later trial, so its records cannot mix with older ones.
        for (uint32_t id = 2 * trial + 1; id <= 2 * trial + 2; ++id) {
            const uint32_t total = pick(1, 150);
            std::vector<RandomOp> pieces;
            for (uint32_t at = 0; at < total;) {
                // Steps of 1 to 40 bytes, cut at the end, cover the body without gap or overlap.
                // The untouched pieces alone would therefore complete the message.
                const uint32_t length = std::min(total - at, pick(1, 40));
                pieces.push_back({0, id, at, at + length - 1, total, length});
                at += length;
            }
            const uint32_t extras = pick(0, 6);
            for (uint32_t e = 0; e < extras; ++e) {
                // The list grows with each extra, so an extra can also be a copy of an earlier,
                // already altered one and combine two changes.
                RandomOp op = pieces[pick(0, static_cast<uint32_t>(pieces.size()) - 1)];
                switch (pick(0, 6)) {
                case 0:   // a repeat
                    break;
                case 1: {   // an overlap, perhaps past the end
                    op.first = pick(0, total - 1);
                    op.last = op.first + pick(0, 30);
                    op.length = op.last - op.first + 1;
                    break;
                }
                case 2:   // a wrong total
                    // Adding the unsigned form of -1 wraps around to subtracting 1. For a message
                    // of one byte this can give a total of 0, which reaches the case of a record
                    // that stays unsized.
                    op.total = total + (pick(0, 1) != 0 ? 1 : static_cast<uint32_t>(-1));
                    break;
                case 3:   // above the limit
                    op.total = kLimit + pick(1, 3);
                    break;
                case 4:   // a body that does not match its range
                    op.length += pick(0, 1) != 0 ? 1 : static_cast<uint32_t>(-1);
                    break;
                case 5:   // no id
                    op.id = 0;
                    break;
                default:   // the limit itself: the model's byte map would be too slow
                    break;
                }
                pieces.push_back(op);
            }
            ops.insert(ops.end(), pieces.begin(), pieces.end());
        }
        // The pieces of both messages are shuffled together, so their records are open side by
        // side and a wrong total may arrive before the right one.
        std::shuffle(ops.begin(), ops.end(), *random);
        for (RandomOp& op : ops) {
            // Numbered only after the shuffle, so the index follows the order in which the
            // fragments are fed.
            op.index = ++index;
            all.push_back(op);
        }
    }
    return all;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The loop variable must be unsigned: a negative char shifted right would stay negative and
    // index before the table of digits.
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

TEST_F(FragmentTest, RandomFragmentSetsMatchTheModel)
{
    // The seed is fixed, so runs of one build repeat the same sets. Another standard library may
    // draw other numbers, which does no harm because the model is given the sets themselves and no
    // results are stored.
    std::mt19937 random(20261213);
    const std::vector<RandomOp> ops = RandomOps(&random, 150);
    std::string input;
    std::string got;
    // A sorted set, so the "left" lines at the end come in ascending order of id, independent of
    // the shuffled order of arrival.
    std::set<uint32_t> ids;
    const char* names[] = {"invalid", "refused", "waiting"};
    for (const RandomOp& op : ops) {
        // The model gets numbers only, such as "op 1 3 0 9 25 10" for index 1, id 3, bytes 0 to 9
        // of 25 and a body of 10. Since its "complete" lines hold the bytes, it has to compute the
        // same formula as Pattern from index and length; a change to Pattern must be made there as
        // well.
        input += "op " + std::to_string(op.index) + " " + std::to_string(op.id) + " " + std::to_string(op.first) +
                 " " + std::to_string(op.last) + " " + std::to_string(op.total) + " " + std::to_string(op.length) +
                 "\n";
        // Odd ids travel as transaction ids, even ones as X-Sequence.
        std::string lines;
        if (op.id != 0)
            lines = (op.id % 2 != 0 ? "s:" : "X-Sequence: ") + std::to_string(op.id) + "\r\n";
        // The body is built from length and not from the range, so the altered lengths reach the
        // check of the one against the other.
        CReceived msg(Fragment(lines, Range(op.first, op.last, op.total), Pattern(op.length, op.index)));
        const Result result = StsInetFragmentAdd(msg.Get(), &m_table);
        got += std::to_string(op.index) + " ";
        switch (result) {
        case Result::Invalid:
            got += names[0];
            break;
        case Result::Refused:
            got += names[1];
            break;
        case Result::Waiting:
            got += names[2];
            break;
        case Result::Complete:
            got += "complete " + Hex(msg.Body());
            break;
        case Result::NotFragment:
            got += "not a fragment";
            break;
        case Result::Overflow:
            got += "overflow";   // never without a budget
            break;
        }
        got += "\n";
        if (op.id != 0)
            ids.insert(op.id);
    }
    input += "end\n";
    for (uint32_t id : ids) {
        // Records still open after the last fragment are compared too, which catches a wrong hole
        // list that no later piece would have brought to light.
        const std::string holes = m_table.Holes(id);
        if (holes == "-")
            continue;
        // The flag is 0 for a record without a total and 1 for one with it, then the holes follow.
        // A record 4 with holes "0-3 5-10" gives "left 4 1 0-3 5-10"; "unsized" is cut away by its
        // seven letters and gives "left 4 0".
        got += "left " + std::to_string(id) + (holes.rfind("unsized", 0) == 0 ? " 0" : " 1");
        got += holes.rfind("unsized", 0) == 0 ? holes.substr(7) : (holes.empty() ? "" : " " + holes);
        got += "\n";
    }
    const std::string folder = inettest::TestFolder();
    const std::string expected = KvRunPython(
        "import sys\nsys.path.insert(0, r'''" + folder + "''')\nimport frag_model\nfrag_model.main()\n", input);
    ASSERT_FALSE(expected.empty()) << "python3 did not run";
    // Compare line by line to point at the first difference.
    std::istringstream a(got), b(expected);
    std::string lineA, lineB;
    uint32_t line = 0;
    // The model's lines lead, so a line missing on this side is reported with the text expected
    // there. Extra lines on this side are left over after the loop and are caught by the check
    // that follows it.
    while (std::getline(b, lineB)) {
        ++line;
        ASSERT_TRUE(std::getline(a, lineA)) << "missing line " << line << ": " << lineB;
        ASSERT_EQ(lineA, lineB) << "line " << line;
    }
    EXPECT_FALSE(std::getline(a, lineA)) << "extra line: " << lineA;
    // Every kind of outcome happened.
    for (const char* kind : {" invalid", " refused", " waiting", " complete ", "left "})
        EXPECT_NE(got.find(kind), std::string::npos) << kind;
    // The extras and wrong totals leave some records open for good; dropping them must bring the
    // counter back to where the test began.
    m_table.table.DropAll();
    EXPECT_EQ(CurrentRecords(), 0u);
}

// ------------------------------------------------- through the connections

// The fake account service with the fragment steps added to its table.
HostPyServer::Raw FragmentService(const std::string& scenarioJson)
{
    const std::string folder = inettest::TestFolder();
    // The extra steps have to be in the table before main reads the scenario. The scenario stands
    // in a raw literal with three single quotes, so its double quotes and backslashes arrive
    // unchanged, but it must not contain three single quotes in a row.
    return {"import sys\n"
            "sys.path.insert(0, r'''" + folder + "''')\n"
            "import fake_account_service, fake_service_frag\n"
            "fake_account_service.STEP_HANDLERS.update(fake_service_frag.STEP_HANDLERS)\n"
            "fake_account_service.main(['', r'''" + scenarioJson + "''', sys.argv[1]])\n"};
}

// The fill pattern of the service's bodies: text repeated to the size.
std::string Filled(const std::string& fill, size_t size)
{
    std::string body;
    // Whole repeats are added until the size is reached, then the surplus is cut: 65537 bytes of
    // "abcdefghij" grow to 65540 and end in 'g'. An empty fill would never end the loop.
    while (body.size() < size)
        body += fill;
    body.resize(size);
    return body;
}

// Records "Proto/Cmd:<body length>:<first 6 body bytes>:<whole body equals
// the fill>" for each delivered message.
class CBodyUser final : public IStsInetSocketNotify {
public:
    // Both pointers lead to members of the test, which therefore has to outlive every connection
    // that reports to this user.
    CBodyUser(std::mutex* mutex, std::vector<std::string>* seen) : m_mutex(mutex), m_seen(seen) {}
    void OnMessage(CInetMsg* msg) override
    {
        const char* body = msg->GetBody();
        const std::string bytes(body != nullptr ? body : "", msg->GetBodyLength());
        // Messages arrive while the test is reading the same list through Seen(), so both sides
        // take this lock. The body is copied before it, which keeps the locked part short.
        std::lock_guard<std::mutex> guard(*m_mutex);
        m_seen->push_back(std::string(msg->GetProtocol()) + "/" + msg->GetCommand() + ":" +
                          std::to_string(bytes.size()) + ":" + bytes.substr(0, 6) + ":" +
                          (bytes == Filled("abcdefghij", bytes.size()) ? "filled" : "other"));
    }
    void OnDisconnected() override { ++disconnects; }
    // The socket gives its user up through this call, so the object must come from new, as the
    // factory below makes it, and nobody else may delete it.
    void Destroy() override { delete this; }
    void OnPing() override {}
    bool OnAccepted(const StsInetIdentity*) override { return true; }
    void OnConnected() override { ++connects; }
    void OnConnectFailed() override {}

    // Users are made by the factory when a socket is opened, so a test holds no pointer to one and
    // watches these shared counts instead. They keep their values between tests and must be zeroed
    // before a connection is awaited.
    static std::atomic<int> connects;
    static std::atomic<int> disconnects;

private:
    std::mutex* m_mutex;
    std::vector<std::string>* m_seen;
};
std::atomic<int> CBodyUser::connects{0};
std::atomic<int> CBodyUser::disconnects{0};

// Records "message:<length>:<first 6 body bytes>" or
// "error:<code>:<server>:<module>" for each outcome of a transaction.
class CFragmentNotify final : public IStsInetTransNotify {
public:
    CFragmentNotify() : IStsInetTransNotify(STS_TRANS_NOTIFY_ONE) {}
    void OnTransMessage(CInetMsg* reply) override
    {
        const char* body = reply->GetBody();
        // At most six bytes are shown: a body starting "<Data>" and 150000 bytes long gives
        // "message:150000:<Data>".
        Add("message:" + std::to_string(reply->GetBodyLength()) + ":" +
            std::string(body != nullptr ? body : "", std::min<uint32_t>(6, reply->GetBodyLength())));
    }
    void OnTransError(const StsError& error) override
    {
        Add("error:" + std::to_string(error.code) + ":" + std::to_string(error.server) + ":" +
            std::to_string(error.module));
    }
    // Counts only and deletes nothing, since the tests own these objects. They have to keep them
    // alive until the count is 1.
    void OnTransRelease() override { ++releases; }
    std::vector<std::string> Outcomes()
    {
        // Returns a copy made under the lock, so the caller can compare it while outcomes may
        // still be added.
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_outcomes;
    }

    std::atomic<int> releases{0};

private:
    void Add(const std::string& outcome)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_outcomes.push_back(outcome);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_outcomes;
};

class FragmentSocketTest : public inettest::StsInetFixture, private IStsInetSocketFactory {
protected:
    void SetUp() override
    {
        StsInetFixture::SetUp();
        StsSetProgram(302);   // every new message error is logged at once
        CBodyUser::connects = 0;
        CBodyUser::disconnects = 0;
    }
    IStsInetSocketNotify* Create(IStsInetSocket* socket) override
    {
        // Set while the user is being created, before the factory hands it back, so the setting
        // belongs to the connection from its start.
        if (m_noFragments)
            socket->SetFragmentsAllowed(false);   // as a user whose TLS is not up yet
        return new CBodyUser(&m_mutex, &m_seen);
    }

    IStsInetSocketManager* Connect(const HostPyServer& service, uint32_t flags)
    {
        IStsInetSocketManager* manager = StsInetSocketManagerCreate(u"Cli2Auth", this, 400, 0, 0, flags,
                                                                    1 << 20, 0, 0, 0);
        NetAddress server{};
        AddressFromIPv4(0x7F000001, service.Port(), &server);
        manager->SetNetAddresses(1, &server, 0);
        // Waits for the count to become exactly 1, so it must have been zeroed since the last
        // connection, by SetUp or by the test itself.
        EXPECT_TRUE(inettest::Eventually([&] { return CBodyUser::connects.load() == 1; }));
        return manager;
    }
    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_seen;
    }
    std::string LogText()
    {
        // Taking the lines empties the capture, so they are gathered in a member: a second call
        // returns the earlier lines as well. A test that looks at several runs has to clear it
        // between them.
        for (const auto& line : m_log.Take())
            m_logText += line.text + "\n";
        return m_logText;
    }
    // A request of the test protocol with a body of the fill pattern.
    static void BigRequest(CInetMsgOut* out, const char* command, size_t bytes)
    {
        // The head is left open here. The sending side still adds to it: the service later sees an
        // s header with the transaction's id that this function did not write.
        out->BeginRequest(command, "Test");
        const std::string body = Filled("abcdefghij", bytes);
        out->PutText(body.data(), static_cast<int32_t>(body.size()));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_seen;
    std::string m_logText;
    bool m_noFragments = false;
};

// A peer flooding fragments, or sending any before the connection takes
// them, has its connection ended, with one log line.
TEST_F(FragmentSocketTest, FragmentFloodsEndTheConnectionWithOneLogLine)
{
    // The first two rows go over the cap on records, once with many records and once with many
    // pieces in each. The last sends a harmless amount, just two pieces of 100 bytes in total, but
    // before fragments are allowed.
    const struct {
        const char* name;
        const char* flood;
        bool noFragments;
    } rows[] = {
        {"2000 records of 10 MiB", R"("records": 2000, "pieces": 1, "total": 10485760)", false},
        {"100 records of 256 pieces", R"("records": 100, "pieces": 256, "total": 1048576)", false},
        {"before TLS", R"("records": 1, "pieces": 2, "total": 100)", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CBodyUser::connects = 0;
        CBodyUser::disconnects = 0;
        m_logText.clear();
        StsErrorResetForTests();   // repeated error lines are held back otherwise
        m_noFragments = row.noFragments;
        // After the flood the service waits for a command that nobody sends, so it does not close
        // the connection by itself. The disconnect awaited below thus comes from the receiving
        // side's refusal.
        HostPyServer service(FragmentService(std::string(R"({"steps": [{"fragment_flood": {"line": "P /Test/Flood STS/1.0", )") +
                                             row.flood + R"(}}, {"wait": {"command": "Sts/Never"}}]})"));
        ASSERT_NE(service.Port(), 0);
        IStsInetSocketManager* manager = Connect(service, 0x401);
        EXPECT_TRUE(inettest::Eventually([] { return CBodyUser::disconnects.load() == 1; }));
        StopAndDelete(manager);
        const std::string events = service.Finish();
        // The peer's own record must show the end as well, so the connection was really closed and
        // not merely reported as such to the user.
        EXPECT_NE(events.find(R"("event": "closed")"), std::string::npos) << events;
        const std::string log = LogText();
        size_t refusals = 0;
        // Each search starts one character after the last match, so the loop counts every
        // occurrence in the gathered text.
        for (size_t at = log.find("message fragments refused"); at != std::string::npos;
             at = log.find("message fragments refused", at + 1))
            ++refusals;
        EXPECT_EQ(refusals, 1u) << log;
        EXPECT_THAT(Seen(), IsEmpty());
        // Compared with 0 and not with an earlier value: ending the connection has to free the
        // records that were open when the flood was refused.
        EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_CURRENT), 0u);
    }
}

TEST_F(FragmentSocketTest, LargeBodiesLeaveAsFragmentsThePeerPutsTogether)
{
    // The service handles the steps in order and closes after the last, so its closing tells the
    // test that every piece has arrived. The step for Test/Edge waits for one plain message, not
    // for fragments.
    HostPyServer service(FragmentService(R"({"steps": [
        {"wait_fragments": {"command": "Test/Big", "count": 2, "fill": "abcdefghij"}},
        {"wait_fragments": {"command": "Test/Plain", "count": 2, "fill": "abcdefghij"}},
        {"wait": {"command": "Test/Edge"}}, {"close": true}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    const uint32_t fragmentedBefore = StsInetSocketPerfValue(STS_INET_PERF_MSGS_FRAGMENTED);

    CFragmentNotify notify;
    CInetMsgOut big;
    BigRequest(&big, "Big", 65537);
    manager->SendTrans(&big, &notify, 30000);
    CInetMsgOut plain;
    BigRequest(&plain, "Plain", 65537);
    manager->SendMsg(&plain);
    CInetMsgOut edge;
    // 65536 bytes are the largest body that still leaves whole. The expected event has no range
    // header, and the counter below rises by two, for Big and Plain only.
    BigRequest(&edge, "Edge", 65536);
    manager->SendMsg(&edge);

    // The service closes the connection once it has every piece.
    EXPECT_TRUE(inettest::Eventually([] { return CBodyUser::disconnects.load() == 1; }));
    const std::string events = service.Finish();
    // The transaction's pieces carry its id; the plain message's carry a
    // sequence from the same counter.
    for (const std::string& expected : {
             std::string(R"("line": "P /Test/Big STS/1.0", "headers": [["s", "1"], ["n", "bytes 0-65535/65537"], )"
                         R"(["l", "65536"]], "body_length": 65536)"),
             std::string(R"("line": "P /Test/Big STS/1.0", "headers": [["s", "1"], )"
                         R"(["n", "bytes 65536-65536/65537"], ["l", "1"]], "body_length": 1)"),
             std::string(R"("line": "P /Test/Plain STS/1.0", "headers": [["X-Sequence", "2"], )"
                         R"(["n", "bytes 0-65535/65537"], ["l", "65536"]], "body_length": 65536)"),
             std::string(R"("line": "P /Test/Plain STS/1.0", "headers": [["X-Sequence", "2"], )"
                         R"(["n", "bytes 65536-65536/65537"], ["l", "1"]], "body_length": 1)"),
             std::string(R"("line": "P /Test/Edge STS/1.0", "headers": [["l", "65536"]], "body_length": 65536)"),
             std::string(R"({"event": "joined", "conn": 0, "command": "Test/Big", "total": 65537, "complete": true, )"
                         R"("ranges": [[0, 65535, 65537], [65536, 65536, 65537]], "matches_fill": true})"),
             std::string(R"({"event": "joined", "conn": 0, "command": "Test/Plain", "total": 65537, )"
                         R"("complete": true, "ranges": [[0, 65535, 65537], [65536, 65536, 65537]], )"
                         R"("matches_fill": true})"),
         }) {
        EXPECT_NE(events.find(expected), std::string::npos) << expected << "\n" << events;
    }
    EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_MSGS_FRAGMENTED) - fragmentedBefore, 2u);
    StopAndDelete(manager);
    // The service never answers Test/Big, so its release comes with the end of the connection or
    // the manager. It must come exactly once, and before notify leaves the scope.
    EXPECT_EQ(notify.releases.load(), 1);
}

TEST_F(FragmentSocketTest, RequestFragmentsInAnyOrderReachTheUserOnceWhole)
{
    // Test/Repeated mixes a repeated piece and one with a wrong total into the right ones and must
    // still arrive once. Test/NoId has neither an s header nor a sequence, so of the six messages
    // sent five reach the user.
    HostPyServer service(FragmentService(R"({"steps": [
        {"send_fragments": {"line": "P /Test/InOrder STS/1.0", "sequence": 7, "body_size": 150000,
                            "fill": "abcdefghij"}},
        {"send_fragments": {"line": "P /Test/Reversed STS/1.0", "sequence": 8, "body_size": 150000,
                            "fill": "abcdefghij", "order": "reversed"}},
        {"send_fragments": {"line": "P /Test/Repeated STS/1.0", "sequence": 9, "body_size": 150000,
                            "fill": "abcdefghij", "order": "reversed", "duplicate": [1], "wrong_total": [2]}},
        {"send_fragments": {"line": "P /Test/Subject STS/1.0", "headers": [["s", "77"]], "body_size": 65537,
                            "fill": "abcdefghij", "order": [1, 0]}},
        {"send_fragments": {"line": "P /Test/NoId STS/1.0", "body_size": 65537, "fill": "abcdefghij"}},
        {"send": {"line": "P /Test/Last STS/1.0", "body": "end"}},
        {"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    // Test/Last is sent after all fragments and arrives whole, so once it is seen the dropped
    // fragments before it have been dealt with too and the log can be read.
    ASSERT_TRUE(inettest::Eventually([&] { return Seen().size() >= 5; })) << ::testing::PrintToString(Seen());
    EXPECT_THAT(Seen(), ElementsAre("Test/InOrder:150000:abcdef:filled", "Test/Reversed:150000:abcdef:filled",
                                    "Test/Repeated:150000:abcdef:filled", "Test/Subject:65537:abcdef:filled",
                                    "Test/Last:3:end:other"));
    const std::string log = LogText();
    EXPECT_NE(log.find("StsInetSocket: bad fragment, 'Test/Repeated'"), std::string::npos) << log;
    EXPECT_NE(log.find("StsInetSocket: message fragment without txnId or sequence, 'Test/NoId'"), std::string::npos)
        << log;
    // Nothing is left waiting: the complete ones are gone, the dropped
    // ones never made a record.
    EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_CURRENT), 0u);
    StopAndDelete(manager);
}

TEST_F(FragmentSocketTest, LateLastFragmentStartsARecordThatExpiresSilently)
{
    // The service holds the second piece back until it receives Test/Go. The test thereby decides
    // how much time passes between the two halves.
    HostPyServer service(FragmentService(R"({"steps": [
        {"send_fragments": {"line": "P /Test/Late STS/1.0", "sequence": 5, "body_size": 65537,
                            "fill": "abcdefghij", "order": [0]}},
        {"wait": {"command": "Test/Go"}},
        {"send_fragments": {"line": "P /Test/Late STS/1.0", "sequence": 5, "body_size": 65537,
                            "fill": "abcdefghij", "order": [1]}},
        {"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    // Read before connecting, because the service sends the first piece as soon as the connection
    // stands.
    const uint32_t current = StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_CURRENT);
    const uint32_t total = StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_TOTAL);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    ASSERT_TRUE(inettest::Eventually(
        [&] { return StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_TOTAL) == total + 1; }));
    coretest::AdvanceTimerClock(31'000);
    // The first record is gone when the last fragment comes: it starts a
    // record of its own.
    ASSERT_TRUE(inettest::Eventually(
        [&] { return StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_CURRENT) == current; }));
    // Sent only after the first record has been seen to go. Earlier, the second piece could still
    // have met it and completed the message.
    CInetMsgOut go;
    go.BeginRequest("Go", "Test");
    manager->SendMsg(&go);
    ASSERT_TRUE(inettest::Eventually(
        [&] { return StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_TOTAL) == total + 2; }));
    EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_CURRENT), current + 1);
    // One millisecond short of the second record's due tick, as the clock has not been moved since
    // that record was made.
    coretest::AdvanceTimerClock(29'999);
    // The count is expected to stay the same, so polling for it would succeed at once and show
    // nothing. The timers get their turn at this tick first.
    inettest::SyncTimers();
    EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_CURRENT), current + 1);
    coretest::AdvanceTimerClock(1);
    EXPECT_TRUE(inettest::Eventually(
        [&] { return StsInetSocketPerfValue(STS_INET_PERF_INCOMPLETES_CURRENT) == current; }));
    // Neither half reached the user, and no error was logged: a message that is never finished
    // goes quietly.
    EXPECT_THAT(Seen(), IsEmpty());
    EXPECT_EQ(LogText(), "");
    StopAndDelete(manager);
}

TEST_F(FragmentSocketTest, ReplyFragmentsReachTheTransactionOnceWholeOrFailIt)
{
    // One table drives both sides, as each row becomes a step of the service and a request sent to
    // it. In the last row one fragment has a wrong length; it is not merely dropped but ends the
    // transaction with an error.
    const struct {
        const char* command;
        const char* pieces;   // the reply step's keys
        std::string expected;
    } rows[] = {
        {"InOrder", R"("xml_size": 150000)", "message:150000:<Data>"},
        {"Reversed", R"("xml_size": 150000, "order": "reversed")", "message:150000:<Data>"},
        {"Repeated", R"("xml_size": 150000, "order": [2, 0, 1], "duplicate": [0], "wrong_total": [2])",
         "message:150000:<Data>"},
        {"Small", R"("xml_size": 300, "piece": 100, "order": [1, 2, 0])", "message:300:<Data>"},
        {"BadLength", R"("xml_size": 3000, "piece": 1000, "order": "reversed", "bad_length": [0])", "error:4:0:9001"},
    };
    std::string steps;
    for (const auto& row : rows) {
        // Each step ends with a comma, which the final wait step needs before it; without that
        // step the list would not be valid JSON.
        steps += std::string(R"({"reply_fragments": {"command": "Test/)") + row.command + R"(", )" + row.pieces +
                 "}}, ";
    }
    HostPyServer service(FragmentService(R"({"steps": [)" + steps + R"({"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    // Held by pointer because the manager keeps the address of each notify: the vector moves its
    // elements as it grows, but the objects stay where they are.
    std::vector<std::unique_ptr<CFragmentNotify>> notifies;
    for (const auto& row : rows) {
        notifies.push_back(std::make_unique<CFragmentNotify>());
        CInetMsgOut msg;
        msg.BeginRequest(row.command, "Test");
        manager->SendTrans(&msg, notifies.back().get(), 30000);
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The release is awaited before the outcomes are read, so a second outcome arriving before
        // it would also be in the list and fail the comparison with a single entry.
        EXPECT_TRUE(inettest::Eventually([&] { return notifies[i]->releases.load() == 1; })) << rows[i].command;
        EXPECT_THAT(notifies[i]->Outcomes(), ElementsAre(rows[i].expected)) << rows[i].command;
    }
    // Replies have no path: the reports name "/".
    const std::string log = LogText();
    // The first line comes from the repeated piece and the wrong total in "Repeated", whose
    // transaction succeeds all the same; the second comes from "BadLength", whose transaction
    // fails.
    EXPECT_NE(log.find("StsInetSocket: bad fragment, '/'"), std::string::npos) << log;
    EXPECT_NE(log.find("StsInetSocket: invalid content range, '/'"), std::string::npos) << log;
    StopAndDelete(manager);
}

}   // namespace
