// The fixture of UiFrontTestKit.h.
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"

#include <cstring>

#include "Host/HostText.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiLanguage.h"

namespace {

// While negative, ListenerProc leaves the asker's output untouched, so the asker keeps whatever it
// had put there.
int32_t g_screen = -1;
std::vector<UiFrontHeard> g_heard;

uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Handled ahead of the recording branch, so screen questions never show up in Heard.
    if (record->message == UI_MSG_SCREEN_MODE) {
        if (g_screen >= 0 && out != nullptr) *static_cast<int32_t*>(out) = g_screen;
        return 0;
    }
    if (record->message == FR_MSG_TEXT_SET || record->message >= 0x10000000u) {
        UiFrontHeard heard {record->message, {0, 0}, {}};
        if (arg != 0) {
            // A URL is copied as text; for other messages a non-zero argument must point to at
            // least 8 readable bytes, and a zero one leaves the words at 0.
            if (record->message == UI_MSG_OPEN_URL)
                heard.text = reinterpret_cast<const char*>(arg);
            else
                std::memcpy(heard.words.data(), reinterpret_cast<const void*>(arg), 8);
        }
        g_heard.push_back(heard);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

void UiFrontTest::SetUp()
{
    UiKitTest::SetUp();
    UiFrontReset();
    UiLanguageResetState();
    HostSetUserLocale(0x0409, 1);
    g_screen = -1;
    g_heard.clear();
    listener = FrCreate(0, 0, 900, ListenerProc, 0, u"UiFrontListener");
    FrRegisterMsg(listener, UI_MSG_SCREEN_MODE);
    // Cleared last, so a test's record starts without calls made during set-up.
    UiKitSessionCalls().clear();
}

void UiFrontTest::TearDown()
{
    UiLanguageResetState();
    HostSetUserLocale(0x0409, 1);
    UiKitTest::TearDown();
    // Reset after the kit's teardown, so the fakes keep the test's answers while that runs.
    UiFrontReset();
}

void UiFrontTest::SetScreen(int32_t code) { g_screen = code; }

// Call it before the action under test, and only for messages that ListenerProc records; others go
// to the base proc and Heard stays empty.
void UiFrontTest::Listen(uint32_t message) { FrRegisterMsg(listener, message); }

// Returns copies in arrival order and removes nothing, so it can be asked again.
std::vector<UiFrontHeard> UiFrontTest::Heard(uint32_t message) const
{
    std::vector<UiFrontHeard> out;
    for (const UiFrontHeard& h : g_heard) {
        if (h.message == message) out.push_back(h);
    }
    return out;
}

std::vector<std::vector<std::string>> UiFrontTest::CallsOf(const std::string& fn)
{
    std::vector<std::vector<std::string>> out;
    for (const UiKitCall& call : UiKitSessionCalls()) {
        if (call.fn == fn) out.push_back(call.args);
    }
    return out;
}
