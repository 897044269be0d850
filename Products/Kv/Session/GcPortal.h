// GcPortal: the binding of the authentication library Lanthorn. The client
// carries the library in its data archive (file GC_PORTAL_FILE_ID: the
// library's bytes followed by a detached Ed25519 signature made with the key
// that also signs self-updates). At start-up the binding checks that
// signature, writes the library into a freshly made folder that only the
// user can read, inside the user's runtime folder (else the user's own 0700
// folder of the temporary folder), loads it, binds twelve exports by name
// and initialises it. Any failure leaves library mode off for the session,
// and the client's own login is used.
//
// The library reports through GcPortalNotify on its own threads. That
// callback calls only the library and posts events: everything that touches
// the session (the chosen game account, the token login request, the
// request queue) is done by the binding's handler on the main context, which
// GcPortalLoad registers on the context that calls it.
//
// The declarations the rest of the session uses (GcPortalLoad, the wrappers,
// GcPortalUnload, GcPortalNotify) are in Gc.h; this header adds the
// binding's own constants and queries.
#pragma once

#include <cstdint>

#include "Lanthorn/Portal.h"
#include "Products/Kv/Session/Gc.h"

struct EvtEvent;

// The library's file in the data archive.
constexpr uint32_t GC_PORTAL_FILE_ID = 376457;
// The port of a portal address given without one.
constexpr uint32_t GC_PORTAL_DEFAULT_PORT = 6600;
// Name prefix of the private folders holding the library's copy; earlier
// runs' folders are the prefix followed by exactly the random hex digits.
#define GC_PORTAL_PREFIX u"KvA"
// Random bytes in a private folder's name (written as twice as many hex digits).
constexpr uint32_t GC_PORTAL_NAME_RANDOM_BYTES = 8;
// The library copy's file name inside its folder.
#define GC_PORTAL_FILE_NAME u"KvA.so"
// Characters of a path.
constexpr uint32_t GC_PORTAL_PATH_CHARS = 260;

// Results of the login failure records the binding posts (notification 14).
enum : uint32_t {
    GC_PORTAL_RESULT_NO_REPLY = 242,      // the login got no reply (the library's 42)
    GC_PORTAL_RESULT_UNKNOWN = 243,       // an unexpected notify code (library flag 0)
    GC_PORTAL_RESULT_NO_ACCOUNT = 244,    // no game account for this player
    GC_PORTAL_RESULT_TOO_MANY = 245,      // several game accounts and none chosen
};

// The binding's own events on the main context: event 30 with this key and
// one of these codes, handled and consumed by GcPortalOnEvent.
enum : uint32_t {
    GC_PORTAL_EVENT_KEY = 0x504F5254u,
    GC_PORTAL_EVENT_TOKEN = 0x504F0001u,     // GcPortalTokenEvent
    GC_PORTAL_EVENT_ACCOUNT = 0x504F0002u,   // char16_t name[GC_ACCOUNT_CHARS]
};

// Data of GC_PORTAL_EVENT_TOKEN: the token notification's status and token.
struct GcPortalTokenEvent {
    uint32_t status;
    uint8_t token[16];
};
static_assert(sizeof(GcPortalTokenEvent) == 20);

// The language code handed to PortalLogin for an interface language number
// (0-10), or null for any other number.
const char16_t* GcPortalLanguageCode(uint32_t language);
// The name of a notify code in the unknown-code log line.
const char* GcPortalNotifyName(int code);
// PortalGetUserId of the loaded library, or null when none is loaded.
const PortalUuid* GcPortalGetUserId();
// PortalListGameAccounts when the library is loaded. Any thread.
void GcPortalListGameAccounts(const char16_t* gameCode);
// The full path of the loaded library's copy ("" when none is loaded).
const char16_t* GcPortalTempPath();
// The main-context handler of the binding's events (event 30 with
// GC_PORTAL_EVENT_KEY); other events are left to other handlers.
void GcPortalOnEvent(const EvtEvent* event, const void* data);
