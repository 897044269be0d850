// Input of the game window: keys are named by their US position whatever
// the layout; window messages become input records as the program expects
// (repeat flags, Alt+F4 and Alt+Enter left to the system, the capture
// following the buttons, double clicks, relative mouse); the raw queue
// drops what was read at the next flip and what nobody read at the third,
// a close request with it; the pump restores the x87 precision.
#include "Base/platform/OsGuard.h"
#include "Base/platform/OsInput.h"
#include "Base/rtl/Mem.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "TestSupport/KvTest.h"

#include <vector>

namespace {

// Sends input to a host window and compares the records that come out. Injected input and host
// messages pass through the pump to GameProc, which hands them to OsPostWindowMsg;
// OsGetInputRecord then reads the resulting records, and OsInputFrameDone ages what is still
// queued. Tests that need no window procedure put messages straight into the queue. The queue, the
// held buttons, the keyboard layout and the input-method hooks are shared by the whole process, so
// the fixture resets them around its tests.
constexpr uint32_t kChangePrecision = HOST_WM_USER + 1;

HostLResult GameProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (message == kChangePrecision) {
        OsSetFpuPrecision(0);   // as a driver might
        return 0;
    }
    // A nonzero result means the message is finished and must not reach the default procedure. A
    // close request stops here as well, because default handling would destroy the window at once,
    // while the tests expect that only when the queued request is read or dropped.
    if (OsPostWindowMsg(wnd, message, wParam, lParam) != 0 || message == HOST_WM_CLOSE)
        return 0;
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

class OsInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostInputReset();
        HostActivateKeyboardLayout(HOST_KL_US);
        HostWndClass wc {"Veyranth_Game", GameProc, 0, 0};
        HostRegisterClass(&wc);
        wnd_ = HostCreateWindow(0, "Veyranth_Game", "Kavrenth", 0, 100, 50, 640, 480, nullptr, nullptr);
        ASSERT_NE(wnd_, nullptr);
        // Creating the window can itself queue messages, so this reset comes last and each test
        // starts with an empty queue.
        OsInputReset();
    }
    void TearDown() override
    {
        // Messages still waiting for the window are delivered while it exists.
        Pump();
        // The close request test ends with its window already destroyed.
        if (HostIsWindow(wnd_))
            HostDestroyWindow(wnd_);
        OsInputReset();
        // The hooks belong to single tests; left in place, they would change what the next test
        // reads.
        OsSetImeHooks(nullptr);
        HostInputReset();
        HostActivateKeyboardLayout(HOST_KL_US);
    }
    static void Pump()
    {
        int quit = 0;
        // The quit flag is ignored, so a quit message does not end the loop early; only an empty
        // host queue does.
        while (OsPumpOneMessage(&quit) != 0) {
        }
    }
    // Pumps the window's messages and returns the records they give.
    static std::vector<OsInputRecord> Records()
    {
        // Everything is pumped before the first record is read, so a check of the capture made
        // after this call sees the effect of the whole batch and not of one message.
        Pump();
        std::vector<OsInputRecord> out;
        OsInputRecord r;
        while (OsGetInputRecord(&r) != 0)
            out.push_back(r);
        return out;
    }
    void Post(uint32_t message, HostWParam wParam, HostLParam lParam)
    {
        // This bypasses the host queue and GameProc, so the record can be read without pumping.
        OsPostWindowMsg(wnd_, message, wParam, lParam);
    }
    static OsInputRecord Only(const std::vector<OsInputRecord>& records)
    {
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? OsInputRecord {999, 0, 0, 0, 0, 0} : records[0];
    }
    HHostWnd wnd_ = nullptr;
};

HostLParam KeyParam(uint32_t scan, bool extended, bool repeat = false)
{
    // Bits as in a Windows key message: a repeat count of 1 in the low word, the scan code from
    // bit 16, the extended flag in bit 24 and the previous key state in bit 30. Scan code 0x10
    // with both flags clear gives 0x00100001.
    return static_cast<HostLParam>(1u | (scan << 16) | (extended ? 1u << 24 : 0u) | (repeat ? 1u << 30 : 0u));
}

