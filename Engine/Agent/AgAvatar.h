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
// Operations on the character avatar of agent that the server orders by
// message (nothing without an avatar).
void AvCharCommand60(uint32_t agent, uint32_t value);
void AvCharCommand80(uint32_t agent, uint32_t value);
void AvCharCommand178(uint32_t agent);
// True when agent is an active agent; its position (with plane) in out.
bool AgIsActive(uint32_t agent);
bool AgGetPosition(AgPoint* out, uint32_t agent);
