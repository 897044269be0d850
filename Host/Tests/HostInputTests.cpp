// Keyboard layouts, key state and the input injector: scan codes map to the
// virtual keys and characters of the US and French layouts; injected keys
// and clicks arrive as Windows encodes them (scan code, extended, previous
// state and Alt bits; characters of the layout; button and wheel
// parameters); capture and focus changes send their messages.
#include "Host/HostExecKeys.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostTestSupport.h"
#include "TestSupport/KvTest.h"

#include <filesystem>
#include <sstream>

#include <string>
#include <vector>

namespace {

// Checks the Host keyboard, mouse, capture, focus and cursor calls against exact message values
// and layout tables. Injected input goes to the window's queue and is taken off by Queued, while
// capture and focus messages go straight to Recorder, which fills g_sent; both paths yield Got
// records. Key state, the active layout and the screen size are shared by the whole process. The
// fixture therefore resets input and restores the layout, and tests without the fixture clean up
// for themselves. One test compares both layouts with the X keyboard database through a Python
// script.
struct Got {
    uint32_t message;
    HostWParam wParam;
    HostLParam lParam;
};

std::vector<Got> g_sent;

HostLResult Recorder(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    // Limited to these three messages, so the tests can count g_sent exactly even though other
    // messages pass through the same procedure.
    if (message == HOST_WM_CAPTURECHANGED || message == HOST_WM_SETFOCUS || message == HOST_WM_KILLFOCUS)
        g_sent.push_back(Got {message, wParam, lParam});
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

class HostInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostInputReset();
        // Activation returns the layout it replaces, which is kept for TearDown. The tests expect
        // US scan codes unless they switch layouts themselves.
        previousLayout_ = HostActivateKeyboardLayout(HOST_KL_US);
        HostWndClass wc {"HostInputTest", Recorder, 0, 0};
        HostRegisterClass(&wc);
        // The position (100, 50) matters: expected screen coordinates add it to the client ones,
        // as in 30 + 100 = 130.
        wnd_ = HostCreateWindow(0, "HostInputTest", "input", 0, 100, 50, 640, 480, nullptr, nullptr);
        ASSERT_NE(wnd_, nullptr);
        g_sent.clear();
    }
    void TearDown() override
    {
        HostMsg m;
        // Takes messages of all windows, since a test may have created a second one.
        while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
        }
        HostDestroyWindow(wnd_);
        HostInputReset();
        HostActivateKeyboardLayout(previousLayout_);
    }
    // The queued input messages, taken off the queue.
    std::vector<Got> Queued()
    {
        std::vector<Got> out;
        HostMsg m;
        // Messages are removed, so each call returns just what was queued since the last one. The
        // loop translates nothing: character messages it finds were made elsewhere.
        while (HostPeekMessage(&m, wnd_, 0, 0, HOST_PM_REMOVE))
            out.push_back(Got {m.message, m.wParam, m.lParam});
        return out;
    }
    HHostWnd wnd_ = nullptr;
    HHostKbLayout previousLayout_ = HOST_KL_US;
};

TEST(HostKeyboardTest, LayoutsLoadByNameOnly)
{
    EXPECT_EQ(HostLoadKeyboardLayout("00000409", 0), HOST_KL_US);
    EXPECT_EQ(HostLoadKeyboardLayout("0000040c", 0), HOST_KL_FRENCH);
    // A well-formed name with no layout behind it gives 0, just as a null name does.
    EXPECT_EQ(HostLoadKeyboardLayout("00000407", 0), 0u);
    EXPECT_EQ(HostLoadKeyboardLayout(nullptr, 0), 0u);
    const HHostKbLayout old = HostActivateKeyboardLayout(HOST_KL_FRENCH);
    EXPECT_EQ(HostGetKeyboardLayout(0), HOST_KL_FRENCH);
    EXPECT_EQ(HostActivateKeyboardLayout(0x12345678), 0u);   // unknown: unchanged
    EXPECT_EQ(HostGetKeyboardLayout(0), HOST_KL_FRENCH);
    // There is no fixture here to restore the layout, so the test does it.
    HostActivateKeyboardLayout(old);
}

