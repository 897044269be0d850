// StateUiMsg: the ids of the game-state modules' UI messages and their
// argument records. Every field is 32 bits wide except pointers, which are
// pointer-sized; a record is valid only during the broadcast (StateMsg.h).
// Each module adds the messages it raises.
#pragma once

#include <cstdint>

enum : uint32_t {
    // Argument: the agent id itself (no record). The own player's agent got
    // the avatar command of message 178.
    UI_MSG_OWN_AGENT_COMMAND = 0x10000007,
    // No argument: the server reported the player's agent on a new map.
    UI_MSG_AGENT_INIT_REPORTING = 0x10000013,
    // StateMsgPlayer: the own character reported in; the own player number.
    UI_MSG_OWN_PLAYER = 0x10000021,
    // StateMsgAgentName: a minion's name changed.
    UI_MSG_MINION_NAME = 0x1000001e,
    // StateMsgAgentItem: an agent took a bundle into its slot 0.
    UI_MSG_BUNDLE_EQUIPPED = 0x10000031,
    // StateMsgAgent: an agent's bundle left its slot 0.
    UI_MSG_BUNDLE_REMOVED = 0x10000032,
    // StateMsgAgent: an agent joined the henchman list.
    UI_MSG_HENCHMAN_ADDED = 0x10000036,
    // StateMsgAgent: an agent left the henchman list.
    UI_MSG_HENCHMAN_REMOVED = 0x10000037,
    // No argument: the own character was stopped and released from local tracking.
    UI_MSG_OWN_STOPPED = 0x1000004f,
    // StateMsgAgentValue: an agent's morale value changed.
    UI_MSG_MORALE = 0x10000047,
    // StateMsgAgentValue: an agent's secondary-profession bits changed.
    UI_MSG_PROFESSION_BITS = 0x1000004d,
    // StateMsgProfession: an agent's professions changed.
    UI_MSG_PROFESSION = 0x1000004e,
    // StateMsgObserverRanking: the allegiance groups ranked around the
    // observed point, most worth watching first.
    UI_MSG_OBSERVER_RANKING = 0x1000010b,
    // Argument: the player number itself (no record). A player's link changed.
    UI_MSG_PLAYER_LINK = 0x10000048,
    // Argument: the new skill id itself (no record). A known skill was
    // replaced by another (message 202).
    UI_MSG_SKILL_REPLACED = 0x10000054,
    // Attributes. StateMsgAgentValue {agent, attribute}: an attribute left
    // the agent's shown list; {agent, s32 points}: the free points changed;
    // {agent, value}: the second value changed. StateMsgAttribRecord: an
    // attribute record changed.
    UI_MSG_ATTRIB_HIDDEN = 0x1000002d,
    UI_MSG_ATTRIB_POINTS = 0x1000002e,
    UI_MSG_ATTRIB_VALUE2 = 0x1000002f,
    UI_MSG_ATTRIB_RECORD = 0x10000030,
    // Buffs. StateMsgBuffSource: a buff the agent keeps on another was
    // added; StateMsgAgentValue {agent, buff id}: one was removed.
    // StateMsgBuffTarget: a buff landed on the agent; StateMsgBuffRenewed:
    // a timed buff was renewed; the buff id itself (no record): a buff left
    // the agent.
    UI_MSG_BUFF_SOURCE_ADDED = 0x10000062,
    UI_MSG_BUFF_SOURCE_REMOVED = 0x10000063,
    UI_MSG_BUFF_TARGET_ADDED = 0x10000055,
    UI_MSG_BUFF_TARGET_RENEWED = 0x10000056,
    UI_MSG_BUFF_TARGET_REMOVED = 0x10000057,
    // Skills and skill bars. StateMsgSkillCopy {skill, copy, -1}: a copy of
    // a skill was added to the known skills; {skill, copy}: one left them.
    // No argument: the known skills were replaced.
    UI_MSG_SKILL_COPY_ADDED = 0x10000051,
    UI_MSG_SKILL_COPY_REMOVED = 0x10000060,
    UI_MSG_KNOWN_SKILLS = 0x1000005f,
    // StateMsgSkillCharge: charge was added to the agent's bar.
    UI_MSG_SKILL_CHARGE_GAINED = 0x10000058,
    // StateMsgAgent: the charges of the agent's bar changed, or its skills.
    UI_MSG_SKILL_CHARGES = 0x10000059,
    UI_MSG_SKILL_BAR = 0x1000005e,
    // StateMsgSkillSlot: a slot was disabled or enabled.
    UI_MSG_SKILL_DISABLED = 0x1000005a,
    // StateMsgSkill: a skill entered (1) or left (0) the waiting list; an
    // activation began (1) or ended (0).
    UI_MSG_SKILL_WAITING = 0x1000005b,
    UI_MSG_SKILL_ACTIVATION = 0x1000005c,
    // StateMsgSkillRecharge: a recharge began (infinities: held until the
    // server ends it).
    UI_MSG_SKILL_RECHARGE = 0x1000005d,
    // No argument: the score table was set (message 181). StateMsgScoreRows:
    // a row was added (message 182), with the table's row count.
    UI_MSG_SCORE_TABLE_SET = 0x10000157,
    UI_MSG_SCORE_TABLE_ROW = 0x10000158,
    // StateMsgPlayerTitle: a player's title word changed.
    UI_MSG_PLAYER_TITLE = 0x10000064,
    // The map and mission client's messages (records below where they take one).
    UI_MSG_CENTRE_TEXT = 0x10000029,        // StateMsgCentreText
    UI_MSG_MAP_FLAGS = 0x10000089,          // none: message 356
    UI_MSG_CLOCK_GONE = 0x10000090,         // none
    UI_MSG_CLOCK = 0x10000091,              // StateMsgClock
    UI_MSG_CHARACTER_CREATION = 0x10000092, // none: message 380
    UI_MSG_MISSION_378 = 0x10000093,        // StateMsgMission378
    UI_MSG_MISSION_381 = 0x10000094,        // {u32}
    UI_MSG_MAP_POSITION = 0x10000095,       // StateMsgMapPosition
    UI_MSG_MISSION_382 = 0x10000096,        // {u32}
    UI_MSG_MISSION_390 = 0x10000097,        // {0, 1 when the value is 2}
    UI_MSG_MISSION_418 = 0x10000098,        // {u16, byte, u32}
    UI_MSG_ASSEMBLED_TEXT = 0x1000009f,     // {pointer to the text}
    UI_MSG_OBJECTIVE_ADDED = 0x100000ab,    // {slot}
    UI_MSG_OBJECTIVE_REMOVING = 0x100000ac, // {slot}
    UI_MSG_OBJECTIVE_CHANGED = 0x100000ad,  // {slot}
    UI_MSG_SCORE_ADDED = 0x100000ae,        // {slot, pointer to the score record}
    UI_MSG_SCORE_REMOVED = 0x100000af,      // {slot}
    UI_MSG_DISTRICT_REGION = 0x100000c2,    // the region value itself
    UI_MSG_GAME_CLOSED = 0x1000010d,        // {reason}
    UI_MSG_GAME_CONNECTING = 0x1000010e,    // {map id, same-map flag, transfer flag}
    UI_MSG_TRAVEL_RESULT = 0x1000010f,      // StateMsgTravelResult
};

