// A scripted authentication library for the session's tests.
//
// It exports the twelve functions the client binds and nothing of the real
// library's work. Every call is appended as one line to the call log named
// by KV_PORTAL_TEST_LOG (export name, then its arguments; wide texts as
// ASCII, a null pointer as "(null)"). The script named by
// KV_PORTAL_TEST_SCRIPT says what the library answers:
//
//   userid <32 hex digits>          the id PortalGetUserId returns (bytes in order)
//   on <Export> <notify> [; <notify>...]
//
// A call of <Export> takes the first unused "on" line naming it and queues
// its notifications, which a thread of the library delivers to the
// registered callback in order, after the call has returned. A notify is
// "<code> [arguments]":
//   0, 5, 10, 12, 13, 14 <status>        a PortalResult with that code
//   1 <value>                            a u32
//   2 <status> <32 hex digits>           a game token record
//   4 <status> [name...]                 a game account list of those names
//   any other code                       the record size of the code, zero-filled
//                                        (none for the codes never produced)
// PortalCancelLogin reports code 0 with result 1 on the calling thread, as
// the real library does. Built with PORTAL_TEST_PARTIAL, the library lacks
// PortalLoginSecondaryAuth and PortalGetGameAccountList.
#include "Lanthorn/Portal.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Notify {
    int code = 0;
    std::vector<uint8_t> record;                // empty: null data, size 0
    std::vector<std::u16string> names;          // code 4: the aliases the record points at
};

struct ScriptLine {
    std::string exportName;
    std::vector<Notify> notifies;
    bool used = false;
};

struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<ScriptLine> script;
    std::deque<Notify> queue;
    std::thread thread;
    bool running = false;
    PortalNotifyProc callback = nullptr;
    int user = 0;
    PortalUuid userId {};
    // The aliases of the last account list delivered, and the pointers to them.
    std::vector<std::u16string> aliases;
    std::vector<const char16_t*> aliasPointers;

    // Unloaded without PortalDestroy: the thread still ends first.
    ~State()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            running = false;
            queue.clear();
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

State& S()
{
    static State state;
    return state;
}

std::string Narrow(const char16_t* text)
{
    if (text == nullptr)
        return "(null)";
    std::string out;
    for (; *text != 0; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

void Record(const std::string& line)
{
    const char* path = std::getenv("KV_PORTAL_TEST_LOG");
    if (path == nullptr || *path == 0)
        return;
    static std::mutex logLock;
    std::lock_guard<std::mutex> guard(logLock);
    std::ofstream(path, std::ios::app) << line << '\n';
}

bool ParseHex16(const std::string& hex, uint8_t* out)
{
    if (hex.size() != 32)
        return false;
    for (size_t i = 0; i < 16; ++i)
        out[i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return true;
}

template <typename T>
std::vector<uint8_t> Bytes(const T& value)
{
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

size_t RecordSize(int code)
{
    switch (code) {
    case PORTAL_NOTIFY_PRESENCE_USER_INFO: return sizeof(PortalUserInfo);
    case PORTAL_NOTIFY_AUTHZ_REQUEST: return sizeof(PortalAuthzRequest);
    case PORTAL_NOTIFY_PRESENCE_WHISPER: return sizeof(PortalWhisper);
    case PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK: return sizeof(PortalChannelTalk);
    case 3:
    case PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE:
    case PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE:
    case PORTAL_NOTIFY_AUTH_PORTAL_ID: return 0;
    default: return sizeof(PortalResult);
    }
}

Notify ParseNotify(const std::string& text)
{
    std::istringstream in(text);
    Notify n;
    in >> n.code;
    PortalResult result {};
    switch (n.code) {
    case PORTAL_NOTIFY_AUTH_TYPE: {
        uint32_t value = 0;
        in >> value;
        n.record = Bytes(value);
        break;
    }
    case PORTAL_NOTIFY_GAME_TOKEN: {
        PortalGameToken token {};
        std::string hex;
        in >> token.result.code >> hex;
        ParseHex16(hex, reinterpret_cast<uint8_t*>(&token.token));
        n.record = Bytes(token);
        break;
    }
    case PORTAL_NOTIFY_GAME_ACCOUNTS: {
        PortalGameAccountList list {};
        in >> list.result.code;
        for (std::string name; in >> name;)
            n.names.emplace_back(name.begin(), name.end());
        n.record = Bytes(list);   // pointer and count filled at delivery
        break;
    }
    case PORTAL_NOTIFY_LOGIN:
    case PORTAL_NOTIFY_MIGRATE_ACCOUNT:
    case PORTAL_NOTIFY_REGISTER_PHONE:
    case PORTAL_NOTIFY_GRANT_AUTHZ:
    case PORTAL_NOTIFY_DENY_AUTHZ:
    case PORTAL_NOTIFY_WHITELIST_IP:
        in >> result.code;
        n.record = Bytes(result);
        break;
    default:
        n.record.assign(RecordSize(n.code), 0);
        break;
    }
    return n;
}

void LoadScript(State& s)
{
    s.script.clear();
    s.userId = PortalUuid {};
    const char* path = std::getenv("KV_PORTAL_TEST_SCRIPT");
    if (path == nullptr || *path == 0)
        return;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "userid") {
            std::string hex;
            words >> hex;
            ParseHex16(hex, reinterpret_cast<uint8_t*>(&s.userId));
        } else if (first == "on") {
            ScriptLine entry;
            words >> entry.exportName;
            std::string rest;
            std::getline(words, rest);
            std::istringstream parts(rest);
            for (std::string part; std::getline(parts, part, ';');)
                if (part.find_first_not_of(" \t") != std::string::npos)
                    entry.notifies.push_back(ParseNotify(part));
            s.script.push_back(std::move(entry));
        }
    }
}

// Delivers one notification (the lock not held: the callback may call back in).
void Deliver(Notify& n)
{
    State& s = S();
    PortalNotifyProc callback = nullptr;
    int user = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        callback = s.callback;
        user = s.user;
        if (n.code == PORTAL_NOTIFY_GAME_ACCOUNTS) {
            // The account list stays valid until the next one, as the real library keeps it.
            s.aliases = n.names;
            s.aliasPointers.clear();
            for (const std::u16string& alias : s.aliases)
                s.aliasPointers.push_back(alias.c_str());
            PortalGameAccountList list {};
            std::memcpy(&list, n.record.data(), sizeof list);
            list.aliases = s.aliasPointers.empty() ? nullptr : s.aliasPointers.data();
            list.count = uint32_t(s.aliasPointers.size());
            n.record = Bytes(list);
        }
    }
    if (callback != nullptr)
        callback(n.code, int(n.record.size()), n.record.empty() ? nullptr : n.record.data(), user);
}

void NotifyThread()
{
    State& s = S();
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        s.wake.wait(guard, [&] { return !s.running || !s.queue.empty(); });
        if (s.queue.empty())
            return;
        Notify n = std::move(s.queue.front());
        s.queue.pop_front();
        guard.unlock();
        Deliver(n);
        guard.lock();
    }
}

