// The music plug-in's file check. Stands for the check of a DLL's security
// descriptor before LoadLibrary: the plug-in's path comes from a registry
// value that any program of the user can write, so a library is loaded only
// when nobody but its owner (the user or root) can have replaced it.
#pragma once

// True when path (UTF-8) names a regular file that, with the folder holding
// it (both after resolving symbolic links), belongs to the effective user or
// to root and is writable neither by group nor by others. Thread-safe.
bool HostAudioPluginFileIsProtected(const char* path);
