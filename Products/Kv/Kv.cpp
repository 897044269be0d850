// The client's process entry.
//
// The run-time is ready before main: the static initialisers of the base
// libraries install the fault filter and prepare logging. Main keeps every
// log line from its start in the in-memory log queue (so a crash report can
// show them), logs the start, and ends.
#include "Base/rtl/Log.h"

namespace {

// The program's product name and build number, as the path module will give
// them (PathGetProductName, PathGetBuildNumber).
constexpr const char* kProductName = "Kavrenth";
constexpr unsigned kBuildNumber = 36202;

} // namespace

int main()
{
    LogReader* startupReader = LogReaderOpen(0);
    LogMsg(2, "%s (Kv) build %u starting", kProductName, kBuildNumber);
    LogReaderClose(startupReader);
    return 0;
}
