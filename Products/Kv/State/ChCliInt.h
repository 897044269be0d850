// ChCliInt: the character client's context (property slot 11) and the calls
// its units share. Only the character client's own units and its tests
// include this header; the interface reads the context through the queries.
#pragma once

#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Agent/AgType.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/CharPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

constexpr float CHCLI_UNSET = std::numeric_limits<float>::infinity();

// A position with its plane; x and y are infinity while unset.
struct ChCliPlace {
    float x = CHCLI_UNSET;
    float y = CHCLI_UNSET;
    uint32_t plane = 0;
    uint32_t value = 0;
};

// The linked-player record of a player: its own number, its linked value
// and the numbers of the players whose link points to it.
struct ChCliLinkRecord {
    uint32_t player = 0;
    uint32_t value = 0;
    std::vector<uint32_t> players;
};

// One player of the current game, by player number.
struct ChCliPlayer {
    uint32_t agent = 0;            // the player's character agent, 0 = none
    uint32_t zero[3] = {0, 0, 0};
    uint32_t appearance = 0;       // appearance word
    uint32_t flags = 0;            // message 77 sets bit 3
    uint32_t field3 = 0;           // character-data field 3 of the appearance
    uint32_t byteValue = 0;
    uint32_t zero7 = 0;
    std::vector<uint16_t> displayName;  // encoded: string 2729, name as literal 7
    std::u16string name;
    uint32_t link = 0;             // number of the linked player, 0 = none
    uint32_t title = 0;
    ChCliLinkRecord linked;        // the players linked to this one
};

// One NPC definition, by NPC number.
struct ChCliNpcDef {
    uint32_t values[8] = {};       // message 74's values in message order
    std::u16string name;
    std::vector<uint32_t> composites;  // at most 8 from one message
};

// What the client keeps per agent id of a character.
struct ChCliAgentChar {
    uint32_t value = 0;
    uint32_t groupA[5] = {};
    uint32_t groupB[5] = {};
    uint32_t level = 0;
    uint32_t appearanceOverride = 0;  // valid when its top byte is not 0
    std::u16string name;
};

// Per-agent pool record: three time-driven pools (agent clock) and the
// agent's status flag word.
struct ChCliAgentPools {
    CharPool pools[3];
    uint32_t status;
};

// One agent's professions (11 = none) and the professions it may take as
// secondary, one bit each.
struct ChCliProfession {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
    uint32_t bits;
    uint32_t flag;
};

// The score table: series of three-value rows for score charts, every series
// expected to hold `rows` rows.
struct ChCliScore {
    std::vector<std::vector<std::array<uint32_t, 3>>> series;  // by series number
    uint32_t rows = 0;
};

// A raise or lower of an attribute the server has not answered yet.
struct ChCliAttribChange {
    uint32_t id;         // request id
    uint32_t attribute;
    int32_t levelDelta;  // +1 or -1 (a lowering below 0 clamped)
    int32_t pointsDelta;
};

// The attributes of one agent.
struct ChCliAttribEntry {
    uint32_t agent = 0;
    ChCliAttribRecord records[46] = {};
    std::vector<ChCliAttribChange> pending;  // oldest first
    std::vector<uint32_t> freeIds;           // a stack
    uint32_t nextId = 0;
    std::vector<uint32_t> shown;             // attribute numbers, ascending
    int32_t points = 0;
    uint32_t value2 = 0;
};

// The buffs of one agent, each list ascending by buff id.
struct BuffState {
    uint32_t agent = 0;
    std::vector<ChCliBuffSource> sources;
    std::vector<ChCliBuffTarget> targets;
};

// One slot of a skill bar. The recharge end is a millisecond-clock time:
// 0 ready, 0xFFFFFFFF held until the server ends it.
struct ChCliSkillSlot {
    uint32_t charge;
    uint32_t shownCharge;  // follows charge after the avatar layer's queue
    uint32_t rechargeEnd;
    uint32_t skill;        // 0 = empty
    uint32_t copy;
};

// A skill of a bar queued for use: key skill x 65536 + copy.
struct ChCliSkillWait {
    uint32_t key;
    uint32_t count;
};

constexpr uint32_t CHCLI_SKILL_SLOTS = 8;
constexpr uint32_t CHCLI_SKILL_NO_SLOT = 8;

struct ChCliSkillBar {
    uint32_t agent = 0;
    ChCliSkillSlot slots[CHCLI_SKILL_SLOTS] = {};
    uint32_t disabled = 0;                 // bit n: slot n
    std::vector<ChCliSkillWait> waiting;   // ascending by key
    uint32_t active = CHCLI_SKILL_NO_SLOT; // slot being activated
};

