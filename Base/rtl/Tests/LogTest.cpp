// Logging: sinks, the log queue and its readers, the repeat filter of
// LogFormatMsg, and the assertions on bad arguments.
#include "Base/rtl/Log.h"

#include "Base/rtl/Str.h"
#include "Host/HostClock.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<int32_t, std::u16string>>;

// Everything a reader returns until the end of the queue.
Lines Drain(LogReader* reader)
{
    Lines lines;
    // Starts at a value that no expected line has, so the check after the loop proves that the
    // last call wrote the end level itself.
    int32_t level = -1;
    // Each text is copied into a string at once, so the result does not depend on how long the
    // returned pointer stays valid.
    while (const char16_t* text = LogReaderNext(reader, &level))
        lines.emplace_back(level, text);
    EXPECT_EQ(level, LOG_LEVEL_END);
    return lines;
}

TEST(LogQueueTest, ReaderFromStartSeesQueuedLinesInOrderThenTheEnd)
{
    LogReader* keeper = LogReaderOpen(0);   // keeps the lines in the queue
    LogMsg(LOG_LEVEL_INFO, "one %d", 1);
    LogMsg(LOG_LEVEL_CRITICAL, "two");
    // In the wide format %s takes a wide string and %S a narrow one.
    LogMsgW(LOG_LEVEL_ERROR, u"three %s %S", u"wide", "narrow");
    LogReader* reader = LogReaderOpen(LOG_READER_FROM_START);
    // The numbers are the levels: 0 info, 1 warning, 2 error, 3 critical.
    EXPECT_EQ(Drain(reader), (Lines {{0, u"one 1"}, {3, u"two"}, {2, u"three wide narrow"}}));
    // At the end it stays at the end until a new line arrives.
    int32_t level = 0;
    EXPECT_EQ(LogReaderNext(reader, &level), nullptr);
    EXPECT_EQ(level, LOG_LEVEL_END);
    LogMsg(LOG_LEVEL_WARNING, "four");
    EXPECT_EQ(Drain(reader), (Lines {{1, u"four"}}));
    // The first reader has not read anything yet: it sees all four.
    EXPECT_EQ(Drain(keeper).size(), 4u);
    LogReaderClose(reader);
    LogReaderClose(keeper);
}

TEST(LogQueueTest, ReaderFromNowSeesOnlyLaterLines)
{
    // Without this reader "before" would not be queued at all, and the test could not show that
    // the later reader skips a line that is still there.
    LogReader* keeper = LogReaderOpen(0);
    LogMsg(LOG_LEVEL_WARNING, "before");
    LogReader* reader = LogReaderOpen(0);
    LogMsg(LOG_LEVEL_WARNING, "after");
    EXPECT_EQ(Drain(reader), (Lines {{1, u"after"}}));
    LogReaderClose(reader);
    LogReaderClose(keeper);
}

TEST(LogQueueTest, ReadersInterleaveIndependently)
{
    LogReader* a = LogReaderOpen(0);
    LogReader* b = LogReaderOpen(0);
    LogMsg(LOG_LEVEL_WARNING, "x1");
    int32_t level;
    EXPECT_EQ(std::u16string(LogReaderNext(a, &level)), u"x1");
    LogMsg(LOG_LEVEL_WARNING, "x2");
    // b has read nothing so far and gets both lines, so the read by a did not take x1 away from
    // it.
    EXPECT_EQ(Drain(b), (Lines {{1, u"x1"}, {1, u"x2"}}));
    EXPECT_EQ(Drain(a), (Lines {{1, u"x2"}}));
    LogMsg(LOG_LEVEL_WARNING, "x3");
    // a closes with x3 unread; that must not drop the line for b.
    LogReaderClose(a);
    EXPECT_EQ(Drain(b), (Lines {{1, u"x3"}}));
    LogReaderClose(b);
}

TEST(LogQueueTest, ReaderInCallerStorageReadsLikeAnyOther)
{
    LogReader* keeper = LogReaderOpen(0);
    LogMsg(LOG_LEVEL_ERROR, "held");
    LogReaderStorage storage;
    LogReader* reader = LogReaderOpenIn(&storage, LOG_READER_FROM_START);
    // The reader is built at the start of the caller's bytes, so the storage has to outlive it.
    EXPECT_EQ(static_cast<void*>(reader), static_cast<void*>(storage.bytes));
    LogMsg(LOG_LEVEL_CRITICAL, "next");
    EXPECT_EQ(Drain(reader), (Lines {{2, u"held"}, {3, u"next"}}));
    LogReaderClose(reader);   // not freed: the storage is the caller's
    LogReaderClose(keeper);
}

