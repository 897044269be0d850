// AgInt: the agent module's own records and operations: the manager, the two
// agent tables with their timer queues and 2048-unit grids, the agent record
// CAgent with its motion, and the notification queues. Other modules use the
// calls of AgAvatar.h, AgTimer.h, AgType.h, AgMgr.h and Agent.h; the agent
// messages and the tests use these.
//
// Every operation runs on the thread whose property context holds the
// manager (slot 2); nothing is locked.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Services/BitArray2d.h"

class CAgent;

// Times that mean "never" and the periodic check constants (ms).
constexpr uint32_t AG_NO_TIME = 536870911u;
constexpr uint32_t AG_CHECK_CAP = 60000u;
constexpr float AG_CELL = 2048.0f;
constexpr uint32_t AG_DETOUR_LIMIT = 6;
// Agent ids the creation path accepts: below the game state's cap.
constexpr uint32_t AG_ID_LIMIT = 65536u;
// Timers counted at one instant (the first after a clock move is not
// counted): from AG_TIMER_CROWD on the queue is strict (a time scheduled
// now goes to the next millisecond); the AG_TIMER_INSTANT_MAX-th and later
// move to the next millisecond instead of firing.
constexpr uint32_t AG_TIMER_CROWD = 3072u;
constexpr uint32_t AG_TIMER_INSTANT_MAX = 4096u;

// Agent flag bits: 0-15 from the server, 16-21 the client's own.
enum : uint32_t {
    AG_FLAG_STEERS = 0x1,
    AG_FLAG_PASSABLE = 0x2,
    AG_FLAG_FACE_FREE = 0x4,
    AG_FLAG_ALWAYS_DETOUR = 0x8,
    AG_FLAG_REMOVED = 0x10000,
    AG_FLAG_PLACED = 0x20000,
    AG_FLAG_DETOUR_LEG = 0x40000,
    AG_FLAG_FACTOR_CHANGED = 0x80000,
    AG_FLAG_CLIENT_MASK = 0x3F0000,
};

struct AgTimerQueue {
    uint32_t busy = 0;
    uint32_t strict = 0;   // crowded: scheduling at the current instant moves to the next ms
    uint32_t clockSet = 0;
    std::vector<AgTimerLink*> heap;
    uint32_t clock = 0;
};

// A rectangle of grid cells, x1 and y1 exclusive; all zero when none.
struct AgCellRect {
    int8_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const AgCellRect&) const = default;
};

// The id bit sets of one grid layer: a BitArray2d whose row n is cell n.
struct AgGridLayer {
    BitArray2d bits{};
    std::vector<Array*> rows;  // row pointers, cached for constant-time access
    uint32_t words = 0;        // id words every row holds
};

struct AgGrid {
    AgGridLayer layer[2];      // 0 body rectangles, 1 awareness rectangles
    AgCellRect bounds;
};

struct AgTable {
    std::vector<CAgent*> agents;  // by agent id
    AgGrid grid;
    AgTimerQueue queue;
};

struct AgTypeRecord {
    AgFactory factory = nullptr;
    uint32_t reserved = 0;
    float spacing = 0;
};

struct AgNotifyRecord {
    AgNotifyCallback callback = nullptr;
    void* data = nullptr;
};

struct AgQueuedNotification {
    AgNotifyCallback callback;
    AgNotification n;
};

struct AgNotifyState {
    uint32_t current = 0;
    std::vector<AgNotifyRecord> records;  // by agent id
    std::vector<AgQueuedNotification> queue[2];
};

// Sends a client message that carries only its id (4 or 5) on the tracker's
// connection.
using AgSendIdFn = void (*)(void* connection, uint32_t messageId);

// One motion sample of an agent's history, newest first.
struct AgTrackSample {
    uint32_t time;
    AgTrackSample* next;
    AgPoint position;
    float velocity[2];
    float speed;
    float speedFactor;
    uint32_t moveMode;
};

constexpr uint32_t AG_TRACK_BLOCK = 256;

// Samples come from blocks of 256 that are recycled whole, never singly.
struct AgTrackBlock {
    uint32_t used = 0;
    AgTrackSample samples[AG_TRACK_BLOCK];
};

// The tracker's record of one agent id.
struct AgTrackRecord {
    uint32_t steered;          // 1 while the player steers the agent locally
    AgTrackSample* history;    // newest sample, or null
    AgPoint lastEnd;           // end of the last recorded motion
    uint32_t lastEndTime;      // its time
};

struct AgTrackerState {
    uint32_t count = 0;           // agent copies created and not destroyed
    uint32_t paceRemainder = 0;
    std::deque<std::unique_ptr<AgTrackBlock>> blocks;  // oldest first
    uint32_t controlled = 0;      // the agent last steered locally
    uint32_t prevSinceTick = 0;
    void* connection = nullptr;   // none: the pacing messages are not sent
    AgSendIdFn send = nullptr;
    std::vector<AgTrackRecord> records;  // by agent id
};