// Queues the notifications of the first unused script line naming the export.
void Trigger(const char* exportName)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    for (ScriptLine& line : s.script) {
        if (line.used || line.exportName != exportName)
            continue;
        line.used = true;
        for (const Notify& n : line.notifies)
            s.queue.push_back(n);
        s.wake.notify_all();
        return;
    }
}

void Start()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.running)
        return;
    LoadScript(s);
    s.running = true;
    s.thread = std::thread(NotifyThread);
}

std::string AddressText(const NetAddress* address)
{
    if (address == nullptr)
        return "(null)";
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&address->ipv4);
    const unsigned port = unsigned(address->port >> 8 | (address->port & 0xFF) << 8);
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u.%u.%u.%u:%u", unsigned(address->family), a[0], a[1], a[2], a[3], port);
    return text;
}

} // namespace

extern "C" {

LANTHORN_API int PortalInitialize()
{
    Record("PortalInitialize");
    Start();
    return 1;
}

LANTHORN_API int PortalInitializeWithParams(int program, int build, const NetAddress* address,
                                            const char16_t* programName)
{
    Record("PortalInitializeWithParams " + std::to_string(program) + " " + std::to_string(build) + " " +
           AddressText(address) + " " + Narrow(programName));
    Start();
    return 1;
}

LANTHORN_API void PortalStartCleanup()
{
    Record("PortalStartCleanup");
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.queue.clear();
}

LANTHORN_API void PortalDestroy()
{
    Record("PortalDestroy");
    State& s = S();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.running = false;
        s.queue.clear();
        s.wake.notify_all();
    }
    if (s.thread.joinable())
        s.thread.join();
    std::lock_guard<std::mutex> guard(s.lock);
    s.callback = nullptr;
    s.aliases.clear();
    s.aliasPointers.clear();
}

LANTHORN_API void PortalRegisterNotify(PortalNotifyProc callback, int user)
{
    Record("PortalRegisterNotify " + std::to_string(user));
    if (callback == nullptr)
        std::abort();   // a usage error of the caller, fatal as in the real library
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.callback = callback;
    s.user = user;
}

LANTHORN_API void PortalLogin(const char16_t* loginName, const char16_t* password, const char16_t* language)
{
    Record("PortalLogin " + Narrow(loginName) + " " + Narrow(password) + " " + Narrow(language));
    Trigger("PortalLogin");
}

#ifndef PORTAL_TEST_PARTIAL
LANTHORN_API void PortalLoginSecondaryAuth(const char16_t* code)
{
    Record("PortalLoginSecondaryAuth " + Narrow(code));
}
#endif

LANTHORN_API const PortalUuid* PortalGetUserId()
{
    Record("PortalGetUserId");
    return &S().userId;
}

LANTHORN_API void PortalListGameAccounts(const char16_t* gameCode)
{
    Record("PortalListGameAccounts " + Narrow(gameCode));
    Trigger("PortalListGameAccounts");
}

LANTHORN_API void PortalRequestGameToken(const char16_t* gameCode, const char16_t* accountAlias)
{
    Record("PortalRequestGameToken " + Narrow(gameCode) + " " + Narrow(accountAlias));
    Trigger("PortalRequestGameToken");
}

LANTHORN_API void PortalCancelLogin()
{
    Record("PortalCancelLogin");
    State& s = S();
    PortalNotifyProc callback = nullptr;
    int user = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        callback = s.callback;
        user = s.user;
    }
    const PortalResult cancelled {PORTAL_RESULT_CANCELLED, 0, 0, 0};
    if (callback != nullptr)
        callback(PORTAL_NOTIFY_LOGIN, sizeof cancelled, &cancelled, user);
}

#ifndef PORTAL_TEST_PARTIAL
LANTHORN_API void PortalGetGameAccountList(PortalGameAccountList* out)
{
    Record("PortalGetGameAccountList");
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    *out = PortalGameAccountList {};
    out->aliases = s.aliasPointers.empty() ? nullptr : s.aliasPointers.data();
    out->count = uint32_t(s.aliasPointers.size());
}
#endif

} // extern "C"
