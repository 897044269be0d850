// Cursors from bitmaps keep their own planes for read-back; handles are
// checked, so a destroyed cursor is refused and leaves no cursor in force;
// the class cursor belongs to the class. The work area and the sticky keys
// are records.
#include "Host/HostCursor.h"
#include "Host/HostInput.h"
#include "Host/HostSysParam.h"
#include "Host/HostTypes.h"
#include "Host/HostWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Cursors, bitmaps and the cursor in force are process-wide state. Resetting before and after each
// test lets the tests check exact counts and expect no cursor at the start.
class HostCursorTest : public ::testing::Test {
protected:
    void SetUp() override { HostCursorReset(); }
    void TearDown() override { HostCursorReset(); }
};

TEST_F(HostCursorTest, CursorsCopyTheirBitmaps)
{
    // A 16 x 2 cursor: mask rows of 2 bytes, colour rows of 64 bytes.
    const uint8_t mask[4] = {0x80, 0x01, 0xFF, 0x00};
    std::vector<uint32_t> colour(32, 0);
    // Marks the second pixel of the first row and the last pixel of the second, so that a shifted
    // or swapped row would show in the comparison.
    colour[1] = 0xFF112233;
    colour[31] = 0xFF445566;
    HHostDdb maskBitmap = HostCreateBitmap(16, 2, 1, 1, mask);
    HHostDdb colourBitmap = HostCreateBitmap(16, 2, 1, 32, colour.data());
    ASSERT_NE(maskBitmap, nullptr);
    ASSERT_NE(colourBitmap, nullptr);
    // The leading 0 asks for a cursor; 1 would mean an icon, which is refused. The hotspot 3, 1
    // follows, then the mask and the colour bitmap.
    const HostIconInfo info{0, 3, 1, maskBitmap, colourBitmap};
    HHostCursor cursor = HostCreateIconIndirect(&info);
    ASSERT_NE(cursor, nullptr);
    // The caller's bitmaps go; the cursor keeps its copy.
    EXPECT_TRUE(HostDeleteDdb(maskBitmap));
    EXPECT_TRUE(HostDeleteDdb(colourBitmap));
    EXPECT_FALSE(HostDeleteDdb(colourBitmap));
    EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_INVALID_HANDLE));
    HostCursorImage image;
    ASSERT_TRUE(HostGetCursorImage(cursor, &image));
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.xHotspot, 3u);
    EXPECT_EQ(image.yHotspot, 1u);
    EXPECT_EQ(image.colourBits, 32u);
    EXPECT_EQ(image.mask, std::vector<uint8_t>(mask, mask + 4));
    // 32 pixels of 4 bytes. The size is asserted first because the comparison below reads 128
    // bytes.
    ASSERT_EQ(image.colour.size(), 128u);
    EXPECT_EQ(0, std::memcmp(image.colour.data(), colour.data(), 128));

    // A monochrome cursor: AND over XOR in one mask of twice the height.
    const uint8_t both[8] = {0xFF, 0xFF, 0xF0, 0x0F, 0x00, 0x00, 0x0F, 0xF0};
    HHostDdb doubled = HostCreateBitmap(16, 4, 1, 1, both);
    // Without a colour bitmap the mask is split: its 4 rows give a cursor of height 2, the first 4
    // bytes becoming the AND plane and the last 4 the XOR plane, returned as 1-bit colour.
    const HostIconInfo mono{0, 0, 0, doubled, nullptr};
    HHostCursor monoCursor = HostCreateIconIndirect(&mono);
    ASSERT_TRUE(HostGetCursorImage(monoCursor, &image));
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.colourBits, 1u);
    EXPECT_EQ(image.mask, std::vector<uint8_t>(both, both + 4));
    EXPECT_EQ(image.colour, std::vector<uint8_t>(both + 4, both + 8));
    EXPECT_EQ(HostCursorCount(), 2u);
    // Only the doubled bitmap is left, since the other two were deleted and the planes kept by the
    // cursors do not count as bitmaps.
    EXPECT_EQ(HostDdbCount(), 1u);
}

TEST_F(HostCursorTest, BadBitmapsAndCursorsAreRefused)
{
    struct Case {
        int32_t width, height;
        uint32_t planes, bits;
    };
    // Each case breaks one rule: zero width, a height of 257, two planes, and depths of 24 and 8
    // bits. Missing pixel data is not the reason for the refusal, as the valid bitmaps below pass
    // null as well.
    for (Case c : {Case{0, 4, 1, 1}, Case{4, 257, 1, 1}, Case{4, 4, 2, 1}, Case{4, 4, 1, 24}, Case{4, 4, 1, 8}}) {
        EXPECT_EQ(HostCreateBitmap(c.width, c.height, c.planes, c.bits, nullptr), nullptr);
        EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_INVALID_PARAMETER));
    }
    HHostDdb mask = HostCreateBitmap(32, 32, 1, 1, nullptr);
    HHostDdb colour16 = HostCreateBitmap(16, 16, 1, 32, nullptr);
    HHostDdb colour = HostCreateBitmap(32, 32, 1, 16, nullptr);
    // Sizes differ; the mask is not monochrome; an icon; an unknown bitmap.
    const HostIconInfo sizes{0, 0, 0, mask, colour16};
    const HostIconInfo colourMask{0, 0, 0, colour, colour};
    const HostIconInfo icon{1, 0, 0, mask, colour};
    const HostIconInfo unknown{0, 0, 0, reinterpret_cast<HHostDdb>(uintptr_t(999)), colour};
    for (const HostIconInfo* info : {&sizes, &colourMask, &icon})
        EXPECT_EQ(HostCreateIconIndirect(info), nullptr);
    // Kept out of the loop because its error is checked: a handle that names no bitmap gives an
    // invalid-handle error.
    EXPECT_EQ(HostCreateIconIndirect(&unknown), nullptr);
    EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_INVALID_HANDLE));
    // A hotspot outside the cursor.
    const uint8_t plane[128] = {};
    // Columns run from 0 to 31, so 32 is the first one outside; the next test shows that 31 is
    // accepted. A plane of 32 x 32 bits takes 128 bytes.
    EXPECT_EQ(HostCreateCursor(32, 0, 32, 32, plane, plane), nullptr);
    // None of the refused calls may leave a cursor behind.
    EXPECT_EQ(HostCursorCount(), 0u);
}