TEST(OsKeyCodeTest, KeysAreNamedByTheirUsPosition)
{
    // Several pairs share a scan code and differ in the extended flag alone: 0x1C is 20 without it
    // and 105 with it, 0x35 is 15 or 93. Dropping the flag would merge the main keys with those of
    // the numeric pad.
    struct Case {
        uint32_t vk;
        uint32_t scan;
        bool extended;
        uint32_t code;
    } const cases[] = {
        {HOST_VK_NUMPAD0 + 7, 0x47, false, 102},   // numeric pad 7, Num Lock on
        {HOST_VK_HOME, 0x47, false, 102},          // the same key, Num Lock off
        {HOST_VK_HOME, 0x47, true, 24},            // the Home key
        {HOST_VK_RETURN, 0x1C, false, 20},         {HOST_VK_RETURN, 0x1C, true, 105},
        {HOST_VK_MENU, 0x38, false, 0},            {HOST_VK_MENU, 0x38, true, 114},
        {HOST_VK_CONTROL, 0x1D, false, 1},         {HOST_VK_CONTROL, 0x1D, true, 115},
        {HOST_VK_SHIFT, 0x36, false, 2},           {HOST_VK_OEM_2, 0x35, false, 15},
        {HOST_VK_DIVIDE, 0x35, true, 93},          {HOST_VK_DECIMAL, 0x53, false, 92},
        {HOST_VK_DELETE, 0x53, true, 19},          {HOST_VK_MULTIPLY, 0x37, false, 94},
        {HOST_VK_NUMLOCK, 0x45, true, 11},         {HOST_VK_SNAPSHOT, 0x37, true, 16},
        {HOST_VK_F1, 0x3B, false, 32},             {HOST_VK_F1 + 11, 0x58, false, 43},
        {HOST_VK_ESCAPE, 0x01, false, 9},          {HOST_VK_OEM_3, 0x29, false, 17},
        {'Q', 0x10, false, 81},                    {'0', 0x0B, false, 48},
        {HOST_VK_SUBTRACT, 0x4A, false, 106},      {HOST_VK_CLEAR, 0x4C, false, 100},
        {HOST_VK_OEM_102, 0x56, false, OS_KEY_UNKNOWN},   // the 102nd key has no code
        {0, 0, false, OS_KEY_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsKeyCodeFromMsg(c.vk, KeyParam(c.scan, c.extended)), c.code) << std::hex << c.vk << " " << c.scan;
    // The scan code decides, not the virtual key the layout put in the message.
    HostActivateKeyboardLayout(HOST_KL_FRENCH);
    EXPECT_EQ(OsKeyCodeFromMsg('A', KeyParam(0x10, false)), 81u);
    // There is no fixture here to put the layout back, and later tests expect the US one.
    HostActivateKeyboardLayout(HOST_KL_US);
}

TEST(OsKeyCodeTest, EveryUsedCodeHasOneKey)
{
    uint32_t used = 0;
    for (uint32_t code = 0; code < OS_KEY_COUNT; code++) {
        // These codes must give virtual key 0 and all others a nonzero one, so a code that gains
        // or loses its key fails here until this list is changed too.
        const bool unused = (code >= 44 && code <= 47) || (code >= 58 && code <= 64) || (code >= 107 && code <= 111) ||
                            code == OS_KEY_PRINT_SCREEN || code == OS_KEY_UNKNOWN;
        const uint32_t vk = OsKeyCodeToVirtualKey(code);
        EXPECT_EQ(vk == 0, unused) << code;
        if (vk == 0)
            continue;
        used++;
        // The key's own message comes back to the same code.
        const uint32_t scan = HostMapVirtualKeyEx(vk & 0x7FFFFFFFu, HOST_MAPVK_VK_TO_VSC, HOST_KL_US);
        if (code != 112 && code != 113) {   // Kana and Kanji keys have no US scan code
            // The top bit of the returned key is a marker for an extended key and not part of the
            // virtual key, so it is masked off wherever the key is used. When it is clear, the
            // host decides whether the key is extended.
            const bool extended = (vk & 0x80000000u) != 0 || HostKeyIsExtended(vk);
            EXPECT_EQ(OsKeyCodeFromMsg(vk & 0x7FFFFFFFu, KeyParam(scan, extended)), code) << code;
        }
    }
    // A fixed total also catches a change made to both the mapping and the list above.
    EXPECT_EQ(used, 99u);
}

TEST(OsKeyCodeTest, KeyNamesFollowTheUsersLayout)
{
    // This is the opposite direction to the tests above: the code stays a US position, but the
    // character comes from the active layout.
    EXPECT_EQ(OsKeyCodeToChar(81), uint32_t('Q'));
    HostActivateKeyboardLayout(HOST_KL_FRENCH);
    EXPECT_EQ(OsKeyCodeToChar(81), uint32_t('A'));   // the US Q position types a on AZERTY
    EXPECT_EQ(OsKeyCodeToChar(65), uint32_t('Q'));
    EXPECT_EQ(OsKeyCodeToChar(90), uint32_t('W'));
    EXPECT_EQ(OsKeyCodeToChar(14), uint32_t('M'));   // US ; position
    // The US 1 position types & without Shift on a French keyboard.
    EXPECT_EQ(OsKeyCodeToChar(49), uint32_t('&'));
    HostActivateKeyboardLayout(HOST_KL_US);
    EXPECT_EQ(OsKeyCodeToChar(14), uint32_t(';'));
    EXPECT_EQ(OsKeyCodeToChar(OS_KEY_UNKNOWN), 0u);
    // Codes without a key, such as 44, and keys that type nothing, such as Shift, both give 0.
    EXPECT_EQ(OsKeyCodeToChar(44), 0u);
    EXPECT_EQ(OsKeyCodeToChar(OS_KEY_SHIFT), 0u);
}

TEST_F(OsInputTest, FrenchLayoutUsQKeyGivesCode81AndTypesA)
{
    HostActivateKeyboardLayout(HOST_KL_FRENCH);
    ASSERT_TRUE(HostInjectScanCode(wnd_, 0x10, true, false));
    ASSERT_TRUE(HostInjectScanCode(wnd_, 0x10, false, false));
    const std::vector<OsInputRecord> r = Records();
    // One press and release give three records. The two key records name the position, 81, while
    // the character between them follows the layout.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].type, OS_INPUT_KEY_DOWN);
    EXPECT_EQ(r[0].value, 81u);
    EXPECT_EQ(r[1].type, OS_INPUT_CHAR);
    EXPECT_EQ(r[1].value, uint32_t('a'));
    EXPECT_EQ(r[2].type, OS_INPUT_KEY_UP);
    EXPECT_EQ(r[2].value, 81u);
}

TEST_F(OsInputTest, KeyRecordsCarryRepeatAndLeaveAltF4AndAltEnterToTheSystem)
{
    HostInjectKey(wnd_, 'W', true, false);
    // A second press with no release between them is what a held key looks like, so this one
    // carries the repeat flag, and so does its character.
    HostInjectKey(wnd_, 'W', true, false);
    HostInjectKey(wnd_, HOST_VK_MENU, true, false);
    // F1 + 3 is F4. With Alt held its press is left to the system and gives no record, though its
    // release below still does.
    HostInjectKey(wnd_, HOST_VK_F1 + 3, true, false);
    HostInjectKey(wnd_, HOST_VK_F1 + 3, false, false);
    HostInjectKey(wnd_, HOST_VK_RETURN, true, false);
    HostInjectKey(wnd_, HOST_VK_MENU, false, false);
    Post(HOST_WM_KEYDOWN, HOST_VK_PROCESSKEY, KeyParam(0x1E, false));   // taken by the input method
    const std::vector<OsInputRecord> r = Records();
    // The releases carry the repeat flag because a Windows key-up message has the previous-state
    // bit set, the same bit that marks a repeated press.
    struct Want {
        uint32_t type, value, flags;
    } const want[] = {
        {OS_INPUT_KEY_DOWN, 87, 0},          {OS_INPUT_CHAR, 'w', 0},
        {OS_INPUT_KEY_DOWN, 87, OS_INPUT_REPEAT}, {OS_INPUT_CHAR, 'w', OS_INPUT_REPEAT},
        {OS_INPUT_KEY_DOWN, OS_KEY_ALT, 0},  {OS_INPUT_KEY_UP, OS_KEY_F4, OS_INPUT_REPEAT},
        {OS_INPUT_KEY_UP, OS_KEY_ALT, OS_INPUT_REPEAT},
    };
    // The exact size matters: it proves that the F4 press, the Alt+Enter press and the key taken
    // by the input method left nothing behind.
    ASSERT_EQ(r.size(), std::size(want));
    for (size_t i = 0; i < r.size(); i++) {
        EXPECT_EQ(r[i].type, want[i].type) << i;
        EXPECT_EQ(r[i].value, want[i].value) << i;
        EXPECT_EQ(r[i].flags, want[i].flags) << i;
    }
}

TEST_F(OsInputTest, CharactersBelowSpaceAndDeleteGiveNoRecord)
{
    // 31 is the last value below space and 127 is Delete, so these two sit on the edges of what is
    // dropped.
    Post(HOST_WM_CHAR, 31, 1);
    Post(HOST_WM_CHAR, 127, 1);
    // Bit 30 is set by hand, so this character must come out with the repeat flag.
    Post(HOST_WM_CHAR, u'\u00E9', 1 | (1 << 30));
    Post(OS_MSG_IME_CHAR, 0x4E2D, 1);
    Post(OS_MSG_IME_CHAR, 8, 1);
    const std::vector<OsInputRecord> r = Records();
    // Five messages go in; 31, 127 and the input method's 8 are dropped, which leaves 0xE9 and
    // 0x4E2D.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].type, OS_INPUT_CHAR);
    EXPECT_EQ(r[0].value, 0xE9u);
    EXPECT_EQ(r[0].flags, uint32_t(OS_INPUT_REPEAT));
    EXPECT_EQ(r[1].type, OS_INPUT_IME_CHAR);
    EXPECT_EQ(r[1].value, 0x4E2Du);
}

TEST_F(OsInputTest, CaptureFollowsTheHeldButtons)
{
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, true, 10, 20, false);
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_EQ(HostGetCapture(), wnd_);
    HostInjectMouseButton(wnd_, HOST_BUTTON_RIGHT, true, 11, 21, false);
    // The left button took the capture, but its release must not end it while the right one is
    // down, or a drag with the right button would lose the mouse outside the window.
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, false, 12, 22, false);
    std::vector<OsInputRecord> r = Records();
    EXPECT_EQ(HostGetCapture(), wnd_);   // right still held
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].type, OS_INPUT_BUTTON_DOWN);
    EXPECT_EQ(r[0].value, uint32_t(HOST_BUTTON_RIGHT));
    EXPECT_EQ(r[1].type, OS_INPUT_BUTTON_UP);
    EXPECT_EQ(r[1].x, 12);
    EXPECT_EQ(r[1].y, 22);
    HostInjectMouseButton(wnd_, HOST_BUTTON_RIGHT, false, 13, 23, false);
    r = Records();
    EXPECT_EQ(HostGetCapture(), nullptr);
    ASSERT_EQ(r.size(), 1u);   // the release's capture change gives no record
    HostInjectMouseButton(wnd_, HOST_BUTTON_X1, true, 0, 0, false);
    HostInjectMouseButton(wnd_, HOST_BUTTON_X2, true, 0, 0, false);
    r = Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value, 3u);
    EXPECT_EQ(r[1].value, 4u);
}

