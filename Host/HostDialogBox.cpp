// Headless modal dialogs with scripted users (see HostDialog.h).
//
// A dialog is a record of item texts. The user's actions come from one
// process-wide queue that tests fill; with the queue empty, the first
// question of a dialog is answered with OK (the default button, as a user
// pressing Enter) and every later one with Cancel, so a dialog whose OK was
// refused ends instead of asking forever.
#include "Host/HostDialog.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>

struct HostDialog {
    uint32_t resource;
    bool defaulted;   // the default answer (OK) was given once
    std::map<uint32_t, std::u16string> items;
};

namespace {

constexpr size_t kScriptLimit = 64;

struct ScriptedAction {
    uint32_t kind;
    std::u16string text;
};

std::mutex g_lock;
std::deque<ScriptedAction> g_script;
bool g_createFailure = false;
uint32_t g_count = 0;
uint32_t g_lastResource = 0;
std::map<uint32_t, std::u16string> g_lastItems;

void CopyOut(const std::u16string& text, char16_t* out, uint32_t n)
{
    if (out == nullptr || n == 0)
        return;
    const size_t length = text.size() < n - 1 ? text.size() : n - 1;
    for (size_t i = 0; i < length; ++i)
        out[i] = text[i];
    out[length] = 0;
}

std::u16string Cut(const char16_t* text)
{
    std::u16string out;
    for (const char16_t* p = text; p != nullptr && *p != 0 && out.size() < HOST_DIALOG_TEXT_CHARS - 1; ++p)
        out += *p;
    return out;
}

// Caption as UTF-8 for the log line (characters outside ASCII as '?').
std::string LogText(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

} // namespace

HHostDialog HostDialogCreate(HHostWnd owner, uint32_t resource)
{
    (void)owner;
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_createFailure)
        return nullptr;
    ++g_count;
    g_lastResource = resource;
    g_lastItems.clear();
    return new HostDialog{resource, false, {}};
}

void HostDialogDestroy(HHostDialog dialog)
{
    if (dialog == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_lastItems = dialog->items;
    }
    delete dialog;
}

void HostDialogSetItemText(HHostDialog dialog, uint32_t item, const char16_t* text)
{
    if (dialog == nullptr)
        return;
    dialog->items[item] = Cut(text);
    std::lock_guard<std::mutex> hold(g_lock);
    g_lastItems = dialog->items;
}

void HostDialogGetItemText(HHostDialog dialog, uint32_t item, char16_t* out, uint32_t n)
{
    if (dialog == nullptr) {
        CopyOut(u"", out, n);
        return;
    }
    const auto found = dialog->items.find(item);
    CopyOut(found == dialog->items.end() ? std::u16string() : found->second, out, n);
}

void HostDialogNextAction(HHostDialog dialog, HostDialogAction* action)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ScriptedAction next{HOST_DIALOG_CANCEL, {}};
    const char* source = "default";
    if (!g_script.empty()) {
        next = g_script.front();
        g_script.pop_front();
        source = "scripted";
    } else if (dialog != nullptr && !dialog->defaulted) {
        next.kind = HOST_DIALOG_OK;
        dialog->defaulted = true;
    }
    action->kind = next.kind;
    action->byUser = source[0] == 's';   // scripted: the test's stand-in for a user
    CopyOut(next.text, action->text, HOST_DIALOG_TEXT_CHARS);
    std::string caption;
    if (dialog != nullptr) {
        const auto found = dialog->items.find(0);
        if (found != dialog->items.end())
            caption = LogText(found->second);
    }
    std::fprintf(stderr, "[Dialog] %s: action %u \"%s\" (%s)\n", caption.c_str(), next.kind,
                 LogText(next.text).c_str(), source);
    std::fflush(stderr);
}

void HostDialogScript(uint32_t kind, const char16_t* text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_script.size() < kScriptLimit)
        g_script.push_back({kind, Cut(text)});
}

void HostDialogScriptClear()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_script.clear();
}

void HostDialogSetCreateFailure(bool fail)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_createFailure = fail;
}

uint32_t HostDialogCount()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_count;
}

uint32_t HostDialogLastResource()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_lastResource;
}

void HostDialogLastItemText(uint32_t item, char16_t* out, uint32_t n)
{
    std::lock_guard<std::mutex> hold(g_lock);
    const auto found = g_lastItems.find(item);
    CopyOut(found == g_lastItems.end() ? std::u16string() : found->second, out, n);
}
