// File-system services the crash reporter and the application folder need.
// Stands for SHCreateDirectoryEx (a folder with its parents) and for the
// CreateFile(OPEN_ALWAYS) + SetFilePointer(FILE_END) + WriteFile sequence
// that appends a block of text to a log file.
//
// Differences from Windows: paths are the platform's narrow (UTF-8) paths;
// an appended file is shared for reading as Windows would allow with
// FILE_SHARE_READ (Linux never locks it against other writers either).
// Neither call allocates from the heap, so a crash report may use them.
#pragma once

#include "Host/HostTypes.h"

// Creates the folder and every missing parent. True when the folder exists
// afterwards (also when it existed before); false when it cannot be made or
// a file of that name stands in the way. Accepts '/' and '\\' as separators.
bool HostExtraCreateDirectories(const char* path);

// Appends size bytes to the file, creating it (mode 0644) when missing.
// False when the file cannot be opened or not every byte was written.
bool HostExtraFileAppend(const char* path, const void* data, size_t size);
