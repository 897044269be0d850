// ImeInput: the input-method layer of the game window.
//
// The Input Method Manager path works from the window messages the input
// method sends: the filter merges compositions and results into the mirror
// and builds the records at once (so each record shows the state of its own
// message, however late the queue is drained), queuing them as private
// messages just ahead of the message itself; the translator turns private
// messages and status notifications into input records. The text-services
// path (Ctf) queues the same private messages. imm32 is bound by name; a
// missing function does nothing and returns 0.
#include "Products/Kv/Shell/ImeInput.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Host/HostIme.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Host/HostText.h"
#include "Products/Kv/Shell/Ctf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// ---- imm32 binding -------------------------------------------------------------------

struct ImmApi {
    // Each slot takes its type from the Host declaration of the same function and stays null until
    // BindImm fills it. Code outside this table goes through Call, or tests the slot first, so an
    // unbound table is a valid state.
    decltype(&HostImmGetContext) getContext = nullptr;
    decltype(&HostImmReleaseContext) releaseContext = nullptr;
    decltype(&HostImmAssociateContext) associateContext = nullptr;
    decltype(&HostImmCreateContext) createContext = nullptr;
    decltype(&HostImmDestroyContext) destroyContext = nullptr;
    decltype(&HostImmGetCompositionStringW) getCompositionString = nullptr;
    decltype(&HostImmGetCandidateListW) getCandidateList = nullptr;
    decltype(&HostImmGetOpenStatus) getOpenStatus = nullptr;
    decltype(&HostImmGetConversionStatus) getConversionStatus = nullptr;
    decltype(&HostImmGetVirtualKey) getVirtualKey = nullptr;
    decltype(&HostImmGetIMEFileNameA) getImeFileName = nullptr;
    decltype(&HostImmNotifyIME) notifyIme = nullptr;
    decltype(&HostImmDisableTextFrameService) disableTextFrameService = nullptr;
    decltype(&HostCtfImmHideToolbarWnd) hideToolbar = nullptr;
    decltype(&HostCtfImmRestoreToolbarWnd) restoreToolbar = nullptr;
};

// Calls a bound function, or gives the neutral value when it is missing.
template <typename F, typename... A>
auto Call(F function, A... args)
{
    using R = decltype(function(args...));
    // A void result cannot be value-initialised, so that case needs its own branch; for other
    // types R {} gives 0, false or null.
    if constexpr (std::is_void_v<R>) {
        if (function != nullptr)
            function(args...);
    } else {
        return function != nullptr ? function(args...) : R {};
    }
}

// The cast is unchecked: the name has to belong to the function whose signature the slot carries.
template <typename F>
void Bind(F* slot, const char* name)
{
    *slot = reinterpret_cast<F>(HostImeGetProcAddress(name));
}

// The composition mirror.
struct ImeComposition {
    // The text holds its terminator from construction on, which ImeTextLength and ImeTextReplace
    // assert. Copying is deleted because two owners would free the same array.
    ImeComposition() { ImeTextInit(&text); }
    ~ImeComposition() { ImeTextFree(&text); }
    ImeComposition(const ImeComposition&) = delete;
    ImeComposition& operator=(const ImeComposition&) = delete;
    Array text;
    // start to end is the region the next composition or result string replaces; both count UTF-16
    // units from the beginning of text. They can lie past the text after ImeCompSetSelection, so
    // Merge clamps them before use.
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t cursor = 0;
    uint32_t composing = 0;
    uint32_t korean = 0;
    // Positions are absolute in text, not relative to start; filled only for Japanese.
    std::vector<ImeClause> clauses;
};

struct ImeState {
    // tsfAvailable says the text-services framework started; tsfMode says it is the path in use
    // now. The mode can change with each layout switch, the availability only at start-up and
    // shutdown.
    bool tsfAvailable = false;
    bool tsfMode = false;
    // The caller's wish, kept apart from the path in use so that a layout switch can apply it to
    // the new path.
    bool enabled = false;
    HHostWnd wnd = nullptr;
    bool contextsMade = false;
    // saved is the context the window had before MakeContexts detached it, and own is the one
    // created here. Both mean something only while contextsMade is true.
    HHostImc saved = 0;
    HHostImc own = 0;
    bool immBound = false;
    ImmApi imm;
    // False forces the next Refresh to work everything out again, even for an unchanged layout
    // handle.
    bool layoutKnown = false;
    HHostKbLayout layout = 0;
    uint32_t kind = IME_KIND_OTHER;
    uint32_t layoutFlag = 0;
    uint32_t flag2 = 1;
    uint32_t device = 0;
    // True when the Chinese IME file exports its own reading function; this decides between
    // reading strings and compositions, and whether a selection is reported.
    bool identified = false;
    bool candidateOpen = false;
    // barState is the value the hide call returned, and has to be handed back to the restore call.
    bool barHidden = false;
    uint32_t barState = 0;
    // Lives from ImeInitialize to ImeShutdown; the entry points test it for null to ignore calls
    // outside that span.
    ImeComposition* comp = nullptr;
    // The loaded IME file. getReading and showReading point into it, so all three are replaced or
    // cleared together.
    uintptr_t imeFile = 0;
    HostImeGetReadingStringFn getReading = nullptr;
    HostImeShowReadingWindowFn showReading = nullptr;
};

ImeState g;

// ---- Binding and layouts --------------------------------------------------------------

void BindImm()
{
    // Keeps library loads and frees paired: one HostImeLoadLibrary for each HostImeFreeLibrary in
    // UnbindImm.
    if (g.immBound)
        return;
    HostImeLoadLibrary();
    g.immBound = true;
    ImmApi& a = g.imm;
    Bind(&a.getContext, "ImmGetContext");
    Bind(&a.releaseContext, "ImmReleaseContext");
    Bind(&a.associateContext, "ImmAssociateContext");
    Bind(&a.createContext, "ImmCreateContext");
    Bind(&a.destroyContext, "ImmDestroyContext");
    Bind(&a.getConversionStatus, "ImmGetConversionStatus");
    Bind(&a.getOpenStatus, "ImmGetOpenStatus");
    Bind(&a.getCompositionString, "ImmGetCompositionStringW");
    Bind(&a.getCandidateList, "ImmGetCandidateListW");
    Bind(&a.getImeFileName, "ImmGetIMEFileNameA");
    Bind(&a.getVirtualKey, "ImmGetVirtualKey");
    Bind(&a.notifyIme, "ImmNotifyIME");
    Bind(&a.disableTextFrameService, "ImmDisableTextFrameService");
    Bind(&a.restoreToolbar, "CtfImmRestoreToolbarWnd");
    Bind(&a.hideToolbar, "CtfImmHideToolbarWnd");
    if (g.tsfAvailable)
        return;
    // The all-ones thread id asks for every thread of the process.
    Call(a.disableTextFrameService, UINT32_MAX);
    // Hiding is the only way used here to learn the toolbar's state, so both functions must exist
    // before it is tried. When bit 0 of the result is clear, the toolbar is put back at once and
    // ImeFocusChanged leaves it alone.
    if (a.hideToolbar != nullptr && a.restoreToolbar != nullptr) {
        g.barState = a.hideToolbar();
        g.barHidden = (g.barState & 1u) != 0;
        if (!g.barHidden)
            a.restoreToolbar(g.barState);
    }
}

