// Helpers of the download service's tests: a log sink that keeps every line.
#pragma once

#include "Base/rtl/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace content {

// Keeps the lines logged while it exists (as ASCII text).
class LogCapture {
public:
    LogCapture()
    {
        Instance() = this;
        LogAddSink(Sink);
    }
    ~LogCapture()
    {
        LogRemoveSink(Sink);
        Instance() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }
    // The lines that contain text.
    int Count(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const std::string& line : m_lines)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    static LogCapture*& Instance()
    {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static void Sink(int32_t, const char16_t* text)
    {
        LogCapture* self = Instance();
        if (self == nullptr)
            return;
        std::string line;
        for (const char16_t* p = text; *p != 0; ++p)
            line += static_cast<char>(*p < 0x80 ? *p : '?');
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_lines.push_back(line);
    }

    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace content