// A skill owned more than once.
struct ChCliSkillCount {
    uint32_t skill;
    uint32_t count;
};

// The skills the player's character owns: bit n = skill n (no trailing zero
// words), and the copy counts above 1, ascending by skill.
struct ChCliKnownSkills {
    std::vector<uint32_t> bits;
    std::vector<ChCliSkillCount> counts;
};

// A map marker, by marker number (number 0: an empty slot).
struct ChCliMarker {
    uint32_t number = 0;
    ChCliPlace position;  // x, y, plane, 0
    uint32_t byteValue = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    std::u16string name;
};

// A quest of the quest table (ascending by id).
struct ChCliQuest {
    uint32_t id = 0;
    uint32_t flags = 0;           // bit 0: details known, bit 1: marker known
    ChCliPlace marker;            // x, y, plane, 0
    uint32_t map = 0;
    uint32_t value = 0;           // the 16-bit value
    std::u16string name;
    std::u16string description;
    std::u16string third;
    std::u16string detail1;
    std::u16string detail2;
};

// The character info record (message 37; renamed by 38, its values set by
// 39): the name, six values and a word that stays 0.
struct ChCliCharInfo {
    std::u16string name;
    uint32_t values[6] = {};
    uint32_t zero = 0;
};

// A title (message 234); present once the server sent it.
struct ChCliTitle {
    bool present = false;
    uint32_t values[8] = {};
    std::u16string first;
    std::u16string second;
};

// The map-mask blob while its pieces arrive (messages 127 and 126).
struct ChCliMaskTransfer {
    bool open = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t position = 0;
    std::vector<uint8_t> blob;
};

// Limits of what the collecting messages gather: the excess is dropped (one
// log line per message that brings it).
constexpr size_t CHCLI_TEXT_MAX = 8192;   // words of text buffers A and B
constexpr size_t CHCLI_LIST_MAX = 4096;   // entries of value lists A, B, C and the four-value records

// Limits of the map mask the server may describe: the mask of the largest
// map fits well within them, and nothing the server sends can make the
// client allocate more.
constexpr uint32_t CHCLI_MASK_MAX_SIDE = 8192;
constexpr uint32_t CHCLI_MASK_MAX_BLOB = 4u << 20;

// Decodes a map-mask blob of a width x height mask (width a multiple of 32
// at most CHCLI_MASK_MAX_SIDE, height at most that): the mask words, all
// zero where the blob describes nothing.
std::vector<uint32_t> ChCliMapMaskDecode(uint32_t width, uint32_t height, const uint8_t* blob, size_t size);

// The observer ranking: which allegiance groups are most worth watching
// from the observed agent or marker. It recomputes itself every 5,000 ms of
// the agent clock while it has a point to watch.
struct ChCliObserverGroup {
    float score;
    uint32_t allegiance;
};

struct ChCliObserver final : AgTimerLink {
    uint32_t timerBits = 0;                 // bit 0: recompute armed
    uint32_t due = 0;                       // agent clock
    std::vector<ChCliObserverGroup> groups; // ascending by allegiance between recomputes
    uint32_t agent = 0;                     // observed agent, 0 = none
    uint32_t marker = 0;                    // observed marker number, 0 = none

    ChCliObserver() = default;
    ChCliObserver(const ChCliObserver&) = delete;
    ChCliObserver& operator=(const ChCliObserver&) = delete;
    ~ChCliObserver() override;
    // The due time came: clears bit 0 and recomputes.
    void Fire() override;
};

constexpr uint32_t CHCLI_OBSERVER_PERIOD_MS = 5000;

struct ChCliMinion {
    uint32_t agent;
    uint32_t owner;
    uint32_t value;
};

struct ChCliTextEntry {
    uint32_t value;
    std::u16string text;
};

struct ChCliQuestLogEntry {
    uint32_t id;
    std::u16string text;
    uint32_t flags;
};

struct ChCliTitleTrack {
    uint32_t a;
    uint32_t b;
    std::u16string text;
};

struct ChCliTotal {
    uint32_t pending;
    uint32_t shown;
};

// A pet of the current game (ascending by agent id in the pet table).
struct ChCliPet {
    uint32_t agent;
    uint32_t owner;
    std::u16string name;
    uint32_t value1;
    uint32_t value2;
    uint32_t aiMode;
    uint32_t target;
};

// An activated hero: a hero of the pool in the world as an agent (ascending
// by agent id). The command point is unset (infinity) until message 90.
struct ChCliActiveHero {
    uint32_t hero;
    uint32_t agent;
    uint32_t inventory;
    uint32_t aiMode;
    float commandX;
    float commandY;
    uint32_t commandPlane;
    uint32_t commandValue;
    uint32_t target;
};
static_assert(sizeof(ChCliActiveHero) == 36);