void UnloadReadingFunctions();

// Takes down what BindImm set up. Contexts have to be dropped before this, since afterwards Call
// does nothing and they could no longer be restored or destroyed.
void UnbindImm()
{
    if (!g.immBound)
        return;
    UnloadReadingFunctions();
    // Cleared before the library goes, so no slot is left pointing into unloaded code.
    g.imm = ImmApi {};
    g.immBound = false;
    HostImeFreeLibrary();
}

// Compares the first n characters without ASCII case.
bool SamePrefix(const char* a, const char* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        const char x = static_cast<char>(a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]);
        const char y = static_cast<char>(b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i]);
        if (x != y)
            return false;
        // Both strings ended together before n characters, which counts as equal and keeps the
        // loop from reading past the terminators.
        if (x == 0)
            return true;
    }
    return true;
}

bool IsImeLayout(HHostKbLayout layout)
{
    return (layout & 0xE0000000u) != 0;
}

// The device value of a Chinese IME, with the known IME files' own values.
uint32_t DeviceValue(HHostKbLayout layout)
{
    // The mask drops the top three bits, the ones IsImeLayout tests: 0xE0040804 gives 4, which is
    // returned without looking at the file name.
    uint32_t device = static_cast<uint32_t>(layout >> 16) & 0x1FFFu;
    if (device <= 5)
        return device;
    char file[260] = {};
    Call(g.imm.getImeFileName, layout, file, 260u);
    struct Known {
        const char* name;
        uint32_t device;
    };
    static const Known known[] = {{"winabc.ime", 16}, {"chenhu4.ime", 32}, {"pyjj4.ime", 33}, {"unispim.ime", 34}};
    for (const Known& k : known) {
        // Five characters are compared, so any file name beginning with "winab" takes the value
        // 16. An empty name, left when the lookup fails, matches none and the layout's own number
        // is used.
        if (SamePrefix(file, k.name, 5))
            return k.device;
    }
    return device;
}

// The current IME's reading functions: the previous IME file is unloaded,
// the layout's own loaded, and its functions looked up (either may be absent).
void LoadReadingFunctions(HHostKbLayout layout)
{
    if (g.imeFile != 0)
        HostImeFreeImeFile(g.imeFile);
    // Cleared before the new lookup, so a layout without an IME file ends up with no reading
    // functions rather than the previous layout's.
    g.imeFile = 0;
    g.getReading = nullptr;
    g.showReading = nullptr;
    char file[260] = {};
    if (Call(g.imm.getImeFileName, layout, static_cast<char*>(file), 260u) == 0)
        return;
    g.imeFile = HostImeLoadImeFile(file);
    g.getReading = reinterpret_cast<HostImeGetReadingStringFn>(HostImeGetImeProc(g.imeFile, "GetReadingString"));
    g.showReading = reinterpret_cast<HostImeShowReadingWindowFn>(HostImeGetImeProc(g.imeFile, "ShowReadingWindow"));
}

// The function pointers are cleared with the file, so Refresh and Reading see the IME as having
// none.
void UnloadReadingFunctions()
{
    if (g.imeFile != 0)
        HostImeFreeImeFile(g.imeFile);
    g.imeFile = 0;
    g.getReading = nullptr;
    g.showReading = nullptr;
}

// Kind, flags and identification of the current layout (cached per handle).
void Refresh()
{
    const HHostKbLayout layout = HostImeGetLayout();
    if (g.layoutKnown && layout == g.layout)
        return;
    // Has to come before the identification below, which depends on whether getReading was found
    // for this layout.
    if (g.immBound)
        LoadReadingFunctions(layout);
    g.layoutKnown = true;
    g.layout = layout;
    g.flag2 = 1;
    g.identified = false;
    g.device = 0;
    // The low word is the language: 0x0804 splits into primary 4 and sub 2, 0x0404 into primary 4
    // and sub 1.
    const uint32_t language = static_cast<uint32_t>(layout) & 0xFFFFu;
    const uint32_t primary = language & 0x3FFu;
    const uint32_t sub = language >> 10;
    if ((language == 0x0404 || language == 0x0804) && IsImeLayout(layout)) {
        g.device = DeviceValue(layout);
        // An IME with its own reading function is identified. Without one
        // only known IME versions are, and the IME files here carry no
        // version resource, so they are not.
        g.identified = g.getReading != nullptr;
    }
    if (primary == 4 && sub == 1) {
        g.kind = IME_KIND_TRADITIONAL_CHINESE;
        g.layoutFlag = 1;
        if (((layout >> 16) & 0x1FFFu) == 6)
            g.flag2 = 0;
    } else if (primary == 4 && sub == 2) {
        g.kind = IME_KIND_SIMPLIFIED_CHINESE;
        // Depends on identified, so the block above has to run first; Traditional Chinese and
        // Japanese use 1 in either case.
        g.layoutFlag = g.identified ? 0 : 1;
    } else if (primary == 4) {
        g.kind = IME_KIND_OTHER;
    } else if (primary == 0x11) {
        g.kind = IME_KIND_JAPANESE;
        g.layoutFlag = 1;
    } else if (primary == 0x12) {
        g.kind = IME_KIND_KOREAN;
        g.layoutFlag = 0;
    } else {
        g.kind = IME_KIND_OTHER;
    }
}

// Returns 0 without a window, without a context or while imm32 is unbound. Each result is to be
// given back through ReleaseContext.
HHostImc WindowContext()
{
    return g.wnd != nullptr ? Call(g.imm.getContext, g.wnd) : 0;
}

void ReleaseContext(HHostImc imc)
{
    // Accepting 0 lets callers release on every path without testing first.
    if (imc != 0)
        Call(g.imm.releaseContext, g.wnd, imc);
}

// ---- Records --------------------------------------------------------------------------

void PostPrivate(uint32_t message, void* block, HostWParam wParam = 0, HostLParam lParam = 0)
{
    const OsRawMsg raw {g.wnd, message, wParam, lParam, reinterpret_cast<uintptr_t>(block)};
    OsPostInputMsg(&raw);
}

// Writes consecutive 32-bit values by memcpy, so at needs no alignment; the block must have 4
// bytes for each word.
void PutWords(uint8_t* at, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) {
        std::memcpy(at, &w, 4);
        at += 4;
    }
}

