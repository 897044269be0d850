// Window input as events and the input state (see EvtOs.h).
#include "Products/Kv/Shell/EvtOs.h"

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Host/HostExecKeys.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtQueue.h"

#include <cstring>
#include <limits>

namespace {

// Rounds up to whole words: (116 + 32) / 32 gives 4 words, 128 bits, so key 116 lands in word 3,
// bit 20.
constexpr uint32_t kKeyWords = (EVT_LAST_KEY + 32) / 32;
constexpr uint32_t kPrintScreen = 16;

// One bit for each key: key 37 is word 1, bit 5. Nothing here checks the range, so callers must
// first make sure that the key is at most EVT_LAST_KEY.
struct KeyBits {
    uint32_t words[kKeyWords];

    bool Get(uint32_t key) const { return (words[key / 32] >> (key % 32) & 1) != 0; }
    void Set(uint32_t key) { words[key / 32] |= 1u << (key % 32); }
    void Clear(uint32_t key) { words[key / 32] &= ~(1u << (key % 32)); }
};

// What the pump keeps while it turns input records into events.
struct Conversion {
    KeyBits keys;
    uint32_t modifiers;
    // Bit n is set while mouse button n is held.
    uint32_t buttons;
    // Same bit layout as buttons and a subset of it: only a held button can be captured, and a
    // release clears the captured bit first. Nonzero means relative mouse mode is on.
    uint32_t captured;
    // Infinity after a press during capture, until the next uncaptured record stores a real point.
    float x;
    float y;
    // Zero until the first size record arrives; until then all positions come out as 0.
    uint32_t width;
    uint32_t height;
};

// What the dispatched events left; the interface's queries read it.
struct InputState {
    KeyBits keys;
    float x;
    float y;
    uint32_t buttons;
    uint32_t width;
    uint32_t height;
    uint32_t editA;
    uint32_t editB;
    uint32_t imeStatus;
    uint32_t imeMode;
};

// Changes as input records are converted, so it runs ahead of g_state, which changes only when the
// posted events are dispatched. Code that makes events must read this one, or it would miss input
// still waiting in the queue.
Conversion g_conv;
InputState g_state;

// The data of the mouse events 23, 24, 26, 27 and 28.
struct MouseData {
    // The button for presses and releases, the record's value for the wheel, and 5 for moves.
    uint32_t word0;
    // 1 for a press that is a double click, otherwise 0.
    uint32_t word1;
    float x;
    float y;
    uint32_t buttons;
    uint32_t modifiers;
};
// The struct is posted as raw bytes and copied back out by EvtInputUpdate, so its size and field
// order are the event's format.
static_assert(sizeof(MouseData) == 24);

// The data of the key events 20 and 21.
struct KeyData {
    uint32_t key;
    uint32_t flags;
    uint32_t modifiers;
};
static_assert(sizeof(KeyData) == 12);

// The data of the character events 3 and 13.
struct CharData {
    uint16_t character;
    uint16_t pad;
    uint32_t flags;
    uint32_t modifiers;
};
static_assert(sizeof(CharData) == 12);

void Post(CEvtQueue* live, uint32_t type, uint32_t size = 0, const void* data = nullptr)
{
    EvtQueuePost(live, type, size, data);
}

void PostWord(CEvtQueue* live, uint32_t type, uint32_t value)
{
    Post(live, type, 4, &value);
}

// The result is not clamped: with a width of 800, 200 gives 0.25, while -80 gives -0.1 for a point
// left of the client area.
float Fraction(int32_t value, uint32_t extent)
{
    return extent == 0 ? 0.0f : static_cast<float>(value) / static_cast<float>(extent);
}

// The record's point as fractions of the client area, y upward.
void PointOf(const OsInputRecord* record, float* x, float* y)
{
    *x = Fraction(record->x, g_conv.width);
    *y = g_conv.height == 0 ? 0.0f : 1.0f - Fraction(record->y, g_conv.height);
}

void StorePoint(const OsInputRecord* record)
{
    PointOf(record, &g_conv.x, &g_conv.y);
}

// Buttons and modifiers are taken from g_conv at the moment of posting. Callers therefore update
// the button mask first: a press reports its own button as held, a release reports it as gone.
void PostMouse(CEvtQueue* live, uint32_t type, uint32_t word0, uint32_t word1, float x, float y)
{
    const MouseData data{word0, word1, x, y, g_conv.buttons, g_conv.modifiers};
    Post(live, type, sizeof(data), &data);
}

uint32_t ModifierOf(uint32_t key)
{
    // Relies on the key codes 0, 1 and 2 for Alt, Ctrl and Shift, which give 1, 2 and 4; a higher
    // key gives 0.
    return key <= OS_KEY_SHIFT ? 1u << key : 0;
}

void PostKey(CEvtQueue* live, uint32_t type, uint32_t key, uint32_t flags)
{
    const KeyData data{key, flags, g_conv.modifiers};
    Post(live, type, sizeof(data), &data);
}

// The state changes before the event is posted, so the press of Shift already carries the Shift
// bit. A key that is already down is not filtered out: a repeated press posts another event.
void KeyDown(CEvtQueue* live, uint32_t key, uint32_t flags)
{
    g_conv.keys.Set(key);
    g_conv.modifiers |= ModifierOf(key);
    PostKey(live, EVT_KEY_DOWN, key, flags);
}

void KeyUp(CEvtQueue* live, uint32_t key, uint32_t flags)
{
    // A release without a known press is dropped. This happens after ReleaseKeys, which has
    // already reported the key as up when its real release arrives.
    if (!g_conv.keys.Get(key)) {
        // Print Screen reports only its release: its press is made up here.
        if (key != kPrintScreen)
            return;
        KeyDown(live, key, flags);
    }
    g_conv.keys.Clear(key);
    g_conv.modifiers &= ~ModifierOf(key);
    PostKey(live, EVT_KEY_UP, key, flags);
}

// Deactivation: every key still down is released, in increasing key order.
void ReleaseKeys(CEvtQueue* live)
{
    for (uint32_t key = 0; key <= EVT_LAST_KEY; ++key) {
        if (g_conv.keys.Get(key))
            PostKey(live, EVT_KEY_UP, key, 0);
    }
    // Cleared only after the loop, so every release posted above carries the modifiers held on
    // entry. With Alt and key 40 down, both events report modifiers 1.
    g_conv.keys = KeyBits{};
    g_conv.modifiers = 0;
}

// Ends the capture for all buttons at once but leaves g_conv.buttons alone, so the buttons still
// held get their own release events later.
void EndCapture(CEvtQueue* live)
{
    OsEndRelativeMouse();
    g_conv.captured = 0;
    PostWord(live, EVT_CAPTURE, 1);
}

void ButtonDown(const OsInputRecord* record, CEvtQueue* live)
{
    const uint32_t button = record->value;
    // Ignores unknown buttons and a second press of a held one, so presses and releases stay
    // paired.
    if (button > EVT_LAST_BUTTON || (g_conv.buttons >> button & 1) != 0)
        return;
    // The infinity also never equals a real coordinate, so the first move after the capture is
    // posted even if the pointer is back at its old place.
    if (g_conv.captured != 0)
        g_conv.x = std::numeric_limits<float>::infinity();   // no position while captured
    else
        StorePoint(record);
    g_conv.buttons |= 1u << button;
    PostMouse(live, EVT_BUTTON_DOWN, button, (record->flags & OS_INPUT_DOUBLE_CLICK) != 0 ? 1 : 0, g_conv.x,
              g_conv.y);
}

void ButtonUp(const OsInputRecord* record, CEvtQueue* live)
{
    const uint32_t button = record->value;
    if (button > EVT_LAST_BUTTON || (g_conv.buttons >> button & 1) == 0)
        return;
    const uint32_t bit = 1u << button;
    // A captured button's release does not take its position from the record; the event carries
    // the stored one. With buttons 0 and 1 captured (mask 3), releasing 0 leaves mask 2 and the
    // capture stays on; releasing 1 then gives 0 and ends it.
    if ((g_conv.captured & bit) != 0) {
        g_conv.captured &= ~bit;
        if (g_conv.captured == 0)
            EndCapture(live);
    } else {
        StorePoint(record);
    }
    g_conv.buttons &= ~bit;
    PostMouse(live, EVT_BUTTON_UP, button, 0, g_conv.x, g_conv.y);
}

void ReleaseButtons(CEvtQueue* live)
{
    // The capture event goes out before the releases, and each release reports the buttons still
    // left: with 0 and 2 held (mask 5), the two events carry 4 and then 0.
    if (g_conv.captured != 0)
        EndCapture(live);
    for (uint32_t button = 0; button <= EVT_LAST_BUTTON; ++button) {
        if ((g_conv.buttons >> button & 1) == 0)
            continue;
        g_conv.buttons &= ~(1u << button);
        PostMouse(live, EVT_BUTTON_UP, button, 0, g_conv.x, g_conv.y);
    }
}

void MouseMove(const OsInputRecord* record, CEvtQueue* live)
{
    // During capture the record's x and y are treated as a movement, so y only changes sign
    // instead of being subtracted from 1. In an 800 by 600 area, (8, -6) gives (0.01, 0.01). The
    // stored position is not touched.
    if (g_conv.captured != 0) {
        const float dx = Fraction(record->x, g_conv.width);
        const float dy = g_conv.height == 0 ? 0.0f : -Fraction(record->y, g_conv.height);
        PostMouse(live, EVT_MOUSE_CAPTURED, 5, 0, dx, dy);
        return;
    }
    float x = 0;
    float y = 0;
    PointOf(record, &x, &y);
    // Drops moves that change nothing. Exact comparison works because the same pixel and client
    // size always give the same fraction.
    if (x == g_conv.x && y == g_conv.y)
        return;
    g_conv.x = x;
    g_conv.y = y;
    PostMouse(live, EVT_MOUSE_MOVE, 5, 0, x, y);
}

void PostChar(CEvtQueue* live, uint32_t type, const OsInputRecord* record)
{
    const CharData data{static_cast<uint16_t>(record->value), 0, record->flags, g_conv.modifiers};
    Post(live, type, sizeof(data), &data);
}

void PostWords(CEvtQueue* live, uint32_t type, const OsInputRecord* record)
{
    const uint32_t words[3] = {static_cast<uint32_t>(record->x), static_cast<uint32_t>(record->y), record->value};
    Post(live, type, sizeof(words), words);
}

// An input-method data block: a header whose last word gives the bytes of
// data that follow it. The block is the record's and is freed here.
void PostBlock(CEvtQueue* live, uint32_t type, const OsInputRecord* record, uint32_t header)
{
    auto* block = reinterpret_cast<uint8_t*>(record->extra);
    if (block == nullptr)
        return;
    // With a 32-byte header the count sits in bytes 28 to 31. The sum below is made in 64 bits so
    // that a huge count cannot wrap past the limit. A block of more than 65535 bytes in total is
    // not posted, but it is still freed.
    uint32_t count = 0;
    std::memcpy(&count, block + header - 4, 4);
    if (header + static_cast<uint64_t>(count) <= 0xFFFF)
        Post(live, type, header + count, block);
    MemFree(block);
}

void Convert(const OsInputRecord* record, CEvtQueue* live)
{
    switch (record->type) {
    case OS_INPUT_CHAR: PostChar(live, EVT_CHAR, record); break;
    case OS_INPUT_APP_8000: Post(live, 8); break;
    case OS_INPUT_APP_8001: Post(live, 9); break;
    case 4: PostBlock(live, 10, record, 32); break;
    case 5: PostBlock(live, 12, record, 32); break;
    case 6: Post(live, 11); break;
    case OS_INPUT_IME_CHAR: PostChar(live, 13, record); break;
    case 8: PostWords(live, 14, record); break;
    case 9: PostBlock(live, 15, record, 16); break;
    case 10: Post(live, 16); break;
    case 11: PostWords(live, 17, record); break;
    case 12: PostBlock(live, 18, record, 36); break;
    case OS_INPUT_KEY_DOWN:
        // This check, like the one for key up, keeps KeyBits from being indexed out of range.
        if (record->value <= EVT_LAST_KEY)
            KeyDown(live, record->value, record->flags);
        break;
    case OS_INPUT_KEY_UP:
        if (record->value <= EVT_LAST_KEY)
            KeyUp(live, record->value, record->flags);
        break;
    case OS_INPUT_FOCUS_LOST: Post(live, EVT_FOCUS_LOST); break;
    case OS_INPUT_BUTTON_DOWN: ButtonDown(record, live); break;
    case OS_INPUT_MOUSE_LEAVE: Post(live, EVT_MOUSE_LEFT); break;
    case OS_INPUT_MOUSE_MOVE: MouseMove(record, live); break;
    case OS_INPUT_BUTTON_UP: ButtonUp(record, live); break;
    case OS_INPUT_CAPTURE_LOST: ReleaseButtons(live); break;
    case OS_INPUT_WHEEL:
        // During capture the wheel event repeats the stored position.
        if (g_conv.captured == 0)
            StorePoint(record);
        PostMouse(live, EVT_WHEEL, record->value, 0, g_conv.x, g_conv.y);
        break;
    case OS_INPUT_MOVED: {
        // The window message's position value: x and y as signed 16-bit halves.
        const uint32_t words[2] = {0, (static_cast<uint32_t>(record->x) & 0xFFFF) |
                                          (static_cast<uint32_t>(record->y) & 0xFFFF) << 16};
        // Both halves are masked, so a negative x cannot spill into y: (-1, 2) becomes 0x0002FFFF.
        Post(live, EVT_WINDOW_MOVED, sizeof(words), words);
        break;
    }
    case OS_INPUT_APP_ACTIVATE: PostWord(live, EVT_ACTIVATE, record->value != 0 ? 1 : 0); break;
    case OS_INPUT_ACTIVATE:
        // Only deactivation matters here; activation posts nothing.
        if (record->value == 0)
            ReleaseKeys(live);
        break;
    case OS_INPUT_FOCUS_GAINED: Post(live, EVT_FOCUS_GAINED); break;
    case OS_INPUT_SIZE: {
        // Stored at once, not at dispatch, because the records that follow are already scaled by
        // the new size.
        g_conv.width = static_cast<uint32_t>(record->x);
        g_conv.height = static_cast<uint32_t>(record->y);
        const uint32_t words[2] = {g_conv.width, g_conv.height};
        Post(live, EVT_CLIENT_SIZE, sizeof(words), words);
        break;
    }
    default: break;   // device changes and timers make no event
    }
}

// Refuses missing or short data and leaves *out unchanged; longer data is accepted and its tail
// ignored. Copying avoids any demand on the alignment of data.
template <typename T>
bool Read(uint32_t size, const void* data, T* out)
{
    if (data == nullptr || size < sizeof(T))
        return false;
    std::memcpy(out, data, sizeof(T));
    return true;
}

}  // namespace

