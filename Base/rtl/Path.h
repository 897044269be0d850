// Path: building and taking apart file paths on top of the OS layer's path
// splitting and joining, and the product's fixed facts (its short folder
// name, its name and its build number).
//
// Every routine writes into a buffer of n characters (n > 0), always
// terminated; text that does not fit is cut. Both '\\' and '/' separate
// components on input. Null arguments and n = 0 are assertions.
#pragma once

#include <cstdint>

// Drive and directory of the running executable (with a trailing separator).
void PathGetExeDir(char16_t* out, uint32_t n);
// Joins a directory and a file name (a separator is added when the directory
// lacks one; an empty directory gives the name). out may be either input.
void PathMake(char16_t* out, const char16_t* directory, const char16_t* name, uint32_t n);
// Drive and directory of a path (up to and including its last separator).
// out may be the path.
void PathGetDirectory(char16_t* out, const char16_t* path, uint32_t n);
// The path without the extension of its final component. out may be the path.
void PathRemoveExtension(char16_t* out, const char16_t* path, uint32_t n);
// The path with its extension replaced by extension (with or without its
// dot; empty removes it). out may be the path but not the extension.
void PathSetExtension(char16_t* out, const char16_t* path, const char16_t* extension, uint32_t n);
// The path with the extension added only when its final component has
// none; out may be the path but not the extension.
void PathDefaultExtension(char16_t* out, const char16_t* path, const char16_t* extension, uint32_t n);

// The product's short folder name, "Kv" (the executable and its data archive
// are named from it).
const char16_t* PathGetProductFolder();
// The product name, "Kavrenth".
const char16_t* PathGetProductName();
// The build number of this client, 36202.
uint32_t PathGetBuildNumber();
