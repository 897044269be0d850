// Keyboard focus, key registrations and the key map: decides which frame
// receives each key press, key release, character and input-method event.
//
// Invariants:
// - The focus frame, when set, has state bit 0x20 and no other frame has it.
// - Registrations are kept in one list in registration order, so the order
//   of one key's registrations (and of the character hooks, key code -1) is
//   the order they were made. Every registration names a live frame: a
//   frame's teardown frees its registrations.
// - A press record exists from the first press of a key to its release; its
//   deliveries name the frames that got the press, each receiving exactly one
//   release (or one forced release when it is disabled or torn down).
// - The modal stack and the saved-focus stack have the same length; a saved
//   focus naming a torn-down frame becomes none.
// - The key-capture stack holds live frames only (teardown removes them).
// All of it runs on the main event context's thread; nothing locks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"

namespace {

// FrKeyOnEvent, FrKeyPress and FrKeyRelease let through only codes below FR_KEY_SLOTS, so a
// pressed key is never looked up as the character hook code.
constexpr int32_t kCharHook = -1;
constexpr uint32_t kKeyEscape = 9;
// Beats tests F1 to F12 as one range, so these twelve codes (32 to 43) must stay consecutive.
constexpr uint32_t kKeyF1 = 32;
constexpr uint32_t kKeyF12 = 43;

struct Registration {
    int32_t code;     // key code, -1 for a character hook
    uint32_t flags;
    CFrame* frame;
};

// The code is kept as it was sent, which may be the mapped one, so the release carries the same
// code as the press even if the key map changes in between.
struct Delivery {
    uint32_t code;    // as delivered
    uint32_t flags;
    CFrame* frame;
};

// The key is the code before mapping. A record with no deliveries still matters: it marks the key
// as held, so a second first press is ignored.
struct PressRecord {
    uint32_t key;
    std::vector<Delivery> deliveries;
};

struct Capture {
    CFrame* frame;
    uint32_t flags;
};

struct KeyGlobals {
    CFrame* focus = nullptr;
    std::vector<CFrame*> modal;
    // Entry i holds the focus at the time modal[i] was created, so the two vectors must be pushed
    // and erased together at the same index.
    std::vector<CFrame*> savedFocus;
    uint32_t inputState = 0;
    std::vector<PressRecord> presses;
    std::vector<Registration> regs;
    std::vector<Capture> captures;
    // Indexed by the incoming key code; the value is a second code under which registrations are
    // also tried. The identity map means no second lookup.
    uint32_t keyMap[FR_KEY_SLOTS];

    KeyGlobals()
    {
        for (uint32_t i = 0; i < FR_KEY_SLOTS; ++i) keyMap[i] = i;
    }
};

KeyGlobals& G()
{
    static KeyGlobals globals;
    return globals;
}

// Reads through memcpy because event data need not be aligned for a 32-bit load. It checks no
// bounds: index 2 reads bytes 8 to 11, so callers first make sure of 12 bytes.
uint32_t Word(const void* data, uint32_t index)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(data) + 4 * index, 4);
    return w;
}

bool IsLive(const CFrame* frame)
{
    return frame != nullptr && FrLookup(FrHandleOf(frame)) == frame && (frame->state & FR_STATE_DESTROYING) == 0;
}

// Accepts null and answers false. While a modal frame is open, other frames qualify only when
// FrIsDescendant places them under the top modal; the focus frame is exempt from that test, but
// must still be visible and enabled.
bool CanTakeKeys(const CFrame* frame)
{
    const KeyGlobals& g = G();
    if (frame == nullptr || FrLookup(FrHandleOf(frame)) != frame) return false;
    const HFrame handle = FrHandleOf(frame);
    if (FrIsHiddenInTree(frame) || FrIsEnabledTree(handle) == 0) return false;
    if (frame == g.focus || g.modal.empty()) return true;
    return FrIsDescendant(FrHandleOf(g.modal.back()), handle) != 0;
}

