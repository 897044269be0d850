// Message boxes. Stands for MessageBox.
//
// There is no desktop dialog: a box writes its caption, text and the answer
// it takes to standard error, and returns the oldest answer that a test
// queued with HostMessageBoxScript or, when none is queued, the answer of
// the box's default button (the first button, or the second or third with
// HOST_MB_DEFBUTTON2/3), as a user who pressed Enter would give.
//
// Differences from Windows: no window, no wait for a user; the box never
// fails. Safe from any thread.
#include "Host/HostDialog.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kScriptSize = 64;

pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
uint32_t gScript[kScriptSize];
uint32_t gScriptHead = 0;
uint32_t gScriptCount = 0;
uint32_t gShown = 0;
char gLastText[4096];
char gLastCaption[1024];

// The answers of a button set, in button order.
uint32_t ButtonAnswer(uint32_t type, uint32_t button)
{
    static const uint32_t answers[][3] = {
        {HOST_IDOK, HOST_IDOK, HOST_IDOK},               // MB_OK
        {HOST_IDOK, HOST_IDCANCEL, HOST_IDCANCEL},       // MB_OKCANCEL
        {HOST_IDABORT, HOST_IDRETRY, HOST_IDIGNORE},     // MB_ABORTRETRYIGNORE
        {HOST_IDYES, HOST_IDNO, HOST_IDCANCEL},          // MB_YESNOCANCEL
        {HOST_IDYES, HOST_IDNO, HOST_IDNO},              // MB_YESNO
        {HOST_IDRETRY, HOST_IDCANCEL, HOST_IDCANCEL},    // MB_RETRYCANCEL
        {HOST_IDCANCEL, HOST_IDTRYAGAIN, HOST_IDCONTINUE}, // MB_CANCELTRYCONTINUE
    };
    const uint32_t set = type & 0xF;
    if (set >= sizeof answers / sizeof answers[0])
        return HOST_IDOK;
    return answers[set][button];
}

} // namespace

uint32_t HostMessageBox(const char* text, const char* caption, uint32_t type)
{
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "Error";
    pthread_mutex_lock(&gLock);
    uint32_t answer;
    const char* source;
    if (gScriptCount > 0) {
        answer = gScript[gScriptHead];
        gScriptHead = (gScriptHead + 1) % kScriptSize;
        --gScriptCount;
        source = "scripted";
    } else {
        uint32_t button = (type >> 8) & 0xF;   // MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200
        if (button > 2)
            button = 0;
        answer = ButtonAnswer(type, button);
        source = "default";
    }
    ++gShown;
    std::snprintf(gLastText, sizeof gLastText, "%s", text);
    std::snprintf(gLastCaption, sizeof gLastCaption, "%s", caption);
    std::fprintf(stderr, "[MessageBox] %s: %s -> %u (%s)\n", caption, text, answer, source);
    std::fflush(stderr);
    pthread_mutex_unlock(&gLock);
    return answer;
}

void HostMessageBoxScript(uint32_t answer)
{
    pthread_mutex_lock(&gLock);
    if (gScriptCount < kScriptSize) {
        gScript[(gScriptHead + gScriptCount) % kScriptSize] = answer;
        ++gScriptCount;
    }
    pthread_mutex_unlock(&gLock);
}

uint32_t HostMessageBoxCount()
{
    pthread_mutex_lock(&gLock);
    const uint32_t n = gShown;
    pthread_mutex_unlock(&gLock);
    return n;
}

const char* HostMessageBoxLastText()
{
    return gLastText;
}

const char* HostMessageBoxLastCaption()
{
    return gLastCaption;
}
