// The in-process clipboard: opening per thread and the Unicode text block.
#include "Host/HostClipboard.h"

#include "HostTestSupport.h"

#include <string>

namespace {

class HostClipboardTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (HostClipboardOpen()) {
            HostClipboardEmpty();
            HostClipboardClose();
        }
    }
};

TEST_F(HostClipboardTest, TextIsPlacedAndReadWhileOpen)
{
    ASSERT_TRUE(HostClipboardOpen());
    EXPECT_TRUE(HostClipboardEmpty());
    EXPECT_FALSE(HostClipboardHasUnicodeText());
    EXPECT_EQ(HostClipboardGetUnicodeText(), nullptr);
    EXPECT_TRUE(HostClipboardSetUnicodeText(u"copy \u00e9", 7));
    EXPECT_TRUE(HostClipboardHasUnicodeText());
    EXPECT_EQ(std::u16string(HostClipboardGetUnicodeText()), u"copy \u00e9");
    // Text given without its terminator gets one.
    EXPECT_TRUE(HostClipboardSetUnicodeText(u"abcdef", 3));
    EXPECT_EQ(std::u16string(HostClipboardGetUnicodeText()), u"abc");
    EXPECT_TRUE(HostClipboardClose());
    // Closed: nothing can be read or placed, but the text stays.
    EXPECT_EQ(HostClipboardGetUnicodeText(), nullptr);
    EXPECT_FALSE(HostClipboardSetUnicodeText(u"x", 2));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_FALSE(HostClipboardClose());
    EXPECT_TRUE(HostClipboardHasUnicodeText());
}

TEST_F(HostClipboardTest, AnotherThreadCannotOpenItMeanwhile)
{
    ASSERT_TRUE(HostClipboardOpen());
    EXPECT_TRUE(HostClipboardOpen());   // again on the same thread
    auto tryOpen = []() -> uint32_t {
        const bool opened = HostClipboardOpen();
        if (opened)
            HostClipboardClose();
        return opened ? 1 : 0;
    };
    EXPECT_EQ(JoinThread(StartThread(&tryOpen)), 0u);
    ASSERT_TRUE(HostClipboardClose());
    EXPECT_EQ(JoinThread(StartThread(&tryOpen)), 1u);
}

} // namespace
