// Ctf: the text-services path of the input-method layer.
//
// Start-up creates the framework's objects in order and stops at the first
// failure that matters (the keystroke manager and the edit document may be
// missing); activation binds the text store to the game window. The sinks
// the framework calls (end of an edit session, UI elements, profile
// activation, compartment changes) turn what they are told into the layer's
// private messages, which the OS input queue carries to the translator. No
// private message is sent while shutting down.
#include "Products/Kv/Shell/Ctf.h"

#include "Base/platform/OsInput.h"
#include "Base/rtl/Mem.h"
#include "Host/HostTsf.h"
#include "Products/Kv/Shell/CtfStore.h"
#include "Products/Kv/Shell/ImeInput.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Connects the host's text-services callbacks and the game's edit control through one shared
// state, g. Edits flow from EndEdit into the text store, whose snapshot is then posted. Candidate
// and reading elements run through begin, update and end callbacks, which hide the processor's own
// window and post its content instead. CtfInitialize comes first and registers the callbacks,
// CtfActivate then creates the store, and CtfShutdown puts g back to its defaults so that the
// cycle can start again. Calls that need the store do nothing while it is null.
constexpr HostGuid kSimplifiedNoLayout {0x414AC301, 0x8D95, 0x43C8, {0x99, 0xD0, 0x3F, 0x25, 0xE4, 0x07, 0x69, 0x45}};
constexpr HostGuid kProfileNoFlag2 {0x037B2C25, 0x480C, 0x4D7F, {0xB0, 0x27, 0xD6, 0xCA, 0x6B, 0x69, 0x78, 0x8A}};

// CtfShutdown assigns a fresh CtfState over this one, so the default of each field must describe
// the layer before start-up.
struct CtfState {
    bool initialized = false;
    bool shuttingDown = false;
    bool editFocused = false;
    // True lets the input processor draw its own windows; the three element callbacks then return
    // early and post nothing.
    bool windowedUi = false;
    HHostWnd wnd = nullptr;
    CoTextStoreACP* store = nullptr;
    uint32_t clientId = 0;
    bool contextMade = false;
    uint32_t lastElement = 0;
    // Counts the candidate elements begun while hidden and not yet ended. Closing and selecting
    // candidates do nothing while it is zero.
    uint32_t candidatesOpen = 0;
    bool shownOnce = false;
    uint32_t layoutFlag = 0;
    uint32_t flag2 = 1;
};

CtfState g;

// Takes over the block. During shutdown no message will carry it, so it is freed here; otherwise
// its address travels in the message and it must stay allocated after the return.
void Post(uint32_t message, void* block)
{
    if (g.shuttingDown) {
        MemFree(block);
        return;
    }
    const OsRawMsg raw {g.wnd, message, 0, 0, reinterpret_cast<uintptr_t>(block)};
    OsPostInputMsg(&raw);
}

void PostRecord(uint32_t type, int32_t x, uint32_t a, uint32_t b)
{
    // Checked before allocating, although Post checks again, so that no record is made just to be
    // freed.
    if (g.shuttingDown)
        return;
    auto* record = static_cast<OsInputRecord*>(MEM_ALLOC(sizeof(OsInputRecord), MEM_FLAG_ZERO));
    record->type = type;
    record->x = x;
    record->value = a;
    record->flags = b;
    Post(IME_MSG_RECORD, record);
}

void SendState(uint16_t language)
{
    if (!g.editFocused)
        return;
    uint32_t open = 0;
    // The low ten bits hold the primary language: 0x0412 gives 0x12, Korean. Its open state sits
    // in a compartment of its own and counts as open only when the value is exactly 1.
    if ((language & 0x3FFu) == 0x12) {
        uint32_t value = 0;
        open = HostTsfGetCompartment(HOST_GUID_COMPARTMENT_KOREAN_OPEN, &value) && value == 1 ? 1 : 0;
    } else if (!HostTsfGetCompartment(HOST_GUID_COMPARTMENT_OPENCLOSE, &open)) {
        // A failed read is reported as closed.
        open = 0;
    }
    PostRecord(IME_REC_STATE, 1, open, ImeKindOfLanguage(language));
}

