// The desktop's close on a termination signal: the first SIGTERM or SIGINT
// the process gets closes its shown windows as the desktop's close button
// does (WM_CLOSE to each shown window that has a system menu), so the
// program ends by its own quit path; a second one has the signal's default
// effect. Stands for the console control handler and the session's end
// notice of Windows (CTRL_C_EVENT, CTRL_CLOSE_EVENT: a window closed by the
// system rather than a killed process).
#pragma once

// Installs the handlers (once; later calls do nothing). The messages are
// posted from a thread of the Host woken by the signal, never inside the
// handler. When the process shows no such window when the signal comes,
// the signal has its default effect at once.
void HostCloseWindowsOnSignal();

// For tests: how many signals the watching thread has handled.
unsigned HostCloseSignalsHandled();
