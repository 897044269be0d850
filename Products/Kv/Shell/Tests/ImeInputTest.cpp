// Input-method layer on the Input Method Manager path, driven by the Host's
// scripted input method.
#include "Products/Kv/Shell/ImeInput.h"

#include "Base/platform/OsInput.h"
#include "Base/rtl/Mem.h"
#include "Host/HostIme.h"
#include "Host/HostKeyboard.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The low word is the Windows language identifier and the upper word differs per input method. The
// tests below call the digits after the leading E the device value, so 0xE0050804 is device value
// 5.
constexpr HHostKbLayout kJapanese = 0xE0010411u;
constexpr HHostKbLayout kKorean = 0xE0010412u;
constexpr HHostKbLayout kTraditional = 0xE0080404u;

// Each message is offered to the input layer first. A nonzero answer means it was taken, so the
// default procedure must not see it as well.
HostLResult GameWindowProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (OsPostWindowMsg(wnd, message, wParam, lParam) != 0)
        return 0;
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

// A drained input record with a copy of its data block.
struct Rec {
    // After Drain, r.extra still holds the address of a block that has been freed. Read the data
    // through block.
    OsInputRecord r;
    // Empty when the record carried no data or its type is unknown to BlockSize, so check the
    // record type before calling Word, At or Text.
    std::vector<uint8_t> block;

    uint32_t Word(uint32_t i) const { return At(i * 4); }
    // The offset is in bytes and offset + 4 must lie within the block. Copying with memcpy allows
    // unaligned offsets, which occur because clause data starts right after UTF-16 text of varying
    // length.
    uint32_t At(uint32_t offset) const
    {
        uint32_t w = 0;
        std::memcpy(&w, block.data() + offset, 4);
        return w;
    }
    // Copies exactly the given number of UTF-16 units, zeros included. Callers that ask for the
    // terminator must therefore compare with a string of explicit length, as a plain literal would
    // stop at the zero.
    std::u16string Text(uint32_t offset, uint32_t units) const
    {
        std::u16string s(units, u'\0');
        std::memcpy(s.data(), block.data() + offset, units * 2);
        return s;
    }
};

// A record does not state the length of its block, so it is worked out from the block's own
// header: the byte count of the variable part sits at offset 32, 28 or 12, depending on the type.
// A composition with 22 bytes of text and clauses gives IME_SNAPSHOT_HEADER + 22.
uint32_t BlockSize(const OsInputRecord& r)
{
    const auto* b = reinterpret_cast<const uint8_t*>(r.extra);
    uint32_t w = 0;
    switch (r.type) {
    case IME_REC_COMPOSITION:
        std::memcpy(&w, b + 32, 4);
        return IME_SNAPSHOT_HEADER + w;
    case IME_REC_CANDIDATES_OPENED:
    case IME_REC_CANDIDATES_CHANGED:
        std::memcpy(&w, b + 28, 4);
        return IME_CANDIDATE_HEADER + w;
    case IME_REC_READING:
        std::memcpy(&w, b + 12, 4);
        return IME_READING_HEADER + w;
    default:
        return 0;
    }
}

// Empties the whole queue. The reader owns each block, so the bytes are copied first and the block
// is then freed, even when BlockSize returned 0 and nothing was copied.
std::vector<Rec> Drain()
{
    std::vector<Rec> out;
    OsInputRecord r {};
    while (OsGetInputRecord(&r) != 0) {
        Rec rec {r, {}};
        if (r.extra != 0) {
            const auto* b = reinterpret_cast<const uint8_t*>(r.extra);
            rec.block.assign(b, b + BlockSize(r));
            MemFree(reinterpret_cast<void*>(r.extra));
        }
        out.push_back(rec);
    }
    return out;
}

// Keeps queue order and returns copies. With OfType(Drain(), ...) the records of other types are
// lost, so tests that need several types keep the drained vector first.
std::vector<Rec> OfType(const std::vector<Rec>& recs, uint32_t type)
{
    std::vector<Rec> out;
    for (const Rec& r : recs) {
        if (r.r.type == type)
            out.push_back(r);
    }
    return out;
}