void EvtConvertInputRecord(const OsInputRecord* record, CEvtQueue* live)
{
    ED_ASSERT(record != nullptr && live != nullptr);
    Convert(record, live);
}

void EvtPumpWindowMessages(CEvtQueue* live)
{
    ED_ASSERT(live != nullptr);
    int quit = 0;
    while (quit == 0) {
        int seen = 0;
        if (OsPumpOneMessage(&seen) == 0)
            break;
        quit = seen;
    }
    // All messages are pumped before the first record is converted, and the quit event is posted
    // last, so input collected before the quit message still precedes it in the queue.
    OsInputRecord record{};
    while (OsGetInputRecord(&record) != 0)
        Convert(&record, live);
    if (quit != 0)
        Post(live, EVT_QUIT);
}

void EvtInputUpdate(uint32_t type, uint32_t size, const void* data)
{
    switch (type) {
    case EVT_KEY_DOWN:
    case EVT_KEY_UP: {
        KeyData key{};
        // The data may come from a replayed file, so its size and key are checked again here
        // before the bit is touched.
        if (Read(size, data, &key) && key.key <= EVT_LAST_KEY) {
            if (type == EVT_KEY_DOWN)
                g_state.keys.Set(key.key);
            else
                g_state.keys.Clear(key.key);
        }
        break;
    }
    case EVT_BUTTON_DOWN:
    case EVT_MOUSE_MOVE:
    case EVT_BUTTON_UP:
    // EVT_MOUSE_CAPTURED is not among these cases: its x and y are movements and would overwrite
    // the position.
    case EVT_WHEEL: {
        MouseData mouse{};
        if (Read(size, data, &mouse)) {
            g_state.x = mouse.x;
            g_state.y = mouse.y;
            g_state.buttons = mouse.buttons;
        }
        break;
    }
    case EVT_IME_STATE: {
        // {-, status word, mode}: the input method's state as the system reported it.
        uint32_t words[3] = {};
        if (Read(size, data, &words)) {
            g_state.imeStatus = words[1];
            g_state.imeMode = words[2];
        }
        break;
    }
    case EVT_CLIENT_SIZE: {
        uint32_t words[2] = {};
        if (Read(size, data, &words)) {
            g_state.width = words[0];
            g_state.height = words[1];
        }
        break;
    }
    default: break;
    }
}

