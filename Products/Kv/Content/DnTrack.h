// DnTrack: the download progress the windows and the loading screen show.
// It turns the fetch client's request and byte counters into a smooth,
// never-decreasing progress value (0..4096) that estimates the bytes still
// to come, a transfer rate over the last eight samples, a count of files
// left and a phase; and it commits the local archive at most every 5 s
// while a batch downloads. Main context's thread only.
#pragma once

#include "Products/Kv/Content/FcApi.h"

#include <cstdint>

// Phases.
enum : uint32_t {
    DN_PHASE_CONNECTING = 0,
    DN_PHASE_DOWNLOADING = 2,
    DN_PHASE_DECOMPRESSING = 3,
    DN_PHASE_LOADING = 4,   // finished
    DN_PHASE_FAILED = 5,
};

// The full progress value.
constexpr uint32_t DN_TRACK_FULL = 4096;

// Starts tracking a batch: automatic commits off (pending changes
// committed), the hold and restrict flags set, the fetch client's counters
// taken as the baseline, estimator, commit timer and rate sampler reset.
void DnTrackStart(uint32_t hold, uint32_t restrict);
// Automatic commits on again (committing); both flags cleared.
void DnTrackStop();
uint32_t DnTrackIsRestricted();
void DnTrackReleaseHold();
// Bytes received since DnTrackStart (statuses 2 and 3), else 0.
void DnTrackGetBytes(uint32_t status, const FcProgress* progress, uint32_t* bytes);
// The fetch client's status (0-4) and counters turned into the change key,
// percent and progress (either may be null), phase, bytes, rate (bytes per
// second) and files remaining (-1 when unknown).
void DnTrackGetStatus(uint32_t status, const FcProgress* progress, uint32_t* key, uint32_t* percent,
                      uint32_t* value, uint32_t* phase, uint32_t* bytes, uint32_t* rate, int32_t* remaining);

// ---- Tests ---------------------------------------------------------------------------------------

// DnTrackStart with the given counters as the baseline (no fetch client).
void DnTrackTestStart(uint32_t hold, uint32_t restrict, const FcProgress& baseline);