// Copies the whole mirror into one block: header words, text with terminator, then clauses. Later
// changes to the mirror leave the block untouched, which is what lets a queued record show the
// state of its own message.
void* Snapshot()
{
    const ImeComposition& c = *g.comp;
    // Three units of text take 8 bytes, the terminator included; the clauses start right behind
    // it.
    const uint32_t textBytes = (ImeTextLength(&c.text) + 1) * 2;
    const uint32_t clauseBytes = static_cast<uint32_t>(c.clauses.size() * sizeof(ImeClause));
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(IME_SNAPSHOT_HEADER + textBytes + clauseBytes, 0));
    PutWords(block, {c.start, c.end, c.cursor, c.composing, c.korean, static_cast<uint32_t>(c.clauses.size()),
                     textBytes, clauseBytes, textBytes + clauseBytes});
    std::memcpy(block + IME_SNAPSHOT_HEADER, ImeTextUnits(&c.text), textBytes);
    // An empty vector may give a null data pointer, which memcpy must not receive.
    if (clauseBytes != 0)
        std::memcpy(block + IME_SNAPSHOT_HEADER + textBytes, c.clauses.data(), clauseBytes);
    return block;
}

// Replaces the mirror's region start-end with s.
void Merge(const std::u16string& s)
{
    ImeComposition& c = *g.comp;
    const uint32_t length = ImeTextLength(&c.text);
    // ImeCompSetText can shorten the text and ImeCompSetSelection stores positions unchecked, so
    // the region is brought into range before ImeTextReplace asserts it. With 4 units of text, a
    // region of 6 to 9 becomes 4 to 4 and the string is appended.
    c.start = std::min(c.start, length);
    c.end = std::min(std::max(c.end, c.start), length);
    ImeTextReplace(&c.text, c.start, c.end, s.data(), static_cast<uint32_t>(s.size()));
}

// Asks for the size with no buffer, then for the data. Sizes are in bytes, so 6 means 3 units;
// zero, an error (negative) or an unbound function gives an empty string. The result is cut to
// IME_TEXT_MAX units.
std::u16string CompositionPart(HHostImc imc, uint32_t index)
{
    const int32_t bytes = Call(g.imm.getCompositionString, imc, index, static_cast<void*>(nullptr), 0u);
    if (bytes <= 0)
        return {};
    std::u16string s(static_cast<size_t>(bytes) / 2, u'\0');
    Call(g.imm.getCompositionString, imc, index, static_cast<void*>(s.data()), static_cast<uint32_t>(s.size() * 2));
    if (s.size() > IME_TEXT_MAX)
        s.resize(IME_TEXT_MAX);
    return s;
}

// The same two calls as CompositionPart for arrays: attributes come as one byte for each
// character, clause bounds as 32-bit offsets. Bytes that do not fill a whole element are dropped,
// and there is no length cap.
template <typename T>
std::vector<T> CompositionData(HHostImc imc, uint32_t index)
{
    const int32_t bytes = Call(g.imm.getCompositionString, imc, index, static_cast<void*>(nullptr), 0u);
    if (bytes <= 0)
        return {};
    std::vector<T> v(static_cast<size_t>(bytes) / sizeof(T));
    Call(g.imm.getCompositionString, imc, index, static_cast<void*>(v.data()), static_cast<uint32_t>(v.size() * sizeof(T)));
    return v;
}

void* ReadingRecord(const std::u16string& s, int32_t cursor, uint32_t horizontal)
{
    const uint32_t n = static_cast<uint32_t>(s.size());
    // Each unit gets a 4-byte slot of which 2 bytes are written, so the zeroed allocation supplies
    // the rest. Three units take 12 bytes after the header.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(IME_READING_HEADER + n * 4, MEM_FLAG_ZERO));
    PutWords(block, {horizontal, n, static_cast<uint32_t>(cursor), n * 4});
    for (uint32_t i = 0; i < n; i++)
        std::memcpy(block + IME_READING_HEADER + i * 4, &s[i], 2);
    return block;
}

// Turns the composition's clause bounds into ranges of the mirror. Needs start and end already set
// to the new composition, because both the clamping and the offsets use them.
void RebuildClauses(HHostImc imc)
{
    ImeComposition& c = *g.comp;
    c.clauses.clear();
    const std::vector<uint8_t> attributes = CompositionData<uint8_t>(imc, HOST_GCS_COMPATTR);
    const std::vector<uint32_t> bounds = CompositionData<uint32_t>(imc, HOST_GCS_COMPCLAUSE);
    const uint32_t length = c.end - c.start;
    // Neighbouring bounds form a clause, so n + 1 bounds give n clauses: with start 3 and length
    // 5, bounds 0, 2, 5 become 3-5 and 5-8. Fewer than two bounds give none.
    for (size_t i = 0; i + 1 < bounds.size() && c.clauses.size() < 256; i++) {
        const uint32_t from = std::min(bounds[i], length);
        // Raised to from and cut to length, so bounds that run backwards or too far still yield an
        // ordered range inside the composition.
        const uint32_t to = std::min(std::max(bounds[i + 1], from), length);
        // A clause takes the attribute of its first character; a missing one or a value above 5
        // becomes 6.
        const uint32_t attribute = from < attributes.size() && attributes[from] <= 5 ? attributes[from] : 6;
        c.clauses.push_back(ImeClause {c.start + from, c.start + to, attribute});
    }
}

// Applies one composition message to the mirror and queues a snapshot. One message can carry a
// result and a new composition, so the result is merged first and the composition then starts
// behind it.
void Composition(HostLParam flags)
{
    const HHostImc imc = WindowContext();
    if (imc == 0)
        return;
    ImeComposition& c = *g.comp;
    if ((flags & HOST_GCS_RESULTSTR) != 0) {
        const std::u16string result = CompositionPart(imc, HOST_GCS_RESULTSTR);
        Merge(result);
        // The region collapses behind the committed text: a 2-unit result at 3 leaves start, end
        // and cursor at 5, so the next composition is inserted there and does not overwrite it.
        c.start += static_cast<uint32_t>(result.size());
        c.end = c.start;
        c.cursor = c.start;
        c.composing = 0;
        c.clauses.clear();
    }
    if ((flags & HOST_GCS_COMPSTR) != 0) {
        const std::u16string s = CompositionPart(imc, HOST_GCS_COMPSTR);
        // Here the string goes out as a reading record with cursor word -1, and the string itself
        // is not merged into the mirror.
        if (g.kind == IME_KIND_TRADITIONAL_CHINESE && !g.identified) {
            // Shown as the reading string instead.
            PostPrivate(IME_MSG_READING, ReadingRecord(s, -1, 1));
            ReleaseContext(imc);
            return;
        }
        Merge(s);
        // The region now covers the new string, so the next composition message replaces it
        // instead of adding to it.
        c.end = c.start + static_cast<uint32_t>(s.size());
        uint32_t cursor = 0;
        // For this index the call returns the position itself rather than a byte count; negative
        // results become 0. It is relative to the composition, hence the addition of start below.
        if ((flags & HOST_GCS_CURSORPOS) != 0)
            cursor = static_cast<uint32_t>(std::max(0, Call(g.imm.getCompositionString, imc, uint32_t(HOST_GCS_CURSORPOS),
                                                             static_cast<void*>(nullptr), 0u)));
        c.cursor = c.start + std::min(cursor, static_cast<uint32_t>(s.size()));
        c.korean = g.kind == IME_KIND_KOREAN ? 1 : 0;
        c.composing = 1;
        // Runs after end is set, because the clauses are clamped to the region's length.
        if (g.kind == IME_KIND_JAPANESE)
            RebuildClauses(imc);
    }
    ReleaseContext(imc);
    PostPrivate(IME_MSG_COMPOSITION, Snapshot());
}