// The item client's messages: records of 32-bit fields as commented (key an
// inventory key, item an item id), or none.
enum : uint32_t {
    UI_MSG_ITEM_BAG_ATTACHED = 0x100000e0,  // {key, bag number, bag item}
    UI_MSG_ITEM_BAG_COMPACTED = 0x100000e1, // {key, bag number}
    UI_MSG_ITEM_BAGS_SWAPPED = 0x100000e2,  // {key, bag a, bag b}
    UI_MSG_ITEM_BAG_DETACHED = 0x100000e3,  // {key, bag number}
    UI_MSG_ITEM_BAG_RESIZED = 0x100000e4,   // {key, bag number, slot count}
    UI_MSG_ITEM_ACTIVE_SET = 0x100000e6,    // {key, set}
    UI_MSG_ITEM_306 = 0x100000e7,           // {0, value}
    UI_MSG_ITEM_SET_GIVEN = 0x100000e8,     // {key, set}
    UI_MSG_ITEM_GOLD = 0x100000e9,          // {key, gold on the character}
    UI_MSG_ITEM_STORAGE_GOLD = 0x100000ea,  // {key, gold in storage}
    UI_MSG_ITEM_IN_SLOT = 0x100000eb,       // {key, item, bag number, slot}
    UI_MSG_ITEM_EQUIPPED = 0x100000ec,      // {key, item, equipment slot, usable}
    UI_MSG_ITEM_SET_MASK = 0x100000ed,      // {key, item, weapon-set mask}
    UI_MSG_ITEM_LEFT_SLOT = 0x100000ee,     // {key, item, bag number, slot}
    UI_MSG_ITEM_UNEQUIPPED = 0x100000ef,    // {key, item, equipment slot}
    UI_MSG_ITEM_300 = 0x100000f0,           // {a}
    UI_MSG_ITEM_301 = 0x100000f1,           // {a, b}
    UI_MSG_ITEM_MERCHANT_LIST = 0x100000f2, // {list, offers taken over (commit only)}
    UI_MSG_ITEM_337 = 0x100000f4,           // {a}
    UI_MSG_ITEM_EXCHANGE_NEW = 0x100000f5,  // {new item}
    UI_MSG_ITEM_EXCHANGE_OLD = 0x100000f6,  // {old item}
    UI_MSG_ITEM_EQUIP_RECORD = 0x100000f7,  // {key}
    UI_MSG_ITEM_EXCHANGE_SAME = 0x100000f8, // {item}
    UI_MSG_ITEM_345 = 0x100000fa,           // {a, item, v0, v1, v2}
    UI_MSG_ITEM_346 = 0x100000fb,           // none
    UI_MSG_ITEM_347 = 0x100000fc,           // none
    UI_MSG_ITEM_348 = 0x100000fd,           // none
    UI_MSG_ITEM_349 = 0x100000fe,           // {a}
    UI_MSG_ITEM_330 = 0x10000100,           // {a, b, c}
    UI_MSG_ITEM_CHANGED = 0x10000103,       // {item}
    UI_MSG_ITEM_FILES_LOADED = 0x10000104,  // {notification value}
    UI_MSG_ITEM_352 = 0x10000105,           // {a, b, v0, v1, v2}
    UI_MSG_ITEM_351 = 0x10000106,           // {a, b}
    UI_MSG_ITEM_353 = 0x10000107,           // none
    UI_MSG_ITEM_354 = 0x10000108,           // none
    UI_MSG_ITEM_355 = 0x10000109,           // {a}
};

