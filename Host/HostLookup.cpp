// Asynchronous host lookups (see HostLookup.h).
//
// Tasks queue in arrival order under one mutex; the helper thread
// "HostLookup" (started with the first task, then kept for the process's
// life) takes the oldest, resolves it without the mutex, and then, under
// the mutex again, writes the entry and posts the reply unless the task was
// cancelled meanwhile. Cancelling under the same mutex is what makes a
// successful cancel final: no reply and no write can follow it.
//
// Task handles count up from 1 (skipping 0 after a wrap). A handle below
// the counter that is not queued or running has finished or was cancelled,
// which is how the cancel tells "already finished" from "never was".
#include "Host/HostLookup.h"

#include "Host/HostSocket.h"
#include "Host/HostThread.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Longest name the lookups take (a DNS name has at most 253 characters).
constexpr size_t kMaxNameBytes = 255;

struct HostsEntry {
    std::vector<uint32_t> addresses;   // network byte order; empty for a name marked "none"
    uint16_t port = 0;
};

struct Task {
    HHostAsyncTask handle;
    HHostWnd wnd;
    uint32_t message;
    std::string name;
    char* buffer;
    uint32_t size;
    bool cancelled;
};

// What a lookup found.
struct Answer {
    int32_t error = 0;
    std::string canonical;
    std::vector<uint32_t> addresses;
    uint16_t port = 0;
};

struct State {
    std::mutex lock;
    std::condition_variable work;
    std::deque<Task> queue;           // waiting tasks, oldest first
    Task running {};                  // the task being resolved (handle 0: none)
    uintptr_t nextHandle = 1;
    bool threadStarted = false;
    bool held = false;
    bool useResolver = true;
    bool environmentRead = false;
    std::map<std::string, HostsEntry> hosts;   // by lower-case name
};

State& GetState()
{
    static State* const state = new State();   // never destroyed: the helper thread outlives exit handlers
    return *state;
}

std::string Lower(const char* text)
{
    std::string s(text);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

// Strict decimal port 1-65535.
bool ParsePort(const std::string& text, uint16_t* port)
{
    if (text.empty() || text.size() > 5)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint32_t(c - '0');
    }
    if (value == 0 || value > 0xFFFF)
        return false;
    *port = uint16_t(value);
    return true;
}

// "a.b.c.d[,a.b.c.d...][:port]", or "none" for a name that does not exist.
bool ParseEntry(const char* text, HostsEntry* entry)
{
    if (std::strcmp(text, "none") == 0)
        return true;
    std::string list(text);
    const size_t colon = list.find(':');
    if (colon != std::string::npos) {
        if (!ParsePort(list.substr(colon + 1), &entry->port))
            return false;
        list.resize(colon);
    }
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        in_addr address {};
        if (inet_pton(AF_INET, list.substr(start, comma - start).c_str(), &address) != 1)
            return false;
        if (entry->addresses.size() < HOST_LOOKUP_MAX_ADDRESSES)
            entry->addresses.push_back(address.s_addr);
        start = comma + 1;
    }
    return !entry->addresses.empty();
}

// Under the lock: the entries of KV_HOSTS, once.
void ReadEnvironmentLocked(State& s)
{
    if (s.environmentRead)
        return;
    s.environmentRead = true;
    const char* value = std::getenv("KV_HOSTS");
    if (value == nullptr)
        return;
    const std::string all(value);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string item = all.substr(start, end - start);
        const size_t equals = item.find('=');
        HostsEntry entry;
        if (equals != std::string::npos && equals > 0 && ParseEntry(item.c_str() + equals + 1, &entry))
            s.hosts[Lower(item.substr(0, equals).c_str())] = entry;
        start = end + 1;
    }
}

int32_t ResolverError(int code)
{
    switch (code) {
    case EAI_NONAME:
        return HOST_WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return HOST_WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return HOST_WSANO_DATA;
    default:
        return HOST_WSANO_RECOVERY;
    }
}

// The system resolver's IPv4 answer (without the lock).
Answer AskResolver(const std::string& name)
{
    Answer answer;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        answer.error = ResolverError(rc);
        return answer;
    }
    answer.canonical = list->ai_canonname != nullptr ? list->ai_canonname : name;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (uint32_t each : answer.addresses)
            seen = seen || each == address;
        if (!seen && answer.addresses.size() < HOST_LOOKUP_MAX_ADDRESSES)
            answer.addresses.push_back(address);
    }
    freeaddrinfo(list);
    if (answer.addresses.empty())
        answer.error = HOST_WSANO_DATA;
    return answer;
}

// Resolves a name by the table, the dotted forms and the resolver.
Answer Resolve(State& s, const std::string& name)
{
    Answer answer;
    if (name.empty() || name.size() > kMaxNameBytes) {
        answer.error = HOST_WSAHOST_NOT_FOUND;
        return answer;
    }
    bool useResolver;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        const auto found = s.hosts.find(Lower(name.c_str()));
        if (found != s.hosts.end() && found->second.addresses.empty()) {
            answer.error = HOST_WSAHOST_NOT_FOUND;
            return answer;
        }
        if (found != s.hosts.end()) {
            answer.canonical = name;
            answer.addresses = found->second.addresses;
            answer.port = found->second.port;
            return answer;
        }
        useResolver = s.useResolver;
    }
    in_addr dotted {};
    if (inet_aton(name.c_str(), &dotted) != 0) {
        answer.canonical = name;
        answer.addresses.push_back(dotted.s_addr);
        return answer;
    }
    if (!useResolver) {
        answer.error = HOST_WSAHOST_NOT_FOUND;
        return answer;
    }
    return AskResolver(name);
}

