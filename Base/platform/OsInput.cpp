// Keyboard and mouse input of the game window: the raw message queue, the
// translation into input records, the key tables and the relative mouse.
//
// The queue is one byte Array of fixed-size raw records with a read
// position, a close mark and two saved positions, one per phase of the
// frame flip. A record is read by copying it out, so the translation may
// append (a capture change sends a message to the window, whose procedure
// posts it here) while it runs. A record of the input-method layer that
// carries an allocated input record is freed when it is read and also when a
// flip or a reset drops it unread, so nothing it owns is lost.
#include "Base/platform/OsInput.h"

#include "Base/platform/OsGuard.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"

#include <algorithm>
#include <cstring>

namespace {

// ---- Key tables -------------------------------------------------------------

constexpr uint32_t kExt = 0x80000000u;

// One row of the key tables. vk carries kExt for an extended key, so the two Enter keys, codes 20
// and 105, are separate rows.
struct KeyPair {
    uint32_t vk;
    uint32_t code;
};

// Key codes of the other keys, by virtual key (kExt for an extended key).
constexpr KeyPair kOtherKeys[] = {
    {HOST_VK_MENU, 0}, {HOST_VK_CONTROL, 1}, {HOST_VK_SHIFT, 2}, {HOST_VK_OEM_7, 3}, {HOST_VK_OEM_5, 4},
    {HOST_VK_CAPITAL, 5}, {HOST_VK_OEM_COMMA, 6}, {HOST_VK_OEM_MINUS, 7}, {HOST_VK_OEM_PLUS, 8},
    {HOST_VK_ESCAPE, 9}, {HOST_VK_OEM_4, 10}, {HOST_VK_NUMLOCK | kExt, 11}, {HOST_VK_OEM_PERIOD, 12},
    {HOST_VK_OEM_6, 13}, {HOST_VK_OEM_1, 14}, {HOST_VK_OEM_2, 15}, {HOST_VK_OEM_3, 17}, {HOST_VK_BACK, 18},
    {HOST_VK_DELETE | kExt, 19}, {HOST_VK_RETURN, 20}, {HOST_VK_SPACE, 21}, {HOST_VK_TAB, 22},
    {HOST_VK_END | kExt, 23}, {HOST_VK_HOME | kExt, 24}, {HOST_VK_INSERT | kExt, 25}, {HOST_VK_NEXT | kExt, 26},
    {HOST_VK_PRIOR | kExt, 27}, {HOST_VK_DOWN | kExt, 28}, {HOST_VK_LEFT | kExt, 29}, {HOST_VK_RIGHT | kExt, 30},
    {HOST_VK_UP | kExt, 31}, {HOST_VK_ADD, 91}, {HOST_VK_DECIMAL, 92}, {HOST_VK_DELETE, 92},
    {HOST_VK_DIVIDE, 93}, {HOST_VK_OEM_2 | kExt, 93}, {HOST_VK_MULTIPLY, 94}, {HOST_VK_RETURN | kExt, 105},
    {HOST_VK_SUBTRACT, 106}, {HOST_VK_KANA, 112}, {HOST_VK_KANJI, 113}, {HOST_VK_MENU | kExt, 114},
    {HOST_VK_CONTROL | kExt, 115},
};

// The numeric pad without Num Lock, in the order of its digits 0-9.
constexpr uint32_t kNumpadNavigation[10] = {HOST_VK_INSERT, HOST_VK_END,  HOST_VK_DOWN,  HOST_VK_NEXT, HOST_VK_LEFT,
                                            HOST_VK_CLEAR,  HOST_VK_RIGHT, HOST_VK_HOME, HOST_VK_UP,   HOST_VK_PRIOR};

// The rows OsKeyTablesInit adds: 26 letters, 10 digits, 10 pad digits, 10 pad navigation keys, 12
// function keys and the 43 of kOtherKeys make 111. Adding or removing a row means changing this
// number too, or an assert fires.
constexpr uint32_t kKeyPairs = 111;

// Holds the same rows twice, sorted once by virtual key and once by code, so lookups in both
// directions are binary searches. They work only after OsKeyTablesInit has sorted the rows.
struct KeyTables {
    KeyPair byVk[kKeyPairs];
    KeyPair byCode[kKeyPairs];
    uint32_t count = 0;
    bool ready = false;

