// Shared pieces of the inventory tests: a fixture on the UI test kit with
// the windows' and inventory kits reset, a recording parent and broadcast
// listener, a tool frame that starts drags of any kind, and pointer events
// through the mouse module.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Inventory/Tests/InvKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"

struct InvNote {
    int32_t childId;
    uint32_t code;
    std::vector<uint32_t> words;   // the value's words (two for 10 and 6, one otherwise), points as whole units
    bool operator==(const InvNote&) const = default;
};
struct InvHeard {
    uint32_t id;
    std::vector<uint32_t> words;
    bool operator==(const InvHeard&) const = default;
};

class InvTest : public UiKitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A pointer event at a root point with the held-button mask.
    void Pointer(uint32_t type, uint32_t button, float x, float y, uint32_t held, uint32_t flags = 0,
                 uint32_t modifiers = 0);
    void MoveTo(float x, float y, uint32_t held = 0) { Pointer(EVT_MOUSE_MOVE, 5, x, y, held); }
    void Press(float x, float y, uint32_t flags = 0) { Pointer(EVT_BUTTON_DOWN, 0, x, y, 1, flags); }
    void Release(float x, float y) { Pointer(EVT_BUTTON_UP, 0, x, y, 0); }
    // Starts a drag of kind with the item from the tool frame (the drop
    // follows the next press), moves it to (x, y) and answers the acceptance
    // the target wrote.
    uint32_t DragOver(uint32_t kind, uint32_t item, float x, float y);
    // Drops the running drag with a press and release at (x, y).
    void DropAt(float x, float y, uint32_t modifiers = 0);
    // The centre of a frame in root coordinates.
    static void Centre(HFrame frame, float* out);
    // The encoded words of the tooltip shown while the pointer rests on the
    // frame's centre (empty when none shows); the pointer then leaves.
    std::u16string ShownTip(HFrame frame);
    // Adds an item the item client holds.
    static void Item(uint32_t id, uint32_t type, uint32_t flagWord = 0, uint32_t quantity = 1);
    // The short name of a file id's sound, as the kit records it.
    static std::string Sound(uint32_t fileId);

    HFrame parent = 0;     // the recording parent
    HFrame tool = 0;       // the drag source of DragOver
    HFrame listener = 0;   // registered for the inventory's UI messages
};

// What the recording parent and the listener heard since the last clear.
std::vector<InvNote>& InvNotes();
std::vector<InvHeard>& InvHeardMsgs();
// The agent the listener answers to 0x1000019A.
void InvSetAnsweredAgent(uint32_t agent);