TEST(HostKeyboardTest, ScanCodesMapPerLayout)
{
    // Each row is a scan code with its key on the US and the French layout. A high byte of 0xE0
    // marks an extended key: 0x35 is an ordinary key, 0xE035 the numeric pad's divide. The last
    // three rows, an unused code, an extended code without a key and an unknown prefix, must all
    // give 0.
    struct Case {
        uint32_t scan;
        uint32_t us;
        uint32_t fr;
    } const cases[] = {
        {0x10, 'Q', 'A'}, {0x11, 'W', 'Z'}, {0x1E, 'A', 'Q'}, {0x2C, 'Z', 'W'}, {0x27, HOST_VK_OEM_1, 'M'},
        {0x32, 'M', HOST_VK_OEM_COMMA}, {0x35, HOST_VK_OEM_2, HOST_VK_OEM_8}, {0x02, '1', '1'},
        {0x47, HOST_VK_HOME, HOST_VK_HOME}, {0x53, HOST_VK_DELETE, HOST_VK_DELETE},
        {0xE035, HOST_VK_DIVIDE, HOST_VK_DIVIDE}, {0xE01C, HOST_VK_RETURN, HOST_VK_RETURN},
        {0x36, HOST_VK_SHIFT, HOST_VK_SHIFT}, {0x45, HOST_VK_NUMLOCK, HOST_VK_NUMLOCK},
        {0x7F, 0, 0}, {0xE010, 0, 0}, {0x1210, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostMapVirtualKeyEx(c.scan, HOST_MAPVK_VSC_TO_VK, HOST_KL_US), c.us) << std::hex << c.scan;
        EXPECT_EQ(HostMapVirtualKeyEx(c.scan, HOST_MAPVK_VSC_TO_VK, HOST_KL_FRENCH), c.fr) << std::hex << c.scan;
    }
    // Back to scan codes: the plain key first, the numeric pad's own keys on the navigation codes.
    EXPECT_EQ(HostMapVirtualKeyEx('Q', HOST_MAPVK_VK_TO_VSC, HOST_KL_US), 0x10u);
    // The reverse of the row for 0x1E above: that position types A on the US layout and Q on the
    // French one.
    EXPECT_EQ(HostMapVirtualKeyEx('Q', HOST_MAPVK_VK_TO_VSC, HOST_KL_FRENCH), 0x1Eu);
    // The pad's 7 and Home share scan code 0x47, but the forward mapping of 0x47 gives Home, so a
    // round trip does not bring back the pad key.
    EXPECT_EQ(HostMapVirtualKeyEx(HOST_VK_NUMPAD0 + 7, HOST_MAPVK_VK_TO_VSC, HOST_KL_US), 0x47u);
    EXPECT_EQ(HostMapVirtualKeyEx(HOST_VK_HOME, HOST_MAPVK_VK_TO_VSC, HOST_KL_US), 0x47u);
    // The reverse mapping drops the extended prefix: 0xE035 maps to divide, but divide maps back
    // to 0x35.
    EXPECT_EQ(HostMapVirtualKeyEx(HOST_VK_DIVIDE, HOST_MAPVK_VK_TO_VSC, HOST_KL_US), 0x35u);
    EXPECT_EQ(HostMapVirtualKeyEx(HOST_VK_RCONTROL, HOST_MAPVK_VK_TO_VSC, HOST_KL_US), 0x1Du);
    // Characters: letters upper case, the French dead circumflex flagged.
    EXPECT_EQ(HostMapVirtualKeyEx('A', HOST_MAPVK_VK_TO_CHAR, HOST_KL_FRENCH), uint32_t('A'));
    EXPECT_EQ(HostMapVirtualKeyEx('1', HOST_MAPVK_VK_TO_CHAR, HOST_KL_FRENCH), uint32_t('&'));
    // Bit 31 flags a dead key and the low part is its character: 0x80000000 plus 0x5E, the
    // circumflex.
    EXPECT_EQ(HostMapVirtualKeyEx(HOST_VK_OEM_6, HOST_MAPVK_VK_TO_CHAR, HOST_KL_FRENCH), 0x8000005Eu);
    EXPECT_EQ(HostMapVirtualKeyEx(HOST_VK_OEM_7, HOST_MAPVK_VK_TO_CHAR, HOST_KL_US), uint32_t('\''));
    EXPECT_EQ(HostMapVirtualKeyEx(HOST_VK_SHIFT, HOST_MAPVK_VK_TO_CHAR, HOST_KL_US), 0u);
    // An unknown mapping type, like the unknown layout in the next check, gives 0, the same answer
    // as for a key without a mapping.
    EXPECT_EQ(HostMapVirtualKeyEx('Q', 7, HOST_KL_US), 0u);
    EXPECT_EQ(HostMapVirtualKeyEx('Q', HOST_MAPVK_VK_TO_VSC, 0x1234), 0u);
}

