// TemplatesHelpers: the rules the template windows share. A skill template
// is taken from a character (professions, attribute ranks, the skill bar),
// checked against a character and put on it; an equipment template (PvP
// items with upgrades and dyes) is checked and put on a character, and taken
// from the server's equipment record in two steps (request, then the
// answer's UI message). The checks answer through problem flags, which
// TemplatesGetProblemText turns into the refusal's text.
//
// Every operation names the character by its agent id; the own character is
// CharCliGetPlayerAgentId, the others are the player's heroes. Templates
// handed to these functions are valid (decoded codes, stored files, or
// captured here); what is captured from the server is filtered so that the
// template code's encoder never meets a value outside its fields.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/TextApi.h"

// Problem flags: 0 means the template may be used.
enum : uint32_t {
    TEMPLATES_PROBLEM_PLACE = 0x01,       // observing, or a map whose instance type is not 0
    TEMPLATES_PROBLEM_UNLOCK = 0x02,      // the secondary profession is not unlocked
    TEMPLATES_PROBLEM_ACCESS = 0x04,      // its campaign is not among the open campaigns
    TEMPLATES_PROBLEM_SET = 0x08,         // its campaign is not in the second campaign set
    TEMPLATES_PROBLEM_PROFESSION = 0x10,  // a profession differs from the character's primary
};

// A profession read from a constant record that means none or any.
constexpr uint32_t TEMPLATES_PROFESSION_ANY = 11;

// The UI message that reports an inventory's equipment record (param: the
// inventory key).

// Fills out from the character: professions, the attributes above rank 0 (at
// most the code format's 11; further ones are left out with a log line), the
// skill bar's base skill ids; the secondary profession becomes 0 when
// nothing of the template belongs to it.
void TemplatesCaptureSkills(uint32_t agent, SkillTemplate* out);
// 1 when the template may be put on the character; flags (may be null)
// receives the problem flags.
uint32_t TemplatesCheckSkills(uint32_t agent, const SkillTemplate* skills, uint32_t* flags);
// The id a template stores for a skill (its linked skill when the skill's
// flags say so); ids outside the skill table stay as they are.
uint32_t TemplatesSkillBaseId(uint32_t skill);
// Puts a checked template on the character: the secondary profession when
// the template uses it, the attribute ranks, the skill bar.
void TemplatesApplySkills(uint32_t agent, const SkillTemplate* skills);
// 1 when the template may be used; flags and profession (both may be null)
// receive the problem flags and the template's profession (the last one
// other than 11 met among its items and upgrades, 11 when none).
uint32_t TemplatesCheckEquipment(uint32_t agent, const EquipTemplate* equip, uint32_t* flags,
                                 uint32_t* profession);
// Puts a checked template on the character: one PvP item request for each
// entry whose slot is empty or holds a template-made item.
void TemplatesApplyEquipment(uint32_t agent, const EquipTemplate* equip);
// The text that explains a refusal (null when the flags name none). For an
// equipment template, primary is the template's profession and secondary 0.
EncodedText TemplatesGetProblemText(uint32_t agent, uint32_t flags, uint32_t primary, uint32_t secondary);
// The name of a kind of template (0 skills, 1 equipment) stored with origin
// 0 (a file).
EncodedText TemplatesGetKindText(uint32_t origin, uint32_t kind);

// Taking an equipment template from a character, as the save and code
// windows do: Begin asks for the character's equipment record; Receive, fed
// each UI message, fills the template when the record of that inventory
// arrives and answers whether it is ready.
struct TemplatesEquipCapture {
    uint32_t inventory = 0;  // the inventory asked about; 0 when none
    bool ready = false;
    EquipTemplate equip = {};
};
void TemplatesEquipCaptureBegin(uint32_t agent, TemplatesEquipCapture* capture);
bool TemplatesEquipCaptureReceive(TemplatesEquipCapture* capture, uint32_t msg, uint32_t inventory);