void EndEdit(const HostTsfRange* ranges, const uint32_t* atoms, uint32_t count)
{
    if (g.store == nullptr)
        return;
    // Both vectors grow together, so classes[i] belongs to kept[i]. Of three ranges where the
    // second is empty, two pairs remain.
    std::vector<HostTsfRange> kept;
    std::vector<uint32_t> classes;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t cls = 0;
        if (ranges[i].length != 0 && HostTsfGetAttributeClass(atoms[i], &cls)) {
            kept.push_back(ranges[i]);
            classes.push_back(cls);
        }
    }
    g.store->ApplyAttributes(kept.data(), classes.data(), static_cast<uint32_t>(kept.size()));
    // The snapshot is taken after the attributes are applied, so its runs show the new classes. It
    // is posted even when no range was kept, because text or selection may still have changed.
    Post(IME_MSG_COMPOSITION, g.store->Snapshot());
}

uint32_t LayoutFlag(const HostTsfElement& e)
{
    const uint16_t language = HostTsfGetLanguage();
    const uint32_t primary = language & 0x3FFu;
    // 0x0804 has primary language 4 and the 0x800 bit, so the profile decides. 0x0404 lacks that
    // bit and gets 1 below, as does Japanese 0x0411; Korean 0x0412 gets 0.
    if (primary == 4 && (language & 0x800u) != 0)
        return e.guid == kSimplifiedNoLayout ? 0 : 1;
    return primary == 4 || primary == 0x11 ? 1 : 0;
}

void BeginElement(uint32_t id, int32_t* show)
{
    *show = 1;
    if (g.windowedUi)
        return;
    const HostTsfElement* e = HostTsfGetElement(id);
    if (e == nullptr)
        return;
    // From here on the element is drawn by the game, so the processor is told not to show it.
    g.lastElement = id;
    *show = 0;
    if (e->candidates) {
        g.layoutFlag = LayoutFlag(*e);
        g.candidatesOpen++;
    }
}

// Rebuilds the element's page index: pages of 10 when any page held at least 10, else 9.
void SetPageIndex(HostTsfElement* e)
{
    uint32_t size = 9;
    for (uint32_t i = 0; i < e->pageCount; i++) {
        const uint32_t from = e->pageStarts[i];
        // The last page has no following start and ends at the candidate count. Starts 0 and 5
        // with 12 candidates give pages of 5 and 7, so the size stays 9 and the new starts are 0
        // and 9.
        const uint32_t to = i + 1 < e->pageCount ? e->pageStarts[i + 1] : e->count;
        // The first test keeps the unsigned subtraction from wrapping when the starts do not
        // ascend.
        if (to > from && to - from >= 10)
            size = 10;
    }
    // Cleared only now, because the scan above still reads the old index.
    e->pageCount = 0;
    for (uint32_t start = 0; start < e->count && e->pageCount < 64; start += size)
        e->pageStarts[e->pageCount++] = start;
}

void* CandidateRecord(const HostTsfElement& e)
{
    // A current page past the end is pulled back to the last page, and an empty index counts as
    // page 0.
    const uint32_t page = std::min(e.currentPage, e.pageCount == 0 ? 0u : e.pageCount - 1);
    const uint32_t start = e.pageCount == 0 ? 0 : std::min(e.pageStarts[page], e.count);
    uint32_t stop = page + 1 < e.pageCount ? e.pageStarts[page + 1] : e.count;
    // Keeps start <= stop <= count even for a page index that disagrees with the count, so the
    // subtraction below cannot wrap.
    stop = std::min(std::max(stop, start), e.count);
    const uint32_t taken = std::min(stop - start, IME_CANDIDATE_MAX);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(IME_CANDIDATE_RECORD, MEM_FLAG_ZERO));
    auto* strings = reinterpret_cast<char16_t*>(block + IME_CANDIDATE_HEADER);
    uint32_t units = 0;
    for (uint32_t i = 0; i < taken; i++) {
        const char16_t* s = e.strings[start + i];
        // Spaces and control characters are dropped. A null string still adds its terminator, so
        // the number of packed strings matches the taken count.
        for (uint32_t k = 0; s != nullptr && k < IME_TEXT_MAX && s[k] != 0; k++) {
            if (s[k] > 32)
                strings[units++] = s[k];
        }
        strings[units++] = 0;
    }
    // The sixth word is at least 9 while the seventh is the real number of strings: a page of 5
    // gives 9 and 5. The last word is the size of the packed strings in bytes.
    const uint32_t words[8] = {g.layoutFlag, e.count, g.flag2, static_cast<uint32_t>(e.selection), start,
                               std::max(taken, 9u), taken, units * 2};
    std::memcpy(block, words, sizeof words);
    return block;
}

