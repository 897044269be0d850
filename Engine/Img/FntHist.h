// FntHist: a histogram of the coverage values of all glyphs of a font range
// (256 counters, one per value), with a peak and a percentile query. The
// fonts derive the thresholds of their colour ramps from it.
#pragma once

#include <cstdint>

// Counts the pixels of every glyph coded in begin .. end (font range data)
// into counters[256], which it clears first. Counting stops before a glyph
// that is malformed or runs past end (nothing at or past end is read);
// returns 1 when every byte up to end belonged to counted glyphs, else 0.
int FntHistBuild(uint32_t* counters, const uint8_t* begin, const uint8_t* end);
// The value in from .. to (inclusive, from <= to) with the largest counter,
// the smallest such value on ties.
uint8_t FntHistPeak(const uint32_t* counters, uint8_t from, uint8_t to);
// The first value v in from .. to (from <= to) where the counters from from
// through v exceed percent % of the counters' sum over from .. to; from for
// a zero sum, to when the walk ends.
uint8_t FntHistPercentile(const uint32_t* counters, uint8_t from, uint8_t to, uint32_t percent);