struct CAgentMgr {
    AgTypeRecord types[9];
    AgNotifyState notify;
    AgTable tables[2];
    float bounds[4] = {0, 0, 0, 0};
    int32_t drift = 0;
    uint32_t sinceTick = 0;
    uint32_t syncWarningOff = 0;
    AgTrackerState tracker;
};

// The current context's manager, or null when slot 2 is empty.
CAgentMgr* AgMgrGet();
// The agent with id in table 0 or 1, null when the table does not hold it.
CAgent* AgFind(CAgentMgr* mgr, uint32_t table, uint32_t id);

// Timer queues.
void AgTimerQueueInit(AgTimerQueue* q);
// Queues link at due (re-sorting it when queued on q already).
void AgTimerQueueSchedule(AgTimerQueue* q, AgTimerLink* link, uint32_t due);
void AgTimerQueueRemove(AgTimerLink* link);
// Advances q by n ms firing what falls due; the due time of the head minus
// the clock afterwards, or -1 when the queue is empty.
int32_t AgTimerAdvance(AgTimerQueue* q, uint32_t n);
// Moves the clock to t keeping every timer's distance to it.
void AgTimerSetClock(AgTimerQueue* q, uint32_t t);
void AgTimerScheduleView(AgTimerLink* link, uint32_t due);

// Grids.
void AgGridInit(AgGrid* grid);
void AgGridFree(AgGrid* grid);
void AgGridSetBounds(AgGrid* grid, AgCellRect bounds);
// Cell rectangle of (x, y) with reach r, clamped to the grid.
AgCellRect AgGridRect(const AgGrid* grid, float x, float y, float r);
// Moves id in a layer from *stored to rect; false when they are equal.
bool AgGridMove(AgGrid* grid, uint32_t layer, uint32_t id, AgCellRect* stored, AgCellRect rect);
// The ids held by the cells of rect in a layer, in increasing order.
void AgGridQuery(const AgGrid* grid, uint32_t layer, AgCellRect rect, std::vector<uint32_t>* ids);

// Notifications.
void AgNotifyRegister(uint32_t id, AgNotifyCallback callback, void* data);
void AgNotifyUnregister(uint32_t id);
void AgNotifyQueue(uint32_t kind, const CAgent* agent, const CAgent* other, uint32_t value);
void AgNotifyFlush();
bool AgNotifyIsEmpty();

// The tracker: histories of motion samples that steer each view copy after
// its server copy, or check a locally steered agent against its server copy.
void AgTrackOnCreate(CAgent* agent);
void AgTrackOnChange(CAgent* agent);
void AgTrackOnDestroy(CAgent* agent);
void AgTrackSteer(uint32_t id);
// Once a frame, before the view timers run (ms: the paced step).
void AgTrackAdvance(uint32_t ms);
// The tracker's own forms of AgTrackRelease, AgTrackHolds and
// AgTrackReleaseAll (the agent messages call these).
void AgTrackReleaseId(CAgentMgr* mgr, uint32_t id);
bool AgTrackHeld(CAgentMgr* mgr, uint32_t id);
void AgTrackReleaseEvery(CAgentMgr* mgr);
// A new sample at time t (recycling the oldest block when it is old enough).
AgTrackSample* AgTrackNewSample(CAgentMgr* mgr, uint32_t t);
// Records a sample of copy into record when its motion changed.
void AgTrackRecordSample(CAgentMgr* mgr, AgTrackRecord* record, const CAgent* copy);
// Whether the server copy of a steered agent still lies on its local path.
bool AgTrackIsConsistent(CAgentMgr* mgr, AgTrackRecord* record, CAgent* server);
// Whether p lies within r of the leg from s to e.
bool AgTrackNearLeg(const AgPoint& p, const AgPoint& s, const AgPoint& e, float r);
// The sample of record that the view clock t and view position p match.
struct AgTrackMatchResult {
    const AgTrackSample* sample;  // null: none
    AgPoint expected;             // unset: none
    AgPoint destination;          // unset: none
};
AgTrackMatchResult AgTrackMatch(uint32_t t, const AgPoint& p, const float* v, AgTrackRecord* record);

// Time, pacing and bounds.
void AgAdvanceTime(int32_t ms);
// The pacing of one view step: the step dt replaced by the paced one.
void AgPaceStep(CAgentMgr* mgr, uint32_t* dt);
void AgSetMapBounds(const float* rect);
bool AgGetPosition2d(float* out, uint32_t id);
// Sets the connection and sender of the pacing messages 4 and 5.
void AgSetPacingSender(void* connection, AgSendIdFn send);