HostLResult PlainProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

TEST_F(HostCursorTest, TheCursorInForceAndTheClassCursor)
{
    const uint8_t andPlane[128] = {0xFF}, xorPlane[128] = {};
    HHostCursor first = HostCreateCursor(0, 0, 32, 32, andPlane, xorPlane);
    HHostCursor second = HostCreateCursor(31, 31, 32, 32, andPlane, xorPlane);
    ASSERT_NE(first, nullptr);
    // The call returns the cursor that was in force before, which is none after the fixture's
    // reset.
    EXPECT_EQ(HostSetCursor(first), nullptr);
    EXPECT_EQ(HostSetCursor(second), first);
    // A made-up handle changes nothing.
    EXPECT_EQ(HostSetCursor(reinterpret_cast<HHostCursor>(uintptr_t(12345))), nullptr);
    // Null from the refused call could also mean that there was no earlier cursor, so the cursor
    // in force is read back to show it is unchanged.
    EXPECT_EQ(HostGetCursor(), second);

    HostWndClass cls{"HostCursorTest", PlainProc, 0, 0};
    HostRegisterClass(&cls);
    HHostWnd one = HostCreateWindow(0, "HostCursorTest", "one", 0, 0, 0, 10, 10, nullptr, nullptr);
    HHostWnd two = HostCreateWindow(0, "HostCursorTest", "two", 0, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_NE(one, nullptr);
    // Set through one window and read through the other, which works only if the value is stored
    // with their shared class.
    EXPECT_EQ(HostSetClassCursor(one, first), nullptr);
    EXPECT_EQ(HostGetClassCursor(two), first);   // the class's, not the window's

    // Destroying cursors in use leaves none there.
    EXPECT_TRUE(HostDestroyCursor(second));
    EXPECT_EQ(HostGetCursor(), nullptr);
    // This one is no longer in force but is still the class cursor, so destroying it has to clear
    // the class's entry too.
    EXPECT_TRUE(HostDestroyCursor(first));
    EXPECT_EQ(HostGetClassCursor(one), nullptr);
    EXPECT_FALSE(HostDestroyCursor(first));
    // Null is also the normal answer when the class had no cursor; the error code shows that the
    // destroyed handle was refused.
    EXPECT_EQ(HostSetClassCursor(one, first), nullptr);
    EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_INVALID_HANDLE));
    HostDestroyWindow(one);
    HostDestroyWindow(two);
    EXPECT_EQ(HostGetClassCursor(one), nullptr);
    HostUnregisterClass("HostCursorTest");
    int32_t width = 0, height = 0;
    // Both cursors are gone by now, so the size does not depend on an existing cursor.
    HostGetCursorSize(&width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
}

TEST(HostSysParamTest, WorkAreaAndStickyKeys)
{
    HostSysParamReset();
    HostSetScreenSize(800, 600);
    HostRect area{};
    // The screen, even while the cursor is clipped.
    const HostRect clip{10, 10, 20, 20};
    HostClipCursor(&clip);
    ASSERT_TRUE(HostGetWorkArea(&area));
    // The clip is lifted before the results are checked, so that it does not reach into later
    // steps.
    HostClipCursor(nullptr);
    EXPECT_EQ(area.right, 800);
    EXPECT_EQ(area.bottom, 600);
    const HostRect set{0, 0, 1024, 740};
    EXPECT_TRUE(HostSetWorkArea(&set));
    HostGetWorkArea(&area);
    EXPECT_EQ(area.bottom, 740);
    // Left and right are both 5, so the rectangle has no width and is refused although it is 4
    // high.
    const HostRect empty{5, 5, 5, 9};
    EXPECT_FALSE(HostSetWorkArea(&empty));
    // Null drops the area that was set, and the work area follows the screen again: 800 wide
    // instead of 1024.
    EXPECT_TRUE(HostSetWorkArea(nullptr));
    HostGetWorkArea(&area);
    EXPECT_EQ(area.right, 800);
    HostSetScreenSize(1024, 768);

    HostStickyKeys keys{4, 0};
    // The caller must fill in the structure's size first. A value of 4 does not match the
    // structure, so the call is refused.
    EXPECT_FALSE(HostGetStickyKeys(&keys));
    keys.size = sizeof keys;
    ASSERT_TRUE(HostGetStickyKeys(&keys));
    EXPECT_NE(keys.flags & HOST_SKF_HOTKEYACTIVE, 0u);
    keys.flags &= ~HOST_SKF_HOTKEYACTIVE;
    EXPECT_TRUE(HostSetStickyKeys(&keys));
    HostStickyKeys again{sizeof again, 0};
    HostGetStickyKeys(&again);
    EXPECT_EQ(again.flags, keys.flags);
    // Counts successful changes since the reset; reading the record does not add to it.
    EXPECT_EQ(HostStickyKeysSetCount(), 1u);
    HostSysParamReset();
}

}   // namespace
