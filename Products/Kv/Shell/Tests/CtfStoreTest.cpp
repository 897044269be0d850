// The text store's lock protocol and entries, against a recording sink.
#include "Products/Kv/Shell/CtfStore.h"

#include "Host/HostWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Casts an unsigned code to the result type, so that codes with the top bit set, such as
// 0x80001234, can be compared with what the store returns.
HostHResult Hr(uint32_t code)
{
    return static_cast<HostHResult>(code);
}

// A sink that runs the test's code under each granted lock.
class RecordingSink final : public IHostTextStoreAcpSink {
public:
    HostHResult QueryInterface(const HostGuid& iid, void** out) override
    {
        // The three ids share one pointer, and the reference handed out is counted, so the refs
        // checks further down see what a store keeps.
        if (iid == HOST_IID_IUNKNOWN || iid == HOST_IID_TEXTSTOREACPSINK || iid == HOST_IID_TEXTSTOREACPSERVICES) {
            *out = this;
            AddRef();
            return HOST_S_OK;
        }
        *out = nullptr;
        return Hr(HOST_E_NOINTERFACE);
    }
    uint32_t AddRef() override { return ++refs; }
    // Only counts and never deletes: the sinks are fixture members or locals, so their scope ends
    // them, not their last reference.
    uint32_t Release() override { return --refs; }
    HostHResult OnTextChange(uint32_t, const HostTsTextChange*) override { return HOST_S_OK; }
    HostHResult OnSelectionChange() override { return HOST_S_OK; }
    HostHResult OnLayoutChange(uint32_t code, uint32_t view) override
    {
        // Packs both arguments into one number that a test can compare: code 1 with view 0 is
        // stored as 10.
        layoutChanges.push_back(code * 10 + view);
        return HOST_S_OK;
    }
    HostHResult OnStatusChange(uint32_t) override { return HOST_S_OK; }
    HostHResult OnAttrsChange(int32_t, int32_t, uint32_t, const HostGuid*) override { return HOST_S_OK; }
    HostHResult OnLockGranted(uint32_t flags) override
    {
        // Recorded before the test's code runs, so grants keeps the order in which locks were
        // given even if that code leads to another grant.
        grants.push_back(flags);
        std::function<HostHResult(uint32_t)> run;
        if (!underLock.empty()) {
            // Copied out and removed before it is called, since erasing destroys the stored
            // function and a later grant must not run it again. A grant that finds the queue empty
            // just succeeds.
            run = underLock.front();
            underLock.erase(underLock.begin());
        }
        return run ? run(flags) : HOST_S_OK;
    }
    HostHResult OnStartEditTransaction() override { return HOST_S_OK; }
    HostHResult OnEndEditTransaction() override { return HOST_S_OK; }

    // Starts at 1 for the owner, so a store that gives back everything it took leaves it at 1.
    uint32_t refs = 1;
    std::vector<uint32_t> grants;
    std::vector<uint32_t> layoutChanges;
    // One function per expected grant, oldest first.
    std::vector<std::function<HostHResult(uint32_t)>> underLock;
};

// Each test starts with one advised store holding "abcd" with "bc" (positions 1 to 3) selected.
// The expected positions in the tests follow from that text and selection.
class CtfStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No window is given, which the last test relies on when it expects this store to have no
        // layout.
        store_ = new CoTextStoreACP(nullptr);
        ASSERT_EQ(store_->AdviseSink(HOST_IID_TEXTSTOREACPSINK, &sink_, 0xFF), HOST_S_OK);
        store_->SetEditText(u"abcd", 4);
        store_->SetEditSelection(1, 1, 3);
    }
    void TearDown() override
    {
        // The sink is withdrawn while it still exists, then the reference that came with new is
        // dropped.
        store_->UnadviseSink(&sink_);
        store_->Release();
    }
    // Runs f under a lock of the given type; returns the session result.
    HostHResult Locked(uint32_t type, std::function<HostHResult(uint32_t)> f)
    {
        // Queued before the request because the store calls OnLockGranted from inside RequestLock.
        // So f has run by the time Locked returns, and lambdas may capture the test's locals by
        // reference.
        sink_.underLock.push_back(std::move(f));
        HostHResult session = 0;
        // Two results are kept apart: the call's own, checked here, and the session's, which
        // carries what f returned.
        EXPECT_EQ(store_->RequestLock(type, &session), HOST_S_OK);
        return session;
    }

    CoTextStoreACP* store_ = nullptr;
    RecordingSink sink_;
};

