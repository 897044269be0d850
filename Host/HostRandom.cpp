// Random bytes from getrandom (see HostRandom.h).
#include "Host/HostRandom.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<bool> s_failing{false};
constexpr uint32_t kErrorGenFailure = 31;   // ERROR_GEN_FAILURE
}

bool HostRandomBytes(void* buffer, size_t size)
{
    // A null buffer passes only with size 0; the loop below then never runs and the result is
    // true.
    if (s_failing.load() || (buffer == nullptr && size != 0)) {
        HostSetLastError(kErrorGenFailure);
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // One call may give fewer bytes than asked for, so each pass asks for the rest, behind
        // what is filled.
        const ssize_t n = getrandom(out + done, size - done, 0);
        if (n < 0) {
            // A signal interrupted the call; ask again.
            if (errno == EINTR)
                continue;
            HostSetLastError(kErrorGenFailure);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void HostRandomSetFailure(bool fail)
{
    s_failing.store(fail);
}