// Each test gets a freshly initialized layer attached to a real Host window. Tests that need
// another layout call Restart, and tests that need special Host settings before initialization
// call Stop and repeat the setup themselves.
class ImeInputTest : public ::testing::Test {
protected:
    void SetUp() override { Start(kJapanese, "imjp.ime"); }
    void TearDown() override { Stop(); }

    // The layout is chosen before ImeInitialize, with a null window because none exists yet. The
    // window must exist before it can be attached and enabled. A failed ASSERT here returns from
    // Start only, so a test that called Restart carries on.
    void Start(HHostKbLayout layout, const char* file)
    {
        HostImeReset();
        OsInputReset();
        HostImeSwitchLayout(nullptr, layout, file);
        HostWndClass wc {"ImeInputTest", GameWindowProc, 0, 0};
        HostRegisterClass(&wc);
        ImeInitialize();
        wnd_ = HostCreateWindow(0, "ImeInputTest", "game", 0, 0, 0, 640, 480, nullptr, nullptr);
        ASSERT_NE(wnd_, nullptr);
        ImeAttachWindow(wnd_);
        ImeEnable(wnd_);
        // Drops the records caused by setup, so that the exact counts in the tests cover only
        // their own actions.
        Drain();
    }
    // The layer is shut down while its window still exists.
    void Stop()
    {
        ImeShutdown(wnd_);
        // Removes leftover messages without dispatching them, so none reaches the window procedure
        // or the next test.
        HostMsg m;
        while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
        }
        HostDestroyWindow(wnd_);
        OsInputReset();
        // Key state belongs to the Host and outlives the window. Some tests end with Shift held,
        // which would change the results of the next one.
        HostKeySetState(HOST_VK_SHIFT, false);
        HostKeySetState(HOST_VK_CONTROL, false);
        HostImeReset();
    }
    void Restart(HHostKbLayout layout, const char* file)
    {
        Stop();
        Start(layout, file);
    }

    HHostWnd wnd_ = nullptr;
};

TEST_F(ImeInputTest, CompositionAndResultMergeIntoTheEditText)
{
    ImeCompSetText(u"ab", 2);
    // Puts the caret between a and b. The two composed characters then occupy units 1 to 3, and
    // the composition cursor of 1 becomes 1 + 1 = 2 in the whole text.
    ImeCompSetSelection(1, 1, 1);
    ASSERT_TRUE(HostImeCompose(wnd_, u"\u65e5\u672c", 1, nullptr, nullptr, 0));
    std::vector<Rec> snaps = OfType(Drain(), IME_REC_COMPOSITION);
    ASSERT_EQ(snaps.size(), 1u);
    const Rec& s = snaps[0];
    // start, end, cursor, composing, korean; 4 units and the terminator.
    EXPECT_EQ(s.Word(0), 1u);
    EXPECT_EQ(s.Word(1), 3u);
    EXPECT_EQ(s.Word(2), 2u);
    EXPECT_EQ(s.Word(3), 1u);
    EXPECT_EQ(s.Word(4), 0u);
    // Text size in bytes: (4 units + terminator) * 2 = 10.
    EXPECT_EQ(s.Word(6), 10u);
    EXPECT_EQ(s.Text(IME_SNAPSHOT_HEADER, 5), std::u16string(u"a\u65e5\u672cb\0", 5));
    // Japanese compositions carry their clause: one clause over the composition.
    ASSERT_EQ(s.Word(5), 1u);
    // Clause data size in bytes: one clause of three words, start, end and attribute. The next
    // word is the sum of text and clause bytes, which BlockSize relies on.
    EXPECT_EQ(s.Word(7), 12u);
    EXPECT_EQ(s.Word(8), 10u + 12u);
    EXPECT_EQ(s.At(IME_SNAPSHOT_HEADER + 10), 1u);
    EXPECT_EQ(s.At(IME_SNAPSHOT_HEADER + 14), 3u);

    // The result replaces the composition instead of being added to it, leaving "a", the result
    // and "b" with the caret at 2.
    ASSERT_TRUE(HostImeResult(wnd_, u"\u65e5"));
    snaps = OfType(Drain(), IME_REC_COMPOSITION);
    ASSERT_FALSE(snaps.empty());
    // The number of snapshots is left open, but each one must already show the finished text and
    // no composition.
    for (const Rec& r : snaps) {
        EXPECT_EQ(r.Word(0), 2u);
        EXPECT_EQ(r.Word(1), 2u);
        EXPECT_EQ(r.Word(3), 0u);
        EXPECT_EQ(r.Word(6), 8u);
        EXPECT_EQ(r.Text(IME_SNAPSHOT_HEADER, 3), u"a\u65e5b");
    }
    uint32_t length = 0;
    // Checks the live edit text too, not just the snapshots sent from it.
    EXPECT_EQ(std::u16string(ImeCompGetText(&length)), u"a\u65e5b");
}