TEST_F(CtfStoreTest, LockRequestsWhileALockIsHeld)
{
    HostHResult inner[3] = {};
    HostHResult innerCall[3] = {};
    // Three requests from inside a read lock meet three fates. The synchronous one is answered at
    // once with an error in its session result, the read-write one is queued, and the further
    // plain read fails as a call.
    Locked(HOST_TS_LF_READ, [&](uint32_t) {
        innerCall[0] = store_->RequestLock(HOST_TS_LF_READ | HOST_TS_LF_SYNC, &inner[0]);
        innerCall[1] = store_->RequestLock(HOST_TS_LF_READWRITE, &inner[1]);
        innerCall[2] = store_->RequestLock(HOST_TS_LF_READ, &inner[2]);
        return HOST_S_OK;
    });
    EXPECT_EQ(innerCall[0], HOST_S_OK);
    EXPECT_EQ(inner[0], Hr(HOST_TS_E_SYNCHRONOUS));
    EXPECT_EQ(innerCall[1], HOST_S_OK);
    EXPECT_EQ(inner[1], Hr(HOST_TS_S_ASYNC));
    EXPECT_EQ(innerCall[2], Hr(HOST_E_FAIL));
    // The queued read-write request was granted when the read lock was released.
    ASSERT_EQ(sink_.grants.size(), 2u);
    EXPECT_EQ(sink_.grants[0], uint32_t(HOST_TS_LF_READ));
    EXPECT_EQ(sink_.grants[1], uint32_t(HOST_TS_LF_READWRITE));

    // An asynchronous read-write request under a read-write lock is refused.
    HostHResult call = 0;
    HostHResult session = 0;
    Locked(HOST_TS_LF_READWRITE, [&](uint32_t) {
        call = store_->RequestLock(HOST_TS_LF_READWRITE, &session);
        return HOST_S_OK;
    });
    EXPECT_EQ(call, Hr(HOST_E_FAIL));

    // The session result is the sink's.
    EXPECT_EQ(Locked(HOST_TS_LF_READ, [](uint32_t) { return Hr(0x80001234u); }), Hr(0x80001234u));
    // Called directly, since Locked always passes a place for the session result.
    EXPECT_EQ(store_->RequestLock(HOST_TS_LF_READ, nullptr), Hr(HOST_E_INVALIDARG));
}

TEST_F(CtfStoreTest, RequestLockWithoutSinkIsUnexpected)
{
    // A separate store is needed because SetUp has already advised a sink on store_.
    CoTextStoreACP* bare = new CoTextStoreACP(nullptr);
    HostHResult session = 0;
    EXPECT_EQ(bare->RequestLock(HOST_TS_LF_READ, &session), Hr(HOST_E_UNEXPECTED));
    bare->Release();
}

