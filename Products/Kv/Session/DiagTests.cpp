// The network diagnostic's tests and their thread "Diag": the adapters'
// settings and the connections (outside tools), the external address (a
// web page), the servers' ports (TCP connects) and the routes to a server
// (an outside tool per address), each written into the report under a
// section of its own.
#include "Products/Kv/Session/DiagInternal.h"

#include "Base/platform/ExeAddr.h"
#include "Base/platform/ExeSocket.h"
#include "Base/rtl/Dns.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Path.h"
#include "Host/HostClock.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One thread runs the rows of kTests in order into a single report, while lookups and sockets
// answer through callbacks. A test using these starts its work, then blocks on the shared done
// event until the last callback sets it. The callbacks reach objects on that test's stack, so
// after a cancel or time-out it keeps aborting and waiting until done arrives. Cancellation comes
// as a flag, polled between steps, and as an event that wakes waits and ends outside programs. The
// route test gives each address a thread and report of its own.
constexpr uint32_t kWaitMs = 10000;
constexpr uint32_t kRetryMs = 1000;
constexpr uint32_t kBufferBytes = 65535;
constexpr uint32_t kTcpDefaultPorts[2] = {6112, 80};
std::atomic<uint32_t> g_tcpPorts[2] = {kTcpDefaultPorts[0], kTcpDefaultPorts[1]};
constexpr uint32_t kTcpHostCount = 3;

enum class Kind { Command, Web, Tcp, Route, Graphics };

struct TestInfo {
    const char16_t* label;
    Kind kind;
    DiagTool tool;   // for Command
    const char* arguments[2];
};

// The row index is also the test index in DIAG_MSG_STATUS and DiagTestLabel, so the order here is
// the order of the report and the dialog. RunTest reads tool and arguments for Command rows only;
// the others carry DIAG_TOOL_COUNT as a filler.
const TestInfo kTests[DIAG_TEST_COUNT] = {
    {u"Gathering adapter settings", Kind::Command, DIAG_TOOL_ADDRESSES, {"addr", nullptr}},
    {u"Detecting network connections", Kind::Command, DIAG_TOOL_SOCKETS, {"-n", nullptr}},
    {u"Discovering external address", Kind::Web, DIAG_TOOL_COUNT, {}},
    {u"Checking server connectivity", Kind::Tcp, DIAG_TOOL_COUNT, {}},
    {u"Tracing network paths", Kind::Route, DIAG_TOOL_COUNT, {}},
    {u"Running DirectX diagnostic", Kind::Graphics, DIAG_TOOL_COUNT, {}},
};

// A server name of the client's own network domain ("Auth1.<domain>.<tld>"),
// built as every other server name is.
std::u16string ServerName(const char16_t* prefix, uint32_t number)
{
    char16_t name[256];
    return DnsNameBuild(0, prefix, number, 1, 256, name, 0);
}

// The servers the tests talk to: the game's own authentication and file
// servers, named by the deployment's network domain (tests replace them).
struct Hosts {
    std::u16string web = ServerName(u"Www", 1);
    std::u16string tcp[kTcpHostCount] = {ServerName(u"Auth", 1), ServerName(u"Auth", 2), ServerName(u"File", 1)};
    std::u16string route = ServerName(u"Auth", 1);
};
std::mutex g_hostsLock;
// Made on first use, after the deployment's network domain is set.
Hosts& HostsLocked()
{
    // The reference is to shared data: callers hold g_hostsLock for as long as they use it.
    static Hosts hosts;
    return hosts;
}

Hosts CurrentHosts()
{
    std::lock_guard<std::mutex> guard(g_hostsLock);
    // The copy is made before the guard releases the lock, so a run keeps one set of names even if
    // they are replaced meanwhile.
    return HostsLocked();
}

// What a test shares with the executive's callbacks.
struct TestContext {
    DiagRunState* run;
    DiagReport* report;
    // A successful wait consumes the signal, so each lookup or socket step must set it exactly
    // once; a second set would end the next step's wait early.
    HHostObject done;   // auto-reset
};

// Waits for done or the cancel event, at most timeoutMs: true when done came.
bool WaitDone(const TestContext& test, uint32_t timeoutMs)
{
    const HHostObject handles[2] = {test.done, test.run->cancel};
    // Only index 0, done, counts as success; the cancel event and a time-out both give false and
    // send the caller to its abort loop.
    return HostWaitForMultiple(2, handles, false, timeoutMs) == HOST_WAIT_OBJECT_0;
}

