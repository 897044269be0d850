// TemplatesStorageMenu: the template storage menu, a small drop-down button
// that windows embed beside what a template is made of (kind 0 skills,
// kind 1 equipment, kind 2 none chosen). Its entries (load, save, manage,
// code) depend on the kind, on whether a character is set, and on which
// template windows are open. Choosing an entry opens no window itself: it
// broadcasts a template window request, which the game view answers by
// opening the window; the template windows and the game view's key actions
// raise the same requests, and the menu listens to them so that an open
// menu never shows stale entries (it is closed, and rebuilt when reopened).
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/AcctTemplate.h"

// Template window kinds (the game view's template window rows 46-52).
enum : uint32_t {
    TEMPLATES_WINDOW_CODE_EQUIP = 0,
    TEMPLATES_WINDOW_CODE_SKILL = 1,
    TEMPLATES_WINDOW_LOAD_EQUIP = 2,
    TEMPLATES_WINDOW_LOAD_SKILL = 3,
    TEMPLATES_WINDOW_MANAGE = 4,
    TEMPLATES_WINDOW_SAVE_EQUIP = 5,
    TEMPLATES_WINDOW_SAVE_SKILL = 6,
};

// Menu entry ids (what the drop menu reports when an entry is chosen).
enum : uint32_t {
    TEMPLATES_ENTRY_CODE = 0,
    TEMPLATES_ENTRY_LOAD = 1,
    TEMPLATES_ENTRY_MANAGE = 2,
    TEMPLATES_ENTRY_SAVE = 3,
};

// Control messages of the storage menu.
enum : uint32_t {
    TEMPLATES_MENU_MSG_AGENT = 64,  // arg: agent id
    TEMPLATES_MENU_MSG_KIND = 65,   // arg: template kind 0-2
};

// Request records; the game view hands the same record to the opened
// window as its creation parameter.
struct TemplatesLoadRequest {
    uint32_t kind;
    uint32_t agent;
};
struct TemplatesSaveRequest {
    uint32_t kind;
    uint32_t agent;
    // With agent 0 the template to save; with an agent the window takes the
    // template from that character.
    union {
        SkillTemplate skills;
        EquipTemplate equip;
    };
};
struct TemplatesCodeRequest {
    uint32_t agent;
    uint32_t kind;
    TArray<char16_t> code;    // with agent 0 the code to show
    const char16_t* name;     // with agent 0 the template's name (may be null)
};

// One entry of an open menu: its id, icon number (1-4) and text string id,
// and whether it is offered disabled.
struct TemplatesMenuEntry {
    uint32_t id;
    uint32_t icon;
    uint32_t text;
    bool disabled;
};

// The entries the menu offers (at most 4, written to out; their count is
// answered) for a kind and agent: each entry's window is asked whether it is
// open (TEMPLATES_MSG_IS_OPEN), and a load entry is disabled on a map of
// instance type 1 too.
uint32_t TemplatesStorageMenuEntries(uint32_t kind, uint32_t agent, TemplatesMenuEntry* out);
// Raises the request of a chosen entry.
void TemplatesStorageMenuChoose(uint32_t kind, uint32_t agent, uint32_t entry);
// Whether a template window request closes an open menu of the kind.
bool TemplatesStorageMenuClosesOn(uint32_t kind, uint32_t message, uintptr_t arg);

// The storage menu frame (FrCreate with no parameter) and its button's item
// class.
uint32_t TemplatesStorageMenuProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesStorageButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Answers a class-information request (message 4) with the toggle box
// procedure as the base, so the asking procedure becomes a toggle box.
uint32_t TemplatesStorageMenuSetTip(const FrMsgRecord* record, uintptr_t arg, void* out);
