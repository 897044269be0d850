// FcSrv: the file-server connection. It finds the game's file servers (up
// to 12 host names in three groups), measures them, keeps exactly one as the
// current server and speaks the file-server protocol with it: request
// batches out, whole files in (reassembled from messages of up to 32772
// bytes), acknowledgements with a flow-control window that follows the
// round-trip time, keep-alives, and a drop when the server falls silent. It
// knows nothing of the content: the fetch client (FcApi) decides what to ask
// for and receives each finished file through the three calls out below.
//
// Threads: a 300 ms timer on the executive's timer thread, the socket
// notifications ("W9xSock") and the host-lookup results ("ExeLookup"), all
// serialised by the connection lock. The calls out are made with it
// released; the fetch client calls in while holding its own lock, so the
// order is always fetch-client lock, then connection lock.
//
// Everything a server sends is checked before use: a message that breaks
// the protocol drops that server (a log line, never an assertion).
#pragma once

#include <cstdint>

// One entry of a request batch.
struct FcSrvRequest {
    uint32_t fileId;
    uint32_t baseFileId;   // an older version held by the client (delta base), 0 for a whole file
};
static_assert(sizeof(FcSrvRequest) == 8);

// FcSrvGetProgress.
struct FcSrvProgress {
    uint32_t received;       // payload bytes of the transfer in progress (0 without one)
    uint32_t transferSize;   // its transfer size (0 without one)
    uint64_t total;          // payload bytes received since the start
};

// The two ports of the file servers: the default one, and the one an
// address switches to after a failed attempt (and back). A deployment
// setting; tests point them at loopback servers.
struct FcSrvSettings {
    uint32_t defaultPort;
    uint32_t alternatePort;
};

constexpr uint32_t FC_SRV_DEFAULT_PORT = 6112;
constexpr uint32_t FC_SRV_ALTERNATE_PORT = 80;

// FcSrvGetStatus.
enum : uint32_t {
    FC_SRV_STATUS_LOOKING = 0,     // no server known, lookups pending
    FC_SRV_STATUS_KNOWN = 1,       // servers known, none current
    FC_SRV_STATUS_CURRENT = 2,     // a server is current
    FC_SRV_STATUS_NO_SERVER = 4,   // nothing known and no lookup pending (the fetch client also
                                   // reports it once its failure budget is spent)
};

// FcSrvGetFailure: why no server is current once the connection budget is
// spent (FC_SRV_CONNECT_BUDGET attempts in a row failed, or closed before
// the server's information came, since a server last informed).
enum : uint32_t {
    FC_SRV_FAILURE_NONE = 0,          // a server is current, or the budget is not spent
    FC_SRV_FAILURE_REFUSED = 1,       // the latest attempt was refused, or closed before the information
    FC_SRV_FAILURE_UNREACHABLE = 2,   // the latest attempt failed otherwise (no route, timed out)
};
// Failed connection attempts in a row after which FcSrvGetFailure reports
// the cause. Attempts go on all the same (every 10 s per known server).
constexpr uint32_t FC_SRV_CONNECT_BUDGET = 4;

// Limits of the protocol.
enum : uint32_t {
    FC_SRV_MAX_BATCH = 16,              // entries of one request batch
    FC_SRV_MAX_MESSAGE = 32772,         // largest message, header included
    FC_SRV_MAX_FILE_SIZE = 0x3F00000,   // largest uncompressed and transfer size
};

// The settings in force (the defaults until FcSrvSetSettings).
const FcSrvSettings& FcSrvGetSettings();
// Replaces the settings (copied; ports 1-65535); null restores the
// defaults. Only while the connection is stopped.
void FcSrvSetSettings(const FcSrvSettings* settings);

