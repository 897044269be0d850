// The captured command line (see OsCmdLine.h).
#include "Base/platform/OsCmdLine.h"

#include "Base/platform/OsStr.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostText.h"

namespace {

struct CmdLine {
    bool owned;               // text was allocated here
    const char16_t* text;
};

CmdLine s_cmdLine = {false, nullptr};

struct CmdLineInit {
    CmdLineInit() { OsCmdLineInit(); }
    ~CmdLineInit() { OsCmdLineFree(); }
} s_cmdLineInit;

} // namespace

void OsCmdLineInit()
{
    OsCmdLineFree();
    const char16_t* wide = HostGetCommandLineW();
    if (wide != nullptr && wide[0] != 0) {
        s_cmdLine = {false, wide};
        return;
    }
    // The system hands the command line over by its narrow call only. An
    // empty one (a process started without arguments at all) stays empty.
    const char* narrow = HostGetCommandLineA();
    if (narrow == nullptr || narrow[0] == 0)
        return;
    const uint32_t length = StrLen(narrow);
    auto* copy = static_cast<char16_t*>(MEM_ALLOC((size_t(length) + 1) * sizeof(char16_t), 0));
    OsStrFromAnsi(copy, narrow, int32_t(length + 1));
    s_cmdLine = {true, copy};
}

void OsCmdLineFree()
{
    if (s_cmdLine.owned)
        MemFreeVar(s_cmdLine.text);
    s_cmdLine = {false, nullptr};
}

const char16_t* OsGetCommandLine()
{
    return s_cmdLine.text != nullptr ? s_cmdLine.text : u"";
}
