// The scripted input-method service and the text-services framework stand-in.
#include "Host/HostIme.h"
#include "Host/HostTsf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sent {
    uint32_t message;
    HostWParam wParam;
    HostLParam lParam;
};

// Global because the window procedure is a plain function that cannot reach the fixture. It
// outlives each test, so SetUp empties it.
std::vector<Sent> g_sent;

HostLResult Recorder(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    // The lower bound lets through whatever is numbered at or above the start-composition message,
    // not just input-method traffic. The layout change is named separately so that it is kept
    // whatever its number.
    if (message >= HOST_WM_IME_STARTCOMPOSITION || message == HOST_WM_INPUTLANGCHANGE)
        g_sent.push_back(Sent {message, wParam, lParam});
    // Recorded messages still get default processing, so listening does not change how the window
    // behaves.
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

class HostImeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the window exists, so the window starts with no contexts or
        // script left by an earlier test.
        HostImeReset();
        HostWndClass wc {"HostImeTest", Recorder, 0, 0};
        HostRegisterClass(&wc);
        wnd_ = HostCreateWindow(0, "HostImeTest", "w", 0, 0, 0, 100, 100, nullptr, nullptr);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use wnd_
        // without checking it.
        ASSERT_NE(wnd_, nullptr);
        // Cleared last, so that messages recorded during window creation do not upset the exact
        // counts the tests expect.
        g_sent.clear();
    }
    void TearDown() override
    {
        HostMsg m;
        // The null window filter drains the messages of all windows, so a key left in the queue
        // cannot reach the next test.
        while (HostPeekMessage(&m, nullptr, 0, 0, HOST_PM_REMOVE)) {
        }
        HostDestroyWindow(wnd_);
        HostImeReset();
    }
    HHostWnd wnd_ = nullptr;
};

TEST_F(HostImeTest, LibraryBindsByNameAndMissingFunctionsAreNull)
{
    EXPECT_EQ(HostImeGetProcAddress("ImmGetContext"), nullptr);   // not loaded
    ASSERT_TRUE(HostImeLoadLibrary());
    EXPECT_EQ(HostImeGetProcAddress("ImmGetContext"), reinterpret_cast<void*>(&HostImmGetContext));
    EXPECT_EQ(HostImeGetProcAddress("ImmNoSuchFunction"), nullptr);
    // The switch hides a function that does exist, which shows that a lookup can give null for one
    // name while the library stays loaded.
    HostImeSetFunctionMissing("ImmNotifyIME", true);
    EXPECT_EQ(HostImeGetProcAddress("ImmNotifyIME"), nullptr);
    HostImeFreeLibrary();
    EXPECT_FALSE(HostImeIsLoaded());
}

TEST_F(HostImeTest, ContextsAndAssociation)
{
    const HHostImc first = HostImmGetContext(wnd_);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(HostImmGetContext(wnd_), first);
    const HHostImc own = HostImmCreateContext();
    // Associating returns the context being replaced: first comes back when 0 goes in, and 0 comes
    // back below when own goes in.
    EXPECT_EQ(HostImmAssociateContext(wnd_, 0), first);
    EXPECT_EQ(HostImmGetContext(wnd_), 0u);
    EXPECT_FALSE(HostImeCompose(wnd_, u"x", 1, nullptr, nullptr, 0));   // no context: no input method
    EXPECT_EQ(HostImmAssociateContext(wnd_, own), 0u);
    EXPECT_EQ(HostImmGetContext(wnd_), own);
    EXPECT_TRUE(HostImmDestroyContext(own));
    // The first call ended the handle's life, so destroying it again is refused.
    EXPECT_FALSE(HostImmDestroyContext(own));
}

