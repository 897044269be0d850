// UiKit: recording fakes of the other neighbours the front end calls: the
// interface sounds (SndPlay: name and flags), the Content alerts (AlertShow,
// AlertAsk with scripted answers) and the download manager (requests kept
// until the test completes them). Calls go to the session's call record.
#include <string>

#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/Alert.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

// Stands in for sounds, alerts and downloads, with one shared object behind the calls. Requested
// base ids collect in the pending list; while it is not empty, DnIsBusy returns 1 and
// DnAddCallback holds new callbacks back. UiKitCompleteDownloads empties the list and then runs
// the held callbacks. UiKitNeighboursReset replaces the whole object, which also drops scripted
// answers and restarts request numbers at 1.
struct Neighbours {
    std::vector<uint32_t> answers;          // AlertAsk's answers, first first
    std::vector<uint32_t> pending;          // requested BaseIds not completed
    std::vector<DnCallback> callbacks;
    uint32_t nextRequest = 1;
};
Neighbours& N()
{
    static Neighbours* n = new Neighbours();
    return *n;
}

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

void Record(const char* fn, std::vector<std::string> args) { UiKitSessionCalls().push_back({fn, std::move(args)}); }

void RunCallbacks()
{
    std::vector<DnCallback> due;
    // The list is swapped out first, so a callback may register again without disturbing this
    // loop. Each held callback runs once per registration.
    due.swap(N().callbacks);
    for (DnCallback fn : due) fn();
}

} // namespace

void UiKitNeighboursReset() { N() = Neighbours {}; }

void UiKitScriptAlertAnswers(const std::vector<uint32_t>& answers) { N().answers = answers; }

std::vector<uint32_t> UiKitPendingDownloads() { return N().pending; }

void UiKitCompleteDownloads()
{
    // Pending is cleared before the callbacks run, so they see DnIsBusy return 0.
    N().pending.clear();
    RunCallbacks();
}

HSound SndPlay(const char16_t* reference, uint32_t flags)
{
    Record("SndPlay", {Narrow(reference), std::to_string(flags)});
    return HSound {};
}

void AlertShow(const char* message, uint32_t linkKind)
{
    Record("AlertShow", {message != nullptr ? message : "(null)", std::to_string(linkKind)});
}

uint32_t AlertAsk(const char* message, const char* question, uint32_t linkKind)
{
    Record("AlertAsk", {message != nullptr ? message : "(null)", question != nullptr ? question : "(null)",
                        std::to_string(linkKind)});
    // Answers are used up in order and 0 follows when none are left: a script of {2, 1} gives 2,
    // 1, 0, 0.
    if (N().answers.empty()) return 0;
    const uint32_t answer = N().answers.front();
    N().answers.erase(N().answers.begin());
    return answer;
}

void DnRequestFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags)
{
    Record("DnRequestFiles", {std::to_string(count), std::to_string(flags)});
    for (uint32_t i = 0; i < count; ++i) N().pending.push_back(baseIds[i]);
}

uint32_t DnRequest(uint32_t count, const uint32_t* baseIds, uint32_t flags)
{
    // The call is therefore recorded as DnRequestFiles, not as DnRequest.
    DnRequestFiles(count, baseIds, flags);
    return N().nextRequest++;
}

uint32_t DnIsBusy() { return N().pending.empty() ? 0 : 1; }

void DnAddCallback(DnCallback fn, uint32_t)
{
    // With nothing pending the callback runs at once, inside this call, and is not kept.
    if (N().pending.empty()) {
        fn();
        return;
    }
    // A function already waiting is not added twice, so it runs once on completion.
    for (DnCallback kept : N().callbacks) {
        if (kept == fn) return;
    }
    N().callbacks.push_back(fn);
}

void DnRemoveCallback(DnCallback fn) { std::erase(N().callbacks, fn); }

uint32_t DnGetProgress(uint32_t* bytes)
{
    if (bytes != nullptr) *bytes = 0;
    // Progress is the number of base ids still pending, with repeated ids counted separately; the
    // byte count is reported as 0.
    return uint32_t(N().pending.size());
}