TEST_F(ImeInputTest, JapaneseClausesAreAbsoluteWithTheirFirstAttribute)
{
    ImeCompSetText(u"xy", 2);
    ImeCompSetSelection(2, 2, 2);
    // One attribute per unit. A clause takes the one at its first unit, so the second clause uses
    // the 9 at index 2 and the 3 is ignored.
    const uint8_t attributes[4] = {1, 1, 9, 3};
    const uint32_t bounds[3] = {0, 2, 4};
    ASSERT_TRUE(HostImeCompose(wnd_, u"abcd", 4, attributes, bounds, 2));
    const std::vector<Rec> snaps = OfType(Drain(), IME_REC_COMPOSITION);
    ASSERT_EQ(snaps.size(), 1u);
    // Clauses follow the text and its terminator: "xyabcd" takes (6 + 1) * 2 = 14 bytes, so they
    // begin 14 bytes after the header.
    const uint32_t at = IME_SNAPSHOT_HEADER + snaps[0].Word(6);
    ASSERT_EQ(snaps[0].Word(5), 2u);
    // Start, end and attribute for each clause. The bounds 0, 2, 4 are relative to the
    // composition, which starts at unit 2, giving 2 to 4 and 4 to 6.
    const uint32_t expected[6] = {2, 4, 1, 4, 6, 6};   // an attribute beyond 5 counts as 6
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(snaps[0].At(at + i * 4), expected[i]) << i;
}