    void Add(uint32_t vk, uint32_t code)
    {
        ED_ASSERT(count < kKeyPairs);
        byVk[count] = KeyPair {vk, code};
        byCode[count] = KeyPair {vk, code};
        count++;
    }
};

KeyTables gKeys;

// Null when the key has no row. kExt is part of the key, so HOST_VK_HOME and HOST_VK_HOME | kExt
// are different lookups.
const KeyPair* FindByVk(uint32_t vk)
{
    const KeyPair* end = gKeys.byVk + gKeys.count;
    const KeyPair* it = std::lower_bound(static_cast<const KeyPair*>(gKeys.byVk), end, vk, [](const KeyPair& p, uint32_t v) { return p.vk < v; });
    return it != end && it->vk == vk ? it : nullptr;
}

// Several virtual keys can share a code. lower_bound stops at the first, and the stable sort keeps
// the order of adding, so the row added first wins: code 95 gives HOST_VK_NUMPAD0, not
// HOST_VK_INSERT.
const KeyPair* FindByCode(uint32_t code)
{
    const KeyPair* end = gKeys.byCode + gKeys.count;
    const KeyPair* it =
        std::lower_bound(static_cast<const KeyPair*>(gKeys.byCode), end, code, [](const KeyPair& p, uint32_t c) { return p.code < c; });
    return it != end && it->code == code ? it : nullptr;
}

// Fills the tables during static initialisation. It has to stay below gKeys, because the statics
// of one file are initialised in the order of their definitions.
const bool gKeysReady = (OsKeyTablesInit(), true);

// The fixed layout through which scan codes are read, so that a key code stands for a place on the
// keyboard whatever layout the user has. Loaded on first use and then kept.
HHostKbLayout UsLayout()
{
    static const HHostKbLayout layout = HostLoadKeyboardLayout("00000409", 0);
    return layout;
}

// ---- The raw message queue ------------------------------------------------------

struct MsgQueue {
    Array records;
    uint32_t recordSize = 0;
    // Byte offset of the next record to read. The bytes before it are used up but stay until a
    // flip or QueueClear removes them.
    uint32_t read = 0;
    // Byte offset of the latest HOST_WM_CLOSE from OsPostWindowMsg, or -1 for none.
    int64_t closeMark = -1;
    // The queue's length at each of the last two flips, lowered as bytes are dropped from the
    // front.
    uint32_t saved[2] = {0, 0};
    uint32_t phase = 0;

