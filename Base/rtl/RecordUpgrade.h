// RecordUpgrade: brings a stored record of an older version up to the current
// one, one version at a time, through a table of step functions.
#pragma once

#include <cstdint>

struct Array;

// Turns a record of version v (size bytes at data) into one of version v + 1
// written to out (an empty byte Array); nonzero on success.
typedef uint32_t (*RecordUpgradeStep)(uint32_t size, const void* data, void* context, Array* out);

// Runs the steps table[from], table[from + 1], ... (indexed by the version
// they upgrade from; a null entry has no step) until version to, a missing
// step or a failing one. out (a byte Array) receives the record reached (a
// copy of the input when no step ran); the result is its version, usable
// only when it equals to. from must not exceed to; table holds to entries.
uint32_t RecordUpgrade(uint32_t size, const void* data, uint32_t from, uint32_t to,
                       const RecordUpgradeStep* table, void* context, Array* out);
