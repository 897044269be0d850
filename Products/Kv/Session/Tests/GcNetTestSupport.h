// Helpers of the connection-layer and server-record tests: an event context
// stepped by hand on the test thread (the executive's pool is replaced by
// fakes), a log sink that keeps every line, loopback addresses, and the
// scripted Python test servers (game_server.py, auth_server.py) with their
// transcripts.
#pragma once

#include "Base/platform/ExeAddr.h"
#include "Base/platform/ExeTime.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Host/Tests/HostPyServer.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace gcnet {

// Runs one step of a context, then checks the condition, until it holds (real
// time, at most limitMs). What the step waits for comes from other threads and
// processes (sockets, servers), so between rounds the thread gives them a
// millisecond instead of spinning.
template <typename S, typename F>
bool StepContextUntil(S step, F condition, int limitMs = kvtest::kWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        step();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline void FakeAdd(EvtPoolCallback) {}
inline void FakeRemove(EvtPoolCallback) {}
inline void FakeQuit() {}
inline constexpr EvtExeHooks kFakeHooks = {FakeAdd, FakeRemove, FakeQuit};

// Every logged line, as UTF-8 (ASCII) text.
struct LogLines {
    std::mutex lock;
    std::vector<std::string> lines;
};
inline LogLines& Logged()
{
    static LogLines logged;
    return logged;
}
inline void LogSinkProc(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* p = text; *p != 0; ++p)
        line += static_cast<char>(*p < 0x80 ? *p : '?');
    std::lock_guard<std::mutex> guard(Logged().lock);
    Logged().lines.push_back(line);
}
// Registers the sink once per process and forgets the lines logged so far.
inline void ResetLogged()
{
    static const bool added = (LogAddSink(LogSinkProc), true);
    (void)added;
    std::lock_guard<std::mutex> guard(Logged().lock);
    Logged().lines.clear();
}
// Lines containing text.
inline int CountLogged(const std::string& text)
{
    std::lock_guard<std::mutex> guard(Logged().lock);
    int n = 0;
    for (const std::string& line : Logged().lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

inline NetAddr Loopback(uint16_t port)
{
    NetAddr a {};
    a.family = ADDR_FAMILY_INET;
    a.port = static_cast<uint16_t>((port >> 8) | (port << 8));
    a.address = 0x0100007Fu;   // 127.0.0.1 in network order
    return a;
}

// A context stepped by hand; handlers run on the test thread.
class ManualContext {
public:
    explicit ManualContext(uint32_t flags = 0)
    {
        EvtSetExeHooks(&kFakeHooks);
        context_ = EvtCreateContext(flags, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    ~ManualContext()
    {
        PropSetContext(nullptr);
        EvtRequestQuit();
        for (int i = 0; i < 8 && context_ != nullptr; ++i)
            Step();
        PropSetContext(nullptr);
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
    }
    ManualContext(const ManualContext&) = delete;
    ManualContext& operator=(const ManualContext&) = delete;

    CEvtContext* Get() const { return context_; }

    // Runs f with the context current, as inside one of its handlers.
    template <typename F>
    void Inside(F f)
    {
        PropSetContext(EvtContextProp(context_));
        f();
        PropSetContext(nullptr);
    }

    // One step: dispatches what was posted.
    void Step()
    {
        if (context_ == nullptr)
            return;
        if (EvtContextStep(context_, ExeTimeGetMs()) == 0)
            context_ = nullptr;
        PropSetContext(nullptr);
    }

    // Steps until the condition holds (real time, at most limitMs).
    template <typename F>
    bool StepUntil(F condition, int limitMs = kvtest::kWaitMs)
    {
        return StepContextUntil([this] { Step(); }, condition, limitMs);
    }

private:
    CEvtContext* context_ = nullptr;
};

// Two hex digits a byte of bytes[0, n).
inline std::string Hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < n; ++k) {
        out += digits[bytes[k] >> 4];
        out += digits[bytes[k] & 15];
    }
    return out;
}

// The lines of text.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The python3 program that runs the scripted test server script (a file of
// this folder: game_server.py, auth_server.py) with a JSON scenario, the
// stop file of HostPyServer as its first argument.
inline HostPyServer::Raw ServerScript(const char* script, const std::string& scenario)
{
    return HostPyServer::Raw {std::string("import runpy, sys\nscript = '" KV_SOURCE_DIR "/Products/Kv/Session/Tests/") +
                              script + "'\nsys.argv = [script, sys.argv[1], r'''" + scenario +
                              "''']\nrunpy.run_path(script, run_name='__main__')\n"};
}

// The transcript lines in the output of auth_server.py: its lines without
// the JSON lines (and empty ones).
inline std::vector<std::string> AuthTranscriptLines(const std::string& output)
{
    std::vector<std::string> lines;
    for (const std::string& line : Lines(output)) {
        if (!line.empty() && line[0] != '{')
            lines.push_back(line);
    }
    return lines;
}

// The scripted authentication test server (Tests/auth_server.py) with a
// JSON scenario; Finish stops it and returns its transcript lines (the JSON
// lines left out).
class AuthScenario {
public:
    explicit AuthScenario(const std::string& scenario) : server_(ServerScript("auth_server.py", scenario)) {}
    uint16_t Port() const { return server_.Port(); }
    std::vector<std::string> Finish() { return AuthTranscriptLines(server_.Finish()); }

private:
    HostPyServer server_;
};

// The fake account service with its login side (Debian's python3, which has
// python3-cryptography; Services/StsInetSocket/Tests/fake_account_service.py):
// the scenario's player (by default "alice" with the password "password123")
// and game accounts; it prints the requests it served.
inline HostPyServer::Raw AccountService(const std::string& scenarioJson)
{
    return HostPyServer::Raw {"import os, sys\n"
                              "if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):\n"
                              "    os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)\n"
                              "sys.path.insert(0, r'''" KV_SOURCE_DIR "/Services/StsInetSocket/Tests''')\n"
                              "import fake_account_service\n"
                              "fake_account_service.main(['', r'''" + scenarioJson + "''', sys.argv[1]])\n"};
}

// The lines that begin with prefix.
inline std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}

}  // namespace gcnet
