// Helpers of the appearance and dye windows' tests (see the header).
#include "Products/Kv/GameView/Tests/Style/StyleKit.h"

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/Tests/Doll/DollFakes.h"
#include "Products/Kv/GameView/Tests/Style/StyleFakes.h"
#include "TestSupport/KvTest.h"

#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"

namespace {

// Carries the acceptance from the tool's procedure, a plain function without access to the
// fixture, back to DragDrop, which presets it before each drag.
uint32_t g_accept = 0;

uint32_t StyleToolProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Each drag move overwrites the value, so the last move before the read decides what DragDrop
    // returns.
    if (record->message == FR_MSG_DRAG_MOVE && arg != 0)
        g_accept = uint32_t(reinterpret_cast<const FrDragRecord*>(arg)->acceptance);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

void StyleMouse(uint32_t type, uint32_t button, float x, float y, uint32_t buttons)
{
    float screen[2];
    FrGetScreenSize(screen);
    // The event takes the point as fractions of the screen size: x = 200 on a screen 800 wide is
    // sent as 0.25.
    const FrMouseEvent e = {button, 0, x / screen[0], y / screen[1], buttons, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof(e), &consumed, nullptr};
    FrMouseOnEvent(&event, &e);
}

void StyleCentre(HFrame frame, float* out)
{
    float pos[2], size[2];
    FrGetGeometry(frame, pos, size, nullptr, nullptr);
    const float middle[2] = {size[0] / 2, size[1] / 2};
    FrMapPoint(frame, middle, 0, out);
}

namespace {

// Puts a space before each word, so the result can follow a call's name directly: "slot" with the
// words 5, 2 and 7 becomes "slot 5 2 7".
std::string Words(std::initializer_list<uint32_t> words)
{
    std::string text;
    for (const uint32_t w : words) text += " " + std::to_string(w);
    return text;
}

uint32_t RecordDoll(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    std::vector<std::string>& calls = StyleDollCalls();
    switch (record->message) {
    // These class and attachment messages end here with 0 and do not go on to FrCallBaseProc,
    // unlike all the others.
    case FR_MSG_CLASS_INFO:
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH:
        return 0;
    case GM_DOLL_MSG_APPEARANCE: calls.push_back("appearance" + Words({uint32_t(arg)})); break;
    case GM_DOLL_MSG_COMPOSITE:
        // Only a null composite is recorded, as "clear"; any other composite message passes on
        // without an entry.
        if (arg == 0) calls.push_back("clear");
        break;
    case GM_DOLL_MSG_SLOT:
        if (const auto* s = reinterpret_cast<const GmDollSlot*>(arg); s != nullptr)
            calls.push_back("slot" + Words({s->item, s->slot, s->colour}));
        break;
    case GM_DOLL_MSG_FRAMING:
        if (const auto* f = reinterpret_cast<const GmDollFraming*>(arg); f != nullptr)
            calls.push_back("framing" + Words({f->interaction, f->cursor, f->preset}));
        break;
    case GM_DOLL_MSG_VIEW:
        if (const auto* v = reinterpret_cast<const GmDollView*>(arg); v != nullptr)
            calls.push_back("view" + Words({v->preset, v->jump}));
        break;
    case GM_DOLL_MSG_ITEM:
        if (const auto* i = reinterpret_cast<const GmDollItem*>(arg); i != nullptr)
            calls.push_back("item" + Words({i->compositeItem, i->colour, i->value}));
        break;
    case GM_DOLL_MSG_FLAG: calls.push_back("flag" + Words({uint32_t(arg)})); break;
    case GM_DOLL_MSG_OPACITY:
        if (arg != 0) StyleDollOpacities().push_back(*reinterpret_cast<const float*>(arg));
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

std::vector<std::string>& StyleDollCalls()
{
    // The list is created at first use and lives until the program ends, so calls of an earlier
    // test stay in it until StyleRecordDoll empties it.
    static std::vector<std::string> calls;
    return calls;
}

std::vector<float>& StyleDollOpacities()
{
    static std::vector<float> values;
    return values;
}

void StyleRecordDoll(HFrame doll)
{
    // Emptied before the procedure is added, so the lists hold only what comes after this call.
    // Both lists are shared: with two dolls recorded, their entries mix and do not tell the doll.
    StyleDollCalls().clear();
    StyleDollOpacities().clear();
    FrAddProc(doll, RecordDoll, 0);
}

std::string StyleTextOf(HFrame text, bool markup)
{
    TArray<char16_t> words;
    // The plain and the marked-up control have different messages for the same question, so markup
    // must match the kind of control asked.
    FrSendMsg(text, markup ? uint32_t(CTL_TEXTML_MSG_GET_TEXT) : uint32_t(CTL_TEXT_MSG_GET_TEXT), 0, &words);
    std::vector<uint16_t> w;
    // Copies up to the first zero or the end of the array, then adds one terminator, so the dump
    // gets exactly one zero whether or not the control's text ended with one.
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

std::string StyleRunModel(const char* model, const std::string& input)
{
    std::ifstream script(std::string(KV_SOURCE_DIR "/Products/Kv/GameView/Tests/Style/") + model);
    std::stringstream code;
    code << script.rdbuf();
    return KvRunPython(code.str(), input);
}

void StyleTest::SetUp()
{
    HudKitTest::SetUp();
    EdSetCrashDialogHook(KvReportOnStderr);
    // Assigning a fresh state drops the items, recorded requests and sounds of the test before;
    // the player and instance type are part of the doll fakes and need DollReset.
    StyleFake() = StyleFakeState{};
    DollReset();
}

uint32_t StyleTest::DragDrop(HFrame frame, uint32_t kind, uint32_t item)
{
    // The tool frame is made by the first drag of a test and reused by later ones; TearDown
    // destroys it.
    if (tool == 0) {
        tool = FrCreate(root, 0, 2, StyleToolProc, 0, nullptr);
        Place(tool, 1, 1, 4, 4);
        Step();
    }
    // A mark that differs from an acceptance of 0: if it comes back, no drag move reached the
    // tool.
    g_accept = 0xFFFF;
    float c[2];
    StyleCentre(frame, c);
    const uint32_t data[2] = {item, 0};
    FrBeginDrag(tool, 0, 1, kind, data, sizeof data);
    // The first move lands one unit off, so the second is a real change of position even when the
    // pointer already rested on the centre.
    StyleMouse(EVT_MOUSE_MOVE, 5, c[0] + 1, c[1] + 1, 0);
    StyleMouse(EVT_MOUSE_MOVE, 5, c[0], c[1], 0);
    Step();
    // Read before the press and release, whose handling could report another move and overwrite
    // the value.
    const uint32_t accepted = g_accept;
    StyleMouse(EVT_BUTTON_DOWN, 0, c[0], c[1], 1);
    StyleMouse(EVT_BUTTON_UP, 0, c[0], c[1], 0);
    // A drop that left the drag running is ended here, so the next call starts without one.
    if (FrGetDragSource() != 0) FrEndDrag();
    Step();
    return accepted;
}

std::string StyleTest::ShownTip(HFrame frame)
{
    float c[2];
    StyleCentre(frame, c);
    StyleMouse(EVT_MOUSE_MOVE, 5, c[0] + 1, c[1], 0);
    StyleMouse(EVT_MOUSE_MOVE, 5, c[0], c[1], 0);
    HFrame tip = 0;
    // At most 40 steps of 100 ms, which is the 4 s limit; the loop ends as soon as the tip exists.
    for (int i = 0; i < 40 && tip == 0; ++i) {
        Step(100);
        tip = FrGetChildById(0, FR_TIP_CHILD_ID);
    }
    // The text is read while the pointer still rests on the frame, before the move away lets the
    // tip go.
    const std::string text = tip != 0 ? StyleTextOf(FrGetChildById(tip, 0), true) : std::string();
    StyleMouse(EVT_MOUSE_MOVE, 5, 2, 2, 0);
    Step(100);
    return text;
}

void StyleTest::ClickAt(HFrame frame)
{
    float c[2];
    StyleCentre(frame, c);
    StyleMouse(EVT_MOUSE_MOVE, 5, c[0], c[1], 0);
    StyleMouse(EVT_BUTTON_DOWN, 0, c[0], c[1], 1);
    StyleMouse(EVT_BUTTON_UP, 0, c[0], c[1], 0);
    Step();
}

void StyleTest::Place(HFrame frame, float x, float y, float w, float h)
{
    const float pos[2] = {x, y}, size[2] = {w, h};
    FrSetPos(frame, pos, size);
}

void StyleTest::TearDown()
{
    // The drag ends before its source frame is destroyed. A test may have destroyed the frames
    // itself, hence the validity checks, and the base fixture is taken down last.
    if (FrGetDragSource() != 0) FrEndDrag();
    if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
    if (tool != 0 && FrIsValid(tool) != 0) FrDestroy(tool);
    HudKitTest::TearDown();
}