TEST_F(OsInputTest, LosingTheCaptureWhileHeldGivesOneRecord)
{
    HHostWnd other = HostCreateWindow(0, "Veyranth_Game", "other", 0, 0, 0, 10, 10, nullptr, nullptr);
    // Both windows use GameProc and so feed the same queue; this drops whatever creating the
    // second one put there.
    OsInputReset();
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, true, 1, 1, false);
    // The records are not needed, but the press has to be processed before the capture moves, or
    // no button would count as held.
    Records();
    HostSetCapture(other);   // another window takes the mouse
    std::vector<OsInputRecord> r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, OS_INPUT_CAPTURE_LOST);
    // Taking and releasing the capture with no button held causes further capture changes, which
    // must stay silent.
    HostSetCapture(wnd_);
    HostReleaseCapture();
    EXPECT_TRUE(Records().empty());   // nothing held any more
    HostDestroyWindow(other);
}

// A press that follows a release in the same frame keeps its button: the
// release's own capture change, queued behind it, is not a loss of the mouse.
TEST_F(OsInputTest, APressAfterAReleaseInOneFrameKeepsItsButton)
{
    // All three events are injected before anything is pumped, as happens when they fall within
    // one frame.
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, true, 1, 1, false);
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, false, 1, 1, false);
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, true, 2, 2, false);
    std::vector<OsInputRecord> r = Records();
    // A fourth record would be a false capture loss caused by the release.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].type, OS_INPUT_BUTTON_DOWN);
    EXPECT_EQ(r[1].type, OS_INPUT_BUTTON_UP);
    EXPECT_EQ(r[2].type, OS_INPUT_BUTTON_DOWN);
    EXPECT_EQ(HostGetCapture(), wnd_);
    // A real loss of the mouse is still reported.
    HHostWnd other = HostCreateWindow(0, "Veyranth_Game", "other", 0, 0, 0, 10, 10, nullptr, nullptr);
    Records();   // the new window's own messages
    // The left button is still down from the second press, so this time the loss is real.
    HostSetCapture(other);
    r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, OS_INPUT_CAPTURE_LOST);
    HostDestroyWindow(other);
}

