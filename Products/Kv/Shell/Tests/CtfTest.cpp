// The input-method layer on the text-services path, driven by the Host's
// scripted framework, and the switch between the two paths.
#include "Products/Kv/Shell/Ctf.h"

#include "Base/platform/OsInput.h"
#include "Base/rtl/Mem.h"
#include "Host/HostIme.h"
#include "Host/HostTsf.h"
#include "Products/Kv/Shell/CtfStore.h"
#include "Products/Kv/Shell/ImeInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The low word of a layout handle is its language, 0x0409 here. With this layout current the layer
// takes the text-services path, so the fixture starts from it.
constexpr HHostKbLayout kUs = 0x04090409u;
// The low word 0x0411 is Japanese and the leading 0xE marks a layout backed by an input-method
// file. Switching to it moves the layer to the input-method manager path.
constexpr HHostKbLayout kJapaneseIme = 0xE0010411u;

// The layer sees a message first; a nonzero answer means it was taken, and default processing must
// then be skipped or the message would be handled twice.
HostLResult GameProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (OsPostWindowMsg(wnd, message, wParam, lParam) != 0)
        return 0;
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

// An input record together with a copy of the block it pointed to. Read the block through this
// copy: after Drain the pointer in r.extra refers to freed memory.
struct Rec {
    OsInputRecord r;
    std::vector<uint8_t> block;
    // The offset is in bytes and is not checked against the block's size, so a test must first
    // establish that the record is of a type that carries enough data. Copying the bytes avoids
    // any alignment demand on the offset.
    uint32_t At(uint32_t offset) const
    {
        uint32_t w = 0;
        std::memcpy(&w, block.data() + offset, 4);
        return w;
    }
    uint32_t Word(uint32_t i) const { return At(i * 4); }
};

// Empties the input queue and takes over the blocks attached to its records. Tests also call it
// just to discard what set-up or an earlier step queued, so that later counts cover one action
// only.
std::vector<Rec> Drain()
{
    std::vector<Rec> out;
    OsInputRecord r {};
    while (OsGetInputRecord(&r) != 0) {
        Rec rec {r, {}};
        if (r.extra != 0) {
            const auto* b = reinterpret_cast<const uint8_t*>(r.extra);
            uint32_t size = 0;
            uint32_t w = 0;
            // The payload length sits at a different place in each header: byte 32 for a
            // composition, byte 12 for a reading, byte 28 otherwise. The last branch treats any
            // other record with a block as candidates, so a new kind of block needs its own branch
            // here.
            if (r.type == IME_REC_COMPOSITION) {
                std::memcpy(&w, b + 32, 4);
                size = IME_SNAPSHOT_HEADER + w;
            } else if (r.type == IME_REC_READING) {
                std::memcpy(&w, b + 12, 4);
                size = IME_READING_HEADER + w;
            } else {
                std::memcpy(&w, b + 28, 4);
                size = IME_CANDIDATE_HEADER + w;
            }
            // The copy has to be made before the block is freed on the next line.
            rec.block.assign(b, b + size);
            MemFree(reinterpret_cast<void*>(r.extra));
        }
        out.push_back(rec);
    }
    return out;
}

// Keeps the queue order, so an index into the result tells which of several like records came
// first.
std::vector<Rec> OfType(const std::vector<Rec>& recs, uint32_t type)
{
    std::vector<Rec> out;
    for (const Rec& r : recs) {
        if (r.r.type == type)
            out.push_back(r);
    }
    return out;
}

// Runs each test on a fresh scripted framework with one attached, enabled, fullscreen window. The
// resets on both sides matter because the Host's state and the input queue are shared by the whole
// process.
class CtfTest : public ::testing::Test {
protected:
    void SetUp() override { Start(kUs); }
    void TearDown() override { Stop(); }