TEST_F(CtfStoreTest, EntriesNeedTheirLock)
{
    char16_t buf[8];
    uint32_t got = 0;
    HostTsSelection sel {};
    int32_t end = 0;
    // No lock is held here, so each entry must refuse whatever its other arguments are.
    EXPECT_EQ(store_->GetText(0, -1, buf, 8, &got, nullptr, 0, nullptr, nullptr), Hr(HOST_TS_E_NOLOCK));
    EXPECT_EQ(store_->GetSelection(0, 1, &sel, &got), Hr(HOST_TS_E_NOLOCK));
    EXPECT_EQ(store_->SetSelection(1, &sel), Hr(HOST_TS_E_NOLOCK));
    EXPECT_EQ(store_->InsertTextAtSelection(0, u"x", 1, nullptr, nullptr, nullptr), Hr(HOST_TS_E_NOLOCK));
    EXPECT_EQ(store_->GetEndACP(&end), Hr(HOST_TS_E_NOLOCK));
    // Changing the text needs the write lock: a read lock does not do.
    HostHResult write = 0;
    Locked(HOST_TS_LF_READ, [&](uint32_t) {
        write = store_->InsertTextAtSelection(0, u"x", 1, nullptr, nullptr, nullptr);
        return HOST_S_OK;
    });
    EXPECT_EQ(write, Hr(HOST_TS_E_NOLOCK));
    // Neither refused insertion may have touched the text.
    EXPECT_EQ(store_->Text(), u"abcd");
}

TEST_F(CtfStoreTest, GetTextPositionsAndLimits)
{
    // The expected text and next position are compared only for rows that succeed, so the error
    // rows hold fillers there. With four characters of text, position 4 is valid and 5 is not.
    struct Case {
        int32_t start;
        int32_t end;
        uint32_t size;
        HostHResult hr;
        std::u16string text;
        int32_t next;
    };
    const Case cases[] = {
        {4, -1, 8, HOST_S_OK, u"", 4},      // at the document's end: no characters
        {1, -1, 8, HOST_S_OK, u"bcd", 4},   // to the end
        {1, 3, 8, HOST_S_OK, u"bc", 3},
        {0, 4, 2, HOST_S_OK, u"ab", 2},     // limited by the buffer
        {5, -1, 8, Hr(HOST_TS_E_INVALIDPOS), u"", 0},
        {-1, 2, 8, Hr(HOST_TS_E_INVALIDPOS), u"", 0},
        {0, 9, 8, Hr(HOST_TS_E_INVALIDPOS), u"", 0},
    };
    for (const Case& c : cases) {
        Locked(HOST_TS_LF_READ, [&](uint32_t) {
            char16_t buf[8] = {};
            // The odd starting values (99 and -5) make an output the store failed to write show up
            // as a mismatch.
            uint32_t got = 99;
            HostTsRunInfo run {};
            uint32_t runs = 99;
            int32_t next = -5;
            EXPECT_EQ(store_->GetText(c.start, c.end, buf, c.size, &got, &run, 1, &runs, &next), c.hr) << c.start;
            if (c.hr == HOST_S_OK) {
                // Built from the returned count, so the check does not depend on a terminator in
                // the buffer.
                EXPECT_EQ(std::u16string(buf, got), c.text) << c.start;
                // The next position is the start plus the characters copied: from 0 with room for
                // 2, "ab" is returned and next is 2, though the requested end was 4.
                EXPECT_EQ(next, c.next) << c.start;
                // Text that was returned comes as a single run covering all of it, and an empty
                // result has no run: the row from 1 to the end gives one run of length 3.
                EXPECT_EQ(runs, got == 0 ? 0u : 1u);
                if (runs == 1) {
                    EXPECT_EQ(run.length, got);
                }
            }
            return HOST_S_OK;
        });
    }
}

