// What the end-to-end tests on the headless device share: the archive name
// of a file id, the log on the test's output and the software device's
// environment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/rtl/Log.h"
#include "Host/Gfx/HostGfxTest.h"
#include "TestSupport/KvHeadlessGl.h"

namespace mdldev {

// The two-character archive name of a file id.
inline std::u16string Encoded(uint32_t id) {
    std::u16string name;
    name.push_back(char16_t((id - 1) % 65280 + 256));
    name.push_back(char16_t((id - 1) / 65280 + 256));
    return name;
}

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// The log lines go to the test's output.
inline void LogOnStderr(int32_t, const char16_t* text) {
    std::string line;
    for (const char16_t* c = text; *c; ++c)
        line.push_back(*c < 128 ? char(*c) : '?');
    std::fprintf(stderr, "%s\n", line.c_str());
}

// No desktop: the headless Host on Mesa's software rasteriser, with every
// device fault failing the test; the log on the test's output (the caller
// removes LogOnStderr when it ends).
inline void UseHeadlessDevice() {
    KvUseHeadlessGl("");
    HostGfxTestSetStrict(true);
    LogAddSink(LogOnStderr);
}

}  // namespace mdldev