TEST(LogQueueTest, ClosingTheLastReaderUnregistersTheQueueSink)
{
    LogReader* reader = LogReaderOpen(0);
    LogMsg(LOG_LEVEL_WARNING, "kept");
    LogReaderClose(reader);
    LogMsg(LOG_LEVEL_WARNING, "not kept");
    // Asking for the start of the queue shows two things at once: "kept" went away with its last
    // reader, and "not kept" was never queued.
    LogReader* later = LogReaderOpen(LOG_READER_FROM_START);
    EXPECT_TRUE(Drain(later).empty());
    LogReaderClose(later);
}

TEST(LogQueueTest, NarrowTextIsUtf8AndLongLinesAreCut)
{
    LogReader* reader = LogReaderOpen(0);
    // The accented letter is in the format and the euro sign in the argument, so both must be
    // decoded: C3 A9 is U+00E9 and E2 82 AC is U+20AC.
    LogMsg(LOG_LEVEL_WARNING, "caf\xc3\xa9 %s", "\xe2\x82\xac");
    const std::string longText(3000, 'x');
    // Of 3000 characters the first 1023 remain; the rest is dropped without a second line.
    LogMsg(LOG_LEVEL_WARNING, "%s", longText.c_str());
    const Lines lines = Drain(reader);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, u"caf\u00e9 \u20ac");
    EXPECT_EQ(lines[1].second, std::u16string(1023, u'x'));
    LogReaderClose(reader);
}

// Several threads log while a reader takes the lines: nothing is lost or
// duplicated, and each thread's lines keep their order.
struct Writer {
    int id;
};

// Thread entry. Each line carries the writer's id and a running number, from which the reader can
// tell a lost, repeated or reordered line.
uint32_t WriteLines(void* param)
{
    const int id = static_cast<Writer*>(param)->id;
    for (int i = 0; i < 500; ++i)
        LogMsg(LOG_LEVEL_WARNING, "%d %d", id, i);
    return 0;
}

TEST(LogQueueTest, ConcurrentWritersLoseNothing)
{
    // Opened before the threads start, so no line can be logged ahead of it.
    LogReader* reader = LogReaderOpen(0);
    Writer writers[4] = {{0}, {1}, {2}, {3}};
    HHostObject threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = HostThreadCreate(WriteLines, &writers[i], 0, 0, nullptr);
    // The next running number expected from each writer. Lines of different writers may mix
    // freely.
    int next[4] = {0, 0, 0, 0};
    int total = 0;
    // An ASSERT in here leaves the lambda, not the test, so the code after a failed call still
    // runs and closes its handles.
    auto take = [&] {
        while (const char16_t* text = LogReaderNext(reader, nullptr)) {
            std::string narrow;
            // Plain narrowing is enough, as the lines consist of digits, spaces and minus signs at
            // most.
            for (const char16_t* c = text; *c != 0; ++c)
                narrow += char(*c);
            int id = -1, i = -1;
            ASSERT_EQ(std::sscanf(narrow.c_str(), "%d %d", &id, &i), 2);
            ASSERT_TRUE(id >= 0 && id < 4);
            ASSERT_EQ(i, next[id]) << "thread " << id;
            ++next[id];
            ++total;
        }
    };
    // A wait of zero time polls whether all four threads are done, so lines are read while others
    // are being written.
    while (HostWaitForMultiple(4, threads, true, 0) == HOST_WAIT_TIMEOUT)
        take();
    // Picks up what was logged between the last pass of the loop and the end of the last thread.
    take();
    // Four writers with 500 lines each.
    EXPECT_EQ(total, 2000);
    for (HHostObject t : threads)
        HostHandleClose(t);
    LogReaderClose(reader);
}

// ---- Sinks ------------------------------------------------------------------------------------

Lines gSeen[5];

// A sink gets no context argument, so each value of N makes a separate function that records into
// its own entry of gSeen.
template <int N>
void Record(int32_t level, const char16_t* text)
{
    gSeen[N].emplace_back(level, text);
}