TEST_F(HostImeTest, CompositionPartsAndMessages)
{
    // One attribute byte per character, so "abc" needs three.
    const uint8_t attributes[3] = {1, 1, 2};
    // Clause boundaries, one more than there are clauses: two clauses covering characters 0 to 2
    // and 2 to 3. Read back, they are three 4-byte values, hence the 12 bytes below.
    const uint32_t bounds[3] = {0, 2, 3};
    ASSERT_TRUE(HostImeCompose(wnd_, u"abc", 2, attributes, bounds, 2));
    const HHostImc imc = HostImmGetContext(wnd_);
    // A null buffer of length 0 asks for the size. Sizes are in bytes, not characters: three
    // char16_t make 6.
    EXPECT_EQ(HostImmGetCompositionStringW(imc, HOST_GCS_COMPSTR, nullptr, 0), 6);
    char16_t text[3];
    EXPECT_EQ(HostImmGetCompositionStringW(imc, HOST_GCS_COMPSTR, text, 2), 0);   // too short
    EXPECT_EQ(HostImmGetCompositionStringW(imc, HOST_GCS_COMPSTR, text, 6), 6);
    // The length is given explicitly because the 6 copied bytes are the three characters alone,
    // with no terminator.
    EXPECT_EQ(std::u16string(text, 3), u"abc");
    // For the cursor the return value is the position itself, here 2 as passed to HostImeCompose,
    // not a byte count.
    EXPECT_EQ(HostImmGetCompositionStringW(imc, HOST_GCS_CURSORPOS, nullptr, 0), 2);
    EXPECT_EQ(HostImmGetCompositionStringW(imc, HOST_GCS_COMPATTR, nullptr, 0), 3);
    EXPECT_EQ(HostImmGetCompositionStringW(imc, HOST_GCS_COMPCLAUSE, nullptr, 0), 12);
    // Both messages are here although no message loop ran, so HostImeCompose sends them directly
    // to the window procedure.
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].message, uint32_t(HOST_WM_IME_STARTCOMPOSITION));
    EXPECT_EQ(g_sent[1].message, uint32_t(HOST_WM_IME_COMPOSITION));
    EXPECT_NE(g_sent[1].lParam & HOST_GCS_COMPSTR, 0);

    // Completing through NotifyIME turns the composition into the result.
    g_sent.clear();
    EXPECT_TRUE(HostImmNotifyIME(imc, HOST_NI_COMPOSITIONSTR, HOST_CPS_COMPLETE, 0));
    ASSERT_EQ(g_sent.size(), 2u);
    // Compared for equality, so the message must announce the result string and no other part.
    EXPECT_EQ(g_sent[0].lParam, HostLParam(HOST_GCS_RESULTSTR));
    EXPECT_EQ(g_sent[1].message, uint32_t(HOST_WM_IME_ENDCOMPOSITION));
    EXPECT_EQ(HostImmGetCompositionStringW(imc, HOST_GCS_RESULTSTR, nullptr, 0), 6);
    // The text has moved rather than been copied: the result holds 6 bytes and the composition is
    // empty, which is why the cancel below fails.
    EXPECT_EQ(HostImmGetCompositionStringW(imc, HOST_GCS_COMPSTR, nullptr, 0), 0);
    EXPECT_FALSE(HostImmNotifyIME(imc, HOST_NI_COMPOSITIONSTR, HOST_CPS_CANCEL, 0));   // nothing to cancel
}

TEST_F(HostImeTest, CandidateListLayout)
{
    // The empty middle string checks that such an entry still takes an offset and a terminator.
    const char16_t* strings[3] = {u"one", u"", u"three"};
    // The selection and the page size are both 2. With two entries per page, entry 2 is the first
    // of the second page, so pageStart must come back as 2.
    ASSERT_TRUE(HostImeShowCandidates(wnd_, strings, 3, 2, 2));
    const HHostImc imc = HostImmGetContext(wnd_);
    // The size query must return 24 header bytes, 3 offsets of 4 bytes, and 4 + 1 + 6 characters
    // of 2 bytes: 24 + 12 + 22 = 58.
    const uint32_t size = HostImmGetCandidateListW(imc, 0, nullptr, 0);
    // Header, three offsets, then the strings with their terminators.
    ASSERT_EQ(size, 24u + 12u + (4u + 1u + 6u) * 2u);
    std::vector<uint8_t> list(size);
    ASSERT_EQ(HostImmGetCandidateListW(imc, 0, list.data(), size), size);
    HostCandidateList h {};
    // The header is copied into a real object, so the byte buffer is not read through a pointer to
    // another type.
    std::memcpy(&h, list.data(), sizeof h);
    EXPECT_EQ(h.size, size);
    EXPECT_EQ(h.count, 3u);
    EXPECT_EQ(h.selection, 2u);
    EXPECT_EQ(h.pageStart, 2u);
    EXPECT_EQ(h.pageSize, 2u);
    uint32_t offset = 0;
    // The third offset lies 2 * 4 = 8 bytes past the 24-byte header. Its value counts from the
    // start of the whole list, not from the end of the header.
    std::memcpy(&offset, list.data() + 24 + 8, 4);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(list.data() + offset)), u"three");
    // Just one list was shown, at index 0, so index 1 reports size 0.
    EXPECT_EQ(HostImmGetCandidateListW(imc, 1, nullptr, 0), 0u);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].wParam, HostWParam(HOST_IMN_OPENCANDIDATE));
    EXPECT_TRUE(HostImmNotifyIME(imc, HOST_NI_CLOSECANDIDATE, 0, 0));
    EXPECT_EQ(HostImmGetCandidateListW(imc, 0, nullptr, 0), 0u);
}

