// How long a test waits in real time for what another thread or process
// delivers (a reply, a log line, a thread coming to its wait). The bound is
// far above the work, so that it runs out only when the awaited thing cannot
// happen, not when the machine is slow: a loaded machine under the
// sanitizers can take a hundred times longer than an idle one. Tests that
// can drive time themselves use the Host's manual clock instead; CTest's
// time limit of each test program stays the backstop.
#pragma once

namespace kvtest {

inline constexpr int kWaitMs = 180000;

} // namespace kvtest