void* ReadingRecord(const HostTsfElement& e)
{
    const char16_t* s = e.count != 0 ? e.strings[0] : u"";
    uint32_t n = 0;
    while (s[n] != 0 && n < IME_TEXT_MAX)
        n++;
    // Each unit gets a four-byte slot, so 3 units need 12 bytes after the header. Only two bytes
    // per slot are copied below; the zeroed allocation supplies the rest.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(IME_READING_HEADER + n * 4, MEM_FLAG_ZERO));
    const uint32_t words[4] = {e.vertical ? 0u : 1u, n, static_cast<uint32_t>(e.errorIndex), n * 4};
    std::memcpy(block, words, sizeof words);
    for (uint32_t i = 0; i < n; i++)
        std::memcpy(block + IME_READING_HEADER + i * 4, &s[i], 2);
    return block;
}

void UpdateElement(uint32_t id)
{
    if (g.windowedUi)
        return;
    HostTsfElement* e = HostTsfGetElement(id);
    if (e == nullptr)
        return;
    if (!e->candidates) {
        Post(IME_MSG_READING_SHOWN, ReadingRecord(*e));
        return;
    }
    // The page index is rebuilt only when the strings changed, and before CandidateRecord reads
    // it.
    if ((e->updatedFlags & HOST_TF_CLUIE_STRING) != 0)
        SetPageIndex(e);
    Post(g.shownOnce ? IME_MSG_CANDIDATES : IME_MSG_CANDIDATES_FIRST, CandidateRecord(*e));
    g.shownOnce = true;
}

void EndElement(uint32_t id)
{
    if (g.windowedUi)
        return;
    const HostTsfElement* e = HostTsfGetElement(id);
    if (e == nullptr)
        return;
    if (!e->candidates) {
        Post(IME_MSG_READING_CLOSED, nullptr);
        return;
    }
    // An element begun while windowed UI was allowed was never counted; without this test its end
    // would wrap the counter.
    if (g.candidatesOpen == 0)
        return;
    // Only the end of the last open element posts the close, and the next list starts again with
    // the first-time message.
    if (--g.candidatesOpen == 0) {
        g.shownOnce = false;
        Post(IME_MSG_CANDIDATES_CLOSED, nullptr);
    }
}

void ProfileActivated(bool keyboard, bool inputProcessor, uint16_t language, const HostGuid& profile, bool active)
{
    if (!active || !keyboard)
        return;
    // A plain keyboard layout has no input processor, so the state goes out for language 0 and
    // flag2 keeps its value.
    if (!inputProcessor) {
        SendState(0);
        return;
    }
    SendState(language);
    g.flag2 = profile == kProfileNoFlag2 ? 0 : 1;
}

void CompartmentChanged(const HostGuid& compartment)
{
    const uint16_t language = HostTsfGetLanguage();
    // Under Korean, SendState reads only the Korean compartment, so changes to others would just
    // repeat the same state.
    if ((language & 0x3FFu) == 0x12 && !(compartment == HOST_GUID_COMPARTMENT_KOREAN_OPEN))
        return;
    SendState(language);
}

// The initializer is positional, so the order must follow the members of HostTsfSinks. The table
// is registered by address and needs static lifetime.
const HostTsfSinks kSinks {&EndEdit, &BeginElement, &UpdateElement, &EndElement, &ProfileActivated, &CompartmentChanged};

} // namespace

