// The content alert, for the options window's end-to-end tests: the
// graphics page (tab 1) shows it only when no display mode can be used,
// which these tests never reach; it is logged as the real alert would show it.
#include <cstdint>

#include "Base/rtl/Log.h"

void AlertShow(const char* message, uint32_t linkKind)
{
    LogMsg(LOG_LEVEL_WARNING, "AlertShow(%s, %u)", message != nullptr ? message : "", linkKind);
}