    void Start(HHostKbLayout layout)
    {
        HostImeReset();
        HostTsfReset();
        OsInputReset();
        // The layout is chosen before ImeInitialize, so the layer starts up with it already
        // current.
        HostImeSwitchLayout(nullptr, layout, layout == kJapaneseIme ? "imjp.ime" : nullptr);
        HostWndClass wc {"CtfTest", GameProc, 0, 0};
        HostRegisterClass(&wc);
        ImeInitialize();
        wnd_ = HostCreateWindow(0, "CtfTest", "game", 0, 0, 0, 640, 480, nullptr, nullptr);
        ASSERT_NE(wnd_, nullptr);
        ImeAttachWindow(wnd_);
        // Candidate records are produced in fullscreen only; in windowed mode the candidate test
        // would receive none.
        ImeSetFullscreen(1);
        ImeEnable(wnd_);
    }
    // The layer is shut down while its window still exists, then leftover messages are removed
    // before the window goes. The member wnd_ keeps its old value, so a test that calls this
    // itself must assign a new window.
    void Stop()
    {
        ImeShutdown(wnd_);
        HostMsg m;
        while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
        }
        HostDestroyWindow(wnd_);
        OsInputReset();
        HostTsfReset();
        HostImeReset();
    }

    HHostWnd wnd_ = nullptr;
};

TEST_F(CtfTest, CompositionIsTrackedThroughTheStore)
{
    ASSERT_EQ(ImeIsTsfMode(), 1);
    Drain();
    ImeCompSetText(u"ab", 2);
    // An empty selection at 1 puts the caret between "a" and "b", so composing "XY" gives "aXYb"
    // with the composition at 1 to 3.
    ImeCompSetSelection(1, 1, 1);
    // Maps class 7 to attribute 1; the composition below uses 7, and its run must report 1.
    HostTsfSetAttributeClass(7, 1);
    ASSERT_EQ(HostTsfCompose(u"XY", 7), HOST_S_OK);
    std::vector<Rec> snaps = OfType(Drain(), IME_REC_COMPOSITION);
    ASSERT_EQ(snaps.size(), 1u);
    const Rec& s = snaps[0];
    EXPECT_EQ(s.Word(0), 1u);   // selection start
    EXPECT_EQ(s.Word(1), 3u);   // selection end
    EXPECT_EQ(s.Word(3), 1u);   // composing
    EXPECT_EQ(s.Word(6), 8u);   // "aXYb"
    ASSERT_EQ(s.Word(5), 1u);   // one run over the composition
    // The runs follow the text, whose four UTF-16 units take 8 bytes, so the first run starts 8
    // bytes past the header: start 1, end 3, attribute 1.
    EXPECT_EQ(s.At(IME_SNAPSHOT_HEADER + 8), 1u);
    EXPECT_EQ(s.At(IME_SNAPSHOT_HEADER + 12), 3u);
    EXPECT_EQ(s.At(IME_SNAPSHOT_HEADER + 16), 1u);

    // The committed "Z" replaces the composed "XY", leaving "aZb": 6 bytes, no runs and the
    // composing word back at 0.
    ASSERT_EQ(HostTsfCommit(u"Z"), HOST_S_OK);
    snaps = OfType(Drain(), IME_REC_COMPOSITION);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].Word(3), 0u);
    EXPECT_EQ(snaps[0].Word(5), 0u);
    EXPECT_EQ(snaps[0].Word(6), 6u);
    EXPECT_EQ(CtfGetStore()->Text(), u"aZb");
    EXPECT_GE(HostTsfLayoutChanges(), 2u);
}