TEST(HostKeyboardTest, CharactersFollowShiftAndCapsLock)
{
    EXPECT_EQ(HostKeyToChar(HOST_KL_US, 0x1E, false, false), u'a');
    EXPECT_EQ(HostKeyToChar(HOST_KL_US, 0x1E, true, false), u'A');
    EXPECT_EQ(HostKeyToChar(HOST_KL_US, 0x1E, false, true), u'A');
    // Shift and Caps Lock cancel each other out on letters.
    EXPECT_EQ(HostKeyToChar(HOST_KL_US, 0x1E, true, true), u'a');
    EXPECT_EQ(HostKeyToChar(HOST_KL_US, 0x02, false, true), u'1');   // Caps Lock leaves digits
    EXPECT_EQ(HostKeyToChar(HOST_KL_US, 0x02, true, false), u'!');
    // On the French top row the accented letter is the plain character and the digit needs Shift.
    EXPECT_EQ(HostKeyToChar(HOST_KL_FRENCH, 0x03, false, false), u'\u00E9');
    EXPECT_EQ(HostKeyToChar(HOST_KL_FRENCH, 0x03, true, false), u'2');
    EXPECT_EQ(HostKeyToChar(HOST_KL_FRENCH, 0x1A, false, false), 0);   // dead key
    EXPECT_EQ(HostKeyToChar(HOST_KL_US, 0xE035, false, false), u'/');
    // The extended code 0xE047 is a navigation key, which has no character.
    EXPECT_EQ(HostKeyToChar(HOST_KL_US, 0xE047, false, false), 0);
}

// The X keyboard database as an independent oracle of both layouts: for the
// keys of the main block, the characters the X layouts "us" and "fr" put on
// each key (found by the key's evdev code, scan code + 8) must be ours. The
// French tilde key has no shifted character here (the X layout adds one).
const char* const kXkbOracle = R"PY(
import re, sys
root = '/usr/share/X11/xkb/'
keysyms = {}
for line in open('/usr/include/X11/keysymdef.h', encoding='latin-1'):
    m = re.match(r'#define XK_(\w+)\s+0x([0-9a-fA-F]+)\s*(?:/\*.*?U\+([0-9A-Fa-f]+))?', line)
    if m:
        keysyms[m.group(1)] = int(m.group(3), 16) if m.group(3) else int(m.group(2), 16)
codes = {}
for line in open(root + 'keycodes/evdev'):
    m = re.match(r'\s*<(\w+)>\s*=\s*(\d+);', line)
    if m:
        codes[m.group(1)] = int(m.group(2))
def section(name, wanted):
    text = open(root + 'symbols/' + name).read()
    for m in re.finditer(r'((?:default\s+)?(?:\w+\s+)*)xkb_symbols\s+"(\w+)"\s*\{(.*?)\n\};', text, re.S):
        if (wanted is None and 'default' in m.group(1)) or m.group(2) == wanted:
            return m.group(3)
    return ''
def keys(name, wanted):
    body = section(name, wanted)
    table = {}
    for m in re.finditer(r'include\s+"(\w+)(?:\((\w+)\))?"|key\s+<(\w+)>\s*\{\s*\[([^\]]*)\]', body):
        if m.group(1):
            if m.group(1) != 'level3':
                table.update(keys(m.group(1), m.group(2)))
        else:
            table[m.group(3)] = [s.strip() for s in m.group(4).split(',')]
    return table
def char(sym):
    if sym.startswith('dead_'):
        return 'dead'
    if sym in keysyms:
        return str(keysyms[sym])
    return 'none'
for layout, name in (('us', 'us'), ('fr', 'fr')):
    table = keys(name, 'basic')
    for key in ['TLDE', 'BKSL'] + ['AE%02d' % i for i in range(1, 13)] + ['AD%02d' % i for i in range(1, 13)] + \
               ['AC%02d' % i for i in range(1, 12)] + ['AB%02d' % i for i in range(1, 11)]:
        syms = table.get(key, [])
        lo = char(syms[0]) if len(syms) > 0 else 'none'
        hi = char(syms[1]) if len(syms) > 1 else 'none'
        print(layout, codes[key] - 8, lo, hi)
)PY";

