// The input-method service: a scripted input method behind the Input Method
// Manager's functions.
//
// How it works: contexts are records in a table keyed by handle; a window
// gets a default context the first time it is asked for one, and
// ImmAssociateContext replaces it. The script functions change a context
// and send the window its messages with HostSendMessage, as an input method
// does on Windows (sent, not posted, on the window's thread).
//
// Differences from Windows: one candidate list per context; no status,
// composition or candidate windows are drawn; the IME file is only a name;
// the language bar is a flag. Everything runs on the window's thread.
#include "Host/HostIme.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Simulates an input method for one process: script calls write composition, candidate, reading or
// open state into a window's context and then send the window a message, whose handler reads the
// state back through the Imm functions. The state is therefore stored before the message that
// announces it. Contexts, window associations, the layout and the log of notify calls share one
// static record, which HostImeReset replaces. Requests from the program come in through
// HostImmNotifyIME, which changes the same context and reports back to the window associated with
// it. Nothing here takes a lock.
struct Context {
    bool open = false;
    uint32_t conversion = 0;
    bool composing = false;
    std::u16string composition;
    // Counted in char16_t units; HostImeCompose keeps it between 0 and the composition's length.
    uint32_t cursor = 0;
    // One byte for each char16_t of the composition.
    std::vector<uint8_t> attributes;
    // Clause boundaries, one more than there are clauses: a five-character text in clauses of 2
    // and 3 is held as 0, 2, 5.
    std::vector<uint32_t> clauses;
    std::u16string result;
    std::u16string reading;
    int32_t readingError = -1;
    bool readingVertical = false;
    bool candidatesShown = false;
    std::vector<std::u16string> candidates;
    uint32_t selection = 0;
    uint32_t pageStart = 0;
    uint32_t pageSize = 0;
};

// Associations hold handles, not contexts, so a handle can be 0 or outlive its context; each use
// looks it up again through Find.
struct ImeState {
    uint32_t loads = 0;
    std::set<std::string> missing;
    std::map<HHostImc, Context> contexts;
    std::map<HHostWnd, HHostImc> associations;
    std::map<HHostWnd, uint32_t> virtualKeys;
    HHostImc next = 0x1000;
    // Tells a scripted layout from none, so that HostImeGetLayout can also return a scripted
    // layout of 0.
    bool layoutSet = false;
    HHostKbLayout layout = 0;
    std::string imeFile;
    bool languageBar = true;
    std::vector<HostImeNotifyCall> calls;
    bool readingFunctions = false;
    bool readingWindow = true;
    uint32_t imeFilesLoaded = 0;
};

ImeState& State()
{
    static ImeState state;
    return state;
}

// Null for 0 and for unknown or destroyed handles. The pointer stays good while other contexts are
// added, because map nodes do not move, but ends with this context or a reset.
Context* Find(HHostImc imc)
{
    auto it = State().contexts.find(imc);
    return it != State().contexts.end() ? &it->second : nullptr;
}

// Handles count up from 0x1000 and are not reused before a reset, so 0 can stand for no context.
HHostImc NewContext()
{
    const HHostImc imc = State().next++;
    State().contexts[imc] = Context {};
    return imc;
}

// Creates the window's default context if it has none yet. Null for a null window, or when the
// associated handle names no live context.
Context* WindowContext(HHostWnd wnd)
{
    return Find(HostImmGetContext(wnd));
}

struct Export {
    const char* name;
    void* function;
};

// Erases the signature so that functions of different types fit one table; a caller must cast the
// pointer back to the exact type before calling it.
void* Fn(auto* function)
{
    return reinterpret_cast<void*>(function);
}

