// Copy and paste of Unicode text through the system clipboard, opened
// without an owner window. Used from the main context's thread.
#pragma once

#include <cstdint>

struct Array;

// Pastes: appends at most n - 1 characters of the clipboard's Unicode text
// and then a terminator (in every case) to text, an empty Array of
// char16_t; returns the characters placed, terminator included. n >= 1.
uint32_t OsClipboardGetText(uint32_t n, Array* text);
// Copies: empties the clipboard and places the text (with its terminator)
// on it. False when the clipboard could not be opened or closed again.
bool OsClipboardSetText(const char16_t* text);