TEST_F(OsInputTest, DoubleClickGivesFlagOneAndNoExtraUp)
{
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, true, 5, 6, false);
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, false, 5, 6, false);
    // The last argument marks this press as a double click.
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, true, 5, 6, true);
    HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, false, 5, 6, false);
    const std::vector<OsInputRecord> r = Records();
    ASSERT_EQ(r.size(), 4u);
    const uint32_t types[] = {OS_INPUT_BUTTON_DOWN, OS_INPUT_BUTTON_UP, OS_INPUT_BUTTON_DOWN, OS_INPUT_BUTTON_UP};
    const uint32_t flags[] = {0, 0, OS_INPUT_DOUBLE_CLICK, 0};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(r[i].type, types[i]) << i;
        EXPECT_EQ(r[i].flags, flags[i]) << i;
    }
    // The double click has to count as a press for the capture, so that the final release brings
    // the held buttons back to none.
    EXPECT_EQ(HostGetCapture(), nullptr);
}

TEST_F(OsInputTest, WindowMessagesGiveTheirRecords)
{
    // Coordinates are signed 16-bit halves: 0xFFFB is -5 and 0xFFF9 is -7. The wheel step is the
    // high word, 0xFF88 or -120, widened to 0xFFFFFF88; its position is in screen coordinates, so
    // (110, 70) less the window's origin (100, 50) gives (10, 20). For an activate message only
    // the low word tells active from inactive, so 0x00010000 gives 0.
    struct Case {
        uint32_t message;
        HostWParam wParam;
        HostLParam lParam;
        uint32_t type;   // 999: no record
        int32_t x, y;
        uint32_t value;
    } const cases[] = {
        {HOST_WM_MOVE, 0, HostMakeLParam(0xFFFB, 0xFFF9), OS_INPUT_MOVED, -5, -7, 0},
        {HOST_WM_SIZE, 0, HostMakeLParam(800, 600), OS_INPUT_SIZE, 800, 600, 0},
        {HOST_WM_ACTIVATEAPP, 1, 0, OS_INPUT_APP_ACTIVATE, 0, 0, 1},
        {HOST_WM_ACTIVATE, 0x00010000, 0, OS_INPUT_ACTIVATE, 0, 0, 0},   // minimised, inactive
        {HOST_WM_ACTIVATE, 2, 0, OS_INPUT_ACTIVATE, 0, 0, 1},
        {HOST_WM_TIMER, 7, 0, OS_INPUT_TIMER, 0, 0, 0},
        {HOST_WM_DEVICECHANGE, 0x8000, 0, OS_INPUT_DEVICE_CHANGE, 0, 0, 1},
        {HOST_WM_DEVICECHANGE, 0x8004, 0, OS_INPUT_DEVICE_CHANGE, 0, 0, 0},
        {HOST_WM_DEVICECHANGE, 0x0007, 0, 999, 0, 0, 0},
        {OS_MSG_APP_8000, 0, 0, OS_INPUT_APP_8000, 0, 0, 0},
        {OS_MSG_APP_8001, 0, 0, OS_INPUT_APP_8001, 0, 0, 0},
        {HOST_WM_MOUSEWHEEL, 0xFF880000, HostMakeLParam(110, 70), OS_INPUT_WHEEL, 10, 20, 0xFFFFFF88},
        {HOST_WM_MOUSELEAVE, 0, 0, OS_INPUT_MOUSE_LEAVE, 0, 0, 0},
        {HOST_WM_MOUSEMOVE, 0, HostMakeLParam(33, 44), OS_INPUT_MOUSE_MOVE, 33, 44, 0},
        {HOST_WM_PAINT, 0, 0, 999, 0, 0, 0},
        {HOST_WM_IME_NOTIFY, 0, 0, 999, 0, 0, 0},   // no input-method layer here
    };
    for (const Case& c : cases) {
        Post(c.message, c.wParam, c.lParam);
        OsInputRecord r {};
        // Each row's single record is read before the next message is posted, so a row never sees
        // the record of an earlier one.
        const int got = OsGetInputRecord(&r);
        if (c.type == 999) {
            EXPECT_EQ(got, 0) << std::hex << c.message;
            continue;
        }
        ASSERT_EQ(got, 1) << std::hex << c.message;
        EXPECT_EQ(r.type, c.type) << std::hex << c.message;
        EXPECT_EQ(r.x, c.x) << std::hex << c.message;
        EXPECT_EQ(r.y, c.y) << std::hex << c.message;
        EXPECT_EQ(r.value, c.value) << std::hex << c.message;
        EXPECT_EQ(r.flags, 0u);
    }
}

