// The process's command line, captured once at start-up as wide text.
#pragma once

// Captures the command line: the system's wide command line, or, when that
// is missing or empty (narrow mode), an allocated wide copy of the narrow
// one. Runs from a static initialiser before main; calling it again
// recaptures (tests that change the system's version word).
void OsCmdLineInit();
// Frees an allocated copy (at exit); the command line is empty afterwards.
void OsCmdLineFree();
// The captured command line (empty text when none); valid until OsCmdLineFree.
const char16_t* OsGetCommandLine();