// The character client's context. Members that later parts of the client
// fill are here already where the resets name them.
struct ChCliContext {
    ChCliPlace markedPosition;
    std::vector<ChCliMinion> minions;       // sorted by agent id
    std::vector<ChCliTextEntry> damageMonitor;
    std::vector<uint32_t> completedQuests;  // bit set
    uint32_t activeQuest = 0;
    uint32_t effectFlags = 0;
    std::vector<uint32_t> requestedFiles;   // sorted
    uint32_t pendingCommand[5] = {};
    std::vector<ChCliQuestLogEntry> objectiveLog;  // sorted by id
    std::vector<uint32_t> henchmen;         // sorted agent ids
    std::vector<uint32_t> mapMask;          // bit map of mapMaskWidth x mapMaskHeight bits
    uint32_t mapMaskWidth = 0;
    uint32_t mapMaskHeight = 0;
    std::vector<ChCliMinion> keyValues;     // {agent, value}; owner unused
    std::vector<uint32_t> locationTags[6];  // bit sets A-F
    uint32_t storedCommand = 0;
    uint32_t ownPlayer = 0;
    void* ownChar = nullptr;                // the own character object
    uint32_t formation = 0;
    uint32_t gameValue = 0;
    std::u16string ownName;
    uint32_t value113 = 0;
    ChCliPlace steering;
    uint32_t commandAgent = 0;
    uint32_t value230 = 0;
    std::vector<HHandle> sounds;            // sound handles of message 156
    ChCliTotal totals[15] = {};
    uint32_t faction[4] = {};               // faction values 1-4
    uint32_t visibility = 0;
    uint32_t playerHidden = 0;              // the camera faded the own avatar out (CharCliSetPlayerHidden)
    std::vector<ChCliAgentChar> agentChars; // by agent id
    std::vector<ChCliNpcDef> npcDefs;       // by NPC number
    std::vector<ChCliPlayer> players;       // by player number
    std::vector<ChCliTitleTrack> titleTracks;
    ChCliScore score;                       // kept by the game reset
    std::vector<uint32_t> valueListC;       // message 179's values for the score messages
    uint32_t effectValues[2] = {};
    std::vector<struct CChCliChar*> chars;  // character objects, oldest first
    std::vector<ChCliAgentPools> pools;     // by agent id
    std::unordered_map<uint32_t, uint32_t> morale;  // by agent id
    std::vector<ChCliProfession> professions;       // ascending by agent id
    std::vector<ChCliAttribEntry> attribs;          // ascending by agent id
    std::vector<BuffState> buffs;                   // ascending by agent id
    std::vector<ChCliSkillBar> skillBars;           // ascending by agent id
    ChCliKnownSkills knownSkills;
    std::vector<uint32_t> chargeQueue;              // agents whose shown charges are due
    std::vector<ChCliMarker> markers;               // by marker number
    std::vector<ChCliQuest> quests;                 // ascending by id
    // Pieces of texts and lists that a closing message hands on.
    std::vector<uint16_t> textA;                    // encoded words, no terminator
    std::vector<uint16_t> textB;
    std::vector<uint16_t> line;                     // the chat line taken from text A, terminated
    std::vector<uint32_t> valueListA;
    std::vector<uint32_t> valueListB;
    std::vector<std::array<uint32_t, 4>> fourValues;
    // Character info record (messages 37-39), titles, the request bits that
    // message 118 reports, and the totals' publish count (1 while queued).
    bool hasInfo = false;
    ChCliCharInfo info;                             // valid while hasInfo
    std::vector<ChCliTitle> titles;                 // by title number
    std::vector<uint32_t> requestBits;
    uint32_t publishCount = 0;
    ChCliMaskTransfer maskTransfer;
    std::vector<ChCliPet> pets;                     // ascending by agent id
    std::vector<ChCliActiveHero> activeHeroes;      // ascending by agent id
    std::vector<ChCliHeroPoolEntry> heroPool;       // ascending by hero id
    // The most heroes the character may have activated at once; no server
    // message changes it yet, so it is the player row's seven slots.
    uint32_t heroLimit = 7;
    // One object for the context's life: the timer queue holds it by address.
    std::unique_ptr<ChCliObserver> observer = std::make_unique<ChCliObserver>();
};

// The entry of agent in a list kept ascending by its `agent` field, or the
// place it would take; the entry itself, or null.
template <typename T>
typename std::vector<T>::iterator ChCliAgentPlace(std::vector<T>& list, uint32_t agent)
{
    return std::lower_bound(list.begin(), list.end(), agent,
                            [](const T& entry, uint32_t key) { return entry.agent < key; });
}

