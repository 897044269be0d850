// TemplatesWindows: the stored templates' controls and windows.
//
// - TemplatesListProc, the template list: one folder of a kind's folder tree
//   at a time (".." first below the root, then the subfolders, then the
//   templates, those the character cannot use last and greyed). Its path is
//   "\" at the root and "\a\b\" below; the store's folder names are the same
//   without the leading backslash. Entries have the child id 2 x folder
//   index (0 for "..") and 2 x template index + 1.
// - TemplatesSummaryProc, one template: its name and a skill or equipment
//   panel, or the reason a stored file cannot be shown.
// - The registry windows: TempltSaveWindowProc (rows 51, 52),
//   TempltLoadWindowProc (48, 49), TempltManageWindowProc (50) with its
//   pages and rename dialog, and TempltCodeWindowProc (46, 47). Each takes
//   the request record that opened it as its creation parameter and reports
//   results as chat lines.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The list's control messages.
enum : uint32_t {
    TEMPLATES_LIST_MSG_PATH = 64,       // out: char16_t[TEMPLATES_PATH_CHARS]
    TEMPLATES_LIST_MSG_SELECTION = 65,  // out: TemplatesListSelection ({0, 1}: nothing selected)
    TEMPLATES_LIST_MSG_OPEN = 66,       // opens the selected folder; out (optional): 1 for a template
    TEMPLATES_LIST_MSG_RELOAD = 67,
    TEMPLATES_LIST_MSG_SELECT = 68,     // arg: const TemplatesListSelection*
    TEMPLATES_LIST_MSG_AGENT = 69,      // arg: agent id
    TEMPLATES_LIST_MSG_KIND = 70,       // arg: kind 0-2
};
// The list's notifications to its parent.
enum : uint32_t {
    TEMPLATES_LIST_LET_GO = 6,     // arg: the template index that lost its selection, or 0
    TEMPLATES_LIST_ACTIVATED = 7,  // arg: a template entry's child id (double click)
    TEMPLATES_LIST_SELECTED = 8,   // arg: const TemplatesListSelection*
};
constexpr uint32_t TEMPLATES_PATH_CHARS = 260;

struct TemplatesListSelection {
    uint32_t index;
    uint32_t isTemplate;
};

// The summary's style bits and control messages.
enum : uint32_t {
    TEMPLATES_SUMMARY_CODE_BUTTON = 0x400,
    TEMPLATES_SUMMARY_TIP = 0x800,
};
enum : uint32_t {
    TEMPLATES_SUMMARY_MSG_OVERRIDE = 64,  // arg: encoded text or null
    TEMPLATES_SUMMARY_MSG_NAME = 65,      // arg: const char16_t* (may be null)
    TEMPLATES_SUMMARY_MSG_AGENT = 66,     // arg: agent id
    TEMPLATES_SUMMARY_MSG_EQUIP = 67,     // arg: const EquipTemplate*
    TEMPLATES_SUMMARY_MSG_INDEX = 68,     // arg: template index (0: nothing)
    TEMPLATES_SUMMARY_MSG_SKILLS = 69,    // arg: const SkillTemplate*
};
// Children of the summary.
enum : int32_t {
    TEMPLATES_SUMMARY_BUTTON = 0,
    TEMPLATES_SUMMARY_SKILLS = 1,
    TEMPLATES_SUMMARY_EQUIP = 2,
    TEMPLATES_SUMMARY_PROBLEM = 4,
    TEMPLATES_SUMMARY_NAME_LINE = 5,
};
// Children of the panels.
enum : int32_t {
    TEMPLATES_SKILL_ATTRIBUTES = 9,
    TEMPLATES_SKILL_PROFESSIONS = 10,
    TEMPLATES_EQUIP_PROFESSION = 0,
};

// Children of the windows.
enum : int32_t {
    TEMPLATES_SAVE_CLOSE = 0,
    TEMPLATES_SAVE_OPEN = 1,
    TEMPLATES_SAVE_SAVE = 2,
    TEMPLATES_SAVE_RELOAD = 3,
    TEMPLATES_SAVE_NAME = 4,
    TEMPLATES_SAVE_LIST = 5,
    TEMPLATES_SAVE_SUMMARY = 6,
    TEMPLATES_SAVE_NOTICE = 7,
    TEMPLATES_SAVE_LABEL = 8,

    TEMPLATES_LOAD_CLOSE = 0,
    TEMPLATES_LOAD_LOAD = 1,
    TEMPLATES_LOAD_OPEN = 2,
    TEMPLATES_LOAD_RELOAD = 3,
    TEMPLATES_LOAD_LIST = 4,
    TEMPLATES_LOAD_SUMMARY = 5,
    TEMPLATES_LOAD_NOTICE = 6,

    TEMPLATES_MANAGE_PAGES = 0,
    TEMPLATES_PAGE_CLOSE = 0,
    TEMPLATES_PAGE_DELETE = 1,
    TEMPLATES_PAGE_OPEN = 2,
    TEMPLATES_PAGE_RELOAD = 3,
    TEMPLATES_PAGE_RENAME = 4,
    TEMPLATES_PAGE_LIST = 5,
    TEMPLATES_PAGE_DIALOG = 6,
    TEMPLATES_RENAME_CANCEL = 0,
    TEMPLATES_RENAME_RENAME = 1,
    TEMPLATES_RENAME_EDIT = 2,
    TEMPLATES_RENAME_LABEL = 3,

    TEMPLATES_CODE_CLOSE = 0,
    TEMPLATES_CODE_APPLY = 1,
    TEMPLATES_CODE_SAVE = 2,
    TEMPLATES_CODE_CHAT = 3,
    TEMPLATES_CODE_CODE = 4,
    TEMPLATES_CODE_NAME = 5,
    TEMPLATES_CODE_SUMMARY = 6,
    TEMPLATES_CODE_CODE_LABEL = 8,
    TEMPLATES_CODE_NAME_LABEL = 9,
};

// The template entries' icons: 3 cells of 16 x 16 (folder, "..", template).
constexpr uint32_t TEMPLATES_ENTRY_ICON_ART = 283991;
// Entry text colours.
constexpr uint32_t TEMPLATES_COLOUR_NORMAL = 0xFFF0F0F0u;
constexpr uint32_t TEMPLATES_COLOUR_SELECTED = 0xFFFFEAB8u;
constexpr uint32_t TEMPLATES_COLOUR_INVALID = 0xFFA0A0A0u;
constexpr uint32_t TEMPLATES_COLOUR_INVALID_SELECTED = 0xFFB4B4B4u;

// The list's path converted to the store's folder name ("\a\b\" gives
// "a\b\", "\" gives "").
const char16_t* TemplatesStorePath(const char16_t* listPath);
// TemplatesListCompare: whether entry a goes after entry b.
uint32_t TemplatesListCompare(HFrame a, HFrame b);

uint32_t TemplatesListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesFolderEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesFileEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesTipProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesWaitProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesSkillSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesEquipSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TempltSaveWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TempltLoadWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TempltManageWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesManagePageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesRenameDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TempltCodeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