TEST_F(CtfStoreTest, SelectionIsClampedAndReportedWithItsActiveEnd)
{
    Locked(HOST_TS_LF_READWRITE, [&](uint32_t) {
        // The end of 40 lies past the four characters, so it is read back as 4, while the start of
        // 2 is kept.
        HostTsSelection sel {2, 40, HOST_TS_AE_START, 0};
        EXPECT_EQ(store_->SetSelection(1, &sel), HOST_S_OK);
        HostTsSelection got {};
        uint32_t fetched = 0;
        // UINT32_MAX is the text services' index for the default selection, which here gives the
        // same one selection as index 0.
        EXPECT_EQ(store_->GetSelection(UINT32_MAX, 1, &got, &fetched), HOST_S_OK);
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ(got.start, 2);
        EXPECT_EQ(got.end, 4);
        EXPECT_EQ(got.activeEnd, uint32_t(HOST_TS_AE_START));
        sel = HostTsSelection {0, 1, HOST_TS_AE_START, 1};   // interim: the end is active, style none
        store_->SetSelection(1, &sel);
        store_->GetSelection(0, 1, &got, &fetched);
        EXPECT_EQ(got.activeEnd, uint32_t(HOST_TS_AE_NONE));
        EXPECT_EQ(store_->ActiveEnd(), 1);
        // There is a single selection, so index 2 is refused, as is setting two at once.
        EXPECT_EQ(store_->GetSelection(2, 1, &got, &fetched), Hr(HOST_E_INVALIDARG));
        EXPECT_EQ(store_->SetSelection(2, &sel), Hr(HOST_E_INVALIDARG));
        return HOST_S_OK;
    });
}

TEST_F(CtfStoreTest, InsertAtSelectionReportsTheChangeAndTheLayout)
{
    HostTsTextChange change {};
    int32_t start = -1;
    int32_t end = -1;
    Locked(HOST_TS_LF_READWRITE, [&](uint32_t) {
        // Replaces the selected "bc": the change starts at 1, its old end is 3, and its new end is
        // 1 + 3 = 4.
        EXPECT_EQ(store_->InsertTextAtSelection(0, u"XYZ", 3, &start, &end, &change), HOST_S_OK);
        EXPECT_TRUE(sink_.layoutChanges.empty());   // only once the lock is released
        return HOST_S_OK;
    });
    EXPECT_EQ(store_->Text(), u"aXYZd");
    EXPECT_EQ(change.start, 1);
    EXPECT_EQ(change.oldEnd, 3);
    EXPECT_EQ(change.newEnd, 4);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(store_->SelectionEnd(), 4);
    // Exactly one notification, with code 1 and view 0 as the sink packs them.
    EXPECT_EQ(sink_.layoutChanges, std::vector<uint32_t>({10}));

    Locked(HOST_TS_LF_READWRITE, [&](uint32_t) {
        EXPECT_EQ(store_->InsertTextAtSelection(HOST_TF_IAS_NOQUERY, nullptr, 0, nullptr, nullptr, nullptr),
                  Hr(HOST_E_INVALIDARG));
        EXPECT_EQ(store_->InsertTextAtSelection(3, u"q", 1, nullptr, nullptr, nullptr), Hr(HOST_E_INVALIDARG));
        int32_t s = 0;
        int32_t e = 0;
        // Query-only reports the range an insertion would replace, now the "XYZ" at 1 to 4, and
        // inserts nothing: no "q" appears in the final text.
        EXPECT_EQ(store_->InsertTextAtSelection(HOST_TF_IAS_QUERYONLY, u"q", 1, &s, &e, nullptr), HOST_S_OK);
        EXPECT_EQ(s, 1);
        EXPECT_EQ(e, 4);
        // An empty SetText deletes its range.
        HostTsTextChange c {};
        // Removing 1 to 4 from "aXYZd" puts the new end back at the start, 1, and leaves 5 - 3 = 2
        // characters.
        EXPECT_EQ(store_->SetText(0, 1, 4, u"", 0, &c), HOST_S_OK);
        EXPECT_EQ(c.start, 1);
        EXPECT_EQ(c.oldEnd, 4);
        EXPECT_EQ(c.newEnd, 1);
        int32_t length = 0;
        EXPECT_EQ(store_->GetEndACP(&length), HOST_S_OK);
        EXPECT_EQ(length, 2);
        return HOST_S_OK;
    });
    EXPECT_EQ(store_->Text(), u"ad");
}

