// The call log shared by the recording fakes of the account, guild, trade,
// cut-scene, gadget and context functions in this folder's tests. Each call
// is one line: "Name(arg,arg,...)" for the stubs' functions (the notation of
// charstub.py), "Name <record hex>" for the directly registered handlers
// (the record's bytes, its size taken from the registered layout and the
// received Repeat count).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The calls recorded since the last clear, oldest first.
const std::vector<std::string>& CliFakeCalls();
// Forgets the recorded calls.
void CliFakeClear();
// Records one line.
void CliFakeRecord(const std::string& line);
// Records "name <hex of the handler record>" for a directly registered
// handler of group (the record's code picks the layout); returns 1.
uint32_t CliFakeRecordHandler(const char* name, const char* group, const void* record);
// "hex" of UTF-16 units in quotes, or null (charstub.py's text notation).
std::string CliFakeText(const char16_t* text);