const Export* Exports(uint32_t* count)
{
    static const Export exports[] = {
        {"ImmGetContext", Fn(&HostImmGetContext)},
        {"ImmReleaseContext", Fn(&HostImmReleaseContext)},
        {"ImmAssociateContext", Fn(&HostImmAssociateContext)},
        {"ImmCreateContext", Fn(&HostImmCreateContext)},
        {"ImmDestroyContext", Fn(&HostImmDestroyContext)},
        {"ImmGetCompositionStringW", Fn(&HostImmGetCompositionStringW)},
        {"ImmGetCandidateListW", Fn(&HostImmGetCandidateListW)},
        {"ImmGetOpenStatus", Fn(&HostImmGetOpenStatus)},
        {"ImmGetConversionStatus", Fn(&HostImmGetConversionStatus)},
        {"ImmGetVirtualKey", Fn(&HostImmGetVirtualKey)},
        {"ImmGetIMEFileNameA", Fn(&HostImmGetIMEFileNameA)},
        {"ImmNotifyIME", Fn(&HostImmNotifyIME)},
        {"ImmDisableTextFrameService", Fn(&HostImmDisableTextFrameService)},
        {"CtfImmHideToolbarWnd", Fn(&HostCtfImmHideToolbarWnd)},
        {"CtfImmRestoreToolbarWnd", Fn(&HostCtfImmRestoreToolbarWnd)},
    };
    *count = sizeof exports / sizeof exports[0];
    return exports;
}

// Sizes are in bytes. A bytes value of 0 asks for the needed size; a buffer that is too small gets
// nothing and the result is 0, never a partial copy. With 6 bytes of data, bytes = 0 returns 6,
// bytes = 4 returns 0 and bytes = 6 copies and returns 6.
int32_t CopyOut(const void* data, uint32_t size, void* buffer, uint32_t bytes)
{
    if (bytes == 0)
        return static_cast<int32_t>(size);
    if (bytes < size || buffer == nullptr)
        return 0;
    if (size != 0)
        std::memcpy(buffer, data, size);
    return static_cast<int32_t>(size);
}

// All three top bits must be set: 0xE0010411 passes, 0x04090409 does not.
bool IsImeLayout(HHostKbLayout layout)
{
    return (layout & 0xE0000000u) == 0xE0000000u;
}

void SendNotify(HHostWnd wnd, uint32_t code, HostLParam value)
{
    HostSendMessage(wnd, HOST_WM_IME_NOTIFY, code, value);
}

// Searches the associations backwards. If several windows share the context, the first in map
// order is the one that gets the messages; null when no window has it.
HHostWnd WindowOf(HHostImc imc)
{
    for (const auto& [wnd, associated] : State().associations) {
        if (associated == imc)
            return wnd;
    }
    return nullptr;
}

// Ends a composition. With keep, the text becomes the result and is announced before the end
// message; without it, the result of an earlier composition stays as it was.
void Finish(HHostWnd wnd, Context* ctx, bool keep)
{
    if (keep) {
        ctx->result = ctx->composition;
        if (wnd != nullptr)
            HostSendMessage(wnd, HOST_WM_IME_COMPOSITION, 0, HOST_GCS_RESULTSTR);
    }
    // Cleared only after the result message and before the end message, so a handler of the end
    // message already finds the context idle and a further complete or cancel request is refused.
    ctx->composition.clear();
    ctx->attributes.clear();
    ctx->clauses.clear();
    ctx->cursor = 0;
    ctx->composing = false;
    if (wnd != nullptr)
        HostSendMessage(wnd, HOST_WM_IME_ENDCOMPOSITION, 0, 0);
}

// Size and result count char16_t units, not bytes, and no terminator is written. Unlike CopyOut, a
// short buffer gets the part that fits: a reading of 5 with size 3 copies 3 and returns 3. The
// optional outputs are filled even when only the length is asked for.
uint32_t GetReadingString(HHostImc imc, uint32_t size, char16_t* buffer, int32_t* errorIndex, int32_t* vertical,
                          uint32_t* maxLength)
{
    const Context* ctx = Find(imc);
    if (ctx == nullptr)
        return 0;
    const uint32_t length = static_cast<uint32_t>(ctx->reading.size());
    if (errorIndex != nullptr)
        *errorIndex = ctx->readingError;
    if (vertical != nullptr)
        *vertical = ctx->readingVertical ? 1 : 0;
    if (maxLength != nullptr)
        *maxLength = 64;
    if (size == 0 || buffer == nullptr)
        return length;
    const uint32_t n = std::min(size, length);
    std::memcpy(buffer, ctx->reading.data(), n * 2);
    return n;
}

int32_t ShowReadingWindow(HHostImc, int32_t show)
{
    State().readingWindow = show != 0;
    return 1;
}

} // namespace

