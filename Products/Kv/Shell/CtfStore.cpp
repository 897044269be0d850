// CtfStore: the text store of the text-services path.
//
// The store keeps a copy of the focused edit control's text and selection.
// The framework reads and edits it only under a lock asked for with
// RequestLock; the store grants at once when free, queues one asynchronous
// read-write request while a read-only lock is held and grants it on
// release, and refuses the rest. Text-changing entries need the write lock
// (a read-only lock is not enough to change the document).
#include "Products/Kv/Shell/CtfStore.h"

#include "Base/rtl/Mem.h"
#include "Host/HostInput.h"
#include "Products/Kv/Shell/ImeInput.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Implements a reference-counted text store between the game's edit control and the text-services
// framework. The game pushes text, selection and caret in through the SetEdit calls and
// SetCaretRect; the framework works inside sessions that Grant opens through the sink. Both sides
// share one text buffer and one selection. Composition callbacks set the composed range,
// ApplyAttributes records display classes relative to it, and Snapshot flattens everything into
// one block, so they have to run in that order for the runs to be right.
constexpr HostGuid kAttrInputScope {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
constexpr HostGuid kAttrFont {0x6BAB707F, 0x8785, 0x4C39, {0x8B, 0x52, 0x96, 0xF8, 0x78, 0x30, 0x3F, 0xFB}};
constexpr HostGuid kAttrVertical {0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};

// The bit that a read-write lock (6) has and a read-only lock (2) lacks.
constexpr uint32_t kLockWrite = 4;
constexpr uint32_t kLockAny = HOST_TS_LF_READWRITE;
constexpr uint32_t kWantValue = 8;

HostHResult Result(uint32_t code)
{
    return static_cast<HostHResult>(code);
}

// The data object of GetFormattedText: a copy of the text in one format
// (Unicode text, no target device, content aspect, index -1, global memory).
class CtfDataOjb final : public IHostUnknown {
public:
    explicit CtfDataOjb(std::u16string text) : text_(std::move(text)) {}
    HostHResult QueryInterface(const HostGuid& iid, void** out) override
    {
        if (out == nullptr)
            return Result(HOST_E_INVALIDARG);
        if (iid == HOST_IID_IUNKNOWN || iid == HOST_IID_DATAOBJECT) {
            *out = static_cast<IHostUnknown*>(this);
            AddRef();
            return HOST_S_OK;
        }
        *out = nullptr;
        return Result(HOST_E_NOINTERFACE);
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        const uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Private, so the object can only be destroyed through Release.
    ~CtfDataOjb() = default;
    // The first reference belongs to the caller of GetFormattedText, which has to release it.
    uint32_t refs_ = 1;
    std::u16string text_;
};

// Copies byte by byte, so the target needs no alignment.
void Put(uint8_t* at, uint32_t w)
{
    std::memcpy(at, &w, 4);
}

// A rectangle of the window's client area in screen coordinates.
HostRect ScreenRect(HHostWnd wnd, const HostRect& r)
{
    HostPoint a {r.left, r.top};
    HostPoint b {r.right, r.bottom};
    HostClientToScreen(wnd, &a);
    HostClientToScreen(wnd, &b);
    return HostRect {a.x, a.y, b.x, b.y};
}

} // namespace

CoTextStoreACP::CoTextStoreACP(HHostWnd wnd) : wnd_(wnd)
{
    ImeTextInit(&text_);
    // The three attributes the store knows start unrequested, with a default and current value of
    // 0.
    attrs_[0] = Attr {0, kAttrInputScope, 0, 0};
    attrs_[1] = Attr {0, kAttrFont, 0, 0};
    attrs_[2] = Attr {0, kAttrVertical, 0, 0};
}

// Signed, because the framework's text positions are signed and get compared with it.
int32_t CoTextStoreACP::Length() const
{
    return static_cast<int32_t>(ImeTextLength(&text_));
}

std::u16string CoTextStoreACP::Text() const
{
    return std::u16string(ImeTextUnits(&text_), ImeTextLength(&text_));
}

CoTextStoreACP::~CoTextStoreACP()
{
    ImeTextFree(&text_);
    if (services_ != nullptr)
        services_->Release();
    if (sink_ != nullptr)
        sink_->Release();
}

HostHResult CoTextStoreACP::QueryInterface(const HostGuid& iid, void** out)
{
    if (out == nullptr)
        return Result(HOST_E_INVALIDARG);
    // The class has two interface bases, each with an IHostUnknown. Identity requests must get the
    // same one each time, so they share the text store's pointer.
    if (iid == HOST_IID_IUNKNOWN || iid == HOST_IID_TEXTSTOREACP) {
        *out = static_cast<IHostTextStoreAcp*>(this);
    } else if (iid == HOST_IID_COMPOSITIONSINK) {
        *out = static_cast<IHostCompositionSink*>(this);
    } else {
        *out = nullptr;
        return Result(HOST_E_NOINTERFACE);
    }
    AddRef();
    return HOST_S_OK;
}

uint32_t CoTextStoreACP::AddRef()
{
    return ++refs_;
}

uint32_t CoTextStoreACP::Release()
{
    // Kept in a local because the member is gone after the delete.
    const uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

HostHResult CoTextStoreACP::AdviseSink(const HostGuid& iid, IHostUnknown* sink, uint32_t mask)
{
    if (sink == nullptr)
        return Result(HOST_E_INVALIDARG);
    // Advising the same sink again only replaces its mask and takes no further reference.
    if (sink_ != nullptr && static_cast<IHostUnknown*>(sink_) == sink) {
        sinkMask_ = mask;
        return HOST_S_OK;
    }
    // The store serves one sink at a time; another must wait until UnadviseSink has run.
    if (sink_ != nullptr)
        return Result(HOST_CONNECT_E_ADVISELIMIT);
    if (!(iid == HOST_IID_TEXTSTOREACPSINK))
        return Result(HOST_E_INVALIDARG);
    void* out = nullptr;
    if (sink->QueryInterface(HOST_IID_TEXTSTOREACPSINK, &out) != HOST_S_OK || out == nullptr)
        return Result(HOST_E_INVALIDARG);
    // QueryInterface returned a counted reference, which is held until UnadviseSink or the
    // destructor.
    sink_ = static_cast<IHostTextStoreAcpSink*>(out);
    sinkMask_ = mask;
    void* services = nullptr;
    // The services interface is optional; the sink is connected without it.
    if (sink->QueryInterface(HOST_IID_TEXTSTOREACPSERVICES, &services) == HOST_S_OK)
        services_ = static_cast<IHostUnknown*>(services);
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::UnadviseSink(IHostUnknown* sink)
{
    if (sink_ == nullptr || sink != static_cast<IHostUnknown*>(sink_))
        return Result(HOST_CONNECT_E_NOCONNECTION);
    if (services_ != nullptr)
        services_->Release();
    services_ = nullptr;
    sink_->Release();
    sink_ = nullptr;
    sinkMask_ = 0;
    return HOST_S_OK;
}

// Runs one whole lock session: the sink does its work inside OnLockGranted, and the lock is free
// again when that call returns. The result is that of this session, not of a queued one granted
// afterwards.
HostHResult CoTextStoreACP::Grant(uint32_t flags)
{
    locked_ = true;
    // Strips the synchronous flag, so that lockType_ can be compared directly with the read and
    // read-write values.
    lockType_ = flags & kLockAny;
    AddRef();   // a sink may release the store while it holds the lock
    const HostHResult session = sink_ != nullptr ? sink_->OnLockGranted(lockType_) : Result(HOST_E_UNEXPECTED);
    locked_ = false;
    lockType_ = 0;
    // A read-write request queued during a read session is served now. The flag is cleared first,
    // so the nested Grant does not serve it again.
    if (asyncPending_) {
        asyncPending_ = false;
        Grant(HOST_TS_LF_READWRITE);
    }
    // Layout changes are reported only after the lock is gone. If the nested grant has already
    // reported, the flag is clear and the sink hears once.
    if (textChanged_) {
        textChanged_ = false;
        if (sink_ != nullptr)
            sink_->OnLayoutChange(1, 0);
    }
    // May destroy the store, so no member may be touched after it.
    Release();
    return session;
}

HostHResult CoTextStoreACP::RequestLock(uint32_t flags, HostHResult* session)
{
    if (sink_ == nullptr)
        return Result(HOST_E_UNEXPECTED);
    if (session == nullptr)
        return Result(HOST_E_INVALIDARG);
    // A free store runs the session before this call returns, so the session result is already
    // final.
    if (!locked_) {
        *session = Grant(flags);
        return HOST_S_OK;
    }
    // The request itself succeeds; that no immediate lock was possible is told through the session
    // result.
    if ((flags & HOST_TS_LF_SYNC) != 0) {
        *session = Result(HOST_TS_E_SYNCHRONOUS);
        return HOST_S_OK;
    }
    // Only the step from read to read-write is queued. One flag is enough, since repeated requests
    // merge into a single later grant.
    if ((flags & kLockAny) == HOST_TS_LF_READWRITE && lockType_ == HOST_TS_LF_READ) {
        asyncPending_ = true;
        *session = Result(HOST_TS_S_ASYNC);
        return HOST_S_OK;
    }
    return Result(HOST_E_FAIL);
}

HostHResult CoTextStoreACP::GetStatus(HostTsStatus* status)
{
    if (status == nullptr)
        return Result(HOST_E_INVALIDARG);
    status->dynamicFlags = 0;
    status->staticFlags = HOST_TS_SS_REGIONS;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::QueryInsert(int32_t start, int32_t end, uint32_t, int32_t* outStart, int32_t* outEnd)
{
    // No adjustment is made: a range inside the text comes back as given.
    if (start > end || end > Length() || start < 0 || outStart == nullptr || outEnd == nullptr)
        return Result(HOST_E_INVALIDARG);
    *outStart = start;
    *outEnd = end;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::GetSelection(uint32_t index, uint32_t count, HostTsSelection* out, uint32_t* fetched)
{
    if (out == nullptr || fetched == nullptr)
        return Result(HOST_E_INVALIDARG);
    *fetched = 0;
    if (!HasLock(HOST_TS_LF_READ))
        return Result(HOST_TS_E_NOLOCK);
    if (count == 0)
        return HOST_S_OK;
    if (index != UINT32_MAX && index > 1)
        return Result(HOST_E_INVALIDARG);
    out->start = selStart_;
    out->end = selEnd_;
    // activeEnd_ is a text position and is turned into a side here. For selection 2..5, position 2
    // gives the start and 5 the end; an empty selection with the caret on it reports the start.
    out->activeEnd = interim_ ? HOST_TS_AE_NONE : (activeEnd_ == selStart_ ? HOST_TS_AE_START : HOST_TS_AE_END);
    out->interim = interim_ ? 1 : 0;
    *fetched = 1;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::SetSelection(uint32_t count, const HostTsSelection* selection)
{
    if (count > 1 || selection == nullptr)
        return Result(HOST_E_INVALIDARG);
    if (!HasLock(kLockAny))
        return Result(HOST_TS_E_NOLOCK);
    // Positions are clamped rather than refused: in a text of 5 units, 3..9 becomes 3..5. The end
    // is bounded below by the new start, so 4..2 becomes 4..4.
    selStart_ = std::clamp(selection->start, 0, Length());
    selEnd_ = std::clamp(selection->end, selStart_, Length());
    interim_ = selection->interim != 0;
    activeEnd_ = interim_ || selection->activeEnd != HOST_TS_AE_START ? selEnd_ : selStart_;
    // While composing, the selection travels in the snapshot instead of a separate message.
    if (!composing_)
        CtfAnnounceSelection(activeEnd_, selStart_, selEnd_);
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::GetText(int32_t start, int32_t end, char16_t* text, uint32_t textSize, uint32_t* textOut,
                                    HostTsRunInfo* runs, uint32_t runSize, uint32_t* runsOut, int32_t* next)
{
    if (!HasLock(HOST_TS_LF_READ))
        return Result(HOST_TS_E_NOLOCK);
    // An end of -1 stands for the end of the text; other negative ends are refused.
    if (start < 0 || start > Length() || end > Length() || (end < 0 && end != -1))
        return Result(HOST_TS_E_INVALIDPOS);
    uint32_t count = 0;
    if (start < Length()) {
        // With 10 units, start 4, end -1 and a buffer of 3, stop is 10, count falls from 6 to 3
        // and next becomes 7.
        const int32_t stop = end < start ? Length() : end;
        count = static_cast<uint32_t>(stop - start);
        // Without a buffer nothing is copied and the count is 0.
        count = text != nullptr ? std::min(count, textSize) : 0;
        if (count != 0)
            std::memcpy(text, ImeTextUnits(&text_) + start, count * 2);
    }
    if (textOut != nullptr)
        *textOut = count;
    if (runsOut != nullptr)
        *runsOut = 0;
    if (runs != nullptr && runSize != 0 && count != 0) {
        // The store has no hidden or embedded parts, so one plain run covers all that was copied.
        runs[0] = HostTsRunInfo {count, 0};
        if (runsOut != nullptr)
            *runsOut = 1;
    }
    if (next != nullptr)
        *next = start + static_cast<int32_t>(count);
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::SetText(uint32_t, int32_t start, int32_t end, const char16_t* text, uint32_t count,
                                    HostTsTextChange* change)
{
    if (!HasLock(kLockWrite))
        return Result(HOST_TS_E_NOLOCK);
    // The range to replace is made the selection, because Insert works on the selection.
    // Afterwards the selection covers the new text.
    selStart_ = std::clamp(start, 0, Length());
    selEnd_ = std::clamp(end, selStart_, Length());
    interim_ = false;
    // An empty text deletes the range (the insertion's own check would refuse it).
    int32_t outStart = 0;
    int32_t outEnd = 0;
    return Insert(0, text, count, &outStart, &outEnd, change);
}

HostHResult CoTextStoreACP::GetFormattedText(int32_t start, int32_t end, IHostUnknown** dataObject)
{
    if (dataObject == nullptr)
        return Result(HOST_E_INVALIDARG);
    *dataObject = nullptr;
    if (!HasLock(HOST_TS_LF_READ))
        return Result(HOST_TS_E_NOLOCK);
    if (end == -1)
        end = Length();
    // Once -1 has been replaced, any other negative end fails here, because start is at least 0.
    if (start < 0 || start > end || end > Length())
        return Result(HOST_TS_E_INVALIDPOS);
    *dataObject = new CtfDataOjb(std::u16string(ImeTextUnits(&text_) + start, static_cast<size_t>(end - start)));
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::GetEmbedded(int32_t, const HostGuid&, const HostGuid&, IHostUnknown**)
{
    return Result(HOST_E_NOTIMPL);
}

HostHResult CoTextStoreACP::QueryInsertEmbedded(const HostGuid*, const void*, int32_t* insertable)
{
    if (insertable != nullptr)
        *insertable = 0;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::InsertEmbedded(uint32_t, int32_t, int32_t, IHostUnknown*, HostTsTextChange*)
{
    return Result(HOST_E_NOTIMPL);
}

// Replaces the selection without checking the lock; SetText and InsertTextAtSelection do that
// first.
HostHResult CoTextStoreACP::Insert(uint32_t flags, const char16_t* text, uint32_t count, int32_t* start, int32_t* end,
                                   HostTsTextChange* change)
{
    // Null is fine with a count of 0, which deletes the selection.
    if (text == nullptr && count != 0)
        return Result(HOST_E_INVALIDARG);
    const int32_t at = selStart_;
    const int32_t oldEnd = selEnd_;
    ImeTextReplace(&text_, static_cast<uint32_t>(at), static_cast<uint32_t>(oldEnd), text, count);
    // Replacing 2..5 with one unit gives a new end of 3 and the change record {2, 5, 3}.
    const int32_t newEnd = at + static_cast<int32_t>(count);
    if ((flags & HOST_TF_IAS_NOQUERY) == 0) {
        if (start != nullptr)
            *start = at;
        if (end != nullptr)
            *end = newEnd;
    }
    if (change != nullptr)
        *change = HostTsTextChange {at, oldEnd, newEnd};
    // The start stays put, so the inserted text is left selected.
    selEnd_ = newEnd;
    // Grant reads this once the session is over and then reports the layout change.
    textChanged_ = true;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count, int32_t* start,
                                                  int32_t* end, HostTsTextChange* change)
{
    // An insert without query results must bring text, and the no-query and query-only flags
    // exclude each other.
    if (((flags & HOST_TF_IAS_NOQUERY) != 0 && (text == nullptr || count == 0)) ||
        (flags & (HOST_TF_IAS_NOQUERY | HOST_TF_IAS_QUERYONLY)) == (HOST_TF_IAS_NOQUERY | HOST_TF_IAS_QUERYONLY))
        return Result(HOST_E_INVALIDARG);
    // A query changes nothing and answers with the current selection, the range an insert would
    // replace.
    if ((flags & HOST_TF_IAS_QUERYONLY) != 0) {
        if (!HasLock(kLockAny))
            return Result(HOST_TS_E_NOLOCK);
        if (start != nullptr)
            *start = selStart_;
        if (end != nullptr)
            *end = selEnd_;
        return HOST_S_OK;
    }
    if (!HasLock(kLockWrite))
        return Result(HOST_TS_E_NOLOCK);
    return Insert(flags, text, count, start, end, change);
}

HostHResult CoTextStoreACP::InsertEmbeddedAtSelection(uint32_t, IHostUnknown*, int32_t*, int32_t*, HostTsTextChange*)
{
    return Result(HOST_E_NOTIMPL);
}

void CoTextStoreACP::RequestAttrs(uint32_t count, const HostGuid* ids, uint32_t flags)
{
    // A new request discards what an earlier one left uncollected.
    for (Attr& a : attrs_)
        a.state = 0;
    for (uint32_t i = 0; i < count && ids != nullptr; i++) {
        for (Attr& a : attrs_) {
            if (!(a.id == ids[i]))
                continue;
            // State 5 reports the default directly, state 1 reports the current value, which is
            // set to the default just below. Zero means not requested, and unknown ids are
            // ignored.
            a.state = (flags & kWantValue) != 0 ? 5 : 1;
            if (a.state == 1)
                a.current = a.defaults;
        }
    }
}

HostHResult CoTextStoreACP::RequestSupportedAttrs(uint32_t flags, uint32_t count, const HostGuid* ids)
{
    RequestAttrs(count, ids, flags);
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::RequestAttrsAtPosition(int32_t position, uint32_t count, const HostGuid* ids, uint32_t flags)
{
    // The position is only checked; the attributes are the same throughout the text.
    if (position < 0 || position > Length())
        return Result(HOST_TS_E_INVALIDPOS);
    RequestAttrs(count, ids, flags);
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::RequestAttrsTransitioningAtPosition(int32_t, uint32_t, const HostGuid*, uint32_t)
{
    return Result(HOST_E_NOTIMPL);
}

HostHResult CoTextStoreACP::FindNextAttrTransition(int32_t, int32_t, uint32_t, const HostGuid*, uint32_t, int32_t*,
                                                   int32_t*, int32_t*)
{
    return Result(HOST_E_NOTIMPL);
}

HostHResult CoTextStoreACP::RetrieveRequestedAttrs(uint32_t count, HostTsAttrVal* values, uint32_t* fetched)
{
    if (fetched == nullptr || (values == nullptr && count != 0))
        return Result(HOST_E_INVALIDARG);
    uint32_t n = 0;
    // Values come in the store's own order, not the order of the request.
    for (Attr& a : attrs_) {
        if (n >= count)
            break;
        if (a.state == 0)
            continue;
        values[n++] = HostTsAttrVal {a.id, 0, a.state == 5 ? a.defaults : a.current};
        // Each value is handed out once. With two requested and room for one, the next call
        // returns the second.
        a.state = 0;
    }
    *fetched = n;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::GetEndACP(int32_t* end)
{
    if (end == nullptr)
        return Result(HOST_E_INVALIDARG);
    if (!HasLock(kLockAny))
        return Result(HOST_TS_E_NOLOCK);
    *end = Length();
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::GetActiveView(uint32_t* view)
{
    // There is a single view, numbered 0; the methods that take a view refuse other numbers.
    if (view == nullptr)
        return Result(HOST_E_INVALIDARG);
    *view = 0;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::GetACPFromPoint(uint32_t, const HostPoint*, uint32_t, int32_t*)
{
    return Result(HOST_E_NOTIMPL);
}

// The requested range is ignored and the caret rectangle stands in for it, so the framework places
// its windows at the caret.
HostHResult CoTextStoreACP::GetTextExt(uint32_t view, int32_t, int32_t, HostRect* rect, int32_t* clipped)
{
    if (rect == nullptr || clipped == nullptr || view != 0)
        return Result(HOST_E_INVALIDARG);
    if (wnd_ == nullptr)
        return Result(HOST_TS_E_NOLAYOUT);
    if (!HasLock(HOST_TS_LF_READ))
        return Result(HOST_TS_E_NOLOCK);
    // Clipping is tested in client coordinates, before the rectangle is converted to screen
    // coordinates.
    HostRect client {};
    HostGetClientRect(wnd_, &client);
    *clipped = caret_.left >= client.left && caret_.top >= client.top && caret_.right <= client.right &&
                       caret_.bottom <= client.bottom
                   ? 0
                   : 1;
    *rect = ScreenRect(wnd_, caret_);
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::GetScreenExt(uint32_t view, HostRect* rect)
{
    if (rect == nullptr)
        return Result(HOST_E_INVALIDARG);
    *rect = HostRect {0, 0, 0, 0};
    if (view != 0)
        return Result(HOST_E_INVALIDARG);
    if (wnd_ == nullptr)
        return Result(HOST_TS_E_NOLAYOUT);
    HostRect client {};
    HostGetClientRect(wnd_, &client);
    *rect = ScreenRect(wnd_, client);
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::GetWnd(uint32_t view, HHostWnd* wnd)
{
    if (wnd == nullptr || view != 0)
        return Result(HOST_E_INVALIDARG);
    *wnd = wnd_;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::OnStartComposition(const HostTsfRange*, int32_t* ok)
{
    // A second start during a composition leaves the state alone but is still accepted.
    if (!composing_) {
        composing_ = true;
        attributesValid_ = false;
        interim_ = false;
    }
    if (ok != nullptr)
        *ok = 1;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::OnUpdateComposition(const HostTsfRange* composition, const HostTsfRange* newRange)
{
    if (newRange == nullptr)
        return HOST_S_OK;
    // Clamped to the text: with 8 units, start 6 and length 5 become 6 and 2.
    const int32_t start = std::clamp(newRange->start, 0, Length());
    const int32_t length = std::clamp(newRange->length, 0, Length() - start);
    // A composition whose start moved right while it got shorter has given up its front part, so
    // the active end may not stay behind the new start.
    if (composition != nullptr && start > composition->start && length < composition->length)
        activeEnd_ = std::max(activeEnd_, start);
    const std::u16string now(ImeTextUnits(&text_) + start, std::min<size_t>(length, IME_TEXT_MAX));
    // The stored copy holds at most IME_TEXT_MAX units, so a longer composition never matches and
    // always updates the range.
    if (static_cast<size_t>(length) == compText_.size() && now == compText_)
        return HOST_S_OK;
    compText_ = now;
    compStart_ = start;
    compEnd_ = start + length;
    return HOST_S_OK;
}

HostHResult CoTextStoreACP::OnEndComposition(const HostTsfRange* composition)
{
    // Without a range, the composition counts as empty at its last known start.
    const HostTsfRange range = composition != nullptr ? *composition : HostTsfRange {compStart_, 0};
    if (range.length != 0)
        activeEnd_ = selEnd_;
    composing_ = false;
    compText_.clear();
    // Collapses the composed range to a point behind the text. ApplyAttributes then finds no range
    // that fits until the next update.
    compStart_ = compEnd_ = range.start + range.length;
    attributesValid_ = false;
    interim_ = false;
    return HOST_S_OK;
}

void CoTextStoreACP::SetEditText(const char16_t* units, uint32_t count)
{
    // While the framework holds a lock, the game's text is dropped, so the document cannot change
    // under a running session.
    if (locked_)
        return;
    // Marked as locked during the replacement, so a lock request arriving meanwhile is refused
    // rather than granted.
    locked_ = true;
    lockType_ = HOST_TS_LF_READWRITE;
    // Null units clear the text whatever the count says.
    ImeTextReplace(&text_, 0, ImeTextLength(&text_), units, units != nullptr ? count : 0);
    selStart_ = std::min(selStart_, Length());
    selEnd_ = std::min(selEnd_, Length());
    locked_ = false;
    lockType_ = 0;
    if (asyncPending_) {
        asyncPending_ = false;
        Grant(HOST_TS_LF_READWRITE);
    }
    textChanged_ = false;
}

void CoTextStoreACP::SetEditSelection(uint32_t caret, uint32_t anchor, uint32_t active)
{
    if (locked_)
        return;
    const int32_t length = Length();
    // Values are capped before the cast, so UINT32_MAX ends up at the text length instead of
    // turning into -1.
    activeEnd_ = std::min(static_cast<int32_t>(std::min<uint32_t>(caret, INT32_MAX)), length);
    // Anchor and active may come in either order: 7 and 3 give the selection 3..7.
    selStart_ = std::min(static_cast<int32_t>(std::min(std::min(anchor, active), uint32_t(INT32_MAX))), length);
    selEnd_ = std::min(static_cast<int32_t>(std::min(std::max(anchor, active), uint32_t(INT32_MAX))), length);
}

void CoTextStoreACP::SetCaretRect(const HostRect& rect)
{
    // Kept in client coordinates, which GetTextExt relies on for its comparison and conversion.
    caret_ = rect;
}

void CoTextStoreACP::ApplyAttributes(const HostTsfRange* ranges, const uint32_t* classes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        const int32_t end = ranges[i].start + ranges[i].length;
        // The end must lie inside the composition, while an early start is cut off below. For
        // composition 4..10, range 2..6 fills offsets 0 and 1, and range 8..12 is skipped.
        if (ranges[i].length <= 0 || end <= compStart_ || end > compEnd_)
            continue;
        // Classes above 5 share the value 6, which also keeps them within a byte.
        const uint32_t cls = classes[i] <= 5 ? classes[i] : 6;
        for (int32_t p = std::max(ranges[i].start, compStart_); p < end; p++) {
            // Units beyond offset 255 get no class; Snapshot stops at the same limit.
            if (p - compStart_ < 256)
                attributes_[p - compStart_] = static_cast<uint8_t>(cls);
        }
        attributesValid_ = true;
    }
}

// Packs header, text and attribute runs into one new block that the caller owns; EndEdit passes it
// on to Post.
void* CoTextStoreACP::Snapshot() const
{
    std::vector<uint32_t> runs;
    if (attributesValid_) {
        const int32_t length = std::min<int32_t>(compEnd_ - compStart_, 256);
        for (int32_t i = 0; i < length; i++) {
            // A run is a triple of start, end and class, and a new one begins where the class
            // changes. Composition start 4 with classes 1, 1, 2 gives {4, 6, 1} and {6, 7, 2}.
            if (i == 0 || attributes_[i] != attributes_[i - 1]) {
                runs.push_back(static_cast<uint32_t>(compStart_ + i));
                runs.push_back(static_cast<uint32_t>(compStart_ + i + 1));
                runs.push_back(attributes_[i]);
            } else {
                // The second to last entry is the end of the open run, which grows by one unit.
                runs[runs.size() - 2]++;
            }
        }
    }
    const uint32_t textBytes = ImeTextLength(&text_) * 2;
    const uint32_t runBytes = static_cast<uint32_t>(runs.size() * 4);
    // The block is not cleared, so what is read from it must be written below.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(IME_SNAPSHOT_HEADER + textBytes + runBytes, 0));
    // Two units of text with one run give a run count of 1, 4 text bytes, 12 run bytes and a total
    // of 16. The total leaves out the header.
    const uint32_t words[9] = {static_cast<uint32_t>(selStart_), static_cast<uint32_t>(selEnd_),
                               static_cast<uint32_t>(activeEnd_), composing_ ? 1u : 0u, interim_ ? 1u : 0u,
                               static_cast<uint32_t>(runs.size() / 3), textBytes, runBytes, textBytes + runBytes};
    for (uint32_t i = 0; i < 9; i++)
        Put(block + i * 4, words[i]);
    if (textBytes != 0)
        std::memcpy(block + IME_SNAPSHOT_HEADER, ImeTextUnits(&text_), textBytes);
    if (runBytes != 0)
        std::memcpy(block + IME_SNAPSHOT_HEADER + textBytes, runs.data(), runBytes);
    return block;
}