TEST_F(CtfStoreTest, FormattedTextIsADataObject)
{
    Locked(HOST_TS_LF_READ, [&](uint32_t) {
        IHostUnknown* object = nullptr;
        // An end of -1 means up to the end of the text, as in GetText.
        EXPECT_EQ(store_->GetFormattedText(1, -1, &object), HOST_S_OK);
        EXPECT_NE(object, nullptr);
        void* data = nullptr;
        EXPECT_EQ(object->QueryInterface(HOST_IID_DATAOBJECT, &data), HOST_S_OK);
        EXPECT_EQ(data, object);
        // Two references are held, one from GetFormattedText and one from QueryInterface, so the
        // count falls to 1 and then 0. The object must not be used after that.
        EXPECT_EQ(object->Release(), 1u);
        EXPECT_EQ(object->Release(), 0u);
        EXPECT_EQ(store_->GetFormattedText(3, 9, &object), Hr(HOST_TS_E_INVALIDPOS));
        return HOST_S_OK;
    });
    IHostUnknown* object = nullptr;
    EXPECT_EQ(store_->GetFormattedText(0, 1, &object), Hr(HOST_TS_E_NOLOCK));
}

TEST_F(CtfStoreTest, SinkAdviseRulesAndInterfaces)
{
    RecordingSink other;
    // Advising the same sink again is accepted, while a different one is refused as long as the
    // first is connected.
    EXPECT_EQ(store_->AdviseSink(HOST_IID_TEXTSTOREACPSINK, &sink_, 1), HOST_S_OK);
    EXPECT_EQ(store_->AdviseSink(HOST_IID_TEXTSTOREACPSINK, &other, 1), Hr(HOST_CONNECT_E_ADVISELIMIT));
    EXPECT_EQ(store_->UnadviseSink(&other), Hr(HOST_CONNECT_E_NOCONNECTION));
    CoTextStoreACP* fresh = new CoTextStoreACP(nullptr);
    EXPECT_EQ(fresh->AdviseSink(HOST_IID_DATAOBJECT, &other, 1), Hr(HOST_E_INVALIDARG));
    EXPECT_EQ(fresh->AdviseSink(HOST_IID_TEXTSTOREACPSINK, &other, 1), HOST_S_OK);
    // Only a lower bound, so the store may keep more than one reference. After UnadviseSink all of
    // them must be back.
    EXPECT_GT(other.refs, 1u);
    EXPECT_EQ(fresh->UnadviseSink(&other), HOST_S_OK);
    EXPECT_EQ(other.refs, 1u);

    void* out = nullptr;
    EXPECT_EQ(fresh->QueryInterface(HOST_IID_TEXTSTOREACP, &out), HOST_S_OK);
    // The casts matter because each interface base of the store can have its own address, and the
    // returned pointer must be that of the interface asked for.
    EXPECT_EQ(out, static_cast<IHostTextStoreAcp*>(fresh));
    EXPECT_EQ(fresh->QueryInterface(HOST_IID_COMPOSITIONSINK, &out), HOST_S_OK);
    EXPECT_EQ(out, static_cast<IHostCompositionSink*>(fresh));
    EXPECT_EQ(fresh->QueryInterface(HOST_IID_DATAOBJECT, &out), Hr(HOST_E_NOINTERFACE));
    EXPECT_EQ(out, nullptr);
    // Three references are outstanding, one from new and two from the successful queries. The
    // failed query added none, so the counts run 2, 1, 0.
    EXPECT_EQ(fresh->Release(), 2u);
    EXPECT_EQ(fresh->Release(), 1u);
    EXPECT_EQ(fresh->Release(), 0u);
}