// Whether a comes later in drawing order than b (nearer the front).
bool InFrontOf(const CFrame* a, const CFrame* b)
{
    uint32_t count = 0;
    FrFrameOrderGet(&count);
    // The comparison is strict, so on equal levels Beats keeps the current best, which makes the
    // earlier registration win.
    return a->cache.level > b->cache.level;
}

// The precedence rule: true when the candidate (c, cf) beats the best (b, bf).
bool Beats(int32_t code, const CFrame* b, uint32_t bf, const CFrame* c, uint32_t cf)
{
    // The checks run from strongest to weakest and the first that tells the two apart decides. A
    // candidate that cannot take keys loses at once, and a best that cannot take keys loses to one
    // that can.
    if (!CanTakeKeys(c)) return false;
    if (b == nullptr || !CanTakeKeys(b)) return true;
    // The focus frame enters the contest with flags 0, so for F1 to F12 a registration beats it
    // here. Between two registrations the bit is equal and the later rules decide.
    if (code >= int32_t(kKeyF1) && code <= int32_t(kKeyF12) && ((bf ^ cf) & FR_KEY_REGISTERED) != 0)
        return (cf & FR_KEY_REGISTERED) != 0;
    if (((bf ^ cf) & FR_KEY_PRIORITY) != 0) return (cf & FR_KEY_PRIORITY) != 0;
    const CFrame* const focus = G().focus;
    // Without the priority flag a registration cannot take an ordinary key from the focus frame.
    // This also ends the contest when both sides are the focus frame, so its existing flags stay.
    if (b == focus) return false;
    if (c == focus) return true;
    // A registration for an exact modifier set is more specific, so it beats one that accepts any
    // modifiers.
    if (((bf ^ cf) & FR_KEY_ANY_MODIFIERS) != 0) return (cf & FR_KEY_ANY_MODIFIERS) == 0;
    return InFrontOf(c, b);
}

// The match is exact, not a subset test: a registration with FR_KEY_CTRL needs modifiers 2, and
// with Ctrl and Shift both held the value is 6 and it fails. Codes 0, 1 and 2 demand their own
// bit, so a plain registration of code 1 matches modifiers 2.
bool ModifiersMatch(int32_t code, uint32_t flags, uint32_t modifiers)
{
    if ((flags & FR_KEY_ANY_MODIFIERS) != 0) return true;
    uint32_t required = 0;
    if ((flags & FR_KEY_ALT) != 0 || code == 0) required |= 1;
    if ((flags & FR_KEY_CTRL) != 0 || code == 1) required |= 2;
    if ((flags & FR_KEY_SHIFT) != 0 || code == 2) required |= 4;
    return modifiers == required;
}

// Lets the best registration of code (compared as compareCode) compete with
// the candidate; true when it won.
bool CompeteRegistrations(int32_t code, uint32_t modifiers, int32_t compareCode, CFrame** frame, uint32_t* flags)
{
    // Two rounds: the registrations of this code first compete among themselves, then the winner
    // meets the caller's candidate. Frame and flags are written only on a win, so a loss leaves
    // the candidate as it was.
    const CFrame* best = nullptr;
    uint32_t bestFlags = 0;
    for (const Registration& r : G().regs) {
        if (r.code != code || !ModifiersMatch(code, r.flags, modifiers)) continue;
        if (Beats(compareCode, best, bestFlags, r.frame, r.flags)) {
            best = r.frame;
            bestFlags = r.flags;
        }
    }
    if (best == nullptr || !Beats(compareCode, *frame, *flags, best, bestFlags)) return false;
    *frame = const_cast<CFrame*>(best);
    *flags = bestFlags;
    return true;
}

// The pointer goes into the presses vector and is invalid once a record is added or erased. Look
// the key up again after sending a message, since a handler can feed in more keys.
PressRecord* FindPress(uint32_t key)
{
    for (PressRecord& p : G().presses)
        if (p.key == key) return &p;
    return nullptr;
}