// ---- Name resolution ----------------------------------------------------------------------

struct Lookup {
    TestContext* test;
    std::vector<NetAddr> addresses;
};

void LookupDone(void* user, const char16_t*, uint32_t count, const NetAddr* addresses)
{
    Lookup* lookup = static_cast<Lookup*>(user);
    // The list must be complete before done is set, because Resolve then reads it and returns,
    // which ends the life of the Lookup.
    lookup->addresses.assign(addresses, addresses + count);
    HostEventSet(lookup->test->done);
}

// Resolves host; on cancel or time-out the lookup is cancelled and its
// (failed) answer awaited. Writes the failure line when nothing resolved.
std::vector<NetAddr> Resolve(TestContext* test, const std::u16string& host, uint32_t defaultPort)
{
    Lookup lookup {test, {}};
    uint32_t id = 0;
    AddrLookupAsync(&id, LookupDone, host.c_str(), defaultPort, &lookup);
    if (!WaitDone(*test, kWaitMs)) {
        // Returning before the answer would leave LookupDone with a pointer to a dead Lookup. The
        // loop waits on done alone, since the cancel event stays set and would end a combined wait
        // at once.
        do
            AddrLookupCancel(LookupDone, id);
        while (HostWaitForSingle(test->done, kRetryMs) != HOST_WAIT_OBJECT_0);
    }
    if (lookup.addresses.empty())
        DiagReportPrintf(test->report, "%S - address lookup failed\n", host.c_str());
    return lookup.addresses;
}

// Waits for the test's sockets: on cancel or time-out, aborts the pending
// connects every second until done comes.
void WaitSockets(TestContext* test, ExeSocketProc notify)
{
    if (WaitDone(*test, kWaitMs))
        return;
    do {
        SocketAbortConnect(notify, 0);
    } while (HostWaitForSingle(test->done, kRetryMs) != HOST_WAIT_OBJECT_0);
}

// ---- TCP connect test --------------------------------------------------------------------

struct TcpTest {
    TestContext* test;
    // Two addresses and two ports raise this from 1 to 5; four finished probes and RunTcp's own
    // release bring it to 0. Without the extra one, a probe failing early could end the test while
    // others are still being started.
    volatile int32_t open;   // probes running, plus one for the test itself
};

// Allocated per connect and owned by the callbacks once SocketConnect is called: TcpNotify deletes
// it on the failed notice, or on the closed notice after a successful connect.
struct Probe {
    TcpTest* tcp;
    NetAddr address;
};

void TcpRelease(TcpTest* tcp)
{
    if (HostInterlockedDecrement(&tcp->open) == 0) {
        DiagReportAppend(tcp->test->report, "\n", 1);
        // Must stay the last step: RunTcp may return as soon as done is set, and the TcpTest on
        // its stack is then gone.
        HostEventSet(tcp->test->done);
    }
}

void TcpWriteResult(const Probe* probe, const char* result)
{
    char16_t address[32];
    AddrToString(&probe->address, address, 32, ADDR_FORM_WITH_PORT);
    DiagReportPrintf(probe->tcp->test->report, "%20S - connect %s\n", address, result);
}

uint32_t TcpNotify(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner)
{
    if (code == SOCKET_CONNECTED) {
        // The probe arrives in the connect record. It is stored in the owner word because the
        // closed notice looks for it there.
        Probe* probe = reinterpret_cast<Probe*>(static_cast<SocketConnectRecord*>(record)->user);
        *owner = reinterpret_cast<uintptr_t>(probe);
        TcpWriteResult(probe, "succeeded");
        return 0;   // close it: the connect was all we wanted
    }
    if (code == SOCKET_FAILED) {
        Probe* probe = reinterpret_cast<Probe*>(static_cast<SocketConnectRecord*>(record)->user);
        TcpWriteResult(probe, "failed");
        // The TcpTest pointer is taken out before the probe is deleted, and the release comes last
        // because it may end the whole test.
        TcpTest* tcp = probe->tcp;
        delete probe;
        TcpRelease(tcp);
    } else if (code == SOCKET_CLOSED) {
        Probe* probe = reinterpret_cast<Probe*>(*owner);
        SocketDestroy(socket);
        if (probe != nullptr) {
            TcpTest* tcp = probe->tcp;
            delete probe;
            TcpRelease(tcp);
        }
    }
    return 1;
}

