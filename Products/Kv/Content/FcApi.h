// FcApi: the file fetch client. Callers ask for game files by BaseId; the
// fetch client expands them through the dependency list (FcDep) into
// {FileId, BaseId} pairs, asks the storing side (FcArchive) whether each
// version is already in the archive, sends the missing FileIds to the
// current file server (FcSrv) in batches of up to 16 with at most 32 in
// flight, hands every arriving file to the storing side, and completes a
// request once all of its files are present: the requesting event context
// is then signalled with the request id (EvtSignal).
//
// Requests belong to the property context of their caller: ids run 1, 2,
// 3 ... per context (0 is never used) and are found only from that context;
// destroying the context destroys its requests.
//
// One lock, the fetch-client lock, guards everything here. It is taken
// first: the fetch client calls the connection and the storing side with it
// held, and they call back only with their own locks released. Any thread.
#pragma once

#include <cstdint>

struct ExeFileArchive;

// FcApiRequestFiles flags.
enum : uint32_t {
    FC_REQUEST_KIND_MASK = 3,          // bits 0-1: the kind, 2 first ... 0 (background) last
    FC_REQUEST_NO_EXPANSION = 0x20,    // only the listed BaseIds, not what they depend on
    FC_REQUEST_ALL_RECORDS = 0x40,     // every record of the dependency list instead of the listed BaseIds
};

// FcApiRequestFiles's answer while the fetch client is not running (ids start at 1).
constexpr uint32_t FC_REQUEST_REFUSED = 0;

// Request status: FcSrvGetStatus's values (0, 1, 2, 4) while a request is
// open, or this one. Once the run's failure budget is spent (a file that
// keeps arriving damaged, or a server lost again and again while files are
// in flight without one arriving), every open request reports 4, the
// failure, until the fetch client is started again.
constexpr uint32_t FC_STATUS_DONE = 3;

// FcApiGetFailure: why the downloads cannot go on (the cause the start-up
// windows name).
enum : uint32_t {
    FC_FAILURE_NONE = 0,
    FC_FAILURE_BAD_DATA = 1,      // a server answered, but the run's failure budget is spent (final)
    FC_FAILURE_REFUSED = 2,       // the connection budget is spent on refusals (attempts go on)
    FC_FAILURE_UNREACHABLE = 3,   // no server was found (final), or the budget is spent on
                                  // attempts nobody answered (attempts go on)
};

// FcApiSetMode: bits 0-1 the storing side's throttle threshold (requests of
// a lower kind are parked), bit 30 defers client maps, bit 31 the
// interactive flow-control window.
enum : uint32_t {
    FC_MODE_THRESHOLD_MASK = 3,
    FC_MODE_DEFER = 0x40000000,
    FC_MODE_INTERACTIVE = 0x80000000,
};

// Reserved BaseIds.
enum : uint32_t {
    FC_BASE_ID_ROOT = 4102,   // the client's executable
};

// FcApiGetProgress. The counters count entries (one per FileId being fetched).
struct FcProgress {
    uint32_t received;        // bytes received of the file in transfer
    uint32_t size;            // its transfer size (0 when none)
    uint32_t settled;         // entries settled: arrived, or found in work, or given up
    uint32_t notDownloaded;   // entries settled without a download
    uint32_t finished;        // entries ended
    uint32_t created;         // entries made
    uint64_t totalBytes;      // bytes received since the connection started
    uint32_t waiting;         // 1 while no progress is possible: no root FileId yet, or a request waits for the dependency list
};

// Starts: the calling event context becomes the owning context (client maps
// are unpacked there, by FcApiProcess), the storing side starts with the
// archive and the connection with the fully-qualified flag.
void FcApiInitialize(ExeFileArchive* archive, uint32_t fqdn);
// Stops the connection, the dependency timer and the storing side (parking
// what is in work), ends every request and frees the dependency list. Not on
// an event context (the owning context has ended: its quit event ran).
void FcApiShutdown();
// Requests count BaseIds (a 0 is left out); flags FC_REQUEST_*. Returns the
// request id in the caller's property context, or FC_REQUEST_REFUSED (with
// one log line) while the fetch client is not running: no request is made,
// and the id's status reads done.
uint32_t FcApiRequestFiles(const uint32_t* baseIds, uint32_t count, uint32_t flags);
// Ends a request of the caller's context (unknown ids are ignored); when no
// request is left the server is asked to flush. Every file in work drops to
// the lowest priority.
void FcApiCancel(uint32_t requestId);
// FC_STATUS_DONE when the caller's context holds no request with that id
// (for 0: when no request exists at all), else FcSrvGetStatus().
uint32_t FcApiGetRequestStatus(uint32_t requestId);
// FC_STATUS_DONE with *rootFileId set once a server named the root FileId,
// else FcSrvGetStatus().
uint32_t FcApiGetRoot(uint32_t* rootFileId);
// Requests the root file {root FileId, 4102} first of all; the root FileId
// must be known. Returns the request id.
uint32_t FcApiRequestRoot();
// Fills *out; FC_STATUS_DONE when the root FileId is known and no request
// and no file in flight is left, else FcSrvGetStatus().
uint32_t FcApiGetProgress(FcProgress* out);
// FC_FAILURE_*: the run's failure budget spent (bad data); else, while no
// server is current, no server known at all or the connection's budget of
// failed attempts spent (FcSrvGetFailure); else none. Final only when the
// statuses report 4 too: a refusal or an unanswered attempt is retried.
uint32_t FcApiGetFailure();
// Sets the download mode (FC_MODE_*).
void FcApiSetMode(uint32_t mode);
// On the owning context: runs its share of the storing (client maps), then
// sends; 1 when a file was stored or one is waiting, else 0.
uint32_t FcApiProcess();
// The file-server port: the stored one (default 6112), then that of the
// last server that answered on another.
uint32_t FcApiGetPort();

// Called by the storing side ---------------------------------------------------------

// A damaged transfer: the file is requested again, whole; a second damaged
// copy drops the current server, a third ends the downloads (the failure
// status). Needs a property context.
void FcApiRerequest(uint32_t fileId, uint32_t baseId);
// Loads a stored dependency list (BaseId 4097) in place of the loaded one:
// 0, or the parse error (FCDEP_ERROR_*; nothing is loaded then).
uint32_t FcApiLoadDependencyList(uint32_t baseId, uint32_t size, const void* data);
// A stored file proved unusable (error non-zero): logs "File %#x:%#x corrupt
// (%u)", deletes both ids, commits and requests the file again.
void FcApiFileCorrupt(uint32_t fileId, uint32_t baseId, uint32_t error);
// After stored files changed: a send pass, then a completion pass when
// finished is set.
void FcApiSendAndComplete(uint32_t finished);

// ---- Tests ----------------------------------------------------------------------------

struct FcApiTestState {
    uint32_t status;        // status bits (1 informed, 2 ever informed, 4 requested, 8 timer started,
                            // 0x10 list loaded, 0x40 loaded once)
    uint32_t rootFileId, depListFileId, third;
    uint32_t requests;      // requests of every context
    uint32_t inFlight;      // in-flight entries with a FileId
    uint32_t markers;       // flush markers in flight
    uint32_t entries;       // entries in the hash
};
void FcApiTestGetState(FcApiTestState* out);
// Sets the calling property context's request counter (the next id is its value + 1).
void FcApiTestSetRequestCounter(uint32_t counter);
// The FileIds in flight in their order (0 for a flush marker); returns the count.
uint32_t FcApiTestGetInFlight(uint32_t* out, uint32_t max);
