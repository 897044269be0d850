// InvTestSupport: see the header.
#include "Products/Kv/Windows/Inventory/Tests/InvTestSupport.h"

#include <bit>

#include "Engine/Controls/CtlTextMl.h"

#include "Products/Kv/Windows/Inventory/InvSlot.h"

namespace {
// Turns what the frames under test send out into plain lists, and turns test calls into pointer
// events. The parent and listener procs append to the lists at file scope, which tests read and
// clear through the accessors and SetUp empties for each test. Pointer calls go through the mouse
// module, so hits, drags and drops take the framework's own path. During a drag from the tool
// frame, the tool's proc keeps the latest acceptance, which DragOver returns.
std::vector<InvNote> g_notes;
std::vector<InvHeard> g_heard;
uint32_t g_answer = 0;

uint32_t InvTestParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The cast is made for every message, but the record is read only once the message is known to
    // be a child notification.
    const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
    // The framework's own codes (below 6) are not the controls'.
    if (record->message == FR_MSG_CHILD_NOTIFY && n->code >= FR_NOTIFY_CONTROL) {
        InvNote note{n->childId, n->code, {}};
        // Only a slot's notifications carry records; the panels' carry values.
        const bool slot = FrHasProc(n->frame, InvSlotProc) != 0;
        if (!slot) {
            note.words = {uint32_t(n->arg)};
        } else if (n->code == INV_SLOT_NOTIFY_DROP || n->code == INV_SLOT_NOTIFY_PAGE) {
            // The words are copied out now, because the note outlives the message and the pointer
            // belongs to the sender.
            const auto* const w = reinterpret_cast<const uint32_t*>(n->arg);
            note.words = {w[0], w[1]};
        } else if (n->code == INV_SLOT_NOTIFY_CLICK || n->code == INV_SLOT_NOTIFY_DOUBLE) {
            const auto* const p = reinterpret_cast<const float*>(n->arg);
            // The conversion cuts off the fraction, so 122.4 is recorded as 122.
            note.words = {uint32_t(p[0]), uint32_t(p[1])};
        } else {
            note.words = {uint32_t(n->arg)};
        }
        g_notes.push_back(note);
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t InvTestListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message >= FR_MSG_UI) {
        const auto* const w = reinterpret_cast<const uint32_t*>(arg);
        // The message does not say how many words it carries, so the count is fixed here. A newly
        // registered message is read as two words unless it is added to this choice.
        uint32_t count = record->message == INV_UI_UPGRADE || record->message == INV_UI_MOVE ? 4 : 2;
        if (record->message == INV_UI_ASK_AGENT) count = 1;
        InvHeard heard{record->message, {}};
        // A null argument is recorded with an empty word list.
        for (uint32_t i = 0; i < count && w != nullptr; ++i) heard.words.push_back(w[i]);
        if (record->message == INV_UI_ASK_AGENT && out != nullptr) {
            *static_cast<uint32_t*>(out) = g_answer;
        }
        g_heard.push_back(heard);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t InvTestToolProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }

uint32_t g_lastAccept = 0;
uint32_t InvTestToolRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The drag's source gets the move with the acceptance in its record, which is how the test
    // learns the target's answer.
    if (record->message == FR_MSG_DRAG_MOVE)
        g_lastAccept = uint32_t(reinterpret_cast<const FrDragRecord*>(arg)->acceptance);
    return InvTestToolProc(record, arg, out);
}
} // namespace

std::vector<InvNote>& InvNotes() { return g_notes; }
std::vector<InvHeard>& InvHeardMsgs() { return g_heard; }
void InvSetAnsweredAgent(uint32_t agent) { g_answer = agent; }

