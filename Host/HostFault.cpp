/*
 * Keeps the call's name and code for whoever catches the exception.
 */
#include "Host/HostFault.h"

#include <utility>

HostFault::HostFault(std::string where, uint32_t code) : m_where(std::move(where)), m_code(code) {}

// The pointer is valid only while this object lives.
const char* HostFault::what() const noexcept { return m_where.c_str(); }
