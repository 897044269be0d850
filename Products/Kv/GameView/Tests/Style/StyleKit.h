// Helpers of the appearance and dye windows' tests: the readable form of a
// text control's text (the independent encoder's), the python models beside
// the tests, and the fixture that clears the recording fakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

std::string StyleTextOf(HFrame text, bool markup = false);
// Runs Tests/Style/<model> with input; its standard output.
std::string StyleRunModel(const char* model, const std::string& input);

// Records what a doll is told from now on (its own procedure still acts):
// "appearance word", "clear", "slot item bag colour", "framing a b preset",
// "view preset jump", "item model colour extra", "flag value", into
// StyleDollCalls(), and the opacities it is given into StyleDollOpacities();
// it empties both.
void StyleRecordDoll(HFrame doll);
std::vector<std::string>& StyleDollCalls();
std::vector<float>& StyleDollOpacities();

// A mouse event (an EVT_ type, the button, a window point, the held
// buttons) through the framework's mouse handler; a frame's centre on the
// window.
void StyleMouse(uint32_t type, uint32_t button, float x, float y, uint32_t buttons);
void StyleCentre(HFrame frame, float* out);

class StyleTest : public HudKitTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A drag of kind carrying item from a tool frame of the root, moved over
    // frame's centre and dropped there by a press, as the framework's mouse
    // handler delivers it; the acceptance the last move reported.
    uint32_t DragDrop(HFrame frame, uint32_t kind, uint32_t item);
    // A press and release at frame's centre.
    void ClickAt(HFrame frame);
    // The marked-up text of the tool tip the pointer resting on frame's
    // centre brings up (empty when none comes within 4 s); the pointer then
    // leaves.
    std::string ShownTip(HFrame frame);
    // Places a frame (position from the parent's bottom-left, size).
    static void Place(HFrame frame, float x, float y, float w, float h);
    HFrame window = 0;
    HFrame tool = 0;
};