    MsgQueue() { ArrayInitHint(&records, 4096); }
    ~MsgQueue() { ArrayFree(&records); }
};

MsgQueue gQueue;

// Use the pointer at once: an append may move the storage.
uint8_t* Bytes(uint32_t offset)
{
    return static_cast<uint8_t*>(gQueue.records.data) + offset;
}

// Appends with an element size of 1, so every position in the queue is a byte offset. A later
// close request replaces the mark of an earlier one.
void QueueAppend(const OsRawMsg& raw, bool closeRequest)
{
    constexpr uint32_t size = sizeof(OsRawMsg);
    ED_ASSERT(size != 0);
    ED_ASSERT(gQueue.recordSize == 0 || gQueue.recordSize == size);
    gQueue.recordSize = size;
    const uint32_t at = ArrayAppend(&gQueue.records, 1, &raw, size);
    if (closeRequest)
        gQueue.closeMark = at;
}

// Frees what the layer's record messages between two offsets own.
void FreeOwned(uint32_t from, uint32_t to)
{
    for (uint32_t at = from; at + sizeof(OsRawMsg) <= to; at += sizeof(OsRawMsg)) {
        OsRawMsg raw;
        std::memcpy(&raw, Bytes(at), sizeof raw);
        // Every private message of the layer that carries a block owns it.
        if (raw.message >= OS_MSG_IME_FIRST && raw.message <= OS_MSG_IME_LAST && raw.extra != 0)
            MemFree(reinterpret_cast<void*>(raw.extra));
    }
}

// Leaves phase as it is: it only picks the saved slot of the next flip, and both slots are 0 after
// this.
void QueueClear()
{
    ArrayShrinkCount(&gQueue.records, 0);
    gQueue.read = 0;
    gQueue.closeMark = -1;
    gQueue.saved[0] = 0;
    gQueue.saved[1] = 0;
}

bool QueueRead(OsRawMsg* out)
{
    const uint32_t length = ArrayCount(&gQueue.records);
    if (gQueue.recordSize != 0 && gQueue.read + gQueue.recordSize <= length) {
        std::memcpy(out, Bytes(gQueue.read), sizeof *out);
        gQueue.read += gQueue.recordSize;
        return true;
    }
    // Everything has been read, so the queue starts again at offset 0 instead of growing until the
    // next flip.
    if (gQueue.read >= length)
        QueueClear();
    return false;
}

// Lowers an offset by n dropped bytes. It stops at 0 because the subtraction is unsigned: Back(80,
// 120) is 0.
uint32_t Back(uint32_t position, uint32_t n)
{
    return position > n ? position - n : 0;
}

// The end-of-frame flip; true when it dropped the close request.
bool QueueFlip()
{
    gQueue.phase ^= 1;
    const uint32_t length = ArrayCount(&gQueue.records);
    // Drops what has been read and what was already queued two flips ago. Counted in records, with
    // nothing read: 3 are queued at the first flip and 5 at the second, and neither drops any; the
    // third finds 3 in its slot and drops 3, leaving 2.
    const uint32_t n = std::min(std::max(gQueue.read, gQueue.saved[gQueue.phase]), length);
    // Has to follow the line above, which still needs the slot's old value. The new length is
    // lowered by n further down.
    gQueue.saved[gQueue.phase] = length;
    if (n == 0)
        return false;
    // Unread records of the layer that are dropped give back what they own.
    FreeOwned(gQueue.read, n);
    // Slides the unread tail to the front. The move overwrites the dropped records, so their
    // blocks had to be freed first.
    ArrayMoveRange(&gQueue.records, 1, 0, n, length - n);
    ArrayShrinkCount(&gQueue.records, length - n);
    bool dropped = false;
    if (gQueue.closeMark >= 0) {
        // The close record is among the dropped bytes. The result makes OsInputFrameDone destroy
        // the window, so a request that was not read in time still takes effect.
        if (gQueue.closeMark < static_cast<int64_t>(n)) {
            gQueue.closeMark = -1;
            dropped = true;
        } else {
            gQueue.closeMark -= n;
        }
    }
    gQueue.read = Back(gQueue.read, n);
    gQueue.saved[0] = Back(gQueue.saved[0], n);
    gQueue.saved[1] = Back(gQueue.saved[1], n);
    return dropped;
}

// ---- Translation ---------------------------------------------------------------

OsImeHooks gHooks {};

// What one translated message leaves for the next. It follows the messages as they are read, not
// as they arrive in the queue.
struct MouseState {
    uint32_t held = 0;   // bit per button
    // A leave notice has been asked for and has not come yet.
    bool leaveArmed = false;
    bool relative = false;
    uint32_t ownReleases = 0;   // capture changes our own releases have yet to bring
    // Where the cursor was before relative mode, in screen coordinates.
    HostPoint saved {0, 0};
    HostPoint centre {0, 0};
};

MouseState gMouse;

// Takes the middle of the cursor's clip rectangle, in screen coordinates: 0 to 800 by 0 to 600
// gives 400, 300. MoveRecord measures its offsets from this point.
bool CentreCursor()
{
    HostRect clip {};
    if (!HostGetClipCursor(&clip))
        return false;
    gMouse.centre = HostPoint {(clip.left + clip.right) / 2, (clip.top + clip.bottom) / 2};
    return HostSetCursorPos(gMouse.centre.x, gMouse.centre.y);
}

uint32_t RepeatFlag(HostLParam lParam)
{
    // Bit 30 holds the key's state before the message, so auto-repeat sets it on a key-down.
    return (static_cast<uint32_t>(lParam) & (1u << 30)) != 0 ? uint32_t(OS_INPUT_REPEAT) : 0u;
}

void Clear(OsInputRecord* out, uint32_t type)
{
    *out = OsInputRecord {};
    out->type = type;
}

bool CharRecord(uint32_t type, const OsRawMsg& m, OsInputRecord* out)
{
    const uint32_t unit = static_cast<uint32_t>(m.wParam) & 0xFFFFu;
    // Control characters are left out; keys such as Backspace, Tab and Enter are reported through
    // their key records.
    if (unit < 32 || unit == 127)
        return false;
    Clear(out, type);
    out->value = unit;
    out->flags = RepeatFlag(m.lParam);
    return true;
}

bool KeyRecord(const OsRawMsg& m, OsInputRecord* out)
{
    if (m.wParam == HOST_VK_PROCESSKEY)
        return false;   // taken by the input method
    const uint32_t code = OsKeyCodeFromMsg(m.wParam, m.lParam);
    // Only the key-down is held back here; the release goes on to give a key-up record.
    if (m.message == HOST_WM_SYSKEYDOWN && (code == OS_KEY_ENTER || code == OS_KEY_F4))
        return false;   // the system's Alt+Enter and Alt+F4
    const bool down = m.message == HOST_WM_KEYDOWN || m.message == HOST_WM_SYSKEYDOWN;
    Clear(out, down ? OS_INPUT_KEY_DOWN : OS_INPUT_KEY_UP);
    out->value = code;
    out->flags = RepeatFlag(m.lParam);
    return true;
}

// The button of a button message, or -1.
int32_t ButtonOf(const OsRawMsg& m, bool* down, bool* doubleClick)
{
    *doubleClick = false;
    switch (m.message) {
    case HOST_WM_LBUTTONDBLCLK:
    case HOST_WM_MBUTTONDBLCLK:
    case HOST_WM_RBUTTONDBLCLK:
    case HOST_WM_XBUTTONDBLCLK:
        *doubleClick = true;
        [[fallthrough]];
    case HOST_WM_LBUTTONDOWN:
    case HOST_WM_MBUTTONDOWN:
    case HOST_WM_RBUTTONDOWN:
    case HOST_WM_XBUTTONDOWN:
        *down = true;
        break;
    case HOST_WM_LBUTTONUP:
    case HOST_WM_MBUTTONUP:
    case HOST_WM_RBUTTONUP:
    case HOST_WM_XBUTTONUP:
        *down = false;
        break;
    default:
        return -1;
    }
    switch (m.message) {
    case HOST_WM_LBUTTONDOWN:
    case HOST_WM_LBUTTONUP:
    case HOST_WM_LBUTTONDBLCLK:
        return 0;
    case HOST_WM_MBUTTONDOWN:
    case HOST_WM_MBUTTONUP:
    case HOST_WM_MBUTTONDBLCLK:
        return 1;
    case HOST_WM_RBUTTONDOWN:
    case HOST_WM_RBUTTONUP:
    case HOST_WM_RBUTTONDBLCLK:
        return 2;
    default:
        // Only the X buttons get this far, as the first switch has turned away everything that is
        // no button message. The high word of wParam tells them apart: 1 gives button 3, anything
        // else button 4.
        return HostHiWord(m.wParam) == 1 ? 3 : 4;
    }
}

void ButtonRecord(const OsRawMsg& m, int32_t button, bool down, bool doubleClick, OsInputRecord* out)
{
    Clear(out, down ? OS_INPUT_BUTTON_DOWN : OS_INPUT_BUTTON_UP);
    out->x = HostGetXLParam(m.lParam);
    out->y = HostGetYLParam(m.lParam);
    out->value = static_cast<uint32_t>(button);
    out->flags = doubleClick ? uint32_t(OS_INPUT_DOUBLE_CLICK) : 0u;
    // The mouse stays with the window while any button is held.
    const uint32_t bit = 1u << button;
    if (down) {
        // Capture is taken with the first button and given back with the last. Left, then right,
        // makes held 1, then 5; letting go of left leaves 4 and keeps the capture, and letting go
        // of right makes it 0.
        if (gMouse.held == 0)
            HostSetCapture(m.wnd);
        gMouse.held |= bit;
    } else {
        gMouse.held &= ~bit;
        if (gMouse.held == 0) {
            // The release sends the window a capture change, which joins the
            // raw queue behind the messages already waiting there (perhaps a
            // new press): it is no loss of the mouse, so its record is skipped.
            if (HostGetCapture() != nullptr)
                ++gMouse.ownReleases;
            HostReleaseCapture();
        }
    }
}

bool MoveRecord(const OsRawMsg& m, OsInputRecord* out)
{
    // The system drops a leave request once it has been answered, so the first move after a leave
    // asks again. A failed request is tried again on the next move.
    if (!gMouse.leaveArmed)
        gMouse.leaveArmed = HostTrackMouseLeave(m.wnd);
    Clear(out, OS_INPUT_MOUSE_MOVE);
    if (!gMouse.relative) {
        out->x = HostGetXLParam(m.lParam);
        out->y = HostGetYLParam(m.lParam);
        return true;
    }
    HostPoint p {HostGetXLParam(m.lParam), HostGetYLParam(m.lParam)};
    if (!HostClientToScreen(m.wnd, &p))
        return false;
    // The offset is taken before CentreCursor, which may change centre. With the centre at 400,
    // 300, a cursor at 405, 298 gives x = 5 and y = -2.
    out->x = p.x - gMouse.centre.x;
    out->y = p.y - gMouse.centre.y;
    CentreCursor();
    return true;
}

bool WheelRecord(const OsRawMsg& m, OsInputRecord* out)
{
    // Unlike the other mouse messages, the wheel message carries screen coordinates.
    HostPoint p {HostGetXLParam(m.lParam), HostGetYLParam(m.lParam)};
    if (!HostScreenToClient(m.wnd, &p))
        return false;
    Clear(out, OS_INPUT_WHEEL);
    out->x = p.x;
    out->y = p.y;
    // The high word is a signed step and is widened with its sign: 0xFF88 is -120 and is stored as
    // 0xFFFFFF88. Readers have to cast value back to int32_t.
    out->value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(HostHiWord(m.wParam))));
    return true;
}