struct StateMsgAgent {
    uint32_t agent;
};

struct StateMsgAgentValue {
    uint32_t agent;
    uint32_t value;
};

struct StateMsgProfession {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
};

struct StateMsgObserverRanking {
    uint32_t count;
    const uint32_t* allegiances;  // count words
};

struct StateMsgScoreRows {
    uint32_t rows;
};

struct StateMsgSkillCopy {
    uint32_t skill;
    uint32_t copy;
    int32_t value;  // -1 (UI_MSG_SKILL_COPY_ADDED only)
};

struct StateMsgSkillCharge {
    uint32_t agent;
    float amount;
};

struct StateMsgSkillSlot {
    uint32_t agent;
    uint32_t slot;
    uint32_t on;
};

struct StateMsgSkill {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    uint32_t flag;
};

struct StateMsgSkillRecharge {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    float left;   // seconds
    float total;  // seconds
};

// An attribute of an agent: its number, levels (s32; the shown level
// includes bonuses), the points lowering it returns and the points raising
// it costs (-1: the agent cannot raise it).
struct ChCliAttribRecord {
    uint32_t attribute;
    int32_t level;
    int32_t shown;
    uint32_t refund;
    int32_t cost;
};

struct StateMsgAttribRecord {
    uint32_t agent;
    const ChCliAttribRecord* record;
};