template <typename T>
T* ChCliAgentFind(std::vector<T>& list, uint32_t agent)
{
    const auto it = ChCliAgentPlace(list, agent);
    return it != list.end() && it->agent == agent ? &*it : nullptr;
}

// Removes agent's entry from such a list (nothing when it has none).
template <typename T>
void ChCliAgentErase(std::vector<T>& list, uint32_t agent)
{
    const auto it = ChCliAgentPlace(list, agent);
    if (it != list.end() && it->agent == agent)
        list.erase(it);
}

// The current property context's character context (null in a context
// built without constructors).
ChCliContext* ChCliGetContext();
// The same for the handler of message code: null, reported as a protocol
// error, in a context without the character client.
ChCliContext* ChCliContextOf(uint32_t code);
// A message's text, or an empty one for null.
inline const char16_t* ChCliOrEmpty(const char16_t* text)
{
    return text != nullptr ? text : u"";
}
// The map-entry reset (message 159): empties the per-map lists, clears the
// steering record and raises UI_MSG_AGENT_INIT_REPORTING.
void ChCliContextMapReset(ChCliContext* context);
// The player entry n, grown to n + 1 (n below STATE_CAP_PLAYER).
ChCliPlayer* ChCliPlayerGrow(ChCliContext* context, uint32_t n);
// The player entry n when it names a player: null for n 0 (no player; the
// own player number is 0 while unknown), beyond the array, and for an entry
// the array only grew over, which no player report (76, 77) has named.
const ChCliPlayer* ChCliKnownPlayer(const ChCliContext* context, uint32_t n);
// The agent-character entry of agent, grown (agent below STATE_CAP_AGENT_ID).
ChCliAgentChar* ChCliAgentCharGrow(ChCliContext* context, uint32_t agent);

// The pool record of agent, grown (agent below STATE_CAP_AGENT_ID); new
// records are initialised by ChCliPoolsInit.
ChCliAgentPools* ChCliPoolsGrow(ChCliContext* context, uint32_t agent);

// Linked players: n's record takes n and value, then UI_MSG_PLAYER_LINK is
// raised for every player linked to n (n below STATE_CAP_PLAYER).
void ChCliLinkSetValue(uint32_t n, uint32_t value);
// Appends player to the record's list; removes its first occurrence.
void ChCliLinkAdd(ChCliLinkRecord* record, uint32_t player);
void ChCliLinkRemove(ChCliLinkRecord* record, uint32_t player);

// The sub-stores of the context that the character messages hand their
// fields to. Each does nothing for an agent it does not hold.
// Attributes: forget the agent's entry; refresh its shown list after its
// professions changed.
void ChCliAttribForgetAgent(uint32_t agent);
void ChCliAttribRefresh(uint32_t agent);
// Buffs: forget the agent's buff state.
void ChCliBuffForgetAgent(uint32_t agent);

// Attribute queries (attribute 0-45): the record (null without an entry or
// for a number above 45), the free points and the second value (0 without an
// entry), and the record of the shown attribute at *cursor, advancing it
// (null at the end).
const ChCliAttribRecord* ChCliAttribGet(uint32_t agent, uint32_t attribute);
int32_t ChCliAttribGetPoints(uint32_t agent);
uint32_t ChCliAttribGetValue2(uint32_t agent);
const ChCliAttribRecord* ChCliAttribNext(uint32_t agent, uint32_t* cursor);
// Attribute requests: raise or lower one level at once (undone when the
// server answers; client messages 7 and 6), or ask for a whole set of levels
// (message 8, at most 16; the local copy is unchanged). Nothing is sent for
// an agent without an entry, or when the raise or lower is not possible.
void ChCliAttribIncrease(uint32_t agent, uint32_t attribute);
void ChCliAttribDecrease(uint32_t agent, uint32_t attribute);
void ChCliAttribSetAll(uint32_t agent, uint32_t count, const uint32_t* attributes, const uint32_t* levels);