void RunTcp(TestContext* test, const std::u16string& host)
{
    // Read once per host, so both the lookup and the probes of this host use the same pair of
    // ports.
    const uint32_t ports[2] = {g_tcpPorts[0].load(), g_tcpPorts[1].load()};
    const std::vector<NetAddr> addresses = Resolve(test, host, ports[0]);
    if (addresses.empty())
        return;
    DiagReportPrintf(test->report, "%S\n", host.c_str());
    TcpTest tcp {test, 1};
    for (const uint32_t port : ports) {
        for (const NetAddr& address : addresses) {
            Probe* probe = new Probe {&tcp, address};
            AddrSetPort(port, &probe->address);
            // Counted before the connect starts, so a notice that arrives early cannot take the
            // count to 0 ahead of time.
            HostInterlockedIncrement(&tcp.open);
            uint32_t id = 0;
            SocketConnect(&id, &probe->address, TcpNotify, reinterpret_cast<uintptr_t>(probe), nullptr, 0,
                          kBufferBytes, kBufferBytes);
        }
    }
    // Gives up the test's own share. If every probe has already ended, this call is the one that
    // sets done.
    TcpRelease(&tcp);
    WaitSockets(test, TcpNotify);
}

// ---- Web test ----------------------------------------------------------------------------

struct WebTest {
    TestContext* test;
    // Guards received and socket, which WebNotify changes while RunWeb may be shutting the
    // connection down.
    std::mutex lock;
    std::string received;
    ExeSocket* socket = nullptr;   // while connected
};

void WebFinish(WebTest* web, bool connected)
{
    if (!connected) {
        DiagReportPrintf(web->test->report, "Connect failed\n");
    } else {
        const std::string& text = web->received;
        const size_t open = text.find("<body>");
        // When the opening tag is missing, close also becomes npos, so the single check below
        // covers both tags.
        const size_t close = open == std::string::npos ? open : text.find("</body>", open + 6);
        if (close == std::string::npos) {
            DiagReportPrintf(web->test->report, "Invalid http response\n");
        } else {
            // The opening tag has 6 characters: in "<body>abc</body>" open is 0 and close is 9, so
            // 9 - 0 - 6 = 3 characters are kept.
            const std::string body = text.substr(open + 6, close - open - 6);
            DiagReportPrintf(web->test->report, "%.*s\n\n", static_cast<int>(body.size()), body.c_str());
        }
    }
    HostEventSet(web->test->done);
}

uint32_t WebNotify(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner)
{
    switch (code) {
    case SOCKET_CONNECTED: {
        WebTest* web = reinterpret_cast<WebTest*>(static_cast<SocketConnectRecord*>(record)->user);
        *owner = reinterpret_cast<uintptr_t>(web);
        std::lock_guard<std::mutex> guard(web->lock);
        web->socket = socket;
        return 1;
    }
    case SOCKET_FAILED:
        WebFinish(reinterpret_cast<WebTest*>(static_cast<SocketConnectRecord*>(record)->user), false);
        return 1;
    case SOCKET_DATA: {
        WebTest* web = reinterpret_cast<WebTest*>(*owner);
        SocketDataRecord* data = static_cast<SocketDataRecord*>(record);
        std::lock_guard<std::mutex> guard(web->lock);
        // A response may arrive in several pieces. They are collected here and searched only after
        // the connection has closed.
        web->received.append(reinterpret_cast<const char*>(data->data), data->count);
        data->consumed = data->count;
        return 1;
    }
    case SOCKET_CLOSED: {
        WebTest* web = reinterpret_cast<WebTest*>(*owner);
        {
            // The lock is released before WebFinish sets done, because RunWeb may then return and
            // destroy the WebTest together with this mutex.
            std::lock_guard<std::mutex> guard(web->lock);
            web->socket = nullptr;
        }
        SocketDestroy(socket);
        WebFinish(web, true);
        return 1;
    }
    default:
        return 1;
    }
}

