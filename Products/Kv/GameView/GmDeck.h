// GmDeck: the deck builder, the game window "DeckBuilder" (registry row 10,
// key action 143). The player picks the own character or an activated hero
// (the roster, child 4), sees and changes its secondary profession (the drop
// list, child 1; game message 58 {agent, profession}), sees its attributes
// (child 0) and arranges its skill bar from the skills it may place (the
// skill panel, child 5): a list beside the bar, or a summary of the eight
// equipped skills with their descriptions (on/off preference 12 clear). On
// sealed-deck maps the list offers the sealed deck drawn from the sealed-deck
// preferences instead of the known skills.
//
// The window broadcasts 0x10000189 {agent} whenever its agent changes (0 when
// it closes) and answers 0x1000018A with its agent. Main event context only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

enum : int32_t {
    GM_DECK_CHILD_ATTRIB = 0,
    GM_DECK_CHILD_PROFESSIONS = 1,
    GM_DECK_CHILD_HEADER = 2,
    GM_DECK_CHILD_LABEL = 3,
    GM_DECK_CHILD_ROSTER = 4,
    GM_DECK_CHILD_SKILLS = 5,
    GM_DECK_CHILD_TEMPLATES = 6,
};
// Children of the skill panel.
enum : int32_t {
    GM_DECK_SKILLS_TOGGLE = 0,
    GM_DECK_SKILLS_VIEW = 1,
    GM_DECK_SKILLS_BAR = 2,
    GM_DECK_SKILLS_LIST = 3,
    GM_DECK_SKILLS_EMPTY = 4,
    GM_DECK_SKILLS_INSTANCE = 5,
};
// The summary's children: 0-7 the skill images, 8-15 the texts of slots 0-7.
constexpr int32_t GM_DECK_SUMMARY_TEXT0 = 8;

// Preferences: the attribute list shown (11), the list view (12), the
// concise descriptions (50); the sealed seed (34) and count (35), the
// chapter switches (73-77).
enum : uint32_t {
    GM_DECK_PREF_ATTRIBUTES = 11,
    GM_DECK_PREF_LIST_VIEW = 12,
    GM_DECK_PREF_SEALED_SEED = 34,
    GM_DECK_PREF_SEALED_COUNT = 35,
    GM_DECK_PREF_SEALED_C0 = 73,
};

// The values of the profession list of an agent with primary p and
// secondary s: s itself and every profession 1-10 other than p whose bit is
// set in unlocked (all of them for a hero). A secondary equal to a non-zero
// primary (bad server data) is logged and left out, as if there were none.
std::vector<uint32_t> GmDeckProfessionValues(uint32_t primary, uint32_t secondary, uint32_t unlocked, bool hero);
// Whether the sealed-deck list keeps a skill for the player's professions p
// and s: the filter applies with show-all 0 or a deck of more than 1000
// skills, and then drops a skill of another profession than 0 and p, except
// a non-elite skill of s.
bool GmDeckSealedKeeps(uint32_t skill, uint32_t primary, uint32_t secondary, uint32_t showAll, uint32_t deckSize);
// The id listed for a skill: its linked skill when substituting and the skill
// has one (not 3405) and lacks flag 0x400000.
uint32_t GmDeckListedSkill(uint32_t skill, bool substitute);
struct ConstSkillRecord;
uint32_t GmDeckListedSkillOf(const ConstSkillRecord* record, bool substitute);
// Whether the current map substitutes linked skills (mission flag 0x40000 or
// map kind 4).
bool GmDeckMapSubstitutes();

// Sets the shown agent of a deck builder window.
void GmDeckSetAgent(HFrame window, uint32_t agent);
// Refills a deck builder window's profession list, its skill list and its
// summary.
void GmDeckFillProfessions(HFrame window);
void GmDeckFillSkillList(HFrame window);
void GmDeckFillSummary(HFrame window);

// The panels' message naming the agent they show (arg: the agent); the
// attribute panel passes it on to its list.
constexpr uint32_t GM_DECK_MSG_AGENT = 64;

uint32_t DeckBuilderWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmDeckAttribPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmDeckSkillPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmDeckSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The view toggle's art (four 64 x 16 cells in a 64 x 64 texture), the
// content layer it draws in, and its cell for a state.
constexpr uint32_t GM_DECK_TOGGLE_ART = 277152;
constexpr uint32_t GM_DECK_TOGGLE_LAYER = 1;
uint32_t GmDeckToggleCell(bool pressed, bool hovered);
uint32_t GmDeckToggleProc(const FrMsgRecord* record, uintptr_t arg, void* out);