// The capture frame on top of the stack when it can take keys.
const Capture* ActiveCapture()
{
    // Only the top capture counts. When its frame cannot take keys, the captures below it are not
    // tried and the normal contest runs.
    const KeyGlobals& g = G();
    if (g.captures.empty() || !CanTakeKeys(g.captures.back().frame)) return nullptr;
    return &g.captures.back();
}

void SendKey(CFrame* frame, uint32_t msg, uint32_t code, uint32_t repeat, uint32_t modifiers)
{
    // The record is a local, so a handler must copy what it needs before it returns.
    const FrKeyRecord record = {code, repeat, modifiers};
    FrSendFrameMsg(frame, msg, reinterpret_cast<uintptr_t>(&record), nullptr);
}

void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers)
{
    KeyGlobals& g = G();
    // When the mouse code takes Escape, no press record is made, so the later release finds
    // nothing and is dropped too.
    if (key == kKeyEscape && FrMouseOnEscape()) return;
    if (repeat == 0) {
        if (FindPress(key) != nullptr) return;
        // Recorded before a target is chosen, so the key counts as held even when no frame takes
        // it.
        g.presses.push_back({key, {}});
    }
    // The focus frame is the starting candidate with no flags; registrations must beat it, while
    // an active capture replaces it without a contest.
    CFrame* frame = g.focus;
    uint32_t flags = 0;
    uint32_t delivered = key;
    if (const Capture* capture = ActiveCapture()) {
        frame = capture->frame;
        flags = capture->flags;
    } else {
        CompeteRegistrations(int32_t(key), modifiers, int32_t(key), &frame, &flags);
        // The mapped code competes second, against the winner so far. With keyMap[50] = 60, a
        // press of 50 tries registrations of 50, then of 60, and is delivered as 60 if one of
        // those wins. The comparison still uses 50, so the function-key rule follows the incoming
        // key.
        const uint32_t mapped = g.keyMap[key];
        if (mapped != key && CompeteRegistrations(int32_t(mapped), modifiers, int32_t(key), &frame, &flags))
            delivered = mapped;
        // The focus frame was taken as candidate unchecked and may have met no competitor, so it
        // is tested here.
        if (frame != nullptr && !CanTakeKeys(frame)) frame = nullptr;
    }
    if (frame == nullptr) return;
    // Repeats always reach the focus frame, but other frames get them only if they asked with
    // FR_KEY_REPEATS.
    if (repeat != 0 && frame != g.focus && (flags & FR_KEY_REPEATS) == 0) return;
    // Stored before the message goes out, so a handler that disables or tears down the frame finds
    // the delivery and settles it. Repeats add none, because one press is owed one release.
    if (repeat == 0) FindPress(key)->deliveries.push_back({delivered, flags, frame});
    SendKey(frame, FR_MSG_KEY_DOWN, delivered, repeat, modifiers);
}

void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t modifiers)
{
    KeyGlobals& g = G();
    for (;;) {
        // Looked up afresh on each pass because a release handler can change the presses. The
        // record goes only once its deliveries are used up.
        PressRecord* const press = FindPress(key);
        if (press == nullptr) return;
        if (press->deliveries.empty()) {
            g.presses.erase(g.presses.begin() + (press - g.presses.data()));
            return;
        }
        const Delivery d = press->deliveries.front();
        // Removed before sending, so a handler that disables this frame cannot cause a second
        // release for the same delivery.
        press->deliveries.erase(press->deliveries.begin());
        SendKey(d.frame, FR_MSG_KEY_UP, d.code, repeat, modifiers);
    }
}