void RunWeb(TestContext* test, const std::u16string& host)
{
    const std::vector<NetAddr> addresses = Resolve(test, host, 80);
    if (addresses.empty())
        return;
    WebTest web;
    web.test = test;
    char request[512];
    char hostName[256];
    HostTextToNarrow(hostName, sizeof hostName, host.c_str(), HOST_CP_UTF8);
    std::snprintf(request, sizeof request, "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", hostName);
    uint32_t id = 0;
    // Only the first address is tried. A refused or aborted connect ends in WebFinish with the
    // failure line, an established one in the closed notice.
    SocketConnect(&id, &addresses[0], WebNotify, reinterpret_cast<uintptr_t>(&web), request,
                  static_cast<uint32_t>(std::strlen(request)), kBufferBytes, kBufferBytes);
    if (WaitDone(*test, kWaitMs))
        return;
    // A server that keeps the connection open would hold a cancelled run:
    // shut the connection down so its closed notice ends the test.
    do {
        SocketAbortConnect(WebNotify, 0);
        // Holding the lock keeps the closed notice from destroying the socket during the shutdown.
        // The guard ends with the loop body, before the wait, so WebNotify can take the lock and
        // finish. Whatever was received by then is still searched for a body.
        std::lock_guard<std::mutex> guard(web.lock);
        if (web.socket != nullptr)
            SocketShutdown(web.socket, 1);
    } while (HostWaitForSingle(test->done, kRetryMs) != HOST_WAIT_OBJECT_0);
}

// ---- Route trace -------------------------------------------------------------------------

struct Trace {
    DiagRunState* run;
    // Private to one trace, so routes traced at the same time do not mix their lines.
    DiagReport report;
    char address[32];
};

uint32_t TraceThread(void* param)
{
    Trace* trace = static_cast<Trace*>(param);
    const char* arguments[] = {"-n", trace->address, nullptr};
    DiagExec(DIAG_TOOL_ROUTE, arguments, &trace->report, trace->run->cancel);
    return 0;
}

void RunRoute(TestContext* test, const std::u16string& host)
{
    const std::vector<NetAddr> addresses = Resolve(test, host, 80);
    // Sized once and never resized, because each thread holds a pointer to its element. With no
    // addresses both loops are skipped and only the lookup's failure line remains.
    std::vector<Trace> traces(addresses.size());
    std::vector<HHostObject> threads(addresses.size(), nullptr);
    for (size_t i = 0; i < addresses.size(); ++i) {
        Trace& trace = traces[i];
        trace.run = test->run;
        DiagReportInit(&trace.report);
        char16_t text[32];
        AddrToString(&addresses[i], text, 32, ADDR_FORM_ADDRESS);
        HostTextToNarrow(trace.address, sizeof trace.address, text, HOST_CP_UTF8);
        threads[i] = HostThreadCreate(TraceThread, &trace, 0, 0, nullptr);
        if (threads[i] == nullptr) {
            char message[512];
            // Fetched before the formatting calls below, which could replace the thread's last
            // error.
            const uint32_t error = HostGetLastError();
            if (HostFormatMessageA(error, message, sizeof message) == 0)
                std::strcpy(message, "\n");
            DiagReportPrintf(&trace.report, "%s() failed %u\n%s", "ThreadCreate", error, message);
        } else {
            HostThreadSetName(threads[i], "Exec");
        }
    }
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (threads[i] != nullptr) {
            // The trace's text may be read only after its writer has ended. A cancel also ends
            // this wait, since DiagExec stops its program on the same event.
            HostWaitForSingle(threads[i], HOST_INFINITE);
            HostHandleClose(threads[i]);
        }
        // Appended in address order, whichever trace finishes first; a thread that could not be
        // created contributes its error text in the same place.
        DiagReportAppend(test->report, DiagReportText(&traces[i].report), DiagReportLength(&traces[i].report));
        DiagReportFree(&traces[i].report);
    }
}

// ---- The thread --------------------------------------------------------------------------