TEST_F(OsInputTest, FocusChangesReachTheInputMethodLayerFirst)
{
    // The hooks are plain function pointers, so their lambdas cannot capture a local; static
    // storage lets them reach the list. It is cleared in case the test runs more than once in a
    // process.
    static std::vector<int> told;
    told.clear();
    OsImeHooks hooks {};
    hooks.focusChanged = [](HHostWnd, int gained) { told.push_back(gained); };
    // A nonzero answer becomes the result of OsPostWindowMsg, as the direct call below checks, and
    // the message makes no record.
    hooks.filter = [](HHostWnd, uint32_t message, HostWParam, HostLParam) -> intptr_t {
        return message == HOST_WM_IME_SETCONTEXT ? 1 : 0;
    };
    // Returning 1 means the record has been filled in and is passed on as it stands, here with
    // type 4 and value 9; 0 means the message is not for this layer.
    hooks.translate = [](const OsRawMsg* raw, OsInputRecord* out) -> int {
        if (raw->message != HOST_WM_IME_STARTCOMPOSITION)
            return 0;
        *out = OsInputRecord {4, 0, 0, 9, 0, 0};
        return 1;
    };
    OsSetImeHooks(&hooks);
    HostSetFocus(wnd_);
    HostSetFocus(nullptr);
    EXPECT_EQ(OsPostWindowMsg(wnd_, HOST_WM_IME_SETCONTEXT, 1, 0), 1);
    Post(HOST_WM_IME_STARTCOMPOSITION, 0, 0);
    const std::vector<OsInputRecord> r = Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].type, OS_INPUT_FOCUS_GAINED);
    EXPECT_EQ(r[1].type, OS_INPUT_FOCUS_LOST);
    EXPECT_EQ(r[2].type, 4u);
    EXPECT_EQ(r[2].value, 9u);
    // The hook is told of both changes, 1 for gained and 0 for lost, in the order they happened.
    EXPECT_EQ(told, (std::vector<int> {1, 0}));
}