// Buff queries: the agent's source or target entry at *cursor, advancing it;
// null without a buff state or at the end.
const ChCliBuffSource* ChCliBuffNextSource(uint32_t agent, uint32_t* cursor);
const ChCliBuffTarget* ChCliBuffNextTarget(uint32_t agent, uint32_t* cursor);
// Heroes: an activated hero's agent removed (silent for other agents), its
// AI mode and its target.
void HeroRemoveAgent(uint32_t agent);
void HeroSetAiMode(uint32_t agent, uint32_t mode);
void HeroSetTarget(uint32_t agent, uint32_t target);
// Pets: the AI mode and the target of a pet.
void PetSetAiMode(uint32_t agent, uint32_t mode);
void PetSetTarget(uint32_t agent, uint32_t target);
// A pet entry as the pet query copies it.
struct ChCliPetEntry {
    uint32_t agent;
    uint32_t owner;
    const char16_t* name;
    uint32_t value1;
    uint32_t value2;
    uint32_t aiMode;
    uint32_t target;
};
// 1 with a copy of the agent's pet entry, 0 when it has none.
uint32_t CharCliGetPet(uint32_t agent, ChCliPetEntry* out);
// Professions: set the agent's (raises 0x1000004e), remove its entry.
void ChCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flag);
void ChCliProfessionRemove(uint32_t agent);
// The agent's professions (11 without an entry), secondary bits and flag (0
// without an entry); 1 when profession is its primary or secondary.
uint32_t ChCliProfessionGetPrimary(uint32_t agent);
uint32_t ChCliProfessionGetSecondary(uint32_t agent);
uint32_t ChCliProfessionGetBits(uint32_t agent);
uint32_t ChCliProfessionGetFlag(uint32_t agent);
uint32_t ChCliProfessionHas(uint32_t agent, uint32_t profession);
// Scores. SetAll empties every series, then gives series b of each set bit b
// of mask (lowest first) p rows of the next 3 x p values; AddRow grows series
// b of each set bit to row + 1 rows and sets that row to the next three
// values. The values must be exactly count and a new row the next one, or the
// message (code) is refused: logged, 0, nothing changed.
uint32_t ChCliScoreSetAll(uint32_t code, uint32_t rows, uint32_t mask, uint32_t count, const uint32_t* values);
uint32_t ChCliScoreAddRow(uint32_t code, uint32_t row, uint32_t mask, uint32_t count, const uint32_t* values);
// The first series from *cursor upwards that holds rows: its number, with
// *cursor past it; 0 when none is left.
uint32_t ChCliScoreNextSeries(uint32_t* cursor);
// Appends value column (0-2) of every row of series to out.
void ChCliScoreGetColumn(uint32_t series, uint32_t column, std::vector<uint32_t>* out);
// The agent's morale value, 0 without one.
uint32_t ChCliMoraleGet(uint32_t agent);
// Skills: remove the agent's bar; a skill of the agent's bar waits to be
// used; a known skill replaced by another.
// A replacement that breaks the limits (equal skills, a copy the old skill
// does not have, a new skill already owned) is refused: 0.
void ChCliSkillBarRemove(uint32_t agent);
void ChCliSkillWaitAdd(uint32_t agent, uint32_t skill, uint32_t copy);
uint32_t ChCliKnownSkillsReplace(uint32_t skill, uint32_t oldSkill, uint32_t copy);