TEST_F(HostImeTest, ProcessKeyKeepsTheRealKey)
{
    // The key is posted to the queue, not sent, so it has to be fetched with HostPeekMessage.
    ASSERT_TRUE(HostImeProcessKey(wnd_, 0x77, false));
    HostMsg m {};
    ASSERT_TRUE(HostPeekMessage(&m, wnd_, 0, 0, HOST_PM_REMOVE));
    EXPECT_EQ(m.message, uint32_t(HOST_WM_KEYDOWN));
    EXPECT_EQ(m.wParam, HostWParam(HOST_VK_PROCESSKEY));
    // The message carries the process-key code in place of the key, and this call recovers the
    // real one, 0x77.
    EXPECT_EQ(HostImmGetVirtualKey(wnd_), 0x77u);
    HostImeSwitchLayout(wnd_, 0xE0010411u, "imjp.ime");
    char name[16] = {};
    // The count leaves out the terminator: "imjp.ime" has 8 characters.
    EXPECT_EQ(HostImmGetIMEFileNameA(0xE0010411u, name, sizeof name), 8u);
    EXPECT_STREQ(name, "imjp.ime");
    // No input method was set for this layout, so the name length is 0.
    EXPECT_EQ(HostImmGetIMEFileNameA(0x04090409u, name, sizeof name), 0u);
    ASSERT_FALSE(g_sent.empty());
    // Switching the layout also sends a message, whose lParam is the new layout.
    EXPECT_EQ(g_sent.back().lParam, HostLParam(0xE0010411u));
}

// A store stand-in that grants asynchronous requests later, as a busy store does.
class LateStore final : public IHostTextStoreAcp, public IHostCompositionSink {
public:
    // The class has two interface bases at different addresses, so each answer needs its own
    // static_cast; storing plain this could hand out the wrong vtable. An identifier other than
    // the composition sink's gets the store interface, so no query fails here.
    HostHResult QueryInterface(const HostGuid& iid, void** out) override
    {
        if (iid == HOST_IID_COMPOSITIONSINK) {
            *out = static_cast<IHostCompositionSink*>(this);
            return HOST_S_OK;
        }
        *out = static_cast<IHostTextStoreAcp*>(this);
        return HOST_S_OK;
    }
    // Fixed counts, because the store is a local variable of the test and must not delete itself
    // on release.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    // Keeps the sink as a raw pointer for Grant to call, so the sink has to stay alive until then.
    // The identifier and mask are ignored.
    HostHResult AdviseSink(const HostGuid&, IHostUnknown* s, uint32_t) override
    {
        void* out = nullptr;
        s->QueryInterface(HOST_IID_TEXTSTOREACPSINK, &out);
        sink = static_cast<IHostTextStoreAcpSink*>(out);
        return HOST_S_OK;
    }
    HostHResult UnadviseSink(IHostUnknown*) override { return HOST_S_OK; }
    // Accepts the request but reports through session that the lock comes later. One set of flags
    // is remembered, so a second request before Grant replaces the first.
    HostHResult RequestLock(uint32_t flags, HostHResult* session) override
    {
        pending = flags;
        *session = static_cast<HostHResult>(HOST_TS_S_ASYNC);
        return HOST_S_OK;
    }
    // Plays the moment a busy store becomes free. It needs an advised sink and an earlier
    // RequestLock, whose flags it passes on.
    void Grant() { sink->OnLockGranted(pending); }
    HostHResult GetStatus(HostTsStatus*) override { return HOST_S_OK; }
    HostHResult QueryInsert(int32_t, int32_t, uint32_t, int32_t*, int32_t*) override { return HOST_S_OK; }
    // Reports one empty selection at position 0, whatever index or count is asked for.
    HostHResult GetSelection(uint32_t, uint32_t, HostTsSelection* out, uint32_t* fetched) override
    {
        *out = HostTsSelection {0, 0, 0, 0};
        *fetched = 1;
        return HOST_S_OK;
    }
    HostHResult SetSelection(uint32_t, const HostTsSelection*) override { return HOST_S_OK; }
    HostHResult GetText(int32_t, int32_t, char16_t*, uint32_t, uint32_t*, HostTsRunInfo*, uint32_t, uint32_t*,
                        int32_t*) override
    {
        return HOST_S_OK;
    }
    HostHResult SetText(uint32_t, int32_t, int32_t, const char16_t*, uint32_t, HostTsTextChange*) override
    {
        return HOST_S_OK;
    }
    HostHResult GetFormattedText(int32_t, int32_t, IHostUnknown**) override { return HOST_S_OK; }
    HostHResult GetEmbedded(int32_t, const HostGuid&, const HostGuid&, IHostUnknown**) override { return HOST_S_OK; }
    HostHResult QueryInsertEmbedded(const HostGuid*, const void*, int32_t*) override { return HOST_S_OK; }
    HostHResult InsertEmbedded(uint32_t, int32_t, int32_t, IHostUnknown*, HostTsTextChange*) override { return HOST_S_OK; }
    // Replaces the recorded text instead of appending, and reports the range as if inserted at 0:
    // "ka" gives 0 to 2. The change record is left untouched.
    HostHResult InsertTextAtSelection(uint32_t, const char16_t* t, uint32_t n, int32_t* s, int32_t* e,
                                      HostTsTextChange*) override
    {
        inserted.assign(t, n);
        *s = 0;
        *e = static_cast<int32_t>(n);
        return HOST_S_OK;
    }
    HostHResult InsertEmbeddedAtSelection(uint32_t, IHostUnknown*, int32_t*, int32_t*, HostTsTextChange*) override
    {
        return HOST_S_OK;
    }
    HostHResult RequestSupportedAttrs(uint32_t, uint32_t, const HostGuid*) override { return HOST_S_OK; }
    HostHResult RequestAttrsAtPosition(int32_t, uint32_t, const HostGuid*, uint32_t) override { return HOST_S_OK; }
    HostHResult RequestAttrsTransitioningAtPosition(int32_t, uint32_t, const HostGuid*, uint32_t) override
    {
        return HOST_S_OK;
    }
    HostHResult FindNextAttrTransition(int32_t, int32_t, uint32_t, const HostGuid*, uint32_t, int32_t*, int32_t*,
                                       int32_t*) override
    {
        return HOST_S_OK;
    }
    HostHResult RetrieveRequestedAttrs(uint32_t, HostTsAttrVal*, uint32_t*) override { return HOST_S_OK; }
    HostHResult GetEndACP(int32_t*) override { return HOST_S_OK; }
    HostHResult GetActiveView(uint32_t*) override { return HOST_S_OK; }
    HostHResult GetACPFromPoint(uint32_t, const HostPoint*, uint32_t, int32_t*) override { return HOST_S_OK; }
    HostHResult GetTextExt(uint32_t, int32_t, int32_t, HostRect*, int32_t*) override { return HOST_S_OK; }
    HostHResult GetScreenExt(uint32_t, HostRect*) override { return HOST_S_OK; }
    HostHResult GetWnd(uint32_t, HHostWnd*) override { return HOST_S_OK; }
    // Setting ok to 1 accepts the composition; the count lets the test see that it started once.
    HostHResult OnStartComposition(const HostTsfRange*, int32_t* ok) override
    {
        *ok = 1;
        starts++;
        return HOST_S_OK;
    }
    HostHResult OnUpdateComposition(const HostTsfRange*, const HostTsfRange*) override { return HOST_S_OK; }
    HostHResult OnEndComposition(const HostTsfRange*) override { return HOST_S_OK; }