TEST(HostKeyboardTest, LayoutsAgreeWithTheXKeyboardDatabase)
{
    // A machine without the database skips the comparison instead of failing it.
    if (!std::filesystem::exists("/usr/share/X11/xkb/symbols/fr") || !std::filesystem::exists("/usr/include/X11/keysymdef.h"))
        GTEST_SKIP() << "the X keyboard database (xkb-data, x11proto-dev) is not installed";
    // Each output line holds the layout, the scan code and the plain and shifted characters, given
    // as decimal code points or as the words dead and none.
    std::istringstream lines(KvRunPython(kXkbOracle));
    std::string layout, lo, hi;
    uint32_t scan = 0;
    int checked = 0;
    // Reading stops at the end or at the first malformed line; the count after the loop catches a
    // run that stopped early.
    while (lines >> layout >> scan >> lo >> hi) {
        const HHostKbLayout kl = layout == "fr" ? HOST_KL_FRENCH : HOST_KL_US;
        SCOPED_TRACE(layout + " scan " + std::to_string(scan));
        if (lo == "dead") {
            EXPECT_EQ(HostKeyToChar(kl, scan, false, false), 0);
            // A dead key yields no character, so it is recognised by the flag in bit 31, which is
            // reached through its virtual key.
            const uint32_t vk = HostMapVirtualKeyEx(scan, HOST_MAPVK_VSC_TO_VK, kl);
            EXPECT_NE(HostMapVirtualKeyEx(vk, HOST_MAPVK_VK_TO_CHAR, kl) & 0x80000000u, 0u);
        } else {
            // std::stoul throws on the word none, so a key without a plain character fails the
            // test instead of slipping through.
            EXPECT_EQ(uint32_t(HostKeyToChar(kl, scan, false, false)), uint32_t(std::stoul(lo)));
        }
        // Scan code 0x29 is the French tilde key: its evdev code is 49, and 49 - 8 = 41 = 0x29.
        if (hi != "none" && hi != "dead" && !(kl == HOST_KL_FRENCH && scan == 0x29)) {
            EXPECT_EQ(uint32_t(HostKeyToChar(kl, scan, true, false)), uint32_t(std::stoul(hi)));
        }
        checked++;
    }
    // Keys per layout: 2 + 12 + 12 + 11 + 10 = 47. Without this check an empty script output would
    // pass with nothing compared.
    EXPECT_EQ(checked, 2 * 47);
}

TEST(HostKeyboardTest, KeyStateTablesKeepDownAndToggle)
{
    HostInputReset();
    EXPECT_EQ(HostGetKeyState(HOST_VK_CAPITAL), 0);
    HostKeySetState(HOST_VK_CAPITAL, true);
    // Bit 0 is the toggle, and a held key also sets the high bits, making the value negative:
    // 0xFF80 + 1 = 0xFF81.
    EXPECT_EQ(static_cast<uint16_t>(HostGetKeyState(HOST_VK_CAPITAL)), 0xFF81u);
    HostKeySetState(HOST_VK_CAPITAL, true);   // auto-repeat does not toggle again
    HostKeySetState(HOST_VK_CAPITAL, false);
    // After the release the down bits are gone and the toggle remains. The asynchronous state
    // checked next leaves the toggle out and reads 0.
    EXPECT_EQ(HostGetKeyState(HOST_VK_CAPITAL), 1);
    EXPECT_EQ(HostGetAsyncKeyState(HOST_VK_CAPITAL), 0);
    // A second full press turns the toggle off again, so the state returns to 0.
    HostKeySetState(HOST_VK_CAPITAL, true);
    HostKeySetState(HOST_VK_CAPITAL, false);
    EXPECT_EQ(HostGetKeyState(HOST_VK_CAPITAL), 0);
    HostKeySetState('K', true);
    EXPECT_LT(HostGetAsyncKeyState('K'), 0);
    uint8_t table[256];
    ASSERT_TRUE(HostGetKeyboardState(table));
    // In the table 0x80 means down and 0x01 toggled. An ordinary letter toggles as well, so its
    // first press gives 0x81.
    EXPECT_EQ(table[size_t('K')], 0x81);
    table[size_t('K')] = 0;
    // Sets all eight bits, yet the state read back is 0xFF81, the same as for an ordinary held and
    // toggled key.
    table[size_t('J')] = 0xFF;
    ASSERT_TRUE(HostSetKeyboardState(table));
    EXPECT_EQ(static_cast<uint16_t>(HostGetKeyState('J')), 0xFF81u);
    EXPECT_EQ(HostGetKeyState('K'), 0);
    EXPECT_FALSE(HostGetKeyboardState(nullptr));
    HostInputReset();
}