bool IsImeMessage(uint32_t message)
{
    switch (message) {
    case HOST_WM_INPUTLANGCHANGE:
    case HOST_WM_IME_STARTCOMPOSITION:
    case HOST_WM_IME_ENDCOMPOSITION:
    case HOST_WM_IME_COMPOSITION:
    case HOST_WM_IME_SETCONTEXT:
    case HOST_WM_IME_NOTIFY:
    case OS_MSG_IME_FIRST:
        return true;
    default:
        // TranslateMsg asks this before its switch, so OS_MSG_IME_CHAR must stay outside the range
        // for its own case to be reached.
        return message >= OS_MSG_IME_RECORD && message <= OS_MSG_IME_LAST;
    }
}

bool ImeRecord(const OsRawMsg& m, OsInputRecord* out)
{
    if (m.message == OS_MSG_IME_RECORD && m.extra != 0) {
        // A finished record of the layer: copied out and freed here.
        auto* record = reinterpret_cast<OsInputRecord*>(m.extra);
        *out = *record;
        // QueueRead has already moved past this record, so FreeOwned, which starts at the read
        // position, does not meet the block again.
        MemFree(record);
        return true;
    }
    return gHooks.translate != nullptr && gHooks.translate(&m, out) != 0;
}

bool FocusRecord(const OsRawMsg& m, bool gained, OsInputRecord* out)
{
    // The hook hears of the change before the caller gets the record.
    if (gHooks.focusChanged != nullptr)
        gHooks.focusChanged(m.wnd, gained ? 1 : 0);
    Clear(out, gained ? OS_INPUT_FOCUS_GAINED : OS_INPUT_FOCUS_LOST);
    return true;
}

