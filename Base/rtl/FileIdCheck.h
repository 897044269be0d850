// The check of a file id from outside the process (server data, archive
// records) before it is named: FileIdEncode asserts on an id it cannot
// encode. Defined in File.cpp beside the encoder.
#pragma once

#include <cstdint>

// Whether FileIdEncode takes id (1 to 65280 * 65280).
bool FileIdIsNameable(uint32_t id);