TEST_F(CtfStoreTest, RequestedAttributesAreRetrievedInTableOrder)
{
    const HostGuid vertical {0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};
    const HostGuid font {0x6BAB707F, 0x8785, 0x4C39, {0x8B, 0x52, 0x96, 0xF8, 0x78, 0x30, 0x3F, 0xFB}};
    // The middle id is not an attribute the store knows. The request still succeeds, and only the
    // other two come back.
    const HostGuid ids[3] = {vertical, HOST_IID_DATAOBJECT, font};
    EXPECT_EQ(store_->RequestSupportedAttrs(0, 3, ids), HOST_S_OK);
    // Room for four, so the fetched count of 2 is set by the matches and not by the array.
    HostTsAttrVal values[4] {};
    uint32_t fetched = 0;
    EXPECT_EQ(store_->RetrieveRequestedAttrs(4, values, &fetched), HOST_S_OK);
    ASSERT_EQ(fetched, 2u);
    // The font was requested last but comes first: the order is the store's own, not the caller's.
    EXPECT_TRUE(values[0].id == font);
    EXPECT_TRUE(values[1].id == vertical);
    EXPECT_EQ(store_->RetrieveRequestedAttrs(4, values, &fetched), HOST_S_OK);
    EXPECT_EQ(fetched, 0u);   // states were cleared
    EXPECT_EQ(store_->RequestAttrsAtPosition(9, 3, ids, 8), Hr(HOST_TS_E_INVALIDPOS));
}

HostLResult PlainProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

TEST_F(CtfStoreTest, CaretExtentIsInScreenCoordinatesAndClipped)
{
    HostWndClass wc {"CtfStoreTest", PlainProc, 0, 0};
    HostRegisterClass(&wc);
    HHostWnd wnd = HostCreateWindow(0, "CtfStoreTest", "w", 0, 100, 50, 200, 100, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    CoTextStoreACP* s = new CoTextStoreACP(wnd);
    RecordingSink sink;
    s->AdviseSink(HOST_IID_TEXTSTOREACPSINK, &sink, 0);
    HostPoint origin {0, 0};
    // The expected rectangles are built on the client area's real screen origin, so they hold
    // wherever the window's frame puts it.
    HostClientToScreen(wnd, &origin);
    struct Case {
        HostRect caret;
        int32_t clipped;
    };
    // The first caret lies inside the 200 by 100 client area. The second runs to 210 and 106, past
    // the right and bottom edges, so it must be reported as clipped.
    for (const Case c : {Case {{10, 20, 12, 36}, 0}, Case {{190, 90, 210, 106}, 1}}) {
        s->SetCaretRect(c.caret);
        // Captures the loop's case by reference, which holds because RequestLock below runs it
        // within the same pass.
        sink.underLock.push_back([&](uint32_t) {
            HostRect r {};
            int32_t clipped = -1;
            EXPECT_EQ(s->GetTextExt(0, 0, 0, &r, &clipped), HOST_S_OK);
            EXPECT_EQ(r.left, origin.x + c.caret.left);
            // The clipped caret keeps its full bottom of 106: only the flag tells that part of it
            // is outside.
            EXPECT_EQ(r.bottom, origin.y + c.caret.bottom);
            EXPECT_EQ(clipped, c.clipped);
            // View 0 is the one the store accepts here, so view 1 is refused.
            EXPECT_EQ(s->GetTextExt(1, 0, 0, &r, &clipped), Hr(HOST_E_INVALIDARG));
            return HOST_S_OK;
        });
        HostHResult session = 0;
        s->RequestLock(HOST_TS_LF_READ, &session);
    }
    HostRect screen {};
    // Asked for with no lock held, unlike the text extent above.
    EXPECT_EQ(s->GetScreenExt(0, &screen), HOST_S_OK);
    EXPECT_EQ(screen.right - screen.left, 200);
    HHostWnd got = nullptr;
    EXPECT_EQ(s->GetWnd(0, &got), HOST_S_OK);
    EXPECT_EQ(got, wnd);
    s->UnadviseSink(&sink);
    s->Release();
    HostDestroyWindow(wnd);
    HostRect r {};
    int32_t clipped = 0;
    // The fixture's store has no window, and that is the error reported even though no lock is
    // held either.
    EXPECT_EQ(store_->GetTextExt(0, 0, 0, &r, &clipped), Hr(HOST_TS_E_NOLAYOUT));
}

} // namespace
