// CiCommand: the parameter descriptors of the cinematic script commands
// (command bytes 0-94). The cinematic module fills the table at start-up;
// until then every command has none.
#pragma once

#include <cstdint>

constexpr uint32_t CI_COMMAND_COUNT = 95;

// A command's parameter-descriptor list (the cinematic module's own layout).
struct CiCommandParamList;

// The list of command 0-94 (null when none is set); a larger command byte
// (script bytes come from archive files) is logged and gives null.
const CiCommandParamList* CiCommandGetParams(uint32_t command);
// Sets the list of command 0-94 (start-up, by the cinematic module).
void CiCommandSetParams(uint32_t command, const CiCommandParamList* params);