// Succeeds only for the exact name given to the last HostImeSwitchLayout. Each success yields a
// new nonzero handle, 0x10001 being the first.
uintptr_t HostImeLoadImeFile(const char* name)
{
    if (name == nullptr || State().imeFile.empty() || State().imeFile != name)
        return 0;
    State().imeFilesLoaded++;
    return 0x10000 + State().imeFilesLoaded;
}

void HostImeFreeImeFile(uintptr_t)
{
}

// The handle is only tested for being nonzero; whether the functions are offered depends on the
// switch of HostImeSetReadingFunctions.
void* HostImeGetImeProc(uintptr_t file, const char* name)
{
    if (file == 0 || name == nullptr || !State().readingFunctions)
        return nullptr;
    if (std::strcmp(name, "GetReadingString") == 0)
        return reinterpret_cast<void*>(&GetReadingString);
    if (std::strcmp(name, "ShowReadingWindow") == 0)
        return reinterpret_cast<void*>(&ShowReadingWindow);
    return nullptr;
}

bool HostImeReadingWindowShown()
{
    return State().readingWindow;
}

void HostImeSetReadingFunctions(bool present)
{
    State().readingFunctions = present;
}

bool HostImeShowReading(HHostWnd wnd, const char16_t* reading, int32_t errorIndex, bool vertical)
{
    Context* ctx = WindowContext(wnd);
    if (ctx == nullptr || reading == nullptr)
        return false;
    ctx->reading = reading;
    ctx->readingError = errorIndex;
    ctx->readingVertical = vertical;
    // Sent last, because the handler is expected to fetch the reading through GetReadingString.
    SendNotify(wnd, HOST_IMN_PRIVATE, 1);
    return true;
}

bool HostImeLoadLibrary()
{
    State().loads++;
    return true;
}

void HostImeFreeLibrary()
{
    // An extra free is ignored; without the test the unsigned count would wrap and the library
    // would appear loaded.
    if (State().loads > 0)
        State().loads--;
}

bool HostImeIsLoaded()
{
    return State().loads > 0;
}

// Finds names only while the library is loaded, by exact comparison, and leaves out those switched
// to missing, so a caller's fallback for an absent function can be exercised.
void* HostImeGetProcAddress(const char* name)
{
    if (!HostImeIsLoaded() || name == nullptr || State().missing.count(name) != 0)
        return nullptr;
    uint32_t count = 0;
    const Export* exports = Exports(&count);
    for (uint32_t i = 0; i < count; i++) {
        if (std::strcmp(exports[i].name, name) == 0)
            return exports[i].function;
    }
    return nullptr;
}

void HostImeSetFunctionMissing(const char* name, bool missing)
{
    if (missing)
        State().missing.insert(name);
    else
        State().missing.erase(name);
}

void HostImeReset()
{
    // Handle numbering restarts at 0x1000 as well, so a handle kept from before a reset may later
    // name a different context.
    State() = ImeState {};
}

HHostImc HostImmGetContext(HHostWnd wnd)
{
    if (wnd == nullptr)
        return 0;
    // A window associated with 0 has an entry and keeps returning 0; only a window without an
    // entry gets a default context.
    auto it = State().associations.find(wnd);
    if (it == State().associations.end())
        it = State().associations.emplace(wnd, NewContext()).first;
    return it->second;
}

bool HostImmReleaseContext(HHostWnd, HHostImc)
{
    return true;
}

HHostImc HostImmAssociateContext(HHostWnd wnd, HHostImc imc)
{
    // Fetching the old handle first creates the default context if needed, so the caller gets a
    // handle it can associate again later.
    const HHostImc old = HostImmGetContext(wnd);
    State().associations[wnd] = imc;
    return old;
}

HHostImc HostImmCreateContext()
{
    return NewContext();
}

// Associations are left alone, so a window that still holds this handle has no usable context
// until another one is associated.
bool HostImmDestroyContext(HHostImc imc)
{
    return State().contexts.erase(imc) != 0;
}

