// The crash-report mailer (see EdMail.h).
//
// The mailer speaks just enough SMTP to hand one message to the maker's
// relay: it waits for a "2?? " reply (or "354 " before the message), sends
// the next command, and ignores every other line. It greets with "ehlo" to
// learn whether the relay offers STARTTLS: if so, the rest of the dialogue
// (a second "ehlo" first) runs inside TLS; if not, the mail goes on in the
// clear only when the settings allow it (a relay that answers "ehlo" with
// a permanent error is then greeted with "helo"), and otherwise ends as
// failed. Bytes the relay sent after its "220" to STARTTLS are dropped.
// Two more things go beyond the plain dialogue: a permanent error reply ("5?? ") ends the mail at once as
// failed, instead of leaving the sender waiting for the dialog's time-out;
// and lines of the report or the notes that begin with "." are sent with
// the dot doubled, so report text can never end the message early or be
// read by the relay as commands (the mail protocol requires this; it is a
// kept difference from the plain dialogue, see docs/deviations.md).
#include "Base/rtl/EdMail.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Host/HostNet.h"
#include "Host/HostNetAddr.h"
#include "Host/HostSocket.h"
#include "Host/HostSync.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"
#include "Host/HostTls.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kSubjectBytes = 512;
constexpr uint32_t kNotesBlockBytes = 1554;
constexpr uint32_t kReceiveBytes = 1461;
constexpr uint16_t kSocketsVersion = 0x0101;   // Windows Sockets 1.1
constexpr uint16_t kPlainPort = 25;
constexpr uint8_t kLeadingByte = 8;
constexpr int kStateSent = 5;
constexpr int kStateGreeted = 10;    // "ehlo" sent, its reply lines coming
constexpr int kStateStartTls = 11;   // "starttls" sent

// The mail job record, placed at the end of the report buffer.
struct EdMailJob {
    const char* report;
    uint16_t port;
    char host[ED_MAIL_HOST_BYTES];
    char reply[ED_MAIL_REPLY_BYTES];
    char subject[kSubjectBytes];
    char notes[kNotesBlockBytes];
};
static_assert(sizeof(EdMailJob) == 2336, "pointer, port and four texts, padded to the pointer");

const EdMailSettings kDefaults = {ED_MAIL_DEFAULT_RELAY,      ED_MAIL_DEFAULT_SENDER,
                                  ED_MAIL_DEFAULT_RECIPIENTS, ED_MAIL_DEFAULT_DOMAIN,
                                  KV_CRASH_RELAY_PLAIN != 0,  nullptr};
std::atomic<const EdMailSettings*> gSettings {&kDefaults};
char gReply[ED_MAIL_REPLY_BYTES];
std::atomic<uint16_t> gPlainPort {kPlainPort};

// The running mailer's connection, so EdMailCancel can shut it down.
std::mutex gMailLock;
HostSocket gMailSocket = HOST_INVALID_SOCKET;
bool gMailCancelled = false;

const char* FileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != 0; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

// "host:port": the port's decimal text; 0 (no connection) when it is not a
// number from 1 to 65535.
uint16_t ParsePort(const char* text)
{
    uint32_t port = 0;
    if (*text == 0)
        return 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        port = port * 10 + static_cast<uint32_t>(*p - '0');
        if (port > 65535)
            return 0;
    }
    return static_cast<uint16_t>(port);
}


// ---- Connection ------------------------------------------------------------------------

// Publishes the socket for EdMailCancel; false (socket closed) when the
// mail was cancelled already.
bool Publish(HostSocket s)
{
    std::lock_guard<std::mutex> hold(gMailLock);
    if (gMailCancelled) {
        HostSocketClose(s);
        return false;
    }
    gMailSocket = s;
    return true;
}

void Unpublish(HostSocket s)
{
    {
        std::lock_guard<std::mutex> hold(gMailLock);
        gMailSocket = HOST_INVALID_SOCKET;
    }
    HostSocketClose(s);
}

