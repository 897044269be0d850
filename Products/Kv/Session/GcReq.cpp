// GcReq: the account request queue (see GcReq.h).
#include "Products/Kv/Session/GcReq.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Shell/EvtApi.h"

#include <atomic>

namespace {

// Runs account requests one at a time from a list. Constructing a CGcRequest appends it, and
// GcProcessRequests steps the head until it waits or is finished and freed. The reply hooks find a
// request by transaction id and, like cancellation, only record an outcome in it; a later
// GcRequestStep call completes and destroys it. The list, the id counter and the post hook sit in
// one function-local static, and only the hook is atomic, so the rest must stay on one thread.
struct QueueState {
    List queue;
    bool ready = false;
    uint32_t counter = 0;
    std::atomic<void (*)(uint32_t code, const void* data, uint32_t size)> post {nullptr};
};

QueueState& Q()
{
    static QueueState state;
    return state;
}

// The queue, its link offset taken from the first request made.
List* Queue(CGcRequest* sample)
{
    // The list can't be used until a first request supplies the offset of m_link; until then
    // callers passing null get null back and must treat that as an empty queue.
    QueueState& q = Q();
    if (!q.ready && sample != nullptr) {
        const intptr_t offset = reinterpret_cast<char*>(&sample->m_link) - reinterpret_cast<char*>(sample);
        ListInitAt(&q.queue, static_cast<int32_t>(offset));
        q.ready = true;
    }
    return q.ready ? &q.queue : nullptr;
}

uint32_t NextTransactionId()
{
    QueueState& q = Q();
    const uint32_t old = q.counter;
    // Ids start at 1 and skip 0 on wrapping: after 0xFFFFFFFF comes 1.
    q.counter = old == 0xFFFFFFFFu ? 1 : old + 1;
    return q.counter;
}

// Complete runs first and must leave the request alive, since its result and type are read
// afterwards. Destroy(1) frees it, so callers must not touch the pointer again.
void Finish(CGcRequest* request)
{
    request->Complete();
    if (request->m_result == GC_RESULT_LOGIN_STATE || (request->m_type & GC_REQ_TYPE_LOGIN_STATE) != 0)
        GcPostLoginState();
    request->Destroy(1);
}

}   // namespace

// ---- CGcRequest -------------------------------------------------------------------

CGcRequest::CGcRequest(GcRequestType type, uint32_t kind)
    : m_link {}, m_type(type | GC_REQ_TYPE_BASE), m_kind(kind), m_state(GC_REQ_STATE_NEW), m_result(GC_RESULT_OK),
      m_connId(0), m_transactionId(NextTransactionId())
{
    ED_ASSERT(kind == GC_REQ_KIND_AUTH || kind == GC_REQ_KIND_GAME);
    List* queue = Queue(this);
    ListLinkInitAt(this, queue->linkOffset);
    ListLink(queue, this, LIST_LINK_BEFORE, nullptr);
}

CGcRequest::~CGcRequest()
{
    // After Destroy this is a second unlink, so it relies on ListUnlink accepting a node that is
    // already out of the list.
    if (List* queue = Queue(nullptr))
        ListUnlink(queue, this);
}

void CGcRequest::Destroy(uint32_t flags)
{
    ListUnlink(Queue(nullptr), this);
    if (flags & 1)
        delete this;
}

// Returns 1 without waiting for the connection; the wait happens in GC_REQ_STATE_READY, while the
// status is -1.
uint32_t CGcRequest::Connect()
{
    ED_ASSERT(m_kind == GC_REQ_KIND_AUTH);
    NetAddr lastGood;
    GcAuthLastGoodAddress(&lastGood);
    GcConnEnsure(GC_CONN_MODE_KEEP, &lastGood);
    return 1;
}

void CGcRequest::OnText(const char16_t*) {}

void CGcRequest::OnAddress(const NetAddr*, uint32_t) {}

// ---- The queue --------------------------------------------------------------------

CGcRequest* GcRequestHead()
{
    List* queue = Queue(nullptr);
    return queue != nullptr ? ListHeadT<CGcRequest>(queue) : nullptr;
}

CGcRequest* GcRequestNextForTests(CGcRequest* r)
{
    List* queue = Queue(nullptr);
    return queue != nullptr ? ListNextT(queue, r) : nullptr;
}

CGcRequest* GcProcessRequests()
{
    for (;;) {
        CGcRequest* const head = GcRequestHead();
        if (head == nullptr)
            return nullptr;
        GcRequestStep(head);
        // The head may have been freed by the step, so it is only compared, not dereferenced. If
        // it is still at the front it is waiting; otherwise the next request gets its turn.
        if (GcRequestHead() == head)
            return head;
    }
}

int32_t GcRequestConnStatus(uint32_t kind, uint32_t* id)
{
    ED_ASSERT(id != nullptr);
    if (kind == GC_REQ_KIND_GAME) {
        *id = 0;
        return static_cast<int32_t>(GcGameEndCode());
    }
    ED_ASSERT(kind == GC_REQ_KIND_AUTH);
    return GcAuthStatus(id);
}

