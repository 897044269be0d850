// Text requests: frames ask for the display text of an encoded game text and
// receive it as message 48 {key, text}. Pending requests are kept in a hash
// keyed by (frame handle, key), whose all-elements list is the list of every
// request.
//
// Invariants:
// - At most one request is pending per (frame, key): a new one cancels the
//   old one with the decoder before it is filed, so an older text never
//   arrives after a newer one was asked for.
// - A request is removed (and freed) before its message is sent, and a
//   frame's teardown cancels and frees all of its requests, so no message
//   reaches a destroyed frame and the decoder never calls back a freed one.
// - frame->text.requests counts the frame's pending requests.
// Main event context's thread only.
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

struct Request {
    uint64_t key;           // frame handle in the high word, the caller's key in the low one
    HashEntry entry;
};

struct RequestGlobals {
    Hash pending;

    RequestGlobals() { HashInit(&pending, offsetof(Request, entry), 16); }
};

RequestGlobals& G()
{
    static RequestGlobals* globals = new RequestGlobals();
    return *globals;
}

uint64_t KeyOf(HFrame frame, uint32_t key) { return (uint64_t{frame} << 32) | key; }

void Drop(Request* request)
{
    HashRemove(&G().pending, request);
    if (CFrame* const frame = FrLookup(static_cast<HFrame>(request->key >> 32))) --frame->text.requests;
    delete request;
}

void Arrived(uintptr_t context, const char16_t* text);

void Cancel(Request* request)
{
    TextDecodeCancel(Arrived, reinterpret_cast<uintptr_t>(request));
    Drop(request);
}

void Arrived(uintptr_t context, const char16_t* text)
{
    auto* const request = reinterpret_cast<Request*>(context);
    const auto frame = static_cast<HFrame>(request->key >> 32);
    const FrTextReadyMsg message = {static_cast<uint32_t>(request->key), text != nullptr ? text : u""};
    Drop(request);
    if (CFrame* const record = FrLookup(frame))
        FrSendFrameMsg(record, FR_MSG_TEXT_READY, reinterpret_cast<uintptr_t>(&message), nullptr);
}

} // namespace

void FrRequestText(HFrame frame, const uint16_t* text, uint32_t key)
{
    CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(text != nullptr, "FrRequestText: no text");
    RequestGlobals& g = G();
    const uint64_t hashKey = KeyOf(frame, key);
    if (auto* const old = static_cast<Request*>(HashFind64(&g.pending, hashKey))) Cancel(old);
    if (!TextIsValidEncoded(text)) {
        LogMsg(LOG_LEVEL_WARNING, "Fr: invalid encoded text for frame %u (key %u) dropped", frame, key);
        return;
    }
    auto* const request = new Request{hashKey, {}};
    HashEntryInit(&g.pending, request);
    HashAdd(&g.pending, request, HashKey64(hashKey));
    ++record->text.requests;
    // The answer may arrive inside this call.
    TextDecodeRequest(text, Arrived, reinterpret_cast<uintptr_t>(request));
}

void FrTextTeardown(CFrame* frame)
{
    if (frame->text.requests == 0) return;
    RequestGlobals& g = G();
    const HFrame handle = FrHandleOf(frame);
    auto* request = static_cast<Request*>(HashFirst(&g.pending));
    while (request != nullptr && frame->text.requests != 0) {
        auto* const next = static_cast<Request*>(HashNext(&g.pending, request));
        if (static_cast<HFrame>(request->key >> 32) == handle) Cancel(request);
        request = next;
    }
}

uint32_t FrTextRequestCount() { return ListCount(&G().pending.all); }
