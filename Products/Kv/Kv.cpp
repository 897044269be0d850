// The client's process entry: the client main on this thread, then the
// thread waits in the executive until the last event context has ended, then
// the exit sequence. The run-time is ready before main: the static
// initialisers of the base libraries install the fault filter and prepare
// logging.
#include "Base/platform/ExeIo.h"
#include "Products/Kv/Shell/MainCli.h"

int main()
{
    MainRun();
    ExeIoRun();
    MainExit();
    return 0;
}