// Releases every key the frame holds (message 26 with zero words), stopping
// when it dies.
void ReleaseHeldKeys(CFrame* frame)
{
    // Taken while the frame is certainly there; after a message only the handle tells whether the
    // frame still exists.
    const HFrame handle = FrHandleOf(frame);
    for (;;) {
        // One delivery is taken per pass and the scan starts over, since the message may alter the
        // vectors. The press record itself stays until the key goes up, so the held key is not
        // mistaken for a new press.
        Delivery found = {};
        bool any = false;
        for (PressRecord& p : G().presses) {
            auto it = std::find_if(p.deliveries.begin(), p.deliveries.end(),
                                   [frame](const Delivery& d) { return d.frame == frame; });
            if (it == p.deliveries.end()) continue;
            found = *it;
            p.deliveries.erase(it);
            any = true;
            break;
        }
        if (!any) return;
        // A frame already marked as being destroyed loses its deliveries without a message.
        if ((frame->state & FR_STATE_DESTROYING) == 0 && FrLookup(handle) == frame)
            SendKey(frame, FR_MSG_KEY_UP, found.code, 0, 0);
        if (FrLookup(handle) != frame) return;
    }
}

bool HoldsDeliveredKey(const CFrame* frame)
{
    for (const PressRecord& p : G().presses)
        for (const Delivery& d : p.deliveries)
            if (d.frame == frame) return true;
    return false;
}

void OnChar(const void* data, uint32_t repeat)
{
    KeyGlobals& g = G();
    const CFrame* best = nullptr;
    uint32_t bestFlags = 0;
    // The focus frame is not a candidate here: any hook able to take keys, or an active capture,
    // gets the character ahead of it.
    if (const Capture* capture = ActiveCapture()) {
        best = capture->frame;
        bestFlags = capture->flags;
    } else {
        for (const Registration& r : g.regs) {
            if (r.code != kCharHook) continue;
            if (Beats(kCharHook, best, bestFlags, r.frame, r.flags)) {
                best = r.frame;
                bestFlags = r.flags;
            }
        }
    }
    if (best != nullptr) {
        // A repeat the winner did not ask for is swallowed; it does not fall through to the focus
        // frame.
        if (repeat == 0 || (bestFlags & FR_KEY_REPEATS) != 0)
            FrSendFrameMsg(const_cast<CFrame*>(best), FR_MSG_CHAR, reinterpret_cast<uintptr_t>(data), nullptr);
        return;
    }
    // The focus frame gets a character only while it holds a key whose press was delivered to it,
    // so a key that another frame took does not also type text here.
    if (g.focus != nullptr && CanTakeKeys(g.focus) && HoldsDeliveredKey(g.focus))
        FrSendFrameMsg(g.focus, FR_MSG_CHAR, reinterpret_cast<uintptr_t>(data), nullptr);
}

// The focus frame when it can take keys (input-method events go to it).
CFrame* ImeTarget()
{
    CFrame* const focus = G().focus;
    return CanTakeKeys(focus) ? focus : nullptr;
}

void SendIme(uint32_t msg, const void* arg)
{
    if (CFrame* const target = ImeTarget())
        FrSendFrameMsg(target, msg, reinterpret_cast<uintptr_t>(arg), nullptr);
}

bool IsLong(const EvtEvent* event, uint32_t size)
{
    if (event->size >= size) return true;
    LogMsg(LOG_LEVEL_WARNING, "Fr: input event %u of %u bytes dropped (at least %u expected)", event->type, event->size, size);
    return false;
}

