// QuestDetails: the panels the quest log shows for its selected item: the
// quest details panel (QuestChallengeProc: location line, description and
// the tasks of the quest's objectives text) and the mission panel
// (QuestMissionProc: the character client's mission objectives, kept up to
// date), both made of task rows (QuestTaskProc: a bullet and a text, grey
// once done). A panel answers QUEST_PANEL_MSG_ITEM with the item it shows.
// Main event context's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// Messages of both panels.
constexpr uint32_t QUEST_PANEL_MSG_ITEM = 64;   // out: QuestLogItem
// The quest details panel's children.
enum : int32_t {
    QUEST_DETAILS_TASKS = 0,
    QUEST_DETAILS_DESCRIPTION = 1,
    QUEST_DETAILS_LOCATION = 2,
};
// The mission panel's child: a view whose content lists the objectives (child id = objective id).
constexpr int32_t QUEST_MISSION_VIEW = 0;

// A task row: creation parameter QuestTaskDesc; 64 sets the done state (0
// or 1), 65 the text (encoded, not empty). Children: the bullet (absent
// with style 1024) and the text.
struct QuestTaskDesc {
    EncodedText text;
    uint32_t done;
};
enum : uint32_t {
    QUEST_TASK_MSG_DONE = 64,
    QUEST_TASK_MSG_TEXT = 65,
};
enum : int32_t {
    QUEST_TASK_BULLET = 0,
    QUEST_TASK_TEXT = 1,
};
constexpr uint32_t QUEST_TASK_NO_BULLET = 1024;
constexpr uint32_t QUEST_TASK_COLOUR = 0xFFF0F0F0;
constexpr uint32_t QUEST_TASK_COLOUR_DONE = 0xFFA0A0A0;
constexpr uint32_t QUEST_TASK_FLAGS_DONE = 128;

// Texts of the panels.
enum : uint32_t {
    QUEST_TEXT_NO_DESCRIPTION = 1,
    QUEST_TEXT_LITERAL = 8,            // 7: the text
    QUEST_TEXT_PLACE = 1126,           // 10: the map or the location
    QUEST_TEXT_PLACE_ON_MAP = 1127,    // 10: the location, 11: the map
};
constexpr uint32_t QUEST_NO_MAP = 877;

// One task of an objectives text.
struct QuestTask {
    std::u16string text;
    uint32_t done;
    bool operator==(const QuestTask&) const = default;
};
// The tasks of a decoded objectives text: at each step the longest of the
// keywords "{s}" (open) and "{sc}" (done) at the cursor is taken, and the
// task runs to the next "{" after its first character or to the end; a
// text that ends right after a keyword adds no task.
std::vector<QuestTask> QuestParseObjectives(const char16_t* text);

uint32_t QuestChallengeProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t QuestMissionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t QuestTaskProc(const FrMsgRecord* record, uintptr_t arg, void* out);