void RunTest(TestContext* test, uint32_t index, const Hosts& hosts)
{
    const TestInfo& info = kTests[index];
    switch (info.kind) {
    case Kind::Command:
        if (!test->run->cancelled.load())
            DiagExec(info.tool, info.arguments, test->report, test->run->cancel);
        break;
    case Kind::Web:
        if (!test->run->cancelled.load())
            RunWeb(test, hosts.web);
        break;
    case Kind::Tcp:
        // The flag is checked again for each host, so a cancel during one host's probes skips the
        // remaining hosts.
        for (uint32_t i = 0; i < kTcpHostCount && !test->run->cancelled.load(); ++i)
            RunTcp(test, hosts.tcp[i]);
        break;
    case Kind::Route:
        if (!test->run->cancelled.load())
            RunRoute(test, hosts.route);
        break;
    case Kind::Graphics:
        // There is no graphics diagnostic program on this system.
        DiagReportPrintf(test->report, "Graphics diagnostic: not available\n");
        break;
    }
}

void WriteSection(DiagReport* report, const char16_t* label)
{
    const std::string rule(78, '=');
    DiagReportPrintf(report, "\n%s\n= %S\n%s\n", rule.c_str(), label, rule.c_str());
}

void WriteHeader(DiagReport* report)
{
    const uint32_t version = HostGetVersion();
    DiagReportPrintf(report, "Veyranth diagnostic utility [%u]\n\n", PathGetBuildNumber());
    // The low byte is the major version, the next the minor, and the high word without its top bit
    // the build: 0x1DB10106 prints 6.1 and build 7601.
    DiagReportPrintf(report, "Windows version: %u.%u\nBuild %u\n%s\n\n", version & 0xFFu, (version >> 8) & 0xFFu,
                     (version >> 16) & 0x7FFFu, "");
}

} // namespace

const char16_t* DiagTestLabel(uint32_t index)
{
    return index < DIAG_TEST_COUNT ? kTests[index].label : u"";
}

void DiagTestSetHosts(const char16_t* web, const char16_t* const* tcp, const char16_t* route)
{
    std::lock_guard<std::mutex> guard(g_hostsLock);
    // Built anew so that a null argument can bring back a default after earlier replacements. A
    // null tcp restores all three names, a null entry only its own.
    const Hosts defaults;
    Hosts& hosts = HostsLocked();
    hosts.web = web != nullptr ? web : defaults.web;
    for (uint32_t i = 0; i < kTcpHostCount; ++i)
        hosts.tcp[i] = tcp != nullptr && tcp[i] != nullptr ? tcp[i] : defaults.tcp[i];
    hosts.route = route != nullptr ? route : defaults.route;
}

void DiagTestSetTcpPorts(uint32_t first, uint32_t second)
{
    g_tcpPorts[0].store(first != 0 ? first : kTcpDefaultPorts[0]);
    g_tcpPorts[1].store(second != 0 ? second : kTcpDefaultPorts[1]);
}

uint32_t DiagTestThread(void* param)
{
    DiagRunState* run = static_cast<DiagRunState*>(param);
    DiagReport report;
    DiagReportInit(&report);
    TestContext test {run, &report, HostEventCreate(false, false)};
    ED_ASSERT(test.done != nullptr);
    // Taken once for the whole run; names replaced later apply to the next run.
    const Hosts hosts = CurrentHosts();
    WriteHeader(&report);
    for (uint32_t i = 0; i < DIAG_TEST_COUNT && !run->cancelled.load(); ++i) {
        WriteSection(&report, kTests[i].label);
        HostPostMessage(run->dialog, DIAG_MSG_STATUS, i, 0);
        const uint64_t start = HostGetTickCount64();
        RunTest(&test, i, hosts);
        DiagReportPrintf(&report, "Completed in %3.2f seconds\n\n",
                         static_cast<double>(HostGetTickCount64() - start) * 0.001);
        HostPostMessage(run->dialog, DIAG_MSG_STATUS, i, 1);
    }
    // Read once so that the report's last line and the message to the dialog agree, even if a
    // cancel arrives between them.
    const bool cancelled = run->cancelled.load();
    WriteSection(&report, u"Result");
    DiagReportPrintf(&report, "Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");
    DiagReportWrite(&report, run->reportPath);
    // The tests have waited for their callbacks and threads by now, so nothing can still append to
    // the report or set done.
    DiagReportFree(&report);
    HostHandleClose(test.done);
    // Posted last, after the report is on its way to disk and the resources are released; run is
    // not used again afterwards.
    DiagPostResult(run->dialog, cancelled);
    return 0;
}