// Skill queries (slot 0-7; an agent without a bar, or a slot above 7, gives
// 0). The recharge left is 0 when ready, 0x7FFFFFFF while held, else the ms
// until the end and at least 1.
void ChCliSkillGetSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy);
uint32_t ChCliSkillGetShownCharge(uint32_t agent, uint32_t slot);
uint32_t ChCliSkillIsDisabled(uint32_t agent, uint32_t slot);
uint32_t ChCliSkillIsWaiting(uint32_t agent, uint32_t slot);
uint32_t ChCliSkillIsActive(uint32_t agent, uint32_t slot);
uint32_t ChCliSkillGetRechargeLeft(uint32_t agent, uint32_t slot);
// The next owned skill from bit *cursor up, with its copy count: 1 and the
// cursor past it, or 0 (skill 0, count 0) at the end.
uint32_t ChCliKnownSkillsNext(uint32_t* cursor, uint32_t* skill, uint32_t* count);
// 0 when skill is not owned, else its copy count.
uint32_t ChCliKnownSkillsCount(uint32_t skill);
// Skill requests. Use (20) and cancel (21) need a combat instance (type 1)
// and return the instance type; set (84) and load (85) need an outpost
// (type 0) or effect flag 2, and change the bar at once; a swap (86 or 87,
// by which slots hold skills) always goes.
uint32_t ChCliSkillUse(uint32_t agent, uint32_t slot, uint32_t target);
uint32_t ChCliSkillCancel(uint32_t agent, uint32_t slot);
void ChCliSkillSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy);
void ChCliSkillLoadBar(uint32_t agent, uint32_t count, const uint32_t* skills);
void ChCliSkillSwapSlots(uint32_t agent, uint32_t a, uint32_t b);
// The own player's character agent (0 while there is none).
uint32_t ChCliOwnAgent(const ChCliContext* context);
// Pools: the initial state; the second pool at fraction f of its maximum
// with rate r x maximum per second (a NaN or an infinity is logged and
// changes nothing); the status flag word.
void ChCliPoolsInit(ChCliAgentPools* record);
void ChCliPoolsSetSecond(ChCliAgentPools* record, float f, float r);
void ChCliPoolsSetStatus(ChCliAgentPools* record, uint32_t flags);
// A new maximum for the pools code names (41 first and second, 42 third, 32
// third filled with rate 0; others nothing); the values follow the change
// unless status bit 4 is set. 0 for a maximum of 0, which changes nothing.
uint32_t ChCliPoolsSetMax(ChCliAgentPools* record, uint32_t code, uint32_t max);
// A value or rate as a fraction a of a pool's maximum (codes 16, 55, 33, 34,
// 43, 44, 52, 62; others nothing). 0 for a value fraction (33, 34) outside
// [0, 1] or a fraction that is not a number, which changes nothing.
uint32_t ChCliPoolsSetValue(ChCliAgentPools* record, uint32_t code, float a);
// The program's dialog state: the owner of the open dialog and whether the
// next dialog message is the first since it opened.
void ChCliDialogState(uint32_t* owner, uint32_t* newDialog);
// Calls into the hero store and the friend table (ChCliHeroLevel.cpp,
// FriendIgnore.cpp): the hero of agent takes level; whether a player's name
// is on the friend table's ignore list.
void HeroSetLevelByAgent(uint32_t agent, uint32_t level);
bool FriendIsIgnored(const char16_t* name);
// The relation 1-6 of agent to the own character (0 while unknown).
uint32_t CharCliGetAgentRelation(uint32_t agent);
// Observer: watch an agent (it becomes the viewed agent), or a marker of the
// marker table (the view moves there); each recomputes the ranking.
void ChCliObserveAgent(uint32_t agent);
void ChCliObserveMarker(uint32_t marker);
// Ranks the allegiance groups of the active players around the observed
// point and raises UI_MSG_OBSERVER_RANKING, then re-arms for 5,000 ms;
// without a point nothing is raised or armed.
void ChCliObserverRecompute();
// Forgets the groups, the observed agent and marker, and the timer.
void ChCliObserverReset();

// Calls into the neighbouring game-state modules.
// The party client's mark of a player of the own party.
void PyCliSetPlayerMark(uint32_t player, uint32_t mark);
// 1 in a combat instance.
uint32_t MsCliGetInstanceType();
// The party id of the n-th mission team whose key is key (n = 0, 1, ...), 0
// after the last.
uint32_t MsCliFindInstanceEntry(uint32_t key, uint32_t n);
// A minion joins or leaves the party party.
void PyCliAddMinion(uint32_t party, uint32_t agent);
void PyCliRemoveMinion(uint32_t party, uint32_t agent);

// The model block of an item as the character client reads it.
struct ItCliItemModel {
    uint32_t model;  // model id
    uint32_t type;   // item type (byte 4 of the block); 6 = bundle
    uint32_t flags;  // the block's one-byte model flags (item-client bits, not the item flags)
    // The item's colour word (the dye of a dyed item) and its 32-bit item
    // flags: bit 2 composite item, bit 29 the colour is a packed dye. The
    // defaults read as an undyed item (colour 57400 without bit 29).
    uint32_t colour = 57400;
    uint32_t itemFlags = 0;
    // The block's 32-bit word between the colour and the flags (the item
    // info's appearance word): the merchants' price base of the item.
    uint32_t value = 0;
};
// The model block of item (not 0); false when the item is unknown.
bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out);

// The agent type of characters.
constexpr uint32_t CHCLI_AGENT_TYPE = 1;

// Item type of an empty slot 0.
constexpr uint32_t CHCLI_ITEM_TYPE_NONE = 46;
constexpr uint32_t CHCLI_ITEM_TYPE_BUNDLE = 6;
constexpr uint32_t CHCLI_EQUIPMENT_SLOTS = 9;

