// Helpers shared by the executive's tests.
#pragma once

#include "Base/platform/ExeThread.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Log.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "TestSupport/KvWait.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

// Polls a condition in real time; true when it held within limitMs.
template <typename F>
bool WaitUntil(F condition, int limitMs = kvtest::kWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A call made on a thread of its own, which the test expects to block: the
// test waits until the thread has come to a Host wait before it checks that
// the call has not returned, then lets it go and joins it.
class BlockingCall {
public:
    explicit BlockingCall(std::function<void()> call)
        : thread_([this, call] {
              id_ = HostThreadGetCurrentId();
              call();
              returned_ = true;
          })
    {
    }
    ~BlockingCall()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // Whether the thread came to a wait (within ten seconds).
    bool AwaitWaiting() { return WaitUntil([&] { return id_ != 0; }) && HostThreadAwaitWaiting(id_, kvtest::kWaitMs); }
    bool Returned() const { return returned_; }
    void Join() { thread_.join(); }

private:
    std::atomic<uint32_t> id_ {0};
    std::atomic<bool> returned_ {false};
    std::thread thread_;
};

// Ends a child process that hangs, so a regression fails instead of blocking.
inline void ExitAfter(int seconds, int code)
{
    std::thread([=] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::_Exit(code);
    }).detach();
}

// Makes a fresh temporary folder the application folder and returns the
// crash report log's path. For child processes only: the folder is set
// once per process. The folder is named after the tag and the build tree,
// and, for a child that reads its reports back, after the process too (so
// copies of the tests running side by side do not mix their reports; such
// a child removes it with RemoveAppFolder).
// The report log's path that UseTempAppFolder(tag) gives (without perProcess).
inline std::string UseTempAppFolderPath(const std::string& tag)
{
    namespace fs = std::filesystem;
    const std::string name = "kv-exe-" + tag + "-" + std::to_string(std::hash<std::string>()(KV_BINARY_DIR));
    return (fs::temp_directory_path() / name / "Veyranth.log").string();
}

inline std::string UseTempAppFolder(const std::string& tag, bool perProcess = false)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::path(UseTempAppFolderPath(tag)).parent_path();
    if (perProcess)
        folder += "-" + std::to_string(::getpid());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    ExeSetAppFolder(folder.u16string().c_str());
    return (folder / "Veyranth.log").string();
}

// Removes the folder of a report log made by UseTempAppFolder.
inline void RemoveAppFolder(const std::string& report)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(report).parent_path(), ignored);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The lines logged while f runs.
template <typename F>
std::vector<std::u16string> LinesLoggedBy(F f)
{
    LogReader* reader = LogReaderOpen(0);
    f();
    std::vector<std::u16string> lines;
    while (const char16_t* line = LogReaderNext(reader, nullptr))
        lines.emplace_back(line);
    LogReaderClose(reader);
    return lines;
}

// The names the OS shows for this process's threads (/proc/self/task/*/comm).
inline std::vector<std::string> OsThreadNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.push_back(name);
    }
    return names;
}

// The ids of this process's threads that the OS shows with that name.
inline std::vector<uint32_t> OsThreadIds(const std::string& name)
{
    std::vector<uint32_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "comm");
        std::string comm;
        std::getline(in, comm);
        if (comm == name)
            ids.push_back(uint32_t(std::stoul(entry.path().filename().string())));
    }
    return ids;
}

inline size_t CountName(const std::vector<std::string>& names, const std::string& name)
{
    size_t n = 0;
    for (const std::string& each : names)
        n += each == name ? 1 : 0;
    return n;
}
