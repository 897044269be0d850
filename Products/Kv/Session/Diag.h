// Diag: the network diagnostic and its report. A modal dialog runs six
// tests of the player's network (adapters, connections, external address,
// the servers' ports, the routes to a server) on a thread of its own and
// writes what they found to a text report for support.
#pragma once

// Runs the diagnostic with its report written to reportPath (not null; cut
// to 259 characters); returns when its dialog has closed. When the user
// asks for the results at the end, the report is opened with the shell.
// Call from a thread that may own windows; one run at a time.
void DiagRun(const char16_t* reportPath);
// The report's file name, "NetworkDiag.log".
const char16_t* DiagGetLogFileName();