// The client-side object of one character agent (players, NPCs, heroes,
// pets), made when the agent layer reports the agent and deleted when it is
// removed. The own character's object also steers the local movement.
struct CChCliChar final : AgTimerLink {
    uint32_t timerBits = 0;       // bit 0 steering timer armed, bit 1 follow timer armed
    uint32_t agent = 0;
    uint32_t nameId = 0;          // 0x20000000 + NPC number or 0x30000000 + player number
    uint32_t altNameId = 0;       // NPC name the server gave the agent (message 162), 0 = none
    uint32_t equipment[CHCLI_EQUIPMENT_SLOTS] = {};
    uint32_t slot0Type = CHCLI_ITEM_TYPE_NONE;
    float steer[2] = {0, 0};      // desired direction of travel
    float lastMove[2] = {0, 0};   // direction last given to AgSetFacing
    uint32_t moveKind = 1;        // 1-3 forward, 4-6 backward, 7-8 sideways
    uint32_t moveMode = 1;        // 1 click moves, 0 keyboard moves
    uint32_t objectFlags = 0;     // CHCLI_OBJ_*
    uint32_t sequence = 0;        // of the last AgMoveTo
    float speed = 1.0f;
    AgPoint way[8];               // remaining legs; unset: x and y infinity
    float turnRequest = 0;        // keyboard turn rate in [-1, 1]
    float sentAngle = 0;          // what message 57 last carried
    float sentRate = 0;
    uint32_t statusFlags = 0;     // CHCLI_STATUS_*
    uint32_t steerDue = 0;        // agent clock times of the two timers
    uint32_t followDue = 0;
    uint32_t velocityTime = 0;    // when the velocity was last non-zero
    AgPoint followed{};           // position of the agent named by value code 4 or 50
    uint32_t followedTime = 0;    // when it was stored, 0 = none
    uint32_t value13 = 0;
    uint32_t value5 = 0;          // value codes 5, 51, 61; cleared by 4, 50, 60

    CChCliChar();
    ~CChCliChar() override;
    // The agent clock reached the queued due time: runs the due timers and
    // queues the object again for the earliest one still armed.
    void Fire() override;
};

enum : uint32_t {
    CHCLI_OBJ_LOCKED = 1,       // movement locked by the server
    CHCLI_OBJ_OWN = 2,          // the player's own character
    CHCLI_OBJ_STEERING = 4,     // keyboard steering active
    CHCLI_OBJ_NPC_FLAGS = 0x38, // NPC definition flag bits 4, 5 and 12 as bits 3, 4 and 5
    CHCLI_OBJ_NPC_KEEP = 8,     // from NPC flag bit 4: the agent's character entry outlives it
    CHCLI_OBJ_NO_TURN = 0x20,   // from NPC flag bit 12
    CHCLI_OBJ_MINION = 0x40,    // in the minion list when made (combat instance)
    CHCLI_STATUS_CANNOT_ACT = 0x10,
    CHCLI_STATUS_RELEASED = 0x100,
    CHCLI_TIMER_STEER = 1,
    CHCLI_TIMER_FOLLOW = 2,
};

// Delays of the two timers and how long the follow timer keeps sampling.
constexpr uint32_t CHCLI_STEER_DELAY_MS = 250;
constexpr uint32_t CHCLI_FOLLOW_DELAY_MS = 100;
constexpr uint32_t CHCLI_FOLLOW_SPAN_MS = 2000;
// Full turn rate in radians per second.
constexpr float CHCLI_TURN_RATE = 2.0943952f;

// A new object for agent with its name id, added to the context's list; it
// takes the status flags of the agent's pool record when there is one.
CChCliChar* ChCliCharCreate(ChCliContext* context, uint32_t agent, uint32_t nameId);
// The factory of agent type 1 (characters), registered by the context's
// constructor: an object for the agent whose type word is its name id, with
// the callback that hands the agent's notifications to ChCliCharOnNotify.
AgFactoryResult ChCliCharFactory(uint32_t agent, uint32_t typeWord, uint32_t reserved);
// Removes the object from the context's list and deletes it (clearing the
// own-character pointer when it was the own character).
void ChCliCharDestroy(ChCliContext* context, CChCliChar* object);
// The character object of agent, or null.
CChCliChar* ChCliCharFind(ChCliContext* context, uint32_t agent);
// Stores the item of an equipment slot (0-8); slot 0 also sets its item type.
void ChCliCharSetEquipment(CChCliChar* object, uint32_t slot, uint32_t item);

// Notifications of the agent layer; the times are the agent clock's.
// Created: takes the facing as the steering direction and, for the own
// player's name id, becomes the context's own character.
void ChCliCharOnCreated(ChCliContext* context, CChCliChar* object);
// Removed: forgets the agent's character entry where it should, removes
// the avatar and deletes the object.
void ChCliCharOnRemoved(ChCliContext* context, CChCliChar* object);
// Allegiance changed: the avatar shows the agent's relation.
void ChCliCharOnAllegiance(CChCliChar* object);
// Server value: flag bit 1 = reported in on this map, bit 0 = own character.
void ChCliCharOnServerValue(ChCliContext* context, CChCliChar* object, uint32_t flags);
// Move stopped, and move arrived with its sequence at position.
void ChCliCharOnStopped(CChCliChar* object, uint32_t now);
void ChCliCharOnArrived(CChCliChar* object, uint32_t sequence, const AgPoint* position, uint32_t now);
// Keyboard move of the own character from position: direction, move vector
// and kind 1-8. 0 when no move was started (no route).
uint32_t ChCliCharMoveKeys(ChCliContext* context, CChCliChar* object, const AgPoint* position,
                           const float* direction, const float* move, uint32_t kind);