void OnImeEvent(const EvtEvent* event, const void* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (event->type) {
    case 10:
    case 12: {
        if (!IsLong(event, 32)) return;
        FrImeWordsRecord record = {};
        // Eight words fill the first 32 bytes and the rest is passed as raw data: a 40-byte event
        // gives dataSize 8. The pointer refers to the event's own memory, so handlers must not
        // keep it.
        for (uint32_t i = 0; i < 8; ++i) record.words[i] = Word(data, i);
        record.data = bytes + 32;
        record.dataSize = event->size - 32;
        SendIme(event->type == 10 ? 16 : 18, &record);
        return;
    }
    case 11: SendIme(17, nullptr); return;
    case 13: {
        if (!IsLong(event, 12)) return;
        // Goes straight to the focus frame, past the captures, the character hooks and the
        // held-key test of OnChar.
        SendIme(FR_MSG_CHAR, data);
        return;
    }
    case 15: {
        if (!IsLong(event, 8)) return;
        // A zero second word sends the same message as event 16, and 8 bytes are enough for that;
        // only the other case needs the four-word header.
        if (Word(data, 1) == 0) {
            SendIme(20, nullptr);
            return;
        }
        if (!IsLong(event, 16)) return;
        FrImeWordsRecord record = {};
        for (uint32_t i = 0; i < 4; ++i) record.words[i] = Word(data, i);
        record.data = bytes + 16;
        record.dataSize = event->size - 16;
        SendIme(21, &record);
        return;
    }
    case 16: SendIme(20, nullptr); return;
    case 17: {
        if (!IsLong(event, 12)) return;
        const uint32_t words[3] = {Word(data, 0), Word(data, 1), Word(data, 2)};
        SendIme(22, words);
        return;
    }
    case 18: {
        if (!IsLong(event, 36)) return;
        FrImeCompositionRecord record = {};
        for (uint32_t i = 0; i < 5; ++i) record.words[i] = Word(data, i);
        // A byte count, while textCount is in 16-bit units, which is why an odd value is refused.
        const uint32_t textBytes = Word(data, 6);
        // The clause count. Its size is computed in 64 bits, because 357913942 * 12 would wrap to
        // 8 in 32 bits and pass the test.
        const uint32_t second = Word(data, 5);
        // Cannot underflow after the 36-byte check. For a 76-byte event room is 40: 16 text bytes
        // leave 24, just enough for two clauses, which then start at byte 52.
        const uint64_t room = event->size - 36;
        // The texts must lie within the event: the first one textBytes long,
        // the second (when present) after it, up to the end of the data.
        if ((textBytes & 1) != 0 || textBytes > room) {
            LogMsg(LOG_LEVEL_WARNING, "Fr: input-method text of %u bytes in an event of %u dropped", textBytes, event->size);
            return;
        }
        // Each clause is three 32-bit words {start, end, attribute}.
        if (second != 0 && uint64_t(second) * 12 > room - textBytes) {
            LogMsg(LOG_LEVEL_WARNING, "Fr: input-method clauses (%u) run past the event's data; dropped", second);
            return;
        }
        record.text = reinterpret_cast<const char16_t*>(bytes + 36);
        record.textCount = textBytes / 2;
        record.second = second != 0 ? bytes + 36 + textBytes : nullptr;
        record.secondCount = second;
        SendIme(23, &record);
        return;
    }
    default: return;
    }
}

// INT32_MIN as code matches every code, character hooks included. When any is false the flags must
// match exactly apart from FR_KEY_REGISTERED, so callers pass them with that bit cleared.
void RemoveRegistrations(CFrame* frame, int32_t code, bool any, uint32_t flags)
{
    auto& regs = G().regs;
    regs.erase(std::remove_if(regs.begin(), regs.end(),
                              [&](const Registration& r) {
                                  return r.frame == frame && (code == INT32_MIN || r.code == code) &&
                                         (any || (r.flags & ~FR_KEY_REGISTERED) == flags);
                              }),
               regs.end());
}

} // namespace

// Record hooks -------------------------------------------------------------------------------------

void FrKeyInit(CFrame*) {}

void FrKeyOnCreate(CFrame* frame)
{
    if ((frame->style & FR_STYLE_MODAL) == 0) return;
    KeyGlobals& g = G();
    // The focus must be saved before FrSetFocus(0) clears it. Both stacks are pushed first, so
    // focus handlers already see the new modal frame in force.
    g.modal.push_back(frame);
    g.savedFocus.push_back(g.focus);
    FrSetFocus(0);
}

void FrKeyOnState(CFrame* frame, uint32_t state, uint32_t changed)
{
    // Acts only on the change to disabled; a frame that was disabled before, or is being enabled,
    // is left alone.
    if ((changed & state & FR_STATE_DISABLED) != 0) ReleaseHeldKeys(frame);
}

