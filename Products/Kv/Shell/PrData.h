// PrData: where the preferences live. The local store is section "prefs" of
// the profile kept in the data archive as file id 3; the account and
// character stores are binary preference records (PrefRecord) that the
// servers keep for the client. Records are built from the whole store and
// applied when the servers send them back, older versions upgraded first.
//
// All functions run where the preferences run (the main event context's
// thread, or the start-up thread before it exists). Everything loaded here is
// stored without scheduling a write.
#pragma once

#include <cstdint>

struct Array;

// Versions of the records this client writes.
constexpr uint16_t PREF_RECORD_VERSION_ACCOUNT = 8;
constexpr uint16_t PREF_RECORD_VERSION_CHARACTER = 5;
// The largest account record the server session sends.
constexpr uint32_t PREF_RECORD_MAX_SIZE = 1024;

// Reads the local profile over the local store (a profile that cannot be
// loaded, or no default archive, leaves every local preference as it is,
// silently).
void PrefReadLocal();
// Writes the local store as a new profile holding section "prefs" only:
// true when saved; false (after logging) when the file could not be written
// or no default archive is set, so the caller keeps the change pending and
// tries again.
bool PrefWriteLocal();
// Builds the record of store (0 account, 1 character) into out (emptied
// first; a byte Array). The account record always fits PREF_RECORD_MAX_SIZE:
// the lowest-priority window entries are left out when needed (logged).
void PrefBuildRecord(uint32_t store, Array* out);
// Applies a received record of store (0 account, 1 character). Null, short,
// too new or unupgradable records are ignored with a log line; a malformed
// chunk ends the walk and what was applied before stays applied.
void PrefParseRecord(uint32_t store, uint32_t size, const void* data);