// Turns one raw message into at most one input record. False means there is nothing to report, but
// the message may still have changed the mouse state or destroyed the window, and out may have
// been written to.
bool TranslateMsg(const OsRawMsg& m, OsInputRecord* out)
{
    bool down = false;
    bool doubleClick = false;
    const int32_t button = ButtonOf(m, &down, &doubleClick);
    if (button >= 0) {
        ButtonRecord(m, button, down, doubleClick, out);
        return true;
    }
    if (IsImeMessage(m.message))
        return ImeRecord(m, out);
    switch (m.message) {
    case HOST_WM_CLOSE:
        HostDestroyWindow(m.wnd);
        return false;
    case HOST_WM_CHAR:
        return CharRecord(OS_INPUT_CHAR, m, out);
    case OS_MSG_IME_CHAR:
        return CharRecord(OS_INPUT_IME_CHAR, m, out);
    case HOST_WM_DEVICECHANGE:
        // Two codes are let through: 0x8000 is reported as value 1 and 0x8004 as value 0.
        if (m.wParam != 0x8000 && m.wParam != 0x8004)
            return false;
        Clear(out, OS_INPUT_DEVICE_CHANGE);
        out->value = m.wParam == 0x8000 ? 1 : 0;
        return true;
    case OS_MSG_APP_8000:
        Clear(out, OS_INPUT_APP_8000);
        return true;
    case OS_MSG_APP_8001:
        Clear(out, OS_INPUT_APP_8001);
        return true;
    case HOST_WM_KEYDOWN:
    case HOST_WM_SYSKEYDOWN:
    case HOST_WM_KEYUP:
    case HOST_WM_SYSKEYUP:
        return KeyRecord(m, out);
    case HOST_WM_KILLFOCUS:
        return FocusRecord(m, false, out);
    case HOST_WM_SETFOCUS:
        return FocusRecord(m, true, out);
    case HOST_WM_MOUSELEAVE:
        gMouse.leaveArmed = false;
        Clear(out, OS_INPUT_MOUSE_LEAVE);
        return true;
    case HOST_WM_MOUSEMOVE:
        return MoveRecord(m, out);
    case HOST_WM_CAPTURECHANGED:
        if (gMouse.ownReleases != 0) {
            --gMouse.ownReleases;
            return false;
        }
        if (gMouse.held == 0)
            return false;
        // One record stands for the loss of all held buttons. With held emptied, a further capture
        // change reports nothing until a button is pressed again.
        gMouse.held = 0;
        Clear(out, OS_INPUT_CAPTURE_LOST);
        return true;
    case HOST_WM_MOUSEWHEEL:
        return WheelRecord(m, out);
    case HOST_WM_MOVE:
        Clear(out, OS_INPUT_MOVED);
        out->x = HostGetXLParam(m.lParam);
        out->y = HostGetYLParam(m.lParam);
        return true;
    case HOST_WM_ACTIVATEAPP:
        Clear(out, OS_INPUT_APP_ACTIVATE);
        out->value = static_cast<uint32_t>(m.wParam);
        return true;
    case HOST_WM_ACTIVATE:
        Clear(out, OS_INPUT_ACTIVATE);
        // The low word is the activation state. The high word, which tells whether the window is
        // minimised, is left out.
        out->value = HostLoWord(m.wParam) != 0 ? 1 : 0;
        return true;
    case HOST_WM_SIZE:
        Clear(out, OS_INPUT_SIZE);
        out->x = HostLoWord(static_cast<uintptr_t>(m.lParam));
        out->y = HostHiWord(static_cast<uintptr_t>(m.lParam));
        return true;
    case HOST_WM_TIMER:
        Clear(out, OS_INPUT_TIMER);
        return true;
    default:
        return false;
    }
}

} // namespace

