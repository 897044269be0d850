// Placeholder of the account-creation request (request 0). The account
// protocol's tables hold no client message that creates an account, so the
// request cannot be sent: it is answered at once as a request whose
// connection cannot be made (code 58), with the account name it would have
// used, so the creation wizard shows that failure. Logs once; the password
// is neither kept nor logged.
#include <atomic>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"

namespace {
std::atomic<bool> g_logged{false};
constexpr uint32_t kCannotConnect = 58;
} // namespace

void GcCreateAccount(const char16_t* email, const char16_t* /*password*/)
{
    if (!g_logged.exchange(true)) LogMsg(1, "GcCreateAccount: not available yet (no account-creation message)");
    GcCreateAccountRecord record;
    std::memset(&record, 0, sizeof record);
    record.result = kCannotConnect;
    for (uint32_t i = 0; email != nullptr && i + 1 < 64 && email[i] != 0; ++i) {
        const char16_t c = email[i];
        record.account[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    GcPostNotify(GC_NOTIFY_CREATE_ACCOUNT, &record, sizeof record);
}