// Keyboard turn of the own character at rate r in [-1, 1].
void ChCliCharTurnKeys(CChCliChar* object, float r);
// Arms the steering timer (250 ms) and the follow timer (100 ms) when the
// object may steer, and queues the object on the agent clock's timer queue
// for its earliest due time (Fire then runs ChCliCharOnTimer).
void ChCliCharArmSteering(CChCliChar* object, uint32_t now);
void ChCliCharArmFollow(CChCliChar* object, uint32_t now);
// Runs the armed timers due at now; returns the earliest remaining due
// time, or 0 when none is armed.
uint32_t ChCliCharOnTimer(CChCliChar* object, uint32_t now);
// Sends client message 57 {facing angle, turn rate}.
void ChCliSendFacing(float angle, float rate);

// Notification kinds of the agent layer.
enum : uint32_t {
    CHCLI_NOTIFY_CREATED = 0,
    CHCLI_NOTIFY_REMOVED = 1,
    CHCLI_NOTIFY_SERVER_VALUE = 2,
    CHCLI_NOTIFY_ALLEGIANCE = 3,
    CHCLI_NOTIFY_STOPPED = 4,
    CHCLI_NOTIFY_ARRIVED = 5,
};

// One notification of the agent layer about the object's agent.
struct ChCliNotify {
    uint32_t kind;
    uint32_t agent;
    uint32_t value;       // server value flags, or the arrival's sequence
    AgPoint position;     // the agent's position (arrival)
    uint32_t now;         // agent clock
};

// The name id kinds: 0x20000000 + NPC number, 0x30000000 + player number.
constexpr uint32_t CHCLI_NAME_NPC = 0x20000000;
constexpr uint32_t CHCLI_NAME_PLAYER = 0x30000000;
constexpr bool ChCliIsPlayerName(uint32_t id) { return id >= CHCLI_NAME_PLAYER && id < 0x40000000u; }
constexpr bool ChCliIsNpcName(uint32_t id) { return id >= CHCLI_NAME_NPC && id < CHCLI_NAME_PLAYER; }

// Dispatches a notification to the object (null: refused). A record whose
// agent is not the object's (kinds 1-5) is refused and logged. Removed
// deletes the object.
void ChCliCharOnNotify(CChCliChar* object, const ChCliNotify* notify);
// The agent's status flag word: bit 4 set stops the move and any keyboard
// turn, bit 4 cleared re-arms steering, bit 8 set stops the move.
void ChCliCharSetStatusFlags(CChCliChar* object, uint32_t flags, uint32_t now);
// Click move of the own character from position to point: steers towards
// it, samples the time for the follow timer and, unless tracking is
// released, starts the path's first leg. 0 when the path search gave no
// usable point.
uint32_t ChCliCharMoveToPoint(ChCliContext* context, CChCliChar* object, const AgPoint* position,
                              const AgPoint* point, uint32_t now);
// Releases local tracking, clears the way points and arms the follow
// timer; for the own character raises UI_MSG_OWN_STOPPED.
void ChCliCharStop(CChCliChar* object, uint32_t now);
// Stops the agent's move (AgStopMove with word 0).
void ChCliCharStopMove(CChCliChar* object);
// Keyboard steering on (re-arms steering unless avatar display is
// suspended) or off.
void ChCliCharSetSteering(CChCliChar* object, bool on, uint32_t now);
// Agent value codes for the object's agent: 4 and 50 follow agent (stores
// its position), 60 clears value 5, 8 locks or unlocks the movement, 13 is
// stored.
void ChCliCharOnValue(CChCliChar* object, uint32_t code, uint32_t agent, uint32_t value, uint32_t now);
// Turns the object's agent to face speaker: when the speaker is active, the
// object may turn (CHCLI_OBJ_NO_TURN clear) and the two positions differ.
void ChCliCharFace(CChCliChar* object, uint32_t speaker);
// The second entry's value codes 5, 51 and 61: stored as value 5.
void ChCliCharOnValue2(CChCliChar* object, uint32_t code, uint32_t value);
// 1 when a followed position was stored less than 2,500 ms before now.
uint32_t ChCliCharHasRecentFollow(const CChCliChar* object, uint32_t now);
