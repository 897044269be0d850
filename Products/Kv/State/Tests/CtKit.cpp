// Recording fakes of the chat modules' neighbours (CtKit.h).
#include "Products/Kv/State/Tests/CtKit.h"

#include <cstring>

#include "Products/Kv/Shell/Pref.h"

// Stands in for session and preference calls with one shared global: tests set the answers in it
// beforehand, and logins are recorded there until Reset clears them.
CtKit g_ctKit;

void GcLogin(const char16_t* account, const char16_t* password, const char16_t* characterName,
             const char16_t* securityCode, uint32_t libraryMode)
{
    // One non-null argument is enough to record "given", for example "GcLogin(given,1)".
    const bool reuse = account == nullptr && password == nullptr && characterName == nullptr && securityCode == nullptr;
    g_ctKit.calls.push_back(std::string("GcLogin(") + (reuse ? "stored," : "given,") + std::to_string(libraryMode) +
                            ")");
}

uint32_t GcGetFriend(const uint8_t id[16], GcFriendRecord* out)
{
    for (const GcFriendRecord& record : g_ctKit.friends) {
        // All 16 bytes must match; the first of duplicates wins, and without a match out stays
        // untouched.
        if (std::memcmp(record.id, id, 16) == 0) {
            *out = record;
            return 1;
        }
    }
    return 0;
}

int32_t GcGetMotdState() { return g_ctKit.motdState; }

uint32_t PrefGetFlag(uint32_t index)
{
    // Uses find because operator[] would insert the missing index.
    const auto found = g_ctKit.prefFlags.find(index);
    return found != g_ctKit.prefFlags.end() ? found->second : 0;
}