TEST_F(CtfTest, SelectionSetByTheInputProcessorIsAnnounced)
{
    ImeCompSetText(u"hello", 5);
    Drain();
    ASSERT_EQ(HostTsfSelect(4, 2), HOST_S_OK);   // the end is clamped up to the start
    ASSERT_EQ(HostTsfSelect(1, 3), HOST_S_OK);
    const std::vector<Rec> sel = OfType(Drain(), IME_REC_SELECTION);
    ASSERT_EQ(sel.size(), 2u);
    // The record carries the active end in x, the start in value and the end in flags. For the
    // request 4 to 2 the end is raised to 4, so the three agree.
    EXPECT_EQ(sel[0].r.x, 4);
    EXPECT_EQ(sel[0].r.value, 4u);
    EXPECT_EQ(sel[0].r.flags, 4u);
    EXPECT_EQ(sel[1].r.x, 3);   // active end
    EXPECT_EQ(sel[1].r.value, 1u);
    EXPECT_EQ(sel[1].r.flags, 3u);
    // Not while the empty document has focus.
    ImeDisable(wnd_);
    HostTsfSetFocus(1);
    ASSERT_EQ(HostTsfSelect(0, 1), HOST_S_OK);
    EXPECT_TRUE(OfType(Drain(), IME_REC_SELECTION).empty());
}

// The element only points into keep, and keep points into strings, so both must outlive the
// element's use by the framework.
HostTsfElement Candidates(const std::vector<std::u16string>& strings, std::vector<const char16_t*>* keep,
                          uint32_t page)
{
    keep->clear();
    for (const auto& s : strings)
        keep->push_back(s.c_str());
    HostTsfElement e {};
    e.candidates = true;
    e.updatedFlags = HOST_TF_CLUIE_STRING;
    e.strings = keep->data();
    e.count = static_cast<uint32_t>(strings.size());
    e.selection = 3;
    e.currentPage = page;
    // With 23 strings, pages starting at 0, 10 and 20 leave only three strings on the last one.
    e.pageStarts[0] = 0;
    e.pageStarts[1] = 10;
    e.pageStarts[2] = 20;
    e.pageCount = 3;
    e.errorIndex = -1;
    return e;
}

TEST_F(CtfTest, CandidateElementsArePagedByTen)
{
    HostTsfActivateProfile(0x0411, true, HostGuid {1, 2, 3, {4}});
    std::vector<std::u16string> strings;
    for (uint32_t i = 0; i < 23; i++)
        strings.push_back(u"k" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    std::vector<const char16_t*> keep;
    Drain();
    const uint32_t id = HostTsfBeginElement(Candidates(strings, &keep, 0));
    struct Expect {
        uint32_t start;
        uint32_t size;
        uint32_t taken;
    };
    // The last page takes 23 - 20 = 3 strings while its reported size is 9, so size and taken must
    // not be treated as the same value.
    const Expect expected[3] = {{0, 10, 10}, {10, 10, 10}, {20, 9, 3}};
    for (uint32_t page = 0; page < 3; page++) {
        if (page != 0)
            HostTsfUpdateElement(id, Candidates(strings, &keep, page));
        const std::vector<Rec> recs = Drain();
        // Only the first page comes as an opening; moving to another page of the same element is a
        // change.
        const std::vector<Rec> c = OfType(recs, page == 0 ? IME_REC_CANDIDATES_OPENED : IME_REC_CANDIDATES_CHANGED);
        ASSERT_EQ(c.size(), 1u) << page;
        EXPECT_EQ(c[0].Word(0), 1u);    // Japanese
        EXPECT_EQ(c[0].Word(1), 23u);
        EXPECT_EQ(c[0].Word(3), 3u);
        EXPECT_EQ(c[0].Word(4), expected[page].start);
        EXPECT_EQ(c[0].Word(5), expected[page].size);
        EXPECT_EQ(c[0].Word(6), expected[page].taken);
        // Each string is two UTF-16 units and takes 6 bytes in the block, so a full page gives 60
        // and the last one 18.
        EXPECT_EQ(c[0].Word(7), expected[page].taken * 6);
    }
    // The last page, starting at 20, is current, yet the index reaches the framework as 5: no page
    // start is added.
    CtfSelectCandidate(5);
    EXPECT_EQ(HostTsfLastSelected(), 5);
    ImeCloseCandidates(0);
    EXPECT_EQ(HostTsfAborts(), 1u);
    HostTsfEndElement(id);
    EXPECT_EQ(OfType(Drain(), IME_REC_CANDIDATES_CLOSED).size(), 1u);

    // In windowed mode the input processor shows its own window: no record.
    ImeSetFullscreen(0);
    const uint32_t again = HostTsfBeginElement(Candidates(strings, &keep, 0));
    HostTsfEndElement(again);
    const std::vector<Rec> none = Drain();
    EXPECT_TRUE(OfType(none, IME_REC_CANDIDATES_OPENED).empty());
    EXPECT_TRUE(OfType(none, IME_REC_CANDIDATES_CLOSED).empty());
}

TEST_F(CtfTest, ReadingElementsGiveReadingRecords)
{
    Drain();
    const char16_t* reading[1] = {u"\u3105\u3106\u3107"};
    HostTsfElement e {};
    e.candidates = false;
    e.strings = reading;
    e.count = 1;
    e.vertical = true;
    e.errorIndex = 2;
    const uint32_t id = HostTsfBeginElement(e);
    HostTsfEndElement(id);
    const std::vector<Rec> recs = Drain();
    const std::vector<Rec> r = OfType(recs, IME_REC_READING);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Word(0), 0u);
    // Word 1 is the length in characters and word 2 the error index. Characters are widened to 32
    // bits each, which is why word 5 equals the second character alone.
    EXPECT_EQ(r[0].Word(1), 3u);
    EXPECT_EQ(r[0].Word(2), 2u);
    EXPECT_EQ(r[0].Word(5), 0x3106u);
    EXPECT_EQ(OfType(recs, IME_REC_READING_CLOSED).size(), 1u);
}

