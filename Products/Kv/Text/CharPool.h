// CharPool: a character's health- or energy-like value that regenerates or
// degenerates at a rate between changes. Times are milliseconds of the agent
// clock. The value moves linearly with the rate; it is never taken above the
// maximum, and the rate never takes it below 0 or, when it was already below
// 0, below where it was.
#pragma once

#include <cstdint>

struct CharPool {
    float value;    // at time
    float max;
    float rate;     // units per second, may be negative
    uint32_t time;  // ms of the agent clock
};

// {1, 1, 0, 0}.
void CharPoolInit(CharPool* pool);
// Brings the value up to time.
void CharPoolAdvance(CharPool* pool, uint32_t time);
// The value at time; the pool is not changed.
float CharPoolValueAt(const CharPool* pool, uint32_t time);
// value (capped at the maximum) at time.
void CharPoolSetValue(CharPool* pool, uint32_t time, float value);
// fraction x maximum at time; a fraction above 1 is taken as 1.
void CharPoolSetFraction(CharPool* pool, uint32_t time, float fraction);
// A new maximum (0 is refused with a log line: 0 returned, nothing changed);
// with follow the value moves by the change (a rise not past the new
// maximum). 1 when the maximum changed, else 0.
uint32_t CharPoolSetMax(CharPool* pool, uint32_t time, float max, bool follow);
// A new rate from time on (the value advanced with the old one first). 1 when
// the rate changed, else 0.
uint32_t CharPoolSetRate(CharPool* pool, uint32_t time, float rate);
