// DnApi: the download manager, the face of the content download towards the
// rest of the client. Game modules ask here, by BaseId, for the files they
// will need; while the game runs (any mode but 0) their requests are batched
// until the next poll. Requests that must survive a pause are kept in two
// lists (foreground and background) and issued again when a cut-scene ends.
// The loading screens poll progress and register callbacks that run once
// every requested file is settled, or once the fetch client is done.
//
// All calls come from event contexts of the main thread; the manager's own
// state takes no lock (the fetch client has its own).
#pragma once

#include "Products/Kv/Content/FcApi.h"

#include <cstdint>

// Flags of DnRequestFiles and DnRequest.
enum : uint32_t {
    DN_REQUEST_FOREGROUND = 0x1,       // keep the request in the foreground list (without BACKGROUND)
    DN_REQUEST_RELEASE_HOLD = 0x2,     // after issuing, release the progress tracker's hold
    DN_REQUEST_NO_EXPANSION = 0x4,     // only the listed BaseIds, not what they depend on
    DN_REQUEST_LOW = 0x8,              // kind 0 (background); needs a list flag
    DN_REQUEST_HIGH = 0x10,            // kind 2, first (wins over LOW)
    DN_REQUEST_ALL_RECORDS = 0x20,     // every file of the dependency list
    DN_REQUEST_BACKGROUND = 0x10000,   // keep the request in the background list
};

// DnRequest's answer when nothing was issued.
constexpr uint32_t DN_REQUEST_NONE = 0xFFFFFFFF;

// A callback of DnAddCallback.
typedef void (*DnCallback)();

// ---- Enabling ------------------------------------------------------------------------------------

// Enables (1) or disables (0) the manager; enabled from the start. Disabling
// frees both kept-request lists and drops a pending batch.
void DnEnable(uint32_t flag);
// Whether the manager is enabled.
uint32_t DnIsEnabled();
// Frees both kept-request lists (at shutdown).
void DnFreeRequests();

// ---- Requests ------------------------------------------------------------------------------------

// Asks for count BaseIds (DN_REQUEST_* flags). Nothing happens for count 0
// or while disabled. With batching on (mode not 0) the ids join the pending
// batch, which is issued first when its flags differ from these; otherwise
// the request is issued now and kept in its list.
void DnRequestFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags);
// Issues one request (count > 0, enabled: asserted) to the fetch client:
// its request id, or DN_REQUEST_NONE while suspended for a request with a
// list flag.
uint32_t DnRequest(uint32_t count, const uint32_t* baseIds, uint32_t flags);
// Issues the pending batch, if any, keeps it in its list and empties it:
// the request id, DN_REQUEST_NONE when there was nothing to issue.
uint32_t DnFlush();
// Flushes, cancels every kept request still running and frees both lists.
void DnCancelAll();
// Flushes, then cancels the running requests of the background list and
// frees it; the foreground list stays.
void DnCancelBackground();
// Replaces the background list with manifest 1 (flags 0).
void DnRequestManifest();
// Replaces the background list with manifest 1 (background) and manifest 2
// (background, kind 0).
void DnRequestGameManifests();
// 1 holds the kept requests (those running are cancelled, those finished
// freed); 0 issues every kept request again under a new id.
void DnSuspend(uint32_t flag);
// Flushes, stores the mode (0-4; others are assertions) and passes the fetch
// client its mode word.
void DnSetMode(uint32_t mode);

// ---- Progress and completion ---------------------------------------------------------------------

