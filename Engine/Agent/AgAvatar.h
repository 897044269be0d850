// AgAvatar: the calls the game-state modules make into the agent and avatar
// layer (each agent's on-screen character, its avatar).
#pragma once

#include <cstdint>

// Stores two small values in the character avatar of agent (or keeps them
// for the agent until it has one); agent 0 is refused.
void AvCharCommand77(uint32_t agent, uint32_t a, uint32_t b);
// Clears the avatar layer's per-agent player record of agent.
void AvResetPlayerRecord(uint32_t agent);
// Equips the item's model on avatar part 0-8 of agent.
void AvEquipCharPart(uint32_t agent, uint32_t part, uint32_t item);
// Takes the model off avatar part 0-8 of agent.
void AvUnequipCharPart(uint32_t agent, uint32_t part);

// A position on the map: x, y and the plane (16 bytes, as the map's paths).
struct AgPoint {
    float x;
    float y;
    uint32_t plane;
    uint32_t reserved;
};

// The agent's unit facing vector and its 2-D velocity; false (out zero)
// when the agent is unknown.
bool AgGetDirection(float* out, uint32_t agent);
bool AgGetVelocity(float* out, uint32_t agent);
// Starts a move of agent to point at speed factor (0.01-1) with mode; the
// arrival is reported with sequence.
void AgMoveTo(uint32_t agent, const AgPoint* point, float factor, uint32_t mode, uint32_t sequence);
// Faces agent along vector with facing mode 0-15.
void AgSetFacing(uint32_t agent, const float* vector, uint32_t mode);
// Turns agent towards angle (radians in [-pi, pi], or +-infinity to keep
// turning) at rate rad/s.
void AgRotateTo(uint32_t agent, uint32_t flags, float angle, float rate);
void AgStopMove(uint32_t agent, uint32_t word);
void AgStopTurn(uint32_t agent, uint32_t word);
// The agent is no longer steered locally.
void AgTrackRelease(uint32_t agent);
// True while the tracker holds agent: it is steered locally or it is the
// agent last steered locally.
bool AgTrackHolds(uint32_t agent);
// Stops steering every agent locally and re-syncs the shown copies from the
// server's copies.
void AgTrackReleaseAll();
// Operations on the character avatar of agent that the server orders by
// message (nothing without an avatar).
void AvCharCommand60(uint32_t agent, uint32_t value);
void AvCharCommand80(uint32_t agent, uint32_t value);
void AvCharCommand178(uint32_t agent);
// True when agent is an active agent; its position (with plane) in out.
bool AgIsActive(uint32_t agent);
bool AgGetPosition(AgPoint* out, uint32_t agent);

// The character avatars the character objects make and remove: the NPC
// avatar of agent with its name id (0x20000000 + NPC number), the player
// avatar with the player's name id and number (raises 0x10000007 {agent}),
// and the removal of either (raises 0x10000008 {agent}).
void AvCreateChar(uint32_t agent, uint32_t nameId);
void AvCreatePlayerChar(uint32_t agent, uint32_t nameId, uint32_t player);
void AvDestroyChar(uint32_t agent);
// The character avatar of agent, null when it has none.
void* AvGetCharAvatar(uint32_t agent);
// Shows the relation 1-6 of agent to the own character.
void AvSetRelation(uint32_t agent, uint32_t relation);
// Makes agent the controlled and viewed one (raises 0x10000022 {agent}).
void AvSetViewAgent(uint32_t agent);
// Views marker n's position (raises 0x1000006f).
void AvViewMarker(uint32_t marker);
// True while avatar display is suspended.
bool AvIsSuspended();
// Adds (on 1) or removes (on 0) aura effect aura on the character avatar of
// agent; nothing without an avatar.
void AvSetCharAura(uint32_t agent, uint32_t aura, uint32_t on);
// Tells the character avatar its NPC name id (0x20000000 + n), or clears it;
// the avatar must exist.
void AvSetCharNpcName(uint32_t agent, uint32_t nameId);
void AvClearCharNpcName(uint32_t agent);
// Sets a pool bar of the avatar (which 0), or keeps a and b for an agent
// without one; agent 0 is refused.
void AvSetPoolBar(uint32_t agent, uint32_t which, float a, float b);
// Sets (agent) or clears (0) the avatar selection's observed agent.
void AvSelectObserved(uint32_t agent);
// The agent id in the avatar selection's first slot (0 when none).
uint32_t AvSelectGetFirst();
// Calls callback at once when the avatar layer's action queue is idle or not
// set up; otherwise queues an action that calls it when the queue reaches it.
void AvQueueCall(void (*callback)());
// More operations the server orders by message: 42 needs the avatar; 228
// and 229 keep the flags for an agent without one (agent 0 is refused).
void AvCharCommand42(uint32_t agent, uint32_t a, uint32_t b);
void AvCharCommand228(uint32_t agent, uint32_t flags);
void AvCharCommand229(uint32_t agent, uint32_t flags);
// The 32-bit allegiance word of agent (0 when unknown).
uint32_t AgGetAllegiance(uint32_t agent);
// 1 with the agent's type (1-8) and the per-agent data its type's factory
// returned (for type 1 the character object), or 0 (both outputs 0) when
// there is no such agent.
uint32_t AgGetAgentInfo(uint32_t agent, uint32_t* type, void** data);
// Re-evaluates whether the character avatar of agent counts as a member of
// the own party (through the party client's queries) and updates its display
// when that changed; nothing without an avatar or an avatar manager.
void AvRefreshCharacter(uint32_t agent);
// AvRefreshCharacter for every character avatar.
void AvRefreshAllCharacters();