TEST_F(OsInputTest, FinishedRecordsOfTheInputMethodLayerAreCopiedOutAndFreed)
{
    // The queue takes over the allocated record, whose address travels as an integer in the
    // message. It is freed once copied out, or when its message is dropped, so the test must not
    // free it or post the same one twice.
    auto make = [](uint32_t value) {
        auto* record = static_cast<OsInputRecord*>(MEM_ALLOC(sizeof(OsInputRecord), MEM_FLAG_ZERO));
        record->type = 5;
        record->value = value;
        return reinterpret_cast<uintptr_t>(record);
    };
    OsRawMsg raw {wnd_, OS_MSG_IME_RECORD, 0, 0, make(42)};
    EXPECT_EQ(OsPostInputMsg(&raw), 1);
    OsInputRecord r {};
    ASSERT_EQ(OsGetInputRecord(&r), 1);
    EXPECT_EQ(r.type, 5u);
    EXPECT_EQ(r.value, 42u);
    // One that nobody reads is freed when the queue drops it (the leak check would see it otherwise).
    raw.extra = make(43);
    OsPostInputMsg(&raw);
    // Three flips with no read in between are what make the queue drop the message.
    for (int i = 0; i < 3; i++)
        OsInputFrameDone(wnd_);
    EXPECT_EQ(OsGetInputRecord(&r), 0);
    raw.extra = make(44);
    OsPostInputMsg(&raw);   // and one dropped by a reset (TearDown)
}

