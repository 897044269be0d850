// AvCharAnim: the character animation sets. A character avatar asks for one
// of 63 actions in one of 12 stances; the set of its model file answers with
// a sequence key and the index of a sequence to play. One set is built per
// model file and shared by every avatar that uses the file; the process-wide
// cache keeps sets that no avatar holds on an idle list for 60 s (swept at
// most every 15 s, on the Host's millisecond clock) so that characters that
// come and go do not rebuild them.
//
// Invariants: every set is in the cache's hash and holds the cache's
// reference; a set is on the idle list exactly when that is its only
// reference. The slot cache of a set never changes once a slot is resolved.
// Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Model/Model.h"

constexpr uint32_t AV_CHAR_STANCES = 12;
constexpr uint32_t AV_CHAR_ACTIONS = 63;
// The "keep the current action" answer of the movement choice.
constexpr int32_t AV_CHAR_ACTION_KEEP = 63;
// A slot that has no sequence.
constexpr uint16_t AV_CHAR_SLOT_NONE = 255;
constexpr uint32_t AV_CHAR_NO_KEY = 0xffffffffu;

// A run of consecutive sequences with one key.
struct AvCharRun {
    uint32_t key;
    uint32_t first;
    uint32_t count;
};

class CCharAnimSet {
public:
    HashEntry hashEntry;                 // the cache's hash, keyed by the name's hash
    ListNode idleLink;                   // the cache's idle list
    uint32_t refs = 0;                   // the cache's reference and one per holder
    char16_t name[260] = {};
    TArray<uint16_t> slots;              // stance + 12 x action; 0 unresolved, 255 none, else run index
    TArray<AvCharRun> runs{21};
    TArray<uint32_t> fidgetKeys{64};
    TArray<uint32_t> linkKeys{64};       // sorted ascending
    uint32_t releaseTime = 0;            // TimeGetMs when the last holder released it
};

// One row of the action table: primary group, alternative group (0xffffffff:
// none), priority, own-stance-first flag (bit 0), held animation flags,
// animation flags set at start, flag 0x20 kept (bit 0x20), sequence flags.
struct AvCharActionRow {
    uint32_t group;
    uint32_t alt;
    uint32_t priority;
    uint32_t ownStance;
    uint32_t held;
    uint32_t setAtStart;
    uint32_t keep;
    uint32_t seqFlags;
};
extern const AvCharActionRow CharActionTable[AV_CHAR_ACTIONS];

// One row of the stance table: letter, letter index, preference list.
struct AvCharStanceRow {
    char letter;
    uint32_t letterIndex;
    uint8_t prefs[7];
};
extern const AvCharStanceRow CharStanceTable[AV_CHAR_STANCES];
extern const uint32_t CharFidgetKeys[6];

// The letter index of a stance letter (a = 0 .. z = 21; k shares j's index,
// v q's and z x's).
uint32_t AvCharLetterIndex(char letter);
// The sequence key of a group in a stance letter's index (wrapping).
uint32_t AvCharGroupKey(uint32_t group, uint32_t letterIndex);

// Sweeps, then finds the set of the model's file or builds it; the caller
// holds one reference. Whether fidget keys are collected is decided by the
// first request for a file.
CCharAnimSet* AvCharAnimGetSet(HModel model, uint32_t wantFidgets);
// Sweeps, then drops the caller's reference; a set left with the cache's
// reference only joins the idle list, stamped with the time.
void AvCharAnimReleaseSet(CCharAnimSet* set);
// Destroys every idle set (a set still held is an assertion).
void AvCharAnimShutdown();
// The key and sequence index of action in stance: 1, or 0 with key
// 0xffffffff and index 0 when the model has no sequence for it.
uint32_t AvCharAnimResolve(CCharAnimSet* set, uint32_t stance, uint32_t action, uint32_t* key, uint32_t* index);
// The first sequence index of a group in the stance, its two first
// preferences or 'u': 1, or 0 with index 0.
uint32_t AvCharAnimFindGroup(CCharAnimSet* set, uint32_t stance, uint32_t group, uint32_t* index);
// A random fidget key of the set, 0xffffffff when it has none.
uint32_t AvCharAnimRandomFidget(CCharAnimSet* set);
uint32_t AvCharAnimHasLinkKey(CCharAnimSet* set, uint32_t key);
// The animation flags an action change sets and clears (current 63: none).
void AvCharActionFlags(uint32_t current, uint32_t action, uint32_t* set, uint32_t* clear);
// The number of sets in the cache and on its idle list.
uint32_t AvCharAnimCount();
uint32_t AvCharAnimIdleCount();
