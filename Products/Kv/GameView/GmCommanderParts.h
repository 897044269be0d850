// GmCommanderParts: what the agent and pet commander windows share: their
// names as text parameters, their kept tooltips, the message to a child, the
// button classes' image lists and drawing, the messages every commander
// button answers alike, and the target button's tip.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// The agent type of a character.
constexpr uint32_t GM_COMMANDER_CHARACTER_TYPE = 219;
// The text shown for a name that is no character's.
constexpr uint32_t GM_COMMANDER_TEXT_NO_NAME = 704;

// A plain name as a text of its own (string 8 with the name as literal 7).
EncodedText GmCommanderLiteral(const char16_t* plain);
// A name as a text parameter of the kind: the character's name, or text
// GM_COMMANDER_TEXT_NO_NAME for anything that is no character.
TextParam GmCommanderNameParam(uint32_t kind, uint32_t agent);
// Sets or clears the tooltip and keeps a copy of its text for the tip query.
void GmCommanderSetTip(std::vector<uint16_t>* kept, HFrame frame, EncodedText tip);
// Sends the message to the frame's child of the id, when there is one.
void GmCommanderSendToChild(HFrame frame, int32_t id, uint32_t message, uintptr_t arg);

// Makes the window's portrait, child id: an agent doll with a border, at the
// head framing (preset 14).
void GmCommanderMakePortrait(HFrame window, int32_t id);
// Shows the agent in the portrait (child id), from the front (view 3).
void GmCommanderShowInPortrait(HFrame window, int32_t id, uint32_t agent);
// Stands the window's two effect monitors above it, each as wide as the
// window (width) and as tall as it measures at that width: the upkeep
// monitor 9 units over the window's top (height), the effect monitor 3
// units over the upkeep monitor (over the window's top without one). Each
// takes its icon size first (null: its own).
void GmCommanderPlaceMonitors(HFrame window, int32_t upkeepId, const float* upkeepIcon, int32_t effectsId,
                              const float* effectsIcon, float width, float height);

// The image lists of a commander button class: its sheet of 32-unit cells
// and the hover overlay drawn over the cell while the mouse is over it.
struct GmCommanderLists {
    HFrameImageList sheet = 0;
    HFrameImageList hover = 0;
};
// Makes a button class's lists (its message 5): the sheet file of the size
// with its cell count, and the shared hover overlay.
void GmCommanderOpenLists(GmCommanderLists* lists, uint32_t sheetFile, uint32_t sheetWidth, uint32_t sheetHeight,
                          uint32_t cells);
// Closes a button class's lists (its message 6).
void GmCommanderCloseLists(GmCommanderLists* lists);
// Draws a sheet cell centred in the button, and the hover overlay over it
// while the mouse is over the button; nothing without a build record.
void GmCommanderBuildButton(HFrame frame, const FrBuildRecord* build, const GmCommanderLists& lists, uint32_t cell);
// A commander button (bound with CtlInstance): a cell of its class's sheet
// under the hover overlay, with its tooltip's text kept for the tip query.
class GmCommanderButton : public CtlInstanceOps {
public:
    std::vector<uint16_t> tip;

protected:
    // The messages every commander button answers alike, ending there
    // (true) or going on to the base (false): the drawing of the current
    // cell from the lists, the cell query (out word) and the tip query (out
    // EncodedText, null without a tip) of the window kind's ids, a redraw as
    // the mouse enters or leaves (then the base), and a left button pressed
    // over the button, handed to OnPressed (other presses go to the base).
    // Any other message: false.
    bool ButtonMessage(const FrMsgRecord* record, uintptr_t arg, void* out, const GmCommanderLists& lists,
                       uint32_t cellQuery, uint32_t tipQuery);
    // The sheet cell the button shows now.
    virtual uint32_t CurrentCell() const = 0;
    // The left button pressed over the button.
    virtual void OnPressed() = 0;
};

// The tip of an attack button for the named fighter: the target it has, or
// else the foe selected, or else that nobody is targeted.
EncodedText GmCommanderTargetTip(const TextParam& name, uint32_t target);