// Makes "cA", "cB" and so on, each two units long. Letters last for up to 26 strings.
std::vector<std::u16string> Numbered(uint32_t n)
{
    std::vector<std::u16string> v;
    for (uint32_t i = 0; i < n; i++)
        v.push_back(u"c" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    return v;
}

// The pointer array borrows from strings, so both are valid only for the duration of the Host
// call.
bool ShowList(HHostWnd wnd, const std::vector<std::u16string>& strings, uint32_t selection, uint32_t pageSize)
{
    std::vector<const char16_t*> p;
    for (const auto& s : strings)
        p.push_back(s.c_str());
    return HostImeShowCandidates(wnd, p.data(), static_cast<uint32_t>(p.size()), selection, pageSize);
}

TEST_F(ImeInputTest, JapaneseCandidatePageFollowsTheSelection)
{
    // With selection 12 and page size 9, the page starts at 12 / 9 * 9 = 9. Entry 9 is thus the
    // first string in the record, which is why it is the one given a space.
    std::vector<std::u16string> list = Numbered(25);
    list[9] = u"x\u3042 z";   // a space inside a candidate is dropped
    ASSERT_TRUE(ShowList(wnd_, list, 12, 9));
    const std::vector<Rec> recs = Drain();
    const std::vector<Rec> opened = OfType(recs, IME_REC_CANDIDATES_OPENED);
    ASSERT_EQ(opened.size(), 1u);
    const Rec& c = opened[0];
    EXPECT_EQ(c.Word(0), 1u);    // layout flag
    EXPECT_EQ(c.Word(1), 25u);   // count
    EXPECT_EQ(c.Word(2), 1u);    // flag 2
    EXPECT_EQ(c.Word(3), 12u);   // selection
    EXPECT_EQ(c.Word(4), 9u);    // page start
    EXPECT_EQ(c.Word(5), 9u);    // page size
    EXPECT_EQ(c.Word(6), 9u);    // strings
    EXPECT_EQ(c.Text(IME_CANDIDATE_HEADER, 4), std::u16string(u"x\u3042z\0", 4));
    // The first string takes three units and a terminator, 8 bytes, so the second begins there. It
    // is entry 10, "cK".
    EXPECT_EQ(c.Text(IME_CANDIDATE_HEADER + 8, 3), std::u16string(u"cK\0", 3));
    // 1 string of 3 units and 8 of 2 units plus terminators.
    EXPECT_EQ(c.Word(7), (4u + 8u * 3u) * 2u);

    // A later change is event 4; the last page is cut at the count.
    ASSERT_TRUE(ShowList(wnd_, list, 24, 9));
    const std::vector<Rec> changed = OfType(Drain(), IME_REC_CANDIDATES_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    // Selection 24 gives page start 18, and 25 - 18 = 7 strings are left.
    EXPECT_EQ(changed[0].Word(4), 18u);
    EXPECT_EQ(changed[0].Word(6), 7u);

    ASSERT_TRUE(HostImeHideCandidates(wnd_));
    EXPECT_EQ(OfType(Drain(), IME_REC_CANDIDATES_CLOSED).size(), 1u);
}

TEST_F(ImeInputTest, KoreanListsHaveNoSelectionAndKoreanCompositionsAreMarked)
{
    Restart(kKorean, "imkr.ime");
    EXPECT_EQ(ImeGetKind(), uint32_t(IME_KIND_KOREAN));
    ASSERT_TRUE(ShowList(wnd_, Numbered(5), 2, 9));
    const std::vector<Rec> opened = OfType(Drain(), IME_REC_CANDIDATES_OPENED);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Word(0), 0u);
    // The header word is unsigned, so the cast is needed to compare it with -1. The Host did pass
    // selection 2, but Korean lists do not report it.
    EXPECT_EQ(static_cast<int32_t>(opened[0].Word(3)), -1);
    EXPECT_EQ(opened[0].Word(6), 5u);

    ASSERT_TRUE(HostImeCompose(wnd_, u"\ud55c", 1, nullptr, nullptr, 0));
    const std::vector<Rec> snaps = OfType(Drain(), IME_REC_COMPOSITION);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].Word(4), 1u);
    EXPECT_EQ(snaps[0].Word(5), 0u);   // clauses only for Japanese
}

TEST_F(ImeInputTest, UnidentifiedTraditionalChineseShowsTheCompositionAsReading)
{
    Restart(kTraditional, "phon.ime");
    EXPECT_EQ(ImeGetKind(), uint32_t(IME_KIND_TRADITIONAL_CHINESE));
    ASSERT_TRUE(HostImeCompose(wnd_, u"\u3105\u3106", 2, nullptr, nullptr, 0));
    const std::vector<Rec> recs = Drain();
    // The composition must not be reported twice: here it appears as a reading record only.
    EXPECT_TRUE(OfType(recs, IME_REC_COMPOSITION).empty());
    const std::vector<Rec> reading = OfType(recs, IME_REC_READING);
    ASSERT_EQ(reading.size(), 1u);
    EXPECT_EQ(reading[0].Word(1), 2u);
    EXPECT_EQ(static_cast<int32_t>(reading[0].Word(2)), -1);
    // Each reading character takes four bytes, so two of them make 8.
    EXPECT_EQ(reading[0].Word(3), 8u);
    EXPECT_EQ(reading[0].Word(4), 0x3105u);   // character and a zero half
    EXPECT_EQ(reading[0].Word(5), 0x3106u);
}