void FrKeyTeardown(CFrame* frame)
{
    KeyGlobals& g = G();
    // Done first, so that neither this modal nor one closed later tries to give focus back to this
    // frame.
    for (CFrame*& saved : g.savedFocus)
        if (saved == frame) saved = nullptr;
    auto& caps = g.captures;
    caps.erase(std::remove_if(caps.begin(), caps.end(), [frame](const Capture& c) { return c.frame == frame; }),
               caps.end());
    if ((frame->style & FR_STYLE_MODAL) != 0) {
        // Modal frames may close out of order, so the frame is searched for from the top. With
        // three entries and a match at the top, rend - it is 3 and the index is 2.
        auto it = std::find(g.modal.rbegin(), g.modal.rend(), frame);
        if (it == g.modal.rend()) {
            ED_FAIL("modal frame missing from the modal stack");
        } else {
            const size_t index = size_t(g.modal.rend() - it) - 1;
            CFrame* const saved = g.savedFocus[index];
            // Both entries go before any focus change, because focus handlers can create or
            // destroy modal frames and must find stacks of equal length.
            g.modal.erase(g.modal.begin() + index);
            g.savedFocus.erase(g.savedFocus.begin() + index);
            // Takes the focus out of the closing modal's tree before the saved focus is restored.
            if (g.focus == frame || (g.focus != nullptr && FrIsDescendant(FrHandleOf(frame), FrHandleOf(g.focus))))
                FrSetFocus(0);
            if (saved != nullptr && IsLive(saved)) FrSetFocus(FrHandleOf(saved));
            else if (saved == nullptr) FrSetFocus(0);
        }
    }
    if (g.focus == frame) FrSetFocus(0);
    if (g.focus == frame) {   // refused: the frame is being destroyed, so clear it directly
        // The state bit and the pointer are cleared together, so the bit is never left on a frame
        // that is not the focus.
        frame->state &= ~FR_STATE_FOCUS;
        g.focus = nullptr;
    }
    RemoveRegistrations(frame, INT32_MIN, true, 0);
    ReleaseHeldKeys(frame);
    ED_ASSERT(g.focus != frame && !HoldsDeliveredKey(frame));
}

void FrKeyFree(CFrame*) {}

// Events -------------------------------------------------------------------------------------------

void FrKeyOnEvent(const EvtEvent* event, const void* data)
{
    switch (event->type) {
    case EVT_KEY_DOWN:
    case EVT_KEY_UP: {
        if (!IsLong(event, 12)) return;
        // The words are key, repeat and modifiers. The range check below is needed because
        // OnKeyDown uses the key as an index into keyMap.
        const uint32_t key = Word(data, 0);
        if (key >= FR_KEY_SLOTS) {
            LogMsg(LOG_LEVEL_WARNING, "Fr: key code %u out of range; dropped", key);
            return;
        }
        if (event->type == EVT_KEY_DOWN) OnKeyDown(key, Word(data, 1), Word(data, 2));
        else OnKeyUp(key, Word(data, 1), Word(data, 2));
        return;
    }
    case EVT_CHAR:
        if (!IsLong(event, 12)) return;
        OnChar(data, Word(data, 1));
        return;
    default: OnImeEvent(event, data); return;
    }
}

void FrKeyOnWindowState(uint32_t word, uint32_t state)
{
    G().inputState = state;
    const uint32_t record[2] = {word, state};
    SendIme(19, record);
}

// Shares the press records with real events, so a press with repeat 0 needs a matching
// FrKeyRelease or key-up event; until then further first presses of that key are ignored.
void FrKeyPress(uint32_t key, uint32_t repeat, uint32_t modifiers)
{
    if (key < FR_KEY_SLOTS) OnKeyDown(key, repeat, modifiers);
}

void FrKeyRelease(uint32_t key, uint32_t repeat, uint32_t modifiers)
{
    if (key < FR_KEY_SLOTS) OnKeyUp(key, repeat, modifiers);
}