// Returns -1 for an unknown context and 0 for an unknown index. Lengths are in bytes without a
// terminator, so three characters give 6. The cursor position is the return value itself and the
// buffer is not touched.
int32_t HostImmGetCompositionStringW(HHostImc imc, uint32_t index, void* buffer, uint32_t bytes)
{
    const Context* ctx = Find(imc);
    if (ctx == nullptr)
        return -1;
    switch (index) {
    case HOST_GCS_COMPSTR:
        return CopyOut(ctx->composition.data(), static_cast<uint32_t>(ctx->composition.size() * 2), buffer, bytes);
    case HOST_GCS_RESULTSTR:
        return CopyOut(ctx->result.data(), static_cast<uint32_t>(ctx->result.size() * 2), buffer, bytes);
    case HOST_GCS_CURSORPOS:
        return static_cast<int32_t>(ctx->cursor);
    case HOST_GCS_COMPATTR:
        return CopyOut(ctx->attributes.data(), static_cast<uint32_t>(ctx->attributes.size()), buffer, bytes);
    case HOST_GCS_COMPCLAUSE:
        return CopyOut(ctx->clauses.data(), static_cast<uint32_t>(ctx->clauses.size() * 4), buffer, bytes);
    default:
        return 0;
    }
}

// Builds the whole list in one buffer: header, then one 4-byte offset per candidate, then the
// terminated strings. Offsets count from the start of the buffer. With header size H and
// candidates of 1 and 2 characters, the strings begin at H + 8 and H + 12 and the total is H + 18.
uint32_t HostImmGetCandidateListW(HHostImc imc, uint32_t index, void* buffer, uint32_t bytes)
{
    const Context* ctx = Find(imc);
    if (ctx == nullptr || !ctx->candidatesShown || index != 0)
        return 0;
    const uint32_t count = static_cast<uint32_t>(ctx->candidates.size());
    std::vector<uint8_t> list(sizeof(HostCandidateList) + count * 4u);
    HostCandidateList header {0, 1, count, ctx->selection, ctx->pageStart, ctx->pageSize};
    for (uint32_t i = 0; i < count; i++) {
        // The string goes at the current end. The data pointer is taken anew for each copy because
        // resize may move the buffer.
        const uint32_t offset = static_cast<uint32_t>(list.size());
        std::memcpy(list.data() + sizeof header + i * 4u, &offset, 4);
        const std::u16string& s = ctx->candidates[i];
        list.resize(offset + (s.size() + 1) * 2);
        std::memcpy(list.data() + offset, s.c_str(), (s.size() + 1) * 2);
    }
    // The total is known only once the strings are appended, so the header is written last.
    header.size = static_cast<uint32_t>(list.size());
    std::memcpy(list.data(), &header, sizeof header);
    return static_cast<uint32_t>(CopyOut(list.data(), header.size, buffer, bytes));
}

bool HostImmGetOpenStatus(HHostImc imc)
{
    const Context* ctx = Find(imc);
    return ctx != nullptr && ctx->open;
}

// Either output may be null. No sentence mode is kept, so it is reported as 0.
bool HostImmGetConversionStatus(HHostImc imc, uint32_t* conversion, uint32_t* sentence)
{
    const Context* ctx = Find(imc);
    if (ctx == nullptr)
        return false;
    if (conversion != nullptr)
        *conversion = ctx->conversion;
    if (sentence != nullptr)
        *sentence = 0;
    return true;
}

uint32_t HostImmGetVirtualKey(HHostWnd wnd)
{
    auto it = State().virtualKeys.find(wnd);
    return it != State().virtualKeys.end() ? it->second : 0;
}

uint32_t HostImmGetIMEFileNameA(HHostKbLayout layout, char* out, uint32_t size)
{
    // Answers only for the layout in force. Refusing size 0 also keeps size - 1 below from
    // wrapping.
    if (layout != HostImeGetLayout() || !IsImeLayout(layout) || out == nullptr || size == 0)
        return 0;
    // Leaves one byte for the terminator: a six-character name with size 4 is cut to three
    // characters.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(State().imeFile.size(), size - 1));
    std::memcpy(out, State().imeFile.data(), n);
    out[n] = 0;
    return n;
}