TEST_F(OsInputTest, QueueDropsReadMessagesAtTheNextFlipAndUnreadOnesAtTheThird)
{
    OsInputRecord r {};
    Post(OS_MSG_APP_8000, 0, 0);
    OsInputFrameDone(wnd_);
    OsInputFrameDone(wnd_);
    ASSERT_EQ(OsGetInputRecord(&r), 1);   // survives two flips
    EXPECT_EQ(r.type, OS_INPUT_APP_8000);

    Post(OS_MSG_APP_8000, 0, 0);
    for (int i = 0; i < 3; i++)
        OsInputFrameDone(wnd_);
    EXPECT_EQ(OsGetInputRecord(&r), 0);   // gone at the third

    Post(OS_MSG_APP_8000, 0, 0);
    Post(OS_MSG_APP_8001, 0, 0);
    ASSERT_EQ(OsGetInputRecord(&r), 1);
    // The read message goes at this first flip, but the unread one has aged by only two flips when
    // it is read below.
    OsInputFrameDone(wnd_);   // drops the one that was read
    OsInputFrameDone(wnd_);
    ASSERT_EQ(OsGetInputRecord(&r), 1);
    EXPECT_EQ(r.type, OS_INPUT_APP_8001);
    // The message that was read first is not handed out again.
    EXPECT_EQ(OsGetInputRecord(&r), 0);
}

TEST_F(OsInputTest, CloseRequestDestroysTheWindowReadOrDropped)
{
    HostPostMessage(wnd_, HOST_WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(HostIsWindow(wnd_));   // the window procedure only queues it
    // These two flips only age the request; the third drops it, and dropping it must still close
    // the window.
    OsInputFrameDone(wnd_);
    OsInputFrameDone(wnd_);
    EXPECT_TRUE(HostIsWindow(wnd_));
    OsInputFrameDone(wnd_);
    EXPECT_FALSE(HostIsWindow(wnd_));   // lost unread: still honoured

    wnd_ = HostCreateWindow(0, "Veyranth_Game", "Kavrenth", 0, 0, 0, 64, 48, nullptr, nullptr);
    // The replacement window's own creation messages would otherwise show up among the records
    // checked next.
    OsInputReset();
    HostPostMessage(wnd_, HOST_WM_CLOSE, 0, 0);
    // Reading the request destroys the window and hands nothing to the caller, so the list stays
    // empty.
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(HostIsWindow(wnd_));
}

TEST_F(OsInputTest, RelativeMouseReportsMovesFromTheCentre)
{
    // The centre of this area is (500, 400), the point where the cursor is held in relative mode.
    const HostRect clip {0, 0, 1000, 800};
    HostClipCursor(&clip);
    // The start differs from the centre, so the check at the end can tell that the old position
    // was restored.
    HostSetCursorPos(300, 310);
    ASSERT_EQ(OsBeginRelativeMouse(), 1);
    EXPECT_EQ(OsIsRelativeMouse(), 1);
    HostPoint p {};
    HostGetCursorPos(&p);
    EXPECT_EQ(p.x, 500);
    EXPECT_EQ(p.y, 400);
    // The call returns the new show count: hiding once took it from 0 to -1, and showing brings it
    // to 0. The next line hides the cursor again, so that ending relative mode finds the count it
    // left.
    EXPECT_EQ(HostShowCursor(true), 0);   // it was hidden once
    HostShowCursor(false);
    // The window is at (100, 50): client (405, 347) is screen (505, 397).
    HostInjectMouseMove(wnd_, 405, 347);
    std::vector<OsInputRecord> r = Records();
    ASSERT_EQ(r.size(), 1u);
    // The record holds the distance from the centre: 505 - 500 = 5 and 397 - 400 = -3.
    EXPECT_EQ(r[0].x, 5);
    EXPECT_EQ(r[0].y, -3);
    HostGetCursorPos(&p);
    // Without this step back to the centre, the next move would be measured from the wrong place
    // and the cursor would in time reach the edge.
    EXPECT_EQ(p.x, 500);   // centred again
    HostInputSetCursorFailure(true);
    HostInjectMouseMove(wnd_, 1, 1);
    EXPECT_TRUE(Records().empty());   // the conversion failed: no record
    HostInputSetCursorFailure(false);
    OsEndRelativeMouse();
    EXPECT_EQ(OsIsRelativeMouse(), 0);
    HostGetCursorPos(&p);
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 310);
    // The count was back at 0 before this call, so ending the mode undid its one hide.
    EXPECT_EQ(HostShowCursor(true), 1);
    HostInputSetCursorFailure(true);
    // When the cursor calls fail, relative mode is refused with 0.
    EXPECT_EQ(OsBeginRelativeMouse(), 0);
    HostInputSetCursorFailure(false);
}

