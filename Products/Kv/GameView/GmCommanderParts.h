// GmCommanderParts: what the agent and pet commander windows share: their
// names as text parameters, their kept tooltips and the message to a child.
#pragma once

#include <cstdint>
#include <vector>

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