bool HostImmNotifyIME(HHostImc imc, uint32_t action, uint32_t index, uint32_t value)
{
    // Logged before any check, so refused calls are counted by HostImeNotifyCount too.
    State().calls.push_back(HostImeNotifyCall {imc, action, index, value});
    Context* ctx = Find(imc);
    if (ctx == nullptr)
        return false;
    HHostWnd wnd = WindowOf(imc);
    switch (action) {
    case HOST_NI_CLOSECANDIDATE:
        if (!ctx->candidatesShown)
            return false;
        // The strings stay stored; only their visibility changes, and a second close returns false
        // without a message.
        ctx->candidatesShown = false;
        if (wnd != nullptr)
            SendNotify(wnd, HOST_IMN_CLOSECANDIDATE, 1);
        return true;
    case HOST_NI_SELECTCANDIDATESTR:
        if (!ctx->candidatesShown || value >= ctx->candidates.size())
            return false;
        // The page start does not follow the selection; it moves only by its own request or when
        // HostImeShowCandidates runs again.
        ctx->selection = value;
        if (wnd != nullptr)
            SendNotify(wnd, HOST_IMN_CHANGECANDIDATE, 1);
        return true;
    case HOST_NI_SETCANDIDATE_PAGESTART:
        if (!ctx->candidatesShown || value >= ctx->candidates.size())
            return false;
        ctx->pageStart = value;
        if (wnd != nullptr)
            SendNotify(wnd, HOST_IMN_CHANGECANDIDATE, 1);
        return true;
    case HOST_NI_COMPOSITIONSTR:
        if (!ctx->composing || (index != HOST_CPS_COMPLETE && index != HOST_CPS_CANCEL))
            return false;
        Finish(wnd, ctx, index == HOST_CPS_COMPLETE);
        return true;
    default:
        return false;
    }
}

bool HostImmDisableTextFrameService(uint32_t)
{
    return true;
}

// Returns the previous state for the matching restore. Nested pairs work: a second hide returns 0,
// its restore keeps the bar hidden, and the outer restore shows it again.
uint32_t HostCtfImmHideToolbarWnd()
{
    const uint32_t state = State().languageBar ? 1u : 0u;
    State().languageBar = false;
    return state;
}

void HostCtfImmRestoreToolbarWnd(uint32_t state)
{
    State().languageBar = (state & 1u) != 0;
}

HHostKbLayout HostImeGetLayout()
{
    return State().layoutSet ? State().layout : HostGetKeyboardLayout(0);
}

void HostImeSwitchLayout(HHostWnd wnd, HHostKbLayout layout, const char* imeFile)
{
    State().layoutSet = true;
    State().layout = layout;
    State().imeFile = imeFile != nullptr ? imeFile : "";
    // Sent after the layout and file name are stored, so the handler can already query the new
    // ones.
    if (wnd != nullptr)
        HostSendMessage(wnd, HOST_WM_INPUTLANGCHANGE, 0, static_cast<HostLParam>(layout));
}

bool HostImeLanguageBarShown()
{
    return State().languageBar;
}

bool HostImeSetOpen(HHostWnd wnd, bool open, uint32_t conversion)
{
    Context* ctx = WindowContext(wnd);
    if (ctx == nullptr)
        return false;
    ctx->open = open;
    ctx->conversion = conversion;
    // Both values are set before either notice, so a handler of the first one already reads the
    // new conversion mode.
    SendNotify(wnd, HOST_IMN_SETOPENSTATUS, 0);
    SendNotify(wnd, HOST_IMN_SETCONVERSIONMODE, 0);
    return true;
}

