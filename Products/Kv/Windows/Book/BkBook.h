// BkBook: layout 0, the two-page book (BkSpreadProc, child 0 of the book
// window): an open spread of two pages in which the player turns pages by
// dragging a page edge or clicking a corner or the contents. The page turner
// (CBkPageTurner) keeps the edge on a critically damped spring and steps
// the current page towards a target page; two page frames (BkToc) show the
// current spread in front and the turning one compressed beside the edge.
//
// Invariants: the current page and the target page stay below the page
// count; at rest current = target page, turning page -1 and the edge at its
// target; mouse presses are ignored while a turn is under way.
// Main context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the spread.
enum : int32_t {
    BK_SPREAD_PAGE_0 = 0,
    BK_SPREAD_PAGE_1 = 1,
    BK_SPREAD_CLOSE = 2,
    BK_SPREAD_CONTENTS = 3,
};

// Turn sounds (file ids played by BkTurnerPlaySound 0-2).
enum : uint32_t {
    BK_SOUND_BACK = 332785,    // 0: a turn put back, or completed slowly
    BK_SOUND_TURN = 332789,    // 1: one page
    BK_SOUND_MANY = 332791,    // 2: several pages at once
};

// The spread's query of its page turner: out const CBkPageTurner*.
constexpr uint32_t BK_SPREAD_MSG_TURNER = 67;

constexpr uint32_t BK_ZONE_NONE = 6;
constexpr uint32_t BK_SIDE_NO_TURN = 2;

// The page turner, fields in order (floats 32-bit).
struct CBkPageTurner {
    float smooth = 0.15f;
    float x = 0;
    float target = 0;
    float velocity = 0;
    uint32_t flags = 0;            // bit 0: a sound for every page of a multi-page turn
    uint32_t side = BK_SIDE_NO_TURN;
    uint32_t zone = BK_ZONE_NONE;
    float startX = 0, startY = 0;
    uint32_t startMs = 0;
    int32_t turning = -1;
    uint32_t count = 0;
    int32_t current = -1;
    int32_t targetPage = -1;
};

uint32_t BkTurnerHitZone(float x, float y);
uint32_t BkTurnerZoneSide(uint32_t zone);
void BkTurnerSetPageCount(CBkPageTurner* t, uint32_t count);
void BkTurnerGoTo(CBkPageTurner* t, int32_t page, bool instant);
void BkTurnerTurnTo(CBkPageTurner* t, int32_t page);
void BkTurnerMouseDown(CBkPageTurner* t, float x, float y);
void BkTurnerMouseMove(CBkPageTurner* t, float x, float y);
void BkTurnerMouseUp(CBkPageTurner* t, float x, float y);
void BkTurnerStep(CBkPageTurner* t, float seconds);
void BkTurnerPlaySound(uint32_t which);

uint32_t BkSpreadProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The spread's page turner (for its tests and the end-to-end cases).
const CBkPageTurner* BkSpreadTurner(HFrame spread);