void OsKeyTablesInit()
{
    if (gKeys.ready)
        return;
    for (uint32_t c = 'A'; c <= 'Z'; c++)
        gKeys.Add(c, c);
    for (uint32_t c = '0'; c <= '9'; c++)
        gKeys.Add(c, c);
    for (uint32_t i = 0; i < 10; i++)
        gKeys.Add(HOST_VK_NUMPAD0 + i, 95 + i);
    // Gives the pad's navigation keys the codes of its digits: its 7 is 102 both as a digit and as
    // HOST_VK_HOME. These rows must follow the digits, which FindByCode is to return.
    for (uint32_t i = 0; i < 10; i++)
        gKeys.Add(kNumpadNavigation[i], 95 + i);
    for (uint32_t i = 0; i < 12; i++)
        gKeys.Add(HOST_VK_F1 + i, OS_KEY_F1 + i);
    for (const KeyPair& p : kOtherKeys)
        gKeys.Add(p.vk, p.code);
    ED_ASSERT(gKeys.count == kKeyPairs);
    std::stable_sort(gKeys.byVk, gKeys.byVk + gKeys.count, [](const KeyPair& a, const KeyPair& b) { return a.vk < b.vk; });
    std::stable_sort(gKeys.byCode, gKeys.byCode + gKeys.count,
                     [](const KeyPair& a, const KeyPair& b) { return a.code < b.code; });
    gKeys.ready = true;
}