TEST_F(ImeInputTest, StateFollowsOpenStatusAndConversionMode)
{
    // The value a is the expected on or off state. Japanese follows the open status alone, while
    // Korean also needs conversion mode 1: open with conversion 0 still gives 0.
    struct Case {
        HHostKbLayout layout;
        bool open;
        uint32_t conversion;
        uint32_t a;
    };
    for (const Case c : {Case {kJapanese, true, 0, 1}, Case {kJapanese, false, 1, 0}, Case {kKorean, true, 1, 1},
                         Case {kKorean, true, 0, 0}}) {
        // A fresh start per case keeps the open status and conversion mode of one case from
        // affecting the record count of the next.
        Restart(c.layout, "ime.ime");
        ASSERT_TRUE(HostImeSetOpen(wnd_, c.open, c.conversion));
        const std::vector<Rec> states = OfType(Drain(), IME_REC_STATE);
        ASSERT_EQ(states.size(), 2u);   // open status and conversion mode
        // The second record is the one checked, since by then both changes have been reported.
        EXPECT_EQ(states[1].r.value, c.a) << std::hex << c.layout;
        EXPECT_EQ(states[1].r.flags, ImeGetKind());
        EXPECT_EQ(states[1].r.x, 0);
    }
}

TEST_F(ImeInputTest, ProcessKeyHotKeysAreConsumedAndSystemKeysPassAsTheRealKey)
{
    struct Case {
        uint32_t key;
        bool shift;
        bool ctrl;
        bool system;
        int consumed;
        uint32_t wParam;
    };
    // A consumed key is one the caller should not process further. Ordinary keys keep the
    // process-key code in wParam, while system keys must show the real key so that Alt
    // combinations can still be recognized.
    const Case cases[] = {
        {0x77, true, false, false, 1, HOST_VK_PROCESSKEY},   // Shift+F8
        {0x77, false, false, false, 0, HOST_VK_PROCESSKEY},  // F8 alone
        {0x79, true, true, false, 1, HOST_VK_PROCESSKEY},    // Ctrl+Shift+F10
        {0x41, false, false, false, 0, HOST_VK_PROCESSKEY},  // a letter
        {0x73, false, false, true, 0, 0x73},                 // Alt+F4
        {HOST_VK_RETURN, false, false, true, 0, HOST_VK_RETURN},   // Alt+Enter
    };
    for (const Case& c : cases) {
        // Both modifiers are set for every row, because the Host keeps their state from the row
        // before.
        HostKeySetState(HOST_VK_SHIFT, c.shift);
        HostKeySetState(HOST_VK_CONTROL, c.ctrl);
        ASSERT_TRUE(HostImeProcessKey(wnd_, c.key, c.system));
        HostMsg msg {};
        // Starts at -1 so that a row expecting 0 passes only if ImeGetMessage really writes the
        // value.
        int consumed = -1;
        ASSERT_EQ(ImeGetMessage(&msg, &consumed), 1);
        EXPECT_EQ(consumed, c.consumed) << c.key;
        EXPECT_EQ(msg.wParam, c.wParam) << c.key;
        EXPECT_EQ(msg.message, c.system ? uint32_t(HOST_WM_SYSKEYDOWN) : uint32_t(HOST_WM_KEYDOWN));
    }
    // An empty queue returns 0, which also shows that each row produced a single message.
    HostMsg msg {};
    int consumed = 0;
    EXPECT_EQ(ImeGetMessage(&msg, &consumed), 0);
}

