// AcctCliApi: what the interface reads of the account client (the unlocked
// PvP upgrades, skills and announcements) and the template store's
// operations. Main event context's thread; the current property context's
// account context (slot 10).
#pragma once

#include "Products/Kv/Text/TextApi.h"

#include <cstdint>

// The upgrade and skill bits: their words and the word count.
const uint32_t* AcctCliGetPvpUpgradeBits(uint32_t* words);
const uint32_t* AcctCliGetSkillBits(uint32_t* words);
// The name and description of a PvP upgrade: the account's composition when
// it is unlocked, else the upgrade's default one.
void AcctCliGetPvpUpgradeName(uint32_t upgrade, uint32_t flags, EncodedText* name, EncodedText* description);
uint32_t AcctCliIsPvpUpgradeTableLoaded();

// Template store ---------------------------------------------------------------------------
// Result codes.
enum : uint32_t {
    ACCTCLI_CODE_INVALID = 0,   // not a valid template of the kind
    ACCTCLI_CODE_EMPTY_NAME = 1,
    ACCTCLI_CODE_FILE = 2,      // the file could not be read, written or deleted
    ACCTCLI_CODE_DONE = 3,
};

void AcctCliLoadTemplates(uint32_t kind);
uint32_t AcctCliAreTemplatesLoaded(uint32_t kind);
void AcctCliUnloadTemplates(uint32_t kind);
// Next folder of the kind directly in parent (empty: the top), after
// *cursor: 1 and its id, or 0 and 0.
uint32_t AcctCliNextTemplateFolder(uint32_t kind, const char16_t* parent, uint32_t* cursor);
uint32_t AcctCliNextTemplateInFolder(uint32_t kind, const char16_t* folder, uint32_t* cursor);
const char16_t* AcctCliGetTemplateFolderName(uint32_t folder);
// The part of the name after its last backslash.
const char16_t* AcctCliGetTemplateName(uint32_t id);
uint32_t AcctCliGetTemplateLocation(uint32_t id);
uint32_t AcctCliGetTemplateKind(uint32_t id);
// The user folder joined with the kind folder, in out of 260 characters.
void AcctCliGetTemplateFolderPath(uint32_t kind, char16_t* out);
// 1 with the record (140 or 200 bytes); 0 with it zeroed and code 2 or 0.
uint32_t AcctCliGetSkillTemplate(uint32_t id, void* record140, uint32_t* code);
uint32_t AcctCliGetEquipmentTemplate(uint32_t id, void* record200, uint32_t* code);
// 1 when saved (code 3), else 0 with code 1 or 2.
uint32_t AcctCliSaveSkillTemplate(uint32_t location, const char16_t* name, const void* record140, uint32_t* code);
uint32_t AcctCliSaveEquipmentTemplate(uint32_t location, const char16_t* name, const void* record200,
                                      uint32_t* code);
uint32_t AcctCliRenameTemplate(uint32_t id, const char16_t* name, uint32_t* code);
uint32_t AcctCliDeleteTemplate(uint32_t id, uint32_t* code);
// 0 skill code, 1 equipment code, 2 neither.
uint32_t AcctCliGetTemplateCodeKind(const char16_t* code);
// Cleans a template name into out of n characters (n >= 1): leading blanks
// and full stops, control characters and . * : / < > | " ? go, trailing
// blanks too; leading backslashes go and a name with an empty segment
// gives an empty result. True when the result is not empty.
bool AcctCliCleanName(const char16_t* name, char16_t* out, uint32_t n);

// Forwarders to the template code format (Products/Kv/Text/AcctTemplate.h):
// records are the 140-byte skill and 200-byte equipment templates; code
// texts are wide, in a char16_t Array.
void AcctCliSkillToCode(const void* record140, struct Array* text);
void AcctCliEquipmentToCode(const void* record200, struct Array* text);
uint32_t AcctCliCodeToSkill(const char16_t* text, void* record140, uint32_t* code);
uint32_t AcctCliCodeToEquipment(const char16_t* text, void* record200, uint32_t* code);
uint32_t AcctCliSkillUsesSecondary(const void* record140);
uint32_t AcctCliSkillCheckSecondary(void* record140);
