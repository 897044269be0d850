// GmSkHelpers: the skill texts and rules every skill window and tip shares.
// They build the encoded texts that describe a skill (its type label, the
// line naming the attribute or title that scales it, the full or concise
// description with rank-scaled numbers coloured), answer whether a skill may
// be used on the current map and at which rank it works for an agent, write
// a time in quarters of a second, and use a skill-bar slot on the fitting
// target. They keep no state: every answer comes from the skill table, the
// game-state client, preferences 50 (concise descriptions) and 34 (the
// sealed seed) and the avatar selection. Main context only.
//
// Returned texts live in the thread's text buffers (TextApi.h): show or copy
// them before the next frame's recycling.
//
// A skill id beyond the table (it reaches these functions from server
// records) is logged and answered as no skill: string 3, rank 0, not
// allowed. Skill 0 where a real skill is needed, agent 0 and slots above 7
// are programming errors (assertions).
#pragma once

#include <cstdint>

#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"

// The rank (0 or more) at which the skill (not 0) works for the agent (not 0).
uint32_t GmSkGetSkillRank(uint32_t skill, uint32_t agent);
// 1 when the player may use the skill on the current map.
uint32_t GmSkIsSkillAllowed(uint32_t skill);
// Uses the skill in the slot (0-7) of the player's agent on the fitting target.
void GmSkUseBarSlot(uint32_t agent, uint32_t slot);
// The skill's activation time in seconds.
float GmSkGetActivationTime(uint32_t skill);
// The name of the skill's attribute; string 1 without one.
EncodedText GmSkGetAttributeText(uint32_t skill);
// The plain type label (no elite, no variant).
EncodedText GmSkGetTypeText(uint32_t skill);
// The string id of the type label (1: no label; 3: none found, logged).
uint32_t GmSkGetTypeTextId(uint32_t skill, uint32_t plain);
// The description over the rank range, concise while preference 50 is on.
EncodedText GmSkDescribe(uint32_t skill);
// The description at one rank, concise while preference 50 is on.
EncodedText GmSkDescribeAtRank(uint32_t skill, uint32_t rank);
// The description over ranks 0-12 (0-15 for a title skill).
EncodedText GmSkDescribeRange(uint32_t skill, uint32_t concise);
// The description with numbers at ranks low and high.
EncodedText GmSkBuildDescription(uint32_t skill, uint32_t low, uint32_t high, uint32_t concise);
// x (>= 0) in whole units and quarters (U+00BC, U+00BD, U+00BE).
EncodedText GmSkFormatQuarters(float x);

// The label and the description of a skill record as it stands (the
// functions above look the record up; the tests hand in records the table
// does not hold).
uint32_t GmSkTypeTextIdOf(const ConstSkillRecord* record, uint32_t plain);
EncodedText GmSkBuildDescriptionOf(const ConstSkillRecord* record, uint32_t low, uint32_t high, uint32_t concise);