TEST_F(ImeInputTest, CommandsReachTheInputMethod)
{
    ImeCompSetText(u"q", 1);
    ImeCompSetSelection(1, 1, 1);
    ASSERT_TRUE(HostImeCompose(wnd_, u"ka", 2, nullptr, nullptr, 0));
    ImeCommand(wnd_, 6, 0, 0);   // complete: the composition becomes the result
    Drain();
    // The length pointer is optional. The composition "ka" was inserted at the caret after "q" and
    // stayed there on completion.
    EXPECT_EQ(std::u16string(ImeCompGetText(nullptr)), u"qka");
    ASSERT_TRUE(HostImeCompose(wnd_, u"zz", 2, nullptr, nullptr, 0));
    ImeCommand(wnd_, 5, 0, 0);   // cancel: the composition goes
    const std::vector<Rec> snaps = OfType(Drain(), IME_REC_COMPOSITION);
    ASSERT_FALSE(snaps.empty());
    // Only the last snapshot has to show that composing has ended; earlier ones may still show it
    // active.
    EXPECT_EQ(snaps.back().Word(3), 0u);
    ASSERT_TRUE(ShowList(wnd_, Numbered(12), 0, 9));
    // With the list open, commands 3 and 4 pick a candidate and a page by their last argument, and
    // 2 closes the list. The list must be shown first for these to have something to act on.
    ImeCommand(wnd_, 3, 0, 4);
    ImeCommand(wnd_, 4, 0, 9);
    ImeCommand(wnd_, 2, 0, 0);
    const std::vector<Rec> recs = Drain();
    EXPECT_EQ(OfType(recs, IME_REC_CANDIDATES_CLOSED).size(), 1u);
    const std::vector<Rec> changed = OfType(recs, IME_REC_CANDIDATES_CHANGED);
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(changed[0].Word(3), 4u);
    EXPECT_EQ(changed[2].Word(4), 9u);

    // Every call went to the layer's own context, in command order.
    const uint32_t actions[] = {HOST_NI_COMPOSITIONSTR, HOST_NI_COMPOSITIONSTR, HOST_NI_SELECTCANDIDATESTR,
                                HOST_NI_SELECTCANDIDATESTR, HOST_NI_SETCANDIDATE_PAGESTART, HOST_NI_CLOSECANDIDATE};
    // Five commands give six notifications: one each to complete, cancel and close, while commands
    // 3 and 4 together make two selections and one page start.
    ASSERT_EQ(HostImeNotifyCount(), 6u);
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(HostImeNotifyAt(i).action, actions[i]) << i;
        EXPECT_EQ(HostImeNotifyAt(i).imc, HostImmGetContext(wnd_));
    }
    EXPECT_EQ(HostImeNotifyAt(0).index, uint32_t(HOST_CPS_COMPLETE));
    EXPECT_EQ(HostImeNotifyAt(1).index, uint32_t(HOST_CPS_CANCEL));
}

TEST_F(ImeInputTest, DisabledEditHasNoContextSoCharactersStayPlain)
{
    // Command 0 disables input-method editing and takes the context away from the window, so the
    // Host cannot start a composition. Command 1, at the end of the test, gives a context back.
    ImeCommand(wnd_, 0, 0, 0);
    EXPECT_EQ(ImeIsEnabled(), 0);
    EXPECT_EQ(HostImmGetContext(wnd_), 0u);
    EXPECT_FALSE(HostImeCompose(wnd_, u"x", 1, nullptr, nullptr, 0));
    HostPostMessage(wnd_, HOST_WM_CHAR, 'x', 1);
    HostMsg msg {};
    int consumed = 0;
    ASSERT_EQ(ImeGetMessage(&msg, &consumed), 1);
    EXPECT_EQ(consumed, 0);
    // An unconsumed message goes on to the window procedure, which queues it as a plain character
    // record.
    HostDispatchMessage(&msg);
    const std::vector<Rec> recs = Drain();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].r.type, uint32_t(OS_INPUT_CHAR));
    EXPECT_EQ(recs[0].r.value, uint32_t('x'));
    ImeCommand(wnd_, 1, 0, 0);
    EXPECT_NE(HostImmGetContext(wnd_), 0u);
}

TEST_F(ImeInputTest, MissingFunctionsGiveNoEvents)
{
    Stop();
    HostImeReset();
    // The function must be marked missing after the Host reset and before ImeInitialize. The
    // window class is still registered from SetUp, so only the window is created again.
    HostImeSetFunctionMissing("ImmGetContext", true);
    OsInputReset();
    HostImeSwitchLayout(nullptr, kJapanese, "imjp.ime");
    ImeInitialize();
    wnd_ = HostCreateWindow(0, "ImeInputTest", "game", 0, 0, 0, 640, 480, nullptr, nullptr);
    ImeAttachWindow(wnd_);
    ImeEnable(wnd_);
    HostImeCompose(wnd_, u"x", 1, nullptr, nullptr, 0);
    HostImeSetOpen(wnd_, true, 1);
    // The calls above are not asserted, since only their records matter: no composition and no
    // nonzero value, which an empty queue also satisfies.
    for (const Rec& r : Drain())
        EXPECT_TRUE(r.r.type != IME_REC_COMPOSITION && r.r.value == 0) << r.r.type;
}

