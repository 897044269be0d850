// The fixture of CommanderKit.h.
#include "Products/Kv/GameView/Tests/Commander/CommanderKit.h"

#include <gtest/gtest.h>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/Text/ConstMission.h"
#include "TestSupport/KvTest.h"

namespace {

// Drives the windows under test with synthesised mouse input and collects the broadcasts they
// cause. SetUp creates a hidden listener frame whose procedure appends to the shared list g_heard;
// Listen registers an id on that frame and Heard hands out the same list. The pointer helpers aim
// at a frame's centre in root coordinates, pass an event to the framework's mouse handler and call
// Step before returning. The text helpers turn encoded texts and frame titles into plain strings
// that tests can compare.
std::vector<std::pair<uint32_t, uint32_t>> g_heard;

uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void*)
{
    // The argument is read as a pointer to a record's first word, which need not hold for messages
    // numbered below FR_MSG_UI, so those are skipped. A broadcast without a record is heard with
    // 0.
    if (record->message >= FR_MSG_UI)
        g_heard.emplace_back(record->message, arg != 0 ? *reinterpret_cast<const uint32_t*>(arg) : 0);
    return 0;
}

void SendMouse(uint32_t type, uint32_t button, uint32_t flags, float x, float y, uint32_t buttons)
{
    float screen[2];
    FrGetScreenSize(screen);
    // The event carries the position as a fraction of the screen, so x = 400 on a screen 800 wide
    // is sent as 0.5.
    const FrMouseEvent e = {button, flags, x / screen[0], y / screen[1], buttons, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof(e), &consumed, nullptr};
    FrMouseOnEvent(&event, &e);
}

} // namespace

void CommanderTest::Centre(HFrame frame, float* out)
{
    float pos[2], size[2];
    FrGetGeometry(frame, pos, size, nullptr, nullptr);
    const float origin[2] = {0, 0};
    const float corner[2] = {size[0], size[1]};
    float a[2], b[2];
    // Both local corners are mapped and averaged, so the result is in the target space whatever
    // the frame's parents do. Corners that land on (10, 20) and (110, 60) give (60, 40).
    FrMapPoint(frame, origin, 0, a);
    FrMapPoint(frame, corner, 0, b);
    out[0] = (a[0] + b[0]) / 2;
    out[1] = (a[1] + b[1]) / 2;
}

void CommanderTest::Press(HFrame frame)
{
    float c[2];
    Centre(frame, c);
    // The pointer is moved over the frame before the button goes down, so the frame is hovered as
    // well as pressed.
    SendMouse(EVT_MOUSE_MOVE, 5, 0, c[0], c[1], 0);
    Step();
    SendMouse(EVT_BUTTON_DOWN, 0, 0, c[0], c[1], 1);
    Step();
}

void CommanderTest::Release(HFrame frame)
{
    float c[2];
    Centre(frame, c);
    SendMouse(EVT_BUTTON_UP, 0, 0, c[0], c[1], 0);
    Step();
}

void CommanderTest::MoveTo(float x, float y)
{
    SendMouse(EVT_MOUSE_MOVE, 5, 0, x, y, 0);
    Step();
}

void CommanderTest::SetUp()
{
    HudKitTest::SetUp();
    EdSetCrashDialogHook(KvReportOnStderr);
    // The fakes are emptied here, so a derived SetUp must fill in its names and characters after
    // calling this one.
    CommanderFake() = CommanderFakes{};
    GmContextCreate();
    g_heard.clear();
    listener = FrCreate(root, FR_STYLE_HIDDEN, 991, ListenerProc, 0, nullptr);
}

void CommanderTest::TearDown()
{
    // The listener may already be gone, hence the validity check. It is destroyed while the UI
    // context still exists.
    if (listener != 0 && FrIsValid(listener) != 0) FrDestroy(listener);
    Step();
    GmContextDestroy();
    HudKitTest::TearDown();
    CommanderFake() = CommanderFakes{};
}

void CommanderTest::Enter(uint32_t instanceType, uint32_t ownFlags)
{
    // Takes the first mission from 1 up that has a name and a map type other than 4 and 14. If
    // none is found, the assertion returns from Enter alone, before any map is entered, and the
    // calling test carries on.
    uint32_t map = 1;
    for (; map < CONST_MISSION_COUNT; ++map) {
        const ConstMissionRecord* m = ConstGetMission(map);
        if (m->name != 0 && m->mapType != 4 && m->mapType != 14) break;
    }
    ASSERT_LT(map, CONST_MISSION_COUNT);
    HudEnterMap(map, 1, instanceType, 0);
    HudSetOwnCharacter(1, kOwn, ownFlags);
}

void CommanderTest::Listen(uint32_t id) { FrRegisterMsg(listener, id); }

std::vector<std::pair<uint32_t, uint32_t>>& CommanderTest::Heard() { return g_heard; }

void CommanderTest::Click(HFrame frame)
{
    Press(frame);
    Release(frame);
}

std::string CommanderTest::Dump(EncodedText text)
{
    if (text == nullptr) return "(none)";
    return HudTextDump({HudWords(text)}).at(0);
}

std::string CommanderTest::DumpTitle(HFrame frame)
{
    const char16_t* title = FrGetTitle(frame);
    std::string out;
    // Characters of 128 and above become '?', so two titles that differ in nothing else compare
    // equal. A null title gives an empty string.
    for (; title != nullptr && *title != 0; ++title) out.push_back(*title < 128 ? char(*title) : '?');
    return out;
}

std::string CommanderTest::Decoded(EncodedText text)
{
    // A hidden scratch frame takes the text as its title, so the text goes through the same
    // decoding as the window title it is compared with.
    const HFrame scratch = FrCreate(root, FR_STYLE_HIDDEN, 999, nullptr, 0, nullptr);
    FrSetTitle(scratch, text);
    const std::string out = DumpTitle(scratch);
    FrDestroy(scratch);
    return out;
}

EncodedText CommanderTest::Literal(const char16_t* plain)
{
    const TextParam literal = TextParam::String(7, plain);
    return TextEncodeIdPairs(8, &literal, 1);
}