// Focus --------------------------------------------------------------------------------------------

void FrSetFocus(HFrame frame)
{
    // Setting the current focus again, or none when there is none, sends no messages. A hidden
    // frame is refused and the old focus stays.
    KeyGlobals& g = G();
    CFrame* const next = frame != 0 ? FrResolve(frame) : nullptr;
    if (next == g.focus) return;
    if (next != nullptr && FrIsHiddenInTree(next)) return;
    CFrame* const old = g.focus;
    // Cleared before the old frame is told, so a handler that calls FrSetFocus starts from no
    // focus and its choice can be seen below.
    g.focus = nullptr;
    if (old != nullptr) {
        FrSetState(old, 0, FR_STATE_FOCUS, 0);
        // The state change may already have destroyed the old frame, so it is looked up again
        // before the message.
        if (FrLookup(FrHandleOf(old)) == old) FrSendFrameMsg(old, FR_MSG_FOCUS, 0, nullptr);
        if (next != nullptr) {
            // If a handler has meanwhile set another focus, that newer choice stands and this call
            // gives up. It also gives up when the requested frame has gone.
            if (g.focus != nullptr) return;
            if (FrLookup(frame) != next) return;
        }
    }
    if (next == nullptr) return;
    // Set before the notifications, so handlers that ask FrGetFocus already get the new frame.
    g.focus = next;
    FrSetState(next, FR_STATE_FOCUS, 0, 0);
    FrSendFrameMsg(next, FR_MSG_FOCUS, 1, nullptr);
}

HFrame FrGetFocus()
{
    const CFrame* const focus = G().focus;
    return focus != nullptr ? FrHandleOf(focus) : 0;
}

uint32_t FrHasFocus(HFrame frame) { return (FrResolve(frame)->state & FR_STATE_FOCUS) != 0 ? 1 : 0; }

void FrKeyOnVisibilityChanged()
{
    // FrSetFocus refuses hidden frames only at the time of the call; this covers a focus frame
    // that it or an ancestor hid later.
    CFrame* const focus = G().focus;
    if (focus != nullptr && FrIsHiddenInTree(focus)) FrSetFocus(0);
}

// Registrations ------------------------------------------------------------------------------------

void FrRegisterKey(HFrame frame, uint32_t key, uint32_t flags)
{
    ED_ASSERT(frame != 0);
    CFrame* const record = FrResolve(frame);
    // The added bit tells a registration from the focus frame, which competes with flags 0.
    const uint32_t full = flags | FR_KEY_REGISTERED;
    for (const Registration& r : G().regs) {
        if (r.frame != record || r.code != int32_t(key)) continue;
        // An identical registration keeps its place in the order. One that accepts any modifiers
        // already covers the new request, so to change its flags it must be unregistered first.
        if (r.flags == full || (r.flags & FR_KEY_ANY_MODIFIERS) != 0) return;
    }
    // The new registration covers every modifier set, so this frame's narrower ones for the same
    // key are dropped.
    if ((flags & FR_KEY_ANY_MODIFIERS) != 0) RemoveRegistrations(record, int32_t(key), true, 0);
    G().regs.push_back({int32_t(key), full, record});
}

void FrUnregisterKey(HFrame frame, uint32_t key, uint32_t flags)
{
    ED_ASSERT(frame != 0);
    // Removes only the registration made with these same flags; others of the same key and frame
    // stay.
    RemoveRegistrations(FrResolve(frame), int32_t(key), false, flags & ~FR_KEY_REGISTERED);
}

void FrUnregisterAllKeys(HFrame frame)
{
    ED_ASSERT(frame != 0);
    // Takes the frame's character hook away as well, since it is kept in the same list.
    RemoveRegistrations(FrResolve(frame), INT32_MIN, true, 0);
}

