// GcCreateAccount: the account-creation request (request 0). Accounts are
// created outside the client: the authentication protocol has no message
// that creates one, so the request is never sent. It is answered at once as
// a request whose connection cannot be made (code 58), with the account
// name it would have used (the e-mail address, A-Z lower-cased, at most 63
// characters), so the creation wizard shows that failure. The password is
// neither kept nor logged.
#include <cstring>

#include "Base/rtl/Log.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"

namespace {
constexpr uint32_t kCannotConnect = 58;
constexpr uint32_t kAccountChars = 64;
} // namespace

void GcCreateAccount(const char16_t* email, const char16_t* /*password*/)
{
    LogMsg(LOG_LEVEL_WARNING, "GcCreateAccount: accounts are created outside the client; answered with code %u", kCannotConnect);
    GcCreateAccountRecord record;
    std::memset(&record, 0, sizeof record);
    record.result = kCannotConnect;
    for (uint32_t i = 0; email != nullptr && i + 1 < kAccountChars && email[i] != 0; ++i) {
        const char16_t c = email[i];
        record.account[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    GcPostNotify(GC_NOTIFY_CREATE_ACCOUNT, &record, sizeof record);
}