// Starts a composition or replaces the text of a running one. The text must be terminated;
// attributes, if given, needs one byte per char16_t, and boundaries needs clauseCount + 1 entries.
bool HostImeCompose(HHostWnd wnd, const char16_t* text, uint32_t cursor, const uint8_t* attributes,
                    const uint32_t* boundaries, uint32_t clauseCount)
{
    Context* ctx = WindowContext(wnd);
    if (ctx == nullptr || text == nullptr)
        return false;
    if (!ctx->composing) {
        ctx->composing = true;
        HostSendMessage(wnd, HOST_WM_IME_STARTCOMPOSITION, 0, 0);
        // The start message runs the window's code, which may associate or destroy contexts, so
        // the pointer is looked up again before it is written through.
        ctx = WindowContext(wnd);
        if (ctx == nullptr)
            return false;
    }
    ctx->composition = text;
    const uint32_t length = static_cast<uint32_t>(ctx->composition.size());
    // A cursor past the end is pulled back: 9 in a five-character text becomes 5.
    ctx->cursor = std::min(cursor, length);
    ctx->attributes.assign(length, 0);
    if (attributes != nullptr)
        ctx->attributes.assign(attributes, attributes + length);
    if (boundaries != nullptr && clauseCount != 0)
        ctx->clauses.assign(boundaries, boundaries + clauseCount + 1);
    else
        ctx->clauses = {0, length};
    // The first char16_t travels in the message; for an empty text that is the terminator, 0.
    HostSendMessage(wnd, HOST_WM_IME_COMPOSITION, text[0],
                    HOST_GCS_COMPSTR | HOST_GCS_CURSORPOS | HOST_GCS_COMPATTR | HOST_GCS_COMPCLAUSE);
    return true;
}

// Commits text directly, with or without a running composition. No start message is sent here; the
// window gets the result message and then the end message.
bool HostImeResult(HHostWnd wnd, const char16_t* text)
{
    Context* ctx = WindowContext(wnd);
    if (ctx == nullptr || text == nullptr)
        return false;
    ctx->composition = text;
    ctx->composing = true;
    Finish(wnd, ctx, true);
    return true;
}

bool HostImeShowCandidates(HHostWnd wnd, const char16_t* const* strings, uint32_t count, uint32_t selection,
                           uint32_t pageSize)
{
    Context* ctx = WindowContext(wnd);
    if (ctx == nullptr || (strings == nullptr && count != 0))
        return false;
    ctx->candidates.assign(strings, strings + count);
    ctx->selection = selection;
    ctx->pageSize = pageSize;
    // Rounds the selection down to the start of its page: selection 12 with pages of 9 gives 12 /
    // 9 * 9 = 9. A page size of 0 would divide by zero, so it gives 0.
    ctx->pageStart = pageSize != 0 ? selection / pageSize * pageSize : 0;
    const bool first = !ctx->candidatesShown;
    ctx->candidatesShown = true;
    // Only a list that was hidden is announced as opened; showing one again counts as a change.
    SendNotify(wnd, first ? HOST_IMN_OPENCANDIDATE : HOST_IMN_CHANGECANDIDATE, 1);
    return true;
}

bool HostImeHideCandidates(HHostWnd wnd)
{
    Context* ctx = WindowContext(wnd);
    if (ctx == nullptr || !ctx->candidatesShown)
        return false;
    ctx->candidatesShown = false;
    SendNotify(wnd, HOST_IMN_CLOSECANDIDATE, 1);
    return true;
}

bool HostImeProcessKey(HHostWnd wnd, uint32_t realKey, bool system)
{
    if (wnd == nullptr)
        return false;
    // The posted message carries only HOST_VK_PROCESSKEY, so the real key is kept here for
    // HostImmGetVirtualKey. One key is held per window, the latest.
    State().virtualKeys[wnd] = realKey;
    const uint32_t scan = HostMapVirtualKeyEx(realKey, HOST_MAPVK_VK_TO_VSC, HOST_KL_US);
    // Low word is the repeat count 1, the scan code starts at bit 16, and bit 29 marks Alt: scan
    // code 0x1E gives 0x001E0001, or 0x201E0001 for a system key.
    HostLParam lParam = 1 | static_cast<HostLParam>(scan) << 16;
    if (system)
        lParam |= HostLParam(1) << 29;
    return HostPostInputMessage(wnd, system ? HOST_WM_SYSKEYDOWN : HOST_WM_KEYDOWN, HOST_VK_PROCESSKEY, lParam);
}

uint32_t HostImeNotifyCount()
{
    return static_cast<uint32_t>(State().calls.size());
}

// Calls are indexed from the oldest since the last reset; an index past the end gives an empty
// record.
HostImeNotifyCall HostImeNotifyAt(uint32_t i)
{
    return i < State().calls.size() ? State().calls[i] : HostImeNotifyCall {};
}