void FrRegisterCharHook(HFrame frame, uint32_t flags)
{
    ED_ASSERT(frame != 0);
    CFrame* const record = FrResolve(frame);
    // A frame has at most one character hook. Registering again replaces its flags and moves it to
    // the end of the order.
    RemoveRegistrations(record, kCharHook, true, 0);
    G().regs.push_back({kCharHook, flags, record});
}

void FrUnregisterCharHook(HFrame frame)
{
    ED_ASSERT(frame != 0);
    RemoveRegistrations(FrResolve(frame), kCharHook, true, 0);
}

uint32_t FrKeyRegistrationCount(HFrame frame)
{
    const CFrame* const record = FrResolve(frame);
    // Character hooks are counted along with the keys.
    return uint32_t(std::count_if(G().regs.begin(), G().regs.end(),
                                  [record](const Registration& r) { return r.frame == record; }));
}

// Key capture --------------------------------------------------------------------------------------

void FrKeyCapture(HFrame frame, uint32_t flags)
{
    ED_ASSERT(frame != 0);
    CFrame* const record = FrResolve(frame);
    // Removing an earlier capture first keeps each frame on the stack at most once, and capturing
    // again moves it to the top with the new flags.
    FrKeyCaptureRelease(frame);
    G().captures.push_back({record, flags});
}

void FrKeyCaptureRelease(HFrame frame)
{
    const CFrame* const record = FrResolve(frame);
    auto& caps = G().captures;
    // The frame need not be on top. Deliveries already recorded stay, so a key pressed during the
    // capture still sends its release to this frame.
    caps.erase(std::remove_if(caps.begin(), caps.end(), [record](const Capture& c) { return c.frame == record; }),
               caps.end());
}

// Key map ------------------------------------------------------------------------------------------

void FrKeyMapSet(uint32_t count, const uint32_t* entries)
{
    ED_ASSERT(count == FR_KEY_SLOTS && entries != nullptr);
    std::memcpy(G().keyMap, entries, sizeof(G().keyMap));
    // Sent after the copy, so handlers that read the map back get the new entries.
    FrBroadcast(FR_MSG_KEY_MAP, 0, nullptr);
}

void FrKeyMapGet(uint32_t count, uint32_t* entries)
{
    ED_ASSERT(count == FR_KEY_SLOTS && entries != nullptr);
    std::memcpy(entries, G().keyMap, sizeof(G().keyMap));
}

// Made for repeated calls with the same start variable, set to 0 at first. If slots 5 and 9 both
// hold the key, the calls yield 5 (start becomes 6), then 9 (start becomes 10), then return 0 with
// both outputs untouched.
uint32_t FrKeyMapFind(uint32_t key, uint32_t* start, uint32_t* index)
{
    ED_ASSERT(start != nullptr && index != nullptr);
    for (uint32_t i = *start; i < FR_KEY_SLOTS; ++i) {
        if (G().keyMap[i] != key) continue;
        *index = i;
        *start = i + 1;
        return 1;
    }
    return 0;
}

uint32_t FrIsKeyDown(uint32_t key)
{
    ED_ASSERT(key < FR_KEY_SLOTS);
    // Asks the event layer rather than the press records, so it does not depend on which frame, if
    // any, received the press.
    return EvtIsKeyDown(key) ? 1 : 0;
}

uint32_t FrIsKeyToggled(uint32_t key)
{
    ED_ASSERT(key == OS_KEY_CAPS_LOCK);
    return OsIsCapsLockOn(OS_KEY_CAPS_LOCK) != 0 ? 1 : 0;
}

// The framework's shutdown: nothing is held, registered or captured any more.
void FrKeyReset()
{
    // Sends no messages and does not touch the state bits of the frame that had the focus; it only
    // forgets the frame pointers and restores the identity key map.
    KeyGlobals& g = G();
    g.focus = nullptr;
    g.modal.clear();
    g.savedFocus.clear();
    g.presses.clear();
    g.regs.clear();
    g.captures.clear();
    g.inputState = 0;
    for (uint32_t i = 0; i < FR_KEY_SLOTS; ++i) g.keyMap[i] = i;
}
