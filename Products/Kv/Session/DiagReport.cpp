// The network diagnostic's report: a text that several threads append to
// under one lock, written to disk with Windows line ends for support.
#include "Products/Kv/Session/DiagInternal.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"

#include <cstdarg>
#include <string>

namespace {

// Keeps the text in an array whose count includes one trailing 0, so the length is count minus
// one. Each append removes that 0, adds the bytes and puts it back inside the lock. The reading
// functions take no lock, so callers must let the writers finish before reading, writing out or
// freeing.
constexpr uint32_t kReserve = 65536;

// Drops the terminator so the next bytes follow the text.
void DropTerminator(Array* text)
{
    // An empty array has no terminator to drop, and the unsigned count would wrap at 0 - 1.
    if (text->count > 0)
        ArrayShrinkCount(text, text->count - 1);
}

void AddTerminator(Array* text)
{
    const char zero = 0;
    ArrayAdd(text, 1, &zero);
}

} // namespace

void DiagReportInit(DiagReport* report)
{
    HostCritSectInit(&report->lock);
    ArrayInit(&report->text);
    ArrayGrow(&report->text, 1, kReserve, 0);
    AddTerminator(&report->text);
}

void DiagReportFree(DiagReport* report)
{
    ArrayFree(&report->text);
    HostCritSectDelete(&report->lock);
}

void DiagReportAppend(DiagReport* report, const char* bytes, uint32_t n)
{
    HostCritSectEnter(&report->lock);
    // With "ab" stored the count is 3: it falls to 2, three new bytes make it 5 and the terminator
    // 6, so the length is 5.
    DropTerminator(&report->text);
    if (n > 0)
        ArrayAppend(&report->text, 1, bytes, n);
    AddTerminator(&report->text);
    HostCritSectLeave(&report->lock);
}

void DiagReportPrintf(DiagReport* report, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    HostCritSectEnter(&report->lock);
    // StrAppendfV keeps the array terminated itself.
    StrAppendfV(&report->text, format, args);
    HostCritSectLeave(&report->lock);
    va_end(args);
}

const char* DiagReportText(const DiagReport* report)
{
    return static_cast<const char*>(report->text.data);
}

uint32_t DiagReportLength(const DiagReport* report)
{
    return report->text.count > 0 ? report->text.count - 1 : 0;
}

bool DiagReportWrite(const DiagReport* report, const char16_t* path)
{
    uint32_t error = 0;
    const HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_FIT, &error);
    if (file == nullptr)
        return false;
    const char* text = DiagReportText(report);
    const uint32_t length = DiagReportLength(report);
    std::string out;
    out.reserve(length + length / 16);
    for (uint32_t i = 0; i < length; ++i) {
        const char c = text[i];
        // A source "\r\n" loses its "\r" here and regains it with the "\n", so existing Windows
        // line ends are not doubled.
        if (c == '\n')
            out += "\r\n";
        else if (c != '\r' && c != 0)
            out += c;
    }
    FileWrite(file, out.data(), static_cast<uint32_t>(out.size()));
    HandleClose(file);
    return true;
}
