// HostFault: the exception the Host throws where the platform would raise a
// structured exception (an access violation inside a driver, say). Callers
// that guard a platform call the way the game guards its driver calls catch
// it. Nothing in the Host throws it on its own: only fault injection by a
// test (a recording fake told to fault in a given call) does.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class HostFault final : public std::exception {
public:
    // `where`: the call that faulted (for the log); `code`: the platform's
    // exception code (0xC0000005, an access violation, unless the test says).
    explicit HostFault(std::string where, uint32_t code = 0xC0000005u);
    const char* what() const noexcept override;
    uint32_t Code() const noexcept { return m_code; }

private:
    std::string m_where;
    uint32_t m_code;
};