void InvTest::SetUp()
{
    UiKitTest::SetUp();
    WinKitReset();
    InvKitReset();
    g_notes.clear();
    g_heard.clear();
    g_answer = 0;
    parent = FrCreate(root, 0, 1, InvTestParentProc, 0, nullptr);
    // The parent starts at the root's origin, so its coordinates equal the pointer's.
    const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
    FrSetPos(parent, pos, size);
    FrSetMouseFlags(parent, 0, FR_MOUSE_LEFT | FR_MOUSE_HOVER);
    tool = FrCreate(root, 0, 2, InvTestToolRecorder, 0, nullptr);
    const float tpos[2] = {300, 220}, tsize[2] = {10, 10};
    FrSetPos(tool, tpos, tsize);
    listener = FrCreate(root, 0, 3, InvTestListenerProc, 0, nullptr);
    // A broadcast missing from this list is not registered for the listener, so a test that
    // expects a new one must add it here.
    for (const uint32_t id : {INV_UI_SALVAGE_TARGET, INV_UI_DYE_EQUIPMENT, INV_UI_ASK_AGENT, INV_UI_EQUIP, INV_UI_MOVE,
                              INV_UI_UPGRADE})
        FrRegisterMsg(listener, id);
    Step();
}

void InvTest::TearDown()
{
    // A test may stop at a failed assertion in mid-drag, so the drag is ended before the frames
    // go.
    if (FrGetDragSource() != 0) FrEndDrag();
    UiKitTest::TearDown();
}

void InvTest::Pointer(uint32_t type, uint32_t button, float x, float y, uint32_t held, uint32_t flags,
                      uint32_t modifiers)
{
    float screen[2];
    FrGetScreenSize(screen);
    // The mouse module takes positions as fractions of the screen: x 200 on a screen 800 wide
    // becomes 0.25.
    const FrMouseEvent e = {button, flags, x / screen[0], y / screen[1], held, modifiers};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof e, &consumed, nullptr};
    FrMouseOnEvent(&event, &e);
}

uint32_t InvTest::DragOver(uint32_t kind, uint32_t item, float x, float y)
{
    // No expected code has this value, so a move that never reaches the tool is not mistaken for a
    // refusal, which is 0.
    g_lastAccept = 0xFFFF;
    // A book page carries two words; the other kinds read the first.
    const uint32_t data[2] = {item, item + 1};
    FrBeginDrag(tool, 0, 1, kind, data, sizeof data);
    // The move to a point one unit off guarantees a real change of position, even when the pointer
    // already rests on (x, y) from an earlier drag.
    MoveTo(x + 1, y + 1);
    MoveTo(x, y);
    return g_lastAccept;
}

void InvTest::DropAt(float x, float y, uint32_t modifiers)
{
    Pointer(EVT_BUTTON_DOWN, 0, x, y, 1, 0, modifiers);
    Pointer(EVT_BUTTON_UP, 0, x, y, 0, 0, modifiers);
}

void InvTest::Centre(HFrame frame, float* out)
{
    // The rectangle holds two corners, so edges at 100 and 140 give a centre of 120.
    const float* const r = FrResolve(frame)->rect.client;
    out[0] = (r[0] + r[2]) / 2;
    out[1] = (r[1] + r[3]) / 2;
}

std::u16string InvTest::ShownTip(HFrame frame)
{
    float c[2];
    Centre(frame, c);
    MoveTo(c[0] + 1, c[1]);
    MoveTo(c[0], c[1]);
    HFrame tip = 0;
    // Waits up to 4 seconds in steps of 100 ms and stops as soon as a tip exists.
    for (int i = 0; i < 40 && tip == 0; ++i) {
        Step(100);
        tip = FrGetChildById(0, FR_TIP_CHILD_ID);
    }
    std::u16string text;
    if (tip != 0) {
        TArray<char16_t> words;
        FrSendMsg(FrGetChildById(tip, 0), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
        for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) text.push_back(words[i]);
    }
    // Leaves the frame, so that the next call starts a new tip and does not find this one.
    MoveTo(2, 2);
    Step(100);
    return text;
}

void InvTest::Item(uint32_t id, uint32_t type, uint32_t flagWord, uint32_t quantity)
{
    WinKitItem item;
    item.quantity = quantity;
    item.modelFile = 0;
    item.type = type;
    item.flagWord = flagWord;
    // An item already stored under the same id is replaced.
    WinKit().items[id] = item;
}

std::string InvTest::Sound(uint32_t fileId)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    std::string text = "UiPlaySound ";
    // Each character is written as its decimal code and a dot, so codes 257 and 300 give
    // "UiPlaySound 257.300. 0".
    for (const char16_t* c = name; *c != 0; ++c) text += std::to_string(uint32_t(*c)) + ".";
    return text + " 0";
}