TEST_F(HostInputTest, KeysCarryScanCodeExtendedAndPreviousState)
{
    ASSERT_TRUE(HostInjectKey(wnd_, 'Q', true, false));
    ASSERT_TRUE(HostInjectKey(wnd_, 'Q', true, false));   // auto-repeat
    ASSERT_TRUE(HostInjectKey(wnd_, 'Q', false, false));
    ASSERT_TRUE(HostInjectKey(wnd_, HOST_VK_RETURN, true, true));   // numeric-pad Enter
    const std::vector<Got> q = Queued();
    // Each of the three presses gives a key-down and a character, and the release gives one
    // message: 3 * 2 + 1 = 7.
    ASSERT_EQ(q.size(), 7u);
    EXPECT_EQ(q[0].message, HOST_WM_KEYDOWN);
    EXPECT_EQ(q[0].wParam, HostWParam('Q'));
    // The low word is the repeat count, 1, and bits 16 to 23 hold the scan code, 0x10.
    EXPECT_EQ(uint32_t(q[0].lParam), 0x00100001u);
    EXPECT_EQ(q[1].message, HOST_WM_CHAR);
    EXPECT_EQ(q[1].wParam, HostWParam('q'));
    EXPECT_EQ(uint32_t(q[2].lParam), 0x40100001u);   // repeat: previous state set
    EXPECT_EQ(q[3].message, HOST_WM_CHAR);
    EXPECT_EQ(q[4].message, HOST_WM_KEYUP);
    // A release sets both top bits: bit 30 because the key was down before, bit 31 because it is
    // going up. 0xC0000000 plus 0x00100001 gives this value.
    EXPECT_EQ(uint32_t(q[4].lParam), 0xC0100001u);
    EXPECT_EQ(q[5].message, HOST_WM_KEYDOWN);
    EXPECT_EQ(uint32_t(q[5].lParam), 0x011C0001u);   // extended bit 24
    EXPECT_EQ(q[6].message, HOST_WM_CHAR);
    EXPECT_EQ(q[6].wParam, HostWParam(13));
}

TEST_F(HostInputTest, AltMakesSystemKeysAndFrenchLayoutTypesItsCharacters)
{
    HostActivateKeyboardLayout(HOST_KL_FRENCH);
    // The same physical key now types A, because the injector looks the scan code up in the active
    // layout; the scan code in lParam stays 0x10.
    ASSERT_TRUE(HostInjectScanCode(wnd_, 0x10, true, false));   // the US Q position
    ASSERT_TRUE(HostInjectScanCode(wnd_, 0x10, false, false));
    std::vector<Got> q = Queued();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].wParam, HostWParam('A'));
    EXPECT_EQ((uint32_t(q[0].lParam) >> 16) & 0xFF, 0x10u);
    EXPECT_EQ(q[1].wParam, HostWParam('a'));

    ASSERT_TRUE(HostInjectKey(wnd_, HOST_VK_MENU, true, false));
    ASSERT_TRUE(HostInjectKey(wnd_, HOST_VK_F1 + 3, true, false));
    ASSERT_TRUE(HostInjectKey(wnd_, HOST_VK_F1 + 3, false, false));
    ASSERT_TRUE(HostInjectKey(wnd_, HOST_VK_MENU, false, false));
    q = Queued();
    // Four messages for four injections: with Alt held, F4 (F1 + 3) produces no character message.
    ASSERT_EQ(q.size(), 4u);
    // Covers the first three messages; the fourth is the release of Alt itself, for which this bit
    // is not checked.
    for (int i = 0; i < 3; i++)
        EXPECT_NE(uint32_t(q[i].lParam) & (1u << 29), 0u) << i;   // context bit: Alt held
    EXPECT_EQ(q[0].message, HOST_WM_SYSKEYDOWN);
    EXPECT_EQ(q[1].message, HOST_WM_SYSKEYDOWN);
    EXPECT_EQ(q[2].message, HOST_WM_SYSKEYUP);
    EXPECT_EQ(q[3].message, HOST_WM_SYSKEYUP);
    // Releasing the general Alt key must clear the left-hand key's state too, or Alt would still
    // seem held.
    EXPECT_EQ(HostGetKeyState(HOST_VK_MENU) & 0x8000, 0);
    EXPECT_EQ(HostGetKeyState(HOST_VK_LMENU) & 0x8000, 0);

    ASSERT_TRUE(HostInjectKey(wnd_, HOST_VK_SHIFT, true, false));
    // Injecting the general Shift key also marks the left Shift as down.
    EXPECT_LT(HostGetKeyState(HOST_VK_LSHIFT), 0);
    ASSERT_TRUE(HostInjectScanCode(wnd_, 0x03, true, false));   // shifted: the digit 2
    q = Queued();
    // Shift down, key down and the character. Shift stays held at the end, and the input reset in
    // TearDown clears it.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[2].message, HOST_WM_CHAR);
    EXPECT_EQ(q[2].wParam, HostWParam('2'));
    // Neither key code 0 nor an unmapped scan code names a key, so both are refused.
    EXPECT_FALSE(HostInjectKey(wnd_, 0, true, false));
    EXPECT_FALSE(HostInjectScanCode(wnd_, 0x7F, true, false));
}