TEST_F(CtfTest, StateFollowsCompartmentsAndFocus)
{
    Drain();
    HostTsfActivateProfile(0x0411, true, HostGuid {1, 2, 3, {4}});
    HostTsfSetCompartment(HOST_GUID_COMPARTMENT_OPENCLOSE, 1);
    std::vector<Rec> states = OfType(Drain(), IME_REC_STATE);
    // Activating the profile queues the first state record and opening the compartment the second,
    // so the open state is checked on index 1.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].r.x, 1);
    EXPECT_EQ(states[1].r.value, 1u);
    EXPECT_EQ(states[1].r.flags, uint32_t(IME_KIND_JAPANESE));

    // Korean: only its own compartment counts.
    HostTsfActivateProfile(0x0412, true, HostGuid {1, 2, 3, {5}});
    // Discards the record of the profile change, leaving only what the compartments cause.
    Drain();
    HostTsfSetCompartment(HOST_GUID_COMPARTMENT_OPENCLOSE, 1);
    EXPECT_TRUE(OfType(Drain(), IME_REC_STATE).empty());
    HostTsfSetCompartment(HOST_GUID_COMPARTMENT_KOREAN_OPEN, 1);
    states = OfType(Drain(), IME_REC_STATE);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].r.value, 1u);
    EXPECT_EQ(states[0].r.flags, uint32_t(IME_KIND_KOREAN));

    // Without the edit document's focus nothing is announced.
    ImeDisable(wnd_);
    EXPECT_EQ(HostTsfGetFocus(), 0);
    HostTsfSetCompartment(HOST_GUID_COMPARTMENT_KOREAN_OPEN, 0);
    // Nothing was drained after ImeDisable, so this also requires that disabling itself queues no
    // record.
    EXPECT_TRUE(Drain().empty());
}

