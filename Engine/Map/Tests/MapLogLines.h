// The log lines written while a LogLines is alive, counted by a text they
// hold: the map tests check that a message was (or was not) logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/rtl/Log.h"

namespace maptest {

class LogLines {
public:
    LogLines() : reader_(LogReaderOpen(0)) {}
    ~LogLines() { LogReaderClose(reader_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    // The lines logged since the last call that hold text.
    size_t Count(const std::u16string& text)
    {
        size_t n = 0;
        int32_t level = 0;
        while (const char16_t* line = LogReaderNext(reader_, &level))
            n += std::u16string(line).find(text) != std::u16string::npos;
        return n;
    }

private:
    LogReader* reader_;
};

} // namespace maptest
