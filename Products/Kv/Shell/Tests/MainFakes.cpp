// Recording fakes of the start-up's neighbours (see MainFakes.h).
#include "MainFakes.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/Dn.h"
#include "Products/Kv/Content/FcApi.h"
#include "Products/Kv/Session/Diag.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/Ui.h"

#include <cstring>

// Replaces the functions that start-up and shutdown call with bodies that note the call in gMain
// and answer from one of its fields or a constant. A test assigns a fresh MainFakes{}, sets the
// answers it wants, runs the code under test and then compares gMain.calls. Actions are recorded,
// while plain queries such as DnStartFailure, InVerifyGameAccess and the preference getters answer
// silently. Tests compare whole call lists, so recording one of those queries as well would change
// the expected lists.
MainFakes gMain;

namespace {

// One list takes the texts of all subsystems, which is what lets a test check the order between,
// say, sound and interface calls.
void Call(const std::string& text)
{
    gMain.calls.push_back(text);
}

// Unsigned only: -1 passed here would come out as 4294967295.
std::string N(uint32_t value)
{
    return std::to_string(value);
}

} // namespace

// rfind with position 0 can match only at the start of the text. The prefix "UiCreate" therefore
// finds both "UiCreate(0)" and "UiCreateRoot()"; add the parenthesis to tell them apart. The
// result holds copies, which outlive a clear of gMain.calls.
std::vector<std::string> MainCallsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& call : gMain.calls)
        if (call.rfind(prefix, 0) == 0)
            out.push_back(call);
    return out;
}

// The arguments are part of the comparison: "DnStart" alone finds nothing, "DnStart(1,1,1,0,0)"
// does.
bool MainCalled(const std::string& call)
{
    for (const std::string& c : gMain.calls)
        if (c == call)
            return true;
    return false;
}

// Null gives an empty string. Each UTF-16 unit from 0x80 up becomes one '?', so a surrogate pair
// gives two.
std::string MainNarrow(const char16_t* text)
{
    std::string out;
    for (const char16_t* p = text; p && *p; ++p)
        out += *p < 0x80 ? static_cast<char>(*p) : '?';
    return out;
}

// Download service ------------------------------------------------------------------------

void DnEnable(uint32_t flag) { Call("DnEnable(" + N(flag) + ")"); }
uint32_t DnOpen()
{
    Call("DnOpen()");
    return gMain.startupCheck;
}
// The image pointer is recorded only as "p" or "0", because its address would differ from run to
// run and could not be written into an expected text.
uint32_t DnStart(uint32_t notInstalled, uint32_t imageSwitch, uint32_t update, const void* image, uint32_t fqdn)
{
    Call("DnStart(" + N(notInstalled) + "," + N(imageSwitch) + "," + N(update) + "," + (image ? "p" : "0") + "," +
         N(fqdn) + ")");
    return gMain.start;
}
// Left out of the record: a test expects "UiShutdown()" directly after the failed DnStart entry.
uint32_t DnStartFailure()
{
    return gMain.startFailure;
}
uint32_t DnProcess()
{
    Call("DnProcess()");
    return 0;
}
void DnShutdown() { Call("DnShutdown()"); }
// installAnswer is handed back unchecked, so a test can also supply a value that is no valid
// answer.
uint32_t DnRunDialog(const char16_t* path, uint32_t noRunChoice, uint32_t cafe)
{
    Call("DnRunDialog(" + MainNarrow(path) + "," + N(noRunChoice) + "," + N(cafe) + ")");
    return gMain.installAnswer;
}
uint32_t FcApiGetPort() { return 6112; }

// Sessions and the diagnostic -------------------------------------------------------------------

void GcInitialize(uint32_t port) { Call("GcInitialize(" + N(port) + ")"); }
void GcShutdown() { Call("GcShutdown()"); }
// An address replaces the whole server list with one copied entry. Null clears the fixed flag but
// leaves the list as it was, which the tests of a rejected -authsrv value rely on.
void GcConnSetFixed(const NetAddr* address)
{
    Call(address ? "GcConnSetFixed(addr)" : "GcConnSetFixed(null)");
    gMain.fixed = address != nullptr;
    if (address)
        gMain.servers.assign(1, *address);
}
void DiagRun(const char16_t* reportPath) { Call("DiagRun(" + MainNarrow(reportPath) + ")"); }
const char16_t* DiagGetLogFileName() { return u"NetworkDiag.log"; }

// Sound, models, agents, interface, texts ---------------------------------------------------------