// Resolves the relay (IPv4 only) and connects to its addresses in order.
HostSocket Connect(const EdMailJob* job)
{
    if (job->port == 0)
        return HOST_INVALID_SOCKET;
    HostAddrInfo hints = {};
    hints.family = HOST_AF_INET;
    hints.sockType = HOST_SOCK_STREAM;
    HostAddrInfo* list = nullptr;
    if (HostGetAddrInfo(job->host, nullptr, &hints, &list) != 0)
        return HOST_INVALID_SOCKET;
    HostSocket connected = HOST_INVALID_SOCKET;
    for (const HostAddrInfo* info = list; info != nullptr && connected == HOST_INVALID_SOCKET; info = info->next) {
        if (info->family != HOST_AF_INET || info->addrLen < static_cast<size_t>(HOST_SOCKADDR_IN_BYTES))
            continue;
        uint8_t address[HOST_SOCKADDR_IN_BYTES];
        std::memcpy(address, info->addr, sizeof address);
        address[2] = static_cast<uint8_t>(job->port >> 8);
        address[3] = static_cast<uint8_t>(job->port);
        const HostSocket s = HostSocketCreateTcp();
        if (s == HOST_INVALID_SOCKET || !Publish(s))
            break;
        if (HostSocketConnect(s, address, sizeof address) == 0)
            connected = s;
        else
            Unpublish(s);
    }
    HostFreeAddrInfo(list);
    return connected;
}

// The relay connection: the socket, and the TLS session once STARTTLS ran.
struct Link {
    HostSocket s;
    HostTlsSession* tls;
};

int32_t Receive(const Link& s, char* buffer, int32_t length)
{
    return s.tls != nullptr ? HostTlsRecv(s.tls, buffer, length) : HostSocketRecv(s.s, buffer, length);
}