// A buff an agent keeps on a target, and a buff on an agent (a timed buff has
// no source and a duration in ms from its start time, the millisecond clock).
struct ChCliBuffSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buff;
    uint32_t target;
};

struct ChCliBuffTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buff;
    uint32_t source;
    uint32_t duration;
    uint32_t start;
};

struct StateMsgBuffSource {
    uint32_t agent;
    const ChCliBuffSource* entry;
};

struct StateMsgBuffTarget {
    uint32_t agent;
    const ChCliBuffTarget* entry;
};

struct StateMsgBuffRenewed {
    uint32_t buff;
    uint32_t value;
    uint32_t duration;
};

struct StateMsgPlayer {
    uint32_t player;
};

struct StateMsgAgentItem {
    uint32_t agent;
    uint32_t item;
};

struct StateMsgAgentName {
    uint32_t agent;
    const char16_t* name;  // the stored name, null-terminated
};

struct StateMsgPlayerTitle {
    uint32_t player;
    uint32_t title;
};

// The map and mission client's records.
struct StateMsgCentreText {
    const uint16_t* text;     // an encoded text, or the assembled text of 368
    const uint16_t* text2;    // null for none
    uint32_t zero;
    float displayTime;        // -1.0: the default
    uint32_t colour;          // ARGB
};

struct StateMsgClock {
    uint32_t flag0;
    uint32_t flag1;
    const char16_t* text;
};

struct StateMsgMission378 {
    uint32_t block[4];
    const char16_t* name;
    uint32_t value;
    uint32_t count;
    const uint8_t* bytes;
};

struct StateMsgMapPositionRecord {
    float position[4];        // x, y, plane, 0
    float heading;
    uint32_t spawn;
    uint32_t flag;
};

struct StateMsgMapPosition {
    const char16_t* fileName;
    uint32_t mapId;
    uint32_t instanceType;
    float x;
    float y;
    float heading;
    uint32_t spawn;
    const StateMsgMapPositionRecord* record;
};

struct StateMsgTravelResult {
    uint32_t result;
    uint8_t block[24];
    uint32_t value;
};

struct StateMsgConnecting {
    uint32_t mapId;
    uint32_t sameMap;
    uint32_t transfer;
};

// The account client's ids (the template ids carry the value itself).
enum : uint32_t {
    UI_MSG_TEMPLATE_ADDED = 0x10000002,      // value: template id
    UI_MSG_TEMPLATE_REMOVED = 0x10000003,    // value: template id
    UI_MSG_TEMPLATES_LISTED = 0x10000004,    // value: kind
    UI_MSG_TEMPLATE_REPLACED = 0x10000005,   // value: template id
    UI_MSG_CHAPTERS_CHANGED = 0x10000006,    // no argument: the chapter sets (MsCliChapter.h) changed
    UI_MSG_ACCT_NOTICE_CLEARED = 0x100000a4, // {n}
    UI_MSG_ACCT_UPGRADE_LOCKED = 0x100000a5, // {upgrade id}
    UI_MSG_ACCT_SKILL_LOCKED = 0x100000a6,   // {n}
    UI_MSG_ACCT_NOTICE = 0x100000bb,         // {n, value 1, value 2, value 3}
    UI_MSG_ACCT_NOTICES = 0x100000bc,        // none
    UI_MSG_ACCT_UPGRADE = 0x100000bd,        // StateMsgAcctUpgrade
    UI_MSG_ACCT_SKILL = 0x100000c0,          // {n, 0}
    UI_MSG_ACCT_SKILLS = 0x100000c1,         // none
    UI_MSG_ACCT_11 = 0x100000c3,             // the message's text field (UTF-16, terminated)
    UI_MSG_ACCT_UPGRADES_LOADED = 0x100000f9,// none
};

struct StateMsgAcctUpgrade {
    uint32_t upgrade;
    const uint16_t* name;         // encoded texts
    const uint16_t* description;
    uint32_t word0;               // word 0 of the upgrade's constant record
};