void SndSetDeviceChoice(uint32_t choice) { Call("SndSetDeviceChoice(" + N(choice) + ")"); }
void SndSetValue(uint32_t key, uint32_t value) { Call("SndSetValue(" + N(key) + "," + N(value) + ")"); }
// The name is turned into its file id first, so the entry reads as a number, as in
// "SndLoadCategories(175192)".
void SndLoadCategories(const char16_t* name)
{
    Call("SndLoadCategories(" + N(static_cast<uint32_t>(FileNameToId(name))) + ")");
}
bool SndLoadEnvironments(const char16_t* name)
{
    Call("SndLoadEnvironments(" + N(static_cast<uint32_t>(FileNameToId(name))) + ")");
    return true;
}
void SndStartup(uint32_t seed) { Call("SndStartup(" + N(seed) + ")"); }
void SndShutdown() { Call("SndShutdown()"); }
void SndSetAppActive(bool active) { Call("SndSetAppActive(" + N(active ? 1 : 0) + ")"); }
void ModelSetKeepCache(uint32_t value) { Call("ModelSetKeepCache(" + N(value) + ")"); }
void ModelDeferUpdates(uint32_t flag) { Call("ModelDeferUpdates(" + N(flag) + ")"); }
void ModelShutdown() { Call("ModelShutdown()"); }
void CompositeInitialize() { Call("CompositeInitialize()"); }
void CompositeShutdown() { Call("CompositeShutdown()"); }
void AgRemoveAll(uint32_t flag) { Call("AgRemoveAll(" + N(flag) + ")"); }
// loginRecord must point to at least 1132 readable bytes; there is no null check. The bytes are
// copied before the answer is given, so uiRecord is filled even when uiCreate is 0 and stays
// readable after the caller's record is gone.
uint32_t UiCreate(uint32_t reserved, const void* loginRecord)
{
    Call("UiCreate(" + N(reserved) + ")");
    const auto* const bytes = static_cast<const uint8_t*>(loginRecord);
    gMain.uiRecord.assign(bytes, bytes + 1132);
    return gMain.uiCreate;
}
void UiCreateRoot() { Call("UiCreateRoot()"); }
void UiShutdown() { Call("UiShutdown()"); }
// Only the count is recorded and the pointer is never read, so the null from
// ConstGetTextSecurityBits does no harm here.
void TextSetSecurityBits(uint32_t count, const uint8_t*) { Call("TextSetSecurityBits(" + N(count) + ")"); }
const uint8_t* ConstGetTextSecurityBits() { return nullptr; }
// Each id has its own static string, so a caller can collect pointers for many ids and still read
// different texts; one shared buffer would make them all show the last. The id must be below
// CONST_TXT_EMB_COUNT, as nothing checks it.
const char* ConstGetTxtEmb(uint32_t id)
{
    static std::string texts[CONST_TXT_EMB_COUNT];
    texts[id] = "text " + std::to_string(id);
    return texts[id].c_str();
}

// Installer ---------------------------------------------------------------------------------

void InInit(const char* const* texts, const uint8_t*)
{
    // Recording the first and last text shows a shifted or shortened table: ids 27 to 41 give
    // "InInit(text 27..text 41)". The table must hold IN_TEXT_COUNT entries.
    Call(std::string("InInit(") + texts[0] + ".." + texts[IN_TEXT_COUNT - 1] + ")");
}
void InReadInstallPath(uint32_t n, char16_t* out, uint32_t* scope)
{
    StrCopyW(out, gMain.registered.c_str(), n);
    // Scope is optional; it is 0 when nothing is registered and 2 otherwise.
    if (scope)
        *scope = gMain.registered.empty() ? 0 : 2;
}
uint32_t InVerifyGameAccess() { return gMain.access; }
void InUninstall() { Call("InUninstall()"); }
void InGetUserDir(char16_t* out, uint32_t n) { StrCopyW(out, gMain.userDir.c_str(), n); }
int32_t InGetTerritory() { return gMain.territory; }
// Formats the signed value directly, since N would lose a minus sign.
void InSetTerritory(int32_t value) { Call("InSetTerritory(" + std::to_string(value) + ")"); }

// Preferences -------------------------------------------------------------------------------

void PrefInitialize() { Call("PrefInitialize()"); }
// count is asked first because operator[] alone would insert an entry for an unset index.
uint32_t PrefGetFlag(uint32_t index) { return gMain.flags.count(index) ? gMain.flags[index] : 0; }
int32_t PrefGetOption(uint32_t index) { return gMain.options.count(index) ? gMain.options[index] : 0; }
uint32_t PrefGetValue(uint32_t index) { return gMain.values.count(index) ? gMain.values[index] : 0; }
// An unset string is null, not empty. The pointer refers to the text inside gMain and is invalid
// once that entry changes or gMain is reassigned.
const char16_t* PrefGetString(uint32_t index)
{
    return gMain.strings.count(index) ? gMain.strings[index].c_str() : nullptr;
}