// Ends the composition without touching the text: the region collapses to its end, so later input
// is inserted behind what is there.
void ResetMirror()
{
    ImeComposition& c = *g.comp;
    c.start = c.end;
    c.cursor = 0;
    c.composing = 0;
    c.korean = 0;
    c.clauses.clear();
}

// Keeps the characters above 32 of a candidate, reading at most 255 units.
uint32_t CopyCandidate(const char16_t* s, const char16_t* limit, char16_t* out)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < IME_TEXT_MAX && s + i < limit && s[i] != 0; i++) {
        if (s[i] > 32)
            out[n++] = s[i];
    }
    out[n] = 0;
    return n + 1;
}

// Counts the units of candidate i in the raw list. Blanks count here, while CopyCandidate drops
// them. i must be below the list's count, which CandidateRecord has checked against the buffer.
uint32_t CandidateLength(const std::vector<uint8_t>& list, uint32_t i)
{
    uint32_t offset = 0;
    std::memcpy(&offset, list.data() + sizeof(HostCandidateList) + i * 4, 4);
    uint32_t n = 0;
    // The offset is rounded down to even and the loop stays inside the buffer, so a bad offset
    // gives a short or zero length. The byte sum is zero only when both bytes of the unit are.
    for (uint32_t at = offset & ~1u; at + 1 < list.size() && list[at] + list[at + 1] != 0 && n < IME_TEXT_MAX; at += 2)
        n++;
    return n;
}

// Pages formed by text length: a new page starts when the characters since
// the page's start pass 9; the page holding the selection is taken.
void PageByLength(const std::vector<uint8_t>& list, const HostCandidateList& h, uint32_t* pageStart, uint32_t* pageSize)
{
    uint32_t start = 0;
    uint32_t chars = 0;
    for (uint32_t i = 0; i < h.count; i++) {
        chars += CandidateLength(list, i);
        // The test i > start lets a single candidate longer than 9 units have a page of its own.
        if (chars > 9 && i > start) {
            // The selection lies before this new page, so the current start is the wanted one.
            if (h.selection < i)
                break;
            start = i;
            chars = CandidateLength(list, i);
        }
    }
    // Second pass: counts how many candidates fit from the chosen start, also limited to
    // IME_CANDIDATE_MAX.
    uint32_t stop = start;
    chars = 0;
    while (stop < h.count && stop - start < IME_CANDIDATE_MAX) {
        chars += CandidateLength(list, stop);
        if (chars > 9 && stop > start)
            break;
        stop++;
    }
    *pageStart = start;
    *pageSize = stop - start;
}

// Reads candidate list 0 and packs its visible page into one block, header words first and then
// the terminated strings back to back. Returns null when the list cannot be read or is malformed,
// and then nothing is queued.
void* CandidateRecord(HHostImc imc)
{
    const uint32_t size = Call(g.imm.getCandidateList, imc, 0u, static_cast<void*>(nullptr), 0u);
    if (size < sizeof(HostCandidateList))
        return nullptr;
    std::vector<uint8_t> list(size);
    // A different size means the list changed between the two calls, so the buffer cannot be
    // relied on.
    if (Call(g.imm.getCandidateList, imc, 0u, static_cast<void*>(list.data()), size) != size)
        return nullptr;
    HostCandidateList h {};
    std::memcpy(&h, list.data(), sizeof h);
    // Ensures that the offset of each index below count lies in the buffer; the loops here and in
    // CandidateLength read offsets on that basis. Dividing instead of multiplying avoids overflow
    // for a huge count.
    if (h.count > (size - sizeof h) / 4)
        return nullptr;   // offsets beyond the list
    uint32_t pageSize = std::min(h.pageSize, IME_CANDIDATE_MAX);
    uint32_t pageStart = h.pageStart;
    // The start is derived from the selection instead: pageSize 9 and selection 13 give 9 * (13 /
    // 9) = 9. The test for pageSize avoids a division by zero.
    if (g.kind == IME_KIND_JAPANESE && h.selection != h.pageStart && pageSize != 0)
        pageStart = pageSize * (h.selection / pageSize);
    if (g.kind == IME_KIND_SIMPLIFIED_CHINESE && (g.identified || g.device == 4))
        PageByLength(list, h, &pageStart, &pageSize);
    int32_t selection = static_cast<int32_t>(h.selection);
    // For these input methods -1 stands in for the selected index, so the record carries no
    // selection.
    if (g.kind == IME_KIND_KOREAN ||
        ((g.kind == IME_KIND_TRADITIONAL_CHINESE || g.kind == IME_KIND_SIMPLIFIED_CHINESE) && !g.identified))
        selection = -1;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(IME_CANDIDATE_RECORD, MEM_FLAG_ZERO));
    auto* strings = reinterpret_cast<char16_t*>(block + IME_CANDIDATE_HEADER);
    uint32_t units = 0;
    uint32_t copied = 0;
    // End of the buffer rounded down to a whole unit, so copying stops there even when a string
    // lacks its terminator.
    const auto* limit = reinterpret_cast<const char16_t*>(list.data() + (size & ~1u));
    for (uint32_t i = pageStart; i < h.count && copied < pageSize; i++, copied++) {
        uint32_t offset = 0;
        std::memcpy(&offset, list.data() + sizeof h + i * 4, 4);
        // An offset outside the list ends the page early; copied then reports fewer strings than
        // pageSize.
        if (offset >= size)
            break;
        const auto* s = reinterpret_cast<const char16_t*>(list.data() + (offset & ~1u));
        units += CopyCandidate(s, limit, strings + units);
    }
    PutWords(block, {g.layoutFlag, h.count, g.flag2, static_cast<uint32_t>(selection), pageStart, pageSize, copied,
                     units * 2});
    return block;
}

// ---- Input-method state ---------------------------------------------------------------

uint32_t Variant()
{
    const uint32_t d = g.device;
    if (g.kind == IME_KIND_TRADITIONAL_CHINESE)
        return d >= 1 && d <= 9 ? d : (d == 31 || d == 32 ? d - 21 : 0);
    if (g.kind == IME_KIND_SIMPLIFIED_CHINESE && g.identified) {
        if (d >= 1 && d <= 5)
            return d;
        switch (d) {
        case 14: return 6;
        case 16: return 4;
        case 33: return 7;
        case 34: return 8;
        default: return 0;
        }
    }
    return 0;
}