TEST_F(ImeInputTest, SimplifiedChineseCharactersAreAlsoSentAsInputMethodCharacters)
{
    Restart(0xE0050804u, "quanpin.ime");   // device value 5
    EXPECT_EQ(ImeGetKind(), uint32_t(IME_KIND_SIMPLIFIED_CHINESE));
    struct Case {
        bool open;
        uint32_t conversion;
        char16_t c;
        uint32_t scan;
        bool imeChar;
    };
    // An input-method character needs the method open with conversion 1. The scan code tells the
    // two 7 keys apart, as the character is the same. Conversion 0x500 has bit 0 clear and gives
    // plain characters only.
    const Case cases[] = {
        {true, 1, u'a', 0x1E, true},
        {true, 1, u'7', 0x47, false},     // a digit on the numeric pad
        {true, 1, u'7', 0x08, true},      // the same digit on the main keys
        {true, 0x500, u'a', 0x1E, false},
        {false, 1, u'a', 0x1E, false},
    };
    for (const Case& c : cases) {
        HostImeSetOpen(wnd_, c.open, c.conversion);
        // Removes the state records from HostImeSetOpen before the character is sent.
        Drain();
        // The scan code goes into bits 16 to 23 and the repeat count 1 into the low word, so 0x1E
        // gives 0x001E0001.
        HostSendMessage(wnd_, HOST_WM_CHAR, c.c, 1 | static_cast<HostLParam>(c.scan) << 16);
        const std::vector<Rec> recs = Drain();
        // The plain character is sent in every case; the input-method character comes in addition
        // to it.
        EXPECT_EQ(OfType(recs, OS_INPUT_CHAR).size(), 1u);
        const std::vector<Rec> ime = OfType(recs, IME_REC_CHAR);
        EXPECT_EQ(ime.size(), c.imeChar ? 1u : 0u) << char(c.c) << c.scan;
        if (!ime.empty()) {
            EXPECT_EQ(ime[0].r.value, uint32_t(c.c));
        }
    }
    HostKeySetState(HOST_VK_SHIFT, true);   // Shift held: plain characters only
    HostImeSetOpen(wnd_, true, 1);
    Drain();
    HostSendMessage(wnd_, HOST_WM_CHAR, u'a', 1 | 0x1E << 16);
    EXPECT_TRUE(OfType(Drain(), IME_REC_CHAR).empty());
}

