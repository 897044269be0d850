// The neighbour fakes of UiFrontFakes.h.
#include "Products/Kv/UiCtl/Tests/UiFrontFakes.h"

#include <string>

#include "Base/platform/OsUrl.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

UiFrontState& S()
{
    // Created on first use and never deleted, so it is usable whatever the order of static
    // construction and destruction.
    static UiFrontState* s = new UiFrontState();
    return *s;
}

void Record(const char* fn, std::vector<std::string> args) { UiKitSessionCalls().push_back({fn, std::move(args)}); }
std::string Num(int64_t v) { return std::to_string(v); }

} // namespace

UiFrontState& UiFront() { return S(); }
// Assigns in place, so references from UiFront() stay valid; the calls already recorded in the kit
// are not cleared.
void UiFrontReset() { S() = UiFrontState {}; }

uint32_t PrefGetValue(uint32_t index)
{
    // Looks up with find, so reading an absent index gives 0 without adding an entry.
    const auto found = S().prefValues.find(index);
    return found != S().prefValues.end() ? found->second : 0;
}
void PrefSetValue(uint32_t index, uint32_t value)
{
    // A set is both recorded and stored, so a later PrefGetValue returns it; a test that seeds
    // prefValues directly leaves no record.
    Record("PrefSetValue", {Num(index), Num(value)});
    S().prefValues[index] = value;
}
int32_t InGetTerritory() { return S().installTerritory; }
bool MsCliIsMapFlag3() { return S().mapFlag3; }
void MsCliSetVoiceLanguage(uint32_t value) { Record("MsCliSetVoiceLanguage", {Num(value)}); }
int32_t GcGetAuthStatus() { return S().authStatus; }
uint32_t ParamGetFlag(uint32_t slot) { return slot == PARAM_NEWAUTH ? S().newauth : 0; }
void TextSetLanguage(uint32_t language) { Record("TextSetLanguage", {Num(language)}); }
void TextCacheSetLoadCallback(TextCacheLoadCallback callback, uint32_t stringsPerBlock)
{
    // Only the block size is recorded; the callback is kept in the state, where a test can fetch
    // and call it.
    Record("TextCacheSetLoadCallback", {Num(stringsPerBlock)});
    S().loadCallback = callback;
}
void TextCacheSetLanguageFiles(uint32_t language, uint32_t count, const char16_t* const* names)
{
    uint32_t named = 0;
    // Counts the non-null names, so a table of three with one null records 3 and then 2; a null
    // table records 0 names beside the count as passed.
    for (uint32_t i = 0; names != nullptr && i < count; ++i) named += names[i] != nullptr ? 1 : 0;
    Record("TextCacheSetLanguageFiles", {Num(language), Num(count), Num(named)});
}
void OsUrlSetLanguage(uint32_t language) { Record("OsUrlSetLanguage", {Num(language)}); }
