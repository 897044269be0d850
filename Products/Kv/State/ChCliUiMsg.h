// ChCliUiMsg: the records of the character client's UI messages (quests,
// markers, texts, dialogs, agent values, info and totals; their ids and which
// record each takes are in the interface broadcast table,
// Engine/Controls/FrUiMsgTable.h). Every field is 32 bits wide except
// pointers, which are pointer-sized; a record is valid only during the
// broadcast.
#pragma once

#include <array>
#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"

struct StateMsgQuest {
    uint32_t quest;
    float x;
    float y;
    uint32_t plane;
    uint32_t zero;
    uint32_t map;
    uint32_t flags;
};

// One item of a quest list record: {4, first, third, second}.
struct StateMsgQuestItem {
    uint32_t four;
    uint32_t first;
    uint32_t third;
    uint32_t second;
};

struct StateMsgQuestList {
    const uint16_t* text;  // an encoded reward text: none from these messages
    uint32_t count;  // 0 or 1
    const StateMsgQuestItem* items;
    uint32_t flags2;  // message 138 only
    uint32_t flags;   // message 138 only
};

struct StateMsgObjective {
    uint32_t id;
    const char16_t* text;
    uint32_t value;
};

struct StateMsgPoint {
    float x;
    float y;
    uint32_t plane;
    uint32_t zero;
};

struct StateMsgPair {
    uint32_t a;
    uint32_t b;
};

struct StateMsgChatLine {
    uint32_t channel;
    const uint16_t* line;  // encoded text
};

struct StateMsgChatTagged {
    uint32_t channel;
    const uint16_t* line;
    const char16_t* tag;
    uint32_t agent;
    uint32_t zero;
};

struct StateMsgChatNamed {
    uint32_t channel;
    const uint16_t* line;
    const char16_t* name;
    const char16_t* tag;
};

struct StateMsgChatPlayer {
    uint32_t channel;
    const uint16_t* line;
    uint32_t player;
};

// The size of every dialog record's broadcast (0x100000b2): the record,
// then zeros.
constexpr uint32_t CHCLI_DIALOG_RECORD_BYTES = 64;

// The first words of every dialog record: the dialog kind, its owner agent,
// a message value (or 0) and 1 for the first dialog message after the
// dialog opened.
struct StateMsgDialogHead {
    uint32_t kind;
    uint32_t owner;
    uint32_t word2;
    uint32_t newDialog;
};

// The frame every dialog record is broadcast in: the record (its head
// first), then zeros up to CHCLI_DIALOG_RECORD_BYTES. The broadcast names
// the head; a window reads the record of the head's kind within the frame.
struct alignas(8) StateMsgDialogFrame {
    StateMsgDialogHead head;
    unsigned char rest[CHCLI_DIALOG_RECORD_BYTES - sizeof(StateMsgDialogHead)];
};
static_assert(sizeof(StateMsgDialogFrame) == CHCLI_DIALOG_RECORD_BYTES);

struct StateMsgCharInfo {
    const char16_t* name;
    uint32_t values[6];
    uint32_t zero;
};

// Message 146's NPC line (UI_MSG_AGENT_SAYS): the speaker, its name, the
// spoken text, the display time in ms (0: from the text) and the panel word
// (non-zero: "NpcDialogue1").
struct StateMsgAgentSays {
    uint32_t agent;
    const char16_t* name;
    const char16_t* text;
    uint32_t ms;
    uint32_t which;
};

// A speech bubble (UI_MSG_AGENT_TEXT): the agent, its text, the display time
// in ms (0: from the text) and the player who speaks (0: none).
struct StateMsgAgentText {
    uint32_t agent;
    const char16_t* text;
    uint32_t ms;
    uint32_t player;
};

// Message 49's texts (UI_MSG_TEXT_49): null when empty.
struct StateMsgText49 {
    const char16_t* a;
    const char16_t* b;
    uint32_t v;
    uint32_t w;
    float minusOne;
};

// A post-processing preset and its strength (UI_MSG_POST_PRESET).
struct StateMsgPostPreset {
    uint32_t preset;
    float strength;
};

// The capture offer of message 200 (UI_MSG_SKILL_OFFER): value list B (the
// agents) and value list A (the skills).
struct StateMsgSkillOffer {
    uint32_t agentCount;
    const uint32_t* agents;
    uint32_t skillCount;
    const uint32_t* skills;
};

// A value and a text.
struct StateMsgValueText {
    uint32_t value;
    const char16_t* text;
};

// Message 133's pairs: {low 16 bits as a signed number, high 16 bits} each.
struct StateMsgPairList {
    uint32_t a;
    uint32_t b;
    uint32_t count;
    const uint32_t* pairs;  // 2 * count words
};

// A hero's command point (UI_MSG_HERO_COMMAND_POINT).
struct StateMsgHeroPoint {
    uint32_t agent;
    float x;
    float y;
    uint32_t plane;
    uint32_t zero;
};

// A text of the interface's notices (UI_MSG_ASSEMBLED_TEXT).
struct StateMsgText {
    const char16_t* text;
};

// The NPC dialog text of message 117 (UI_MSG_DIALOG_TEXT): {1, agent, text or null}.
struct StateMsgDialogText {
    uint32_t one;
    uint32_t agent;
    const uint16_t* text;
};

struct ChCliHeroPoolEntry;
// The hero list (UI_MSG_HERO_LIST).
struct StateMsgHeroList {
    uint32_t a;
    uint32_t count;
    const ChCliHeroPoolEntry* entries;
};

// The dialog value lists: list A (UI_MSG_LIST_A), lists A and B of one
// count (UI_MSG_LIST_AB), each with its own count (UI_MSG_LIST_A_B).
struct StateMsgListA {
    uint32_t a;
    uint32_t count;
    const uint32_t* values;
};
struct StateMsgListAB {
    uint32_t a;
    uint32_t count;
    const uint32_t* listA;
    const uint32_t* listB;
};
struct StateMsgListsAB {
    uint32_t a;
    uint32_t countA;
    const uint32_t* listA;
    uint32_t countB;
    const uint32_t* listB;
};

// A hint (UI_MSG_TIMED_NOTICE): the key the hint queue knows it by, its
// marked-up text, a picture (archive file id, 0: none), the display time in
// ms (0: from the text) and its kind.
struct StateMsgTimedNotice {
    uint32_t key;
    const char16_t* text;
    uint32_t picture;
    uint32_t ms;
    uint32_t kind;
};

// A blurb of message 173 (UI_MSG_BLURB_NEW): its text and flags.
struct StateMsgBlurb {
    const char16_t* text;
    uint32_t flags;
};

// Message 139's values (UI_MSG_FOUR_VALUES).
struct StateMsgFourValues {
    uint32_t a;
    uint32_t count;
    const std::array<uint32_t, 4>* records;
    const char16_t* text;
};

// Message 180's score summary (UI_MSG_TEXT_180).
struct StateMsgText180 {
    uint32_t a;
    const char16_t* t1;
    uint32_t b;
    const char16_t* t2;
    uint32_t c;
};
