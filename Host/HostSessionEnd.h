// HostSessionEnd: stands in for the desktop session asking a program to end
// (logoff, shutdown, the task manager's "End task"): Windows sends WM_CLOSE
// to the program's top-level windows. Here the request is SIGTERM (or
// SIGINT from a terminal): after HostSessionEndWatch, each such signal
// posts WM_CLOSE to every live window of the process, so the program ends
// through its own close handling. Differs: the request is a signal, and
// there is no WM_QUERYENDSESSION round.
#pragma once

// Installs the SIGTERM and SIGINT handlers and starts the watching thread
// (once per process; later calls do nothing). Any thread.
void HostSessionEndWatch();