    IHostTextStoreAcpSink* sink = nullptr;
    uint32_t pending = 0;
    std::u16string inserted;
    int starts = 0;
};

TEST(HostTsfTest, ObjectsNeedTheThreadManagerAndHonourFailures)
{
    HostTsfReset();
    EXPECT_FALSE(HostTsfCreate(HOST_TSF_THREAD_MGR));   // COM not initialised
    ASSERT_TRUE(HostTsfCoInitialize());
    // COM is ready now, but the other objects also need the thread manager, which does not exist
    // yet.
    EXPECT_FALSE(HostTsfCreate(HOST_TSF_CATEGORY_MGR));
    EXPECT_TRUE(HostTsfCreate(HOST_TSF_THREAD_MGR));
    HostTsfSetFailure(HOST_TSF_CATEGORY_MGR, true);
    // The thread manager exists by now, so the failure switch alone explains this refusal.
    EXPECT_FALSE(HostTsfCreate(HOST_TSF_CATEGORY_MGR));
    EXPECT_NE(HostTsfActivate(4), 0u);
    HostTsfReset();
}

TEST(HostTsfTest, EditsWaitForTheGrantedLock)
{
    HostTsfReset();
    HostTsfCoInitialize();
    HostTsfCreate(HOST_TSF_THREAD_MGR);
    HostTsfCreate(HOST_TSF_EDIT_DOCUMENT);
    LateStore store;
    ASSERT_TRUE(HostTsfCreateContext(HostTsfActivate(4), &store));
    HostTsfSetFocus(1);
    // The asynchronous answer from RequestLock comes back as the result of the composition, and
    // the store has received no text. Grant then calls OnLockGranted, and the pending edit reaches
    // InsertTextAtSelection inside that call.
    EXPECT_EQ(HostTsfCompose(u"ka", 0), static_cast<HostHResult>(HOST_TS_S_ASYNC));
    EXPECT_TRUE(store.inserted.empty());
    store.Grant();
    EXPECT_EQ(store.inserted, u"ka");
    EXPECT_EQ(store.starts, 1);
    // Contexts are popped while store, whose address the context was given, is still in scope.
    HostTsfPopContexts();
    HostTsfReset();
}

} // namespace
