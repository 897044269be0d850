// Helpers of the skill windows' tests: skills of the skill table picked by
// their record's fields, and the readable form of encoded texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/ConstSkill.h"

// The first count skills (ids 1 and up) whose record satisfies the test.
std::vector<uint32_t> SkillsWhere(const std::function<bool(const ConstSkillRecord&)>& test, uint32_t count);
// The readable form of an encoded text (the independent encoder's dump).
std::string SkillDump(const uint16_t* text);
// The text of a plain (markup false) or marked-up text control, dumped.
std::string SkillTextOf(HFrame text, bool markup);
// A left click at the centre of a frame, as the window pump delivers it to
// the framework's mouse handler.
void SkillClickAt(HFrame frame, bool doubleClick = false);
// Moves the pointer to the centre of a frame, or to the screen's corner.
void SkillPointAt(HFrame frame);
void SkillPointAway();