void CtfAnnounceSelection(int32_t activeEnd, int32_t start, int32_t end)
{
    if (g.editFocused)
        PostRecord(IME_REC_SELECTION, activeEnd, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
}

int CtfInitialize()
{
    g.shuttingDown = false;
    HostTsfCoInitialize();
    // Set before the first object is created, so that CtfShutdown also cleans up after a start
    // that failed halfway.
    g.initialized = true;
    if (!HostTsfCreate(HOST_TSF_THREAD_MGR) || !HostTsfCreate(HOST_TSF_CATEGORY_MGR))
        return 0;
    HostTsfCreate(HOST_TSF_KEYSTROKE_MGR);   // typing still works without it
    if (!HostTsfCreate(HOST_TSF_MESSAGE_PUMP) || !HostTsfCreate(HOST_TSF_DISPLAY_ATTRIBUTE_MGR) ||
        !HostTsfCreate(HOST_TSF_EMPTY_DOCUMENT))
        return 0;
    HostTsfCreate(HOST_TSF_EDIT_DOCUMENT);   // without it the store gets no updates
    if (!HostTsfCreate(HOST_TSF_UI_ELEMENT_SINK))
        return 0;
    HostTsfSetSinks(&kSinks);
    if (!HostTsfCreate(HOST_TSF_PROFILES) || !HostTsfCreate(HOST_TSF_PROFILE_SINK))
        return 0;
    return 1;
}

void CtfActivate(HHostWnd wnd)
{
    g.wnd = wnd;
    g.clientId = HostTsfActivate(4);
    if (g.store == nullptr)
        g.store = new CoTextStoreACP(wnd);
    g.contextMade = HostTsfCreateContext(g.clientId, g.store);
}

void CtfShutdown()
{
    if (!g.initialized)
        return;
    // Set before the teardown, so that callbacks arriving during it post nothing.
    g.shuttingDown = true;
    HostTsfPopContexts();
    // Released rather than deleted, since others may still hold references to the store.
    if (g.store != nullptr)
        g.store->Release();
    g.store = nullptr;
    for (HostTsfObject o : {HOST_TSF_DISPLAY_ATTRIBUTE_MGR, HOST_TSF_EMPTY_DOCUMENT, HOST_TSF_EDIT_DOCUMENT,
                            HOST_TSF_MESSAGE_PUMP, HOST_TSF_KEYSTROKE_MGR, HOST_TSF_CATEGORY_MGR,
                            HOST_TSF_UI_ELEMENT_SINK, HOST_TSF_PROFILE_SINK, HOST_TSF_PROFILES})
        HostTsfRelease(o);
    HostTsfSetSinks(nullptr);
    HostTsfDeactivate();
    HostTsfRelease(HOST_TSF_THREAD_MGR);
    HostTsfCoUninitialize();
    // Also clears initialized, which makes a second shutdown return at once.
    g = CtfState {};
}

void CtfFocusEdit()
{
    HostTsfSetFocus(1);
    // Must precede SendState, which sends nothing while the edit is unfocused.
    g.editFocused = true;
    SendState(HostTsfGetLanguage());
}

void CtfFocusEmpty()
{
    HostTsfSetFocus(0);
    g.editFocused = false;
}

int CtfIsEditFocused()
{
    return g.editFocused ? 1 : 0;
}

int CtfPeekMessage(HostMsg* msg)
{
    return HostTsfIsLive(HOST_TSF_MESSAGE_PUMP) && HostTsfPeekMessage(msg, false) ? 1 : 0;
}

int CtfGetMessage(HostMsg* msg)
{
    return HostTsfIsLive(HOST_TSF_MESSAGE_PUMP) && HostTsfPeekMessage(msg, true) ? 1 : 0;
}

int CtfKeyDown(HostWParam wParam, HostLParam)
{
    const uint32_t key = static_cast<uint32_t>(wParam);
    // The key is processed only when the test call accepts it; both must succeed for it to count
    // as eaten.
    return HostTsfTestKey(key, true) && HostTsfProcessKey(key, true) ? 1 : 0;
}

int CtfKeyUp(HostWParam wParam, HostLParam)
{
    const uint32_t key = static_cast<uint32_t>(wParam);
    return HostTsfTestKey(key, false) && HostTsfProcessKey(key, false) ? 1 : 0;
}

void CtfSetText(const char16_t* units, uint32_t count)
{
    if (g.store != nullptr)
        g.store->SetEditText(units, count);
}

void CtfSetSelection(uint32_t caret, uint32_t anchor, uint32_t active)
{
    if (g.store != nullptr)
        g.store->SetEditSelection(caret, anchor, active);
}

void CtfSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (g.store != nullptr)
        g.store->SetCaretRect(HostRect {left, top, right, bottom});
}

void CtfCloseCandidates()
{
    if (g.candidatesOpen != 0)
        HostTsfElementAbort(g.lastElement);
}

void CtfSelectCandidate(uint32_t index)
{
    if (g.candidatesOpen != 0)
        HostTsfElementSelect(g.lastElement, index);
}

void CtfTerminateComposition()
{
    if (g.store != nullptr)
        g.store->ClearComposing();
    HostTsfTerminateComposition();
}

void CtfSetFullscreen(int fullscreen)
{
    const bool allowed = fullscreen == 0;
    if (allowed == g.windowedUi)
        return;
    // Done before the mode changes: an element that ends during termination must still reach
    // EndElement's counting, which is skipped once windowed UI is allowed.
    CtfTerminateComposition();
    g.windowedUi = allowed;
}

CoTextStoreACP* CtfGetStore()
{
    return g.store;
}