TEST(LogSinkTest, FourSinksInSlotOrderAndAFifthIsNotAdded)
{
    for (Lines& seen : gSeen)
        seen.clear();
    LogAddSink(Record<0>);
    LogAddSink(Record<1>);
    LogAddSink(Record<2>);
    LogAddSink(Record<3>);
    // The four places are taken, so this one is dropped without an assertion.
    LogAddSink(Record<4>);
    LogMsg(LOG_LEVEL_ERROR, "to all");
    // Frees a place in the middle; the sinks after it must go on receiving lines.
    LogRemoveSink(Record<1>);
    LogRemoveSink(Record<4>);   // not registered: nothing happens
    LogMsg(LOG_LEVEL_INFO, "to three");
    // Sinks are process-wide, so all of them are removed before the test ends.
    LogRemoveSink(Record<0>);
    LogRemoveSink(Record<2>);
    LogRemoveSink(Record<3>);
    LogMsg(LOG_LEVEL_INFO, "to none");
    EXPECT_EQ(gSeen[0], (Lines {{2, u"to all"}, {0, u"to three"}}));
    EXPECT_EQ(gSeen[1], (Lines {{2, u"to all"}}));
    EXPECT_EQ(gSeen[3], gSeen[0]);
    EXPECT_TRUE(gSeen[4].empty());
}

// ---- Repeat filter ---------------------------------------------------------------------------

class LogFormatMsgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The repeat list is process-wide: each test starts an hour after
        // the last one began, so no earlier line counts as a repeat.
        static uint64_t start = 1000000;
        // The hour is added to a static that lives across tests, far more than the ten-second
        // window and the few seconds a test advances.
        HostClockUseManual(start);
        start += 3600 * 1000;
        reader_ = LogReaderOpen(0);
    }
    void TearDown() override
    {
        // Gives later tests the system clock back.
        LogReaderClose(reader_);
        HostClockUseSystem();
    }
    LogReader* reader_ = nullptr;
};

TEST_F(LogFormatMsgTest, SamePlaceAndTextWithinTenSecondsLogsOnce)
{
    static const char kFile[] = "Loader";
    LogFormatMsg(LOG_LEVEL_ERROR, kFile, 10, "bad material %s", "stone");
    HostClockAdvance(9000);
    LogFormatMsg(LOG_LEVEL_ERROR, kFile, 10, "bad material %s", "stone");   // repeat
    LogFormatMsg(LOG_LEVEL_ERROR, kFile, 11, "bad material %s", "stone");   // other line
    LogFormatMsg(LOG_LEVEL_ERROR, kFile, 10, "bad material %s", "wood");    // other text
    // Every line goes out at level 1, whatever level was given.
    EXPECT_EQ(Drain(reader_),
              (Lines {{1, u"bad material stone"}, {1, u"bad material stone"}, {1, u"bad material wood"}}));
    HostClockAdvance(1000);   // 10 s after the first
    // Logged again at exactly 10 s, so the window is shorter than or equal to the age here. The
    // dropped repeat at 9 s did not restart the window, or this line would be just 1 s old.
    LogFormatMsg(LOG_LEVEL_ERROR, kFile, 10, "bad material %s", "stone");
    LogFormatMsg(LOG_LEVEL_ERROR, kFile, 11, "bad material %s", "stone");   // only 1 s old
    EXPECT_EQ(Drain(reader_), (Lines {{1, u"bad material stone"}}));
}

TEST_F(LogFormatMsgTest, PercentInAnArgumentIsLoggedUnchanged)
{
    // The finished text must not pass through formatting again: a second pass would read arguments
    // that do not exist for %d and %s and shrink %% to a single sign.
    LogFormatMsg(LOG_LEVEL_INFO, "Model", 1, "file %s", "50%d %s %%");
    EXPECT_EQ(Drain(reader_), (Lines {{1, u"file 50%d %s %%"}}));
}

// ---- Assertions --------------------------------------------------------------------------------

TEST(LogDeathTest, BadArgumentsAreAssertions)
{
    // A sanitizer report can also end the process with code 1, so the output must not contain that
    // word; this tells an assertion from a memory error.
    EXPECT_EXIT(LogMsg(LOG_LEVEL_END, "x"), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_EXIT(LogMsg(-1, "x"), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_EXIT(LogMsgW(LOG_LEVEL_END, u"x"), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_EXIT(LogFormatMsg(4, "f", 1, "x"), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_EXIT(LogMsg(LOG_LEVEL_WARNING, nullptr), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_EXIT(LogMsgW(LOG_LEVEL_WARNING, nullptr), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_EXIT(LogFormatMsg(LOG_LEVEL_WARNING, "f", 1, nullptr), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    // A null level is allowed, as the writer test above passes one; here it is the null reader
    // that asserts.
    EXPECT_EXIT(LogReaderNext(nullptr, nullptr), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_EXIT(LogReaderClose(nullptr), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_EXIT(LogAddSink(nullptr), ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
}

} // namespace
