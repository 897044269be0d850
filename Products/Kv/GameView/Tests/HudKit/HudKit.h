// HudKit: the test kit of the game view's heads-up panels, layered on the UI
// kit (Products/Kv/UiCtl/Tests/Kit/UiKit.h: the frame framework over the
// graphics engine's recording fake, UI steps on the Host's manual clock,
// texts decoded at once to "T<id>{params}").
//
// What it adds:
// - HudKitTest: the fixture, with a stand-in parent frame (where the game
//   view would be) that records the notifications of its children, and the
//   game-state modules' contexts (character, mission) built as the program
//   builds them.
// - HudBroadcast: a game-state broadcast as the modules raise it
//   (StateMsgBroadcast with a record of StateUiMsg.h).
// - Fillers of the real game-state modules through their message handlers
//   (and, where the agent layer would create an object, the character
//   client's own creation call, as Products/Kv/State/Tests does).
// - Recording fakes of the areas not built yet, one file per area:
//   HudFakesN.cpp (agents and avatars: the selection, the avatars' existence
//   and the agent layer's per-agent data), HudFakesF.cpp (the front end's
//   account data: the chapter sets), HudFakesShell.cpp (the preferences and the main context's
//   timers, run by the test at the manual clock's time),
//   HudFakesEngine.cpp (the engine counters, graphs and statistics the
//   graphics fake lacks, the sound statistics and the network rates),
//   HudFakesState.cpp (the character client's use request, whose own checks
//   belong to its tests).
// - HudTextDump: encoded texts in the readable form of the independent
//   encoder (Products/Kv/Text/Tests/enctext.py), for checks of built texts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

// One notification a child raised to the stand-in parent.
struct HudNotify {
    int32_t childId;
    uint32_t code;
    uintptr_t arg;
};

class HudKitTest : public UiKitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the main context's timers that are due by the manual clock (the
    // UI steps run the framework's tick and frame only).
    void RunTimers();

    // The stand-in parent: a frame filling the root.
    HFrame parent = 0;
};

// The main context's timers as the kit keeps them: how many are set.
uint32_t HudTimerCount();

// The notifications the stand-in parent received, in order.
std::vector<HudNotify>& HudParentNotifies();

// A game-state broadcast with its record.
template <typename R>
void HudBroadcast(uint32_t id, const R& record)
{
    StateMsgBroadcast(id, &record);
}

// The game-state modules ----------------------------------------------------------------

// The map the player is in (the mission client's message 395): player
// number, map id, instance type, observing.
void HudEnterMap(uint32_t map, uint32_t player = 1, uint32_t instanceType = 1, uint32_t observing = 0);
// The own player n with its character agent (message 77 with the flag word;
// the character object the agent layer would create, made the own one) and
// its primary profession.
void HudSetOwnCharacter(uint32_t player, uint32_t agent, uint32_t flags = 0, uint32_t profession = 1);
// A further character agent (player n > 0, or an NPC of name index n when player is 0).
void HudAddCharacter(uint32_t agent, uint32_t player);
// An agent's attribute at a level and a shown level (messages 44 and 48).
void HudSetAttribute(uint32_t agent, uint32_t attribute, uint32_t level, uint32_t shown);
// Title n (message 234, eight values) and title track n (message 231).
void HudSetTitle(uint32_t title, const std::vector<uint32_t>& values);
void HudSetTitleTrack(uint32_t track, uint32_t flags, uint32_t points);
// An agent's skill bar (the bar message: skills, copies 0).
void HudSetSkillBar(uint32_t agent, const std::vector<uint32_t>& skills);
// Hero id activated as agent.
void HudActivateHero(uint32_t hero, uint32_t agent);

// The fakes' state ----------------------------------------------------------------------

struct HudFakes {
    // Avatars (N): agents with an avatar, the two selection slots, and the
    // calls that change the selection ("AvSelectSetFirst(5)").
    std::set<uint32_t> avatars;
    uint32_t firstSelected = 0;
    uint32_t secondSelected = 0;
    uint32_t hovered = 0;   // the hover target
    std::vector<std::string> calls;
    // The agent layer's per-agent data: agent -> {type, data}.
    std::map<uint32_t, std::pair<uint32_t, void*>> agentInfo;
    // Allegiance words by agent (unset: 0).
    std::map<uint32_t, uint32_t> allegiances;
    // Health bar flags by agent (unset: 0; 0x10 is dead).
    std::map<uint32_t, uint32_t> healthFlags;
    // Account chapter sets (F): access (normal characters) and further (PvP).
    uint32_t chapterAccess = 0;
    uint32_t chapterFurther = 0;
    // Preferences: flags and values, the window records (unset: zeros) and
    // how often each window slot's shown bit was written.
    std::map<uint32_t, uint32_t> prefFlags;
    std::map<uint32_t, uint32_t> prefValues;
    std::map<uint32_t, PrefWindowRecord> prefWindows;
    std::map<uint32_t, uint32_t> prefShowWrites;
    // Engine counters by {counter, form}, network rates by direction, sound
    // statistics by kind.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> counters;
    uint32_t rates[2] = {};
    uint32_t soundStats[5] = {};
    // Performance graphs: created (title, series names, colours, range) and
    // updates (values) in order; the number alive.
    struct Graph {
        std::u16string title;
        std::vector<std::u16string> names;
        std::vector<uint32_t> colours;
        float range[2];
        std::vector<std::vector<float>> updates;
        bool alive;
    };
    std::vector<Graph> graphs;
    // Solid textures made, by colour.
    std::vector<uint32_t> solidTextures;
    // The use requests: {agent, slot, target, flag}.
    std::vector<std::vector<uint32_t>> uses;
};
HudFakes& HudFake();

// Log lines written during the test ("<level> <text>", ASCII).
std::vector<std::string>& HudLogs();
// Whether a log line contains the text.
bool HudLogged(const std::string& text);

// Texts ---------------------------------------------------------------------------------

// Copies of encoded texts (terminator included).
std::vector<uint16_t> HudWords(EncodedText text);
// The readable forms the independent encoder dumps, one per text.
std::vector<std::string> HudTextDump(const std::vector<std::vector<uint16_t>>& texts);