uint32_t OsKeyCodeFromMsg(HostWParam virtualKey, HostLParam lParam)
{
    // Print Screen has no row in the tables, so it is picked out by its virtual key.
    if (virtualKey == HOST_VK_SNAPSHOT)
        return OS_KEY_PRINT_SCREEN;
    const uint32_t scan = (static_cast<uint32_t>(lParam) >> 16) & 0xFFu;
    // The key is found from its scan code, not from the virtual key sent. On a French keyboard the
    // key right of Tab sends A, but its scan code 0x10 is Q in the US layout, so the result is 81.
    uint32_t vk = HostMapVirtualKeyEx(scan, HOST_MAPVK_VSC_TO_VK, UsLayout());
    // Bit 24 marks an extended key. HOST_VK_HOME is code 24 with it, and code 102, the 7 of the
    // numeric pad, without it.
    if ((static_cast<uint32_t>(lParam) & (1u << 24)) != 0)
        vk |= kExt;
    const KeyPair* p = FindByVk(vk);
    return p != nullptr ? p->code : OS_KEY_UNKNOWN;
}

// The result keeps the kExt bit of an extended key, which must be masked off before a system call,
// as OsIsKeyDown does. 0 means the code has no row.
uint32_t OsKeyCodeToVirtualKey(uint32_t keyCode)
{
    const KeyPair* p = FindByCode(keyCode);
    return p != nullptr ? p->vk : 0;
}

uint32_t OsKeyCodeToChar(uint32_t keyCode)
{
    const KeyPair* p = FindByCode(keyCode);
    if (p == nullptr)
        return 0;
    // Goes from the code's key to its place on the US layout, then to the key the user's layout
    // has there, then to that key's character. On a French keyboard code 81, Q, passes through
    // scan code 0x10 and comes out as A.
    const uint32_t scan = HostMapVirtualKeyEx(p->vk & ~kExt, HOST_MAPVK_VK_TO_VSC, UsLayout());
    const HHostKbLayout user = HostGetKeyboardLayout(0);
    const uint32_t userVk = HostMapVirtualKeyEx(scan, HOST_MAPVK_VSC_TO_VK, user);
    // The mask removes the top bit, with which the system marks a dead key.
    return HostMapVirtualKeyEx(userVk, HOST_MAPVK_VK_TO_CHAR, user) & 0xFFFFu;
}

void OsSetImeHooks(const OsImeHooks* hooks)
{
    // The table is copied, so the caller's struct need not outlive the call. Null clears all
    // hooks.
    gHooks = hooks != nullptr ? *hooks : OsImeHooks {};
}

intptr_t OsPostWindowMsg(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    // The filter's verdict is only handed back; the message is queued whatever it says. Records
    // the filter itself posts land ahead of this one.
    const intptr_t verdict = gHooks.filter != nullptr ? gHooks.filter(wnd, message, wParam, lParam) : 0;
    QueueAppend(OsRawMsg {wnd, message, wParam, lParam, 0}, message == HOST_WM_CLOSE);
    return verdict;
}

// From here on the queue owns the block in raw->extra when the message lies in the layer's private
// range. A HOST_WM_CLOSE posted this way sets no close mark.
int OsPostInputMsg(const OsRawMsg* raw)
{
    ED_ASSERT(raw != nullptr);
    QueueAppend(*raw, false);
    return 1;
}

// Bypasses the queue but has the same effects on capture, cursor and mouse state. A message
// carrying a finished record of the layer may be passed only once, since its block is freed.
int OsTranslateMsg(const OsRawMsg* raw, OsInputRecord* out)
{
    ED_ASSERT(raw != nullptr && out != nullptr);
    return TranslateMsg(*raw, out) ? 1 : 0;
}

