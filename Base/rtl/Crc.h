// Crc: the standard CRC-32 (ISO-HDLC, as zlib computes it: reflected
// polynomial 0xEDB88320, value inverted before and after) of archive data
// and downloads.
#pragma once

#include <cstdint>

// The CRC-32 of n more bytes, continuing from previous (0 to start): the
// CRC of a whole is CrcCompute(CrcCompute(0, a, na), b, nb). data may be
// null only when n is 0.
uint32_t CrcCompute(uint32_t previous, const void* data, uint32_t n);