// The creation record of message 21: what both copies start from.
struct AgCreateRecord {
    uint32_t id = 0;
    uint32_t typeWord = 0;
    uint32_t agentType = 0;
    uint32_t flags = 0;
    float facing[2] = {1, 0};
    uint32_t moveMode = 0;
    float speed = 0;
    float speedFactor = 1;
    float radius = 0;
    uint32_t allegiance = 0;
    float innerRadius = 0;
    AgPoint position{};       // unset: x and y +infinity
    uint32_t moveEnd = 0;
    uint32_t detourCount = 0;
    float velocity[2] = {0, 0};
    AgPoint legEnd{};
    uint32_t targetAgent = 0;
    AgPoint finalTarget{};
    uint32_t turnEnd = 0;
    float turnTarget = 0;
    float turnRate = 0;
};
// Creates the server and the view copy of an agent, each with the record's
// end times (server times) rebased to its own table's clock; false with a log line
// when the record is refused (id 0 or >= 65536, a type without factory, an
// occupied slot). Positions are clamped to the map bounds.
bool AgCreateBoth(const AgCreateRecord& record);

AgPoint AgPointUnset();
bool AgPointIsSet(const AgPoint& p);

// One copy of an agent in one table.
class CAgent final : public AgTimerLink {
public:
    CAgent(CAgentMgr* mgr, uint32_t table, const AgCreateRecord& record);
    ~CAgent() override;
    void Fire() override { OnTimer(); }

    // Creation steps after the record is stored in its table (Part of
    // creation that needs the agent in its slot).
    void Place(const AgCreateRecord& record);
    void Remove();

    // Evaluation.
    AgPoint ExtrapolatePosition(uint32_t t) const;
    AgPoint GetPositionAt(uint32_t t) const;
    float GetAngleAt(uint32_t t);
    void GetFacingAt(uint32_t t, float* out);
    void SettleState();

    // Motion operations.
    void MoveTo(const AgPoint& target, uint32_t targetAgent, int32_t plane);
    void SetSpeed(float speed);
    void SetSpeedFactor(float factor, uint32_t mode);
    void TurnTo(float angle, float rate);
    void SetFacing(const float* v, uint32_t mode);
    void SetPosition(const AgPoint& p);
    void StopMove();
    void StopTurn();
    void SetFlags(uint32_t flags);
    void SetAllegiance(uint32_t word);
    void SetTypeWord(uint32_t word) { typeWord = word; }
    void SyncFrom(CAgent* other, bool withFacing);
    void ScheduleNext(uint32_t t);
    // No agent or static obstacle stands in the way from from to to.
    bool IsPathClear(const AgPoint& from, const AgPoint& to);

    uint32_t Clock() const;
    bool Moving() const { return moveEnd != 0; }
    bool Turning() const { return turnEnd != 0; }
    float Reach() const;

    CAgentMgr* mgr;
    uint32_t id;
    uint32_t typeWord;
    uint32_t agentType;
    uint32_t flags;
    uint32_t table;
    uint32_t gridTime = 0;
    uint32_t obstacleTime = 0;
    uint32_t contactTime = 0;
    uint32_t moveEnd = 0;
    uint32_t turnEnd = 0;
    uint32_t moveWord = 0;
    uint32_t turnWord = 0;
    uint32_t stateTime = 0;
    float speed;
    float speedFactor;
    uint32_t detourCount = 0;
    AgPoint lastLocated;
    AgPoint position;
    AgPoint legEnd;
    uint32_t targetAgent = 0;
    AgPoint finalTarget;
    float velocity[2] = {0, 0};
    float facingAngle;
    float facing[2];
    uint32_t moveMode;
    float turnRate = 0;
    float turnTarget = 0;
    float radius;
    uint32_t allegiance;
    float innerRadius;
    AgCellRect bodyCells;
    AgCellRect awareCells;

private:
    void OnTimer();
    void OnArrive(uint32_t t);
    void OnTurnEnd(uint32_t t);
    void StartMove(const AgPoint& target, bool detour, bool face);
    void ScheduleTurnEnd();
    void StopAt(const AgPoint& p);
    void ClearTurn();
    void SetAngle(float a);
    bool UpdateCells(uint32_t t, const AgPoint& p);
    bool CheckObstacle(uint32_t t, const AgPoint& p);
    AgPoint FindDetour(const AgPoint& p, const AgPoint& o, float reach2);
    bool CheckContacts(uint32_t t, const AgPoint& p, bool forced, bool all);
    void WarnNeighbours(uint32_t t, const AgPoint& p, bool forced, bool all);
    float ContactDistance2(const CAgent* other) const;
    void LocateInto(const AgPoint& p);
    void EndMoveNotify(uint32_t kind, const CAgent* other);
};

// Time to contact in seconds, or a negative value for none: squared distance
// D, squared relative speed W, dot k of relative velocity and position,
// squared contact distance C.
float AgTimeToContact(float D, float W, float k, float C);