// Reports whether native input is on for the current layout, with the variant and kind. Reads the
// live context, so it describes the moment of translation and not that of the message.
void StateRecord(OsInputRecord* out)
{
    Refresh();
    const HHostImc imc = WindowContext();
    bool open = imc != 0 && Call(g.imm.getOpenStatus, imc);
    uint32_t conversion = 0;
    uint32_t sentence = 0;
    if (imc != 0)
        Call(g.imm.getConversionStatus, imc, &conversion, &sentence);
    ReleaseContext(imc);
    // Bit 0 of the conversion mode is native input; without it an open IME still types plain
    // characters and is reported as closed. The range test relies on the order of the kind
    // constants.
    if ((conversion & 1u) == 0 && g.kind >= IME_KIND_KOREAN && g.kind <= IME_KIND_SIMPLIFIED_CHINESE)
        open = false;
    *out = OsInputRecord {};
    out->type = IME_REC_STATE;
    out->x = 0;
    // Variant in the high word, 1 in the low: variant 8 gives 0x80001. Closed is 0, so an open IME
    // without a variant still differs from it.
    out->value = open ? (Variant() << 16) + 1 : 0;
    out->flags = g.kind;
}

// ---- Switching paths ------------------------------------------------------------------

void MakeContexts()
{
    if (g.contextsMade || g.wnd == nullptr)
        return;
    g.saved = Call(g.imm.associateContext, g.wnd, HHostImc(0));
    g.own = Call(g.imm.createContext);
    g.contextsMade = true;
}

void DropContexts()
{
    if (!g.contextsMade)
        return;
    // The window gets its first context back before own is destroyed, so it never refers to a
    // destroyed one.
    Call(g.imm.associateContext, g.wnd, g.saved);
    Call(g.imm.destroyContext, g.own);
    g.saved = 0;
    g.own = 0;
    g.contextsMade = false;
}

// The null context shuts the input method off for the window, which is how the disabled state is
// kept across a switch.
void AttachOwn()
{
    Call(g.imm.associateContext, g.wnd, g.enabled ? g.own : HHostImc(0));
}

// Moves between the two paths for a new layout. Returns true with a state record in out on the
// imm32 path, false with out untouched on the text-services path.
bool SwitchLayout(HHostKbLayout layout, OsInputRecord* out)
{
    if (g.tsfAvailable) {
        // All three top bits mark a layout that needs imm32: 0xE0010411 takes this branch,
        // 0x04090409 the other. Binding comes first because the context calls go through the
        // table.
        if ((layout & 0xE0000000u) == 0xE0000000u) {
            g.tsfMode = false;
            BindImm();
            MakeContexts();
            AttachOwn();
        } else {
            g.tsfMode = true;
            // The contexts go while imm32 is still bound; after UnbindImm they could not be
            // restored.
            DropContexts();
            UnbindImm();
            if (g.enabled)
                CtfFocusEdit();
            else
                CtfFocusEmpty();
            return false;
        }
    }
    g.layoutKnown = false;
    Refresh();
    // Asks the IME not to show its own reading window; Reading queues the reading string as a
    // record.
    if (g.showReading != nullptr) {
        const HHostImc imc = WindowContext();
        g.showReading(imc, 0);
        ReleaseContext(imc);
    }
    StateRecord(out);
    return true;
}

// ---- Filtering ------------------------------------------------------------------------

bool NumpadScan(HostLParam lParam, uint32_t c)
{
    const uint32_t scan = (static_cast<uint32_t>(lParam) >> 16) & 0xFFu;
    const bool extended = (static_cast<uint32_t>(lParam) & (1u << 24)) != 0;
    if (c >= '*' && c <= '/')
        return scan == 0x37 || scan == 0x4A || scan == 0x4E || scan == 0x53 || (scan == 0x35 && extended);
    // The arrow cluster shares these scan codes but sets the extended flag; on the top row the
    // digit 7 has scan 0x08, on the keypad 0x47.
    return scan >= 0x47 && scan <= 0x52 && !extended;
}

// Decides whether a typed character is also queued as a private character message; asked for
// Simplified Chinese only. The exclusions come first, and the IME's own state is consulted last.
bool CharacterRule(uint32_t c, HostLParam lParam)
{
    if (!IsImeLayout(g.layout) || g.identified || g.device == 0x21 || g.device == 0x22)
        return false;
    // A negative key state means the key is down; below, bit 0 is the Caps Lock toggle.
    if (HostGetKeyState(HOST_VK_SHIFT) < 0)
        return false;
    const bool symbol = c >= '*' && c <= '/';
    const bool digit = c >= '0' && c <= '9';
    if (g.device == 4) {
        if (symbol && NumpadScan(lParam, c))
            return false;
        if ((HostGetKeyState(HOST_VK_CAPITAL) & 1) != 0)
            return true;
    }
    if (g.device == 5 && (symbol || digit) && NumpadScan(lParam, c))
        return false;
    const HHostImc imc = WindowContext();
    uint32_t conversion = 0;
    uint32_t sentence = 0;
    // The conversion mode is tested only when the IME is open and the mode could be read;
    // otherwise the answer is false.
    const bool open = imc != 0 && Call(g.imm.getOpenStatus, imc) && Call(g.imm.getConversionStatus, imc, &conversion, &sentence);
    ReleaseContext(imc);
    return open && conversion != 0x500;
}

// The reading string of an identified IME, through its own reading
// function; the message counts as handled only for the known IME versions
// (none here, see Refresh).
intptr_t Reading(HostLParam)
{
    if (!g.identified || g.candidateOpen || g.getReading == nullptr)
        return 0;
    const HHostImc imc = WindowContext();
    if (imc == 0)
        return 0;
    int32_t error = -1;
    int32_t vertical = 0;
    uint32_t longest = 0;
    // The first call has no buffer and returns the length. The second fills the string, which is
    // then cut to what was really delivered, at most n. An empty reading is queued as well, with a
    // count of 0.
    const uint32_t n = std::min(g.getReading(imc, 0, nullptr, &error, &vertical, &longest), IME_TEXT_MAX);
    std::u16string s(n, u'\0');
    const uint32_t got = n != 0 ? g.getReading(imc, n, s.data(), &error, &vertical, &longest) : 0;
    s.resize(std::min(got, n));
    ReleaseContext(imc);
    // The error index goes into the word that Composition fills with -1, and the vertical flag is
    // inverted because the record stores horizontal.
    PostPrivate(IME_MSG_READING, ReadingRecord(s, error, vertical != 0 ? 0 : 1));
    return 0;
}

// Decides which status notifications count as handled, and queues candidate records while the list
// can still be read. Only a window with the popup style handles the status-window and mode changes
// itself.
intptr_t Notify(HHostWnd wnd, HostWParam code, HostLParam value)
{
    const bool popup = (HostGetWindowLongPtr(wnd, HOST_GWL_STYLE) & HOST_WS_POPUP) != 0;
    switch (code) {
    case HOST_IMN_CLOSESTATUSWINDOW:
    case HOST_IMN_OPENSTATUSWINDOW:
    case HOST_IMN_SETCONVERSIONMODE:
    case HOST_IMN_SETOPENSTATUS:
        return popup ? 1 : 0;
    case HOST_IMN_CHANGECANDIDATE:
    case HOST_IMN_OPENCANDIDATE: {
        // The value is a bit mask of lists; 1 means the first list alone, the one CandidateRecord
        // reads.
        if (value != 1)
            return 0;
        const HHostImc imc = WindowContext();
        void* record = imc != 0 ? CandidateRecord(imc) : nullptr;
        ReleaseContext(imc);
        // Without a record the message is not counted as handled and candidateOpen keeps its
        // value.
        if (record == nullptr)
            return 0;
        g.candidateOpen = true;
        PostPrivate(code == HOST_IMN_OPENCANDIDATE ? IME_MSG_CANDIDATES_FIRST : IME_MSG_CANDIDATES, record);
        return 1;
    }
    case HOST_IMN_CLOSECANDIDATE:
        if (value != 1)
            return 0;
        // No record is queued here: ImeTranslate makes the closing one when the notification
        // itself is drained. The cleared flag lets Reading queue strings again.
        g.candidateOpen = false;
        return g.kind == IME_KIND_SIMPLIFIED_CHINESE && g.device == 16 ? 0 : 1;
    case HOST_IMN_PRIVATE:
        return Reading(value);
    default:
        return 1;
    }
}

