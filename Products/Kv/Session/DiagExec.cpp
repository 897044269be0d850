// The network diagnostic's command runner: starts one of the outside tools
// with pipes for its standard handles, copies its output and error lines
// into the report through two "Reader" threads, and ends the program when
// the run is cancelled.
#include "Products/Kv/Session/DiagInternal.h"

#include "Host/HostPipe.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kReadBlock = 8192;
constexpr uint32_t kPathBytes = 4096;

constexpr const char* kToolNames[DIAG_TOOL_COUNT] = {"ip", "ss", "tracepath"};

std::mutex g_toolLock;
std::string g_toolOverride[DIAG_TOOL_COUNT];

// The program to run for a tool: the test's override, else the PATH search
// (which never looks in the current folder or ours).
bool FindTool(DiagTool tool, char* out, size_t n)
{
    {
        std::lock_guard<std::mutex> guard(g_toolLock);
        const std::string& path = g_toolOverride[tool];
        if (!path.empty())
            return HostFindProgram(path.c_str(), out, n);
    }
    return HostFindProgram(kToolNames[tool], out, n);
}

// "<call>() failed <error>\n<system text>".
void WriteFailure(DiagReport* report, const char* call, uint32_t error)
{
    char text[512];
    if (HostFormatMessageA(error, text, sizeof text) == 0)
        std::strcpy(text, "\n");
    DiagReportPrintf(report, "%s() failed %u\n%s", call, error, text);
}

struct Reader {
    HHostPipe pipe;
    DiagReport* report;
};

// Copies whole lines as they come: a partial line waits for the rest, a
// full block without a line end goes as it is, and what is left at the end
// is written with a line end of its own so the next entry starts a line.
uint32_t ReaderThread(void* param)
{
    Reader* reader = static_cast<Reader*>(param);
    std::vector<char> block(kReadBlock);
    uint32_t used = 0;
    uint32_t read = 0;
    while (HostPipeRead(reader->pipe, block.data() + used, kReadBlock - used, &read)) {
        used += read;
        uint32_t end = used;
        while (end > 0 && block[end - 1] != '\n')
            --end;
        if (end == 0 && used == kReadBlock)
            end = used;
        if (end > 0) {
            DiagReportAppend(reader->report, block.data(), end);
            std::memmove(block.data(), block.data() + end, used - end);
            used -= end;
        }
    }
    if (used > 0) {
        block.resize(used);
        block.push_back('\n');
        DiagReportAppend(reader->report, block.data(), used + 1);
    }
    return 0;
}

std::string CommandLine(DiagTool tool, const char* const* arguments)
{
    std::string line = kToolNames[tool];
    for (const char* const* a = arguments; a != nullptr && *a != nullptr; ++a) {
        line += ' ';
        line += *a;
    }
    return line;
}

// The three pipes of the child: [0] its input, [1] output, [2] error; each
// with the child's end and ours.
struct Pipes {
    HHostPipe child[3] = {};
    HHostPipe own[3] = {};

    bool Create()
    {
        for (int i = 0; i < 3; ++i) {
            HHostPipe readEnd = nullptr;
            HHostPipe writeEnd = nullptr;
            if (!HostPipeCreate(&readEnd, &writeEnd))
                return false;
            child[i] = i == 0 ? readEnd : writeEnd;
            own[i] = i == 0 ? writeEnd : readEnd;
        }
        return true;
    }
    void CloseChildEnds()
    {
        for (HHostPipe& end : child) {
            HostPipeClose(end);
            end = nullptr;
        }
    }
    ~Pipes()
    {
        CloseChildEnds();
        for (HHostPipe end : own)
            HostPipeClose(end);
    }
};

// Waits for the program or the cancel event; ends the program when
// cancelled or when the wait fails. True when it ended by itself.
bool WaitForEnd(HHostObject process, HHostObject cancel, const std::string& line, DiagReport* report)
{
    const HHostObject handles[2] = {process, cancel};
    const uint32_t result = HostWaitForMultiple(cancel != nullptr ? 2 : 1, handles, false, HOST_INFINITE);
    if (result == HOST_WAIT_OBJECT_0)
        return true;
    if (result != HOST_WAIT_OBJECT_0 + 1)
        DiagReportPrintf(report, "'%s' failed to end\n", line.c_str());
    HostChildTerminate(process, 1);
    HostWaitForSingle(process, HOST_INFINITE);
    return false;
}

} // namespace

void DiagTestSetTool(DiagTool tool, const char* program)
{
    if (tool >= DIAG_TOOL_COUNT)
        return;
    std::lock_guard<std::mutex> guard(g_toolLock);
    g_toolOverride[tool] = program != nullptr ? program : "";
}

void DiagExec(DiagTool tool, const char* const* arguments, DiagReport* report, HHostObject cancel)
{
    const std::string line = CommandLine(tool, arguments);
    DiagReportPrintf(report, "*--> %s <--*\n", line.c_str());
    char program[kPathBytes];
    if (!FindTool(tool, program, sizeof program)) {
        DiagReportPrintf(report, "'%s' is not available: the program '%s' was not found\n", line.c_str(),
                         kToolNames[tool]);
        return;
    }
    Pipes pipes;
    if (!pipes.Create()) {
        WriteFailure(report, "CreatePipe", HostGetLastError());
        return;
    }
    std::vector<const char*> argv = {kToolNames[tool]};
    for (const char* const* a = arguments; a != nullptr && *a != nullptr; ++a)
        argv.push_back(*a);
    argv.push_back(nullptr);
    const HHostObject process = HostChildStart(program, argv.data(), pipes.child[0], pipes.child[1], pipes.child[2]);
    if (process == nullptr) {
        WriteFailure(report, "Exec", HostGetLastError());
        return;
    }
    pipes.CloseChildEnds();
    // The tools read nothing: their input ends at once.
    HostPipeClose(pipes.own[0]);
    pipes.own[0] = nullptr;

    Reader readers[2] = {{pipes.own[1], report}, {pipes.own[2], report}};
    HHostObject threads[2] = {};
    for (int i = 0; i < 2; ++i) {
        threads[i] = HostThreadCreate(ReaderThread, &readers[i], 0, 0, nullptr);
        if (threads[i] == nullptr)
            WriteFailure(report, "ThreadCreate", HostGetLastError());
        else
            HostThreadSetName(threads[i], "Reader");
    }
    bool byItself = false;
    if (threads[0] == nullptr || threads[1] == nullptr) {
        // Nobody would drain a pipe: stop the program rather than let it block.
        HostChildTerminate(process, 1);
        HostWaitForSingle(process, HOST_INFINITE);
    } else {
        byItself = WaitForEnd(process, cancel, line, report);
    }
    for (HHostObject thread : threads) {
        if (thread == nullptr)
            continue;
        HostWaitForSingle(thread, HOST_INFINITE);
        HostHandleClose(thread);
    }
    uint32_t code = 0;
    if (byItself && HostChildGetExitCode(process, &code) && code != 0)
        DiagReportPrintf(report, "'%s' exit code %d\n", line.c_str(), static_cast<int32_t>(code));
    HostHandleClose(process);
}