int OsGetInputRecord(OsInputRecord* out)
{
    ED_ASSERT(out != nullptr);
    OsRawMsg raw;
    while (QueueRead(&raw)) {
        // Messages that give no record are passed over, so a result of 0 means the queue has run
        // empty.
        if (TranslateMsg(raw, out))
            return 1;
    }
    return 0;
}

// Meant for the end of each frame: a record left unread outlasts two calls and is dropped by the
// third.
void OsInputFrameDone(HHostWnd wnd)
{
    if (QueueFlip())
        HostDestroyWindow(wnd);
}

void OsInputReset()
{
    // The blocks can be found only through their records, so they are freed before the queue is
    // cleared.
    FreeOwned(gQueue.read, ArrayCount(&gQueue.records));
    QueueClear();
    gQueue.phase = 0;
    // Resets the bookkeeping only; the system's capture and the cursor's place and visibility stay
    // as they are.
    gMouse = MouseState {};
}

int OsPumpOneMessage(int* quit)
{
    ED_ASSERT(quit != nullptr);
    HostMsg msg {};
    const bool got = gHooks.getMessage != nullptr ? gHooks.getMessage(&msg) != 0
                                                  : HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE);
    // Without a message *quit keeps its old value, so the caller should set it beforehand.
    if (!got)
        return 0;
    *quit = msg.message == HOST_WM_QUIT ? 1 : 0;
    // A message the hook has consumed is neither translated nor dispatched, but still counts as
    // pumped.
    if (gHooks.consumed == nullptr || gHooks.consumed(&msg) == 0) {
        // A window procedure or a driver it reaches may change the x87 precision.
        const uint32_t precision = OsGetFpuPrecision();
        HostTranslateMessage(&msg);
        HostDispatchMessage(&msg);
        OsSetFpuPrecision(precision);
    }
    return 1;
}

int OsBeginRelativeMouse()
{
    if (gMouse.relative)
        return 1;
    HostPoint saved {};
    // The position has to be read before CentreCursor moves the cursor. It goes into a local
    // first, so a failure leaves the saved position alone.
    if (!HostGetCursorPos(&saved) || !CentreCursor())
        return 0;
    gMouse.saved = saved;
    gMouse.relative = true;
    // The system counts show and hide calls, so each hide needs exactly one show. The relative
    // flag sees to that by making repeated begin or end calls do nothing.
    HostShowCursor(false);
    return 1;
}

void OsEndRelativeMouse()
{
    if (!gMouse.relative)
        return;
    // The cursor is put back while still hidden, so it reappears at its old place without a
    // visible jump.
    HostSetCursorPos(gMouse.saved.x, gMouse.saved.y);
    gMouse.relative = false;
    HostShowCursor(true);
}

int OsIsRelativeMouse()
{
    return gMouse.relative ? 1 : 0;
}

int OsIsKeyDown(uint32_t keyCode)
{
    ED_ASSERT(keyCode == OS_KEY_ALT || keyCode == OS_KEY_CTRL || keyCode == OS_KEY_SHIFT || keyCode == OS_KEY_SPACE ||
              keyCode == OS_KEY_RIGHT);
    // Reads the key's state at this moment, even if its message has not been pumped yet. The top
    // bit of the 16-bit result means down.
    return (HostGetAsyncKeyState(OsKeyCodeToVirtualKey(keyCode) & ~kExt) & 0x8000) != 0 ? 1 : 0;
}

int OsIsShiftDown(uint32_t keyCode)
{
    ED_ASSERT(keyCode == OS_KEY_SHIFT);
    // Unlike OsIsKeyDown, this gives the state as of the messages the thread has taken so far, so
    // it agrees with the input being handled.
    return (HostGetKeyState(HOST_VK_SHIFT) & 0x8000) != 0 ? 1 : 0;
}

int OsIsCapsLockOn(uint32_t keyCode)
{
    ED_ASSERT(keyCode == OS_KEY_CAPS_LOCK);
    // The lowest bit is the toggle state, which tells whether the lock is on; the top bit would
    // only tell whether the key is held.
    return (HostGetKeyState(HOST_VK_CAPITAL) & 1) != 0 ? 1 : 0;
}
