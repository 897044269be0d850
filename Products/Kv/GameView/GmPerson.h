// GmPerson: the person notice collector. Reports about another player that
// arrive separately (the friend list's entry, the guild's member record) are
// gathered per kind and name for 2 seconds, so that reports about one person
// merge into one notice. The game view feeds it and ticks it each frame.
// Main context only; every operation but create, destroy and clear needs
// the collector.
#pragma once

#include <cstdint>
#include <string>

struct GmPersonEntry {
    uint32_t kind = 0;           // 0 or 1
    float timeLeft = 2.0f;       // seconds
    std::u16string name;         // compared without regard to case
    bool hasFirst = false;
    std::u16string firstText;
    bool hasSecond = false;
    std::u16string secondText;
};

void GmPersonCreateCollector();
// Frees every entry and the collector (nothing when there is none).
void GmPersonDestroyCollector();
// Drops every pending entry (nothing when there is no collector).
void GmPersonClear();
// Finds or makes the entry (kind, name) and stores a copy of text (null:
// none). A report without a name is logged and dropped.
void GmPersonSetFirstText(uint32_t kind, const char16_t* text, const char16_t* name);
void GmPersonSetSecondText(uint32_t kind, const char16_t* text, const char16_t* name);
// Counts the entries down by seconds; each one whose time ran out is
// announced and freed.
void GmPersonTick(float seconds);
// Checks an entry whose time ran out; no announcement is built.
void GmPersonAnnounce(const GmPersonEntry* entry);
// The pending entries (tests).
uint32_t GmPersonCount();
const GmPersonEntry* GmPersonAt(uint32_t index);
