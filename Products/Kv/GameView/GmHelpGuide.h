// GmHelpGuide: the game window "HelpGuide" (registry row 16, key action
// 228): a page of links to the reference site gathered from what the player
// is doing, grouped by kind (CHelpEntryGroupFrame), under a search box.
//
// The recent missions (at most 5) and recent skills (at most 18) are kept by
// the game's UI context (GmHelpCreateLists / GmHelpDestroyLists /
// GmHelpClearLists), most recent first; each change broadcasts 0x10000192
// (missions) or 0x10000193 (skills). Main event context only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmRecordWindow.h"

enum : uint32_t {
    GM_HELP_MISSIONS_MAX = 5,
    GM_HELP_SKILLS_MAX = 18,
    GM_HELP_SKILLS_SHOWN = 10,
    GM_HELP_KINDS = 6,
};
enum : int32_t {
    GM_HELP_CHILD_SEARCH = 0,
    GM_HELP_CHILD_EDIT = 1,
    GM_HELP_CHILD_HEADER = 2,
    GM_HELP_CHILD_VIEW = 3,
};

struct GmHelpMission {
    uint32_t mission;
    uint32_t variant;
    bool operator==(const GmHelpMission&) const = default;
};

void GmHelpCreateLists();
void GmHelpDestroyLists();
void GmHelpClearLists();
// A map has loaded (mission id 0-876, instance type 0 or 1 as the variant);
// a skill (0-3404) was seen. Values beyond those ranges are logged and skipped.
void GmHelpNoteMission(uint32_t mission, uint32_t variant);
void GmHelpNoteSkill(uint32_t skill);
// The monitors' name of GmHelpNoteSkill.
void GmHelpGuideNoteSkill(uint32_t skill);
// The recent lists, most recent first (empty without lists).
std::vector<GmHelpMission> GmHelpRecentMissions();
std::vector<uint32_t> GmHelpRecentSkills();

// The type text id of a mission kind for a variant: string 3 (logged with
// the mission id and variant) where the kind has none.
uint32_t GmHelpMissionTypeText(uint32_t kind, uint32_t variant, uint32_t mission);
// The recent skills a kind-3 group lists: skipping those on the bar (8 slots,
// 0 = empty), at most 10.
std::vector<uint32_t> GmHelpSkillsShown(const std::vector<uint32_t>& recent, const uint32_t* bar);
// Names once each, in order (exact comparison).
std::vector<std::u16string> GmHelpUniqueNames(const std::vector<std::u16string>& names);
// The address the search opens for a text (empty: web link 20 itself) into
// out (a buffer of OS_URL_SIZE bytes); its length.
uint32_t GmHelpSearchAddress(const char16_t* text, char* out);
// Whether the open-groups set has kind k open (all open while no group lives).
bool GmHelpKindOpen(uint32_t kind);

uint32_t HelpGuideWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmHelpPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// A group's message 64: out uint32_t, 1 when it shows an entry.
constexpr uint32_t GM_HELP_GROUP_MSG_ANY_SHOWN = 64;

// A group of links of one kind (0-5, its creation parameter; a group of
// another kind stays empty): header (collapsible kinds), entry list.
class CHelpEntryGroupFrame : public GmRecordWindow<CHelpEntryGroupFrame> {
public:
    static uint32_t Proc(const FrMsgRecord* record, uintptr_t arg, void* out);
    static void ClassStartup();
    static void ClassShutdown();
    bool Make(uintptr_t param);
    void Notify(const FrNotifyRecord* n);
    void Arrange(float width, float height);
    bool Answer(const FrMsgRecord* record, uintptr_t arg, void* out);
    // Adds the entry of a mission (variant 0 or 1): string 70139 with its
    // heading and its type text.
    void CreateEntryForWikiMission(uint32_t mission, uint32_t variant);

    uint32_t kind = 0;
    int32_t nextId = 0;
    uint32_t shown = 0;

    HFrame List() const;
    HFrame AddEntry(const uint16_t* text);
    void Fill();
    void Clear();
    void CountChange(HFrame entry, bool nowShown);
};
