// GmContext: the in-game UI context, one record for the program's life that
// keeps the player's window choices across game views (the hero commander
// slots, the trash window's value, the battle guide's and party search's
// selections); the front end's UI context creates, resets and destroys it.
// GmApi: small helpers of the game view that several windows use. Main
// context only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A hero commander entry: the hero's ordinal among the player's heroes (-1
// until known), its slot 0-6 and its hero id.
struct GmHeroEntry {
    int32_t ordinal;
    uint32_t slot;
    uint32_t hero;
};

constexpr uint32_t GM_HERO_SLOTS = 7;

struct GmContext {
    uint32_t words[8] = {};           // zeroed on reset
    float mapZoom = 1.0f;             // the mission map's zoom (pixels per map unit), shared by its windows
    std::vector<GmHeroEntry> heroes;  // ascending by hero id
    uint32_t heroSlots[GM_HERO_SLOTS] = {};   // hero id per slot, 0 = free
    float trashValue = 1.0f;          // the inventory trash window's value
    uint32_t battleGuideSelection = 11;
    std::u16string text1;
    std::u16string text2;
    uint32_t partySearchTab = 0;
    // The deck builder's remembered list selection (a skill id) of the own
    // character (0) and of the first seven activated heroes (1-7).
    uint32_t deckSelections[8] = {};
};

// The context (it must exist).
GmContext* GmContextGet();
// The context, or null while none exists.
GmContext* GmContextPeek();
// Makes the context (none may exist) and resets its record.
void GmContextCreate();
// Resets the neighbouring window contexts, the person notices and the skill
// list, then the record.
void GmContextReset();
// Destroys the neighbouring window contexts and the person notices, then
// the record.
void GmContextDestroy();

// Seconds a text of text's length stays shown (text required).
float GmTextDisplayTime(const char16_t* text);
// The description line of an item type with its flags (99835: none).
uint32_t GmGetItemTypeTextId(uint32_t type, uint32_t flags);
// 1 when the player (by number) or the agent is on the player's side.
uint32_t GmIsFriendlyPlayer(uint32_t player);
uint32_t GmIsFriendlyAgent(uint32_t agent);
