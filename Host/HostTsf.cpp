// The text-services framework stand-in.
//
// How it works: the framework objects are flags with failure switches; the
// edit document holds one context whose sink (FrameworkSink below) is
// advised on the client's text store. The scripted input processor edits the
// store only from inside OnLockGranted, as the framework does: a compose or
// commit asks for an asynchronous read-write lock, and the edit runs when the
// store grants it (at once, or when the store's current lock is released).
// Candidate and reading elements are records kept by id; the client's sinks
// are called on the calling thread.
//
// Differences from Windows: see HostTsf.h. One context, one composition.
#include "Host/HostTsf.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// Plays the framework's side towards a client text store and lets a script drive it. Everything
// works on the single unsynchronised state behind S(), so calls belong on one thread at a time. An
// edit needs COM, the thread manager, the edit document, a context and focus 1, set up in that
// order up to the context. It then goes through Request's queue to the store's RequestLock, comes
// back through FrameworkSink::OnLockGranted into RunEdit, and is reported to the composition sink
// and the endEdit callback. Languages, compartments and elements are plain records whose changes
// are announced through HostTsfSinks.
const HostGuid HOST_IID_TEXTSTOREACP {0x28888FE3, 0xC2A0, 0x483A, {0xA3, 0xEA, 0x8C, 0xB1, 0xCE, 0x51, 0xFF, 0x3D}};
const HostGuid HOST_IID_TEXTSTOREACPSINK {0x22D44C94, 0xA419, 0x4542, {0xA2, 0x72, 0xAE, 0x26, 0x09, 0x3E, 0xCE, 0xCF}};
const HostGuid HOST_IID_TEXTSTOREACPSERVICES {0xAA80E901, 0x2021, 0x11D2, {0x93, 0xE0, 0x00, 0x60, 0xB0, 0x67, 0xB8, 0x6E}};
const HostGuid HOST_IID_COMPOSITIONSINK {0x5F20AA40, 0xB57A, 0x4F34, {0x96, 0xAB, 0x35, 0x76, 0xF3, 0x77, 0xCC, 0x79}};
const HostGuid HOST_IID_DATAOBJECT {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const HostGuid HOST_GUID_COMPARTMENT_OPENCLOSE {0x58273AAD, 0x01BB, 0x4164, {0x95, 0xC6, 0x75, 0x5B, 0xA0, 0xB5, 0x16, 0x2D}};
const HostGuid HOST_GUID_COMPARTMENT_KOREAN_OPEN {0x91656349, 0x4BA9, 0x4143, {0xA1, 0xAE, 0x7F, 0xBC, 0x20, 0xB6, 0x31, 0xBC}};

namespace {

// Orders by raw bytes, not by field value: on a little-endian machine a first field of 0x100 sorts
// before 0x001. The compartment map needs only a consistent order in which equal GUIDs are not
// less than each other.
bool GuidLess(const HostGuid& a, const HostGuid& b)
{
    return std::memcmp(&a, &b, sizeof a) < 0;
}

struct GuidOrder {
    bool operator()(const HostGuid& a, const HostGuid& b) const { return GuidLess(a, b); }
};

// An edit the input processor makes once it holds a lock.
struct PendingEdit {
    bool commit = false;
    // Takes precedence: RunEdit moves the selection and returns, ignoring commit, text and atom.
    // start and end are read for this kind of edit only.
    bool select = false;
    int32_t start = 0;
    int32_t end = 0;
    std::u16string text;
    uint32_t atom = 0;
};

// element.strings points into pointers, and pointers points into strings. A copied record would
// still point into the old one, so fill records in place with CopyElement; std::map keeps its
// nodes at a fixed address.
struct ElementRecord {
    HostTsfElement element {};
    std::vector<std::u16string> strings;
    std::vector<const char16_t*> pointers;
};

class FrameworkSink;

struct TsfState {
    bool live[HOST_TSF_OBJECT_COUNT] = {};
    // Checked by HostTsfCreate only; setting a switch does not end an object that is already live.
    bool fail[HOST_TSF_OBJECT_COUNT] = {};
    bool com = false;
    bool active = false;
    HostTsfSinks sinks {};
    IHostTextStoreAcp* store = nullptr;
    FrameworkSink* sink = nullptr;
    // -1 until HostTsfSetFocus is called. Edits and eaten keys need the value 1.
    int32_t focus = -1;
    uint16_t language = 0x0409;
    std::map<HostGuid, uint32_t, GuidOrder> compartments;
    std::set<uint32_t> eaten;
    std::map<uint32_t, uint32_t> attributeClasses;
    std::map<uint32_t, ElementRecord> elements;
    uint32_t nextElement = 1;
    bool composing = false;
    // Start and length, unlike HostTsSelection, which holds start and end. It keeps its last value
    // after the composition ends.
    HostTsfRange composition {0, 0};
    std::vector<PendingEdit> pending;
    uint32_t layoutChanges = 0;
    uint32_t aborts = 0;
    int32_t lastSelected = -1;
};

TsfState& S()
{
    static TsfState state;
    return state;
}

// Asks the store afresh on each call. Null means no context or no such interface. The pointer is
// borrowed, so callers must not release it.
IHostCompositionSink* CompositionSink()
{
    void* out = nullptr;
    if (S().store == nullptr || S().store->QueryInterface(HOST_IID_COMPOSITIONSINK, &out) != HOST_S_OK)
        return nullptr;
    auto* sink = static_cast<IHostCompositionSink*>(out);
    sink->Release();   // the store keeps itself alive while advised
    return sink;
}

void EndComposition()
{
    if (!S().composing)
        return;
    // Cleared before the callback, so a client that calls HostTsfTerminateComposition from
    // OnEndComposition gets no second notification.
    S().composing = false;
    if (IHostCompositionSink* sink = CompositionSink())
        sink->OnEndComposition(&S().composition);
}

// Runs one edit under the lock the store granted.
void RunEdit(const PendingEdit& edit)
{
    IHostTextStoreAcp* store = S().store;
    IHostCompositionSink* owner = CompositionSink();
    if (store == nullptr || owner == nullptr)
        return;
    if (edit.select) {
        const HostTsSelection sel {edit.start, edit.end, HOST_TS_AE_END, 0};
        store->SetSelection(1, &sel);
        return;
    }
    // The first edit opens a composition over the current selection: a selection of 3 to 5 becomes
    // the range {3, 2}. The client can refuse by leaving ok at 0, and the text is then dropped.
    if (!S().composing) {
        HostTsSelection sel {};
        uint32_t fetched = 0;
        store->GetSelection(0, 1, &sel, &fetched);
        const HostTsfRange range {sel.start, sel.end - sel.start};
        int32_t ok = 0;
        owner->OnStartComposition(&range, &ok);
        if (ok == 0)
            return;
        S().composing = true;
        S().composition = range;
    }
    // Select the composition, then insert over it.
    const HostTsSelection over {S().composition.start, S().composition.start + S().composition.length, HOST_TS_AE_END, 0};
    // Each compose replaces the whole composition. If "ab" was inserted at 4 and the store
    // reported 4 to 6, the composition is {4, 2}; composing "abc" next selects 4 to 6, and a
    // reported 4 to 7 makes it {4, 3}.
    store->SetSelection(1, &over);
    int32_t start = 0;
    int32_t end = 0;
    HostTsTextChange change {};
    store->InsertTextAtSelection(0, edit.text.data(), static_cast<uint32_t>(edit.text.size()), &start, &end, &change);
    // Kept because OnUpdateComposition takes both the range before the insertion and the one after
    // it.
    const HostTsfRange old = S().composition;
    S().composition = HostTsfRange {start, end - start};
    if (edit.commit) {
        EndComposition();
    } else {
        owner->OnUpdateComposition(&old, &S().composition);
    }
    if (S().sinks.endEdit != nullptr) {
        // A local copy, so the callback's range stays the same if the client causes further edits.
        // The last argument is 1 for a compose, which carries an atom, and 0 for a commit.
        const HostTsfRange range = S().composition;
        S().sinks.endEdit(&range, &edit.atom, edit.commit ? 0u : 1u);
    }
}

// The framework's sink on the client's store.
class FrameworkSink final : public IHostTextStoreAcpSink {
public:
    HostHResult QueryInterface(const HostGuid& iid, void** out) override
    {
        if (iid == HOST_IID_IUNKNOWN || iid == HOST_IID_TEXTSTOREACPSINK || iid == HOST_IID_TEXTSTOREACPSERVICES) {
            *out = this;
            AddRef();
            return HOST_S_OK;
        }
        *out = nullptr;
        return static_cast<HostHResult>(HOST_E_NOINTERFACE);
    }
    uint32_t AddRef() override { return ++refs_; }
    // Reaching 0 deletes nothing: the state owns the sink, reuses it for later contexts, and
    // HostTsfReset deletes it.
    uint32_t Release() override { return --refs_; }
    HostHResult OnTextChange(uint32_t, const HostTsTextChange*) override { return HOST_S_OK; }
    HostHResult OnSelectionChange() override { return HOST_S_OK; }
    HostHResult OnLayoutChange(uint32_t, uint32_t) override
    {
        S().layoutChanges++;
        return HOST_S_OK;
    }
    HostHResult OnStatusChange(uint32_t) override { return HOST_S_OK; }
    HostHResult OnAttrsChange(int32_t, int32_t, uint32_t, const HostGuid*) override { return HOST_S_OK; }
    HostHResult OnLockGranted(uint32_t flags) override
    {
        // All bits of the read-write flag must be present. A read-only grant leaves the queue
        // untouched for a later one.
        if ((flags & HOST_TS_LF_READWRITE) != HOST_TS_LF_READWRITE)
            return HOST_S_OK;
        std::vector<PendingEdit> edits;
        // The queue is emptied first because the callbacks in RunEdit may queue further edits, and
        // growing the vector during the loop would invalidate its iterators. Such edits wait for
        // another grant.
        edits.swap(S().pending);
        for (const PendingEdit& e : edits)
            RunEdit(e);
        return HOST_S_OK;
    }
    HostHResult OnStartEditTransaction() override { return HOST_S_OK; }
    HostHResult OnEndEditTransaction() override { return HOST_S_OK; }

private:
    uint32_t refs_ = 1;
};

HostHResult Request(const PendingEdit& edit)
{
    if (S().store == nullptr || S().focus != 1)
        return static_cast<HostHResult>(HOST_E_FAIL);
    // Queued before the lock is requested, since the store may call OnLockGranted from inside
    // RequestLock and the edit must already be there.
    S().pending.push_back(edit);
    HostHResult session = 0;
    const HostHResult hr = S().store->RequestLock(HOST_TS_LF_READWRITE, &session);
    // hr tells whether the request was accepted; session carries the store's result for the lock
    // itself.
    return hr != HOST_S_OK ? hr : session;
}

// Deep-copies the element, so the caller's strings may go away afterwards. The source strings must
// not be the record's own, because those are cleared before the copy.
void CopyElement(ElementRecord* r, const HostTsfElement& element)
{
    r->element = element;
    r->strings.clear();
    for (uint32_t i = 0; i < element.count; i++)
        r->strings.emplace_back(element.strings[i]);
    // Pointers are taken only once all strings are in place: growing the vector moves the strings,
    // and short ones hold their characters inside the object.
    r->pointers.clear();
    for (const auto& s : r->strings)
        r->pointers.push_back(s.c_str());
    r->element.strings = r->pointers.data();
}

} // namespace

bool HostTsfCoInitialize()
{
    S().com = true;
    return true;
}

void HostTsfCoUninitialize()
{
    S().com = false;
}

// Needs HostTsfCoInitialize first, and a live thread manager for every other object. A refused
// call leaves the live flags as they were.
bool HostTsfCreate(HostTsfObject object)
{
    if (object >= HOST_TSF_OBJECT_COUNT || S().fail[object] || !S().com)
        return false;
    if (object != HOST_TSF_THREAD_MGR && !S().live[HOST_TSF_THREAD_MGR])
        return false;
    S().live[object] = true;
    return true;
}

void HostTsfRelease(HostTsfObject object)
{
    if (object < HOST_TSF_OBJECT_COUNT)
        S().live[object] = false;
}

bool HostTsfIsLive(HostTsfObject object)
{
    return object < HOST_TSF_OBJECT_COUNT && S().live[object];
}

void HostTsfSetFailure(HostTsfObject object, bool fail)
{
    if (object < HOST_TSF_OBJECT_COUNT)
        S().fail[object] = fail;
}

void HostTsfSetSinks(const HostTsfSinks* sinks)
{
    S().sinks = sinks != nullptr ? *sinks : HostTsfSinks {};
}

uint32_t HostTsfActivate(uint32_t)
{
    if (!S().live[HOST_TSF_THREAD_MGR])
        return 0;
    S().active = true;
    // A fixed non-zero id; 0 means failure, and HostTsfCreateContext rejects it as a client id.
    return 0x5A;
}

void HostTsfDeactivate()
{
    S().active = false;
}

bool HostTsfCreateContext(uint32_t clientId, IHostTextStoreAcp* store)
{
    if (!S().live[HOST_TSF_EDIT_DOCUMENT] || clientId == 0 || store == nullptr || S().store != nullptr)
        return false;
    if (S().sink == nullptr)
        S().sink = new FrameworkSink;
    // The store is recorded only after it accepts the sink, so a refusal leaves no context behind
    // and the call can be repeated.
    if (store->AdviseSink(HOST_IID_TEXTSTOREACPSINK, S().sink, 0xFF) != HOST_S_OK)
        return false;
    // This reference is given back by HostTsfPopContexts.
    store->AddRef();
    S().store = store;
    return true;
}

void HostTsfPopContexts()
{
    if (S().store == nullptr)
        return;
    // Unadvised before the release, which may drop the last reference to the store. An open
    // composition is forgotten without an OnEndComposition call.
    S().store->UnadviseSink(S().sink);
    S().store->Release();
    S().store = nullptr;
    S().composing = false;
}

void HostTsfSetFocus(uint32_t document)
{
    S().focus = static_cast<int32_t>(document);
}

int32_t HostTsfGetFocus()
{
    return S().focus;
}

bool HostTsfPeekMessage(HostMsg* msg, bool remove)
{
    return HostPeekMessage(msg, nullptr, 0, 0, remove ? HOST_PM_REMOVE : HOST_PM_NOREMOVE);
}

bool HostTsfTestKey(uint32_t virtualKey, bool)
{
    return S().live[HOST_TSF_KEYSTROKE_MGR] && S().focus == 1 && S().eaten.count(virtualKey) != 0;
}

// Gives the same answer as the test and starts no edit; the script makes the resulting edit itself
// with HostTsfCompose or HostTsfCommit.
bool HostTsfProcessKey(uint32_t virtualKey, bool down)
{
    return HostTsfTestKey(virtualKey, down);
}

uint16_t HostTsfGetLanguage()
{
    return S().language;
}

// Returns false, with value untouched, for a compartment that was never set.
bool HostTsfGetCompartment(const HostGuid& compartment, uint32_t* value)
{
    auto it = S().compartments.find(compartment);
    if (it == S().compartments.end())
        return false;
    *value = it->second;
    return true;
}

bool HostTsfGetAttributeClass(uint32_t atom, uint32_t* attributeClass)
{
    auto it = S().attributeClasses.find(atom);
    if (it == S().attributeClasses.end())
        return false;
    *attributeClass = it->second;
    return true;
}

// The pointer leads into the stored record: updates change it in place, and it is valid until
// HostTsfEndElement or HostTsfReset.
HostTsfElement* HostTsfGetElement(uint32_t id)
{
    auto it = S().elements.find(id);
    return it != S().elements.end() ? &it->second.element : nullptr;
}

void HostTsfElementAbort(uint32_t id)
{
    if (HostTsfGetElement(id) != nullptr)
        S().aborts++;
}

void HostTsfElementSelect(uint32_t id, uint32_t index)
{
    HostTsfElement* e = HostTsfGetElement(id);
    // With count 3, indexes 0 to 2 are accepted; others leave both the selection and
    // HostTsfLastSelected unchanged.
    if (e != nullptr && index < e->count) {
        e->selection = static_cast<int32_t>(index);
        S().lastSelected = static_cast<int32_t>(index);
    }
}

void HostTsfTerminateComposition()
{
    EndComposition();
}

void HostTsfReset()
{
    delete S().sink;
    S() = TsfState {};
}

void HostTsfActivateProfile(uint16_t language, bool inputProcessor, const HostGuid& profile)
{
    // Stored before the callback, so a client that calls HostTsfGetLanguage from it sees the new
    // language.
    S().language = language;
    if (S().sinks.profileActivated != nullptr)
        S().sinks.profileActivated(true, inputProcessor, language, profile, true);
}

void HostTsfSetCompartment(const HostGuid& compartment, uint32_t value)
{
    // Stored first because the callback passes only the GUID, and the client has to read the value
    // back.
    S().compartments[compartment] = value;
    if (S().sinks.compartmentChanged != nullptr)
        S().sinks.compartmentChanged(compartment);
}

void HostTsfSetKeyEaten(uint32_t virtualKey, bool eaten)
{
    if (eaten)
        S().eaten.insert(virtualKey);
    else
        S().eaten.erase(virtualKey);
}

HostHResult HostTsfCompose(const char16_t* text, uint32_t atom)
{
    PendingEdit edit;
    // Null counts as empty text, which empties the composition but does not end it.
    edit.text = text != nullptr ? text : u"";
    edit.atom = atom;
    return Request(edit);
}

// Without an open composition, the same edit starts one, inserts the text and ends it, so the
// client still sees both start and end.
HostHResult HostTsfCommit(const char16_t* text)
{
    PendingEdit edit;
    edit.commit = true;
    edit.text = text != nullptr ? text : u"";
    return Request(edit);
}

HostHResult HostTsfSelect(int32_t start, int32_t end)
{
    PendingEdit edit;
    edit.select = true;
    edit.start = start;
    edit.end = end;
    return Request(edit);
}

uint32_t HostTsfBeginElement(const HostTsfElement& element)
{
    const uint32_t id = S().nextElement++;
    // The record exists before beginElement runs, so the client can already fetch it by id. Its
    // answer in show is not used: updateElement follows either way.
    CopyElement(&S().elements[id], element);
    int32_t show = 1;
    if (S().sinks.beginElement != nullptr)
        S().sinks.beginElement(id, &show);
    if (S().sinks.updateElement != nullptr)
        S().sinks.updateElement(id);
    return id;
}

void HostTsfUpdateElement(uint32_t id, const HostTsfElement& element)
{
    auto it = S().elements.find(id);
    if (it == S().elements.end())
        return;
    CopyElement(&it->second, element);
    if (S().sinks.updateElement != nullptr)
        S().sinks.updateElement(id);
}

void HostTsfEndElement(uint32_t id)
{
    if (S().elements.count(id) == 0)
        return;
    // Called before the erase, so the client can still read the element while handling its end.
    if (S().sinks.endElement != nullptr)
        S().sinks.endElement(id);
    S().elements.erase(id);
}

uint32_t HostTsfLayoutChanges()
{
    return S().layoutChanges;
}

uint32_t HostTsfAborts()
{
    return S().aborts;
}

int32_t HostTsfLastSelected()
{
    return S().lastSelected;
}

void HostTsfSetAttributeClass(uint32_t atom, uint32_t attributeClass)
{
    S().attributeClasses[atom] = attributeClass;
}