bool SendAll(const Link& s, const char* data, size_t length)
{
    while (length > 0) {
        const int32_t chunk = length > 0x10000 ? 0x10000 : static_cast<int32_t>(length);
        const int32_t sent = s.tls != nullptr ? HostTlsSend(s.tls, data, chunk) : HostSocketSend(s.s, data, chunk);
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool SendText(const Link& s, const char* text)
{
    return SendAll(s, text, std::strlen(text));
}

// Sends text that starts at the beginning of a line, doubling the dot of
// every line that begins with ".".
bool SendBody(const Link& s, const char* text)
{
    const char* run = text;
    bool lineStart = true;
    for (const char* p = text; *p != 0; ++p) {
        if (lineStart && *p == '.') {
            if (!SendAll(s, run, static_cast<size_t>(p - run)) || !SendAll(s, ".", 1))
                return false;
            run = p;
        }
        lineStart = *p == '\n';
    }
    return SendAll(s, run, static_cast<size_t>(std::strlen(run)));
}

// ---- Dialogue ------------------------------------------------------------------------------

// Whether line begins with pattern ('?' matches any character).
bool Matches(const char* line, size_t length, const char* pattern)
{
    const size_t n = std::strlen(pattern);
    if (length < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (pattern[i] != '?' && pattern[i] != line[i])
            return false;
    return true;
}

bool IsPermanentError(const char* line, size_t length)
{
    return Matches(line, length, "5?? ") && line[1] >= '0' && line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
}

struct Dialogue {
    Link s;
    const EdMailJob* job;
    const EdMailSettings* settings;
    const char* nextRecipient;
    int state;
    bool tlsOffered;   // a line of the "ehlo" reply named STARTTLS
    bool startTls;     // the relay agreed: the handshake comes next
};

// Whether an "ehlo" reply line ("250-STARTTLS" or "250 STARTTLS") offers TLS.
bool OffersStartTls(const char* line, size_t length)
{
    static const char kWord[] = "STARTTLS";
    if (length < 4 + sizeof kWord - 1)
        return false;
    for (size_t i = 0; i < sizeof kWord - 1; ++i) {
        char c = line[4 + i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != kWord[i])
            return false;
    }
    const char after = length > 4 + sizeof kWord - 1 ? line[4 + sizeof kWord - 1] : '\n';
    return after == '\r' || after == '\n' || after == ' ';
}

bool SendMessage(const Dialogue& d)
{
    const EdMailSettings& m = *d.settings;
    const Link& s = d.s;
    return SendText(s, "From: ") && SendText(s, m.sender) && SendText(s, " <") && SendText(s, m.sender) &&
           SendText(s, ">\r\nTo: ") && SendText(s, m.recipients) &&
           SendText(s, "\r\nSubject: ") && SendText(s, d.job->subject) &&
           SendText(s, "\r\nContent-Type: text/plain; charset=\"utf-8\"") &&
           SendText(s, "\r\n\r\n") && SendBody(s, d.job->report) &&
           SendText(s, "\r\n*--> Email from <--*\r\n") && SendText(s, d.job->reply) &&
           SendText(s, "\r\n\r\n") && SendBody(s, d.job->notes) &&
           SendText(s, "\r\n.\r\n");
}

bool SendRecipient(Dialogue* d)
{
    const char* p = d->nextRecipient;
    while (*p == ' ')
        ++p;
    const char* end = std::strchr(p, ';');
    if (end == nullptr)
        end = p + std::strlen(p);
    if (!SendText(d->s, "rcpt to:<") || !SendAll(d->s, p, static_cast<size_t>(end - p)) || !SendText(d->s, ">\r\n"))
        return false;
    d->nextRecipient = *end == ';' ? end + 1 : end;
    const char* rest = d->nextRecipient;
    while (*rest == ' ' || *rest == ';')
        ++rest;
    if (*rest == 0)
        d->state = 3;
    return true;
}

// Answers one matching reply line; false ends the dialogue.
bool Step(Dialogue* d)
{
    const EdMailSettings& m = *d->settings;
    switch (d->state) {
    case 0:
        d->state = kStateGreeted;
        d->tlsOffered = false;
        return SendText(d->s, "ehlo ") && SendText(d->s, m.domain) && SendText(d->s, "\r\n");
    case kStateGreeted:
        if (d->s.tls == nullptr && d->tlsOffered) {
            d->state = kStateStartTls;
            return SendText(d->s, "starttls\r\n");
        }
        if (d->s.tls == nullptr && !m.plainAllowed)
            return false;   // the report never travels in the clear unasked
        [[fallthrough]];
    case 1:
        d->state = 2;
        return SendText(d->s, "mail from:<") && SendText(d->s, m.sender) && SendText(d->s, ">\r\n");
    case 2:
        return SendRecipient(d);
    case 3:
        d->state = 4;
        return SendText(d->s, "data\r\n");
    case 4:
        d->state = kStateSent;
        return SendMessage(*d);
    default:
        return SendText(d->s, "quit\r\n");
    }
}

// Handles one received line; false ends the dialogue.
bool OnLine(Dialogue* d, const char* line, size_t length)
{
    if (d->state == kStateGreeted && Matches(line, length, "250") && OffersStartTls(line, length))
        d->tlsOffered = true;
    if (d->state == kStateStartTls) {
        // Either way this dialogue in the clear ends here: with "220" the
        // handshake follows, with any other reply the mail fails.
        d->startTls = Matches(line, length, "220 ");
        return false;
    }
    if (Matches(line, length, d->state == 4 ? "354 " : "2?? "))
        return Step(d);
    if (d->state == kStateGreeted && IsPermanentError(line, length) && d->s.tls == nullptr &&
        d->settings->plainAllowed) {
        // A relay that knows no "ehlo" is greeted the older way.
        d->state = 1;
        return SendText(d->s, "helo ") && SendText(d->s, d->settings->domain) && SendText(d->s, "\r\n");
    }
    return d->state == kStateSent || !IsPermanentError(line, length);
}

// Runs the TLS handshake after the relay's "220"; the dialogue starts again
// with "ehlo" inside it. False when the handshake or the relay's
// certificate fails.
bool BeginTls(Dialogue* d)
{
    d->startTls = false;
    d->s.tls = HostTlsConnect(d->s.s, d->job->host, d->settings->trustFile);
    if (d->s.tls == nullptr)
        return false;
    d->state = 0;
    return Step(d);
}

// Runs the dialogue on a connected socket; returns the state reached.
int Converse(Dialogue* d)
{
    char buffer[kReceiveBytes];
    size_t used = 0;
    bool skipping = false;   // inside a line longer than the buffer
    for (;;) {
        const int32_t n = Receive(d->s, buffer + used, static_cast<int32_t>(sizeof buffer - used));
        if (n <= 0)
            return d->state;
        used += static_cast<size_t>(n);
        size_t start = 0;
        for (size_t i = 0; i < used; ++i) {
            if (buffer[i] != '\n')
                continue;
            if (!skipping && !OnLine(d, buffer + start, i + 1 - start)) {
                if (!d->startTls)
                    return d->state;
                // What came after the "220" was sent in the clear: dropped.
                used = 0;
                start = 0;
                skipping = false;
                if (!BeginTls(d))
                    return d->state;
                break;
            }
            skipping = false;
            start = i + 1;
        }
        std::memmove(buffer, buffer + start, used - start);
        used -= start;
        if (used == sizeof buffer) {
            used = 0;
            skipping = true;
        }
    }
}

uint32_t RunMailer(const EdMailJob* job)
{
    uint16_t version = 0;
    if (HostWsaStartup(kSocketsVersion, &version) != 0)
        return 1;
    int state = 0;
    const HostSocket s = version == kSocketsVersion ? Connect(job) : HOST_INVALID_SOCKET;
    if (s != HOST_INVALID_SOCKET) {
        const uint8_t lead = kLeadingByte;
        Dialogue d = {{s, nullptr}, job, gSettings.load(), gSettings.load()->recipients, 0, false, false};
        if (job->port == gPlainPort.load() || SendAll(d.s, reinterpret_cast<const char*>(&lead), 1))
            state = Converse(&d);
        HostTlsClose(d.s.tls);
        Unpublish(s);
    }
    HostWsaCleanup();
    return state == kStateSent ? 0 : 1;
}

uint32_t MailerThread(void* param)
{
    return RunMailer(static_cast<const EdMailJob*>(param));
}

} // namespace

const EdMailSettings& EdGetMailSettings()
{
    return *gSettings.load();
}

void EdSetMailSettings(const EdMailSettings* settings)
{
    if (settings != nullptr) {
        ED_ASSERT(settings->relay != nullptr && settings->sender != nullptr && settings->domain != nullptr);
        ED_ASSERT(settings->recipients != nullptr && settings->recipients[0] != 0);
    }
    gSettings.store(settings != nullptr ? settings : &kDefaults);
}

void EdSetReplyAddress(const char16_t* address)
{
    if (address == nullptr)
        gReply[0] = 0;
    else
        HostTextToNarrow(gReply, sizeof gReply, address, HOST_CP_ACP);
}

uint16_t EdMailSplitEndpoint(const char* endpoint, char* host, uint32_t size)
{
    ED_ASSERT(endpoint != nullptr && host != nullptr && size > 0);
    StrCopy(host, endpoint, size);
    char* colon = std::strchr(host, ':');
    if (colon == nullptr)
        return kPlainPort;
    *colon = 0;
    return ParsePort(colon + 1);
}

void EdMailSetPlainPort(uint16_t port)
{
    gPlainPort.store(port != 0 ? port : kPlainPort);
}

HHostObject EdMailReport(const char* exeName, const char* relay, const char* kind, const char* file, int line,
                         const char* notes, uint32_t bufferSize, char* report, bool runSynchronously,
                         bool includeReplyAddress)
{
    ED_ASSERT(exeName != nullptr && relay != nullptr && kind != nullptr && file != nullptr && notes != nullptr);
    ED_ASSERT(report != nullptr && bufferSize >= sizeof(EdMailJob) + 16);
    const EdMailSettings& settings = *gSettings.load();

    // The record takes the end of the buffer; the byte before it ends the report text.
    const uintptr_t end = reinterpret_cast<uintptr_t>(report) + bufferSize;
    char* at = reinterpret_cast<char*>((end - sizeof(EdMailJob)) & ~static_cast<uintptr_t>(7));
    at[-1] = 0;
    EdMailJob* job = reinterpret_cast<EdMailJob*>(at);
    job->report = report;
    job->port = EdMailSplitEndpoint(relay, job->host, sizeof job->host);
    StrCopy(job->reply, includeReplyAddress && gReply[0] != 0 ? gReply : settings.sender, sizeof job->reply);
    const bool hasNotes = notes[0] != 0;
    StrPrintf(job->subject, sizeof job->subject, "Error:%s %s (%s:%u)%s", kind, exeName, FileName(file),
              static_cast<uint32_t>(line), hasNotes ? " (notes)" : "");
    if (hasNotes)
        StrPrintf(job->notes, sizeof job->notes, "User notes:\r\n%s\r\n", notes);
    else
        job->notes[0] = 0;

    {
        std::lock_guard<std::mutex> hold(gMailLock);
        gMailCancelled = false;
    }
    if (runSynchronously) {
        RunMailer(job);
        return nullptr;
    }
    return HostThreadCreate(MailerThread, job, 0, 0, nullptr);
}

void EdMailCancel(HHostObject thread)
{
    if (thread == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(gMailLock);
        gMailCancelled = true;
        if (gMailSocket != HOST_INVALID_SOCKET)
            HostSocketShutdown(gMailSocket, HOST_SD_BOTH);
    }
    HostWaitForSingle(thread, HOST_INFINITE);
    HostHandleClose(thread);
}