// One step on the main context (an interactive property context, asserted):
// flushes and runs the fetch client's share of the work there; 1 when it did
// something. With the manager disabled no fetch client runs: 0.
uint32_t DnProcess();
// The fetch client's share of the work alone.
void DnProcessArchive();
// Whether a request was issued since a poll last found every file settled.
uint32_t DnIsBusy();
// Flushes; then with nothing outstanding calls fn at once, else keeps it
// (once) until every file is settled (done 0) or the fetch client is done
// (done 1).
void DnAddCallback(DnCallback fn, uint32_t done);
// Flushes and forgets fn in both arrays.
void DnRemoveCallback(DnCallback fn);
// Polls: the bytes received since tracking started in *bytes; returns the
// settled count while files are outstanding, else 0 (the callbacks ran).
uint32_t DnGetProgress(uint32_t* bytes);
// Polls as DnGetProgress, with the tracker's change key, percent (0-100),
// phase (DN_PHASE_*), bytes, rate (bytes a second) and files remaining (-1
// when unknown).
uint32_t DnGetProgressEx(uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                         int32_t* remaining);
// Flushes and starts the progress tracker (DnTrackStart).
void DnStartTracking(uint32_t hold, uint32_t restrict);
// Stops the progress tracker.
void DnStopTracking();
// Whether the tracker forbids DN_REQUEST_LOW requests.
uint32_t DnIsTrackingRestricted();
// The bytes still to come of the file in transfer (its transfer size less
// what arrived; 0 when none or with the manager disabled), read from the
// fetch client's counters without a poll: no work runs and no callback.
uint32_t DnTrackGetPending();

// ---- Start and stop ------------------------------------------------------------------------------

// Start-up on the main thread before any event context exists (asserted):
// finishes a pending self-update, makes this the single instance and opens
// the archive. 1 to go on, 0 when the client must end (the user was told
// where needed); every 0 has taken one archive reference, balanced by
// DnShutdown's close.
uint32_t DnOpen();
// In the main context's init callback (an interactive property context,
// asserted): starts the fetch client on the archive and runs the start-up
// update driver. 1 to go on, 0 when the client must end (a new executable
// was started, the user closed the window, a failure was shown). A
// disabled manager starts nothing: 1. image: non-null makes a handed-over
// executable start with the image switch.
uint32_t DnStart(uint32_t notInstalled, uint32_t imageSwitch, uint32_t update, const void* image, uint32_t fqdn);
// The cause (FC_FAILURE_*) when the last DnStart answered 0 on a download
// failure (DnUpdateFailure), FC_FAILURE_NONE otherwise: the client then
// ends with a failed start's exit code.
uint32_t DnStartFailure();
// Removes the start-up's status window, if any.
void DnCloseSplash();
// The "currently installed" choice window for path: 0 run (or patch), 1
// reinstall, 2 uninstall, 3 closed.
uint32_t DnRunDialog(const char16_t* path, uint32_t noRunChoice, uint32_t cafe);
// At process exit, outside any event context (asserted): closes the status
// window, stops the fetch client, closes the archive and frees the kept
// requests.
void DnShutdown();

// ---- The fetch client, replaceable by tests ------------------------------------------------------

// The fetch-client calls the manager and the tracker make.
struct DnFetchCalls {
    uint32_t (*requestFiles)(const uint32_t* baseIds, uint32_t count, uint32_t flags);
    void (*cancel)(uint32_t requestId);
    uint32_t (*getRequestStatus)(uint32_t requestId);
    uint32_t (*getProgress)(FcProgress* out);
    void (*setMode)(uint32_t mode);
    uint32_t (*process)();
    // The start-up's calls: the root FileId, the root file's request, start and stop.
    uint32_t (*getRoot)(uint32_t* rootFileId);
    uint32_t (*requestRoot)();
    void (*initialize)(ExeFileArchive* archive, uint32_t fqdn);
    void (*shutdown)();
    // Why the downloads cannot go on (FcApiGetFailure's FC_FAILURE_*).
    uint32_t (*getFailure)();
};
// The calls in use.
const DnFetchCalls& DnFetch();

// ---- Tests ---------------------------------------------------------------------------------------

// Replaces the fetch client (null: the real one again).
void DnApiTestSetFetch(const DnFetchCalls* calls);
// Back to the start: lists, batch, callbacks, mode and flags cleared, enabled.
void DnApiTestReset();
// A kept request as the tests see it.
struct DnApiTestKept {
    uint32_t id;
    uint32_t flags;
    uint32_t count;
    uint32_t firstId;
};
// The kept requests of the foreground (list 0) or background (list 1) list,
// in order; returns the count.
uint32_t DnApiTestGetKept(uint32_t list, DnApiTestKept* out, uint32_t max);
// The pending batch's id count and flags.
uint32_t DnApiTestPending(uint32_t* flags);
// How many callbacks wait (done 0 or 1).
uint32_t DnApiTestCallbacks(uint32_t done);
