// Built-in texts: the 61 texts compiled into the client, usable before the
// data archive is open (the download windows, the installer, the crash
// dialog, the alerts).
#pragma once

#include <cstdint>

// The number of built-in texts (ids 0-60).
constexpr uint32_t CONST_TXT_EMB_COUNT = 61;

// The built-in narrow text id (0-60; above is an assertion) in the ANSI code
// page of the user's language, chosen by the code-page group and the user
// language; the default (English) text otherwise. Never null.
const char* ConstGetTxtEmb(uint32_t id);