// Starts: clears the stop flag, loads the port from the settings profile
// (archive id 1, "File"/"ClientPort", when a default archive is set), runs a
// forced lookup pass and starts the 300 ms tick. fqdn: host names end with
// "." (absolute names). Not while running.
void FcSrvStart(uint32_t fqdn);
// Stops: removes the tick (waiting for it; not on the timer thread), shuts
// every connection down, ends pending attempts and lookups and returns once
// no server record, attempt or lookup is left.
void FcSrvStop();
// Sends a batch of 1 to FC_SRV_MAX_BATCH requests to the current server,
// after an acknowledgement when payload is unacknowledged, in one write.
// Without a current server nothing is sent.
void FcSrvSendRequests(uint32_t count, const FcSrvRequest* entries);
// Asks the current server (if any) to flush: it answers with the FileId of
// the last file it sent before the flush.
void FcSrvSendFlush();
// The fetch client has requests outstanding (1) or none (0); setting it
// while a server is current restarts that server's silence clocks.
void FcSrvSetBusy(uint32_t busy);
// A FC_SRV_STATUS_* value.
uint32_t FcSrvGetStatus();
// FC_SRV_FAILURE_*: whether the budget of failed connections is spent with
// no server current, and the latest failure's kind.
uint32_t FcSrvGetFailure();
// Drops the current server (if any): shuts its connection down, marks it
// lost and chooses again.
void FcSrvDropServer();
// The progress of the transfer in progress and the running total.
void FcSrvGetProgress(FcSrvProgress* out);
// Sets the window selector (0 bulk, 1 interactive: small window, short
// round-trip threshold) and sends that window to the current server.
void FcSrvSetWindowSelector(uint32_t selector);
// The port of the lookups: the stored one, then that of the last current
// server whose port differed.
uint32_t FcSrvGetPort();

// Calls out, implemented by the fetch client (FcApi); made with the
// connection lock released, on the connection's threads.
//
// A server became current (its root FileId, dependency-list FileId and
// third value), or the current server was lost (three zeros).
void FcApiOnServerInfo(uint32_t rootFileId, uint32_t depListFileId, uint32_t third);
// A whole file arrived; data (transferSize bytes, from MemAlloc) passes to
// the callee. 0: nobody asked for it, and the server is dropped.
uint32_t FcApiOnFileReceived(uint32_t fileId, uint32_t checksum, uint32_t uncompressedSize, uint32_t transferSize,
                             void* data);
// The server's flush reply. 0: no flush was asked for, and the server is
// dropped.
uint32_t FcApiOnFlushReply(uint32_t fileId);

// The receiver of the calls out: the fetch client's three entry points
// above unless replaced (the connection's own tests record them instead).
struct FcSrvClient {
    void (*onServerInfo)(uint32_t rootFileId, uint32_t depListFileId, uint32_t third);
    uint32_t (*onFileReceived)(uint32_t fileId, uint32_t checksum, uint32_t uncompressedSize, uint32_t transferSize,
                               void* data);
    uint32_t (*onFlushReply)(uint32_t fileId);
};
// Replaces the receiver (copied); null restores the fetch client. Only
// while the connection is stopped.
void FcSrvSetClient(const FcSrvClient* client);

// ---- Tests ----------------------------------------------------------------------------------------

// One server record.
struct FcSrvTestServer {
    uint32_t address;       // IPv4, network order
    uint32_t port;          // host order
    uint32_t group;
    uint32_t flags;         // bit 0 informed, bit 2 retry on the other port
    uint32_t attempt;       // attempt in progress (socket id), 0 none
    uint32_t connected;     // 1 while connected
    uint32_t latency;
    uint32_t lastAttempt;   // executive clock
    uint32_t failures;      // failed attempts since it last connected
};

// The connection's state.
struct FcSrvTestState {
    uint32_t servers;             // records
    uint32_t attempts;            // attempts in flight
    uint32_t groupCounts[3];      // servers connecting or connected per group
    uint32_t attemptsStarted;     // since the start
    uint32_t failedInRow;         // attempts failed (or closed before the information) since one informed
    uint32_t lookupsPending;      // mask of hosts 1-12 (bit n - 1)
    uint32_t resolved;            // mask of resolved hosts
    uint32_t port;
    uint32_t saveCountdown;
    uint32_t selector;
    uint32_t busy;
    // The current server (all 0 without one).
    uint32_t current;             // 1 when a server is current
    uint32_t currentAddress;      // network order
    uint32_t currentPort;
    uint32_t sendSeq, recvSeq;
    uint32_t windows[2];
    uint32_t lastWindowSent;
    uint32_t fastCount, slowCount;
    uint32_t unacked;
    uint32_t reassembled;         // bytes of a large message collected so far
    // The transfer in progress.
    uint32_t transferFileId;
    uint32_t transferReceived;
};

void FcSrvTestGetState(FcSrvTestState* out);
// Up to max records in their groups' list order (group 0 first); returns
// the number of records.
uint32_t FcSrvTestGetServers(FcSrvTestServer* out, uint32_t max);
