// The recording model unpacker of the model tests (MdlBloatFake.cpp): each
// call is recorded by file id, and an id given an output has that output
// written as its unpacked stream (stream 2), as the unpacker would.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

extern std::vector<uint32_t> g_bloatCalls;
extern std::map<uint32_t, std::vector<uint8_t>> g_bloatOutput;
