// Order of the library's load-time set-up and unload.
//
// The process-wide state of the platform is built by static initialisers in
// this order and destroyed in the reverse order at unload, before and after
// every other static object of the library respectively: the executable's
// folder (needed by any fatal report), the heap (destroyed last, after the
// leak check), the log's error ring and suppression list, the thread list,
// and the platform itself (wait mark, Windows Sockets, platform lock, whose
// unload path shuts the platform down first).
#pragma once

#define CORE_INIT_PRIORITY(n) __attribute__((init_priority(n)))

#define CORE_INIT_ERROR 101
#define CORE_INIT_HEAP 102
#define CORE_INIT_LOG 103
#define CORE_INIT_THREAD 104
#define CORE_INIT_PLATFORM 105