TEST_F(ImeInputTest, IdentifiedSimplifiedChineseImeReadingCandidatesAndVariant)
{
    Stop();
    HostImeReset();
    OsInputReset();
    // Whether the input method offers reading functions decides if it is identified, so this is
    // set before the layout switch and initialization.
    HostImeSetReadingFunctions(true);
    HostImeSwitchLayout(nullptr, 0xE00E0804u, "pinyin.ime");   // device value 14
    ImeInitialize();
    wnd_ = HostCreateWindow(0, "ImeInputTest", "game", 0, 0, 0, 640, 480, nullptr, nullptr);
    ImeAttachWindow(wnd_);
    ImeEnable(wnd_);
    Drain();

    ASSERT_TRUE(HostImeShowReading(wnd_, u"ni", 1, false));
    const std::vector<Rec> reading = OfType(Drain(), IME_REC_READING);
    ASSERT_EQ(reading.size(), 1u);
    EXPECT_EQ(reading[0].Word(0), 1u);   // horizontal
    EXPECT_EQ(reading[0].Word(1), 2u);
    EXPECT_EQ(reading[0].Word(2), 1u);
    EXPECT_EQ(reading[0].Word(4), uint32_t(u'n'));

    // Pages by text length: 4 + 4 passes 9 at the third candidate.
    ASSERT_TRUE(ShowList(wnd_, {u"abcd", u"efgh", u"ijkl", u"mn", u"opqrstuvw"}, 2, 9));
    const std::vector<Rec> c = OfType(Drain(), IME_REC_CANDIDATES_OPENED);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].Word(0), 0u);   // identified: layout flag 0
    EXPECT_EQ(c[0].Word(3), 2u);   // selection kept
    // The third candidate starts a new page at index 2. That page holds "ijkl" and "mn", 6 units,
    // as the 9 units of the last candidate would pass the limit. Page size and string count are
    // therefore both 2, not the 9 the Host passed.
    EXPECT_EQ(c[0].Word(4), 2u);
    EXPECT_EQ(c[0].Word(5), 2u);
    EXPECT_EQ(c[0].Word(6), 2u);
    ASSERT_TRUE(HostImeHideCandidates(wnd_));

    HostImeSetOpen(wnd_, true, 1);
    const std::vector<Rec> states = OfType(Drain(), IME_REC_STATE);
    ASSERT_FALSE(states.empty());
    // The value packs two parts: the low 16 bits hold the on or off state, and the upper 16 bits
    // are 6 for this layout.
    EXPECT_EQ(states.back().r.value, (6u << 16) + 1u);

    // Switching to the layout again turns the IME's own reading window off.
    EXPECT_TRUE(HostImeReadingWindowShown());
    HostImeSwitchLayout(wnd_, 0xE00E0804u, "pinyin.ime");
    Drain();
    EXPECT_FALSE(HostImeReadingWindowShown());

    // Without reading functions the same IME is not identified: no reading.
    HostImeSetReadingFunctions(false);
    HostImeSwitchLayout(wnd_, 0xE00E0804u, "pinyin.ime");
    HostImeSwitchLayout(wnd_, 0xE0100804u, "pinyin.ime");
    Drain();
    HostImeShowReading(wnd_, u"ni", 1, false);
    EXPECT_TRUE(OfType(Drain(), IME_REC_READING).empty());
}

TEST_F(ImeInputTest, RecordsLeftUnreadAreFreedWithTheQueue)
{
    // Leak checking at exit proves the blocks are given back.
    ASSERT_TRUE(HostImeCompose(wnd_, u"abc", 1, nullptr, nullptr, 0));
    ASSERT_TRUE(ShowList(wnd_, Numbered(3), 0, 9));
    // The records are left in the queue, because Drain would free the blocks itself and the test
    // would prove nothing about OsInputReset.
    OsInputFrameDone(wnd_);
    OsInputFrameDone(wnd_);
    OsInputFrameDone(wnd_);
    OsInputReset();
    EXPECT_TRUE(Drain().empty());
}

// The commands used in the tests above run from 0 to 6, so 7 is the first value past them. No
// fixture is needed, as no window is involved.
TEST(ImeInputDeathTest, UnknownCommandAsserts)
{
    KV_EXPECT_ASSERTS("ImeInput\\.cpp", ".*", ImeCommand(nullptr, 7, 0, 0));
}

TEST(ImeInputDeathTest, TextReplaceOutsideTheTextAsserts)
{
    Array text;
    ImeTextInit(&text);
    ImeTextReplace(&text, 0, 0, u"abc", 3);
    // The two numbers are a start and an exclusive end, not a length: 1 to 2 replaces only "b".
    // Null text with zero units, as in the next call, simply deletes the range.
    ImeTextReplace(&text, 1, 2, u"XY", 2);
    EXPECT_EQ(std::u16string(ImeTextUnits(&text)), u"aXYc");
    ImeTextReplace(&text, 0, 3, nullptr, 0);
    EXPECT_EQ(std::u16string(ImeTextUnits(&text)), u"c");
    EXPECT_EQ(ImeTextLength(&text), 1u);
    // The text is now one unit long, so an end of 2 lies outside it. The following case has an end
    // before its start.
    KV_EXPECT_ASSERTS("ImeInput\\.cpp", ".*", ImeTextReplace(&text, 0, 2, u"q", 1));
    KV_EXPECT_ASSERTS("ImeInput\\.cpp", ".*", ImeTextReplace(&text, 1, 0, u"q", 1));
    ImeTextFree(&text);
}

} // namespace
