// Every log line of any level, kept while a test runs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace sndlog {

// Keeps log lines as narrow text that tests can search by substring. The lock covers writing,
// searching and clearing, so lines may arrive from another thread. Being inline, the list is
// shared by the program's test files, hence the need to clear it first.
inline std::mutex g_lock;
inline std::vector<std::string> g_lines;
inline void Sink(int32_t, const char16_t* text)
{
    std::string narrow;
    for (const char16_t* p = text; *p; ++p) narrow += char(*p < 128 ? *p : '?');
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.push_back(narrow);
}
inline bool Logged(const std::string& part)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (const std::string& line : g_lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}
inline void Clear()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.clear();
}

} // namespace sndlog