size_t AlignUp(size_t n)
{
    return (n + alignof(char*) - 1) & ~(alignof(char*) - 1);
}

// Writes the entry into the task's buffer; returns the bytes it needs and
// sets *error to HOST_WSAENOBUFS (writing nothing) when they do not fit.
uint32_t WriteEntry(const Task& task, const Answer& answer, int32_t* error)
{
    const size_t count = answer.addresses.size();
    const size_t aliasesAt = AlignUp(sizeof(HostHostEnt));
    const size_t listAt = aliasesAt + sizeof(char*);
    const size_t addressesAt = listAt + (count + 1) * sizeof(char*);
    const size_t nameAt = addressesAt + count * 4;
    const size_t needed = nameAt + answer.canonical.size() + 1;
    if (needed > task.size) {
        *error = HOST_WSAENOBUFS;
        return uint32_t(needed);
    }
    char* base = task.buffer;
    HostHostEnt* entry = reinterpret_cast<HostHostEnt*>(base);
    std::memset(entry, 0, sizeof *entry);
    entry->aliases = reinterpret_cast<char**>(base + aliasesAt);
    entry->aliases[0] = nullptr;
    entry->addrType = HOST_AF_INET;
    entry->length = 4;
    entry->addrList = reinterpret_cast<char**>(base + listAt);
    for (size_t i = 0; i < count; ++i) {
        char* at = base + addressesAt + i * 4;
        std::memcpy(at, &answer.addresses[i], 4);
        entry->addrList[i] = at;
    }
    entry->addrList[count] = nullptr;
    entry->name = base + nameAt;
    std::memcpy(entry->name, answer.canonical.c_str(), answer.canonical.size() + 1);
    entry->port = answer.port;
    return uint32_t(needed);
}

// Under the lock: writes the answer and posts the reply of a task that was
// not cancelled.
void FinishLocked(const Task& task, const Answer& answer)
{
    int32_t error = answer.error;
    uint32_t length = 0;
    if (error == 0)
        length = WriteEntry(task, answer, &error);
    const uint32_t low = length < 0xFFFF ? length : 0xFFFF;
    HostPostMessage(task.wnd, task.message, task.handle, HostMakeLParam(low, uint32_t(error)));
}

uint32_t HelperThread(void*)
{
    State& s = GetState();
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.work.wait(hold, [&] { return !s.held && !s.queue.empty(); });
        s.running = s.queue.front();
        s.queue.pop_front();
        const std::string name = s.running.name;
        hold.unlock();
        const Answer answer = Resolve(s, name);
        hold.lock();
        // A hold set while resolving keeps the answer back until released.
        s.work.wait(hold, [&] { return !s.held || s.running.cancelled; });
        if (!s.running.cancelled)
            FinishLocked(s.running, answer);
        s.running = Task {};
        s.work.notify_all();
    }
    return 0;
}

// Under the lock: starts the helper thread once.
bool EnsureThreadLocked(State& s)
{
    if (s.threadStarted)
        return true;
    HHostObject thread = HostThreadCreate(&HelperThread, nullptr, 0, 0, nullptr);
    if (thread == nullptr)
        return false;
    HostThreadSetName(thread, "HostLookup");
    HostHandleClose(thread);
    s.threadStarted = true;
    return true;
}

} // namespace

HHostAsyncTask HostWsaAsyncGetHostByName(HHostWnd wnd, uint32_t message, const char* name, char* buffer,
                                         uint32_t size)
{
    if (wnd == nullptr || name == nullptr || buffer == nullptr ||
        reinterpret_cast<uintptr_t>(buffer) % alignof(HostHostEnt) != 0) {
        HostWsaSetLastError(HOST_WSAEINVAL);
        return 0;
    }
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.lock);
    ReadEnvironmentLocked(s);
    if (!EnsureThreadLocked(s)) {
        HostWsaSetLastError(HOST_WSANO_RECOVERY);
        return 0;
    }
    const HHostAsyncTask handle = s.nextHandle;
    s.nextHandle = s.nextHandle + 1 != 0 ? s.nextHandle + 1 : 1;
    s.queue.push_back(Task {handle, wnd, message, std::string(name), buffer, size, false});
    s.work.notify_all();
    return handle;
}

int32_t HostWsaCancelAsyncRequest(HHostAsyncTask task)
{
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.lock);
    if (task != 0 && s.running.handle == task && !s.running.cancelled) {
        s.running.cancelled = true;
        s.work.notify_all();
        return 0;
    }
    for (auto it = s.queue.begin(); task != 0 && it != s.queue.end(); ++it) {
        if (it->handle == task) {
            s.queue.erase(it);
            return 0;
        }
    }
    HostWsaSetLastError(task != 0 && task < s.nextHandle ? HOST_WSAEALREADY : HOST_WSAEINVAL);
    return -1;
}

bool HostLookupSetHost(const char* name, const char* entry)
{
    HostsEntry parsed;
    if (name == nullptr || name[0] == 0 || entry == nullptr || !ParseEntry(entry, &parsed))
        return false;
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.lock);
    ReadEnvironmentLocked(s);
    s.hosts[Lower(name)] = parsed;
    return true;
}

void HostLookupClearHosts()
{
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.environmentRead = true;
    s.hosts.clear();
}

void HostLookupUseResolver(bool use)
{
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.useResolver = use;
}

void HostLookupHold(bool hold)
{
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.held = hold;
    s.work.notify_all();
}