// An eaten key is still returned by ImeGetMessage with result 1; only the consumed flag tells the
// caller not to process it. The final peek checks that neither key left a further message behind.
TEST_F(CtfTest, KeysEatenByTheInputProcessorAreConsumed)
{
    HostTsfSetKeyEaten('A', true);
    HostPostMessage(wnd_, HOST_WM_KEYDOWN, 'A', 1);
    HostPostMessage(wnd_, HOST_WM_KEYDOWN, 'B', 1);
    HostMsg msg {};
    int consumed = 0;
    ASSERT_EQ(ImeGetMessage(&msg, &consumed), 1);
    EXPECT_EQ(consumed, 1);
    ASSERT_EQ(ImeGetMessage(&msg, &consumed), 1);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(ImePeekMessage(&msg), 0);
}

TEST_F(CtfTest, SwitchingLayoutsMovesBetweenThePaths)
{
    Drain();
    EXPECT_FALSE(HostImeIsLoaded());
    HostImeSwitchLayout(wnd_, kJapaneseIme, "imjp.ime");
    const std::vector<Rec> recs = Drain();
    EXPECT_EQ(ImeIsTsfMode(), 0);
    EXPECT_TRUE(HostImeIsLoaded());
    // The edit has focus, so the own context is bound and the IME works on it.
    const HHostImc own = HostImmGetContext(wnd_);
    EXPECT_NE(own, 0u);
    ASSERT_EQ(OfType(recs, IME_REC_STATE).size(), 1u);
    EXPECT_EQ(OfType(recs, IME_REC_STATE)[0].r.flags, uint32_t(IME_KIND_JAPANESE));
    // Gives the layer an empty text with the caret at 0 for the composition that follows on the
    // new path.
    ImeCompSetText(u"", 0);
    ImeCompSetSelection(0, 0, 0);
    EXPECT_TRUE(HostImeCompose(wnd_, u"k", 1, nullptr, nullptr, 0));
    EXPECT_EQ(OfType(Drain(), IME_REC_COMPOSITION).size(), 1u);

    HostImeSwitchLayout(wnd_, kUs, nullptr);
    Drain();
    EXPECT_EQ(ImeIsTsfMode(), 1);
    EXPECT_FALSE(HostImeIsLoaded());
    EXPECT_EQ(HostTsfGetFocus(), 1);
    EXPECT_EQ(CtfIsEditFocused(), 1);
}

TEST_F(CtfTest, AFailedStartUpLeavesTheInputMethodManagerPath)
{
    Stop();
    HostTsfReset();
    // The failure is set after the framework's reset and before ImeInitialize, so that start-up
    // itself meets it.
    HostTsfSetFailure(HOST_TSF_DISPLAY_ATTRIBUTE_MGR, true);
    OsInputReset();
    HostImeSwitchLayout(nullptr, kUs, nullptr);
    ImeInitialize();
    wnd_ = HostCreateWindow(0, "CtfTest", "game", 0, 0, 0, 640, 480, nullptr, nullptr);
    ImeAttachWindow(wnd_);
    EXPECT_EQ(ImeIsTsfAvailable(), 0);
    EXPECT_EQ(ImeIsTsfMode(), 0);
    EXPECT_TRUE(HostImeIsLoaded());
    // Without the framework the language bar is hidden while the window has focus.
    EXPECT_FALSE(HostImeLanguageBarShown());
    ImeFocusChanged(wnd_, 0);
    EXPECT_TRUE(HostImeLanguageBarShown());
    ImeFocusChanged(wnd_, 1);
    EXPECT_FALSE(HostImeLanguageBarShown());
    ImeShutdown(wnd_);
    EXPECT_TRUE(HostImeLanguageBarShown());
    EXPECT_FALSE(HostImeIsLoaded());
    // What the failed start-up had created is released at shutdown.
    EXPECT_FALSE(HostTsfIsLive(HOST_TSF_THREAD_MGR));
    EXPECT_FALSE(HostTsfIsLive(HOST_TSF_CATEGORY_MGR));
    // The test has already shut the layer down, so it is started and attached again for the
    // shutdown that TearDown performs on this window.
    ImeInitialize();
    ImeAttachWindow(wnd_);
}

} // namespace
