// Fc: the file-server client of the download service.
#pragma once

#include <cstdint>

// The port of the client's server connections: 6112 unless the download
// settings name another, then the port of the last file server that answered.
uint32_t FcGetClientPort();