// Each return inside the loop means "wait and call again"; leaving the loop means the request is
// over. With a usable connection one call goes from NEW through READY to SENT, then returns. A
// request cancelled beforehand skips the loop and is finished at once.
void GcRequestStep(CGcRequest* request)
{
    while (request->m_result == GC_RESULT_OK && request->m_state != GC_REQ_STATE_DONE) {
        const uint32_t before = request->m_state;
        switch (request->m_state) {
        case GC_REQ_STATE_NEW:
            if (request->Connect() == 0)
                return;
            request->m_state = GC_REQ_STATE_READY;
            break;
        case GC_REQ_STATE_READY: {
            const int32_t status = GcRequestConnStatus(request->m_kind, &request->m_connId);
            if (status == -1)
                return;
            if (status != 0) {
                request->m_result = static_cast<uint32_t>(status);
                break;
            }
            request->Send();
            request->m_state = GC_REQ_STATE_SENT;
            break;
        }
        case GC_REQ_STATE_SENT: {
            uint32_t id = 0;
            const int32_t status = GcRequestConnStatus(request->m_kind, &id);
            if (status != 0) {
                // Once the message is sent, -1 means a connection is being set up anew, so the one
                // carrying the message is gone and waiting would be pointless.
                request->m_result = status == -1 ? GC_RESULT_CONN_LOST : static_cast<uint32_t>(status);
                break;
            }
            // A reply can only come on the connection used for sending: sent on id 5 and now
            // seeing 6, the request ends with GC_RESULT_CONN_LOST. The game kind reports id 0 both
            // times, so it keeps waiting while its status is 0.
            if (id == request->m_connId)
                return;
            request->m_result = GC_RESULT_CONN_LOST;
            break;
        }
        default:
            ED_FAIL("GcRequestStep: bad request state");
        }
        // Without progress in state or result this loop would spin forever.
        ED_ASSERT_MSG(request->m_result != GC_RESULT_OK || request->m_state != before,
                      "GcRequestStep: a round did not move the request");
    }
    Finish(request);
}

// Only marks requests, leaving them linked, so the walk is undisturbed and completion is left to
// the next queue run. GC_CANCEL_ALL matches every request through bit 31, which the constructor
// always sets.
void GcCancelRequests(uint32_t mask)
{
    List* queue = Queue(nullptr);
    if (queue != nullptr) {
        const uint32_t high = mask & 0xFFFF0000u;
        const uint32_t number = mask & 0xFFFFu;
        for (CGcRequest* r = ListHeadT<CGcRequest>(queue); r != nullptr; r = ListNextT(queue, r)) {
            if ((r->m_type & high) != 0 || r->Number() == number)
                r->m_result = GC_RESULT_CANCELLED;
        }
    }
    if (mask & GC_REQ_TYPE_LEAVE_GAME)
        GcGameLeave();
}

void GcCancelRequestType(uint32_t number)
{
    if (number == GC_REQ_LOGIN && GcPortalIsLoaded())
        GcPortalCancelLogin();
    // Dropping the high half leaves just the number to match, so no flag class is cancelled and
    // the game server is not left. A cancelled request behind a waiting head stays queued until it
    // reaches the front.
    GcCancelRequests(number & 0xFFFFu);
    GcProcessRequests();
}

void GcRequestDestroyAll()
{
    while (CGcRequest* head = GcRequestHead())
        head->Destroy(1);
}

// ---- Reply hooks ------------------------------------------------------------------

CGcRequest* GcRequestFind(uint32_t id)
{
    List* queue = Queue(nullptr);
    if (queue == nullptr)
        return nullptr;
    for (CGcRequest* r = ListHeadT<CGcRequest>(queue); r != nullptr; r = ListNextT(queue, r)) {
        if (r->m_transactionId == id)
            return r;
    }
    return nullptr;
}

uint32_t GcRequestDone(uint32_t id, uint32_t code)
{
    CGcRequest* const r = GcRequestFind(id);
    // Late or repeated replies are ignored, because the first one moves the request out of SENT.
    if (r == nullptr || r->m_state != GC_REQ_STATE_SENT)
        return 0;
    r->m_state = GC_REQ_STATE_DONE;
    r->m_result = code;
    return code == 0 ? 1 : 0;
}

void GcRequestText(uint32_t id, const char16_t* text)
{
    CGcRequest* const r = GcRequestFind(id);
    if (r != nullptr && r->m_state == GC_REQ_STATE_SENT)
        r->OnText(text);
}

void GcRequestAddress(uint32_t id, uint32_t value, const NetAddr* address, uint32_t code)
{
    CGcRequest* const r = GcRequestFind(id);
    if (r == nullptr || r->m_state != GC_REQ_STATE_SENT)
        return;
    // The address is delivered before the request is marked done, and even when code reports a
    // failure.
    r->OnAddress(address, value);
    r->m_state = GC_REQ_STATE_DONE;
    r->m_result = code;
}

// ---- Notifications ----------------------------------------------------------------

void GcRequestPost(uint32_t code, const void* data, uint32_t size)
{
    // Loaded once, so the pointer tested is the one called even if the hook changes meanwhile.
    // With neither hook nor main context the notification is dropped.
    if (const auto post = Q().post.load()) {
        post(code, data, size);
        return;
    }
    if (CEvtContext* const main = GcMainContext())
        EvtPost(main, 0, code, data, size);
}

void GcPostLoginState()
{
    const uint32_t loggedIn = GcIsLoggedIn();
    GcRequestPost(GC_NOTIFY_LOGGED_IN, &loggedIn, sizeof loggedIn);
}

void GcRequestSetPostHook(void (*post)(uint32_t code, const void* data, uint32_t size)) { Q().post = post; }

void GcRequestTestSetCounter(uint32_t value) { Q().counter = value; }