void Clear(OsInputRecord* out, uint32_t type)
{
    *out = OsInputRecord {};
    out->type = type;
}

// ---- Hooks ----------------------------------------------------------------------------

int HookGet(HostMsg* msg);
int HookConsumed(const HostMsg* msg);

// The consumed flag of the message HookGet fetched last. HookConsumed ignores its argument, so it
// has to be asked before the next message is fetched.
int g_lastConsumed = 0;

int HookGet(HostMsg* msg)
{
    return ImeGetMessage(msg, &g_lastConsumed);
}

int HookConsumed(const HostMsg*)
{
    return g_lastConsumed;
}

// The host keeps working through this table until ImeShutdown passes null, so it must outlive the
// window; static storage ensures that.
const OsImeHooks kHooks {&ImeFilterMessage, &ImeTranslate, &ImeFocusChanged, &HookGet, &HookConsumed};

// ctrl and shift give the exact state wanted: 1 is down, 0 is up. {1, 0, 0x20} therefore matches
// Ctrl+Space but not Ctrl+Shift+Space.
struct HotKey {
    uint8_t ctrl;
    uint8_t shift;
    uint8_t key;
};

constexpr HotKey kHotKeys[19] = {
    {1, 0, 0x08}, {1, 0, 0x38}, {1, 0, 0x59}, {1, 0, 0x20}, {1, 0, 0x2E}, {0, 0, 0x5D}, {0, 0, 0x71},
    {0, 0, 0x72}, {0, 0, 0x73}, {0, 0, 0x74}, {0, 1, 0x75}, {1, 0, 0x76}, {0, 1, 0x76}, {0, 1, 0x77},
    {1, 0, 0x78}, {1, 0, 0x79}, {1, 1, 0x79}, {1, 0, 0x7A}, {1, 0, 0x7B},
};

// key must be the real virtual key, not the process key the message carries; 0, from an unbound
// lookup, matches no entry.
bool IsHotKey(uint32_t key)
{
    const uint8_t ctrl = HostGetKeyState(HOST_VK_CONTROL) < 0 ? 1 : 0;
    const uint8_t shift = HostGetKeyState(HOST_VK_SHIFT) < 0 ? 1 : 0;
    for (const HotKey& h : kHotKeys) {
        if (h.key == key && h.ctrl == ctrl && h.shift == shift)
            return true;
    }
    return false;
}

} // namespace

// The array counts the terminator as an element, so an empty text has a count of 1.
void ImeTextInit(Array* text)
{
    ArrayInitHint(text, 256);
    const char16_t zero = 0;
    ArrayAdd(text, sizeof zero, &zero);
}

void ImeTextFree(Array* text)
{
    ArrayFree(text);
}

uint32_t ImeTextLength(const Array* text)
{
    ED_ASSERT(ArrayCount(text) != 0);
    return ArrayCount(text) - 1;
}

// The pointer leads into the array and may go stale when the text is next changed.
const char16_t* ImeTextUnits(const Array* text)
{
    return static_cast<const char16_t*>(ArrayAtConst(text, 2, 0));
}

// Replaces units start to end with count new ones and keeps the terminator, which moves as part of
// the tail. In a text of 3 units (total 4), replacing 1-2 by 3 units gives tail 2 and a new total
// of 6.
void ImeTextReplace(Array* text, uint32_t start, uint32_t end, const char16_t* units, uint32_t count)
{
    const uint32_t total = ArrayCount(text);
    ED_ASSERT(total != 0 && start <= end && end < total);
    ED_ASSERT(units != nullptr || count == 0);
    const uint32_t tail = total - end;   // the terminator included
    const uint32_t newTotal = start + count + tail;
    // Growing comes before the move so the tail has room, shrinking after it so the tail is not
    // cut off before it is moved. The new units go in last, since the move still needs the old
    // contents.
    if (newTotal > total)
        ArrayGrow(text, 2, newTotal, newTotal);
    ArrayMoveRange(text, 2, start + count, end, tail);
    if (newTotal < total)
        ArrayShrinkCount(text, newTotal);
    if (count != 0)
        std::memcpy(ArrayAt(text, 2, start), units, count * 2u);
}

// The layout-independent form of the split in Refresh: 0x0804 gives primary 4 and sub 2,
// Simplified Chinese; 0x0C04 has sub 3 and falls to the other kind.
uint32_t ImeKindOfLanguage(uint16_t language)
{
    const uint32_t primary = language & 0x3FFu;
    const uint32_t sub = static_cast<uint32_t>(language) >> 10;
    if (primary == 4)
        return sub == 1 ? IME_KIND_TRADITIONAL_CHINESE : sub == 2 ? IME_KIND_SIMPLIFIED_CHINESE : IME_KIND_OTHER;
    if (primary == 0x11)
        return IME_KIND_JAPANESE;
    if (primary == 0x12)
        return IME_KIND_KOREAN;
    return IME_KIND_OTHER;
}

void ImeInitialize()
{
    const uint32_t version = HostGetVersion();
    g.tsfAvailable = false;
    g.tsfMode = false;
    // The low byte of the version is the major number; text services are tried from 6 on, and a
    // failed start leaves the imm32 path.
    if (!HostIsWin9x() && (version & 0xFFu) >= 6)
        g.tsfAvailable = CtfInitialize() != 0;
    if (g.tsfAvailable)
        g.tsfMode = (HostImeGetLayout() & 0xE0000000u) == 0;
    // Binding precedes Refresh, which loads the reading functions only when imm32 is bound.
    if (!g.tsfMode)
        BindImm();
    g.layoutKnown = false;
    if (g.comp == nullptr)
        g.comp = new ImeComposition;
    g.layoutKnown = false;
    Refresh();
}

// Runs after ImeInitialize, which settles the path. The window is stored first because
// MakeContexts does nothing without one.
void ImeAttachWindow(HHostWnd wnd)
{
    g.wnd = wnd;
    OsSetImeHooks(&kHooks);
    if (g.tsfAvailable)
        CtfActivate(wnd);
    if (!g.tsfMode)
        MakeContexts();
}

