// GmCtlSkListContext: the one store of the skill lists' group states. For
// the own character (slot 0) and each activated hero (slot hero + 1, heroes
// 0-37) it keeps which groups of which kind of list are expanded, and the
// attributes in which the agent has points. The deck builder's attribute
// groups (list kind 1, sort key 0, group 0-45) follow those points: a
// group opens when the agent gets a first point in its attribute and closes
// when the points drop to 0; a state the player set by hand holds until the
// attribute next crosses zero. Every change of a state is broadcast as
// GMCTL_SKLIST_UI_GROUP_STATE {agent, kind, sort key, group, state}; the open
// skill lists of that agent, kind and sort key pass it to the group.
//
// Built at program start (GmCtlSkListContextInit) and freed at exit
// (GmCtlSkListContextFree); emptied when the in-game context is reset. Main
// context only.
#pragma once

#include <cstdint>

struct PyCliHero;

// A group's place in the store: list kind 0-4, sort key 0-7, group key.
struct GmCtlSkListStateKey {
    uint32_t kind;
    uint32_t sortKey;
    uint32_t group;
    bool operator==(const GmCtlSkListStateKey&) const = default;
};

constexpr uint32_t GMCTL_SKLIST_CONTEXT_SLOTS = 39;
constexpr uint32_t GMCTL_SKLIST_NO_SLOT = 39;

// The slot of an agent: 0 the own character, hero + 1 an activated hero,
// GMCTL_SKLIST_NO_SLOT for any other agent (and agent 0).
uint32_t GmCtlSkListAgentSlot(uint32_t agent);

// The state of a group (1 expanded, 0 collapsed): 1 for agent 0 or list
// kind 5 (none); else the state stored for the key, or the default: 0 for a
// deck builder's attribute group (kind 1, sort key 0, group below 46), 1 for
// every other group.
uint32_t GmCtlSkListContextGetState(uint32_t agent, uint32_t kind, uint32_t sortKey, uint32_t group);
// Flips the state of a group (the player clicked its header) and broadcasts it.
void GmCtlSkListContextToggle(uint32_t agent, uint32_t kind, uint32_t sortKey, uint32_t group);
// The agent's attribute changed: when its points crossed zero, the deck
// builder's group of that attribute opens or closes.
void GmCtlSkListContextOnAttribute(uint32_t agent, uint32_t attribute);
// Refreshes attributes 45 down to 0 of an agent that has a slot.
void GmCtlSkListContextRefreshAgent(uint32_t agent);
// Refreshes the own character and every activated hero (the game view's start).
void GmCtlSkListContextRefreshAll();
// A hero joined a party: refreshed when the own player owns it.
void GmCtlSkListContextRefreshParty(const PyCliHero* hero);
// Empties every slot (the in-game context's reset).
void GmCtlSkListContextClear();
void GmCtlSkListContextInit();
void GmCtlSkListContextFree();