bool EvtIsKeyDown(uint32_t key)
{
    ED_ASSERT(key <= EVT_LAST_KEY);
    return g_state.keys.Get(key);
}

bool EvtIsKeyDownNow(uint32_t key)
{
    ED_ASSERT(key <= EVT_LAST_KEY);
    // The top bit of the mapped code is masked off, and 0 is treated as a key without a virtual
    // key. Bit 0x8000 of the system's answer means down at this moment, whatever the dispatched
    // events say.
    const uint32_t virtualKey = OsKeyCodeToVirtualKey(key) & 0x7FFFFFFF;
    return virtualKey != 0 && (HostGetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

bool EvtIsButtonDown(uint32_t button)
{
    ED_ASSERT(button <= EVT_LAST_BUTTON);
    return (g_state.buttons >> button & 1) != 0;
}

void EvtGetClientSize(uint32_t* width, uint32_t* height)
{
    ED_ASSERT(width != nullptr && height != nullptr);
    *width = g_state.width;
    *height = g_state.height;
}

void EvtGetMousePosition(float* x, float* y)
{
    ED_ASSERT(x != nullptr && y != nullptr);
    *x = g_state.x;
    *y = g_state.y;
}

// No event changes these two words; they hold until the next call or EvtInputReset.
void EvtSetEditState(uint32_t a, uint32_t b)
{
    g_state.editA = a;
    g_state.editB = b;
}

uint32_t EvtGetImeMode()
{
    return g_state.imeMode;
}

uint32_t EvtGetImeStatus()
{
    return g_state.imeStatus;
}

uint32_t EvtGetEditStateA()
{
    return g_state.editA;
}

uint32_t EvtGetEditStateB()
{
    return g_state.editB;
}

void EvtCaptureMouse(uint32_t button)
{
    CEvtContext* context = EvtGetContext();
    ED_ASSERT(context != nullptr);
    if (EvtIsPlayback() != 0)
        return;
    ED_ASSERT(g_conv.buttons != 0);
    if (button > EVT_LAST_BUTTON || (g_conv.buttons >> button & 1) == 0)
        return;
    // Relative mode is started only for the first captured button; a further one just joins the
    // mask. If it cannot be started, nothing is captured and no event is posted.
    if (g_conv.captured == 0 && OsBeginRelativeMouse() == 0)
        return;
    g_conv.captured |= 1u << button;
    PostWord(EvtContextLiveQueue(context), EVT_CAPTURE, 0);
}

void EvtReleaseMouse()
{
    CEvtContext* context = EvtGetContext();
    ED_ASSERT(context != nullptr);
    if (EvtIsPlayback() != 0)
        return;
    // Buttons still held are no longer captured, so their later releases take the position from
    // the record again.
    EndCapture(EvtContextLiveQueue(context));
}

uint32_t EvtGetModifiers()
{
    return g_conv.modifiers;
}

uint32_t EvtGetHeldButtons()
{
    return g_conv.buttons;
}

uint32_t EvtGetCapturedButtons()
{
    return g_conv.captured;
}

// Forgets held keys and buttons without posting releases, and the client size too, so positions
// are 0 until the next size record.
void EvtInputReset()
{
    g_conv = Conversion{};
    g_state = InputState{};
}