TEST_F(HostInputTest, MouseMessagesEncodeButtonsPointsAndWheel)
{
    // The negative y checks that the coordinates survive as signed 16-bit values. No button is
    // released in this test, so the held ones add up.
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, true, 5, -3, false));
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_X2, true, 7, 8, false));
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_RIGHT, true, 1, 2, true));
    ASSERT_TRUE(HostInjectMouseMove(wnd_, 30, 40));
    ASSERT_TRUE(HostInjectMouseWheel(wnd_, 10, 20, -240));
    // An unknown button is refused and queues nothing, which the count of five confirms.
    EXPECT_FALSE(HostInjectMouseButton(wnd_, 5, true, 0, 0, false));
    const std::vector<Got> q = Queued();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0].message, HOST_WM_LBUTTONDOWN);
    EXPECT_EQ(q[0].wParam, HostWParam(HOST_MK_LBUTTON));
    EXPECT_EQ(HostGetYLParam(q[0].lParam), -3);
    EXPECT_EQ(q[1].message, HOST_WM_XBUTTONDOWN);
    // Both extra buttons share one message, so the high word tells them apart: 2 for the second.
    EXPECT_EQ(HostHiWord(q[1].wParam), 2);
    EXPECT_EQ(q[2].message, HOST_WM_RBUTTONDBLCLK);
    EXPECT_EQ(q[3].message, HOST_WM_MOUSEMOVE);
    // All three buttons are still held, including the right one, whose press arrived as a double
    // click.
    EXPECT_EQ(HostLoWord(q[3].wParam), HOST_MK_LBUTTON | HOST_MK_RBUTTON | HOST_MK_XBUTTON2);
    EXPECT_EQ(q[4].message, HOST_WM_MOUSEWHEEL);
    // The high word is a signed distance of 120 per notch, so -240 is two notches back.
    EXPECT_EQ(static_cast<int16_t>(HostHiWord(q[4].wParam)), -240);
    EXPECT_EQ(HostGetXLParam(q[4].lParam), 110);   // screen: the window is at (100, 50)
    EXPECT_EQ(HostGetYLParam(q[4].lParam), 70);
    HostPoint cursor {};
    ASSERT_TRUE(HostGetCursorPos(&cursor));
    // The position comes from the move to (30, 40) plus the window's (100, 50). The later wheel
    // event at (10, 20) did not shift the cursor.
    EXPECT_EQ(cursor.x, 130);
    EXPECT_EQ(cursor.y, 90);
}

TEST_F(HostInputTest, LeaveTrackingGivesOneLeaveMessage)
{
    // Without a tracking request there is nothing to report, so the call fails and queues no
    // message.
    EXPECT_FALSE(HostInjectMouseLeave(wnd_));   // not armed
    ASSERT_TRUE(HostTrackMouseLeave(wnd_));
    // Leaving the client area gives the leave message in place of a move and uses up the request.
    ASSERT_TRUE(HostInjectMouseMove(wnd_, 700, 10));   // outside the 640-wide client area
    ASSERT_TRUE(HostInjectMouseMove(wnd_, 701, 10));   // no longer armed: a move
    const std::vector<Got> q = Queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].message, HOST_WM_MOUSELEAVE);
    EXPECT_EQ(q[1].message, HOST_WM_MOUSEMOVE);
}

