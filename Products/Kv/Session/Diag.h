// Diag: the network diagnostic and its report.
#pragma once

// Runs the diagnostic with its report written to reportPath; returns when
// its dialog has closed.
void DiagRun(const char16_t* reportPath);
// The report's file name, "NetworkDiag.log".
const char16_t* DiagGetLogFileName();
