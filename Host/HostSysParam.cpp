// The work area and sticky-keys records.
#include "Host/HostSysParam.h"

#include <mutex>

#include "Host/HostInput.h"
#include "Host/HostTypes.h"

namespace {

// The bits combine to 0x1E, with HOST_SKF_STICKYKEYSON clear; the initial state and
// HostSysParamReset share this value.
constexpr uint32_t kDefaultStickyKeys =
    HOST_SKF_AVAILABLE | HOST_SKF_HOTKEYACTIVE | HOST_SKF_CONFIRMHOTKEY | HOST_SKF_HOTKEYSOUND;

// Each function below holds lock while it touches these fields; workArea counts only while
// workAreaSet is true.
struct State {
    std::mutex lock;
    bool workAreaSet = false;
    HostRect workArea{};
    uint32_t stickyFlags = kDefaultStickyKeys;
    uint32_t stickySets = 0;
};

State& S()
{
    static State state;
    return state;
}

}   // namespace

bool HostGetWorkArea(HostRect* rect)
{
    if (!rect) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.workAreaSet) {
        *rect = s.workArea;
        return true;
    }
    // The screen size is asked for on each call rather than stored, and lock is held meanwhile, so
    // HostGetScreenSize must not call back into these functions.
    int32_t width = 0, height = 0;
    HostGetScreenSize(&width, &height);
    *rect = {0, 0, width, height};
    return true;
}

bool HostSetWorkArea(const HostRect* rect)
{
    // Zero or negative extents fail before the record is touched: left 10 with right 10 is
    // refused. Null skips the test.
    if (rect && (rect->right <= rect->left || rect->bottom <= rect->top)) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Null only clears the flag; the old rectangle stays but is no longer read.
    s.workAreaSet = rect != nullptr;
    if (rect)
        s.workArea = *rect;
    return true;
}

bool HostGetStickyKeys(HostStickyKeys* keys)
{
    // The caller must fill in size even for a read.
    if (!keys || keys->size != sizeof(HostStickyKeys)) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    keys->flags = s.stickyFlags;
    return true;
}

bool HostSetStickyKeys(const HostStickyKeys* keys)
{
    if (!keys || keys->size != sizeof(HostStickyKeys)) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.stickyFlags = keys->flags;
    // Counts every accepted call, even one that leaves the flags unchanged.
    ++s.stickySets;
    return true;
}

uint32_t HostStickyKeysSetCount()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.stickySets;
}

void HostSysParamReset()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.workAreaSet = false;
    s.workArea = {};
    s.stickyFlags = kDefaultStickyKeys;
    s.stickySets = 0;
}