TEST_F(HostInputTest, CaptureAndFocusChangesSendTheirMessages)
{
    // The second window uses the same class, so its messages reach the same Recorder. g_sent is
    // cleared again after its creation.
    HHostWnd other = HostCreateWindow(0, "HostInputTest", "other", 0, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    g_sent.clear();
    EXPECT_EQ(HostSetCapture(wnd_), nullptr);
    EXPECT_EQ(HostGetCapture(), wnd_);
    EXPECT_EQ(HostSetCapture(other), wnd_);
    // The first capture sent nothing because no window lost it. The second one notifies the loser
    // and names the new holder in lParam.
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].message, HOST_WM_CAPTURECHANGED);
    EXPECT_EQ(g_sent[0].lParam, reinterpret_cast<HostLParam>(other));
    EXPECT_TRUE(HostReleaseCapture());
    EXPECT_EQ(HostGetCapture(), nullptr);
    ASSERT_EQ(g_sent.size(), 2u);
    // On release no window takes over, so lParam is 0.
    EXPECT_EQ(g_sent[1].lParam, 0);

    g_sent.clear();
    EXPECT_EQ(HostSetFocus(wnd_), nullptr);
    EXPECT_EQ(HostSetFocus(other), wnd_);
    EXPECT_EQ(HostGetFocus(), other);
    // The first focus call adds one message, since no window had the focus. The second adds two:
    // the old window's loss, naming the new one, then the new window's gain, naming the old.
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[0].message, HOST_WM_SETFOCUS);
    EXPECT_EQ(g_sent[1].message, HOST_WM_KILLFOCUS);
    EXPECT_EQ(g_sent[1].wParam, reinterpret_cast<HostWParam>(other));
    EXPECT_EQ(g_sent[2].message, HOST_WM_SETFOCUS);
    EXPECT_EQ(g_sent[2].wParam, reinterpret_cast<HostWParam>(wnd_));
    HostDestroyWindow(other);
    // Destroying the focused window clears the focus instead of leaving a handle to a dead window.
    EXPECT_EQ(HostGetFocus(), nullptr);
}

TEST_F(HostInputTest, CursorClipsAndConvertsCoordinates)
{
    // A fixed screen size makes the limits below predictable: x from 0 to 799 and y from 0 to 599.
    HostSetScreenSize(800, 600);
    HostRect clip {};
    ASSERT_TRUE(HostGetClipCursor(&clip));
    EXPECT_EQ(clip.right, 800);
    // A point off the screen still succeeds and is pulled to the nearest edge: 5000 becomes 799
    // and -20 becomes 0.
    EXPECT_TRUE(HostSetCursorPos(5000, -20));
    HostPoint p {};
    ASSERT_TRUE(HostGetCursorPos(&p));
    EXPECT_EQ(p.x, 799);
    EXPECT_EQ(p.y, 0);
    const HostRect box {100, 100, 200, 150};
    // Setting a clip area moves the cursor into it at once, from (799, 0) to (199, 100). Right and
    // bottom edges are exclusive, so 200 becomes 199.
    ASSERT_TRUE(HostClipCursor(&box));
    ASSERT_TRUE(HostGetCursorPos(&p));
    EXPECT_EQ(p.x, 199);
    EXPECT_EQ(p.y, 100);
    p = HostPoint {3, 4};
    ASSERT_TRUE(HostClientToScreen(wnd_, &p));
    EXPECT_EQ(p.x, 103);
    EXPECT_EQ(p.y, 54);
    ASSERT_TRUE(HostScreenToClient(wnd_, &p));
    EXPECT_EQ(p.x, 3);
    // The switch makes coordinate conversion fail as well as the cursor query.
    HostInputSetCursorFailure(true);
    EXPECT_FALSE(HostGetCursorPos(&p));
    EXPECT_FALSE(HostClientToScreen(wnd_, &p));
    HostInputSetCursorFailure(false);
    // The call returns a display counter, not the former state: hiding takes it from 0 to -1 and
    // showing brings it back.
    EXPECT_EQ(HostShowCursor(false), -1);
    EXPECT_EQ(HostShowCursor(true), 0);
    // The screen size is shared, so later tests would otherwise run with 800 by 600.
    HostSetScreenSize(1024, 768);
}

} // namespace
