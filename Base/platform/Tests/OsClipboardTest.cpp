// Copy and paste through the clipboard.
#include "Base/platform/OsClipboard.h"

#include "Base/rtl/Array.h"
#include "Host/HostClipboard.h"
#include "Host/HostThread.h"
#include "Host/HostSync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Copies text to the clipboard and pastes it back, checking the text and the reported count, which
// includes the terminator. Pastes in the fixture tests go through one helper that starts from an
// empty array, so count, array size and closing zero are checked together each time. The clipboard
// outlives a single test, so the fixture sets it to empty text afterwards.
std::u16string Paste(uint32_t n, uint32_t* count)
{
    TArray<char16_t> text;
    *count = OsClipboardGetText(n, &text);
    EXPECT_EQ(*count, text.Count());
    EXPECT_EQ(text.Back(), 0);
    return std::u16string(text.Data());
}

class OsClipboardTest : public ::testing::Test {
protected:
    void TearDown() override { OsClipboardSetText(u""); }
};

TEST_F(OsClipboardTest, PasteTakesAtMostNMinusOneCharacters)
{
    ASSERT_TRUE(OsClipboardSetText(u"copy \u00e9t\u00e9"));
    uint32_t count = 0;
    EXPECT_EQ(Paste(100, &count), u"copy \u00e9t\u00e9");
    // Eight characters and the terminator make 9.
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(Paste(3, &count), u"co");
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Paste(1, &count), u"");   // only the terminator
    EXPECT_EQ(count, 1u);
}

TEST_F(OsClipboardTest, EmptyOrBusyClipboardPastesOnlyTheTerminator)
{
    // The clipboard is emptied through the host, so it holds no text at all, not even an empty
    // string.
    ASSERT_TRUE(HostClipboardOpen());
    HostClipboardEmpty();
    HostClipboardClose();
    uint32_t count = 0;
    EXPECT_EQ(Paste(10, &count), u"");
    EXPECT_EQ(count, 1u);

    ASSERT_TRUE(OsClipboardSetText(u"kept"));
    // Another thread holds the clipboard open: copy fails and paste gets nothing.
    HHostObject opened = HostEventCreate(true, false);
    HHostObject release = HostEventCreate(true, false);
    struct Holder {
        HHostObject opened, release;
    } holder {opened, release};
    HHostObject thread = HostThreadCreate(
        [](void* p) -> uint32_t {
            auto* h = static_cast<Holder*>(p);
            HostClipboardOpen();
            HostEventSet(h->opened);
            HostWaitForSingle(h->release, HOST_INFINITE);
            HostClipboardClose();
            return 0;
        },
        &holder, 0, 0, nullptr);
    // The copy must not start before the other thread has had its turn to open the clipboard, or
    // it could succeed.
    ASSERT_EQ(HostWaitForSingle(opened, 10000), HOST_WAIT_OBJECT_0);
    EXPECT_FALSE(OsClipboardSetText(u"lost"));
    EXPECT_EQ(Paste(10, &count), u"");
    HostEventSet(release);
    // The thread reads holder, which lives on this stack, so it has to finish before the handles
    // are closed and the test returns.
    HostWaitForSingle(thread, 10000);
    HostHandleClose(thread);
    HostHandleClose(opened);
    HostHandleClose(release);
    // The refused copy left the earlier text in place.
    EXPECT_EQ(Paste(10, &count), u"kept");
}

TEST(OsClipboardDeathTest, MisuseAsserts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A sanitizer report can also end a process with code 1, so the output must show that none
    // did.
    const auto noSanitizer = ::testing::Not(::testing::HasSubstr("Sanitizer"));
    TArray<char16_t> text;
    EXPECT_EXIT(OsClipboardGetText(0, &text), ::testing::ExitedWithCode(1), noSanitizer);
    text.Add(u'x');
    // The count of 4 is valid here; the element already in the array is what ends the process.
    EXPECT_EXIT(OsClipboardGetText(4, &text), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsClipboardSetText(nullptr), ::testing::ExitedWithCode(1), noSanitizer);
}

} // namespace