// Undoes start-up in dependent order: hooks, window context, text services, private context,
// mirror, toolbar and last the library, through which the earlier steps still call.
void ImeShutdown(HHostWnd wnd)
{
    if (g.wnd == nullptr)
        g.wnd = wnd;
    OsSetImeHooks(nullptr);
    if (g.contextsMade)
        Call(g.imm.associateContext, g.wnd, g.saved);
    // Objects of a failed framework start-up are released here too.
    CtfShutdown();
    g.tsfMode = false;
    if (g.contextsMade)
        Call(g.imm.destroyContext, g.own);
    g.contextsMade = false;
    g.saved = 0;
    g.own = 0;
    delete g.comp;
    g.comp = nullptr;
    // Has to happen before UnbindImm, or the toolbar would stay hidden.
    if (g.barHidden)
        Call(g.imm.restoreToolbar, g.barState);
    UnbindImm();
    // The mirror is a raw pointer that this assignment would not free, hence the delete above. The
    // reset also clears the window and the layout cache for a later start.
    g = ImeState {};
}

// Sees a window message before it is queued; 1 counts as handled, 0 lets it go on. Does nothing on
// the text-services path, which queues its private messages itself.
intptr_t ImeFilterMessage(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (g.tsfMode || g.comp == nullptr)
        return 0;
    // The branches below depend on kind, identified and device, so they have to match the current
    // layout.
    Refresh();
    switch (message) {
    case HOST_WM_CHAR:
        // The private message is added in front, and the original goes on unchanged in either
        // case.
        if (g.kind == IME_KIND_SIMPLIFIED_CHINESE && CharacterRule(static_cast<uint32_t>(wParam), lParam))
            PostPrivate(IME_MSG_CHAR, nullptr, wParam, lParam);
        return 0;
    case HOST_WM_IME_COMPOSITION:
        Composition(lParam);
        return 1;
    case HOST_WM_IME_ENDCOMPOSITION:
        // Reset first, so that the snapshot reports composing as 0 and an empty region.
        ResetMirror();
        PostPrivate(IME_MSG_COMPOSITION, Snapshot());
        return 1;
    case HOST_WM_INPUTLANGCHANGE:
    case HOST_WM_IME_STARTCOMPOSITION:
        return 1;
    case HOST_WM_IME_NOTIFY:
        return Notify(wnd, wParam, lParam);
    case HOST_WM_IME_SETCONTEXT:
        return (HostGetWindowLongPtr(wnd, HOST_GWL_STYLE) & HOST_WS_POPUP) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

// Turns one drained message into at most one record, returning 1 when out was filled. The private
// messages carry finished blocks; the notifications in the second switch are answered from the
// current state.
int ImeTranslate(const OsRawMsg* raw, OsInputRecord* out)
{
    ED_ASSERT(raw != nullptr && out != nullptr);
    switch (raw->message) {
    case IME_MSG_READING:
    case IME_MSG_READING_SHOWN:
        // Without a block there is nothing to show, so no record is made.
        if (raw->extra == 0)
            return 0;
        Clear(out, IME_REC_READING);
        out->extra = raw->extra;
        return 1;
    case IME_MSG_CHAR:
        Clear(out, IME_REC_CHAR);
        out->value = static_cast<uint32_t>(raw->wParam) & 0xFFFFu;
        // Bit 30 of lParam says the key was already down, which makes this a repeat.
        out->flags = (static_cast<uint32_t>(raw->lParam) & (1u << 30)) != 0 ? uint32_t(OS_INPUT_REPEAT) : 0u;
        return 1;
    case IME_MSG_COMPOSITION:
    case IME_MSG_CANDIDATES_FIRST:
    case IME_MSG_CANDIDATES:
        if (raw->extra == 0)
            return 0;
        Clear(out, raw->message == IME_MSG_COMPOSITION ? IME_REC_COMPOSITION
                   : raw->message == IME_MSG_CANDIDATES_FIRST ? IME_REC_CANDIDATES_OPENED
                                                              : IME_REC_CANDIDATES_CHANGED);
        out->extra = raw->extra;
        return 1;
    case IME_MSG_CANDIDATES_CLOSED:
        Clear(out, IME_REC_CANDIDATES_CLOSED);
        return 1;
    case IME_MSG_READING_CLOSED:
        Clear(out, IME_REC_READING_CLOSED);
        return 1;
    // Handled ahead of the mode test below, since this message is what can leave the text-services
    // mode.
    case HOST_WM_INPUTLANGCHANGE:
        if (g.comp == nullptr)
            return 0;
        return SwitchLayout(static_cast<HHostKbLayout>(raw->lParam), out) ? 1 : 0;
    default:
        break;
    }
    if (g.tsfMode || g.comp == nullptr)
        return 0;
    switch (raw->message) {
    case HOST_WM_IME_NOTIFY:
        if (raw->wParam == HOST_IMN_CLOSECANDIDATE) {
            Clear(out, IME_REC_CANDIDATES_CLOSED);
            return 1;
        }
        if (raw->wParam == HOST_IMN_SETCONVERSIONMODE || raw->wParam == HOST_IMN_SETOPENSTATUS) {
            StateRecord(out);
            return 1;
        }
        return 0;
    case HOST_WM_IME_SETCONTEXT:
        // A zero wParam means the window is losing its context; only activation reports a state.
        if (raw->wParam == 0)
            return 0;
        StateRecord(out);
        return 1;
    default:
        return 0;
    }
}

// Looks without removing, so the same message is still there for ImeGetMessage.
int ImePeekMessage(HostMsg* msg)
{
    ED_ASSERT(msg != nullptr);
    if (g.tsfMode)
        return CtfPeekMessage(msg);
    return HostPeekMessage(msg, nullptr, 0, 0, HOST_PM_NOREMOVE) ? 1 : 0;
}

// Fetches the next message, returning 0 when there is none, and sets consumed when the input
// method has taken the key. A consumed message is still returned; the caller decides by the flag.
int ImeGetMessage(HostMsg* msg, int* consumed)
{
    ED_ASSERT(msg != nullptr && consumed != nullptr);
    *consumed = 0;
    if (g.tsfMode) {
        if (CtfGetMessage(msg) == 0)
            return 0;
        if (msg->message == HOST_WM_KEYDOWN)
            *consumed = CtfKeyDown(msg->wParam, msg->lParam);
        else if (msg->message == HOST_WM_KEYUP)
            *consumed = CtfKeyUp(msg->wParam, msg->lParam);
        return 1;
    }
    if (!HostPeekMessage(msg, nullptr, 0, 0, HOST_PM_REMOVE))
        return 0;
    // The process key replaces the virtual key of a stroke the IME has taken; other messages pass
    // unchanged. The real key is asked for here, before the message is translated further.
    if (msg->wParam != HOST_VK_PROCESSKEY)
        return 1;
    const uint32_t real = Call(g.imm.getVirtualKey, msg->wnd);
    if (msg->message == HOST_WM_SYSKEYDOWN) {
        // A system key (Alt held) keeps its system meaning (Alt+F4, Alt+Enter):
        // it goes on as the real key, as without an input method.
        if (real != 0)
            msg->wParam = real;
        return 1;
    }
    // Only the listed hot keys are marked as consumed; other keys the IME took go on with the
    // process key in wParam.
    if (msg->message == HOST_WM_KEYDOWN && IsHotKey(real))
        *consumed = 1;
    return 1;
}

// Dispatches by number: a and b are used only by commands 2 to 4, wnd only by 0 and 1. A number
// above 6 fails the assertion.
void ImeCommand(HHostWnd wnd, uint32_t command, uint32_t a, uint32_t b)
{
    switch (command) {
    case 0: ImeDisable(wnd); break;
    case 1: ImeEnable(wnd); break;
    case 2: ImeCloseCandidates(a); break;
    case 3: ImeSelectCandidate(a, b); break;
    case 4: ImeSelectCandidatePage(a, b); break;
    case 5: ImeCancelComposition(); break;
    case 6: ImeCompleteComposition(); break;
    default: ED_ASSERT(command <= 6); break;
    }
}

void ImeDisable(HHostWnd wnd)
{
    // Stored even when no window is given, so that SwitchLayout and ImeFocusChanged follow it
    // later.
    g.enabled = false;
    if (g.tsfMode) {
        CtfFocusEmpty();
        return;
    }
    if (wnd != nullptr)
        Call(g.imm.associateContext, wnd, HHostImc(0));
}

void ImeEnable(HHostWnd wnd)
{
    g.enabled = true;
    if (g.tsfMode) {
        CtfFocusEdit();
        return;
    }
    // own is 0 until MakeContexts has run, and then the window simply stays without a context.
    if (wnd != nullptr)
        Call(g.imm.associateContext, wnd, g.own);
}

void ImeCloseCandidates(uint32_t a)
{
    if (g.tsfMode)
        CtfCloseCandidates();
    else
        Call(g.imm.notifyIme, g.own, uint32_t(HOST_NI_CLOSECANDIDATE), a, 0u);
}

// a is the list and b the candidate; the text-services path takes only the candidate.
void ImeSelectCandidate(uint32_t a, uint32_t b)
{
    if (g.tsfMode)
        CtfSelectCandidate(b);
    else
        Call(g.imm.notifyIme, g.own, uint32_t(HOST_NI_SELECTCANDIDATESTR), a, b);
}

// Candidate b is selected and then also made the first of its page. The text-services path has no
// counterpart, so the call does nothing there.
void ImeSelectCandidatePage(uint32_t a, uint32_t b)
{
    if (g.tsfMode)
        return;
    Call(g.imm.notifyIme, g.own, uint32_t(HOST_NI_SELECTCANDIDATESTR), a, b);
    Call(g.imm.notifyIme, g.own, uint32_t(HOST_NI_SETCANDIDATE_PAGESTART), a, b);
}

// Cancelling and completing differ only on the imm32 path; with text services both end the
// composition through the same call.
void ImeCancelComposition()
{
    if (g.tsfMode)
        CtfTerminateComposition();
    else
        Call(g.imm.notifyIme, g.own, uint32_t(HOST_NI_COMPOSITIONSTR), uint32_t(HOST_CPS_CANCEL), 0u);
}

void ImeCompleteComposition()
{
    if (g.tsfMode)
        CtfTerminateComposition();
    else
        Call(g.imm.notifyIme, g.own, uint32_t(HOST_NI_COMPOSITIONSTR), uint32_t(HOST_CPS_COMPLETE), 0u);
}

// Replaces the whole text of the active path. On the imm32 path the region and cursor are left as
// they are, and Merge clamps the region at the next composition.
void ImeCompSetText(const char16_t* units, uint32_t count)
{
    ED_ASSERT(units != nullptr || count == 0);
    if (g.tsfMode) {
        CtfSetText(units, count);
        return;
    }
    if (g.comp == nullptr)
        return;
    ImeTextReplace(&g.comp->text, 0, ImeTextLength(&g.comp->text), units, count);
}

void ImeCompSetSelection(uint32_t caret, uint32_t anchor, uint32_t active)
{
    if (g.tsfMode) {
        CtfSetSelection(caret, anchor, active);
        return;
    }
    if (g.comp == nullptr)
        return;
    g.comp->cursor = caret;
    // The ends may come in either order: anchor 5 and active 2 give the region 2 to 5, which the
    // next composition replaces.
    g.comp->start = std::min(anchor, active);
    g.comp->end = std::max(anchor, active);
}

void ImeSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (g.tsfMode)
        CtfSetCaretRect(left, top, right, bottom);
}

// With text services, edit focus needs both window focus and an enabled input method. Otherwise
// only a toolbar found visible at binding is handled: hidden while the window has focus, restored
// when it loses it.
void ImeFocusChanged(HHostWnd, int gained)
{
    if (g.tsfMode) {
        if (gained != 0 && g.enabled)
            CtfFocusEdit();
        else
            CtfFocusEmpty();
        return;
    }
    if (!g.barHidden)
        return;
    if (gained != 0)
        Call(g.imm.hideToolbar);
    else
        Call(g.imm.restoreToolbar, g.barState);
}

void ImeSetFullscreen(int fullscreen)
{
    if (g.tsfMode)
        CtfSetFullscreen(fullscreen);
}

// Pages by injecting a key at the window, so it works the same on both paths and needs no bound
// function.
void ImePageDown(HHostWnd wnd)
{
    HostInjectKey(wnd, HOST_VK_NEXT, true, true);
}

void ImePageUp(HHostWnd wnd)
{
    HostInjectKey(wnd, HOST_VK_PRIOR, true, true);
}

int ImeIsTsfMode()
{
    return g.tsfMode ? 1 : 0;
}

int ImeIsTsfAvailable()
{
    return g.tsfAvailable ? 1 : 0;
}

int ImeIsEnabled()
{
    return g.enabled ? 1 : 0;
}

// Refreshes first, so a layout change is seen even when no message has been filtered since.
uint32_t ImeGetKind()
{
    Refresh();
    return g.kind;
}

// Returns terminated text, empty with length 0 when there is no mirror. The pointer leads into the
// mirror itself, so it is valid only until the text next changes or ImeShutdown runs.
const char16_t* ImeCompGetText(uint32_t* length)
{
    if (g.comp == nullptr) {
        if (length != nullptr)
            *length = 0;
        return u"";
    }
    if (length != nullptr)
        *length = ImeTextLength(&g.comp->text);
    return ImeTextUnits(&g.comp->text);
}

void ImeCompGetRegion(uint32_t* start, uint32_t* end, uint32_t* cursor, uint32_t* composing)
{
    // Stands in for a missing mirror, so the caller then gets zeros; any of the four pointers may
    // be null.
    const ImeComposition empty {};
    const ImeComposition& c = g.comp != nullptr ? *g.comp : empty;
    if (start != nullptr)
        *start = c.start;
    if (end != nullptr)
        *end = c.end;
    if (cursor != nullptr)
        *cursor = c.cursor;
    if (composing != nullptr)
        *composing = c.composing;
}
