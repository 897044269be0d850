// UiContext: see the header.
#include "Products/Kv/Ui/UiContext.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Time.h"
#include "Products/Kv/Ui/UiContextNeighbours.h"
#include "Products/Kv/UiCtl/UiDistrictCounts.h"

namespace {

UiContext* g_context = nullptr;

// Both times start equal, so the reminder counts from the same minute as the play time.
void Stamp(UiContext* c)
{
    const uint32_t minute = TimeGetMinutes();
    c->startMinute = minute;
    c->reminderMinute = minute;
}

} // namespace

void UiContextCreate()
{
    ED_ASSERT_MSG(g_context == nullptr, "UiContextCreate: created twice");
    // Should execution go on past the assertion, the existing context and its neighbours are left
    // alone.
    if (g_context != nullptr) return;
    g_context = new UiContext {};
    Stamp(g_context);
    UiDistrictCountsCreate();
    GmContextCreate();
    AtnContextCreate();
    GuildContextCreate();
    GmHelpCreateLists();
    ObContextCreate();
    GmPersonCreateCollector();
}

void UiContextDestroy()
{
    if (g_context == nullptr) return;
    UiDistrictCountsDestroy();
    GmContextDestroy();
    // The record goes last, so UiContextGet still works while the other contexts are being
    // destroyed.
    delete g_context;
    g_context = nullptr;
}

UiContext* UiContextGet()
{
    ED_ASSERT_MSG(g_context != nullptr, "UiContextGet: no UI context");
    return g_context;
}

void UiContextSetAccount(const uint32_t account[4])
{
    ED_ASSERT(account != nullptr);
    UiContext* const c = UiContextGet();
    if (c == nullptr || account == nullptr) return;
    // An unchanged identity returns here, before anything is cleared, so the play time keeps
    // running.
    if (std::memcmp(c->account, account, sizeof c->account) == 0) return;
    // The old account's data is cleared before the new identity is stored.
    UiDistrictCountsClear();
    GmContextReset();
    std::memcpy(c->account, account, sizeof c->account);
    Stamp(c);
}
