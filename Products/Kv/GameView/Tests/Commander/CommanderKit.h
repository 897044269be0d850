// The fixture of the commander and NPC dialogue windows' tests: the heads-up
// kit with the in-game UI context, a map of a chosen instance type, the own
// character, a broadcast listener and the recording fakes reset.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/Tests/Commander/CommanderFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Text/TextApi.h"

class CommanderTest : public HudKitTest {
protected:
    static constexpr uint32_t kOwn = 50;

    void SetUp() override;
    void TearDown() override;

    // Enters a map of the instance type with the own character (flags of its
    // control record).
    void Enter(uint32_t instanceType, uint32_t ownFlags = 0);
    // Starts hearing the broadcast id; Heard() lists {id, first word} of
    // those heard since.
    void Listen(uint32_t id);
    std::vector<std::pair<uint32_t, uint32_t>>& Heard();
    // Pointer input at root coordinates through the framework's own mouse
    // handler, as the window pump delivers it: a left click at the frame's
    // centre (pressing, releasing), a move.
    void Click(HFrame frame);
    void Press(HFrame frame);
    void Release(HFrame frame);
    void MoveTo(float x, float y);
    static void Centre(HFrame frame, float* out);
    // The readable form of an encoded text (the independent encoder's).
    static std::string Dump(EncodedText text);
    // A frame's title as the kit's decoder shows it, and the same for a text.
    static std::string DumpTitle(HFrame frame);
    std::string Decoded(EncodedText text);
    // A plain name as a text of its own (string 8 with literal 7).
    static EncodedText Literal(const char16_t* plain);

    HFrame listener = 0;
};