TEST_F(OsInputTest, PumpTakesOneMessageAndRestoresThePrecision)
{
    // 5 is neither of the two answers, so the later checks show that the pump really writes the
    // flag.
    int quit = 5;
    EXPECT_EQ(OsPumpOneMessage(&quit), 0);
    const uint32_t before = OsGetFpuPrecision();
    HostPostMessage(wnd_, kChangePrecision, 0, 0);
    // GameProc sets the precision to 0 while this message is dispatched, so the pump has to put
    // the old value back before it returns.
    EXPECT_EQ(OsPumpOneMessage(&quit), 1);
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(OsGetFpuPrecision(), before);
    HostPostQuitMessage(3);
    EXPECT_EQ(OsPumpOneMessage(&quit), 1);
    // The flag only says that a quit message came; the exit code 3 is not passed through it.
    EXPECT_EQ(quit, 1);

    // A message the input-method layer consumes is not dispatched.
    static int consumedCount;
    consumedCount = 0;
    OsImeHooks hooks {};
    // The count is raised before it is returned, so the first match already gives a nonzero
    // answer, which means consumed. Other messages give 0 and go on to the window.
    hooks.consumed = [](const HostMsg* m) -> int { return m->message == OS_MSG_APP_8001 ? ++consumedCount : 0; };
    OsSetImeHooks(&hooks);
    HostPostMessage(wnd_, OS_MSG_APP_8001, 0, 0);
    HostPostMessage(wnd_, OS_MSG_APP_8000, 0, 0);
    const std::vector<OsInputRecord> r = Records();
    EXPECT_EQ(consumedCount, 1);
    // The consumed message never reached GameProc, so only the second one made a record.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, OS_INPUT_APP_8000);
}

TEST_F(OsInputTest, KeyStateQueries)
{
    EXPECT_EQ(OsIsShiftDown(OS_KEY_SHIFT), 0);
    HostInjectKey(wnd_, HOST_VK_SHIFT, true, false);
    // The last argument sends it as an extended key, which sets the arrow apart from the 6 on the
    // numeric pad.
    HostInjectKey(wnd_, HOST_VK_RIGHT, true, true);
    EXPECT_EQ(OsIsShiftDown(OS_KEY_SHIFT), 1);
    EXPECT_EQ(OsIsKeyDown(OS_KEY_SHIFT), 1);
    EXPECT_EQ(OsIsKeyDown(OS_KEY_RIGHT), 1);
    EXPECT_EQ(OsIsKeyDown(OS_KEY_SPACE), 0);
    EXPECT_EQ(OsIsCapsLockOn(OS_KEY_CAPS_LOCK), 0);
    // Caps Lock is a toggle: one press and release leaves it on, whereas the Shift query above
    // asks whether the key is held.
    HostInjectKey(wnd_, HOST_VK_CAPITAL, true, false);
    HostInjectKey(wnd_, HOST_VK_CAPITAL, false, false);
    EXPECT_EQ(OsIsCapsLockOn(OS_KEY_CAPS_LOCK), 1);
}

TEST(OsInputDeathTest, WrongArgumentsAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KV_EXPECT_ASSERTS("OsInput\\.cpp", "out != nullptr", OsGetInputRecord(nullptr));
    // Each query accepts only certain codes and asserts on others: 3 is not one that OsIsKeyDown
    // takes, and the Shift and Caps Lock queries each reject the other's code.
    KV_EXPECT_ASSERTS("OsInput\\.cpp", "keyCode == OS_KEY_ALT.*", OsIsKeyDown(3));
    KV_EXPECT_ASSERTS("OsInput\\.cpp", "keyCode == OS_KEY_SHIFT", OsIsShiftDown(OS_KEY_CAPS_LOCK));
    KV_EXPECT_ASSERTS("OsInput\\.cpp", "keyCode == OS_KEY_CAPS_LOCK", OsIsCapsLockOn(OS_KEY_SHIFT));
    KV_EXPECT_ASSERTS("OsInput\\.cpp", "raw != nullptr", OsPostInputMsg(nullptr));
}

} // namespace
